// Reflection and fog blocks, the fog's temporal and light-history tests, and what a frame leaves behind
// when it runs them.
#include "Assets/Images/HdrImage.h"
#include "Core/Math/Quaternion.h"
#include "Rendering/Environment/EnvironmentStage.h"
#include "Rendering/Environment/ProbeVolume.h"
#include "Rendering/Frame/FrameDriver.h"
#include "Rendering/Frame/PostEffects/ReflectionsAndFog.h"
#include "Rendering/GPU/Buffer.h"
#include "Rendering/GPU/CommandBuffer.h"
#include "Rendering/GPU/CommandQueue.h"
#include "Rendering/GPU/Device.h"
#include "Rendering/GPU/RenderCommandEncoder.h"
#include "Rendering/GPU/RenderPipelineState.h"
#include "Rendering/GPU/Texture.h"
#include "Rendering/LightingSystem.h"
#include "Rendering/Lightmaps/StaticLightingStage.h"
#include "Rendering/Materials/Material.h"
#include "Rendering/Meshes/Mesh.h"
#include "Rendering/Pipelines/RendererPipelines.h"
#include "Rendering/Renderer.h"
#include "Rendering/Targets/DefaultGPUObjects.h"
#include "Rendering/Targets/RenderSurfaceLayer.h"
#include "Scene/Components/Cameras/Camera.h"
#include "Scene/Components/Lights/Light.h"
#include "Scene/Components/Meshes/MeshRenderer.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/SceneSettings.h"
#include "Scene/Transform.h"
#include "Support/CapturedLog.h"
#include "Support/NonFinite.h"
#include "Support/ScopedEnv.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace Solvarin;

namespace {

using Solvarin::Testing::kNaN;

/// A started renderer drawing a smooth floor and a cube seen by one camera into a 64 x 36 game view.
struct EffectsFrame {
    // Gives the tests below a complete scene before their own changes. The camera stands a metre
    // up at z = 4 with no rotation, so it looks level along -Z at the cube. Every EffectsFrame has
    // its own renderer and scene, so no fog or reflection history passes from one to the next.
    EffectsFrame()
    {
        // Stays alive until the constructor returns, so it covers the scene setup below as well as
        // the start of the renderer.
        LogCapture quiet;
        // The result is stored because ASSERT macros return from the enclosing function and cannot
        // be used in a constructor. Each test therefore checks started before it renders.
        started = renderer.initialize(nullptr);
        Entity* entity = scene.createEntity("Main Camera");
        camera = entity->addComponent<Camera>();
        entity->getTransform()->setLocalPosition({0.0f, 1.0f, 4.0f});
        auto floor = std::make_shared<Material>("Floor");
        // A perfectly smooth floor mirrors the cube. The reflection tests count those pixels and
        // would have nothing to compare without them.
        floor->roughness = 0.0f;
        addMesh("Floor", Mesh::CreatePlane(10.0f, 10.0f, 1, 1), floor, {0.0f, 0.0f, 0.0f});
        // With a side of 1 and its centre at y = 0.5, the cube stands on the floor. Its top is
        // level with the camera and its front face lies at z = 0.5, which later tests use as a
        // known near point.
        addMesh("Cube", Mesh::CreateCube(1.0f), std::make_shared<Material>("Cube"), {0.0f, 0.5f, 0.0f});
        layer = std::make_shared<RenderSurfaceLayer>();
        layer->setDrawableSize(64, 36);
        // The renderer is handed a raw pointer, so the shared pointer in the layer member is what
        // keeps the surface alive for as long as frames are drawn.
        renderer.setMetalLayer(layer.get());
        renderer.renderTargets().setCurrent(Renderer::RenderTargetPool::Game);
        renderer.setViewportSize(64.0f, 36.0f, true);
    }

    ~EffectsFrame()
    {
        // encoderLabels() leaves its fault injector installed, so it is taken off here before the
        // shutdown.
        renderer.getDevice()->setFaultInjector({});
        LogCapture quiet;
        // Shut down in the body, while the scene and the surface layer still exist. The members
        // are destroyed only after the body has finished.
        renderer.shutdown();
    }

    // Adds a mesh entity at the given position with no scale or rotation. The roof tests reach it
    // straight afterwards through getEntities().back() to scale it, so it has to stay the last
    // entity this helper creates.
    void addMesh(const std::string& name, std::shared_ptr<Mesh> mesh, std::shared_ptr<Material> material,
        const Math::Vector3& position)
    {
        Entity* entity = scene.createEntity(name);
        auto* meshRenderer = entity->addComponent<MeshRenderer>();
        meshRenderer->setMesh(std::move(mesh));
        meshRenderer->setMaterial(std::move(material));
        entity->getTransform()->setLocalPosition(position);
    }

    // Renders with the current options member, so a test can switch to another kind of view
    // between frames by assigning to it.
    void frame() { renderer.renderScene(&scene, camera, options, nullptr); }

    /// Labels of the encoders of one frame, read from the failure report of its command buffer.
    std::vector<std::string> encoderLabels()
    {
        // Both callbacks ignore their argument, so each command buffer that consults them reports
        // the same made-up page fault. The injector stays installed after this method returns, so
        // call it after the frames whose results matter.
        GPU::FaultInjector injector;
        injector.commandBufferFault = [](const GPU::CommandBuffer&) { return GPU::CommandBufferError::PageFault; };
        injector.commandBufferFaultDescription = [](const GPU::CommandBuffer&) { return std::string("test"); };
        renderer.getDevice()->setFaultInjector(injector);
        // Swallows the failure messages that the injected fault provokes.
        LogCapture quiet;
        frame();
        std::vector<std::string> labels;
        // The frame just drawn used the slot before the next one to be filled. Adding kFrameSlots
        // - 1 instead of subtracting 1 keeps the unsigned sum from wrapping at a count of zero.
        // With three slots and four frames submitted, (4 + 2) % 3 = 0, the same slot as 3 % 3.
        const uint32_t slot = (renderer.frameDriver().getSubmittedFrameCount() + Renderer::kFrameSlots - 1)
            % Renderer::kFrameSlots;
        // A slot without a command buffer yields an empty list.
        if (GPU::CommandBuffer* buffer = renderer.frameDriver().getInFlightCommandBuffer(slot)) {
            // The encoder records are read only once the buffer has finished, fault included.
            buffer->waitUntilCompleted();
            for (const auto& info : buffer->encoderInfos())
                labels.push_back(info.label);
        }
        return labels;
    }

