// Group operations of the scene serializer: entity templates, subtree texts and
// duplication. They move entities through scene documents and reuse the
// reader's steps inside one entity batch, activating the new entities only once
// every component of the group is applied.
#include "Core/Json/JsonDocument.h"
#include "Core/Json/DocumentValues.h"
#include "Core/Files/FileBytes.h"
#include "Core/Log.h"
#include "Core/UUID.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"
#include "Serialization/SceneCompatibility.h"
#include "Serialization/SceneSerializer.h"
#include "Serialization/SceneSerializerHooks.h"
#include "Serialization/SceneSerializerInternal.h"

#include <exception>
#include <filesystem>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

namespace fs = std::filesystem;

namespace Solvarin {

using namespace SceneSerialization;

namespace {

using RemapTable = SceneCompatibility::RemapTable;

// Upper limit handed to ReadFileBytes, so an oversized template fails before anything is parsed:
// 256 x 1024 x 1024 bytes.
constexpr uintmax_t kMaxTemplateBytes = 268435456;
// Inclusive limit: an array of 65536 elements is accepted, one of 65537 is refused.
constexpr size_t kMaxTemplateEntities = 65536;

// Parses the text and prints it back, so that spellings which parse to one id end up as the same
// string and can serve as map keys. A value that is not a string, or does not parse, returns false
// and leaves `out` as it was.
bool canonicalUuid(const json& value, std::string& out)
{
    UUID parsed(0);
    if (!value.is_string() || !UUID::TryParse(value.get_ref<const std::string&>(), parsed))
        return false;
    out = parsed.toString();
    return true;
}

// An absent key passes, because the field is optional. A present key must have the tested kind, so
// an explicit null fails a string or boolean test.
bool optionalKind(const json& element, const char* key, bool (json::*test)() const noexcept)
{
    const auto it = element.find(key);
    return it == element.end() || ((*it).*test)();
}

// The checks of one template element; sets `drop` for editor-only content.
bool validTemplateElement(const json& element, bool& drop)
{
    const auto components = element.find("components");
    // The kind checks come before the reads below, since `value()` raises a type error when a
    // present field does not convert to the kind of its default.
    if (components != element.end() && !components->is_object())
        return false;
    if (!optionalKind(element, "name", &json::is_string) || !optionalKind(element, "parent", &json::is_string)
        || !optionalKind(element, "tag", &json::is_string)
        || !optionalKind(element, "active", &json::is_boolean)
        || !optionalKind(element, "editorOnly", &json::is_boolean))
        return false;
    if (const auto layer = element.find("layer"); layer != element.end()) {
        if (!layer->is_number_integer())
            return false;
        // The signed and unsigned forms are compared apart because a large unsigned number would
        // wrap when read as int64_t: 18446744073709551615 would become -1. Both branches accept 0
        // to 31.
        if (layer->is_number_unsigned() ? layer->get<uint64_t>() > 31
                                        : (layer->get<int64_t>() < 0 || layer->get<int64_t>() > 31))
            return false;
    }
    drop = element.value("editorOnly", false);
    if (components == element.end())
        return true;
    if (!ValidateProjectMaterialRecords(*components))
        return false;
    // Without an installed hook the "GameComponents" record is accepted unchecked, as in a tool
    // that has no game modules.
    const auto validate = SceneSerializerHooks::modules().validateGameComponents;
    if (const auto game = components->find("GameComponents"); game != components->end() && validate) {
        std::string error;
        if (!validate(*game, error))
            return false;
    }
    // An editor camera is dropped even when its element does not say "editorOnly". The flag read
    // above is kept, so either mark is enough.
    if (const auto camera = components->find("Camera"); camera != components->end())
        drop = drop || camera->value("editorCamera", false);
    return true;
}

// Rewrites the entity references of one entity's records before they are applied.
void remapComponentReferences(Entity* entity, json& components, const RemapTable& remap, bool clearForeign)
{
    // Must run before ApplyEntityComponents, which reads the rewritten records. Native records go
    // to SceneCompatibility and "GameComponents" to the module hook, and `clearForeign` reaches
    // that hook alone.
    const SceneModuleHooks& modules = SceneSerializerHooks::modules();
    if (components.is_object()) {
        for (auto it = components.begin(); it != components.end(); ++it) {
            if (it.key() != "GameComponents")
                SceneCompatibility::remapNativeEntityReferences(it.key(), *it, remap);
            else if (modules.remapGameComponentReferences)
                modules.remapGameComponentReferences(entity, *it, remap, clearForeign);
        }
    }
    // Runs last and gets the whole components value, so the hook sees native records whose
    // references have already been rewritten.
    if (modules.remapReplacedAuthoringReferences)
        modules.remapReplacedAuthoringReferences(entity, components, remap);
}

// Destroys what a failed group operation created; the open batch defers the
// deletion, so the pointers stay valid until it closes.
void undoGroup(Scene& scene, const std::vector<Entity*>& created)
{
    // Entities that are already gone or queued are skipped, so nothing is queued for destruction
    // twice. The exception is caught per entity, so one throwing hook does not keep the rest of
    // the group alive.
    for (Entity* entity : created) {
        if (!entity || entity->isDestroyed() || scene.isPendingDestroy(entity))
            continue;
        try {
            scene.destroyEntity(entity);
        } catch (...) {
            // A throwing destroy hook still leaves the entity queued.
        }
    }
}

/// Applies the group's records in source order, then activates it.
void applyAndActivate(const std::vector<EntityRecord*>& ordered, ReadCaches& caches)
{
    // Restored and duplicated groups come from no scene file, so the context is built with an
    // empty path. InstantiateEntityTemplate passes its template path instead and does its own
    // applying.
    const SceneReadContext context = EngineReadContext(std::string());
    for (EntityRecord* record : ordered) {
        record->entity->setEditorOnly(record->editorOnly);
        ApplyEntityComponents(
            record->entity, *record->components, context, caches, SceneRecordKind::SceneFile);
    }
    // Each flag change enables what became active in an active scene, so every
    // component is enabled once, after the whole group is applied.
    for (EntityRecord* record : ordered) {
        // A separate loop, because activating inside the first one would enable an entity while
        // later records of the group still had no components.
        if (record->entity)
            record->entity->setActive(record->active);
    }
}

// Lists the entities in the table's hash order, which is enough for undoGroup. A table that was
// never filled gives an empty list, so the undo then does nothing.
std::vector<Entity*> createdBy(const EntityRecordTable& records)
{
    std::vector<Entity*> created;
    created.reserve(records.size());
    for (const auto& [key, record] : records)
        created.push_back(record.entity);
    return created;
}

// Adds the UUID text of the root and its descendants to `out`. Repeated calls accumulate into one
// set, so overlapping subtrees are harmless. A null root, or one without a transform, adds
// nothing.
void collectSubtree(Entity* root, std::unordered_set<std::string>& out)
{
    // An explicit stack instead of recursion, so a very deep hierarchy costs heap memory and
    // cannot exhaust the call stack.
    std::vector<const Transform*> stack;
    if (root && root->getTransform())
        stack.push_back(root->getTransform());
    while (!stack.empty()) {
        const Transform* transform = stack.back();
        stack.pop_back();
        if (const Entity* owner = transform->getEntity())
            out.insert(owner->getUUIDString());
        for (const Transform* child : transform->getChildren())
            stack.push_back(child);
    }
}

// Runs the ordinary scene writer limited to the listed entities. Editor-only entities are
// included, so a subtree keeps them. The options borrow `uuids` by pointer, so the set must
// outlive the call.
json writeSubtrees(Scene* scene, const std::unordered_set<std::string>& uuids)
{
    BuildSceneOptions options;
    options.includeEditorOnly = true;
    options.entityFilter = &uuids;
    return BuildSceneJson(scene, std::string(), options);
}

} // namespace

// Templates -------------------------------------------------------------------

bool SceneSerializer::ReadEntityTemplate(const std::string& path, json& document, std::string& resolvedPath)
{
    // Reset first and assigned again only at the very end, so a failed read leaves the document
    // null. `resolvedPath` may still be set after a failure.
    document = nullptr;
    resolvedPath = ResolveSceneLoadPath(path);
    if (resolvedPath.empty())
        return false;
    try {
        std::vector<uint8_t> bytes;
        // From disk, else from the content pak; empty and oversized files fail.
        if (!ReadFileBytes(resolvedPath, bytes, kMaxTemplateBytes))
            return false;
        // The extension of the resolved path picks the decoder, not the path the caller gave. Text
        // that does not parse gives a discarded value, which is no object and fails the next
        // check.
        json parsed = fs::path(resolvedPath).extension() == ".scscene"
            ? JsonDocument::parseMessagePack(bytes).document
            : JsonDocument::parseOrDiscarded(bytes);
        if (!parsed.is_object())
            return false;
        // MessagePack strings are raw bytes and can hold invalid UTF-8, on which the JSON
        // library's default dump raises. Refusing them here keeps such strings out of the returned
        // document.
        if (const auto where = DocumentValues::findNonUtf8String(parsed)) {
            Log::error("SceneSerializer",
                "Template " + resolvedPath + " has a string that is not UTF-8 at \"" + *where + "\"");
            return false;
        }
        const auto entitiesIt = parsed.find("entities");
        if (entitiesIt == parsed.end() || !entitiesIt->is_array() || entitiesIt->empty()
            || entitiesIt->size() > kMaxTemplateEntities)
            return false;
        json& entities = *entitiesIt;

        const size_t count = entities.size();
        // First pass: checks the elements and maps each id to its index. Parents are resolved in a
        // second pass, because an element may name a parent that comes later in the array.
        std::unordered_map<std::string, size_t> indexOf;
        std::vector<bool> marked(count, false);
        for (size_t i = 0; i < count; ++i) {
            json& element = entities[i];
            std::string uuid;
            if (!element.is_object() || !canonicalUuid(element.value("uuid", json()), uuid))
                return false;
            // `emplace` reports false when the id is already there, so two elements with one id
            // refuse the template, even if they spell it differently.
            if (!indexOf.emplace(uuid, i).second)
                return false;
            bool drop = false;
            if (!validTemplateElement(element, drop))
                return false;
            marked[i] = drop;
            // The canonical text is stored back because InstantiateEntityTemplate matches ids and
            // parents as plain strings, without parsing them.
            element["uuid"] = uuid;
        }

        constexpr size_t kNone = static_cast<size_t>(-1);
        // Parent index per element. `kNone` stands both for an element without a parent and for
        // one whose parent id is valid but not in this template; a malformed parent id refuses the
        // template.
        std::vector<size_t> parentOf(count, kNone);
        for (size_t i = 0; i < count; ++i) {
            json& element = entities[i];
            const auto parent = element.find("parent");
            if (parent == element.end() || parent->get_ref<const std::string&>().empty())
                continue;
            std::string canonical;
            if (!canonicalUuid(*parent, canonical))
                return false;
            *parent = canonical;
            if (const auto it = indexOf.find(canonical); it != indexOf.end())
                parentOf[i] = it->second;
        }

        // Walk each parent chain once; meeting an element still in progress is a cycle.
        enum : uint8_t { Unvisited, InProgress, Finished };
        std::vector<uint8_t> state(count, Unvisited);
        std::vector<bool> dropped(count, false);
        std::vector<size_t> chain;
        for (size_t i = 0; i < count; ++i) {
            chain.clear();
            // Climbs until the top or a finished ancestor. The previous chains are finished by
            // now, so an InProgress element can only belong to the current climb. An element that
            // is its own parent is caught on the second step.
            for (size_t j = i; j != kNone && state[j] != Finished; j = parentOf[j]) {
                if (state[j] == InProgress)
                    return false;
                state[j] = InProgress;
                chain.push_back(j);
            }
            // Goes from the top of the chain down, so a parent's verdict is known before its
            // child's. If 0 is under 2, 2 under 1 and 1 is marked, the chain is 0, 2, 1; the
            // reverse order drops 1, then 2, then 0.
            for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
                const size_t parent = parentOf[*it];
                dropped[*it] = marked[*it] || (parent != kNone && dropped[parent]);
                state[*it] = Finished;
            }
        }

        json kept = json::array();
        for (size_t i = 0; i < count; ++i) {
            if (dropped[i])
                continue;
            // Moving leaves a null in the old array, which is replaced as a whole below. Neither
            // `entities` nor `entitiesIt` may be used after that.
            json element = std::move(entities[i]);
            // Removes a parent that is empty or outside the template. A remaining parent id names
            // a kept element, because children of dropped elements were dropped too.
            if (element.contains("parent") && parentOf[i] == kNone)
                element.erase("parent");
            kept.push_back(std::move(element));
        }
        // A template made up entirely of editor-only content counts as invalid, not as an empty
        // success.
        if (kept.empty())
            return false;
        parsed["entities"] = std::move(kept);
        document = std::move(parsed);
        return true;
    } catch (const std::exception&) {
        // A record of the wrong kind (say a "Camera" that is no object) is just an invalid template.
        return false;
    }
}

