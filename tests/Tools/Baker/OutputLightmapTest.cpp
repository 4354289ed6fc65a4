#include "Baker/OutputLightmap.h"

#include "BakerJobFixture.h"

#include <OpenImageIO/imageio.h>

#include <gtest/gtest.h>

#include <cmath>

using namespace Solvarin::Baker;
namespace fs = std::filesystem;

namespace {

// A job of a w x h atlas whose one triangle covers only texel (0, 0)'s centre region.
BakeConfig smallJob(const fs::path& output, int32_t w, int32_t h, int32_t padding)
{
    BakeConfig c;
    c.width = w;
    c.height = h;
    c.padding = padding;
    c.outputExr = output;
    // Corners in texel units (0.2, 0.2), (0.9, 0.2), (0.2, 0.9): one texel owned.
    c.atlasUVs = {0.2f / float(w), 0.2f / float(h), 0.9f / float(w), 0.2f / float(h), 0.2f / float(w), 0.9f / float(h)};
    return c;
}

std::vector<float> constantTile(int32_t w, int32_t h, float r, float g, float b)
{
    std::vector<float> values;
    for (int32_t i = 0; i < w * h; ++i)
        values.insert(values.end(), {r, g, b});
    return values;
}

struct Image {
    int width = 0, height = 0;
    std::vector<float> pixels;
    std::string colorSpace, baker;
    float at(int x, int fileRow, int c) const { return pixels[size_t((fileRow * width + x) * 4 + c)]; }
};

Image readImage(const fs::path& path)
{
    Image image;
    auto in = OIIO::ImageInput::open(path.string());
    if (!in)
        return image;
    const OIIO::ImageSpec& spec = in->spec();
    EXPECT_EQ(spec.nchannels, 4);
    EXPECT_EQ(spec.format, OIIO::TypeDesc::FLOAT);
    image.width = spec.width;
    image.height = spec.height;
    image.colorSpace = spec.get_string_attribute("oiio:ColorSpace");
    image.baker = spec.get_string_attribute("Solvarin:Baker");
    image.pixels.resize(size_t(spec.width * spec.height * 4));
    in->read_image(0, 0, 0, 4, OIIO::TypeDesc::FLOAT, image.pixels.data());
    return image;
}

std::string failureOf(const std::function<void()>& run)
{
    try {
        run();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

} // namespace

TEST(BakerLightmapOutput, PaddingAlphaAndRowOrder)
{
    struct Case {
        int32_t padding;
        int32_t x, y;
        bool valid;
    };
    // Texel (0, 0) is covered; padding reaches texels within that many 4-neighbour steps.
    const Case cases[] = {{0, 0, 0, true}, {0, 1, 0, false}, {2, 1, 1, true}, {2, 2, 0, true}, {2, 2, 1, false},
        {2, 0, 3, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.padding) + ": " + std::to_string(c.x) + "," + std::to_string(c.y));
        TempFolder folder;
        LightmapOutputDriver driver(smallJob(folder.path() / "a.exr", 4, 4, c.padding));
        ASSERT_EQ(driver.raster().coveredTexels, 1u);
        // Uncovered texels come back with values too; they are zeroed before padding.
        const std::vector<float> tile = constantTile(4, 4, 0.25f, 0.5f, 1.0f);
        driver.write_render_tile(0, 0, 4, 4, tile.data());
        ASSERT_TRUE(driver.published());
        const Image image = readImage(folder.path() / "a.exr");
        ASSERT_EQ(image.width, 4);
        // File row 0 is texel row height - 1.
        const int fileRow = 3 - c.y;
        EXPECT_EQ(image.at(c.x, fileRow, 3), c.valid ? 1.0f : 0.0f);
        EXPECT_EQ(image.at(c.x, fileRow, 0), c.valid ? 0.25f : 0.0f);
        EXPECT_EQ(image.at(c.x, fileRow, 2), c.valid ? 1.0f : 0.0f);
        EXPECT_EQ(image.colorSpace, "Linear");
        EXPECT_EQ(image.baker, "Cycles 5.3.0");
        EXPECT_FLOAT_EQ(driver.maximumCoveredRadiance(), 1.0f);
        EXPECT_NEAR(driver.averageCoveredLuminance(), 0.2126 * 0.25 + 0.7152 * 0.5 + 0.0722, 1e-6);
        EXPECT_TRUE(temporaryExrFiles(folder.path()).empty());
    }
}

TEST(BakerLightmapOutput, TilesNegativesAndNaN)
{
    TempFolder folder;
    {
        // The image finishes only when every texel has arrived, whatever arrives twice.
        LightmapOutputDriver driver(smallJob(folder.path() / "a.exr", 4, 4, 0));
        const std::vector<float> tile = constantTile(2, 4, -0.01f, 2.0f, 0.0f);
        driver.write_render_tile(0, 0, 2, 4, tile.data());
        driver.write_render_tile(0, 0, 2, 4, tile.data());
        EXPECT_FALSE(driver.published());
        EXPECT_EQ(failureOf([&] { driver.write_render_tile(3, 0, 2, 1, tile.data()); }),
            "Cycles returned an out-of-range lightmap tile");
        driver.write_render_tile(2, 0, 2, 4, tile.data());
        EXPECT_TRUE(driver.published());
        // The one covered texel's red channel; uncovered texels were zeroed, not clamped.
        EXPECT_EQ(driver.negativeValuesClamped(), 1u);
        EXPECT_EQ(readImage(folder.path() / "a.exr").at(0, 3, 0), 0.0f);
    }
    {
        LightmapOutputDriver driver(smallJob(folder.path() / "b.exr", 4, 4, 0));
        std::vector<float> tile = constantTile(4, 4, NAN, 1.0f, INFINITY);
        EXPECT_EQ(failureOf([&] { driver.write_render_tile(0, 0, 4, 4, tile.data()); }),
            "Cycles produced 2 non-finite lightmap values");
        EXPECT_FALSE(driver.published());
        EXPECT_FALSE(fs::exists(folder.path() / "b.exr"));
    }
}

TEST(BakerLightmapOutput, PublicationReplacesAndNeverLosesTheOldFile)
{
    TempFolder folder;
    const fs::path target = folder.path() / "atlas.exr";
    writeFile(target.string(), "old atlas");
    publish_exr(target, 1, 1, {1, 2, 3, 1});
    EXPECT_EQ(readImage(target).at(0, 0, 1), 2.0f);

    // A rename that cannot happen (a folder with something in it is in the way): the folder stays, the
    // temporary goes.
    const fs::path blocked = folder.path() / "blocked.exr";
    writeFile((blocked / "keep").string(), "kept");
    const std::string message = failureOf([&] { publish_exr(blocked, 1, 1, {1, 2, 3, 1}); });
    EXPECT_EQ(message.rfind("Failed to publish EXR output: ", 0), 0u) << message;
    EXPECT_EQ(readFile((blocked / "keep").string()), "kept");
    EXPECT_TRUE(temporaryExrFiles(folder.path()).empty());

    // Each publication writes a temporary of its own (a lost node's task and its requeued copy may publish
    // the same job at once): the failures name two different files beside the target.
    const fs::path nowhere = folder.path() / "missing" / "x.exr";
    const std::string prefix = "Cannot create EXR output: " + nowhere.string() + ".";
    std::string names[2];
    for (std::string& name : names) {
        name = failureOf([&] { publish_exr(nowhere, 1, 1, {1, 2, 3, 1}); });
        EXPECT_EQ(name.rfind(prefix, 0), 0u) << name;
        EXPECT_EQ(name.substr(name.size() - 8), ".tmp.exr") << name;
    }
    EXPECT_NE(names[0], names[1]);
}

TEST(BakerLightmapOutput, PaddingTakesTheEarlierSourceOnATie)
{
    // Texels (0, 0) and (2, 0) are covered; (1, 0) is one step from both and takes the earlier texel's colour.
    TempFolder folder;
    BakeConfig c = smallJob(folder.path() / "a.exr", 3, 1, 1);
    const std::vector<float> second {2.2f / 3, 0.2f, 2.9f / 3, 0.2f, 2.2f / 3, 0.9f};
    c.atlasUVs.insert(c.atlasUVs.end(), second.begin(), second.end());
    LightmapOutputDriver driver(c);
    ASSERT_EQ(driver.raster().coveredTexels, 2u);
    const std::vector<float> tile {1, 1, 1, 5, 5, 5, 2, 2, 2};
    driver.write_render_tile(0, 0, 3, 1, tile.data());
    const Image image = readImage(folder.path() / "a.exr");
    EXPECT_EQ(image.at(1, 0, 0), 1.0f);
    EXPECT_EQ(image.at(1, 0, 3), 1.0f);
    EXPECT_EQ(image.at(2, 0, 0), 2.0f);
}

// Published files keep the bytes OpenImageIO wrote for the baker (ZIP scan lines, the baker's stamp, an empty
// capture date and no other attribute), so outputs that caches and tests compare by bytes stay the same.
TEST(BakerLightmapOutput, PublishedBytesMatchTheEarlierWriter)
{
    const int32_t width = 37, height = 21;
    std::vector<float> rgba(size_t(width) * height * 4);
    for (size_t i = 0; i < rgba.size(); ++i)
        rgba[i] = (i % 4 == 3) ? float(i % 3 == 0) : std::sin(float(i) * 0.01f) * 4.0f + float(i % 7);
    struct Case {
        const char* artifact;
        bool rowsFromBottom;
    };
    for (const Case& c : {Case {nullptr, true}, Case {"ReflectionPanorama", false}}) {
        SCOPED_TRACE(c.artifact ? c.artifact : "lightmap");
        TempFolder folder;
        const fs::path published = folder.path() / "published.exr";
        publish_exr(published, width, height, rgba, ExrPublication {"EXR", c.artifact, c.rowsFromBottom});

        const std::string reference = (folder.path() / "reference.exr").string();
        auto out = OIIO::ImageOutput::create(reference);
        ASSERT_TRUE(out);
        OIIO::ImageSpec spec(width, height, 4, OIIO::TypeDesc::FLOAT);
        spec.channelnames = {"R", "G", "B", "A"};
        spec.alpha_channel = 3;
        spec.attribute("oiio:ColorSpace", "Linear");
        spec.attribute("Solvarin:Baker", "Cycles 5.3.0");
        if (c.artifact)
            spec.attribute("Solvarin:Artifact", c.artifact);
        spec.attribute("DateTime", "");
        ASSERT_TRUE(out->open(reference, spec));
        for (int32_t y = 0; y < height; ++y) {
            const int32_t source = c.rowsFromBottom ? height - 1 - y : y;
            ASSERT_TRUE(out->write_scanline(y, 0, OIIO::TypeDesc::FLOAT, rgba.data() + size_t(source) * width * 4));
        }
        ASSERT_TRUE(out->close());
        const std::string bytes = readFile(published.string());
        EXPECT_GT(bytes.size(), 1000u);
        EXPECT_TRUE(bytes == readFile(reference)) << "published " << bytes.size() << " bytes, reference "
                                                  << readFile(reference).size();
    }
}
