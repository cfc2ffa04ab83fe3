#pragma once

#include "BackupManifest.h"
#include "CString.h"
#include "CheckedFile.h"
#include "FileIo.h"
#include "FolderFlushWarnings.h"
#include "PageRewrite.h"
#include "UniqueFd.h"

#include <functional>
#include <memory>
#include <set>
#include <string_view>

// The folder where a run keeps, before each rewrite, the old content of the file, so that
// `vantrel-batch restore` can undo the run: a manifest (BackupManifest.h) and, in a folder only
// the owner may enter, every saved content under the name of its SHA-256. A later run may add to
// an earlier run's backup; restoring then undoes the later run first.
class BackupStore {
  public:
    // Makes the folder ready: creates it when missing, with mode 0700, takes it when empty or
    // holding a backup of this kind, refuses it otherwise, and refuses any folder that is not
    // the running user's alone (PrivateFolder.h). The manifest is made with its first line, mode
    // 0600; an existing one is taken only when it is the user's, writable by nobody else, and
    // begins with that line. Nothing, and `error` says why, when it is refused or
    // cannot be made ready. A folder of the backup's whose file system cannot flush it is told
    // of once, through `tellWarning`, and the backup goes on.
    static std::unique_ptr<BackupStore> Open(const CString& folder, FileIo& io, CString& error,
                                             std::function<void(std::string_view)> tellWarning);

    // Saves `oldContent` of the listed file, open as the run found it as `page`, and records the
    // rewrite to come, both on disk before the file is rewritten, so that a run stopped at any
    // point has a record of every file it rewrote: flushed before Keep returns, or, given the
    // file's `prerequisites`, the record written now and the saved copy asked for, both to be
    // made to last with the file, whichever way it is rewritten. Where the file was written and
    // its mode are recorded as the open page has them, never by its path looked up again, which
    // a folder swapped meanwhile for a link could send to another file. Raises CFileException
    // when the backup cannot be kept; the file must then not be rewritten.
    void Keep(const CString& listedPath, const CheckedFile& page, std::string_view oldContent,
              std::string_view newContent, rewriting::Prerequisites* prerequisites = nullptr);
    // The same for a page never read whole: its contents' digests, and the page, from whose open
    // file its old content is copied.
    void KeepStreamed(const CString& listedPath, const CheckedFile& page, const CString& oldHash,
                      const CString& newHash, rewriting::Prerequisites& prerequisites);

  private:
    BackupStore(CString folder, FileIo& io, UniqueFd contents, UniqueFd manifest,
                FolderFlushWarnings warnings)
        : m_folder(std::move(folder)),
          m_io(io),
          m_contents(std::move(contents)),
          m_manifest(std::move(manifest)),
          m_warnings(std::move(warnings)) {}

    // Whether the content folder holds, under the name `hash`, a file that passes the test of a
    // file of the backup's own and holds the content the name says.
    bool HoldsContent(const CString& hash);
    // Saves `content` under the name `hash`, by a new file renamed over whatever is there.
    void SaveContent(const CString& hash, std::string_view content);
    // The same, the content copied from the open `page`.
    void SaveContentOf(const CString& hash, int page);
    // Records the rewrite of the listed file, open as `page`, whose record is `record`;
    // `saveOld` saves the old content where it must be saved at once.
    void Record(BackupRecord& record, const CheckedFile& page,
                rewriting::Prerequisites* prerequisites, const std::function<void()>& saveOld);

    CString m_folder;
    FileIo& m_io;
    UniqueFd m_contents;  // the content folder
    UniqueFd m_manifest;  // open for appending
    FolderFlushWarnings m_warnings;
    // The saved contents asked of a file's prerequisites in this run, by name: each is made
    // once, with the first file that has that old content, and lasts before any later one
    // changes.
    std::set<CString> m_asked;
};
