/*
 * Checks how materials reach the GPU by running the binding code against an encoder that writes
 * down its calls instead of drawing. Calls pass through a binding cache that drops repeated binds,
 * so the tests compare both what arrived and what was left out. Built-in materials are checked
 * byte by byte in their uniform block and slot by slot in their texture table, with objects from a
 * no-op device. Project materials need the samplers and depth states of a real renderer, which one
 * fixture shares between its tests and without which they are skipped. Their bindings go through
 * the same cache, so a built-in material bound afterwards has to win back the slots they took.
 */
#include "Rendering/Frame/MainPass/MaterialBinding.h"

#include "Core/Log.h"
#include "Core/Time.h"
#include "Rendering/Environment/EnvironmentStage.h"
#include "Rendering/GPU/Buffer.h"
#include "Rendering/GPU/CommandBuffer.h"
#include "Rendering/GPU/CommandQueue.h"
#include "Rendering/GPU/DepthStencilState.h"
#include "Rendering/GPU/Device.h"
#include "Rendering/GPU/SamplerState.h"
#include "Rendering/GPU/Texture.h"
#include "Rendering/Materials/MaterialPipelines.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

using namespace Solvarin;

namespace {

/// Records every call and the last value bound per slot.
struct RecordingEncoder {
    // Each entry is the call's name and a number, such as "texture 63". Calls without a slot log
    // 0, so "bias 0" and "depth 0" say nothing about the values passed.
    std::vector<std::string> calls;
    // Raw addresses, kept to compare identity. Reading a missing slot with [] inserts a null
    // entry, so tests that check for absence use count() instead.
    std::map<uint32_t, const void*> fragmentTextures, fragmentSamplers;
    // The bytes are copied during the call, so they can be read after the caller's block is gone.
    std::map<uint32_t, std::vector<uint8_t>> fragmentBytes, vertexBytes;
    const void* depthStencil = nullptr;
    // Kept as a list and not as a last value, because one project binding sets the bias twice and
    // both values matter.
    std::vector<std::array<float, 3>> depthBiases;

    void log(const char* what, uint32_t slot = 0)
    {
        calls.push_back(std::string(what) + " " + std::to_string(slot));
    }
    void setRenderPipelineState(const GPU::Ref<GPU::RenderPipelineState>&) { log("pipeline"); }
    void setDepthStencilState(const GPU::Ref<GPU::DepthStencilState>& state)
    {
        log("depth");
        depthStencil = state.get();
    }
    // The mode takes the slot's place in the log, which is why the tests expect "cull 1" for Front
    // and "cull 2" for Back.
    void setCullMode(GPU::CullMode mode) { log("cull", uint32_t(mode)); }
    void setDepthBias(float bias, float slope, float clamp)
    {
        log("bias");
        depthBiases.push_back({bias, slope, clamp});
    }
    // Buffer and offset are not recorded. A test can tell that a bind got through, but not which
    // buffer it carried.
    void setVertexBuffer(const GPU::Ref<GPU::Buffer>&, size_t, uint32_t slot) { log("vbuffer", slot); }
    void setFragmentBuffer(const GPU::Ref<GPU::Buffer>&, size_t, uint32_t slot) { log("fbuffer", slot); }
    void setVertexBytes(const void* bytes, size_t length, uint32_t slot)
    {
        log("vbytes", slot);
        vertexBytes[slot].assign(
            static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes) + length);
    }
    void setFragmentBytes(const void* bytes, size_t length, uint32_t slot)
    {
        log("fbytes", slot);
        fragmentBytes[slot].assign(
            static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes) + length);
    }
    void setFragmentTexture(const GPU::Ref<GPU::Texture>& texture, uint32_t slot)
    {
        log("texture", slot);
        fragmentTextures[slot] = texture.get();
    }
    void setFragmentSamplerState(const GPU::Ref<GPU::SamplerState>& sampler, uint32_t slot)
    {
        log("sampler", slot);
        fragmentSamplers[slot] = sampler.get();
    }
    size_t count(const std::string& call) const
    {
        return size_t(std::count(calls.begin(), calls.end(), call));
    }
};

using Cache = RenderBindingCache<RecordingEncoder>;

float floatAt(const void* block, size_t offset)
{
    float value = 0.0f;
    // Copies the bytes instead of casting the pointer, so neither alignment nor the type of the
    // block matters.
    std::memcpy(&value, static_cast<const uint8_t*>(block) + offset, sizeof(value));
    return value;
}

float floatAt(const std::vector<uint8_t>& bytes, size_t offset)
{
    // A short block fails here, and the odd return value then makes the caller's comparison fail
    // too, instead of reading past the end.
    EXPECT_LE(offset + 4, bytes.size());
    return offset + 4 <= bytes.size() ? floatAt(bytes.data(), offset) : -12345.0f;
}

bool zeroRange(const MaterialUniformsGPU& block, size_t begin, size_t end)
{
    // The range is half open and is not checked against the block's size, so callers must stay
    // within its 928 bytes.
    const auto* bytes = reinterpret_cast<const uint8_t*>(&block);
    for (size_t i = begin; i < end; ++i)
        if (bytes[i] != 0)
            return false;
    return true;
}

/// Textures and samplers on the no-op device, enough to tell slots apart.
struct NoopObjects {
    GPU::Ref<GPU::Device> device = GPU::Device::createNoopDevice();

    GPU::Ref<GPU::Texture> texture()
    {
        return device->newTexture(
            GPU::TextureDescriptor::texture2D(GPU::PixelFormat::RGBA8Unorm, 1, 1, false));
    }
    std::shared_ptr<Texture2D> texture2D()
    {
        auto result = std::make_shared<Texture2D>();
        // The handle is what gets bound. A Texture2D without one counts as not loaded, which a
        // later test uses.
        result->handle = texture();
        return result;
    }
    MaterialFrameBindings frame()
    {
        // Each default gets a texture of its own, so a slot holding the wrong default shows up as
        // a different address. The IBL textures and the scene snapshot stay unset, and tests add
        // them when needed.
        MaterialFrameBindings f;
        f.white = texture();
        f.black = texture();
        f.grey = texture();
        f.flatNormal = texture();
        f.environment = texture();
        f.materialSampler = device->newSamplerState({});
        return f;
    }
};

