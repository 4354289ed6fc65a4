// Water and refraction in whole frames on the GL layer: the shapes of the main pass around the opaque
// snapshot, the depth copy, which bodies are drawn as water and which as meshes, the module refraction
// record, the foam wake's ping-pong, and the ocean step with its wave queries.
#include "Assets/Images/HdrImage.h"
#include "Core/Time.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Rendering/Environment/EnvironmentStage.h"
#include "Rendering/Frame/FrameDriver.h"
#include "Rendering/Frame/MainPass/WaterStage.h"
#include "Rendering/GPU/BlitCommandEncoder.h"
#include "Rendering/GPU/Buffer.h"
#include "Rendering/GPU/CommandBuffer.h"
#include "Rendering/GPU/CommandQueue.h"
#include "Rendering/GPU/Device.h"
#include "Rendering/GPU/PipelineReflection.h"
#include "Rendering/GPU/RenderPipelineState.h"
#include "Rendering/GPU/Texture.h"
#include "Rendering/Materials/Material.h"
#include "Rendering/Meshes/Mesh.h"
#include "Rendering/Passes/WaterPass.h"
#include "Rendering/Pipelines/RendererPipelines.h"
#include "Rendering/Renderer.h"
#include "Rendering/SceneRefractionExtensions.h"
#include "Rendering/Targets/RenderSurfaceLayer.h"
#include "Rendering/Textures/Texture2D.h"
#include "Rendering/Water/OceanSimulation.h"
#include "Scene/Components/Cameras/Camera.h"
#include "Scene/Components/Meshes/MeshRenderer.h"
#include "Scene/Components/Effects/WaterBody.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/SceneSettings.h"
#include "Scene/Transform.h"
#include "Support/CapturedLog.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace Solvarin;
using Pool = Renderer::RenderTargetPool;

namespace {

/// Records what the main pass hands the module refraction extensions.
class RecordingExtensions : public SceneRefractionExtensions {
public:
    // Notes which scene was asked about and answers with the data flag, so a test can turn module
    // refraction on or off between frames without removing the extensions.
    bool hasRefractionData(uint64_t sceneId) override
    {
        askedScene = sceneId;
        return data;
    }
    // Keeps a copy of the record, since the reference need not outlive the call. It encodes
    // nothing itself, so it adds no encoder to the labels a test compares.
    uint32_t encodeRefraction(GPU::Device&, const SceneRefractionTargets& frame) override
    {
        records.push_back(frame);
        return 1;
    }

