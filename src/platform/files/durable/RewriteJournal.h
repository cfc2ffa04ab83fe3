#pragma once

#include "CString.h"
#include "FileBytes.h"
#include "FileIo.h"
#include "FileLocation.h"

#include <sys/stat.h>
#include <cstddef>
#include <optional>
#include <string_view>

namespace rewriting {

// The extended attribute that ties a saved copy to its page, and what it holds: the page's inode,
// and the SHA-256 of the copy's own content, so that a copy is never taken for another page's or
// changed since. The device is compared as it is found, not recorded: its number may change with
// the next mount, after the very crash the copy is there for.
inline constexpr const char* kPageRecord = "user.vantrel.page";
CString PageRecord(const struct stat& page, std::string_view content);

// The saved copy of a file's old content that makes an in-place rewrite undoable after the
// process dies in the middle of it. It lives at a fixed name beside the file,
// `.NAME.vantrel-old`, so that the next run finds it. It is written and flushed with no name, or
// another name, and only then given the fixed one, so its presence there means it is whole. It
// holds the old content exactly, and records in an extended attribute the SHA-256 of the content
// being written, so that a rewrite that had finished is told from one cut off (where the file
// system keeps no such attribute, every rewrite found cut off is undone), and in another the
// page it was made for. Everything goes through the page's folder as opened by one look
// (`where.folderFd`). Failures raise CFileException naming `listedPath`.
class RewriteJournal {
  public:
    RewriteJournal(FileIo& io, const Location& where, const CString& listedPath);
    // Removes a copy made and not yet removed or kept; a failure here cannot be reported.
    ~RewriteJournal();
    RewriteJournal(const RewriteJournal&) = delete;
    RewriteJournal& operator=(const RewriteJournal&) = delete;

    // Saves `oldContent`, and the mark of `newContent`, at the fixed name, flushed to disk. A
    // copy already there, left by a run that died, raises an error: it must be recovered first.
    void Save(std::string_view oldContent, std::string_view newContent);

    // The file holds a whole content again: the copy goes, for good. False, with errno set, when
    // it could not be removed; a later run finds it and sees the file whole.
    bool Remove();

    // The file could not be put back: the copy stays for the next run, at Path().
    void Keep() { m_saved = false; }

    const CString& Path() const { return m_path; }

    // What a run that died left at the fixed name: the old content and, when recorded, the
    // SHA-256 of the content that was being written. Nothing when no copy is there.
    struct Found {
        CString oldContent;
        std::optional<CString> newContentHash;
    };
    // A copy that the running user's run did not make for this page, or that another could have
    // changed since (another's, with two names, writable by others, on another device, with no
    // record or one not of this page), is told of (FileIo::Note) and never used:
    // CFileException with ENOTRECOVERABLE, the page to be left as it is. So is a copy of more
    // than `mostBytes`, which no rewrite in place of the tool's, holding its page whole, made;
    // nothing larger is read.
    std::optional<Found> Find(std::size_t mostBytes = kMostBytesHeldWhole);

  private:
    FileIo& m_io;
    const Location& m_where;
    const CString& m_listedPath;
    CString m_path;
    CString m_savedName;  // the fixed name in the folder, kept so that removing takes no memory
    bool m_saved = false;
};

}  // namespace rewriting
