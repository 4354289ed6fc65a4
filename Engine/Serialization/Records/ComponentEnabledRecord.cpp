// The "$componentEnabled" record: the enabled flag of each component that wrote a record. Written after
// every other record, whose keys it follows, and applied once all components exist.
#include "Scene/Entity.h"
#include "Scene/Transform.h"
#include "Serialization/SceneRecordTable.h"
#include "Serialization/SceneSerializerInternal.h"

namespace Solvarin::SceneSerialization {
namespace {

constexpr const char* kKey = "$componentEnabled";

void writeEnabled(SceneRecordWriter& writer)
{
    const json& components = writer.components;
    json enabled = json::object();
    // The encoders write the Transform record after this walk: it counts as written.
    const Transform* streamed
        = writer.options.encoderWritesTransform ? writer.entity.getTransform() : nullptr;
    for (const auto& component : writer.entity.getComponents()) {
        const std::string name = component->getTypeName();
        const auto record = components.find(name);
        if (record == components.end() && !(streamed && component.get() == streamed))
            continue;
        // The authored controller's flag is its record's own.
        if (name == "CharacterController" && !writer.options.runtimeSaveState) {
            enabled[name] = record->is_object() ? record->value("enabled", true) : true;
            continue;
        }
        // A scene file keeps what was authored under a hold; a runtime save what runs.
        enabled[name] = writer.options.runtimeSaveState ? component->isEnabled() : component->authoredEnabled();
    }
    if (!enabled.empty())
        writer.components[kKey] = std::move(enabled);
}

void readEnabled(SceneRecordReader& reader)
{
    if (!reader.components.is_object())
        return;
    const auto enabled = reader.components.find(kKey);
    if (enabled == reader.components.end() || !enabled->is_object())
        return;
    for (const auto& component : reader.entity.getComponents()) {
        const auto it = enabled->find(component->getTypeName());
        if (it != enabled->end() && it->is_boolean())
            component->setEnabled(it->get<bool>());
    }
}

const SceneRecordType kComponentEnabledRows[] = {
    {kKey, SceneRecordWriteSlot::EnabledFlags, writeEnabled, SceneRecordReadSlot::EnabledFlags, readEnabled},
};

const SceneRecordTable::Registrar s_componentEnabledRows(kComponentEnabledRows);

} // namespace
} // namespace Solvarin::SceneSerialization
