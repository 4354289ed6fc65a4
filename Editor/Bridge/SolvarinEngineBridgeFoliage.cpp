// Foliage strokes through the bridge: copies of a model's hidden template scattered over a plane terrain, one
// undo step per stroke, and erase stamps. Engine queue only.
#include "Bridge/SolvarinEngineBridge.h"

#include "Assets/AssetDatabase.h"
#include "Assets/AssetImportSettings.h"
#include "Assets/AssetRecord.h"
#include "Bridge/TerrainBridgeState.h"
#include "Core/Math/Matrix4x4.h"
#include "Core/Math/Vector4.h"
#include "Host/ActiveScene.h"
#include "Rendering/Meshes/Mesh.h"
#include "Rendering/Lightmaps/StaticLightingStage.h"
#include "Rendering/Renderer.h"
#include "Runtime/Engine.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/SceneManager.h"
#include "Scene/Transform.h"
#include "Serialization/SceneCommands.h"
#include "Serialization/SceneSerializer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

namespace Solvarin {

namespace {

namespace fs = std::filesystem;

// Limit on a container's direct children, tested before a stamp and again before each attempt.
// With 4998 children, a stamp of 10 attempts places two more at most.
constexpr size_t kMaxFoliageChildren = 5000;
constexpr float kTwoPi = 6.2831853f;

// The limit is compared with the squared length: 1e-6 sends vectors up to 0.001 long to the
// fallback, which is returned as given and so must already be a unit vector.
Math::Vector3 unitOr(const Math::Vector3& v, const Math::Vector3& fallback, float limit)
{
    return v.lengthSquared() <= limit ? fallback : v.normalized();
}

std::string stemOf(const std::string& path)
{
    return fs::path(path).stem().string();
}

// Returns a normalized path to an existing file, or an empty string. A path with a root directory
// is used as it is; others go through the asset database. Normalizing matters because the result
// is compared between strokes and keys the template map: "/a/./b.obj" and "/a/b.obj" must be one
// model.
std::string ResolveFoliageModelPath(const std::string& path)
{
    if (path.empty())
        return {};
    const std::string resolved
        = fs::path(path).has_root_directory() ? path : AssetDatabase::getInstance().resolvePath(path);
    // With an error code, exists reports a failed lookup as false and does not throw.
    std::error_code error;
    if (resolved.empty() || !fs::exists(resolved, error))
        return {};
    return fs::path(resolved).lexically_normal().string();
}

/// The seed term of the cursor position, saturated into 32 bits (an out-of-range float-to-integer conversion
/// would be undefined).
uint32_t cursorSeed(float x, float y)
{
    // The weights differ so that swapped coordinates give different seeds: (10, 20) gives 40930 +
    // 163820 = 204750, while (20, 10) gives 163770. The sign is dropped, so (-10, 20) matches (10,
    // 20).
    const double value = std::fabs(double(x)) * 4093.0 + std::fabs(double(y)) * 8191.0;
    // Clamping would pass NaN through, and converting that to an integer is undefined; infinity
    // needs no such test, as it clamps to the top value.
    if (std::isnan(value))
        return 0;
    return static_cast<uint32_t>(std::clamp(value, 0.0, 4294967295.0));
}

// The seed's terms are combined by exclusive or and can cancel to zero, which is replaced here.
uint32_t seedOrDefault(uint32_t seed)
{
    return seed == 0 ? kFoliageDefaultSeed : seed;
}

// Walks the whole hierarchy with its own stack, so depth does not cost call stack. Null children
// and children without an entity are skipped along with what hangs below them.
void SetEditorOnlyRecursive(Entity* entity, bool flag)
{
    if (!entity)
        return;
    std::vector<Entity*> stack {entity};
    while (!stack.empty()) {
        Entity* current = stack.back();
        stack.pop_back();
        current->setEditorOnly(flag);
        if (Transform* transform = current->getTransform())
            for (Transform* child : transform->getChildren())
                if (child && child->getEntity())
                    stack.push_back(child->getEntity());
    }
}

// Finds the model's template by its remembered UUID and imports it again when that entity is gone,
// for example after it was deleted. A fresh import refills the entry's rotation, scale and UUID,
// which later stamps read.
Entity* ResolveFoliageTemplate(Scene* scene, const std::string& modelPath, FoliageTemplateEntry& entry)
{
    if (!entry.templateUUID.empty())
        if (Entity* existing = SceneCommands::getEntityByUUID(scene, entry.templateUUID))
            return existing;
    ModelImportSettings settings;
    AssetRecord record;
    if (AssetDatabase::getInstance().getRecordForPath(modelPath, record)) {
        settings.scale = record.model.scale;
        settings.flipUVs = record.model.flipUVs;
    }
    // Set after the record's values, so these three hold whatever the asset's own settings are;
    // only scale and UV flipping come from the record.
    settings.onlyLOD0 = true;
    settings.mergeStaticMeshes = true;
    settings.preserveNodeHierarchy = false;
    Entity* root = SceneCommands::importModel(scene, modelPath, settings, "__FoliageTemplate__" + stemOf(modelPath));
    if (!root || !root->getTransform())
        return nullptr;
    // Taken from the imported root so that each copy can combine its own turn and size with the
    // model's.
    entry.rotation = root->getTransform()->getRotation();
    entry.scale = root->getTransform()->getScale();
    entry.templateUUID = root->getUUIDString();
    SetEditorOnlyRecursive(root, true);
    // Parks the template far above the origin. Copies are unaffected, since each one gets its own
    // position and has the editor-only flag cleared.
    root->getTransform()->setPosition(Math::Vector3(0.0f, 100000.0f, 0.0f));
    return root;
}

size_t childCount(const Entity* container)
{
    const Transform* transform = container->getTransform();
    return transform ? transform->getChildren().size() : 0;
}

// Deletes the container's children inside an endless cylinder of radius r around the axis n
// through the centre; height along n does not count.
void EraseFoliageStamp(
    Engine& engine, Scene* scene, Entity* container, const Math::Vector3& centre, Math::Vector3 n, float r)
{
    n = unitOr(n, Math::Vector3(0, 1, 0), 1e-6f);
    std::vector<Entity*> doomed;
    // Collected first and destroyed afterwards, because destroying entities would change the child
    // list being walked.
    std::vector<std::string> uuids;
    if (Transform* transform = container->getTransform()) {
        for (Transform* child : transform->getChildren()) {
            if (!child || !child->getEntity())
                continue;
            const Math::Vector3 w = child->getPosition() - centre;
            // Removes the offset's part along n and compares squares. With n = (0, 1, 0) and
            // offset (3, 50, 4), what remains is (3, 0, 4), squared length 25, so a radius of 5
            // just includes it.
            if ((w - n * w.dot(n)).lengthSquared() <= r * r) {
                doomed.push_back(child->getEntity());
                uuids.push_back(child->getEntity()->getUUIDString());
            }
        }
    }
    if (doomed.empty())
        return;
    // The transaction is given the entities while they still exist, so it must begin before they
    // are destroyed. Each stamp that hits something is its own undo step.
    engine.beginEditorEntityDeleteTransaction(doomed, "Erase Foliage");
    SceneCommands::destroyEntitiesByUUID(scene, uuids);
    engine.commitEditorEntityDeleteTransaction();
}

} // namespace

// Depends only on its arguments, so the same model, cursor position and surface start the same
// random sequence. Without a surface that term is simply left out.
uint32_t FoliageStrokeSeed(const std::optional<std::string>& surfaceUUID, const std::string& modelPath, float x, float y)
{
    uint32_t seed = Fnv1a32(modelPath) ^ cursorSeed(x, y);
    if (surfaceUUID)
        seed ^= Fnv1a32(*surfaceUUID);
    return seedOrDefault(seed);
}

// Closes the stroke's undo transaction, clears its state and invalidates static lighting. The
// lighting is invalidated for erase strokes too, although they open no transaction here.
void SolvarinEngineBridge::FinishFoliageStroke()
{
    FoliagePaintStrokeState& stroke = terrain().foliage;
    Scene* scene = activeScene();
    if (m_engine && stroke.transactionOpen) {
        std::vector<Entity*> created;
        // Roots are kept as UUIDs and looked up now, so one deleted during the stroke drops out
        // instead of leaving a dangling pointer. If none is left, the transaction is cancelled and
        // no empty step remains.
        for (const std::string& uuid : stroke.createdRoots)
            if (Entity* entity = scene ? SceneCommands::getEntityByUUID(scene, uuid) : nullptr)
                created.push_back(entity);
        if (!created.empty())
            m_engine->commitEditorEntityCreateTransaction(created);
        else
            m_engine->cancelEditorTransaction();
    }
    stroke = FoliagePaintStrokeState {};
    if (Renderer* renderer = m_engine ? m_engine->getRenderer() : nullptr)
        renderer->staticLighting().invalidate();
}

// Handles both the start and the updates of a stroke, only in the scene view and while not
// playing. Each accepted call ends in a stamp, the first included.
void SolvarinEngineBridge::foliageStroke(bool begin, const std::optional<std::string>& surfaceUUID,
    const std::optional<std::string>& modelPath, const FoliageStamp& stamp)
{
    const SceneManager& manager = SceneManager::getInstance();
    if (!m_engine || !surfaceUUID || !modelPath || manager.getViewMode() != SceneManager::ViewMode::Scene
        || manager.isPlaying())
        return;
    const std::string resolved = ResolveFoliageModelPath(*modelPath);
    if (resolved.empty())
        return;
    FoliagePaintStrokeState& stroke = terrain().foliage;
    // A change of surface, model or erase mode in mid-drag counts as a new stroke: the old one is
    // finished first, so its undo step stays separate.
    const bool matches = stroke.active && stroke.surfaceUUID == *surfaceUUID && stroke.modelPath == resolved
        && stroke.erase == stamp.erase;
    if (begin || !matches) {
        if (stroke.active)
            FinishFoliageStroke();
        stroke.active = true;
        stroke.erase = stamp.erase;
        stroke.surfaceUUID = *surfaceUUID;
        stroke.modelPath = resolved;
        // A stroke that an update starts is seeded without the surface.
        stroke.randomState
            = FoliageStrokeSeed(begin ? surfaceUUID : std::optional<std::string>(), resolved, stamp.x, stamp.y);
    }
    ApplyFoliageStamp(stamp);
}

// Places or erases one stamp: finds the terrain point under the cursor, applies the spacing, finds
// or creates the model's container, then erases or scatters copies of the template. It relies on
// foliageStroke having filled in the stroke state.
void SolvarinEngineBridge::ApplyFoliageStamp(const FoliageStamp& stamp)
{
    Scene* scene = activeScene();
    if (!m_engine || !scene || SceneManager::getInstance().isPlaying())
        return;
    TerrainState& t = terrain();
    FoliagePaintStrokeState& stroke = t.foliage;
    const std::optional<CursorTarget> cursor = ResolveTerrainPaintTargetAtCursor(
        stroke.surfaceUUID, stamp.x, stamp.y, stamp.screenWidth, stamp.screenHeight);
    if (!cursor || !cursor->target.binding.entity->getTransform() || !cursor->target.mesh)
        return;
    Transform* terrainTransform = cursor->target.binding.entity->getTransform();
    const Math::Vector3 hit = cursor->hit.world;
    const Math::Vector3 n = unitOr(terrainTransform->up(), Math::Vector3(0, 1, 0), 1e-6f);
    const float r = std::clamp(stamp.radius, 0.05f, 50.0f);
    // Stamps closer than radius times spacing are dropped: with radius 2 and spacing 0.5, the
    // cursor must move at least 1 unit from the last stamp. A stroke's first stamp has no previous
    // centre and always passes.
    if (stroke.hasLastCenter && (hit - stroke.lastCenter).length() < r * std::clamp(stamp.spacing, 0.1f, 2.0f))
        return;
    stroke.lastCenter = hit;
    stroke.hasLastCenter = true;

    FoliageTemplateEntry& entry = t.foliageTemplates[stroke.modelPath];
    Entity* container
        = entry.containerUUID.empty() ? nullptr : SceneCommands::getEntityByUUID(scene, entry.containerUUID);
    if (!container) {
        if (entry.containerName.empty()) {
            const std::string stem = stemOf(stroke.modelPath);
            char hash[16];
            // The path's hash keeps models with the same file name in different folders apart.
            // Eight hex digits and the terminator fit the buffer.
            std::snprintf(hash, sizeof(hash), "%x", Fnv1a32(stroke.modelPath));
            entry.containerName = "Foliage - " + (stem.empty() ? std::string("Model") : stem) + " - " + hash;
        }
        // The name finds a container that already exists in the scene when its UUID is not
        // remembered or no longer resolves.
        container = scene->findEntityByName(entry.containerName);
        if (!container)
            container = SceneCommands::createEmpty(scene, entry.containerName);
        if (!container)
            return;
        entry.containerUUID = container->getUUIDString();
    }
    // Leaves before the template import and the create transaction, neither of which erasing
    // needs.
    if (stroke.erase) {
        EraseFoliageStamp(*m_engine, scene, container, hit, n, r);
        return;
    }
    if (childCount(container) >= kMaxFoliageChildren)
        return;
    Entity* templateRoot = ResolveFoliageTemplate(scene, stroke.modelPath, entry);
    if (!templateRoot)
        return;
    // Opened by the first stamp that gets this far and shared by the rest of the stroke;
    // FinishFoliageStroke commits or cancels it.
    if (!stroke.transactionOpen) {
        m_engine->beginEditorEntityCreateTransaction("Paint Foliage");
        stroke.transactionOpen = true;
    }
    const Math::Matrix4x4& world = terrainTransform->getWorldMatrix();
    const Math::Matrix4x4 inverse = world.inversed();
    const Math::Vector3 right = unitOr(terrainTransform->right(), Math::Vector3(1, 0, 0), 1e-6f);
    const Math::Vector3 forward = unitOr(terrainTransform->forward(), Math::Vector3(0, 0, -1), 1e-6f);
    const AABB bounds = cursor->target.mesh->bounds;
    const int attempts = std::clamp(stamp.instancesPerStamp, 1, 32);
    const float smin = std::clamp(stamp.minimumScale, 0.01f, 100.0f);
    // The lower bound is the clamped minimum, so a maximum below it collapses the range: 2 and 1
    // give a fixed scale of 2.
    const float smax = std::clamp(stamp.maximumScale, smin, 100.0f);
    const std::string stem = stemOf(stroke.modelPath);
    // Advances the stroke's own random state, so successive stamps continue one sequence.
    auto draw = [&] { return FoliageRandomDraw(stroke.randomState); };

    for (int attempt = 0; attempt < attempts; ++attempt) {
        if (childCount(container) >= kMaxFoliageChildren)
            break;
        const float a = kTwoPi * draw();
        // The square root spreads copies evenly over the disc's area; a draw of 0.25 lands at half
        // the radius. Without it they would crowd the centre.
        const float d = r * std::sqrt(draw());
        Math::Vector3 p = hit + right * (d * std::cos(a)) + forward * (d * std::sin(a));
        Math::Vector3 local = TransformTerrainPoint(inverse, p);
        // A point beyond the mesh's local x or z bounds uses up its attempt without a retry, so
        // stamps at the edge place fewer copies.
        if (local.x < bounds.min.x || local.x > bounds.max.x || local.z < bounds.min.z || local.z > bounds.max.z)
            continue;
        // Puts the point on the terrain's local plane before the offset along the normal is added
        // in world space.
        local.y = 0.0f;
        p = TransformTerrainPoint(world, local) + n * stamp.verticalOffset;
        // Both values are drawn even when random yaw is off, so that switch does not shift the
        // sequence for later copies.
        const float s01 = draw();
        const float yaw01 = draw();
        if (!container->getTransform())
            continue;
        const std::vector<Entity*> copies = SceneSerializer::DuplicateEntities(scene, {templateRoot});
        if (copies.empty() || !copies.front() || !copies.front()->getTransform())
            continue;
        Entity* instance = copies.front();
        // The copy comes from an editor-only template, so the flag is cleared through its whole
        // hierarchy.
        SetEditorOnlyRecursive(instance, false);
        Transform* transform = instance->getTransform();
        transform->setParent(container->getTransform(), true);
        transform->setPosition(p);
        Math::Quaternion q = Math::Quaternion::Identity;
        if (stamp.alignToNormal) {
            const Math::Vector3 back(0, 0, -1);
            // Projects -Z onto the surface to get a facing direction. For n = (0, 0, 1) nothing
            // remains, so +X is projected instead.
            Math::Vector3 f = back - n * back.dot(n);
            if (f.lengthSquared() < 1e-6f) {
                const Math::Vector3 side(1, 0, 0);
                f = side - n * side.dot(n);
            }
            q = Math::Quaternion::LookRotation(f.normalized(), n);
        }
        // Multiplied on the left, the yaw acts after the alignment and turns about the same
        // normal, so the copy keeps its tilt.
        if (stamp.randomYaw)
            q = Math::Quaternion::FromAxisAngle(stamp.alignToNormal ? n : Math::Vector3(0, 1, 0), yaw01 * kTwoPi) * q;
        Math::Quaternion final = q * entry.rotation;
        const float length = final.lengthSquared();
        // Written as a negated comparison so that NaN also ends up as the identity rotation.
        final = (!(length > 1e-12f) || !std::isfinite(length)) ? Math::Quaternion::Identity : final.normalized();
        if (!std::isfinite(final.x) || !std::isfinite(final.y) || !std::isfinite(final.z) || !std::isfinite(final.w))
            final = Math::Quaternion::Identity;
        transform->setRotation(final);
        // With a range of 0.8 to 1.2, a draw of 0.5 gives the template's own scale.
        transform->setLocalScale(entry.scale * (smin + (smax - smin) * s01));
        instance->setName(stem + " [Foliage]");
        stroke.createdRoots.push_back(instance->getUUIDString());
    }
}

void SolvarinEngineBridge::beginFoliagePaintForSurface(const std::optional<std::string>& surfaceUUID,
    const std::optional<std::string>& modelPath, float x, float y, float screenWidth, float screenHeight, float radius,
    int32_t instancesPerStamp, float spacing, float minimumScale, float maximumScale, float verticalOffset,
    bool randomYaw, bool alignToNormal, bool erase)
{
    // Filled by position, so the order must match FoliageStamp's fields. The queued block copies
    // the stamp and both strings.
    const FoliageStamp stamp {x, y, screenWidth, screenHeight, radius, instancesPerStamp, spacing, minimumScale,
        maximumScale, verticalOffset, randomYaw, alignToNormal, erase};
    performAsync([=, this] { foliageStroke(true, surfaceUUID, modelPath, stamp); });
}

void SolvarinEngineBridge::updateFoliagePaintForSurface(const std::optional<std::string>& surfaceUUID,
    const std::optional<std::string>& modelPath, float x, float y, float screenWidth, float screenHeight, float radius,
    int32_t instancesPerStamp, float spacing, float minimumScale, float maximumScale, float verticalOffset,
    bool randomYaw, bool alignToNormal, bool erase)
{
    const FoliageStamp stamp {x, y, screenWidth, screenHeight, radius, instancesPerStamp, spacing, minimumScale,
        maximumScale, verticalOffset, randomYaw, alignToNormal, erase};
    performAsync([=, this] { foliageStroke(false, surfaceUUID, modelPath, stamp); });
}

void SolvarinEngineBridge::endFoliagePaint()
{
    // Queued behind the stroke's earlier calls; without an active stroke it does nothing, so an
    // extra end is harmless.
    performAsync([this] {
        if (terrain().foliage.active)
            FinishFoliageStroke();
    });
}

} // namespace Solvarin
