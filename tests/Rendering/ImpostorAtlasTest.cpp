// Impostor atlas baking on the real GPU layer: atlas size and cell layout, the published file's name and
// place, and the refusals that must leave the impostor folder as it was.
#include "Assets/AssetDatabase.h"
#include "Core/Log.h"
#include "Rendering/Materials/Material.h"
#include "Rendering/Meshes/Mesh.h"
#include "Rendering/Renderer.h"
#include "Rendering/Textures/Texture2D.h"

#include <gtest/gtest.h>
#include <stb_image.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

using namespace Solvarin;
namespace fs = std::filesystem;

namespace {

struct Image {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;

    /// Covered texels (alpha above half) inside the cell of `row` and `column`.
    int coverage(int row, int column, int cell) const
    {
        int covered = 0;
        for (int y = row * cell; y < (row + 1) * cell; ++y)
            for (int x = column * cell; x < (column + 1) * cell; ++x)
                covered += rgba[(size_t(y) * width + x) * 4 + 3] > 128 ? 1 : 0;
        return covered;
    }
};

Image readImage(const fs::path& path)
{
    Image image;
    int channels = 0;
    uint8_t* data = stbi_load(path.c_str(), &image.width, &image.height, &channels, 4);
    if (data) {
        image.rgba.assign(data, data + size_t(image.width) * image.height * 4);
        stbi_image_free(data);
    }
    return image;
}

class ImpostorAtlasTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        LogCapture quiet;
        ASSERT_TRUE(renderer.initialize(nullptr)) << quiet.errors();
        root = fs::path(::testing::TempDir()) / ("impostor_" + std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(root);
        AssetDatabase::getInstance().setRootPath(root.string());
        folder = root / "Assets" / "Generated" / "Impostors";
    }

    void TearDown() override
    {
        AssetDatabase::getInstance().setRootPath("");
        LogCapture quiet;
        renderer.shutdown();
        fs::remove_all(root);
    }

    static size_t filesIn(const fs::path& path)
    {
        std::error_code ec;
        size_t count = 0;
        for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec))
            ++count;
        return count;
    }

    Renderer renderer;
    fs::path root;
    fs::path folder;
};

TEST_F(ImpostorAtlasTest, GridOfViewsFromBelowToAbove)
{
    auto mesh = Mesh::CreateCube(1.0f);
    mesh->setName("Tree/Oak 01");
    auto bark = std::make_shared<Material>("Bark");
    bark->albedo = {0.6f, 0.4f, 0.2f, 1.0f};
    std::string path;
    auto atlas = renderer.bakeImpostorAtlas(mesh.get(), bark.get(), 4, 8, 128, &path);
    ASSERT_NE(atlas, nullptr);
    EXPECT_EQ(atlas->width, 1024u);
    EXPECT_EQ(atlas->height, 512u);
    EXPECT_EQ(fs::path(path), folder / "Tree_Oak_01_Bark_impostor.png");
    // The file is the only thing the bake left in the folder: no temporary beside it.
    EXPECT_EQ(filesIn(folder), 1u);

    const Image image = readImage(path);
    ASSERT_EQ(image.width, 1024);
    ASSERT_EQ(image.height, 512);
    // Every one of the 32 cells shows the cube, centred, with clear margins (radius 0.5 framed by 1.2 x).
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 8; ++column) {
            SCOPED_TRACE("cell " + std::to_string(row) + "," + std::to_string(column));
            EXPECT_GT(image.coverage(row, column, 128), 128 * 128 / 4);
            const size_t corner = (size_t(row) * 128 * 1024 + size_t(column) * 128) * 4;
            EXPECT_EQ(image.rgba[corner + 3], 0) << "the cell corner stays clear";
        }
    }
    // Row 0 looks from below, the last row from above: the key light comes from above, so the top face
    // seen in the last row is brighter than the bottom face seen in row 0 (cell centres).
    const auto brightness = [&](int row) {
        const size_t i = ((size_t(row) * 128 + 64) * 1024 + 64) * 4;
        return int(image.rgba[i]) + image.rgba[i + 1] + image.rgba[i + 2];
    };
    EXPECT_GT(brightness(3), brightness(0));
}

TEST_F(ImpostorAtlasTest, ABakeOverAnAtlasInUseGivesTheNewAtlas)
{
    auto mesh = Mesh::CreateCube(1.0f);
    const Material stone("Stone");
    auto first = renderer.bakeImpostorAtlas(mesh.get(), &stone, 2, 2, 16, nullptr);
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(first->width, 32u);
    // The first atlas is still held (a material shows it) while the same file is baked again.
    std::string path;
    auto second = renderer.bakeImpostorAtlas(mesh.get(), &stone, 2, 4, 16, &path);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_EQ(second->width, 64u);
    EXPECT_EQ(readImage(path).width, 64);
}