// Builds a new root from `spawn` and hangs copies of the template's elements below it. The steps
// are: create everything inactive, link parents, remap references, apply components, then
// activate. A failure is logged, undone and returned as null; exceptions do not reach the caller
// from that block.
Entity* SceneSerializer::InstantiateEntityTemplate(
    Scene* scene, const json& document, const std::string& templatePath, const TemplateSpawn& spawn)
{
    if (!scene || scene->isTearingDown() || !document.is_object())
        return nullptr;
    const auto entitiesIt = document.find("entities");
    if (entitiesIt == document.end())
        return nullptr;

    std::vector<Entity*> created;
    EntityBatch batch(scene);
    UUID rootId(0);
    try {
        const std::string name
            = spawn.name.empty() ? document.value("name", std::string("Prefab")) : spawn.name;
        Entity* root = scene->createEntityWithState(name, false);
        if (!root)
            return nullptr;
        created.push_back(root);
        // Kept by value, because the pointer may no longer be valid once the batch has closed.
        rootId = root->getUUID();
        root->setTransient(spawn.transient);
        if (Transform* transform = root->getTransform()) {
            // The parent is linked before the local values are written, so position, rotation and
            // scale end up exactly as `spawn` gives them.
            if (spawn.parent && spawn.parent->getTransform())
                transform->setParent(spawn.parent->getTransform(), false);
            transform->setLocalPosition(spawn.position);
            transform->setLocalRotation(spawn.rotation);
            transform->setLocalScale(spawn.scale);
            transform->markDirty();
        }

        struct Element {
            Entity* entity;
            // A copy of its own, since `document` is const and remapping rewrites the records in
            // place. The same document can therefore be instantiated again.
            json components;
            std::string parent;
            bool active;
        };
        std::vector<Element> elements;
        RemapTable remap;
        std::unordered_map<std::string, Entity*> copyOf;
        const json& entities = *entitiesIt;
        if (!entities.is_array())
            throw std::runtime_error("Template entities must be an array");
        elements.reserve(entities.size());
        for (const json& element : entities) {
            Entity* entity
                = scene->createEntityWithState(element.value("name", std::string("Entity")), false);
            if (!entity)
                throw std::runtime_error("Entity allocation failed");
            created.push_back(entity);
            entity->setTransient(spawn.transient);
            entity->setTag(DocumentValues::readConverted(element, "tag", entity->getTag()));
            entity->setLayer(DocumentValues::readConverted(element, "layer", int32_t(0)));
            // `at` raises when the id is missing, which ends in the undo below. If an id were
            // repeated, the later element would win in both maps.
            const std::string oldId = element.at("uuid").get<std::string>();
            remap[oldId] = entity->getUUIDString();
            copyOf[oldId] = entity;
            elements.push_back({entity, element.value("components", json::object()),
                element.value("parent", std::string()), element.value("active", true)});
        }

        // A second loop, so that an element can be linked to a parent created after it. An empty
        // or unknown parent id finds no copy and falls back to the root.
        for (const Element& element : elements) {
            Transform* child = element.entity->getTransform();
            if (!child)
                continue;
            const auto it = copyOf.find(element.parent);
            Entity* parent = it != copyOf.end() ? it->second : root;
            // Falls back to the root where a link would close a loop. If A names B and B names A,
            // A goes under B first; then A is already below B, so B goes under the root.
            if (parent == element.entity || !parent->getTransform()
                || parent->getTransform()->isChildOf(child))
                parent = root;
            if (root->getTransform())
                child->setParent(parent->getTransform(), false);
        }

        // One set of caches serves the whole group, so elements can share loaded models and
        // meshes. Banks that are missing or no object leave the default empty object.
        ReadCaches caches;
        if (const auto banks = document.find("runtimeSkinnedBanks");
            banks != document.end() && banks->is_object())
            caches.banks = *banks;
        const SceneReadContext context = EngineReadContext(templatePath);
        // `remap` is complete by now, so a reference to an element further down the array is
        // rewritten as well.
        for (Element& element : elements) {
            // References to entities outside the template mean nothing in the new place.
            remapComponentReferences(element.entity, element.components, remap, true);
            ApplyEntityComponents(
                element.entity, element.components, context, caches, SceneRecordKind::SceneFile);
        }

        // Each flag change enables what became active in an active scene, so
        // every component is enabled once, after the whole group is applied.
        root->setActive(spawn.active);
        for (const Element& element : elements)
            element.entity->setActive(element.active);
    } catch (const std::exception& e) {
        Log::error("SceneSerializer", std::string("Entity template instantiation failed: ") + e.what());
        // Must run while `batch` is still open, as undoGroup reads the created pointers.
        undoGroup(*scene, created);
        return nullptr;
    } catch (...) {
        Log::error("SceneSerializer", "Entity template instantiation failed");
        undoGroup(*scene, created);
        return nullptr;
    }
    // Closed explicitly, so that deferred work has run before the root is looked up. The lookup
    // goes by id, and a root destroyed meanwhile gives null.
    batch.close();

    Entity* root = scene->findEntity(rootId);
    if (!root || root->isDestroyed() || scene->isPendingDestroy(root))
        return nullptr;
    return root;
}