// ---- Binding cache
// -----------------------------------------------------------------------------------------

TEST(RenderBindingCache, DropsRepeatedBindsAndPassesChangesAndOutOfRangeSlotsThrough)
{
    NoopObjects gpu;
    const auto bufferA = gpu.device->newBuffer(16, 0);
    const auto bufferB = gpu.device->newBuffer(16, 0);
    const auto textureA = gpu.texture(), textureB = gpu.texture();
    const auto sampler = gpu.device->newSamplerState({});
    RecordingEncoder encoder;
    Cache cache(&encoder);

    // The same bind given twice, then one that differs. The call text is what the first bind
    // should log.
    struct Case {
        const char* name;
        std::function<void()> first, same, other;
        std::string call;
    };
    // The slots 30, 63 and 15 are the last ones cached for their kind. The vertex buffer row
    // changes just the offset, which shows that the offset is part of what is compared, and the
    // sampler row changes to null, which is a change like any other.
    const std::vector<Case> cases = {
        {"vertex buffer", [&] { cache.setVertexBuffer(bufferA, 0, 2); },
            [&] { cache.setVertexBuffer(bufferA, 0, 2); }, [&] { cache.setVertexBuffer(bufferA, 16, 2); },
            "vbuffer 2"},
        {"fragment buffer", [&] { cache.setFragmentBuffer(bufferA, 0, 30); },
            [&] { cache.setFragmentBuffer(bufferA, 0, 30); },
            [&] { cache.setFragmentBuffer(bufferB, 0, 30); }, "fbuffer 30"},
        {"texture", [&] { cache.setFragmentTexture(textureA, 63); },
            [&] { cache.setFragmentTexture(textureA, 63); }, [&] { cache.setFragmentTexture(textureB, 63); },
            "texture 63"},
        {"sampler", [&] { cache.setFragmentSamplerState(sampler, 15); },
            [&] { cache.setFragmentSamplerState(sampler, 15); },
            [&] { cache.setFragmentSamplerState(nullptr, 15); }, "sampler 15"},
        {"cull", [&] { cache.setCullMode(GPU::CullMode::Back); },
            [&] { cache.setCullMode(GPU::CullMode::Back); }, [&] { cache.setCullMode(GPU::CullMode::None); },
            "cull 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        encoder.calls.clear();
        c.first();
        // Must be dropped, so the count stays at 1. The different bind then brings it to 2.
        c.same();
        EXPECT_EQ(encoder.calls.size(), 1u);
        c.other();
        EXPECT_EQ(encoder.calls.size(), 2u);
        // After this the cache knows nothing, so repeating the very bind it sent last reaches the
        // encoder again and brings the count to 3.
        cache.invalidateAll();
        c.other();
        EXPECT_EQ(encoder.calls.size(), 3u);
        EXPECT_EQ(encoder.calls.front(), c.call);
    }

    // Slots just past the cached ranges reach the encoder every time.
    encoder.calls.clear();
    for (int i = 0; i < 2; ++i) {
        cache.setVertexBuffer(bufferA, 0, 31);
        cache.setFragmentBuffer(bufferA, 0, 31);
        cache.setFragmentTexture(textureA, 64);
        cache.setFragmentSamplerState(sampler, 16);
    }
    // Four binds in two rounds, with none dropped: a slot the cache can't remember must be passed
    // on, or a real change there would be lost.
    EXPECT_EQ(encoder.calls.size(), 8u);
}

TEST(RenderBindingCache, InlineBytesForgetTheSlotsBufferAndANewEncoderStartsUnknown)
{
    NoopObjects gpu;
    const auto buffer = gpu.device->newBuffer(16, 0);
    const float bytes[4] = {};
    RecordingEncoder first, second;
    Cache cache(&first);

    cache.setFragmentBuffer(buffer, 0, 6);
    cache.setVertexBuffer(buffer, 0, 3);
    // Inline bytes replace the buffer in the slot. If the cache still remembered the buffer, it
    // would drop the later bind of the same buffer and the shader would go on reading these bytes.
    cache.setFragmentBytes(bytes, sizeof(bytes), 6);
    cache.setVertexBytes(bytes, sizeof(bytes), 3);
    // Bytes are sent again even when they are the same, since the cache doesn't compare their
    // contents.
    cache.setFragmentBytes(bytes, sizeof(bytes), 6);
    cache.setFragmentBuffer(buffer, 0, 6);
    cache.setVertexBuffer(buffer, 0, 3);
    EXPECT_EQ(first.calls,
        (std::vector<std::string> {
            "fbuffer 6", "vbuffer 3", "fbytes 6", "vbytes 3", "fbytes 6", "fbuffer 6", "vbuffer 3"}));

    // A new encoder starts with nothing bound, so what was known about the first one must be
    // forgotten. The first encoder's count stays at 7, which shows that the bind went to the new
    // one alone.
    cache.reset(&second);
    cache.setFragmentBuffer(buffer, 0, 6);
    EXPECT_EQ(second.calls, std::vector<std::string> {"fbuffer 6"});
    EXPECT_EQ(first.calls.size(), 7u);
}

TEST(RenderBindingCache, StatesRecordedAsKnownAreNotSetAgain)
{
    NoopObjects gpu;
    GPU::DepthStencilDescriptor desc;
    const auto depth = gpu.device->newDepthStencilState(desc);
    RecordingEncoder encoder;
    // Built without an encoder; reset() supplies it before the first bind.
    Cache cache;
    cache.reset(&encoder);
    // Tells the cache about state set on the encoder by other means. It has to follow reset(),
    // which starts from unknown state. The two binds after the marks match them and are dropped.
    cache.markDepthStencilStateKnown(depth.get());
    cache.markCullModeKnown(GPU::CullMode::Back);
    cache.setDepthStencilState(depth);
    cache.setCullMode(GPU::CullMode::Back);
    EXPECT_TRUE(encoder.calls.empty());
    cache.setCullMode(GPU::CullMode::Front);
    // Null differs from the marked state, so it is passed on and logged as "depth 0".
    cache.setDepthStencilState(nullptr);
    EXPECT_EQ(encoder.calls, (std::vector<std::string> {"cull 1", "depth 0"}));
}

// ---- Material block ---------------------------------------------------------------------------------------

TEST(MaterialUniforms, BlockPlacesEveryMaterialValueAtItsOffset)
{
    NoopObjects gpu;
    auto material = std::make_shared<Material>("Block");
    Material& m = *material;
    // Most values set here differ from one another, so a field written to its neighbour's offset
    // is noticed.
    m.albedo = {0.1f, 0.2f, 0.3f, 0.4f};
    m.metallic = 0.5f;
    m.roughness = 0.6f;
    m.ao = 0.7f;
    m.normalScale = 0.8f;
    m.emission = {1.1f, 1.2f, 1.3f};
    m.emissionStrength = 1.4f;
    m.uvTiling = {2.0f, 3.0f};
    m.uvOffset = {4.0f, 5.0f};
    m.albedoTexture = gpu.texture2D();
    m.ormTexture = gpu.texture2D();
    // The same object as the ORM map, so it must not count as a metallic map of its own, while the
    // roughness map set next is a separate texture and does.
    m.metallicTexture = m.ormTexture;
    m.roughnessTexture = gpu.texture2D();
    m.heightInvert = true;
    m.renderMode = Material::kCutout;
    m.alphaCutoff = 0.33f;
    m.transmission = 0.25f;
    m.heightScale = 0.05f;
    m.windStrength = 6.0f;
    m.windGust = 6.5f;
    m.lodFadeEnd = 7.0f;
    m.billboardEnd = 7.5f;
    m.ditherEnabled = true;
    m.windDirection = {0.0f, 0.5f, 1.0f};
    m.appearanceFlag = true;
    m.impostorRows = 3;
    m.impostorCols = 5;
    m.terrainEnabled = true;
    m.terrainSlopeEnd = 0.9f;
    m.terrainLayer0Tiling = {8.0f, 9.0f};
    m.terrainLayer2Tiling = {10.0f, 11.0f};
    m.terrainLayer1Texture = gpu.texture2D();
    m.clearcoat = 0.2f;
    m.ior = 1.33f;

    MaterialUniformsGPU block;
    // Fills the block with a non-zero pattern first. A float the code forgets to write then holds
    // garbage, where a fresh block might pass with a zero by luck.
    std::memset(static_cast<void*>(&block), 0xAB, sizeof(block));
    MaterialDrawInputs draw;
    draw.receiveShadows = false;
    draw.viewModel = true;
    FillMaterialUniforms(block, material, draw, false);

    // Pairs of byte offset and value. Some values, such as 24 at 116 and 96 at 120, were not set
    // above and come from the defaults. The zeros matter as much as the rest, because the pattern
    // would show through at an offset that was skipped.
    const std::vector<std::pair<size_t, float>> expected = {{0, 0.1f}, {12, 0.4f}, {16, 0.5f}, {20, 0.6f},
        {24, 0.7f}, {28, 0.8f}, {32, 1.1f}, {40, 1.3f}, {44, 1.4f}, {48, 2.0f}, {52, 3.0f}, {56, 4.0f},
        {60, 5.0f}, {64, 1.0f}, {68, 0.0f}, {72, 0.0f}, {76, 1.0f}, {80, 0.0f}, {88, 0.0f}, {92, 1.0f},
        {96, 1.0f}, {100, 1.0f}, {104, 0.33f}, {108, 0.25f}, {112, 0.05f}, {116, 24.0f}, {120, 96.0f},
        {124, 0.0f}, {128, 6.0f}, {132, 1.0f}, {140, 6.5f}, {148, 7.0f}, {156, 7.5f}, {160, 0.0f},
        {172, 1.0f}, {176, 0.0f}, {180, 0.5f}, {184, 1.0f}, {188, 1.0f}, {192, 0.0f}, {196, 3.0f},
        {200, 5.0f}, {204, 0.0f}, {208, 1.0f}, {212, 1.0f}, {228, 0.9f}, {232, 0.0f}, {240, 8.0f},
        {244, 9.0f}, {248, 0.0f}, {256, 1.0f}, {272, 10.0f}, {276, 11.0f}, {280, 0.0f}, {288, 0.0f},
        {292, 0.0f}, {296, 1.0f}, {300, 0.0f}, {304, 0.2f}, {308, 0.1f}, {312, 1.33f}, {316, 1.0f}};
    for (const auto& [offset, value] : expected) {
        SCOPED_TRACE(offset);
        EXPECT_FLOAT_EQ(floatAt(&block, offset), value);
    }
    // No wounds were passed, so the region for them has to be cleared to the end of the block.
    EXPECT_TRUE(zeroRange(block, 384, 928));
}

TEST(MaterialUniforms, EffectAndRainBlockFollowsTheFlags)
{
    // Five input flags, then the three floats that depend on them. The other effect values are
    // checked with fixed numbers below, because they are written whatever the flags say.
    struct Case {
        bool e0, e1, e2, e3, snapshot;
        float mode, at344, refraction;
    };
    // Flag 3 alone gives mode 1, and together with flag 0 mode 2. Offset 344 holds effectParam4,
    // here 8.5, when flag 1 is set; otherwise it is 1 with a snapshot and 0 without. For
    // refraction flag 2 gives 2 and wins over flag 1, which gives 1.
    const Case cases[] = {
        {false, false, false, false, false, 0.0f, 0.0f, 0.0f},
        {false, false, false, false, true, 0.0f, 1.0f, 0.0f},
        {true, false, false, true, false, 2.0f, 0.0f, 0.0f},
        {false, false, false, true, false, 1.0f, 0.0f, 0.0f},
        {false, true, false, false, false, 0.0f, 8.5f, 1.0f},
        {false, true, true, false, true, 0.0f, 8.5f, 2.0f},
        {false, false, true, false, true, 0.0f, 1.0f, 2.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.e0 << c.e1 << c.e2 << c.e3 << c.snapshot);
        auto material = std::make_shared<Material>("Rain");
        material->effectFlag0 = c.e0;
        material->effectFlag1 = c.e1;
        material->effectFlag2 = c.e2;
        material->effectFlag3 = c.e3;
        material->effectAmount = 0.75f;
        material->effectParam0 = 3.0f;
        material->effectParam1 = 0.5f;
        material->effectParam2 = 0.25f;
        material->effectParam3 = 12.0f;
        material->effectParam4 = 8.5f;
        material->effectVectorA = {1.0f, 2.0f, 3.0f};
        material->effectVectorB = {4.0f, 5.0f, 6.0f};
        MaterialUniformsGPU block;
        std::memset(static_cast<void*>(&block), 0xCD, sizeof(block));
        // Called directly and not through the full fill, so just the part of the block from offset
        // 320 on is checked here.
        PopulateRainMaterialUniforms(block, material, c.snapshot, nullptr);
        EXPECT_EQ(floatAt(&block, 320), c.mode);
        EXPECT_EQ(floatAt(&block, 324), 0.75f);
        EXPECT_EQ(floatAt(&block, 328), 3.0f);
        EXPECT_EQ(floatAt(&block, 332), 0.5f);
        EXPECT_EQ(floatAt(&block, 336), 0.25f);
        EXPECT_EQ(floatAt(&block, 340), 12.0f);
        EXPECT_EQ(floatAt(&block, 344), c.at344);
        EXPECT_EQ(floatAt(&block, 348), c.refraction);
        EXPECT_EQ(floatAt(&block, 352), 1.0f);
        EXPECT_EQ(floatAt(&block, 360), 3.0f);
        // The fourth float after each three-float vector is padding and must be written as 0, or
        // the pattern would remain in it.
        EXPECT_EQ(floatAt(&block, 364), 0.0f);
        EXPECT_EQ(floatAt(&block, 368), 4.0f);
        EXPECT_EQ(floatAt(&block, 376), 6.0f);
        EXPECT_EQ(floatAt(&block, 380), 0.0f);
        EXPECT_TRUE(zeroRange(block, 384, 928));
    }

    MaterialUniformsGPU block;
    std::memset(static_cast<void*>(&block), 0xCD, sizeof(block));
    // Without a material the region is cleared even though a snapshot exists, so the 1 that a
    // snapshot gives at offset 344 needs a material as well.
    PopulateRainMaterialUniforms(block, nullptr, true, nullptr);
    EXPECT_TRUE(zeroRange(block, 320, 928));
}

TEST(MaterialUniforms, WoundsCarryTheirCountTheClockAndTheirBytes)
{
    SkinWoundSet wounds;
    wounds.count = 3;
    // Gives neighbouring bytes different values, beginning 1, 8, 15, so a copy that starts at the
    // wrong byte fails the comparison.
    for (size_t i = 0; i < wounds.bytes.size(); ++i)
        wounds.bytes[i] = uint8_t(i * 7 + 1);
    // The clock is global. It is set to a known value for the one call and put back before the
    // checks, so later tests don't inherit 42.5.
    const float savedTime = Time::s_Time;
    Time::s_Time = 42.5f;
    MaterialUniformsGPU block;
    std::memset(static_cast<void*>(&block), 0xEE, sizeof(block));
    // There is no material here: wounds are written independently of it.
    PopulateRainMaterialUniforms(block, nullptr, false, &wounds);
    Time::s_Time = savedTime;

    // The count is stored as a float and followed by the time. Eight bytes of padding bring the
    // wound data to offset 400, and its 512 bytes end at 912, which leaves 16 zero bytes up to
    // 928.
    EXPECT_EQ(floatAt(&block, 384), 3.0f);
    EXPECT_EQ(floatAt(&block, 388), 42.5f);
    EXPECT_TRUE(zeroRange(block, 392, 400));
    EXPECT_EQ(std::memcmp(reinterpret_cast<const uint8_t*>(&block) + 400, wounds.bytes.data(), 512), 0);
    EXPECT_TRUE(zeroRange(block, 912, 928));
}

// ---- Texture table ----------------------------------------------------------------------------------------

TEST(MaterialTextures, EmptySlotsBindTheirDefaults)
{
    NoopObjects gpu;
    MaterialFrameBindings frame = gpu.frame();
    RecordingEncoder encoder;
    Cache cache(&encoder);
    auto material = std::make_shared<Material>("Plain");
    BindMaterialTextures(cache, material.get(), frame);

    const void* white = frame.white.get();
    const void* black = frame.black.get();
    const void* flat = frame.flatNormal.get();
    // The whole map is compared, so a slot missing from this list must not be bound at all. That
    // covers the IBL slots 8, 9 and 10, for which the frame has no textures.
    const std::map<uint32_t, const void*> expected = {{0, white}, {1, flat}, {2, black}, {3, white},
        {4, white}, {5, black}, {6, frame.grey.get()}, {7, frame.environment.get()}, {16, black}, {21, white},
        {22, white}, {23, white}, {24, white}, {25, flat}, {26, flat}, {27, flat}, {28, white}, {29, white},
        {30, white}, {36, black}, {37, black}};
    EXPECT_EQ(encoder.fragmentTextures, expected);
    EXPECT_EQ(encoder.fragmentSamplers, (std::map<uint32_t, const void*> {{0, frame.materialSampler.get()}}));
}

TEST(MaterialTextures, OrmSharedSlotsTerrainFallbackIblAndSnapshot)
{
    NoopObjects gpu;
    MaterialFrameBindings frame = gpu.frame();
    auto material = std::make_shared<Material>("Textured");
    material->albedoTexture = gpu.texture2D();
    material->ormTexture = gpu.texture2D();
    // Metallic and roughness both point at the ORM texture. Their own slots 2 and 3 then take the
    // defaults and the texture appears once, in slot 16.
    material->metallicTexture = material->ormTexture;
    material->roughnessTexture = material->ormTexture;
    material->terrainLayer1Texture = gpu.texture2D();
    material->rainMaskTexture = std::make_shared<Texture2D>(); // not loaded: default

    {
        SCOPED_TRACE("no IBL, no snapshot");
        RecordingEncoder encoder;
        Cache cache(&encoder);
        BindMaterialTextures(cache, material.get(), frame);
        EXPECT_EQ(encoder.fragmentTextures[2], frame.black.get());
        EXPECT_EQ(encoder.fragmentTextures[3], frame.white.get());
        EXPECT_EQ(encoder.fragmentTextures[16], material->ormTexture->handle.get());
        // Terrain layers 0 and 2 have no texture and fall back to the albedo map. Layer 1 has one
        // and keeps it in slot 23, between them.
        EXPECT_EQ(encoder.fragmentTextures[22], material->albedoTexture->handle.get());
        EXPECT_EQ(encoder.fragmentTextures[23], material->terrainLayer1Texture->handle.get());
        EXPECT_EQ(encoder.fragmentTextures[24], material->albedoTexture->handle.get());
        EXPECT_EQ(encoder.fragmentTextures[36], frame.black.get());
        // Uses count() because reading with [] would create the entries. Without IBL textures
        // these slots are left alone instead of being given a default.
        EXPECT_EQ(encoder.fragmentTextures.count(8) + encoder.fragmentTextures.count(9)
                + encoder.fragmentTextures.count(10),
            0u);
    }

    // The frame is shared by the blocks of this test, so each later block sees what was added
    // before it. The encoder and cache are new each time, so no earlier bind can hide a missing
    // one.
    frame.iblIrradiance = gpu.texture();
    frame.iblPrefiltered = gpu.texture();
    frame.iblBRDFLUT = gpu.texture();
    {
        SCOPED_TRACE("IBL textures without the ready flag");
        RecordingEncoder encoder;
        Cache cache(&encoder);
        BindMaterialTextures(cache, material.get(), frame);
        // Irradiance and prefiltered maps wait for the ready flag even though their textures
        // exist, while the BRDF table is bound as soon as there is one.
        EXPECT_EQ(encoder.fragmentTextures.count(8), 0u);
        EXPECT_EQ(encoder.fragmentTextures.count(9), 0u);
        EXPECT_EQ(encoder.fragmentTextures[10], frame.iblBRDFLUT.get());
    }
    frame.iblReady = true;
    frame.sceneSnapshot = gpu.texture();
    {
        SCOPED_TRACE("IBL ready, snapshot taken");
        RecordingEncoder encoder;
        Cache cache(&encoder);
        BindMaterialTextures(cache, material.get(), frame);
        EXPECT_EQ(encoder.fragmentTextures[8], frame.iblIrradiance.get());
        EXPECT_EQ(encoder.fragmentTextures[9], frame.iblPrefiltered.get());
        // The snapshot takes the place of the black default that slot 37 holds without one.
        EXPECT_EQ(encoder.fragmentTextures[37], frame.sceneSnapshot.get());
    }
}

TEST(MaterialTextures, RepeatedMaterialSendsOnlyItsBlocksAndEmptyMaterialListRestoresDefaults)
{
    NoopObjects gpu;
    MaterialFrameBindings frame = gpu.frame();
    auto material = std::make_shared<Material>("Textured");
    material->albedoTexture = gpu.texture2D();
    material->albedo = {0.2f, 0.3f, 0.4f, 1.0f};
    RecordingEncoder encoder;
    Cache cache(&encoder);
    MaterialDrawInputs draw;
    // Asks for the material block in the vertex stage too, which is where "vbytes 3" below comes
    // from.
    draw.vertexBlock = true;

    BindMaterial(cache, material, draw, frame);
    // Clears the log but not the cache, so the second bind is measured against what the first left
    // bound.
    encoder.calls.clear();
    BindMaterial(cache, material, draw, frame);
    // Textures and the sampler are unchanged and dropped. The blocks go out again because inline
    // bytes are not cached.
    EXPECT_EQ(encoder.calls, (std::vector<std::string> {"fbytes 1", "vbytes 3"}));
    EXPECT_EQ(encoder.fragmentBytes[1], encoder.vertexBytes[3]);
    EXPECT_EQ(encoder.fragmentBytes[1].size(), 928u);

    // A draw without a material must not inherit the last one's textures. Slot 22 returns to white
    // along with slot 0, since it had been showing the albedo map as terrain fallback.
    BindDefaultMaterial(cache, MaterialDrawInputs {}, frame);
    EXPECT_EQ(encoder.fragmentTextures[0], frame.white.get());
    EXPECT_EQ(encoder.fragmentTextures[22], frame.white.get());
    EXPECT_FLOAT_EQ(floatAt(encoder.fragmentBytes[1], 0), 0.8f);
    // The flag for an albedo map is 0 again, next to a default albedo of 0.8.
    EXPECT_EQ(floatAt(encoder.fragmentBytes[1], 64), 0.0f);
    EXPECT_EQ(floatAt(encoder.fragmentBytes[1], 116), 24.0f);
}

// ---- Project material binding
// -------------------------------------------------------------------------------

/// One renderer on the machine's device for the project binding tests (its samplers and depth states).
class ProjectMaterialBindingTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Holds the log output of the renderer's start while it is in scope. The teardown does the
        // same for the shutdown.
        LogCapture log;
        s_renderer = new Renderer();
        // On failure the pointer is set back to null, which SetUp() reads as a reason to skip, so
        // a machine without a GPU reports skipped tests and not failures.
        if (!s_renderer->initialize(nullptr)) {
            delete s_renderer;
            s_renderer = nullptr;
        }
    }
    static void TearDownTestSuite()
    {
        LogCapture log;
        delete s_renderer;
        s_renderer = nullptr;
    }
    void SetUp() override
    {
        if (!s_renderer)
            GTEST_SKIP() << "no GPU device";
        frame.renderer = s_renderer;
        // Four different numbers that can be found again in floats 12 to 15 of the project block.
        frame.frameVector = {1.0f, 2.0f, 3.0f, 4.0f};
    }

    std::shared_ptr<Texture2D> texture2D()
    {
        auto result = std::make_shared<Texture2D>();
        // Made on the renderer's own device, unlike those of NoopObjects, though these tests
        // compare just the addresses.
        result->handle = s_renderer->getDevice()->newTexture(
            GPU::TextureDescriptor::texture2D(GPU::PixelFormat::RGBA8Unorm, 1, 1, false));
        return result;
    }

    /// A material whose binding is resolved against a definition of that blend mode and images.
    std::shared_ptr<Material> projectMaterial(
        uint32_t blendMode, std::vector<MaterialShaderDefinition::Texture> images = {}, size_t parameters = 0)
    {
        auto definition = std::make_shared<MaterialShaderDefinition>();
        definition->id = "Test.Shader";
        definition->blendMode = blendMode;
        definition->textures = std::move(images);
        auto binding = std::make_shared<MaterialShaderBinding>();
        binding->id = definition->id;
        // The definition is attached directly, so no shader has to be looked up by its id.
        binding->resolvedDefinition = definition;
        // Parameter i begins with the value i, so its position in the sent bytes can be
        // recognised: parameter 1 begins at byte 16 with 1.0.
        for (size_t i = 0; i < parameters; ++i)
            binding->block.push_back({float(i), 0.5f, 0.25f, 1.0f});
        // Non-zero and different from each other, to tell this bias from the reset to zero that
        // comes before it.
        binding->depthBias = 1.5f;
        binding->depthBiasSlopeScale = 2.5f;
        binding->depthBiasClamp = 0.5f;
        auto material = std::make_shared<Material>("Project");
        material->projectShader = binding;
        return material;
    }

    // Shared by the whole suite because starting a renderer is costly compared with a bind. The
    // members below are made anew for each test, so recorded calls and cached state don't leak
    // between tests.
    static Renderer* s_renderer;
    ProjectMaterialFrame frame;
    RecordingEncoder encoder;
    Cache cache {&encoder};
};

