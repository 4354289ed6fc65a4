/*
 * Checks how a mesh's lightmap UVs travel through a JSON record and back. Writing either names a
 * binary payload file in the project or puts the lists into the record itself; reading then fills
 * the target mesh or hands back a newly built one. The helpers make a source mesh and a split copy
 * of it, and the tests read each record into a fresh source mesh. Other tests damage the bytes or
 * the lists and check which outcome follows: a false return, a true return with no mesh to set, or
 * an exception.
 */
#include "Serialization/StaticLighting/LightmapUVPayload.h"
#include "Rendering/Meshes/Mesh.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstring>
#include <filesystem>

using namespace Solvarin;
using nlohmann::json;

namespace {

// The payload file takes this as its stem, so the expected path ends in 00000000000000ab.sluv.
const std::string kUUID = "00000000000000ab";

// The source mesh a model or primitive rebuild gives: 96 vertices, 450 indices.
std::shared_ptr<Mesh> sourceMesh()
{
    // 15 by 5 cells give (15 + 1) * (5 + 1) = 96 vertices and 15 * 5 * 6 = 450 indices. File sizes
    // and limits in the tests below rest on these counts.
    auto mesh = Mesh::CreatePlane(1.0f, 1.0f, 15, 5);
    mesh->setName("Floor");
    return mesh;
}

// The lightmapped mesh: the source vertices plus four seam copies, with its
// own uv1, cross-references and two submeshes (0, 300) and (300, 150).
std::shared_ptr<Mesh> splitMesh(const Mesh& source)
{
    auto mesh = std::make_shared<Mesh>();
    mesh->setName(source.name);
    mesh->hasExplicitLightmapUVs = true;
    std::vector<Vertex> vertices = source.vertices;
    // Entry i names the source vertex that vertex i was copied from: 0 to 95 name themselves, and
    // the copies 96 to 99 name 0 to 3.
    std::vector<uint32_t> xrefs;
    for (uint32_t i = 0; i < vertices.size(); ++i)
        xrefs.push_back(i);
    for (uint32_t i = 0; i < 4; ++i) {
        vertices.push_back(source.vertices[i]);
        xrefs.push_back(i);
    }
    // Each vertex gets its own u, so a changed order would show; vertex 99 holds 0.099.
    for (size_t i = 0; i < vertices.size(); ++i)
        vertices[i].uv1 = Math::Vector2(0.001f * static_cast<float>(i), 0.5f);
    mesh->setVertices(vertices);
    std::vector<uint32_t> indices = source.indices;
    // 99 is the last of the 100 split vertices and lies past the 96 of the source, so this index
    // list fits only the split vertex list.
    indices[0] = 99; // one triangle uses a seam copy
    mesh->setIndices(indices);
    // The ranges have to join without gap or overlap and cover the whole list: the first ends at
    // 300, where the second starts, and 300 + 150 = 450.
    mesh->setSubmeshes({Submesh {0, 300, 0}, Submesh {300, 150, 1}});
    mesh->sourceVertexIndices = xrefs;
    return mesh;
}

std::string payloadOf(const TempFolder& project, const std::string& stemFolder)
{
    return project / ("Library/BakedLighting/" + stemFolder + ".lightmap-meshes/" + kUUID + ".sluv");
}

} // namespace

// A mesh that still has the source's vertices needs only its UVs stored. The reader can write them
// into the target, so the mesh it hands back is the target itself.
TEST(LightmapUVPayload, UnsplitMeshRoundTripsThroughPayloadInPlace)
{
    TempFolder project;
    auto mesh = sourceMesh();
    std::vector<Vertex> vertices = mesh->vertices;
    for (size_t i = 0; i < vertices.size(); ++i)
        vertices[i].uv1 = Math::Vector2(0.25f, 0.01f * static_cast<float>(i));
    mesh->setVertices(vertices);

    json record = json::object();
    // Each space and bracket in the scene's stem becomes an underscore, so "My Level (2)" gives
    // My_Level__2_. The Levels folder plays no part in the payload path.
    LightmapUVPayload::write(
        record, *mesh, project / "Levels/My Level (2).sscene", kUUID, project.path().string());
    ASSERT_TRUE(record.contains("lightmapUVPayload")) << record.dump();
    EXPECT_EQ(
        record["lightmapUVPayload"], "Library/BakedLighting/My_Level__2_.lightmap-meshes/" + kUUID + ".sluv");
    EXPECT_FALSE(record.contains("lightmapUVs"));
    const std::string file = payloadOf(project, "My_Level__2_");
    // A header of 24 bytes and two 4-byte floats per vertex: 24 + 8 * 96 = 792, with no index
    // data.
    EXPECT_EQ(std::filesystem::file_size(file), 24 + 8 * mesh->vertices.size());

    auto target = sourceMesh();
    std::shared_ptr<Mesh> toSet;
    ASSERT_TRUE(LightmapUVPayload::read(record, target, project.path().string(), toSet));
    EXPECT_EQ(toSet, target);
    for (size_t i = 0; i < vertices.size(); ++i)
        ASSERT_EQ(target->vertices[i].uv1.y, vertices[i].uv1.y);
}