TEST(ImpostorAtlasNames, FileNamesReplaceEverythingButLettersDigitsDashAndUnderscore)
{
    const Material bark("Bark");
    const Material odd("wood:v2-final_A");
    EXPECT_EQ(Renderer::impostorAtlasFileName("Tree/Oak 01", &bark), "Tree_Oak_01_Bark_impostor.png");
    EXPECT_EQ(Renderer::impostorAtlasFileName("", nullptr), "Mesh_Material_impostor.png");
    EXPECT_EQ(Renderer::impostorAtlasFileName("rock.fbx", &odd), "rock_fbx_wood_v2-final_A_impostor.png");
    EXPECT_EQ(Renderer::impostorAtlasFileName("\xC3\xA9t\xC3\xA9", &bark), "__t___Bark_impostor.png");
}

TEST_F(ImpostorAtlasTest, PointBoundsAreFramedWithTheSmallestRadius)
{
    // Every vertex at one point: the bake still succeeds (radius 0.1) and draws nothing visible.
    auto mesh = std::make_shared<Mesh>();
    std::vector<Vertex> vertices(3);
    for (auto& v : vertices)
        v.position = {1.0f, 2.0f, 3.0f};
    mesh->setVertices(vertices);
    mesh->setIndices({0, 1, 2});
    auto atlas = renderer.bakeImpostorAtlas(mesh.get(), nullptr, 1, 2, 16, nullptr);
    ASSERT_NE(atlas, nullptr);
    EXPECT_EQ(atlas->width, 32u);
    EXPECT_TRUE(fs::exists(folder / "Mesh_Material_impostor.png"));
}

TEST_F(ImpostorAtlasTest, WithoutAMaterialTheMeshIsWhite)
{
    auto cube = Mesh::CreateCube(1.0f);
    std::string path;
    ASSERT_NE(renderer.bakeImpostorAtlas(cube.get(), nullptr, 1, 1, 32, &path), nullptr);
    EXPECT_EQ(fs::path(path).filename(), "Cube_Material_impostor.png");
    const Image image = readImage(path);
    ASSERT_EQ(image.width, 32);
    const uint8_t* centre = &image.rgba[(size_t(16) * 32 + 16) * 4];
    EXPECT_EQ(centre[0], centre[1]);
    EXPECT_EQ(centre[1], centre[2]);
    EXPECT_GT(centre[0], 40);
    EXPECT_EQ(centre[3], 255);
}

TEST_F(ImpostorAtlasTest, RefusalsWriteNothing)
{
    auto cube = Mesh::CreateCube(1.0f);
    auto empty = std::make_shared<Mesh>();
    struct Case {
        const char* name;
        Mesh* mesh;
        uint32_t rows, columns, cell;
    } cases[] = {
        {"cell 0", cube.get(), 4, 8, 0},
        {"rows 0", cube.get(), 0, 8, 16},
        {"columns 0", cube.get(), 4, 0, 16},
        {"no mesh", nullptr, 4, 8, 16},
        {"mesh without triangles", empty.get(), 4, 8, 16},
        {"atlas wider than the device allows", cube.get(), 1, 1u << 20, 1u << 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture quiet;
        std::string path = "untouched";
        EXPECT_EQ(renderer.bakeImpostorAtlas(c.mesh, nullptr, c.rows, c.columns, c.cell, &path), nullptr);
        EXPECT_EQ(path, "untouched");
        EXPECT_FALSE(fs::exists(root / "Assets"));
    }
}

TEST_F(ImpostorAtlasTest, AnUnwritableFolderReturnsNullAndLeavesNoPartialFile)
{
    auto cube = Mesh::CreateCube(1.0f);
    const Material stone("Stone");
    const fs::path target = folder / "Cube_Stone_impostor.png";
    cube->setName("Cube");

    // The folder's place is taken by a file: nothing can be created under it.
    fs::create_directories(folder.parent_path());
    std::ofstream(folder) << "not a folder";
    std::string path = "untouched";
    {
        LogCapture log;
        EXPECT_EQ(renderer.bakeImpostorAtlas(cube.get(), &stone, 2, 2, 16, &path), nullptr);
        EXPECT_EQ(log.errors(), "") << "a write that fails is reported by the null result alone";
    }
    EXPECT_EQ(path, "untouched");
    EXPECT_EQ(filesIn(folder.parent_path()), 1u);

    // The target's place is taken by a folder: the rename fails, the bake reports nothing and leaves no
    // temporary beside the target.
    fs::remove(folder);
    fs::create_directories(target);
    std::ofstream(target / "keep") << "x";
    EXPECT_EQ(renderer.bakeImpostorAtlas(cube.get(), &stone, 2, 2, 16, &path), nullptr);
    EXPECT_EQ(path, "untouched");
    EXPECT_EQ(filesIn(folder), 1u);
    EXPECT_TRUE(fs::is_directory(target));
}

} // namespace
