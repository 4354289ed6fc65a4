/*
 * Checks how BuildMaterialContract turns a material into a JSON record with copied textures, and
 * how AppendRendererTriangles adds a renderer's geometry to an ExportMesh. The material tests
 * write source files into a temporary folder, build records, then compare keys, values and the
 * files left on disk. The geometry tests start from one quad, vary its indices, submeshes,
 * matrices or index range, and read the output arrays back. Error texts are compared whole, so
 * rewording a message breaks a test.
 */
#include "Baking/CyclesContractMaterials.h"

#include "Assets/Images/PngWriter.h"
#include "Rendering/Materials/Material.h"
#include "Rendering/Meshes/Mesh.h"
#include "Rendering/Textures/Texture2D.h"
#include "Scene/Components/Meshes/MeshRenderer.h"
#include "Support/NonFinite.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>
#include <vector>

using namespace Solvarin;
using Math::Vector2;
using Math::Vector3;
using Math::Vector4;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

using Solvarin::Testing::kInf;
using Solvarin::Testing::kNaN;

std::shared_ptr<Texture2D> textureAt(const std::string& path)
{
    auto texture = std::make_shared<Texture2D>();
    texture->path = path;
    return texture;
}

bool writePng(const fs::path& path, uint8_t shade)
{
    const std::vector<uint8_t> rgba(4 * 4 * 4, shade);
    return WriteRGBA8PNG(path.string(), rgba.data(), 4, 4);
}

// A missing folder sets ec, which ends the loop at once and gives 0, so callers need not know
// whether the folder was ever made.
size_t fileCount(const fs::path& folder)
{
    std::error_code ec;
    size_t n = 0;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        ++n;
    return n;
}

Vertex vertex(Vector3 position, Vector3 normal, Vector2 uv1, Vector2 uv0 = {})
{
    Vertex v;
    v.position = position;
    v.normal = normal;
    v.uv0 = uv0;
    v.uv1 = uv1;
    return v;
}

// The renderer lives as long as the fixture; ExportRenderer only points at it.
struct TriangleFixture {
    MeshRenderer renderer;
    ExportRenderer exported;

    // Renderer and export record are given the same mesh. A copied fixture would still point at
    // the first one's renderer, so each test has to build its own in place.
    explicit TriangleFixture(std::vector<Vertex> vertices, std::vector<uint32_t> indices)
    {
        auto mesh = std::make_shared<Mesh>();
        mesh->hasExplicitLightmapUVs = true;
        mesh->setVertices(std::move(vertices));
        mesh->setIndices(std::move(indices));
        renderer.setMesh(mesh);
        exported.renderer = &renderer;
        exported.mesh = mesh;
    }
};

// Two triangles of a unit quad in the XZ plane facing +Y, wound toward +Y.
std::vector<Vertex> quadVertices()
{
    // The first triangle's edges (0,0,1) and (1,0,1) have the cross product (0,1,0), the same way
    // as the normals. Both UV sets equal (x, z), so a corner can be told by its UV.
    const Vector3 up(0.0f, 1.0f, 0.0f);
    return {vertex({0, 0, 0}, up, {0, 0}, {0, 0}), vertex({0, 0, 1}, up, {0, 1}, {0, 1}),
        vertex({1, 0, 1}, up, {1, 1}, {1, 1}), vertex({1, 0, 0}, up, {1, 0}, {1, 0})};
}

} // namespace

