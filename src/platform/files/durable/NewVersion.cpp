#include "NewVersion.h"

#include "AnonymousFile.h"
#include "CFileException.h"
#include "FileAttributes.h"
#include "FileBytes.h"
#include "FileIdentity.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <cerrno>

namespace rewriting {

using Step = CFileException::Step;

void NewVersion::Make() {
    RaiseOnError(Step::CreateTemporary, m_staged.Make(0600), m_listedPath);
}

bool NewVersion::Write(std::string_view content) {
    Make();
    RaiseOnError(Step::Write, WriteAll(m_io, m_staged.Fd(), content), m_listedPath);
    return CopyAttributes(m_io, m_staged.Fd(), m_where, m_listedPath);
}

bool NewVersion::Write(StreamedContent& content) {
    Make();
    content.WriteTo(m_staged.Fd());
    return CopyAttributes(m_io, m_staged.Fd(), m_where, m_listedPath);
}

void NewVersion::PutInPlace() {
    RaiseOnError(Step::CreateTemporary, m_staged.TakeSpareName(), m_listedPath);
    const int folder = m_where.folderFd;
    // What the rename must put at the page's name: in a folder others may write, another user
    // could swap something else in at the spare name meanwhile.
    struct stat made {};
    const bool known = m_io.Fstat(m_staged.Fd(), &made) == 0;
    RaiseOnError(Step::Close, m_staged.Close(), m_listedPath);
    // A page opened by one look is replaced only while its name still holds the file read.
    if (m_where.fileFd >= 0) {
        struct stat entry {};
        if (m_io.FstatAt(folder, m_where.name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
            throw CFileException(Step::Replace, errno, m_listedPath);
        }
        if (!SameFile(entry, m_where.status)) {
            throw CFileException(Step::Replace, ESTALE, m_listedPath);
        }
    }
    RaiseOnError(Step::Replace, m_staged.RenameOver(m_where.name), m_listedPath);
    // A page whose name took another file than its new version is not said to be rewritten. A
    // look that fails proves nothing either way: the rename itself succeeded.
    struct stat entry {};
    if (known && m_io.FstatAt(folder, m_where.name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0 &&
        !SameFile(entry, made)) {
        throw CFileException(Step::Replace, ESTALE, m_listedPath);
    }
}

void NewVersion::PutInPlaceOfNone() {
    if (!m_staged.HasName()) {
        const int error = m_staged.LinkAt(m_where.name);
        if (error == 0) {
            RaiseOnError(Step::Close, m_staged.Close(), m_listedPath);
            return;
        }
        if (error != EEXIST) {
            throw CFileException(Step::Replace, error, m_listedPath);
        }
    }
    PutInPlace();
}

UniqueFd WriteVersionAhead(FileIo& io, const CheckedFile& page, std::string_view content) {
    try {
        UniqueFd fd = MakeAnonymousFile(io, page.folder.Get(), O_WRONLY, 0600);
        if (!fd || WriteAll(io, fd.Get(), content) != 0 ||
            !CopyAttributesFromFd(io, page.file.Get(), page.status, fd.Get(), page.path)) {
            return {};
        }
        return fd;
    } catch (...) {
        return {};
    }
}

}  // namespace rewriting
