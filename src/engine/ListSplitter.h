#pragma once

#include "CString.h"
#include "FileList.h"

#include <cstddef>
#include <functional>
#include <string_view>

// Splits a list handed over in pieces, as it is read, into its paths, each told to `path` as
// soon as it is closed: what a split of the whole would give, wherever the pieces end. In a list
// of entries the first bytes wait until there are enough of them to tell a byte-order mark; a
// path cut by the end of a piece is kept until the piece that closes it. A list of entries ends
// at a zero byte, and nothing after it is looked at; among names ended by zero bytes an empty
// name (two zero bytes in a row) names nothing and is skipped, however many there are.
class ListSplitter {
  public:
    using Path = std::function<void(std::string_view)>;

    ListSplitter(ListFormat format, Path path) : m_format(format), m_path(std::move(path)) {}

    // Takes the next piece; false once a list of entries has ended at a zero byte.
    bool Take(std::string_view piece);
    // The list has no more bytes.
    void Finish();
    // How many paths were told so far.
    std::size_t Count() const { return m_count; }

  private:
    bool TakeFirst(std::string_view bytes);
    bool TakeEntries(std::string_view piece);
    bool TakeNames(std::string_view piece);
    void Close(std::string_view rest);
    void Tell(std::string_view path) {
        ++m_count;
        m_path(path);
    }

    ListFormat m_format;
    Path m_path;
    CString m_head;  // the first bytes, until there are enough to tell a byte-order mark
    CString m_open;  // the path not closed yet
    bool m_started = false;
    bool m_ended = false;
    std::size_t m_count = 0;
};
