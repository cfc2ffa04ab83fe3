#pragma once

#include "CString.h"

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

// The list of files a run works on, as the user writes it: every entry begins with ">" and ends
// with its line break, and a last line holding ">" alone closes the last entry, so
//
//     >index.html
//     >news/2024.html
//     >
//
// names two files. The first byte of the list opens the first entry and is never part of a
// path; every later ">" closes one entry, whatever stands between (an empty entry counts too).
// An entry's path is its text less the line break that ends it, CR LF or LF; any other text is
// kept whole, blanks included. A zero byte ends the list. A UTF-8 byte-order mark before the
// first byte is skipped.

inline constexpr std::string_view kFileListName = "List.txt";

// A long list kept in an unnamed file while a run reads it (ListInFile.h).
class ListInFile;

// The paths of a list, in order, held as one run of their bytes and where each one ends: a list
// of many pages costs about its size on disk, not a string for every path. A long list read from
// disk may instead be kept in an unnamed file and mapped, so that a run over it holds in memory
// only the part it is working on. Copies of a list kept in a file share it.
class FileList {
  public:
    FileList() = default;
    explicit FileList(std::shared_ptr<const ListInFile> file, std::size_t size);

    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    std::string_view operator[](std::size_t index) const {
        if (m_file) {
            return InFile(index);
        }
        const std::size_t start = index == 0 ? 0 : m_ends[index - 1];
        return std::string_view(m_bytes).substr(start, m_ends[index] - start);
    }
    bool KeptInFile() const { return m_file != nullptr; }

    // The entries before `index` will seldom be read again: a list kept in a file gives their
    // memory back, some pages at a time. They stay readable, from the file.
    void LetGoBefore(std::size_t index) const;

    // Makes room for `paths` more paths of `bytes` bytes in all.
    void Reserve(std::size_t paths, std::size_t bytes);
    void Add(std::string_view path);

  private:
    std::string_view InFile(std::size_t index) const;

    CString m_bytes;
    std::vector<std::size_t> m_ends;
    std::shared_ptr<const ListInFile> m_file;
    std::size_t m_size = 0;
};

// How a list writes its paths down: as entries (above), or as names each ended by a zero byte.
enum class ListFormat { Entries, NulSeparated };

// Splits the bytes of a list into its entries' paths, in order.
std::vector<CString> ParseFileList(std::string_view bytes);

// Splits names that each end with a zero byte, as `find -print0` and `git ls-files -z` write
// them, into paths, in order; the last name may lack its zero byte. Every byte of a name is kept,
// line breaks and ">" included; an empty name (two zero bytes in a row) names no file and is
// skipped.
std::vector<CString> ParseNulSeparatedList(std::string_view bytes);

// The list in the form ParseFileList reads back: ">" and the path on every line, each line ended
// by CR LF, and a last line holding ">" alone. A path holding ">" or a line break cannot be
// listed; the caller leaves such paths out.
CString FormatFileList(const std::vector<CString>& paths);
