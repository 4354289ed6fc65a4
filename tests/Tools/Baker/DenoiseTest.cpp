/*
 * Bakes a two-chart atlas through the integrator and holds the denoised result against a
 * many-sample one, then feeds the filter hand-made rows in which the guides decide whether texels
 * may mix. TwoCharts carries the bake's set-up; its run changes the config, sends events to a
 * temporary file and reads the written atlas back. Repeated bakes of one TwoCharts write the same
 * EXR, so a result has to be read before the next bake. The event stream and the allocation cap
 * are set through free functions and outlast the call, so both have to be put back after use.
 */
#include "Baker/Denoise.h"

#include "Baker/Events.h"
#include "Baker/Integrator.h"
#include "Baker/OutputLightmap.h"
#include "BakerJobFixture.h"

#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

using namespace Solvarin::Baker;

namespace {

// Two unit squares facing up, centred at x = -5 and x = +5; the first fills the left half of the atlas, the
// second the right half, so their charts touch in the atlas while lying far apart in the world.
struct TwoCharts {
    TempFolder folder;
    BakeConfig config;
    SceneContract contract;

    TwoCharts()
    {
        // Each chart gets 16 of the 32 columns with no padding between them; the bleed check in
        // the first test depends on that split.
        config.width = config.height = 32;
        config.maxBounces = 0;
        config.padding = 0;
        config.outputExr = folder.path() / "atlas.exr";
        config.targetVertexCount = 8;
        // With cx = -5 the corners run from x = -5.5 to -4.5, with cx = 5 from 4.5 to 5.5: nine
        // units of world between charts that are neighbours in the atlas.
        for (float cx : {-5.0f, 5.0f}) {
            const float p[] = {cx - 0.5f, 0, -0.5f, cx + 0.5f, 0, -0.5f, cx + 0.5f, 0, 0.5f, cx - 0.5f, 0, 0.5f};
            config.targetPositions.insert(config.targetPositions.end(), std::begin(p), std::end(p));
            for (int i = 0; i < 4; ++i)
                config.targetNormals.insert(config.targetNormals.end(), {0.0f, 1.0f, 0.0f});
            config.targetSurfaceUVs.insert(config.targetSurfaceUVs.end(), {0, 0, 1, 0, 1, 1, 0, 1});
        }
        // The winding 0, 2, 1 makes the right-hand normal point to +y, in agreement with the
        // vertex normals; the second square repeats the pattern from vertex 4.
        config.targetIndices = {0, 2, 1, 0, 3, 2, 4, 6, 5, 4, 7, 6};
        config.targetMaterialIds = {0, 0, 0, 0};
        for (float x0 : {0.0f, 0.5f}) {
            const float x1 = x0 + 0.5f;
            // One UV per triangle corner, not per vertex, in the order of targetIndices: corners
            // 0, 2, 1, 0, 3, 2 of a square give six pairs, twelve for both squares.
            config.atlasUVs.insert(config.atlasUVs.end(), {x0, 0, x1, 1, x1, 0, x0, 0, x0, 1, x1, 1});
        }
        MaterialContract grey;
        grey.name = "grey";
        grey.baseColor = {0.5f, 0.5f, 0.5f, 1.0f};
        grey.roughness = 1.0f;
        grey.uvTiling = {1, 1};
        contract.materials = {grey};
        // Faint sky everywhere, and a disc light over the left square only: a bright, noisy chart beside a dim one.
        contract.ambient = {0.2f, 0.2f, 0.2f};
        LightContract disk;
        disk.name = disk.type = "area_disk";
        disk.position = {-5, 0.5f, 0};
        disk.direction = {0, -1, 0};
        disk.color = {1, 1, 1};
        disk.intensity = 10.0f;
        disk.intensityUnit = "unitless";
        disk.castShadow = true;
        disk.normalize = true;
        // Centred at x = -5, the disc spans x = -8 to -2. At a height of 0.5 it can reach the
        // right square only at a grazing angle.
        disk.areaSize = {6.0f, 6.0f};
        contract.lights = {disk};
    }

    BakeScene scene() const
    {
        BakeScene s {config, contract, contract.materials, {}, admitted_lights(contract, "all"), {}};
        s.target.vertexCount = config.targetVertexCount;
        s.target.triangleCount = 4;
        s.target.positions = config.targetPositions;
        s.target.normals = config.targetNormals;
        s.target.surfaceUVs = config.targetSurfaceUVs;
        s.target.indices = config.targetIndices;
        s.target.materialIds = config.targetMaterialIds;
        return s;
    }

