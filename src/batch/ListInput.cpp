/*
 * Turns the list given on the command line into a FileList by one of two routes: standard input is
 * read straight from its descriptor, while a named path is first opened and checked through
 * OpenOwnInput. Both routes fill the same ListRead, which is then tested for a list that is too
 * long. Each handled failure returns nothing and puts a whole Russian sentence in `error`, which a
 * successful read leaves untouched.
 */
#include "ListInput.h"

#include "CFileException.h"
#include "FileErrorText.h"
#include "FileListBuilder.h"
#include "InputRefusalText.h"
#include "ListReading.h"
#include "OwnInput.h"

#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

namespace {

// Only the exact path "-" counts, so a file of that name can still be given as "./-".
bool IsStandardInput(const ListInput& input) {
    return input.path == "-";
}

CString NameOf(const ListInput& input) {
    return IsStandardInput(input) ? CString("со стандартного ввода") : PrintablePath(input.path);
}

// Why a named list could not be opened.
CString NotOpenedText(const ListInput& input, const WalkFailure& failure) {
    if (failure.cause == EISDIR) {
        return "список файлов " + NameOf(input) + " — это папка";
    }
    if (failure.cause == EINVAL) {
        return "список файлов " + NameOf(input) +
               " — не обычный файл и не канал: читаются только они";
    }
    return "не удаётся открыть список файлов " + NameOf(input) + ": " + CauseText(failure.cause);
}

}  // namespace

std::optional<FileList> ReadListInput(const ListInput& input, FileIo& io, CString& error) {
    try {
        ListRead read;
        if (IsStandardInput(input)) {
            // Standard input is whatever the caller made it, taken as it comes, from where it
            // stands, once; it stays open for whoever owns it.
            struct stat status {};
            // A failing Fstat is let pass here: only a descriptor known to be a folder is refused
            // before reading.
            if (io.Fstat(STDIN_FILENO, &status) == 0 && S_ISDIR(status.st_mode)) {
                error = "список файлов " + NameOf(input) + " — это папка";
                return std::nullopt;
            }
            read = ReadListStream(io, STDIN_FILENO, input.path, input.format);
        } else {
            // A named list only as the user's own, a pipe too; it is closed once read.
            OpenedInput opened = OpenOwnInput(io, input.path, true);
            if (const std::optional<CString> refusal =
                    OthersRefusalText(opened, PrintablePath(input.path))) {
                error = "список файлов " + NameOf(input) + " не принят: " + *refusal;
                return std::nullopt;
            }
            if (const auto* failure = std::get_if<WalkFailure>(&opened)) {
                error = NotOpenedText(input, *failure);
                return std::nullopt;
            }
            // Both returns above must come first: std::get throws std::bad_variant_access when
            // `opened` holds anything else, and the catch below takes only CFileException.
            const CheckedFile& list = std::get<CheckedFile>(opened);
            // `list` refers into `opened`, so the reading has to finish inside this block, while
            // the descriptor is still held.
            read = S_ISREG(list.status.st_mode)
                       ? ReadListFile(io, list.file.Get(), input.path, input.format)
                       : ReadListStream(io, list.file.Get(), input.path, input.format);
        }
        if (const auto* tooLong = std::get_if<ListTooLong>(&read)) {
            error = "список файлов " + NameOf(input) + " не принят: " + ListTooLongText(*tooLong);
            return std::nullopt;
        }
        return std::move(std::get<FileList>(read));
    } catch (const CFileException& failure) {
        error = "не удаётся прочитать список файлов " + NameOf(input) + ": " +
                CauseText(failure.GetOsError());
        return std::nullopt;
    }
}
