#include "StagedFile.h"

#include "AnonymousFile.h"
#include "PathNames.h"
#include "WhoMayWrite.h"

#include <fcntl.h>
#include <cerrno>
#include <utility>

namespace rewriting {

namespace {

// How many fresh names are tried before the folder is taken to refuse them all.
constexpr int kFreshNameAttempts = 100;

}  // namespace

StagedFile::StagedFile(FileIo& io, int folder, std::string_view pageName)
    : m_io(io), m_folder(folder), m_pageName(pageName) {}

StagedFile::StagedFile(FileIo& io, const Location& where, OwnFile fixed, const CString& listedPath)
    : m_io(io),
      m_folder(where.folderFd),
      m_pageName(where.name),
      m_fixed(fixed),
      m_page(where.status),
      m_pageFd(where.fileFd),
      m_shownFolder(where.folder),
      m_listedPath(listedPath) {}

StagedFile::~StagedFile() {
    const int kept = errno;  // an error being handled stays the one the user hears of
    m_fd = UniqueFd();
    if (!m_spare.empty()) {
        m_io.UnlinkAt(m_folder, m_spare.c_str(), 0);
    }
    errno = kept;
}

int StagedFile::ClearFixedName() {
    if (!m_fixed) {
        return 0;
    }
    CString fixed = OwnName(m_pageName, *m_fixed);
    struct stat found {};
    if (m_io.FstatAt(m_folder, fixed.c_str(), &found, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno == ENOENT ? 0 : errno;
    }
    if (!IsLeftover(found) || (m_io.UnlinkAt(m_folder, fixed.c_str(), 0) != 0 && errno != ENOENT)) {
        TellFixedNameHeld(fixed);
    }
    return 0;
}

bool StagedFile::IsLeftover(const struct stat& found) {
    // The page's ACL says who may write it, as the kernel decides; a file yet to be made has
    // only the bits it is to get.
    const std::optional<WriteAccess> page =
        m_pageFd >= 0 ? WriteAccessOf(m_io, m_pageFd, m_page) : WriteAccessByMode(m_page);
    return page && LeftForPage(found, m_page, *page);
}

void StagedFile::TellFixedNameHeld(const CString& fixed) {
    // With no fixed name set, later calls go straight to random names, so the note is sent once.
    m_fixed.reset();
    m_io.Note({FileNote::Kind::OwnNameHeld, JoinPath(m_shownFolder, fixed), m_listedPath});
}

int StagedFile::Make(mode_t mode) {
    m_fd = MakeAnonymousFile(m_io, m_folder, O_WRONLY, mode);
    if (m_fd) {
        return 0;
    }
    if (!AnonymousFilesUnsupported(errno)) {
        return errno;
    }
    return PlaceAtSpareName([&](const CString& name) {
        // O_EXCL makes an existing entry fail with EEXIST, the error PlaceAtSpareName takes as a
        // cue to try another name.
        m_fd =
            UniqueFd(m_io, m_io.OpenAt(m_folder, name.c_str(),
                                       O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, mode));
        return static_cast<bool>(m_fd);
    });
}

int StagedFile::Flush() {
    return m_io.Fsync(m_fd.Get()) == 0 ? 0 : errno;
}

int StagedFile::Close() {
    return m_fd.Close() ? 0 : errno;
}

int StagedFile::TakeSpareName() {
    if (HasName()) {
        return 0;
    }
    return PlaceAtSpareName(
        [&](const CString& name) { return m_io.LinkAt(m_fd.Get(), m_folder, name.c_str()) == 0; });
}

// m_spare stays empty here, so the destructor does not remove the published name.
int StagedFile::LinkAt(const CString& name) {
    return m_io.LinkAt(m_fd.Get(), m_folder, name.c_str()) == 0 ? 0 : errno;
}

int StagedFile::RenameOver(const CString& name) {
    if (m_io.RenameAt(m_folder, m_spare.c_str(), name.c_str()) != 0) {
        return errno;
    }
    // The spare name is gone from the folder; forgetting it keeps the destructor from unlinking
    // whatever later appears there.
    m_spare.clear();
    return 0;
}

template <typename Place>
int StagedFile::PlaceAtSpareName(Place place) {
    // Each name is held before the file is put there, so that whatever fails from the moment
    // it is there, memory included, the destructor removes it; and dropped before another is
    // made, so that the destructor never removes a name it did not take.
    if (m_fixed) {
        CString fixed = OwnName(m_pageName, *m_fixed);
        m_spare = fixed;
        // One retry after clearing: if the name is taken again meanwhile, EEXIST leads on to
        // random names, while a failed unlink, say EACCES, is returned below.
        if (place(m_spare) || (errno == EEXIST && ClearLeftover(m_spare) && place(m_spare))) {
            return 0;
        }
        const int error = errno;
        m_spare.clear();
        if (error != EEXIST) {
            return error;
        }
        TellFixedNameHeld(fixed);
    }
    for (int attempt = 0; attempt < kFreshNameAttempts; ++attempt) {
        CString fresh = OwnName(m_pageName, OwnFile::UniqueName, RandomOwnSuffix());
        m_spare = std::move(fresh);
        if (place(m_spare)) {
            return 0;
        }
        const int error = errno;
        m_spare.clear();
        if (error != EEXIST) {
            return error;
        }
    }
    return EEXIST;
}

bool StagedFile::ClearLeftover(const CString& name) {
    struct stat found {};
    if (m_io.FstatAt(m_folder, name.c_str(), &found, AT_SYMLINK_NOFOLLOW) != 0 ||
        !IsLeftover(found)) {
        errno = EEXIST;
        return false;
    }
    return m_io.UnlinkAt(m_folder, name.c_str(), 0) == 0 || errno == ENOENT;
}

}  // namespace rewriting
