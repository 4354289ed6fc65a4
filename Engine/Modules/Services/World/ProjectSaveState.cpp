/*
 * Converts the saveable state of a scene to checkpoint JSON and puts such text back onto another
 * scene. Capturing walks the entity list, asks the game modules for component state and builds one
 * record per eligible entity beside the list of destroyed ids. Applying checks the envelope first,
 * then reads the destroyed ids, then validates and applies the records one at a time in document
 * order. The two directions share the key names, the version number and the size limits, so a
 * change to one needs the same change in the other. Malformed values are reported by throwing, and
 * the small readers throw before they return a partial value.
 */
#include "Modules/Services/World/ProjectSaveState.h"

#include "Scene/Entity.h"
#include "Core/Json/DocumentValues.h"
#include "Core/Math/Quaternion.h"
#include "Core/Math/Vector3.h"
#include "Scene/Transform.h"
#include "Core/UUID.h"
#include "Modules/Components/GameComponent.h"
#include "Modules/Host/GameModules.h"
#include "Scene/Scene.h"
#include "Core/Math/Finite.h"
#include "Core/Json/JsonDocument.h"

#include <cmath>
#include <cstdint>
#include <set>
#include <stdexcept>
#include <unordered_set>

#include <nlohmann/json.hpp>

namespace Solvarin::ProjectSaveState {
namespace {

using nlohmann::json;

constexpr int kVersion = 1;
// Far below the largest float, so a coordinate that passes this limit stays finite when narrowed
// from double.
constexpr double kMaxVectorMagnitude = 1e15;
// Four components at this limit give a squared length of 4e12, which a float still holds.
constexpr double kMaxRotationMagnitude = 1000000.0;
constexpr double kMinRotationLengthSquared = 1e-12;

[[noreturn]] void fail(const char* message)
{
    throw std::runtime_error(message);
}

// One component record with a boolean true is enough to ask for the transform. A flag of another
// JSON type counts as not asked for, not as an error.
bool wantsTransform(const json& records)
{
    for (const auto& record : records) {
        if (!record.is_object())
            continue;
        const auto it = record.find("saveTransform");
        if (it != record.end() && it->is_boolean() && it->get<bool>())
            return true;
    }
    return false;
}

// Widening float to double is exact, so the JSON numbers hold the very values of the transform.
json floats(std::initializer_list<float> values)
{
    json out = json::array();
    for (const float v : values)
        out.push_back(static_cast<double>(v));
    return out;
}

// Unlike UUID::TryParse, 0 is refused: it names no entity.
uint64_t readUUID(const json& value)
{
    if (!value.is_string())
        fail("Invalid checkpoint entity UUID");
    std::string_view text = value.get_ref<const std::string&>();
    // The prefix is optional. "0x" alone leaves an empty text, which the next test refuses.
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        text.remove_prefix(2);
    // Sixteen hex digits are exactly 64 bits, so the shifts below cannot push a digit out of the
    // result.
    if (text.empty() || text.size() > 16)
        fail("Invalid checkpoint entity UUID");
    uint64_t result = 0;
    for (const char c : text) {
        unsigned digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = static_cast<unsigned>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = static_cast<unsigned>(c - 'A' + 10);
        else
            fail("Invalid checkpoint entity UUID");
        // Each digit moves the earlier ones up by four bits: "1F" gives 1, then 16 | 15 = 31.
        result = (result << 4) | digit;
    }
    if (result == 0)
        fail("Invalid checkpoint entity UUID");
    return result;
}

Math::Vector3 readVector(const json& value)
{
    if (!value.is_array() || value.size() != 3)
        fail("Invalid checkpoint transform");
    double v[3];
    for (size_t i = 0; i < 3; ++i) {
        if (!value[i].is_number())
            fail("Invalid checkpoint transform number");
        v[i] = value[i].get<double>();
        // Tested as double, before the narrowing below, because a value beyond the float range
        // could not be converted meaningfully.
        if (!std::isfinite(v[i]) || std::fabs(v[i]) > kMaxVectorMagnitude)
            fail("Invalid checkpoint transform range");
    }
    return {static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2])};
}

