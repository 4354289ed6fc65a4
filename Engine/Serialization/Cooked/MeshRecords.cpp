/*
 * Turns meshes into the records and files a scene document holds, and turns those back into
 * meshes. Writing enters through WriteMeshSlot, which settles on a cooked file, a content-hashed
 * source file or the inline record; reading enters through ReadMeshSlot, which follows a reference
 * or decodes the inline record. The CookedMeshWriter in the options remembers, across the slots of
 * one save, which hashes already have a file, and the MeshCache remembers, across one read, which
 * paths already have a mesh. File names are hashes, of the cook key for cooked files and of the
 * MessagePack payload for source files, so slots with equal keys or equal payloads share one file.
 */
#include "Serialization/Cooked/MeshRecords.h"

#include "Core/Json/DocumentValues.h"
#include "Core/Files/FileBytes.h"
#include "Core/Log.h"
#include "Rendering/Meshes/Mesh.h"
#include "Rendering/Meshes/UndrawableMeshes.h"
#include "Scene/Components/Meshes/ModelMeshReference.h"
#include "Scene/Components/Effects/WaterBody.h"
#include "Scene/Entity.h"
#include "Serialization/Cooked/CookedMeshFile.h"
#include "Serialization/Cooked/CookedTexturePaths.h"
#include "Serialization/SceneSerializerInternal.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <system_error>