// Positions are not stored in either form. The reader takes them from the target through the
// cross-references, and both forms must lead to the same rebuilt mesh.
TEST(LightmapUVPayload, SplitMeshIsRebuiltFromPayloadAndFromInlineForm)
{
    TempFolder project;
    auto source = sourceMesh();
    auto split = splitMesh(*source);
    ASSERT_EQ(LightmapUVPayload::chooseForm(*split), LightmapUVPayload::Form::PayloadWithIndices);

    json fromFile = json::object();
    LightmapUVPayload::write(fromFile, *split, project / "Castle.sscene", kUUID, project.path().string());
    ASSERT_TRUE(fromFile.contains("lightmapUVPayload"));
    // Header, UVs, cross-references with indices, then three 4-byte numbers per submesh: 24 + 800
    // + 2200 + 24 = 3048 bytes.
    EXPECT_EQ(
        std::filesystem::file_size(payloadOf(project, "Castle")), 24 + 8 * 100 + 4 * (100 + 450) + 12 * 2);
    // No scene path (undo snapshots, play copies, duplicates): inline, with submeshes.
    json inlined = json::object();
    LightmapUVPayload::write(inlined, *split, "", kUUID, project.path().string());
    for (const char* key : {"lightmapUVs", "lightmapVertexXrefs", "lightmapIndices", "lightmapSubmeshes"})
        EXPECT_TRUE(inlined.contains(key)) << key;

    for (const json* record : {&fromFile, &inlined}) {
        auto target = sourceMesh();
        std::shared_ptr<Mesh> rebuilt;
        ASSERT_TRUE(LightmapUVPayload::read(*record, target, project.path().string(), rebuilt));
        ASSERT_TRUE(rebuilt);
        // The target has 96 vertices and cannot take 100 UVs in place, so a separate mesh must
        // come back.
        EXPECT_NE(rebuilt, target);
        EXPECT_EQ(rebuilt->name, "Floor");
        EXPECT_TRUE(rebuilt->hasExplicitLightmapUVs);
        EXPECT_EQ(rebuilt->vertices.size(), 100u);
        EXPECT_EQ(rebuilt->indices, split->indices);
        EXPECT_EQ(rebuilt->sourceVertexIndices, split->sourceVertexIndices);
        ASSERT_EQ(rebuilt->submeshes.size(), 2u);
        EXPECT_EQ(rebuilt->submeshes[1].indexStart, 300u);
        EXPECT_EQ(rebuilt->submeshes[1].materialIndex, 1u);
        // Vertex 99 is the copy of source vertex 3: its UV comes from the record, its position
        // from the source.
        EXPECT_FLOAT_EQ(rebuilt->vertices[99].uv1.x, 0.099f);
        EXPECT_EQ(rebuilt->vertices[99].position.x, source->vertices[3].position.x);
    }
}

// The second range starts at 297, inside the first, yet still ends at 297 + 153 = 450. A check of
// the end alone would let it through; the start must be compared with the previous end too.
TEST(LightmapUVPayload, BrokenSubmeshChainIsWrittenInline)
{
    auto split = splitMesh(*sourceMesh());
    split->setSubmeshes({Submesh {0, 300, 0}, Submesh {297, 153, 1}});
    EXPECT_EQ(LightmapUVPayload::chooseForm(*split), LightmapUVPayload::Form::Inline);
    auto noSubmeshes = splitMesh(*sourceMesh());
    noSubmeshes->setSubmeshes({});
    EXPECT_EQ(LightmapUVPayload::chooseForm(*noSubmeshes), LightmapUVPayload::Form::Inline);
}

// When the payload cannot be stored, the record must still carry the UVs, and it must not name a
// file that was never written.
TEST(LightmapUVPayload, FailedPublicationFallsBackToInline)
{
    TempFolder project;
    // A file where the payload folder should be: the folder cannot be made.
    writeFile(project / "Library/BakedLighting/Castle.lightmap-meshes", "x");
    json record = json::object();
    LightmapUVPayload::write(
        record, *sourceMesh(), project / "Castle.sscene", kUUID, project.path().string());
    EXPECT_FALSE(record.contains("lightmapUVPayload"));
    EXPECT_TRUE(record.contains("lightmapUVs"));
}

