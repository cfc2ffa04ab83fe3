/*
 * Checks the SHA-256 code against known digests, then checks that feeding a text through Update in
 * pieces and calling Finish gives the same digest as Hex over the whole text.
 */
#include "Sha256.h"

#include <gtest/gtest.h>

namespace {

// The standard's own examples, and lengths around the padding's edges (55, 56 and 64 bytes),
// where a wrong padding shows.
TEST(Sha256, GivesTheKnownDigests) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
        {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
        {std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& [text, digest] : cases) {
        EXPECT_EQ(Sha256::Hex(text), digest) << text.size() << " bytes";
    }
}

// Fed in pieces of every size, across block edges, the digest is that of the whole.
TEST(Sha256, PiecesGiveTheDigestOfTheWhole) {
    std::string text;
    // 300 bytes make four full blocks of 64 and 44 bytes over. The step of 7 keeps neighbouring
    // bytes different, so bytes lost or put out of order would change the digest.
    for (int i = 0; i < 300; ++i) {
        text += static_cast<char>(i * 7 + 3);
    }
    const std::string whole = Sha256::Hex(text);
    // Sizes up to 130 cover pieces smaller than a block, exactly one or two blocks, and more than
    // two blocks at once.
    for (std::size_t piece = 1; piece <= 130; ++piece) {
        Sha256 hash;
        for (std::size_t at = 0; at < text.size(); at += piece) {
            // substr cuts the last piece to what is left: with pieces of 130, the third starts at
            // 260 and has 40 bytes.
            hash.Update(std::string_view(text).substr(at, piece));
        }
        std::string hex;
        for (const std::uint8_t byte : hash.Finish()) {
            static constexpr char kDigits[] = "0123456789abcdef";
            // High half of the byte first, in lower case, to match the form Hex returns.
            hex += kDigits[byte >> 4];
            hex += kDigits[byte & 0xF];
        }
        ASSERT_EQ(hex, whole) << "pieces of " << piece;
    }
}

}  // namespace
