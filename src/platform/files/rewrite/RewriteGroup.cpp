#include "RewriteGroup.h"

#include "CFileException.h"
#include "DescriptorLimit.h"
#include "PageFolders.h"

#include <algorithm>
#include <cerrno>
#include <new>
#include <utility>

namespace {

// The descriptors the group's pages may take: the process's, less the most the rest of the run
// holds at the same time (the folders kept open, the files the helper has yet to close or write
// back, the pages read ahead), so that no page of the run meets a lack of them.
std::size_t DescriptorsForPages(std::size_t readAhead) {
    const std::size_t limit = DescriptorLimit();
    const std::size_t beside = PageFolders::MostKept() + BackgroundFileWork::MostHeld() + readAhead;
    return limit > beside ? limit - beside : 0;
}

// Errors a commit of the group may cure: the space and descriptors its pages hold are freed.
bool OutOfRoom(int error) {
    return error == ENOSPC || error == EDQUOT || error == EMFILE || error == ENFILE;
}

}  // namespace

RewriteGroup::RewriteGroup(FileIo& io, Limits limits, std::function<void()> whileWaiting)
    : m_io(io),
      m_limits(limits),
      m_descriptorLimit(DescriptorsForPages(limits.readAheadDescriptors)),
      m_pageLimit(std::min(limits.firstPages, limits.pages)),
      m_copyPlaces(io),
      m_ring(std::move(whileWaiting)),
      m_batches{rewriting::CommitBatch(io, m_ring), rewriting::CommitBatch(io, m_ring)},
      m_open(&m_batches[0]),
      m_committing(&m_batches[1]) {}

RewriteGroup::Route RewriteGroup::Stage(rewriting::PageRewrite& page, bool lastTry) {
    if (lastTry) {
        // The files the last commit replaced are closed, so that their room is free.
        m_background.Settle();
    }
    rewriting::CommitBatch::Joined joined{};
    try {
        joined = m_open->Add(page, m_copyPlaces);
    } catch (const CFileException& error) {
        if (lastTry || !OutOfRoom(error.GetOsError())) {
            throw;
        }
        return Route::CommitFirst;
    }
    if (joined == rewriting::CommitBatch::Joined::InPlace) {
        return Route::InPlace;
    }
    // What a folder kept in memory holds goes to no disk.
    const rewriting::StagedPage& staged = m_open->Last();
    for (const rewriting::StagedCopy& copy : staged.copies) {
        if (!m_open->Folder(copy.folder).heldInMemory) {
            m_background.StartWriteBack(copy.version.Fd());
        }
    }
    if (!m_open->Folder(staged.folder).heldInMemory) {
        m_background.StartWriteBack(staged.version.Fd());
    }
    return Route::Joined;
}

bool RewriteGroup::Holds(const struct stat& status) const {
    return m_open->Holds(status) || m_committing->Holds(status);
}

bool RewriteGroup::Due() const {
    return CommitDue(m_limits, m_pageLimit, m_descriptorLimit, m_open->Figures(),
                     m_committing->Figures(), std::chrono::steady_clock::now());
}

RewriteGroup::Committed RewriteGroup::StartCommit() {
    Committed done = FinishCommit();
    if (done.failure || m_open->Empty()) {
        return done;
    }
    m_open->StartFlushes();
    std::swap(m_open, m_committing);
    m_pageLimit = NextPageLimit(m_limits, m_pageLimit);
    return done;
}

RewriteGroup::Committed RewriteGroup::FinishCommit() {
    Committed done;
    if (m_committing->Empty()) {
        return done;
    }
    rewriting::CommitResult result = m_committing->Finish();
    done.finished = true;
    done.renamed = result.renamed;
    done.failure = result.failure;
    try {
        for (const std::size_t folder : result.foldersWithoutFlush) {
            const rewriting::BatchFolder& found = m_committing->Folder(folder);
            if (m_foldersWithoutFlush.FirstMet(found.identity)) {
                // Named as the user finds it, whatever path the pages took to it.
                done.foldersWithoutFlush.push_back(
                    m_io.RealPath(found.path.c_str()).value_or(found.path));
            }
        }
    } catch (const std::bad_alloc&) {
        // A warning lost to a lack of memory, rather than the lines of the pages renamed.
    }
    // The replaced files' last close frees their blocks: only now that their new versions'
    // names last, and away from the run.
    m_committing->ReleaseReplaced(result.renamed, [&](int fd) { m_background.Close(fd); });
    m_committing->Clear();
    return done;
}

void RewriteGroup::Drop() {
    m_open->Clear();
    m_committing->Clear();
}
