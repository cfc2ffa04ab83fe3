#pragma once

#include "CString.h"
#include "FileIo.h"
#include "FileLocation.h"
#include "OwnNames.h"
#include "UniqueFd.h"

#include <sys/stat.h>
#include <sys/types.h>
#include <optional>
#include <string_view>

namespace rewriting {

// A file of the tool's own, made in an open folder to take a name there once it is whole: a
// page's new version, the saved copy of a page's old content, a backup's saved content and
// manifest, a list written out, a page put back. Every one of them lives the same life:
//
//   made -> written, given its attributes and flushed by its owner -> published at a name,
//   linked where the name is free or renamed over what stands there; or, never published,
//   removed when the object goes.
//
// It is made with no name where the file system allows, so that a process that dies before it
// is published leaves nothing. Elsewhere, and for the moment before a rename where it has none,
// it has a spare name of the tool's own beside the page: a fixed one where asked, so that a file
// a stopped run left there is cleared (only a file that can be nobody else's, LeftForPage), else
// a fresh random one; a fixed name held by another's file is told of (FileIo::Note). Everything
// goes through the folder's descriptor. Every step returns 0 or the error number; only memory
// can raise.
class StagedFile {
  public:
    // A file for `pageName` in the folder open as `folder`, whose spare name is a fresh one.
    StagedFile(FileIo& io, int folder, std::string_view pageName);
    // One for the file at `where` (its folder open), whose spare name is first the fixed `fixed`
    // beside it; the note of a file not the tool's there names `listedPath`.
    StagedFile(FileIo& io, const Location& where, OwnFile fixed, const CString& listedPath);
    ~StagedFile();
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    // Clears a file a stopped run left at the fixed spare name now, whether or not this file is
    // to need the name; one not the tool's stays, and this file is to take fresh names instead.
    int ClearFixedName();
    // Makes the file with `mode` (less the creation mask), open for writing.
    int Make(mode_t mode);
    // Takes `fd`, a file already made with no name in the same folder and written.
    void Adopt(UniqueFd fd) { m_fd = std::move(fd); }

    int Fd() const { return m_fd.Get(); }
    // Whether the file has a spare name and is not published.
    bool HasName() const { return !m_spare.empty(); }

    // Flushes the whole file: its content with its owner, mode and attributes.
    int Flush();
    int Close();

    // Gives a file with no name its spare name, for a rename to put it in place.
    int TakeSpareName();
    // Publishes a file with no name at `name`: EEXIST when something stands there.
    int LinkAt(const CString& name);
    // Publishes the file at `name` by renaming its spare name over whatever stands there.
    int RenameOver(const CString& name);

  private:
    // Puts the file at a spare name by `place(name)`, which fails with EEXIST when the name is
    // taken: the fixed one first, cleared of a leftover of ours, then fresh ones.
    template <typename Place>
    int PlaceAtSpareName(Place place);
    bool ClearLeftover(const CString& name);
    // Whether `found`, at a spare name, can be only a leftover of the tool's for the page.
    bool IsLeftover(const struct stat& found);
    // Tells that a file not the tool's holds the fixed name `fixed`: it stays as it is, and this
    // file takes fresh names instead.
    void TellFixedNameHeld(const CString& fixed);

    FileIo& m_io;
    int m_folder;
    CString m_pageName;
    std::optional<OwnFile> m_fixed;
    struct stat m_page {};
    int m_pageFd = -1;      // the page open, for its ACL; none for a file yet to be made
    CString m_shownFolder;  // the folder's path and the page's name as people know them, for notes
    CString m_listedPath;
    UniqueFd m_fd;
    CString m_spare;
};

}  // namespace rewriting
