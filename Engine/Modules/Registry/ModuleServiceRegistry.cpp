/*
 * Resolves a service name and an exact version to the function table a game module calls. Built-in
 * services sit in a constexpr array sorted by name and version and are found by binary search;
 * further tables are added at run time to a list guarded by a mutex. A query tries the built-in
 * array first and the added list second, and installation refuses a pair that either of them
 * already answers. A module starts from the host table returned by gameHostAPI, whose last slot is
 * queryService, and reaches the other services from there.
 */
#include "Modules/Registry/ModuleServiceRegistry.h"

#include "Modules/Registry/HostCoreServices.h"

#include "Modules/Services/Interactions/ModuleActions.h"
#include "Modules/Services/Animation/ModuleAnimationEvents.h"
#include "Modules/Services/Animation/ModuleAnimationIK.h"
#include "Modules/Services/Animation/ModuleAnimationServices.h"
#include "Modules/Services/Animation/ModuleAnimator.h"
#include "Modules/Host/ModuleAssets.h"
#include "Modules/Services/Audio/ModuleAudio.h"
#include "Modules/Host/ModuleAudioBanks.h"
#include "Modules/Services/Physics/ModuleBodies.h"
#include "Modules/Services/Views/ModuleCinematics.h"
#include "Modules/Services/World/ModuleComponents.h"
#include "Modules/Services/Views/ModuleDecals.h"
#include "Modules/Services/World/ModuleEntityParameters.h"
#include "Modules/Services/World/ModuleEnvironmentLighting.h"
#include "Modules/Services/World/ModuleHierarchy.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/Services/Interactions/ModuleInput.h"
#include "Modules/Services/Rendering/ModuleInstances.h"
#include "Modules/Services/Interactions/ModuleInteractionFeatures.h"
#include "Modules/Services/Interactions/ModuleInteractionPresentation.h"
#include "Modules/Services/Actors/ModuleLegacyServices.h"
#include "Modules/Services/Actors/ModuleLegacyActors.h"
#include "Modules/Services/Views/ModuleLights.h"
#include "Modules/Services/Rendering/ModuleMaterialAppearance.h"
#include "Modules/Services/Rendering/ModuleMaterialShaders.h"
#include "Modules/Services/World/ModuleModels.h"
#include "Modules/Services/Physics/ModulePhysicsQueries.h"
#include "Modules/Services/World/ModulePrefabs.h"
#include "Modules/Services/Views/ModuleProjectedDecals.h"
#include "Modules/Services/Physics/ModuleRagdolls.h"
#include "Modules/Services/World/ModuleQuests.h"
#include "Modules/Services/Rendering/ModuleRenderData.h"
#include "Modules/Services/Rendering/ModuleRenderResources.h"
#include "Modules/Services/World/ModuleSaves.h"
#include "Modules/Services/World/ModuleSceneOptics.h"
#include "Modules/Services/World/ModuleScenes.h"
#include "Modules/Services/Animation/ModuleSkinServices.h"
#include "Modules/Services/Views/ModuleSkinnedMarks.h"
#include "Modules/Services/Rendering/ModuleTextures.h"
#include "Modules/Services/Physics/ModuleVehicles.h"
#include "Modules/Services/Views/ModuleViews.h"
#include "Modules/Services/Views/ModuleVolumes.h"
#include "Modules/Services/Rendering/ModuleWater.h"
#include "Modules/Services/Rendering/ModuleWaterDisplacers.h"
#include "Modules/Services/Rendering/ModuleWaveQueries.h"
#include "Modules/Services/World/ModuleWorldFacilities.h"
#include "Modules/Services/Interactions/ModuleWorldDevices.h"
#include "Modules/Services/Interactions/ModuleWorldInteractions.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Modules/Services/Views/ModuleHudHints.h"
#include "Modules/Services/Interactions/ModulePresentationSessions.h"
#include "Modules/Services/Actors/ModuleInventoryRecords.h"
#include "Modules/Services/Rendering/ModuleRenderPreparation.h"
#include "Modules/Services/Audio/ModuleAudioBankServices.h"
#include "Modules/Services/World/ModuleAssetCatalog.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <string>
#include <tuple>

