#pragma once

#include <acl/libacl.h>
#include <sys/acl.h>
#include <memory>
#include <string>
#include <type_traits>

// The file's access ACL in short text form, one entry after another, or "none".
inline std::string AclText(const std::string& path) {
    const std::unique_ptr<std::remove_pointer_t<acl_t>, decltype(&acl_free)> acl(
        acl_get_file(path.c_str(), ACL_TYPE_ACCESS), &acl_free);
    if (!acl) {
        return "none";
    }
    const std::unique_ptr<char, decltype(&acl_free)> text(
        acl_to_any_text(acl.get(), nullptr, ',', 0), &acl_free);
    return text ? text.get() : "none";
}
