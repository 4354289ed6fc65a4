/*
 * Checks how a pipeline key is packed, normalised and turned into a render pipeline, and how long
 * the result is kept. The plain tests work on keys, descriptors and hand-made reflection data,
 * while the fixture tests build through the renderer's device and shader library. Those share the
 * state behind renderer.materialPipelines(): a map of pipelines, a map of failures and a count of
 * synchronous project compiles. Keys with a definition are project keys, which are capped and have
 * their failures remembered; keys without one are built-in. The later tests clear the cache and
 * use weak pointers to see what that releases and when.
 */
#include "MaterialPipelineFixture.h"

#include "Rendering/GPU/DepthStencilState.h"
#include "Rendering/GPU/RenderPipelineState.h"
#include "Rendering/Materials/MaterialPipelines.h"
#include "Rendering/Materials/MaterialShaders.h"
#include "Rendering/Pipelines/RendererPipelines.h"

#include <functional>
#include <vector>

using namespace Solvarin;
using namespace MaterialPipelineTest;

namespace {

// Pairs a setter for one key field with the packed value expected when nothing else is set.
struct FieldCase {
    const char* name;
    std::function<void(PipelineStateKey&)> set;
    uint64_t packed;
};

const std::vector<FieldCase>& fieldCases()
{
    // Values wider than one bit are chosen to reach the ends of their ranges: 0x81 sets bits 16
    // and 23, and 5 sets bits 24 and 26. A sample count of 8 shifted by 10 lands on bit 13, just
    // below foliage at bit 14, so a neighbour that overlapped would show up in the packed value.
    static const std::vector<FieldCase> cases = {
        {"baseFlags0", [](PipelineStateKey& k) { k.baseFlags[0] = 1; }, 1ull << 0},
        {"baseFlags1", [](PipelineStateKey& k) { k.baseFlags[1] = 1; }, 1ull << 1},
        {"baseFlags2", [](PipelineStateKey& k) { k.baseFlags[2] = 1; }, 1ull << 2},
        {"transparent", [](PipelineStateKey& k) { k.transparent = 1; }, 1ull << 3},
        {"skinned", [](PipelineStateKey& k) { k.skinned = 1; }, 1ull << 4},
        {"instanced", [](PipelineStateKey& k) { k.instanced = 1; }, 1ull << 5},
        {"depthPrepassed", [](PipelineStateKey& k) { k.depthPrepassed = 1; }, 1ull << 6},
        {"alphaToCoverage", [](PipelineStateKey& k) { k.alphaToCoverage = 1; }, 1ull << 7},
        {"hdrTarget", [](PipelineStateKey& k) { k.hdrTarget = 1; }, 1ull << 8},
        {"lightmapped", [](PipelineStateKey& k) { k.lightmapped = 1; }, 1ull << 9},
        {"sampleCount", [](PipelineStateKey& k) { k.sampleCount = 8; }, 8ull << 10},
        {"foliage", [](PipelineStateKey& k) { k.foliage = 1; }, 1ull << 14},
        {"featureBits", [](PipelineStateKey& k) { k.featureBits = 0x81; }, 0x81ull << 16},
        {"vertexEffects", [](PipelineStateKey& k) { k.vertexEffects = 5; }, 5ull << 24},
        {"boundedFragment", [](PipelineStateKey& k) { k.boundedFragment = 1; }, 1ull << 27},
        {"shadowDebugView", [](PipelineStateKey& k) { k.shadowDebugView = 1; }, 1ull << 28},
        {"fogEnabled", [](PipelineStateKey& k) { k.fogEnabled = 1; }, 1ull << 29},
    };
    return cases;
}

// Counts the entries that fall under the project cap. Built-in entries share the same map, so its
// plain size would not show whether the cap holds.
size_t projectEntries(const MaterialPipelineMap& cache)
{
    size_t n = 0;
    for (const auto& entry : cache)
        n += entry.first.definition ? 1 : 0;
    return n;
}

} // namespace

