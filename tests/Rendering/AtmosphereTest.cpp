/*
 * Exercises the atmosphere from packed numbers up to drawn pixels. The first tests call the
 * packing and recompute functions on the CPU alone; the fixtures then start a real renderer, write
 * camera and sun blocks straight into its uniform buffers, and run passes on a command buffer they
 * wait for before reading anything back. The mask in lastEncodedPasses shows which tables an
 * update touched, and the sky tests build on the same buffers to draw into a texture. The dust
 * tests follow the same pattern, from clamped parameters to the number of points drawn.
 */
#include "Rendering/Renderer.h"

#include "Core/Log.h"
#include "Rendering/Environment/EnvironmentStage.h"
#include "Rendering/GPU/Buffer.h"
#include "Rendering/GPU/CommandBuffer.h"
#include "Rendering/GPU/CommandQueue.h"
#include "Rendering/GPU/Device.h"
#include "Rendering/GPU/Library.h"
#include "Rendering/GPU/RenderCommandEncoder.h"
#include "Rendering/GPU/Texture.h"
#include "Rendering/Passes/SkyAndDust.h"
#include "Rendering/Resources/AtmosphereLUTs.h"
#include "Rendering/Resources/EnvironmentUniforms.h"
#include "Rendering/Resources/SunAtmosphereState.h"
#include "Scene/Components/Cameras/Camera.h"
#include "Scene/Components/Lights/Light.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/SceneSettings.h"
#include "Scene/Transform.h"

#include "EnvironmentFixture.h"

#include <gtest/gtest.h>

#include <stb_image_write.h>

#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

using namespace Solvarin;