// Subtrees ---------------------------------------------------------------------

std::string SceneSerializer::SerializeEntitySubtrees(Scene* scene, const std::vector<Entity*>& entities)
{
    if (!scene || entities.empty())
        return {};
    // Collected into a set, so an entity passed together with its ancestor is written once.
    std::unordered_set<std::string> uuids;
    for (Entity* entity : entities)
        collectSubtree(entity, uuids);
    if (uuids.empty())
        return {};
    // Both failure paths, an error result and an exception, are logged and return the same empty
    // text as having nothing to write.
    try {
        Result<std::string> text = DocumentValues::dumpDocument(writeSubtrees(scene, uuids));
        if (text)
            return std::move(*text);
        Log::write(LogLevel::Info, "Scene serialization exception: " + text.error());
    } catch (const std::exception& e) {
        Log::write(LogLevel::Info, std::string("Scene serialization exception: ") + e.what());
    }
    return {};
}

// Restores entities under the ids they had when written. False means that the text was unusable,
// an id is taken or no record was built; an exception after the batch opens is passed on once the
// created entities are undone.
bool SceneSerializer::DeserializeEntitySubtrees(Scene* scene, const std::string& text)
{
    if (!scene || text.empty())
        return false;
    const json document = JsonDocument::parseOrDiscarded(text);
    if (!document.is_object())
        return false;
    const auto entitiesIt = document.find("entities");
    if (entitiesIt == document.end() || !entitiesIt->is_array())
        return false;

    // Looks through the whole array before anything is created, so an id clash returns false with
    // the scene untouched. Elements that are no objects are skipped, and one without a readable id
    // does not block the restore here.
    bool anyObject = false;
    for (const json& element : *entitiesIt) {
        if (!element.is_object())
            continue;
        anyObject = true;
        const auto uuid = element.find("uuid");
        UUID parsed(0);
        if (uuid != element.end() && uuid->is_string()
            && UUID::TryParse(uuid->get_ref<const std::string&>(), parsed) && scene->findEntity(parsed))
            return false;
    }
    if (!anyObject)
        return false;

    EntityBatch batch(scene);
    EntityRecordTable records;
    try {
        // `true` keeps the ids from the text, which is why the loop above had to make sure that
        // none of them is in use.
        records = BuildEntityRecords(scene, *entitiesIt, true);
        if (records.empty())
            return false;
        const std::vector<EntityRecord*> ordered = ResolveEntityParents(scene, records);

        ReadCaches caches;
        if (const auto banks = document.find("runtimeSkinnedBanks");
            banks != document.end() && banks->is_object())
            caches.banks = *banks;
        applyAndActivate(ordered, caches);
    } catch (...) {
        // The caller hears of the failure; the scene keeps no half-restored entity.
        undoGroup(*scene, createdBy(records));
        throw;
    }
    batch.close();
    return true;
}

