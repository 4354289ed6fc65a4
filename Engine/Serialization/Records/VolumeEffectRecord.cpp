// The "VolumeEffect" record: look settings, the asset reference and, in the
// runtime save form, the playback position.
#include "Serialization/Records/VolumeEffectRecord.h"

#include "Assets/AssetDatabase.h"
#include "Core/DocumentValues.h"
#include "Scene/Components/Effects/VolumeEffect.h"
#include "Scene/Entity.h"
#include "Serialization/SceneRecordTable.h"
#include "Serialization/SceneSerializerInternal.h"

#include <algorithm>
#include <filesystem>

namespace Solvarin::SceneSerialization {

namespace {

// Only an array of exactly three elements finite as floats replaces the colour.
void readColor(const json& record, const char* key, Math::Vector3& color)
{
    const auto it = record.find(key);
    if (it == record.end() || !it->is_array() || it->size() != 3)
        return;
    const auto r = DocumentValues::finiteFloat((*it)[0]);
    const auto g = DocumentValues::finiteFloat((*it)[1]);
    const auto b = DocumentValues::finiteFloat((*it)[2]);
    if (r && g && b)
        color = {*r, *g, *b};
}

uint32_t readSteps(const json& record, const char* key, uint32_t current, int64_t low, int64_t high)
{
    return uint32_t(std::clamp(DocumentValues::readMember(record, key, int64_t(current)), low, high));
}

} // namespace

std::string VolumeAssetReference(const std::string& path)
{
    if (path.empty())
        return {};
    if (std::filesystem::path(path).has_root_directory())
        return AssetDatabase::getInstance().getRelativePath(path);
    return path;
}

void WriteVolumeEffectRecord(const Entity& entity, json& components, bool runtimeSaveState)
{
    const VolumeEffect* e = entity.getComponent<VolumeEffect>();
    if (!e)
        return;
    json record = {
        {"asset", VolumeAssetReference(e->asset)},
        {"enabled", e->isEnabled()},
        {"playOnStart", e->playOnStart},
        {"looping", e->looping},
        {"previewInEditor", e->previewInEditor},
        {"playbackRate", double(e->playbackRate)},
        {"densityScale", double(e->densityScale)},
        {"emissionStrength", double(e->emissionStrength)},
        {"flameAbsorption", double(e->flameAbsorption)},
        {"smokeColor", Vec3ToJson(e->smokeColor)},
        {"emissionTint", Vec3ToJson(e->emissionTint)},
        {"temperatureScale", double(e->temperatureScale)},
        {"temperatureOffset", double(e->temperatureOffset)},
        {"anisotropy", double(e->anisotropy)},
        {"heatDistortion", double(e->heatDistortion)},
        {"maxDistance", double(e->maxDistance)},
        {"raySteps", e->raySteps},
        {"shadowSteps", e->shadowSteps},
        {"linkedLight", e->linkedLight},
        {"lightIntensity", double(e->lightIntensity)},
    };
    if (runtimeSaveState) {
        record["time"] = double(e->time);
        record["playing"] = e->playing;
        record["finished"] = e->finished;
    }
    components["VolumeEffect"] = std::move(record);
}

void ApplyVolumeEffect(VolumeEffect& effect, const json& record)
{
    const std::string previousAsset = effect.asset;
    effect.asset = VolumeAssetReference(DocumentValues::readMember(record, "asset", effect.asset));
    effect.playOnStart = DocumentValues::readMember(record, "playOnStart", effect.playOnStart);
    effect.looping = DocumentValues::readMember(record, "looping", effect.looping);
    effect.previewInEditor = DocumentValues::readMember(record, "previewInEditor", effect.previewInEditor);
    effect.playbackRate = DocumentValues::readMember(record, "playbackRate", effect.playbackRate);
    effect.densityScale = DocumentValues::readMember(record, "densityScale", effect.densityScale);
    effect.emissionStrength = DocumentValues::readMember(record, "emissionStrength", effect.emissionStrength);
    effect.flameAbsorption = DocumentValues::readMember(record, "flameAbsorption", effect.flameAbsorption);
    readColor(record, "smokeColor", effect.smokeColor);
    readColor(record, "emissionTint", effect.emissionTint);
    effect.temperatureScale = DocumentValues::readMember(record, "temperatureScale", effect.temperatureScale);
    effect.temperatureOffset
        = DocumentValues::readMember(record, "temperatureOffset", effect.temperatureOffset);
    effect.anisotropy = DocumentValues::readMember(record, "anisotropy", effect.anisotropy);
    effect.heatDistortion = DocumentValues::readMember(record, "heatDistortion", effect.heatDistortion);
    effect.maxDistance = DocumentValues::readMember(record, "maxDistance", effect.maxDistance);
    effect.linkedLight = DocumentValues::readMember(record, "linkedLight", effect.linkedLight);
    effect.lightIntensity = DocumentValues::readMember(record, "lightIntensity", effect.lightIntensity);
    effect.raySteps = readSteps(record, "raySteps", effect.raySteps, 16, 256);
    effect.shadowSteps = readSteps(record, "shadowSteps", effect.shadowSteps, 0, 12);

    if (record.contains("time") || record.contains("playing") || record.contains("finished")) {
        const float time = DocumentValues::readMember(record, "time", effect.time);
        effect.restorePlayback(time, DocumentValues::readMember(record, "playing", effect.playing),
            DocumentValues::readMember(record, "finished", effect.finished));
    }
    effect.sanitize();
    if (effect.asset != previousAsset)
        effect.reload();
    effect.setEnabled(DocumentValues::readMember(record, "enabled", effect.isEnabled()));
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

} // namespace

} // namespace Solvarin::SceneSerialization
