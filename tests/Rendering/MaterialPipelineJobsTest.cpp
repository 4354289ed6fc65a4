/*
 * Checks how project material pipelines are requested, compiled on a worker, published to the
 * renderer's caches and bound. Some tests run a work item directly with a stub build function, so
 * they need no GPU; the fixture tests go through the renderer and are skipped without one. A
 * request yields a shared job whose record starts at state 0 and ends at 1 for success or 2 for
 * failure. The worker writes that record and the variant list, so the tests read them under the
 * job's mutex while it may be running. Finished results then reach the pipeline cache or the
 * failure cache through poll, publish or a pipeline lookup.
 */
#include "MaterialPipelineFixture.h"

#include "Rendering/GPU/Device.h"
#include "Rendering/GPU/Library.h"
#include "Rendering/GPU/RenderPipelineState.h"
#include "Rendering/Materials/MaterialPipelineJobs.h"
#include "Rendering/Materials/MaterialPipelines.h"
#include "Rendering/Textures/Texture2D.h"
#include "Support/HangGuard.h"

#include <cstring>
#include <stdexcept>
#include <vector>

using namespace Solvarin;
using namespace MaterialPipelineTest;

namespace {

// The first value is structSize, the rest are bit masks. Bit n of the last mask asks for 2^n
// samples, so 5 would mean 1 and 4 samples. Variants are the product of the set bits: request(7,
// 3, 1) gives 3 mesh kinds x 2 targets x 1 sample count = 6.
SVMaterialPipelineRequest request(uint32_t meshKinds, uint32_t targets, uint32_t sampleCounts)
{
    return {16, meshKinds, targets, sampleCounts};
}

// Looks at raw bytes instead of fields, so any padding and the tails of the text arrays must be
// zero too.
bool allZero(const SVMaterialPipelineInfo& info)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(&info);
    for (size_t i = 0; i < sizeof(info); ++i)
        if (bytes[i] != 0)
            return false;
    return true;
}

class MaterialPipelineJobs : public MaterialPipelineRendererTest {
protected:
    void SetUp() override
    {
        MaterialPipelineRendererTest::SetUp();
        // A skip raised in the base SetUp only returns from that function. Without this check the
        // code below would go on with no catalog to add the definition to.
        if (IsSkipped())
            return;
        definition
            = addDefinition("game.surface", writeBank("surface.bank", "surface", kPlainFragment), "surface");
        material = materialFor(*definition);
    }

    /// Polls until the job leaves state 0 (the worker compiles on its own thread).
    SVMaterialPipelineInfo waitForJob(const std::shared_ptr<MaterialPipelineJob>& job)
    {
        // The record is copied under the job's mutex, so a half-written update is never seen. On a
        // timeout the test is marked as failed but still gets the last copy, with state 0, so the
        // caller's own expectations run on.
        SVMaterialPipelineInfo info {};
        const bool finished = pollUntil([&] {
            std::lock_guard lock(job->mutex);
            info = job->info;
            return info.state != 0;
        });
        if (!finished)
            ADD_FAILURE() << "job did not finish";
        return info;
    }

    std::shared_ptr<const MaterialShaderDefinition> definition;
    std::shared_ptr<Material> material;
};

