#pragma once

#include "CString.h"
#include "CheckedFile.h"
#include "FileIo.h"
#include "FileLocation.h"
#include "StagedFile.h"
#include "StreamedContent.h"
#include "UniqueFd.h"

#include <string_view>
#include <utility>

namespace rewriting {

// A file's new version, written in full beside the file and given all the file has, before it
// takes the file's place by a rename; the file's folder is the one open as `where.folderFd`. Until
// then the file is untouched; a version that never takes its place is removed when the object goes.
// Failures raise CFileException naming `listedPath`.
class NewVersion {
  public:
    NewVersion(FileIo& io, Location where, CString listedPath)
        : m_io(io),
          m_where(std::move(where)),
          m_listedPath(std::move(listedPath)),
          m_staged(m_io, m_where, OwnFile::NewVersion, m_listedPath) {}
    NewVersion(const NewVersion&) = delete;
    NewVersion& operator=(const NewVersion&) = delete;

    // Creates the version, writes `content` to it and gives it the file's owner, mode, ACL and
    // attributes; false when it cannot take them all (CopyAttributes), and the file is to be
    // rewritten in place instead.
    [[nodiscard]] bool Write(std::string_view content);
    // The same, with content written as it is made.
    [[nodiscard]] bool Write(StreamedContent& content);
    // Takes a version written ahead (WriteVersionAhead) of the file, in the file's folder.
    void Adopt(UniqueFd written) { m_staged.Adopt(std::move(written)); }

    int Fd() const { return m_staged.Fd(); }

    // Keeps the file it replaces open, the one its location borrows, for as long as the version
    // lives or until ReleaseReplaced: a file whose last descriptor closes gives its blocks back,
    // which must not happen before the new name lasts.
    void HoldReplaced(UniqueFd file) { m_replaced = std::move(file); }
    // Gives up the file it replaces to the caller, who closes it; -1 when none is held.
    int ReleaseReplaced() { return m_replaced.Release(); }
    const Location& Where() const { return m_where; }
    const CString& ListedPath() const { return m_listedPath; }

    // Puts the version, flushed to disk by then, in the file's place: the file now holds the
    // new content. Only the flush of its folder is left to make the change last.
    void PutInPlace();

    // Puts the version, flushed to disk by then, where no file is yet: it takes its name at once
    // where it has none, with no rename; a name taken meanwhile is replaced as PutInPlace does.
    void PutInPlaceOfNone();

  private:
    // Makes the version, the first step of either Write.
    void Make();

    FileIo& m_io;
    UniqueFd m_replaced;
    Location m_where;
    CString m_listedPath;
    StagedFile m_staged;
};

// Writes `content` into an anonymous file in the folder `page` was opened in, with the page's
// owner, mode, ACL and attributes: its new version made ahead of the run, by a helper, for the
// run to adopt. Nothing where anything fails, or where the system makes no anonymous file: the
// run then writes the version itself, and meets whatever failed there. Raises nothing.
UniqueFd WriteVersionAhead(FileIo& io, const CheckedFile& page, std::string_view content);

}  // namespace rewriting
