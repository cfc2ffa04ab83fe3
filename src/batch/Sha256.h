#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "CString.h"

// SHA-256 of a byte string, by which a backup recognises a file's content: whether a page still
// holds what a run wrote, and whether a saved copy is the one it claims to be.
class Sha256 {
  public:
    Sha256();

    void Update(std::string_view bytes);
    // The digest of everything given so far; the object is spent afterwards.
    std::array<std::uint8_t, 32> Finish();

    // The digest of `bytes` as 64 lowercase hexadecimal digits.
    static CString Hex(std::string_view bytes);

  private:
    void Compress(const std::uint8_t* block);

    std::array<std::uint32_t, 8> m_state;
    std::array<std::uint8_t, 64> m_block{};
    std::size_t m_blockFill = 0;
    std::uint64_t m_totalBytes = 0;
};