// pipelineText must cut long UTF-8 text to the buffer and still terminate it. The 193-byte buffer
// leaves room for 192 bytes of text; when the cut would land inside a character, the whole
// character is dropped.
TEST(PipelineText, CutsOnlyBetweenCharacters)
{
    struct Case {
        const char* what;
        std::string text;
        size_t kept;
    };
    // Bytes 191 and 192 (from 0) form one two-byte character: cut before it.
    std::string split = std::string(191, 'a') + "\xC3\xA9" + std::string(107, 'b');
    // A one-byte character at 191 and a new character starting at 192: keep 192 bytes.
    std::string whole = std::string(192, 'a') + "\xC3\xA9" + std::string(106, 'b');
    // The three-byte character fills bytes 190 to 192, so a plain cut at 192 would keep two of its
    // bytes. The text has to back up to 190.
    std::string threeByte = std::string(190, 'a') + "\xE2\x82\xAC" + "c";
    const Case cases[] = {
        {"two-byte character across the cut", split, 191},
        {"character starting at the cut", whole, 192},
        {"three-byte character across the cut", threeByte, 190},
        {"exactly the room", std::string(192, 'x'), 192},
        {"short", "short", 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        char buffer[193];
        // Filling with a non-zero byte means strlen can only stop at a terminator that
        // pipelineText wrote itself.
        std::memset(buffer, 0x7F, sizeof(buffer));
        pipelineText(buffer, sizeof(buffer), c.text);
        EXPECT_EQ(std::strlen(buffer), c.kept);
        EXPECT_EQ(std::string(buffer), c.text.substr(0, c.kept));
    }
}

// An exception from the build function must not escape run(); it ends the job as failed. Five
// variants are queued: the first returns error 1, the second returns error 0 and counts as built,
// and the third throws.
TEST(MaterialPipelineWorkItem, AThrowingBuildFailsEveryUnfinishedVariant)
{
    auto job = std::make_shared<MaterialPipelineJob>();
    job->info.variantCount = 5;
    MaterialPipelineWorkItem item;
    item.job = job;
    item.device = GPU::Device::createNoopDevice();
    item.library = GPU::Library::loadFromMemory("SOLVARIN-SHADER-LIBRARY 1\nend\n", nullptr);
    ASSERT_TRUE(item.library);
    item.keys.resize(5);
    int calls = 0;
    item.build = [&](GPU::Device&, const GPU::Library&, const PipelineStateKey&) -> MaterialPipelineBuild {
        if (++calls == 3)
            throw std::runtime_error("compiler crashed");
        return {nullptr, calls == 1 ? 1u : 0u, calls == 1 ? "first" : ""};
    };
    item.run();

    // The throw stops the loop, so the last two keys are never built. Two variants are stored, yet
    // all 5 count as completed, or a waiting caller would never see the end. Failures are 1
    // returned plus 3 unfinished = 4. Error 4 and its message replace the "first" error recorded
    // earlier.
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(job->variants.size(), 2u);
    EXPECT_EQ(job->info.completedCount, 5u);
    EXPECT_EQ(job->info.failedCount, 4u);
    EXPECT_EQ(job->info.state, 2u);
    EXPECT_EQ(job->info.firstError, 4u);
    EXPECT_STREQ(job->info.firstErrorMessage, "Host shader compiler failed unexpectedly.");
}

// Cancelling is noticed between builds. The flag is set during the second call, so that result is
// thrown away, keys three and four are not tried, and the record stays at one completed variant
// with state 0 instead of turning into a failure.
TEST(MaterialPipelineWorkItem, CancellingDropsTheBuildInProgressAndStops)
{
    auto job = std::make_shared<MaterialPipelineJob>();
    job->info.variantCount = 4;
    MaterialPipelineWorkItem item;
    item.job = job;
    item.device = GPU::Device::createNoopDevice();
    item.library = GPU::Library::loadFromMemory("SOLVARIN-SHADER-LIBRARY 1\nend\n", nullptr);
    item.keys.resize(4);
    int calls = 0;
    item.build = [&](GPU::Device&, const GPU::Library&, const PipelineStateKey&) -> MaterialPipelineBuild {
        if (++calls == 2)
            job->cancelled = true;
        return {};
    };
    item.run();
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(job->variants.size(), 1u);
    EXPECT_EQ(job->info.completedCount, 1u);
    EXPECT_EQ(job->info.state, 0u);
}

// A bad request gives a null job. Malformed masks or sizes are also refused without logging
// anything, which the captured log checks for each case.
TEST_F(MaterialPipelineJobs, RefusesBadRequests)
{
    struct Case {
        const char* what;
        SVMaterialPipelineRequest request;
    };
    SVMaterialPipelineRequest wrongSize = request(1, 1, 1);
    wrongSize.structSize = 24;
    const Case cases[] = {
        {"structSize 24", wrongSize},
        {"no mesh kind", request(0, 1, 1)},
        {"mesh kind bit 3", request(8, 1, 1)},
        {"no target", request(1, 0, 1)},
        {"target bit 2", request(1, 4, 1)},
        {"no sample count", request(1, 1, 0)},
        {"sample count bit 4", request(1, 1, 16)},
        {"8 samples on this device", request(1, 1, 8)},
    };
    // The last case relies on this: its mask bit is a legal one, and it is refused only because
    // the device lacks 8 samples.
    ASSERT_FALSE(renderer.getDevice()->supportsTextureSampleCount(8));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        EXPECT_EQ(renderer.materialPipelines().request(&scene, material, c.request), nullptr);
        EXPECT_EQ(log.all(), "");
    }
    EXPECT_EQ(renderer.materialPipelines().request(nullptr, material, request(1, 1, 1)), nullptr);
    EXPECT_EQ(renderer.materialPipelines().request(
                  &scene, std::make_shared<Material>("Material"), request(1, 1, 1)),
        nullptr);

    // A copy under another id that is never added to the catalog, so the material's binding has
    // nothing to resolve to.
    auto unknown = std::make_shared<MaterialShaderDefinition>(*definition);
    unknown->id = "game.unknown";
    EXPECT_EQ(renderer.materialPipelines().request(&scene, materialFor(*unknown), request(1, 1, 1)), nullptr);
    material->albedo.w = 0.5f; // an opaque shader needs an opaque material
    EXPECT_EQ(renderer.materialPipelines().request(&scene, material, request(1, 1, 1)), nullptr);
    // Restoring the alpha makes the same request succeed, which shows that alpha alone caused the
    // refusal before it.
    material->albedo.w = 1.0f;
    EXPECT_NE(renderer.materialPipelines().request(&scene, material, request(1, 1, 1)), nullptr);
    EXPECT_FALSE(
        renderer.materialPipelines().prepareProjectMaterial(&scene, materialFor(*unknown), false, false));
}

