// The GL layer's per-draw binding rules: how much of a uniform buffer a block binds, and which sampler a
// single-texel texture is read through. Both decide what llvmpipe copies and filters on every draw.
#include "Rendering/GPU/GL/GLResources.h"

#include <gtest/gtest.h>

namespace Solvarin::GPU {
namespace {

TEST(GLBindingRules, UniformRangeIsTheBlockWhenTheBytesReachIt)
{
    struct Case {
        size_t available, blockSize, limit, expected;
    };
    const Case cases[] = {
        {65536, 928, 65536, 928},   // inline bytes mid-region: the block, not the rest of the region
        {929, 928, 65536, 928},     // one byte more than the block
        {928, 928, 65536, 928},     // exactly the block
        {927, 928, 65536, 927},     // one byte short: what is there
        {4096, 0, 65536, 4096},     // unknown block size: everything reachable
        {200000, 0, 65536, 65536},  // never above the device's limit
        {200000, 100000, 65536, 65536},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.available << " bytes, block " << c.blockSize);
        EXPECT_EQ(uniformRangeSize(c.available, c.blockSize, c.limit), c.expected);
    }
}

TEST(GLBindingRules, OnlySingleTexelTexturesUseTheIsotropicTwin)
{
    GLSamplerState anisotropic;
    anisotropic.name = 7;
    anisotropic.isotropic = 8;
    GLSamplerState plain;
    plain.name = 9;

    const auto texture = [](uint32_t w, uint32_t h, uint32_t d) {
        GLTextureState t;
        t.width = w;
        t.height = h;
        t.depth = d;
        return t;
    };
    const GLTextureState one = texture(1, 1, 1), wide = texture(2, 1, 1), tall = texture(1, 2, 1),
                         deep = texture(1, 1, 2);
    EXPECT_EQ(samplerNameFor(&anisotropic, &one), 8u);
    EXPECT_EQ(samplerNameFor(&anisotropic, &wide), 7u);
    EXPECT_EQ(samplerNameFor(&anisotropic, &tall), 7u);
    EXPECT_EQ(samplerNameFor(&anisotropic, &deep), 7u);
    EXPECT_EQ(samplerNameFor(&anisotropic, nullptr), 7u);
    EXPECT_EQ(samplerNameFor(&plain, &one), 9u);
    EXPECT_EQ(samplerNameFor(nullptr, &one), 0u);
}

} // namespace
} // namespace Solvarin::GPU
