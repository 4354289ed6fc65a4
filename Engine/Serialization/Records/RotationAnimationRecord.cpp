/*
 * Saves and loads the rotation keys of an entity through the shared field-record templates. One
 * kind struct names the component, its JSON key and its single field, and the write function, the
 * apply function and both table registrations are built from it, so a change to `fields` reaches
 * both directions at once.
 */
#include "Serialization/Records/RotationAnimationRecord.h"

#include "Scene/Components/Animation/RotationAnimation.h"
#include "Scene/Entity.h"
#include "Serialization/Fields/RecordFields.h"
#include "Serialization/SceneRecordTable.h"

#include <utility>
#include <vector>

namespace Solvarin {

using json = nlohmann::json;
using namespace SceneSerialization;

namespace {

// A key without a rotation is skipped; a rotation that is not four numbers reads as the identity.
struct RotationAnimationKind {
    using Component = RotationAnimation;
    static constexpr const char* key = "RotationAnimation";
    template<typename S, typename V> static void fields(S& s, V&& visit)
    {
        // The setter is a generic lambda, so its body is compiled only where a visitor calls it. A
        // visitor that just reads can therefore be given a const component.
        visit("keys", s.getKeys(), [&s](auto v) { s.setKeys(std::move(v)); });
    }
};

} // namespace

void WriteRotationAnimationRecord(const Entity& entity, json& components)
{
    writeFieldRecord<RotationAnimationKind>(entity, components);
}

void ApplyRotationAnimationRecord(Entity& entity, const json& components)
{
    readFieldRecord<RotationAnimationKind>(entity, components);
}

namespace {

const SceneRecordType kRotationAnimationRows[] = {
    fieldRecordRow<RotationAnimationKind>(
        SceneRecordWriteSlot::RotationAnimation, SceneRecordReadSlot::RotationAnimation),
};

// Must follow the rows it registers, which are initialized first in this source file.
const SceneRecordTable::Registrar s_rotationAnimationRows(kRotationAnimationRows);

const ComponentFieldList kRotationAnimationFieldLists[] = {componentFieldList<RotationAnimationKind>()};

const ComponentFieldTable::Registrar s_rotationAnimationFieldLists(kRotationAnimationFieldLists);

} // namespace
} // namespace Solvarin