namespace Solvarin {

using json = nlohmann::json;
namespace fs = std::filesystem;
using namespace SceneSerialization;

namespace {

// Appends the raw memory of the elements, so T must be trivially copyable and free of padding for
// equal values to give equal bytes.
template<typename T> void appendBytes(std::string& out, const T* data, size_t count)
{
    out.append(reinterpret_cast<const char*>(data), count * sizeof(T));
}

// Hash of the lightmap layout so that meshes with other lightmap UVs get other files.
std::string lightmapLayoutHash(const Mesh& mesh)
{
    std::string bytes;
    // The three counts go first because the arrays follow one another without separators. Indices
    // {1, 2} with source indices {3} and indices {1} with source indices {2, 3} give the same run
    // of numbers, and only the counts tell them apart.
    const uint32_t counts[3] = {static_cast<uint32_t>(mesh.vertices.size()),
        static_cast<uint32_t>(mesh.indices.size()), static_cast<uint32_t>(mesh.sourceVertexIndices.size())};
    appendBytes(bytes, counts, 3);
    // Only uv1 enters the hash, read as two adjacent floats from its x. Moving a vertex without
    // touching uv1 or the index arrays therefore leaves the layout hash as it was.
    for (const Vertex& v : mesh.vertices)
        appendBytes(bytes, &v.uv1.x, 2);
    appendBytes(bytes, mesh.indices.data(), mesh.indices.size());
    appendBytes(bytes, mesh.sourceVertexIndices.data(), mesh.sourceVertexIndices.size());
    return HashRuntimeCookKey(bytes);
}

// A vertex or weight component that is not finite as a float reads as the zero a fresh vertex holds:
// generated data (tangents of degenerate triangles) can hold NaN, and one such value must not cost the
// whole document.
float readFloat(const json& v)
{
    return DocumentValues::readFloat(v, 0.0f);
}

// From disk, or from the content pak when the path does not open on disk. An
// empty file reads as no bytes, which the decoder then refuses with its reason.
bool readMeshFile(const std::string& path, std::vector<uint8_t>& out)
{
    // A file that opens on disk wins over one in the pak. Only NotOpened falls through to the pak;
    // another failure ends the read, so a disk file that opened but could not be read is not
    // silently replaced by a packed copy.
    switch (ReadDiskFileBytes(path, out)) {
    case FileReadStatus::Read:
        return true;
    case FileReadStatus::Empty:
        out.clear();
        return true;
    case FileReadStatus::NotOpened:
        return ReadFileBytes(path, out);
    default:
        return false;
    }
}

// Builds the whole file in memory: "SMSH" at byte 0, the version at 4, the payload length at 8 and
// the MessagePack record from byte 12. A payload of 500 bytes gives a file of 512 bytes with 500
// as its length. EmitSourceMeshRef relies on the 12-byte header when it cuts the payload out
// again.
std::vector<uint8_t> sourceMeshFileBytes(const Mesh& mesh)
{
    const std::vector<uint8_t> payload = json::to_msgpack(SerializeMeshData(mesh));
    std::vector<uint8_t> out(12);
    const uint32_t version = 1;
    const auto length = static_cast<uint32_t>(payload.size());
    std::memcpy(out.data(), "SMSH", 4);
    std::memcpy(out.data() + 4, &version, 4);
    std::memcpy(out.data() + 8, &length, 4);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

} // namespace

CookedMeshWriter::CookedMeshWriter(std::string cookedScenePath)
    : scenePath(std::move(cookedScenePath))
{
    written.max_load_factor(1.0f);
}

json SerializeMeshData(const Mesh& mesh)
{
    json vertices = json::array();
    for (const Vertex& v : mesh.vertices) {
        // The vertex is walked as 20 consecutive floats from position.x: position 3, normal 3, uv0
        // 2, uv1 2, tangent 3, bitangent 3, colour 4. Vertex must keep this order without gaps,
        // since DeserializeMeshData fills it through the same kind of pointer.
        const float* f = &v.position.x;
        json row = json::array();
        for (int i = 0; i < 20; ++i)
            row.push_back(static_cast<double>(f[i]));
        vertices.push_back(std::move(row));
    }
    json submeshes = json::array();
    for (const Submesh& s : mesh.submeshes)
        submeshes.push_back(
            {{"start", s.indexStart}, {"count", s.indexCount}, {"material", s.materialIndex}});

    json record;
    record["vertices"] = std::move(vertices);
    record["indices"] = mesh.indices;
    record["submeshes"] = std::move(submeshes);
    // The bounds are stored for whoever inspects the record; DeserializeMeshData does not read
    // them back.
    record["boundsMin"] = {double(mesh.bounds.min.x), double(mesh.bounds.min.y), double(mesh.bounds.min.z)};
    record["boundsMax"] = {double(mesh.bounds.max.x), double(mesh.bounds.max.y), double(mesh.bounds.max.z)};
    if (!mesh.name.empty())
        record["name"] = mesh.name;
    record["doubleSided"] = mesh.doubleSided;
    record["hasExplicitLightmapUVs"] = mesh.hasExplicitLightmapUVs;
    if (!mesh.skinWeights.empty()) {
        // One row of eight numbers per vertex weight, four joints and then their four weights,
        // which the reader pairs as elements i and i + 4.
        json weights = json::array();
        for (const SkinWeight& w : mesh.skinWeights)
            weights.push_back({w.joints[0], w.joints[1], w.joints[2], w.joints[3], double(w.weights[0]),
                double(w.weights[1]), double(w.weights[2]), double(w.weights[3])});
        record["skinWeights"] = std::move(weights);
    }
    return record;
}

// Reads every array into local vectors before it creates the mesh, so a refused record leaves
// nothing half built. Vertices and indices are required, while missing submeshes, weights, name
// and flags fall back to defaults.
std::shared_ptr<Mesh> DeserializeMeshData(const json& value)
{
    if (!value.is_object())
        return nullptr;
    const auto vit = value.find("vertices");
    const auto iit = value.find("indices");
    if (vit == value.end() || iit == value.end() || !vit->is_array() || !iit->is_array())
        return nullptr;

    std::vector<Vertex> vertices;
    vertices.reserve(vit->size());
    for (const json& row : *vit) {
        if (!row.is_array() || row.size() < 18)
            continue;
        Vertex v {};
        float* f = &v.position.x;
        if (row.size() >= 20) {
            for (int i = 0; i < 20; ++i)
                f[i] = readFloat(row[i]);
        } else {
            // Older layout without uv1: position, normal, uv0, tangent, bitangent, colour.
            for (int i = 0; i < 8; ++i)
                f[i] = readFloat(row[i]);
            // Must follow the loop above, which fills uv0. The older row has nothing for uv1, so
            // the lightmap coordinates start as a copy of the first set.
            v.uv1 = v.uv0;
            // The shift by two steps over uv1 at floats 8 and 9: row element 8, the tangent's x,
            // lands in float 10, and element 17, the last colour component, in float 19.
            for (int i = 8; i < 18; ++i)
                f[i + 2] = readFloat(row[i]);
        }
        vertices.push_back(v);
    }
    std::vector<uint32_t> indices;
    indices.reserve(iit->size());
    for (const json& index : *iit) {
        // Other kinds convert or raise as the library has them; a number must be an index.
        const auto value
            = index.is_number() ? DocumentValues::cutInteger<uint32_t>(index) : index.get<uint32_t>();
        // One bad number refuses the whole record. Dropping just that index would move every later
        // index up by one and regroup the triangles after it.
        if (!value)
            return nullptr;
        indices.push_back(*value);
    }

    std::vector<Submesh> submeshes;
    if (const auto sit = value.find("submeshes"); sit != value.end() && sit->is_array())
        for (const json& s : *sit)
            submeshes.push_back(
                {DocumentValues::readConverted(s, "start", 0u), DocumentValues::readConverted(s, "count", 0u),
                    DocumentValues::readConverted(s, "material", 0u)});

    std::vector<SkinWeight> weights;
    if (const auto wit = value.find("skinWeights"); wit != value.end() && wit->is_array())
        for (const json& w : *wit) {
            if (!w.is_array() || w.size() < 8)
                continue;
            SkinWeight sw;
            for (int i = 0; i < 4; ++i) {
                // Joints follow the rule of the indices: a number that does not convert refuses
                // the record, while a weight that is not finite merely reads as zero.
                const auto joint
                    = w[i].is_number() ? DocumentValues::cutInteger<uint32_t>(w[i]) : w[i].get<uint32_t>();
                if (!joint)
                    return nullptr;
                sw.joints[i] = *joint;
                sw.weights[i] = readFloat(w[i + 4]);
            }
            weights.push_back(sw);
        }

    auto mesh = std::make_shared<Mesh>();
    // The flag is assigned both before and after the setters, so they run with the record's value
    // in place and that value also stands at the end, whatever they do to it.
    const bool explicitUVs = value.value("hasExplicitLightmapUVs", false);
    mesh->hasExplicitLightmapUVs = explicitUVs;
    mesh->setVertices(std::move(vertices));
    mesh->setIndices(std::move(indices));
    // Without submeshes in the record the setter is not called, and the mesh keeps whatever
    // setIndices left it with.
    if (!submeshes.empty())
        mesh->setSubmeshes(std::move(submeshes));
    if (!weights.empty())
        mesh->setSkinWeights(std::move(weights));
    mesh->setName(value.value("name", std::string()));
    mesh->doubleSided = value.value("doubleSided", false);
    mesh->hasExplicitLightmapUVs = explicitUVs;

    // An index past the vertices would be read out of bounds when drawn.
    std::string problem;
    if (!mesh->validate(&problem)) {
        Log::error("SceneSerializer", "Mesh record refused: " + problem);
        return nullptr;
    }
    return mesh;
}

std::string EmitSourceMeshRef(const Mesh& mesh, const MeshWriteOptions& options)
{
    if (options.runtimeCooked || options.scenePath.empty())
        return {};
    const std::vector<uint8_t> contents = sourceMeshFileBytes(mesh);
    // Only the payload is hashed, without the 12 header bytes, so the file name follows the mesh
    // record alone.
    const std::string payload(contents.begin() + 12, contents.end());
    const fs::path scene(options.scenePath);
    // For a scene "maps/yard.json" the file is "maps/yard.source-meshes/" + hash + ".smesh".
    const fs::path file = scene.parent_path() / (scene.stem().string() + ".source-meshes")
        / (HashRuntimeCookKey(payload) + ".smesh");

    // Same name, same bytes: nothing to write. A file of another size cannot match, so it is not read.
    std::vector<uint8_t> existing;
    const bool same = ReadDiskFileBytes(file.string(), existing, contents.size()) == FileReadStatus::Read
        && existing == contents;
    // Throws instead of returning an empty path, because WriteMeshSlot stores the result as it is
    // and the scene would otherwise be saved with a reference to no mesh.
    if (!same && !WriteFileAtomically(file.string(), contents.data(), contents.size()))
        throw std::runtime_error("Could not save source mesh: " + file.string());
    return MakeProjectRelativePath(file.string());
}

std::string EmitCookedMeshRef(Entity* entity, const std::shared_ptr<Mesh>& mesh,
    const ModelMeshReference* modelRef, const char* purpose, const MeshWriteOptions& options)
{
    CookedMeshWriter* writer = options.cookedMeshWriter;
    if (!mesh || !options.messagePackOutput || !writer || writer->scenePath.empty())
        return {};
    // The mesh of an ocean water body is cooked at full precision.
    const WaterBody* water = entity ? entity->getComponent<WaterBody>() : nullptr;
    const bool fullPrecision = water && water->ocean;

    // The key says which mesh this is without looking at its geometry. A model mesh is named by
    // its source and import choices, as in "crate.fbx|2|0|0|1" for mesh 2, material 0, not
    // skinned, merged, so entities showing the same model part share a file. Any other mesh is
    // named by its entity's UUID.
    std::string key;
    if (modelRef && !modelRef->sourcePath.empty())
        key = NormalizeEmbeddedCookKey(modelRef->sourcePath) + "|" + std::to_string(modelRef->meshIndex) + "|"
            + std::to_string(modelRef->materialIndex) + "|" + (modelRef->skinned ? "1" : "0") + "|"
            + (modelRef->merged ? "1" : "0");
    else if (entity)
        key = entity->getUUIDString();
    // Keeps the slots of one entity apart; with equal keys the second slot would be given the path
    // of the first one's file.
    if (purpose && *purpose)
        key += std::string("|") + purpose;
    if (mesh->hasExplicitLightmapUVs || !mesh->sourceVertexIndices.empty())
        key += "|lightmap-layout-v1:" + lightmapLayoutHash(*mesh);
    if (key.empty())
        return {};

    std::string hash = HashRuntimeCookKey(key);
    // The suffix goes on the file name, so a full-precision mesh and an ordinary one with the same
    // key do not share a file or an entry in `written`.
    if (fullPrecision)
        hash += "_ocean_f32_v1";
    // The first mesh saved under a hash provides the file; later slots with that hash get its path
    // without a comparison of the meshes.
    if (const auto it = writer->written.find(hash); it != writer->written.end())
        return it->second;

    const fs::path scene(writer->scenePath);
    const std::string relative = scene.stem().string() + ".meshes/" + hash + ".smesh";
    // A failed save is not entered in `written`, so a later slot with the same hash tries again,
    // and this slot falls back to the inline record.
    if (!SaveCookedMeshBinary(scene.parent_path() / relative, *mesh, fullPrecision))
        return {};
    writer->written.emplace(hash, relative);
    return relative;
}

void WriteMeshSlot(json& record, const char* refKey, const char* inlineKey, Entity* entity,
    const std::shared_ptr<Mesh>& mesh, const ModelMeshReference* modelRef, const char* purpose,
    MeshSlotForm form, const MeshWriteOptions& options)
{
    if (!mesh)
        return;
    // CookedOrInline needs only MessagePack output, while the other form also needs the document
    // to be the runtime one.
    const bool cooked = form == MeshSlotForm::CookedOrInline
        ? options.messagePackOutput
        : options.runtimeCooked && options.messagePackOutput;
    // When cooking yields no path, control drops to the inline record at the end and does not try
    // a source mesh file.
    if (cooked) {
        const std::string path = EmitCookedMeshRef(entity, mesh, modelRef, purpose, options);
        if (!path.empty()) {
            record[refKey] = path;
            return;
        }
    } else if (form == MeshSlotForm::CookedSourceOrInline && !options.scenePath.empty()) {
        // The flag makes LoadCookedMeshRef resolve the path against the project; cooked references
        // are plain strings and resolve against the scene's folder.
        record[refKey] = {{"path", EmitSourceMeshRef(*mesh, options)}, {"projectRelative", true}};
        return;
    }
    record[inlineKey] = SerializeMeshData(*mesh);
}

std::shared_ptr<Mesh> ReadMeshSlot(const json& record, const char* refKey, const char* inlineKey,
    const std::string& scenePath, MeshCache& cache)
{
    if (!record.is_object())
        return nullptr;
    if (const auto it = record.find(refKey); it != record.end())
        return LoadCookedMeshRef(*it, scenePath, cache, refKey);
    if (const auto it = record.find(inlineKey); it != record.end())
        return DeserializeMeshData(*it);
    return nullptr;
}

std::shared_ptr<Mesh> LoadCookedMeshRef(
    const json& ref, const std::string& scenePath, MeshCache& cache, const char* record)
{
    std::string text;
    bool projectRelative = false;
    // Members of the wrong type are ignored instead of raising, so a reference without a usable
    // path ends as an empty text and a null mesh.
    if (ref.is_object()) {
        if (const auto it = ref.find("path"); it != ref.end() && it->is_string())
            text = it->get<std::string>();
        if (const auto it = ref.find("projectRelative"); it != ref.end() && it->is_boolean())
            projectRelative = it->get<bool>();
    } else if (ref.is_string()) {
        text = ref.get<std::string>();
    }
    if (text.empty())
        return nullptr;

    std::string resolved;
    if (projectRelative) {
        resolved = ResolveProjectPath(text);
    } else {
        const fs::path path(text);
        // A path with a root directory is taken as it stands. Others join the scene's folder:
        // "yard.meshes/ab.smesh" in "maps/yard.scene" becomes "maps/yard.meshes/ab.smesh".
        // Normalizing folds "a/../b" into "b", so both spellings find the same cache entry.
        if (!path.has_root_directory() && !scenePath.empty())
            resolved = (fs::path(scenePath).parent_path() / path).lexically_normal().string();
        else
            resolved = path.lexically_normal().string();
    }
    if (resolved.empty())
        return nullptr;
    // This function adds an entry only after the path check, the read and the decoding below have
    // all succeeded.
    if (const auto it = cache.find(resolved); it != cache.end())
        return it->second;
    // Mesh files live in the project or beside the scene (its ".meshes" and
    // ".source-meshes" folders); a document may not read anything else.
    const std::string sceneFolder = scenePath.empty() ? std::string() : fs::path(scenePath).parent_path().string();
    const std::string root = GetProjectRootPath();
    std::error_code ec;
    // Against a known root or scene folder the absolute path is checked; with neither, the text as
    // the document wrote it. fs::absolute returns an empty path when it fails, and the check then
    // takes `resolved`.
    const std::string opened = root.empty() && sceneFolder.empty() ? text : fs::absolute(resolved, ec).string();
    if (!ConfineDocumentPath(opened.empty() ? resolved : opened, record ? record : "meshRef", root, sceneFolder))
        return nullptr;

    std::vector<uint8_t> bytes;
    if (!readMeshFile(resolved, bytes))
        return nullptr;
    std::string error;
    std::shared_ptr<Mesh> mesh = DeserializeCookedMeshBinary(bytes, &error);
    if (!mesh) {
        Log::error("SceneSerializer", "Mesh file refused: " + resolved + " (" + error + ")");
        return nullptr;
    }
    // Valid, but the renderer uploads only triangles: said once here, by file,
    // instead of once per draw by the renderer.
    if (mesh->indices.empty()) {
        Log::warning("SceneSerializer", "Mesh file holds " + std::to_string(mesh->vertices.size())
                + " vertices and no indices, so nothing draws it and no triangle collider uses it: " + resolved);
        UndrawableMeshes::firstReport(mesh.get());
    }
    cache.emplace(resolved, mesh);
    return mesh;
}

// Every setting in the key keeps models imported differently apart. A scale of 0.01 with flipped
// UVs and a kept node hierarchy gives "a.fbx|0.010000|1|0|0|1".
std::string MakeModelCacheKey(const std::string& sourcePath, const ModelImportSettings& settings)
{
    char scale[64];
    std::snprintf(scale, sizeof scale, "%f", double(settings.scale));
    return sourcePath + "|" + scale + "|" + (settings.flipUVs ? "1" : "0") + "|"
        + (settings.onlyLOD0 ? "1" : "0") + "|" + (settings.mergeStaticMeshes ? "1" : "0") + "|"
        + (settings.preserveNodeHierarchy ? "1" : "0");
}

} // namespace Solvarin
