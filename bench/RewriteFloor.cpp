// The floor for a batch run: what any tool that rewrites every listed file safely must at least
// do. Reads each file named in List.txt (one path per line after ">"), writes it back unchanged
// through a temporary file beside it, flushes it, renames it over the file and flushes the
// folder. No search, no log. Each new version is flushed with fdatasync, or with --fsync by
// fsync, which also makes its owner, mode and attributes durable: the two side by side price
// that promise. With --no-flush it flushes nothing: the ceiling of a tool that replaces files
// atomically but does not make them durable, as sed -i does.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <fstream>
#include <string>
#include <vector>

namespace {

enum class Flush { None, Data, Full };

bool FlushFile(int fd, Flush flush) {
    switch (flush) {
        case Flush::None:
            return true;
        case Flush::Data:
            return ::fdatasync(fd) == 0;
        case Flush::Full:
            return ::fsync(fd) == 0;
    }
    return false;
}

bool Rewrite(const std::string& path, Flush flush) {
    // Read the whole file in one go, as fast as the system gives it.
    const int in = ::open(path.c_str(), O_RDONLY);
    struct stat status {};
    if (in < 0 || ::fstat(in, &status) != 0) {
        return false;
    }
    std::string content(static_cast<std::size_t>(status.st_size), '\0');
    const bool read =
        ::read(in, content.data(), content.size()) == static_cast<ssize_t>(content.size());
    ::close(in);
    if (!read) {
        return false;
    }
    const std::string temporary = path + ".floor-tmp";
    const int fd = ::open(temporary.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0644);
    if (fd < 0 ||
        ::write(fd, content.data(), content.size()) != static_cast<ssize_t>(content.size()) ||
        !FlushFile(fd, flush) || ::close(fd) != 0 ||
        ::rename(temporary.c_str(), path.c_str()) != 0) {
        return false;
    }
    if (flush == Flush::None) {
        return true;
    }
    const auto slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    const bool synced = dir >= 0 && ::fsync(dir) == 0;
    ::close(dir);
    return synced;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string option = argc > 1 ? argv[1] : "";
    const Flush flush = option == "--no-flush" ? Flush::None
                        : option == "--fsync"  ? Flush::Full
                                               : Flush::Data;
    std::ifstream list("List.txt", std::ios::binary);
    std::string line;
    int failures = 0;
    while (std::getline(list, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.size() > 1 && line[0] == '>') {
            failures += !Rewrite(line.substr(1), flush);
        }
    }
    return failures == 0 ? 0 : 1;
}
