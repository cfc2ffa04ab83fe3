#include "PageFolders.h"

#include "DescriptorLimit.h"
#include "OwnNames.h"
#include "PathNames.h"
#include "UniqueFd.h"

#include <dirent.h>
#include <fcntl.h>
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <string_view>

namespace {

// Enough for the folders a site's list moves between, even one that goes round a thousand
// folders a page at a time (past them, every page would open and list its folder anew), and few
// against the descriptors a process has: an eighth of them at most, so that a group's pages keep
// the room they count on.
constexpr std::size_t kMostFolders = 1024;
constexpr std::size_t kFewestFolders = 4;

constexpr std::string_view kSavedCopyEnd = ".vantrel-old";

}  // namespace

PageFolders::PageFolders(FileIo& io) : m_io(io), m_mostFolders(MostKept()) {}

std::size_t PageFolders::MostKept() {
    return std::clamp(DescriptorLimit() / 8, kFewestFolders, kMostFolders);
}

SharedFd PageFolders::Find(const CString& spelling) {
    const std::lock_guard hold(m_lock);
    const auto kept = m_folders.find(spelling);
    if (kept == m_folders.end()) {
        return {};
    }
    kept->second.lastUse = ++m_uses;
    return kept->second.fd;
}

SharedFd PageFolders::Keep(const CString& spelling, SharedFd folder) {
    const std::lock_guard hold(m_lock);
    if (const auto kept = m_folders.find(spelling); kept != m_folders.end()) {
        kept->second.lastUse = ++m_uses;
        return kept->second.fd;
    }
    if (m_folders.size() >= m_mostFolders) {
        m_folders.erase(std::min_element(
            m_folders.begin(), m_folders.end(),
            [](const auto& a, const auto& b) { return a.second.lastUse < b.second.lastUse; }));
    }
    Folder& kept = m_folders[spelling];
    kept.fd = std::move(folder);
    kept.lastUse = ++m_uses;
    return kept.fd;
}

bool PageFolders::MayHaveSavedCopy(const CheckedFile& page, bool written) {
    const std::lock_guard hold(m_lock);
    const auto kept = m_folders.find(FolderOf(page.path));
    // A page reached through a link stands in a folder of its own walk, not a kept one.
    if (kept == m_folders.end() || !page.folder || kept->second.fd.Get() != page.folder.Get()) {
        return true;
    }
    Folder& folder = kept->second;
    if (!folder.listed) {
        folder.copies = SavedCopiesIn(folder.fd.Get());
        folder.listed = true;
    }
    if (!folder.copies || written) {
        return true;
    }
    return !folder.copies->empty() &&
           folder.copies->contains(rewriting::OwnName(page.name, rewriting::OwnFile::SavedCopy));
}

std::optional<std::unordered_set<CString>> PageFolders::SavedCopiesIn(int folder) {
    // A descriptor of its own, so that the listing moves no offset of the kept one.
    const UniqueFd listing(m_io, m_io.OpenAt(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!listing) {
        return std::nullopt;
    }
    std::unordered_set<CString> copies;
    alignas(8) std::array<char, 32768> buffer;
    for (;;) {
        const ssize_t filled = m_io.ReadFolderEntries(listing.Get(), buffer.data(), buffer.size());
        if (filled < 0) {
            return std::nullopt;
        }
        if (filled == 0) {
            return copies;
        }
        for (std::size_t at = 0; at < static_cast<std::size_t>(filled);) {
            unsigned short length = 0;
            std::memcpy(&length, buffer.data() + at + offsetof(struct dirent64, d_reclen),
                        sizeof length);
            if (length == 0 || at + length > static_cast<std::size_t>(filled)) {
                return std::nullopt;
            }
            const char* const nameStart = buffer.data() + at + offsetof(struct dirent64, d_name);
            const std::string_view name(
                nameStart, ::strnlen(nameStart, length - offsetof(struct dirent64, d_name)));
            if (name.starts_with('.') && name.ends_with(kSavedCopyEnd)) {
                copies.emplace(name);
            }
            at += length;
        }
    }
}
