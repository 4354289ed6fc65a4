/*
 * Writes a scene as files for the Cycles baker: scene_contract.json, with binary payloads and
 * texture copies beside it. GatherStaticRenderers picks the renderers; WriteCyclesSceneContract
 * makes the folder, lets BuildDirectSceneContract do the work, then hashes the JSON file. The
 * builder sorts geometry twice, into lightmap targets handed back to the caller and into occluder
 * groups written as payloads, with one MaterialTable giving the ids for both. The JSON goes out
 * last, after the payloads and textures it names. A failing step stops the build with false and a
 * message in error.
 */
#include "Baking/CyclesSceneContract.h"

#include "Baking/BakePayloadFiles.h"
#include "Baking/StaticLightingBakeInputs.h"
#include "Core/Math/Finite.h"
#include "Core/Math/MathConstants.h"
#include "Rendering/Materials/Material.h"
#include "Rendering/Meshes/Mesh.h"
#include "Scene/Components/Effects/Decal.h"
#include "Scene/Components/Lights/Light.h"
#include "Scene/DayNightSun.h"
#include "Scene/Components/Meshes/MeshRenderer.h"
#include "Scene/Components/Meshes/SkinnedMeshRenderer.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/SceneSettings.h"
#include "Scene/Transform.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace Solvarin {

using Math::Vector2;
using Math::Vector3;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

constexpr float kDegreesToRadians = 0.017453292f;

// Index 0 is the absent material; the rest in the order first met.
class MaterialTable {
public:
    // The null entry makes BuildMaterialContract put its default record at position 0, so id 0
    // names a real record.
    MaterialTable() : m_materials {nullptr} { }

    void add(const std::shared_ptr<Material>& material)
    {
        // The map is keyed by address, and m_materials shares ownership, so an address cannot be
        // reused while the table lives. Adding A, B, A gives ids 1 and 2: size() is read before
        // the push, and the second A is not inserted.
        if (material && m_index.emplace(material.get(), static_cast<uint32_t>(m_materials.size())).second)
            m_materials.push_back(material);
    }
    uint32_t idOf(const std::shared_ptr<Material>& material) const
    {
        if (!material)
            return 0;
        const auto it = m_index.find(material.get());
        return it == m_index.end() ? 0 : it->second;
    }
    std::vector<uint32_t> idsOf(const ExportMesh& mesh) const
    {
        std::vector<uint32_t> ids;
        ids.reserve(mesh.triangleMaterials.size());
        for (const auto& material : mesh.triangleMaterials)
            ids.push_back(idOf(material));
        return ids;
    }
    const std::vector<std::shared_ptr<Material>>& materials() const { return m_materials; }

private:
    std::vector<std::shared_ptr<Material>> m_materials;
    std::unordered_map<const Material*, uint32_t> m_index;
};

std::string groupName(int32_t key)
{
    // Starts each payload's file name: -1 gives occluder_unmapped, 3 gives occluder_atlas_3. Two
    // groups sharing a name would overwrite each other's files.
    return key < 0 ? std::string("occluder_unmapped") : "occluder_atlas_" + std::to_string(key);
}

