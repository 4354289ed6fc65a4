// The native record registry: the rows come from the floor that owns the components; the scene record
// table walks them at the writer's and the reader's native slots.
#include "Serialization/NativeSceneCodecs.h"

#include "Serialization/SceneRecordTable.h"
#include "Serialization/SceneSerializerInternal.h"

#include <algorithm>
#include <vector>

#include <nlohmann/json.hpp>

namespace Solvarin {
namespace {

using json = nlohmann::json;

// Filled by static registrars of several floors, so it is built on first use.
std::vector<NativeSceneCodec>& registeredCodecs()
{
    static std::vector<NativeSceneCodec> codecs;
    return codecs;
}

bool claimed(const SceneRecordReader& reader, const char* key)
{
    return std::find(reader.claimedKeys.begin(), reader.claimedKeys.end(), key) != reader.claimedKeys.end();
}

void writeNativeRecords(SceneRecordWriter& writer)
{
    for (const NativeSceneCodec& codec : nativeSceneCodecs()) {
        if (!codec.save)
            continue;
        json value = codec.save(writer.entity, writer.kind, writer.options.runtimeCooked);
        if (!value.is_null())
            writer.components[codec.key] = std::move(value);
    }
}

template<NativeSceneLoadStage Stage> void readNativeStage(SceneRecordReader& reader)
{
    loadNativeSceneRecords(reader.entity, reader.components, reader.kind, Stage, reader.claimedKeys);
}

// Last of all, with the whole components object.
void restoreNativeRecords(SceneRecordReader& reader)
{
    if (!reader.components.is_object())
        return;
    for (const NativeSceneCodec& codec : nativeSceneCodecs()) {
        if (!codec.restore || !reader.components.contains(codec.key) || claimed(reader, codec.key))
            continue;
        codec.restore(reader.entity, reader.components, reader.kind);
    }
}

using W = SceneRecordWriteSlot;
using R = SceneRecordReadSlot;

const SceneRecordType kNativeCodecRows[] = {
    {"NativeRecords", W::NativeRecords, writeNativeRecords, R::NativeComponents,
        readNativeStage<NativeSceneLoadStage::Components>},
    {"NativeRecords", W::NativeRecords, nullptr, R::NativeCharacters,
        readNativeStage<NativeSceneLoadStage::Characters>},
    {"NativeRecords", W::NativeRecords, nullptr, R::NativeActors,
        readNativeStage<NativeSceneLoadStage::Actors>},
    {"NativeRecords", W::NativeRecords, nullptr, R::NativeRestore, restoreNativeRecords},
};

const SceneRecordTable::Registrar s_nativeCodecRows(kNativeCodecRows);

} // namespace

std::span<const NativeSceneCodec> nativeSceneCodecs()
{
    return registeredCodecs();
}

void registerNativeSceneCodecs(std::span<const NativeSceneCodec> rows)
{
    std::vector<NativeSceneCodec>& codecs = registeredCodecs();
    codecs.insert(codecs.end(), rows.begin(), rows.end());
    std::stable_sort(codecs.begin(), codecs.end(),
        [](const NativeSceneCodec& a, const NativeSceneCodec& b) { return a.order < b.order; });
}

void loadNativeSceneRecords(Entity& entity, const json& components, SceneRecordKind kind,
    NativeSceneLoadStage stage, std::span<const std::string> skipKeys)
{
    if (!components.is_object())
        return;
    for (const NativeSceneCodec& codec : nativeSceneCodecs()) {
        if (!codec.load || codec.stage != stage)
            continue;
        if (kind == SceneRecordKind::Checkpoint && !codec.checkpoint)
            continue;
        if (std::find(skipKeys.begin(), skipKeys.end(), codec.key) != skipKeys.end())
            continue;
        const auto it = components.find(codec.key);
        if (it == components.end())
            continue;
        if (codec.accepts && !codec.accepts(entity, components, kind))
            continue;
        codec.load(entity, *it, kind);
    }
}

bool nativeCheckpointRestoresTransform(const json& components)
{
    if (!components.is_object())
        return false;
    for (const NativeSceneCodec& codec : nativeSceneCodecs()) {
        if (codec.restoresTransform && components.contains(codec.key))
            return true;
    }
    return false;
}

void prepareNativeCheckpointRestore(Entity& entity)
{
    for (const NativeSceneCodec& codec : nativeSceneCodecs()) {
        if (codec.prepareRestore)
            codec.prepareRestore(entity);
    }
}

void finishNativeCheckpointRestore(Entity& entity)
{
    for (const NativeSceneCodec& codec : nativeSceneCodecs()) {
        if (codec.finishRestore)
            codec.finishRestore(entity);
    }
}

} // namespace Solvarin