    bool data = true;
    uint64_t askedScene = 0;
    // One entry per encodeRefraction call, so its size counts the frames in which the extensions
    // ran.
    std::vector<SceneRefractionTargets> records;
};

/// A started renderer drawing a camera 3 m above the origin looking down at a 4 x 4 floor.
class WaterFrameTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Holds the log during start-up, so a failed initialize can print the captured errors as
        // the assertion's message.
        LogCapture quiet;
        ASSERT_TRUE(renderer.initialize(nullptr)) << quiet.errors();
        Entity* cameraEntity = scene.createEntity("Main Camera");
        camera = cameraEntity->addComponent<Camera>();
        cameraEntity->getTransform()->setLocalPosition({0.0f, 3.0f, 3.0f});
        // A pitch of -45 degrees in radians: from (0, 3, 3) it points the camera at the origin,
        // where the floor and the water lie.
        cameraEntity->getTransform()->setLocalEulerAngles({-0.7853982f, 0.0f, 0.0f});
        Entity* floor = scene.createEntity("Floor");
        floor->addComponent<MeshRenderer>()->setMesh(Mesh::CreatePlane(4.0f, 4.0f, 1, 1));
        // The renderer is given a raw pointer, so the fixture has to hold the layer until shutdown
        // has run in TearDown.
        layer = std::make_shared<RenderSurfaceLayer>();
        // The drawable and the viewport get the same size. Tests that resize must change both, and
        // the refraction record is expected to report these 32 by 18 pixels.
        layer->setDrawableSize(32, 18);
        renderer.setMetalLayer(layer.get());
        renderer.renderTargets().setCurrent(Pool::Game);
        renderer.setViewportSize(32.0f, 18.0f, true);
    }

    // Waits for the submitted frames before shutdown, so no resource is torn down while a command
    // buffer still uses it.
    void TearDown() override
    {
        LogCapture quiet;
        drain();
        renderer.shutdown();
    }

    // Waits on the command buffer of each frame slot. A slot that has none yet gives null and is
    // passed over, so this can also run before the first frame.
    void drain()
    {
        for (uint32_t slot = 0; slot < Renderer::kFrameSlots; ++slot) {
            if (GPU::CommandBuffer* inFlight = renderer.frameDriver().getInFlightCommandBuffer(slot))
                inFlight->waitUntilCompleted();
        }
    }

    /// Renders one game frame; returns the labels of its encoders from the main pass to the one after it.
    std::vector<std::string> frame()
    {
        // Earlier frames give their drawables back first, so a busy machine never skips this one.
        drain();
        // Read before rendering, because submitting raises the count. The frame about to be drawn
        // uses the old count modulo the slots: with three slots, a count of 4 would put it in slot
        // 1.
        const uint32_t submitted = renderer.frameDriver().getSubmittedFrameCount();
        const uint32_t slot = submitted % Renderer::kFrameSlots;
        renderer.renderScene(&scene, camera, RenderOptions::forGameView(false), nullptr);
        GPU::CommandBuffer* buffer = renderer.frameDriver().getInFlightCommandBuffer(slot);
        // ADD_FAILURE doesn't stop the test, so an empty list is returned as well. Callers that
        // index the labels have to check the size first.
        if (renderer.frameDriver().getSubmittedFrameCount() != submitted + 1 || !buffer) {
            ADD_FAILURE() << "the frame was not submitted";
            return {};
        }
        std::vector<std::string> labels;
        bool inMain = false;
        // Encoders before the first "Main Scene" are dropped. From there on every label is kept to
        // the end of the buffer, which is why callers cut the list to the length they compare.
        for (const auto& info : buffer->encoderInfos()) {
            if (info.label == "Main Scene")
                inMain = true;
            if (!inMain)
                continue;
            labels.push_back(info.label);
        }
        return labels;
    }

    // Makes a 2 x 2 m pond 0.3 m above the floor with all that a lake needs to be drawn: a
    // shoreline, a surface mesh and a reflection texture. Tests then take one of these away or set
    // the ocean flag on the returned entity.
    Entity* addWater(const char* name)
    {
        Entity* entity = scene.createEntity(name);
        entity->getTransform()->setLocalPosition({0.0f, 0.3f, 0.0f});
        auto* body = entity->addComponent<WaterBody>();
        body->shoreline = {{-1.0f, -1.0f}, {1.0f, -1.0f}, {1.0f, 1.0f}, {-1.0f, 1.0f}};
        // Comes after the shoreline is set, since the surface mesh is made from it.
        body->ensureSurfaceMesh();
        body->reflectionTexture = renderer.defaults().whiteTexture();
        return entity;
    }

    Renderer renderer;
    Scene scene {"Water frames"};
    // Not owned here: it points at the component on the scene's camera entity.
    Camera* camera = nullptr;
    std::shared_ptr<RenderSurfaceLayer> layer;
};

/// The labels up to (not including) the first encoder after the main pass's own.
std::vector<std::string> mainPassShape(std::vector<std::string> labels, size_t count)
{
    // Cuts but never pads. A plain resize would fill a short list with empty strings, and those
    // are real expected labels for the unlabelled encoders, so a missing pass could go unnoticed.
    labels.resize(std::min(labels.size(), count));
    return labels;
}