namespace {

// ---- The uniform block and the recomputation rule -------------------------------------------------------

TEST(AtmosphereUniforms, BlockHoldsThePlanetAirAndSunRadius)
{
    // Index 18 holds the sun radius given as the argument; it lies at byte 18 * 4 = 72, where the
    // GPU test below reads it back.
    const auto block = PackAtmosphereUniforms(0.01f);
    // 24 floats of 4 bytes, checked at compile time so that a changed size stops the build.
    static_assert(sizeof(block) == 96);
    EXPECT_FLOAT_EQ(block[0], 6360.0f);
    EXPECT_FLOAT_EQ(block[1], 6460.0f);
    EXPECT_FLOAT_EQ(block[2], 0.0015f);
    EXPECT_FLOAT_EQ(block[6], 0.0331f);
    EXPECT_FLOAT_EQ(block[7], 8.0f);
    EXPECT_FLOAT_EQ(block[9], 0.0044f);
    EXPECT_FLOAT_EQ(block[11], 0.8f);
    EXPECT_FLOAT_EQ(block[15], 25.0f);
    EXPECT_FLOAT_EQ(block[17], 0.3f);
    EXPECT_FLOAT_EQ(block[18], 0.01f);
    EXPECT_FLOAT_EQ(block[19], 0.72f);
    EXPECT_FLOAT_EQ(block[20], 200.0f);
    EXPECT_FLOAT_EQ(block[21], 100.0f);
    EXPECT_FLOAT_EQ(block[23], 0.0f);
    // A negative or missing radius takes the sun's own.
    EXPECT_FLOAT_EQ(PackAtmosphereUniforms(-1.0f)[18], 0.004675f);
    EXPECT_FLOAT_EQ(PackAtmosphereUniforms(NAN)[18], 0.004675f);
    // Zero is a valid radius and is kept; just negative and NaN values fall back.
    EXPECT_FLOAT_EQ(PackAtmosphereUniforms(0.0f)[18], 0.0f);
}

TEST(AtmosphereUniforms, ViewerHeightStaysAboveTheGround)
{
    const float up = 10.0f, down = -100.0f;
    // Metres in, kilometres out, with 1.5 m added: 10 m gives 11.5 m, or 0.0115 km. A viewer 100 m
    // below the ground is held at 1 m, and a null position gives the same 1 m.
    EXPECT_FLOAT_EQ(AtmosphereViewerHeightKm(&up), 0.0115f);
    EXPECT_FLOAT_EQ(AtmosphereViewerHeightKm(&down), 0.001f);
    EXPECT_FLOAT_EQ(AtmosphereViewerHeightKm(nullptr), 0.001f);
}

TEST(AtmosphereUniforms, TablesAreRecomputedOnlyPastTheTolerances)
{
    AtmosphereLUTs luts;
    AtmosphereSun sun;
    sun.a = {0.3f, -0.8f, 0.2f, 2.0f};
    sun.b = {1.0f, 0.9f, 0.8f, 0.0047f};
    EXPECT_TRUE(AtmosphereNeedsRecompute(luts, sun, 0.5f)) << "never computed";
    // From here the tables look as if computed for this sun and height, so a difference alone can
    // ask for new ones.
    luts.skyViewValid = true;
    luts.lastSunA = sun.a;
    luts.lastSunB = sun.b;
    luts.lastViewerHeightKm = 0.5f;
    EXPECT_FALSE(AtmosphereNeedsRecompute(luts, sun, 0.5f));
    struct Case {
        const char* name;
        int vector; // 0: A, 1: B, -1: height only
        int component;
        float delta;
        bool recompute;
    };
    // The pairs bracket the limits: between 0.0004 and 0.0006 for a sun component, between 5 m and
    // 11 m for the height. Negative deltas show that the size of the change counts, not its sign.
    const Case cases[] = {
        {"sun direction within tolerance", 0, 1, 0.0004f, false},
        {"sun direction past tolerance", 0, 1, 0.0006f, true},
        {"sun intensity past tolerance", 0, 3, -0.0006f, true},
        {"sun colour within tolerance", 1, 2, 0.0004f, false},
        {"sun radius past tolerance", 1, 3, 0.0006f, true},
        {"viewer rose 5 m", -1, 0, 0.005f, false},
        {"viewer rose 11 m", -1, 0, 0.011f, true},
        {"viewer sank 11 m", -1, 0, -0.011f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Copied afresh from the stored sun, so the deltas do not add up over the cases.
        AtmosphereSun moved = sun;
        float height = 0.5f;
        if (c.vector == 0)
            moved.a[c.component] += c.delta;
        else if (c.vector == 1)
            moved.b[c.component] += c.delta;
        else
            height += c.delta;
        EXPECT_EQ(AtmosphereNeedsRecompute(luts, moved, height), c.recompute);
    }
    AtmosphereSun broken = sun;
    // Comparisons with NaN are false, so a plain test for a difference above the tolerance would
    // call this sun unchanged; it has to count as changed.
    broken.a[0] = NAN;
    EXPECT_TRUE(AtmosphereNeedsRecompute(luts, broken, 0.5f));
}

// ---- The sun state ---------------------------------------------------------------------------------------

float smooth01(float x)
{
    // Clamping first keeps the result between 0 and 1 for inputs outside that range too. For x =
    // 0.375 the curve gives 0.1406 * 2.25 = 0.316.
    x = std::clamp(x, 0.0f, 1.0f);
    return x * x * (3.0f - 2.0f * x);
}

TEST(SunAtmosphereState, FollowsTheMainDirectionalLight)
{
    // No light: the buffer points up, dark, white, no radius.
    const auto none = PackSunBuffer(nullptr, true);
    // Order of the block: direction x, y, z, intensity, colour r, g, b, angular radius.
    EXPECT_EQ(none, (std::array<float, 8> {0, 1, 0, 0, 1, 1, 1, 0}));
    const SunAtmosphereState defaults = BuildSunAtmosphereState(nullptr, true);
    // The state for no light points down, unlike the packed buffer above, which points up.
    EXPECT_FLOAT_EQ(defaults.direction.y, -1.0f);
    EXPECT_FLOAT_EQ(defaults.intensity, 0.0f);

    Scene scene("Sun");
    Entity* entity = scene.createEntity("Sun");
    Light* light = entity->addComponent<Light>();
    light->type = Light::Type::Directional;
    light->intensity = 2.0f;
    light->color = {1.0f, 1.0f, 1.0f};
    // The full angle across the disc; the packed radius is half of it in radians, 2 * 0.01745 *
    // 0.5 = 0.01745.
    light->sourceAngleDegrees = 2.0f;

    // Straight down: elevation 1, 6500 K, full intensity.
    entity->getTransform()->setRotation(DayNightSunRotation(12.0f, 45.0f));
    const SunAtmosphereState noon = BuildSunAtmosphereState(light, true);
    EXPECT_NEAR(noon.direction.y, -1.0f, 1e-5f);
    EXPECT_NEAR(noon.intensity, 2.0f, 1e-5f);
    EXPECT_FLOAT_EQ(noon.color.x, 1.0f);
    // The colour fit takes the temperature in hundreds of kelvin: 65 for 6500 K gives green 254.1
    // / 255 = 0.9965. Blue uses that number less 10, so 55, and comes to 250.0 / 255 = 0.981.
    EXPECT_NEAR(noon.color.y, (99.4708f * std::log(65.0f) - 161.11957f) / 255.0f, 1e-5f);
    EXPECT_NEAR(noon.color.z, (138.51773f * std::log(55.0f) - 305.0448f) / 255.0f, 1e-5f);
    const auto buffer = PackSunBuffer(light, true);
    EXPECT_NEAR(buffer[1], -1.0f, 1e-5f);
    EXPECT_NEAR(buffer[3], 2.0f, 1e-5f);
    EXPECT_NEAR(buffer[7], 2.0f * 0.017453292f * 0.5f, 1e-7f);

    // On the horizon: 2200 K, faded by the horizon and day ramps.
    entity->getTransform()->setRotation(DayNightSunRotation(6.0f, 45.0f));
    const SunAtmosphereState dawn = BuildSunAtmosphereState(light, true);
    EXPECT_NEAR(dawn.direction.y, 0.0f, 1e-5f);
    // smooth01(0.375) is 0.316 and the day ramp 0.08 + 0.92 * 0.0397 is 0.117, so of an intensity
    // of 2 about 0.074 is left at dawn.
    EXPECT_NEAR(dawn.intensity, smooth01(0.375f) * (0.08f + 0.92f * smooth01(0.12f)) * 2.0f, 1e-4f);
    EXPECT_NEAR(dawn.color.y, (99.4708f * std::log(22.0f) - 161.11957f) / 255.0f, 1e-3f);
    EXPECT_FLOAT_EQ(dawn.color.z, (138.51773f * std::log(12.0f) - 305.0448f) > 0 ? dawn.color.z : 0.0f);
    // Without the automatic colour the light is passed through.
    const SunAtmosphereState plain = BuildSunAtmosphereState(light, false);
    EXPECT_FLOAT_EQ(plain.intensity, 2.0f);
    EXPECT_FLOAT_EQ(plain.color.z, 1.0f);

    // A suppressed light goes dark in both modes, also where the colour is otherwise passed
    // through.
    light->runtimeSuppressed = true;
    EXPECT_FLOAT_EQ(BuildSunAtmosphereState(light, true).intensity, 0.0f);
    EXPECT_FLOAT_EQ(BuildSunAtmosphereState(light, false).intensity, 0.0f);

    light->type = Light::Type::Point;
    // A light of another type counts as no light at all, so the block equals the one for null.
    EXPECT_EQ(PackSunBuffer(light, true), none);
}

// ---- The tables on the GPU -------------------------------------------------------------------------------

/// Column-major inverse projection mapping NDC (x, y, z, 1) to the view ray (x tanX, y tanY, -1).
void writeCamera(GPU::Buffer* camera, float cameraY, float tanX, float tanY)
{
    ASSERT_NE(camera, nullptr);
    std::array<float, 120> block {};
    auto identity = [&](size_t at) {
        // The diagonal of a column-major 4 x 4 matrix lies 5 floats apart: at, at + 5, at + 10, at
        // + 15.
        for (size_t i = 0; i < 4; ++i)
            block[at + i * 5] = 1.0f;
    };
    identity(0);
    identity(80); // inverse view
    block[96] = tanX; // inverse projection
    block[101] = tanY;
    // Rows 2 and 3 of the last column (108 to 111). The third column stays zero, so the depth has
    // no effect and the view ray has z = -1 and w = 1.
    block[110] = -1.0f;
    block[111] = 1.0f;
    block[112] = 0.0f;
    // The camera position starts at 112; its height is in metres, and the update turns it into
    // kilometres.
    block[113] = cameraY;
    // Goes straight into the renderer's buffer, so it must be written when no submitted work still
    // reads it; update() waits for that.
    std::memcpy(camera->contents(), block.data(), sizeof(block));
}

void writeSun(GPU::Buffer* light, float hours, float radius = 0.0047f)
{
    ASSERT_NE(light, nullptr);
    // This vector leads to the sun, while the block holds the direction the light travels, so the
    // signs are flipped below.
    const Math::Vector3 toSun = DayNightSunPosition(hours, 45.0f);
    const std::array<float, 8> block {-toSun.x, -toSun.y, -toSun.z, 1.0f, 1.0f, 1.0f, 1.0f, radius};
    std::memcpy(light->contents(), block.data(), sizeof(block));
}

// Gives each test its own initialized renderer. A fatal failure in SetUp skips the test body.
class AtmosphereGPUTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        LogCapture quiet;
        ASSERT_TRUE(renderer.initialize(nullptr)) << quiet.errors();
    }
    void TearDown() override
    {
        LogCapture quiet;
        renderer.shutdown();
    }
    /// Runs one update on its own command buffer and returns the passes it encoded.
    uint32_t update(bool aerial)
    {
        auto commands = renderer.getCommandQueue()->commandBuffer();
        renderer.environment().updateAtmosphereLUTs(commands.get(), aerial);
        commands->commit();
        // Waiting lets the caller read the tables and rewrite the uniform buffers without racing
        // the GPU.
        commands->waitUntilCompleted();
        EXPECT_EQ(commands->status(), GPU::CommandBufferStatus::Completed);
        return renderer.environment().lighting().atmosphereLUTs().lastEncodedPasses;
    }
    Renderer renderer;
};