// Finite values outside the range end at the nearest limit. NaN and both infinities take the
// field's default instead, so an infinite albedo channel gives 1 and not the 1000000 limit.
TEST(CyclesContractMaterials, ValuesAreClampedAndNonFiniteOnesTakeTheDefaults)
{
    TempFolder folder;
    auto material = std::make_shared<Material>("Painted");
    material->roughness = kNaN;
    material->ior = 0.5f;
    material->normalScale = 20.0f;
    material->alphaCutoff = -1.0f;
    material->albedo = {kNaN, 2000000.0f, -1.0f, kInf};
    material->metallic = kInf;
    material->clearcoatRoughness = -kInf;
    material->emissionStrength = kNaN;
    material->transmission = 3.0f;
    material->renderMode = 2;
    const json record = BuildMaterialContract(material, folder.path());

    struct Case {
        const char* key;
        double value;
    };
    // The comparison is exact, so clearcoatRoughness must be the float 0.1f widened to double
    // (about 0.1000000015), not the double 0.1. The material never sets clearcoat, so that row
    // shows an untouched default.
    const Case cases[] = {
        {"roughness", 0.5},
        {"ior", 1.0},
        {"normalScale", 8.0},
        {"alphaCutoff", 0.0},
        {"metallic", 0.0},
        {"clearcoatRoughness", static_cast<double>(0.1f)},
        {"emissionStrength", 0.0},
        {"transmission", 1.0},
        {"clearcoat", 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // Has to stop the test: record is const, and reading a missing key with operator[] on a
        // const nlohmann::json object is undefined behaviour.
        ASSERT_TRUE(record.contains(c.key));
        EXPECT_EQ(record[c.key].get<double>(), c.value);
    }
    EXPECT_EQ(record["baseColor"], json({1.0, 1000000.0, 0.0, 1.0}));
    EXPECT_EQ(record["renderMode"], 2);
    EXPECT_EQ(record["name"], "Painted");
    // The 15 value keys and no texture keys for a material without textures.
    EXPECT_EQ(record.size(), 15u);
    EXPECT_FALSE(fs::exists(folder.path() / "textures"));
}

TEST(CyclesContractMaterials, DefaultRecordHasExactlyItsFourteenKeys)
{
    TempFolder folder;
    const json expected = json::parse(R"({
        "name": "Solvarin Default", "baseColor": [1, 1, 1, 1], "metallic": 0, "roughness": 0.5,
        "uvTiling": [1, 1], "uvOffset": [0, 0], "emission": [0, 0, 0], "emissionStrength": 0,
        "transmission": 0, "clearcoat": 0, "clearcoatRoughness": 0.10000000149011612, "ior": 1.5,
        "renderMode": 0, "alphaCutoff": 0.5})");
    const json record = BuildMaterialContract(nullptr, folder.path());
    EXPECT_EQ(record.size(), 14u);
    EXPECT_FALSE(record.contains("normalScale"));
    // nlohmann::json compares integers and floats by value, so a literal 1 matches a stored 1.0.
    // The number type therefore needs its own check below.
    EXPECT_EQ(record, expected);
    EXPECT_TRUE(record["clearcoatRoughness"].is_number_float());
}

TEST(CyclesContractMaterials, TexturesAreMaterialisedOnceAndFollowTheirSource)
{
    TempFolder folder;
    const fs::path contract = folder.path() / "contract";
    const fs::path source = folder.path() / "Assets/wood.png";
    fs::create_directories(source.parent_path());
    ASSERT_TRUE(writePng(source, 200));

    auto first = std::make_shared<Material>("First");
    auto second = std::make_shared<Material>("Second");
    first->albedoTexture = textureAt(source.string());
    first->normalTexture = textureAt("");
    // Both materials share one texture object here, while roughnessTexture is a separate object
    // with the same path. All three uses must end in one file, so the path counts and not the
    // object.
    second->albedoTexture = first->albedoTexture;
    second->roughnessTexture = textureAt(source.string());
    const json a = BuildMaterialContract(first, contract);
    const json b = BuildMaterialContract(second, contract);

    const std::string name = "textures/" + MaterializedTextureName(source.string());
    EXPECT_EQ(name.substr(name.size() - 17), "_cycles_uv_v2.png");
    EXPECT_EQ(a["albedoTexture"], name);
    EXPECT_EQ(b["albedoTexture"], name);
    EXPECT_EQ(b["roughnessTexture"], name);
    // An empty source path gives no key and no file.
    EXPECT_FALSE(a.contains("normalTexture"));
    EXPECT_EQ(a.size(), 16u);
    EXPECT_EQ(fileCount(contract / "textures"), 1u);

    // An edited source is copied under a new name, so the contract changes.
    ASSERT_TRUE(writePng(source, 10));
    // Moves the write time on by five seconds, so the edit shows even where file times are too
    // coarse to separate two quick writes.
    fs::last_write_time(source, fs::last_write_time(source) + std::chrono::seconds(5));
    const json edited = BuildMaterialContract(first, contract);
    EXPECT_NE(edited["albedoTexture"], name);
    EXPECT_TRUE(fs::is_regular_file(contract / edited["albedoTexture"].get<std::string>()));
    EXPECT_EQ(fileCount(contract / "textures"), 2u);
}

