/*
 * Weighs page counts, bytes, descriptors and ages to say when a batch must commit, and sets how
 * the page limit grows.
 */
#include "CommitPolicy.h"

#include <algorithm>

bool CommitDue(const CommitLimits& limits, std::size_t pageLimit, std::size_t descriptorLimit,
               const BatchFigures& open, const BatchFigures& committing,
               std::chrono::steady_clock::time_point now) {
    if (!committing.empty && now - committing.since >= limits.age) {
        return true;
    }
    if (open.pages == 0) {
        return false;
    }
    const std::size_t held = open.descriptors + committing.descriptors;
    const std::size_t pages = open.inMemory ? std::min(pageLimit, limits.inMemoryPages) : pageLimit;
    // Descriptors of both batches count, plus room for one more page: with a limit of 100, 73 held
    // is enough, since 73 + 2 + 1 + 24 = 100.
    return open.pages >= pages || open.bytes >= limits.bytes ||
           held + kDescriptorsPerPage + 1 + kDescriptorReserve >= descriptorLimit ||
           now - open.since >= limits.age;
}

std::size_t NextPageLimit(const CommitLimits& limits, std::size_t pageLimit) {
    return std::min(limits.pages, pageLimit * 2);
}