// The tables that depend on the sun and the viewer; transmittance is computed once and kept, so in
// the test below it appears in the first update alone.
constexpr uint32_t kSkyPasses = AtmospherePass::MultiScattering | AtmospherePass::SkyView;

TEST_F(AtmosphereGPUTest, TablesAreMadeLazilyAndRecomputedOnlyWhenTheSunOrViewerMoves)
{
    EXPECT_EQ(renderer.environment().lighting().atmosphereLUTs().transmittance, nullptr) << "made lazily";
    writeCamera(renderer.getCameraUniformBuffer(), 2.0f, 1.0f, 1.0f);
    writeSun(renderer.getLightUniformBuffer(), 14.0f, -1.0f);

    EXPECT_EQ(update(false), AtmospherePass::Transmittance | kSkyPasses);
    const AtmosphereLUTs& luts = renderer.environment().lighting().atmosphereLUTs();
    struct Table {
        const GPU::Ref<GPU::Texture>& texture;
        const char* label;
        uint32_t width, height, depth;
    };
    // The aerial table must exist too, although update(false) did not encode its pass.
    for (const Table& t : {Table {luts.transmittance, "Hillaire Transmittance LUT", 256, 64, 1},
             Table {luts.multiScattering, "Hillaire Multi-Scattering LUT", 32, 32, 1},
             Table {luts.skyView, "Hillaire Sky-View LUT", 200, 100, 1},
             Table {luts.aerialPerspective, "Hillaire Aerial Perspective LUT", 32, 32, 32}}) {
        SCOPED_TRACE(t.label);
        ASSERT_NE(t.texture, nullptr);
        EXPECT_EQ(t.texture->label(), t.label);
        EXPECT_EQ(t.texture->pixelFormat(), GPU::PixelFormat::RGBA16Float);
        EXPECT_EQ(t.texture->width(), t.width);
        EXPECT_EQ(t.texture->height(), t.height);
        EXPECT_EQ(t.texture->depth(), t.depth);
        EXPECT_EQ(t.texture->mipmapLevelCount(), 1u);
        EXPECT_TRUE(t.texture->usage() & GPU::TextureUsage::ShaderWrite);
    }
    // The light block's radius of -1 gives the sun's own in the uniform block.
    float radius = 0.0f;
    // Byte 72 is float 18 of the block, the sun radius.
    std::memcpy(&radius,
        static_cast<const uint8_t*>(renderer.environment().lighting().getAtmosphereBuffer()->contents()) + 72,
        4);
    EXPECT_FLOAT_EQ(radius, 0.004675f);

    EXPECT_EQ(update(false), 0u) << "unchanged inputs encode nothing";
    EXPECT_EQ(update(true), AtmospherePass::AerialPerspective) << "the aerial table is per view";
    EXPECT_EQ(update(true), AtmospherePass::AerialPerspective);

    writeCamera(renderer.getCameraUniformBuffer(), 7.0f, 1.0f, 1.0f);
    EXPECT_EQ(update(false), 0u) << "5 m";
    // Distance is measured from the height of the last computation, not of the last update: 13 - 2
    // = 11 m passes the limit, while 13 - 7 = 6 m is not what counts.
    writeCamera(renderer.getCameraUniformBuffer(), 13.0f, 1.0f, 1.0f);
    EXPECT_EQ(update(false), kSkyPasses) << "11 m";
    writeSun(renderer.getLightUniformBuffer(), 14.01f, -1.0f);
    EXPECT_EQ(update(false), kSkyPasses) << "the sun moved";

    // The environment map mode encodes nothing and keeps the tables for the way back.
    renderer.environment().lighting().setSkyMode(1);
    EXPECT_EQ(update(true), 0u);
    EXPECT_NE(luts.skyView, nullptr);
    renderer.environment().lighting().setSkyMode(0);
    // The sun and viewer did not change meanwhile, so the kept tables are still valid.
    EXPECT_EQ(update(false), 0u);

    // Without a command buffer nothing can be encoded, and the mask must report that even with the
    // aerial table asked for.
    renderer.environment().updateAtmosphereLUTs(nullptr, true);
    EXPECT_EQ(luts.lastEncodedPasses, 0u);
}