    // Members are destroyed in reverse order of declaration, so the renderer goes last, after the
    // layer and the scene it was given.
    Renderer renderer;
    Scene scene {"Effects"};
    // Borrowed from the "Main Camera" entity, which the scene holds.
    Camera* camera = nullptr;
    std::shared_ptr<RenderSurfaceLayer> layer;
    RenderOptions options = RenderOptions::forGameView(false);
    bool started = false;
};

/// A version 3 probe file of one probe over (-2, 0, -3)..(2, 2, 1) with the given ambient cube (+X, -X, +Y, -Y,
/// +Z, -Z; grey when not given) and full weight.
std::string singleProbeFile(const std::array<float, 6>& faces = {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f})
{
    // The file is a 44-byte header (four letters, four integers, six floats) followed by one
    // 240-byte record, 284 bytes in all.
    std::string bytes = "SPRB";
    // Copies exactly four bytes whatever the type of the argument, so only 32-bit values may be
    // passed. That is why the loops below spell out uint32_t and float instead of using auto.
    const auto put = [&bytes](const auto& value) { bytes.append(reinterpret_cast<const char*>(&value), 4); };
    for (const uint32_t v : {3u, 1u, 1u, 1u})
        put(v);
    for (const float v : {-2.0f, 0.0f, -3.0f, 2.0f, 2.0f, 1.0f})
        put(v);
    // Starts as zeros, so fields of the record that are not written below read as zero.
    std::string record(240, '\0');
    for (int face = 0; face < 6; ++face)
        for (int c = 0; c < 3; ++c) {
            // Each face takes 16 bytes, three floats and an unused fourth, and all three channels
            // get the same value, which makes the light grey. The last channel of -Z (face 5)
            // lands at 5 * 16 + 2 * 4 = 88.
            std::memcpy(&record[face * 16 + c * 4], &faces[size_t(face)], 4);
        }
    const float weight = 1.0f;
    // The weight is the float at byte 204, well past the six faces, which end at byte 96.
    std::memcpy(&record[204], &weight, 4);
    return bytes + record;
}

/// Dense fog that scatters light fully, so lights show plainly in the fog volume.
SceneFogSettings& thickVolumetricFog(EffectsFrame& f)
{
    // Returns a reference into the scene's own settings, so callers can go on adjusting the fog
    // before they render.
    SceneFogSettings& fog = f.scene.getSettings().fog;
    fog.enabled = true;
    fog.density = 0.3f;
    fog.volumetricScattering = 1.0f;
    return fog;
}

/// A bright point light with a six-metre reach, a metre up at z = 2.
Light* addBrightLamp(EffectsFrame& f)
{
    // The lamp hangs two metres straight ahead of the camera, and its range takes in the camera
    // itself. It is not marked volumetric here; each test decides that through the returned
    // pointer, which the entity owns.
    Entity* entity = f.scene.createEntity("Lamp");
    entity->getTransform()->setLocalPosition({0.0f, 1.0f, 2.0f});
    Light* lamp = entity->addComponent<Light>();
    lamp->type = Light::Type::Point;
    lamp->range = 6.0f;
    lamp->intensity = 8.0f;
    return lamp;
}

/// The red light summed over the last slice of the fog volume after one frame (all the fog along each ray).
float fogLightAlongTheRays(EffectsFrame& f)
{
    // Draws the frame itself, so the scene must be complete before the call. Frames drawn earlier
    // on the same EffectsFrame may still show in the result through the fog history.
    f.frame();
    const RenderTargetState& targets = f.renderer.renderTargets().live();
    if (!targets.fogVolumeTexture) {
        // A function that returns a value cannot use ASSERT, so each failure is recorded and a
        // zero is returned in its place.
        ADD_FAILURE() << "no fog volume";
        return 0.0f;
    }
    const uint32_t w = targets.fogVolumeTexture->width(), h = targets.fogVolumeTexture->height();
    // The volume holds running sums from the camera outwards, so its last slice alone carries the
    // total for each ray.
    const uint32_t last = targets.fogVolumeTexture->depth() - 1;
    // A texel is four half floats, or 8 bytes. That gives the row pitch of w * 8 and the slice
    // pitch of w * h * 8 used for the read-back.
    std::vector<uint16_t> texels(size_t(w) * h * 4);
    if (!targets.fogVolumeTexture->getBytes(
            texels.data(), w * 8, w * h * 8, GPU::Region {{0, 0, last}, {w, h, 1}}, 0, 0)) {
        ADD_FAILURE() << "no read-back";
        return 0.0f;
    }
    float sum = 0.0f;
    // Steps over whole texels and adds up only the first channel. The result is good for comparing
    // two scenes, not as a brightness in itself.
    for (size_t i = 0; i < texels.size(); i += 4)
        sum += HdrImage::halfToFloat(texels[i]);
    return sum;
}

bool contains(const std::vector<std::string>& labels, const std::string& label)
{
    // Compares whole labels, so part of an encoder's name does not count as a match.
    return std::find(labels.begin(), labels.end(), label) != labels.end();
}

/// Fog enabled without density or scattering, and a volumetric light far off to the side that lights nothing:
/// volumetric lights run (so does the fog apply) while the fog itself adds nothing.
void volumetricLightsWithoutFog(EffectsFrame& f)
{
    // Writes the scene's fog settings outright, so a caller that wants other fog values has to set
    // them after this call.
    SceneFogSettings& fog = f.scene.getSettings().fog;
    fog.enabled = true;
    fog.density = 0.0f;
    fog.volumetricScattering = 0.0f;
    Entity* entity = f.scene.createEntity("Far Lamp");
    // At x = 300 with a reach of one metre, the lamp touches nothing the camera sees. Its
    // volumetric flag is the only thing about it that matters.
    entity->getTransform()->setLocalPosition({300.0f, 0.0f, 0.0f});
    Light* lamp = entity->addComponent<Light>();
    lamp->type = Light::Type::Point;
    lamp->range = 1.0f;
    lamp->volumetric = true;
}

/// The rgb of the texel of a half-float colour target under a world point.
std::array<float, 3> colorUnder(
    EffectsFrame& f, const GPU::Ref<GPU::Texture>& texture, const Math::Vector3& world)
{
    // Projects the point with the camera's current matrices, so the texture must come from a frame
    // drawn with the camera as it stands now. The point has to be in view, because a negative
    // coordinate has no defined conversion to an unsigned texel index.
    std::array<float, 3> rgb {};
    if (!texture || texture->pixelFormat() != GPU::PixelFormat::RGBA16Float) {
        ADD_FAILURE() << "no half-float target";
        return rgb;
    }
    const Math::Vector4 clip = f.camera->getProjectionMatrix()
        * (f.camera->getViewMatrix() * Math::Vector4 {world.x, world.y, world.z, 1.0f});
    // Maps -1..1 across the screen to 0..width. A point in the middle of a 64-texel target gives
    // 0.5 * 64 = 32, and one on the right edge gives 64, which the minimum pulls back to texel 63.
    const uint32_t x
        = std::min(uint32_t((clip.x / clip.w * 0.5f + 0.5f) * float(texture->width())), texture->width() - 1);
    // Clip space points up while texel rows run down, hence the subtraction: y = 1 lands on row 0.
    const uint32_t y = std::min(
        uint32_t((0.5f - clip.y / clip.w * 0.5f) * float(texture->height())), texture->height() - 1);
    uint16_t texel[4] {};
    EXPECT_TRUE(texture->getBytes(texel, 8, GPU::Region::make2D(x, y, 1, 1), 0));
    for (size_t c = 0; c < 3; ++c)
        rgb[c] = HdrImage::halfToFloat(texel[c]);
    return rgb;
}

} // namespace

// The same quality number feeds four functions: the level table and the trace, temporal and
// composite blocks. Checking them side by side keeps the passes of one frame on the same tier.
TEST(ReflectionBlocks, QualityTableClampsTheLevel)
{
    struct Row {
        int32_t quality;
        uint32_t steps, refinements;
        float jitter, filter, history;
    };
    // The first and last rows lie outside 0..3 and must give the values of the nearest tier. Tier
    // 0 has neither filter nor history, and from tier 2 up there is no jitter.
    const Row rows[] = {
        {-3, 24, 2, 0.34f, 0.0f, 0.0f},
        {0, 24, 2, 0.34f, 0.0f, 0.0f},
        {1, 36, 3, 0.14f, 0.48f, 0.68f},
        {2, 48, 5, 0.0f, 0.78f, 0.84f},
        {3, 64, 6, 0.0f, 0.92f, 0.90f},
        {9, 64, 6, 0.0f, 0.92f, 0.90f},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.quality);
        const SSRQualityLevel level = SSRQuality(r.quality);
        EXPECT_EQ(level.traceSteps, r.steps);
        EXPECT_EQ(level.refinementSteps, r.refinements);
        EXPECT_FLOAT_EQ(level.jitterStrength, r.jitter);
        EXPECT_FLOAT_EQ(level.filterStrength, r.filter);
        EXPECT_FLOAT_EQ(level.historyWeight, r.history);

        ScenePostProcessSettings post;
        post.ssrQuality = r.quality;
        const SSRTraceParamsGPU trace = BuildSSRTraceParams(post, 100, 50, 1000.0f);
        EXPECT_EQ(trace.traceSteps, static_cast<float>(r.steps));
        EXPECT_EQ(trace.refinementSteps, static_cast<float>(r.refinements));
        // The block carries the clamped level as a float: -3 is sent as 0 and 9 as 3.
        EXPECT_EQ(trace.quality, static_cast<float>(std::clamp(r.quality, 0, 3)));
        EXPECT_FLOAT_EQ(BuildSSRTemporalParams(post, 100, 50, true).historyWeight, r.history);
        const SSRCompositeParamsGPU composite = BuildSSRCompositeParams(post, 100, 50);
        EXPECT_FLOAT_EQ(composite.filterStrength, r.filter);
        EXPECT_EQ(composite.quality, trace.quality);
    }
}

TEST(ReflectionBlocks, TraceBlockLayoutAndClamps)
{
    // The trace shader reads this block as raw bytes, so a field that moves would be misread
    // without a compile error. These offsets pin the C++ side of that agreement.
    EXPECT_EQ(offsetof(SSRTraceParamsGPU, thickness), 8u);
    EXPECT_EQ(offsetof(SSRTraceParamsGPU, maxDistance), 16u);
    EXPECT_EQ(offsetof(SSRTraceParamsGPU, stride), 24u);
    EXPECT_EQ(offsetof(SSRTraceParamsGPU, quality), 32u);
    EXPECT_EQ(offsetof(SSRTraceParamsGPU, reserved), 44u);
    struct Case {
        uint32_t width, height;
        float far, thickness, roughness;
        float inverseWidth, inverseHeight, distance, sentThickness, sentRoughness;
    };
    // The distance is 0.35 of the far plane, capped at 32: a far plane of 91 gives 31.85, while
    // 1000 would give 350 and is cut to 32. Thickness is held within 0.005..0.08 and roughness
    // within 0..1, with NaN falling to the lower bound. A zero size counts as 1, so the inverses
    // stay finite.
    const Case cases[] = {
        {200, 100, 50.0f, 0.025f, 0.45f, 0.005f, 0.01f, 17.5f, 0.025f, 0.45f},
        {0, 0, 1000.0f, 0.001f, -1.0f, 1.0f, 1.0f, 32.0f, 0.005f, 0.0f},
        {4, 2, 91.0f, 0.5f, 3.0f, 0.25f, 0.5f, 31.85f, 0.08f, 1.0f},
        {4, 2, 10.0f, kNaN, kNaN, 0.25f, 0.5f, 3.5f, 0.005f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " far " << c.far);
        ScenePostProcessSettings post;
        post.ssrThickness = c.thickness;
        post.ssrMaxRoughness = c.roughness;
        const SSRTraceParamsGPU t = BuildSSRTraceParams(post, c.width, c.height, c.far);
        EXPECT_FLOAT_EQ(t.inverseWidth, c.inverseWidth);
        EXPECT_FLOAT_EQ(t.inverseHeight, c.inverseHeight);
        EXPECT_FLOAT_EQ(t.maxDistance, c.distance);
        EXPECT_FLOAT_EQ(t.maxDistanceAgain, c.distance);
        EXPECT_FLOAT_EQ(t.thickness, c.sentThickness);
        EXPECT_FLOAT_EQ(t.maxRoughness, c.sentRoughness);
        EXPECT_EQ(t.stride, 1.0f);
        EXPECT_EQ(t.reserved, 0.0f);
    }
    // The flag travels as a float, 0 or 1.
    ScenePostProcessSettings post;
    EXPECT_EQ(BuildSSRTemporalParams(post, 8, 4, false).historyValid, 0.0f);
    EXPECT_EQ(BuildSSRTemporalParams(post, 8, 4, true).historyValid, 1.0f);
    EXPECT_EQ(BuildSSRTemporalParams(post, 8, 4, true).inverseHeight, 0.25f);
}

