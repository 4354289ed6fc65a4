/*
 * Turns scene templates into numbered prefabs and spawns copies of them into the owner's scene.
 * Loading or preparing builds one shared asset from a document, and the registry ties a new id to
 * that asset, the owner handle and the owner's scene. Later calls look the id up through the same
 * scene check, so an id from elsewhere is treated as unknown. Retaining gives the same asset a
 * further id, and the asset is freed with its last reference.
 */
#include "Modules/Services/World/ModulePrefabs.h"

#include "Core/Math/Quaternion.h"
#include "Core/Math/Vector3.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/Host/ModuleSlot.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Serialization/SceneSerializer.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <stdexcept>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace Solvarin {

namespace {

using nlohmann::json;
using Modules::Host::finite;
using Modules::Host::run;

constexpr size_t kMaxPrefabNameBytes = 1024;

// Handed out as a pointer to const once built, so several ids can share one parsed document
// without copying it.
struct Asset {
    json document;
    std::string source;
    uint32_t entityCount = 0;
    uint32_t rootCount = 0;
};

struct Ref {
    uint64_t owner = 0;
    // The pointer alone could name a later scene at the same address.
    const Scene* scene = nullptr;
    // 0 when the owner had no scene; such a ref is matched by no lookup, since `sameScene` refuses
    // a null scene.
    uint64_t sceneUuid = 0;
    std::shared_ptr<const Asset> asset;
};

struct PrefabRegistry {
    uint64_t nextId = 1;
    std::unordered_map<uint64_t, Ref> refs;
    // Reverse index that lets `forgetOwner` find an owner's ids without walking all refs;
    // `unregister` drops an owner's entry together with its last id.
    std::unordered_map<uint64_t, std::set<uint64_t>> idsByOwner;
};

PrefabRegistry& prefabRegistry()
{
    // Allocated on first use and not deleted, so it outlasts static destruction. The same
    // initialiser installs the owner hook, so the hook is in place before the first id can be
    // stored.
    static PrefabRegistry* r = [] {
        ModuleHost::setOwnerForget(ModuleHost::OwnerForgetStep::Prefabs, &ModulePrefabs::forgetOwner);
        return new PrefabRegistry();
    }();
    return *r;
}

bool sameScene(const Ref& ref, const Scene* scene)
{
    return scene && ref.scene == scene && ref.sceneUuid == uint64_t(scene->getUUID());
}

uint64_t storePrefab(Entity* owner, std::shared_ptr<const Asset> asset)
{
    PrefabRegistry& r = prefabRegistry();
    // `nextId` is 0 only after it wrapped past the largest 64-bit value. From then on nothing is
    // stored, which keeps ids unique and leaves 0 free to mean failure.
    if (!owner || !asset || r.nextId == 0)
        return 0;
    const uint64_t id = r.nextId++;
    const Scene* scene = owner->getScene();
    const uint64_t handle = handleFor(owner);
    // The ref goes in before the index entry. If the index insert throws, the ref is taken out
    // again, otherwise an id would remain that `forgetOwner` cannot find.
    r.refs[id] = {handle, scene, scene ? uint64_t(scene->getUUID()) : 0, std::move(asset)};
    try {
        r.idsByOwner[handle].insert(id);
    } catch (...) {
        r.refs.erase(id);
        throw;
    }
    return id;
}

// The scene decides, not the owner who stored the id. The result points into the registry: storing
// other ids leaves it valid, erasing this id does not.
Ref* reference(Entity* owner, uint64_t id)
{
    if (!owner)
        return nullptr;
    PrefabRegistry& r = prefabRegistry();
    const auto found = r.refs.find(id);
    return found != r.refs.end() && sameScene(found->second, owner->getScene()) ? &found->second : nullptr;
}

void unregister(PrefabRegistry& r, uint64_t id)
{
    const auto found = r.refs.find(id);
    if (found == r.refs.end())
        return;
    // Copied first, because the erase below destroys the ref it is read from.
    const uint64_t owner = found->second.owner;
    r.refs.erase(found);
    if (const auto ids = r.idsByOwner.find(owner); ids != r.idsByOwner.end()) {
        ids->second.erase(id);
        if (ids->second.empty())
            r.idsByOwner.erase(ids);
    }
}

// Counts entities and roots (a root's parent names no entity of the document); throws for an entity
// without a "uuid" text or with a "parent" that is no text.
std::shared_ptr<const Asset> makeAsset(json document, std::string source)
{
    const json& entities = document.at("entities");
    // All uuids are gathered before a parent is looked at, so a child may be listed ahead of its
    // parent. Example: A without a parent, B under A, and C under an X the document lacks give two
    // roots, A and C.
    std::unordered_set<std::string> uuids;
    for (const json& entity : entities)
        uuids.insert(entity.at("uuid").get<std::string>());
    uint32_t roots = 0;
    for (const json& entity : entities) {
        const auto parent = entity.find("parent");
        const std::string parentId = parent == entity.end() ? std::string() : parent->get<std::string>();
        roots += uuids.count(parentId) ? 0 : 1;
    }
    auto asset = std::make_shared<Asset>();
    asset->entityCount = static_cast<uint32_t>(entities.size());
    asset->rootCount = roots;
    // Moved only after the count is taken, because `entities` refers into this document.
    asset->document = std::move(document);
    asset->source = std::move(source);
    return asset;
}

// The file name's part from its last ".", or empty.
std::string_view extensionOf(std::string_view path)
{
    const size_t slash = path.find_last_of('/');
    // Cutting at the last slash keeps dots of directory names out: "a.b/level" has no extension,
    // "a.b/level.sscene" has ".sscene".
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    return dot == std::string_view::npos ? std::string_view() : name.substr(dot);
}

bool cookedProject(uint64_t owner)
{
    const std::string root = ModuleHost::projectRoot(owner);
    // With the error code, a file system error reads as "not packaged" instead of throwing.
    std::error_code ec;
    return !root.empty()
        && std::filesystem::is_regular_file(std::filesystem::path(root) / "Content.spak", ec);
}

uint64_t loadPrefab(uint64_t owner, const char* path)
{
    return run<uint64_t>(0, [&]() -> uint64_t {
        Entity* entity = ModuleHost::resolveWritable(owner);
        if (!entity || entity->isEditorOnly() || !path)
            return 0;
        std::string relative(path);
        // A view into `relative`, so it must not be read once the replacement below has changed
        // that string ("a/b.sscene" becomes "a/b.scscene").
        const std::string_view extension = extensionOf(relative);
        if (extension != ".sscene" && extension != ".scscene")
            return 0;
        // A packaged project carries its scenes only in cooked form; the sibling is confined too.
        if (extension == ".sscene" && cookedProject(owner))
            relative.replace(relative.size() - extension.size(), extension.size(), ".scscene");
        std::string resolved;
        if (!ModuleHost::resolveAssetPath(owner, relative, resolved))
            return 0;
        json document;
        std::string source;
        if (!SceneSerializer::ReadEntityTemplate(resolved, document, source))
            return 0;
        return storePrefab(entity, makeAsset(std::move(document), std::move(source)));
    });
}

uint64_t retainPrefab(uint64_t owner, uint64_t prefab)
{
    return run<uint64_t>(0, [&]() -> uint64_t {
        Entity* entity = ModuleHost::resolveWritable(owner);
        const Ref* ref = reference(entity, prefab);
        // Passes the asset pointer on, not the document, and files the new id under the retaining
        // owner.
        return ref ? storePrefab(entity, ref->asset) : 0;
    });
}

bool releasePrefab(uint64_t owner, uint64_t prefab)
{
    return run(false, [&] {
        if (!reference(ModuleHost::resolveWritable(owner), prefab))
            return false;
        unregister(prefabRegistry(), prefab);
        return true;
    });
}

bool describePrefab(uint64_t owner, uint64_t prefab, SVPrefabInfo* out)
{
    return run(
        false,
        [&] {
            const Ref* ref = reference(ModuleHost::resolveWritable(owner), prefab);
            if (!ref || !out)
                return false;
            out->entityCount = ref->asset->entityCount;
            out->rootCount = ref->asset->rootCount;
            return true;
        },
        out);
}

// Checks the module's settings before the scene is touched. `rotationLength` is written only on
// success, and `spawnPrefab` divides by it.
bool validSpawn(const SVPrefabSpawn& spawn, double& rotationLength)
{
    const float* p = spawn.position;
    const float* s = spawn.scale;
    const float* q = spawn.rotation;
    // Negative scales pass, but a zero on one axis is enough to refuse the spawn.
    if (spawn.size != sizeof(SVPrefabSpawn) || !finite({p[0], p[1], p[2], s[0], s[1], s[2]})
        || s[0] == 0.0f || s[1] == 0.0f || s[2] == 0.0f || spawn.active > 1 || spawn.transient > 1)
        return false;
    // Reads at most one byte past the limit, so a missing terminator is noticed there: 1024 bytes
    // pass, 1025 do not.
    if (spawn.name && strnlen(spawn.name, kMaxPrefabNameBytes + 1) > kMaxPrefabNameBytes)
        return false;
    // Summed in double, where squares of large floats do not overflow. Lengths under about 1e-6
    // are refused, since dividing by them gives no usable direction. Example: (0, 0, 0, 2) sums to
    // 4, the length is 2, and the caller spawns with (0, 0, 0, 1).
    const double squared
        = double(q[0]) * q[0] + double(q[1]) * q[1] + double(q[2]) * q[2] + double(q[3]) * q[3];
    if (!std::isfinite(squared) || squared < 1e-12)
        return false;
    rotationLength = std::sqrt(squared);
    return true;
}

uint64_t spawnPrefab(uint64_t owner, uint64_t prefab, const SVPrefabSpawn* spawn)
{
    return run<uint64_t>(0, [&]() -> uint64_t {
        Entity* entity = ModuleHost::resolveWritable(owner);
        const Ref* ref = reference(entity, prefab);
        double length = 0.0;
        if (!ref || !spawn || !validSpawn(*spawn, length))
            return 0;
        Scene* scene = entity->getScene();
        SceneSerializer::TemplateSpawn settings;
        // Parent 0 means no parent. A handle that fails one of the tests refuses the whole spawn
        // instead of falling back to the scene root.
        if (spawn->parent != 0) {
            Entity* parent
                = ModuleHost::canMutate(spawn->parent) ? ModuleHost::resolve(spawn->parent) : nullptr;
            if (!parent || parent->getScene() != scene || parent->isEditorOnly())
                return 0;
            settings.parent = parent;
        }
        if (spawn->name)
            settings.name = spawn->name;
        settings.position = {spawn->position[0], spawn->position[1], spawn->position[2]};
        settings.scale = {spawn->scale[0], spawn->scale[1], spawn->scale[2]};
        const float* q = spawn->rotation;
        settings.rotation = Math::Quaternion(
            float(q[0] / length), float(q[1] / length), float(q[2] / length), float(q[3] / length));
        settings.active = spawn->active == 1;
        settings.transient = spawn->transient == 1;
        // The asset stays alive through the call even if module code released every id meanwhile.
        const std::shared_ptr<const Asset> asset = ref->asset;
        Entity* root
            = SceneSerializer::InstantiateEntityTemplate(scene, asset->document, asset->source, settings);
        return root ? handleFor(root) : 0;
    });
}

// Filled by position, so the order must follow the members of `SVPrefabsService`.
const SVPrefabsService kPrefabsTable {
    sizeof(SVPrefabsService), 1, loadPrefab, retainPrefab, releasePrefab, describePrefab, spawnPrefab};

} // namespace