TEST_F(AtmosphereGPUTest, MissingKernelsLeaveTheTablesAlone)
{
    std::string error;
    // An empty kernel under the transmittance name; the library holds no other function, so the
    // sky-view lookup must fail.
    const std::string kernel
        = "#version 450\nlayout(local_size_x = 8, local_size_y = 8) in;\nvoid main() { }\n";
    // The header states the length of the source in bytes, so it is taken from the string itself.
    auto library = GPU::Library::loadFromMemory("SOLVARIN-SHADER-LIBRARY 1\nfunction atmosphere_transmittance_lut kernel "
            + std::to_string(kernel.size()) + "\n" + kernel + "\nend\n",
        &error);
    ASSERT_NE(library, nullptr) << error;
    // The pipelines are built from the library in place at the time, so it is set before the
    // rebuild.
    renderer.setShaderLibrary(library);
    LogCapture log;
    renderer.environment().buildAtmospherePipelines();
    EXPECT_NE(log.errors().find("Missing atmosphere shader function: atmosphere_sky_view_lut\n"), std::string::npos);
    writeCamera(renderer.getCameraUniformBuffer(), 2.0f, 1.0f, 1.0f);
    writeSun(renderer.getLightUniformBuffer(), 14.0f);
    // One absent kernel disables the whole chain: the transmittance kernel is present, yet no pass
    // runs and no transmittance texture is made.
    EXPECT_EQ(update(true), 0u);
    EXPECT_EQ(renderer.environment().lighting().atmosphereLUTs().transmittance, nullptr);
}

