// The GPU memory report: a request file in the temporary folder asks the frame for a JSON inventory of every
// GPU allocation the engine can name, written beside it.
#include "Rendering/Volumes/VolumeRenderPass.h"
#include "Rendering/Frame/GpuMemoryReport.h"

#include "Rendering/Frame/FrameContext.h"
#include "Rendering/Frame/FrameStages.h"
#include "Rendering/Frame/Uploads/FrameUploads.h"
#include "Rendering/Frame/Extensions/SortedTransparency.h"
#include "Rendering/Frame/MainPass/WaterStage.h"

#include "Core/Files/AtomicFile.h"
#include "Core/Log.h"
#include "Core/SteadyClock.h"
#include "Core/Time.h"
#include "Rendering/ClusteredLightingPass.h"
#include "Rendering/DebugRenderer.h"
#include "Rendering/Environment/EnvironmentStage.h"
#include "Rendering/Frame/FrameDriver.h"
#include "Rendering/GPU/Buffer.h"
#include "Rendering/GPU/Device.h"
#include "Rendering/GPU/Texture.h"
#include "Rendering/Lightmaps/StaticLightingStage.h"
#include "Rendering/Materials/Material.h"
#include "Rendering/Materials/MaterialTextureVisitor.h"
#include "Rendering/Memory/GpuMemoryDiagnostics.h"
#include "Rendering/Memory/GpuMemorySnapshot.h"
#include "Rendering/Water/OceanSimulation.h"
#include "Rendering/Meshes/Mesh.h"
#include "Rendering/Passes/WaterPass.h"
#include "Rendering/Pipelines/RendererPipelines.h"
#include "Rendering/Renderer.h"
#include "Rendering/RendererInternal.h"
#include "Rendering/RendererQuality.h"
#include "Rendering/Shadows/ShadowRenderPass.h"
#include "Rendering/Textures/Texture2D.h"
#include "Rendering/Textures/TextureLoaderDiagnostics.h"
#include "Rendering/Textures/TextureResidencyDiagnostics.h"
#include "Rendering/Textures/TextureStreaming.h"
#include "Rendering/Upscaling/TemporalUpscaler.h"
#include "Rendering/Upscaling/TemporalUpscalerCache.h"
#include "Scene/Components/Effects/Decal.h"
#include "Scene/Components/Meshes/InstancedMeshRenderer.h"
#include "Scene/Components/Meshes/MeshRenderer.h"
#include "Scene/Components/Meshes/ModelMeshReference.h"
#include "Scene/Components/Meshes/SkinnedMeshRenderer.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