namespace Solvarin {

namespace {

using TableFn = const void* (*)();

// One built-in registration. It holds an accessor function rather than a table address, so the
// array can be a compile-time constant while the table itself is fetched when a query matches.
struct Entry {
    // A view without ownership; the entries below point it at string literals, which live as long
    // as the process.
    std::string_view name;
    uint32_t version;
    // Called on each successful match. An accessor that returns null makes the service look
    // absent, and the query then carries on to the installed tables.
    TableFn table;
};

// Capability records: a header alone, answering that this host knows the registration at that version.
template <uint32_t Version>
const void* capability()
{
    // The size of 8 covers the header and no function slots. There is one record per version
    // number, shared by every service registered with it: CheckpointAliases 1 and
    // ComponentBindings 1 return the same address, so the pointer cannot be used to tell services
    // apart.
    static const SVServiceTableHeader record {8, Version};
    return &record;
}

// A typed table accessor as a registry entry.
template <auto Accessor>
const void* erased()
{
    // The accessors return pointers to different table types, and calling one through a TableFn
    // pointer of another type would be undefined. Taking the accessor as a template argument
    // creates a separate function with the right signature for each, and the return converts the
    // typed pointer. Accessors that already return const void pointers are listed directly, and
    // those that take a version number are wrapped in small lambdas instead.
    return Accessor();
}

// The one ordering shared by the sort check and the binary search; if the two used different
// orders, lookups could miss entries that exist. It has to be constexpr for the static assertion
// to evaluate it.
constexpr bool entryLess(const Entry& a, const Entry& b)
{
    // Names compare byte by byte, so capitals come before lower-case letters: HUDHints precedes
    // Hierarchy because 'U' is less than 'i'. A name that is the start of another comes first, as
    // Audio does before AudioBanks. Versions decide only between equal names.
    return std::tie(a.name, a.version) < std::tie(b.name, b.version);
}

using namespace Modules::Registry;

// Sorted by name (byte order), then version; a static assertion keeps it so.
constexpr std::array kEntries {
    Entry {"Solvarin.ActorSensing", 1, erased<Modules::Actors::actorSensing>},
    Entry {"Solvarin.AmbienceMix", 1, erased<Modules::World::ambienceMix>},
    Entry {"Solvarin.Animation", 1, erased<ModuleAnimation::api>},
    Entry {"Solvarin.AnimationEvents", 1, erased<ModuleAnimation::events>},
    Entry {"Solvarin.AnimationIK", 1, erased<ModuleAnimation::ik>},
    Entry {"Solvarin.Animator", 1, erased<ModuleAnimation::animators>},
    Entry {"Solvarin.AssetCatalog", 1, erased<ModuleAssets::api>},
    Entry {"Solvarin.Assets", 1, Modules::Registry::assetsTable},
    Entry {"Solvarin.Audio", 1, erased<ModuleAudio::api>},
    Entry {"Solvarin.AudioBanks", 1, erased<ModuleAudioBanks::api>},
    Entry {"Solvarin.AudioEmitters", 1, erased<ModuleAudio::emitters>},
    Entry {"Solvarin.AudioEnvelopes", 1, erased<ModuleAudio::envelopes>},
    Entry {"Solvarin.AudioEnvelopes", 2, erased<ModuleAudio::envelopesV2>},
    Entry {"Solvarin.AudioFiles", 1, erased<ModuleAudio::files>},
    Entry {"Solvarin.AudioFocus", 1, erased<ModuleAudio::focus>},
    Entry {"Solvarin.AudioGainBindings", 1, erased<ModuleAudio::gainBindings>},
    Entry {"Solvarin.AudioOneShots", 1, erased<ModuleAudio::oneShots>},
    Entry {"Solvarin.AudioOneShots", 2, erased<ModuleAudio::oneShotsV2>},
    Entry {"Solvarin.AudioOutput", 1, erased<ModuleAudio::output>},
    Entry {"Solvarin.AudioParameters", 1, erased<ModuleAudio::parameters>},
    Entry {"Solvarin.AudioPlayback", 1, erased<ModuleAudio::playback>},
    Entry {"Solvarin.AudioPlayback", 2, erased<ModuleAudio::playbackV2>},
    Entry {"Solvarin.AudioSourceLevels", 1, erased<Modules::World::sourceLevels>},
    Entry {"Solvarin.AudioStudioShots", 1,
        [] { return static_cast<const void*>(ModuleAudio::studioShots(1)); }},
    Entry {"Solvarin.AudioStudioShots", 2,
        [] { return static_cast<const void*>(ModuleAudio::studioShots(2)); }},
    Entry {"Solvarin.AudioStudioShots", 3, erased<ModuleAudio::studioShotsV3>},
    Entry {"Solvarin.AudioVoices", 1, erased<ModuleAudio::voices>},
    Entry {"Solvarin.BoardInteractions", 1, ModuleWorldFacilities::boardInteractions},
    Entry {"Solvarin.Bodies", 1, erased<ModulePhysicsComponents::bodies>},
    Entry {"Solvarin.BodyMotion", 1, erased<ModulePhysicsComponents::motion>},
    Entry {"Solvarin.CameraAliases", 1, erased<ModuleViews::aliases>},
    Entry {"Solvarin.CameraFilters", 1, erased<ModuleViews::filters>},
    Entry {"Solvarin.CameraHandoffs", 1, erased<ModuleViews::handoffs>},
    Entry {"Solvarin.CameraPoses", 1, erased<ModuleViews::poses>},
    Entry {"Solvarin.CameraSelections", 1, erased<ModuleViews::selections>},
    Entry {"Solvarin.Cameras", 1, erased<ModuleViews::cameras>},
    Entry {"Solvarin.CharacterCapsules", 1, erased<ModuleWorldFacilities::characterCapsules>},
    Entry {"Solvarin.Characters", 1, erased<ModulePhysicsComponents::characters>},
    Entry {"Solvarin.CheckpointAliases", 1, capability<1>},
    Entry {"Solvarin.CheckpointImports", 1, capability<1>},
    Entry {"Solvarin.CheckpointMappings", 1, capability<1>},
    Entry {"Solvarin.CheckpointMappings", 2, capability<2>},
    Entry {"Solvarin.CheckpointMappings", 3, capability<3>},
    Entry {"Solvarin.Cinematic", 1, Modules::Views::cinematic},
    Entry {"Solvarin.Cinematic", 2, Modules::Views::cinematicV2},
    Entry {"Solvarin.CinematicFrames", 1, ModuleWorldFacilities::cinematicFrames},
    Entry {"Solvarin.Collectibles", 1, ModuleWorldFacilities::collectibles},
    Entry {"Solvarin.ColliderBounds", 1, erased<ModulePhysicsComponents::colliderBounds>},
    Entry {"Solvarin.ColliderBounds", 2, erased<ModulePhysicsComponents::colliderBoundsV2>},
    Entry {"Solvarin.ComponentActions", 1, erased<Modules::Interactions::actionsApi>},
    Entry {"Solvarin.ComponentActions", 2, erased<Modules::Interactions::nativeApi>},
    Entry {"Solvarin.ComponentActions", 3, Modules::Interactions::argumentApi},
    Entry {"Solvarin.ComponentActions", 4, erased<Modules::Interactions::actorApi>},
    Entry {"Solvarin.ComponentBindings", 1, capability<1>},
    Entry {"Solvarin.ComponentLifetimes", 1, erased<ModuleComponents::lifetimes>},
    Entry {"Solvarin.ComponentPhases", 1, capability<1>},
    Entry {"Solvarin.ComponentPolicies", 1, capability<1>},
    Entry {"Solvarin.ComponentPolicies", 2, capability<2>},
    Entry {"Solvarin.ComponentPolicies", 3, erased<ModuleComponents::policies>},
    Entry {"Solvarin.Components", 1, erased<ModuleComponents::api>},
    Entry {"Solvarin.CreatureAudio", 1, erased<ModuleAudio::creatures>},
    Entry {"Solvarin.Decals", 1, erased<ModuleViews::decals>},
    Entry {"Solvarin.Doorways", 1, ModuleWorldFacilities::doorways},
    Entry {"Solvarin.EntityParameters", 1, erased<ModuleEntityParameters::api>},
    Entry {"Solvarin.EntityParameters", 2, erased<ModuleEntityParameters::v2>},
    Entry {"Solvarin.EnvironmentLighting", 1, erased<Modules::World::environment>},
    Entry {"Solvarin.GameplayNoise", 1, Modules::Registry::gameplayNoiseTable},
    Entry {"Solvarin.HUDHints", 1, erased<Modules::Views::hudHints>},
    Entry {"Solvarin.HUDHints", 2, erased<Modules::Views::hudHintsV2>},
    Entry {"Solvarin.Hierarchy", 1, erased<ModuleHierarchy::api>},
    Entry {"Solvarin.Input", 1, erased<ModuleInput::api>},
    Entry {"Solvarin.Instances", 1, erased<ModuleRenderResources::instances>},
    Entry {"Solvarin.Instruments", 1, ModuleWorldFacilities::instruments},
    Entry {"Solvarin.InteractionPresentation", 1, ModuleWorldFacilities::interactionPresentation},
    Entry {"Solvarin.InteractionPresentation", 2, ModuleWorldFacilities::interactionPresentationV2},
    Entry {"Solvarin.InteractionSelectors", 1, capability<1>},
    Entry {"Solvarin.Interactions", 1, erased<ModuleHost::interactions>},
    Entry {"Solvarin.ItemUses", 1, erased<ModuleHost::itemUses>},
    Entry {"Solvarin.LegacyActors", 1, erased<Modules::Actors::actors>},
    Entry {"Solvarin.LegacyActors", 2, erased<Modules::Actors::actorsV2>},
    Entry {"Solvarin.LegacyAmmunition", 1, erased<ModuleWorldFacilities::ammunition>},
    Entry {"Solvarin.LegacyDoorAccess", 1, erased<Modules::Actors::doorAccess>},
    Entry {"Solvarin.LegacyDoorRelease", 1, erased<Modules::Actors::doorRelease>},
    Entry {"Solvarin.LegacyEncounterActors", 1, erased<Modules::Actors::encounterActors>},
    Entry {"Solvarin.LegacyFirearmAttachments", 1, erased<ModuleWorldFacilities::firearmAttachments>},
    Entry {"Solvarin.LegacyHealth", 1, erased<ModuleLegacyHits::health>},
    Entry {"Solvarin.LegacyHealth", 2, erased<ModuleLegacyHits::healthV2>},
    Entry {"Solvarin.LegacyHits", 1, erased<ModuleLegacyHits::api>},
    Entry {"Solvarin.LegacyHits", 2, erased<ModuleLegacyHits::v2>},
    Entry {"Solvarin.LegacyInventory", 1, erased<ModuleWorldFacilities::inventory>},
    Entry {"Solvarin.LegacyInventory", 2, erased<ModuleWorldFacilities::inventoryV2>},
    Entry {"Solvarin.LegacyInventoryItems", 1, erased<Modules::Actors::inventoryItems>},
    Entry {"Solvarin.LegacyInventoryItems", 2, erased<Modules::Actors::inventoryItemsV2>},
    Entry {"Solvarin.LegacyNarration", 1, erased<ModuleAudio::narration>},
    Entry {"Solvarin.LegacyNavigation", 1, erased<Modules::Actors::navigation>},
    Entry {"Solvarin.LegacyPlayerControls", 1, erased<ModuleWorldFacilities::playerControls>},
    Entry {"Solvarin.LegacyPlayerControls", 2, erased<ModuleWorldFacilities::playerControlsV2>},
    Entry {"Solvarin.LegacyPlayerControls", 3, erased<ModuleWorldFacilities::playerControlsV3>},
    Entry {"Solvarin.LegacyPossession", 1, erased<Modules::Actors::possession>},
    Entry {"Solvarin.LegacyPossession", 2, erased<Modules::Actors::possessionSessions>},
    Entry {"Solvarin.LegacySceneActors", 1, erased<Modules::Actors::sceneActors>},
    Entry {"Solvarin.LegacySurvival", 1, erased<Modules::Actors::survival>},
    Entry {"Solvarin.LegacyViewmodels", 1, erased<ModuleWorldFacilities::viewmodels>},
    Entry {"Solvarin.LegacyViewmodels", 2, erased<ModuleWorldFacilities::viewmodelsV2>},
    Entry {"Solvarin.LightOutput", 1, erased<Modules::World::lightOutput>},
    Entry {"Solvarin.LightPolicies", 1, erased<ModuleViews::lightPolicies>},
    Entry {"Solvarin.Lights", 1, erased<ModuleViews::lights>},
    Entry {"Solvarin.LocalPositions", 1, erased<ModuleHierarchy::localPositions>},
    Entry {"Solvarin.LocalRotations", 1, erased<ModuleHierarchy::localRotations>},
    Entry {"Solvarin.MainCamera", 1, erased<ModuleViews::mainCamera>},
    Entry {"Solvarin.MaterialAppearance", 1, erased<Modules::Rendering::appearance>},
    Entry {"Solvarin.MaterialEffects", 1, erased<Modules::Rendering::effects>},
    Entry {"Solvarin.MaterialParameters", 1, erased<ModuleRenderResources::materialParameters>},
    Entry {"Solvarin.MaterialRain", 1, erased<Modules::Rendering::rain>},
    Entry {"Solvarin.MaterialRaster", 1, erased<Modules::Rendering::raster>},
    Entry {"Solvarin.MaterialShaderPolicies", 1, erased<ModuleRenderResources::materialShaderPolicies>},
    Entry {"Solvarin.MaterialShaders", 1, erased<ModuleRenderResources::materialShaders>},
    Entry {"Solvarin.MediaPlayback", 1, erased<ModuleAudio::mediaPlayback>},
    Entry {"Solvarin.MeshColliders", 1, erased<ModulePhysicsComponents::meshes>},
    Entry {"Solvarin.MeshPrimitives", 1, erased<ModuleRenderResources::primitives>},
    Entry {"Solvarin.MeshPrimitives", 2, erased<ModuleRenderResources::primitivesV2>},
    Entry {"Solvarin.MeshPrimitives", 3, erased<ModuleRenderResources::primitivesV3>},
    Entry {"Solvarin.MeshShadows", 1, erased<Modules::Rendering::meshShadows>},
    Entry {"Solvarin.MeshShadows", 2, erased<Modules::Rendering::meshShadowsV2>},
    Entry {"Solvarin.Models", 1, erased<ModuleModels::api>},
    Entry {"Solvarin.ParticleInstances", 1,
        [] { return static_cast<const void*>(ModuleRenderResources::particles(1)); }},
    Entry {"Solvarin.ParticleInstances", 2,
        [] { return static_cast<const void*>(ModuleRenderResources::particles(2)); }},
    Entry {"Solvarin.ParticleInstances", 3,
        [] { return static_cast<const void*>(ModuleRenderResources::particles(3)); }},
    Entry {"Solvarin.Physics", 1, Modules::Registry::physicsTable},
    Entry {"Solvarin.PhysicsQueries", 1, erased<ModulePhysicsQueries::api>},
    Entry {"Solvarin.Prefabs", 1, erased<ModulePrefabs::api>},
    Entry {"Solvarin.PresentationSessions", 1, erased<Modules::Interactions::presentations>},
    Entry {"Solvarin.PresentationTicks", 1, capability<1>},
    Entry {"Solvarin.PresentationTicks", 2, capability<2>},
    Entry {"Solvarin.ProjectServices", 1, Modules::Registry::projectServicesTable},
    Entry {"Solvarin.ProjectedDecalSurfaces", 1, erased<ModuleViews::projectedDecalSurfaces>},
    Entry {"Solvarin.ProjectedDecals", 1, erased<ModuleViews::projectedDecals>},
    Entry {"Solvarin.QuestFacts", 1, ModuleWorldFacilities::questFacts},
    Entry {"Solvarin.Quests", 1, ModuleWorldFacilities::quests},
    Entry {"Solvarin.Quests", 2, ModuleWorldFacilities::questsV2},
    Entry {"Solvarin.Quests", 3, ModuleWorldFacilities::questsV3},
    Entry {"Solvarin.Ragdolls", 1, erased<ModulePhysicsComponents::ragdolls>},
    Entry {"Solvarin.RayQueries", 1, erased<ModulePhysicsQueries::rays>},
    Entry {"Solvarin.Readables", 1, ModuleWorldFacilities::readables},
    Entry {"Solvarin.RenderClock", 1, erased<Modules::Rendering::renderClock>},
    Entry {"Solvarin.RenderData", 1, erased<ModuleRenderData::api>},
    Entry {"Solvarin.RenderPreparation", 1, erased<Modules::Rendering::renderPreparation>},
    Entry {"Solvarin.RenderResources", 1, erased<ModuleRenderResources::api>},
    Entry {"Solvarin.RenderResults", 1, erased<ModuleRenderData::resultsAPI>},
    Entry {"Solvarin.Saves", 1, ModuleSaves::api},
    Entry {"Solvarin.SceneOptics", 1, erased<Modules::World::optics>},
    Entry {"Solvarin.SceneOptics", 2, erased<Modules::World::opticsV2>},
    Entry {"Solvarin.Scenes", 1, ModuleScenes::api},
    Entry {"Solvarin.ShapeQueries", 1, erased<ModulePhysicsQueries::shapes>},
    Entry {"Solvarin.SkinControls", 1, erased<ModuleAnimation::controls>},
    Entry {"Solvarin.SkinControls", 2, erased<ModuleAnimation::controlsV2>},
    Entry {"Solvarin.SkinInstances", 1, erased<ModuleAnimation::instances>},
    Entry {"Solvarin.SkinnedMarks", 1, erased<ModuleViews::skinnedMarks>},
    Entry {"Solvarin.StaticRenderers", 1, erased<ModuleRenderResources::staticRenderers>},
    Entry {"Solvarin.StaticVisibility", 1, erased<Modules::World::staticVisibility>},
    Entry {"Solvarin.Textures", 1, erased<ModuleRenderResources::textures>},
    Entry {"Solvarin.Time", 1, Modules::Registry::timeTable},
    Entry {"Solvarin.TransformEdits", 1, erased<ModuleHierarchy::edits>},
    Entry {"Solvarin.TransformMatrices", 1, erased<ModuleHierarchy::matrices>},
    Entry {"Solvarin.TransformPoses", 1, erased<ModuleHierarchy::poses>},
    Entry {"Solvarin.TransformWrites", 1, erased<ModuleHierarchy::writes>},
    Entry {"Solvarin.VehicleGear", 1, erased<ModuleVehicles::gearAPI>},
    Entry {"Solvarin.Vehicles", 1, erased<ModuleVehicles::api>},
    Entry {"Solvarin.VolumeEffects", 1, erased<ModuleVolumes::api>},
    Entry {"Solvarin.VolumeParameters", 1, erased<ModuleVolumes::parameters>},
    Entry {"Solvarin.VolumePlayback", 1, erased<ModuleVolumes::playback>},
    Entry {"Solvarin.WaterDescriptions", 1, erased<ModuleWater::descriptions>},
    Entry {"Solvarin.WaterDisplacers", 1, erased<ModuleWaterDisplacers::api>},
    Entry {"Solvarin.WaterRegions", 1, erased<ModuleWater::regions>},
    Entry {"Solvarin.WaterRegions", 2, erased<ModuleWater::regionsV2>},
    Entry {"Solvarin.WaterSurfaces", 1, erased<ModuleWater::api>},
    Entry {"Solvarin.WaveQueries", 1, erased<ModuleWaveQueries::api>},
    Entry {"Solvarin.World", 1, Modules::Registry::worldTable},
    Entry {"Solvarin.WorldDevices", 1,
        [] { return static_cast<const void*>(ModuleWorldDevices::api(1)); }},
    Entry {"Solvarin.WorldDevices", 2,
        [] { return static_cast<const void*>(ModuleWorldDevices::api(2)); }},
    Entry {"Solvarin.WorldDevices", 3,
        [] { return static_cast<const void*>(ModuleWorldDevices::api(3)); }},
    Entry {"Solvarin.WorldDevices", 4, erased<ModuleWorldDevices::apiV4>},
    Entry {"Solvarin.WorldDevices", 5,
        [] { return static_cast<const void*>(ModuleWorldDevices::api(5)); }},
    Entry {"Solvarin.WorldFacilities", 1, ModuleWorldFacilities::worldFacilities},
    Entry {"Solvarin.WorldFacilities", 2, ModuleWorldFacilities::worldFacilitiesV2},
    Entry {"Solvarin.WorldInteractions", 1, erased<Modules::Interactions::worldInteractionsApi>},
};
// An entry put in the wrong place stops the build here instead of making lookups fail at run time.
// Equal neighbours still count as sorted, so a repeated name and version would pass, and the
// search would find only the first of them.
static_assert(
    std::is_sorted(kEntries.begin(), kEntries.end(), entryLess), "registry entries must stay sorted");

// Tables of higher floors, filled once each by `installService`.
struct Installed {
    // An owned copy, so the string passed to installService need not outlive that call.
    std::string name;
    uint32_t version;
    // Only the address is kept. The table must stay valid and in place for as long as queries can
    // return it, because nothing here copies it or removes the entry.
    const void* table;
};

// Keeps the list together with the mutex that protects it; both queryService and installService
// hold the lock while they touch the list.
struct InstalledTables {
    std::mutex mutex;
    // Entries are only ever appended. Growth may move them in memory, which does no harm to
    // callers because a query returns the stored table pointer and not a reference to the entry.
    std::vector<Installed> tables;
};

// Gives access to the single list shared by installation and queries.
InstalledTables& installed()
{
    // Constructed on the first call, which the language makes safe across threads. An install made
    // during static initialization therefore finds a finished object, whatever order the source
    // files initialize in.
    static InstalledTables tables;
    return tables;
}

// Finds a built-in table without taking a lock, since the array never changes. Besides serving
// queries, it tells installService whether a name and version are already taken.
const void* builtIn(std::string_view name, uint32_t version)
{
    // The table member can be null because entryLess compares only the name and the version.
    const Entry key {name, version, nullptr};
    const auto it = std::lower_bound(kEntries.begin(), kEntries.end(), key, entryLess);
    // The search returns the first entry not less than the key, which for an absent key is a
    // neighbour or the end. Asking for Audio version 2 lands on AudioBanks version 1, so both
    // fields must be compared before the accessor is called.
    return it != kEntries.end() && it->name == name && it->version == version ? it->table() : nullptr;
}

// Render-data encoding may not reach the camera or the visibility inputs.
bool gatedWhileEncoding(std::string_view name)
{
    // GameplayVisibility has no entry in kEntries, so only an installed table can answer to it.
    // The function merely classifies the name; queryService combines the answer with the current
    // encoding depth.
    return name == "Solvarin.MainCamera" || name == "Solvarin.GameplayVisibility";
}

} // namespace

// Lists what is compiled into the host, in name and version order. Tables added through
// installService are not included, and no accessor is called, so a pair appears here even if its
// accessor would return null.
std::vector<Modules::Registry::Pair> Modules::Registry::builtInPairs()
{
    std::vector<Pair> pairs;
    for (const Entry& entry : kEntries)
        pairs.push_back({entry.name, entry.version});
    return pairs;
}

// The lookup behind the last slot of the host table. Versions must match exactly, with no fallback
// to an older or newer one: WorldFacilities version 3 gives null although 1 and 2 are registered.
// A module that can work with several versions has to ask for each in turn.
const void* ModuleHost::queryService(const char* name, uint32_t version)
{
    // Modules reach this through a plain function pointer, so an exception, for example from
    // locking the mutex, is turned into a null result here rather than unwinding into the module's
    // code.
    try {
        // Version 0 is refused here and by installService, so it never names a service. The thread
        // check comes before any lookup, which means that calls from other threads get null even
        // for services that exist.
        if (!name || version == 0 || !onOwnerThread())
            return nullptr;
        const std::string_view key(name);
        // Runs before both lookups, so it covers built-in and installed tables alike. The refusal
        // lasts only while the encoding depth is non-zero and is not remembered: the same query
        // can succeed later. It stops new lookups only, and does not affect a table pointer the
        // module obtained earlier.
        if (gatedWhileEncoding(key) && renderEncodeDepth() != 0)
            return nullptr;
        // Built-in tables win and need no lock. A null result means either no such entry or an
        // accessor with nothing to offer, and both cases continue below.
        if (const void* table = builtIn(key, version))
            return table;
        auto& extra = installed();
        // Held until the function returns, so an installation on another thread cannot reallocate
        // the list during the scan.
        std::lock_guard lock(extra.mutex);
        // A linear scan is enough to find the right table because installService keeps every name
        // and version pair unique, so the order of installation does not matter.
        for (const Installed& entry : extra.tables) {
            if (entry.name == key && entry.version == version)
                return entry.table;
        }
        return nullptr;
    } catch (...) {
        return nullptr;
    }
}

// Adds a table for the rest of the process and returns false, changing nothing, when the
// arguments, the header or the uniqueness checks fail. The caller keeps ownership of the table.
bool ModuleHost::installService(const char* name, uint32_t version, const void* table)
{
    // The prefix is nine characters long, so a match guarantees that name[9] can be read. It is
    // then either the terminator, as in a bare "Solvarin." which is refused, or the first
    // character of the service's own name.
    if (!name || !table || version == 0 || std::strncmp(name, "Solvarin.", 9) != 0 || name[9] == '\0')
        return false;
    // Copies the leading bytes out instead of casting the untyped pointer, which makes no
    // assumption about its alignment or real type. The table must therefore be at least as large
    // as the header.
    SVServiceTableHeader header;
    std::memcpy(&header, table, sizeof header);
    // The header must repeat the version being registered, and its size must be 8 bytes plus a
    // whole number of 8-byte slots: 8, 16 and 24 pass, while 20 fails because 12 is not a multiple
    // of 8. The lower bound needs its own test, since a size of 0 would give 0 - 8, which also
    // divides evenly by 8.
    if (header.version != version || header.size < 8 || (header.size - 8) % 8 != 0)
        return false;
    // A built-in pair cannot be replaced. Queries look at the built-in array first, so an
    // installed table with the same name and version would never be returned. A new version of a
    // built-in name is accepted.
    if (builtIn(name, version))
        return false;
    auto& extra = installed();
    // One lock spans both the duplicate scan and the append. With separate locks, two threads
    // could each find the pair free and both add it.
    std::lock_guard lock(extra.mutex);
    for (const Installed& entry : extra.tables) {
        // The first installation stays in force: a repeat is refused even when it passes the same
        // table pointer.
        if (entry.name == name && entry.version == version)
            return false;
    }
    extra.tables.push_back({name, version, table});
    return true;
}

// The entry point for a module, from which it reaches the services by calling the query slot.
const SVHostAPI* ModuleHost::gameHostAPI()
{
    // The cast back from the untyped pointer is valid because hostTable returns the address of a
    // real SVHostAPI object. It would have to change together with the type of that object.
    return static_cast<const SVHostAPI*>(Modules::Registry::hostTable());
}

} // namespace Solvarin
