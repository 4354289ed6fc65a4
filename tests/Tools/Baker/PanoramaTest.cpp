/*
 * Checks reflection panoramas at each stage: the mapping between directions and pixels, the
 * rendered radiance, the driver that publishes the frame, and a whole job run from its file. The
 * mapping test comes first because the colour tests use equirect_uv to find the pixels they probe.
 * Rendering tests build a BakeScene in memory and either call render_panorama for the raw RGBA
 * floats or bake to an EXR and read it back. Each test that writes files does so in a temporary
 * folder of its own.
 */
#include "BakerJobFixture.h"
#include "BakerTextures.h"

#include "Baker/Events.h"
#include "Baker/Panorama.h"
#include "PanoramaScenes.h"
#include "QuietEvents.h"
#include "Support/TempFolder.h"

#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <sstream>

using namespace Solvarin::Baker;

namespace {

// The camera stands off the origin, so a scene placed around the world origin instead of around
// the eye would show up in the wrong pixels. Tests that need bounces or another position change
// the returned copy.
BakeConfig panoramaJob(const std::filesystem::path& output, int32_t width, int32_t height)
{
    BakeConfig config;
    config.jobType = "reflection_panorama";
    config.outputExr = output;
    config.width = width;
    config.height = height;
    config.samples = 4;
    config.maxBounces = 0;
    config.cameraPosition = {1.0f, 2.0f, -0.5f};
    return config;
}

struct ReadBack {
    int width = 0, height = 0, channels = 0;
    std::vector<float> pixels;
    std::string artifact, baker;
};

// A file that cannot be opened gives an empty ReadBack, so the caller's size or pixel comparison
// fails. The channel count comes from the file, which lets a test check that it is 4.
ReadBack readExr(const std::filesystem::path& path)
{
    ReadBack r;
    auto in = OIIO::ImageInput::open(path.string());
    if (!in)
        return r;
    const OIIO::ImageSpec& spec = in->spec();
    r.width = spec.width;
    r.height = spec.height;
    r.channels = spec.nchannels;
    r.artifact = spec.get_string_attribute("Solvarin:Artifact");
    r.baker = spec.get_string_attribute("Solvarin:Baker");
    r.pixels.resize(size_t(r.width) * size_t(r.height) * size_t(r.channels));
    in->read_image(0, 0, 0, r.channels, OIIO::TypeDesc::FLOAT, r.pixels.data());
    in->close();
    return r;
}

} // namespace

TEST(BakerPanorama, MappingMatchesTheKernelLayout)
{
    struct Case {
        Vec3 direction;
        float u, v;
    };
    // From the centre column, u grows by 0.25 for each quarter turn toward +X, and v runs from 0
    // at +Y to 1 at -Y.
    const Case cases[] = {
        {{0.0f, 0.0f, -1.0f}, 0.5f, 0.5f}, // centre column looks down -Z
        {{1.0f, 0.0f, 0.0f}, 0.75f, 0.5f},
        {{-1.0f, 0.0f, 0.0f}, 0.25f, 0.5f},
        {{0.0f, 0.0f, 1.0f}, 1.0f, 0.5f}, // the seam behind
        {{0.0f, 1.0f, 0.0f}, 0.5f, 0.0f}, // row 0 is the zenith
        {{0.0f, -1.0f, 0.0f}, 0.5f, 1.0f},
    };
    for (const Case& c : cases) {
        float u = 0.0f, v = 0.0f;
        equirect_uv(c.direction, u, v);
        EXPECT_NEAR(v, c.v, 1e-5f);
        // At the poles every column is the same direction.
        if (c.v > 0.0f && c.v < 1.0f) {
            EXPECT_NEAR(u, c.u, 1e-5f) << c.direction[0] << c.direction[1] << c.direction[2];
            // The inverse starts from the table's u and v, not from the computed ones, so errors
            // in the two functions cannot cancel out.
            const Vec3 back = equirect_direction(c.u, c.v);
            for (size_t k = 0; k < 3; ++k)
                EXPECT_NEAR(back[k], c.direction[k], 1e-5f);
        }
    }
    // Round trip of an arbitrary pixel centre.
    const Vec3 d = panorama_pixel_direction(37, 11, 128, 64);
    // Pixel 37 of 128 has its centre at u = 37.5 / 128, so scaling back and taking off the half
    // pixel must give 37; a mapping that used pixel corners would be off by 0.5.
    float u = 0.0f, v = 0.0f;
    equirect_uv(d, u, v);
    EXPECT_NEAR(u * 128.0f - 0.5f, 37.0f, 1e-3f);
    EXPECT_NEAR(v * 64.0f - 0.5f, 11.0f, 1e-3f);
}

