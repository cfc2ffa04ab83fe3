#include "NewVersion.h"

#include "AnonymousFile.h"
#include "CFileException.h"
#include "FileAttributes.h"
#include "FileBytes.h"
#include "FileIdentity.h"
#include "PathNames.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <cerrno>

namespace rewriting {

using Step = CFileException::Step;

void NewVersion::Write(std::string_view content) {
    m_temporary.CreateNewVersion(m_where);
    if (const int error = WriteAll(m_io, m_temporary.Fd(), content); error != 0) {
        throw CFileException(Step::Write, error, m_listedPath);
    }
    CopyAttributes(m_io, m_temporary.Fd(), m_where, m_listedPath);
}

void NewVersion::Write(StreamedContent& content) {
    m_temporary.CreateNewVersion(m_where);
    content.WriteTo(m_temporary.Fd());
    CopyAttributes(m_io, m_temporary.Fd(), m_where, m_listedPath);
}

void NewVersion::PutInPlace(int folder) {
    m_temporary.Name(m_where, folder);
    // What the rename must put at the page's name: in a folder others may write, another user
    // could swap something else in at the temporary name meanwhile.
    struct stat made {};
    const bool known = m_io.Fstat(m_temporary.Fd(), &made) == 0;
    m_temporary.Close();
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
    if (m_io.RenameAt(folder, NameOf(m_temporary.Path()).c_str(), m_where.name.c_str()) != 0) {
        throw CFileException(Step::Replace, errno, m_listedPath);
    }
    m_temporary.Release();
    // A page whose name took another file than its new version is not said to be rewritten. A
    // look that fails proves nothing either way: the rename itself succeeded.
    struct stat entry {};
    if (known && m_io.FstatAt(folder, m_where.name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0 &&
        !SameFile(entry, made)) {
        throw CFileException(Step::Replace, ESTALE, m_listedPath);
    }
}

void NewVersion::PutInPlaceOfNone(int folder) {
    if (m_temporary.Path().empty()) {
        if (m_temporary.LinkTo(folder, m_where.name)) {
            m_temporary.Close();
            return;
        }
        if (errno != EEXIST) {
            throw CFileException(Step::Replace, errno, m_listedPath);
        }
    }
    PutInPlace(folder);
}

UniqueFd WriteVersionAhead(FileIo& io, const CheckedFile& page, std::string_view content) {
    try {
        UniqueFd fd = MakeAnonymousFile(io, page.folder.Get(), O_WRONLY, 0600);
        if (!fd || WriteAll(io, fd.Get(), content) != 0) {
            return {};
        }
        CopyAttributesFromFd(io, page.file.Get(), page.status, fd.Get(), page.path);
        return fd;
    } catch (...) {
        return {};
    }
}

}  // namespace rewriting
