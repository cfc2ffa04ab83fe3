#include "ReplacementPass.h"

#include "CFile.h"
#include "CFileException.h"
#include "FileRewriter.h"
#include "WhoMayWrite.h"

#include <sys/stat.h>
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <utility>

namespace {

// A page's new content held in memory, with its new version where a helper wrote it ahead.
rewriting::NewContent InMemory(CString content, UniqueFd versionAhead) {
    if (versionAhead) {
        return rewriting::NewContentWrittenAhead{std::move(content), std::move(versionAhead)};
    }
    return rewriting::NewContentInMemory{std::move(content)};
}

}  // namespace

ReplacementPass::ReplacementPass(std::string_view find, std::string_view replacement, FileIo& io,
                                 PageCommitter& committer, StreamingSizes streaming)
    : ReplacementPass(EditSequence({{CString(find), CString(replacement)}}), io, committer,
                      streaming) {}

ReplacementPass::ReplacementPass(EditSequence edits, FileIo& io, PageCommitter& committer,
                                 StreamingSizes streaming)
    : m_edits(std::move(edits)),
      m_io(io),
      m_committer(committer),
      m_streaming(streaming),
      m_folders(io) {}

void ReplacementPass::TellNotOpened(const CString& path, int cause, PassObserver* observer) {
    if (observer == nullptr) {
        return;
    }
    // Refused for writing is what a user who is not the administrator meets at a read-only file.
    struct stat status {};
    if ((cause == EACCES || cause == EPERM) && m_io.Stat(path.c_str(), &status) == 0 &&
        S_ISREG(status.st_mode) && (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
        return;
    }
    observer->OnFileNotOpened(path, cause);
}

PassResult ReplacementPass::Pass(const CString& path, ReplaceMode mode, PassObserver* observer,
                                 PageReadAhead* ahead) {
    PageStore* const overlay = observer != nullptr ? observer->Pages() : nullptr;
    CFile file(m_io);
    std::optional<std::string_view> readAhead;
    PageReadAhead::Searched* searched = nullptr;  // what a helper's search made of the page
    switch (ahead != nullptr && overlay == nullptr
                ? TakeReadAhead(file, path, *ahead, observer, readAhead, searched)
                : Open(file, path, observer, overlay != nullptr)) {
        case Opened::Yes:
            break;
        case Opened::No:
            return {PassOutcome::FileNotOpened};
        case Opened::HeldByCommitter:
            return {PassOutcome::FileNotOpened, PassResult::Next::ReadAfterCommit};
    }
    // The administrator may open any file for writing; a file that nobody may write to is
    // still read-only to the user, and stays untouched.
    if ((file.Status().st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
        return {PassOutcome::FileNotOpened};
    }
    // Every copy of a page mostly of holes would write them out; none is made.
    if (const std::optional<SizeRefusal> holes = MostlyHoles(m_io, file.Fd(), file.Status())) {
        file.Close();
        return RefusedForSize(path, *holes, observer);
    }
    const auto size = static_cast<std::uint64_t>(file.Status().st_size);
    // Past the most the pass may hold, only a page of one name is streamed: one of several names
    // is rewritten in place, which holds it whole.
    const bool mayHold = size <= m_streaming.mostHeldWhole;
    if (size > m_streaming.fromPageSize && (observer == nullptr || !observer->ReadsContents())) {
        if (std::optional<EditSequence::OneEdit> edit = m_edits.OnlyEdit();
            edit && overlay == nullptr && m_committer.WritesNewVersions() &&
            (mayHold || file.Status().st_nlink == 1)) {
            return PassStreamed(path, file, mode, observer, std::move(*edit));
        } else if (edit && overlay != nullptr && overlay->MayStream(file.Status())) {
            return PreviewStreamed(path, file, mode, *observer, std::move(*edit));
        }
    }
    const SizeRefusal tooLarge{SizeRefusal::Kind::TooLargeToHold, size, m_streaming.mostHeldWhole};
    if (!mayHold) {
        file.Close();
        return RefusedForSize(path, tooLarge, observer);
    }
    // A page of the files themselves is searched where it was read, and copied only to be kept
    // with its rewrite.
    PageBytes read;
    CString loaded;
    std::string_view oldContent;
    try {
        if (readAhead) {
            oldContent = *readAhead;
        } else if (overlay == nullptr) {
            read = file.ReadBytes(m_streaming.mostHeldWhole);
            oldContent = read.View();
        } else {
            loaded = overlay->Load(file);
            oldContent = loaded;
        }
    } catch (const CFileException& grown) {
        // The page grew past the most it may hold while it was read.
        if (grown.GetOsError() != EFBIG) {
            throw;
        }
        file.Close();
        return RefusedForSize(path, tooLarge, observer);
    }

    CString newContent;
    ReplacementObserver onReplacement;
    if (observer != nullptr) {
        onReplacement = [observer](const ReplacementMade& span) { observer->OnReplacement(span); };
    }
    if (searched != nullptr) {
        m_lastResult = std::move(searched->result);
        newContent = std::move(searched->newContent);
        if (onReplacement) {
            std::for_each(searched->positions.begin(), searched->positions.end(), onReplacement);
        }
    } else {
        m_lastResult = m_edits.Apply(oldContent, mode, newContent, onReplacement);
    }
    const EditsResult& result = m_lastResult;
    if (observer != nullptr) {
        observer->OnEdited(path, oldContent, newContent, result);
    }
    rewriting::Prerequisites prerequisites;
    if (result.replacements == 0 ||
        (observer != nullptr &&
         !observer->BeforeRewrite(path, file.Checked(), oldContent, newContent,
                                  overlay == nullptr ? &prerequisites : nullptr))) {
        file.Close();
        return {result.outcome};
    }
    if (overlay == nullptr) {
        return Stage(path, file, newContent, oldContent, result.outcome, prerequisites,
                     searched != nullptr ? std::move(searched->versionAhead) : UniqueFd());
    }
    // A preview's page: its new content is kept for a later pass over the file, or dropped.
    if (overlay->Store(path, file, newContent, oldContent) && observer != nullptr) {
        observer->AfterRewrite(path);
    }
    return {result.outcome};
}

PassResult ReplacementPass::Stage(const CString& path, CFile& file, CString& newContent,
                                  std::string_view oldContent, PassOutcome outcome,
                                  rewriting::Prerequisites& prerequisites, UniqueFd versionAhead) {
    // The file stays open until its new version is safely in place.
    rewriting::PageRewrite page{path, InMemory(std::move(newContent), std::move(versionAhead)),
                                rewriting::OldContentAsRead{oldContent}, file.Release(),
                                std::move(prerequisites)};
    PassResult result{outcome, PassResult::Next::AwaitsCommit};
    const FileIdentity id = IdentityOf(page.replaced.status);
    result.route = m_committer.Stage(page, /*lastTry=*/false);
    if (result.route == PageCommitter::Route::Joined) {
        m_changes.Staged(id);
    } else {
        // Kept past the pass, and so past the memory the page was read into.
        page.KeepOldContent();
        result.next = PassResult::Next::StoreAfterCommit;
        result.page.emplace(std::move(page));
    }
    return result;
}

PassResult ReplacementPass::RefusedForSize(const CString& path, const SizeRefusal& refusal,
                                           PassObserver* observer) {
    m_lastResult = {};
    if (observer != nullptr) {
        observer->OnSizeRefused(path, refusal);
    }
    return {PassOutcome::FileNotOpened};
}

void ReplacementPass::RewroteInPlace(const struct stat& status) {
    m_changes.ChangedInPlace(IdentityOf(status));
}

bool ReplacementPass::LeftForItsNames(const CheckedFile& page, const CString& path,
                                      PassObserver* observer) {
    // A page nobody may write is left alone anyway, and told of by nobody.
    if (page.status.st_nlink <= 1 || (page.status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
        return false;
    }
    const int refused = SeveralNamesRefusal(m_io, page.folder.Get(), page.file.Get(), page.status);
    if (refused == 0) {
        return false;
    }
    TellNotOpened(path, refused, observer);
    return true;
}

ReplacementPass::Opened ReplacementPass::Open(CFile& file, const CString& path,
                                              PassObserver* observer, bool preview) {
    if (!file.Open(path, CFile::Mode::ReadWrite, &m_folders)) {
        TellNotOpened(path, file.OpenError(), observer);
        return Opened::No;
    }
    // Before anything is written to it, a saved copy put back included.
    if (LeftForItsNames(file.Checked(), path, observer)) {
        return Opened::No;
    }
    // A preview writes nothing, not even the undoing of a rewrite.
    if (!preview && m_folders.MayHaveSavedCopy(file.Checked(), ChangedInPlace(file.Status()))) {
        try {
            if (RecoverOpenedFile(file.Checked(), path, m_io)) {
                RewroteInPlace(file.Status());
                if (!file.Refresh()) {
                    TellNotOpened(path, file.OpenError(), observer);
                    return Opened::No;
                }
            }
        } catch (const CFileException& untrusted) {
            // A saved copy another could have made: the page stays as it is, and the run goes on.
            if (untrusted.GetOsError() != ENOTRECOVERABLE) {
                throw;
            }
            TellNotOpened(path, ENOTRECOVERABLE, observer);
            return Opened::No;
        }
    }
    if (preview || !m_committer.Holds(file.Status())) {
        return Opened::Yes;
    }
    // The file is already staged, under this name or another: what it is to hold is read once
    // a commit has put it there.
    file.Close();
    return Opened::HeldByCommitter;
}

ReplacementPass::Opened ReplacementPass::TakeReadAhead(CFile& file, const CString& path,
                                                       PageReadAhead& ahead, PassObserver* observer,
                                                       std::optional<std::string_view>& content,
                                                       PageReadAhead::Searched*& searched) {
    if (!ahead.file) {
        // The helper's lack is not the run's, nor is a page that grew past what a helper reads.
        if (ahead.openError == ENOMEM || ahead.openError == EMFILE || ahead.openError == ENFILE ||
            ahead.openError == EFBIG) {
            return Open(file, path, observer, false);
        }
        // A helper that followed a link to a page this run renamed over meanwhile found the old
        // file gone from its folder: a look that failed after a change is the run's to make again.
        if (m_changes.AnyChangeSince(ahead.startedAt)) {
            return Open(file, path, observer, false);
        }
        TellNotOpened(path, ahead.openError, observer);
        return Opened::No;
    }
    // A page this pass has written to, under this name or another, and one that a saved copy may
    // stand beside, are opened and read now, after the commit or the recovery that changes them.
    if (m_changes.MayPostdate(IdentityOf(ahead.file->status), ahead.startedAt) ||
        ChangedInPlace(ahead.file->status) || m_folders.MayHaveSavedCopy(*ahead.file, false)) {
        ahead.file.reset();
        return Open(file, path, observer, false);
    }
    if (LeftForItsNames(*ahead.file, path, observer)) {
        ahead.file.reset();
        return Opened::No;
    }
    file.Adopt(std::move(*ahead.file), path);
    if (ahead.read) {
        if (ahead.readError != 0) {
            throw CFileException(CFileException::Step::Read, ahead.readError, path);
        }
        content = ahead.content.View();
        if (ahead.searched) {
            searched = &*ahead.searched;
        }
    }
    return Opened::Yes;
}
