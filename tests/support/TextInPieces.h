#pragma once

#include "PassSource.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

// A text in memory read as a file is, a few bytes at a time, and the new text a streamed pass
// writes, so that the chunked pass can be held to the whole-text one without a disk.
class TextInPieces : public ChunkReader {
  public:
    // `piece`: the most bytes one read gives, so that reads come back short as a file's may.
    explicit TextInPieces(std::string_view text, std::size_t piece = 1 << 20)
        : m_text(text), m_piece(piece) {}
    std::size_t ReadAt(std::uint64_t offset, char* into, std::size_t length) override {
        if (offset >= m_text.size()) {
            return 0;
        }
        const std::string_view part =
            m_text.substr(static_cast<std::size_t>(offset), std::min(length, m_piece));
        std::copy(part.begin(), part.end(), into);
        return part.size();
    }

  private:
    std::string_view m_text;
    std::size_t m_piece;
};

class TextWritten : public PassSink {
  public:
    explicit TextWritten(std::string_view old) : m_old(old) {}
    void Write(std::string_view bytes) override { text.append(bytes); }
    void CopyOld(std::uint64_t from, std::uint64_t length, bool toEnd) override {
        text.append(
            m_old.substr(static_cast<std::size_t>(from),
                         toEnd ? std::string_view::npos : static_cast<std::size_t>(length)));
    }

    std::string text;

  private:
    std::string_view m_old;
};
