/*
 * Computes SHA-256 over input given in pieces of any size. Update cuts the bytes into 64-byte
 * blocks, Compress folds each block into m_state, and an unfinished tail waits in m_block. Finish
 * sends the padding through Update as well and reads the digest out of m_state, so one object
 * serves one message.
 */
#include "Sha256.h"

#include <bit>
#include <cstring>

namespace {

constexpr std::array<std::uint32_t, 64> kRound = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

constexpr std::array<std::uint32_t, 8> kInitial = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                                   0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

}  // namespace

Sha256::Sha256() : m_state(kInitial) {}

void Sha256::Compress(const std::uint8_t* block) {
    std::array<std::uint32_t, 64> w{};
    for (int i = 0; i < 16; ++i) {
        // Words are read high byte first whatever the machine's own order: 01 02 03 04 becomes
        // 0x01020304. The cast comes before the shift so that a byte of 0x80 or more does not
        // overflow a signed int.
        w[i] = static_cast<std::uint32_t>(block[4 * i]) << 24 |
               static_cast<std::uint32_t>(block[4 * i + 1]) << 16 |
               static_cast<std::uint32_t>(block[4 * i + 2]) << 8 |
               static_cast<std::uint32_t>(block[4 * i + 3]);
    }
    for (int i = 16; i < 64; ++i) {
        const std::uint32_t s0 =
            std::rotr(w[i - 15], 7) ^ std::rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
        const std::uint32_t s1 =
            std::rotr(w[i - 2], 17) ^ std::rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
        // Sums here and in the rounds wrap modulo 2^32, as the algorithm requires; unsigned 32-bit
        // words do so by themselves.
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    // These are copies, so m_state keeps its old value for the addition after the rounds.
    auto [a, b, c, d, e, f, g, h] = m_state;
    for (int i = 0; i < 64; ++i) {
        const std::uint32_t s1 = std::rotr(e, 6) ^ std::rotr(e, 11) ^ std::rotr(e, 25);
        const std::uint32_t choice = (e & f) ^ (~e & g);
        const std::uint32_t t1 = h + s1 + choice + kRound[i] + w[i];
        const std::uint32_t s0 = std::rotr(a, 2) ^ std::rotr(a, 13) ^ std::rotr(a, 22);
        const std::uint32_t majority = (a & b) ^ (a & c) ^ (b & c);
        const std::uint32_t t2 = s0 + majority;
        // The order matters: each variable takes its neighbour's value before that neighbour is
        // overwritten.
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    const std::array<std::uint32_t, 8> add = {a, b, c, d, e, f, g, h};
    for (int i = 0; i < 8; ++i) {
        m_state[i] += add[i];
    }
}

void Sha256::Update(std::string_view bytes) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    std::size_t left = bytes.size();
    m_totalBytes += left;
    // A tail left by an earlier call is filled up first: with 60 bytes held and 10 new ones, 4
    // complete the block and 6 go on to the code below.
    if (m_blockFill > 0) {
        const std::size_t take = std::min(left, m_block.size() - m_blockFill);
        std::memcpy(m_block.data() + m_blockFill, data, take);
        m_blockFill += take;
        data += take;
        left -= take;
        if (m_blockFill < m_block.size()) {
            // The block is still short and all input is used up; going on would reset m_blockFill
            // to zero and lose the held bytes.
            return;
        }
        Compress(m_block.data());
        m_blockFill = 0;
    }
    for (; left >= m_block.size(); data += m_block.size(), left -= m_block.size()) {
        Compress(data);
    }
    // Fewer than 64 bytes are left and m_block is free by now, so the tail goes to its start.
    std::memcpy(m_block.data(), data, left);
    m_blockFill = left;
}

std::array<std::uint8_t, 32> Sha256::Finish() {
    // Taken before the padding, which Update adds to m_totalBytes too.
    const std::uint64_t bits = m_totalBytes * 8;
    // The padding: a one bit, zeros up to 56 bytes into a block, then the length in bits.
    std::array<std::uint8_t, 72> padding{};
    padding[0] = 0x80;
    // The count includes the 0x80 byte. With 3 bytes held it is 53, and 8 length bytes fill the
    // block; with 60 held the length no longer fits, so 60 and 8 run to the end of a second block.
    // The largest case, 56 held, needs 64 + 8 = 72 bytes, the size of the array.
    const std::size_t zeros = (m_blockFill < 56 ? 56 : 120) - m_blockFill;
    for (int i = 0; i < 8; ++i) {
        // The length goes in high byte first, like the message words.
        padding[zeros + i] = static_cast<std::uint8_t>(bits >> (56 - 8 * i));
    }
    Update(std::string_view(reinterpret_cast<const char*>(padding.data()), zeros + 8));
    std::array<std::uint8_t, 32> digest{};
    for (int i = 0; i < 8; ++i) {
        for (int j = 0; j < 4; ++j) {
            digest[4 * i + j] = static_cast<std::uint8_t>(m_state[i] >> (24 - 8 * j));
        }
    }
    return digest;
}

CString Sha256::Hex(std::string_view bytes) {
    Sha256 hash;
    hash.Update(bytes);
    static constexpr char kDigits[] = "0123456789abcdef";
    CString hex;
    for (const std::uint8_t byte : hash.Finish()) {
        // The high half comes first, so 0xa5 gives "a5".
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 0xF];
    }
    return hex;
}
