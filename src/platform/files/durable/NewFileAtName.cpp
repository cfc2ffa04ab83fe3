#include "NewFileAtName.h"

#include "AnonymousFile.h"
#include "CFileException.h"
#include "FileBytes.h"
#include "OwnNames.h"
#include "UniqueFd.h"

#include <fcntl.h>
#include <cerrno>
#include <string>

namespace {

using Step = CFileException::Step;
using rewriting::OwnFile;
using rewriting::OwnName;
using rewriting::RandomOwnSuffix;

// A name beside `name` that no file has, taken by `place(candidate)`, which fails with EEXIST
// when the candidate is taken. The name, or empty with errno set.
template <typename Place>
CString TakeFreshName(const CString& name, Place place) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        CString candidate = OwnName(name, OwnFile::UniqueName, RandomOwnSuffix());
        if (place(candidate)) {
            return candidate;
        }
        if (errno != EEXIST) {
            break;
        }
    }
    return {};
}

// The new file's name in the folder, removed when the object goes unless it was renamed.
class FreshName {
  public:
    FreshName(FileIo& io, int folder) : m_io(io), m_folder(folder) {}
    ~FreshName() {
        if (!m_name.empty()) {
            const int kept = errno;
            m_io.UnlinkAt(m_folder, m_name.c_str(), 0);
            errno = kept;
        }
    }
    FreshName(const FreshName&) = delete;
    FreshName& operator=(const FreshName&) = delete;

    CString& Name() { return m_name; }
    void Renamed() { m_name.clear(); }

  private:
    FileIo& m_io;
    int m_folder;
    CString m_name;
};

}  // namespace

FolderFlush PutNewFileAtName(FileIo& io, int folder, const CString& name, std::string_view content,
                             mode_t createMode, const std::function<void(int fd)>& prepare,
                             const std::function<void()>& check, const CString& shownPath) {
    FreshName fresh(io, folder);
    // Anonymous where the system can make one, so that a run dying while it is written leaves
    // nothing; else under a fresh name, made exclusively and never through a link.
    UniqueFd fd = MakeAnonymousFile(io, folder, O_WRONLY, createMode);
    const bool anonymous = static_cast<bool>(fd);
    if (!anonymous) {
        if (!AnonymousFilesUnsupported(errno)) {
            throw CFileException(Step::CreateTemporary, errno, shownPath);
        }
        fresh.Name() = TakeFreshName(name, [&](const CString& candidate) {
            fd = UniqueFd(
                io, io.OpenAt(folder, candidate.c_str(),
                              O_CREAT | O_EXCL | O_NOFOLLOW | O_WRONLY | O_CLOEXEC, createMode));
            return static_cast<bool>(fd);
        });
        if (!fd) {
            throw CFileException(Step::CreateTemporary, errno, shownPath);
        }
    }
    if (const int error = WriteAll(io, fd.Get(), content); error != 0) {
        throw CFileException(Step::Write, error, shownPath);
    }
    prepare(fd.Get());
    // Owner, mode and attributes are part of what must last, not only the bytes.
    if (io.Fsync(fd.Get()) != 0) {
        throw CFileException(Step::Flush, errno, shownPath);
    }
    if (anonymous) {
        fresh.Name() = TakeFreshName(name, [&](const CString& candidate) {
            return io.LinkAt(fd.Get(), folder, candidate.c_str()) == 0;
        });
        if (fresh.Name().empty()) {
            throw CFileException(Step::CreateTemporary, errno, shownPath);
        }
    }
    if (!fd.Close()) {
        throw CFileException(Step::Close, errno, shownPath);
    }
    check();
    if (io.RenameAt(folder, fresh.Name().c_str(), folder, name.c_str()) != 0) {
        throw CFileException(Step::Replace, errno, shownPath);
    }
    fresh.Renamed();
    const FolderFlush flushed = FlushFolder(io, folder);
    if (flushed == FolderFlush::Failed) {
        throw CFolderFlushException(errno, shownPath);
    }
    return flushed;
}