// Follows one request from compile to cache. Variant order is part of the contract: mesh kind
// changes slowest, then target, then sample count.
TEST_F(MaterialPipelineJobs, CompilesEveryVariantInOrderAndPublishesThem)
{
    // With both flags on, the expected keys carry feature bits 0x40 and vertexEffects 1, except
    // that skinned variants have vertexEffects 0.
    material->windEnabled = true;
    material->effectFlag0 = true;
    // Sample counts 1, 2 and 4 as far as this device offers them (llvmpipe may lack 2).
    std::vector<uint8_t> counts;
    uint32_t countBits = 0;
    for (uint32_t bit = 0; bit < 3; ++bit) {
        // One unsupported count would refuse the whole request, so only supported ones go into the
        // mask. With 1, 2 and 4 available the mask is 7 and there are 6 x 3 = 18 variants; with
        // only 1 and 4 it is 5 and there are 12.
        if (renderer.getDevice()->supportsTextureSampleCount(1u << bit)) {
            counts.push_back(uint8_t(1u << bit));
            countBits |= 1u << bit;
        }
    }
    const uint32_t variants = 6 * uint32_t(counts.size());
    auto job = renderer.materialPipelines().request(&scene, material, request(7, 3, countBits));
    ASSERT_TRUE(job);
    const SVMaterialPipelineInfo info = waitForJob(job);
    EXPECT_EQ(info.state, 1u) << info.firstErrorMessage;
    EXPECT_EQ(info.variantCount, variants);
    EXPECT_EQ(info.completedCount, variants);
    EXPECT_EQ(info.shaderVersion, 3u);
    EXPECT_STREQ(info.shaderId, "game.surface");

    std::vector<PipelineStateKey> expected;
    // These loops must nest in the same order as the job's variants, since the two lists are
    // compared index by index.
    for (uint8_t kind = 0; kind < 3; ++kind)
        for (uint8_t hdr = 0; hdr < 2; ++hdr)
            for (uint8_t samples : counts) {
                PipelineStateKey key = projectKey(definition, samples, hdr);
                key.skinned = kind == 1;
                key.instanced = kind == 2;
                key.featureBits = 0x40;
                key.vertexEffects = kind == 1 ? 0 : 1;
                expected.push_back(key);
            }
    {
        std::lock_guard lock(job->mutex);
        ASSERT_EQ(job->variants.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(job->variants[i].key, expected[i]);
            EXPECT_TRUE(job->variants[i].build.pipeline);
        }
    }

    // The frame adopts a finished variant without compiling it again.
    EXPECT_NE(renderer.materialPipelines().getPipelineState(expected[4]), nullptr);
    // A count of zero proves that the lookup above took the worker's pipeline; a compile on the
    // calling thread would have raised it.
    EXPECT_EQ(renderer.materialPipelines().getSynchronousProjectCompiles(), 0u);

    SVMaterialPipelineInfo polled;
    EXPECT_TRUE(renderer.materialPipelines().poll(job, &polled));
    // The polled record starts uninitialised, so a byte-for-byte match also requires poll to fill
    // all of it.
    EXPECT_EQ(std::memcmp(&polled, &info, sizeof(info)), 0);
    for (const PipelineStateKey& key : expected)
        EXPECT_EQ(renderer.materialPipelines().pipelineCache().count(key), 1u);

    // Asking again finds every variant cached: finished at once.
    auto again = renderer.materialPipelines().request(&scene, material, request(7, 3, countBits));
    ASSERT_TRUE(again);
    // There is no wait here: the new job must already be in state 1 when request returns, with its
    // variants filled from the cache.
    std::lock_guard lock(again->mutex);
    EXPECT_EQ(again->info.state, 1u);
    EXPECT_EQ(again->info.completedCount, variants);
    EXPECT_EQ(again->variants.size(), size_t(variants));
}

