// Peak memory of one pass over a large file, as a multiple of the file's size: writes a file,
// runs the pass over it in all-found mode, and reads the process's peak resident size.

#include "ReplacementPass.h"

#include <sys/resource.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

long PeakKilobytes() {
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 200;
    char folder[] = "/tmp/vantrel-memory-XXXXXX";
    if (::mkdtemp(folder) == nullptr) {
        return 1;
    }
    const std::string path = std::string(folder) + "/big.html";
    {
        std::ofstream out(path, std::ios::binary);
        const std::string block = "<p>block</p><title>Old</title>" + std::string(994, 'x');
        for (std::size_t i = 0; i < megabytes * 1024; ++i) {
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
        }
    }
    const long before = PeakKilobytes();
    FileIo io;
    ReplacementPass pass("<title>Old</title>", "<title>New</title>", io);
    const PassOutcome outcome = pass.ReplaceInFile(path, ReplaceMode::AllFound);
    const long after = PeakKilobytes();
    ::unlink(path.c_str());
    ::rmdir(folder);
    const double fileKilobytes = static_cast<double>(megabytes) * 1024.0 * 1024.0 / 1024.0;
    std::printf(
        "file %zu MiB, outcome %d, peak resident %.1f MiB before the pass, %.1f MiB after:"
        " %.2f times the file\n",
        megabytes, static_cast<int>(outcome), before / 1024.0, after / 1024.0,
        after / fileKilobytes);
    return 0;
}