Renderer* ProjectMaterialBindingTest::s_renderer = nullptr;

TEST_F(ProjectMaterialBindingTest, PlainMaterialsOnlyResetTheDepthBiasAndAMissingDefinitionFails)
{
    EXPECT_TRUE(bindProjectMaterial(cache, nullptr, frame));
    EXPECT_TRUE(bindProjectMaterial(cache, std::make_shared<Material>("Plain"), frame));
    // Both calls arrive, so the bias is not cached. It has to be reset even for plain materials,
    // or the bias of an earlier project material would stay on the encoder.
    EXPECT_EQ(encoder.calls, (std::vector<std::string> {"bias 0", "bias 0"}));
    EXPECT_FALSE(frame.bindings);

    auto material = projectMaterial(MaterialShaderDefinition::kOpaque);
    // The binding is copied and the copy put in place, with its definition removed. Binding must
    // then report failure through its result.
    auto unresolved = std::make_shared<MaterialShaderBinding>(*material->projectShader);
    unresolved->resolvedDefinition.reset();
    material->projectShader = unresolved;
    EXPECT_FALSE(bindProjectMaterial(cache, material, frame));
}

TEST_F(ProjectMaterialBindingTest, BlocksParametersAndAdditiveDepthState)
{
    auto material = projectMaterial(MaterialShaderDefinition::kTransparent, {}, 2);
    material->albedo = {0.1f, 0.2f, 0.3f, 0.4f};
    material->emission = {1.0f, 2.0f, 3.0f};
    material->emissionStrength = 2.0f;
    material->uvTiling = {5.0f, 6.0f};
    material->uvOffset = {7.0f, 8.0f};
    material->metallic = 0.9f;
    material->roughness = 0.8f;
    material->ao = 0.7f;
    ASSERT_TRUE(bindProjectMaterial(cache, material, frame));

    // The first bias call is the reset to zero and the second the binding's own, as the recorded
    // values confirm. The parameter block in slot 30 follows the fixed block in slot 29.
    EXPECT_EQ(
        encoder.calls, (std::vector<std::string> {"bias 0", "depth 0", "bias 0", "fbytes 29", "fbytes 30"}));
    ASSERT_EQ(encoder.depthBiases.size(), 2u);
    EXPECT_EQ(encoder.depthBiases[0], (std::array<float, 3> {0.0f, 0.0f, 0.0f}));
    EXPECT_EQ(encoder.depthBiases[1], (std::array<float, 3> {1.5f, 2.5f, 0.5f}));
    // A transparent material gets the less-equal state that reads depth.
    EXPECT_EQ(encoder.depthStencil, s_renderer->defaults().depthStateLessEqualRead());

    const std::vector<uint8_t>& block = encoder.fragmentBytes[29];
    ASSERT_EQ(block.size(), 80u);
    // Emission is multiplied by its strength before it is sent: (1, 2, 3) times 2 gives 2, 4, 6,
    // followed by a zero. Tiling and offset come next, then the frame vector, then metallic,
    // roughness and occlusion.
    const float expected[20] = {0.1f, 0.2f, 0.3f, 0.4f, 2.0f, 4.0f, 6.0f, 0.0f, 5.0f, 6.0f, 7.0f, 8.0f, 1.0f,
        2.0f, 3.0f, 4.0f, 0.9f, 0.8f, 0.7f, 0.4f};
    for (size_t i = 0; i < 20; ++i)
        EXPECT_FLOAT_EQ(floatAt(block, i * 4), expected[i]) << "float " << i;
    // Two parameters of four floats each.
    ASSERT_EQ(encoder.fragmentBytes[30].size(), 32u);
    EXPECT_EQ(floatAt(encoder.fragmentBytes[30], 16), 1.0f);
}

