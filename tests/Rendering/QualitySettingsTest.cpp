/*
 * Checks how a requested quality record becomes the record the renderer keeps and the GPU state
 * built from it. One table of requests and expected results is run twice, on renderers without a
 * device and on a fixture renderer that has one. Snapshots of pointers, sizes and history flags
 * taken around an apply then show whether it redid more than the changed setting needs. The
 * remaining tests cover the texture tier preload, a refused shadow atlas, and texture prewarm
 * leases, whose end times are read against the static unscaled clock.
 */
#include "Rendering/Renderer.h"

#include "Core/Log.h"
#include "Core/Time.h"
#include "Rendering/GPU/Device.h"
#include "Rendering/GPU/SamplerState.h"
#include "Rendering/GPU/Texture.h"
#include "Rendering/LightingSystem.h"
#include "Rendering/RendererQuality.h"
#include "Rendering/Shadows/ShadowRenderPass.h"
#include "Rendering/Textures/TextureLoader.h"
#include "Runtime/Engine.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"
#include "Support/Quietly.h"

#include "RendererFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace Solvarin;
using Pool = Renderer::RenderTargetPool;

namespace {

// Pools whose records get marked, snapshotted and checked below. A pool missing from this list
// would be neither marked nor compared, so a wrong reset of it would pass unnoticed.
constexpr Pool kPools[] = {Pool::Scene, Pool::Game, Pool::Preview, Pool::Sensor};

// Starts from a default-constructed record, so a table row states just the fields it cares about
// and follows the defaults for the rest. The edit is called unconditionally and must not be an
// empty function.
SceneQualitySettings record(const std::function<void(SceneQualitySettings&)>& edit)
{
    SceneQualitySettings q;
    edit(q);
    return q;
}

// Compares field by field with EXPECT, so one run reports each differing field. A field added to
// the settings needs its own line here, or the table cannot notice a wrong value in it. The two
// float fields allow for rounding.
void expectSameRecord(const SceneQualitySettings& actual, const SceneQualitySettings& expected)
{
    EXPECT_EQ(actual.overrideProject, expected.overrideProject);
    EXPECT_EQ(actual.realtimeShadows, expected.realtimeShadows);
    EXPECT_EQ(actual.shadowQuality, expected.shadowQuality);
    EXPECT_EQ(actual.shadowResolution, expected.shadowResolution);
    EXPECT_EQ(actual.msaaSamples, expected.msaaSamples);
    EXPECT_EQ(actual.anisotropy, expected.anisotropy);
    EXPECT_FLOAT_EQ(actual.renderScale, expected.renderScale);
    EXPECT_FLOAT_EQ(actual.lodBias, expected.lodBias);
    EXPECT_EQ(actual.textureQuality, expected.textureQuality);
    EXPECT_EQ(actual.upscaler, expected.upscaler);
}

// One request with the record it should leave behind. The atlas edge is twice the kept shadow
// resolution, limited to 8192: 257 gives 514, while 4097 would give 8194 and gets 8192. That edge
// is checked with a device; without one the size stays 0.
struct DerivedCase {
    const char* name;
    bool authoring;
    SceneQualitySettings request;
    SceneQualitySettings expected;
    uint32_t atlas;
};

// What the renderer keeps of a request, as a device that takes any sample count up to 8 would have it.
// Authoring-mode expectations start from the capped defaults.
std::vector<DerivedCase> derivedCases()
{
    // Applies the row's edit last, so a row can replace a capped value: the 0.74 render scale row
    // overwrites the 0.75 set here. Capturing the edit by reference works because record() runs
    // the inner lambda before it returns.
    const auto authored = [](const std::function<void(SceneQualitySettings&)>& edit) {
        return record([&](SceneQualitySettings& q) {
            // These three are upper limits, not fixed values: a texture quality of 3 comes back as
            // 1, but 0 stays 0, and a render scale of 0.74 is kept while 1.5 becomes 0.75.
            q.shadowQuality = 1;
            q.renderScale = 0.75f;
            q.textureQuality = 1;
            edit(q);
        });
    };
    using Q = SceneQualitySettings&;
    // Rows sit on both sides of a limit where they can. Shadow resolution 255 is raised to 256 and
    // 257 is kept; 4097 is kept although its atlas is cut to 8192, and 8193 is itself cut to 8192.
    // Row names appear in failure traces, so they should stay distinct.
    return {
        {"defaults", false, {}, {}, 2048},
        {"shadowResolution 100", false, record([](Q q) { q.shadowResolution = 100; }),
            record([](Q q) { q.shadowResolution = 256; }), 512},
        {"shadowResolution 255", false, record([](Q q) { q.shadowResolution = 255; }),
            record([](Q q) { q.shadowResolution = 256; }), 512},
        {"shadowResolution 257", false, record([](Q q) { q.shadowResolution = 257; }),
            record([](Q q) { q.shadowResolution = 257; }), 514},
        {"shadowResolution 2049", false, record([](Q q) { q.shadowResolution = 2049; }),
            record([](Q q) { q.shadowResolution = 2049; }), 4098},
        {"shadowResolution 3000", false, record([](Q q) { q.shadowResolution = 3000; }),
            record([](Q q) { q.shadowResolution = 3000; }), 6000},
        {"shadowResolution 4097", false, record([](Q q) { q.shadowResolution = 4097; }),
            record([](Q q) { q.shadowResolution = 4097; }), 8192},
        {"shadowResolution 6000", false, record([](Q q) { q.shadowResolution = 6000; }),
            record([](Q q) { q.shadowResolution = 6000; }), 8192},
        {"shadowResolution 8193", false, record([](Q q) { q.shadowResolution = 8193; }),
            record([](Q q) { q.shadowResolution = 8192; }), 8192},
        {"shadowResolution 20000", false, record([](Q q) { q.shadowResolution = 20000; }),
            record([](Q q) { q.shadowResolution = 8192; }), 8192},
        {"msaaSamples 0", false, record([](Q q) { q.msaaSamples = 0; }), {}, 2048},
        {"msaaSamples 9", false, record([](Q q) { q.msaaSamples = 9; }),
            record([](Q q) { q.msaaSamples = 8; }), 2048},
        {"msaaSamples 16", false, record([](Q q) { q.msaaSamples = 16; }),
            record([](Q q) { q.msaaSamples = 8; }), 2048},
        {"renderScale 0.3", false, record([](Q q) { q.renderScale = 0.3f; }),
            record([](Q q) { q.renderScale = 0.5f; }), 2048},
        {"renderScale 0.49", false, record([](Q q) { q.renderScale = 0.49f; }),
            record([](Q q) { q.renderScale = 0.5f; }), 2048},
        {"renderScale 2.01", false, record([](Q q) { q.renderScale = 2.01f; }),
            record([](Q q) { q.renderScale = 2.0f; }), 2048},
        {"anisotropy 0", false, record([](Q q) { q.anisotropy = 0; }), record([](Q q) { q.anisotropy = 1; }),
            2048},
        {"anisotropy 17", false, record([](Q q) { q.anisotropy = 17; }),
            record([](Q q) { q.anisotropy = 16; }), 2048},
        {"textureQuality -1", false, record([](Q q) { q.textureQuality = -1; }),
            record([](Q q) { q.textureQuality = 0; }), 2048},
        {"textureQuality 4", false, record([](Q q) { q.textureQuality = 4; }),
            record([](Q q) { q.textureQuality = 3; }), 2048},
        {"pass-through fields", false, record([](Q q) {
             // Outside authoring mode these come back untouched, the negative LOD bias included.
             // The authoring rows show the contrast: there shadow quality is capped at 1 and
             // upscaler 2 falls back to the default.
             q.overrideProject = true;
             q.realtimeShadows = false;
             q.shadowQuality = 3;
             q.lodBias = -0.5f;
             q.upscaler = 2;
         }),
            record([](Q q) {
                q.overrideProject = true;
                q.realtimeShadows = false;
                q.shadowQuality = 3;
                q.lodBias = -0.5f;
                q.upscaler = 2;
            }),
            2048},
        {"authoring defaults", true, {}, authored([](Q) {}), 2048},
        {"authoring shadowResolution 3000", true, record([](Q q) { q.shadowResolution = 3000; }),
            authored([](Q q) { q.shadowResolution = 1024; }), 2048},
        {"authoring shadowResolution 1023", true, record([](Q q) { q.shadowResolution = 1023; }),
            authored([](Q q) { q.shadowResolution = 1023; }), 2046},
        {"authoring shadowResolution 1025", true, record([](Q q) { q.shadowResolution = 1025; }),
            authored([](Q q) { q.shadowResolution = 1024; }), 2048},
        {"authoring msaaSamples 4", true, record([](Q q) { q.msaaSamples = 4; }), authored([](Q) {}), 2048},
        {"authoring renderScale 1.5", true, record([](Q q) { q.renderScale = 1.5f; }), authored([](Q) {}),
            2048},
        {"authoring renderScale 0.74", true, record([](Q q) { q.renderScale = 0.74f; }),
            authored([](Q q) { q.renderScale = 0.74f; }), 2048},
        {"authoring textureQuality 0", true, record([](Q q) { q.textureQuality = 0; }),
            authored([](Q q) { q.textureQuality = 0; }), 2048},
        {"authoring textureQuality 3", true, record([](Q q) { q.textureQuality = 3; }), authored([](Q) {}),
            2048},
        {"authoring upscaler 2", true, record([](Q q) { q.upscaler = 2; }), authored([](Q) {}), 2048},
        {"authoring shadowQuality 0", true, record([](Q q) { q.shadowQuality = 0; }),
            authored([](Q q) { q.shadowQuality = 0; }), 2048},
    };
}

// Uses the renderer supplied by RendererFixture, which has the device, shadow pass, lighting
// system and texture loader these tests reach through.
class QualitySettingsGpuTest : public RendererFixture {
protected:
    // Sizes the live targets and marks every record's history valid, so a reset shows.
    void makeTargetsWithHistory()
    {
        // The nonzero size matters as much as the flags: a reset drops the render size to 0, which
        // could not be told apart from targets that were never sized.
        renderer.resize(64, 48);
        for (Pool pool : kPools) {
            renderer.renderTargets().record(pool).cameraHistoryValid = true;
            renderer.renderTargets().record(pool).fogHistoryValid = true;
        }
    }
};

// What a reset would change, taken before and compared after an apply.
struct TargetSnapshot {
    // Reads state without changing it, so it can be taken at any point between applies. The shadow
    // pass and texture loader must exist, since both are dereferenced here.
    explicit TargetSnapshot(Renderer& r)
        : sampler(r.defaults().materialSampler())
        , color(r.renderTargets().live().colorTexture.get())
        , atlas(r.getShadowRenderPass()->atlasTexture())
        , width(r.renderTargets().renderWidth())
        , height(r.renderTargets().renderHeight())
        , samples(r.renderTargets().sampleCount())
        , tier(r.getTextureLoader()->textureQuality())
    {
        // One entry per pool, in kPools order, true when both flags are set. Losing either flag
        // turns the entry false, but an entry that starts false cannot show a reset, so mark the
        // histories before taking the first snapshot.
        for (Pool pool : kPools)
            history.push_back(r.renderTargets().record(pool).cameraHistoryValid
                && r.renderTargets().record(pool).fogHistoryValid);
    }

