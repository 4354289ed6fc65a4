// Writes the seed corpora with the engine's own writers (and, for the image
// formats the engine only reads, with the libraries its readers use).
// Run `solvarin_fuzz --write-corpus tests/fuzz/corpus` after a format changes.
#include "Support/ExrFiles.h"
#include "FuzzTargets.h"

#include "Assets/AssetDatabase.h"
#include "Assets/AssetRecord.h"
#include "Assets/Textures/Ktx2Writer.h"
#include "Assets/Images/PngWriter.h"
#include "Assets/Project.h"
#include "Core/UUID.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/Services/World/ProjectSaveState.h"
#include "Modules/Services/World/SaveArchive.h"
#include "Player/RuntimeGraphicsSettings.h"
#include "Rendering/Meshes/Mesh.h"
#include "Runtime/SaveGameSystem.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"
#include "Serialization/Cooked/CookedMeshFile.h"
#include "Serialization/StaticLighting/LightmapUVPayload.h"
#include "Serialization/SceneSerializer.h"
#include "Serialization/StaticLighting/StaticLightingManifest.h"
#include "Support/ExrFiles.h"
#include "Support/PakBuilder.h"

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <system_error>

#include <stb_image_write.h>

namespace fs = std::filesystem;

namespace Solvarin::Fuzz {

void fillCheckpointCandidate(Scene& scene);
// The three bake lists are defined beside their harnesses and declared again here, so a change of
// signature has to be made in both places to keep the link working.
std::vector<std::pair<std::string, std::string>> bakeJobSeeds();
std::vector<std::pair<std::string, std::string>> bakeContractSeeds();
std::vector<std::pair<std::string, std::string>> bakeJobReadSeeds();
std::vector<uint8_t> meshSimplifyInput(const std::vector<float>& vertices, const std::vector<uint32_t>& indices,
    uint32_t targetIndexCount, float targetError, bool lockBorder);

namespace {

// Set by `writeCorpus` before the first `put`, which builds each seed's path from it.
fs::path s_root;
// Starts true and is only cleared after that. One failed seed does not stop the rest, but it makes
// `writeCorpus` return 1.
bool s_ok = true;

// `reader` is the folder under the corpus root and `name` the file in it. The error from creating
// the folder is not looked at, because a missing folder shows up as a failed write. Empty bytes
// count as a failure, so an empty seed is reported and not written.
void put(const std::string& reader, const std::string& name, const std::vector<uint8_t>& bytes)
{
    const fs::path folder = s_root / reader;
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (bytes.empty() || !writeBytes(folder / name, bytes)) {
        std::cerr << "[Fuzz] could not write the seed " << reader << "/" << name << "\n";
        s_ok = false;
    }
}

void put(const std::string& reader, const std::string& name, const std::string& text)
{
    // Copies by iterator, not as a C string, so NUL bytes survive. The binary PLY and the UI
    // documents contain them.
    put(reader, name, std::vector<uint8_t>(text.begin(), text.end()));
}

std::string fixture(const std::string& name)
{
    const std::vector<uint8_t> bytes = readBytes(fs::path(SOLVARIN_FIXTURES_DIR) / name);
    return std::string(bytes.begin(), bytes.end());
}

// Three entities in a small hierarchy, inactive one included.
void fillSmallScene(Scene& scene)
{
    // Fixed ids keep the records comparable from run to run. The lighting manifest names its
    // renderer by the same 0x1001.
    Entity* root = scene.createEntityWithUUID(UUID(0x1001), "Root");
    Entity* child = scene.createEntityWithUUID(UUID(0x1002), "Child");
    child->getTransform()->setParent(root->getTransform());
    scene.createEntityWithUUIDState(UUID(0x1003), "Sleeper", false);
}

void scenes()
{
    Scene small("Small");
    fillSmallScene(small);
    // The same JSON text seeds two readers, the scene reader and the template reader; the cooked
    // binary form goes to a third.
    put("scene_json", "small.sscene", SceneSerializer::SerializeScene(&small));
    put("template", "small_group.sscene", SceneSerializer::SerializeScene(&small));
    put("scene_msgpack", "small.scscene", SceneSerializer::SerializeCookedRuntimeSceneBinary(&small, true));
    for (const char* name : {"odd_records.sscene"}) {
        Scene scene("Fixture");
        // The fixture is loaded and written again, so the seed holds what the serializer makes of
        // it and not the fixture's own bytes. One that fails to load is reported and skipped.
        if (!SceneSerializer::DeserializeScene(&scene, fixture(std::string("scene/") + name))) {
            std::cerr << "[Fuzz] fixture does not load: " << name << "\n";
            s_ok = false;
            continue;
        }
        put("scene_json", name, SceneSerializer::SerializeScene(&scene));
        // The stem drops the extension: `odd_records.sscene` gives `odd_records.scscene` and
        // `odd_records_group.sscene`.
        const std::string stem = fs::path(name).stem().string();
        put("scene_msgpack", stem + ".scscene", SceneSerializer::SerializeCookedRuntimeSceneBinary(&scene, true));
        put("template", stem + "_group.sscene", SceneSerializer::SerializeScene(&scene));
    }
}

void projectAndMeta(const fs::path& temp)
{
    // The project is created on disk under the scratch folder, and the seed is the file read back
    // from there.
    if (auto project = Project::Create((temp / "Game").string(), "Game"))
        put("project", "Game.sproj", readBytes(project->projectFilePath));
    else
        s_ok = false;
    AssetDatabase& database = AssetDatabase::getInstance();
    for (const char* type : {"texture", "model", "hdri"}) {
        AssetRecord record;
        // The type's first letter is what sets the guids apart, giving the last groups
        // `t0123456789a`, `m0123456789a` and `h0123456789a`. A further type needs a first letter
        // of its own.
        record.guid = "6f0c2d1e-9a4b-4c3d-8e2f-" + std::string(type).substr(0, 1) + "0123456789a";
        record.type = type;
        const fs::path file = temp / (std::string(type) + ".smeta");
        if (!database.saveMeta(file.string(), record)) {
            s_ok = false;
            continue;
        }
        put("meta", std::string(type) + ".smeta", readBytes(file));
    }
}

void pak()
{
    PakBuilder one;
    // The third entry has no content, which covers a zero-length payload; the second archive below
    // has no entries at all.
    one.add("Scenes/Main.sscene", "{}").add("Textures/a.png", "not a png").add("empty.bin", "");
    put("pak", "three_entries.spak", one.build());
    PakBuilder none;
    put("pak", "empty.spak", none.build());
}

void meshes()
{
    auto plane = Mesh::CreatePlane(1.0f, 1.0f, 2, 2);
    // One plane is cooked with both values of the flag, and the seed names record which format
    // version each value gives.
    put("cooked_mesh", "plane_v4.smsh", SerializeCookedMeshBinary(*plane, true));
    put("cooked_mesh", "plane_v5.smsh", SerializeCookedMeshBinary(*plane, false));
    put("cooked_mesh", "cube_v5.smsh", SerializeCookedMeshBinary(*Mesh::CreateCube(1.0f), false));

    auto uvs = Mesh::CreatePlane(1.0f, 1.0f, 2, 2);
    std::vector<Vertex> vertices = uvs->vertices;
    // Spreads the second texture coordinate over the vertices: u is i / n, so it runs from 0 to
    // just under 1, while v stays at 0.5. The edit is made on a copy, which has to be handed back
    // with `setVertices` before encoding.
    for (size_t i = 0; i < vertices.size(); ++i)
        vertices[i].uv1 = {float(i) / float(vertices.size()), 0.5f};
    uvs->setVertices(vertices);
    put("lightmap_uv", "plain.sluv", LightmapUVPayload::encode(*uvs, false));
    // Fills the source indices with the identity, one per vertex, for the encoding that stores
    // them. The list is cleared first so that its length matches the vertex count.
    uvs->sourceVertexIndices.clear();
    for (uint32_t i = 0; i < vertices.size(); ++i)
        uvs->sourceVertexIndices.push_back(i);
    put("lightmap_uv", "with_indices.sluv", LightmapUVPayload::encode(*uvs, true));
}

void textures(const fs::path& temp)
{
    // RGBA16F 4 x 4 with its full chain, and ASTC 8 x 8 (4 blocks, then 1, 1, 1).
    Ktx2WriteDescription half;
    half.vkFormat = Ktx2VkFormat::Rgba16Sfloat;
    half.width = half.height = 4;
    // A texel of four half floats takes 8 bytes, so the levels are 4 x 4 x 8 = 128, 2 x 2 x 8 = 32
    // and 8 bytes. The repeated 0x3c makes each channel 0x3c3c, a finite half a little above 1.
    std::vector<std::vector<uint8_t>> halfLevels {
        std::vector<uint8_t>(4 * 4 * 8, 0x3c), std::vector<uint8_t>(2 * 2 * 8, 0x3c), std::vector<uint8_t>(8, 0x3c)};
    if (auto bytes = Ktx2Writer::build(half, halfLevels))
        put("ktx2", "rgba16f.ktx2", *bytes);
    else
        s_ok = false;
    Ktx2WriteDescription astc;
    astc.width = astc.height = 8;
    astc.keyValues = {{"KTXwriter", "Solvarin fuzz seeds"}};
    // An ASTC block is 16 bytes whatever its footprint. The 8 x 8 level has four blocks, 64 bytes,
    // and the levels of 4, 2 and 1 texels take one block each, since a partly covered block is
    // stored whole.
    std::vector<std::vector<uint8_t>> astcLevels {std::vector<uint8_t>(4 * 16, 0xfc), std::vector<uint8_t>(16, 0xfc),
        std::vector<uint8_t>(16, 0xfc), std::vector<uint8_t>(16, 0xfc)};
    if (auto bytes = Ktx2Writer::build(astc, astcLevels))
        put("ktx2", "astc.ktx2", *bytes);
    else
        s_ok = false;
    // Reuses the description and the levels, so this seed's input differs from the one before in
    // its supercompression alone.
    astc.supercompression = Ktx2Supercompression::Zstandard;
    if (auto bytes = Ktx2Writer::build(astc, astcLevels))
        put("ktx2", "astc_zstd.ktx2", *bytes);
    else
        s_ok = false;

    // The Basis Universal reference files, made once by the outside encoder.
    for (const char* name : {"etc1s_opaque", "etc1s_alpha", "etc1s_odd", "uastc_raw", "uastc_zstd", "uastc_odd", "uastc_modes"})
        put("basis_ktx2", std::string(name) + ".ktx2",
            readBytes(fs::path(SOLVARIN_FIXTURES_DIR) / "textures" / (std::string(name) + ".ktx2")));

    // Four pixels of three channels. Several values lie above 1, which a plain 8-bit image could
    // not hold.
    const float rgb[] = {0.25f, 1.5f, 8.0f, 0.0f, 0.5f, 1.0f, 2.0f, 4.0f, 0.125f, 1.0f, 1.0f, 1.0f};
    const fs::path hdr = temp / "tiny.hdr";
    stbi_write_hdr(hdr.c_str(), 2, 2, 3, rgb);
    put("hdr", "tiny.hdr", readBytes(hdr));

    // A 3 x 2 image of four channels, 24 floats. Red counts 0 to 5 over the pixels and the rest
    // stay 1, so the unequal sides and the red ramp tell rows from columns.
    std::vector<float> rgba(3 * 2 * 4, 1.0f);
    for (int i = 0; i < 6; ++i)
        rgba[size_t(i) * 4] = float(i);
    const fs::path exr = temp / "tiny.exr";
    // This writer reports failure by throwing. Catching it here lets the other seeds be written
    // while the run still ends as failed.
    try {
        ExrFiles::write(exr.string(), {rgba.data(), 3, 2});
    } catch (const std::exception&) {
        s_ok = false;
    }
    put("exr", "tiny.exr", readBytes(exr));

    // Red, green, blue and white, the green one with alpha 128. The PNG, TGA and JPEG are made
    // from the same pixels; JPEG stores no alpha, so the fourth channel is dropped there.
    const uint8_t pixels[] = {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0, 255, 255, 255, 255};
    const fs::path png = temp / "tiny.png";
    if (!WriteRGBA8PNG(png.string(), pixels, 2, 2))
        s_ok = false;
    put("image", "tiny.png", readBytes(png));
    const fs::path tga = temp / "tiny.tga";
    stbi_write_tga(tga.c_str(), 2, 2, 4, pixels);
    put("image", "tiny.tga", readBytes(tga));
    const fs::path jpg = temp / "tiny.jpg";
    stbi_write_jpg(jpg.c_str(), 2, 2, 4, pixels, 80);
    put("image", "tiny.jpg", readBytes(jpg));
}

void lighting(const fs::path& temp)
{
    StaticLightingManifest manifest;
    manifest.sceneName = "Main";
    manifest.scenePath = (temp / "Scenes" / "Main.sscene").string();
    manifest.generatedAtUTC = "2026-01-01T00:00:00Z";
    manifest.bakeHash = "abc123";
    manifest.settings.enabled = true;
    StaticLightingAtlasRecord atlas;
    atlas.index = 0;
    atlas.width = atlas.height = 256;
    // The count matches the single renderer record pushed below, and that record's `lightmapIndex`
    // of 0 refers to this atlas's index. They have to change together. The fixed time and hash
    // keep the seed the same from run to run.
    atlas.rendererCount = 1;
    atlas.lightmap = (temp / "Library" / "BakedLighting" / "Main_atlas_000.ktx2").string();
    manifest.atlases.push_back(atlas);
    StaticLightingRendererRecord renderer;
    renderer.entityUUID = UUID(0x1001).toString();
    renderer.entityName = "Root";
    renderer.lightmapIndex = 0;
    manifest.renderers.push_back(renderer);
    put("lighting_manifest", "main.lightmaps.json",
        SerializeStaticLightingManifestJson(manifest, temp.string()).dump(2));
}

void saves(const fs::path& temp)
{
    // Held until the function returns, so it spans the checkpoint capture as well as the slot save
    // further down.
    ModuleHost::ExecutionScope scope;
    {
        Scene scene("Level");
        fillCheckpointCandidate(scene);
        put("checkpoint_state", "candidate.json", ProjectSaveState::capture(&scene));
    }

    SaveArchive::Document document;
    document.identity = "demo.game1";
    std::strcpy(document.metadata.slot, "slot_1");
    std::strcpy(document.metadata.label, "Chapter 2");
    std::strcpy(document.metadata.scenePath, "Scenes/Level.sscene");
    std::strcpy(document.metadata.sceneName, "Level");
    document.metadata.savedAtUnix = 1700000000;
    document.metadata.playTimeSeconds = 123.5;
    document.sceneState = R"({"destroyed":[],"entities":[],"version":1})";
    // A section is a number and its bytes. This payload includes 0 and 255, and the next section
    // is empty, so both the byte limits and a zero length are stored.
    document.sections["demo.inventory"] = {3, {1, 2, 3, 0, 255}};
    document.sections["demo.empty"] = {1, {}};
    // Given a folder, not a file. The read below expects the file name to come from
    // `metadata.slot`, so `slot_1` has to match in both places.
    SaveArchive::write(temp / "archive", document);
    put("save_archive", "slot_1.svsave", readBytes(temp / "archive" / "slot_1.svsave"));

    const fs::path slots = temp / "slots";
    // Points the save folder at the scratch area for the `saveSlot` and `slotPath` calls below, so
    // it has to be set before them and cleared after both.
    setenv("SOLVARIN_SAVE_DIRECTORY", slots.c_str(), 1);
    Scene scene("Harbour");
    fillSmallScene(scene);
    const SaveGameSystem& system = SaveGameSystem::getInstance();
    SaveSlotMetadata metadata;
    std::string error;
    // Slot 0 is the one saved and read back, while the seed is named `slot_1`. The call returns
    // whether it worked and puts the reason in `error`.
    if (system.saveSlot(0, &scene, "Dock", 42.0, metadata, error))
        put("save_slot", "slot_1.qrsave", readBytes(system.slotPath(0)));
    else {
        std::cerr << "[Fuzz] save slot: " << error << "\n";
        s_ok = false;
    }
    unsetenv("SOLVARIN_SAVE_DIRECTORY");
}

// A version 4 probe file: a 3 x 2 x 1 grid and two fog volumes, laid out as the baker writes them.
std::vector<uint8_t> probeFile()
{
    // The whole file comes to 3500 bytes: 44 of header and grid, 6 probes of 240, 16 for the
    // volume header, 2 volumes of 40 and 20 voxels of 96. A changed field shifts everything behind
    // it.
    std::vector<uint8_t> bytes;
    const auto u32 = [&](uint32_t v) {
        // The offset is taken before the resize and the address after it, because growing may move
        // the storage. Copying bytes avoids an unaligned write and keeps the host's order.
        const size_t at = bytes.size();
        bytes.resize(at + 4);
        std::memcpy(&bytes[at], &v, 4);
    };
    const auto f32 = [&](float v) {
        const size_t at = bytes.size();
        bytes.resize(at + 4);
        std::memcpy(&bytes[at], &v, 4);
    };
    bytes = {'S', 'P', 'R', 'B'};
    // The version, then the grid's 3 x 2 x 1, whose product is the six probes that the loop below
    // writes.
    for (uint32_t v : {4u, 3u, 2u, 1u})
        u32(v);
    for (float v : {0.0f, 0.0f, 0.0f, 4.0f, 2.0f, 1.0f})
        f32(v);
    // Each probe is 60 floats, 240 bytes: six faces of four values, 24 zeros and a last group of
    // twelve.
    for (int probe = 0; probe < 6; ++probe) {
        for (int face = 0; face < 6; ++face)
            for (float v : {0.25f * float(probe + 1), 0.5f, float(face) * 0.1f, 0.0f})
                f32(v);
        for (int i = 0; i < 24; ++i)
            f32(0.0f);
        // An empty probe (black, weighted) for the repair to fill.
        for (float v : {0.0f, 0.0f, 0.0f, probe == 4 ? 1.0f : 0.75f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f})
            f32(v);
        // Runs after the whole probe is appended, so 240 bytes back is its start. The 96 bytes
        // cleared are its six faces of four floats; the last group, with its 1.0, is left as
        // written.
        if (probe == 4)
            std::memset(&bytes[bytes.size() - 240], 0, 96);
    }
    bytes.insert(bytes.end(), {'S', 'V', 'O', 'L'});
    // The second number is the count of volumes and the third the voxels of both, 2 x 2 x 2 = 8
    // plus 3 x 2 x 2 = 12.
    for (uint32_t v : {1u, 2u, 8u + 12u})
        u32(v);
    // The number beside the dimensions is the volume's first voxel in the shared list: the first
    // volume fills 0 to 7, so the second starts at 8. New dimensions mean a new start, a new total
    // of 20 and a new loop bound below.
    const std::pair<std::array<uint32_t, 3>, uint32_t> volumes[] = {{{2, 2, 2}, 0}, {{3, 2, 2}, 8}};
    for (const auto& [dims, first] : volumes) {
        for (float v : {0.0f, 0.0f, 0.0f, 2.0f, 1.0f, 1.0f})
            f32(v);
        for (uint32_t d : dims)
            u32(d);
        u32(first);
    }
    for (int voxel = 0; voxel < 20; ++voxel)
        for (int face = 0; face < 6; ++face)
            for (float v : {0.125f * float(voxel), 0.25f, 0.5f * float(face), 1.0f})
                f32(v);
    return bytes;
}

// A .senv of edge-2 cubes with two levels and an edge-1 irradiance cube, in the cook's layout.
std::vector<uint8_t> environmentFile()
{
    std::vector<uint8_t> bytes {'S', 'E', 'N', 'V'};
    const uint32_t header[7] = {3, 2, 2, 2, 2, 1, 1};
    // Writes each word low byte first by shifting, so the order does not depend on the host.
    for (uint32_t v : header)
        for (int i = 0; i < 4; ++i)
            bytes.push_back(uint8_t(v >> (8 * i)));
    // Counts 66 texels: two cubes with a level of 6 x 4 and one of 6 x 1, which is 60, and the
    // irradiance cube's 6. At 8 bytes each they follow 32 bytes of magic and header, 560 in all.
    const size_t texels = 2 * (6 * 4 + 6 * 1) + 6 * 1;
    // The halves are 1.0, 0.5, 0.25 and an alpha of 1.0, stored low byte first like the header.
    for (size_t i = 0; i < texels; ++i)
        for (uint16_t half : {uint16_t(0x3C00), uint16_t(0x3800), uint16_t(0x3400), uint16_t(0x3C00)}) {
            bytes.push_back(uint8_t(half));
            bytes.push_back(uint8_t(half >> 8));
        }
    return bytes;
}

void renderingFiles()
{
    put("probe_volume", "grid_and_volumes.bin", probeFile());
    put("probe_volume", "red_grid_v4.bin", readBytes(fs::path(SOLVARIN_FIXTURES_DIR) / "render" / "EffectsProject"
        / "Assets" / "Probes" / "RedGrid_probes.bin"));
    put("environment", "small.senv", environmentFile());

    // The simplifier: a smooth 12 x 12 grid, and a flat-shaded fan (its hub copied once per triangle).
    std::vector<float> vertices;
    std::vector<uint32_t> indices;
    // Appends one vertex of ten floats: position, an upward normal and two pairs of texture
    // coordinates, the second at half scale. Returns the index of the vertex just added, which the
    // grid ignores and the fan uses.
    auto vertex = [&](float x, float z) {
        vertices.insert(vertices.end(), {x, 0.1f * std::sin(3.0f * x) * z, z, 0.0f, 1.0f, 0.0f, x, z, 0.5f * x, 0.5f * z});
        return static_cast<uint32_t>(vertices.size() / 10 - 1);
    };
    for (int i = 0; i <= 12; ++i)
        for (int j = 0; j <= 12; ++j)
            vertex(float(j) / 12.0f, float(i) / 12.0f);
    for (uint32_t i = 0; i < 12; ++i)
        for (uint32_t j = 0; j < 12; ++j) {
            // Each row has 13 vertices, so `c` lies one row after `a`. Cell i = 1, j = 2 gives a =
            // 15, b = 16, c = 28 and d = 29. The 144 cells make 864 indices, and the target of 216
            // is a quarter of them.
            const uint32_t a = i * 13 + j, b = a + 1, c = a + 13, d = c + 1;
            indices.insert(indices.end(), {a, c, b, b, c, d});
        }
    put("mesh_simplify", "grid.bin", meshSimplifyInput(vertices, indices, 216, 0.05f, true));
    // The lambda holds the same vector by reference, so clearing it makes the returned indices
    // start at 0 again for the fan.
    vertices.clear();
    indices.clear();
    constexpr int kFan = 200;
    for (int t = 0; t < kFan; ++t) {
        const float a0 = 6.2831853f * float(t) / kFan, a1 = 6.2831853f * float(t + 1) / kFan;
        // Braced lists are evaluated left to right, so triangle t gets the vertices 3t, 3t + 1 and
        // 3t + 2 in that order. No vertex is shared, which leaves 200 copies of the hub. The
        // target below is three quarters of the 600 indices, 450.
        indices.insert(indices.end(), {vertex(0.0f, 0.0f), vertex(std::cos(a1), std::sin(a1)), vertex(std::cos(a0), std::sin(a0))});
    }
    put("mesh_simplify", "flat_fan.bin", meshSimplifyInput(vertices, indices, 3 * kFan * 3 / 4, 0.01f, false));
}

// Small models in the formats whose headers are checked, written as their tools write them.
void models()
{
    // Three vertex lines and one face line, a count and its indices. The ASCII PLY and the OFF
    // file share this body, and both headers announce those amounts.
    const std::string triangle = "0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n";
    put("model_import", "triangle.ply",
        "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\nproperty float z\n"
        "element face 1\nproperty list uchar int vertex_indices\nend_header\n" + triangle);
    std::string binary = "ply\nformat binary_little_endian 1.0\nelement vertex 3\nproperty float x\n"
                         "property float y\nproperty float z\nelement face 1\n"
                         "property list uchar int vertex_indices\nend_header\n";
    // The binary body is 36 bytes of positions, one count byte of 3 and 12 bytes of indices, with
    // no padding, as the header's types demand. The values are copied in host order, so the
    // header's `little_endian` holds on a little-endian machine.
    const float positions[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    const int32_t indices[3] = {0, 1, 2};
    binary.append(reinterpret_cast<const char*>(positions), sizeof positions);
    binary += '\3';
    binary.append(reinterpret_cast<const char*>(indices), sizeof indices);
    put("model_import", "triangle_binary.ply", binary);
    put("model_import", "triangle.off", "OFF\n3 1 0\n" + triangle);
    // OBJ numbers vertices across the whole file, so the second object's line uses 4 and 5. It has
    // no face, so the file mixes a surface and a bare line.
    put("model_import", "two_objects.obj",
        "o Left\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\no Wire\nv 2 0 0\nv 3 0 0\nl 4 5\n");
    put("model_import", "triangle.stl",
        "solid t\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\nendloop\n"
        "endfacet\nendsolid t\n");
}

// The player's stored graphics records (the defaults and the ultra preset) and a project that names a
// startup scene.
void player(const fs::path& temp)
{
    put("graphics_settings", "defaults.json", RuntimeGraphicsSettings().toStoredJson().dump());
    put("graphics_settings", "ultra.json",
        RuntimeGraphicsSettings::preset(RuntimeGraphicsPreset::Ultra).toStoredJson().dump());
    // The settings are changed in memory and reach the file through `save`, so the seed is read
    // after that call. A failed creation and a failed save each mark the run as failed.
    if (auto project = Project::Create((temp / "Player").string(), "Player")) {
        project->settings.productName = "Harbour";
        project->settings.startupScene = "Scenes/Main.sscene";
        if (project->save())
            put("player_bootstrap", "Project.sproj", readBytes(project->projectFilePath));
        else
            s_ok = false;
    } else {
        s_ok = false;
    }
}

void spatial()
{
    for (const char* name : {"goal_fall.spatial.json", "cameras.spatial.json", "jitter_pile.spatial.json"})
        put("spatial_scene", name, fixture(std::string("spatial/") + name));
}

// UI markup: a whole document, a fragment with CDATA, a comment and a processing instruction,
// mismatched tags and a declaration with multi-byte text.
void markup()
{
    put("markup", "hud.rml",
        "<rml><head><title>Hud</title><link type=\"text/rcss\" href=\"hud.rcss\"/></head>"
        "<body id=\"hud\" class=\"a b\"><div id=\"score\">Score 3</div><ul><li data-action=\"open\" "
        "data-value=\"3\">One &amp; <b>two</b></li></ul><input type=\"checkbox\" checked=\"\"/></body></rml>\n");
    put("markup", "fragment.rml", "<p>x &lt; y</p> tail <br/><![CDATA[a<b]]><!-- c --><?pi x?>");
    // The end tag of `c` arrives while `d` is still open, so a parser has to decide how to close
    // the inner element.
    put("markup", "mismatched.rml", "<a><b><c><d></c></b></a>");
    // The escapes are the UTF-8 bytes of one two-byte and one three-byte character.
    put("markup", "declaration.rml",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rml><body>\xc3\xa7\xe2\x86\x92</body></rml>");
}

// Bake jobs in the engine's layout and names (a lightmap atlas, the packed probes, a reflection panorama) and
// their scene contract, over the harnesses' fixed payloads.
void bakes()
{
    for (const auto& [name, text] : bakeJobSeeds())
        put("bake_job", name, text);
    for (const auto& [name, text] : bakeContractSeeds())
        put("bake_contract", name, text);
    for (const auto& [name, text] : bakeJobReadSeeds())
        put("bake_job_read", name, text);
}

// Quest definitions: the sample project's file, and one with start conditions, a fractional count, a hidden
// objective, a variant without conditions and an unknown prerequisite.
void quests()
{
    put("quests", "sample.json", readBytes(fs::path(SOLVARIN_FIXTURES_DIR) / ".." / ".." / "samples" / "SampleProject"
        / "Quests.json"));
    // The pieces join with nothing between them, so each has to carry its own commas and brackets.
    // `Missing` is no quest's id, and the trigger's target `Cave` is not among the map locations.
    put("quests", "conditions.json",
        R"({"quests":[{"id":"Hunt","startConditions":[{"event":"enemy.seen","requiredCount":2}],)"
        R"("prerequisites":["Missing"],"objectives":[{"id":"Kill","event":"enemy.killed","requiredCount":2.7},)"
        R"({"id":"Loot","event":"item.acquired","target":"Fang","hidden":true,"variants":[{"event":"enemy.killed",)"
        R"("requiredCount":3,"title":"Skin it"}]}]},{"id":"Rest","autoStart":true,"notifyOnStart":false,)"
        R"("objectives":[{"id":"Sleep","event":"location.entered","target":"Camp"}]}],)"
        R"("mapLocations":[{"id":"Camp","center":[1,0,1],"halfExtents":[2,2,2]}],)"
        R"("discoveryTriggers":[{"target":"Cave","center":[0,0,-4],"radius":0.01}]})");
}

// The "Inventory" record as a scene document holds it: items, full entries, a slot order, documents and a
// service; and one beside the inventory component's own saved stacks.
void inventory()
{
    // The parts do not line up on purpose-built edges: `gem` has a count of zero and no entry, the
    // slot order holds an empty name between two items, and `coin` has a fractional healing
    // amount.
    put("inventory_record", "full.json",
        R"({"Inventory":{"itemUseService":"belt","items":{"key":1,"coin":12,"gem":0},"slots":["coin","","key"],)"
        R"("entries":{"key":{"displayName":"Cellar key","description":"Opens the cellar","category":"Key Item",)"
        R"("iconPath":"Icons/key.png","usable":true,"keyItem":true,"keyUsageMode":1,"keyMaxUses":3,"keyUses":1,)"
        R"("allowDiscardWhenObsolete":false,"consumeOnUse":false,"useAudioFile":"Audio/turn.wav",)"
        R"("healingAmount":0,"useAudioVariants":["Audio/a.wav","Audio/b.wav"],"obsolete":false},)"
        R"("coin":{"category":"Money","healingAmount":2.5}},)"
        R"("documents":[{"documentId":"note","title":"A note","subtitle":"torn","body":"Meet at the well."}]}})");
    put("inventory_record", "saved_stacks.json",
        R"({"Inventory":{"items":{"herb":2},"entries":{"herb":{"usable":true,"healingAmount":10}}},)"
        R"("GameComponents":[{"type":"fuzz.Backpack","fields":{"stacks":[]}}]})");
}

// Run reports as the spatial tools write them, and task documents of the three versions.
void spatialWorkbench()
{
    // The two cases differ in form as well as in values: `ticks` is 120 in one and 600.0 in the
    // other, `success` is true and then null, and the second trajectory path climbs out of the
    // report's folder.
    put("spatial_run_report", "two_trials.json",
        R"({"version":1,"task_name":"Push","created_at":"2026-12-01T10:00:00Z","task_sha256":"ab",)"
        R"("runtime_sha256":"cd","policy_sha256":"ef","model_name":"tiny","cases":[)"
        R"({"controller":"reference","seed":"7","success":true,"ticks":120,"reward":1.5,"replay_verified":true,)"
        R"("entity_bytes_copied":4096,"elapsed_ms":12.5,"decision_median_ms":0.25,)"
        R"("trajectory":"trajectory-reference-7.json","episode":"episode-reference-7.json",)"
        R"("termination":{"reason":"forbidden_contact","entity_id":4}},)"
        R"({"controller":"llama","seed":"8","success":null,"ticks":600.0,"elapsed_ms":3,"error":"timed out",)"
        R"("trajectory":"../trajectory-escape.json","termination":{"reason":"time_limit"}}]})");
    for (const char* name : {"forbidden.spatial.json", "static_moves.spatial.json"})
        put("spatial_task", name, fixture(std::string("spatial/") + name));
    // Written out here as version 1. Body 1 has a size and bodies 2 and 3 do not, and body 3 has
    // no entry in the name table either.
    put("spatial_task", "version1.spatial.json",
        R"({"version":1,"goal":{"entity_id":2,"position":[1,0,0]},"bodies":[{"id":1,"size":[1,1,1]},{"id":2},)"
        R"({"id":3}],"source":{"entity_names":{"1":"Floor","2":"Crate"}}})");
}

// Module artifact manifests: one the loader takes (its library then fails to open), a stale version and a
// binary outside the project.
void moduleManifests()
{
    put("module_manifest", "accepted.json",
        R"({"version":1,"module":"fuzz","binary":"Modules/libfuzz.so",)"
        R"("shaderLibraries":[{"id":"Paints","binary":"Modules/Paints.metallib"}]})");
    // Apart from having no shader libraries, this one and the next each differ from the accepted
    // manifest in one member, the version here and the binary path below, so each points at one
    // check.
    put("module_manifest", "old_version.json", R"({"version":0,"module":"fuzz","binary":"Modules/libfuzz.so"})");
    put("module_manifest", "escaping.json", R"({"version":1,"module":"fuzz","binary":"../../libfuzz.so"})");
}

// Sorted-extension draw lists: two entries of a 20-byte stride, and an empty list.
void renderPackets()
{
    std::vector<uint8_t> list;
    // Appends the four raw bytes of any float or 32-bit integer in host order. It holds the list
    // by reference, so it also serves the second list after the clear.
    const auto word = [&](const void* value) {
        const auto* bytes = static_cast<const uint8_t*>(value);
        list.insert(list.end(), bytes, bytes + 4);
    };
    for (uint32_t v : {16u, 2u, 20u, 3u})
        word(&v);
    // Each entry is three floats and two integers, five words, which gives the 20-byte stride in
    // the header. With the 16-byte header the list has 56 bytes; another field would change the
    // stride too.
    for (const float x : {1.0f, -4.0f}) {
        for (const float v : {x, 0.5f, 2.0f})
            word(&v);
        for (uint32_t v : {0u, 0xabcdu})
            word(&v);
    }
    put("render_packet", "two_entries.bin", list);
    list.clear();
    // Four header words with an entry count of 0 and nothing after them.
    for (uint32_t v : {16u, 0u, 16u, 255u})
        word(&v);
    put("render_packet", "empty_list.bin", list);
}

// UI documents laid out at two sizes (markup, NUL, the linked sheet, NUL, a count and a fragment repeated):
// nested wrapping flex, the boxes whose kept layouts once went wrong after a resize, a list made by the
// repeat, and class rules that share their first class.
void uiDocuments()
{
    // Joins the parts with NUL bytes and leaves out the last separator when nothing is repeated,
    // so a two-part input has one NUL and a three-part input has two.
    const auto input = [](const std::string& markup, const std::string& sheet, const std::string& repeat = {}) {
        std::string out = markup;
        out += '\0';
        out += sheet;
        if (!repeat.empty()) {
            out += '\0';
            out += repeat;
        }
        return out;
    };
    // Leaves the body open, so each document below adds its own closing tags.
    const std::string head = "<rml><head><link type=\"text/rcss\" href=\"sheet.rcss\"/></head><body>";
    std::string nested = head;
    // Each step opens a `level` and leaves it open after its title and side, so the four lie
    // inside one another; the second loop closes them.
    for (int i = 0; i < 4; ++i)
        nested += "<div class=\"level\"><div class=\"title\">Level " + std::to_string(i) + "</div><div class=\"side\">side</div>";
    for (int i = 0; i < 4; ++i)
        nested += "</div>";
    put("ui_document", "nested_flex.rml",
        input(nested + "</body></rml>",
            ".level { display: flex; flex-wrap: wrap; padding: 2px; gap: 2px; } .title { width: 100%; } .side { width: 40%; }"));
    put("ui_document", "positioned_and_percent.rml",
        input(head
                + "<div class=\"tall\"><span class=\"ib\">x</span> text <span class=\"moved\"/></div>"
                  "<div class=\"wrap\"><div class=\"cell\">one<div class=\"pin\"/></div><div class=\"cell\">two words</div></div>"
                  "<div class=\"frame\"><p class=\"abs\"><span class=\"abs\"><span class=\"fix\">f</span></span></p></div>"
                  "<div class=\"col\"><div>words that wrap in a column</div><div class=\"centred\">c</div></div></body></rml>",
            ".tall { height: 200px; } .ib { display: inline-block; height: 50%; width: 30%; }"
            " .moved { display: inline-block; position: relative; top: 10%; width: 20px; height: 5px; }"
            " .wrap { display: flex; flex-wrap: wrap; } .cell { position: relative; width: 45%; padding: 4px; }"
            " .pin { position: absolute; left: 10%; right: 10%; top: 2px; height: 50%; }"
            " .frame { position: fixed; left: 5px; width: 60px; height: 90px; } .abs { position: absolute; left: 4px; }"
            " .fix { position: fixed; left: 10%; width: 25%; height: 8px; }"
            " .col { display: flex; flex-direction: column; width: 60%; } .centred { align-self: center; height: 20px; }"));
    // The third part asks for 64 empty divs, and `id="repeat"` marks the element meant to take
    // them. The class rule then gives each child its 3 x 3 size.
    put("ui_document", "repeated_list.rml",
        input(head + "<p>list</p><div id=\"repeat\" class=\"list\"/></body></rml>",
            ".list { display: flex; flex-wrap: wrap; } .list div { width: 3px; height: 3px; }", "64 <div/>"));
    std::string rules;
    // Step 7 gives `.row.c7 { width: 17px; } .c7 .label { color: #107; }`. The colours run from
    // 100 to 139, so they stay valid three-digit values. All forty width rules begin with `.row`,
    // and the 200 repeated rows use class `c7`.
    for (int i = 0; i < 40; ++i)
        rules += ".row.c" + std::to_string(i) + " { width: " + std::to_string(10 + i) + "px; } .c" + std::to_string(i)
            + " .label { color: #" + std::to_string(100 + i) + "; }\n";
    put("ui_document", "class_rules.rml",
        input(head + "<div id=\"repeat\"/></body></rml>", rules, "200 <div class=\"row c7\"><span class=\"label\">x</span></div>"));
}

} // namespace

int writeCorpus(const fs::path& root)
{
    // Has to come before the seed functions, since `put` reads it.
    s_root = root;
    // Shared by the functions that need real files. They use separate names in it, such as `Game`,
    // `Player`, `archive` and `slots`, so none overwrites another's.
    const fs::path temp = freshFolder("corpus-writer");
    scenes();
    projectAndMeta(temp);
    pak();
    meshes();
    textures(temp);
    lighting(temp);
    saves(temp);
    renderingFiles();
    models();
    player(temp);
    spatial();
    markup();
    bakes();
    quests();
    inventory();
    spatialWorkbench();
    moduleManifests();
    renderPackets();
    uiDocuments();
    std::cout << "[Fuzz] seeds written to " << root.string() << (s_ok ? "" : " (with failures)") << "\n";
    // The result is 1 if any seed failed, though the others have been written by then.
    return s_ok ? 0 : 1;
}

} // namespace Solvarin::Fuzz