    // Bakes and returns the atlas's colours (3 floats per texel) and the event lines.
    std::vector<float> run(int32_t samples, bool denoise, std::string* events = nullptr)
    {
        // Both settings stay in the config after the call. scene() and the driver start from that
        // config, so they come after these lines.
        config.samples = samples;
        config.denoise = denoise;
        const BakeScene s = scene();
        LightmapOutputDriver driver(config);
        ProgressReporter progress;
        std::FILE* sink = std::tmpfile();
        set_event_stream(sink);
        integrate_lightmap(s, driver, progress);
        // Detached before the file is read and closed, so that no later event goes to a closed
        // stream.
        set_event_stream(nullptr);
        if (events) {
            // The position stands at the end after the events were written, and C asks for a
            // repositioning between writing and reading one stream.
            std::rewind(sink);
            char buffer[4096];
            size_t n = 0;
            while ((n = std::fread(buffer, 1, sizeof buffer, sink)) > 0)
                events->append(buffer, n);
        }
        std::fclose(sink);
        EXPECT_TRUE(driver.published());
        return readAtlas();
    }

    std::vector<float> readAtlas() const
    {
        // Rows come bottom-up; only columns matter here.
        std::vector<float> rgba(size_t(config.width) * size_t(config.height) * 4, 0.0f);
        auto in = OIIO::ImageInput::open(config.outputExr.string());
        // open yields a null pointer on failure and the && then skips the read; the check records
        // the failure and the caller still gets a black image of full size.
        EXPECT_TRUE(in && in->read_image(0, 0, 0, 4, OIIO::TypeDesc::FLOAT, rgba.data()));
        std::vector<float> rgb;
        for (size_t i = 0; i + 3 < rgba.size(); i += 4)
            rgb.insert(rgb.end(), {rgba[i], rgba[i + 1], rgba[i + 2]});
        return rgb;
    }
};

float luminance(const std::vector<float>& rgb, size_t i)
{
    // The weights add up to 1, so a grey of value v has luminance v. The index i counts texels,
    // not floats.
    return 0.2126f * rgb[i * 3] + 0.7152f * rgb[i * 3 + 1] + 0.0722f * rgb[i * 3 + 2];
}

// Lifts the denoiser's allocation cap on every way out.
struct AllocationLimit {
    explicit AllocationLimit(size_t bytes) { set_denoise_allocation_limit(bytes); }
    ~AllocationLimit() { set_denoise_allocation_limit(0); }
};

size_t countOf(const std::string& text, const std::string& needle)
{
    size_t n = 0;
    // The search resumes one character after each hit, so overlapping hits count too: "aa" is
    // found twice in "aaa".
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++n;
    return n;
}

} // namespace

TEST(BakerDenoise, ReducesNoiseKeepsTheMeanAndTheChartEdge)
{
    TwoCharts charts;
    // The 4096-sample bake serves as the truth; the two 4-sample bakes differ only in the denoise
    // flag.
    const std::vector<float> reference = charts.run(4096, false);
    std::string plainEvents, events;
    const std::vector<float> noisy = charts.run(4, false, &plainEvents);
    const std::vector<float> denoised = charts.run(4, true, &events);
    const std::string warning = "OIDN RTLightmap model unavailable; using chart-padded HDR RT denoise";
    // The warning also shows that the denoiser started in the one bake and stayed out of the
    // other.
    EXPECT_EQ(countOf(events, warning), 1u);
    EXPECT_EQ(countOf(plainEvents, warning), 0u);

    double noisyError = 0.0, denoisedError = 0.0, referenceMean = 0.0, denoisedMean = 0.0;
    const size_t texels = reference.size() / 3;
    // Counts texels of the dim chart that come out more than 10 % above the reference, the mark of
    // light carried over from the bright chart.
    size_t darkAbove = 0;
    for (size_t i = 0; i < texels; ++i) {
        const float r = luminance(reference, i);
        noisyError += std::pow(luminance(noisy, i) - r, 2.0);
        denoisedError += std::pow(luminance(denoised, i) - r, 2.0);
        referenceMean += r;
        denoisedMean += luminance(denoised, i);
        // The right half of every row is the dim chart.
        if (i % 32 >= 16 && luminance(denoised, i) > 1.1f * r)
            ++darkAbove;
    }
    // Without any noise the next bound would read 0 <= 0 at best and show nothing.
    EXPECT_GT(noisyError, 0.0);
    // A third of the squared error means that the root mean square error falls by a factor of at
    // least 1.73.
    EXPECT_LE(denoisedError, noisyError / 3.0);
    // Both sums run over the same texels, so they compare like means: the filter may move light
    // about but not add or lose more than 2 % of it.
    EXPECT_NEAR(denoisedMean, referenceMean, 0.02 * referenceMean);
    EXPECT_EQ(darkAbove, 0u);
}

