/*
 * Takes one StagedFile from creation to publication in a fixed order, each returned error number
 * becoming an exception that names its step. An early exit, by `prepare` or by a raise, leaves any
 * spare name still held for the StagedFile destructor to unlink.
 */
#include "NewFileAtName.h"

#include "CFileException.h"
#include "FileBytes.h"
#include "StagedFile.h"

#include <cerrno>

std::optional<FolderFlush> PutNewFileAtName(FileIo& io, int folder, const CString& name,
                                            std::string_view content, mode_t createMode,
                                            const std::function<bool(int fd)>& prepare,
                                            const std::function<void()>& check,
                                            const CString& shownPath) {
    using Step = CFileException::Step;
    const auto raise = [&](Step step, int error) { RaiseOnError(step, error, shownPath); };
    rewriting::StagedFile file(io, folder, name);
    raise(Step::CreateTemporary, file.Make(createMode));
    raise(Step::Write, WriteAll(io, file.Fd(), content));
    if (!prepare(file.Fd())) {
        return std::nullopt;
    }
    // Owner, mode and attributes are part of what must last, not only the bytes.
    raise(Step::Flush, file.Flush());
    // A file made with no name is linked through its descriptor, so this must come before Close;
    // the rename below then has a name to move.
    raise(Step::CreateTemporary, file.TakeSpareName());
    raise(Step::Close, file.Close());
    check();
    raise(Step::Replace, file.RenameOver(name));
    const FolderFlush flushed = FlushFolder(io, folder);
    if (flushed == FolderFlush::Failed) {
        throw CFolderFlushException(errno, shownPath);
    }
    return flushed;
}
