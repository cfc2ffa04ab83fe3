#pragma once

#include <chrono>
#include <cstddef>

// When a group of rewrites is due to commit, from figures alone: no file is looked at, nothing
// is called.
struct CommitLimits {
    // Pages in one commit; with the commit before still flushing, a group holds at most twice
    // as many, each with two descriptors. A commit flushes every folder it renamed in, and a
    // list that goes from folder to folder meets most of them in every commit: the fewer the
    // commits, the fewer the folder flushes.
    std::size_t pages = 512;
    // The first commit is smaller, and each next one twice the last up to `pages`, so that the
    // first lines of a run come at once.
    std::size_t firstPages = 16;
    // Pages in one commit whose folders are all kept in memory: it flushes nothing, so that it
    // costs no fewer commits to make, and its renames come in short turns, while the pages read
    // ahead of the run are still being read.
    std::size_t inMemoryPages = 64;
    std::size_t bytes = std::size_t{64} << 20;
    std::chrono::milliseconds age{200};
    // Descriptors the run holds for pages it reads ahead, beside the group's: the group keeps
    // its pages within what the process has left once the rest of the run has its share.
    std::size_t readAheadDescriptors = 0;
};

// What a batch of pages holds: the figures the policy weighs.
struct BatchFigures {
    std::size_t pages = 0;
    std::size_t bytes = 0;
    std::size_t descriptors = 0;
    std::chrono::steady_clock::time_point since;  // of its first page, or of its flushes
    bool empty = true;
    bool inMemory = false;  // every folder of its pages and copies is kept in memory
};

// Descriptors the rest of a run keeps beside a group's (its list, its log, the file it reads, a
// backup's records), and what one more page takes: its new version, its file and its folder.
inline constexpr std::size_t kDescriptorReserve = 24;
inline constexpr std::size_t kDescriptorsPerPage = 2;

// Whether the open batch is to commit now, or the commit under way to be finished (old enough
// that its lines are due): full, holding many bytes, near the descriptor limit, or old.
bool CommitDue(const CommitLimits& limits, std::size_t pageLimit, std::size_t descriptorLimit,
               const BatchFigures& open, const BatchFigures& committing,
               std::chrono::steady_clock::time_point now);

// The page limit of the commit after one of `pageLimit`.
std::size_t NextPageLimit(const CommitLimits& limits, std::size_t pageLimit);