namespace Solvarin {
namespace {

using Json = nlohmann::json;

// Copied unchanged into the report as "metalfx_allocation_note", so that a reader does not look
// for scaler memory in the categories.
constexpr const char* kMetalFXAllocationNote = "Opaque scaler histories/scratch are in device allocation "
                                               "total; MetalFX exposes no allocation inventory, so "
                                               "their bytes are not guessed into accounted categories.";

// Written as the report's "limitations" array, in this order. The entries describe how the
// collection below behaves, such as the first visitor owning the category, so a change to that
// behaviour has to be matched here.
constexpr const char* kLimitations[] = {
    "Allocation bytes, not physical residency, process footprint or texture file sizes.",
    "First visitor owns the category; shared handles, texture views and heap storage count once.",
    "Unattributed bytes may include MetalFX internals, drawable backing, driver/pipeline storage, IBL "
    "temporaries "
    "and older in-flight retirements. UI and live Mesh buffers are inventoried explicitly.",
    "Texture residency workers and GPU completions can change device allocations during this snapshot; "
    "inspect "
    "before/after and accounted_excess_bytes.",
    "Visible candidates use activity, component flags, portal visibility and camera frustum; HLOD/occlusion "
    "and "
    "executed-draw survival are not proven.",
    "Scene references, renderer globals, lighting cache holders and loader completions are observed; other "
    "shared_ptr holders are not exhaustively tracked. No observed user does not prove a leak or safe "
    "reclamation.",
    "Texture objects and native allocations are sampled under separate locks. Concurrent worker additions "
    "may "
    "appear as unregistered references.",
    "Inactive entities are absent from portal membership evaluation, but participate in material residency "
    "with "
    "256 tails and explicit prewarm leases; no cell assignment is guessed.",
    "A requested snapshot may hitch one frame; do not include that frame in timing comparisons.",
};

// The process id keeps two running instances apart. Process 4321 gets "solvarin-gpu-memory-4321"
// in the folder; takeSnapshotRequest appends ".request" for the file it looks for and ".json" for
// the report it answers with.
std::string reportBase(const std::filesystem::path& folder)
{
    return (folder / ("solvarin-gpu-memory-" + std::to_string(::getpid()))).string();
}

// A missing key, a value that is not a boolean and a record that is not an object count as false,
// so callers may ask before a record has been filled.
bool jsonFlag(const Json& object, const char* key)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_boolean() && it->get<bool>();
}

/// A camera frustum plane: normal and distance.
struct Plane {
    double x = 0, y = 0, z = 0, d = 0;
};

// Reads the planes that the frame recorded under "camera_frustum", as arrays of four numbers.
// Entries of another shape are skipped. An empty result means that no frustum test can be made,
// and componentReference reports it that way instead of calling the box visible.
std::vector<Plane> frustumPlanes(const GpuMemoryDiagnostics* diagnostics)
{
    std::vector<Plane> planes;
    if (!diagnostics)
        return planes;
    const auto frustum = diagnostics->residencyContext.find("camera_frustum");
    if (frustum == diagnostics->residencyContext.end() || !frustum->is_array())
        return planes;
    for (const Json& plane : *frustum) {
        if (!plane.is_array() || plane.size() != 4
            || !std::all_of(plane.begin(), plane.end(), [](const Json& v) { return v.is_number(); }))
            continue;
        planes.push_back(
            {plane[0].get<double>(), plane[1].get<double>(), plane[2].get<double>(), plane[3].get<double>()});
    }
    return planes;
}

// Tests the box's centre and half size against the planes, whose normals point into the frustum.
// For the plane (1, 0, 0, -5), a box from x 0 to 4 has centre 2 and half size 2: its distance -3
// is below -2, so it is outside. A box from 0 to 6 has distance -2 against -3 and stays. A box
// outside near a frustum corner can still pass, since the planes are tested one by one.
bool boxIntersects(const std::vector<Plane>& planes, const Math::Vector3& min, const Math::Vector3& max)
{
    const double cx = (min.x + max.x) * 0.5, cy = (min.y + max.y) * 0.5, cz = (min.z + max.z) * 0.5;
    const double ex = (max.x - min.x) * 0.5, ey = (max.y - min.y) * 0.5, ez = (max.z - min.z) * 0.5;
    // With no planes the loop rejects nothing and the box passes, so the caller has to check for
    // planes first.
    for (const Plane& p : planes) {
        const double distance = p.x * cx + p.y * cy + p.z * cz + p.d;
        if (distance < -(std::abs(p.x) * ex + std::abs(p.y) * ey + std::abs(p.z) * ez))
            return false;
    }
    return true;
}

Json vectorJson(const Math::Vector3& v)
{
    return Json::array({v.x, v.y, v.z});
}

/// What the scene walk shares between the entities it visits.
struct SceneWalk {
    GpuMemorySnapshot& snapshot;
    const GpuMemoryDiagnostics* diagnostics = nullptr;
    std::vector<Plane> planes;
    // Entity records by UUID string. They start as a copy of the frame's diagnostics, are
    // completed during the walk and end as the "scene_entities" section.
    Json entities = Json::object();
    // Unscaled time in seconds, on the same clock as the lease ends it is subtracted from.
    float now = 0.0f;
    // Prewarm lease ends by entity UUID; null unless the leases belong to the scene being
    // reported.
    const std::unordered_map<std::string, float>* leases = nullptr;
};

// A MeshRenderer counts only once it has a render mesh, while the other three components count by
// being present. The answer decides whether the entity is reported as visited by the material
// residency loop.
bool hasRenderingComponent(const Entity& entity)
{
    const auto* meshRenderer = entity.getComponent<MeshRenderer>();
    return (meshRenderer && meshRenderer->getRenderMesh()) || entity.getComponent<SkinnedMeshRenderer>()
        || entity.getComponent<InstancedMeshRenderer>() || entity.getComponent<Decal>();
}

/// The nearest entity, from this one up its parents, whose model reference names a source.
const ModelMeshReference* sourceModelOf(const Entity& entity)
{
    // The search begins at the entity itself, so its own reference wins over a parent's. A
    // reference with neither path nor GUID is passed over and the search goes on upwards.
    for (const Entity* e = &entity; e; e = e->getParent()) {
        const auto* reference = e->getComponent<ModelMeshReference>();
        if (reference && (!reference->sourcePath.empty() || !reference->sourceGuid.empty()))
            return reference;
    }
    return nullptr;
}

/// Completes an entity's record with what the scene itself says.
void completeEntityRecord(SceneWalk& walk, const Entity& entity, Json& record)
{
    // An entity without diagnostics arrives as a null value, just created by the lookup in
    // reportEntity. It must be an object before keys are written.
    if (!record.is_object())
        record = Json::object();
    record["uuid"] = entity.getUUIDString();
    record["name"] = entity.getName();
    record["active_self"] = entity.isActive();
    record["active_hierarchy"] = entity.isActiveInHierarchy();
    // Read before it is written back: a missing or malformed value becomes a plain false in the
    // report.
    const bool evaluated = jsonFlag(record, "membership_evaluated");
    record["membership_evaluated"] = evaluated;
    // Stands when portal membership was not evaluated for the entity, for example when the report
    // was made without diagnostics. The cell flags are then not consulted at all.
    const char* reason = "membership_not_evaluated";
    if (evaluated) {
        const auto streaming = record.find("all_memberships_allow_streaming");
        // Being outside the cells is tested first. For an entity inside one, streaming counts as
        // disabled only on an explicit false: with "all_memberships_allow_streaming" absent, the
        // reason is "cell_streaming_enabled".
        reason = !jsonFlag(record, "belongs_to_any_cell") ? "outside_all_cells"
            : streaming != record.end() && streaming->is_boolean() && !streaming->get<bool>()
            ? "cell_stream_resources_disabled"
            : "cell_streaming_enabled";
    }
    record["portal_management_reason"] = reason;
    float remaining = 0.0f;
    if (walk.leases) {
        const auto lease = walk.leases->find(entity.getUUIDString());
        // A lease ending at 12.5 with the clock at 10 leaves 2.5 seconds. One that ended at 8
        // gives 0 instead of a negative time, the same as having no lease.
        if (lease != walk.leases->end())
            remaining = std::max(lease->second - walk.now, 0.0f);
    }
    record["prewarm_remaining_seconds"] = remaining;
    // Starts the list empty, whatever the diagnostics held; reportMaterial appends to it later and
    // relies on the array being there.
    record["materials"] = Json::array();
    const Entity* parent = entity.getParent();
    record["parent_uuid"] = parent ? parent->getUUIDString() : std::string();
    if (const ModelMeshReference* source = sourceModelOf(entity)) {
        record["source_model"] = source->sourcePath;
        record["source_guid"] = source->sourceGuid;
    }
    const bool rendering = hasRenderingComponent(entity);
    // While quality settings preload, the residency loop is suspended and makes no decisions for
    // materials, so the entity must not be reported as visited.
    const bool suspended = walk.diagnostics
        && jsonFlag(walk.diagnostics->residencyContext, "material_residency_suspended_for_quality_preload");
    record["material_residency_loop_visited"] = walk.diagnostics && rendering && !suspended;
    // The first matching case wins, from the widest cause to the narrowest: no diagnostics, then
    // suspension, then no rendering component, then activity. An inactive renderer during a
    // preload is therefore reported as "quality_preload_in_progress", not as an inactive tail.
    record["residency_coverage"] = !walk.diagnostics ? "decision_context_unavailable"
        : suspended                                  ? "quality_preload_in_progress"
        : !rendering                                 ? "component_without_textures"
        : entity.isActiveInHierarchy()               ? "evaluated"
                                                     : "evaluated_inactive_tail";
}

/// The reference every report of one rendering component starts from.
Json componentReference(SceneWalk& walk, const Entity& entity, const Json& record, const char* component,
    bool enabled, bool cameraVisible, const Math::Vector3* boundsMin, const Math::Vector3* boundsMax)
{
    const bool active = entity.isActiveInHierarchy();
    // These flags come from the entity's diagnostics and are false when it has none, so
    // completeEntityRecord must have made the record an object before this runs.
    const bool portalHidden = jsonFlag(record, "portal_hidden_after_grace");
    const bool streamingManaged = jsonFlag(record, "streaming_managed");
    // Both bounds are given or neither is, which is why testing the minimum is enough before the
    // maximum is dereferenced. Without bounds or planes the intersection stays false and
    // "frustum_test_available" tells the reader why.
    const bool frustumAvailable = boundsMin && !walk.planes.empty();
    const bool intersects = frustumAvailable && boxIntersects(walk.planes, *boundsMin, *boundsMax);
    // Needs a frustum test that was made and passed. InstancedMeshRenderer and Decal references
    // come without bounds, so they are not marked as candidates even when they are on screen.
    const bool visibleCandidate = walk.diagnostics && enabled && active && cameraVisible && frustumAvailable
        && intersects && !portalHidden;
    // Marks textures kept loaded for a renderer that is hidden behind portals but not up for
    // eviction. Skinned renderers are left out. For material textures, reportMaterial replaces
    // this value with the answer from the texture's own policy.
    const bool warmPreload = enabled && active && streamingManaged
        && std::string(component) != "SkinnedMeshRenderer" && portalHidden
        && !jsonFlag(record, "eviction_candidate");
    Json reference = {{"kind", "scene_component"}, {"entity_uuid", entity.getUUIDString()},
        {"entity_name", entity.getName()}, {"source_model", record.value("source_model", std::string())},
        {"component", component}, {"active", active}, {"enabled", enabled},
        {"camera_visible_flag", cameraVisible}, {"portal_hidden", portalHidden},
        {"streaming_managed", streamingManaged},
        {"residency_coverage", record.value("residency_coverage", Json())},
        {"portal_management_reason", record.value("portal_management_reason", Json())},
        {"frustum_test_available", frustumAvailable}, {"frustum_intersects", intersects},
        {"visible_candidate", visibleCandidate}, {"warm_preload", warmPreload}};
    // Left out for a component without a mesh, so absent bounds are not mistaken for a box at the
    // origin.
    if (boundsMin) {
        reference["bounds_min"] = vectorJson(*boundsMin);
        reference["bounds_max"] = vectorJson(*boundsMax);
    }
    return reference;
}

/// Whether the texture's residency policy has a user matching this reference, and whether one of those keeps
/// it warm as a hidden mip tail.
std::pair<bool, bool> matchingUsers(const GpuMemoryDiagnostics* diagnostics, const Texture2D& texture,
    const Json& reference, const char* slot)
{
    if (!diagnostics)
        return {false, false};
    // Policies are keyed by the identity of the Texture2D object, as FoldResidencyDiagnostics
    // stored them. A texture without a policy, or with one that lists no users, yields false for
    // both answers.
    const auto policy = diagnostics->texturePolicies.find(GpuMemorySnapshot::identityOf(&texture));
    if (policy == diagnostics->texturePolicies.end() || !policy->second.contains("users"))
        return {false, false};
    bool evaluated = false, warm = false;
    for (const Json& user : policy->second["users"]) {
        // The entity, the slot and the component must agree. A texture used as two slots of one
        // material, or by two components of one entity, therefore gets a separate answer for each
        // use.
        if (!user.is_object() || user.value("entity_uuid", Json()) != reference["entity_uuid"]
            || user.value("slot", Json()) != slot
            || user.value("component", Json()) != reference["component"])
            continue;
        evaluated = true;
        // Warm needs an explicit "can_unload" of false together with the hidden mip tail reason; a
        // missing flag does not count. One such user among several matches is enough.
        const auto canUnload = user.find("can_unload");
        if (canUnload != user.end() && canUnload->is_boolean() && !canUnload->get<bool>()
            && user.value("reason", std::string()) == "hidden_mip_tail")
            warm = true;
    }
    return {evaluated, warm};
}

// The reference is taken by value, so the material's keys stay out of the caller's copy and do not
// leak into the next material. Null materials are skipped but keep their place: for A, null, B the
// reported indices are 0 and 2.
void reportMaterial(SceneWalk& walk, const Material* material, uint32_t index, Json reference, Json& record)
{
    if (!material)
        return;
    const uint64_t identity = GpuMemorySnapshot::identityOf(material);
    reference["material_identity"] = identity;
    reference["material_name"] = material->name;
    reference["material_index"] = index;
    // The entity's record gets this short entry, while the full reference goes to the textures
    // below. Textures and entities can be matched through the material identity.
    record["materials"].push_back({{"component", reference["component"]}, {"index", index},
        {"identity", identity}, {"name", material->name}});
    // Runs once per texture use of the material. Each use gets its own copy of the reference,
    // because the slot and the two residency answers differ between them.
    VisitMaterialPortalTextures(material, [&](const PortalTextureUse& use) {
        Json slotReference = reference;
        const auto [evaluated, warm] = matchingUsers(walk.diagnostics, *use.texture, reference, use.slot);
        slotReference["slot"] = use.slot;
        // Overwrites the component's estimate with what the residency policy recorded for this
        // very use.
        slotReference["warm_preload"] = warm;
        slotReference["residency_evaluated_for_this_reference"] = evaluated;
        walk.snapshot.referenceTextureObject(
            GpuMemorySnapshot::identityOf(use.texture.get()), std::move(slotReference));
    });
}

// The three buffers share one reference text. The CPU counts are the sizes of the mesh's vertex
// and index arrays at this moment and may differ from what the GPU buffers were made for.
void reportComponentMesh(SceneWalk& walk, const Mesh* mesh, Json reference)
{
    if (!mesh)
        return;
    reference["mesh_identity"] = GpuMemorySnapshot::identityOf(mesh);
    reference["mesh_name"] = mesh->name;
    reference["cpu_vertex_count"] = mesh->vertices.size();
    reference["cpu_index_count"] = mesh->indices.size();
    walk.snapshot.referenceBuffer(mesh->vertexBuffer.get(), reference);
    walk.snapshot.referenceBuffer(mesh->indexBuffer.get(), reference);
    // The reference is moved here, so this has to stay the last use.
    walk.snapshot.referenceBuffer(mesh->skinWeightBuffer.get(), std::move(reference));
}

// For textures held directly by a component instead of a material. The caller's reference is
// copied, so the slot names of successive calls do not mix.
void reportSlotTexture(
    SceneWalk& walk, const std::shared_ptr<Texture2D>& texture, const char* slot, Json reference)
{
    if (!texture)
        return;
    reference["slot"] = slot;
    walk.snapshot.referenceTextureObject(GpuMemorySnapshot::identityOf(texture.get()), std::move(reference));
}

/// Step 23 for one entity: its record, then a reference per rendering component.
void reportEntity(SceneWalk& walk, const Entity& entity)
{
    // Finds the diagnostics record or creates an empty one. The record is completed first, because
    // the component references below read the source model, the portal state and the residency
    // coverage from it.
    Json& record = walk.entities[entity.getUUIDString()];
    completeEntityRecord(walk, entity, record);
    if (const auto* renderer = entity.getComponent<MeshRenderer>()) {
        const std::shared_ptr<Mesh>& renderMesh = renderer->getRenderMesh();
        Math::Vector3 min, max;
        // Bounds are asked for only with a render mesh; otherwise null pointers are passed on and
        // the uninitialised use of min and max is avoided.
        if (renderMesh)
            renderer->getWorldBounds(min, max);
        const Json reference = componentReference(walk, entity, record, "MeshRenderer", renderer->isEnabled(),
            renderer->isVisibleInCamera(), renderMesh ? &min : nullptr, renderMesh ? &max : nullptr);
        const auto& materials = renderer->getMaterials();
        for (uint32_t i = 0; i < materials.size(); ++i)
            reportMaterial(walk, materials[i].get(), i, reference, record);
        // The assigned mesh and the one being rendered can be different objects. The second is
        // reported only when it differs, so one mesh does not get the same reference twice.
        reportComponentMesh(walk, renderer->getMesh().get(), reference);
        if (renderMesh != renderer->getMesh())
            reportComponentMesh(walk, renderMesh.get(), reference);
    }
    if (const auto* skinned = entity.getComponent<SkinnedMeshRenderer>()) {
        Math::Vector3 min, max;
        if (skinned->mesh)
            skinned->getWorldBounds(min, max);
        // No camera flag is read from this component, so true is passed and visibility rests on
        // activity, portals and the frustum.
        const Json reference = componentReference(walk, entity, record, "SkinnedMeshRenderer",
            skinned->isEnabled(), true, skinned->mesh ? &min : nullptr, skinned->mesh ? &max : nullptr);
        for (uint32_t i = 0; i < skinned->materials.size(); ++i)
            reportMaterial(walk, skinned->materials[i].get(), i, reference, record);
        reportComponentMesh(walk, skinned->mesh.get(), reference);
    }
    if (const auto* instanced = entity.getComponent<InstancedMeshRenderer>()) {
        // No bounds are passed: the instances have no common box here, so the report says that no
        // frustum test was available.
        Json reference = componentReference(
            walk, entity, record, "InstancedMeshRenderer", instanced->isEnabled(), true, nullptr, nullptr);
        reference["instance_count"] = instanced->getInstances().size();
        reference["portal_managed_component"] = true;
        const auto& materials = instanced->getMaterials();
        for (uint32_t i = 0; i < materials.size(); ++i)
            reportMaterial(walk, materials[i].get(), i, reference, record);
        reportComponentMesh(walk, instanced->getMesh().get(), reference);
        const auto& batches = instanced->getStaticBatches();
        // A static batch has its own mesh and a single material, hence material index 0;
        // "batch_index" tells the batches apart. For a component of 100 instances split 60 and 40,
        // the batch references say 60 and 40 in place of 100.
        for (size_t i = 0; i < batches.size(); ++i) {
            Json batchReference = reference;
            batchReference["batch_index"] = i;
            batchReference["instance_count"] = batches[i].instances.size();
            reportMaterial(walk, batches[i].material.get(), 0, batchReference, record);
            reportComponentMesh(walk, batches[i].mesh.get(), batchReference);
        }
    }
    if (const auto* decal = entity.getComponent<Decal>()) {
        // A decal has no camera flag to read, so its opacity stands in: at 0.0001 or below it is
        // reported as not visible to the camera.
        Json reference = componentReference(
            walk, entity, record, "Decal", decal->isEnabled(), decal->opacity > 0.0001f, nullptr, nullptr);
        // Set before the four slots copy the reference, so it replaces the component's estimate
        // for all of them. Decal textures are not looked up in the residency policies here.
        reference["warm_preload"] = false;
        reportSlotTexture(walk, decal->albedoTexture, "Albedo", reference);
        reportSlotTexture(walk, decal->normalTexture, "Normal", reference);
        reportSlotTexture(walk, decal->ormTexture, "ORM", reference);
        reportSlotTexture(walk, decal->maskTexture, "Mask", reference);
    }
}

/// A mesh's three buffers under "mesh_buffers".
void listMesh(GpuMemorySnapshot& snapshot, const Mesh* mesh)
{
    // Callers pass meshes without testing them; a null one adds nothing.
    if (!mesh)
        return;
    snapshot.buffer(mesh->vertexBuffer.get(), "mesh_buffers", mesh->name + " vertices");
    snapshot.buffer(mesh->indexBuffer.get(), "mesh_buffers", mesh->name + " indices");
    snapshot.buffer(mesh->skinWeightBuffer.get(), "mesh_buffers", mesh->name + " skin weights");
}

// Goes through the entities without testing activity, since the buffers of an inactive entity
// occupy memory too. A mesh shared by several renderers is visited repeatedly, but its buffers
// count once in the snapshot.
void listSceneMeshes(GpuMemorySnapshot& snapshot, const Scene& scene)
{
    for (const auto& owned : scene.getEntities()) {
        const Entity& entity = *owned;
        if (const auto* renderer = entity.getComponent<MeshRenderer>()) {
            listMesh(snapshot, renderer->getMesh().get());
            listMesh(snapshot, renderer->getRenderMesh().get());
        }
        if (const auto* skinned = entity.getComponent<SkinnedMeshRenderer>())
            listMesh(snapshot, skinned->mesh.get());
        if (const auto* instanced = entity.getComponent<InstancedMeshRenderer>()) {
            listMesh(snapshot, instanced->getMesh().get());
            for (const auto& batch : instanced->getStaticBatches())
                listMesh(snapshot, batch.mesh.get());
        }
    }
}

// Describes a scaler by its identity and sizes, not its bytes. A null scaler is reported as
// inactive even when no scaler is active, where comparing two null pointers alone would call it
// active.
Json scalerRecord(const TemporalUpscalerCache::MetalFXScalerVariant& variant, const TemporalUpscaler* active)
{
    return {{"identity", GpuMemorySnapshot::identityOf(variant.scaler.get())},
        {"input_width", variant.inputWidth}, {"input_height", variant.inputHeight},
        {"output_width", variant.outputWidth}, {"output_height", variant.outputHeight},
        {"color_format", variant.colorFormat}, {"active", variant.scaler && variant.scaler.get() == active}};
}

// The keys are the names readers of the report look up and differ from the fields in places:
// "gpuFrameTime" holds gpuFrameTimeMs, so the times are in milliseconds although the keys do not
// say so.
Json renderStatsJson(const RenderStats& s)
{
    return {{"drawCalls", s.drawCalls}, {"triangles", s.triangles}, {"opaqueDrawCalls", s.opaqueDrawCalls},
        {"opaqueTriangles", s.opaqueTriangles}, {"transparentDrawCalls", s.transparentDrawCalls},
        {"transparentTriangles", s.transparentTriangles}, {"skinnedDrawCalls", s.skinnedDrawCalls},
        {"skinnedTriangles", s.skinnedTriangles}, {"cutoutDrawCalls", s.cutoutDrawCalls},
        {"cutoutTriangles", s.cutoutTriangles}, {"foliageDrawCalls", s.foliageDrawCalls},
        {"foliageTriangles", s.foliageTriangles}, {"shadowDrawCalls", s.shadowDrawCalls},
        {"shadowTriangles", s.shadowTriangles}, {"shadowCutoutDrawCalls", s.shadowCutoutDrawCalls},
        {"shadowCutoutTriangles", s.shadowCutoutTriangles}, {"prepassDrawCalls", s.prepassDrawCalls},
        {"prepassTriangles", s.prepassTriangles}, {"instanceInput", s.instanceInput},
        {"instanceVisible", s.instanceVisible}, {"portalEvictedTextures", s.portalEvictedTextures},
        {"portalTailTextures", 0}, {"pendingTextureResidency", s.pendingTextureResidency},
        {"gpuFrameTime", s.gpuFrameTimeMs}, {"setupTime", s.setupMs}, {"shadowTime", s.shadowMs},
        {"prepassTime", s.prepassMs}, {"ssaoTime", s.ssaoMs}, {"mainTime", s.mainMs},
        {"hzbCullingTime", s.hzbCullingMs}, {"gpuTimingFrameCounter", s.gpuTimingFrameCounter},
        {"timing_note",
            "GPU timings can belong to gpuTimingFrameCounter; snapshot collection hitches are excluded from "
            "performance conclusions."}};
}

} // namespace