// Each case changes one thing in a payload that is otherwise valid, so a refusal can be traced to
// that change. The first two cases are accepted and show that the untouched bytes do load.
TEST(LightmapUVPayload, MalformedPayloadsAreRejected)
{
    TempFolder project;
    const std::string root = project.path().string();
    auto split = splitMesh(*sourceMesh());
    const std::string good = LightmapUVPayload::encode(*split, true);
    const std::string plain = LightmapUVPayload::encode(*sourceMesh(), false);
    // Takes the bytes by value, so the payload passed in stays as it was for the next case. The
    // four bytes at the offset must exist.
    auto patched = [](std::string bytes, size_t offset, uint32_t value) {
        std::memcpy(bytes.data() + offset, &value, 4);
        return bytes;
    };
    // Version 1: 20-byte header, no submesh count.
    std::string version1 = patched(plain, 4, 1);
    version1.erase(20, 4);
    struct Case {
        const char* name;
        std::string bytes;
        bool accepted;
    };
    // The patched offsets are 0 for the magic, 4 for the version, 8 for the vertex count and 16
    // for the flag that indices follow. The last 12 bytes are the final submesh, so the chain case
    // turns its start from 300 into 297. With 0xffffffff vertices, 8 bytes each no longer fit a
    // 32-bit size, so a size worked out in 32 bits would wrap.
    const Case cases[] = {
        {"good", good, true},
        {"version 1 without indices", version1, true},
        {"one byte longer", good + '\0', false},
        {"one byte shorter", good.substr(0, good.size() - 1), false},
        {"version 3", patched(good, 4, 3), false},
        {"bad magic", patched(good, 0, 0x56554c54), false},
        {"no vertices", patched(plain, 8, 0), false},
        {"version 1 with indices", patched(version1, 16, 1), false},
        {"indices without flag", patched(good, 16, 0), false},
        {"huge vertex count", patched(good, 8, 0xffffffffu), false},
        {"broken submesh chain", patched(good, good.size() - 12, 297), false},
        {"header only", good.substr(0, 12), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(project / "Library/p.sluv", c.bytes);
        json out;
        // The path may be a plain string, as here, or an object with path and projectRelative, as
        // in the record below; both must give the same verdict.
        EXPECT_EQ(LightmapUVPayload::load(json("Library/p.sluv"), root, out), c.accepted);
        std::shared_ptr<Mesh> toSet;
        const json record = {{"lightmapUVPayload", {{"path", "Library/p.sluv"}, {"projectRelative", true}}}};
        EXPECT_EQ(LightmapUVPayload::read(record, sourceMesh(), root, toSet), c.accepted);
    }
    json out;
    EXPECT_FALSE(LightmapUVPayload::load(json("Library/missing.sluv"), root, out));
    // A value of the wrong type gives false here, not an exception.
    EXPECT_FALSE(LightmapUVPayload::load(json(42), root, out));
    // Paths from a document stay inside the project.
    writeFile(project / "Library/p.sluv", good);
    EXPECT_FALSE(LightmapUVPayload::load(json("../outside.sluv"), root, out));
    EXPECT_FALSE(LightmapUVPayload::load(json("/etc/passwd"), root, out));
}

// Lists that parse but do not fit together still count as handled: read returns true, sets no mesh
// and leaves the target's UVs alone.
TEST(LightmapUVPayload, RebuildIsAbandonedWhenListsDoNotFit)
{
    auto source = sourceMesh();
    json good = json::object();
    LightmapUVPayload::writeInline(good, *splitMesh(*source));
    struct Case {
        const char* name;
        std::function<void(json&)> edit;
    };
    // Cross-references may run from 0 to 95 and indices from 0 to 99, so 96 and 100 are each the
    // first value past the end.
    const Case cases[] = {
        {"299 indices",
            [](json& j) {
                j["lightmapIndices"].erase(298);
                j["lightmapSubmeshes"][1][1] = 149 - 1;
            }},
        {"negative cross-reference", [](json& j) { j["lightmapVertexXrefs"][5] = -1; }},
        {"floating cross-reference", [](json& j) { j["lightmapVertexXrefs"][5] = 1.5; }},
        {"cross-reference past the source", [](json& j) { j["lightmapVertexXrefs"][5] = 96; }},
        {"index past the vertices", [](json& j) { j["lightmapIndices"][0] = 100; }},
        {"submesh not starting at 0", [](json& j) { j["lightmapSubmeshes"][0][0] = 3; }},
        {"no submeshes", [](json& j) { j["lightmapSubmeshes"] = json::array(); }},
        {"submeshes missing", [](json& j) { j.erase("lightmapSubmeshes"); }},
        {"uv count differs", [](json& j) { j["lightmapUVs"].erase(0); }},
        {"indices without cross-references", [](json& j) { j.erase("lightmapVertexXrefs"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case edits its own copy, so the edits do not add up.
        json record = good;
        c.edit(record);
        auto target = sourceMesh();
        const auto before = target->vertices[0].uv1;
        std::shared_ptr<Mesh> toSet;
        // Inline lists need no file, so the project root can be empty.
        EXPECT_TRUE(LightmapUVPayload::read(record, target, "", toSet));
        EXPECT_FALSE(toSet);
        EXPECT_EQ(target->vertices[0].uv1.x, before.x);
    }
    // A UV that is not a number is a type error of the document.
    json record = good;
    record["lightmapUVs"][3][0] = "x";
    std::shared_ptr<Mesh> toSet;
    EXPECT_THROW(LightmapUVPayload::read(record, sourceMesh(), "", toSet), nlohmann::json::type_error);
}