// Writes one occluder group's five payloads and returns its record; false with
// `error` on the first failing check.
bool writeOccluder(const fs::path& jobRoot, int32_t key, const ExportMesh& mesh, const MaterialTable& table,
    json& record, std::string& error)
{
    const std::string name = groupName(key);
    const std::vector<uint32_t> materialIds = table.idsOf(mesh);
    const size_t vertexCount = mesh.positions.size();
    if (vertexCount == 0 || mesh.normals.size() != vertexCount || mesh.surfaceUVs.size() != vertexCount
        || mesh.indices.size() % 3 != 0 || materialIds.size() != mesh.indices.size() / 3) {
        error = "Invalid direct Cycles mesh contract for " + name;
        return false;
    }
    std::vector<float> positions, normals, surfaceUVs;
    positions.reserve(vertexCount * 3);
    normals.reserve(vertexCount * 3);
    // All positions and normals are checked, including those no kept triangle uses. UVs are
    // checked through the indices further down, so the UV of an unused vertex is neither read nor
    // written.
    for (const Vector3& p : mesh.positions) {
        if (!Math::finite(p)) {
            error = "Non-finite position in direct Cycles mesh " + name;
            return false;
        }
        positions.insert(positions.end(), {p.x, p.y, p.z});
    }
    for (const Vector3& n : mesh.normals) {
        if (!Math::finite(n)) {
            error = "Non-finite normal in direct Cycles mesh " + name;
            return false;
        }
        normals.insert(normals.end(), {n.x, n.y, n.z});
    }
    // UVs are written per corner while positions and normals stay per vertex. A quad of 4 vertices
    // and 2 triangles gives 12 position floats, 12 normal floats, 6 x 2 = 12 UV floats, 6 indices
    // and 2 material ids.
    surfaceUVs.reserve(mesh.indices.size() * 2);
    for (uint32_t index : mesh.indices) {
        if (index >= mesh.surfaceUVs.size()) {
            error = "Out-of-range index in direct Cycles mesh " + name;
            return false;
        }
        const Vector2& uv = mesh.surfaceUVs[index];
        if (!std::isfinite(uv.x) || !std::isfinite(uv.y)) {
            error = "Non-finite UV in direct Cycles mesh " + name;
            return false;
        }
        surfaceUVs.insert(surfaceUVs.end(), {uv.x, uv.y});
    }
    std::string hashes[5];
    // The chain stops at the first failed write, so payloads before it may already be on disk;
    // record is filled in after all five succeed.
    const bool written = WritePayloadArray(jobRoot / (name + "_positions.f32"), positions, hashes[0])
        && WritePayloadArray(jobRoot / (name + "_normals.f32"), normals, hashes[1])
        && WritePayloadArray(jobRoot / (name + "_surface_uvs.f32"), surfaceUVs, hashes[2])
        && WritePayloadArray(jobRoot / (name + "_indices.u32"), mesh.indices, hashes[3])
        && WritePayloadArray(jobRoot / (name + "_materials.u32"), materialIds, hashes[4]);
    if (!written) {
        error = "Unable to write direct Cycles mesh payload " + name;
        return false;
    }
    record = json {
        {"vertexCount", static_cast<uint64_t>(vertexCount)},
        {"triangleCount", static_cast<uint64_t>(mesh.indices.size() / 3)},
        {"positions", name + "_positions.f32"},
        {"normals", name + "_normals.f32"},
        {"surfaceUVs", name + "_surface_uvs.f32"},
        {"indices", name + "_indices.u32"},
        {"materialIds", name + "_materials.u32"},
        {"payloadHashes",
            {{"positions", hashes[0]}, {"normals", hashes[1]}, {"surfaceUVs", hashes[2]}, {"indices", hashes[3]},
                {"materialIds", hashes[4]}}},
        {"group", key},
    };
    return true;
}

const char* lightTypeName(int32_t type)
{
    // Type 1 and unknown values become point; type 5 does not get this far, as bakesLight turns it
    // away.
    switch (type) {
    case 0:
        return "sun";
    case 2:
        return "spot";
    case 3:
        return "area_rect";
    case 4:
        return "area_disk";
    default:
        return "point";
    }
}

const char* intensityUnitName(int32_t unit)
{
    switch (unit) {
    case 1:
        return "lumens";
    case 2:
        return "lux";
    case 3:
        return "candelas";
    case 4:
        return "nits";
    default:
        return "unitless";
    }
}