// Goes through the shapes in one scene: a single encoder, a split around the opaque snapshot, and
// a split followed by module refraction. It then goes back a step, to show that each shape depends
// on the current frame's content and not on earlier frames.
TEST_F(WaterFrameTest, MainPassTakesOneOfThreeShapes)
{
    const std::vector<std::string> plain = frame();
    ASSERT_FALSE(plain.empty());
    EXPECT_EQ(plain[0], "Main Scene");
    ASSERT_GE(plain.size(), 2u);
    EXPECT_NE(plain[1], "Rain Refraction Opaque Snapshot") << "nothing refracts: one encoder";
    // The label of whatever follows the main pass when it is a single encoder. Later comparisons
    // end with it, which proves that no further main pass encoder comes in between.
    const std::string after = plain[1];

    // Rain glass: the pass splits around the snapshot; no depth reader, so no depth copy is made.
    Entity* window = scene.createEntity("Wet window");
    window->addComponent<MeshRenderer>()->setMesh(Mesh::CreateCube(0.5f));
    auto wet = std::make_shared<Material>("Wet glass");
    // This flag and the amount are the only changes from a default material, so the split seen
    // next comes from them.
    wet->effectFlag3 = true;
    wet->effectAmount = 0.5f;
    window->getComponent<MeshRenderer>()->setMaterial(0, wet);
    const std::vector<std::string> rain = frame();
    EXPECT_EQ(mainPassShape(rain, 4),
        (std::vector<std::string> {"Main Scene", "Rain Refraction Opaque Snapshot", "Main Scene - Rain Glass", after}));
    EXPECT_EQ(renderer.waterStage().getDepthCopyTexture(), nullptr);

    // Module refraction: after the glass pass, a second copy, the extensions and a re-opened pass.
    auto extensions = std::make_shared<RecordingExtensions>();
    renderer.waterStage().setSceneRefractionExtensions(extensions);
    // The extensions' data flag starts out true, so installing them is enough to bring in the
    // third shape.
    const std::vector<std::string> refracted = frame();
    // The two empty strings are unlabelled encoders: the second copy and the re-opened pass. The
    // recording extensions sit between them without an encoder of their own.
    EXPECT_EQ(mainPassShape(refracted, 6), (std::vector<std::string> {"Main Scene",
        "Rain Refraction Opaque Snapshot", "Main Scene - Rain Glass", "", "", after}));
    EXPECT_EQ(extensions->askedScene, scene.getUUID().value());
    ASSERT_EQ(extensions->records.size(), 1u);
    const SceneRefractionTargets& record = extensions->records[0];
    // Written as literals and not as sizeof, so a change to the layout that modules receive fails
    // here instead of passing unnoticed.
    EXPECT_EQ(record.size, 528u);
    EXPECT_EQ(record.context.size, 168u);
    EXPECT_EQ(record.context.stage, 5u);
    EXPECT_EQ(record.context.sceneId, scene.getUUID().value());
    EXPECT_EQ(record.context.width, 32u);
    EXPECT_EQ(record.context.height, 18u);
    ASSERT_NE(renderer.waterStage().getDepthCopyTexture(), nullptr);
    // The module gets the stage's own depth copy, compared by address, and not another texture
    // with the same content.
    EXPECT_EQ(record.context.depthTexture, renderer.waterStage().getDepthCopyTexture().get());
    EXPECT_NE(record.context.colorTexture, nullptr);
    EXPECT_NE(record.context.thirdTexture, nullptr);
    // The two colour inputs must be separate textures; non-null alone would also accept the same
    // one passed twice.
    EXPECT_NE(record.context.colorTexture, record.context.thirdTexture);
    // Index 1 is the height of the camera, set to 3 in SetUp.
    EXPECT_FLOAT_EQ(record.cameraPositionTime[1], 3.0f);
    EXPECT_FLOAT_EQ(record.exposureScale, 1.0f);

    // Without refraction data the glass pass is the last of the main pass again.
    extensions->data = false;
    EXPECT_EQ(mainPassShape(frame(), 4),
        (std::vector<std::string> {"Main Scene", "Rain Refraction Opaque Snapshot", "Main Scene - Rain Glass", after}));
    // Still the one record from the frame before: with no data for the scene, encodeRefraction
    // isn't called at all.
    EXPECT_EQ(extensions->records.size(), 1u);

    // Refraction data alone still splits, copies colour and depth, and calls the extensions.
    scene.destroyEntity(window);
    // With the window gone nothing in the scene is wet glass, so the flag alone has to cause the
    // split. The second encoder keeps its "Rain Glass" label even so.
    extensions->data = true;
    EXPECT_EQ(mainPassShape(frame(), 6), (std::vector<std::string> {"Main Scene",
        "Rain Refraction Opaque Snapshot", "Main Scene - Rain Glass", "", "", after}));
    EXPECT_EQ(extensions->records.size(), 2u);
}