    // Held for identity alone: the pointers are compared, never dereferenced, and own nothing. A
    // different address means the object was rebuilt.
    const void* sampler;
    const void* color;
    const void* atlas;
    uint32_t width, height, samples;
    int tier;
    std::vector<bool> history;
};

// Takes a second snapshot of the same renderer and compares the two. The earlier one is left
// unchanged, so a single snapshot can serve for several applies in a row.
void expectNothingReset(Renderer& renderer, const TargetSnapshot& before)
{
    const TargetSnapshot after(renderer);
    EXPECT_EQ(after.sampler, before.sampler);
    EXPECT_EQ(after.color, before.color);
    EXPECT_EQ(after.atlas, before.atlas);
    EXPECT_EQ(after.width, before.width);
    EXPECT_EQ(after.height, before.height);
    EXPECT_EQ(after.samples, before.samples);
    EXPECT_EQ(after.tier, before.tier);
    EXPECT_EQ(after.history, before.history);
}

// Starts the unscaled clock at 100 s and puts it back afterwards.
class PrewarmTest : public ::testing::Test {
protected:
    // A round start keeps the expected lease ends easy to read: a 5 second lease ends at 105.
    void SetUp() override { Time::s_UnscaledTime = 100.0f; }
    // The clock is static and shared by the whole process, so a value left behind would leak into
    // tests that run later.
    void TearDown() override { Time::s_UnscaledTime = savedTime; }