// Merges by key instead of replacing whole records: with portal keys on an entity and residency
// keys for the same UUID, the result has both, and where a key exists on both sides the residency
// value wins. The residency data is taken by value and its contents are moved out.
void FoldResidencyDiagnostics(GpuMemoryDiagnostics& diagnostics, TextureResidencyDiagnostics residency)
{
    // Residency writes its context after portal visibility and its entity keys beside the membership keys.
    for (auto& [key, value] : residency.context.items())
        diagnostics.residencyContext[key] = std::move(value);
    for (auto& [uuid, record] : residency.entities.items()) {
        Json& merged = diagnostics.entities[uuid];
        // Covers an entity that portal visibility did not record; the lookup has just created a
        // null value for it.
        if (!merged.is_object())
            merged = Json::object();
        if (record.is_object())
            for (auto& [key, value] : record.items())
                merged[key] = std::move(value);
    }
    // Changes the key from the texture pointer to its identity, the form that matchingUsers and
    // buildGpuMemoryReport look up.
    for (auto& [texture, policy] : residency.texturePolicies)
        diagnostics.texturePolicies[GpuMemorySnapshot::identityOf(texture)] = std::move(policy);
}

GpuMemoryReport& Renderer::gpuMemoryReport()
{
    return m_gpuMemory.get();
}

