#include "ListInput.h"

#include "CFileException.h"
#include "FileErrorText.h"
#include "FileListBuilder.h"
#include "ListReading.h"
#include "UniqueFd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

namespace {

bool IsStandardInput(const ListInput& input) {
    return input.path == "-";
}

CString NameOf(const ListInput& input) {
    return IsStandardInput(input) ? CString("со стандартного ввода") : PrintablePath(input.path);
}

}  // namespace

std::optional<FileList> ReadListInput(const ListInput& input, FileIo& io, CString& error) {
    // Standard input stays open for whoever owns it; a named list is closed once read.
    UniqueFd named;
    int fd = STDIN_FILENO;
    if (!IsStandardInput(input)) {
        named = UniqueFd(io, io.Open(input.path.c_str(), O_RDONLY | O_CLOEXEC));
        if (!named) {
            error = "не удаётся открыть список файлов " + NameOf(input) + ": " + CauseText(errno);
            return std::nullopt;
        }
        fd = named.Get();
    }
    struct stat status {};
    const bool known = io.Fstat(fd, &status) == 0;
    if (known && S_ISDIR(status.st_mode)) {
        error = "список файлов " + NameOf(input) + " — это папка";
        return std::nullopt;
    }
    try {
        // A named file is read from its start; standard input from where it stands, once.
        if (named && known && S_ISREG(status.st_mode)) {
            return ReadListFile(io, fd, input.path, input.format);
        }
        return ReadListStream(io, fd, input.path, input.format);
    } catch (const CFileException& failure) {
        error = "не удаётся прочитать список файлов " + NameOf(input) + ": " +
                CauseText(failure.GetOsError());
        return std::nullopt;
    }
}