TEST_F(ProjectMaterialBindingTest, CoverageRebindsSlotEightAndSamplerZeroAndTheNextDrawTakesThemBack)
{
    NoopObjects gpu;
    MaterialFrameBindings materialFrame = gpu.frame();
    // Makes slot 8 hold the irradiance map, which is the slot the coverage texture will take over.
    materialFrame.iblReady = true;
    materialFrame.iblIrradiance = gpu.texture();
    materialFrame.iblPrefiltered = gpu.texture();
    materialFrame.iblBRDFLUT = gpu.texture();
    auto plain = std::make_shared<Material>("Plain");
    BindMaterial(cache, plain, {}, materialFrame);

    auto masked = projectMaterial(MaterialShaderDefinition::kMasked);
    // The masked definition alone is not enough: the coverage values are sent when the material is
    // a cutout too, as the end of this test shows.
    masked->renderMode = Material::kCutout;
    masked->alphaCutoff = 0.3f;
    masked->albedo.w = 0.9f;
    ASSERT_TRUE(bindProjectMaterial(cache, masked, frame));
    const std::vector<uint8_t>& coverage = encoder.fragmentBytes[28];
    ASSERT_EQ(coverage.size(), 32u);
    // Alpha and cutoff sit in the fifth and sixth floats, and the last float is 1, where a
    // material that is not a cutout sends 0.
    EXPECT_FLOAT_EQ(floatAt(coverage, 16), 0.9f);
    EXPECT_FLOAT_EQ(floatAt(coverage, 20), 0.3f);
    EXPECT_EQ(floatAt(coverage, 24), 0.0f);
    EXPECT_EQ(floatAt(coverage, 28), 1.0f);
    // The material has no albedo map, so the coverage texture is the white default.
    EXPECT_EQ(encoder.fragmentTextures[8], s_renderer->defaults().whiteTexture()->handle.get());
    EXPECT_EQ(encoder.fragmentSamplers[0], s_renderer->materialPipelines().projectCoverageSampler());

    encoder.calls.clear();
    BindMaterial(cache, plain, {}, materialFrame);
    // The project binding has to go through the cache for this to work. If it set slot 8 behind
    // the cache's back, the cache would believe irradiance was still bound, drop this bind and
    // leave the white texture in place.
    EXPECT_EQ(encoder.count("texture 8"), 1u);
    EXPECT_EQ(encoder.count("sampler 0"), 1u);
    EXPECT_EQ(encoder.fragmentTextures[8], materialFrame.iblIrradiance.get());
    EXPECT_EQ(encoder.fragmentSamplers[0], materialFrame.materialSampler.get());

    // A masked definition on a material that is not cutout sends a zero block.
    auto opaque = projectMaterial(MaterialShaderDefinition::kMasked);
    ASSERT_TRUE(bindProjectMaterial(cache, opaque, frame));
    EXPECT_EQ(encoder.fragmentBytes[28], std::vector<uint8_t>(32, 0));
}