GpuMemoryReport::GpuMemoryReport(Renderer& renderer)
    : m_renderer(renderer)
{
}

// One reporter per slot: setting it again replaces the previous one, and an empty function clears
// the slot. Whatever a reporter captures must stay valid for as long as it is set.
void GpuMemoryReport::setReporter(ReporterSlot slot, Reporter reporter)
{
    m_reporters[static_cast<size_t>(slot) % m_reporters.size()] = std::move(reporter);
}

// Runs the reporters in slot order. Where two of them name the same allocation, the earlier slot
// decides its category.
void GpuMemoryReport::runReporters(GpuMemorySnapshot& snapshot) const
{
    for (const Reporter& reporter : m_reporters) {
        if (reporter)
            reporter(snapshot);
    }
}

std::string GpuMemoryReport::takeSnapshotRequest()
{
    return takeSnapshotRequest(steadySeconds());
}

// Returns the path to write the report to, or an empty string when there is nothing to do. The
// time is a parameter, so the polling can be driven by a clock of the caller's choice.
std::string GpuMemoryReport::takeSnapshotRequest(double nowSeconds)
{
    if (nowSeconds < m_nextPollSeconds)
        return {};
    // Set before the folder is looked at, so a failed look also waits a second. After a poll at
    // 10.0, a call at 10.5 returns at once and one at 11.0 looks again. This keeps file system
    // calls out of most frames.
    m_nextPollSeconds = nowSeconds + 1.0;
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::temp_directory_path(ec);
    if (ec)
        return {};
    const std::string base = reportBase(folder);
    const std::filesystem::path request = base + ".request";
    // A folder at the request path is not a request; removing an empty one would take it as one.
    const std::filesystem::file_status status = std::filesystem::symlink_status(request, ec);
    if (ec || !std::filesystem::exists(status) || std::filesystem::is_directory(status))
        return {};
    // Removing the file is what takes the request, so one request gives one report. If it cannot
    // be removed, no report is made; otherwise the same request would cause a snapshot at every
    // poll.
    if (!std::filesystem::remove(request, ec) || ec)
        return {};
    return base + ".json";
}

