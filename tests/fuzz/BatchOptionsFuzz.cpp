// Hands arbitrary command lines to the batch tool's argument reader: it must never crash, and a
// command line it refuses must come with the words that say why. The input's zero bytes split it
// into arguments, as the system splits a command line. Names of text files resolve in a folder of
// the target's own, which holds a small text file, an empty one, an edits file with a pair of
// its own choices, a folder and a pipe.

#include "BatchOptions.h"
#include "FuzzSandbox.h"

#include <sys/stat.h>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    EnterFuzzSandbox();
    WriteFuzzFile("text", "abc\r\n");
    WriteFuzzFile("empty", "");
    WriteFuzzFile("edits", "find a\nreplace b\nmatch regex word\nfind (c)\nreplace $1\n");
    ::mkdir("folder", 0755);
    ::mkfifo("pipe", 0644);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    constexpr std::size_t kMaxArguments = 64;
    std::vector<std::string> arguments = {"vantrel-batch"};
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    while (!rest.empty() && arguments.size() < kMaxArguments) {
        const std::size_t end = rest.find('\0');
        arguments.emplace_back(rest.substr(0, end));
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    }
    std::vector<const char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(argument.c_str());
    }
    argv.push_back(nullptr);

    CString error;
    const auto parsed = ParseBatchOptions(static_cast<int>(arguments.size()), argv.data(), error);
    if (!parsed && error.empty()) {
        std::fprintf(stderr, "batch options: a command line was refused without a word\n");
        std::abort();
    }
    return 0;
}