// The copy must match the size of the frame it is read in, yet not be made anew each frame. Water
// is what asks for it here.
TEST_F(WaterFrameTest, DepthCopyFollowsTheDepthTarget)
{
    addWater("Pond");
    frame();
    ASSERT_NE(renderer.waterStage().getDepthCopyTexture(), nullptr);
    EXPECT_EQ(renderer.waterStage().getDepthCopyTexture()->width(), 32u);
    EXPECT_EQ(renderer.waterStage().getDepthCopyTexture()->height(), 18u);
    EXPECT_EQ(renderer.waterStage().getDepthCopyTexture()->pixelFormat(), GPU::PixelFormat::Depth32Float);
    // Kept as a bare address for comparison only; it is never read through, since the stage owns
    // the texture.
    const GPU::Texture* first = renderer.waterStage().getDepthCopyTexture().get();
    frame();
    EXPECT_EQ(renderer.waterStage().getDepthCopyTexture().get(), first) << "same size: kept";

    // Resizes the layer and the viewport together, as SetUp does, so that the next frame renders
    // at 40 by 20.
    layer->setDrawableSize(40, 20);
    renderer.setViewportSize(40.0f, 20.0f, true);
    frame();
    ASSERT_NE(renderer.waterStage().getDepthCopyTexture(), nullptr);
    EXPECT_EQ(renderer.waterStage().getDepthCopyTexture()->width(), 40u);
    EXPECT_EQ(renderer.waterStage().getDepthCopyTexture()->height(), 20u);
}

TEST_F(WaterFrameTest, BodiesDrawAsWaterOnlyWithAnOffscreenColour)
{
    frame();
    // Copied by value before the pond exists, so the frames that follow can't overwrite the
    // baseline.
    const FrameStatistics dry = renderer.frameDriver().getFrameStatistics();
    addWater("Pond");

    // Off-screen colour (tone mapping is on): a water surface, not an entity mesh.
    const std::vector<std::string> labels = frame();
    // A water surface counts as one draw call but not as a drawn object. Checking both numbers
    // tells it apart from an entity mesh, which raises drawnObjects.
    EXPECT_EQ(renderer.frameDriver().getFrameStatistics().drawnObjects, dry.drawnObjects);
    EXPECT_EQ(renderer.frameDriver().getFrameStatistics().drawCalls, dry.drawCalls + 1);
    ASSERT_GE(labels.size(), 3u);
    // Index 0 is the opaque pass and 1 the snapshot; the pass re-opened after the snapshot comes
    // third, even with no glass in the scene.
    EXPECT_EQ(labels[2], "Main Scene - Rain Glass");

    // Straight into the drawable: an ordinary mesh, and no split.
    scene.getSettings().postProcess.enabled = false;
    frame();
    // Takes a second baseline, because switching off post-processing may change the counts and the
    // dry one no longer compares. The pond is deactivated for it; back() finds it as the last
    // entity created.
    const FrameStatistics plainDry = [&] {
        scene.getEntities().back()->setActive(false);
        frame();
        return renderer.frameDriver().getFrameStatistics();
    }();
    scene.getEntities().back()->setActive(true);
    const std::vector<std::string> direct = frame();
    // Now the pond is counted as a drawn object, one more than in the matching frame without it.
    EXPECT_EQ(renderer.frameDriver().getFrameStatistics().drawnObjects, plainDry.drawnObjects + 1);
    for (const std::string& label : direct)
        EXPECT_NE(label, "Main Scene - Rain Glass");
}