TEST(BakerPanorama, ColouredCubesShowWhereTheMappingPutsThem)
{
    TempFolder folder;
    // Nothing here creates the "probes" folder: the bake has to make it before it publishes.
    const BakeConfig config = panoramaJob(folder.path() / "probes" / "pano.exr", 64, 32);
    SceneContract contract;
    contract.ambient = {0.0f, 0.0f, 0.0f};
    contract.materials = {PanoramaScenes::glowing({1.0f, 0.0f, 0.0f}),
        PanoramaScenes::glowing({0.0f, 1.0f, 0.0f}), PanoramaScenes::glowing({0.0f, 0.0f, 1.0f})};
    const Vec3 eye {1.0f, 2.0f, -0.5f};
    // Each cube's near side is 1.8 from the eye and reaches 1.2 to each side, about 34 degrees off
    // its axis. Pixels are 5.6 degrees wide, so the pixel on the axis lies well inside the cube
    // and holds its pure colour.
    contract.occluders = {PanoramaScenes::cube(eye + Vec3 {3.0f, 0.0f, 0.0f}, 1.2f, 0),
        PanoramaScenes::cube(eye + Vec3 {0.0f, 3.0f, 0.0f}, 1.2f, 1),
        PanoramaScenes::cube(eye + Vec3 {0.0f, 0.0f, -3.0f}, 1.2f, 2)};
    BakeScene scene {config, contract, contract.materials, {0, 1, 2}, {}, {}};

    QuietEvents quiet;
    bake_reflection_panorama(scene, "test device", {2});
    const ReadBack image = readExr(config.outputExr);
    ASSERT_EQ(image.width, 64);
    ASSERT_EQ(image.height, 32);
    ASSERT_EQ(image.channels, 4);
    EXPECT_EQ(image.artifact, "ReflectionPanorama");
    EXPECT_EQ(image.baker, "Cycles 5.3.0");

    struct Probe {
        Vec3 direction;
        int channel;
    };
    const Probe probes[] = {{{1, 0, 0}, 0}, {{0, 1, 0}, 1}, {{0, 0, -1}, 2}};
    for (const Probe& p : probes) {
        float u = 0.0f, v = 0.0f;
        equirect_uv(p.direction, u, v);
        // The clamp keeps u = 1 or v = 1 inside the image, where the product would be 64 or 32,
        // one past the end. For +X, u = 0.75 and v = 0.5 give pixel (48, 16). Straight up, any
        // column of row 0 will do.
        const int x = std::min(int(u * 64.0f), 63), y = std::min(int(v * 32.0f), 31);
        const float* px = image.pixels.data() + (size_t(y) * 64 + size_t(x)) * 4;
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(px[c], c == p.channel ? 1.0f : 0.0f, 1e-4f) << "pixel " << x << "," << y;
    }
    // Straight down and behind see the black background; alpha is 1 everywhere.
    const float* nadir = image.pixels.data() + (size_t(31) * 64 + 32) * 4;
    EXPECT_EQ(nadir[0] + nadir[1] + nadir[2], 0.0f);
    for (size_t i = 3; i < image.pixels.size(); i += 4)
        ASSERT_EQ(image.pixels[i], 1.0f);
}

TEST(BakerPanorama, AmbientAndLightsAsTheCameraSeesThem)
{
    TempFolder folder;
    BakeConfig config = panoramaJob(folder.path() / "pano.exr", 16, 8);
    SceneContract contract;
    contract.ambient = {0.25f, 0.5f, 1.0f};
    LightContract light;
    light.name = "lamp";
    light.type = "point";
    // The light sits exactly at the camera of panoramaJob, and its radius of 0.5 encloses the eye,
    // so every camera ray starts inside it.
    light.position = {1.0f, 2.0f, -0.5f};
    light.color = {1.0f, 1.0f, 1.0f};
    light.intensity = 1000.0f;
    light.intensityUnit = "candelas";
    light.range = 100.0f;
    light.sourceRadius = 0.5f;
    contract.lights = {light};
    BakeScene scene {config, contract, {}, {}, admitted_lights(contract, "all"), {}};
    // Proves the light was admitted; without this, a lamp dropped on the way in would also leave
    // the plain background expected below.
    ASSERT_EQ(scene.lights.size(), 1u);
    ProgressReporter progress;
    QuietEvents quiet;
    const std::vector<float> image = render_panorama(scene, progress, {1});
    ASSERT_EQ(image.size(), size_t(16 * 8 * 4));
    // An empty scene shows the background alone, even with the camera inside a light.
    for (size_t i = 0; i < image.size(); i += 4) {
        EXPECT_FLOAT_EQ(image[i], 0.25f);
        EXPECT_FLOAT_EQ(image[i + 1], 0.5f);
        EXPECT_FLOAT_EQ(image[i + 2], 1.0f);
        EXPECT_EQ(image[i + 3], 1.0f);
    }
}