// Covers when the fog of the last frame may be blended into the new one, and how strongly.
TEST(FogTemporal, EachLimitIsInclusiveAndTheWeightNeverPassesTheCap)
{
    struct Case {
        const char* name;
        float history;
        bool valid;
        float move, turn, sunTurn, sunChange;
        bool usable;
        float weight, motion;
    };
    // Camera motion and sun changes lower the weight, though not below 0.85 unless the requested
    // weight was already lower. A sun change of 0.5 gives 0.9 * 0.975 = 0.8775, while a turn of
    // 0.28 ends on the floor. One step past a limit the history is unusable and the weight is 0.
    // Only the camera's move and turn raise the motion value. A NaN must fail the limit test
    // rather than slip past it.
    const Case cases[] = {
        {"still, capped", 1.0f, true, 0.0f, 0.0f, 0.0f, 0.0f, true, 0.98f, 0.0f},
        {"still", 0.9f, true, 0.0f, 0.0f, 0.0f, 0.0f, true, 0.9f, 0.0f},
        {"history invalid", 0.9f, false, 0.0f, 0.0f, 0.0f, 0.0f, false, 0.0f, 0.0f},
        {"turn at the limit", 0.9f, true, 0.0f, 0.28f, 0.0f, 0.0f, true, 0.85f, 1.0f},
        {"turn past the limit", 0.9f, true, 0.0f, 0.2801f, 0.0f, 0.0f, false, 0.0f, 1.0f},
        {"move at the limit", 0.9f, true, 1.25f, 0.0f, 0.0f, 0.0f, true, 0.85f, 1.0f},
        {"move past the limit", 0.9f, true, 1.2501f, 0.0f, 0.0f, 0.0f, false, 0.0f, 1.0f},
        {"sun turn at the limit", 0.9f, true, 0.0f, 0.0f, 0.08f, 0.0f, true, 0.85f, 0.0f},
        {"sun turn past the limit", 0.9f, true, 0.0f, 0.0f, 0.0801f, 0.0f, false, 0.0f, 0.0f},
        {"sun change at the limit", 0.9f, true, 0.0f, 0.0f, 0.0f, 0.5f, true, 0.8775f, 0.0f},
        {"sun change past the limit", 0.9f, true, 0.0f, 0.0f, 0.0f, 0.5001f, false, 0.0f, 0.0f},
        {"small motion", 0.9f, true, 0.004f, 0.002f, 0.0f, 0.0f, true, 0.9f * (1.0f - 0.005f - 0.007f), 0.05f},
        {"weight below the floor stays below", 0.5f, true, 0.0f, 0.0f, 0.0f, 0.0f, true, 0.5f, 0.0f},
        {"NaN turn fails", 0.9f, true, 0.0f, kNaN, 0.0f, 0.0f, false, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FogTemporalSettings s
            = ComputeFogTemporalSettings(c.history, c.valid, c.move, c.turn, c.sunTurn, c.sunChange);
        EXPECT_EQ(s.usable, c.usable);
        EXPECT_NEAR(s.weight, c.weight, 1e-5f);
        // The cap leaves at least 2 % of the blend to the new frame. At a weight of 1 the fog
        // would never take in new light.
        EXPECT_LE(s.weight, 0.98f);
        EXPECT_NEAR(s.motion, c.motion, 1e-5f);
    }
}

TEST(FogBlock, LayoutOfTheRowsTheShadersRead)
{
    // As with the trace block, these offsets are an agreement with shader code that the compiler
    // cannot check. Insert a new field only together with the matching change in the shaders.
    EXPECT_EQ(offsetof(FogParamsGPU, density), 12u);
    EXPECT_EQ(offsetof(FogParamsGPU, sunDirection), 32u);
    EXPECT_EQ(offsetof(FogParamsGPU, scattering), 60u);
    EXPECT_EQ(offsetof(FogParamsGPU, nearDistance), 80u);
    EXPECT_EQ(offsetof(FogParamsGPU, historyWeight), 92u);
    EXPECT_EQ(offsetof(FogParamsGPU, historyUsable), 104u);
    EXPECT_EQ(offsetof(FogParamsGPU, halton), 112u);
    EXPECT_EQ(offsetof(FogParamsGPU, cameraMotion), 124u);
    EXPECT_EQ(offsetof(FogParamsGPU, sunShadowIndex), 128u);
    EXPECT_EQ(offsetof(FogParamsGPU, flashlightOnly), 144u);
    EXPECT_EQ(offsetof(FogParamsGPU, flashlightAnisotropy), 156u);
    // The cube occupies 48 bytes up to bakedLighting, which is twelve floats in three rows of
    // four.
    EXPECT_EQ(offsetof(FogParamsGPU, ambientCube), 160u);
    EXPECT_EQ(offsetof(FogParamsGPU, bakedLighting), 208u);
    EXPECT_EQ(offsetof(FogParamsGPU, bakedVolume), 224u);
    // The two matrices close the checked layout, 64 bytes apart.
    EXPECT_EQ(offsetof(FogParamsGPU, previousViewProjection), 240u);
    EXPECT_EQ(offsetof(FogParamsGPU, previousView), 304u);
}

TEST(FogBlock, SceneFogDistancesAndVolumeRange)
{
    struct Case {
        const char* name;
        float start, end, near, far;
        float sentStart, sentEnd, sentNear, volumeFar;
    };
    // Start is at least 0, near at least 0.001, and end at least 0.001 past start. The volume
    // reaches beyond the fog's end by 8 % or by 2 metres, whichever is more: 65 + 5.2 = 70.2, but
    // 10.001 + 2 = 12.001. It then stops at the far plane, yet never closer than 0.001 past the
    // near plane, as 0.5 and 0.2 give 0.501.
    const Case cases[] = {
        {"plain", 1.5f, 65.0f, 0.1f, 1000.0f, 1.5f, 65.0f, 0.1f, 70.2f},
        {"end equal to start", 10.0f, 10.0f, 0.1f, 1000.0f, 10.0f, 10.001f, 0.1f, 12.001f},
        {"end below start", 10.0f, 4.0f, 0.1f, 1000.0f, 10.0f, 10.001f, 0.1f, 12.001f},
        {"negative start", -5.0f, 0.0f, 0.1f, 1000.0f, 0.0f, 0.001f, 0.1f, 2.001f},
        {"far plane closer than the fog", 1.0f, 65.0f, 0.1f, 30.0f, 1.0f, 65.0f, 0.1f, 30.0f},
        {"far plane at the near plane", 1.0f, 65.0f, 0.5f, 0.2f, 1.0f, 65.0f, 0.5f, 0.501f},
        {"zero near plane", 1.0f, 65.0f, 0.0f, 1000.0f, 1.0f, 65.0f, 0.001f, 70.2f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SceneFogSettings fog;
        fog.startDistance = c.start;
        fog.endDistance = c.end;
        FogParamsInputs in;
        in.fog = true;
        // Only a pointer is stored, so the settings object must outlive the call to BuildFogParams
        // and later changes to it show in the next build.
        in.settings = &fog;
        in.cameraNear = c.near;
        in.cameraFar = c.far;
        const FogParamsGPU p = BuildFogParams(in);
        EXPECT_FLOAT_EQ(p.startDistance, c.sentStart);
        EXPECT_FLOAT_EQ(p.endDistance, c.sentEnd);
        EXPECT_FLOAT_EQ(p.nearDistance, c.sentNear);
        EXPECT_FLOAT_EQ(p.volumeFar, c.volumeFar);
    }
}

// Walks one set of inputs through three states: scene fog with a flashlight present, flashlight
// alone, and neither.
TEST(FogBlock, SceneFogAgainstFlashlightOnlyFog)
{
    SceneFogSettings fog;
    fog.color = {0.2f, 0.3f, 0.4f};
    // These settings lie outside the accepted ranges on purpose. Density and scattering are raised
    // to 0, the falloff to 1e-4 so that it stays above zero, and the anisotropy is lowered to 0.9.
    fog.density = -1.0f;
    fog.heightFog = true;
    fog.heightFalloff = 0.0f;
    fog.volumetricScattering = -0.5f;
    fog.volumetricAnisotropy = 0.95f;
    FogParamsInputs in;
    in.settings = &fog;
    in.fog = true;
    in.flashlightFound = true;
    in.flashlightIndex = 3;
    FogParamsGPU p = BuildFogParams(in);
    EXPECT_EQ(p.color[1], 0.3f);
    EXPECT_EQ(p.density, 0.0f);
    EXPECT_EQ(p.heightFog, 1.0f);
    EXPECT_EQ(p.heightFalloff, 1e-4f);
    EXPECT_EQ(p.scattering, 0.0f);
    EXPECT_FLOAT_EQ(p.anisotropy, 0.9f);
    EXPECT_EQ(p.flashlightOnly, 0.0f) << "scene fog is not flashlight-only even with a flashlight";
    EXPECT_EQ(p.flashlightIndex, 0.0f);
    EXPECT_EQ(p.flashlightAnisotropy, 0.72f);

    // With scene fog off, the settings are still attached but must not leak through. Colour,
    // density, scattering and anisotropy become fixed values, and the fog ends where the
    // flashlight's range does.
    in.fog = false;
    in.flashlightRange = 12.0f;
    p = BuildFogParams(in);
    EXPECT_EQ(p.color[0], 0.0f);
    EXPECT_EQ(p.color[2], 0.0f);
    EXPECT_FLOAT_EQ(p.density, 0.0022f);
    EXPECT_FLOAT_EQ(p.startDistance, 0.05f);
    EXPECT_FLOAT_EQ(p.endDistance, 12.0f);
    EXPECT_EQ(p.heightFog, 0.0f);
    EXPECT_EQ(p.heightFalloff, 1.0f);
    EXPECT_FLOAT_EQ(p.scattering, 0.72f);
    EXPECT_FLOAT_EQ(p.anisotropy, 0.72f);
    EXPECT_EQ(p.flashlightOnly, 1.0f);
    EXPECT_EQ(p.flashlightIndex, 3.0f);
    // An index of 3 counts as listed, while the index of 0 tried below does not, so 0 stands for a
    // flashlight outside the light list.
    EXPECT_EQ(p.flashlightListed, 1.0f);

    // The range is shorter than the fixed start of 0.05, so the end is pushed to 0.05 + 0.001 =
    // 0.051 to keep the interval from being empty.
    in.flashlightRange = 0.02f;
    in.flashlightIndex = 0;
    p = BuildFogParams(in);
    EXPECT_FLOAT_EQ(p.endDistance, 0.051f);
    EXPECT_EQ(p.flashlightListed, 0.0f);

    // With neither scene fog nor a flashlight, the block describes fog that adds nothing.
    in.flashlightFound = false;
    p = BuildFogParams(in);
    EXPECT_EQ(p.density, 0.0f);
    EXPECT_EQ(p.scattering, 0.0f);
    EXPECT_EQ(p.flashlightOnly, 0.0f);
}

TEST(FogBlock, JitterShadowAndBakedLightingFields)
{
    SceneFogSettings fog;
    FogParamsInputs in;
    in.fog = true;
    in.settings = &fog;
    // The sequence repeats after 1024 frames and counts from 1, not 0. Index 1023 is its last
    // entry, n = 1024, and index 1024 below starts again at n = 1.
    in.frameIndex = 1023;
    in.sliceCount = 0;
    in.temporal = {0.9f, 0.25f, true};
    FogParamsGPU p = BuildFogParams(in);
    EXPECT_NEAR(p.frameJitter, 0.248782f, 1e-3f);
    // n = 1024: 2^10 reverses to 1/2048.
    EXPECT_FLOAT_EQ(p.halton[0], 1.0f / 2048.0f);
    // A slice count of zero is replaced by 64.
    EXPECT_EQ(p.sliceCount, 64.0f);
    EXPECT_EQ(p.historyWeight, 0.9f);
    EXPECT_EQ(p.historyUsable, 1.0f);
    EXPECT_EQ(p.cameraMotion, 0.25f);
    // With no sun shadow given, the index is -1 rather than 0, because 0 could be a real shadow.
    EXPECT_EQ(p.sunShadowIndex, -1.0f);
    EXPECT_EQ(p.sunShadowed, 0.0f);
    EXPECT_EQ(p.shadowStrength, 1.0f);
    EXPECT_EQ(p.bakedLighting[0], 0.0f);
    EXPECT_FLOAT_EQ(p.bakedLighting[2], 0.035f);

    in.frameIndex = 1024;
    in.sliceCount = 48;
    in.sunShadowIndex = 2;
    in.sunShadowCount = 3;
    in.bakedSetComplete = true;
    in.bakedVolumeCount = 2;
    in.bakedVolumeParameters = {4.0f, 5.0f, 6.0f};
    p = BuildFogParams(in);
    // The first entry of the sequence is one over each base: 1/2, 1/3 and 1/5.
    EXPECT_FLOAT_EQ(p.halton[0], 0.5f);
    EXPECT_FLOAT_EQ(p.halton[1], 1.0f / 3.0f);
    EXPECT_FLOAT_EQ(p.halton[2], 0.2f);
    EXPECT_EQ(p.sliceCount, 48.0f);
    EXPECT_EQ(p.sunShadowIndex, 2.0f);
    EXPECT_EQ(p.sunShadowCount, 3.0f);
    EXPECT_EQ(p.sunShadowed, 1.0f);
    EXPECT_EQ(p.bakedLighting[0], 0.0f) << "the ambient cube's third w must be above 0.5";

    // Element 11 is the last float of the third row, the marker that a probe volume is loaded. A
    // complete texture set and a volume count are not enough to turn baked lighting on without it.
    in.ambientCube[11] = 1.0f;
    fog.bakedLightingScattering = 9.0f;
    fog.volumetricScattering = 0.5f;
    p = BuildFogParams(in);
    EXPECT_EQ(p.bakedLighting[0], 1.0f);
    // The baked scattering of 9 is capped at 4 and then scaled by the fog's own scattering: 4 *
    // 0.5 = 2.
    EXPECT_FLOAT_EQ(p.bakedLighting[1], 2.0f);
    // The row holds the volume count first, followed by the three volume parameters.
    EXPECT_EQ(p.bakedVolume[0], 2.0f);
    EXPECT_EQ(p.bakedVolume[3], 6.0f);
    EXPECT_EQ(p.ambientCube[11], 1.0f);

    // The inputs still point at this settings object, so switching the flag off is enough for the
    // next build to clear the row.
    fog.bakedLighting = false;
    EXPECT_EQ(BuildFogParams(in).bakedVolume[0], 0.0f);
}

// The history records which lights shaped the fog of a frame, so that a later frame can tell
// whether that fog still fits.
TEST(FogLightHistory, OnlyVolumetricLightsThatLightTheFogAreCompared)
{
    auto spot = Light::CreateSpotLight(40.0f, {1.0f, 0.5f, 0.25f}, 4.0f, 10.0f);
    spot->volumetric = true;
    spot->volumetricIntensity = 0.5f;
    // A spot light without a shadow is left out even though it is marked volumetric, whereas the
    // point light is kept.
    auto unshadowedSpot = Light::CreateSpotLight(40.0f, {1.0f, 1.0f, 1.0f}, 1.0f, 10.0f);
    unshadowedSpot->volumetric = true;
    auto point = Light::CreatePointLight({1.0f, 1.0f, 1.0f}, 2.0f, 5.0f);
    point->volumetric = true;
    auto plain = Light::CreateSpotLight(40.0f, {1.0f, 1.0f, 1.0f}, 1.0f, 10.0f);

    // The prepared entries borrow the lights, and the addresses double as the keys of the history
    // map. The light objects must therefore outlive both.
    std::vector<PreparedLight> prepared(4);
    prepared[0].light = spot.get();
    prepared[0].shadowCount = 1;
    prepared[0].position = {1.0f, 2.0f, 3.0f};
    prepared[1].light = unshadowedSpot.get();
    prepared[2].light = point.get();
    prepared[3].light = plain.get();
    prepared[3].shadowCount = 1;
    // The point and the spot light now stand in both lists. Each must still yield a single entry.
    std::vector<PreparedLight> baked(2);
    baked[0].light = point.get();
    baked[0].baked = true;
    baked[1].light = spot.get();
    baked[1].baked = true;
    // A different position from the one in the prepared list, so the test can tell which of the
    // two entries was kept.
    baked[1].position = {9.0f, 9.0f, 9.0f};

    const FogLightHistory history = CollectFogLightHistory(prepared, baked);
    ASSERT_EQ(history.size(), 2u);
    ASSERT_EQ(history.count(spot.get()), 1u);
    EXPECT_EQ(history.at(spot.get()).position.x, 1.0f) << "the first listing wins";
    // Green is 0.5 in the colour, times the strength of 4, times the volumetric intensity of 0.5,
    // which makes 1.
    EXPECT_FLOAT_EQ(history.at(spot.get()).colorStrength.y, 1.0f);
    EXPECT_EQ(history.count(point.get()), 1u);

    // A suppressed light stays in the map with no strength; at() would throw if the entry were
    // gone. Switching a light off then shows up as a change of strength.
    spot->runtimeSuppressed = true;
    EXPECT_EQ(CollectFogLightHistory(prepared, baked).at(spot.get()).colorStrength.x, 0.0f);
}

TEST(FogLightHistory, SmallChangesKeepTheHistoryAndLargerOnesDropIt)
{
    // Made-up addresses that serve only as keys. FogLightHistoryMatches must compare them without
    // ever following them.
    const Light* a = reinterpret_cast<const Light*>(0x10);
    const Light* b = reinterpret_cast<const Light*>(0x20);
    const FogLightHistoryState base {{10.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, -1.0f}};
    const FogLightHistory stored {{a, base}};
    struct Case {
        const char* name;
        Math::Vector3 color, position, direction;
        bool matches;
    };
    // The tolerances lie near 0.05 for position, 0.01 for direction and 2 % for colour strength,
    // with one case on either side of each. The colour limit is relative: on a strength of 10, a
    // step of 0.19 passes and one of 0.21 does not.
    const Case cases[] = {
        {"unchanged", base.colorStrength, base.position, base.direction, true},
        {"moved 0.049", base.colorStrength, {0.049f, 0.0f, 0.0f}, base.direction, true},
        {"moved 0.051", base.colorStrength, {0.051f, 0.0f, 0.0f}, base.direction, false},
        {"turned 0.009", base.colorStrength, base.position, {0.009f, 0.0f, -1.0f}, true},
        {"turned 0.011", base.colorStrength, base.position, {0.011f, 0.0f, -1.0f}, false},
        {"1.9 % brighter", {10.19f, 0.0f, 0.0f}, base.position, base.direction, true},
        {"2.1 % brighter", {10.21f, 0.0f, 0.0f}, base.position, base.direction, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FogLightHistoryMatches(stored, {{a, {c.color, c.position, c.direction}}}), c.matches);
    }
    // Identical values do not help when the key differs, since the stored fog belongs to a
    // particular light.
    EXPECT_FALSE(FogLightHistoryMatches(stored, {{b, base}})) << "another light";
    EXPECT_FALSE(FogLightHistoryMatches(stored, {{a, base}, {b, base}})) << "a light added";
    EXPECT_FALSE(FogLightHistoryMatches(stored, {})) << "a light removed";
    // Two empty histories match, so a scene without volumetric lights does not lose its fog
    // history over this check.
    EXPECT_TRUE(FogLightHistoryMatches({}, {}));
}

// The two reflection targets trade places after each stabilised frame: what was just written
// becomes the history that the next frame reads.
TEST(ReflectionFrames, HistoryIsValidOnlyAfterAStabilisedFrameAndTheTargetsSwap)
{
    // Quality -1 clamps to tier 0. Both have a history weight of 0, so the stabilisation pass is
    // skipped and nothing may be marked valid or swapped.
    for (const int32_t quality : {-1, 0, 2}) {
        SCOPED_TRACE(quality);
        EffectsFrame f;
        ASSERT_TRUE(f.started);
        ScenePostProcessSettings& post = f.scene.getSettings().postProcess;
        post.ssr = true;
        post.ssrQuality = quality;
        for (int i = 0; i < 3; ++i)
            f.frame();
        const RenderTargetState& targets = f.renderer.renderTargets().live();
        // Copied by value before the next frame, because targets is a reference and will show the
        // new assignment afterwards.
        const auto temporal = targets.ssrTemporalTexture, history = targets.ssrHistoryTexture;
        f.frame();
        EXPECT_EQ(targets.ssrHistoryValid, quality >= 1);
        EXPECT_EQ(targets.ssrHistoryTexture == temporal, quality >= 1);
        EXPECT_EQ(targets.ssrTemporalTexture == history, quality >= 1);
        EXPECT_GT(f.renderer.frameDriver().getFrameStatistics().reflectionsCpuMs, 0.0);
        // Read last, since it draws a further frame whose command buffer is reported as failed.
        const std::vector<std::string> labels = f.encoderLabels();
        EXPECT_EQ(contains(labels, "SSR Temporal Stabilization"), quality >= 1);
    }
}

TEST(ReflectionFrames, TurningReflectionsOffDropsTheHistory)
{
    EffectsFrame f;
    ASSERT_TRUE(f.started);
    ScenePostProcessSettings& post = f.scene.getSettings().postProcess;
    post.ssr = true;
    for (int i = 0; i < 3; ++i)
        f.frame();
    // Confirms there is a history to lose. Otherwise the final check would pass without having
    // tested anything.
    ASSERT_TRUE(f.renderer.renderTargets().live().ssrHistoryValid);
    post.ssr = false;
    // A single frame without reflections must clear the flag, so that switching them on again
    // later does not blend in an outdated picture.
    f.frame();
    EXPECT_FALSE(f.renderer.renderTargets().live().ssrHistoryValid);
}

// The trace target's alpha is the reflection's confidence: pixels that find nothing (the sky, the floor
// reflecting the sky) must leave it transparent black, or the composite would blend black over them.
TEST(ReflectionFrames, TheTraceFindsTheCubeAndLeavesTransparentBlackElsewhere)
{
    EffectsFrame f;
    ASSERT_TRUE(f.started);
    ScenePostProcessSettings& post = f.scene.getSettings().postProcess;
    post.ssr = true;
    post.ssrQuality = 0;
    f.frame();
    f.frame();
    const GPU::Ref<GPU::Texture>& trace = f.renderer.renderTargets().live().ssrTexture;
    ASSERT_TRUE(trace);
    const uint32_t w = trace->width(), h = trace->height();
    std::vector<uint16_t> texels(size_t(w) * h * 4);
    ASSERT_TRUE(trace->getBytes(texels.data(), w * 8, GPU::Region::make2D(0, 0, w, h), 0));
    // Rows are stored top to bottom with four half floats per texel, and c selects the channel, 3
    // being the confidence in alpha.
    const auto at = [&](uint32_t x, uint32_t y, int c) { return HdrImage::halfToFloat(texels[(size_t(y) * w + x) * 4 + c]); };
    uint32_t hits = 0;
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            // The comparison adds 1 for each texel with some confidence and 0 for the others.
            hits += at(x, y, 3) > 0.0f;
            // Above the horizon only sky: nothing to reflect.
            if (y < h / 3) {
                // The camera looks level, which puts the horizon at mid-height, and the cube's top
                // is no higher than the camera. The top third of the picture therefore holds
                // neither floor nor cube, with a margin to spare.
                SCOPED_TRACE(testing::Message() << "texel " << x << ", " << y);
                for (int c = 0; c < 4; ++c)
                    EXPECT_EQ(at(x, y, c), 0.0f);
            }
        }
    }
    EXPECT_GT(hits, 0u) << "the cube's reflection in the floor";
    EXPECT_LT(hits, w * h / 2) << "most of the view reflects nothing";
}

