#pragma once

#include "CString.h"
#include "FileIo.h"
#include "FileList.h"
#include "ListSplitter.h"
#include "MappedFile.h"
#include "UniqueFd.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>

// A long list kept in an unnamed file and mapped, so that a run over it holds in memory only the
// part it is working on. The file holds where each of the paths ends, then the paths' bytes, one
// after another; nothing else has it open, so nothing can change it.
class ListInFile {
  public:
    ListInFile(MappedFile file, std::size_t count) : m_file(std::move(file)), m_count(count) {}

    std::string_view Path(std::size_t index) const {
        const std::size_t start = index == 0 ? 0 : End(index - 1);
        return m_file.Bytes().substr(EndsSize() + start, End(index) - start);
    }

    // Gives back the memory of the paths before `index`, some pages at a time. Called by the
    // run's thread alone, as it goes through the list.
    void LetGoBefore(std::size_t index) const;

  private:
    std::size_t EndsSize() const { return m_count * sizeof(std::size_t); }
    std::size_t End(std::size_t index) const;

    MappedFile m_file;
    std::size_t m_count;
    mutable std::size_t m_letGoneBefore = 0;
};

// How many paths a list holds, and their bytes in all.
struct ListSize {
    std::size_t count = 0;
    std::size_t bytes = 0;
};

// Splits the list that `read` hands to a splitter, from its start, into `file`, empty and open for
// reading and writing, and maps it, for a list counted at `size`. Nothing where the file cannot
// be written or mapped, or the list read has no longer that size: the caller holds it in memory.
std::optional<FileList> KeepListInFile(FileIo& io, UniqueFd file, ListFormat format, ListSize size,
                                       const std::function<void(ListSplitter&)>& read);
