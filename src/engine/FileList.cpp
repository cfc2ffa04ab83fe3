#include "FileList.h"

#include "CFile.h"

#include <algorithm>

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

CString PathOfEntry(std::string_view entry) {
    if (entry.ends_with("\r\n")) {
        entry.remove_suffix(2);
    } else if (entry.ends_with('\n')) {
        entry.remove_suffix(1);
    }
    return CString(entry);
}

}  // namespace

std::vector<CString> ParseFileList(std::string_view bytes) {
    if (bytes.starts_with(kByteOrderMark)) {
        bytes.remove_prefix(kByteOrderMark.size());
    }
    bytes = bytes.substr(0, bytes.find('\0'));
    std::vector<CString> paths;
    if (bytes.empty()) {
        return paths;
    }
    std::size_t entryStart = 1;  // the first byte opens the first entry and is never examined
    // A list of many pages is held for the whole run: no room beyond its entries.
    paths.reserve(static_cast<std::size_t>(std::count(bytes.begin() + 1, bytes.end(), '>')));
    for (std::size_t closing = bytes.find('>', entryStart); closing != std::string_view::npos;
         closing = bytes.find('>', entryStart)) {
        paths.push_back(PathOfEntry(bytes.substr(entryStart, closing - entryStart)));
        entryStart = closing + 1;
    }
    return paths;
}

std::vector<CString> ParseNulSeparatedList(std::string_view bytes) {
    std::vector<CString> paths;
    while (!bytes.empty()) {
        const std::size_t end = std::min(bytes.find('\0'), bytes.size());
        paths.emplace_back(bytes.substr(0, end));
        bytes.remove_prefix(std::min(end + 1, bytes.size()));
    }
    return paths;
}

CString FormatFileList(const std::vector<CString>& paths) {
    CString list;
    for (const CString& path : paths) {
        list.append(">").append(path).append("\r\n");
    }
    return list.append(">\r\n");
}

std::optional<std::vector<CString>> ReadFileList(FileIo& io) {
    CFile list(io);
    if (!list.Open(CString(kFileListName), CFile::Mode::Read)) {
        return std::nullopt;
    }
    const CString bytes = list.ReadAll();
    list.Close();
    return ParseFileList(bytes);
}
