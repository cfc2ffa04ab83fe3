#pragma once

#include "CString.h"
#include "FileIo.h"
#include "FileLocation.h"
#include "UniqueFd.h"

#include <string_view>
#include <utility>

namespace rewriting {

// A file of the rewriter's own beside the file it rewrites: the file's new version, or a saved
// copy of its old content. Closed and removed when the object goes, unless it was renamed into
// place or deliberately kept. Failures raise CFileException naming `listedPath`.
class TemporaryFile {
  public:
    TemporaryFile(FileIo& io, const CString& listedPath) : m_io(io), m_listedPath(listedPath) {}
    ~TemporaryFile();
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    // Creates the file's new version: anonymous where the system can make one, so that it has
    // no name until right before it replaces the file; else at the new version's name from the
    // start, where a process killed while writing it leaves it partly written, for the next
    // rewrite of the file to clear.
    void CreateNewVersion(const Location& where);

    // Creates a copy of the file's old content under a name of its own, created exclusively,
    // so that no later run takes it for a leftover.
    void CreateSavedCopy(const Location& where);

    // Takes `fd`, an anonymous new version already written, made in the open `folder`.
    void Adopt(int folder, UniqueFd fd) {
        m_folder = folder;
        m_fd = std::move(fd);
    }

    int Fd() const { return m_fd.Get(); }
    const CString& Path() const { return m_path; }

    // Gives an anonymous new version its name, right before it replaces the file; `folder` is
    // the file's folder, open.
    void Name(const Location& where, int folder);

    // Gives an anonymous file `name` in the open `folder` as its one name; false, with errno
    // set, when it cannot (EEXIST: the name is taken).
    bool LinkTo(int folder, const CString& name);

    void Close();

    // The file now lives on under another name, or must be kept: do not remove it.
    void Release() { m_path.clear(); }

  private:
    // Puts the file at `name` by `place(name)`, clearing a version a stopped run left there
    // first; another own name when something not ours holds it.
    template <typename Place>
    void PlaceAt(const Location& where, const CString& name, Place place);

    FileIo& m_io;
    const CString& m_listedPath;
    UniqueFd m_fd;
    CString m_path;
    int m_folder = -1;  // the page's folder when it was opened by one look, else by path
};

}  // namespace rewriting