    // Gives the time at which the entity's lease ends, looked up by its UUID string, or -1 if it
    // has none. The clock starts at 100 here, so no real end time can be mistaken for -1.
    float lease(const Renderer& r, const Entity* e) const
    {
        const auto& leases = r.quality().getPrewarmLeases();
        const auto found = leases.find(e->getUUIDString());
        return found == leases.end() ? -1.0f : found->second;
    }

    // Initialised when the fixture is constructed, which GoogleTest does before calling SetUp, so
    // it holds the value from before the clock is set to 100.
    float savedTime = Time::s_UnscaledTime;
    Renderer renderer;
    Scene scene {"Prewarm"};
};

// Each row gets a new Renderer, so nothing carries over from the row before. Authoring mode is set
// ahead of the apply because its caps are taken while the request is applied.
TEST(QualitySettings, DerivedValuesClampsAndAuthoringCapsWithoutADevice)
{
    for (const DerivedCase& c : derivedCases()) {
        SCOPED_TRACE(c.name);
        Renderer renderer;
        renderer.setAuthoringMode(c.authoring);
        renderer.quality().apply(c.request);
        expectSameRecord(renderer.quality().settings(), c.expected);
        // Without a device only the record is stored: no atlas, no target change.
        EXPECT_EQ(renderer.quality().getShadowAtlasSize(), 0u);
        // The record and the targets part ways here: the row asking for 16 samples stores 8, yet
        // the targets stay at 1.
        EXPECT_EQ(renderer.renderTargets().sampleCount(), 1u);
    }
}

// One renderer goes through the whole table, so each apply starts from the state the previous row
// left. Authoring mode is therefore set again for each row, whichever way it goes.
TEST_F(QualitySettingsGpuTest, DerivedValuesReachTheAtlasAndTheDeviceDecidesTheSampleCount)
{
    // The atlas textures are not what this table is about: refusing them keeps 8192-texel atlases cheap.
    GPU::FaultInjector faults;
    // Refuses textures of any size and lets other kinds of allocation through. The atlas size can
    // still be checked because it is stored even when its texture could not be created.
    faults.failAllocation
        = [](GPU::AllocationKind kind, size_t) { return kind == GPU::AllocationKind::Texture; };
    renderer.getDevice()->setFaultInjector(faults);
    for (const DerivedCase& c : derivedCases()) {
        SCOPED_TRACE(c.name);
        renderer.setAuthoringMode(c.authoring);
        LogCapture log;
        renderer.quality().apply(c.request);
        SceneQualitySettings expected = c.expected;
        // The table assumes a device with 8 samples, so the expected count goes through the
        // device's own choice first. On a device that stops at 4, a row expecting 8 is compared
        // with 4, both in the record and in the targets.
        expected.msaaSamples
            = static_cast<int32_t>(renderer.renderTargets().resolveSampleCount(c.expected.msaaSamples));
        expectSameRecord(renderer.quality().settings(), expected);
        EXPECT_EQ(renderer.quality().getShadowAtlasSize(), c.atlas);
        EXPECT_EQ(renderer.getLightingSystem()->shadowAtlas().size, c.atlas);
        EXPECT_EQ(renderer.getLightingSystem()->shadowAtlas().layers, 1u);
        EXPECT_EQ(renderer.renderTargets().sampleCount(), static_cast<uint32_t>(expected.msaaSamples));
    }
    // An empty injector ends the refusals.
    renderer.getDevice()->setFaultInjector({});
    // llvmpipe offers 1, 2 and 4 samples: a request for 16 asks for 8 and gets the largest the device has.
    EXPECT_EQ(renderer.renderTargets().resolveSampleCount(8),
        renderer.getDevice()->supportsTextureSampleCount(8) ? 8u : 4u);
}

// The blocks share one settings object and build on each other, so their order matters: the render
// scale and upscaler blocks expect the 4 samples set in the MSAA block.
TEST_F(QualitySettingsGpuTest, OnlyWhatChangedIsRedone)
{
    SceneQualitySettings settings;
    // Settles the stored record first, so that later applies differ from it just by the field
    // being edited.
    renderer.quality().apply(settings);
    makeTargetsWithHistory();
    ASSERT_EQ(renderer.renderTargets().renderWidth(), 64u);

    // The same record again, and a change of LOD bias alone, redo nothing.
    {
        const TargetSnapshot before(renderer);
        renderer.quality().apply(settings);
        expectNothingReset(renderer, before);
        settings.lodBias = 1.5f;
        renderer.quality().apply(settings);
        expectNothingReset(renderer, before);
        EXPECT_FLOAT_EQ(renderer.quality().settings().lodBias, 1.5f);
    }

    // An anisotropy outside 1..16 rebuilds the sampler once, not on every apply.
    {
        GPU::SamplerState* old = renderer.defaults().materialSampler();
        // The value is clamped before it is compared with the stored one. 32 is kept as 16, so
        // asking for 32 again, or for 16, finds no change and leaves the sampler alone; 15 is a
        // real change and builds another.
        settings.anisotropy = 32;
        renderer.quality().apply(settings);
        GPU::SamplerState* rebuilt = renderer.defaults().materialSampler();
        EXPECT_NE(rebuilt, old);
        EXPECT_EQ(rebuilt->descriptor().maxAnisotropy, 16u);
        const TargetSnapshot before(renderer);
        renderer.quality().apply(settings);
        expectNothingReset(renderer, before);
        settings.anisotropy = 16;
        renderer.quality().apply(settings);
        expectNothingReset(renderer, before);
        settings.anisotropy = 15;
        renderer.quality().apply(settings);
        EXPECT_NE(renderer.defaults().materialSampler(), rebuilt);
        EXPECT_EQ(renderer.defaults().materialSampler()->descriptor().maxAnisotropy, 15u);
    }

    // MSAA: new sample count, size zero, every record's history reset; the sensor record keeps 1 sample.
    {
        settings.msaaSamples = 4;
        renderer.quality().apply(settings);
        EXPECT_EQ(renderer.renderTargets().sampleCount(), 4u);
        EXPECT_EQ(renderer.renderTargets().renderWidth(), 0u);
        EXPECT_EQ(renderer.renderTargets().renderHeight(), 0u);
        for (Pool pool : kPools) {
            SCOPED_TRACE(static_cast<int>(pool));
            const RenderTargetState& state = renderer.renderTargets().record(pool);
            // The sensor record's sample count ignores the MSAA setting, but its size and
            // histories are reset with the others.
            EXPECT_EQ(state.sampleCount, pool == Pool::Sensor ? 1u : 4u);
            EXPECT_FALSE(state.cameraHistoryValid);
            EXPECT_FALSE(state.fogHistoryValid);
            EXPECT_EQ(state.renderWidth, 0u);
        }
        // The targets have to be sized again after the reset. Marking the histories again also
        // gives the next snapshot something to lose.
        makeTargetsWithHistory();
        EXPECT_EQ(renderer.renderTargets().renderWidth(), 64u);
        EXPECT_NE(renderer.renderTargets().live().msaaColorTexture, nullptr);
        const TargetSnapshot before(renderer);
        renderer.quality().apply(settings);
        expectNothingReset(renderer, before);
    }

    // Render scale: a move of up to 0.001 is no change, just past it resets size and history.
    {
        // The small step triggers no reset, yet the new value is still stored.
        settings.renderScale = 1.0009f;
        TargetSnapshot before(renderer);
        renderer.quality().apply(settings);
        expectNothingReset(renderer, before);
        EXPECT_FLOAT_EQ(renderer.quality().settings().renderScale, 1.0009f);
        // Past the threshold whichever way it is measured: 0.0011 from the 1.0009 just stored, or
        // 0.0020 from 1.0.
        settings.renderScale = 1.0020f;
        renderer.quality().apply(settings);
        EXPECT_EQ(renderer.renderTargets().renderWidth(), 0u);
        EXPECT_EQ(renderer.renderTargets().sampleCount(), 4u);
        EXPECT_FALSE(renderer.renderTargets().record(Pool::Game).cameraHistoryValid);
    }

    // The upscaler resets history (the upscaler's first) but not the sample count.
    {
        // The scale change above cleared sizes and histories. Without setting them again, the
        // checks below would pass even if the upscaler change reset nothing.
        makeTargetsWithHistory();
        // Set by hand because makeTargetsWithHistory() does not touch this flag.
        renderer.renderTargets().live().metalFXHistoryValid = true;
        settings.upscaler = 1;
        renderer.quality().apply(settings);
        EXPECT_FALSE(renderer.renderTargets().live().metalFXHistoryValid);
        EXPECT_FALSE(renderer.renderTargets().record(Pool::Preview).cameraHistoryValid);
        EXPECT_EQ(renderer.renderTargets().sampleCount(), 4u);
    }
}

TEST_F(QualitySettingsGpuTest, TexturePreloadWinsOverTheSceneUntilItEnds)
{
    TextureLoader& loader = *renderer.getTextureLoader();
    SceneQualitySettings settings;
    settings.textureQuality = 3;
    renderer.quality().apply(settings);
    EXPECT_EQ(loader.textureQuality(), 3);

    // Takes effect at once, in both the record and the loader, without an apply. While it runs,
    // applying a request for tier 3 still leaves tier 0.
    renderer.quality().beginTextureQualityPreload(0);
    EXPECT_EQ(renderer.quality().getTextureQualityPreloadTier(), 0);
    EXPECT_EQ(renderer.quality().settings().textureQuality, 0);
    EXPECT_EQ(loader.textureQuality(), 0);
    renderer.quality().apply(settings);
    EXPECT_EQ(renderer.quality().settings().textureQuality, 0);
    EXPECT_EQ(loader.textureQuality(), 0);

    // Ending keeps the tier in effect until the next apply.
    renderer.quality().endTextureQualityPreload();
    // -1 means that no preload is running; it cannot clash with a tier, as those are clamped to 0
    // through 3.
    EXPECT_EQ(renderer.quality().getTextureQualityPreloadTier(), -1);
    EXPECT_EQ(renderer.quality().settings().textureQuality, 0);
    renderer.quality().apply(settings);
    EXPECT_EQ(renderer.quality().settings().textureQuality, 3);
    EXPECT_EQ(loader.textureQuality(), 3);

    struct Case {
        // Requests are clamped to 0 through 3. No end call comes between the rows, so each begin
        // replaces the preload already running, and the last one is still active when the
        // authoring checks start.
        int request, tier;
    } clamps[] = {{-1, 0}, {4, 3}, {2, 2}};
    for (const Case& c : clamps) {
        SCOPED_TRACE(c.request);
        renderer.quality().beginTextureQualityPreload(c.request);
        EXPECT_EQ(renderer.quality().getTextureQualityPreloadTier(), c.tier);
        EXPECT_EQ(loader.textureQuality(), c.tier);
    }

    // In authoring mode a running preload still decides between tier 0 and 1.
    renderer.setAuthoringMode(true);
    renderer.quality().beginTextureQualityPreload(0);
    // The settings still ask for tier 3. The preload replaces that request and the authoring cap
    // of 1 is applied to the result: preload 0 gives 0, and preload 2 gives 1.
    renderer.quality().apply(settings);
    EXPECT_EQ(renderer.quality().settings().textureQuality, 0);
    renderer.quality().beginTextureQualityPreload(2);
    renderer.quality().apply(settings);
    EXPECT_EQ(renderer.quality().settings().textureQuality, 1);
    renderer.quality().endTextureQualityPreload();
}

TEST_F(QualitySettingsGpuTest, AtlasChangesReinitialiseTheShadowPassAndReportAFailure)
{
    // The reference is held across every apply below, so the test relies on the pass object
    // staying in place while its atlas texture is replaced.
    const ShadowRenderPass& pass = *renderer.getShadowRenderPass();
    SceneQualitySettings settings;
    settings.shadowResolution = 300;
    renderer.quality().apply(settings);
    // An ASSERT, because the texture is dereferenced a few lines down.
    ASSERT_NE(pass.atlasTexture(), nullptr);
    EXPECT_EQ(pass.atlasSize(), 600u);
    EXPECT_EQ(pass.atlasLayers(), 1u);
    EXPECT_EQ(pass.atlasTexture()->width(), 600u);
    EXPECT_EQ(renderer.quality().getShadowAtlasSize(), 600u);

    // A device that refuses the new atlas: the warning follows the pass's own line, and the lighting system
    // and the stored size take the new size all the same.
    GPU::FaultInjector faults;
    // Refuses by exact byte count, at 2 bytes per texel: 980,000 bytes for a 700 atlas and
    // 134,217,728 for an 8192 one. Other textures are still created. If the atlas's texel size or
    // layer count changes, these numbers must follow or the refusal will no longer hit.
    faults.failAllocation = [](GPU::AllocationKind kind, size_t bytes) {
        return kind == GPU::AllocationKind::Texture && (bytes == 700u * 700 * 2 || bytes == 8192u * 8192 * 2);
    };
    renderer.getDevice()->setFaultInjector(faults);
    // Doubles to 700, one of the two refused sizes.
    settings.shadowResolution = 350;
    {
        LogCapture log;
        renderer.quality().apply(settings);
        // Compares the whole error text, so an extra line or a different order fails as well.
        EXPECT_EQ(log.errors(),
            "Failed to create shadow atlas texture\nWarning: ShadowRenderPass failed to reinitialize\n");
    }
    EXPECT_EQ(pass.atlasTexture(), nullptr);
    EXPECT_EQ(renderer.quality().getShadowAtlasSize(), 700u);
    EXPECT_EQ(renderer.getLightingSystem()->shadowAtlas().size, 700u);

    // Unchanged resolution and atlas: no new attempt. A new resolution with the same 8192 atlas: one.
    struct Case {
        // 5000 and 4500 both double past the limit and share an 8192 atlas, but moving from one to
        // the other still reinitialises the pass because the resolution differs. Repeating 350 or
        // 4500 does not, so a failed atlas is not retried until the settings change.
        int resolution;
        bool attempt;
    } cases[] = {{350, false}, {5000, true}, {4500, true}, {4500, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.resolution);
        settings.shadowResolution = c.resolution;
        // A new capture for each row, so the search below cannot find a warning left by an earlier
        // apply.
        LogCapture log;
        renderer.quality().apply(settings);
        EXPECT_EQ(
            log.errors().find("Warning: ShadowRenderPass failed to reinitialize\n") != std::string::npos,
            c.attempt);
    }

    // With the refusal lifted, a changed resolution is enough to recover from the failed atlas:
    // 300 gives a 600 texture again.
    renderer.getDevice()->setFaultInjector({});
    settings.shadowResolution = 300;
    renderer.quality().apply(settings);
    ASSERT_NE(pass.atlasTexture(), nullptr);
    EXPECT_EQ(pass.atlasTexture()->width(), 600u);
}

TEST_F(PrewarmTest, LeasesCoverTheSubtreeAndClampTheirLength)
{
    Entity* root = scene.createEntity("Root");
    Entity* child = scene.createEntity("Child");
    child->getTransform()->setParent(root->getTransform());
    // Sits two levels below the root and is created with state false, yet still gets a lease: the
    // walk goes past direct children and does not skip entities by that state.
    Entity* hidden = scene.createEntityWithState("Hidden", false);
    hidden->getTransform()->setParent(child->getTransform());
    Entity* outside = scene.createEntity("Outside");

    // A length of 0 is raised to 0.1 seconds, hence the end at 100.1.
    renderer.quality().prewarmEntityTextures(root, 0.0f);
    EXPECT_EQ(renderer.quality().getPrewarmScene(), &scene);
    EXPECT_EQ(renderer.quality().getPrewarmLeases().size(), 3u);
    for (const Entity* e : {root, child, hidden})
        EXPECT_FLOAT_EQ(lease(renderer, e), 100.1f) << e->getName();
    EXPECT_EQ(lease(renderer, outside), -1.0f);

    // A later lease on part of the subtree extends it; a shorter one never shortens a lease.
    renderer.quality().prewarmEntityTextures(child, 60.0f);
    // Leasing the child does not reach up to its parent. The 60 seconds asked for are cut to 15,
    // so the child and the entity below it end at 115.
    EXPECT_FLOAT_EQ(lease(renderer, root), 100.1f);
    EXPECT_FLOAT_EQ(lease(renderer, child), 115.0f);
    EXPECT_FLOAT_EQ(lease(renderer, hidden), 115.0f);
    // The root's lease has run out by now, so it is renewed to 101 + 1 = 102. The child keeps 115,
    // since the later of the two ends wins.
    Time::s_UnscaledTime = 101.0f;
    renderer.quality().prewarmEntityTextures(root, 1.0f);
    EXPECT_FLOAT_EQ(lease(renderer, root), 102.0f);
    EXPECT_FLOAT_EQ(lease(renderer, child), 115.0f);

    // Lengths are clamped to 0.1 through 15 seconds, negative ones included. The clock still
    // stands at 101, which is the base for the expected ends.
    struct Case {
        float seconds, length;
    } lengths[] = {{0.0f, 0.1f}, {0.09f, 0.1f}, {0.11f, 0.11f}, {-5.0f, 0.1f}, {14.9f, 14.9f}, {15.1f, 15.0f},
        {60.0f, 15.0f}};
    for (const Case& c : lengths) {
        SCOPED_TRACE(c.seconds);
        // Needs its own renderer because leases never get shorter: after the 0.11 row, the -5 row
        // would still read 0.11 instead of 0.1.
        Renderer fresh;
        fresh.quality().prewarmEntityTextures(outside, c.seconds);
        EXPECT_FLOAT_EQ(lease(fresh, outside), 101.0f + c.length);
    }

    // A null entity is ignored and the existing leases stay. The count is still 3 because the
    // outside entity was leased on the other renderers.
    renderer.quality().prewarmEntityTextures(nullptr, 5.0f);
    EXPECT_EQ(renderer.quality().getPrewarmLeases().size(), 3u);
}

// Leases belong to one scene at a time. Prewarming an entity from a different scene clears the old
// leases before adding the new one, so just the second entity remains.
TEST_F(PrewarmTest, AnotherSceneDropsEveryLease)
{
    Entity* first = scene.createEntity("First");
    renderer.quality().prewarmEntityTextures(first, 5.0f);
    Scene other("Other");
    Entity* second = other.createEntity("Second");
    renderer.quality().prewarmEntityTextures(second, 5.0f);
    EXPECT_EQ(renderer.quality().getPrewarmScene(), &other);
    ASSERT_EQ(renderer.quality().getPrewarmLeases().size(), 1u);
    EXPECT_FLOAT_EQ(lease(renderer, second), 105.0f);
    EXPECT_EQ(lease(renderer, first), -1.0f);
}

TEST_F(PrewarmTest, TheFreeFunctionReachesTheEngineRenderer)
{
    Entity* crate = scene.createEntity("Crate");
    Engine& engine = Engine::getInstance();
    // The engine is a shared instance that may already have a renderer, so the call without one is
    // tried just when that state really holds. Passing here means returning without a crash.
    if (!engine.getRenderer())
        PrewarmEntityTextures(crate, 5.0f); // no renderer: nothing happens

    bool started = false;
    quietly([&] { started = engine.initialize(nullptr, true); });
    ASSERT_TRUE(started);
    // Read after the engine has started instead of assuming 100, so the expected end does not
    // depend on whether startup moves the clock.
    const float now = Time::s_UnscaledTime;
    PrewarmEntityTextures(crate, 5.0f);
    EXPECT_FLOAT_EQ(lease(*engine.getRenderer(), crate), now + 5.0f);
    // The engine instance outlives this test, so what was started here is also shut down here.
    quietly([&] { engine.shutdown(); });
}

} // namespace
