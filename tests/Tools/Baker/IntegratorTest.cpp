/*
 * Bakes small scenes through the path integrator and checks their mean brightness against
 * closed-form values, or against a second bake that must agree. The in-memory tests fill a Bake:
 * config and contract are changed first, then run() builds the scene from them, bakes, and returns
 * the mean over the covered texels. Two tests go through job files on disk instead, covering the
 * failure on a black atlas and prepared scenes from end to end. The texture tests compare maps
 * with equal constants, look at a bent normal directly, and check the error for a file that cannot
 * be decoded.
 */
#include "Baker/Integrator.h"

#include "Baker/Events.h"
#include "Baker/OutputLightmap.h"
#include "BakerJobFixture.h"
#include "BakerSceneJobs.h"
#include "BakerTextures.h"
#include "Core/Math/MathConstants.h"

#include "Baking/CyclesBakeJobs.h"

#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>

using namespace Solvarin::Baker;
namespace fs = std::filesystem;

namespace {

using Solvarin::Math::kPi;

// A square in the y = height plane, normal up, two triangles; `side` is its edge length.
MeshContract quad(float side, float height, uint32_t material = 0)
{
    // Centred on the origin: a side of 4000 reaches 2000 each way, which makes the ceilings below
    // look endless from the target.
    const float h = side * 0.5f;
    MeshContract m;
    m.vertexCount = 4;
    m.triangleCount = 2;
    m.positions = {-h, height, -h, h, height, -h, h, height, h, -h, height, h};
    m.normals = {0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0};
    m.surfaceUVs = {0, 0, 1, 0, 1, 1, 0, 1};
    // Both triangles wind so that their right-hand normal is +y, like the vertex normals. Hung
    // overhead as a ceiling, the quad therefore shows the target its back.
    m.indices = {0, 2, 1, 0, 3, 2};
    m.materialIds = {material, material};
    return m;
}

LightContract light(const std::string& type, float intensity, float3 position, float3 direction)
{
    // Range, source radius, spot angle and area size keep their defaults here; callers set the
    // ones their light needs.
    LightContract l;
    l.name = type;
    l.type = type;
    l.position = position;
    l.direction = direction;
    l.color = {1, 1, 1};
    l.intensity = intensity;
    l.intensityUnit = "unitless";
    l.castShadow = true;
    l.normalize = true;
    return l;
}

MaterialContract grey(float alpha = 1.0f, int32_t renderMode = 0)
{
    MaterialContract m;
    m.name = "grey";
    m.baseColor = {0.5f, 0.5f, 0.5f, alpha};
    m.roughness = 1.0f;
    m.uvTiling = {1, 1};
    // As the ceiling cases show, mode 0 ignores alpha, 1 blends by it and 2 cuts out below
    // alphaCutoff. Those cases use alphas of 0.3 and 0.7, on either side of the 0.5 set here.
    m.renderMode = renderMode;
    m.alphaCutoff = 0.5f;
    return m;
}

// An in-memory lightmap bake of a 16 x 16 atlas over a target quad of edge `side`.
struct Bake {
    TempFolder folder;
    BakeConfig config;
    SceneContract contract;

    // The closed forms hold for one point under the light, so the tests that use them pass a side
    // of 0.01. With a light 2 away, all texels then get nearly the same value.
    explicit Bake(float side = 1.0f)
    {
        config.width = config.height = 16;
        config.samples = 1024;
        config.maxBounces = 2;
        config.padding = 0;
        config.denoise = false;
        config.outputExr = folder.path() / "atlas.exr";
        const MeshContract target = quad(side, 0.0f);
        // One UV pair per triangle corner, following the indices 0, 2, 1, 0, 3, 2; the quad fills
        // the whole atlas.
        config.atlasUVs = {0, 0, 1, 1, 1, 0, 0, 0, 0, 1, 1, 1};
        config.targetVertexCount = 4;
        config.targetPositions = target.positions;
        config.targetNormals = target.normals;
        config.targetSurfaceUVs = target.surfaceUVs;
        config.targetIndices = target.indices;
        config.targetMaterialIds = target.materialIds;
        // Material 0 belongs to the target. Its grey of 0.5 does not darken the expected values,
        // because the atlas holds arriving light: a sky of 0.7 bakes to 0.7.
        contract.materials = {grey()};
    }

