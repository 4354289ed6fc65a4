/*
 * Runs small hand-written models through the importer and checks the entities, mesh data and log
 * lines that come out. Tests write their files into a temporary folder, import them into a scene
 * and usually find the results through meshEntities, which picks entities carrying a
 * ModelMeshReference. The cases cover separate and merged meshes, node transforms, the folder
 * limit on run-time imports, and files refused for bad structure or for counts larger than their
 * contents. The last tests check that geometry and animation left out of an import are named in
 * the log.
 */
#include "StoneMossMaterials.h"

#include "Support/TempFolder.h"

#include "Import/ModelFileCheck.h"
#include "Import/ModelImporter.h"
#include "Rendering/Materials/Material.h"
#include "Rendering/Meshes/Mesh.h"
#include "Scene/Components/Meshes/MeshRenderer.h"
#include "Scene/Components/Meshes/ModelMeshReference.h"
#include "Scene/Components/Meshes/SkinnedMeshRenderer.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"
#include "Support/AddressSpaceLimit.h"
#include "Core/Base64.h"
#include "Support/CapturedLog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

using namespace Solvarin;

namespace {

// Three objects of one triangle each, two in Stone and one in Moss: three meshes when kept apart,
// two when merged by material.
const char* kObj = "mtllib model.mtl\n"
                   "o Left\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl Stone\nf 1 2 3\n"
                   "o Right\nv 2 0 0\nv 3 0 0\nv 2 1 0\nusemtl Stone\nf 4 5 6\n"
                   "o Top\nv 0 5 0\nv 1 5 0\nv 0 6 0\nusemtl Moss\nf 7 8 9\n";
using Solvarin::Testing::kMtl;

// One triangle under a parent node moved up by 2.
std::string gltfText()
{
    const float positions[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    // Only three indices are used; the fourth pads 36 + 6 bytes to the declared 44.
    const uint16_t indices[4] = {0, 1, 2, 0};
    std::string buffer(reinterpret_cast<const char*>(positions), sizeof positions);
    buffer.append(reinterpret_cast<const char*>(indices), sizeof indices);
    return R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],
        "nodes":[{"name":"Holder","translation":[0,2,0],"children":[1]},{"name":"Leaf","mesh":0}],
        "meshes":[{"name":"Tri","primitives":[{"attributes":{"POSITION":0},"indices":1}]}],
        "buffers":[{"byteLength":44,"uri":"data:application/octet-stream;base64,)"
        + base64(buffer) + R"("}],
        "bufferViews":[{"buffer":0,"byteOffset":0,"byteLength":36},{"buffer":0,"byteOffset":36,"byteLength":6}],
        "accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3","min":[0,0,0],"max":[1,1,0]},
                     {"bufferView":1,"componentType":5123,"count":3,"type":"SCALAR"}]})";
}

// Entities without a ModelMeshReference, such as plain nodes, are left out, so the size of the
// result is the number of imported mesh parts. The pointers belong to the scene and are valid only
// while it keeps the entities.
std::vector<Entity*> meshEntities(Scene& scene)
{
    std::vector<Entity*> all, out;
    scene.snapshotEntities(all);
    for (Entity* e : all)
        if (e->getComponent<ModelMeshReference>())
            out.push_back(e);
    return out;
}

// GoogleTest builds a new fixture for each test, so the scene starts without entities from other
// tests; within one test, imports into it add up.
class ModelImporterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        writeFile(temp / "Project/Models/model.obj", kObj);
        writeFile(temp / "Project/Models/model.mtl", kMtl);
        writeFile(temp / "Project/Models/holder.gltf", gltfText());
    }
    TempFolder temp;
    Scene scene {"Import"};
};

TEST_F(ModelImporterTest, OneEntityPerMeshWithReference)
{
    ModelImportSettings settings;
    settings.preserveNodeHierarchy = true;
    const std::string path = temp / "Project/Models/model.obj";
    // An empty name makes the root take the file's name without its extension.
    Entity* root = ModelImporter::importModel(&scene, path, settings, "");
    ASSERT_TRUE(root);
    EXPECT_EQ(root->getName(), "model");
    const auto entities = meshEntities(scene);
    ASSERT_EQ(entities.size(), 3u);
    std::vector<int32_t> indices;
    for (Entity* e : entities) {
        const auto* ref = e->getComponent<ModelMeshReference>();
        const auto* renderer = e->getComponent<MeshRenderer>();
        ASSERT_TRUE(renderer && renderer->getMesh());
        EXPECT_EQ(renderer->getMesh()->indices.size(), 3u);
        EXPECT_EQ(ref->sourcePath, path);
        EXPECT_FALSE(ref->merged);
        EXPECT_TRUE(ref->importOptions.preserveNodeHierarchy);
        const std::string material = renderer->getMaterial(0)->name;
        EXPECT_TRUE(material == "Stone" || material == "Moss") << material;
        indices.push_back(ref->meshIndex);
    }
    // Sorted because the order of entities is not what this test fixes; each source mesh must
    // appear exactly once.
    std::sort(indices.begin(), indices.end());
    EXPECT_EQ(indices, (std::vector<int32_t> {0, 1, 2}));
}