TEST(BakerDenoise, UncoveredTexelsNeitherGiveNorTakeLight)
{
    // A row of four texels: covered, uncovered (bright), covered, covered; all alike otherwise.
    std::vector<float> rgb = {1, 1, 1, 100, 100, 100, 3, 3, 3, 1, 1, 1};
    const uint8_t covered[] = {1, 0, 1, 1};
    const float normal[] = {0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0};
    const float position[] = {0, 0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0};
    const float size[] = {1, 1, 1, 1};
    const float deviation[] = {10, 10, 10, 10};
    DenoiseGuides guides {4, 1, covered, normal, position, size, deviation};
    denoise_lightmap(rgb, guides);
    EXPECT_EQ(rgb[3], 100.0f);
    // These texels hold 1, 3 and 1 and must end strictly in between. Texel 0 has its covered
    // neighbours beyond the gap, so it rises above 1 only by reaching across it, while even a 3 %
    // share of the bright 100 would add 3.
    for (size_t i : {0u, 2u, 3u}) {
        EXPECT_GT(rgb[i * 3], 1.0f);
        EXPECT_LT(rgb[i * 3], 3.0f);
    }
}

TEST(BakerDenoise, EdgeStoppingWeights)
{
    // Two covered texels of values 1 and 3; each case breaks one guide between them.
    struct Case {
        const char* name;
        float normal1[3];
        float x1;
        float deviation;
        bool blends;
    };
    // The first case proves that the two texels do mix; without it a filter that does nothing
    // would pass the rest. Texel size is 1, so x1 = 1 is the next texel and 1000 is a thousand
    // texels away. With a deviation of 0 the step from 1 to 3 counts as detail, not noise.
    const std::vector<Case> cases = {
        {"alike", {0, 1, 0}, 1.0f, 10.0f, true},
        {"normals at right angles", {1, 0, 0}, 1.0f, 10.0f, false},
        {"far apart in the world", {0, 1, 0}, 1000.0f, 10.0f, false},
        {"certain values", {0, 1, 0}, 1.0f, 0.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> rgb = {1, 1, 1, 3, 3, 3};
        const uint8_t covered[] = {1, 1};
        const float normal[] = {0, 1, 0, c.normal1[0], c.normal1[1], c.normal1[2]};
        const float position[] = {0, 0, 0, c.x1, 0, 0};
        const float size[] = {1, 1};
        const float deviation[] = {c.deviation, c.deviation};
        DenoiseGuides guides {2, 1, covered, normal, position, size, deviation};
        denoise_lightmap(rgb, guides);
        if (c.blends)
            EXPECT_GT(rgb[0], 1.1f);
        else
            EXPECT_NEAR(rgb[0], 1.0f, 1e-3f);
    }
}

TEST(BakerDenoise, BuffersThatCannotBeAllocatedFailTheBakeAndKeepThePublishedAtlas)
{
    // The 32 x 32 atlas's guides take 29 bytes a texel, the filter's buffers 32: a cap just under each.
    const size_t texels = 32 * 32;
    struct Case {
        const char* name;
        size_t limit;
    };
    // The caps are 29695 and 32767 bytes. The first refuses the guides' 29696 bytes; the second
    // admits those and refuses the filter's 32768.
    const Case cases[] = {{"guides", 29 * texels - 1}, {"filter buffers", 32 * texels - 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TwoCharts charts;
        // Leaves a finished atlas at the output path, which the failing bake must not touch.
        charts.run(4, false);
        const std::vector<float> published = charts.readAtlas();

        charts.config.samples = 4;
        charts.config.denoise = true;
        const BakeScene scene = charts.scene();
        LightmapOutputDriver driver(charts.config);
        ProgressReporter progress;
        std::FILE* sink = std::tmpfile();
        set_event_stream(sink);
        // Stays empty when nothing is thrown, and the comparison below then fails.
        std::string message;
        {
            // The inner block limits the cap to the bake, so it is gone before the checks.
            AllocationLimit limit(c.limit);
            try {
                integrate_lightmap(scene, driver, progress, {1});
            } catch (const std::runtime_error& e) {
                message = e.what();
            }
        }
        set_event_stream(nullptr);
        std::rewind(sink);
        std::string events;
        char buffer[4096];
        for (size_t n = 0; (n = std::fread(buffer, 1, sizeof buffer, sink)) > 0;)
            events.append(buffer, n);
        std::fclose(sink);
        EXPECT_EQ(message, "OpenImageDenoise failed: cannot allocate the denoiser's buffers");
        EXPECT_FALSE(driver.published());
        EXPECT_EQ(charts.readAtlas(), published);
        // The warning comes first: the denoiser had started.
        EXPECT_EQ(countOf(events, "OIDN RTLightmap model unavailable; using chart-padded HDR RT denoise"), 1u);
    }
}
