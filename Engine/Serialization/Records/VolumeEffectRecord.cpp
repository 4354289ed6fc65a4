// The "VolumeEffect" record: look settings, the asset reference and, in the
// runtime save form, the playback position.
#include "Serialization/Records/VolumeEffectRecord.h"

#include "Assets/AssetDatabase.h"
#include "Core/Json/DocumentValues.h"
#include "Scene/Components/Effects/VolumeEffect.h"
#include "Scene/Entity.h"
#include "Serialization/Fields/RecordFields.h"
#include "Serialization/Fields/VolumeEffectFields.h"
#include "Serialization/SceneRecordTable.h"
#include "Serialization/SceneSerializerInternal.h"

#include <filesystem>

namespace Solvarin::SceneSerialization {

std::string VolumeAssetReference(const std::string& path)
{
    if (path.empty())
        return {};
    // Tests for a root directory rather than a full absolute path: on Windows "\fx\smoke" is
    // converted although it names no drive, while "C:smoke" is kept as written.
    if (std::filesystem::path(path).has_root_directory())
        return AssetDatabase::getInstance().getRelativePath(path);
    return path;
}

void WriteVolumeEffectRecord(const Entity& entity, json& components, bool runtimeSaveState)
{
    const VolumeEffect* e = entity.getComponent<VolumeEffect>();
    if (!e)
        return;
    // The shared field list creates the object; the enabled flag and the optional playback keys
    // are then added to the same object.
    json record = writeComponentFields<VolumeEffectKind>(*e);
    record["enabled"] = e->isEnabled();
    // Without these keys a later read skips the playback restore and leaves the effect's position
    // and state alone.
    if (runtimeSaveState)
        VolumeEffectKind::playback(*e, FieldWriter {record});
    components["VolumeEffect"] = std::move(record);
}

void ReadVolumeEffectSettings(VolumeEffect& effect, const json& record)
{
    if (!record.is_object())
        (void)record.value("asset", std::string()); // the library's type error for a non-object
    VolumeEffectKind::fields(effect, VolumeSettingsReader {record});
    // One key is enough to trigger the restore. The locals start from the effect's current state
    // and go over in a single call, so a type error in any of the three leaves the playback
    // untouched.
    if (record.contains("time") || record.contains("playing") || record.contains("finished")) {
        float time = effect.time;
        bool playing = effect.playing;
        bool finished = effect.finished;
        VolumeSettingsReader read {record};
        read("time", time);
        read("playing", playing);
        read("finished", finished);
        effect.restorePlayback(time, playing, finished);
    }
}

void ApplyVolumeEffect(VolumeEffect& effect, const json& record)
{
    // Must be a copy taken before the read, which overwrites the member; a reference would always
    // compare equal below.
    const std::string previousAsset = effect.asset;
    ReadVolumeEffectSettings(effect, record);
    // Runs before the comparison, so the reload decision and the reload itself see the sanitized
    // asset path.
    effect.sanitize();
    // Applying a record that names the same asset changes the settings without loading the volume
    // again.
    if (effect.asset != previousAsset)
        effect.reload();
    // Comes last, once settings and volume are in place; a record without the key passes the
    // current state as the fallback.
    effect.setEnabled(DocumentValues::readConverted(record, "enabled", effect.isEnabled()));
}

void ApplyVolumeEffectRecord(Entity& entity, const json& components)
{
    if (!components.is_object())
        return;
    const auto it = components.find("VolumeEffect");
    if (it == components.end())
        return;
    ApplyVolumeEffect(*entity.addComponent<VolumeEffect>(), *it);
}

namespace {

// The linked light is stored as another entity's UUID text, so it is declared as a reference.
constexpr SceneRecordReference kVolumeEffectReferences[] = {{"VolumeEffect", "linkedLight"}};

const SceneRecordType kVolumeEffectRows[] = {
    {"VolumeEffect", SceneRecordWriteSlot::VolumeEffect,
        [](SceneRecordWriter& w) {
            WriteVolumeEffectRecord(w.entity, w.components, w.options.runtimeSaveState);
        },
        SceneRecordReadSlot::VolumeEffect,
        [](SceneRecordReader& r) { ApplyVolumeEffectRecord(r.entity, r.components); },
        kVolumeEffectReferences},
};

const SceneRecordTable::Registrar s_volumeEffectRows(kVolumeEffectRows);

const ComponentFieldList kVolumeEffectFieldLists[] = {componentFieldList<VolumeEffectKind>()};

const ComponentFieldTable::Registrar s_volumeEffectFieldLists(kVolumeEffectFieldLists);

} // namespace

} // namespace Solvarin::SceneSerialization
