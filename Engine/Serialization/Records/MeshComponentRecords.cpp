/*
 * Turns an entity's mesh components into JSON records and builds them back: primitives, model
 * references, mesh renderers, instanced batches and HLOD proxies. WriteMeshComponentRecords writes
 * what the entity holds and, in an uncooked scene, leaves out a mesh that can be rebuilt from a
 * primitive type or a model reference. ApplyMeshComponentRecords works in a fixed order: source
 * records first, then a renderer made from the model cache or a primitive, then the MeshRenderer
 * record laid over it. ApplyPreparedRenderMesh is a separate step that needs that renderer with
 * its mesh already set. Both caches come in through the read context, so entities read with the
 * same context share imports.
 */
#include "Serialization/Records/MeshComponentRecords.h"

#include "Assets/AssetDatabase.h"
#include "Core/Json/DocumentValues.h"
#include "Core/EnvironmentSwitches.h"
#include "Rendering/Lightmaps/StaticRenderMeshReduction.h"
#include "Rendering/Materials/Material.h"
#include "Rendering/Meshes/Mesh.h"
#include "Scene/Components/Meshes/HLODProxy.h"
#include "Scene/Components/Meshes/InstancedMeshRenderer.h"
#include "Scene/Components/Meshes/ModelMeshReference.h"
#include "Scene/Components/Meshes/PrimitiveMesh.h"
#include "Scene/Components/Meshes/SkinnedMeshRenderer.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Serialization/AssetReferences.h"
#include "Serialization/StaticLighting/LightmapUVPayload.h"
#include "Serialization/Records/MaterialRecords.h"
#include "Serialization/Fields/MeshRendererFields.h"
#include "Serialization/Fields/RecordFields.h"
#include "Serialization/Records/RecordValues.h"
#include "Serialization/SceneRecordTable.h"
#include "Serialization/SceneSerializerHooks.h"
#include "Serialization/SceneSerializerInternal.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <utility>
#include <system_error>