TEST_F(ProjectMaterialBindingTest, DeclaredImagesTakePublishedImagesFirstAndTheirKindsSampler)
{
    // Each image has a name, a texture slot and, as its last value, a sampler kind. Slot 7 is used
    // so that the highest sampler slot, 15, is covered as well.
    auto material = projectMaterial(MaterialShaderDefinition::kOpaque,
        {{"Published", 0, 0, 0}, {"Own", 1, 0, 1}, {"Missing", 2, 0, 2}, {"Empty", 7, 0, 3}});
    auto binding = std::make_shared<MaterialShaderBinding>(*material->projectShader);
    const auto published = texture2D(), shadowed = texture2D(), own = texture2D();
    // The same name is also given an ordinary texture on the next line. The published image must
    // win, and the other one never appears in the checks.
    binding->renderImages["Published"] = published;
    binding->textures["Published"].texture = shadowed;
    binding->textures["Own"].texture = own;
    // An entry that holds null and a name with no entry at all, as with "Missing", both end in the
    // white default.
    binding->textures["Empty"].texture = nullptr;
    material->projectShader = binding;
    ASSERT_TRUE(bindProjectMaterial(cache, material, frame));

    const void* white = s_renderer->defaults().whiteTexture()->handle.get();
    EXPECT_EQ(encoder.fragmentTextures[0], published->handle.get());
    EXPECT_EQ(encoder.fragmentTextures[1], own->handle.get());
    EXPECT_EQ(encoder.fragmentTextures[2], white);
    EXPECT_EQ(encoder.fragmentTextures[7], white);

    // The sampler slot is the image slot plus 8, so slots 0, 1, 2 and 7 become 8, 9, 10 and 15.
    // Kinds 0 and 1 filter linearly, 2 and 3 take the nearest texel; even kinds clamp and odd ones
    // repeat.
    struct Kind {
        uint32_t slot;
        GPU::SamplerMinMagFilter filter;
        GPU::SamplerAddressMode address;
    };
    const Kind kinds[] = {{8, GPU::SamplerMinMagFilter::Linear, GPU::SamplerAddressMode::ClampToEdge},
        {9, GPU::SamplerMinMagFilter::Linear, GPU::SamplerAddressMode::Repeat},
        {10, GPU::SamplerMinMagFilter::Nearest, GPU::SamplerAddressMode::ClampToEdge},
        {15, GPU::SamplerMinMagFilter::Nearest, GPU::SamplerAddressMode::Repeat}};
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.slot);
        const auto* sampler = static_cast<const GPU::SamplerState*>(encoder.fragmentSamplers[kind.slot]);
        // Stops the test before the pointer is used, since a slot that was not bound reads as
        // null.
        ASSERT_NE(sampler, nullptr);
        EXPECT_EQ(sampler->descriptor().minFilter, kind.filter);
        EXPECT_EQ(sampler->descriptor().magFilter, kind.filter);
        EXPECT_EQ(sampler->descriptor().mipFilter, GPU::SamplerMipFilter::Linear);
        EXPECT_EQ(sampler->descriptor().sAddressMode, kind.address);
        EXPECT_EQ(sampler->descriptor().tAddressMode, kind.address);
    }
    // The samplers are made once.
    EXPECT_EQ(s_renderer->materialPipelines().projectImageSampler(0).get(), encoder.fragmentSamplers[8]);
}