// Each quality tier's trace has its step and refinement counts and its jitter fixed when compiled and reads
// view depth as a plain projection gives it: for the camera's projection and the same block it writes what
// the general trace writes, hits included.
TEST(ReflectionFrames, EachTierTraceWritesWhatTheGeneralTraceWrites)
{
    EffectsFrame f;
    ASSERT_TRUE(f.started);
    ScenePostProcessSettings& post = f.scene.getSettings().postProcess;
    post.ssr = true;
    // One normal frame fills the colour, depth and normal targets and the camera block that the
    // traces below read. They are not redrawn afterwards, so every trace sees the same input.
    f.frame();
    const BuiltinPipelines& p = f.renderer.pipelines().builtin();
    const RenderTargetState& targets = f.renderer.renderTargets().live();
    ASSERT_TRUE(p.ssrPipeline && targets.ssrTexture && targets.colorTexture && targets.depthTexture
        && targets.normalTexture && f.renderer.getCameraUniformBuffer());
    // The renderer keeps the camera block alive; the test only borrows it.
    const GPU::Ref<GPU::Buffer> camera(GPU::Ref<GPU::Buffer>(), f.renderer.getCameraUniformBuffer());
    const uint32_t w = targets.ssrTexture->width(), h = targets.ssrTexture->height();
    const auto trace = [&](const BuiltinPipelines::RenderRef& pipeline, const SSRTraceParamsGPU& block) {
        // Runs one trace pipeline by itself and returns its raw pixels. Each run gets a new target
        // in the format and size of the real one, so nothing from an earlier run can show through.
        GPU::TextureDescriptor desc =
            GPU::TextureDescriptor::texture2D(targets.ssrTexture->pixelFormat(), w, h, false);
        desc.usage = GPU::TextureUsage::ShaderRead | GPU::TextureUsage::RenderTarget;
        const GPU::Ref<GPU::Texture> target = f.renderer.getDevice()->newTexture(desc);
        auto commandBuffer = f.renderer.getCommandQueue()->commandBuffer();
        GPU::RenderPassDescriptor pass;
        pass.colorAttachments[0].texture = target;
        pass.colorAttachments[0].loadAction = GPU::LoadAction::Clear;
        // Cleared to transparent black, so pixels the trace does not write compare equal between
        // the two pipelines.
        pass.colorAttachments[0].clearColor = {0.0, 0.0, 0.0, 0.0};
        GPU::RenderCommandEncoder* encoder = commandBuffer->renderCommandEncoder(pass);
        encoder->setRenderPipelineState(pipeline);
        encoder->setViewport({0.0, 0.0, double(w), double(h), 0.0, 1.0});
        // The slots must match what the trace shader expects: camera block and parameters in
        // buffers 0 and 1, then colour, depth and normal in textures 0 to 2.
        encoder->setFragmentBuffer(camera, 0, 0);
        encoder->setFragmentBytes(&block, sizeof(block), 1);
        encoder->setFragmentTexture(targets.colorTexture, 0);
        encoder->setFragmentTexture(targets.depthTexture, 1);
        encoder->setFragmentTexture(targets.normalTexture, 2);
        encoder->setFragmentSamplerState(f.renderer.defaults().linearClampSamplerRef(), 0);
        // Three vertices with no vertex buffer bound: the vertex stage produces a single triangle
        // that covers the whole target.
        encoder->drawPrimitives(GPU::PrimitiveType::Triangle, 0, 3);
        encoder->endEncoding();
        commandBuffer->commit();
        // The pixels can be read back only after the GPU has finished with the target.
        commandBuffer->waitUntilCompleted();
        std::vector<uint16_t> texels(size_t(w) * h * 4);
        EXPECT_TRUE(target->getBytes(texels.data(), w * 8, GPU::Region::make2D(0, 0, w, h), 0));
        return texels;
    };
    for (int32_t quality = 0; quality < 4; ++quality) {
        SCOPED_TRACE(testing::Message() << "quality " << quality);
        const BuiltinPipelines::RenderRef& tier = p.ssrTierPipelines[size_t(quality)];
        ASSERT_TRUE(tier);
        // The last argument says whether the projection is plain. If it is not, the general
        // pipeline is chosen at each quality.
        EXPECT_EQ(SSRTracePipeline(p, quality, true), tier);
        EXPECT_EQ(SSRTracePipeline(p, quality, false), p.ssrPipeline);
        post.ssrQuality = quality;
        const SSRTraceParamsGPU block = BuildSSRTraceParams(post, w, h, f.camera->getFarClip());
        const std::vector<uint16_t> general = trace(p.ssrPipeline, block);
        size_t hits = 0;
        // Starts at index 3 to visit only the alpha values.
        for (size_t i = 3; i < general.size(); i += 4)
            hits += HdrImage::halfToFloat(general[i]) > 0.0f;
        // Makes sure the comparison below covers real reflections and not two blank pictures.
        EXPECT_GT(hits, 0u) << "the cube's reflection in the floor";
        // Compares the half-float bits exactly, with no tolerance, so a tier may not drift from
        // the general trace even by rounding.
        EXPECT_EQ(trace(tier, block), general);
    }
    // Levels outside the table use the nearest tier, as the parameter blocks do.
    EXPECT_EQ(SSRTracePipeline(p, 9, true), p.ssrTierPipelines[3]);
    EXPECT_EQ(SSRTracePipeline(p, -1, true), p.ssrTierPipelines[0]);
}