json lightRecord(const Entity& entity, const Light& light)
{
    const int32_t type = static_cast<int32_t>(light.type);
    Vector3 direction = Vector3::Forward;
    // The frame's direction: the day-night sun aims the main light before any frame is drawn.
    if (entity.getTransform()) {
        const Vector3 d = FrameLightDirection(light);
        // A direction that is near zero or not finite leaves Forward in place, so the division is
        // by a usable length.
        if (d.lengthSquared() > 1e-6f && Math::finite(d))
            direction = d / d.length();
    }
    // A suppressed light still gets a record, with intensity 0, and still counts as a light.
    // Otherwise an intensity of 2 is written as about 6.2832; negative and non-finite values
    // become 0, and the cap of 1e8 applies before the factor of pi.
    float intensity = light.runtimeSuppressed ? 0.0f : light.intensity;
    // The renderer shows a white Lambert surface facing a light of intensity I at brightness I, where Cycles
    // shows it at I / pi: the baker gets pi I, so that baked light is as bright as the frame's.
    intensity = std::isfinite(intensity) && intensity >= 0.0f ? std::min(intensity, 1e8f) * Math::kPi : 0.0f;
    const float range = Math::clampFiniteOr(light.range, 10.0f, 0.001f, 1e6f);
    // For a sun the radius is an angle in degrees, so 0.5 becomes about 0.0087 radians, held
    // between 0.0001 and 0.5. For other types it is taken without conversion, with a floor of
    // 0.001.
    const float sourceRadius = type == 0
        ? Math::clampFiniteOr(light.sourceRadius * kDegreesToRadians, 0.00918f, 0.0001f, 0.5f)
        : Math::clampFiniteOr(light.sourceRadius, 0.001f, 0.001f, 1e6f);
    const float outer
        = Math::clampFiniteOr(light.spotAngle * kDegreesToRadians, 0.785398f, 0.001f, 3.1415927f);
    // A finite inner angle is held between 0 and outer before it is turned into smooth: outer 45
    // and inner 30 degrees give 1 - 0.5236 / 0.7854, about 0.333. Equal angles would give 0 and
    // are raised to 0.001; a non-finite inner angle ends up at about 0.2.
    const float innerRadians = light.innerSpotAngle * kDegreesToRadians;
    const float inner = std::isfinite(innerRadians) ? std::clamp(innerRadians, 0.0f, outer) : 0.8f * outer;
    const float smooth = std::clamp(1.0f - inner / std::max(outer, 0.001f), 0.001f, 1.0f);
    return json {
        {"name", entity.getName()},
        {"type", lightTypeName(type)},
        {"position", Vec3Json(BakeEntityWorldPosition(entity))},
        {"direction", Vec3Json(direction)},
        {"color", Vec3Json(light.color)},
        {"intensity", static_cast<double>(intensity)},
        {"intensityUnit", intensityUnitName(light.intensityUnit)},
        {"range", static_cast<double>(range)},
        {"sourceRadius", static_cast<double>(sourceRadius)},
        {"areaSize", Vec2Json(light.areaSize.x, light.areaSize.y)},
        {"spotAngle", static_cast<double>(outer)},
        {"spotSmooth", static_cast<double>(smooth)},
        {"castShadow", light.castsShadows},
        {"normalize", true},
    };
}

bool bakesLight(const Light& light)
{
    // Mobility 2 and type 5 are left out whatever the bake flag says.
    return light.contributeToStaticBake && light.mobility != 2 && static_cast<int32_t>(light.type) != 5;
}

} // namespace

std::vector<ExportRenderer> GatherStaticRenderers(Scene* scene)
{
    std::vector<ExportRenderer> renderers;
    if (!scene)
        return renderers;
    const auto& entities = scene->getEntities();
    renderers.reserve(entities.size());
    for (const auto& owned : entities) {
        Entity* entity = owned.get();
        if (!IsBakeEligibleEntity(entity) || entity->getComponent<SkinnedMeshRenderer>()
            || entity->getComponent<Decal>())
            continue;
        MeshRenderer* renderer = entity->getComponent<MeshRenderer>();
        if (!renderer)
            continue;
        const StaticLightingData& data = renderer->getStaticLighting();
        // A static renderer that contributes is kept with or without a lightmap. One that just
        // receives needs a lightmapIndex of 0 or more, so receiveGI with index -1 is left out.
        if (!data.staticGeometry || !(data.contributeGI || (data.receiveGI && data.lightmapIndex >= 0)))
            continue;
        const std::shared_ptr<Mesh>& mesh = renderer->getMesh();
        if (!mesh || mesh->vertices.empty() || mesh->indices.size() <= 2)
            continue;
        ExportRenderer record;
        record.entity = entity;
        record.renderer = renderer;
        record.mesh = mesh;
        if (const Transform* transform = entity->getTransform())
            record.world = transform->getWorldMatrix();
        record.normal = record.world.normalMatrix();
        renderers.push_back(std::move(record));
    }
    return renderers;
}