TEST(BakerPanoramaDriver, PublishesRowsAsGivenAndRefusesNonFiniteRadiance)
{
    TempFolder folder;
    const BakeConfig config = panoramaJob(folder.path() / "pano.exr", 2, 2);
    // Top row red, bottom row blue; one negative channel and an alpha that is not 1.
    const std::vector<float> good {1, 0, 0, 0.2f, 3, 0, 0, 1, 0, 0, 1, 1, 0, -2, 1, 0};
    // The driver takes the whole frame in one call. A size that differs from the config leaves it
    // unpublished but still usable, so the correct frame that follows is accepted.
    ReflectionPanoramaOutputDriver driver(config);
    driver.write_render_tile(3, 2, good.data()); // not the full frame: ignored
    EXPECT_FALSE(driver.published());
    driver.write_render_tile(2, 2, good.data());
    ASSERT_TRUE(driver.published());
    EXPECT_FLOAT_EQ(driver.maximumRadiance(), 3.0f);
    const ReadBack image = readExr(config.outputExr);
    // Rows keep their order, unlike a lightmap's, which are flipped. The -2 becomes 0, the 3
    // passes through unclamped, and the alphas 0.2 and 0 are both written as 1.
    const std::vector<float> expected {1, 0, 0, 1, 3, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 1};
    EXPECT_EQ(image.pixels, expected);

    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // Negative infinity is in the list because negative values are otherwise clamped to 0: it has
    // to be refused before the clamp can hide it.
    for (float bad : {nan, inf, -inf}) {
        std::vector<float> frame(16, 0.5f);
        // Index 6 is the blue channel of the second texel (4 + 2), so a check of only the first
        // texel or only red would miss it.
        frame[6] = bad;
        // Aimed at the same path as the good panorama, so a write made before the radiance check
        // would destroy the file compared below.
        ReflectionPanoramaOutputDriver failing(config);
        try {
            failing.write_render_tile(2, 2, frame.data());
            ADD_FAILURE() << "non-finite radiance was published";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Cycles reflection panorama contains non-finite radiance");
        }
        EXPECT_FALSE(failing.published());
        // The earlier panorama stays as it was and no temporary file is left.
        EXPECT_EQ(readExr(config.outputExr).pixels, expected);
        EXPECT_TRUE(temporaryExrFiles(folder.path()).empty());
    }

    ReflectionPanoramaOutputDriver missing(config);
    // EXPECT_THROW sees only the exception's type, so the inner handler compares the message and
    // then rethrows for the outer check.
    EXPECT_THROW(
        {
            try {
                missing.write_render_tile(2, 2, nullptr);
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "Cycles did not return the Combined reflection panorama pass");
                throw;
            }
        },
        std::runtime_error);
}

TEST(BakerPanorama, PanoramaJobRunsThroughTheBakeDriver)
{
    BakerJobFixture f;
    f.job["jobType"] = "reflection_panorama";
    f.job["cameraPosition"] = {0.5, 1.0, 0.5};
    f.job["width"] = 16;
    f.job["height"] = 8;
    // The grey floor under the camera: every occluder is built for a panorama.
    f.addOccluder(0, {0, 0, 0, 1, 0, 0, 1, 0, 1, 0, 0, 1}, {0, 1, 2, 0, 2, 3});
    f.write();
    QuietEvents captured;
    bake_job_file(f.jobPath(), program_integrator());
    const std::vector<nlohmann::json> events = captured.events();
    // Three opening events plus the closing one are the least a job may send; their order is part
    // of what is checked. With exactly four, the progress loop below has nothing to look at.
    ASSERT_GE(events.size(), 4u);
    EXPECT_EQ(events[0]["type"], "scene_contract");
    EXPECT_EQ(events[1]["type"], "scene_lights");
    const nlohmann::json& started = events[2];
    EXPECT_EQ(started["type"], "started");
    EXPECT_EQ(started["jobType"], "reflection_panorama");
    EXPECT_EQ(started["cameraPosition"], nlohmann::json({0.5, 1.0, 0.5}));
    EXPECT_EQ(started["width"], 16);
    EXPECT_EQ(started["maxBounces"], 2);
    EXPECT_FALSE(started.contains("bakePass"));
    // Stops before the last event, which is checked separately as "completed".
    for (size_t i = 3; i + 1 < events.size(); ++i)
        EXPECT_EQ(events[i]["type"], "progress");
    const nlohmann::json& completed = events.back();
    EXPECT_EQ(completed["type"], "completed");
    EXPECT_EQ(completed["output"], f.outputPath().string());
    // The sky is the ambient 0.5; the lit floor below is dimmer.
    EXPECT_NEAR(completed["maximumRadiance"].get<double>(), 0.5, 1e-4);
    const ReadBack image = readExr(f.outputPath());
    EXPECT_EQ(image.width, 16);
    EXPECT_EQ(image.artifact, "ReflectionPanorama");
}

