/*
 * Converts a rotation animation to and from a record holding an array of time and quaternion keys.
 * Reading gathers the usable keys in a local list and hands them to the component in one call. The
 * row at the end connects both functions to the scene record table.
 */
#include "Serialization/RotationAnimationRecord.h"

#include "Scene/Components/RotationAnimation.h"
#include "Scene/Entity.h"
#include "Serialization/RecordValues.h"
#include "Serialization/SceneRecordTable.h"
#include "Serialization/SceneSerializerInternal.h"

#include <utility>
#include <vector>

namespace Solvarin {

using json = nlohmann::json;
using namespace SceneSerialization;

namespace {

// An array of at least four numbers x, y, z, w; anything else the identity.
Math::Quaternion readQuaternion(const json& value)
{
    const Math::Vector4 v = JsonToVec4(value, {0.0f, 0.0f, 0.0f, 1.0f});
    return {v.x, v.y, v.z, v.w};
}

} // namespace

void WriteRotationAnimationRecord(const Entity& entity, json& components)
{
    const auto* animation = entity.getComponent<RotationAnimation>();
    if (!animation)
        return;
    // Starts as an array, so an animation without keys is written as an empty list and not as
    // null.
    json keys = json::array();
    // The nested braces form an object, because each inner pair begins with a string.
    for (const QuaternionKeyframe& key : animation->getKeys())
        keys.push_back({{"time", double(key.time)}, {"rotation", QuatToJson(key.value)}});
    components["RotationAnimation"] = {{"keys", std::move(keys)}};
}

void ApplyRotationAnimationRecord(Entity& entity, const json& components)
{
    const json* found = RecordValues::find(components, "RotationAnimation");
    if (!found)
        return;
    // The component is added before the record is examined, so it exists even when the next line
    // raises.
    RotationAnimation* animation = entity.addComponent<RotationAnimation>();
    // value() raises the library's type error for a record that is not an object.
    const json keys = found->value("keys", json());
    // Built apart from the component: a type error in a later key leaves the earlier animation
    // keys in place.
    std::vector<QuaternionKeyframe> list;
    if (keys.is_array()) {
        for (const json& element : keys) {
            // Skips a key without a rotation instead of failing the record. A missing time counts
            // as 0, and keys stay in document order, with no sorting here.
            if (!element.is_object() || !element.contains("rotation"))
                continue;
            list.push_back(
                {DocumentValues::readMember(element, "time", 0.0f), readQuaternion(element["rotation"])});
        }
    }
    // A missing or non-array "keys" arrives here as an empty list.
    animation->setKeys(std::move(list));
}

namespace {

const SceneRecordType kRows[] = {
    {"RotationAnimation", SceneRecordWriteSlot::RotationAnimation,
        [](SceneRecordWriter& w) { WriteRotationAnimationRecord(w.entity, w.components); },
        SceneRecordReadSlot::RotationAnimation,
        [](SceneRecordReader& r) { ApplyRotationAnimationRecord(r.entity, r.components); }},
};

const SceneRecordTable::Registrar s_rows(kRows);

} // namespace
} // namespace Solvarin
