// The scene document reader: validation, entity creation, parent links, the
// staged component application (the scene record table's read stages) and
// activation in document order.
#include "Core/Json/DocumentValues.h"
#include "Core/Log.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"
#include "Serialization/AssetReferences.h"
#include "Serialization/Records/RecordValues.h"
#include "Serialization/SceneRecordTable.h"
#include "Serialization/SceneSerializer.h"
#include "Serialization/SceneSerializerHooks.h"
#include "Serialization/SceneSerializerInternal.h"
#include "Serialization/StaticLighting/SceneStaticLighting.h"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <unordered_map>
#include <utility>

namespace Solvarin::SceneSerialization {

namespace {

// Absent key → default; present key of another type → the library's type error.
template<typename T> T readValue(const json& object, const char* key, T fallback)
{
    return object.value(key, std::move(fallback));
}

/// The string member `key` of an object, read in place; null when absent. A member of another type raises
/// the library's type error, as `value` would.
const std::string* stringMember(const json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end())
        return nullptr;
    if (!it->is_string())
        (void)it->get<std::string>();
    return &it->get_ref<const std::string&>();
}

const std::string& stringMember(const json& object, const char* key, const std::string& fallback)
{
    const std::string* value = stringMember(object, key);
    return value ? *value : fallback;
}

bool validateDocument(const json& document)
{
    const auto entities = document.find("entities");
    if (entities == document.end() || !entities->is_array())
        return true;
    for (const json& element : *entities) {
        if (!element.is_object())
            continue;
        const auto components = element.find("components");
        if (components == element.end() || !components->is_object())
            continue;
        if (!ValidateProjectMaterialRecords(*components))
            return false;
        const auto gameComponents = components->find("GameComponents");
        const auto validate = SceneSerializerHooks::modules().validateGameComponents;
        if (gameComponents == components->end() || !validate)
            continue;
        std::string error;
        if (!validate(*gameComponents, error)) {
            Log::write(LogLevel::Error, "Scene game component validation failed: " + error);
            return false;
        }
    }
    return true;
}

// The members of the document's head, before anything is read: a member the reader would take in place
// raises no library error but one line naming the file, the key and the kind expected, and the read stops;
// one the format lets fall back is a warning of the same kind.
bool checkSceneHeader(const json& document, const std::string& scenePath)
{
    const std::string what = scenePath.empty() ? std::string("Scene document") : "Scene file " + scenePath;
    using Is = bool (json::*)() const noexcept;
    const auto wrong = [&](const json& object, const char* key, const std::string& path, Is is, const char* expected) {
        const auto it = object.find(key);
        if (it == object.end() || ((*it).*is)())
            return false;
        Log::error("SceneSerializer", what + ": " + DocumentValues::WrongKind(path, expected, *it).what());
        return true;
    };
    const auto fallsBack = [&](const json& object, const char* key, const std::string& path, Is is,
                               const char* expected) {
        const auto it = object.find(key);
        if (it != object.end() && !((*it).*is)())
            Log::warning("SceneSerializer",
                what + ": " + DocumentValues::WrongKind(path, expected, *it).what() + "; ignored");
    };
    if (wrong(document, "name", "name", &json::is_string, "a string"))
        return false;
    if (const auto root = document.find("assetRoot"); root != document.end()) {
        if (root->is_object()) {
            if (wrong(*root, "path", "assetRoot.path", &json::is_string, "a string")
                || wrong(*root, "relativeToScene", "assetRoot.relativeToScene", &json::is_boolean, "a boolean"))
                return false;
        } else if (!root->is_string()) {
            Log::warning("SceneSerializer",
                what + ": " + DocumentValues::WrongKind("assetRoot", "a string or an object", *root).what()
                    + "; ignored");
        }
    }
    fallsBack(document, "entities", "entities", &json::is_array, "an array");
    fallsBack(document, "runtimeSkinnedBanks", "runtimeSkinnedBanks", &json::is_object, "an object");
    fallsBack(document, "sceneSettings", "sceneSettings", &json::is_object, "an object");
    if (const auto settings = document.find("sceneSettings"); settings != document.end() && settings->is_object())
        for (const char* section : {"environment", "fog", "ambientDust", "postProcess", "quality", "staticLighting"})
            fallsBack(*settings, section, std::string("sceneSettings.") + section, &json::is_object, "an object");
    return true;
}

} // namespace