TEST_F(ModelImporterTest, MergedStaticMeshesOnePerMaterial)
{
    ModelImportSettings settings;
    settings.preserveNodeHierarchy = true;
    settings.mergeStaticMeshes = true;
    Entity* root = ModelImporter::importModel(&scene, temp / "Project/Models/model.obj", settings, "Rock");
    ASSERT_TRUE(root);
    const auto entities = meshEntities(scene);
    ASSERT_EQ(entities.size(), 2u);
    for (Entity* e : entities) {
        const auto* ref = e->getComponent<ModelMeshReference>();
        EXPECT_TRUE(ref->merged);
        // A merged mesh may join several source meshes, so its index is -1 instead of one mesh's
        // number.
        EXPECT_EQ(ref->meshIndex, -1);
        EXPECT_EQ(e->getParent(), root);
        const auto& mesh = e->getComponent<MeshRenderer>()->getMesh();
        EXPECT_EQ(mesh->name, "Rock_Static");
        const std::string material = e->getComponent<MeshRenderer>()->getMaterial(0)->name;
        EXPECT_EQ(e->getName(), "Rock " + material);
        // Stone joins Left and Right, 3 + 3 = 6 vertices; Moss has only Top's 3.
        EXPECT_EQ(mesh->vertices.size(), material == "Stone" ? 6u : 3u);
    }
}

TEST_F(ModelImporterTest, GltfNodeHierarchyKeepsTransforms)
{
    ModelImportSettings settings;
    settings.preserveNodeHierarchy = true;
    // A single top node becomes the model's root node: its transform lands on the root entity.
    Entity* holder = ModelImporter::importModel(&scene, temp / "Project/Models/holder.gltf", settings, "");
    ASSERT_TRUE(holder);
    // The root is named after the file, not after its node "Holder".
    EXPECT_EQ(holder->getName(), "holder");
    EXPECT_FLOAT_EQ(holder->getTransform()->getLocalPosition().y, 2.0f);
    const auto entities = meshEntities(scene);
    ASSERT_EQ(entities.size(), 1u);
    EXPECT_EQ(entities[0]->getName(), "Tri");
    // The mesh gets an entity of its own below its node, so the chain is Tri, Leaf, holder.
    EXPECT_EQ(entities[0]->getParent()->getName(), "Leaf");
    EXPECT_EQ(entities[0]->getParent()->getParent(), holder);
}

TEST_F(ModelImporterTest, RuntimeImportConfinedToItsRoot)
{
    const std::string root = temp / "Project";
    // The import has to replace the caller's list, so this entry must be gone afterwards.
    std::vector<std::string> dependencies {"stale"};
    ASSERT_TRUE(ModelImporter::importRuntimeModel(
        &scene, temp / "Project/Models/model.obj", ModelImportSettings {}, root, &dependencies));
    // Paths are relative to the root, and the material library counts as a dependency besides the
    // model itself.
    EXPECT_NE(std::find(dependencies.begin(), dependencies.end(), "Models/model.obj"), dependencies.end());
    EXPECT_NE(std::find(dependencies.begin(), dependencies.end(), "Models/model.mtl"), dependencies.end());
    EXPECT_EQ(std::find(dependencies.begin(), dependencies.end(), "stale"), dependencies.end());

    // Holds the same text as the model that imports, so its place outside the root is the
    // difference that counts.
    writeFile(temp / "outside.obj", kObj);
    EXPECT_FALSE(ModelImporter::importRuntimeModel(&scene, temp / "outside.obj", {}, root, &dependencies));
    // The text starts with the root's path, but ".." leads out of it.
    EXPECT_FALSE(
        ModelImporter::importRuntimeModel(&scene, temp / "Project/../outside.obj", {}, root, nullptr));
    // An empty root refuses the file instead of lifting the limit.
    EXPECT_FALSE(
        ModelImporter::importRuntimeModel(&scene, temp / "Project/Models/model.obj", {}, "", nullptr));
    EXPECT_TRUE(ModelImporter::ImportPathAllowed(root, temp / "Project/a/b.obj"));
    // A plain prefix comparison would accept this, because "Projectile" begins with "Project"; the
    // match has to end at a folder boundary.
    EXPECT_FALSE(ModelImporter::ImportPathAllowed(root, temp / "Projectile/a.obj"));
}