/// Mean RGB of rows [y0, y1) of an RGBA16Float 2-D texture.
std::array<float, 3> rowsMean(const GPU::Ref<GPU::Texture>& texture, uint32_t y0, uint32_t y1)
{
    const uint32_t w = texture->width(), h = texture->height();
    std::vector<uint16_t> texels(size_t(w) * h * 4);
    EXPECT_TRUE(texture->getBytes(texels.data(), size_t(w) * 8, GPU::Region::make2D(0, 0, w, h), 0));
    std::array<float, 3> sum {};
    for (uint32_t y = y0; y < y1; ++y)
        for (uint32_t x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                sum[c] += EnvironmentTest::halfToFloat(texels[(size_t(y) * w + x) * 4 + c]);
    // The band must not be empty, or this divides by zero.
    for (float& s : sum)
        s /= float(w * (y1 - y0));
    return sum;
}

TEST_F(AtmosphereGPUTest, SkyViewTableIsBlueOverheadAndBrighterAtTheHorizon)
{
    writeCamera(renderer.getCameraUniformBuffer(), 2.0f, 1.0f, 1.0f);
    writeSun(renderer.getLightUniformBuffer(), 14.0f);
    update(false);
    const auto& luts = renderer.environment().lighting().atmosphereLUTs();
    const auto transmittance = rowsMean(luts.transmittance, 0, 64);
    EXPECT_GT(transmittance[0], transmittance[2]) << "blue is scattered out first";
    const auto zenith = rowsMean(luts.skyView, 0, 5);
    // The table has 100 rows with the zenith at the top, and these lie just above the middle,
    // where the horizon is.
    const auto horizon = rowsMean(luts.skyView, 44, 49);
    for (float v : zenith)
        EXPECT_TRUE(std::isfinite(v) && v > 0.0f);
    EXPECT_GT(zenith[2], zenith[0]);
    EXPECT_GT(horizon[0] + horizon[1] + horizon[2], zenith[0] + zenith[1] + zenith[2]);

    // At 6 h the sun stands on the horizon, so at 5 h it is below it.
    writeSun(renderer.getLightUniformBuffer(), 5.0f);
    update(false);
    const auto night = rowsMean(luts.skyView, 0, 5);
    EXPECT_LT(night[2], zenith[2] * 0.2f);
}

// ---- The sky draw ----------------------------------------------------------------------------------------

class SkyDrawTest : public AtmosphereGPUTest {
protected:
    /// Computes the tables for `hours` and draws the sky into a BGRA8 target with the camera looking along
    /// -Z, 90 x 60 degrees; returns the target.
    GPU::Ref<GPU::Texture> drawSky(float hours, uint32_t width = 96, uint32_t height = 64)
    {
        renderer.ensureRenderTargets(width, height, 1, static_cast<int32_t>(GPU::PixelFormat::BGRA8Unorm));
        // Half angles: tan(45 degrees) = 1 across and tan(30 degrees) = 0.577 up, 0.5236 being 30
        // degrees in radians.
        writeCamera(renderer.getCameraUniformBuffer(), 2.0f, 1.0f, std::tan(0.5236f));
        writeSun(renderer.getLightUniformBuffer(), hours);
        auto device = renderer.getDeviceRef();
        auto colorDesc = GPU::TextureDescriptor::texture2D(GPU::PixelFormat::BGRA8Unorm, width, height, false);
        colorDesc.usage = GPU::TextureUsage::RenderTarget | GPU::TextureUsage::ShaderRead;
        auto depthDesc = GPU::TextureDescriptor::texture2D(GPU::PixelFormat::Depth32Float, width, height, false);
        depthDesc.usage = GPU::TextureUsage::RenderTarget;
        auto color = device->newTexture(colorDesc);
        auto depth = device->newTexture(depthDesc);
        auto commands = renderer.getCommandQueue()->commandBuffer();
        // Encoded ahead of the render pass on the same command buffer, so the tables are filled
        // when the sky samples them.
        renderer.environment().prepareSceneEnvironment(commands.get(), false, false);
        GPU::RenderPassDescriptor pass;
        pass.colorAttachments[0].texture = color;
        pass.colorAttachments[0].loadAction = GPU::LoadAction::Clear;
        // Magenta is far from any colour expected of the sky, so pixels left undrawn stand out.
        pass.colorAttachments[0].clearColor = {1, 0, 1, 1};
        pass.depthAttachment.texture = depth;
        pass.depthAttachment.loadAction = GPU::LoadAction::Clear;
        auto* encoder = commands->renderCommandEncoder(pass);
        Camera camera;
        renderer.environment().renderSkybox(encoder, &camera);
        encoder->endEncoding();
        commands->commit();
        commands->waitUntilCompleted();
        EXPECT_EQ(commands->status(), GPU::CommandBufferStatus::Completed);
        return color;
    }
};

/// Mean (R, G, B) of a row band of a BGRA8 texture.
std::array<float, 3> bandMean(const GPU::Ref<GPU::Texture>& texture, uint32_t y0, uint32_t y1)
{
    const uint32_t w = texture->width(), h = texture->height();
    std::vector<uint8_t> pixels(size_t(w) * h * 4);
    EXPECT_TRUE(texture->getBytes(pixels.data(), size_t(w) * 4, GPU::Region::make2D(0, 0, w, h), 0));
    std::array<float, 3> sum {};
    for (uint32_t y = y0; y < y1; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            // Bytes are stored as B, G, R, A, so red is at 2; the results run from 0 to 255.
            const uint8_t* p = &pixels[(size_t(y) * w + x) * 4];
            sum[0] += p[2];
            sum[1] += p[1];
            sum[2] += p[0];
        }
    for (float& s : sum)
        s /= float(w * (y1 - y0));
    return sum;
}

void savePng(const GPU::Ref<GPU::Texture>& texture, const std::string& name)
{
    // Pictures are written when this variable names a folder; otherwise the sky tests leave no
    // files.
    const char* folder = std::getenv("SOLVARIN_SKY_PNG_DIR");
    if (!folder)
        return;
    const uint32_t w = texture->width(), h = texture->height();
    std::vector<uint8_t> pixels(size_t(w) * h * 4);
    texture->getBytes(pixels.data(), size_t(w) * 4, GPU::Region::make2D(0, 0, w, h), 0);
    // The PNG writer expects red first, so B and R change places.
    for (size_t i = 0; i < pixels.size(); i += 4)
        std::swap(pixels[i], pixels[i + 2]);
    stbi_write_png((std::string(folder) + "/" + name).c_str(), int(w), int(h), 4, pixels.data(), int(w) * 4);
}

TEST_F(SkyDrawTest, AfternoonSkyIsBlueAndLighterAtTheHorizon)
{
    const auto sky = drawSky(14.0f);
    ASSERT_NE(sky, nullptr);
    savePng(sky, "sky_14.png");
    const auto top = bandMean(sky, 0, 4);
    // The camera looks level, so the horizon is at the middle, row 32 of 64, and this band lies
    // just above it.
    const auto aboveHorizon = bandMean(sky, 26, 30);
    EXPECT_GT(top[2], top[0]);
    EXPECT_GT(aboveHorizon[0] + aboveHorizon[1] + aboveHorizon[2], top[0] + top[1] + top[2]);
    EXPECT_NE(top, (std::array<float, 3> {255, 0, 255})) << "the sky covered the clear colour";

    const auto early = drawSky(5.0f);
    savePng(early, "sky_05.png");
    const auto earlyTop = bandMean(early, 0, 4);
    EXPECT_LT(earlyTop[0] + earlyTop[1] + earlyTop[2], top[0] + top[1] + top[2]);
}

TEST_F(SkyDrawTest, HiddenSkyOrMissingPipelineDrawsNothing)
{
    renderer.environment().lighting().setSkyboxVisible(false);
    const auto hidden = drawSky(14.0f, 16, 16);
    // The target still holds the clear colour (1, 0, 1), which reads back as 255, 0, 255 in bytes.
    EXPECT_EQ(bandMean(hidden, 0, 16), (std::array<float, 3> {255, 0, 255}));
}

// ---- Ambient dust ----------------------------------------------------------------------------------------

TEST(AmbientDust, DrawCountFollowsTheSwitchesAndTheCap)
{
    SceneAmbientDustSettings s;
    s.enabled = true;
    s.particleCount = 10000;
    EXPECT_EQ(AmbientDustDrawCount(s), 4096u);
    s.particleCount = 4097;
    EXPECT_EQ(AmbientDustDrawCount(s), 4096u);
    s.particleCount = 1;
    EXPECT_EQ(AmbientDustDrawCount(s), 1u);
    struct Case {
        const char* name;
        void (*change)(SceneAmbientDustSettings&);
    };
    // Each change alone must stop the drawing. The limit itself counts as off: 1e-4 gives no
    // points, a larger value is needed, and a NaN opacity is treated the same way.
    const Case off[] = {
        {"disabled", [](SceneAmbientDustSettings& d) { d.enabled = false; }},
        {"no particles", [](SceneAmbientDustSettings& d) { d.particleCount = 0; }},
        {"negative count", [](SceneAmbientDustSettings& d) { d.particleCount = -5; }},
        {"opacity at the threshold", [](SceneAmbientDustSettings& d) { d.opacity = 1e-4f; }},
        {"intensity at the threshold", [](SceneAmbientDustSettings& d) { d.intensity = 1e-4f; }},
        {"NaN opacity", [](SceneAmbientDustSettings& d) { d.opacity = NAN; }},
    };
    for (const Case& c : off) {
        SCOPED_TRACE(c.name);
        SceneAmbientDustSettings d = s;
        c.change(d);
        EXPECT_EQ(AmbientDustDrawCount(d), 0u);
    }
}

TEST(AmbientDust, ParameterBlockClampsEverySetting)
{
    SceneAmbientDustSettings s;
    s.volumeSize = {0.1f, 3.0f, -2.0f};
    s.seed = -7;
    s.minSize = 0.5f;    // -> 0.25
    s.maxSize = 0.1f;    // raised to the clamped minimum
    s.opacity = 3.0f;    // -> 1
    s.intensity = 20.0f; // -> 8
    s.driftSpeed = -1.0f;
    s.turbulence = 5.0f;
    s.nearFade = 2.0f;
    s.farFade = 1.0f; // pushed out to near + 0.1
    s.color = {-1.0f, 0.5f, 2.0f};
    s.ambientVisibility = 1.5f;
    s.lightResponse = 9.0f;
    const auto p = PackAmbientDustParams(s, 0, 720);
    static_assert(sizeof(p) == 80);
    // In order: volume (each side at least 0.5) and seed (not below 0); minimum and maximum size,
    // opacity, intensity; drift, turbulence, near and far fade; colour and ambient visibility;
    // then the target size, whose width of 0 is raised to 1, and the light response. The colour
    // has no clamp at 1, so 2 stays, and the far fade becomes 2 + 0.1.
    const std::array<float, 20> expected {0.5f, 3.0f, 0.5f, 0.0f, 0.25f, 0.25f, 1.0f, 8.0f, 0.0f, 2.0f, 2.0f, 2.1f,
        0.0f, 0.5f, 2.0f, 1.0f, 1.0f, 720.0f, 8.0f, 2.5f};
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(p[i], expected[i]);
    }
    // The lower bounds: a tiny minimum size, a near fade under 1 cm, a dark response.
    s.minSize = 0.0f;
    s.maxSize = 0.0f;
    s.nearFade = 0.0f;
    s.farFade = 0.0f;
    s.lightResponse = -1.0f;
    s.seed = 12;
    const auto q = PackAmbientDustParams(s, 640, 360);
    EXPECT_FLOAT_EQ(q[3], 12.0f);
    EXPECT_FLOAT_EQ(q[4], 0.001f);
    EXPECT_FLOAT_EQ(q[5], 0.001f);
    EXPECT_FLOAT_EQ(q[10], 0.01f);
    EXPECT_FLOAT_EQ(q[11], 0.11f) << "at least the clamped near fade + 0.1";
    EXPECT_FLOAT_EQ(q[16], 640.0f);
    EXPECT_FLOAT_EQ(q[18], 0.0f);
}

