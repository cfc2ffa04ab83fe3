#pragma once

#include <sys/acl.h>
#include <cerrno>
#include <memory>
#include <type_traits>

// A POSIX ACL read through libacl, freed with it.
struct AclFree {
    void operator()(acl_t acl) const { acl_free(acl); }
};
using Acl = std::unique_ptr<std::remove_pointer_t<acl_t>, AclFree>;

// The file system keeps no ACL at all: the permission bits say everything.
inline bool AclUnsupported(int error) {
    return error == ENOTSUP || error == ENOSYS;
}