TEST(PipelineStateKey, EveryFieldTakesPartInEqualityAndHashesAtItsBit)
{
    // Catches a row lost from the table, which would otherwise just leave a field unchecked.
    ASSERT_EQ(fieldCases().size(), 17u);
    const auto definition = std::make_shared<MaterialShaderDefinition>();
    for (const FieldCase& c : fieldCases()) {
        SCOPED_TRACE(c.name);
        // A new key for each row, so the packed value and the inequality can only come from the
        // one field set.
        PipelineStateKey key;
        c.set(key);
        EXPECT_EQ(key.packed(), c.packed);
        EXPECT_NE(key, PipelineStateKey {});
        // Without a definition the hash is the packed value itself, for instance 1024 times 8, or
        // 8192, for the sample count row. With a definition, the hash of its address is mixed in
        // by exclusive or.
        EXPECT_EQ(PipelineStateKeyHash {}(key), size_t(c.packed));
        key.definition = definition;
        EXPECT_EQ(PipelineStateKeyHash {}(key),
            size_t(c.packed) ^ std::hash<const MaterialShaderDefinition*> {}(definition.get()));
    }

    // Definitions compare by identity, not content.
    PipelineStateKey a, b;
    a.definition = definition;
    b.definition = std::make_shared<MaterialShaderDefinition>(*definition);
    EXPECT_NE(a, b);
    b.definition = definition;
    EXPECT_EQ(a, b);
}

TEST(PipelineStateKey, ProjectKeysKeepOnlyWhatTheySelect)
{
    PipelineStateKey key;
    // Turns every field on at once, so whatever is zero after normalising was cleared by it and
    // not merely left unset.
    for (const FieldCase& c : fieldCases())
        c.set(key);
    // Replaces the table's 0x81 with all eight bits, so that each feature bit is put to the test.
    key.featureBits = 0xFF;

    PipelineStateKey builtIn = key;
    builtIn.normalize();
    EXPECT_EQ(builtIn, key) << "keys without a definition are left alone";

    key.definition = std::make_shared<MaterialShaderDefinition>();
    // Cleared on purpose: the expected key has all three base flags at 1, so normalising must set
    // this one, not just leave it alone.
    key.baseFlags[1] = 0;
    key.normalize();
    // Fields not assigned below are the ones a project key loses: depthPrepassed, alphaToCoverage,
    // lightmapped, foliage, boundedFragment, shadowDebugView and fogEnabled. Two project keys that
    // differ only in these must become equal, or the same pipeline would be built and cached
    // twice.
    PipelineStateKey expected;
    expected.baseFlags[0] = expected.baseFlags[1] = expected.baseFlags[2] = 1;
    expected.transparent = 1;
    expected.skinned = 1;
    expected.instanced = 1;
    expected.hdrTarget = 1;
    expected.sampleCount = 8;
    // Of the feature bits only 0x40 survives: 0xFF & 0x40 is 0x40.
    expected.featureBits = 0x40;
    expected.vertexEffects = 5;
    expected.definition = key.definition;
    EXPECT_EQ(key, expected);
}