    BakeScene scene() const
    {
        BakeScene s {config, contract, contract.materials, {}, admitted_lights(contract, "all"), {}};
        // Occluders are listed by their index in the contract, so they must be in it before
        // scene() is called.
        for (size_t i = 0; i < contract.occluders.size(); ++i)
            s.occluders.push_back(i);
        s.target.vertexCount = config.targetVertexCount;
        s.target.triangleCount = 2;
        s.target.positions = config.targetPositions;
        s.target.normals = config.targetNormals;
        s.target.surfaceUVs = config.targetSurfaceUVs;
        s.target.indices = config.targetIndices;
        s.target.materialIds = config.targetMaterialIds;
        return s;
    }

    // Runs the integrator; the mean luminance of the covered texels.
    double run(int threads = 0)
    {
        LightmapOutputDriver driver(config);
        ProgressReporter progress;
        std::FILE* sink = std::tmpfile();
        set_event_stream(sink);
        const BakeScene s = scene();
        IntegratorOptions options;
        options.threads = threads;
        integrate_lightmap(s, driver, progress, options);
        // Detached before the file is closed; the events of this bake are dropped unread.
        set_event_stream(nullptr);
        std::fclose(sink);
        EXPECT_TRUE(driver.published());
        return driver.averageCoveredLuminance();
    }
};

float window(float d, float range)
{
    // The falloff is (1 - (d / range)^4)^2. For d = 2 and range = 10 that is (1 - 0.0016)^2 =
    // 0.9968. The clamp keeps it at 0 beyond the range, where squaring a negative value would
    // bring the light back.
    const float x = d / range;
    const float w = std::max(1.0f - x * x * x * x, 0.0f);
    return w * w;
}

std::string readBytes(const fs::path& path)
{
    // Binary mode keeps the bytes as they are on every platform. A file that cannot be opened
    // gives an empty string.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace

TEST(BakerIntegrator, CalibratedAgainstClosedForms)
{
    // Expected values are irradiance over pi, so a uniform sky of radiance L gives L, the sun
    // gives 3 / pi, and a point light gives S / (4 pi^2 d^2), which is 40 / 157.9 = 0.253 at a
    // distance of 2.
    const float S = 40.0f, d = 2.0f, range = 10.0f;
    struct Case {
        const char* name;
        float3 ambient;
        std::vector<LightContract> lights;
        std::string pass;
        bool bakeDirect;
        double expected;
    };
    LightContract point = light("point", S, {0, d, 0}, {0, -1, 0});
    point.range = range;
    LightContract atRange = point;
    // The range now equals the distance to the target, where the window reaches 0, so the light
    // must be gone.
    atRange.range = d;
    LightContract sphere = light("point", S, {0, d, 0}, {0, -1, 0});
    // No range is set on this light, so its expected value has no window factor.
    sphere.sourceRadius = 0.3f;
    LightContract sun = light("sun", 3.0f, {0, 5, 0}, {0, -1, 0});
    LightContract wideSun = sun;
    // A normalized sun spreads the same intensity over its disc, so the expected value stays at 3
    // / pi.
    wideSun.sourceRadius = 0.2f;
    LightContract spotAway = light("spot", S, {0, d, 0}, {0, 1, 0});
    spotAway.spotAngle = 0.5f;
    spotAway.range = range;
    LightContract spotDown = light("spot", S, {0, d, 0}, {0, -1, 0});
    spotDown.spotAngle = 1.0f;
    spotDown.range = range;
    // The expected value starts from the converted strength, not from S. The target lies on the
    // axis of the cone, which leaves distance and window as the only other factors.
    const float spotStrength = cycles_light_strength(spotDown);
    // A disc of radius 1 facing the target from 2 away: radiance S / (pi area), seen over sin^2 = 1/5.
    LightContract disk = light("area_disk", 10.0f, {0, d, 0}, {0, -1, 0});
    // The radius is half of this size. The radiance is 10 / (pi * pi) = 1.013, and a fifth of it,
    // 0.203, is what the atlas should hold.
    disk.areaSize = {2.0f, 2.0f};
    const std::vector<Case> cases = {
        {"ambient", {0.7f, 0.7f, 0.7f}, {}, "diffuse", true, 0.7},
        {"spot facing the target", {}, {spotDown}, "diffuse", true,
            spotStrength / (4 * kPi * kPi * d * d) * window(d, range)},
        {"disc light", {}, {disk}, "diffuse", true, 10.0f / (kPi * kPi) / 5.0f},
        {"ambient seen directly is direct light", {0.7f, 0.7f, 0.7f}, {}, "diffuse_direct", true, 0.7},
        {"an open plane has no indirect light", {0.7f, 0.7f, 0.7f}, {}, "diffuse", false, 0.0},
        {"the mirror lobe reflects the sky", {0.7f, 0.7f, 0.7f}, {}, "glossy", true, 0.7},
        {"point light", {}, {point}, "diffuse", true, S / (4 * kPi * kPi * d * d) * window(d, range)},
        {"spherical point light", {}, {sphere}, "diffuse", true, S / (4 * kPi * kPi * d * d)},
        {"sun at normal incidence", {}, {sun}, "diffuse", true, 3.0f / kPi},
        {"sun with a disc", {}, {wideSun}, "diffuse", true, 3.0f / kPi},
        {"point light at its range", {}, {atRange}, "diffuse", true, 0.0},
        {"spot facing away", {}, {spotAway}, "diffuse", true, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bake bake(0.01f);
        bake.contract.ambient = c.ambient;
        bake.contract.lights = c.lights;
        bake.config.bakePass = c.pass;
        bake.config.bakeDirect = c.bakeDirect;
        const double value = bake.run();
        // Three percent of 0 would leave no room at all, so the dark cases get an absolute bound.
        if (c.expected == 0.0)
            EXPECT_LE(value, 1e-6);
        else
            EXPECT_NEAR(value, c.expected, 0.03 * c.expected);
    }
}

TEST(BakerIntegrator, AlphaAndEmissionOfACeiling)
{
    // A ceiling far wider than the target hides the whole sky (ambient 1) and what is above it, unless it
    // lets light through.
    struct Case {
        const char* name;
        int32_t renderMode;
        float alpha;
        float3 emission;
        bool bakeEmissive;
        // A spherical point light of strength 40 above the ceiling, 2 from the target: none when 0.
        int lightAbove;
        bool castShadow;
        double expected;
    };
    // The closed form of a point light of strength 40 at distance 2, about 0.253, as if the
    // ceiling were not there.
    const double shadowless = 40.0 / (4 * kPi * kPi * 4.0);
    // Under a sky of 1 the result reads as the share let through: a blend with alpha 0.25 passes
    // 0.75, a cutout passes all or nothing. The emissive ceiling hides the sky and sends down its
    // own 0.4, from the back of the quad.
    const std::vector<Case> cases = {
        {"opaque", 0, 0.2f, {}, false, 0, true, 0.0},
        {"cutout below the threshold", 2, 0.3f, {}, false, 0, true, 1.0},
        {"cutout above the threshold", 2, 0.7f, {}, false, 0, true, 0.0},
        {"blend", 1, 0.25f, {}, false, 0, true, 0.75},
        {"emissive", 0, 1.0f, {0.4f, 0.4f, 0.4f}, true, 0, true, 0.4},
        {"emission not baked", 0, 1.0f, {0.4f, 0.4f, 0.4f}, false, 0, true, 0.0},
        {"light behind the ceiling", 0, 1.0f, {}, false, 1, true, 0.0},
        {"light that casts no shadow", 0, 1.0f, {}, false, 1, false, shadowless},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bake bake(0.01f);
        bake.config.samples = 256;
        // Without bounces the ceiling adds nothing by reflection, which leaves only what passes
        // through it and what it emits.
        bake.config.maxBounces = 0;
        bake.contract.ambient = {1, 1, 1};
        bake.contract.bakeEmissiveLighting = c.bakeEmissive;
        MaterialContract ceiling = grey(c.alpha, c.renderMode);
        ceiling.emission = c.emission;
        ceiling.emissionStrength = 1.0f;
        // This becomes material 1, the index that the ceiling quad below carries.
        bake.contract.materials.push_back(ceiling);
        // At height 1 and reaching 2000 each way, it leaves a share of the sky well below one part
        // in a million, weighted by the cosine.
        bake.contract.occluders = {quad(4000.0f, 1.0f, 1)};
        if (c.lightAbove) {
            // The lamp hangs at height 2 and the ceiling at 1, so the path from target to lamp
            // crosses the ceiling.
            LightContract above = light("point", 40.0f, {0, 2, 0}, {0, -1, 0});
            above.sourceRadius = 0.3f;
            above.castShadow = c.castShadow;
            bake.contract.lights = {above};
        }
        const double value = bake.run();
        // The floor of 0.1 gives the cases that expect 0 a tolerance of 0.003 instead of none.
        EXPECT_NEAR(value, c.expected, 0.03 * std::max(c.expected, 0.1));
    }
}

TEST(BakerIntegrator, ALightThatCastsNoShadowShinesThroughTheCeiling)
{
    // A wide area light, so most of its light arrives along bounce rays: with or without the ceiling, the same.
    LightContract panel = light("area_rect", 50.0f, {0, 2, 0}, {0, -1, 0});
    panel.areaSize = {8.0f, 8.0f};
    panel.castShadow = false;
    // Slot 0 is the open scene, slot 1 the same scene under the ceiling.
    double values[2] = {};
    for (int ceiling = 0; ceiling < 2; ++ceiling) {
        Bake bake(0.01f);
        bake.config.samples = 256;
        bake.config.maxBounces = 0;
        bake.contract.lights = {panel};
        // Material 0 is opaque grey, so the light gets past it only because the panel casts no
        // shadow.
        if (ceiling)
            bake.contract.occluders = {quad(4000.0f, 1.0f, 0)};
        values[ceiling] = bake.run();
    }
    // Rules out two black bakes that agree with each other.
    EXPECT_GT(values[0], 0.1);
    EXPECT_NEAR(values[1], values[0], 0.03 * values[0]);
}

TEST(BakerIntegrator, SameBytesOnOneAndEightThreads)
{
    Bake bake;
    bake.config.width = bake.config.height = 40;
    bake.config.samples = 8;
    bake.config.maxBounces = 4;
    bake.contract.ambient = {0.2f, 0.3f, 0.4f};
    bake.contract.lights = {light("sun", 2.0f, {0, 5, 0}, {0.3f, -1, 0.2f})};
    bake.contract.materials.push_back(grey(0.5f, 1));
    // Half transparent and 0.6 wide over a target 1 wide, so open and covered texels occur in one
    // atlas and blending takes part in the comparison.
    MeshContract wall = quad(0.6f, 0.3f, 1);
    bake.contract.occluders = {wall};
    bake.run(1);
    // Read at once, because the second bake writes to the same path.
    const std::string one = readBytes(bake.config.outputExr);
    bake.run(8);
    // Two unreadable files would both come back as empty strings and compare equal.
    EXPECT_FALSE(one.empty());
    EXPECT_EQ(readBytes(bake.config.outputExr), one);
    // Nor on the clock: the file carries no capture time.
    auto input = OIIO::ImageInput::open(bake.config.outputExr.string());
    ASSERT_TRUE(input);
    EXPECT_EQ(input->spec().get_string_attribute("DateTime"), "");
}

TEST(BakerIntegrator, AmbientLitContractWithABlackAtlasFails)
{
    // Indirect light only, and no bounce to carry any: the atlas comes out black under ambient light.
    BakerJobFixture f;
    // The job is edited in memory, so write() has to follow the edits and precede the bake, which
    // reads the file.
    f.job["bakeDirect"] = false;
    f.job["maxBounces"] = 0;
    f.write();
    std::FILE* sink = std::tmpfile();
    set_event_stream(sink);
    std::string failure;
    try {
        bake_job_file(f.jobPath(), path_integrator());
    } catch (const std::exception& e) {
        // The failure is the expected way out; catching it here lets the stream still be detached
        // and closed. Without an exception the string stays empty and the check below fails.
        failure = e.what();
    }
    set_event_stream(nullptr);
    std::fclose(sink);
    EXPECT_EQ(failure, "Cycles produced a black atlas even though the scene contract has ambient radiance");
}

TEST(BakerIntegrator, PreparedJobsBakeForReal)
{
    // The floor alone under ambient (0.25, 0.5, 1). The runtime asks for indirect light only, which an open
    // floor does not get: the atlas is black and the bake fails. Asked for direct light too, every covered
    // texel sees that sky.
    const auto plane = prepareFixtureScene("ambient plane");
    ASSERT_EQ(plane->error, "");
    ASSERT_EQ(plane->lightmapJobs.size(), 1u);
    const fs::path jobPath = plane->lightmapJobs[0];
    std::FILE* sink = std::tmpfile();
    set_event_stream(sink);
    std::vector<std::string> failures;
    // The order matters: the direct bake comes second, so its lit atlas is the one that the
    // statistics further down read.
    for (bool direct : {false, true}) {
        nlohmann::json job = nlohmann::json::parse(readBytes(jobPath));
        ASSERT_EQ(job["bakeDirect"], false);
        job["bakeDirect"] = direct;
        // The temporary stream closes at the end of the statement, so the job is complete on disk
        // before bake_job_file opens it.
        std::ofstream(jobPath, std::ios::binary | std::ios::trunc) << job.dump();
        try {
            bake_job_file(jobPath, path_integrator(), plane->root);
            failures.push_back("");
        } catch (const std::exception& e) {
            failures.push_back(e.what());
        }
        // Puts the prepared value back after success and failure alike, so that the check on
        // bakeDirect holds in the next turn and the job file ends up asking for indirect light
        // only.
        job["bakeDirect"] = false;
        std::ofstream(jobPath, std::ios::binary | std::ios::trunc) << job.dump();
    }
    // The two probes above the floor and crates under the sun come back lit.
    const auto crates = prepareFixtureScene("sun crates");
    ASSERT_EQ(crates->error, "");
    EXPECT_NO_THROW(bake_job_file(crates->probeJob, path_integrator(), crates->root));
    set_event_stream(nullptr);
    std::fclose(sink);

    // One entry per turn in loop order: the indirect bake fails with its message, the direct one
    // leaves an empty string.
    EXPECT_EQ(failures, (std::vector<std::string> {
                            "Cycles produced a black atlas even though the scene contract has ambient radiance", ""}));
    std::string error;
    const auto stats = read_exr_stats(load_config(jobPath, plane->root).outputExr, error);
    ASSERT_TRUE(stats) << error;
    // The sky's colour weighed by channel: 0.053 + 0.358 + 0.072 = 0.483.
    const double luminance = 0.2126 * 0.25 + 0.7152 * 0.5 + 0.0722 * 1.0;
    EXPECT_NEAR(stats->meanLuminance, luminance, 0.03 * luminance);

    const BakeConfig probeJob = load_config(crates->probeJob, crates->root);
    std::vector<Solvarin::ProbeLighting> lighting;
    // The reader returns its error as text, so an empty string means success.
    ASSERT_EQ(Solvarin::ReadPackedProbeLighting(probeJob.outputExr, crates->probeCount, crates->probeAtlasHeight,
                  lighting),
        "");
    ASSERT_EQ(lighting.size(), crates->probeCount);
    for (const Solvarin::ProbeLighting& probe : lighting) {
        // Adds up six directions of three channels each, so a probe may be dark on some sides but
        // not all round.
        float total = 0.0f;
        for (size_t d = 0; d < 6; ++d)
            total += probe.colors[d].x + probe.colors[d].y + probe.colors[d].z;
        EXPECT_GT(total, 0.01f);
    }
}

TEST(BakerIntegrator, SurfaceMapsCalibrated)
{
    // The target looks up at a wide ceiling of the material under test, lit from between the two.
    struct Case {
        const char* name;
        // Describes the material through texture files, written to the folder it is given.
        std::function<void(MaterialContract&, const fs::path&)> ceiling;
        // Describes the same surface with plain factors, or leaves the grey as it is when the map
        // should have no effect.
        std::function<void(MaterialContract&, const fs::path&)> sameAs;
    };
    const std::vector<Case> cases = {
        {"ORM green is roughness, blue metallic",
            [](MaterialContract& m, const fs::path& dir) {
                // Both factors are 1, so the map's values come through unscaled: green 0.25 as the
                // roughness and blue 1 as the metallic value.
                m.metallic = 1.0f;
                m.roughness = 1.0f;
                m.ormTexture = writeTexture(dir / "orm.exr", {1.0f, 0.25f, 1.0f, 1.0f});
            },
            [](MaterialContract& m, const fs::path&) {
                m.metallic = 1.0f;
                m.roughness = 0.25f;
            }},
        {"metallic and roughness maps win over ORM",
            [](MaterialContract& m, const fs::path& dir) {
                m.metallic = 1.0f;
                m.roughness = 1.0f;
                // This map says metallic 0 and roughness 1, which contradicts the two maps below.
                // If it won, the bake would differ from the constants 0.5 and 0.3. The single maps
                // carry their value in red and 0 in green and blue, so reading the wrong channel
                // would show as well.
                m.ormTexture = writeTexture(dir / "orm.exr", {1.0f, 1.0f, 0.0f, 1.0f});
                m.metallicTexture = writeTexture(dir / "metal.exr", {0.5f, 0.0f, 0.0f, 1.0f});
                m.roughnessTexture = writeTexture(dir / "rough.exr", {0.3f, 0.0f, 0.0f, 1.0f});
            },
            [](MaterialContract& m, const fs::path&) {
                m.metallic = 0.5f;
                m.roughness = 0.3f;
            }},
        {"a flat normal map is no normal map",
            [](MaterialContract& m, const fs::path& dir) {
                // A stored value c decodes to 2c - 1, so this texel is (0, 0, 1), the undisturbed
                // normal.
                m.normalTexture = writeTexture(dir / "flat.exr", {0.5f, 0.5f, 1.0f, 1.0f});
            },
            [](MaterialContract&, const fs::path&) {}},
        {"a normal map at strength 0 is no normal map",
            [](MaterialContract& m, const fs::path& dir) {
                // This texel decodes to (1, 0, 0), a full tilt, which only the scale of 0 can
                // cancel.
                m.normalTexture = writeTexture(dir / "tilted.exr", {1.0f, 0.5f, 0.5f, 1.0f});
                m.normalScale = 0.0f;
            },
            [](MaterialContract&, const fs::path&) {}},
        {"sRGB albedo",
            [](MaterialContract& m, const fs::path& dir) {
                // White, so that the texture alone sets the colour; the default grey would halve
                // it.
                m.baseColor = {1.0f, 1.0f, 1.0f, 1.0f};
                m.albedoTexture = writeTexture(dir / "albedo.exr", {0.5f, 0.5f, 0.5f, 1.0f});
            },
            [](MaterialContract& m, const fs::path&) {
                // The sRGB curve takes 0.5 to (0.555 / 1.055)^2.4 = 0.214. The base colour is
                // given in linear terms, so it takes the decoded value.
                const float linear = std::pow((0.5f + 0.055f) / 1.055f, 2.4f);
                m.baseColor = {linear, linear, linear, 1.0f};
            }},
    };
    auto bake = [](const std::function<void(MaterialContract&, const fs::path&)>& setup) {
        Bake b(0.01f);
        b.config.samples = 1024;
        b.config.maxBounces = 1;
        MaterialContract ceiling = grey();
        // Runs before the material is pushed, since push_back stores a copy. The textures go to
        // this bake's own folder, which lasts until run() has returned.
        setup(ceiling, b.folder.path());
        b.contract.materials.push_back(ceiling);
        b.contract.occluders = {quad(4000.0f, 1.0f, 1)};
        LightContract lamp = light("point", 40.0f, {0, 0.5f, 0}, {0, 1, 0});
        // The lamp sits halfway between target and ceiling, so its light reaches the ceiling
        // unhindered and can come back down with the single bounce allowed.
        lamp.sourceRadius = 0.1f;
        b.contract.lights = {lamp};
        return b.run();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const double expected = bake(c.sameAs);
        // Keeps two black bakes from passing as equal.
        EXPECT_GT(expected, 0.01);
        EXPECT_NEAR(bake(c.ceiling), expected, 0.03 * expected);
    }
}

TEST(BakerIntegrator, ANormalMapBendsTheShadingNormal)
{
    MaterialContract m = grey();
    TempFolder folder;
    // Straight along the tangent (+u): the normal turns onto the surface's u direction.
    m.normalTexture = writeTexture(folder.path() / "tilted.exr", {1.0f, 0.5f, 0.5f, 1.0f});
    const std::vector<SurfaceMaterial> materials = surface_materials({m}, false);
    const float uv[2] = {0.5f, 0.5f}, n[3] = {0, 1, 0}, tangent[3] = {1, 0, 0};
    float out[3];
    // The texel decodes to (1, 0, 0), all tangent and no normal, so with the tangent on +x the
    // result turns from (0, 1, 0) to (1, 0, 0).
    materials[0].shadingNormal(uv, n, tangent, 1.0f, out);
    EXPECT_NEAR(out[0], 1.0f, 1e-5f);
    EXPECT_NEAR(out[1], 0.0f, 1e-5f);
    // A zero tangent gives the map no direction to bend towards, so the surface normal must come
    // back unchanged.
    const float none[3] = {0, 0, 0};
    materials[0].shadingNormal(uv, n, none, 1.0f, out);
    EXPECT_EQ(out[1], 1.0f);
}

TEST(BakerIntegrator, SurfaceMapsAgainstClosedForms)
{
    struct Case {
        const char* name;
        std::function<void(Bake&)> setup;
        // A negative value is no brightness but picks another check in the loop below: -1 asks for
        // more than 10, and -0.02 for at most 0.02.
        double expected;
    };
    const std::vector<Case> cases = {
        {"a mirror target still bakes the sky: its first vertex is white diffuse",
            [](Bake& b) {
                b.contract.ambient = {0.6f, 0.6f, 0.6f};
                // Metallic and perfectly smooth, yet the expected 0.6 is that of a diffuse target:
                // its own material must not shape the first vertex.
                b.contract.materials[0].metallic = 1.0f;
                b.contract.materials[0].roughness = 0.0f;
            },
            0.6},
        {"a cutout texel below the cutoff lets the sky through",
            [](Bake& b) {
                b.contract.ambient = {1, 1, 1};
                MaterialContract ceiling = grey(1.0f, 2);
                // The material's own alpha is 1, so the 0.3 stored in the texture decides, against
                // a cutoff of 0.5.
                ceiling.albedoTexture = writeTexture(b.folder.path() / "cut.png", {1.0f, 1.0f, 1.0f, 0.3f});
                b.contract.materials.push_back(ceiling);
                b.contract.occluders = {quad(4000.0f, 1.0f, 1)};
            },
            1.0},
        {"an opacity map below the cutoff lets the sky through",
            [](Bake& b) {
                b.contract.ambient = {1, 1, 1};
                MaterialContract ceiling = grey(1.0f, 2);
                // Here the map alone puts the opacity at 0.2, below the cutoff, while the
                // material's alpha stays at 1.
                ceiling.opacityTexture = writeTexture(b.folder.path() / "op.exr", {0.2f, 0.2f, 0.2f, 1.0f});
                b.contract.materials.push_back(ceiling);
                b.contract.occluders = {quad(4000.0f, 1.0f, 1)};
            },
            1.0},
        {"a cutout texel above the cutoff holds the sky back",
            [](Bake& b) {
                b.contract.ambient = {1, 1, 1};
                MaterialContract ceiling = grey(1.0f, 2);
                ceiling.albedoTexture = writeTexture(b.folder.path() / "cut.png", {1.0f, 1.0f, 1.0f, 0.7f});
                b.contract.materials.push_back(ceiling);
                b.contract.occluders = {quad(4000.0f, 1.0f, 1)};
            },
            0.0},
        {"transmission passes its weight straight through",
            [](Bake& b) {
                b.contract.ambient = {1, 1, 1};
                MaterialContract ceiling = grey();
                // The ceiling lets 0.4 of the sky through. The rest stops there, since without
                // bounces the ceiling reflects nothing down.
                ceiling.transmission = 0.4f;
                b.contract.materials.push_back(ceiling);
                b.contract.occluders = {quad(4000.0f, 1.0f, 1)};
            },
            0.4},
        {"a glossy probe target sees a sun inside its lobe",
            [](Bake& b) {
                b.config.bakePass = "glossy";
                // The sun stands straight above the target, in the middle of the lobe around the
                // normal.
                b.contract.lights = {light("sun", 3.0f, {0, 5, 0}, {0, -1, 0})};
            },
            -1.0},
        // Outside the lobe only the GGX tail is left.
        {"and hardly outside it",
            [](Bake& b) {
                b.config.bakePass = "glossy";
                // This direction is 60 degrees off the vertical (cosine 0.5), so the sun lies far
                // from the centre of the lobe.
                b.contract.lights = {light("sun", 3.0f, {0, 5, 0}, {0.0f, -0.5f, 0.8660254f})};
            },
            -0.02},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bake bake(0.01f);
        // Set before the case's own setup, which would therefore have the last word on the number
        // of bounces.
        bake.config.maxBounces = 0;
        c.setup(bake);
        const double value = bake.run();
        // -1: far above the sun's diffuse 3 / pi; another negative value -x: at most x.
        if (c.expected == -1.0)
            EXPECT_GT(value, 10.0);
        else if (c.expected < 0.0)
            EXPECT_LE(value, -c.expected);
        else if (c.expected == 0.0)
            EXPECT_LE(value, 1e-6);
        else
            EXPECT_NEAR(value, c.expected, 0.03 * c.expected);
    }
}

TEST(BakerIntegrator, AnUndecodableTextureFailsWithItsPath)
{
    TempFolder folder;
    const fs::path path = folder.path() / "broken.png";
    // Plain text under a .png name. The temporary stream closes with the statement, so the file is
    // complete before it is opened as an image.
    std::ofstream(path) << "not an image";
    MaterialContract m = grey();
    m.roughnessTexture = path;
    try {
        surface_materials({m}, false);
        // Reached only when nothing was thrown; FAIL then returns from the test without passing
        // through the catch.
        FAIL() << "no error";
    } catch (const std::exception& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot decode texture: " + path.string());
    }
}
