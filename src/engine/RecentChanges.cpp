/*
 * Keeps each file's latest change stamp, so that a page read ahead can be checked against it.
 * Staged files wait in a queue until a commit stamps them from its front; a change in place is
 * stamped at once. Old stamps are dropped through a second queue, ordered by stamp.
 */
#include "RecentChanges.h"

#include <algorithm>
#include <new>

void RecentChanges::Staged(FileIdentity id) noexcept {
    try {
        m_stamps[id] = kStaged;
        m_staged.push_back(id);
    } catch (const std::bad_alloc&) {
        m_lost = true;
    }
}

void RecentChanges::Committed(std::size_t renamed) noexcept {
    try {
        const std::size_t count = std::min(renamed, m_staged.size());
        for (std::size_t i = 0; i < count; ++i) {
            Stamp(m_staged.front(), true);
            m_staged.pop_front();
        }
    } catch (const std::bad_alloc&) {
        m_lost = true;
    }
    // Must follow the stamping: with files stamped 5, a page started at 5 is suspect, one started
    // at 6 is not.
    Advance();
}

void RecentChanges::ChangedInPlace(FileIdentity id) noexcept {
    try {
        m_inPlace.insert(id);
        Stamp(id, false);
    } catch (const std::bad_alloc&) {
        m_lost = true;
    }
    Advance();
}

void RecentChanges::Stamp(FileIdentity id, bool wasStaged) {
    const std::uint64_t now = Now();
    std::uint64_t& stamp = m_stamps[id];
    // A file staged meanwhile stays staged: that change is still to come.
    if (wasStaged || stamp != kStaged) {
        stamp = now;
    }
    // Queued even if the stamp stayed kStaged; ForgetBefore then sees them differ and keeps the
    // staged entry.
    m_visible.emplace_back(now, id);
}

bool RecentChanges::MayPostdate(FileIdentity id, std::uint64_t since) const {
    const auto found = m_stamps.find(id);
    // kStaged is the largest value, so a staged file passes for any `since`.
    return m_lost || (found != m_stamps.end() && found->second >= since);
}

bool RecentChanges::WasChangedInPlace(FileIdentity id) const {
    return m_lost || m_inPlace.contains(id);
}

void RecentChanges::ForgetBefore(std::uint64_t stamp) noexcept {
    while (!m_visible.empty() && m_visible.front().first < stamp) {
        const auto [at, id] = m_visible.front();
        m_visible.pop_front();
        // Only the file's last change goes: one changed again later is still held by that one.
        if (const auto found = m_stamps.find(id); found != m_stamps.end() && found->second == at) {
            m_stamps.erase(found);
        }
    }
}