TEST_F(ProjectMaterialBindingTest, ImageSlotsOutsideTheStageLimitsFailTheBinding)
{
    // Both numbers have a limit: the slot ends at 7 and the kind at 3. The rows at 8 and at 4 are
    // the first values past each.
    struct Case {
        uint32_t slot, kind;
        bool ok;
    };
    // Slot 7 is the last whose sampler (slot + 8) fits the stage's 16 samplers.
    const Case cases[] = {{7, 0, true}, {8, 0, false}, {31, 0, false}, {32, 0, false}, {64, 0, false},
        {200, 1, false}, {3, 3, true}, {3, 4, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "slot " << c.slot << " kind " << c.kind);
        // Without this, calls from earlier rows would be counted too.
        encoder.calls.clear();
        auto material = projectMaterial(MaterialShaderDefinition::kOpaque, {{"Image", c.slot, 0, c.kind}});
        EXPECT_EQ(bindProjectMaterial(cache, material, frame), c.ok);
        // An image that is refused must not have touched its texture or sampler slot before the
        // failure was noticed.
        EXPECT_EQ(encoder.count("texture " + std::to_string(c.slot)), c.ok ? 1u : 0u);
        EXPECT_EQ(encoder.count("sampler " + std::to_string(c.slot + 8)), c.ok ? 1u : 0u);
    }
}