const SVPrefabsService* ModulePrefabs::api() { return &kPrefabsTable; }

uint64_t ModulePrefabs::loadPrefab(uint64_t owner, const std::string& path)
{
    return kPrefabsTable.loadPrefab(owner, path.c_str());
}

uint64_t ModulePrefabs::prepare(uint64_t owner, json document, const std::string& source)
{
    return run<uint64_t>(0, [&]() -> uint64_t {
        Entity* entity = ModuleHost::resolveWritable(owner);
        if (!entity || !document.is_object())
            return 0;
        const auto entities = document.find("entities");
        // Null, {} and [] are turned away here because `makeAsset` would accept them and build an
        // asset without entities.
        if (entities == document.end() || entities->is_null() || (entities->is_object() && entities->empty())
            || (entities->is_array() && entities->empty()))
            return 0;
        return storePrefab(entity, makeAsset(std::move(document), source));
    });
}

const json* ModulePrefabs::document(uint64_t owner, uint64_t prefab)
{
    try {
        const Ref* ref = reference(ModuleHost::resolveWritable(owner), prefab);
        // Points into the shared asset, not into the registry entry, so it survives the release of
        // this id while another id holds the asset.
        return ref ? &ref->asset->document : nullptr;
    } catch (...) {
        return nullptr;
    }
}

void ModulePrefabs::forgetOwner(uint64_t owner)
{
    PrefabRegistry& r = prefabRegistry();
    const auto ids = r.idsByOwner.find(owner);
    if (ids == r.idsByOwner.end())
        return;
    // `unregister` would edit the set being walked here, so only the refs are erased and the set
    // is dropped whole afterwards.
    for (const uint64_t id : ids->second)
        r.refs.erase(id);
    r.idsByOwner.erase(ids);
}

} // namespace Solvarin
