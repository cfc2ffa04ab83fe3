// Feeds arbitrary bytes to the list reader: it must never crash, and must give exactly the
// entries that the reading rules give.

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "FileList.h"
#include "ListReadingRules.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::vector<CString> got = ParseFileList(bytes);
    const std::vector<std::string> expected = ReadListByTheRules(bytes);
    if (got != expected) {
        std::fprintf(stderr, "list reader: %zu entries, the rules give %zu\n", got.size(),
                     expected.size());
        for (std::size_t k = 0; k < got.size() || k < expected.size(); ++k) {
            std::fprintf(stderr, "  %zu: got [%s] rules [%s]\n", k,
                         k < got.size() ? got[k].c_str() : "-",
                         k < expected.size() ? expected[k].c_str() : "-");
        }
        std::abort();
    }
    return 0;
}
