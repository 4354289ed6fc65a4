/*
 * Compares digests with known values, fed whole or in pieces, since the way a message is split
 * must not affect the result.
 */
#include "Core/Sha256.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Solvarin;

TEST(Sha256, KnownDigestsWhetherFedWholeOrInPieces)
{
    struct Case {
        std::vector<std::string> pieces;
        const char* hex;
    };
    // These 56 bytes leave no room in a 64-byte block for the padding byte and the 8-byte length,
    // so a second block is needed. Splitting at 55 leaves one byte for the last update.
    const std::string twoBlocks = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    const Case cases[] = {
        {{}, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {{"abc"}, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {{"a", "", "bc"}, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {{twoBlocks}, "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {{twoBlocks.substr(0, 55), twoBlocks.substr(55)},
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pieces.size());
        Sha256 digest;
        for (const std::string& piece : c.pieces)
            digest.update(piece.data(), piece.size());
        EXPECT_EQ(digest.finishHex(), c.hex);
    }
}
