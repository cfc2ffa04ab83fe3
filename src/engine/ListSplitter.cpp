#include "ListSplitter.h"

#include <cstdint>
#include <cstring>
#include <utility>

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// An entry's path: its text less the line break that ends it.
std::string_view PathOfEntry(std::string_view entry) {
    if (entry.ends_with("\r\n")) {
        entry.remove_suffix(2);
    } else if (entry.ends_with('\n')) {
        entry.remove_suffix(1);
    }
    return entry;
}

// How many zero bytes `bytes` begins with, a word at a time.
std::size_t ZerosAtStart(std::string_view bytes) {
    std::size_t at = 0;
    for (std::uint64_t word = 0; at + sizeof word <= bytes.size(); at += sizeof word) {
        std::memcpy(&word, bytes.data() + at, sizeof word);
        if (word != 0) {
            break;
        }
    }
    while (at < bytes.size() && bytes[at] == '\0') {
        ++at;
    }
    return at;
}

}  // namespace

bool ListSplitter::Take(std::string_view piece) {
    if (m_format == ListFormat::NulSeparated) {
        return TakeNames(piece);
    }
    if (m_ended) {
        return false;
    }
    if (!m_started && m_head.empty() && piece.size() > kByteOrderMark.size()) {
        m_started = true;
        return TakeFirst(piece);
    }
    if (!m_started) {
        m_head.append(piece);
        if (m_head.size() <= kByteOrderMark.size()) {
            return true;
        }
        m_started = true;
        return TakeFirst(std::exchange(m_head, CString()));
    }
    return TakeEntries(piece);
}

void ListSplitter::Finish() {
    if (m_format == ListFormat::NulSeparated) {
        // The last name may lack its zero byte.
        if (!m_open.empty()) {
            Tell(m_open);
            m_open.clear();
        }
    } else if (!m_started && !m_ended) {
        // An entry no ">" closed is no entry.
        m_started = true;
        TakeFirst(std::exchange(m_head, CString()));
    }
}

bool ListSplitter::TakeFirst(std::string_view bytes) {
    if (bytes.starts_with(kByteOrderMark)) {
        bytes.remove_prefix(kByteOrderMark.size());
    }
    if (bytes.empty()) {
        return true;
    }
    if (bytes.front() == '\0') {
        m_ended = true;
        return false;
    }
    // The first byte opens the first entry and is never examined.
    return TakeEntries(bytes.substr(1));
}

bool ListSplitter::TakeEntries(std::string_view piece) {
    const std::size_t zero = piece.find('\0');
    if (zero != std::string_view::npos) {
        piece = piece.substr(0, zero);
        m_ended = true;
    }
    for (std::size_t closing = piece.find('>'); closing != std::string_view::npos;
         closing = piece.find('>')) {
        Close(piece.substr(0, closing));
        piece.remove_prefix(closing + 1);
    }
    m_open.append(piece);
    return !m_ended;
}

bool ListSplitter::TakeNames(std::string_view piece) {
    for (std::size_t zero = piece.find('\0'); zero != std::string_view::npos;
         zero = piece.find('\0')) {
        if (!m_open.empty()) {
            m_open.append(piece.substr(0, zero));
            Tell(m_open);
            m_open.clear();
        } else if (zero > 0) {
            Tell(piece.substr(0, zero));
        }
        piece.remove_prefix(zero + 1);
        // The empty names that follow, skipped at once: a list of zero bytes alone costs no
        // more than its reading.
        piece.remove_prefix(ZerosAtStart(piece));
    }
    m_open.append(piece);
    return true;
}

// An entry closed by ">": `rest` is its text in this piece, after what earlier pieces held.
void ListSplitter::Close(std::string_view rest) {
    if (m_open.empty()) {
        Tell(PathOfEntry(rest));
    } else {
        m_open.append(rest);
        Tell(PathOfEntry(m_open));
        m_open.clear();
    }
}