SceneReadContext EngineReadContext(const std::string& scenePath)
{
    return {scenePath, SceneSerializerHooks::engineTextureLoader()};
}

bool ParseDocumentUUID(const std::string& text, uint64_t& out)
{
    std::string_view digits = text;
    if (digits.size() > 1 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X'))
        digits.remove_prefix(2);
    if (digits.empty() || digits.size() > 16)
        return false;
    uint64_t value = 0;
    for (const char c : digits) {
        int nibble;
        if (c >= '0' && c <= '9')
            nibble = c - '0';
        else if (c >= 'a' && c <= 'f')
            nibble = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            nibble = c - 'A' + 10;
        else
            return false;
        value = (value << 4) | static_cast<uint64_t>(nibble);
    }
    out = value;
    return true;
}

EntityRecordTable BuildEntityRecords(Scene* scene, const json& entities, bool useSourceUuids)
{
    EntityRecordTable records;
    if (!scene || !entities.is_array())
        return records;
    records.reserve(entities.size());
    size_t sourceIndex = 0;
    static const std::string kNoText;
    static const std::string kDefaultName = "Entity";
    for (const json& element : entities) {
        if (!element.is_object())
            continue;
        const std::string& uuidText = stringMember(element, "uuid", kNoText);
        const std::string& name = stringMember(element, "name", kDefaultName);

        uint64_t value = 0;
        Entity* entity = nullptr;
        if (useSourceUuids && !uuidText.empty() && ParseDocumentUUID(uuidText, value))
            entity = scene->createEntityWithUUIDState(UUID(value), name, false);
        else
            entity = scene->createEntityWithState(name, false);
        if (!entity)
            continue;

        if (const std::string* tag = stringMember(element, "tag"))
            entity->setTag(*tag);
        entity->setLayer(RecordValues::readChecked(element, "layer", int32_t(0)));

        EntityRecord record;
        record.entity = entity;
        static const json kNoComponents = json::object();
        const auto components = element.find("components");
        record.components = components != element.end() ? &*components : &kNoComponents;
        record.parent = &stringMember(element, "parent", kNoText);
        record.active = readValue(element, "active", true);
        record.editorOnly = readValue(element, "editorOnly", false);
        record.sourceIndex = sourceIndex++;
        // A later record under the same key replaces the earlier one; the
        // earlier entity stays behind, inactive and bare.
        records.insert_or_assign(uuidText.empty() ? entity->getUUIDString() : uuidText, std::move(record));
    }
    return records;
}

std::vector<EntityRecord*> RecordsInSourceOrder(EntityRecordTable& records)
{
    // Source indices are distinct and below the document's record count: place each record at its index,
    // then close the gaps a replaced record left.
    size_t slots = 0;
    for (const auto& [key, record] : records)
        slots = std::max(slots, record.sourceIndex + 1);
    std::vector<EntityRecord*> ordered(slots, nullptr);
    for (auto& [key, record] : records)
        ordered[record.sourceIndex] = &record;
    ordered.erase(std::remove(ordered.begin(), ordered.end(), nullptr), ordered.end());
    return ordered;
}

std::vector<EntityRecord*> ResolveEntityParents(Scene* scene, EntityRecordTable& records)
{
    if (!scene)
        return {};
    std::vector<EntityRecord*> ordered = RecordsInSourceOrder(records);
    const size_t count = ordered.size();
    constexpr size_t kNone = static_cast<size_t>(-1);
    constexpr size_t kOutside = static_cast<size_t>(-2);
    // A record found by its key gives its index through its source index; an entity found by its parsed
    // UUID through a sorted table, built only when one is.
    std::vector<size_t> indexBySource(count ? ordered.back()->sourceIndex + 1 : 0, kNone);
    for (size_t i = 0; i < count; ++i)
        indexBySource[ordered[i]->sourceIndex] = i;
    std::vector<std::pair<const Entity*, size_t>> indexOf;
    auto recordIndex = [&](const Entity* entity) {
        if (indexOf.empty()) {
            indexOf.reserve(count);
            for (size_t i = 0; i < count; ++i)
                indexOf.emplace_back(ordered[i]->entity, i);
            std::sort(indexOf.begin(), indexOf.end());
        }
        const auto it
            = std::lower_bound(indexOf.begin(), indexOf.end(), std::pair<const Entity*, size_t>(entity, 0));
        return it != indexOf.end() && it->first == entity ? it->second : kOutside;
    };

    // Every record's entity is new and still a root when its own link is made, so a
    // link closes a cycle exactly when the parent's tree is rooted at the child.
    // Disjoint sets track each tree's root, keeping a long chain linear where
    // walking the parent's ancestors per link would be quadratic.
    std::vector<size_t> set(count);
    std::vector<size_t> rootOf(count);
    for (size_t i = 0; i < count; ++i)
        set[i] = rootOf[i] = i;
    auto findSet = [&set](size_t i) {
        size_t top = i;
        while (set[top] != top)
            top = set[top];
        while (set[i] != top)
            i = std::exchange(set[i], top);
        return top;
    };

    // The parent each record was linked to: a record's index, kOutside or kNone.
    std::vector<size_t> linkedTo(count, kNone);
    for (size_t i = 0; i < count; ++i) {
        EntityRecord* record = ordered[i];
        if (!record->entity || !record->parent || record->parent->empty())
            continue;
        Entity* parent = nullptr;
        size_t parentIndex = kOutside;
        if (const auto it = records.find(*record->parent); it != records.end() && it->second.entity) {
            parent = it->second.entity;
            parentIndex = indexBySource[it->second.sourceIndex];
        } else {
            uint64_t value = 0;
            if (ParseDocumentUUID(*record->parent, value))
                parent = scene->findEntity(UUID(value));
            if (parent)
                parentIndex = recordIndex(parent);
        }
        Transform* child = record->entity->getTransform();
        if (!parent || parent == record->entity || !child || !parent->getTransform())
            continue;
        // A document may describe a cycle; the link that would close it is dropped.
        if (parentIndex != kOutside) {
            const size_t parentSet = findSet(parentIndex);
            if (rootOf[parentSet] == i)
                continue;
            child->setParent(parent->getTransform(), false);
            set[findSet(i)] = parentSet;
        } else {
            if (parent->getTransform()->isChildOf(child))
                continue;
            child->setParent(parent->getTransform(), false);
            rootOf[findSet(i)] = kOutside;
        }
        linkedTo[i] = parentIndex;
    }

    // Depth of every record, each ancestor counted once, along the links just made; a chain that leaves
    // the document continues through the transforms outside it.
    std::unordered_map<const Transform*, size_t> outsideDepth;
    std::vector<const Transform*> outsideChain;
    auto depthOutside = [&](const Transform* t) {
        outsideChain.clear();
        size_t depth = 0;
        for (; t; t = t->getParent()) {
            if (const auto known = outsideDepth.find(t); known != outsideDepth.end()) {
                depth = known->second;
                break;
            }
            outsideChain.push_back(t);
        }
        for (auto it = outsideChain.rbegin(); it != outsideChain.rend(); ++it)
            outsideDepth.emplace(*it, ++depth);
        return depth;
    };
    std::vector<size_t> depthOf(count, 0);
    std::vector<size_t> chain;
    for (size_t i = 0; i < count; ++i) {
        chain.clear();
        size_t at = i;
        while (depthOf[at] == 0) {
            chain.push_back(at);
            if (linkedTo[at] == kNone || linkedTo[at] == kOutside)
                break;
            at = linkedTo[at];
        }
        size_t depth = depthOf[at];
        if (depth == 0 && linkedTo[at] == kOutside)
            depth = depthOutside(ordered[at]->entity->getTransform()->getParent());
        for (auto it = chain.rbegin(); it != chain.rend(); ++it)
            depthOf[*it] = ++depth;
        if (depthOf[i] > kMaxHierarchyDepth) {
            const std::string problem
                = "Entity hierarchy is deeper than " + std::to_string(kMaxHierarchyDepth) + " levels";
            Log::error("SceneSerializer", problem);
            throw std::runtime_error(problem);
        }
    }
    return ordered;
}

void ApplyEntityComponents(Entity* entity, const json& components, const SceneReadContext& context,
    ReadCaches& caches, SceneRecordKind kind)
{
    if (!entity)
        return;
    const TextureReferenceScope references(context.scenePath);
    const MeshComponentReadContext meshes {
        context.scenePath, &caches.models, &caches.meshes, context.textureLoader};
    ApplyEntityComponents(entity, components, context, caches, meshes, kind);
}

void ApplyEntityComponents(Entity* entity, const json& components, const SceneReadContext& context,
    ReadCaches& caches, const MeshComponentReadContext& meshes, SceneRecordKind kind)
{
    if (!entity)
        return;
    SceneRecordReader reader {*entity, components, context, caches, meshes, kind, {}, nullptr};
    for (const SceneRecordType* row : SceneRecordTable::readers())
        row->read(reader);
}

bool DeserializeSceneRoot(Scene* scene, const json& document, const std::string& scenePath)
{
    if (!scene || !document.is_object())
        return false;
    if (!checkSceneHeader(document, scenePath) || !validateDocument(document))
        return false;

    const int64_t start = MonotonicNs();
    ApplyAssetRoot(document, scenePath);
    const SceneSettings previousSettings = scene->getSettings();
    ApplySceneSettingsRecord(*scene, document, scenePath);
    std::optional<StaticLightingManifest> manifest;
    try {
        manifest = LoadUsableStaticLightingManifest(scene->getSettings().staticLighting);
    } catch (...) {
        // The scene is untouched so far: a bad manifest leaves its settings too.
        scene->setSettings(previousSettings);
        throw;
    }

    const bool wasActive = scene->isActive();
    if (wasActive)
        scene->setActive(false);
    scene->destroyAllEntities();

    // From here the scene is changed. A throw leaves it inactive with every entity made so far, linked as
    // far as the links were made and none activated; the iteration level is released on the way out, so
    // the scene does not go on deferring. Its callers discard or replace such a scene.
    if (const auto name = document.find("name"); name != document.end())
        SetSceneName(*scene, name->get<std::string>());

    static const json kNoEntities = json::array();
    const auto listIt = document.find("entities");
    const json& list = listIt != document.end() && listIt->is_array() ? *listIt : kNoEntities;
    EntityRecordTable records = BuildEntityRecords(scene, list, true);
    // Document order walks the document and the new entities as they lie in memory.
    const std::vector<EntityRecord*> ordered = ResolveEntityParents(scene, records);

    SceneSerializer::EntityBatch level(scene);
    ReadCaches caches;
    if (const auto banks = document.find("runtimeSkinnedBanks"); banks != document.end() && banks->is_object())
        caches.banks = *banks;

    const SceneReadContext context = EngineReadContext(scenePath);
    // One mesh context and reference scope for all entities: per entity they copied the path twice.
    const MeshComponentReadContext meshContext {scenePath, &caches.models, &caches.meshes, context.textureLoader};
    size_t applied = 0;
    {
        const TextureReferenceScope references(scenePath);
        for (EntityRecord* record : ordered) {
            if (record->entity) {
                record->entity->setEditorOnly(record->editorOnly);
                ApplyEntityComponents(record->entity, *record->components, context, caches, meshContext,
                    SceneRecordKind::SceneFile);
                ++applied;
            }
        }
    }
    if (manifest)
        HydrateStaticLighting(*scene, *manifest);

    // Render meshes last, once baked lighting has set the sections they are cut along.
    const TextureReferenceScope references(scenePath);
    for (EntityRecord* record : ordered) {
        if (record->entity)
            ApplyPreparedRenderMesh(*record->entity, *record->components, meshContext);
    }

    for (EntityRecord* record : ordered) {
        if (record->entity)
            record->entity->setActive(record->active);
    }
    if (wasActive)
        scene->setActive(true);

    StartupLog("DeserializeSceneRoot entities=" + std::to_string(applied) + " modelCaches="
        + std::to_string(caches.models.size()) + " cookedMeshes=" + std::to_string(caches.meshes.size()) + " in "
        + std::to_string(ElapsedMs(start)) + "ms");
    level.close();
    return true;
}

} // namespace Solvarin::SceneSerialization