TEST_F(ProjectMaterialBindingTest, FrameKeepsOneEntryPerRunOfABindingUntilTheCommandBufferCompletes)
{
    GPU::Ref<GPU::CommandBuffer> commandBuffer = s_renderer->getCommandQueue()->commandBuffer();
    // The frame takes a plain pointer, so the reference above has to stay alive while the frame is
    // in use.
    frame.commandBuffer = commandBuffer.get();
    auto first = projectMaterial(MaterialShaderDefinition::kOpaque);
    auto second = projectMaterial(MaterialShaderDefinition::kOpaque);
    // A binding is added when it differs from the last entry. The second use of the first binding
    // adds nothing, but its return after the second one does, which gives three entries for four
    // binds.
    for (const auto& material : {first, first, second, first}) {
        ASSERT_TRUE(bindProjectMaterial(cache, material, frame));
    }
    ASSERT_TRUE(frame.bindings);
    EXPECT_EQ(*frame.bindings,
        (ProjectBindingList {first->projectShader, second->projectShader, first->projectShader}));

    std::weak_ptr<const MaterialShaderBinding> watch = second->projectShader;
    // The material gives up its binding, so the frame's list is what keeps it alive while the GPU
    // may still use it.
    second->projectShader.reset();
    EXPECT_FALSE(watch.expired());
    // Holds the list itself, so its contents can be looked at after completion.
    const std::shared_ptr<ProjectBindingList> list = frame.bindings;
    commandBuffer->commit();
    commandBuffer->waitUntilCompleted();
    // The list is emptied by the time the wait returns, and with it goes the last reference to the
    // second binding, so the watch expires.
    EXPECT_TRUE(list->empty());
    EXPECT_TRUE(watch.expired());
}

