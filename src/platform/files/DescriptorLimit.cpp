/*
 * Asks the system anew on each call; nothing is cached.
 */
#include "DescriptorLimit.h"

#include <sys/resource.h>

std::size_t DescriptorLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return 1024;
    }
    return static_cast<std::size_t>(limit.rlim_cur);
}