TEST(CyclesContractMaterials, UndecodableTextureFailsWithoutAFallback)
{
    TempFolder folder;
    const fs::path source = folder.path() / "broken.png";
    writeFile(source.string(), "not an image");
    auto material = std::make_shared<Material>("Broken");
    material->emissionTexture = textureAt(source.string());
    try {
        BuildMaterialContract(material, folder.path() / "contract");
        FAIL() << "no error raised";
    } catch (const CyclesContractError& e) {
        EXPECT_EQ(std::string(e.what()),
            "Cycles cannot decode material texture; refusing a silent black fallback: " + source.string());
    }
    // Holds for a folder that was never made as well as for an empty one; what matters is that no
    // partial copy stays behind.
    EXPECT_EQ(fileCount(folder.path() / "contract/textures"), 0u);
}

// A copy folder that takes no file is reported as such, not as a texture that cannot be decoded.
TEST(CyclesContractMaterials, AnUnwritableCopyFolderIsNamedAsSuch)
{
    TempFolder folder;
    const fs::path source = folder.path() / "good.png";
    ASSERT_TRUE(writePng(source, 4));
    // A file where the folder should be: no copy can be made there, with or without root rights.
    writeFile((folder.path() / "contract/textures").string(), "in the way");
    auto material = std::make_shared<Material>("Good");
    material->albedoTexture = textureAt(source.string());
    try {
        BuildMaterialContract(material, folder.path() / "contract");
        FAIL() << "no error raised";
    } catch (const CyclesContractError& e) {
        EXPECT_EQ(std::string(e.what()), "Unable to create the Cycles bake folder "
                + (folder.path() / "contract/textures").string() + ": a file that is not a folder stands there");
    }
}