// A failed build must show up both in the job's record and in the failure cache under the
// variant's key, with the same code. A bank that cannot be opened gives 1, and a function that
// reads a buffer outside the material contract gives 2.
TEST_F(MaterialPipelineJobs, FailuresReachTheRecordAndTheFailureCache)
{
    const auto broken
        = addDefinition("game.broken", writeBank("broken.bank", "surface", kOffContractFragment), "surface");
    // This path is never written, so loading fails, and the message has to name the file.
    const auto missing = addDefinition("game.missing", (folder / "gone.bank"), "surface");
    struct Case {
        std::shared_ptr<const MaterialShaderDefinition> definition;
        uint32_t firstError;
    };
    for (const Case& c : {Case {broken, 2}, Case {missing, 1}}) {
        SCOPED_TRACE(c.definition->id);
        LogCapture quiet;
        auto job = renderer.materialPipelines().request(&scene, materialFor(*c.definition), request(1, 1, 1));
        ASSERT_TRUE(job);
        const SVMaterialPipelineInfo info = waitForJob(job);
        EXPECT_EQ(info.state, 2u);
        EXPECT_EQ(info.failedCount, 1u);
        EXPECT_EQ(info.firstError, c.firstError);
        if (c.firstError == 1) {
            EXPECT_NE(std::string(info.firstErrorMessage).find("gone.bank"), std::string::npos);
        }
        // waitForJob reads the job directly and does not poll, so the result is published here
        // before the failure cache is read.
        renderer.materialPipelines().publish();
        ASSERT_EQ(renderer.materialPipelines().pipelineFailures().count(projectKey(c.definition)), 1u);
        EXPECT_EQ(renderer.materialPipelines().pipelineFailures().at(projectKey(c.definition)).status,
            c.firstError);
    }
}

// Polling returns false and clears the caller's record for a job that was cancelled, and for one
// dropped by a renderer shutdown.
TEST_F(MaterialPipelineJobs, CancelledAndForeignJobsPollFalseWithAZeroRecord)
{
    auto job = renderer.materialPipelines().request(&scene, material, request(1, 1, 1));
    ASSERT_TRUE(job);
    renderer.materialPipelines().cancel(job);
    SVMaterialPipelineInfo info;
    // The 0xAB fill makes sure the zeros come from poll and were not there beforehand.
    std::memset(&info, 0xAB, sizeof(info));
    EXPECT_FALSE(renderer.materialPipelines().poll(job, &info));
    EXPECT_TRUE(allZero(info));

    auto live = renderer.materialPipelines().request(&scene, material, request(7, 3, 1));
    ASSERT_TRUE(live);
    const uint64_t generation = renderer.materialPipelines().getPipelineGeneration();
    {
        LogCapture quiet;
        // Shutdown cancels live jobs, forgets them and raises the generation by one. TearDown
        // calls shutdown again afterwards, so a second call has to be harmless.
        renderer.shutdown();
    }
    EXPECT_TRUE(live->cancelled);
    EXPECT_EQ(renderer.materialPipelines().getPipelineGeneration(), generation + 1);
    EXPECT_EQ(renderer.materialPipelines().jobCount(), 0u);
    std::memset(&info, 0xAB, sizeof(info));
    EXPECT_FALSE(renderer.materialPipelines().poll(live, &info));
    EXPECT_TRUE(allZero(info));
}

// The limit counts jobs that callers still hold, finished or not. Sixteen held jobs make the next
// request return null.
TEST_F(MaterialPipelineJobs, TracksAtMostSixteenJobs)
{
    // Cache the variant first so every job finishes at once.
    ASSERT_TRUE(renderer.materialPipelines().prepareProjectMaterial(&scene, material, false, false));
    EXPECT_EQ(renderer.materialPipelines().getSynchronousProjectCompiles(), 1u);
    std::vector<std::shared_ptr<MaterialPipelineJob>> jobs;
    for (size_t i = 0; i < kMaxMaterialPipelineJobs; ++i) {
        jobs.push_back(renderer.materialPipelines().request(&scene, material, request(1, 1, 1)));
        ASSERT_TRUE(jobs.back());
        EXPECT_EQ(jobs.back()->info.state, 1u);
    }
    EXPECT_EQ(renderer.materialPipelines().request(&scene, material, request(1, 1, 1)), nullptr);
    // Releasing the last reference to one job frees its slot at once, with no cancel call.
    jobs.pop_back();
    EXPECT_NE(renderer.materialPipelines().request(&scene, material, request(1, 1, 1)), nullptr);
}

