#include "ListInput.h"

#include "ErrorTexts.h"
#include "FileBytes.h"
#include "FileList.h"
#include "FileListBuilder.h"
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

std::optional<std::vector<CString>> ReadListInput(const ListInput& input, FileIo& io,
                                                  CString& error) {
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
    if (io.Fstat(fd, &status) == 0 && S_ISDIR(status.st_mode)) {
        error = "список файлов " + NameOf(input) + " — это папка";
        return std::nullopt;
    }
    CString bytes;
    if (const int failure = ReadAll(io, fd, bytes); failure != 0) {
        error = "не удаётся прочитать список файлов " + NameOf(input) + ": " + CauseText(failure);
        return std::nullopt;
    }
    return input.format == ListInput::Format::Entries ? ParseFileList(bytes)
                                                      : ParseNulSeparatedList(bytes);
}
