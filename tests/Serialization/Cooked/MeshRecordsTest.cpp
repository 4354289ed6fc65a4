/*
 * Takes meshes through both stored forms, the inline JSON record and the separate mesh file a
 * document names by path, and checks what comes back. Inline tests turn a mesh into JSON, edit
 * that JSON where a bad or older record is wanted, and read it again. File tests emit a path first
 * and then load it through a MeshCache, where an equal pointer on a second load proves that the
 * cached mesh was shared. Each file test has its own temporary folder and cache, so written files
 * and cached meshes do not carry over between tests.
 */
#include "Support/CapturedLog.h"
#include "Support/TempFolder.h"

#include "Scene/Entity.h"
#include "Serialization/Cooked/CookedMeshFile.h"
#include "Rendering/Meshes/Mesh.h"
#include "Rendering/Meshes/UndrawableMeshes.h"
#include "Scene/Components/Meshes/ModelMeshReference.h"
#include "Scene/Components/Effects/WaterBody.h"
#include "Serialization/Cooked/MeshRecords.h"
#include "Scene/Scene.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <limits>
#include <thread>

using namespace Solvarin;
using json = nlohmann::json;

namespace {

// Lift moves vertex 0 alone, which is enough to give a mesh of different content with the same
// counts. The texture coordinates copy x and z, so vertex 2 at (0, 0, 1) has uv0.y = 1, a value
// the round trip test relies on.
std::shared_ptr<Mesh> triangle(float lift = 0.0f)
{
    auto mesh = std::make_shared<Mesh>();
    std::vector<Vertex> vertices(3);
    vertices[0].position = {0, lift, 0};
    vertices[1].position = {1, 0, 0};
    vertices[2].position = {0, 0, 1};
    for (Vertex& v : vertices) {
        v.normal = {0, 1, 0};
        v.uv0 = {v.position.x, v.position.z};
        v.color = {1, 1, 1, 1};
    }
    mesh->setVertices(vertices);
    mesh->setIndices({0, 1, 2});
    return mesh;
}

} // namespace

TEST(MeshRecords, InlineRecordRoundTripsAndKeepsLegacyLayout)
{
    auto mesh = triangle();
    // Material 2 rather than 0, and below a single non-zero joint and weight on vertex 1, so that
    // a field dropped on the way cannot pass for a default.
    mesh->setSubmeshes({{0, 3, 2}});
    std::vector<SkinWeight> weights(3);
    weights[1].joints[2] = 7;
    weights[1].weights[2] = 0.25f;
    mesh->setSkinWeights(weights);
    mesh->setName("");
    // Going through text and back makes the reader see the number types a parsed document would
    // have, not those the writer put in memory.
    const json record = json::parse(SerializeMeshData(*mesh).dump());
    EXPECT_FALSE(record.contains("name"));
    EXPECT_EQ(record["vertices"][0].size(), 20u);
    auto back = DeserializeMeshData(record);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->name, "");
    EXPECT_EQ(back->indices, mesh->indices);
    ASSERT_EQ(back->submeshes.size(), 1u);
    EXPECT_EQ(back->submeshes[0].materialIndex, 2u);
    EXPECT_EQ(back->skinWeights[1].joints[2], 7u);
    EXPECT_EQ(back->skinWeights[1].weights[2], 0.25f);
    EXPECT_EQ(back->vertices[2].uv0.y, 1.0f);

    // 18 numbers: no uv1 (it takes uv0); 17 numbers: dropped, order kept.
    json legacy = {{"indices", json::array()},
        {"vertices",
            {{1, 2, 3, 0, 1, 0, 0.5, 0.25, 1, 0, 0, 0, 0, 1, 0.1, 0.2, 0.3, 0.4},
                {9, 9, 9, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 1, 1},
                {4, 5, 6, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 1, 1, 1}}},
        {"submeshes", json::array()}};
    // In the first row the two uv0 numbers are entries 6 and 7, tangent.x is entry 8 and color.w
    // is entry 17, the last. The 17-number row is the one starting with 9, so position.x of the
    // second vertex kept must be 4.
    auto old = DeserializeMeshData(legacy);
    ASSERT_TRUE(old);
    ASSERT_EQ(old->vertices.size(), 2u);
    EXPECT_EQ(old->vertices[0].uv1.x, 0.5f);
    EXPECT_EQ(old->vertices[0].uv1.y, 0.25f);
    EXPECT_EQ(old->vertices[0].tangent.x, 1.0f);
    EXPECT_EQ(old->vertices[0].color.w, 0.4f);
    EXPECT_EQ(old->vertices[1].position.x, 4.0f);
    EXPECT_TRUE(old->submeshes.empty());

    // A record without an index list gives a null mesh, while a list with text in it throws.
    // Callers therefore have two kinds of failure to handle.
    EXPECT_FALSE(DeserializeMeshData(json {{"vertices", json::array()}}));
    EXPECT_THROW(
        DeserializeMeshData(json {{"vertices", json::array()}, {"indices", {"0"}}}), json::type_error);
    // An index past the vertices is refused instead of drawn out of bounds.
    json bad = record;
    bad["indices"] = {0, 1, 3};
    EXPECT_FALSE(DeserializeMeshData(bad));
}