TEST(CyclesContractMaterials, TrianglesAreDroppedRewoundAndGivenTheirMaterials)
{
    const Vector3 up(0.0f, 1.0f, 0.0f);
    std::vector<Vertex> vertices = quadVertices();
    // 4, 5, 6: one point three times; 7: lightmap corner equal to vertex 0's.
    vertices.push_back(vertex({5, 5, 5}, up, {0, 0}));
    vertices.push_back(vertex({5, 5, 5}, up, {0.5f, 0}));
    vertices.push_back(vertex({5, 5, 5}, up, {0, 0.5f}));
    vertices.push_back(vertex({0, 0, 1}, up, {0, 0}));
    // Vertices run from 0 to 7, so index 9 is out of range. Vertices 4 to 6 differ in their
    // lightmap corners, so their shared position is what drops them. Vertex 7 lies where vertex 1
    // does, so triangle 0, 7, 3 has area in the world but none in the atlas.
    TriangleFixture fixture(vertices,
        {
            0, 1, 2, // kept, wound toward +Y
            0, 2, 1, // clockwise against its normals: comes out 0, 1, 2
            4, 5, 6, // coinciding positions
            0, 1, 9, // index past the vertices
            0, 7, 3, // lightmap corners 0 and 7 coincide
        });
    auto stone = std::make_shared<Material>("Stone");
    fixture.renderer.setMaterial(0, nullptr);
    fixture.renderer.setMaterial(1, stone);
    // Indices 3 to 5 lie in both ranges, and the second triangle must get slot 1, so the first
    // matching submesh in the list wins. The first triangle falls to slot 0, whose material is
    // null.
    fixture.exported.mesh->setSubmeshes({{3, 3, 1}, {0, 15, 0}});

    struct Case {
        const char* name;
        bool withLightmapUVs;
        std::vector<uint32_t> indices;
    };
    const Case cases[] = {
        {"surface only", false, {0, 1, 2, 0, 1, 2, 0, 7, 3}},
        {"atlas target", true, {0, 1, 2, 0, 1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExportMesh out;
        AppendRendererTriangles(fixture.exported, out, c.withLightmapUVs, 0, kWholeIndexRange, Vector4(2, 2, 0.5f, 0));
        EXPECT_EQ(out.positions.size(), vertices.size());
        EXPECT_EQ(out.indices, c.indices);
        ASSERT_GE(out.triangleMaterials.size(), 2u);
        EXPECT_EQ(out.triangleMaterials[0], nullptr);
        EXPECT_EQ(out.triangleMaterials[1], stone);
        if (c.withLightmapUVs) {
            // Atlas UVs are stored per triangle corner. Entry 4 is the second triangle's middle
            // corner, vertex 1 after rewinding, with uv1 (0, 1): 0 * 2 + 0.5 = 0.5 and 1 * 2 + 0 =
            // 2. Without the rewind it would be vertex 2, and x would be 2.5.
            ASSERT_EQ(out.atlasUVs.size(), 6u);
            // Mapped through (2, 2, 0.5, 0), in the rewound corner order.
            EXPECT_EQ(out.atlasUVs[4].x, 0.5f);
            EXPECT_EQ(out.atlasUVs[4].y, 2.0f);
        } else {
            EXPECT_TRUE(out.atlasUVs.empty());
        }
    }
}

TEST(CyclesContractMaterials, VerticesGoToWorldSpaceAndEveryOneIsAppended)
{
    TriangleFixture fixture(quadVertices(), {0, 1, 2, 0, 2, 3});
    // A projective matrix whose w row gives x: vertex 0 (x = 0) keeps its coordinates.
    Math::Matrix4x4 projective;
    // With a last row of (1, 0, 0, 0), w equals x. Vertex 0 then has w = 0, where a divide would
    // give no finite result, so it must come through undivided.
    projective(3, 3) = 0.0f;
    projective(3, 0) = 1.0f;
    fixture.exported.world = projective;
    fixture.exported.normal = Math::Matrix4x4(0.0f);

    ExportMesh out;
    // Two vertices already present push the quad to slots 2 to 5: slot 2 is its vertex 0 and slot
    // 4 its vertex 2. The three arrays run in step.
    out.positions.resize(2);
    out.normals.resize(2);
    out.surfaceUVs.resize(2);
    AppendRendererTriangles(fixture.exported, out, false, 3, 3);
    ASSERT_EQ(out.positions.size(), 6u);
    EXPECT_EQ(out.positions[2].x, 0.0f);
    EXPECT_EQ(out.positions[2].z, 0.0f);
    // Vertex 2 = (1, 0, 1) at w = 1.
    EXPECT_EQ(out.positions[4].z, 1.0f);
    // A zero normal matrix gives the upward fallback.
    EXPECT_EQ(out.normals[3].y, 1.0f);
    EXPECT_EQ(out.surfaceUVs[4].x, 1.0f);

    struct Range {
        uint32_t start;
        uint32_t count;
        size_t triangles;
    };
    fixture.exported.world = Math::Matrix4x4();
    fixture.exported.normal = Math::Matrix4x4();
    // The quad has six indices. A count of 5 gives one triangle and ignores the two indices left
    // over; a start at 6 or 99 gives none and raises no error.
    const Range ranges[] = {{0, kWholeIndexRange, 2}, {3, kWholeIndexRange, 1}, {0, 3, 1}, {0, 5, 1},
        {6, kWholeIndexRange, 0}, {99, 3, 0}, {3, 0, 0}};
    for (const Range& r : ranges) {
        SCOPED_TRACE(testing::Message() << r.start << "+" << r.count);
        ExportMesh mesh;
        AppendRendererTriangles(fixture.exported, mesh, false, r.start, r.count);
        // The range selects triangles alone: all four vertices are appended even when no triangle
        // is.
        EXPECT_EQ(mesh.positions.size(), 4u);
        EXPECT_EQ(mesh.indices.size(), 3 * r.triangles);
        EXPECT_EQ(mesh.triangleMaterials.size(), r.triangles);
    }

    // Appended indices count on from the vertices already there.
    ExportMesh twice;
    AppendRendererTriangles(fixture.exported, twice, false);
    AppendRendererTriangles(fixture.exported, twice, false, 3, 3);
    // The second call puts its vertices at slots 4 to 7, so triangle 0, 2, 3 becomes 4, 6, 7.
    EXPECT_EQ(twice.indices, (std::vector<uint32_t> {0, 1, 2, 0, 2, 3, 4, 6, 7}));
}