// Skinned and instanced each work alone but not together.
TEST_F(MaterialPipelineJobs, PrepareProjectMaterialBuildsEachMeshKind)
{
    struct Case {
        bool skinned, instanced, prepared;
    };
    for (const Case& c : {Case {false, false, true}, Case {true, false, true}, Case {false, true, true},
             Case {true, true, false}}) {
        SCOPED_TRACE(testing::Message() << c.skinned << c.instanced);
        LogCapture quiet;
        EXPECT_EQ(
            renderer.materialPipelines().prepareProjectMaterial(&scene, material, c.skinned, c.instanced),
            c.prepared);
    }
    // The refused combination is counted as well: 3 prepared variants plus 1 failed attempt = 4.
    EXPECT_EQ(renderer.materialPipelines().getSynchronousProjectCompiles(), 4u);
}

// Renders with a probe shader to read back what bindProjectCoverage binds. Only a cutout material
// with a project shader gets live coverage values; others get zeros and a white texture, so the
// shader still has valid inputs.
TEST_F(MaterialPipelineJobs, CoverageBindingsForDepthOnlyPasses)
{
    // A probe fragment function shows what was bound: red = the albedo-texture flag, green = coverage
    // on, blue = the bound texture's red, alpha = the alpha cutoff.
    const std::string probe = R"(#version 450
#pragma sv_sampler(coverageTexture, 0)
layout(location = 0) out vec4 o_color;
layout(std140, binding = 28) uniform Coverage {
    vec4 tilingOffset;
    vec4 values;
} u_coverage;
layout(binding = 8) uniform sampler2D coverageTexture;
void main()
{
    vec4 v = u_coverage.values;
    o_color = vec4(v.z, v.w, texture(coverageTexture, vec2(0.5)).r, v.y);
}
)";
    std::string error;
    auto bank = renderer.getDevice()->newLibraryWithFile(writeBank("probe.bank", "probe", probe), &error);
    ASSERT_TRUE(bank) << error;
    PipelineStateKey key;
    key.sampleCount = 1;
    // The key has no project definition. The descriptor is kept as built for it, with the engine's
    // vertex function and the probe put in as the fragment function.
    GPU::RenderPipelineDescriptor desc = materialPipelineDescriptor(key);
    desc.vertexFunction = renderer.getShaderLibrary()->newFunction("vertex_main", {}, &error);
    desc.fragmentFunction = bank->newFunction("probe");
    const auto pipeline = renderer.getDevice()->newRenderPipelineState(desc, &error);
    ASSERT_TRUE(pipeline) << error;

    auto cutout = materialFor(*definition);
    cutout->renderMode = Material::kCutout;
    cutout->alphaCutoff = 0.25f;
    // Copied from the cutout, so the texture is the only difference. Black has red 0, which tells
    // it apart from the white fallback.
    auto textured = std::make_shared<Material>(*cutout);
    textured->albedoTexture = renderer.defaults().blackTexture();
    auto opaque = materialFor(*definition);
    // A non-zero cutoff on an opaque material shows that it is ignored: the expected alpha is
    // still 0.
    opaque->alphaCutoff = 0.25f;
    auto plain = std::make_shared<Material>("Plain");
    plain->renderMode = Material::kCutout;

    struct Case {
        const char* what;
        std::shared_ptr<Material> material;
        std::array<uint8_t, 4> bgra;
    };
    // Texels come back as BGRA, so the order is texture red, coverage on, texture flag, cutoff.
    // For the first case: white gives 255, coverage 255, no texture 0, and the cutoff 0.25 x 255 =
    // 63.75, stored as 64.
    const Case cases[] = {
        {"cutout without texture: white, coverage on", cutout, {255, 255, 0, 64}},
        {"cutout with its albedo texture", textured, {0, 255, 255, 64}},
        {"opaque project material: zeros and white", opaque, {255, 0, 0, 0}},
        {"no project shader: zeros and white", plain, {255, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bool bound = false;
        const auto texel = drawOnce(pipeline, [&](GPU::RenderCommandEncoder& encoder) {
            // The callback runs before the draw call, so the bindings are in place for it. The
            // result must be true even where only zeros are bound.
            bound = renderer.materialPipelines().bindProjectCoverage(encoder, c.material, 8);
        });
        EXPECT_TRUE(bound);
        for (size_t i = 0; i < 4; ++i)
            EXPECT_NEAR(texel[i], c.bgra[i], 1) << "byte " << i;
    }
    EXPECT_NE(renderer.materialPipelines().projectCoverageSampler(), nullptr);
}

} // namespace