TEST(MeshRecords, VertexNumbersAFloatCannotHoldReadAsZeroAndSubmeshFractionsAreCut)
{
    const json record = SerializeMeshData(*triangle());
    // The largest float is about 3.4e38, so 1e39 is finite as a double but not once narrowed to a
    // float.
    for (const json& bad : {json(1e39), json(-1e39), json(std::numeric_limits<double>::quiet_NaN())}) {
        SCOPED_TRACE(bad.dump());
        json edited = record;
        edited["vertices"][1][0] = bad; // position.x
        edited["vertices"][1][4] = bad; // normal.y
        // MessagePack carries NaN as a number. JSON text cannot: dump would write null, and the
        // reader would be tested on a different input.
        auto mesh = DeserializeMeshData(json::from_msgpack(json::to_msgpack(edited)));
        ASSERT_TRUE(mesh);
        EXPECT_EQ(mesh->vertices[1].position.x, 0.0f);
        EXPECT_EQ(mesh->vertices[1].normal.y, 0.0f);
        // The JSON writer prints a NaN or an infinity as null, so finding no null shows that none
        // was left in any vertex.
        EXPECT_EQ(SerializeMeshData(*mesh).dump().find("null"), std::string::npos);
    }
    json fractional = record;
    fractional["submeshes"] = {{{"start", 0}, {"count", 2.9}, {"material", 0}}};
    auto mesh = DeserializeMeshData(fractional);
    ASSERT_TRUE(mesh);
    ASSERT_EQ(mesh->submeshes.size(), 1u);
    EXPECT_EQ(mesh->submeshes[0].indexCount, 2u) << "a fraction is cut toward zero";
}

TEST(MeshRecords, SourceMeshFilesAreContentHashedAndNotRewritten)
{
    TempFolder temp;
    MeshWriteOptions options;
    options.scenePath = temp / "Level.sscene";
    const std::string path = EmitSourceMeshRef(*triangle(), options);
    ASSERT_FALSE(path.empty());
    EXPECT_NE(path.find("Level.source-meshes/"), std::string::npos);
    const auto written = std::filesystem::last_write_time(path);
    // A rewrite straight after the first write could carry the same file time and go unnoticed;
    // the pause makes it visible.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(EmitSourceMeshRef(*triangle(), options), path);
    EXPECT_EQ(std::filesystem::last_write_time(path), written);
    // Only one height differs, yet the name must change, or two different meshes would share one
    // file.
    EXPECT_NE(EmitSourceMeshRef(*triangle(0.5f), options), path);

    MeshCache cache;
    auto a = LoadCookedMeshRef(json {{"path", path}, {"projectRelative", true}}, options.scenePath, cache);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->vertices.size(), 3u);
    // The second load passes no scene path and still gets the same pointer, so the cache entry
    // does not depend on which scene asked.
    EXPECT_EQ(LoadCookedMeshRef(json {{"path", path}, {"projectRelative", true}}, "", cache), a);

    options.runtimeCooked = true;
    // With runtimeCooked set no source mesh is emitted, and the empty path tells the caller so.
    EXPECT_EQ(EmitSourceMeshRef(*triangle(), options), "");
}