TEST(MaterialPipelineDescriptor, FollowsTheKey)
{
    auto additive = std::make_shared<MaterialShaderDefinition>();
    additive->blendMode = MaterialShaderDefinition::kTransparent;
    auto masked = std::make_shared<MaterialShaderDefinition>();
    masked->blendMode = MaterialShaderDefinition::kMasked;

    struct Case {
        const char* what;
        uint8_t sampleCount;
        uint8_t alphaToCoverage;
        std::shared_ptr<const MaterialShaderDefinition> definition;
        uint32_t expectedSamples;
        bool expectedCoverage;
        GPU::BlendFactor destinationRGB;
        GPU::BlendFactor sourceAlpha;
        GPU::BlendFactor destinationAlpha;
    };
    using F = GPU::BlendFactor;
    // The two blends differ in what they leave of the destination. With a source of 0.5 at alpha
    // 0.5 over 0.2, the additive factors sum to 0.25 + 0.2 = 0.45 and the others to 0.25 + 0.1 =
    // 0.35. The additive alpha factors, Zero and One, keep the destination's alpha unchanged.
    const Case cases[] = {
        {"0 samples build as 1", 0, 1, nullptr, 1, false, F::OneMinusSourceAlpha, F::One,
            F::OneMinusSourceAlpha},
        {"no coverage at 1 sample", 1, 1, nullptr, 1, false, F::OneMinusSourceAlpha, F::One,
            F::OneMinusSourceAlpha},
        {"coverage from 2 samples", 2, 1, nullptr, 2, true, F::OneMinusSourceAlpha, F::One,
            F::OneMinusSourceAlpha},
        {"project render mode 1 adds", 4, 0, additive, 4, false, F::One, F::Zero, F::One},
        {"other project modes blend", 4, 0, masked, 4, false, F::OneMinusSourceAlpha, F::One,
            F::OneMinusSourceAlpha},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PipelineStateKey key;
        // Every row is transparent because blending is off without this flag, as the skinned key
        // further down shows.
        key.transparent = 1;
        key.sampleCount = c.sampleCount;
        key.alphaToCoverage = c.alphaToCoverage;
        key.definition = c.definition;
        const GPU::RenderPipelineDescriptor desc = materialPipelineDescriptor(key);
        EXPECT_EQ(desc.rasterSampleCount, c.expectedSamples);
        EXPECT_EQ(desc.alphaToCoverageEnabled, c.expectedCoverage);
        const auto& colour = desc.colorAttachments[0];
        EXPECT_TRUE(colour.blendingEnabled);
        EXPECT_EQ(colour.sourceRGBBlendFactor, F::SourceAlpha);
        EXPECT_EQ(colour.destinationRGBBlendFactor, c.destinationRGB);
        EXPECT_EQ(colour.sourceAlphaBlendFactor, c.sourceAlpha);
        EXPECT_EQ(colour.destinationAlphaBlendFactor, c.destinationAlpha);
    }

    PipelineStateKey skinned;
    skinned.skinned = 1;
    skinned.hdrTarget = 1;
    const GPU::RenderPipelineDescriptor desc = materialPipelineDescriptor(skinned);
    EXPECT_FALSE(desc.colorAttachments[0].blendingEnabled);
    EXPECT_EQ(desc.colorAttachments[0].pixelFormat, GPU::PixelFormat::RGBA16Float);
    EXPECT_EQ(desc.depthAttachmentPixelFormat, GPU::PixelFormat::Depth32Float);
    // Stops the test here if there is no vertex descriptor, since the checks below dereference it.
    ASSERT_TRUE(desc.vertexDescriptor);
    EXPECT_EQ(desc.vertexDescriptor->layouts[0].stride, 80u);
    EXPECT_EQ(desc.vertexDescriptor->attributes[6].offset, 32u);
    // Buffer 4 carries the skinning data. Four 32-bit integers take 16 bytes, which fits the
    // second skinning attribute starting at offset 16 and a stride of 32.
    EXPECT_EQ(desc.vertexDescriptor->layouts[4].stride, 32u);
    EXPECT_EQ(desc.vertexDescriptor->attributes[7].format, GPU::VertexFormat::UInt4);
    EXPECT_EQ(desc.vertexDescriptor->attributes[8].bufferIndex, 4u);
    EXPECT_EQ(desc.vertexDescriptor->attributes[8].offset, 16u);
}

