// Feeds arbitrary bytes to the list reader: it must never crash, and must give exactly the
// entries that the reading rules give, both from the bytes in memory and from a List.txt on disk
// that holds them, read as a run reads it, held in memory and kept in a file.

#include "FileList.h"
#include "FuzzSandbox.h"
#include "ListReading.h"
#include "ListReadingRules.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void Fail(const char* where, const std::vector<CString>& got,
                       const std::vector<std::string>& expected) {
    std::fprintf(stderr, "list reader (%s): %zu entries, the rules give %zu\n", where, got.size(),
                 expected.size());
    for (std::size_t k = 0; k < got.size() || k < expected.size(); ++k) {
        std::fprintf(stderr, "  %zu: got [%s] rules [%s]\n", k,
                     k < got.size() ? got[k].c_str() : "-",
                     k < expected.size() ? expected[k].c_str() : "-");
    }
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    EnterFuzzSandbox();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string> expected = ReadListByTheRules(bytes);

    const std::vector<CString> parsed = ParseFileList(bytes);
    if (parsed != expected) {
        Fail("in memory", parsed, expected);
    }

    WriteFuzzFile(std::string(kFileListName).c_str(), bytes);
    FileIo io;
    // Held in memory, and kept in an unnamed file beside it.
    for (const std::size_t inMemoryUpTo : {ListKeeping{}.inMemoryUpTo, std::size_t{0}}) {
        const std::optional<FileList> read = ReadFileList(io, {inMemoryUpTo, CString(".")}).list;
        if (!read) {
            std::fprintf(stderr, "list reader: List.txt did not open\n");
            std::abort();
        }
        std::vector<CString> kept;
        for (std::size_t index = 0; index < read->size(); ++index) {
            kept.emplace_back((*read)[index]);
        }
        if (kept != expected) {
            Fail(inMemoryUpTo == 0 ? "from List.txt, kept in a file" : "from List.txt", kept,
                 expected);
        }
    }
    return 0;
}