// The tier traces read view depth from the depth sample alone: only projections whose depth rows (2 and 3)
// ignore x and y may use them; an oblique near plane or a tilted w sends the frame to the general trace.
TEST(ReflectionBlocks, PlainProjectionsAreThoseWhoseDepthIgnoresXAndY)
{
    Math::Matrix4x4 perspective = Math::Matrix4x4::Zero;
    perspective(0, 0) = 1.2f;
    perspective(1, 1) = 2.0f;
    perspective(2, 2) = -1.0005f;
    perspective(2, 3) = -0.10005f;
    perspective(3, 2) = -1.0f;
    // Sub-pixel jitter shifts x and y in proportion to depth through the third column. It leaves
    // rows 2 and 3 alone, so the matrix still counts as plain.
    Math::Matrix4x4 jittered = perspective;
    jittered(0, 2) = 0.003f;
    jittered(1, 2) = -0.002f;
    Math::Matrix4x4 orthographic = Math::Matrix4x4::Identity;
    orthographic(2, 2) = -0.01f;
    orthographic(2, 3) = 0.5f;
    struct Case {
        const char* name;
        int row, column;
        float value;
        bool plain;
    };
    // A row of -1 selects the jittered matrix and -2 the orthographic one. With a row of 0 or
    // more, one cell of the perspective matrix is overwritten. The first case writes back the
    // value already there, so it tests that matrix unchanged.
    for (const Case& c : {Case {"perspective", 0, 0, 1.2f, true}, {"jittered", -1, 0, 0.0f, true},
             {"orthographic", -2, 0, 0.0f, true}, {"oblique x", 2, 0, 0.1f, false},
             {"oblique y", 2, 1, -0.1f, false}, {"w with x", 3, 0, 1e-6f, false}, {"w with y", 3, 1, 0.2f, false}}) {
        SCOPED_TRACE(c.name);
        Math::Matrix4x4 m = c.row == -1 ? jittered : c.row == -2 ? orthographic : perspective;
        if (c.row >= 0)
            m(c.row, c.column) = c.value;
        EXPECT_EQ(SSRPlainProjection(m), c.plain);
        // The answer is the same for a matrix and its inverse, so a caller may test whichever of
        // the two it has.
        EXPECT_EQ(SSRPlainProjection(m.inversed()), c.plain) << "and so is its inverse";
    }
}

