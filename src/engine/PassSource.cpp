#include "PassSource.h"

#include <algorithm>

TextInChunks::TextInChunks(ChunkReader& reader, std::size_t chunk)
    : m_reader(reader), m_chunk(std::max<std::size_t>(chunk, 1)) {}

void TextInChunks::Rewind() {
    m_window.clear();
    m_base = 0;
    m_endsText = false;
}

void TextInChunks::MoveOn(std::uint64_t keepFrom) {
    const std::uint64_t keep =
        std::clamp<std::uint64_t>(keepFrom, m_base, m_base + m_window.size());
    m_window.erase(0, static_cast<std::size_t>(keep - m_base));
    m_base = keep;
    const std::size_t held = m_window.size();
    m_window.resize(held + m_chunk);
    std::size_t read = 0;
    while (read < m_chunk) {
        const std::size_t got =
            m_reader.ReadAt(m_base + held + read, m_window.data() + held + read, m_chunk - read);
        if (got == 0) {
            m_endsText = true;
            break;
        }
        read += got;
    }
    m_window.resize(held + read);
}

void TextToString::CopyOld(std::uint64_t from, std::uint64_t length, bool toEnd) {
    if (from == 0 && m_out.empty()) {
        // One allocation for the common case of a few replacements.
        m_out.reserve(m_old.size() + 256);
    }
    m_out.append(m_old.substr(static_cast<std::size_t>(from),
                              toEnd ? std::string_view::npos : static_cast<std::size_t>(length)));
}
