// Peak memory of a pass over a large file, as a multiple of the file's size: writes a file, runs
// the pass over it the way a plain batch run does (in a group, where a large page is streamed),
// in both modes, then the pass that reads the page whole, and reads the process's peak resident
// size after each. The peak only grows, so the streamed passes go first.

#include "ReplacementPass.h"
#include "RewriteGroup.h"

#include <sys/resource.h>
#include <unistd.h>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <string>

namespace {

long PeakKilobytes() {
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

const char kFind[] = "<title>Old</title>";
const char kReplacement[] = "<title>New</title>";

// The pass of a plain batch run, in a group; a page past `streaming.fromPageSize` is streamed.
PassOutcome GroupedPass(FileIo& io, const std::string& path, ReplaceMode mode,
                        StreamingSizes streaming = {}) {
    RewriteGroup group(io);
    ReplacementPass pass(kFind, kReplacement, io, group, streaming);
    const PassOutcome outcome = pass.Pass(path, mode).outcome;
    group.StartCommit();
    group.FinishCommit();
    return outcome;
}

void Report(const char* what, PassOutcome outcome, std::size_t megabytes) {
    const double peak = static_cast<double>(PeakKilobytes()) / 1024.0;
    std::printf("%-28s outcome %d, peak resident %7.1f MiB: %.3f times the file\n", what,
                static_cast<int>(outcome), peak, peak / static_cast<double>(megabytes));
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 200;
    char folder[] = "/tmp/vantrel-memory-XXXXXX";
    if (::mkdtemp(folder) == nullptr) {
        return 1;
    }
    const std::string path = std::string(folder) + "/big.html";
    const auto write = [&] {
        std::ofstream out(path, std::ios::binary);
        const std::string block = "<p>block</p><title>Old</title>" + std::string(994, 'x');
        for (std::size_t i = 0; i < megabytes * 1024; ++i) {
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
        }
    };
    write();
    std::printf("file %zu MiB, peak resident %.1f MiB before any pass\n", megabytes,
                static_cast<double>(PeakKilobytes()) / 1024.0);
    FileIo io;
    Report("streamed, all found:", GroupedPass(io, path, ReplaceMode::AllFound), megabytes);
    write();
    Report("streamed, first found:", GroupedPass(io, path, ReplaceMode::FirstFound), megabytes);
    write();
    const StreamingSizes never{.fromPageSize = std::numeric_limits<std::uint64_t>::max(),
                               .mostHeldWhole = std::numeric_limits<std::size_t>::max()};
    Report("read whole, all found:", GroupedPass(io, path, ReplaceMode::AllFound, never),
           megabytes);
    ::unlink(path.c_str());
    ::rmdir(folder);
    return 0;
}