// Fog can come from the scene's settings or from a volumetric flashlight alone. Both must go
// through the same pair of volumes, but with different build passes.
TEST(FogFrames, SceneFogAndFlashlightFogBuildTheVolumeAndSwapItsHistory)
{
    for (const bool flashlight : {false, true}) {
        SCOPED_TRACE(flashlight ? "flashlight" : "scene fog");
        EffectsFrame f;
        ASSERT_TRUE(f.started);
        SceneFogSettings& fog = f.scene.getSettings().fog;
        fog.enabled = true;
        if (flashlight) {
            // Without density and scattering the scene fog adds nothing, which leaves the camera's
            // flashlight as the only reason to build a volume.
            fog.density = 0.0f;
            fog.volumetricScattering = 0.0f;
            Light* light = f.camera->getEntity()->addComponent<Light>();
            light->type = Light::Type::Spot;
            light->volumetric = true;
            // Mounted on the camera's own entity and flagged as such, which makes this spot light
            // the flashlight.
            light->cameraMounted = true;
            light->intensity = 2.0f;
        }
        f.frame();
        const RenderTargetState& targets = f.renderer.renderTargets().live();
        EXPECT_TRUE(targets.fogHistoryInitialized);
        EXPECT_TRUE(targets.fogHistoryValid) << "the apply pass ran";
        // Copies taken after the first frame. The second frame swaps the two textures, so each
        // must then be found in the other's place.
        const auto history = targets.fogVolumeHistoryTexture, scattering = targets.fogScatteringTexture;
        ASSERT_TRUE(history && scattering);
        f.frame();
        EXPECT_EQ(targets.fogVolumeHistoryTexture, scattering);
        EXPECT_EQ(targets.fogScatteringTexture, history);
        EXPECT_GT(f.renderer.frameDriver().getFrameStatistics().fogCpuMs, 0.0);

        const std::vector<std::string> labels = f.encoderLabels();
        // Exactly one of the two build passes is expected in each case.
        EXPECT_EQ(contains(labels, "Flashlight Cone Volume"), flashlight);
        EXPECT_EQ(contains(labels, "Volumetric Fog Build"), !flashlight);
    }
}

TEST(FogFrames, BakedFogLightingComesFromTheLoadedProbeVolume)
{
    // Removes the switch for the length of the test, so the environment of the machine running it
    // cannot disable probe lighting. It is declared before the renderer and so outlasts it.
    ScopedUnsetEnv switches {"SOLVARIN_DISABLE_PROBE_LIGHTING"};
    TempFolder folder;
    const std::string path = folder / "fog_probes.bin";
    writeFile(path, singleProbeFile());
    EffectsFrame f;
    ASSERT_TRUE(f.started);
    SceneFogSettings& fog = f.scene.getSettings().fog;
    fog.enabled = true;
    fog.volumetricScattering = 0.5f;
    // Above the cap of 4, so the expected factor further down is 4 * 0.5 and not 6 * 0.5.
    fog.bakedLightingScattering = 6.0f;
    SceneStaticLightingSettings& statics = f.scene.getSettings().staticLighting;
    statics.probeVolume = true;
    statics.probeDataPath = path;
    f.frame();
    ASSERT_TRUE(f.renderer.staticLighting().probeVolume().bakedFogVolumeBuffer)
        << "the frame loads the scene's probe volume";
    EXPECT_TRUE(contains(f.encoderLabels(), "Volumetric Fog Build")) << "the build runs with the baked set bound";

    // The grid's bounds, counts and loaded marker, as the probe volume's uniforms hold them.
    const float loadedCube[12] = {-2, 0, -3, 0, 2, 2, 1, 0, 1, 1, 1, 1};
    const float noCube[12] = {};
    struct Case {
        const char* name;
        bool loaded;
        bool sceneFog;
        bool bakedLighting;
        bool active;
    };
    const Case cases[] = {
        {"loaded", true, true, true, true},
        {"baked lighting off", true, true, false, false},
        {"flashlight-only fog", true, false, true, false},
        {"nothing loaded", false, true, true, false},
    };
    ProbeVolumeResources empty;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Works on a copy, so one case's settings do not affect the next or the scene.
        SceneFogSettings settings = fog;
        settings.bakedLighting = c.bakedLighting;
        FogParamsInputs in;
        in.fog = c.sceneFog;
        in.settings = &settings;
        // Takes over the grid and texture state of the given set. The cube follows the set alone,
        // while the switch for baked lighting also depends on scene fog being on and on the
        // setting itself. That is why the cube is expected even in the inactive cases.
        SetBakedFogInputs(in, c.loaded ? f.renderer.staticLighting().probeVolume() : empty);
        const FogParamsGPU block = BuildFogParams(in);
        const std::vector<float> cube(block.ambientCube, block.ambientCube + 12);
        EXPECT_EQ(cube, std::vector<float>(c.loaded ? loadedCube : noCube, (c.loaded ? loadedCube : noCube) + 12));
        const std::vector<float> lighting(block.bakedLighting, block.bakedLighting + 4);
        const std::vector<float> volume(block.bakedVolume, block.bakedVolume + 4);
        if (c.active) {
            EXPECT_EQ(lighting, (std::vector<float> {1.0f, 4.0f * 0.5f, 0.035f, 0.0f}));
            EXPECT_EQ(volume, (std::vector<float> {1.0f, 1.0f, 1.0f, 1.0f})) << "one volume, a 1 x 1 x 1 atlas";
        } else {
            // The third value, 0.035, is sent whether or not baked lighting is active; the other
            // three are zero.
            EXPECT_EQ(lighting, (std::vector<float> {0.0f, 0.0f, 0.035f, 0.0f}));
            EXPECT_EQ(volume, (std::vector<float> {0.0f, 0.0f, 0.0f, 0.0f}));
        }
    }

    // A set missing one texture is incomplete and leaves the baked lighting off.
    ProbeVolumeResources partial = f.renderer.staticLighting().probeVolume();
    // The struct is a copy, so dropping this texture leaves the renderer's own set complete.
    partial.bakedFogDirectionZTexture.reset();
    FogParamsInputs in;
    in.fog = true;
    in.settings = &fog;
    SetBakedFogInputs(in, partial);
    EXPECT_EQ(BuildFogParams(in).bakedLighting[0], 0.0f);
}

TEST(FogFrames, BakedIrradianceBrightensTheFogVolume)
{
    ScopedUnsetEnv switches {"SOLVARIN_DISABLE_PROBE_LIGHTING"};
    TempFolder folder;
    const std::string path = folder / "fog_probes.bin";
    writeFile(path, singleProbeFile());
    float light[2] {};
    for (const bool baked : {false, true}) {
        SCOPED_TRACE(baked ? "baked" : "plain");
        // A new renderer for each case, so the second reading holds no fog history from the first.
        EffectsFrame f;
        ASSERT_TRUE(f.started);
        SceneFogSettings& fog = thickVolumetricFog(f);
        // The probe volume is loaded in both cases. Only this flag differs, so the extra light can
        // come from nowhere else.
        fog.bakedLighting = baked;
        SceneStaticLightingSettings& statics = f.scene.getSettings().staticLighting;
        statics.probeVolume = true;
        statics.probeDataPath = path;
        // The bool serves as the index: false fills element 0 and true element 1.
        light[baked] = fogLightAlongTheRays(f);
    }
    EXPECT_GT(light[1], light[0] + 1e-3f) << "the grey probe adds light along every ray through the grid";
}

TEST(FogFrames, BakedIrradianceFollowsTheDirectionOfTheLight)
{
    // Light baked on the -Z faces arrives from ahead of the camera (which looks down -Z) and scatters forward
    // into it; the same light on the +Z faces arrives from behind and scatters away.
    ScopedUnsetEnv switches {"SOLVARIN_DISABLE_PROBE_LIGHTING"};
    TempFolder folder;
    float light[2] {};
    for (const bool ahead : {false, true}) {
        SCOPED_TRACE(ahead ? "from ahead" : "from behind");
        const std::string path = folder / (ahead ? "ahead.bin" : "behind.bin");
        // Faces run +X, -X, +Y, -Y, +Z, -Z, so the last entry is -Z and the one before it +Z. Both
        // cubes have the same mean of 3 / 6 = 0.5, which leaves direction as the only difference.
        writeFile(path, singleProbeFile(ahead ? std::array<float, 6> {0, 0, 0, 0, 0, 3} : std::array<float, 6> {0, 0, 0, 0, 3, 0}));
        EffectsFrame f;
        ASSERT_TRUE(f.started);
        SceneFogSettings& fog = thickVolumetricFog(f);
        // A positive anisotropy favours forward scattering. With 0 both cases would light the fog
        // alike.
        fog.volumetricAnisotropy = 0.6f;
        fog.bakedLighting = true;
        SceneStaticLightingSettings& statics = f.scene.getSettings().staticLighting;
        statics.probeVolume = true;
        statics.probeDataPath = path;
        light[ahead] = fogLightAlongTheRays(f);
    }
    EXPECT_GT(light[0], 0.0f) << "the mean still lights the fog";
    EXPECT_GT(light[1], 1.5f * light[0]);
}