// Duplication ------------------------------------------------------------------

std::vector<Entity*> SceneSerializer::DuplicateEntities(Scene* scene, const std::vector<Entity*>& entities)
{
    std::vector<Entity*> result;
    if (!scene || entities.empty())
        return result;

    // A set for quick ancestor lookups. Given A, its child B and an unrelated C, the roots are A
    // and C: B is copied as part of A and gets no entry in the result. A second A is skipped
    // because its id is already collected.
    const std::unordered_set<const Entity*> given(entities.begin(), entities.end());
    std::vector<std::string> rootIds;
    std::unordered_set<std::string> uuids;
    for (Entity* entity : entities) {
        if (!entity)
            continue;
        bool underGiven = false;
        for (const Entity* ancestor = entity->getParent(); ancestor && !underGiven;
             ancestor = ancestor->getParent())
            underGiven = given.count(ancestor) != 0;
        if (underGiven || uuids.count(entity->getUUIDString()))
            continue;
        rootIds.push_back(entity->getUUIDString());
        collectSubtree(entity, uuids);
    }
    if (uuids.empty())
        return result;

    // Copies go through the scene writer and reader, so a duplicate holds what a save would keep.
    // An exception here reaches the caller before any entity has been created.
    const json document = writeSubtrees(scene, uuids);
    json kept = json::array();
    for (const json& element : document["entities"]) {
        // The writer was given the same id set; the check keeps just the records whose id text is
        // in it.
        if (!element.is_object() || !uuids.count(element.value("uuid", std::string())))
            continue;
        json copy = element;
        // Every record then owns its components object, which the remapping rewrites in place.
        if (!copy.contains("components"))
            copy["components"] = json::object();
        kept.push_back(std::move(copy));
    }
    if (kept.empty())
        return result;

    RemapTable remap;
    EntityBatch batch(scene);
    EntityRecordTable records;
    try {
        // `false` gives the copies new ids, while the table stays keyed by the old ones. The next
        // loop turns that into the old-to-new map, which must be complete before the first record
        // is remapped.
        records = BuildEntityRecords(scene, kept, false);
        const std::vector<EntityRecord*> ordered = ResolveEntityParents(scene, records);
        for (const auto& [oldId, record] : records)
            remap[oldId] = record.entity->getUUIDString();

        // The records point into `kept`, which this call owns.
        for (EntityRecord* record : ordered) {
            // The cast is valid because `kept` itself is not const; the table merely exposes it
            // through const pointers. `kept` must not be resized while the records are in use.
            json& components = const_cast<json&>(*record->components);
            // References to entities outside the copied set keep pointing at them.
            remapComponentReferences(record->entity, components, remap, false);
        }
        ReadCaches caches;
        applyAndActivate(ordered, caches);
    } catch (...) {
        undoGroup(*scene, createdBy(records));
        throw;
    }
    batch.close();

    // Returns the copies of the roots in the order they were given, without their descendants.
    // They are found by id because pointers may not survive the closing of the batch, and a copy
    // that is gone is left out, so the result can be shorter than the input.
    for (const std::string& rootId : rootIds) {
        const auto it = remap.find(rootId);
        UUID copyId(0);
        if (it == remap.end() || !UUID::TryParse(it->second, copyId))
            continue;
        Entity* copy = scene->findEntity(copyId);
        if (copy && copy->permitsLifecycle(false))
            result.push_back(copy);
    }
    return result;
}

} // namespace Solvarin