TEST(BakerPanorama, BouncesShadeWithTheNormalMapsBentNormal)
{
    TempFolder folder;
    // A grey floor whose u runs along +X, under a sun 60 degrees from the zenith toward +X; the camera looks
    // down on it from 1 m.
    MeshContract floor;
    // The floor reaches 10 m each way, while rays within 45 degrees of straight down from 1 m land
    // at most 1 m out, so all the averaged pixels see floor. The indices wind both triangles to
    // face +Y.
    floor.positions = {-10, 0, -10, 10, 0, -10, 10, 0, 10, -10, 0, 10};
    floor.normals = {0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0};
    floor.surfaceUVs = {0, 0, 1, 0, 1, 1, 0, 1};
    floor.indices = {0, 2, 1, 0, 3, 2};
    floor.vertexCount = 4;
    floor.triangleCount = 2;
    floor.materialIds = {0, 0};
    LightContract sun;
    sun.name = "sun";
    sun.type = "sun";
    // This is the way the light travels, so the sun itself lies toward (0.866, 0.5, 0), whose y is
    // cos 60.
    sun.direction = {-0.8660254f, -0.5f, 0.0f};
    sun.color = {1, 1, 1};
    sun.intensity = 3.0f;
    sun.intensityUnit = "unitless";
    sun.castShadow = true;
    sun.normalize = true;

    // Renders the floor with an optional one-texel normal map and returns its mean red value;
    // everything is grey, so red stands for the other channels. A null name leaves the material
    // without a map and the texel unused.
    auto render = [&](const char* normalMap, const std::array<float, 4>& texel) {
        BakeConfig config = panoramaJob(folder.path() / "pano.exr", 32, 16);
        config.cameraPosition = {0.0f, 1.0f, 0.0f};
        config.maxBounces = 1;
        SceneContract contract;
        contract.ambient = {0.0f, 0.0f, 0.0f};
        MaterialContract grey;
        grey.name = "grey";
        grey.baseColor = {0.5f, 0.5f, 0.5f, 1.0f};
        grey.roughness = 1.0f;
        grey.uvTiling = {1.0f, 1.0f};
        if (normalMap)
            grey.normalTexture = writeTexture(folder.path() / normalMap, texel);
        contract.materials = {grey};
        contract.occluders = {floor};
        contract.lights = {sun};
        BakeScene scene {config, contract, contract.materials, {0}, admitted_lights(contract, "all"), {}};
        ProgressReporter progress;
        QuietEvents quiet;
        const std::vector<float> image = render_panorama(scene, progress, {1});
        // The floor within 45 degrees of straight down.
        double sum = 0.0;
        int count = 0;
        // Rows 12 to 15 of 16 start at v = 0.75, which is 135 degrees from the zenith, or 45 from
        // straight down. The mean is over 4 * 32 = 128 pixels.
        for (int y = 12; y < 16; ++y)
            for (int x = 0; x < 32; ++x, ++count)
                sum += image[(size_t(y) * 32 + size_t(x)) * 4];
        return sum / count;
    };
    const double flat = render(nullptr, {});
    // The flat result is the divisor for each case, and a black render would make the ratios
    // meaningless.
    ASSERT_GT(flat, 0.05);
    // Normals are stored as n * 0.5 + 0.5. A 45 degree bend has x and z of 0.7071, so toward the
    // sun both are stored as about 0.854, and away from it x is about 0.146.
    const float tilt = 0.5f * 0.70710678f;
    struct Case {
        const char* name;
        std::array<float, 4> texel;
        double low, high;
    };
    // Ratios to the unmapped floor cancel the sun's intensity and the base colour. A neutral map
    // must change almost nothing. Bent toward the sun the diffuse ratio is 0.966 / 0.5 = 1.93, and
    // bent away the angle is 45 + 60 = 105 degrees, which leaves no direct diffuse light. The wide
    // bounds leave room for the non-diffuse part.
    const Case cases[] = {
        {"flat.exr", {0.5f, 0.5f, 1.0f, 1.0f}, 0.999, 1.001},
        // Bent 45 degrees toward the sun: cos 15 over cos 60 for the diffuse part.
        {"toward.exr", {0.5f + tilt, 0.5f, 0.5f + tilt, 1.0f}, 1.6, 2.2},
        // Bent away: the sun lies below the shading hemisphere.
        {"away.exr", {0.5f - tilt, 0.5f, 0.5f + tilt, 1.0f}, 0.0, 0.2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const double ratio = render(c.name, c.texel) / flat;
        EXPECT_GE(ratio, c.low);
        EXPECT_LE(ratio, c.high);
    }
}
