/*
 * Reads and raises the soft RLIMIT_NOFILE; nothing is cached, so a raise shows in the next
 * reading.
 */
#include "DescriptorLimit.h"

#include <sys/resource.h>
#include <algorithm>

std::size_t DescriptorLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return 1024;
    }
    return static_cast<std::size_t>(limit.rlim_cur);
}

void RaiseDescriptorLimit(std::size_t most) {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return;
    }
    const rlim_t wanted = std::min<rlim_t>(limit.rlim_max, most);
    // The limit is never lowered: with a hard limit of 4096 and `most` 65536, a soft 1024 becomes
    // 4096.
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < wanted) {
        limit.rlim_cur = wanted;
        // A limit that stays as it was only makes commits smaller.
        static_cast<void>(setrlimit(RLIMIT_NOFILE, &limit));
    }
}
