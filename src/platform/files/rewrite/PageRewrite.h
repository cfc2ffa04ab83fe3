#pragma once

#include "CString.h"
#include "CheckedFile.h"
#include "FileIo.h"
#include "StreamedContent.h"
#include "UniqueFd.h"

#include <string_view>
#include <vector>

namespace rewriting {

// A record written to an open file of the run's own (a backup's manifest, say), that must be on
// disk before the page it tells of changes. The file stays open, by its owner, for the run.
struct RecordToFlush {
    int fd = -1;
    CString name;
};

// What must last before a page may change: copies of its old content, each to be made at a path
// where no file is yet (a backup's saved copy), and records to flush. A page carries them, so
// that whichever way it is rewritten they are made to last with it, and dropped with it.
struct Prerequisites {
    std::vector<CString> copiesOfOldContent;
    std::vector<RecordToFlush> records;

    bool Empty() const { return copiesOfOldContent.empty() && records.empty(); }
};

// A page's rewrite as a pass hands it on: what it is to hold and what it held, the page itself
// still open from its reading with its folder, as one look found them, and what must last before
// it changes. A large page joining a group may come with its new content `streamed` instead,
// made while its new version is written and held by the pass, and its old content for its copies
// `streamedOld`; its two contents are then empty.
struct PageRewrite {
    CString listedPath;
    CString newContent;
    CString oldContent;
    CheckedFile replaced;
    Prerequisites prerequisites;
    StreamedContent* streamed = nullptr;
    StreamedContent* streamedOld = nullptr;
    // The old content where the pass read it, in place of `oldContent`, for a page that is
    // staged at once: most join the group, which copies what it needs of them then, and a copy
    // of every page's old content would cost the run as much as the writing of its new one.
    std::string_view oldContentAsRead = {};
    // Its new version as a reading helper wrote it ahead, anonymous in the page's folder, or
    // none: the group adopts it rather than write the same again.
    UniqueFd versionAhead = {};

    std::string_view OldContent() const {
        return oldContentAsRead.data() != nullptr ? oldContentAsRead : std::string_view(oldContent);
    }
    // Copies the old content from where it was read into `oldContent`, for a page kept longer
    // than that.
    void KeepOldContent() {
        if (oldContentAsRead.data() != nullptr) {
            oldContent.assign(oldContentAsRead);
            oldContentAsRead = {};
        }
    }
};

// Makes the page's prerequisites last on their own, now: each copy written whole, flushed and
// given its name, its folder flushed, and each record flushed. Raises CFileException naming the
// copy or record that failed; the page is then not to change.
void MakePrerequisitesLast(const PageRewrite& page, FileIo& io);

// Rewrites the page where it stands (RewriteInPlace), once its prerequisites last. Raises
// CFileException naming the page or the prerequisite that failed.
void RewriteInPlaceAfterPrerequisites(const PageRewrite& page, FileIo& io);

}  // namespace rewriting
