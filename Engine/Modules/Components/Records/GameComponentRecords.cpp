// The "GameComponents" record of the scene documents and the module host's say over the other records:
// rows of the scene record table and the scene serializer's module hooks, installed at library load.
#include "Modules/Host/GameModules.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/Components/Records/NativeSceneRecordFunctions.h"
#include "Scene/Entity.h"
#include "Serialization/SceneRecordTable.h"
#include "Serialization/SceneSerializerHooks.h"
#include "Serialization/SceneSerializerInternal.h"

namespace Solvarin {
namespace {

using json = nlohmann::json;
using Phase = GameModules::RestorePhase;

// Saves the module components under one key; a null, `{}` or `[]` result adds no key at all.
void writeGameComponents(SceneRecordWriter& writer)
{
    const SceneSerialization::BuildSceneOptions& options = writer.options;
    json records = GameModules::save(&writer.entity, options.runtimeSaveState);
    // Asset references are checked for cooked scene output only, not for a runtime save state,
    // even when both options are set.
    if (options.runtimeCooked && !options.runtimeSaveState)
        GameModules::validateAssetReferences(&writer.entity, records);
    const bool empty = records.is_null() || ((records.is_object() || records.is_array()) && records.empty());
    if (!empty)
        writer.components["GameComponents"] = std::move(records);
}

// One restore phase of the entity's own "GameComponents" and, when asked, of its authoring aliases.
void restorePhase(SceneRecordReader& reader, Phase phase, bool includeAliases)
{
    if (reader.components.is_object()) {
        // The last argument is true for a checkpoint only. The alias call below passes false, and
        // it runs second so that the entity's own record is restored first within the phase.
        if (const auto it = reader.components.find("GameComponents"); it != reader.components.end())
            GameModules::restore(&reader.entity, *it, phase, reader.kind == SceneRecordKind::Checkpoint);
    }
    if (includeAliases && !reader.aliasRecords.is_null())
        GameModules::restore(&reader.entity, reader.aliasRecords, phase, false);
}

// This phase has to come before the others: it builds the alias records that the later phases take
// from the reader. They are built for scene files only, and `claimedKeys` is handed along with the
// components.
void readHealthProviders(SceneRecordReader& reader)
{
    if (reader.kind == SceneRecordKind::SceneFile)
        reader.aliasRecords
            = GameModules::authoringAliasRecords(&reader.entity, reader.components, reader.claimedKeys);
    restorePhase(reader, Phase::HealthProviders, true);
}

void readRegionalDamage(SceneRecordReader& reader)
{
    restorePhase(reader, Phase::RegionalDamage, true);
}

void readActorDrivers(SceneRecordReader& reader)
{
    restorePhase(reader, Phase::ActorDrivers, true);
}

// The aliases' last phase waits for the enabled flags.
void readOthers(SceneRecordReader& reader)
{
    restorePhase(reader, Phase::Others, false);
}

// Completes the aliases with the phase that `readOthers` skips for them by passing false.
void readAliasOthers(SceneRecordReader& reader)
{
    if (!reader.aliasRecords.is_null())
        GameModules::restore(&reader.entity, reader.aliasRecords, Phase::Others, false);
}

using W = SceneRecordWriteSlot;
using R = SceneRecordReadSlot;
// Rows that only read still have to name a write slot; they reuse this one and pair it with a null
// write function.
constexpr W kNoWrite = W::GameComponents;

// One key spans five rows because each restore phase has its own read slot, while a single row
// carries the writer, so the record is written once. A new phase needs a row here as well as a
// read function.
const SceneRecordType kRows[] = {
    {"GameComponents", W::GameComponents, writeGameComponents, R::GameHealthProviders, readHealthProviders},
    {"GameComponents", kNoWrite, nullptr, R::GameRegionalDamage, readRegionalDamage},
    {"GameComponents", kNoWrite, nullptr, R::GameActorDrivers, readActorDrivers},
    {"GameComponents", kNoWrite, nullptr, R::GameOthers, readOthers},
    {"GameComponents", kNoWrite, nullptr, R::GameAliasOthers, readAliasOthers},
};

// Constructing this static registers the rows, so no explicit call is needed.
const SceneRecordTable::Registrar s_rows(kRows);

// Adapts the hook's entity pointer to the handle that the module host expects.
bool canMutate(Entity* entity)
{
    return ModuleHost::canMutate(handleFor(entity));
}

// The lambda runs while the library's statics are initialized; the bool exists only to trigger it.
// Each assignment replaces the pointer held in the shared hooks object, which the serializer uses
// to reach the module host.
[[maybe_unused]] const bool s_recordHooksInstalled = [] {
    SceneModuleHooks& hooks = SceneSerializerHooks::modules();
    hooks.validateGameComponents = GameModules::validate;
    hooks.remapGameComponentReferences = GameModules::remapEntityReferences;
    hooks.remapReplacedAuthoringReferences = GameModules::remapReplacedAuthoringReferences;
    hooks.runtimeRestore = GameModules::runtimeRestore;
    hooks.restoreLegacyRuntime = GameModules::restoreLegacyRuntime;
    hooks.canMutate = canMutate;
    hooks.handlesCheckpointImport = GameModules::handlesCheckpointImport;
    hooks.restoreCheckpointImports = GameModules::restoreCheckpointImports;
    hooks.restoreCollectibles = GameModules::restoreCollectibles;
    hooks.componentImportsRecord = Modules::Records::liveComponentImports;
    hooks.materialShaders = ModuleHost::materialShaders;
    return true;
}();

} // namespace
} // namespace Solvarin
