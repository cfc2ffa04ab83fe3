#pragma once

#include "FileIdentity.h"

#include <sys/types.h>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <unordered_map>
#include <unordered_set>
#include <utility>

// The files a run has changed, or staged to change, for as long as a page read ahead of the run
// may have been read before the change: only such a page must be read again. Each change is
// stamped when it becomes visible (a commit's renames, a rewrite in place); a helper takes the
// stamp of the moment it starts on a page, and the page may predate every change stamped since.
// Once the run has taken the pages started before a stamp, the changes before it matter to no
// page: a run over any number of pages holds only the changes of its last few commits. The files
// changed where they stand are also kept for the whole run, few as they are: such a change may
// have left a saved copy beside its file.
//
// A change is told once it is made, so no call may fail then: without the memory to note one,
// every page from then on may predate a change, and every file may have been changed in place.
// Every call but Now() is the run's own thread's.
class RecentChanges {
  public:
    // The stamp of this moment, for a page a helper starts on now.
    std::uint64_t Now() const { return m_now.load(std::memory_order_acquire); }

    // The file is staged to change; it becomes visible with a commit (Committed).
    void Staged(FileIdentity id) noexcept;
    // The oldest `renamed` files staged hold their change now, as a commit put them in place.
    void Committed(std::size_t renamed) noexcept;
    // The file was changed where it stands, now.
    void ChangedInPlace(FileIdentity id) noexcept;

    // Whether the file changed, or is staged to change, since the stamp `since`.
    bool MayPostdate(FileIdentity id, std::uint64_t since) const;
    // Whether any file changed, or is staged to change, since the stamp `since`: a look at a page
    // that failed then may have failed only because of that change.
    bool AnyChangeSince(std::uint64_t since) const {
        return m_lost || !m_staged.empty() || Now() > since;
    }
    // Whether the file was changed where it stands in this run.
    bool WasChangedInPlace(FileIdentity id) const;
    // No page started before `stamp` is left to take: the changes before it are let go.
    void ForgetBefore(std::uint64_t stamp) noexcept;

    // How many changes are held, staged ones included, but for those made in place.
    std::size_t Held() const { return m_stamps.size(); }

  private:
    static constexpr std::uint64_t kStaged = UINT64_MAX;  // visible at a commit still to come

    // Stamps the file's change as visible now; `wasStaged` for the change of its staging.
    void Stamp(FileIdentity id, bool wasStaged);
    // The stamp moves on: a page started from now on was opened after the changes before.
    void Advance() noexcept { m_now.fetch_add(1, std::memory_order_release); }

    std::atomic<std::uint64_t> m_now{0};
    std::unordered_map<FileIdentity, std::uint64_t, FileIdentityHash>
        m_stamps;                                                  // each file's last change
    std::deque<FileIdentity> m_staged;                             // in the order staged
    std::deque<std::pair<std::uint64_t, FileIdentity>> m_visible;  // in the order stamped
    std::unordered_set<FileIdentity, FileIdentityHash> m_inPlace;
    bool m_lost = false;  // a change could not be noted
};
