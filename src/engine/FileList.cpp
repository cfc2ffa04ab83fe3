/*
 * Turns list bytes into paths and back, and holds a run's paths either in one joined string with
 * end offsets or through a shared list kept in a file. Calls that concern only the file form do
 * nothing for a list in memory.
 */
#include "FileList.h"

#include "ListInFile.h"
#include "ListSplitter.h"

#include <utility>

namespace {

// The paths of a whole list, in order: no room beyond them, as a list of many pages is held for
// the whole run.
std::vector<CString> Parse(std::string_view bytes, ListFormat format) {
    // The first pass only counts; both must see the same bytes and format for the reserved room to
    // fit.
    std::size_t count = 0;
    ListSplitter counter(format, [&count](std::string_view) { ++count; });
    counter.Take(bytes);
    counter.Finish();
    std::vector<CString> paths;
    paths.reserve(count);
    ListSplitter splitter(format, [&paths](std::string_view path) { paths.emplace_back(path); });
    splitter.Take(bytes);
    splitter.Finish();
    return paths;
}

}  // namespace

std::vector<CString> ParseFileList(std::string_view bytes) {
    return Parse(bytes, ListFormat::Entries);
}

std::vector<CString> ParseNulSeparatedList(std::string_view bytes) {
    return Parse(bytes, ListFormat::NulSeparated);
}

FileList::FileList(std::shared_ptr<const ListInFile> file, std::size_t size)
    : m_file(std::move(file)), m_size(size) {}

std::string_view FileList::InFile(std::size_t index) const {
    return m_file->Path(index);
}

void FileList::LetGoBefore(std::size_t index) const {
    if (m_file) {
        m_file->LetGoBefore(index);
    }
}

void FileList::Reserve(std::size_t paths, std::size_t bytes) {
    m_ends.reserve(m_ends.size() + paths);
    m_bytes.reserve(m_bytes.size() + bytes);
}

// Stores where the path ends: adding "ab" and "c" gives ends 2 and 3, so the second path is the
// byte at 2.
void FileList::Add(std::string_view path) {
    m_bytes.append(path);
    m_ends.push_back(m_bytes.size());
    ++m_size;
}

// No paths still give the closing line.
CString FormatFileList(const std::vector<CString>& paths) {
    CString list;
    for (const CString& path : paths) {
        list.append(">").append(path).append("\r\n");
    }
    return list.append(">\r\n");
}
