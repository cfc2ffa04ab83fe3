#pragma once

#include "CString.h"

#include <nettle/sha2.h>
#include <array>
#include <cstdint>
#include <string_view>

// SHA-256 of a byte string, by which a file's content is recognised: whether a page still holds
// what a run wrote, whether a saved copy is the one it claims to be, and whether an in-place
// rewrite that was cut off had already finished. Nettle does the hashing, with the processor's
// SHA instructions where it has them, so a backup costs little beside the writes.
class Sha256 {
  public:
    Sha256();

    void Update(std::string_view bytes);
    // The digest of everything given so far; the object is spent afterwards.
    std::array<std::uint8_t, 32> Finish();

    // The digest of everything given so far as 64 lowercase hexadecimal digits; spent after.
    CString FinishHex();
    // The digest of `bytes` as 64 lowercase hexadecimal digits.
    static CString Hex(std::string_view bytes);

  private:
    sha256_ctx m_context;
};