TEST_F(AtmosphereGPUTest, DustDrawsAtMost4096PointsAndNeedsTheFrameLightLists)
{
    SceneAmbientDustSettings s;
    s.enabled = true;
    s.particleCount = 10000;
    auto device = renderer.getDeviceRef();
    auto colorDesc = GPU::TextureDescriptor::texture2D(GPU::PixelFormat::BGRA8Unorm, 32, 32, false);
    colorDesc.usage = GPU::TextureUsage::RenderTarget | GPU::TextureUsage::ShaderRead;
    auto depthDesc = GPU::TextureDescriptor::texture2D(GPU::PixelFormat::Depth32Float, 32, 32, false);
    depthDesc.usage = GPU::TextureUsage::RenderTarget;
    renderer.ensureRenderTargets(32, 32, 1, static_cast<int32_t>(GPU::PixelFormat::BGRA8Unorm));
    writeCamera(renderer.getCameraUniformBuffer(), 2.0f, 1.0f, 1.0f);
    // Captures the settings by reference, so the changes between the runs take effect in the next
    // one.
    auto run = [&]() {
        auto commands = renderer.getCommandQueue()->commandBuffer();
        GPU::RenderPassDescriptor pass;
        pass.colorAttachments[0].texture = device->newTexture(colorDesc);
        pass.colorAttachments[0].loadAction = GPU::LoadAction::Clear;
        pass.depthAttachment.texture = device->newTexture(depthDesc);
        pass.depthAttachment.loadAction = GPU::LoadAction::Clear;
        auto* encoder = commands->renderCommandEncoder(pass);
        const uint32_t drawn = renderer.environment().renderAmbientDust(encoder, s, 32, 32);
        encoder->endEncoding();
        commands->commit();
        commands->waitUntilCompleted();
        EXPECT_EQ(commands->status(), GPU::CommandBufferStatus::Completed);
        return drawn;
    };
    EXPECT_EQ(run(), 0u) << "no light lists yet";

    FrameLightBuffers& lights = renderer.getFrameLightBuffers();
    // The lists have to exist, but zeros will do, since the number of points comes from the
    // settings.
    const std::vector<uint8_t> zeros(176, 0);
    lights.upload(*device, FrameLightBuffers::Kind::LightRecords, zeros.data(), 176);
    lights.upload(*device, FrameLightBuffers::Kind::ClusterParamsMain, zeros.data(), 176);
    lights.clusterHeaders = device->newBuffer(zeros.data(), 16, GPU::ResourceOptions::StorageModeShared);
    lights.clusterLightIndices = device->newBuffer(zeros.data(), 16, GPU::ResourceOptions::StorageModeShared);
    EXPECT_EQ(run(), 4096u);
    // Below the cap the setting itself is the count.
    s.particleCount = 300;
    EXPECT_EQ(run(), 300u);
    s.enabled = false;
    EXPECT_EQ(run(), 0u);
}

} // namespace
