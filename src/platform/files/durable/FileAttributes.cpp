#include "FileAttributes.h"

#include "AclHandle.h"
#include "CFileException.h"

#include <acl/libacl.h>
#include <sys/acl.h>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace rewriting {

namespace {

// Names under which the system keeps POSIX ACLs as extended attributes: libacl carries those.
constexpr const char* kAccessAcl = "system.posix_acl_access";
bool IsAclAttribute(std::string_view name) {
    return name == kAccessAcl || name == "system.posix_acl_default";
}

// The file system keeps no such thing at all, so there is nothing to carry.
bool Unsupported(int error) {
    return AclUnsupported(error);
}

// Where the old file's attributes are read: through a descriptor of it, which no rename can
// swap for another file.
struct Source {
    FileIo& io;
    int fd;

    ssize_t List(char* names, std::size_t size) const { return io.ListXattrFd(fd, names, size); }
    ssize_t Get(const char* name, void* value, std::size_t size) const {
        return io.GetXattrFd(fd, name, value, size);
    }
    acl_t AccessAcl() const { return io.AclGetFd(fd); }
};

// The file's access ACL when it says more than the permission bits do, a null one when it says
// no more; nothing when it cannot be read.
std::optional<Acl> ExtendedAcl(const Source& source) {
    Acl acl(source.AccessAcl());
    if (!acl) {
        return Unsupported(errno) ? std::optional<Acl>(Acl()) : std::nullopt;
    }
    if (acl_equiv_mode(acl.get(), nullptr) == 0) {
        return Acl();
    }
    return acl;
}

// Asks for a variable-sized value, `call(buffer, size)`, growing the buffer while the value
// grows between asking its size and reading it.
template <typename Call>
std::optional<CString> ReadSized(Call call) {
    for (;;) {
        const ssize_t size = call(nullptr, 0);
        if (size <= 0) {
            return size == 0 ? std::optional<CString>(CString()) : std::nullopt;
        }
        CString value(static_cast<std::size_t>(size), '\0');
        const ssize_t got = call(value.data(), value.size());
        if (got >= 0) {
            value.resize(static_cast<std::size_t>(got));
            return value;
        }
        if (errno != ERANGE) {
            return std::nullopt;
        }
    }
}

using Attributes = std::vector<std::pair<CString, CString>>;

// Every extended attribute of the file but its ACLs, by name and value; `hasAcl` tells whether
// the file has an access ACL among them, which the file system lists with the others. Nothing
// when one cannot be read.
std::optional<Attributes> ExtendedAttributes(const Source& source, bool& hasAcl) {
    Attributes attributes;
    hasAcl = false;
    const auto names =
        ReadSized([&](char* buffer, std::size_t size) { return source.List(buffer, size); });
    if (!names) {
        if (Unsupported(errno)) {
            return attributes;
        }
        return std::nullopt;
    }
    for (std::size_t at = 0; at < names->size();) {
        const CString name(names->c_str() + at);
        at += name.size() + 1;
        if (IsAclAttribute(name)) {
            hasAcl = hasAcl || name == kAccessAcl;
            continue;
        }
        auto value = ReadSized(
            [&](char* buffer, std::size_t size) { return source.Get(name.c_str(), buffer, size); });
        if (value) {
            attributes.emplace_back(name, std::move(*value));
        } else if (errno != ENODATA) {  // an attribute removed meanwhile has nothing to carry
            return std::nullopt;
        }
    }
    return attributes;
}

// Everything is read before anything is set, and ownership goes first, since changing the owner
// clears the set-user and set-group bits that the mode then puts back, and any file
// capability. With an extended ACL the group bits of the mode are its mask, wider than what the
// owning group may do: the mode is set without them, and the ACL then sets them together with
// the entries they bound.
[[nodiscard]] bool CopyExisting(const Source& source, const struct stat& original, int fd,
                                const CString& listedPath) {
    FileIo& io = source.io;
    // Most files have no attribute at all: their ACL is not asked for.
    bool hasAcl = false;
    const auto attributes = ExtendedAttributes(source, hasAcl);
    if (!attributes) {
        return false;
    }
    const auto read = hasAcl ? ExtendedAcl(source) : std::optional<Acl>(Acl());
    if (!read || io.Fchown(fd, original.st_uid, original.st_gid) != 0) {
        return false;
    }
    const Acl& acl = *read;
    // A new version made in a folder with a default ACL has inherited its entries; a file that
    // had no ACL of its own must not come out with them, or its page opens to more people.
    if (!acl && io.RemoveXattr(fd, kAccessAcl) != 0 && errno != ENODATA && !Unsupported(errno)) {
        return false;
    }
    const mode_t mode = original.st_mode & (acl ? 07700 : 07777);
    if (io.Fchmod(fd, mode) != 0) {
        throw CFileException(CFileException::Step::Write, errno, listedPath);
    }
    if (acl && io.AclSetFd(fd, acl.get()) != 0) {
        return false;
    }
    for (const auto& [name, value] : *attributes) {
        if (io.SetXattr(fd, name.c_str(), value.data(), value.size()) != 0) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool CopyAttributes(FileIo& io, int fd, const Location& where, const CString& listedPath) {
    if (!where.exists) {
        if (io.Fchmod(fd, where.status.st_mode & 07777) != 0) {
            throw CFileException(CFileException::Step::Write, errno, listedPath);
        }
        return true;
    }
    return CopyExisting(Source{io, where.fileFd}, where.status, fd, listedPath);
}

bool CopyAttributesFromFd(FileIo& io, int from, const struct stat& status, int fd,
                          const CString& listedPath) {
    return CopyExisting(Source{io, from}, status, fd, listedPath);
}

}  // namespace rewriting