TEST_F(WaterFrameTest, BodiesWithoutWhatTheyNeedAreSkipped)
{
    frame();
    // Draw calls of the floor-only frame. Each row is measured against this one value, so every
    // row has to leave the scene as it found it.
    const uint64_t dryDraws = renderer.frameDriver().getFrameStatistics().drawCalls;
    // Each row says what the body has, the sky mode, and whether one extra draw is expected. The
    // two ocean rows both lack a reflection texture and differ in the sky mode alone, so that is
    // what decides between them.
    const struct {
        const char* name;
        bool reflection, ocean, mesh;
        int32_t skyMode;
        bool drawn;
    } cases[] = {
        {"lake with its reflection", true, false, true, 0, true},
        {"lake without reflection", false, false, true, 0, false},
        {"ocean under the built-in sky reflects the environment", false, true, true, 0, true},
        {"ocean under a custom sky", false, true, true, 1, false},
        {"lake without a mesh", true, false, false, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Entity* pond = addWater(c.name);
        auto* body = pond->getComponent<WaterBody>();
        // addWater always sets a reflection, so rows without one have to remove it.
        if (!c.reflection)
            body->reflectionTexture.reset();
        body->ocean = c.ocean;
        if (!c.mesh)
            pond->getComponent<MeshRenderer>()->setMesh(nullptr);
        // The mode goes to the scene's settings and to the renderer's lighting settings alike, so
        // the frame finds the same value in either place and nothing is left from the row before.
        scene.getSettings().environment.skyMode = c.skyMode;
        renderer.environment().lighting().settings().skyMode = c.skyMode;
        frame();
        EXPECT_EQ(renderer.frameDriver().getFrameStatistics().drawCalls, dryDraws + (c.drawn ? 1 : 0));
        // Without this the ponds would add up, and the next row would count the draws of earlier
        // ones.
        scene.destroyEntity(pond);
    }
}

// A missing pipeline costs the frame its water and nothing else: it is still submitted, with the
// same draw calls as without the pond.
TEST_F(WaterFrameTest, BodyWithoutWaterPipelineIsSkipped)
{
    frame();
    const uint64_t dryDraws = renderer.frameDriver().getFrameStatistics().drawCalls;
    addWater("Pond without pipeline");
    // Taken away only after the dry frame, which ran with the library in place. The pond is first
    // drawn after that, so its pipeline is the one that can't be made.
    renderer.setShaderLibrary(nullptr);
    const uint32_t submitted = renderer.frameDriver().getSubmittedFrameCount();
    {
        // Captures what the frame logs, as a failed pipeline is expected here.
        LogCapture quiet;
        frame();
    }
    EXPECT_EQ(renderer.frameDriver().getSubmittedFrameCount(), submitted + 1);
    EXPECT_EQ(renderer.frameDriver().getFrameStatistics().drawCalls, dryDraws);
}

// Compares the shaders' reflected arguments with the slots the water pass fills. A slot moved on
// one side, or a block whose C++ and shader sizes differ, fails here instead of showing up as
// wrong pixels.
TEST_F(WaterFrameTest, PipelinesReadTheSlotsThePassBinds)
{
    // Slot -> expected byte size of the block there (0: any size), or a texture slot.
    struct Slots {
        std::vector<std::pair<uint32_t, uint32_t>> vertexBuffers, fragmentBuffers;
        std::vector<uint32_t> vertexTextures, fragmentTextures;
    };
    // The ASSERT macros return from this lambda only, so a pipeline that fails doesn't keep the
    // remaining variants from being checked.
    const auto check = [](const GPU::RenderPipelineState* pipeline, const Slots& slots) {
        ASSERT_NE(pipeline, nullptr);
        // An argument has to be active to count, so one that is declared but unused is reported as
        // missing. The cast on the last return gives both returns the same pointer type, which the
        // deduced return type requires.
        const auto find = [](const std::vector<GPU::Argument>& arguments, GPU::ArgumentType type, uint32_t index) {
            for (const GPU::Argument& argument : arguments)
                if (argument.type == type && argument.index == index && argument.active)
                    return &argument;
            return static_cast<const GPU::Argument*>(nullptr);
        };
        const GPU::RenderPipelineReflection& reflection = pipeline->reflection();
        for (const auto& [index, size] : slots.vertexBuffers) {
            const GPU::Argument* argument = find(reflection.vertexArguments, GPU::ArgumentType::Buffer, index);
            ASSERT_NE(argument, nullptr) << "vertex buffer " << index;
            // A size of 0 in the table means that the slot must exist but its size isn't compared.
            if (size) {
                EXPECT_EQ(argument->bufferDataSize, size) << "vertex buffer " << index;
            }
        }
        for (const auto& [index, size] : slots.fragmentBuffers) {
            const GPU::Argument* argument = find(reflection.fragmentArguments, GPU::ArgumentType::Buffer, index);
            ASSERT_NE(argument, nullptr) << "fragment buffer " << index;
            if (size) {
                EXPECT_EQ(argument->bufferDataSize, size) << "fragment buffer " << index;
            }
        }
        for (uint32_t index : slots.vertexTextures)
            EXPECT_NE(find(reflection.vertexArguments, GPU::ArgumentType::Texture, index), nullptr) << index;
        for (uint32_t index : slots.fragmentTextures)
            EXPECT_NE(find(reflection.fragmentArguments, GPU::ArgumentType::Texture, index), nullptr) << index;
    };
    // Taken from the C++ structs, so the expected sizes follow any change made to them and the
    // shader blocks must keep up.
    const uint32_t water = sizeof(WaterUniformsGPU), displacers = sizeof(WaterDisplacerFrameGPU);
    for (bool hdr : {false, true}) {
        SCOPED_TRACE(hdr ? "hdr" : "bounded");
        check(renderer.pipelines().getWaterPipelineState(hdr, false, false),
            {{{1, 128}, {2, 0}}, {{0, 0}, {1, water}, {2, 0}, {3, 16}, {8, 0}, {9, displacers}}, {},
                {0, 1, 2, 6}});
        // With the second argument true, the vertex stage also reads the water uniforms in slot 3
        // and a texture in slot 0, and the fragment stage gains textures 4 and 5.
        check(renderer.pipelines().getWaterPipelineState(hdr, true, false),
            {{{1, 128}, {2, 0}, {3, water}}, {{0, 0}, {1, water}, {2, 0}, {3, 16}, {8, 0}, {9, displacers}},
                {0}, {0, 1, 2, 4, 5, 6}});
    }
    // With the third argument true as well, the fragment slots change places: the uniforms move
    // from slot 1 to slot 0, and slot 1 holds a 128-byte block. Binding for the other variants
    // wouldn't fit here.
    check(renderer.pipelines().getWaterPipelineState(true, true, true),
        {{{2, 0}, {3, water}}, {{0, water}, {1, 128}}, {0}, {0, 1}});
}

// Drives the wake step directly, without a frame, so the time, the displacer and the texture pair
// are all under the test's control.
TEST_F(WaterFrameTest, WakePingPongsAndStampsTheDisplacer)
{
    GPU::Device& device = *renderer.getDevice();
    WaterWakeSimulation wake;
    WaterDisplacerFrameGPU displacers = WaterDisplacerFrameGPU::inert();
    displacers.count = 1.0f;
    // The displacer at world (5, 0, 5): its matrix maps world points into its frame.
    displacers.entries[0][12] = -5.0f;
    // Elements 12 and 14 are the translation in x and z, so the world point (5, 0, 5) maps to (0,
    // 0, 0) in the displacer's frame.
    displacers.entries[0][14] = -5.0f;

    // Runs one wake step in its own command buffer and waits for it, so the textures can be read
    // afterwards. Returns whether the step succeeded and the labels of the encoders it made.
    auto step = [&](float t) {
        auto buffer = renderer.getCommandQueue()->commandBuffer(GPU::CommandBufferDescriptor {true});
        const bool ok = StepWaterWake(wake, device, renderer.getShaderLibrary(), *buffer, displacers, t);
        buffer->commit();
        buffer->waitUntilCompleted();
        std::vector<std::string> labels;
        for (const auto& info : buffer->encoderInfos())
            labels.push_back(info.label);
        EXPECT_EQ(buffer->status(), GPU::CommandBufferStatus::Completed);
        return std::make_pair(ok, labels);
    };

    const auto first = step(2.0f);
    ASSERT_TRUE(first.first);
    EXPECT_EQ(first.second, (std::vector<std::string> {"Water / world-space foam wake"}));
    // The first step writes texture 1 and makes it current; the next real step writes back into
    // texture 0.
    EXPECT_EQ(wake.state.currentIndex, 1u);
    ASSERT_NE(wake.textures[1], nullptr);
    EXPECT_EQ(wake.textures[1]->pixelFormat(), GPU::PixelFormat::R16Float);
    EXPECT_EQ(wake.textures[1]->width(), 512u);
    // floor(5 / 0.75) = 6 cells, less half the grid.
    EXPECT_FLOAT_EQ(displacers.wake[0], 4.5f - 192.0f);
    // The step writes the wake's placement into the displacer block: the origin, here -187.5, and
    // the width covered, 512 cells of 0.75, which is 384.
    EXPECT_FLOAT_EQ(displacers.wake[2], 384.0f);

    // The written state: foam at the displacer's cell, none far from it.
    auto buffer = renderer.getCommandQueue()->commandBuffer();
    // Two bytes for each R16Float texel, so a row is 1024 bytes. Shared storage lets the CPU read
    // the contents once the copy has completed.
    auto readback = device.newBuffer(512 * 512 * 2, GPU::ResourceOptions::StorageModeShared);
    GPU::BlitCommandEncoder* blit = buffer->blitCommandEncoder();
    blit->copyFromTexture(wake.textures[1], 0, 0, {0, 0, 0}, {512, 512, 1}, readback, 0, 1024, 1024 * 512);
    blit->endEncoding();
    buffer->commit();
    buffer->waitUntilCompleted();
    const auto* halves = static_cast<const uint16_t*>(readback->contents());
    // World (5, 5) lies in texel (256, 256): origin -187.5 plus 256.5 cells of 0.75 is 4.875.
    EXPECT_GT(HdrImage::halfToFloat(halves[256 * 512 + 256]), 0.7f);
    // Texels are indexed as row times 512 plus column, so this is the corner of the grid, far from
    // the displacer.
    EXPECT_EQ(HdrImage::halfToFloat(halves[0]), 0.0f);
    // Same row, 44 cells further along: 44 times 0.75 is 33 m from the displacer, so the stamp has
    // to be local.
    EXPECT_EQ(HdrImage::halfToFloat(halves[256 * 512 + 300]), 0.0f);

    // Another view at the same time reuses the step; a later time flips the pair back.
    const auto again = step(2.0f);
    // Still reports success although it encodes nothing. A false here would tell a second view
    // that there is no wake to use.
    EXPECT_TRUE(again.first);
    EXPECT_TRUE(again.second.empty());
    EXPECT_EQ(wake.state.currentIndex, 1u);
    const auto later = step(2.02f);
    EXPECT_TRUE(later.first);
    EXPECT_EQ(wake.state.currentIndex, 0u);
}

TEST_F(WaterFrameTest, RefractionRecordCarriesExposureAndHdr)
{
    auto extensions = std::make_shared<RecordingExtensions>();
    renderer.waterStage().setSceneRefractionExtensions(extensions);
    // The scale is two to the power of the exposure value: 0 gives 1, 1 gives 2 and -1 gives 0.5.
    for (const auto& [ev, scale] : {std::pair {0.0f, 1.0f}, std::pair {1.0f, 2.0f}, std::pair {-1.0f, 0.5f}}) {
        SCOPED_TRACE(ev);
        renderer.environment().lighting().setExposure(ev);
        // Leaves only this frame's record, so index 0 below is the one made with the new exposure.
        extensions->records.clear();
        frame();
        ASSERT_EQ(extensions->records.size(), 1u);
        EXPECT_FLOAT_EQ(extensions->records[0].exposureScale, scale);
        // Tone mapping draws the scene in RGBA16Float.
        EXPECT_FLOAT_EQ(extensions->records[0].hdr, 1.0f);
    }
}

// Covers both reasons to step the ocean: first a visible body, then a wave query while the only
// body is hidden from the camera.
TEST_F(WaterFrameTest, TheOceanStepsOnceAFrameAndAnswersWaveQueriesWithoutAVisibleBody)
{
    // Lives until the test ends, so all the wave query calls below run inside it.
    ModuleHost::ExecutionScope scope;
    Entity* sea = addWater("Sea");
    sea->getComponent<WaterBody>()->ocean = true;
    // The clock is static and shared with other tests. The start value also serves as the expected
    // step time and is put back at the end.
    const float start = Time::s_UnscaledTime;
    frame();
    // Read again after the second frame, so the stage has to keep the same simulation object
    // between the two.
    const OceanSimulation* ocean = renderer.waterStage().getOcean();
    ASSERT_NE(ocean, nullptr) << "a visible ocean body makes the simulation";
    EXPECT_TRUE(ocean->evolved());
    EXPECT_EQ(ocean->lastTime(), start);

    // Out of view, but asked about: the queries still step the ocean and are answered a frame later.
    sea->getComponent<MeshRenderer>()->setVisibleInCamera(false);
    Entity* probe = scene.createEntity("Probe");
    const uint64_t part = probe->addComponent<MeshRenderer>()->getInstanceId();
    const uint64_t owner = handleFor(probe);
    const auto& waves
        = *static_cast<const SVWaveQueriesService*>(ModuleHost::queryService("Solvarin.WaveQueries", 1));
    const uint64_t query = waves.createQuery(owner, {owner, part}, handleFor(sea));
    // Zero stands for no query, so a refused one stops the test before its handle is used.
    ASSERT_NE(query, 0u);
    const SVVec3 points[2] {{0.0f, 0.0f, 0.0f}, {3.0f, 0.0f, -2.0f}};
    // Submitted before the frame is rendered, since it is that frame's ocean step that has to
    // answer.
    ASSERT_EQ(waves.submitPoints(owner, query, points, 2), 1);
    Time::s_UnscaledTime = start + 0.1f;
    frame();
    // The samples come from GPU work, so the frame must have completed before they are read.
    drain();
    EXPECT_EQ(ocean->lastTime(), start + 0.1f);
    SVWaveQueryInfo info {};
    SVWaveSample samples[2] {};
    ASSERT_EQ(waves.readResults(owner, query, &info, samples, 2), 1);
    EXPECT_EQ(info.ready, 1u);
    // The result carries the time of the step that produced it, here the advanced clock and not
    // the first frame's time.
    EXPECT_EQ(info.resultTime, start + 0.1f);
    // Wide on purpose: anything from -5.7 to 6.3 passes, as the wave height at a point isn't
    // pinned, only that it lies around the body.
    EXPECT_NEAR(samples[0].height, 0.3f, 6.0f) << "around the body's height";
    EXPECT_EQ(waves.releaseQuery(owner, query), 1);
    Time::s_UnscaledTime = start;
    // Drops what the module host holds for this scene before the fixture destroys it.
    ModuleHost::forgetScene(&scene);
}

} // namespace