TEST_F(ProjectMaterialBindingTest, FrameBindingsComeFromTheRenderersDefaultsAndEnvironment)
{
    const auto snapshot = texture2D()->handle;
    const MaterialFrameBindings bindings = MakeMaterialFrameBindings(*s_renderer, snapshot);
    EXPECT_EQ(bindings.white, s_renderer->defaults().whiteTexture()->handle);
    EXPECT_EQ(bindings.black, s_renderer->defaults().blackTexture()->handle);
    // The grey default is the renderer's default height texture.
    EXPECT_EQ(bindings.grey, s_renderer->defaults().defaultHeightTexture()->handle);
    EXPECT_EQ(bindings.flatNormal, s_renderer->defaults().flatNormalTexture()->handle);
    // Stops here if there is no environment texture, because the next line reads its handle.
    ASSERT_TRUE(s_renderer->environment().lighting().getTexture());
    EXPECT_EQ(bindings.environment, s_renderer->environment().lighting().getTexture()->handle);
    EXPECT_EQ(bindings.iblReady, s_renderer->environment().lighting().hasIBL());
    EXPECT_EQ(bindings.materialSampler.get(), s_renderer->defaults().materialSampler());
    EXPECT_TRUE(bindings.sceneSnapshotAvailable());
    // Availability follows the handle passed in: a null one gives a frame without a snapshot.
    EXPECT_FALSE(MakeMaterialFrameBindings(*s_renderer, nullptr).sceneSnapshotAvailable());
}

} // namespace