TEST(FogFrames, VolumetricLightsReachTheFogThroughTheirClusters)
{
    // Seventy plain lights far off to the side come first in the light list; the volumetric light in front of
    // the camera is found through the clusters it touches, wherever it sits in the list.
    float light[2] {};
    for (const bool volumetric : {false, true}) {
        SCOPED_TRACE(volumetric ? "volumetric" : "plain");
        EffectsFrame f;
        ASSERT_TRUE(f.started);
        thickVolumetricFog(f);
        // The lights stand from x = 300 to x = 300 + 69 * 3 = 507 and each reaches one metre, so
        // they lengthen the list without lighting the visible fog.
        for (int i = 0; i < 70; ++i) {
            Entity* entity = f.scene.createEntity("Far " + std::to_string(i));
            entity->getTransform()->setLocalPosition({300.0f + float(i) * 3.0f, 0.0f, 0.0f});
            Light* far = entity->addComponent<Light>();
            far->type = Light::Type::Point;
            far->range = 1.0f;
        }
        Light* lamp = addBrightLamp(f);
        // The lamp exists in both cases and lights the cube and the floor either way. Only its
        // share in the fog changes.
        lamp->volumetric = volumetric;
        light[volumetric] = fogLightAlongTheRays(f);
    }
    // Asks for a relative and an absolute gain, so two readings close to zero cannot pass by
    // chance.
    EXPECT_GT(light[1], light[0] * 1.2f + 1e-3f);
}

TEST(FogFrames, ABakedVolumetricLightLightsTheFogOnce)
{
    // A baked light sits in both the main and the baked volumetric lists; the fog counts it from the baked
    // lists only, so it lights the fog as much as the same light left movable.
    float light[2] {};
    for (const bool baked : {false, true}) {
        SCOPED_TRACE(baked ? "baked" : "movable");
        EffectsFrame f;
        ASSERT_TRUE(f.started);
        thickVolumetricFog(f);
        SceneStaticLightingSettings& statics = f.scene.getSettings().staticLighting;
        statics.enabled = true;
        statics.bakeDirectLighting = true;
        statics.lastBakeHash = "bake";
        Light* lamp = addBrightLamp(f);
        lamp->volumetric = true;
        lamp->contributeToStaticBake = true;
        // 0 makes the light a baked one and 2 a movable one; everything else about the lamp is the
        // same in both cases.
        lamp->mobility = baked ? 0 : 2;
        light[baked] = fogLightAlongTheRays(f);
        if (baked) {
            ASSERT_NE(f.renderer.getLightingSystem(), nullptr);
            // Confirms that the lamp really took the baked route, so the comparison below is not
            // between two movable lights.
            EXPECT_EQ(f.renderer.getLightingSystem()->bakedFogLightData().size(), 1u);
        }
    }
    EXPECT_GT(light[0], 1e-3f);
    // Counting the lamp from both lists would double its light, far outside the 10 % allowed here.
    EXPECT_NEAR(light[1], light[0], 0.1f * light[0]);
}

