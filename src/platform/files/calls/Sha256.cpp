/*
 * Feeds bytes to a Nettle context piece by piece and reads the digest out once, raw or as
 * hexadecimal; Hex does it all for a single byte string.
 */
#include "Sha256.h"

// Finish returns a fixed array of 32 bytes, which must match the library's digest size.
static_assert(SHA256_DIGEST_SIZE == 32);

Sha256::Sha256() {
    sha256_init(&m_context);
}

void Sha256::Update(std::string_view bytes) {
    // An empty view may have no data pointer at all, which Nettle would hand to memcpy.
    if (!bytes.empty()) {
        sha256_update(&m_context, bytes.size(),
                      reinterpret_cast<const std::uint8_t*>(bytes.data()));
    }
}

std::array<std::uint8_t, 32> Sha256::Finish() {
    std::array<std::uint8_t, 32> digest{};
    sha256_digest(&m_context, digest.size(), digest.data());
    return digest;
}

CString Sha256::Hex(std::string_view bytes) {
    Sha256 hash;
    hash.Update(bytes);
    return hash.FinishHex();
}

CString Sha256::FinishHex() {
    static constexpr char kDigits[] = "0123456789abcdef";
    CString hex;
    for (const std::uint8_t byte : Finish()) {
        // High half first, so the byte 0x0a becomes "0a".
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 0xF];
    }
    return hex;
}