// Accepts a quaternion of any usable length and normalises it: (0, 0, 0, 2) has n = 4 and inv =
// 0.5, and comes back as (0, 0, 0, 1).
Math::Quaternion readRotation(const json& value)
{
    if (!value.is_array() || value.size() != 4)
        fail("Invalid checkpoint rotation");
    double v[4];
    double lengthSquared = 0.0;
    for (size_t i = 0; i < 4; ++i) {
        if (!value[i].is_number())
            fail("Invalid checkpoint rotation");
        v[i] = value[i].get<double>();
        if (!std::isfinite(v[i]) || std::fabs(v[i]) > kMaxRotationMagnitude)
            fail("Invalid checkpoint rotation");
        lengthSquared += v[i] * v[i];
    }
    // Rejects a rotation too short to carry a direction: four components of 1e-7 sum to 4e-14 and
    // throw.
    if (!(lengthSquared > kMinRotationLengthSquared))
        fail("Zero checkpoint rotation");

    // The length is taken again in float, since rounding can drop a sum that just passed in double
    // to the threshold or below. That case, or a non-finite result, ends in the identity rotation
    // and not in an exception.
    const float x = static_cast<float>(v[0]), y = static_cast<float>(v[1]);
    const float z = static_cast<float>(v[2]), w = static_cast<float>(v[3]);
    const float n = x * x + y * y + z * z + w * w;
    if (static_cast<double>(n) > kMinRotationLengthSquared && std::isfinite(n)) {
        const float inv = 1.0f / std::sqrt(n);
        const Math::Quaternion q {x * inv, y * inv, z * inv, w * inv};
        if (Math::finite(q))
            return q;
    }
    return Math::Quaternion::Identity;
}

void applyTransform(Transform& transform, const json& record)
{
    // All three values are read before the first setter runs, so a missing key or bad number
    // throws with the transform still unchanged.
    const Math::Vector3 position = readVector(record.at("position"));
    const Math::Vector3 scale = readVector(record.at("scale"));
    const Math::Quaternion rotation = readRotation(record.at("rotation"));
    transform.setLocalPosition(position);
    transform.markDirty();
    transform.setLocalScale(scale);
    transform.markDirty();
    transform.setLocalRotation(rotation);
}

// The record names the type by its persistent id; a module type's display name
// may differ, so both are tried.
GameComponent* findGameComponent(const Entity& entity, const std::string& type)
{
    // The cast gives null both for no match and for a component that is not a game component;
    // either way the search goes on by type id.
    if (auto* named = dynamic_cast<GameComponent*>(entity.getComponentByTypeName(type)))
        return named;
    for (const auto& component : entity.getComponents()) {
        auto* game = dynamic_cast<GameComponent*>(component.get());
        if (game && game->getTypeId() == type)
            return game;
    }
    return nullptr;
}

void applyEntityRecord(Scene& scene, Entity& entity, const json& record)
{
    // Decoders may destroy entities or remove components; the bracket keeps
    // this entity and its components alive until its record is in.
    Scene::IterationScope bracket(scene);

    // The const operator[] does not check for a missing key. This and the read of "active" below
    // rely on the caller having tested both keys.
    const json& components = record["components"];
    // Whether the transform is wanted is asked of the entity as it is now, not of the record. A
    // stored transform is ignored when none of the current components asks for it.
    if (wantsTransform(GameModules::save(&entity, true)) && record.contains("transform")) {
        if (Transform* transform = entity.getTransform())
            applyTransform(*transform, record["transform"]);
    }
    // The components come after the transform, so their decoders already see the restored
    // position. A recorded type the entity no longer has is skipped, while a component that
    // refuses its state aborts the restore.
    for (const auto& element : components) {
        const std::string type = element.at("type").get<std::string>();
        GameComponent* component = findGameComponent(entity, type);
        if (component && !component->applyRuntimeState(element))
            fail("Checkpoint component migration or decoding failed");
    }
    // Set last, so it overrides any active flag a decoder set on this entity.
    entity.setActive(record["active"].get<bool>());
}

} // namespace

