#pragma once

#include "CString.h"
#include "CheckedFile.h"
#include "FileIo.h"
#include "NewVersion.h"
#include "StreamedContent.h"
#include "UniqueFd.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <variant>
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

// What a page is to hold, whole in memory.
struct NewContentInMemory {
    CString bytes;
};
// What a page is to hold, whole in memory, and written ahead by a reading helper as the page's
// new version too, anonymous in the page's folder: the group adopts that version rather than
// write the same again, and writes `bytes` where it cannot.
struct NewContentWrittenAhead {
    CString bytes;
    UniqueFd version;
};
// What a large page is to hold, made while it is written so that it is never held whole. The
// page owns what makes it; the pass that handed the page over may still ask it what its writing
// did.
struct NewContentStreamed {
    std::unique_ptr<StreamedContent> maker;
};
using NewContent = std::variant<NewContentInMemory, NewContentWrittenAhead, NewContentStreamed>;

// What a page held, copied for as long as the page lives.
struct OldContentHeld {
    CString bytes;
};
// What a page held, where the pass read it: borrowed for the one call that stages the page, and
// no longer. Most pages join the group, which copies what it needs of it then, and a copy of
// every page's old content would cost the run as much as the writing of its new one; a page kept
// past that call holds a copy instead (PageRewrite::KeepOldContent).
struct OldContentAsRead {
    std::string_view bytes;
};
// What a large page held, never read whole: it is in the page's own file, which the page holds
// open, and each copy of it is read from there.
struct OldContentInPage {};
using OldContent = std::variant<OldContentHeld, OldContentAsRead, OldContentInPage>;

// A page's rewrite as a pass hands it on: what it is to hold and what it held, the page itself
// still open from its reading with its folder, as one look found them, and what must last before
// it changes.
struct PageRewrite {
    CString listedPath;
    NewContent newContent;
    OldContent oldContent;
    CheckedFile replaced;
    Prerequisites prerequisites;

    // Writes the new content into the page's new version, or hands it the version written ahead
    // where `mayAdopt` (that version was made in the very folder `version` is to be named in).
    // False as NewVersion::Write gives it. Raises CFileException.
    [[nodiscard]] bool WriteNewVersion(NewVersion& version, bool mayAdopt);
    // The bytes of the new content; of a streamed one, those its last writing wrote.
    std::uint64_t NewContentSize() const;
    // The new content, where it is whole in memory; none for a streamed one.
    std::optional<std::string_view> WholeNewContent() const;

    // Writes the old content into `copy`, from memory or from the page's own file: the bytes
    // written, or none where the copy cannot take all it is to have (NewVersion::Write). Raises
    // CFileException.
    std::optional<std::uint64_t> WriteOldContent(NewVersion& copy, FileIo& io) const;
    // The old content, where it is whole in memory; none where it is in the page's file only.
    std::optional<std::string_view> WholeOldContent() const;
    // Copies the old content from where it was read, for a page kept longer than its staging.
    void KeepOldContent();
};

// Makes the page's prerequisites last on their own, now: each copy written whole, flushed and
// given its name, its folder flushed, and each record flushed. Raises CFileException naming the
// copy or record that failed; the page is then not to change.
void MakePrerequisitesLast(const PageRewrite& page, FileIo& io);

// Rewrites the page where it stands (RewriteInPlace), once its prerequisites last. Its contents
// are whole in memory: a streamed page is read whole before it may go this way. Raises
// CFileException naming the page or the prerequisite that failed.
void RewriteInPlaceAfterPrerequisites(const PageRewrite& page, FileIo& io);

}  // namespace rewriting