// Assigns the path on each call, so a path left from an earlier frame is cleared. The diagnostics
// are allocated only for a requested frame; they must exist before the stages that fill them and
// stay until writeRequestedGpuMemoryReport has read them.
void RendererFrameStages::takeGpuMemoryRequest(Renderer& self, FrameContext& frame)
{
    frame.gpuMemoryReportPath = self.gpuMemoryReport().takeSnapshotRequest();
    if (frame.gpuMemoryReportPath.empty())
        return;
    frame.gpuMemoryDiagnostics = std::make_unique<GpuMemoryDiagnostics>();
}

void RendererFrameStages::writeRequestedGpuMemoryReport(Renderer& self, FrameContext& frame)
{
    if (frame.gpuMemoryReportPath.empty())
        return;
    const std::string& path = frame.gpuMemoryReportPath;
    if (!self.gpuMemoryReport().dumpSnapshot(frame.scene, path, frame.gpuMemoryDiagnostics.get()))
        Log::write(LogLevel::Error, "[GpuMemory] Failed to write snapshot: " + path);
}

// The scene and the diagnostics may be null; the report then lacks the parts that come from them.
// False means that nothing was reported: there was no device, the path was empty or the write
// failed.
bool GpuMemoryReport::dumpSnapshot(
    Scene* scene, const std::string& path, const GpuMemoryDiagnostics* diagnostics)
{
    // buildGpuMemoryReport uses the device from its first line on and does not test it.
    if (!m_renderer.getDevice() || path.empty())
        return false;
    const auto start = std::chrono::steady_clock::now();
    uint64_t after = 0;
    Json report = RendererFrameStages::buildGpuMemoryReport(m_renderer, scene, diagnostics, after);
    const uint64_t accounted = report["accounted_allocated_bytes"].get<uint64_t>();
    // Both values are unsigned, and the accounted sum can exceed the device total when allocations
    // change during the snapshot, so the difference stops at zero instead of wrapping round.
    const uint64_t unattributed = after > accounted ? after - accounted : 0;
    // Taken before the text is made and written, since the value is part of that text. It covers
    // the collection, not the serialisation or the file write.
    report["snapshot_cpu_ms"]
        = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();

    // The name is predictable and the folder shared: the temporary is created exclusively and never through
    // a link, and removed again on any failure.
    AtomicFile::Options options;
    options.temporary = path + ".tmp";
    // Read and write for the owner alone; the report names scenes, entities and asset paths, and
    // the folder is shared.
    options.mode = 0600;
    options.syncFile = false;
    const std::string text = report.dump(2) + "\n";
    AtomicFile::Failure failure;
    if (!AtomicFile::write(
            path, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()), options, &failure))
        return false;
    // The shifts cut bytes down to whole MiB, one value at a time, so the printed numbers need not
    // add up: 10.5 allocated with 4.6 accounted prints 10, 4 and 5.
    Log::write(LogLevel::Error,
        "[GpuMemory] snapshot=" + path + " allocatedMiB=" + std::to_string(after >> 20) + " accountedMiB="
            + std::to_string(accounted >> 20) + " residualMiB=" + std::to_string(unattributed >> 20));
    return true;
}

