#pragma once

#include "Matcher.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Where a pass takes the old text from: the whole text at once, or a window onto it that moves
// on as the pass reads.
class PassSource {
  public:
    virtual ~PassSource() = default;
    virtual TextWindow Window() const = 0;
    // The text starts over from its first byte.
    virtual void Rewind() = 0;
    // Drops the window's bytes before `keepFrom` (a place of the text, in the window) and reads
    // on. Raises on failure; called only while the window does not end the text.
    virtual void MoveOn(std::uint64_t keepFrom) = 0;
};

// Where a pass puts the new text, in order.
class PassSink {
  public:
    virtual ~PassSink() = default;
    virtual void Write(std::string_view bytes) = 0;
    // The old text's bytes from `from`, `length` of them or up to the end of the text when
    // `toEnd`, copied unchanged.
    virtual void CopyOld(std::uint64_t from, std::uint64_t length, bool toEnd) = 0;
    // The string the new text goes to, when it goes to one, for a replacement to be made in it
    // directly; none otherwise.
    virtual std::string* Direct() { return nullptr; }
};

// A text held whole: one window, which ends it.
class TextInMemory : public PassSource {
  public:
    explicit TextInMemory(std::string_view text) : m_text(text) {}
    TextWindow Window() const override { return {m_text, 0, true}; }
    void Rewind() override {}
    void MoveOn(std::uint64_t /*keepFrom*/) override {}

  private:
    std::string_view m_text;
};

// Reads a text's bytes by offset, as a file is read.
class ChunkReader {
  public:
    virtual ~ChunkReader() = default;
    // Up to `length` bytes from `offset` into `into`; fewer only at the end of the text, 0 past
    // it. Raises on failure.
    virtual std::size_t ReadAt(std::uint64_t offset, char* into, std::size_t length) = 0;
};

// A text read a chunk at a time: the window holds what the pass keeps and the chunk read after
// it, so that a text of any size is passed over holding a few chunks of it.
class TextInChunks : public PassSource {
  public:
    // `chunk`: the bytes read at a time, at least 1.
    TextInChunks(ChunkReader& reader, std::size_t chunk);
    TextWindow Window() const override { return {m_window, m_base, m_endsText}; }
    void Rewind() override;
    void MoveOn(std::uint64_t keepFrom) override;

  private:
    ChunkReader& m_reader;
    std::size_t m_chunk;
    std::string m_window;
    std::uint64_t m_base = 0;
    bool m_endsText = false;
};

// The new text made in a string: the old text's bytes copied from memory.
class TextToString : public PassSink {
  public:
    TextToString(std::string_view old, std::string& out) : m_old(old), m_out(out) {}
    void Write(std::string_view bytes) override { m_out.append(bytes); }
    void CopyOld(std::uint64_t from, std::uint64_t length, bool toEnd) override;
    std::string* Direct() override { return &m_out; }

  private:
    std::string_view m_old;
    std::string& m_out;
};

// The new text dropped, for a pass run for its outcome alone.
class TextToNowhere : public PassSink {
  public:
    void Write(std::string_view /*bytes*/) override {}
    void CopyOld(std::uint64_t /*from*/, std::uint64_t /*length*/, bool /*toEnd*/) override {}
};
