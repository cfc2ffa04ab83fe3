#pragma once

#include <sys/types.h>

// Whether the user `user` belongs to the group `group`, as its primary group or one of its
// others; false when the user is unknown.
bool UserInGroup(uid_t user, gid_t group);
