#pragma once

#include "CFile.h"
#include "CString.h"
#include "EditSequence.h"
#include "FileList.h"
#include "MatchPass.h"
#include "PageRewrite.h"
#include "SizeRefusal.h"
#include "StreamedPage.h"

#include <sys/stat.h>
#include <cerrno>
#include <string_view>

// Where a pass takes a file's content from and puts its new content, in place of the files
// themselves: a preview keeps new content in memory.
class PageStore {
  public:
    virtual ~PageStore() = default;
    // The content of `file`, open for reading and writing at its first byte.
    virtual CString Load(CFile& file) = 0;
    // Puts `newContent` in place of `oldContent` in the file at `path`, loaded from `file`,
    // which is still open and is the store's to close or keep. True when the content is in place
    // on return.
    virtual bool Store(const CString& path, CFile& file, std::string_view newContent,
                       std::string_view oldContent) = 0;
    // Whether the page open with this status may be passed over in chunks, read from the file
    // and its new content stored nowhere.
    virtual bool MayStream(const struct stat& /*status*/) const { return false; }
};

// What a pass tells of the pages as it goes, for whoever reports them: plain events, which change
// nothing the pass does.
class PassEvents {
  public:
    virtual ~PassEvents() = default;
    // The run has read its list: these are the files its passes will meet, in order.
    virtual void OnListRead(const FileList& /*entries*/) {}
    virtual void OnReplacement(const ReplacementMade& /*made*/) {}
    // The edits are applied to the page in memory: what they did, and the new content (empty
    // when nothing was replaced); told of every page opened, before anything is written.
    virtual void OnEdited(const CString& /*path*/, std::string_view /*oldContent*/,
                          std::string_view /*newContent*/, const EditsResult& /*result*/) {}
    // OnEdited of a streamed page: what it is told in place of the contents.
    virtual void OnStreamedEdited(const CString& path, const StreamedFacts& /*facts*/,
                                  const EditsResult& result) {
        OnEdited(path, {}, {}, result);
    }
    // The file could not be opened, for this cause (an errno value), and is logged as not found;
    // not told of a file left alone because nobody may write to it.
    virtual void OnFileNotOpened(const CString& /*path*/, int /*cause*/) {}
    // The page is left as it is, unread, for its size (SizeRefusal), as a page that cannot be
    // opened is: its line is that of a page not found. Told as a page not opened for EFBIG
    // unless the observer words the refusal itself.
    virtual void OnSizeRefused(const CString& path, const SizeRefusal& /*refusal*/) {
        OnFileNotOpened(path, EFBIG);
    }
    // Called once the new content is stored, which for a page of a group is once the group has
    // committed it, in the order of the list; not when storing was vetoed or failed.
    virtual void AfterRewrite(std::string_view /*path*/) {}
};

// The one say an observer has in a pass: before a page is rewritten, it may veto the write or
// have what must last first (a saved copy of the old content), and it tells where pages are
// loaded and stored and what it needs to see of them.
class RewriteHook {
  public:
    virtual ~RewriteHook() = default;
    // Called once the new content is known and before it is stored; returns whether to store it.
    // `page` is the page as the pass opened it, its folder and itself, which whatever the
    // observer needs to know of it (where it is, its mode) is taken from: its path is not looked
    // up again. What must last before the file changes (a saved copy of its old content, say)
    // goes into `prerequisites`, when given, and is made to last with the file whichever way it
    // is rewritten; with none, the observer makes it last before it returns.
    virtual bool BeforeRewrite(const CString& /*path*/, const CheckedFile& /*page*/,
                               std::string_view /*oldContent*/, std::string_view /*newContent*/,
                               rewriting::Prerequisites* /*prerequisites*/) {
        return true;
    }
    // BeforeRewrite of a streamed page of a group: its contents' digests, and the page as the
    // pass opened it, from whose file a copy of its old content asked for in `prerequisites` is
    // made.
    virtual bool BeforeStreamedRewrite(const CString& path, const CheckedFile& page,
                                       const PageDigests& /*digests*/,
                                       rewriting::Prerequisites& prerequisites) {
        return BeforeRewrite(path, page, {}, {}, &prerequisites);
    }
    // Where the pass loads and stores pages instead of the files themselves: a preview's
    // overlay. None for the files.
    virtual PageStore* Pages() { return nullptr; }
    // Whether the observer reads the contents it is given. One that does not lets a large page
    // be streamed: it then hears of the page's replacements while they are made, is asked
    // BeforeStreamedRewrite, and told OnStreamedEdited once the edits are made; a copy of the
    // old content it asks for is copied from the page.
    virtual bool ReadsContents() const { return true; }
    // Whether the observer of a streamed page wants the digests of its contents; it is then
    // asked BeforeStreamedRewrite instead of BeforeRewrite.
    virtual bool WantsDigests() const { return false; }
};

// Watches a pass from outside: hears its events and has its say before each rewrite. A preview
// uses it to write nothing, a backup to save the old content first, a report to tell what
// happened.
class PassObserver : public PassEvents, public RewriteHook {};
