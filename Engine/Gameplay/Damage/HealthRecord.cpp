// The "Health" record of the native record registry: the scene form keeps the limits, the checkpoint
// form only the current health. Registered with the serializer at library load.
#include "Gameplay/Damage/HealthFields.h"
#include "Scene/Entity.h"
#include "Serialization/NativeSceneCodecs.h"
#include "Serialization/Fields/RecordFields.h"
#include "Serialization/SceneSerializerHooks.h"

#include <nlohmann/json.hpp>

namespace Solvarin {
namespace {

using json = nlohmann::json;

json saveHealth(const Entity& entity, SceneRecordKind kind, bool)
{
    const Health* health = entity.getComponent<Health>();
    if (!health)
        return nullptr;
    if (kind == SceneRecordKind::Checkpoint)
        return json {{"current", health->getCurrentHealth()}};
    json record = SceneSerialization::writeComponentFields<HealthKind>(*health);
    // A creature's hold on the flag is its own; the file keeps what was authored.
    record["destroyOnDeath"] = health->authoredDestroyOnDeath();
    return record;
}

// A game component that imports the record takes it instead of a new native component.
bool importedByGameComponent(const Entity& entity)
{
    const auto imports = SceneSerializerHooks::modules().componentImportsRecord;
    return imports && imports(entity, "Health");
}

void loadHealth(Entity& entity, const json& record, SceneRecordKind kind)
{
    Health* health = entity.getComponent<Health>();
    if (!health && importedByGameComponent(entity))
        return;
    json effective = json::object();
    if (kind == SceneRecordKind::Checkpoint) {
        if (record.is_object() && record.contains("current"))
            effective["current"] = record["current"];
    } else {
        effective = record;
    }
    if (!health)
        health = entity.addComponent<Health>();
    SceneSerialization::readComponentFields<HealthKind>(*health, effective);
}

const NativeSceneCodec kCodecs[] = {
    {"Health", saveHealth, loadHealth, nullptr, nullptr, 0, NativeSceneLoadStage::Components, true, false,
        nullptr, nullptr, nullptr, 0},
};

const NativeSceneCodecRegistrar s_codecs(kCodecs);

} // namespace
} // namespace Solvarin