TEST_F(ModelImporterTest, UnreadableFilesFail)
{
    writeFile(temp / "junk.obj", "this is not a model\x01\x02");
    CapturedLog::beginErrors();
    EXPECT_FALSE(ModelImporter::importModel(&scene, temp / "missing.obj", {}, ""));
    EXPECT_FALSE(ModelImporter::importModel(&scene, "", {}, ""));
    const std::string log = CapturedLog::endErrors();
    EXPECT_NE(log.find("[ModelImporter] Failed to read: "), std::string::npos);
    EXPECT_NE(log.find("[ModelImporter] Empty model path"), std::string::npos);
    EXPECT_FALSE(ModelImporter::importModel(nullptr, temp / "Project/Models/model.obj", {}, ""));
}

TEST_F(ModelImporterTest, BrokenStructureAndOversizedCountsAreRefused)
{
    struct Case {
        const char* file;
        std::string text;
        const char* problem;
    };
    // In the third case 353535235358 is 82 * 2^32 + 1347917086; the message must show the full
    // number, which a 32-bit counter would have lost.
    const Case cases[] = {
        // Reads into a scene graph with an empty node slot.
        {"parts.raw", "Part\n0.5 0.5 0.5 0 0 0 0 1 0 1 0 0\n\n\nOther\n0 1 0 0 3 0 0 4 0 1 3 0\n",
            "Validation failed"},
        {"camera.ogex", "CameraObject {}\n", "Validation failed"},
        // A count that wraps around in 32 bits.
        {"wrapped.off", "OFF\n353535235358 6 0\n0 0 0\n", "header declares 353535235358 vertices and 6 faces"},
        {"large.off", "OFF\n# comment\n20000000 1 0\n0 0 0\n", "20000000 vertices and 1 faces need more"},
        {"large.ply",
            "ply\nformat ascii 1.0\nelement vertex 20000000\nproperty float x\nproperty float y\n"
            "property float z\nelement face 1\nproperty list uchar int vertex_indices\nend_header\n0 0 0\n",
            "20000000 vertices and 1 faces need more"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = temp / c.file;
        writeFile(path, c.text);
        LogCapture log;
        EXPECT_FALSE(ModelImporter::importModel(&scene, path, {}, ""));
        EXPECT_NE(log.errors().find("[ModelImporter] Failed to read: " + path + " ("), std::string::npos)
            << log.errors();
        EXPECT_NE(log.errors().find(c.problem), std::string::npos) << log.errors();
    }
    // All the refused files went to the same scene and must leave no mesh behind, so the one found
    // at the end comes from small.off.
    EXPECT_TRUE(meshEntities(scene).empty());

    const std::string small = temp / "small.off";
    writeFile(small, "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n");
    ASSERT_TRUE(ModelImporter::importModel(&scene, small, {}, ""));
    EXPECT_EQ(meshEntities(scene).size(), 1u);
}

TEST_F(ModelImporterTest, DeclaredCountsBeyondTheFilesBytesAreRefusedBeforeAssimpReadsIt)
{
    // 26 bytes: three vertex lines of 6 and one face line of 8. This is the body that the text
    // cases declare too much for.
    const std::string triangle = "0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n";
    // 187 bytes with the triangle below.
    const std::string asciiHeader = "ply\nformat ascii 1.0\nelement vertex 15000000\n"
                                    "property float x\nproperty float y\nproperty float z\nelement face 1\n"
                                    "property list uchar int vertex_indices\nend_header\n";
    // Three float vertices of 12 bytes and one face of 13 (a byte count, three 32-bit indices); a list may be
    // empty, so a face needs only its count.
    const auto binary = [](uint32_t vertices) {
        std::string text = "ply\nformat binary_little_endian 1.0\nelement vertex " + std::to_string(vertices)
            + "\nproperty float x\nproperty float y\nproperty float z\nelement face 1\n"
              "property list uchar int vertex_indices\nend_header\n";
        const float positions[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
        text.append(reinterpret_cast<const char*>(positions), sizeof positions);
        const int32_t indices[3] = {0, 1, 2};
        text += '\3';
        text.append(reinterpret_cast<const char*>(indices), sizeof indices);
        return text;
    };
    struct Case {
        const char* file;
        std::string text;
        // The smallest size the header's counts allow, and the bytes present after the header.
        uint64_t declared, body;
        std::string problem;
    };
    // In text, a number needs at least a digit and a separator, so a vertex takes 6 bytes and a
    // face 2: 15000000 * 6 + 2 = 90000002. In binary it is 1000000 * 12 + 1 = 12000001, against a
    // body of 36 + 13 = 49. The OFF case gives 10000000 * 6 + 2 = 60000002.
    const Case cases[] = {
        {"claims.ply", asciiHeader + triangle, 90000002, 26,
            "header declares 15000000 vertex elements needing at least 90000002 bytes; the file holds 26 after "
            "its header"},
        {"claims_binary.ply", binary(1000000), 12000001, 49,
            "header declares 1000000 vertex elements needing at least 12000001 bytes; the file holds 49 after its "
            "header"},
        {"claims.off", "OFF\n10000000 1 0\n" + triangle, 60000002, 26,
            "header declares 10000000 vertices and 1 faces needing at least 60000002 bytes; the file holds 26 "
            "after its header"},
    };
    // The threadsafe style starts the test program again for the child process instead of only
    // forking, so the child runs this test from its start up to the statement below.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = temp / c.file;
        writeFile(path, c.text);
        const ModelFileCheck check = ModelFileCheck::run(path);
        EXPECT_EQ(check.problem, c.problem);
        EXPECT_EQ(check.declaredBytes, c.declared);
        EXPECT_EQ(check.bodyBytes, c.body);
        // Refused with that reason while the process may grow by no more than 64 MB.
        const std::string line = "[ModelImporter] Failed to read: " + path + " (" + c.problem + ")\n";
        // The limit applies in the child process only, so the test program itself can still grow.
        // Exit code 0 needs both the refusal and a log equal to this one line, so an extra error
        // message fails the case too. _Exit leaves at once, without running destructors or exit
        // handlers.
        EXPECT_EXIT(
            {
                limitAddressSpaceGrowth(64u << 20);
                LogCapture log;
                const bool refused = !ModelImporter::importModel(&scene, path, {}, "");
                std::_Exit(refused && log.errors() == line ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "");
    }

    // What the headers declare, the files hold: they import.
    std::string asciiTriangle = asciiHeader + triangle;
    // Replaces the 8 characters of the count, leaving a header that declares the 3 vertices
    // present.
    asciiTriangle.replace(asciiTriangle.find("15000000"), 8, "3");
    for (const auto& [file, text] : {std::pair {"triangle.ply", asciiTriangle}, {"triangle_binary.ply", binary(3)},
             {"triangle.off", "OFF\n3 1 0\n" + triangle}}) {
        SCOPED_TRACE(file);
        const std::string path = temp / file;
        writeFile(path, text);
        const ModelFileCheck check = ModelFileCheck::run(path);
        EXPECT_EQ(check.problem, "");
        // The text files need 3 * 6 + 2 = 20 of their 26 bytes, the binary one 3 * 12 + 1 = 37 of
        // 49.
        EXPECT_LE(check.declaredBytes, check.bodyBytes);
        Scene target {"Triangle"};
        EXPECT_TRUE(ModelImporter::importModel(&target, path, {}, ""));
        EXPECT_EQ(meshEntities(target).size(), 1u);
    }
}

TEST_F(ModelImporterTest, MeshesWithNothingToDrawAreSkipped)
{
    const std::string path = temp / "mixed.obj";
    // OBJ numbers vertices through the whole file, so Wire starts at 4, Dots at 6 and Good at 7.
    // 1e999 is too large for a float and makes Bad's position non-finite.
    writeFile(path,
        "o Bad\nv 0 0 0\nv 1e999 0 0\nv 0 1 0\nf 1 2 3\n"
        "o Wire\nv 0 0 0\nv 1 1 1\nl 4 5\n"
        "o Dots\nv 2 2 2\np 6\n"
        "o Good\nv 0 0 1\nv 1 0 1\nv 0 1 1\nf 7 8 9\n");
    // Both ways of importing have to skip the same meshes; merging must not pull a refused one
    // into the joined mesh.
    for (const bool merge : {false, true}) {
        SCOPED_TRACE(merge ? "merged" : "separate");
        Scene target {"Mixed"};
        ModelImportSettings settings;
        settings.preserveNodeHierarchy = true;
        settings.mergeStaticMeshes = merge;
        LogCapture log;
        ASSERT_TRUE(ModelImporter::importModel(&target, path, settings, ""));
        const auto entities = meshEntities(target);
        ASSERT_EQ(entities.size(), 1u);
        const auto& mesh = entities[0]->getComponent<MeshRenderer>()->getMesh();
        ASSERT_EQ(mesh->vertices.size(), 3u);
        // Only Good has its triangle at z = 1, so this shows which mesh was kept.
        for (const Vertex& v : mesh->vertices)
            EXPECT_FLOAT_EQ(v.position.z, 1.0f);
        // Broken data is logged as an error, while lines and points are only information.
        EXPECT_NE(log.errors().find("Refused mesh 'Bad' of " + path + ": non-finite vertex position"),
            std::string::npos)
            << log.errors();
        EXPECT_NE(log.info().find("Skipped mesh 'Wire' of " + path + ": lines or points only"), std::string::npos);
        EXPECT_NE(log.info().find("Skipped mesh 'Dots' of " + path + ": lines or points only"), std::string::npos);
        EXPECT_NE(log.info().find("[ModelImporter] Imported 1 mesh(es) from " + path + "\n"), std::string::npos)
            << log.info();
    }

    // Nothing drawable: the root stays, and the line says nothing was imported.
    const std::string wire = temp / "wire.obj";
    writeFile(wire, "o Wire\nv 0 0 0\nv 1 1 1\nl 1 2\no Dots\nv 2 2 2\np 3\n");
    const std::string empty = temp / "empty.ply";
    writeFile(empty, "ply\nformat ascii 1.0\nelement vertex 0\nproperty float x\nproperty float y\n"
                     "property float z\nend_header\n");
    ModelImportSettings settings;
    settings.preserveNodeHierarchy = true;
    // The two lines tell apart a file whose meshes were left out from a file without meshes.
    for (const auto& [path, line] : {std::pair {wire, "Imported no meshes from " + wire + ": its 2 were skipped or refused"},
             {empty, "Imported no meshes from " + empty + ": the file has none"}}) {
        SCOPED_TRACE(path);
        Scene target {"Nothing"};
        LogCapture log;
        Entity* root = ModelImporter::importModel(&target, path, settings, "");
        if (!root) {
            EXPECT_NE(log.errors().find("[ModelImporter] Failed to read: " + path), std::string::npos);
            continue; // Assimp may refuse a file without geometry outright
        }
        EXPECT_TRUE(meshEntities(target).empty());
        EXPECT_NE(log.info().find("[ModelImporter] " + line + "\n"), std::string::npos) << log.info();
        // The phrase belongs to the success line, which must not appear next to the message above.
        EXPECT_EQ(log.info().find("mesh(es)"), std::string::npos) << log.info();
    }
}

TEST_F(ModelImporterTest, MotionWithoutSkinIsNamedNotSkinned)
{
    const std::string bvh = temp / "walk.bvh";
    // Each frame line has 9 numbers, 6 channels for Hips and 3 for Chest. The second frame raises
    // Hips to y = 1 and turns Chest by 10 degrees about Z.
    writeFile(bvh,
        "HIERARCHY\nROOT Hips\n{\n  OFFSET 0 0 0\n  CHANNELS 6 Xposition Yposition Zposition Zrotation Xrotation "
        "Yrotation\n  JOINT Chest\n  {\n    OFFSET 0 1 0\n    CHANNELS 3 Zrotation Xrotation Yrotation\n"
        "    End Site\n    {\n      OFFSET 0 1 0\n    }\n  }\n}\nMOTION\nFrames: 2\nFrame Time: 0.5\n"
        "0 0 0 0 0 0 0 0 0\n0 1 0 0 0 0 10 0 0\n");
    LogCapture log;
    Entity* root = ModelImporter::importModel(&scene, bvh, {}, "");
    ASSERT_TRUE(root);
    EXPECT_TRUE(meshEntities(scene).empty());
    std::vector<Entity*> all;
    scene.snapshotEntities(all);
    // Goes through the entire scene, since a skinned entity without a ModelMeshReference would not
    // show up in meshEntities.
    for (Entity* e : all)
        EXPECT_FALSE(e->getComponent<SkinnedMeshRenderer>()) << e->getName();
    EXPECT_NE(log.info().find("Skipped the skeleton display mesh Assimp made for " + bvh), std::string::npos);
    EXPECT_NE(log.info().find("Animation not imported from " + bvh + ": "), std::string::npos) << log.info();
    EXPECT_NE(log.info().find("(node animation)"), std::string::npos) << log.info();
}

TEST_F(ModelImporterTest, AnimationLeftBehindIsNamedByKind)
{
    // A triangle with one morph target, a camera, and one clip moving the
    // camera and the mesh node and weighting the target.
    const float positions[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    // The fourth index fills 2 bytes so that the floats after it start at 44, a multiple of 4 as
    // glTF requires for float data.
    const uint16_t indices[4] = {0, 1, 2, 0};
    const float times[2] = {0, 1};
    // Two keys: no offset at time 0, one unit up at time 1. Sampler 0 uses them for both the
    // camera and the mesh node.
    const float moves[6] = {0, 0, 0, 0, 1, 0};
    // Offsets, not positions: at full weight the target shifts each vertex by 1 along z.
    const float deltas[9] = {0, 0, 1, 0, 0, 1, 0, 0, 1};
    const float weights[2] = {0, 1};
    std::string buffer;
    // The first pair names its types so that float and index arrays all pass as const void*.
    // Appending in this order gives offsets 0, 36, 44, 52, 76 and 112 and a total of 120, which
    // the buffer views repeat; changing an array's size means changing them.
    for (const auto& [data, size] : {std::pair<const void*, size_t> {positions, sizeof positions},
             {indices, sizeof indices}, {times, sizeof times}, {moves, sizeof moves}, {deltas, sizeof deltas},
             {weights, sizeof weights}})
        buffer.append(static_cast<const char*>(data), size);
    const std::string gltf = R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],
        "nodes":[{"name":"Holder","children":[1,2]},{"name":"Leaf","mesh":0},{"name":"Eye","camera":0}],
        "cameras":[{"type":"perspective","perspective":{"yfov":0.8,"znear":0.1}}],
        "meshes":[{"name":"Tri","weights":[0],"primitives":[{"attributes":{"POSITION":0},"indices":1,
            "targets":[{"POSITION":4}]}]}],
        "animations":[{"name":"Fly","samplers":[{"input":2,"output":3},{"input":2,"output":5}],
            "channels":[{"sampler":0,"target":{"node":2,"path":"translation"}},
                        {"sampler":0,"target":{"node":1,"path":"translation"}},
                        {"sampler":1,"target":{"node":1,"path":"weights"}}]}],
        "buffers":[{"byteLength":120,"uri":"data:application/octet-stream;base64,)"
        + base64(buffer) + R"("}],
        "bufferViews":[{"buffer":0,"byteOffset":0,"byteLength":36},{"buffer":0,"byteOffset":36,"byteLength":6},
            {"buffer":0,"byteOffset":44,"byteLength":8},{"buffer":0,"byteOffset":52,"byteLength":24},
            {"buffer":0,"byteOffset":76,"byteLength":36},{"buffer":0,"byteOffset":112,"byteLength":8}],
        "accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3","min":[0,0,0],"max":[1,1,0]},
            {"bufferView":1,"componentType":5123,"count":3,"type":"SCALAR"},
            {"bufferView":2,"componentType":5126,"count":2,"type":"SCALAR","min":[0],"max":[1]},
            {"bufferView":3,"componentType":5126,"count":2,"type":"VEC3"},
            {"bufferView":4,"componentType":5126,"count":3,"type":"VEC3","min":[0,0,1],"max":[0,0,1]},
            {"bufferView":5,"componentType":5126,"count":2,"type":"SCALAR"}]})";
    const std::string path = temp / "fly.gltf";
    writeFile(path, gltf);
    ModelImportSettings settings;
    settings.preserveNodeHierarchy = true;
    LogCapture log;
    ASSERT_TRUE(ModelImporter::importModel(&scene, path, settings, ""));
    EXPECT_EQ(meshEntities(scene).size(), 1u);
    // The line names the clip and gathers the kinds of animation in it; the closing newline shows
    // that nothing follows the list.
    EXPECT_NE(log.info().find("[ModelImporter] Animation not imported from " + path
                  + ": Fly (node animation, camera animation, morph animation)\n"),
        std::string::npos)
        << log.info();
}

} // namespace