namespace Solvarin {

using json = nlohmann::json;
namespace fs = std::filesystem;
using namespace SceneSerialization;

namespace {

// The proxy's mesh is a mesh slot of its own, written and read beside the list.
struct HLODProxyKind {
    using Component = HLODProxy;
    static constexpr const char* key = "HLODProxy";
    // One list serves both directions: the writer passes a const proxy and the reader a mutable
    // one, so a field added here is saved and loaded under the same key.
    template<typename S, typename V> static void fields(S& s, V&& visit)
    {
        visit("lodStart", s.lodStart);
        visit("lodEnd", s.lodEnd);
        visit("enabled", s.enabled);
        visit("sources", s.sources);
    }
};

// The index is the numeric value of PrimitiveMesh::Type, so the order must match that enum. The
// count of 7 is repeated in PrimitiveTypeName and ApplyMeshComponentRecords; a new name needs both
// changed.
constexpr const char* kPrimitiveNames[] = {"Cube", "Sphere", "Plane", "Cylinder", "Cone", "Torus", "Capsule"};

// An empty slot becomes an empty object instead of being dropped, because the reader assigns
// materials by position. With slots {A, null, B}, B must stay at index 2. The empty slot comes
// back as a material with default values, not as null.
json materialRecord(const std::shared_ptr<Material>& material, const MeshComponentWriteContext& context)
{
    if (!material)
        return json::object();
    return SerializeMaterial(*material, context.options.runtimeCooked, context.scene);
}

// The cooked form names the pre-encoded lightmap beside the source reference.
void addCookedLightmapPaths(json& record, const StaticLightingSection& maps, bool runtimeCooked)
{
    // Uncooked records carry only the source references, so nothing is added for them.
    if (!runtimeCooked)
        return;
    EmitBakedTextureCookedPath(record, "lightmap", maps.lightmap, true);
    EmitBakedTextureCookedPath(record, "directionalLightmap", maps.directionalLightmap, false);
    EmitBakedTextureCookedPath(record, "shadowmask", maps.shadowmask, false);
}

// Tells whether a plane can be rebuilt from its type alone. The factory plane has one segment each
// way, which gives 4 vertices and 6 indices, all at height zero. A plane with one corner raised to
// y = 0.5 fails the test, and meshRendererRecord then stores its mesh.
bool isFlatFactoryPlane(const Mesh& mesh)
{
    if (mesh.vertices.size() != 4 || mesh.indices.size() != 6)
        return false;
    return std::all_of(mesh.vertices.begin(), mesh.vertices.end(),
        [](const Vertex& v) { return std::fabs(v.position.y) <= 0.0001f; });
}

// Only the exact value "1" turns the switch on; "true" or "01" leaves static lighting enabled.
bool skipStaticLighting()
{
    return EnvironmentSwitches::get(&EnvironmentSwitches::skipStaticLighting) == "1";
}

// Drops what a bake produced and keeps what the user set: the static and GI flags, the lightmap
// scale and the UV channel stay as they are. The scale and offset go back to identity (scale 1,
// offset 0), and index -1 stands for no lightmap.
void clearBakedLighting(MeshRenderer::StaticLightingData& d)
{
    d.generatedLightmapUVs = false;
    d.generatedLightmapUVVersion = 0;
    d.generatedLightmapTexelsPerUnit = 0.0f;
    d.generatedLightmapInnerResolution = 0;
    d.lightmapIndex = -1;
    d.lightmapScaleOffset = {1.0f, 1.0f, 0.0f, 0.0f};
    d.lightmap.clear();
    d.directionalLightmap.clear();
    d.shadowmask.clear();
    d.sections.clear();
}

// Matches a whole folder name, whatever its case or slash style. "Assets\Foliage\Oak.fbx" becomes
// "assets/foliage/oak.fbx" and matches; "foliage_old/oak.fbx" does not. The second test catches a
// relative path that starts with the folder and so has no slash before it.
bool underFoliageFolder(const std::string& sourcePath)
{
    std::string path = sourcePath;
    // The cast to unsigned char is needed because std::tolower is undefined for negative values,
    // which bytes of a non-ASCII path can be where char is signed.
    for (char& c : path)
        c = c == '\\' ? '/' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return path.find("/foliage/") != std::string::npos || path.rfind("foliage/", 0) == 0;
}

// Imported foliage materials keep the textures a record does not name.
void keepFoliageTextures(Material& material, const Material& previous, const json& record)
{
    // Stays null when the record is not an object or has no "textures" object. Every slot then
    // counts as not named and can be taken from the previous material.
    const json* textures = nullptr;
    if (record.is_object())
        if (const auto it = record.find("textures"); it != record.end() && it->is_object())
            textures = &*it;
    const std::pair<const char*, std::shared_ptr<Texture2D> Material::*> slots[]
        = {{"albedo", &Material::albedoTexture}, {"normal", &Material::normalTexture},
            {"metallic", &Material::metallicTexture}, {"roughness", &Material::roughnessTexture},
            {"ao", &Material::aoTexture}, {"emissive", &Material::emissionTexture},
            {"orm", &Material::ormTexture}, {"height", &Material::heightTexture},
            {"opacity", &Material::opacityTexture}};
    // A key that is present counts as named whatever its value, so a record can still clear an
    // imported texture by naming the slot with no usable reference.
    for (const auto& [key, member] : slots)
        if ((!textures || !textures->contains(key)) && previous.*member)
            material.*member = previous.*member;
}

// --- writers -----------------------------------------------------------------

json modelReferenceRecord(const ModelMeshReference& ref)
{
    // A reference without a GUID is registered while the scene is being saved. The new id goes
    // into the record only; the component is const here and keeps its empty one.
    std::string guid = ref.sourceGuid;
    AssetDatabase& assets = AssetDatabase::getInstance();
    if (guid.empty())
        guid = assets.registerAsset(ref.sourcePath, "model");
    // The project-relative path is preferred. When the database gives none, the stored path is
    // written unchanged so the reference is not lost.
    std::string path = assets.getRelativePath(ref.sourcePath);
    if (path.empty())
        path = ref.sourcePath;
    const ModelImportSettings& s = ref.importOptions;
    return {{"sourcePath", path}, {"sourceGuid", guid}, {"meshIndex", ref.meshIndex},
        {"materialIndex", ref.materialIndex}, {"meshName", ref.meshName}, {"skinned", ref.skinned},
        {"merged", ref.merged},
        {"importOptions",
            {{"scale", double(s.scale)}, {"flipUVs", s.flipUVs}, {"onlyLOD0", s.onlyLOD0},
                {"mergeStaticMeshes", s.mergeStaticMeshes},
                {"preserveNodeHierarchy", s.preserveNodeHierarchy}}}};
}

// Returns false, leaving out untouched, when the renderer has a mesh or instances but no static
// batches; the caller then writes no record. A renderer with nothing in it at all still gets a
// record with an empty batch list, so the component survives a save and load.
bool instancedRecord(Entity& entity, const InstancedMeshRenderer& renderer,
    const MeshComponentWriteContext& context, json& out)
{
    if (renderer.getStaticBatches().empty() && (renderer.getMesh() || !renderer.getInstances().empty()))
        return false;
    json batches = json::array();
    int number = 0;
    for (const InstancedMeshRenderer::StaticBatch& batch : renderer.getStaticBatches()) {
        // A batch without mesh or material is skipped, since the reader needs both. The number
        // advances only for batches that are written: with the second of three skipped, the
        // purposes are instance_batch_0 and instance_batch_1.
        if (!batch.mesh || !batch.material)
            continue;
        json record;
        record["material"] = materialRecord(batch.material, context);
        record["castShadows"] = batch.castShadows;
        record["receiveShadows"] = batch.receiveShadows;
        const std::string purpose = "instance_batch_" + std::to_string(number++);
        WriteMeshSlot(record, "meshRef", "mesh", &entity, batch.mesh, nullptr, purpose.c_str(),
            MeshSlotForm::CookedSourceOrInline, context.options);
        json instances = json::array();
        // Each matrix becomes a flat array of its elements in storage order. readInstanced fills
        // them back in the same order and insists on 16 values.
        for (const Math::Matrix4x4& m : batch.instances) {
            json values = json::array();
            for (float f : m.m)
                values.push_back(double(f));
            instances.push_back(std::move(values));
        }
        record["instances"] = std::move(instances);
        batches.push_back(std::move(record));
    }
    out = {{"enabled", renderer.isEnabled()}, {"worldSpace", renderer.worldSpace},
        {"portalManaged", renderer.portalManaged}, {"batches", std::move(batches)}};
    return true;
}

// Writes the settings and bake results of the whole renderer, then one record per section, then
// the map references. Cooked paths are added for cooked scenes, and the lightmap UV payload for
// uncooked ones.
json staticLightingRecord(Entity& entity, MeshRenderer& renderer, const MeshComponentWriteContext& context)
{
    const MeshRenderer::StaticLightingData& s = renderer.getStaticLighting();
    const bool cooked = context.options.runtimeCooked;
    json out
        = {{"staticGeometry", s.staticGeometry}, {"contributeGI", s.contributeGI}, {"receiveGI", s.receiveGI},
            {"lightmapScale", double(s.lightmapScale)}, {"generatedLightmapUVs", s.generatedLightmapUVs},
            {"generatedLightmapUVVersion", s.generatedLightmapUVVersion},
            {"generatedLightmapTexelsPerUnit", double(s.generatedLightmapTexelsPerUnit)},
            {"generatedLightmapInnerResolution", s.generatedLightmapInnerResolution},
            {"lightmapIndex", s.lightmapIndex}, {"lightmapUVChannel", s.lightmapUVChannel},
            {"lightmapScaleOffset", Vec4ToJson(s.lightmapScaleOffset)}};
    if (!s.sections.empty()) {
        json sections = json::array();
        // Section order is kept, because ApplyPreparedRenderMesh pairs the ranges of a reduced
        // mesh with these sections by position.
        for (const MeshRenderer::StaticLightingSection& section : s.sections) {
            json record = SerializeStaticLightingSection(section, GetProjectRootPath());
            addCookedLightmapPaths(record, section, cooked);
            sections.push_back(std::move(record));
        }
        out["sections"] = std::move(sections);
    }
    for (const auto& [key, path] : {std::pair {"lightmap", &s.lightmap},
             {"directionalLightmap", &s.directionalLightmap}, {"shadowmask", &s.shadowmask}}) {
        if (path->empty())
            continue;
        // A path may still yield an empty reference. The key is then left out, and the reader
        // keeps its earlier value instead of loading a blank one.
        json ref = SerializeAssetPath(*path, "texture", false);
        if (!RecordValues::emptyReference(ref))
            out[key] = std::move(ref);
    }
    // The cooked-path helper takes a section, so the renderer-wide maps are put into a temporary
    // one. Only the three paths in it are read.
    StaticLightingSection maps;
    maps.lightmap = s.lightmap;
    maps.directionalLightmap = s.directionalLightmap;
    maps.shadowmask = s.shadowmask;
    addCookedLightmapPaths(out, maps, cooked);
    const auto& mesh = renderer.getMesh();
    // The payload describes UVs of the mesh's vertices, so a mesh without any has nothing to
    // store. The scene path and the entity's UUID are passed along with it.
    if (!cooked && mesh && !mesh->vertices.empty())
        LightmapUVPayload::write(
            out, *mesh, context.options.scenePath, entity.getUUIDString(), GetProjectRootPath());
    return out;
}

// True when every section starts and ends on a submesh boundary: the cooked
// writer reorders triangles only within a submesh, so such sections still
// cover the same triangles afterwards.
bool sectionsFollowSubmeshes(const std::vector<StaticLightingSection>& sections, const Mesh& mesh)
{
    // The start and end of the index buffer count as bounds, so one section over the whole mesh
    // passes even without submeshes. With submeshes 0-300 and 300-600, a section 0-300 passes and
    // a section 0-150 fails. An empty section list passes too.
    std::vector<uint64_t> bounds {0, mesh.indices.size()};
    for (const Submesh& submesh : mesh.submeshes) {
        bounds.push_back(submesh.indexStart);
        // Widened to 64 bits before adding, so a start and count near the 32-bit limit cannot wrap
        // round to a small number that happens to match a bound.
        bounds.push_back(uint64_t(submesh.indexStart) + submesh.indexCount);
    }
    const auto isBound = [&](uint64_t at) { return std::find(bounds.begin(), bounds.end(), at) != bounds.end(); };
    for (const StaticLightingSection& section : sections) {
        if (!isBound(section.indexStart) || !isBound(uint64_t(section.indexStart) + section.indexCount))
            return false;
    }
    return true;
}

// Builds the MeshRenderer record: plain fields, materials and baked colours first, then the
// decision which meshes to store and in what form, and static lighting last. slotOptions carries
// that decision to both mesh slots.
json meshRendererRecord(Entity& entity, MeshRenderer& renderer, const MeshComponentWriteContext& context)
{
    const MeshWriteOptions& options = context.options;
    json record = json::object();
    // The reader calls the same meshRendererFields with a ComponentFieldReader, which keeps keys
    // and fields in step. as_const makes sure that writing cannot alter the renderer.
    meshRendererFields(std::as_const(renderer), FieldWriter {record}, kMeshRendererCastsKey);
    json materials = json::array();
    for (const auto& material : renderer.getMaterials())
        materials.push_back(materialRecord(material, context));
    record["materials"] = std::move(materials);
    // A ratio of 0.999 or more counts as no reduction and is left out, which the reader takes as
    // the component's existing setting. ApplyPreparedRenderMesh uses the same threshold, so the
    // two must change together.
    if (renderer.getTriangleRatio() < 0.999f)
        record["renderSimplification"] = {{"triangleRatio", double(renderer.getTriangleRatio())},
            {"maxError", double(renderer.getMaxError())}};
    // Colours are saved only while they are in use. The record has no separate flag: the reader
    // switches baked vertex lighting on when the list is not empty.
    if (renderer.getUseBakedVertexLighting() && !renderer.getBakedVertexColors().empty()) {
        json colors = json::array();
        for (const Math::Vector4& c : renderer.getBakedVertexColors())
            colors.push_back(Vec4ToJson(c));
        record["bakedVertexColors"] = std::move(colors);
    }

    const ModelMeshReference* modelRef = entity.getComponent<ModelMeshReference>();
    const PrimitiveMesh* primitive = entity.getComponent<PrimitiveMesh>();
    const std::shared_ptr<Mesh>& mesh = renderer.getMesh();

    const auto& prepared = renderer.getPreparedRenderMesh();
    // A prepared mesh that is the same object as the source holds no reduction, and storing it
    // would only repeat the mesh. Uncooked scenes leave it out and reduce again in
    // ApplyPreparedRenderMesh.
    const bool writesPrepared
        = options.runtimeCooked && renderer.getTriangleRatio() < 0.999f && prepared && prepared != mesh;
    // Cooked mesh files renumber and drop vertices and reorder triangles, but
    // baked colours and the reduced copy are matched to the mesh by vertex
    // number, and static-lighting sections by index range: such renderers keep
    // their meshes inline.
    MeshWriteOptions slotOptions = options;
    // The null check on the mesh must come before the call, which dereferences it.
    const bool sectionsSplitSubmeshes = renderer.hasStaticLightingData() && mesh
        && !sectionsFollowSubmeshes(renderer.getStaticLighting().sections, *mesh);
    // Only the local copy loses its writer, so other renderers written with the same context still
    // get cooked mesh files.
    if (writesPrepared || record.contains("bakedVertexColors") || sectionsSplitSubmeshes)
        slotOptions.cookedMeshWriter = nullptr;
    if (writesPrepared) {
        WriteMeshSlot(record, "renderMeshRef", "renderMesh", &entity, prepared,
            prepared->hasExplicitLightmapUVs ? modelRef : nullptr, "render_reduced",
            MeshSlotForm::CookedOrInline, slotOptions);
        // Index ranges of the sections within the reduced mesh, as [start, count] pairs. Sections
        // of 300 and 150 indices from the start give [[0,300],[300,150]]. They differ from the
        // ranges in "staticLighting", which refer to the full mesh.
        json sections = json::array();
        for (const auto& section : renderer.getRenderStaticLighting().sections)
            sections.push_back({section.indexStart, section.indexCount});
        record["renderSections"] = std::move(sections);
    }

    // Decides whether the mesh itself is stored. With a SkinnedMeshRenderer present it is not
    // stored here. A cooked record stores it, so loading needs no import. A plane that no longer
    // has the factory shape stores it too, since its type alone would bring back the flat one.
    // Otherwise it is stored only when there is neither a model reference nor a primitive to
    // rebuild it from. Storing it also makes ApplyMeshComponentRecords skip the model import.
    bool carriesMesh;
    if (entity.getComponentByTypeName("SkinnedMeshRenderer"))
        carriesMesh = false;
    else if (options.runtimeCooked)
        carriesMesh = true;
    else if (primitive && primitive->type == PrimitiveMesh::Type::Plane && mesh && !isFlatFactoryPlane(*mesh))
        carriesMesh = true;
    else
        carriesMesh = !modelRef && !primitive;
    if (carriesMesh)
        WriteMeshSlot(record, "meshRef", "mesh", &entity, mesh, modelRef, "mesh_renderer",
            MeshSlotForm::CookedSourceOrInline, slotOptions);

    if (renderer.hasStaticLightingData())
        record["staticLighting"] = staticLightingRecord(entity, renderer, context);
    return record;
}

// --- readers -----------------------------------------------------------------

void readModelReference(Entity& entity, const json& record, const std::string& scenePath)
{
    // The path is searched in steps: by GUID, then by the recorded path through the asset
    // database, then the recorded path as it stands, and last beside the scene file. The first
    // three take the first non-empty answer; only the last looks at the disk.
    auto* ref = entity.addComponent<ModelMeshReference>();
    const std::string sourcePath = record.value("sourcePath", std::string());
    const std::string guid = record.value("sourceGuid", std::string());
    const AssetDatabase& assets = AssetDatabase::getInstance();
    std::string resolved = guid.empty() ? std::string() : assets.getPathForGuid(guid);
    if (resolved.empty())
        resolved = assets.resolvePath(sourcePath);
    if (resolved.empty())
        resolved = sourcePath;
    std::error_code ec;
    // The error_code overloads keep a bad or unreadable path from throwing. For a scene
    // "Levels/a.scene" and a source "Models/b.fbx", the file tried is "Levels/Models/b.fbx". If
    // that is missing as well, the earlier result stays, so the reference is not emptied.
    if (!resolved.empty() && !fs::exists(resolved, ec) && !scenePath.empty()) {
        const fs::path beside = (fs::path(scenePath).parent_path() / sourcePath).lexically_normal();
        if (fs::exists(beside, ec))
            resolved = beside.string();
    }
    ref->sourcePath = resolved;
    ref->sourceGuid = guid;
    ref->meshIndex = DocumentValues::readConverted(record, "meshIndex", -1);
    ref->materialIndex = DocumentValues::readConverted(record, "materialIndex", -1);
    ref->meshName = record.value("meshName", std::string());
    ref->skinned = record.value("skinned", false);
    ref->merged = record.value("merged", false);
    // Without the key the component keeps its own import options. With it they are replaced as a
    // whole: a missing entry, or a value that is not an object, gives the defaults set here and
    // not the old setting.
    if (const auto it = record.find("importOptions"); it != record.end()) {
        ModelImportSettings settings;
        if (it->is_object()) {
            settings.scale = DocumentValues::readConverted(*it, "scale", 1.0f);
            settings.flipUVs = it->value("flipUVs", false);
            settings.onlyLOD0 = it->value("onlyLOD0", false);
            settings.mergeStaticMeshes = it->value("mergeStaticMeshes", false);
            settings.preserveNodeHierarchy = it->value("preserveNodeHierarchy", false);
        }
        ref->importOptions = settings;
    }
}

// Accepts loosely shaped lists: null gives no call, an array or object one call per value, and a
// single value one call with itself. So {"a": x} is visited as x, and a lone number reaches fn,
// which has to check its type.
void forEachElement(const json& value, const std::function<void(const json&)>& fn)
{
    if (value.is_null())
        return;
    if (value.is_array() || value.is_object()) {
        for (const json& element : value)
            fn(element);
        return;
    }
    fn(value);
}

// All batches are parsed into a local list before the component is added. A batch that throws
// therefore leaves the entity without a half-filled renderer.
void readInstanced(Entity& entity, const json& record, const MeshComponentReadContext& context)
{
    const json batches = record.value("batches", json::array());
    std::vector<InstancedMeshRenderer::StaticBatch> out;
    forEachElement(batches, [&](const json& element) {
        InstancedMeshRenderer::StaticBatch batch;
        std::shared_ptr<Mesh> mesh;
        if (element.is_object()) {
            // The inline mesh is looked at only when the batch has no "meshRef". If neither gives
            // a mesh, loading stops with an error that names the entity.
            if (const auto it = element.find("meshRef"); it != element.end())
                mesh = LoadCookedMeshRef(*it, context.scenePath, *context.meshCache);
            else if (const auto it2 = element.find("mesh"); it2 != element.end())
                mesh = DeserializeMeshData(*it2);
        }
        if (!mesh)
            throw std::runtime_error("Instance batch mesh could not be loaded: " + entity.getName());
        batch.mesh = std::move(mesh);
        // at() makes the material and the instances required keys that throw when missing, unlike
        // the shadow flags, which default to true.
        batch.material = DeserializeMaterial(element.at("material"), context.textureLoader);
        batch.castShadows = element.value("castShadows", true);
        batch.receiveShadows = element.value("receiveShadows", true);
        forEachElement(element.at("instances"), [&](const json& item) {
            if (!item.is_array() || item.size() != 16)
                throw std::runtime_error("Instance transform must contain 16 values");
            Math::Matrix4x4 m;
            for (size_t i = 0; i < 16; ++i) {
                const json& v = item[i];
                float f;
                // Booleans count as 1 and 0, and numbers are read as double and then narrowed to
                // float.
                if (v.is_boolean())
                    f = v.get<bool>() ? 1.0f : 0.0f;
                else if (v.is_number())
                    f = static_cast<float>(v.get<double>());
                else
                    f = v.get<float>(); // raises the library's type error
                // Checked after narrowing, because a value that is finite as a double, such as
                // 1e39, is beyond the range of float.
                if (!std::isfinite(f))
                    throw std::runtime_error("Non-finite instance transform");
                m.m[i] = f;
            }
            batch.instances.push_back(m);
        });
        out.push_back(std::move(batch));
    });
    auto* renderer = entity.addComponent<InstancedMeshRenderer>();
    renderer->setEnabled(record.value("enabled", true));
    renderer->worldSpace = record.value("worldSpace", false);
    renderer->portalManaged = record.value("portalManaged", true);
    renderer->setStaticBatches(std::move(out));
}

// Tests only that a key is present; a key holding null counts as well. A component that is missing
// or not an object holds nothing.
bool holdsAny(const json& components, const char* key, std::initializer_list<const char*> inner)
{
    const auto it = components.find(key);
    if (it == components.end() || !it->is_object())
        return false;
    return std::any_of(inner.begin(), inner.end(), [&](const char* k) { return it->contains(k); });
}

// Models are imported only from the project or beside the scene. A refused
// reference keeps its path, so saving the scene again loses nothing, but no
// file outside is read.
bool modelSourceAllowed(const ModelMeshReference& ref, const std::string& scenePath)
{
    const std::string root = GetProjectRootPath();
    const std::string sceneFolder = scenePath.empty() ? std::string() : fs::path(scenePath).parent_path().string();
    std::error_code ec;
    // With a project root or scene folder to compare with, the path is made absolute first; with
    // neither, it is judged as stored. If absolute() fails it returns an empty path, and the
    // stored one is judged instead.
    const std::string judged
        = root.empty() && sceneFolder.empty() ? ref.sourcePath : fs::absolute(ref.sourcePath, ec).string();
    return ConfineDocumentPath(
        judged.empty() ? ref.sourcePath : judged, "ModelMeshReference sourcePath", root, sceneFolder);
}

// Gives the entity a renderer with the mesh and material of an imported model, importing the file
// on the first request for its key. Returns null, adding no component, when the path is refused or
// the model has no such mesh; the caller then falls back to a primitive or to the record alone.
MeshRenderer* applyModelCache(
    Entity& entity, ModelMeshReference& ref, const MeshComponentReadContext& context)
{
    if (!modelSourceAllowed(ref, context.scenePath))
        return nullptr;
    // The import options are part of the key, since they change the imported result: the same file
    // at scale 1 and at scale 0.01 needs two entries.
    const std::string key = MakeModelCacheKey(ref.sourcePath, ref.importOptions);
    ModelCache& cache = *context.modelCache;
    auto it = cache.find(key);
    if (it == cache.end()) {
        const auto start = std::chrono::steady_clock::now();
        ModelCacheEntry entry;
        {
            // The model is imported into a temporary scene. What the cache needs is copied into
            // the entry before the scene is destroyed at the end of this block.
            Scene scene("ModelCache");
            // The hook may be unset. The entry then stays empty but is cached all the same, as is
            // an import that yields nothing, so the file is not tried again for each entity.
            if (const auto importModel = SceneSerializerHooks::imports().importModel)
                importModel(&scene, ref.sourcePath, ref.importOptions, "ModelCache");
            std::vector<Entity*> entities;
            scene.snapshotEntities(entities);
            for (Entity* e : entities) {
                const auto* r = e ? e->getComponent<ModelMeshReference>() : nullptr;
                const auto* m = e ? e->getComponent<MeshRenderer>() : nullptr;
                if (!r || !m)
                    continue;
                // Merged meshes are filed by material index and the others by mesh index, matching
                // the lookup below. Only material 0 is kept, and if two entities have the same
                // index, the later one replaces the earlier.
                MeshCacheEntry item {m->getMesh(), m->getMaterial(0)};
                (r->merged ? entry.meshesByMaterial[r->materialIndex] : entry.meshesByIndex[r->meshIndex])
                    = item;
                const auto* skinned = r->skinned ? e->getComponent<SkinnedMeshRenderer>() : nullptr;
                // The first skeleton found, with its clips, stands for the whole file; later
                // skinned entities do not replace it.
                if (skinned && !entry.skeleton) {
                    entry.skeleton = skinned->skeleton;
                    entry.clips = skinned->clips;
                }
            }
        }
        it = cache.emplace(key, std::move(entry)).first;
        const auto ms
            = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        StartupLog("BuildModelCache " + ref.sourcePath + " in " + std::to_string(ms.count()) + "ms");
    }
    // The table and the index must be chosen by the same flag: a merged reference with material
    // index 2 looks up 2 among the meshes by material, whatever its mesh index is.
    const auto& table = ref.merged ? it->second.meshesByMaterial : it->second.meshesByIndex;
    const auto found = table.find(ref.merged ? ref.materialIndex : ref.meshIndex);
    if (found == table.end())
        return nullptr;
    auto* renderer = entity.addComponent<MeshRenderer>();
    renderer->setMesh(found->second.mesh);
    renderer->setMaterial(found->second.material ? found->second.material : Material::CreateDefault());
    // A reference marked as skinned gets a skinned renderer only if the import found a skeleton.
    // It is added beside the MeshRenderer, and readMeshRenderer keeps the two in step.
    if (ref.skinned && it->second.skeleton) {
        auto* skinned = entity.addComponent<SkinnedMeshRenderer>();
        skinned->setMesh(found->second.mesh);
        skinned->setMaterial(found->second.material ? found->second.material : Material::CreateDefault());
        skinned->setSkeleton(it->second.skeleton);
        if (!it->second.clips.empty())
            skinned->setAnimationClips(it->second.clips);
    }
    return renderer;
}

void readStaticLighting(MeshRenderer& renderer, const json& record)
{
    // Starts from the renderer's current data, so a key missing from the record keeps its present
    // value.
    MeshRenderer::StaticLightingData d = renderer.getStaticLighting();
    d.staticGeometry = DocumentValues::readConverted(record, "staticGeometry", d.staticGeometry);
    d.contributeGI = DocumentValues::readConverted(record, "contributeGI", d.contributeGI);
    d.receiveGI = DocumentValues::readConverted(record, "receiveGI", d.receiveGI);
    // Limited to 0 through 16: a recorded 40 becomes 16 and -1 becomes 0.
    d.lightmapScale
        = std::clamp(DocumentValues::readConverted(record, "lightmapScale", d.lightmapScale), 0.0f, 16.0f);
    // A stored UV payload implies generated UVs, so it sets the default when the flag is missing.
    // A flag in the record still decides.
    const bool hasPayload = record.contains("lightmapUVPayload");
    d.generatedLightmapUVs = DocumentValues::readConverted(
        record, "generatedLightmapUVs", hasPayload ? true : d.generatedLightmapUVs);
    d.generatedLightmapUVVersion
        = DocumentValues::readConverted(record, "generatedLightmapUVVersion", d.generatedLightmapUVVersion);
    const float texels = DocumentValues::readConverted(
        record, "generatedLightmapTexelsPerUnit", d.generatedLightmapTexelsPerUnit);
    // Written as a comparison so that NaN, which fails it, becomes 0 just as a negative density
    // does.
    d.generatedLightmapTexelsPerUnit = texels > 0.0f ? texels : 0.0f;
    d.generatedLightmapInnerResolution = DocumentValues::readConverted(
        record, "generatedLightmapInnerResolution", d.generatedLightmapInnerResolution);
    d.lightmapIndex = DocumentValues::readConverted(record, "lightmapIndex", d.lightmapIndex);
    d.lightmapUVChannel = DocumentValues::readConverted(record, "lightmapUVChannel", d.lightmapUVChannel);
    if (const auto it = record.find("lightmapScaleOffset"); it != record.end())
        d.lightmapScaleOffset = JsonToVec4(*it, d.lightmapScaleOffset);
    if (const auto it = record.find("lightmap"); it != record.end())
        d.lightmap = ReadTextureEntry(*it).path;
    if (const auto it = record.find("directionalLightmap"); it != record.end())
        d.directionalLightmap = ReadTextureEntry(*it).path;
    if (const auto it = record.find("shadowmask"); it != record.end())
        d.shadowmask = ReadTextureEntry(*it).path;
    // Unlike the fields above, sections are not inherited: a record without them leaves the list
    // empty.
    d.sections.clear();
    if (const auto it = record.find("sections"); it != record.end() && it->is_array())
        for (const json& section : *it)
            d.sections.push_back(DeserializeStaticLightingSection(section, GetProjectRootPath()));

    // The bake is cleared before the data reaches the renderer, and the early return below leaves
    // the UV payload unread. The settings from the record still apply.
    const bool skip = skipStaticLighting();
    if (skip)
        clearBakedLighting(d);
    renderer.setStaticLighting(d);
    if (skip)
        return;
    std::shared_ptr<Mesh> lightmapped;
    // Lightmaps make sense only with the UVs they were baked for. When the payload cannot be read,
    // the baked data is removed again and the renderer keeps just its settings.
    if (!LightmapUVPayload::read(record, renderer.getMesh(), GetProjectRootPath(), lightmapped)) {
        clearBakedLighting(d);
        renderer.setStaticLighting(d);
        return;
    }
    // A successful read may give no mesh, in which case the renderer keeps the one it has.
    if (lightmapped)
        renderer.setMesh(std::move(lightmapped));
}

// Lays the record over the renderer that the model cache or a primitive made, or over a new one
// when made is null. The mesh must be set before static lighting is read, since the UV payload is
// applied to the renderer's current mesh.
void readMeshRenderer(
    Entity& entity, MeshRenderer* made, const json& record, const MeshComponentReadContext& context)
{
    MeshRenderer& r = made ? *made : *entity.addComponent<MeshRenderer>();
    // The model cache's skinned renderer draws the same mesh and materials.
    SkinnedMeshRenderer* skinned = made ? entity.getComponent<SkinnedMeshRenderer>() : nullptr;
    if (record.is_object())
        if (auto mesh = ReadMeshSlot(record, "meshRef", "mesh", context.scenePath, *context.meshCache)) {
            // The skinned renderer takes its copy first, because the pointer is moved away in the
            // next step.
            if (skinned)
                skinned->setMesh(mesh);
            r.setMesh(std::move(mesh));
        }
    meshRendererFields(r, ComponentFieldReader {record}, kMeshRendererCastsKey);
    // find() on a value that is not an object returns end(), so these lookups need no type check
    // on the record.
    if (const auto it = record.find("renderSimplification"); it != record.end())
        r.setRenderSimplification(DocumentValues::readConverted(*it, "triangleRatio", 1.0f),
            DocumentValues::readConverted(*it, "maxError", 0.0005f));

    // Materials are replaced by position. Slots beyond the end of the recorded list keep what the
    // import gave them.
    if (const auto it = record.find("materials"); it != record.end() && it->is_array()) {
        const ModelMeshReference* ref = entity.getComponent<ModelMeshReference>();
        const bool foliage = ref && underFoliageFolder(ref->sourcePath);
        for (size_t i = 0; i < it->size(); ++i) {
            const json& element = (*it)[i];
            // Has to be fetched before the slot is overwritten below, as it may be the only holder
            // of the imported textures.
            std::shared_ptr<Material> previous = r.getMaterial(static_cast<uint32_t>(i));
            std::shared_ptr<Material> material = DeserializeMaterial(element, context.textureLoader);
            if (foliage && previous && material)
                keepFoliageTextures(*material, *previous, element);
            if (skinned)
                skinned->setMaterial(static_cast<uint32_t>(i), material);
            r.setMaterial(static_cast<uint32_t>(i), std::move(material));
        }
    }
    if (const auto it = record.find("bakedVertexColors"); it != record.end() && it->is_array()) {
        std::vector<Math::Vector4> colors;
        colors.reserve(it->size());
        // An unreadable colour becomes zero instead of being skipped, since colours belong to
        // vertices by number and a gap would shift all the later ones.
        for (const json& c : *it)
            colors.push_back(JsonToVec4(c, {0.0f, 0.0f, 0.0f, 0.0f}));
        r.setBakedVertexColors(colors);
        r.setUseBakedVertexLighting(!colors.empty());
    }
    if (const auto it = record.find("staticLighting"); it != record.end() && it->is_object()) {
        readStaticLighting(r, *it);
        // Reading the UV payload may have given the renderer another mesh, and the skinned
        // renderer has to draw that same one.
        if (skinned && skinned->mesh != r.getMesh())
            skinned->setMesh(r.getMesh());
    }
}

// The proxy's mesh is put on a MeshRenderer, which is also where WriteMeshComponentRecords takes
// it from. Without a mesh in the record no renderer is added here.
void readHLODProxy(Entity& entity, const json& record, const MeshComponentReadContext& context)
{
    readComponentFields<HLODProxyKind>(*entity.addComponent<HLODProxy>(), record);
    if (auto mesh = ReadMeshSlot(record, "meshRef", "mesh", context.scenePath, *context.meshCache))
        entity.addComponent<MeshRenderer>()->setMesh(std::move(mesh));
}

} // namespace

// A number outside 0 to 6 gives "Cube", the same fallback CreatePrimitiveMesh uses.
const char* PrimitiveTypeName(int32_t type)
{
    return type >= 0 && type < 7 ? kPrimitiveNames[type] : "Cube";
}

// Uncooked scenes usually store just the type name, so the sizes here are part of what a saved
// scene means: changing one reshapes that primitive in existing scenes. Cube and unknown types
// share the default case.
std::shared_ptr<Mesh> CreatePrimitiveMesh(int32_t type)
{
    switch (static_cast<PrimitiveMesh::Type>(type)) {
    case PrimitiveMesh::Type::Sphere:
        return Mesh::CreateSphere(0.5f, 32, 16);
    // One segment each way gives the 4 vertices and 6 indices that isFlatFactoryPlane expects.
    // With more segments, untouched planes would be taken for edited ones and stored inline.
    case PrimitiveMesh::Type::Plane:
        return Mesh::CreatePlane(10.0f, 10.0f, 1, 1);
    case PrimitiveMesh::Type::Cylinder:
        return Mesh::CreateCylinder(0.5f, 1.0f, 32);
    case PrimitiveMesh::Type::Cone:
        return Mesh::CreateCone(0.5f, 1.0f, 32);
    case PrimitiveMesh::Type::Torus:
        return Mesh::CreateTorus(0.75f, 0.25f, 32, 16);
    case PrimitiveMesh::Type::Capsule:
        return Mesh::CreateCapsule(0.5f, 2.0f, 16);
    default:
        return Mesh::CreateCube(1.0f);
    }
}

// Map paths are written relative to the given root, which must be the one later passed to
// DeserializeStaticLightingSection. Empty paths, and paths that yield a null reference, are left
// out.
json SerializeStaticLightingSection(const MeshRenderer::StaticLightingSection& section, const std::string& root)
{
    json out = {{"indexStart", section.indexStart}, {"indexCount", section.indexCount},
        {"lightmapIndex", section.lightmapIndex},
        {"lightmapScaleOffset", Vec4ToJson(section.lightmapScaleOffset)}};
    for (const auto& [key, path] : {std::pair {"lightmap", &section.lightmap},
             {"directionalLightmap", &section.directionalLightmap}, {"shadowmask", &section.shadowmask}}) {
        if (path->empty())
            continue;
        json ref = SerializeProjectPathRefUnder(root, *path);
        if (!ref.is_null())
            out[key] = std::move(ref);
    }
    return out;
}

MeshRenderer::StaticLightingSection DeserializeStaticLightingSection(const json& value, const std::string& root)
{
    MeshRenderer::StaticLightingSection section;
    // A value that is not an object gives a default section instead of an error, so the sections
    // after it keep their positions.
    if (!value.is_object())
        return section;
    section.indexStart = DocumentValues::readConverted(value, "indexStart", 0u);
    section.indexCount = DocumentValues::readConverted(value, "indexCount", 0u);
    section.lightmapIndex = DocumentValues::readConverted(value, "lightmapIndex", -1);
    if (const auto it = value.find("lightmapScaleOffset"); it != value.end())
        section.lightmapScaleOffset = JsonToVec4(*it, section.lightmapScaleOffset);
    if (const auto it = value.find("lightmap"); it != value.end())
        section.lightmap = ReadTextureEntryUnder(root, *it).path;
    if (const auto it = value.find("directionalLightmap"); it != value.end())
        section.directionalLightmap = ReadTextureEntryUnder(root, *it).path;
    if (const auto it = value.find("shadowmask"); it != value.end())
        section.shadowmask = ReadTextureEntryUnder(root, *it).path;
    return section;
}

// Adds one key per component to the given object. An instanced renderer without static batches may
// add none, as instancedRecord decides.
void WriteMeshComponentRecords(Entity& entity, json& components, const MeshComponentWriteContext& context)
{
    if (const auto* primitive = entity.getComponent<PrimitiveMesh>())
        components["PrimitiveMesh"] = {{"type", PrimitiveTypeName(static_cast<int32_t>(primitive->type))}};
    if (const auto* ref = entity.getComponent<ModelMeshReference>())
        components["ModelMeshReference"] = modelReferenceRecord(*ref);
    if (auto* renderer = entity.getComponent<MeshRenderer>())
        components["MeshRenderer"] = meshRendererRecord(entity, *renderer, context);
    if (const auto* instanced = entity.getComponent<InstancedMeshRenderer>()) {
        json record;
        if (instancedRecord(entity, *instanced, context, record))
            components["InstancedMeshRenderer"] = std::move(record);
    }
    if (const auto* proxy = entity.getComponent<HLODProxy>()) {
        json record = writeComponentFields<HLODProxyKind>(*proxy);
        // The proxy has no mesh of its own, so the entity's MeshRenderer supplies it. The proxy
        // record then holds its own mesh slot even if the MeshRenderer record left the mesh out.
        if (const auto* renderer = entity.getComponent<MeshRenderer>(); renderer && renderer->getMesh())
            WriteMeshSlot(record, "meshRef", "mesh", &entity, renderer->getMesh(),
                entity.getComponent<ModelMeshReference>(), "hlod_mesh", MeshSlotForm::CookedOrInline,
                context.options);
        components["HLODProxy"] = std::move(record);
    }
}

// Order matters here. The primitive and model reference come first because the renderer is made
// from them, the MeshRenderer record then overrides that renderer, and the proxy comes last.
// Errors thrown by the readers pass through, so the entity may keep the components added before.
void ApplyMeshComponentRecords(
    Entity& entity, const json& components, const MeshComponentReadContext& context)
{
    if (!components.is_object() || !context.modelCache || !context.meshCache)
        return;
    const auto primitiveIt = components.find("PrimitiveMesh");
    if (primitiveIt != components.end()) {
        const std::string name = primitiveIt->value("type", std::string("Cube"));
        // An unknown name leaves type 0, the cube.
        int32_t type = 0;
        for (int32_t i = 0; i < 7; ++i)
            if (name == kPrimitiveNames[i])
                type = i;
        entity.addComponent<PrimitiveMesh>()->type = static_cast<PrimitiveMesh::Type>(type);
    }
    ModelMeshReference* modelRef = nullptr;
    if (const auto it = components.find("ModelMeshReference"); it != components.end()) {
        readModelReference(entity, *it, context.scenePath);
        modelRef = entity.getComponent<ModelMeshReference>();
    }
    if (const auto it = components.find("InstancedMeshRenderer"); it != components.end())
        readInstanced(entity, *it, context);

    // True when a record brings its own geometry, which makes importing the model file needless. A
    // skeleton or clips in the skinned record count too. The model reference component is still
    // added, so it is not lost on the next save.
    const bool ownGeometry = holdsAny(components, "MeshRenderer", {"mesh", "meshRef"})
        || holdsAny(components, "SkinnedMeshRenderer", {"mesh", "meshRef", "skeleton", "animationClips"})
        || holdsAny(components, "HLODProxy", {"mesh", "meshRef"});
    MeshRenderer* made = nullptr;
    if (!ownGeometry && modelRef)
        made = applyModelCache(entity, *modelRef, context);
    // Also reached when a model reference gave nothing. For an edited plane the factory mesh is
    // set first, and readMeshRenderer then replaces it with the stored one.
    if (!made && primitiveIt != components.end()) {
        made = entity.addComponent<MeshRenderer>();
        made->setMesh(CreatePrimitiveMesh(static_cast<int32_t>(entity.getComponent<PrimitiveMesh>()->type)));
        made->setMaterial(Material::CreateDefault());
    }
    if (const auto it = components.find("MeshRenderer"); it != components.end())
        readMeshRenderer(entity, made, *it, context);
    if (const auto it = components.find("HLODProxy"); it != components.end())
        readHLODProxy(entity, *it, context);
}

// Gives the renderer its reduced mesh: the stored copy if there is one that it accepts, otherwise
// a fresh reduction. The triangle ratio, source mesh and sections must already be in place, so
// this has to follow ApplyMeshComponentRecords.
void ApplyPreparedRenderMesh(Entity& entity, const json& components, const MeshComponentReadContext& context)
{
    auto* renderer = entity.getComponent<MeshRenderer>();
    if (!renderer || !components.is_object() || !context.meshCache)
        return;
    const auto it = components.find("MeshRenderer");
    if (it == components.end())
        return;
    const json& record = *it;
    if (auto mesh
        = ReadMeshSlot(record, "renderMeshRef", "renderMesh", context.scenePath, *context.meshCache)) {
        std::vector<std::pair<uint32_t, uint32_t>> ranges;
        // Each entry is a [start, count] pair as written by meshRendererRecord; at() throws if one
        // of the two is missing.
        if (const auto rs = record.find("renderSections"); rs != record.end())
            for (const json& range : *rs)
                ranges.emplace_back(DocumentValues::requireInteger<uint32_t>(
                                        range.at(0), "A render section", DocumentValues::Fractions::Cut),
                    DocumentValues::requireInteger<uint32_t>(
                        range.at(1), "A render section", DocumentValues::Fractions::Cut));
        // The renderer may refuse the mesh with these ranges. Control then falls through to the
        // reduction below.
        if (renderer->setPreparedRenderMesh(std::move(mesh), ranges))
            return;
    }
    // Baked vertex colours are matched by vertex number and a reduced mesh has other vertices, so
    // such renderers keep drawing the full mesh.
    if (renderer->getTriangleRatio() < 0.999f && !renderer->getUseBakedVertexLighting()) {
        std::vector<std::pair<uint32_t, uint32_t>> ranges;
        // The reduction is given the section ranges and returns their new positions. If the
        // section 0-300 shrinks to 120 indices, the next one no longer starts at 300. Without a
        // result mesh the renderer is left as it was.
        for (const auto& section : renderer->getStaticLighting().sections)
            ranges.emplace_back(section.indexStart, section.indexCount);
        MeshReductionResult result = ReduceStaticMesh(
            renderer->getMesh(), ranges, renderer->getTriangleRatio(), renderer->getMaxError());
        if (result.mesh)
            renderer->setPreparedRenderMesh(std::move(result.mesh), result.ranges);
    }
}

namespace {

// Mesh sources and renderers; their mesh and lightmap side files are written here.
void writeMeshComponents(SceneRecordWriter& writer)
{
    const BuildSceneOptions& options = writer.options;
    // The initialiser is positional, so these values must follow the member order of
    // MeshWriteOptions.
    const MeshWriteOptions meshOptions {
        options.runtimeCooked, options.messagePackOutput, options.scenePath, options.cookedMeshWriter};
    WriteMeshComponentRecords(writer.entity, writer.components, {meshOptions, writer.entity.getScene()});
}

// Tells the serializer that each element of the proxy's "sources" list is a reference, by a path
// within the component's record.
constexpr SceneRecordReference kMeshReferences[] = {{"HLODProxy", "sources/*"}};

// A single row under "MeshRenderer" stands for all the record kinds here, because they depend on
// each other and have to be written and read together in one fixed order. Separate rows would
// leave that order to the table.
const SceneRecordType kMeshComponentRows[] = {
    {"MeshRenderer", SceneRecordWriteSlot::MeshComponents, writeMeshComponents,
        SceneRecordReadSlot::MeshComponents,
        [](SceneRecordReader& r) { ApplyMeshComponentRecords(r.entity, r.components, r.meshes); },
        kMeshReferences},
};

// Registers during static initialisation, before main. It must stay below the rows, since objects
// in one source file are initialised in the order of their definition.
const SceneRecordTable::Registrar s_meshComponentRows(kMeshComponentRows);

const ComponentFieldList kMeshComponentFieldLists[] = {componentFieldList<HLODProxyKind>()};

const ComponentFieldTable::Registrar s_meshComponentFieldLists(kMeshComponentFieldLists);

} // namespace

} // namespace Solvarin