TEST(MeshRecords, CookedMeshFilesSharedPerKeyAndLoadedThroughTheCache)
{
    TempFolder temp;
    Scene scene("Cook");
    CookedMeshWriter writer(temp / "Level.scscene");
    MeshWriteOptions options;
    options.runtimeCooked = options.messagePackOutput = true;
    options.cookedMeshWriter = &writer;

    Entity* a = scene.createEntity("A");
    Entity* b = scene.createEntity("B");
    ModelMeshReference ref;
    ref.sourcePath = temp / "rock.obj";
    ref.meshIndex = 1;
    auto mesh = triangle();
    const std::string pathA = EmitCookedMeshRef(a, mesh, &ref, "mesh_renderer", options);
    ASSERT_FALSE(pathA.empty());
    EXPECT_EQ(pathA.rfind("Level.meshes/", 0), 0u);
    // Both entities name the same model file and mesh index, so they share one cooked file.
    EXPECT_EQ(EmitCookedMeshRef(b, mesh, &ref, "mesh_renderer", options), pathA);
    const std::string ownA = EmitCookedMeshRef(a, mesh, nullptr, "mesh_renderer", options);
    // Without a model reference nothing says that the two meshes are the same, so each entity gets
    // a file of its own even though the pointer is equal.
    const std::string ownB = EmitCookedMeshRef(b, mesh, nullptr, "mesh_renderer", options);
    EXPECT_NE(ownA, ownB);
    b->addComponent<WaterBody>()->ocean = true;
    const std::string ocean = EmitCookedMeshRef(b, mesh, &ref, "mesh_renderer", options);
    EXPECT_NE(ocean.find("_ocean_f32_v1.smesh"), std::string::npos);
    // Five emits but four files: the shared one, one for each entity without a reference, and the
    // ocean variant. The second shared emit adds nothing.
    EXPECT_EQ(writer.written.size(), 4u);

    MeshCache cache;
    auto one = LoadCookedMeshRef(json(pathA), writer.scenePath, cache);
    ASSERT_TRUE(one);
    EXPECT_EQ(one->vertices.size(), 3u);
    // The detour through ".." names the same file, so it must find the existing entry instead of
    // loading a second copy.
    const std::string roundabout = "Level.meshes/../" + pathA;
    EXPECT_EQ(LoadCookedMeshRef(json(roundabout), writer.scenePath, cache), one);
    EXPECT_FALSE(LoadCookedMeshRef(json("missing.smesh"), writer.scenePath, cache));
    EXPECT_FALSE(LoadCookedMeshRef(json(42), writer.scenePath, cache));

    // A broken file is refused and not cached.
    writeFile(temp / "bad.smesh", "SMSH\x05garbage-garbage-garbage");
    EXPECT_FALSE(LoadCookedMeshRef(json("bad.smesh"), writer.scenePath, cache));
    // The one entry is the good mesh; the missing file, the number used as a path and the broken
    // file left nothing behind, so a file repaired later can still load.
    EXPECT_EQ(cache.size(), 1u);
}

TEST(MeshRecords, AMeshFileWithoutIndicesSaysSoOnceByItsFile)
{
    TempFolder temp;
    auto points = triangle();
    points->setIndices({});
    ASSERT_TRUE(SaveCookedMeshBinary(temp / "Level.meshes/points.smesh", *points, false));
    MeshCache cache;
    // The capture spans both loads, and the whole text is compared below, so a line repeated by
    // the cached load would fail the test.
    CapturedLog::beginInfo();
    auto mesh = LoadCookedMeshRef(json("Level.meshes/points.smesh"), temp / "Level.scscene", cache);
    EXPECT_EQ(LoadCookedMeshRef(json("Level.meshes/points.smesh"), temp / "Level.scscene", cache), mesh);
    const std::string lines = CapturedLog::endInfo();
    ASSERT_TRUE(mesh);
    EXPECT_EQ(lines,
        "[SceneSerializer] Mesh file holds 3 vertices and no indices, so nothing draws it and no triangle "
        "collider uses it: "
            + temp / "Level.meshes/points.smesh" + "\n");
    // The renderer, told already, does not repeat it per draw.
    EXPECT_FALSE(UndrawableMeshes::firstReport(mesh.get()));
}

TEST(MeshRecords, ModelCacheKey)
{
    ModelImportSettings settings;
    // The scale is written with six decimals and the four flags as 0 or 1. Every import setting
    // that changes the result belongs in the key, or two different imports of one file would share
    // a cache entry.
    EXPECT_EQ(MakeModelCacheKey("/a/b.fbx", settings), "/a/b.fbx|1.000000|0|0|0|0");
    settings.scale = 0.5f;
    settings.flipUVs = settings.preserveNodeHierarchy = true;
    EXPECT_EQ(MakeModelCacheKey("m", settings), "m|0.500000|1|0|0|1");
}
