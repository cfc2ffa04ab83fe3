#include "OwnNames.h"

#include "Sha256.h"

#include <random>

namespace rewriting {

namespace {

// What follows a page's name in the names of the tool's own files.
constexpr std::string_view kOwnMark = ".vantrel-";
constexpr std::string_view kSuffixAlphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t kRandomSuffixLength = 8;

// Longest part of a page's name kept whole in the names of its own files.
constexpr std::size_t kMaxNameStem = 180;

constexpr std::string_view FixedSuffix(OwnFile kind) {
    switch (kind) {
        case OwnFile::NewVersion:
            return "new";
        case OwnFile::SavedCopy:
            return "old";
        case OwnFile::SavedCopyPart:
            return "old-part";
        case OwnFile::UniqueName:
            break;
    }
    return {};
}

bool IsRandomSuffix(std::string_view suffix) {
    return suffix.size() == kRandomSuffixLength &&
           suffix.find_first_not_of(kSuffixAlphabet) == std::string_view::npos;
}

}  // namespace

CString OwnName(std::string_view pageName, OwnFile kind, std::string_view unique) {
    CString stem(pageName);
    if (stem.size() > kMaxNameStem) {
        stem = stem.substr(0, kMaxNameStem) + "~" + Sha256::Hex(pageName).substr(0, 16);
    }
    const std::string_view suffix = kind == OwnFile::UniqueName ? unique : FixedSuffix(kind);
    return "." + stem + CString(kOwnMark) + CString(suffix);
}

CString RandomOwnSuffix() {
    std::random_device device;
    std::uniform_int_distribution<std::size_t> pick(0, kSuffixAlphabet.size() - 1);
    CString suffix;
    for (std::size_t i = 0; i < kRandomSuffixLength; ++i) {
        suffix += kSuffixAlphabet[pick(device)];
    }
    return suffix;
}

bool IsOwnFileName(std::string_view name) {
    // A dot, at least one byte of the page's name, the mark and a known suffix.
    const auto mark = name.rfind(kOwnMark);
    if (name.size() < 2 || name[0] != '.' || mark == std::string_view::npos || mark < 2) {
        return false;
    }
    const std::string_view suffix = name.substr(mark + kOwnMark.size());
    return IsRandomSuffix(suffix) || suffix == FixedSuffix(OwnFile::NewVersion) ||
           suffix == FixedSuffix(OwnFile::SavedCopy) ||
           suffix == FixedSuffix(OwnFile::SavedCopyPart);
}

}  // namespace rewriting