std::string capture(Scene* scene)
{
    if (!scene || scene->getIterationDepth() != 0 || scene->isTearingDown())
        fail("Checkpoint capture requires a stable world");

    json document = json::object();
    document["version"] = kVersion;
    // This reference stays valid when "destroyed" is inserted next, because nlohmann::json keeps
    // object members in a std::map.
    json& entities = document["entities"] = json::array();
    json& destroyed = document["destroyed"] = json::array();

    for (const UUID id : scene->getDestroyedAuthored())
        destroyed.push_back(id.toString());

    {
        // Module save code runs below; keep the entity list still meanwhile.
        Scene::IterationScope bracket(*scene);
        const auto& list = scene->getEntities();
        for (size_t i = 0; i < list.size(); ++i) {
            Entity* entity = list[i].get();
            if (!entity || entity->isEditorOnly() || entity->isTransient() || entity->isDestroyed()
                || scene->isPendingDestroy(entity))
                continue;
            // An entity without saved components still gets a record, since its active flag has to
            // be kept too.
            json components = GameModules::save(entity, true);
            json record = json::object();
            record["uuid"] = entity->getUUID().toString();
            record["active"] = entity->isActive();
            // Must be worked out before the components are moved into the record on the next line.
            const bool keepTransform = wantsTransform(components);
            record["components"] = std::move(components);
            if (keepTransform) {
                const Transform* t = entity->getTransform();
                // Without a transform the record gets neutral values, so all three keys that
                // applying reads are present.
                const Math::Vector3 p = t ? t->getLocalPosition() : Math::Vector3::Zero;
                const Math::Quaternion r = t ? t->getLocalRotation() : Math::Quaternion::Identity;
                const Math::Vector3 s = t ? t->getLocalScale() : Math::Vector3::One;
                record["transform"] = {
                    {"position", floats({p.x, p.y, p.z})},
                    {"rotation", floats({r.x, r.y, r.z, r.w})},
                    {"scale", floats({s.x, s.y, s.z})},
                };
            }
            entities.push_back(std::move(record));
        }
    }

    // The same limits are enforced on applying, so a text with too many records is refused here
    // and not first at load time.
    if (entities.size() > kMaxRecords || destroyed.size() > kMaxRecords)
        fail("Too many checkpoint entities");
    Result<std::string> dumped = DocumentValues::dumpDocument(document);
    if (!dumped)
        fail(("Checkpoint state not saved: " + dumped.error()).c_str());
    std::string text = std::move(*dumped);
    if (text.size() > kMaxTextBytes)
        fail("Checkpoint state exceeds limit");
    return text;
}

void apply(Scene* scene, const std::string& text)
{
    if (!scene || scene->isActive() || scene->getIterationDepth() != 0)
        fail("Checkpoint restore requires an inactive candidate");

    const json document = JsonDocument::parseOrThrow(text);
    if (!document.is_object())
        fail("Invalid checkpoint state");
    const auto version = document.find("version");
    // A missing version, or one that yields no exact integer, becomes 0 and so fails the
    // comparison with kVersion.
    const int64_t versionValue
        = version != document.end() ? DocumentValues::exactInteger<int64_t>(*version).value_or(0) : 0;
    const auto entities = document.find("entities");
    const auto destroyed = document.find("destroyed");
    if (versionValue != kVersion || entities == document.end() || !entities->is_array()
        || entities->size() > kMaxRecords || destroyed == document.end() || !destroyed->is_array()
        || destroyed->size() > kMaxRecords)
        fail("Invalid checkpoint state");

    // Read in full before any entity is touched, so a bad or repeated id throws while the scene is
    // unchanged. The set is also needed complete for the overlap test below.
    std::set<uint64_t> tombstones;
    for (const auto& value : *destroyed) {
        if (!tombstones.insert(readUUID(value)).second)
            fail("Duplicate checkpoint tombstone");
    }

    std::unordered_set<uint64_t> seen;
    seen.reserve(entities->size());
    for (const auto& record : *entities) {
        if (!record.is_object() || !record.contains("uuid") || !record.contains("active")
            || !record.contains("components") || !record["active"].is_boolean())
            fail("Invalid checkpoint entity");
        const uint64_t id = readUUID(record["uuid"]);
        // An id may appear once among the records and not among the destroyed ones as well;
        // otherwise the result would depend on the order of application.
        if (!seen.insert(id).second || tombstones.count(id) != 0)
            fail("Duplicate checkpoint entity");
        std::string error;
        // Checked before the entity is looked up, so a bad record fails the restore even when its
        // entity does not exist in this scene.
        if (!GameModules::validate(record["components"], error))
            fail("Invalid checkpoint components");

        Entity* entity = scene->findEntity(UUID(id));
        // A record whose entity is gone is skipped without an error, which lets a checkpoint load
        // into a scene that has since lost entities.
        if (!entity || entity->isEditorOnly() || entity->isTransient())
            continue;
        applyEntityRecord(*scene, *entity, record);
    }

    for (const uint64_t id : tombstones)
        scene->restoreDestroyedAuthoredEntity(UUID(id));
}

} // namespace Solvarin::ProjectSaveState