TEST(MaterialShadersReflection, ChecksTheFragmentContract)
{
    using A = GPU::Argument;
    const auto buffer = [](uint32_t index, uint32_t size) {
        A a;
        a.type = GPU::ArgumentType::Buffer;
        a.index = index;
        a.bufferDataSize = size;
        return a;
    };
    const auto texture = [](uint32_t index) {
        A a;
        a.type = GPU::ArgumentType::Texture;
        a.index = index;
        return a;
    };
    const auto sampler = [](uint32_t index) {
        A a;
        a.type = GPU::ArgumentType::Sampler;
        a.index = index;
        return a;
    };
    // Two parameters and one texture fix the accepted layout: a 32-byte block at buffer 30,
    // texture 0 and sampler 8. Texture 1, sampler 9 or a 16-byte block must then fail.
    MaterialShaderDefinition opaque;
    opaque.parameters.resize(2);
    opaque.textures.resize(1);
    MaterialShaderDefinition masked = opaque;
    masked.blendMode = MaterialShaderDefinition::kMasked;
    // Index and size match the accepted block at buffer 29, so only the write access can cause the
    // rejection.
    A writable = buffer(29, 80);
    writable.access = GPU::ArgumentAccess::ReadWrite;
    // Buffer 31 is refused when active, as a row below shows. Marked inactive, it must be skipped,
    // or the full opaque layout would fail.
    A inactive = buffer(31, 4);
    inactive.active = false;

    struct Case {
        const char* what;
        const MaterialShaderDefinition* definition;
        std::vector<A> arguments;
        bool valid;
    };
    // A masked definition needs more than an opaque one: an empty argument list passes for opaque
    // but not for masked, which must bring sampler 0 and a 32-byte block at buffer 28. Most
    // rejected rows hold a single wrong argument, so the cause of the failure is plain.
    const Case cases[] = {
        {"opaque without arguments", &opaque, {}, true},
        {"masked without arguments", &masked, {}, false},
        {"full opaque layout", &opaque, {texture(0), sampler(8), buffer(29, 80), buffer(30, 32), inactive},
            true},
        {"sampler past the textures", &opaque, {sampler(9)}, false},
        {"texture past the list", &opaque, {texture(1)}, false},
        {"parameter block of the wrong size", &opaque, {buffer(30, 16)}, false},
        {"buffer 31", &opaque, {buffer(31, 16)}, false},
        {"writable block", &opaque, {writable}, false},
        {"masked with its coverage", &masked, {texture(8), sampler(0), buffer(28, 32), buffer(29, 80)}, true},
        {"masked without the coverage sampler", &masked, {texture(8), buffer(28, 32)}, false},
        {"masked coverage block of 16 bytes", &masked, {texture(8), sampler(0), buffer(28, 16)}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GPU::RenderPipelineReflection reflection;
        reflection.fragmentArguments = c.arguments;
        EXPECT_EQ(MaterialShaders::validateReflection(&reflection, *c.definition), c.valid);
    }
    // Missing reflection counts as a failed check, even for the opaque definition that passes with
    // no arguments at all.
    EXPECT_FALSE(MaterialShaders::validateReflection(nullptr, opaque));
}

using MaterialPipelineCache = MaterialPipelineRendererTest;

TEST_F(MaterialPipelineCache, BuildStatusesAndMessages)
{
    const auto good
        = addDefinition("game.good", writeBank("good.bank", "surface", kPlainFragment), "surface");
    const auto offContract = addDefinition(
        "game.wide", writeBank("wide.bank", "surface_wide", kOffContractFragment), "surface_wide");
    // Shares the good definition's library, so the bank loads and only the entry name is at fault.
    const auto noEntry = addDefinition("game.noentry", good->library, "missing_entry");
    const auto noBank = addDefinition("game.nobank", (folder / "absent.bank"), "surface");

    PipelineStateKey both;
    both.skinned = 1;
    both.instanced = 1;
    PipelineStateKey plain;
    plain.boundedFragment = 1;

    struct Case {
        const char* what;
        PipelineStateKey key;
        uint32_t status;
        std::string message;
        std::string log;
    };
    // Status 0 is success, 1 means the shader functions could not be obtained, 2 a refused
    // resource layout and 3 a key combination that is not supported. Log texts are compared whole,
    // so an extra line or a changed line break fails the row.
    const Case cases[] = {
        {"built-in", plain, 0, "", ""},
        {"skinned and instanced", both, 3, "Unsupported combined skinned/instanced variant.",
            "Invalid pipeline key: instanced + skinned not supported\n"},
        {"project", projectKey(good), 0, "", ""},
        {"resource layout", projectKey(offContract), 2,
            "Project fragment resource layout violates the public material contract.",
            "Material shader resource layout rejected: game.wide\nFailed to create pipeline state!\n"},
        {"missing entry", projectKey(noEntry), 1, "Shader entry or native vertex specialization not found.",
            "Failed to load main pipeline shader functions\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Declared inside the loop so that each row compares only the errors of its own build.
        LogCapture log;
        const MaterialPipelineBuild build
            = buildMaterialPipeline(*renderer.getDevice(), *renderer.getShaderLibrary(), c.key);
        EXPECT_EQ(build.status, c.status);
        EXPECT_EQ(build.message, c.message);
        EXPECT_EQ(bool(build.pipeline), c.status == 0);
        EXPECT_EQ(log.errors(), c.log);
    }

    LogCapture log;
    // Kept out of the table because the message contains the bank's path, which depends on the
    // test folder. The message is searched for the file name, and the expected log is then put
    // together from the message itself.
    const MaterialPipelineBuild missing
        = buildMaterialPipeline(*renderer.getDevice(), *renderer.getShaderLibrary(), projectKey(noBank));
    EXPECT_EQ(missing.status, 1u);
    EXPECT_NE(missing.message.find("absent.bank"), std::string::npos) << missing.message;
    EXPECT_EQ(
        log.errors(), "Failed to load main pipeline shader functions\nError: " + missing.message + "\n");
}

TEST_F(MaterialPipelineCache, SameEntryNameInTwoBanksBuildsEachBanksOwnFunction)
{
    // Two modules may both call their entry "surface"; a program cached for one must not serve the other.
    const auto first
        = addDefinition("game.first", writeBank("first.bank", "surface", kPlainFragment), "surface");
    const auto second
        = addDefinition("game.second", writeBank("second.bank", "surface", kOffContractFragment), "surface");
    LogCapture quiet;
    const MaterialPipelineBuild a
        = buildMaterialPipeline(*renderer.getDevice(), *renderer.getShaderLibrary(), projectKey(first));
    ASSERT_TRUE(a.pipeline);
    const MaterialPipelineBuild b
        = buildMaterialPipeline(*renderer.getDevice(), *renderer.getShaderLibrary(), projectKey(second));
    // Status 2 shows that the second bank's own function was examined. Had the first bank's
    // function been served under the shared name, its layout would have passed and the status
    // would be 0.
    EXPECT_EQ(b.status, 2u);
}

TEST_F(MaterialPipelineCache, ProjectFailuresAreRememberedUntilTheCacheIsCleared)
{
    const auto noBank = addDefinition("game.nobank", (folder / "absent.bank"), "surface");
    PipelineStateKey key = projectKey(noBank);
    key.fogEnabled = 1; // cleared by normalisation: the same entry

    {
        LogCapture log;
        EXPECT_EQ(renderer.materialPipelines().getPipelineState(key), nullptr);
        EXPECT_NE(log.errors(), "");
    }
    // Must hold before the next line dereferences begin(), which would be undefined on an empty
    // map.
    ASSERT_EQ(renderer.materialPipelines().pipelineFailures().size(), 1u);
    EXPECT_EQ(renderer.materialPipelines().pipelineFailures().begin()->second.status, 1u);
    EXPECT_EQ(renderer.materialPipelines().getSynchronousProjectCompiles(), 1u);
    {
        LogCapture log;
        // This key has no fog flag, unlike the one that failed above. It finds the remembered
        // failure only because both normalise to the same key.
        EXPECT_EQ(renderer.materialPipelines().getPipelineState(projectKey(noBank)), nullptr);
        EXPECT_EQ(log.errors(), "") << "a cached failure is answered silently";
    }
    // The count is still 1, so the second request was answered without compiling.
    EXPECT_EQ(renderer.materialPipelines().getSynchronousProjectCompiles(), 1u);

    // Built-in failures are not remembered: the next request tries (and logs) again.
    PipelineStateKey both;
    both.skinned = both.instanced = 1;
    for (int attempt = 0; attempt < 2; ++attempt) {
        LogCapture log;
        EXPECT_EQ(renderer.materialPipelines().getPipelineState(both), nullptr);
        EXPECT_NE(log.errors(), "");
    }
    // The one entry is still the project failure; neither built-in attempt added another.
    EXPECT_EQ(renderer.materialPipelines().pipelineFailures().size(), 1u);

    renderer.materialPipelines().clearPipelineCache();
    EXPECT_TRUE(renderer.materialPipelines().pipelineFailures().empty());
    LogCapture log;
    EXPECT_EQ(renderer.materialPipelines().getPipelineState(key), nullptr);
    EXPECT_NE(log.errors(), "") << "built again after the clear";
}

TEST_F(MaterialPipelineCache, ThePipelinePastTheProjectCapEvictsAProjectEntryOnly)
{
    PipelineStateKey builtIn;
    builtIn.boundedFragment = 1;
    GPU::RenderPipelineState* shared = renderer.materialPipelines().getPipelineState(builtIn);
    ASSERT_NE(shared, nullptr);
    // One real pipeline is reused as the value for every key below, so the caps can be filled
    // without compiling for each entry. Holding a reference also keeps it alive if the entry it
    // came from is evicted.
    const GPU::Ref<GPU::RenderPipelineState> pipeline
        = renderer.materialPipelines().pipelineCache().at(builtIn);

    std::vector<PipelineStateKey> builtIns;
    // The fog flag makes all three differ from the first built-in key, including the one with 1
    // sample, so the map ends up with four built-in entries.
    for (uint8_t samples : {1, 2, 4}) {
        PipelineStateKey key = builtIn;
        key.sampleCount = samples;
        key.fogEnabled = 1;
        builtIns.push_back(key);
        renderer.materialPipelines().cachePipeline(key, pipeline, 0, "");
    }
    std::vector<std::shared_ptr<MaterialShaderDefinition>> definitions;
    // The inclusive bound stores one more project key than the cap allows, so the last round has
    // to evict.
    for (size_t i = 0; i <= kMaxProjectPipelines; ++i) {
        definitions.push_back(std::make_shared<MaterialShaderDefinition>());
        const PipelineStateKey key = projectKey(definitions.back());
        if (i == kMaxProjectPipelines) {
            // A failure of this key is replaced by the success.
            renderer.materialPipelines().cachePipeline(key, nullptr, 3, "failed");
            EXPECT_EQ(renderer.materialPipelines().pipelineFailures().count(key), 1u);
        }
        renderer.materialPipelines().cachePipeline(key, pipeline, 0, "");
        // The count grows by one each round up to the cap. In the last round i + 1 is one past the
        // cap and the minimum holds the expectation at the cap itself.
        EXPECT_EQ(projectEntries(renderer.materialPipelines().pipelineCache()),
            std::min(i + 1, kMaxProjectPipelines));
    }
    const PipelineStateKey last = projectKey(definitions.back());
    // The entry evicted must be an older one; dropping the newcomer would leave its caller to
    // build it again.
    EXPECT_EQ(renderer.materialPipelines().pipelineCache().count(last), 1u);
    EXPECT_TRUE(renderer.materialPipelines().pipelineFailures().empty());
    // The 4 are the first built-in key and its three variants, none of which may be given up to
    // make room for project entries.
    EXPECT_EQ(renderer.materialPipelines().pipelineCache().size(), kMaxProjectPipelines + 4);
    for (const PipelineStateKey& key : builtIns)
        EXPECT_EQ(renderer.materialPipelines().pipelineCache().count(key), 1u);
    EXPECT_EQ(renderer.materialPipelines().pipelineCache().count(builtIn), 1u);
}

TEST_F(MaterialPipelineCache, FailureCapDropsOneEntryForEachNewKey)
{
    std::vector<std::shared_ptr<MaterialShaderDefinition>> definitions;
    // Also runs once past the cap. The size check shows that one failure was dropped, and the
    // count check that it was not the newest.
    for (size_t i = 0; i <= kMaxProjectPipelineFailures; ++i) {
        definitions.push_back(std::make_shared<MaterialShaderDefinition>());
        renderer.materialPipelines().cachePipeline(projectKey(definitions.back()), nullptr, 1, "x");
    }
    EXPECT_EQ(renderer.materialPipelines().pipelineFailures().size(), kMaxProjectPipelineFailures);
    EXPECT_EQ(renderer.materialPipelines().pipelineFailures().count(projectKey(definitions.back())), 1u);
}

TEST_F(MaterialPipelineCache, ClearingAfterEncodingKeepsTheFrameDrawing)
{
    // The frame binds a borrowed pipeline and depth state; clearing the cache (or evicting) before the GPU
    // ran the draw must not free what the command buffer still uses.
    PipelineStateKey key;
    key.boundedFragment = 1;
    key.sampleCount = 1;
    ASSERT_NE(renderer.materialPipelines().getPipelineState(key), nullptr);
    // A weak pointer watches the pipeline without owning it, so the test itself cannot be what
    // keeps it alive.
    std::weak_ptr<GPU::RenderPipelineState> watch = renderer.materialPipelines().pipelineCache().at(key);
    GPU::DepthStencilDescriptor depthDesc;
    depthDesc.depthCompareFunction = GPU::CompareFunction::LessEqual;
    depthDesc.depthWriteEnabled = true;
    auto depthState = renderer.getDevice()->newDepthStencilState(depthDesc);
    std::weak_ptr<GPU::DepthStencilState> watchDepth = depthState;

    // A black surface glowing green: with no light, environment or sun bound, the lit surface shows only
    // its (tone-mapped) emission.
    float material[232] = {};
    material[3] = 1.0f;
    material[9] = 1.0f;
    material[11] = 8.0f;
    material[12] = material[13] = 1.0f;
    // Zero-filled blocks take the place of the scene data, 256 bytes for each slot bound below, so
    // the material's emission is the only source of light.
    const float zeros[64] = {};
    const auto texel = drawOnce(
        renderer.materialPipelines().pipelineCache().at(key),
        [&](GPU::RenderCommandEncoder& encoder) {
            encoder.setDepthStencilState(depthState);
            encoder.setFragmentBytes(material, sizeof(material), 1);
            for (uint32_t slot : {0u, 2u, 3u, 5u, 6u, 10u})
                encoder.setFragmentBytes(zeros, sizeof(zeros), slot);
            encoder.setVertexBytes(zeros, sizeof(zeros), 4);
        },
        [&] {
            // Runs between encoding and completion. Clearing drops the cache's reference and the
            // reset drops the test's own depth state, so anything still alive is held by the
            // encoded work.
            renderer.materialPipelines().clearPipelineCache();
            depthState.reset();
            EXPECT_FALSE(watch.expired()) << "the encoded command buffer keeps the pipeline";
            EXPECT_FALSE(watchDepth.expired()) << "and the depth state";
        });
    EXPECT_EQ(texel, (std::array<uint8_t, 4> {0, 255, 0, 255})) << "BGRA of the material's green";
    // The other half of the rule: once the frame is done nothing may hold on to the pipeline, or
    // every clear would leak the old ones.
    EXPECT_TRUE(watch.expired()) << "released once the frame completed";
    EXPECT_TRUE(watchDepth.expired());
}

TEST_F(MaterialPipelineCache, ClearingReachesTheSurfaceAndPrepassVariantsAndTheWarmupSignature)
{
    // The keyed prepass states live with the built-in pipelines: a clear that missed them would keep
    // drawing with states made before the quality change that asked for it.
    PipelineStateKey key;
    key.boundedFragment = 1;
    key.sampleCount = 1;
    // The returned reference is turned into a weak one at once, so after each of these three
    // statements only the renderer's caches can keep the state alive.
    const std::weak_ptr<GPU::RenderPipelineState> full
        = renderer.materialPipelines().getPipelineStateRef(key);
    const std::weak_ptr<GPU::RenderPipelineState> surface
        = renderer.materialPipelines().getMainPassPipelineRef(key, 1);
    const std::weak_ptr<GPU::RenderPipelineState> prepass
        = renderer.pipelines().getPrepassPipelineRef(false, false, false, false, false, false, 0, false);
    // Proves that the caches really hold all three. Without these checks the expired()
    // expectations after the clear would pass even if nothing had been cached.
    ASSERT_FALSE(full.expired());
    ASSERT_FALSE(surface.expired());
    ASSERT_FALSE(prepass.expired());
    // Set by hand so that the clear has something to reset; no warm-up runs in this test.
    renderer.materialPipelines().warmupSignature().valid = true;

    renderer.materialPipelines().clearPipelineCache();
    EXPECT_TRUE(renderer.materialPipelines().pipelineCache().empty());
    EXPECT_TRUE(full.expired());
    EXPECT_TRUE(surface.expired());
    EXPECT_TRUE(prepass.expired());
    EXPECT_FALSE(renderer.materialPipelines().warmupSignature().valid) << "the next frame warms up again";
}