// The fog apply reads the aerial-perspective table, so the table is computed on exactly the views that run
// fog or volumetric lights; under an environment-map sky no atmosphere pass runs and the fog reads clear air.
TEST(FogFrames, TheAerialPerspectiveTableIsComputedForFogAndVolumetricLightsOnly)
{
    struct Case {
        const char* name;
        bool sceneFog;
        bool volumetricLight;
        bool authoring;
        int skyMode;
        bool computed;
    };
    // The fourth case has every reason to run fog and still expects no table, because an authoring
    // view leaves the fog out.
    const Case cases[] = {
        {"no fog", false, false, false, 0, false},
        {"scene fog", true, false, false, 0, true},
        {"volumetric light only", false, true, false, 0, true},
        {"both in an authoring view", true, true, true, 0, false},
        {"scene fog under an environment map", true, false, false, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EffectsFrame f;
        ASSERT_TRUE(f.started);
        if (c.volumetricLight)
            volumetricLightsWithoutFog(f);
        // Comes after the helper, which sets the density to zero, so the case with both kinds of
        // fog gets its density back.
        SceneFogSettings& fog = f.scene.getSettings().fog;
        fog.enabled = c.sceneFog || c.volumetricLight;
        fog.density = c.sceneFog ? 0.05f : 0.0f;
        if (c.authoring)
            f.options = RenderOptions::forSceneView();
        f.renderer.environment().lighting().settings().skyMode = c.skyMode;
        EXPECT_EQ(contains(f.encoderLabels(), "Atmosphere Aerial Perspective"), c.computed);
        const GPU::Ref<GPU::Texture>& read = f.renderer.environment().aerialPerspectiveForFog();
        // The fog always has a table to read: when none was computed for the frame, the default
        // clear-air table takes its place.
        ASSERT_TRUE(read);
        EXPECT_EQ(read,
            c.computed ? f.renderer.environment().lighting().atmosphereLUTs().aerialPerspective
                       : f.renderer.defaults().clearAirTable());
    }
}

// Through the fog apply, a black block 2.5 km away takes on the blue light of the air in front of it, while
// the near cube keeps its colour.
TEST(FogFrames, TheAirBetweenTheCameraAndFarSurfacesLightsThem)
{
    EffectsFrame f;
    ASSERT_TRUE(f.started);
    volumetricLightsWithoutFog(f);
    // The block's front face lies about 2500 metres away, so the far plane has to be moved beyond
    // it.
    f.camera->setFarClip(5000.0f);
    // Black and fully rough, so the block sends back next to no light of its own and a gain in
    // colour must come from the air.
    auto black = std::make_shared<Material>("Black");
    black->albedo = {0.0f, 0.0f, 0.0f, 1.0f};
    black->roughness = 1.0f;
    // With a side of 1000 and its centre at z = -3000, the block's front face stands at z = -2500.
    // The far point below is the middle of that face.
    f.addMesh("Far Block", Mesh::CreateCube(1000.0f), black, {0.0f, 600.0f, -3000.0f});
    Entity* sunEntity = f.scene.createEntity("Sun");
    // A light shines along its own -Z axis. Turning it by -1 radian about x tips it about 57
    // degrees below the horizon.
    sunEntity->getTransform()->setLocalRotation(
        Math::Quaternion::FromAxisAngle(Math::Vector3 {1.0f, 0.0f, 0.0f}, -1.0f));
    Light* sun = sunEntity->addComponent<Light>();
    sun->type = Light::Type::Directional;
    sun->intensity = 1.0f;

    f.frame();
    // Waits for each frame still in flight, so the targets are final before single texels are
    // read.
    for (uint32_t slot = 0; slot < Renderer::kFrameSlots; ++slot)
        if (GPU::CommandBuffer* inFlight = f.renderer.frameDriver().getInFlightCommandBuffer(slot))
            inFlight->waitUntilCompleted();
    const RenderTargetState& targets = f.renderer.renderTargets().live();
    ASSERT_TRUE(targets.fogHistoryValid) << "the fog apply ran";
    const Math::Vector3 farPoint {0.0f, 600.0f, -2500.0f}, nearPoint {0.0f, 0.5f, 0.5f};
    // The colour target holds the picture before the fog and the fog target the picture after it,
    // so their difference is what the apply pass added.
    const std::array<float, 3> farBefore = colorUnder(f, targets.colorTexture, farPoint);
    const std::array<float, 3> farAfter = colorUnder(f, targets.fogTexture, farPoint);
    EXPECT_GT(farAfter[2], farBefore[2] + 0.01f) << "the air adds its light";
    EXPECT_GT(farAfter[2] - farBefore[2], farAfter[0] - farBefore[0]) << "and it is blue";
    const std::array<float, 3> nearBefore = colorUnder(f, targets.colorTexture, nearPoint);
    const std::array<float, 3> nearAfter = colorUnder(f, targets.fogTexture, nearPoint);
    // A small fixed allowance plus 1 % of the colour, so dark channels are not held to a tolerance
    // of almost nothing.
    for (size_t c = 0; c < 3; ++c)
        EXPECT_NEAR(nearAfter[c], nearBefore[c], 0.004f + 0.01f * nearBefore[c]) << "channel " << c;
}

TEST(FogFrames, TheSunsCascadesShadowTheFogUnderARoof)
{
    // The sun shines almost straight down; a wide roof over the camera keeps its light out of the near fog.
    float light[2] {};
    for (const bool roof : {false, true}) {
        SCOPED_TRACE(roof ? "roof" : "open sky");
        EffectsFrame f;
        ASSERT_TRUE(f.started);
        thickVolumetricFog(f);
        Entity* sunEntity = f.scene.createEntity("Sun");
        sunEntity->getTransform()->setLocalRotation(
            Math::Quaternion::FromAxisAngle(Math::Vector3 {1.0f, 0.0f, 0.0f}, -1.4f));
        Light* sun = sunEntity->addComponent<Light>();
        sun->type = Light::Type::Directional;
        sun->intensity = 2.0f;
        if (roof) {
            f.addMesh("Roof", Mesh::CreateCube(1.0f), std::make_shared<Material>("Roof"), {0.0f, 2.5f, 0.0f});
            // addMesh sets no scale, so the new last entity is stretched here to 80 x 0.2 x 80
            // metres. It spans y = 2.4 to 2.6, above the camera at 1.
            f.scene.getEntities().back()->getTransform()->setLocalScale({80.0f, 0.2f, 80.0f});
        }
        // The helper below draws another frame, so both cases are read after their second frame.
        f.frame();
        light[roof] = fogLightAlongTheRays(f);
    }
    EXPECT_GT(light[0], 0.0f);
    EXPECT_LT(light[1], 0.5f * light[0]) << "the fog under the roof lies in the roof's shadow";
}

// The sun shines nearly straight down, tilted along x, so a roof running along x shadows the fog below it
// between the vertical planes through its two edges. Each roof edge sits on the edge between two slices of
// the froxel grid, and every slice whose sample range lies plainly in light or plainly in shadow must show
// it: a column that walks its ray the wrong way, samples a neighbouring slice or picks one cascade for all
// its slices fails. Four cascades over 40 m and fog out to 22 m, seen through a narrow view, so that the last
// cascade's map ends well before the near fog and the first well before the far fog.
TEST(FogFrames, EachSliceOfAColumnTakesTheSunsShadowAtItsOwnDistance)
{
    constexpr float kRoofLow = 3.0f, kRoofHigh = 3.2f, kCameraZ = 4.0f, kCameraY = 1.0f;
    // Room for the shadow map's texels and filter on either side of a roof edge.
    constexpr float kMargin = 0.1f;
    constexpr uint32_t kSlices = 48; // the slices of volumetric quality 1
    SceneFogSettings fogSettings;
    fogSettings.enabled = true;
    fogSettings.density = 0.3f;
    fogSettings.volumetricScattering = 1.0f;
    // Scattering equally in all directions makes the lit froxels comparable with one another,
    // whatever the angle between ray and sun.
    fogSettings.volumetricAnisotropy = 0.0f;
    // No blending with earlier frames, so one frame shows exactly its own light.
    fogSettings.volumetricHistoryWeight = 0.0f;
    fogSettings.volumetricQuality = 1;
    fogSettings.bakedLighting = false;
    fogSettings.startDistance = 0.0f;
    // The volume ends at 20 + 2 = 22 metres, because the 2-metre minimum exceeds 8 % of 20.
    fogSettings.endDistance = 20.0f;
    FogParamsInputs in;
    in.fog = true;
    in.settings = &fogSettings;
    in.cameraNear = 0.1f;
    in.cameraFar = 1000.0f;
    // The grid is worked out from the block that BuildFogParams returns, so the test divides the
    // ray with the same near and far distances that the shaders get.
    const FogParamsGPU block = BuildFogParams(in);
    const float nearDistance = block.nearDistance;
    // Each slice is longer than the one before by a fixed factor, here 220 to the power of 1/48,
    // about 1.119. Slice 0 starts at 0.1 metres and the edge after slice 47 lies at 22.
    const float growth = std::pow(block.volumeFar / nearDistance, 1.0f / float(kSlices));
    const auto sliceEdge = [&](int k) { return nearDistance * std::pow(growth, float(k)); };

    struct Case {
        const char* name;
        float shadowFrom, shadowTo; // distances ahead of the camera that the roof covers
    };
    // Edge 39 lies at about 8 metres, and edges 34 and 46 at about 4.6 and 17.6. The values -40
    // and 60 reach far behind the camera and past the fog's end, so each of the first two cases
    // has one visible roof edge.
    const Case cases[] = {
        {"the near half in shadow", -40.0f, sliceEdge(39)},
        {"the far half in shadow", sliceEdge(39), 60.0f},
        {"a band in shadow", sliceEdge(34), sliceEdge(46)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EffectsFrame f;
        ASSERT_TRUE(f.started);
        // The floor and cube of the fixture would cast shadows of their own and block the view, so
        // only the roof remains.
        for (const char* name : {"Floor", "Cube"})
            f.scene.destroyEntity(f.scene.findEntityByName(name));
        f.scene.getSettings().fog = fogSettings;
        f.renderer.environment().lighting().settings().dayNightCycle = false; // else the clock aims the sun
        // An angle in radians, about 20 degrees. In so narrow a view the distance along a ray is
        // nearly the depth, which keeps the roof's edge close to one slice edge across the
        // picture.
        f.camera->setFieldOfView(0.35f);
        f.camera->setNearClip(in.cameraNear);
        f.camera->setFarClip(in.cameraFar);
        Entity* sunEntity = f.scene.createEntity("Sun");
        // The right-hand rotation acts first and points the sun straight down; the left one then
        // leans it along x. The other way round, the lean would turn the light about its own axis
        // and do nothing. The direction has no z part, so the shadow keeps the roof's extent in z.
        sunEntity->getTransform()->setLocalRotation(
            Math::Quaternion::FromAxisAngle(Math::Vector3 {0.0f, 0.0f, 1.0f}, 0.15f)
            * Math::Quaternion::FromAxisAngle(Math::Vector3 {1.0f, 0.0f, 0.0f}, -1.5707964f));
        Light* sun = sunEntity->addComponent<Light>();
        sun->type = Light::Type::Directional;
        sun->intensity = 2.0f;
        sun->shadowFarPlane = 40.0f;
        // The camera looks down -Z, so a distance ahead becomes 4 minus that distance. In the
        // first case the roof runs from z = 44 to about z = -4.
        const float roofNearZ = kCameraZ - c.shadowFrom, roofFarZ = kCameraZ - c.shadowTo;
        f.addMesh("Roof", Mesh::CreateCube(1.0f), std::make_shared<Material>("Roof"),
            {0.0f, 0.5f * (kRoofLow + kRoofHigh), 0.5f * (roofNearZ + roofFarZ)});
        // Scales the unit cube about its centre, which was placed midway between the roof's edges
        // above. The length of 120 along x leaves room for the sun's lean.
        f.scene.getEntities().back()->getTransform()->setLocalScale(
            {120.0f, kRoofHigh - kRoofLow, roofNearZ - roofFarZ});

        f.frame();
        for (uint32_t slot = 0; slot < Renderer::kFrameSlots; ++slot)
            if (GPU::CommandBuffer* inFlight = f.renderer.frameDriver().getInFlightCommandBuffer(slot))
                inFlight->waitUntilCompleted();
        const RenderTargetState& targets = f.renderer.renderTargets().live();
        // The fog apply hands the frame's scattering volume (each froxel's own light, before the sum along
        // the ray) on as the next frame's history.
        ASSERT_TRUE(targets.fogHistoryValid) << "the fog apply ran";
        const GPU::Ref<GPU::Texture>& volume = targets.fogVolumeHistoryTexture;
        ASSERT_TRUE(volume);
        const uint32_t w = volume->width(), h = volume->height();
        ASSERT_EQ(volume->depth(), kSlices);
        std::vector<uint16_t> texels(size_t(w) * h * kSlices * 4);
        ASSERT_TRUE(volume->getBytes(
            texels.data(), w * 8, w * h * 8, GPU::Region {{0, 0, 0}, {w, h, kSlices}}, 0, 0));
        const auto red = [&](uint32_t x, uint32_t y, uint32_t z) {
            // Texels are ordered by slice, then row, then column, and the factor of 4 selects the
            // red channel.
            return HdrImage::halfToFloat(texels[((size_t(z) * h + y) * w + x) * 4]);
        };
        // The brightest froxel becomes the scale for the others, so the thresholds below do not
        // depend on the sun's strength or the fog's density.
        float lit = 0.0f;
        for (size_t i = 0; i < texels.size(); i += 4)
            lit = std::max(lit, HdrImage::halfToFloat(texels[i]));
        ASSERT_GT(lit, 1e-3f) << "the sun lights the fog";

        // The field of view goes into the tangent as it is, as an angle in radians measured from
        // the bottom of the view to the top.
        const float tanHalf = std::tan(0.5f * f.camera->getFieldOfView());
        const float aspect = f.camera->getAspectRatio();
        std::string wrong;
        int wrongCount = 0, neighboursApart = 0;
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                // The ray through the centre of the froxel column, with row 0 at the top of the
                // view. The camera is not rotated, so view directions are also world directions.
                const Math::Vector3 ray
                    = Math::Vector3 {(2.0f * (float(x) + 0.5f) / float(w) - 1.0f) * tanHalf * aspect,
                        (1.0f - 2.0f * (float(y) + 0.5f) / float(h)) * tanHalf, -1.0f}
                          .normalized();
                // +1 plainly lit, -1 plainly shadowed, 0 too near an edge (or too near the fog's start) to
                // say.
                const auto expected = [&](uint32_t z) {
                    int sides[2] {};
                    for (int s = 0; s <= 8; ++s) {
                        // Takes nine points over the middle half of the slice, from a quarter to
                        // three quarters of its growth. For slice 39 they run from about 8.23 to
                        // 8.71 metres.
                        const float d = sliceEdge(int(z)) * std::pow(growth, 0.25f + 0.5f * float(s) / 8.0f);
                        const float py = kCameraY + ray.y * d, pz = kCameraZ + ray.z * d;
                        if (d < fogSettings.startDistance + 1.0f)
                            return 0;
                        // Lit means above the roof, or beyond its front or back edge by more than
                        // the margin. Shadowed means below the roof and inside both edges by the
                        // same margin. A point that is neither counts for no side.
                        if (py > kRoofHigh + kMargin || pz > roofNearZ + kMargin || pz < roofFarZ - kMargin)
                            ++sides[0];
                        else if (py < kRoofLow - kMargin && pz < roofNearZ - kMargin
                            && pz > roofFarZ + kMargin)
                            ++sides[1];
                    }
                    // All nine points must agree. A slice that straddles the boundary gives 0 and
                    // is not judged.
                    return sides[0] == 9 ? 1 : sides[1] == 9 ? -1 : 0;
                };
                int previous = 0;
                for (uint32_t z = 0; z < kSlices; ++z) {
                    const int want = expected(z);
                    // Counts places where a plainly lit slice touches a plainly shadowed one. An
                    // undecided slice between them breaks the pair, because previous is then 0.
                    if (want != 0 && previous != 0 && want != previous)
                        ++neighboursApart;
                    previous = want;
                    const float value = red(x, y, z) / lit;
                    // Lit froxels must reach three quarters of the brightest one and shadowed ones
                    // stay under a quarter. The gap between leaves room for filtered shadow edges.
                    if ((want > 0 && value < 0.75f) || (want < 0 && value > 0.25f)) {
                        // Every mismatch is counted, but only the first six are described, to keep
                        // the failure message readable.
                        if (++wrongCount <= 6)
                            wrong += " (" + std::to_string(x) + "," + std::to_string(y) + ","
                                + std::to_string(z) + (want > 0 ? " lit" : " shadowed") + ": "
                                + std::to_string(value) + ")";
                    }
                }
            }
        // Guards the test itself: if no lit slice stood right beside a shadowed one, taking the
        // shadow from a neighbouring slice would go unnoticed.
        EXPECT_GT(neighboursApart, 0) << "the roof's edges fall between two slices that can each be told";
        EXPECT_EQ(wrongCount, 0) << "froxels not as the roof's shadow has them:" << wrong;
    }
}
