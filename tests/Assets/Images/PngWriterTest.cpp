#include "Assets/Images/PngWriter.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stb_image.h>

using namespace Solvarin;
namespace fs = std::filesystem;

TEST(PngWriter, WritesDecodablePngAndReportsFailures)
{
    TempFolder temp;
    const fs::path& dir = temp.path();
    const uint8_t pixels[] = {255, 0, 0, 255, 0, 255, 0, 128, 1, 2, 3, 4, 9, 8, 7, 6};
    const fs::path path = dir / "nested" / "out.png";
    ASSERT_TRUE(WriteRGBA8PNG(path.string(), pixels, 2, 2));
    int w = 0, h = 0, n = 0;
    uint8_t* decoded = stbi_load(path.c_str(), &w, &h, &n, 4);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(w, 2);
    EXPECT_EQ(h, 2);
    EXPECT_EQ(std::vector<uint8_t>(decoded, decoded + 16), std::vector<uint8_t>(pixels, pixels + 16));
    stbi_image_free(decoded);

    EXPECT_FALSE(WriteRGBA8PNG("", pixels, 2, 2));
    EXPECT_FALSE(WriteRGBA8PNG(path.string(), nullptr, 2, 2));
    EXPECT_FALSE(WriteRGBA8PNG(path.string(), pixels, 0, 2));

    // A folder that cannot exist (its parent is a file): the write fails and
    // says so instead of reporting success.
    const fs::path blocker = dir / "file";
    std::ofstream(blocker) << "x";
    EXPECT_FALSE(WriteRGBA8PNG((blocker / "out.png").string(), pixels, 2, 2));

    // A failed write leaves the existing file as it was and no temporary.
    fs::create_directories(dir / "taken.png");
    EXPECT_FALSE(WriteRGBA8PNG((dir / "taken.png").string(), pixels, 2, 2));
    EXPECT_TRUE(fs::is_directory(dir / "taken.png"));
    size_t entries = 0;
    for (const auto& e : fs::directory_iterator(dir)) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 3u); // nested, file, taken.png
}