// Works in an order that matters. Allocations are listed first, by their most specific owner,
// since the first visitor decides the category; then the scene walk adds who refers to them; then
// come the diagnostics sections, the loader and the retired resources; last, the totals are worked
// out. The device must exist. The device's size after the collection goes back through
// deviceAfter, for dumpSnapshot to log.
nlohmann::json RendererFrameStages::buildGpuMemoryReport(
    Renderer& self, Scene* scene, const GpuMemoryDiagnostics* diagnostics, uint64_t& deviceAfter)
{
    const uint64_t before = self.m_device->currentAllocatedSize();
    GpuMemorySnapshot snapshot(self.m_device.get());
    // The loop below reads the pools' records, so the live targets are stored into the current
    // pool's record first; otherwise that pool could be listed with outdated textures.
    self.m_targets.storeLive(self.m_targets.record(self.m_targets.current()));

    static constexpr std::pair<RenderTargetPool, const char*> kPools[]
        = {{RenderTargetPool::Scene, "scene"}, {RenderTargetPool::Game, "game"},
            {RenderTargetPool::Preview, "preview"}, {RenderTargetPool::Sensor, "sensor"}};
    // Lists all four pools, not just the one being rendered, because the others keep their targets
    // allocated. The pool is part of the category, as in "render_targets/game", so their totals
    // can be compared.
    for (const auto& [pool, poolName] : kPools) {
        const RenderTargetState& t = self.m_targets.record(pool);
        const std::string category = std::string("render_targets/") + poolName;
        const std::pair<const char*, const Renderer::TextureRef*> roles[]
            = {{"depthTexture", &t.depthTexture}, {"msaaDepthTexture", &t.msaaDepthTexture},
                {"hzbTexture", &t.hzbTexture}, {"normalTexture", &t.normalTexture},
                {"ssaoTexture", &t.ssaoTexture}, {"ssaoBlurTexture", &t.ssaoBlurTexture},
                {"ssrTexture", &t.ssrTexture}, {"ssrTemporalTexture", &t.ssrTemporalTexture},
                {"ssrHistoryTexture", &t.ssrHistoryTexture}, {"velocityTexture", &t.velocityTexture},
                {"dofTexture", &t.dofTexture}, {"fogTexture", &t.fogTexture},
                {"fogVolumeTexture", &t.fogVolumeTexture},
                {"fogVolumeHistoryTexture", &t.fogVolumeHistoryTexture},
                {"fogScatteringTexture", &t.fogScatteringTexture}, {"postColorTexture", &t.postColorTexture},
                {"decalAlbedoTexture", &t.decalAlbedoTexture}, {"decalNormalTexture", &t.decalNormalTexture},
                {"decalOrmTexture", &t.decalOrmTexture}, {"motionBlurTexture", &t.motionBlurTexture},
                {"metalFXOutputTexture", &t.metalFXOutputTexture}, {"colorTexture", &t.colorTexture},
                {"msaaColorTexture", &t.msaaColorTexture}};
        for (const auto& [role, texture] : roles)
            snapshot.texture(texture->get(), category, role);
        // The bloom chain varies in length, so its levels are named by index instead of standing
        // in the table above.
        for (size_t i = 0; i < t.bloomMipTextures.size(); ++i)
            snapshot.texture(t.bloomMipTextures[i].get(), category, "Bloom " + std::to_string(i));
    }
    // Water textures are not kept per pool and go under "render_targets/shared". The wake and the
    // ocean may not exist, hence the two null tests that follow.
    const WaterStage& water = self.waterStage();
    snapshot.texture(water.getDepthCopyTexture().get(), "render_targets/shared", "Water depth snapshot");
    if (const WaterWakeSimulation* wake = water.getWake()) {
        for (size_t i = 0; i < wake->textures.size(); ++i)
            snapshot.texture(wake->textures[i].get(), "render_targets/shared",
                "Water foam wake " + std::to_string(i));
    }
    if (const OceanSimulation* ocean = water.getOcean()) {
        for (const auto& [name, texture] : ocean->textures())
            snapshot.texture(texture.get(), "render_targets/shared", name);
        for (const auto& [name, buffer] : ocean->buffers())
            snapshot.buffer(buffer.get(), "render_targets/shared", name);
    }
    snapshot.texture(
        self.pipelines().builtin().ssaoNoiseTexture.get(), "render_targets/shared", "SSAO noise");
    snapshot.texture(
        self.m_defaults.reflectionProbeFallbackTexture(), "baked_lighting", "reflectionProbeFallbackTexture");

    const EnvironmentLighting& environmentLighting = self.environment().lighting();
    const AtmosphereLUTs& luts = environmentLighting.atmosphereLUTs();
    snapshot.texture(luts.transmittance.get(), "environment", "atmosphereTransmittanceLUT");
    snapshot.texture(luts.multiScattering.get(), "environment", "atmosphereMultiScatteringLUT");
    snapshot.texture(luts.skyView.get(), "environment", "atmosphereSkyViewLUT");
    snapshot.texture(luts.aerialPerspective.get(), "environment", "atmosphereAerialPerspectiveLUT");
    snapshot.texture(self.m_defaults.clearAirTable().get(), "environment", "clearAirAerialPerspective");
    snapshot.texture(environmentLighting.getIBLCubemap().get(), "environment", "iblCubemap");
    snapshot.texture(environmentLighting.getIBLPrefiltered().get(), "environment", "iblPrefiltered");
    snapshot.texture(environmentLighting.getIBLIrradiance().get(), "environment", "iblIrradiance");
    snapshot.texture(environmentLighting.getIBLBRDFLUT().get(), "environment", "iblBRDFLUT");
    // Listed before the general texture collection, so that lightmaps keep their own category and
    // cache key as a name. Entries without a loaded texture are skipped.
    for (const auto& [key, texture] : self.staticLighting().textures().staticLightingTextureCache) {
        if (texture)
            snapshot.texture(texture->handle.get(), "static_lighting_textures", key);
    }
    if (const auto& environment = environmentLighting.getTexture())
        snapshot.texture(environment->handle.get(), "environment", environment->path);

    // Comes after the render targets, environment and static lighting textures. Called earlier, it
    // would become the first visitor of those it shares with them and take them out of their
    // categories.
    Texture2D::collectGpuMemory(snapshot);

    snapshot.buffer(self.m_modelUniformBuffer.get(), "renderer_buffers", "modelUniformBuffer");
    snapshot.buffer(self.m_materialUniformBuffer.get(), "renderer_buffers", "materialUniformBuffer");
    snapshot.buffer(
        self.m_defaults.probeVolumeFallbackBuffer(), "renderer_buffers", "probeVolumeFallbackBuffer");
    snapshot.buffer(environmentLighting.getAtmosphereBuffer(), "renderer_buffers", "atmosphereUniformBuffer");

    using Kind = FrameLightBuffers::Kind;
    using Upload = FrameUploads::UploadBufferKind;
    using Cull = InstanceCulling::BufferKind;
    const FrameUploads& uploads = self.frameUploads();
    const InstanceCulling& culling = self.instanceCulling();
    // Each frame slot has its own set of buffers, and all slots are listed whichever one is
    // current. The slot is added to the name, as in "skinningBuffers slot 1", to keep the copies
    // apart.
    for (uint32_t slot = 0; slot < Renderer::kFrameSlots; ++slot) {
        const std::string suffix = " slot " + std::to_string(slot);
        const std::pair<const char*, GPU::Buffer*> arrays[] = {
            {"cameraUniformBuffers", self.m_internal->cameraUniformBuffers[slot].get()},
            {"lightUniformBuffers", self.m_internal->lightUniformBuffers[slot].get()},
            {"environmentUniformBuffers", self.m_internal->environmentUniformBuffers[slot].get()},
            {"lightGPUBuffers", self.m_frameLightBuffers.slotBuffer(slot, Kind::LightRecords).get()},
            {"shadowGPUBuffers", self.m_frameLightBuffers.slotBuffer(slot, Kind::ShadowRecords).get()},
            {"clusterParamsBuffers",
                self.m_frameLightBuffers.slotBuffer(slot, Kind::ClusterParamsMain).get()},
            {"bakedVolumetricLightGPUBuffers",
                self.m_frameLightBuffers.slotBuffer(slot, Kind::BakedFogLightRecords).get()},
            {"bakedVolumetricClusterParamsBuffers",
                self.m_frameLightBuffers.slotBuffer(slot, Kind::ClusterParamsBaked).get()},
            {"skinningBuffers", uploads.getUploadBuffer(slot, Upload::Skinning)},
            {"prevSkinningBuffers", uploads.getUploadBuffer(slot, Upload::PreviousBones)},
            {"instanceBuffers", uploads.getInstanceBuffer(slot)},
            {"instanceCullBuffers", culling.getBuffer(slot, Cull::Visible)},
            {"instanceCountBuffers", culling.getBuffer(slot, Cull::Counters)},
            {"instanceIndirectBuffers", culling.getBuffer(slot, Cull::Indirect)},
            {"instanceCullMetadataBuffers", culling.getBuffer(slot, Cull::Metadata)},
            {"lightCountBuffers", self.m_frameLightBuffers.slotBuffer(slot, Kind::LightCount).get()},
            {"sunCascadeBuffers", self.m_frameLightBuffers.slotBuffer(slot, Kind::SunCascades).get()}};
        for (const auto& [name, buffer] : arrays)
            snapshot.buffer(buffer, "frame_buffers", name + suffix);
    }

    // The passes are optional, and each lists its own allocations. The two clustered lighting
    // passes are of the same kind, so a label tells surface lighting from baked fog.
    if (self.m_shadowRenderPass)
        self.m_shadowRenderPass->collectGpuMemory(snapshot);
    if (self.m_clusteredLightingPass)
        self.m_clusteredLightingPass->collectGpuMemory(snapshot, "Surface");
    if (self.m_bakedVolumetricClusterPass)
        self.m_bakedVolumetricClusterPass->collectGpuMemory(snapshot, "Baked fog");
    if (self.m_volumeRenderPass)
        self.m_volumeRenderPass->collectGpuMemory(snapshot);
    const SortedTransparencyStage& sorted = self.sortedTransparency();
    for (size_t pool = 0; pool < SortedTransparencyStage::kPools; ++pool)
        snapshot.texture(sorted.getCopyTexture(pool).get(), "render_targets",
            "Sorted transparency temporal-safe composite " + std::to_string(pool));
    if (self.m_debugRenderer) {
        for (uint32_t slot = 0; slot < Renderer::kFrameSlots; ++slot) {
            snapshot.buffer(self.m_debugRenderer->getLineBuffer(slot), "debug_buffers", "Lines");
            snapshot.buffer(self.m_debugRenderer->getTriangleBuffer(slot), "debug_buffers", "Triangles");
            snapshot.buffer(self.m_debugRenderer->getGridBuffer(slot), "debug_buffers", "Grid");
            snapshot.buffer(self.m_debugRenderer->getUniformBuffer(slot), "debug_buffers", "Uniforms");
        }
    }

    // The quad and the scene's meshes are listed under the mesh's own name before the general mesh
    // collection, which then adds the meshes that no scene component holds.
    listMesh(snapshot, self.m_defaults.billboardQuadMesh().get());
    if (scene)
        listSceneMeshes(snapshot, *scene);
    Mesh::collectGpuMemory(snapshot);
    // Run after the engine's own lists, so a reporter adds what is still unnamed and does not take
    // over the category of a buffer listed above.
    self.gpuMemoryReport().runReporters(snapshot);

    // From here on mostly references are added, naming the users of allocations already listed.
    // Without diagnostics the planes are empty and no component becomes a visible candidate.
    SceneWalk walk {snapshot, diagnostics, frustumPlanes(diagnostics)};
    // Copied, because the walk completes the records and the caller's diagnostics are const.
    if (diagnostics && diagnostics->entities.is_object())
        walk.entities = diagnostics->entities;
    walk.now = Time::s_UnscaledTime;
    const RendererQuality& quality = self.quality();
    // Leases are held for one scene. For another scene, or none, they are left out instead of
    // being matched against unrelated entities.
    walk.leases = scene && quality.getPrewarmScene() == scene ? &quality.getPrewarmLeases() : nullptr;
    // The renderer holds these textures itself, so a scene walk may find no user for them. The
    // references keep them from looking unused in the report.
    const std::pair<const char*, const std::shared_ptr<Texture2D>*> globals[]
        = {{"default_white", &self.m_defaults.whiteTexture()},
            {"default_normal", &self.m_defaults.flatNormalTexture()},
            {"default_black", &self.m_defaults.blackTexture()},
            {"default_transparent", &self.m_defaults.transparentTexture()},
            {"default_height", &self.m_defaults.defaultHeightTexture()},
            {"default_environment", &self.m_defaults.defaultSkyTexture()},
            {"environment", &self.environment().lighting().getTexture()},
            {"color_grading_lut", &self.environment().getColorGradingLutTexture()},
            {"neutral_lut", &self.m_defaults.neutralLut()}};
    // The table holds the addresses of shared pointers; the pointer behind an entry may be empty,
    // for example when no grading table is set.
    for (const auto& [role, texture] : globals) {
        if (*texture)
            snapshot.referenceTextureObject(GpuMemorySnapshot::identityOf(texture->get()),
                {{"kind", "renderer_global"}, {"role", role}, {"global", true}});
    }
    // The same cache as above, now by Texture2D object instead of GPU handle. The flag marks a
    // texture that is held by the cache, which does not show that a renderer is using it.
    for (const auto& [key, texture] : self.staticLighting().textures().staticLightingTextureCache) {
        if (texture)
            snapshot.referenceTextureObject(GpuMemorySnapshot::identityOf(texture.get()),
                {{"kind", "static_lighting_cache_holder"}, {"cache_key", key}, {"cache_holder_only", true}});
    }
    if (scene) {
        for (const auto& entity : scene->getEntities())
            reportEntity(walk, *entity);
    }
    if (diagnostics) {
        snapshot.section("residency_context", diagnostics->residencyContext);
        snapshot.section("cells", diagnostics->cells);
        snapshot.section("portals", diagnostics->portals);
        for (const auto& [identity, policy] : diagnostics->texturePolicies) {
            // The policy is attached to texture objects that the snapshot knows. A policy whose
            // texture is not among them, for instance because it has been destroyed since, is left
            // out.
            if (Json* record = snapshot.textureObject(identity))
                (*record)["residency_policy"] = policy;
        }
    }
    // Must follow the walk that fills the records; they are moved out here and the walk is not
    // used afterwards.
    snapshot.section("scene_entities", std::move(walk.entities));
    if (self.m_textureLoader)
        CollectTextureLoaderGpuMemory(*self.m_textureLoader, snapshot);

    // Retired resources still occupy memory until the frames using them have completed. They come
    // last, so that one still held elsewhere keeps the category of its holder and the rest show up
    // as waiting for release.
    for (const Renderer::TextureRef& texture : self.m_targets.retiredTextures())
        snapshot.texture(texture.get(), "pending_retirement", "Detached texture");
    for (const auto& buffer : self.frameDriver().retiredBuffers())
        snapshot.buffer(buffer.get(), "pending_retirement", "Detached buffer");

    // Read once the allocations are listed and before the report is assembled. The distance from
    // the size read at the start shows how much other threads changed in between.
    deviceAfter = self.m_device->currentAllocatedSize();
    Json report = snapshot.finish();
    const uint64_t accounted = report["accounted_allocated_bytes"].get<uint64_t>();
    report["schema_version"] = 2;
    report["pid"] = static_cast<int64_t>(::getpid());
    report["timestamp_unix_ms"] = static_cast<int64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch())
                                                           .count());
    report["device_allocated_bytes_before"] = before;
    report["device_allocated_bytes_after"] = deviceAfter;
    // At most one of these two is above zero. With 1000 bytes on the device and 900 accounted, 100
    // are unattributed; with 900 on the device and 1000 accounted, the excess is 100 and
    // unattributed is 0.
    report["unattributed_bytes"] = deviceAfter > accounted ? deviceAfter - accounted : 0;
    report["accounted_excess_bytes"] = accounted > deviceAfter ? accounted - deviceAfter : 0;
    report["budget_bytes"] = self.textureStreaming().residency().targetBytes;
    const FrameStatistics& statistics = self.frameDriver().getFrameStatistics();
    report["frame"] = {{"counter", self.getFrameCount()}, {"render_width", self.m_targets.renderWidth()},
        {"render_height", self.m_targets.renderHeight()}, {"output_width", statistics.outputWidth},
        {"output_height", statistics.outputHeight},
        {"metalfx_active", self.temporalUpscalers().activeMetalFXScaler() != nullptr},
        {"upscaler_setting", quality.settings().upscaler}, {"visible_cells", statistics.portalVisibleCells},
        {"total_cells", statistics.portalCells}};
    const TemporalUpscalerCache& upscalers = self.temporalUpscalers();
    // Scalers waiting for retirement are kept apart from the cached ones, since they still hold
    // memory but cannot be picked for a new frame. The count below covers the cache alone.
    Json cache = Json::array(), retiring = Json::array();
    for (const TemporalUpscalerCache::MetalFXScalerVariant& variant : upscalers.metalFXScalerCache())
        cache.push_back(scalerRecord(variant, upscalers.activeMetalFXScaler()));
    for (const TemporalUpscalerCache::MetalFXScalerVariant& variant : upscalers.metalFXPendingRetirement())
        retiring.push_back(scalerRecord(variant, upscalers.activeMetalFXScaler()));
    report["metalfx_cached_scalers"] = upscalers.metalFXScalerCache().size();
    report["metalfx_scaler_cache"] = std::move(cache);
    report["metalfx_pending_retirement"] = std::move(retiring);
    report["metalfx_allocation_note"] = kMetalFXAllocationNote;
    report["render_stats"] = renderStatsJson(self.m_renderStats);
    report["limitations"] = kLimitations;
    return report;
}

} // namespace Solvarin