bool BuildDirectSceneContract(Scene* scene, const std::vector<ExportRenderer>& renderers, const fs::path& jobRoot,
    CyclesTargetMeshes& targets, CyclesTargetMaterialIds& targetMaterialIds, fs::path& contractPath,
    std::string& error, CyclesSceneContractCounts* counts)
{
    // Outputs are reset before the first check, so a failed call leaves no geometry from an
    // earlier one.
    targets.clear();
    targetMaterialIds.clear();
    contractPath = jobRoot / "scene_contract.json";
    error.clear();
    if (!scene) {
        error = "No scene was provided to Cycles";
        return false;
    }

    // The renderers' full material lists go in before any geometry, so ids follow renderer order
    // and include materials that no kept triangle uses. Filling the table later would make idsOf
    // below return 0 for them.
    MaterialTable table;
    for (const ExportRenderer& r : renderers)
        if (r.renderer)
            for (const auto& material : r.renderer->getMaterials())
                table.add(material);

    // First pass: receivers go to their atlas with lightmap UVs. Sections, when present, replace
    // the renderer-wide index, and each brings its own range, atlas and scale-offset. Each call
    // appends the mesh's whole vertex list, so two sections on one atlas store those vertices
    // twice.
    for (const ExportRenderer& r : renderers) {
        if (!r.renderer || !r.renderer->getStaticLighting().receiveGI)
            continue;
        const StaticLightingData& data = r.renderer->getStaticLighting();
        if (data.sections.empty()) {
            if (data.lightmapIndex >= 0)
                AppendRendererTriangles(r, targets[data.lightmapIndex], true, 0, kWholeIndexRange,
                    data.lightmapScaleOffset);
            continue;
        }
        for (const StaticLightingSection& section : data.sections)
            if (section.lightmapIndex >= 0 && section.indexCount != 0)
                AppendRendererTriangles(r, targets[section.lightmapIndex], true, section.indexStart,
                    section.indexCount, section.lightmapScaleOffset);
    }
    for (const auto& [index, mesh] : targets)
        targetMaterialIds[index] = table.idsOf(mesh);

    // Every renderer without an atlas shares the one "occluder_unmapped" group,
    // whatever negative index it carries: its payload names cannot tell them apart.
    std::map<int32_t, ExportMesh> groups;
    // Second pass: contributors go to occluder groups without lightmap UVs. A renderer that both
    // receives and contributes can land in both passes. std::max folds -1, -7 and other negative
    // indices into key -1.
    for (const ExportRenderer& r : renderers) {
        if (!r.renderer || !r.renderer->getStaticLighting().contributeGI)
            continue;
        const StaticLightingData& data = r.renderer->getStaticLighting();
        if (data.sections.empty()) {
            AppendRendererTriangles(r, groups[std::max(data.lightmapIndex, -1)], false);
            continue;
        }
        for (const StaticLightingSection& section : data.sections)
            if (section.lightmapIndex >= 0 && section.indexCount != 0)
                AppendRendererTriangles(r, groups[section.lightmapIndex], false, section.indexStart,
                    section.indexCount);
    }

    const SceneSettings& settings = scene->getSettings();
    json document {
        {"magic", "SOLVARIN_CYCLES_SCENE"},
        {"version", 3},
        {"coordinateSystem", "right_handed_y_up_world_space"},
        {"colorSpace", "linear_rec709"},
        {"lightEnergyModel", "cycles_normalized_flux_v2"},
        {"rangeFalloff", "inverse_square_smooth_cutoff_v1"},
        {"bakeEmissiveLighting", settings.staticLighting.bakeEmissiveLighting},
    };

    json materials = json::array();
    // BuildMaterialContract throws when a texture copy cannot be made, and the exception ends here
    // as error text. Records are pushed in table order, so a record's place in the array is its
    // material id.
    try {
        for (const auto& material : table.materials())
            materials.push_back(BuildMaterialContract(material, jobRoot));
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
    document["materials"] = std::move(materials);

    json occluders = json::array();
    for (const auto& [key, mesh] : groups) {
        // A group whose triangles were all dropped still holds vertices, but has nothing to
        // occlude with.
        if (mesh.indices.empty())
            continue;
        json record;
        if (!writeOccluder(jobRoot, key, mesh, table, record, error))
            return false;
        occluders.push_back(std::move(record));
    }
    // Counted before the move below empties the array.
    const uint32_t occluderCount = static_cast<uint32_t>(occluders.size());
    document["occluders"] = std::move(occluders);

    const SceneEnvironmentSettings& environment = settings.environment;
    float scale = environment.ambientIntensity * environment.indirectDiffuseIntensity;
    // std::max(NaN, 0.0f) would return NaN, because the comparison fails and the first argument is
    // kept, so NaN is caught first. Intensities of 0.5 and 2 give a scale of 1; a negative product
    // gives 0.
    scale = std::isnan(scale) ? 0.0f : std::max(scale, 0.0f);
    document["ambient"] = Vec3Json(environment.ambientColor * scale);

    json lights = json::array();
    for (const auto& owned : scene->getEntities()) {
        const Entity* entity = owned.get();
        if (!IsBakeEligibleEntity(entity))
            continue;
        const Light* light = entity->getComponent<Light>();
        if (light && bakesLight(*light))
            lights.push_back(lightRecord(*entity, *light));
    }
    const uint32_t lightCount = static_cast<uint32_t>(lights.size());
    document["lights"] = std::move(lights);

    // Names that are not UTF-8 make the JSON library throw; that is a write failure too.
    std::string text;
    try {
        // Object keys come out sorted, so equal content gives equal text and an equal file hash.
        text = document.dump(2);
    } catch (const std::exception&) {
        text.clear();
    }
    if (text.empty() || !WriteTextAtomically(contractPath, text)) {
        error = "Unable to write direct Cycles scene contract";
        return false;
    }
    if (counts) {
        // The absent material is included, so this is at least 1.
        counts->materials = static_cast<uint32_t>(table.materials().size());
        counts->occluders = occluderCount;
        counts->lights = lightCount;
    }
    return true;
}

bool WriteCyclesSceneContract(Scene* scene, const std::vector<ExportRenderer>& renderers, const fs::path& jobRoot,
    CyclesSceneContract& contract, std::string& error)
{
    contract = {};
    // The first thing a read-only project refuses: said here, not as a later write that finds no folder.
    if (std::string failed = CreateBakeFolders(jobRoot); !failed.empty()) {
        error = "Unable to create the Cycles bake folder " + failed;
        return false;
    }
    if (!BuildDirectSceneContract(scene, renderers, jobRoot, contract.targets, contract.targetMaterialIds,
            contract.path, error, &contract.counts))
        return false;
    // Read back from the file just written, so it has to follow a successful build. Occluder
    // payloads enter this hash through payloadHashes, and textures through their file names.
    contract.hash = FilePayloadHash(contract.path);
    for (const auto& [index, mesh] : contract.targets)
        contract.atlasTriangleCounts[index] = static_cast<uint32_t>(mesh.indices.size() / 3);
    return true;
}

} // namespace Solvarin
