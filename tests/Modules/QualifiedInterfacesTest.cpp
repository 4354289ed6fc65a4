// The interfaces of the module host, its services and the volume frame format under the qualified names
// and signatures the design gives them. Only compiled: moving one into another namespace, renaming it or
// changing its signature fails the build, so a later move cannot rename one silently.

#include "Assets/Volumes/VolumeFormat.h"
#include "Modules/Components/Reflection/ModuleReflection.h"
#include "Modules/Host/ModuleAssets.h"
#include "Modules/Host/ModuleAudioBanks.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Modules/Services/Actors/ModuleLegacyServices.h"
#include "Modules/Services/Animation/ModuleAnimationAccess.h"
#include "Modules/Services/Animation/ModuleAnimationEvents.h"
#include "Modules/Services/Animation/ModuleAnimationIK.h"
#include "Modules/Services/Animation/ModuleAnimationServices.h"
#include "Modules/Services/Animation/ModuleAnimator.h"
#include "Modules/Services/Animation/ModuleSkinServices.h"
#include "Modules/Services/Audio/ModuleAudio.h"
#include "Modules/Services/Audio/ModuleAudioBankServices.h"
#include "Modules/Services/Interactions/FunMode.h"
#include "Modules/Services/Interactions/ModuleInput.h"
#include "Modules/Services/Interactions/ModuleInteractionFeatures.h"
#include "Modules/Services/Interactions/ModuleInteractionPresentation.h"
#include "Modules/Services/Interactions/ModuleWorldDevices.h"
#include "Modules/Services/Physics/ModuleBodies.h"
#include "Modules/Services/Physics/ModulePhysicsQueries.h"
#include "Modules/Services/Physics/ModuleRagdolls.h"
#include "Modules/Services/Physics/ModuleVehicles.h"
#include "Modules/Services/Rendering/ModuleInstances.h"
#include "Modules/Services/Rendering/ModuleRenderData.h"
#include "Modules/Services/Rendering/ModuleRenderResources.h"
#include "Modules/Services/Rendering/ModuleTextures.h"
#include "Modules/Services/Rendering/ModuleWater.h"
#include "Modules/Services/Rendering/ModuleWaterDisplacers.h"
#include "Modules/Services/Rendering/ModuleWaveQueries.h"
#include "Modules/Services/Views/ModuleCinematics.h"
#include "Modules/Services/Views/ModuleDecals.h"
#include "Modules/Services/Views/ModuleLights.h"
#include "Modules/Services/Views/ModuleProjectedDecals.h"
#include "Modules/Services/Views/ModuleSkinnedMarks.h"
#include "Modules/Services/Views/ModuleViewScenes.h"
#include "Modules/Services/Views/ModuleViews.h"
#include "Modules/Services/Views/ModuleVolumes.h"
#include "Modules/Services/Views/ViewmodelAccess.h"
#include "Modules/Services/World/ModuleAssetCatalog.h"
#include "Modules/Services/World/ModuleComponents.h"
#include "Modules/Services/World/ModuleEntityParameters.h"
#include "Modules/Services/World/ModuleHierarchy.h"
#include "Modules/Services/World/ModulePrefabs.h"
#include "Modules/Services/World/ModuleQuests.h"
#include "Modules/Services/World/ModuleWorldFacilities.h"
#include "Modules/Services/World/ProjectSaveState.h"
#include "Modules/Services/World/SaveArchive.h"
#include "Rendering/Resources/ModuleTextureUploads.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <string_view>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace Solvarin::QualifiedInterfaces {

/// True when `function` names a function of exactly `Signature` (an overload set picks that overload).
template<class Signature> constexpr bool named(Signature*) { return true; }

using std::filesystem::path;
using Json = nlohmann::json;
using UuidTexts = std::unordered_map<std::string, std::string>;

// Checkpoint saves.
static_assert(named<std::string(Scene*)>(&ProjectSaveState::capture));
// Each check converts the function's address to a pointer to the written signature, which compiles
// only if return type and parameters match exactly. The text returned by capture() is of the type
// taken here. The void return means a caller learns nothing about failure from the result.
static_assert(named<void(Scene*, const std::string&)>(&ProjectSaveState::apply));
// Holds for a struct or class and fails for an enum, a union or an alias of a plain type. Members
// are not looked at, so adding a field does not affect it.
static_assert(std::is_class_v<SaveArchive::Document> && std::is_class_v<SaveArchive::Section>);
// Reports through no return value. Changing it to return bool would fail here even if every caller
// ignored the result.
static_assert(named<void(const SaveArchive::Document&)>(&SaveArchive::validate));
// `path` is an alias, so the type really required is std::filesystem::path and not a string that
// converts to one.
static_assert(named<void(const path&, const SaveArchive::Document&)>(&SaveArchive::write));
// The document comes back by value. The two strings have the same type, so their order is not part
// of what is checked and has to be kept by hand.
static_assert(
    named<SaveArchive::Document(const path&, const std::string&, const std::string&)>(&SaveArchive::read));
// Written with its namespace, so the standard library's functions of the same name cannot be
// picked instead.
static_assert(named<void(const path&, const std::string&)>(&SaveArchive::remove));
// Returns a list of an SDK type by value, so the result does not depend on storage inside the
// archive code.
static_assert(named<std::vector<SVSaveMetadata>(const path&, const std::string&)>(&SaveArchive::scan));
// Default arguments are not part of a function's type. All three parameters are needed here even
// if callers may leave some out.
static_assert(named<bool(const std::string&, size_t, bool)>(&SaveArchive::identifier));
static_assert(named<bool(const std::string&)>(&SaveArchive::scenePath));

// The bonus session.
static_assert(named<bool(Scene*)>(&FunMode::isActive));
// Takes no arguments: the empty brackets belong to the function type and are not a call.
static_assert(named<Entity*()>(&FunMode::actor));
static_assert(named<std::string()>(&FunMode::action));
// An overload pair, with one check for each. Merging the two into a single function with a default
// argument would fail this line, since such a function still has two parameters in its type.
static_assert(named<bool(Scene*)>(&FunMode::start));
static_assert(named<bool(Scene*, const std::string&)>(&FunMode::start));
static_assert(named<void()>(&FunMode::reset));

// Module assets and prefabs.
static_assert(std::is_class_v<ModuleAssets::Catalog> && std::is_class_v<ModuleAssets::Definition>);
// The const inside the shared pointer is part of the check. A pointer to a changeable catalog
// would convert at call sites, but it is a different return type and is rejected here.
static_assert(named<std::shared_ptr<const ModuleAssets::Catalog>(const Json&, const std::string&)>(
    &ModuleAssets::prepare));
// The usual shape of a service accessor: no arguments, and a pointer to a table the caller cannot
// change. Losing the const fails the check.
static_assert(named<const SVAssetCatalogService*()>(&ModuleAssets::api));
// Compares the type of a table entry, not of a free function. Unlike the conversions used
// elsewhere, this is an exact comparison, so even an added noexcept would fail it.
static_assert(std::is_same_v<decltype(SVAssetCatalogService::describeAsset),
    int32_t (*)(uint64_t, const char*, uint32_t, SVAssetInfo*)>);
static_assert(named<const SVPrefabsService*()>(&ModulePrefabs::api));
// The JSON is taken by value. A switch to a const reference would leave callers compiling but
// fails here.
static_assert(named<uint64_t(uint64_t, Json, const std::string&)>(&ModulePrefabs::prepare));
static_assert(named<uint64_t(uint64_t, const std::string&)>(&ModulePrefabs::loadPrefab));
// Returns a pointer to an existing document, which callers may read but not change.
static_assert(named<const Json*(uint64_t, uint64_t)>(&ModulePrefabs::document));
// Several services have a function of this name and signature. Each is checked under its own
// namespace, so merging or moving one of them is noticed.
static_assert(named<void(uint64_t)>(&ModulePrefabs::forgetOwner));

// Components and their entity parameters; the parameter slots are those of the service's table.
static_assert(named<const SVComponentsService*()>(&ModuleComponents::api));
// Lifetimes and policies have table types of their own, so the accessors cannot be exchanged for
// one another or for api().
static_assert(named<const SVComponentLifetimesService*()>(&ModuleComponents::lifetimes));
static_assert(named<const SVComponentPoliciesService*()>(&ModuleComponents::policies));
// The handle is passed by value in the table, whereas ModuleWorldDevices::forget below takes it by
// const reference.
static_assert(std::is_same_v<decltype(SVComponentsService::readComponentState),
    int32_t (*)(SVComponentHandle, SVGameComponentState*)>);
using ModuleEntityParameters::Getter;
using ModuleEntityParameters::NamedGetter;
// Getter and NamedGetter come from the using declarations above, so moving either alias out of the
// namespace also breaks the build.
static_assert(named<bool(Component*, const char*, Getter, NamedGetter)>(&ModuleEntityParameters::bindNamed));
// bindFloat exists once for each kind of getter. The written signature picks the overload, and
// both must remain.
static_assert(named<bool(Component*, const char*, Getter)>(&ModuleEntityParameters::bindFloat));
static_assert(named<bool(Component*, const char*, NamedGetter)>(&ModuleEntityParameters::bindFloat));
// The callback type is written out instead of using an alias, so it is fixed independently of
// Getter and NamedGetter.
static_assert(named<bool(Component*, const char*, Entity* (*)(const Component*))>(
    &ModuleEntityParameters::bindEntity));
// Owners are dropped by id but scenes by pointer. ModuleRenderData::forgetScene further down takes
// an id instead, so the two are not interchangeable.
static_assert(named<void(uint64_t)>(&ModuleEntityParameters::forgetOwner));
static_assert(named<void(Scene*)>(&ModuleEntityParameters::forgetScene));
static_assert(named<const SVEntityParametersService*()>(&ModuleEntityParameters::api));
// Version 2 has a table type of its own here. In other services below, later versions return the
// same type as the first.
static_assert(named<const SVEntityParametersServiceV2*()>(&ModuleEntityParameters::v2));
// Reading takes two ids, a name and a place for the result, while writing and clearing take a
// single id. These entries are the slots of the table, so their types are fixed together with the
// accessors.
static_assert(std::is_same_v<decltype(SVEntityParametersService::readParameter),
    int32_t (*)(uint64_t, uint64_t, const char*, float*)>);
static_assert(
    std::is_same_v<decltype(SVEntityParametersService::writeParameter), int32_t (*)(uint64_t, const char*, float)>);
static_assert(
    std::is_same_v<decltype(SVEntityParametersService::clearParameter), int32_t (*)(uint64_t, const char*)>);

// Module physics components.
static_assert(named<const SVBodiesService*()>(&ModulePhysicsComponents::bodies));
static_assert(named<const SVRagdollsService*()>(&ModulePhysicsComponents::ragdolls));

// Module reflection.
using ModuleReflection::Codec;
// Codec is named through the using declaration, so this covers ModuleReflection::Codec. Both types
// are also expected to be classes and not aliases of something plain.
static_assert(std::is_class_v<Codec> && std::is_class_v<ModuleReflection::ObservationScope>);
// The two discovery functions take the same arguments and differ in the catalog they return. C++
// cannot overload on return type alone, hence the separate names.
static_assert(named<ModuleReflection::Catalog(void*, const std::string&)>(&ModuleReflection::discover));
static_assert(named<ModuleReflection::MigrationCatalog(void*, const std::string&)>(
    &ModuleReflection::discoverMigrations));
// The const marks the direction. Reading leaves the instance alone and fills the JSON, and writing
// does the reverse, so exchanging the two fails the check.
static_assert(named<bool(const Codec&, const void*, Json&)>(&ModuleReflection::read));
static_assert(named<bool(const Codec&, void*, const Json&)>(&ModuleReflection::write));
// Returns new JSON and leaves both inputs unchanged. references() below has the same style with a
// single input.
static_assert(named<Json(const Json&, const Json&)>(&ModuleReflection::assets));
static_assert(named<bool(const Json&)>(&ModuleReflection::validAssets));
static_assert(named<Json(const Json&)>(&ModuleReflection::references));
static_assert(named<bool(const Json&)>(&ModuleReflection::validReferences));
// Changes its first argument in place, unlike the functions above. remap() has the same form with
// one more read-only JSON value in second place.
static_assert(named<void(Json&, const UuidTexts&, bool)>(&ModuleReflection::remapReference));
static_assert(named<void(Json&, const Json&, const UuidTexts&, bool)>(&ModuleReflection::remap));
// The two numbers next to each other have the same type, so their order must be kept by hand. The
// last argument is the output, and the bool reports the outcome.
static_assert(named<bool(const SVComponentMigration&, uint32_t, uint32_t, const Json&, Json&)>(
    &ModuleReflection::transform));
// The vector is passed by value, between the import description and the input JSON.
static_assert(named<bool(const SVCheckpointImport&, SVVec3, const Json&, Json&)>(
    &ModuleReflection::importCheckpoint));
// Returns a reference, so callers can raise and lower the counter in place. Returning a plain int
// would fail here.
static_assert(named<int&()>(&ModuleReflection::ioDepth));

// Module render resources.
static_assert(named<std::shared_ptr<Texture2D>(uint64_t, uint64_t, uint64_t)>(
    &ModuleRenderResources::sampledTexture));
// Takes the shared pointer by const reference and gives back an id, the opposite direction to
// sampledTexture(), which returns a shared pointer that keeps the texture alive for its caller.
static_assert(named<uint64_t(uint64_t, const std::shared_ptr<Texture2D>&)>(&ModuleRenderResources::shareTexture));
static_assert(named<std::shared_ptr<Mesh>(uint64_t, uint64_t)>(&ModuleRenderResources::collisionSource));
static_assert(named<void(uint64_t)>(&ModuleRenderResources::forgetOwner));
static_assert(named<const SVInstancesService*()>(&ModuleRenderResources::instances));
// Takes a number, as uploads() does, while instances() takes none. The difference is part of the
// checked type.
static_assert(named<const SVParticleInstancesService*(uint32_t)>(&ModuleRenderResources::particles));
static_assert(named<const SVTextureUploadsService*(uint32_t)>(&ModuleRenderResources::uploads));

// Module views.
static_assert(named<SVCameraFilterState(const Camera*)>(&ModuleViews::effectiveFilter));
static_assert(named<SVCameraFilterState(const Camera*)>(&ModuleViews::filterState));
// Turns an id into a plain entity pointer, which carries no ownership.
static_assert(named<Entity*(uint64_t)>(&ModuleViews::owner));
static_assert(named<void(Scene*)>(&ModuleViews::forgetScene));
static_assert(named<const SVCamerasService*()>(&ModuleViews::cameras));
static_assert(named<const SVCameraFiltersService*()>(&ModuleViews::filters));
static_assert(named<const SVDecalsService*()>(&ModuleViews::decals));
static_assert(named<const SVLightsService*()>(&ModuleViews::lights));
static_assert(named<const SVLightPoliciesService*()>(&ModuleViews::lightPolicies));
// Projected decals and their surfaces use different table types, so returning one table where the
// other is expected does not compile.
static_assert(named<const SVProjectedDecalsService*()>(&ModuleViews::projectedDecals));
static_assert(named<const SVProjectedDecalSurfacesService*()>(&ModuleViews::projectedDecalSurfaces));
static_assert(named<const SVSkinnedMarksService*()>(&ModuleViews::skinnedMarks));

// Water displacers and wave queries.
static_assert(named<const SVWaterDisplacersService*()>(&ModuleWaterDisplacers::api));
// Takes a const scene and returns the frame data by value, so the result can be used without
// further access to the scene.
static_assert(named<WaterDisplacerFrameGPU(const Scene*)>(&ModuleWaterDisplacers::capture));
static_assert(named<void(uint64_t)>(&ModuleWaterDisplacers::forgetOwner));
// Checked on its own as well because capture() below returns a list of it.
static_assert(std::is_class_v<ModuleWaveQueries::ActiveQuery>);
static_assert(named<const SVWaveQueriesService*()>(&ModuleWaveQueries::api));
static_assert(named<std::vector<ModuleWaveQueries::ActiveQuery>(const Scene*)>(&ModuleWaveQueries::capture));
static_assert(named<void(uint64_t)>(&ModuleWaveQueries::forgetOwner));

// World facilities: the world, quests, interactions, actors and cinematics.
static_assert(named<const SVWorldFacilitiesService*(uint32_t)>(&ModuleWorldFacilities::api));
// Finding and adding a driver have the same signature, so a caller must choose by name. Both
// return a plain pointer.
static_assert(named<GameComponent*(Entity*)>(&ModuleWorldFacilities::interactionDriver));
static_assert(named<GameComponent*(Entity*)>(&ModuleWorldFacilities::addInteractionDriver));
// These accessors return an untyped pointer. The checks fix the name and the call, but not which
// table is behind it; whoever uses the pointer has to convert it to the right type.
static_assert(named<const void*()>(&ModuleWorldFacilities::quests));
static_assert(named<const void*()>(&ModuleWorldFacilities::questsV2));
static_assert(named<const void*()>(&ModuleWorldFacilities::questsV3));
static_assert(named<const void*()>(&ModuleWorldFacilities::questFacts));
// Both versions return the same table type, so the accessor's name is the only thing in the
// interface that tells them apart. The player controls below do this with three versions.
static_assert(named<const SVLegacyInventoryService*()>(&ModuleWorldFacilities::inventory));
static_assert(named<const SVLegacyInventoryService*()>(&ModuleWorldFacilities::inventoryV2));
static_assert(named<const SVLegacyViewmodelsService*()>(&ModuleWorldFacilities::viewmodelsV2));
static_assert(named<const SVLegacyPlayerControlsService*()>(&ModuleWorldFacilities::playerControls));
static_assert(named<const SVLegacyPlayerControlsService*()>(&ModuleWorldFacilities::playerControlsV2));
static_assert(named<const SVLegacyPlayerControlsService*()>(&ModuleWorldFacilities::playerControlsV3));
static_assert(named<const SVCharacterCapsulesService*()>(&ModuleWorldFacilities::characterCapsules));
// Untyped like the quest accessors above, unlike the typed tables between them.
static_assert(named<const void*()>(&ModuleWorldFacilities::cinematicFrames));

// Module animation and skins.
static_assert(named<const SVAnimationService*()>(&ModuleAnimation::api));
static_assert(named<const SVAnimatorService*()>(&ModuleAnimation::animators));
// The result goes into the string_view argument and the bool reports the outcome. A view owns no
// text, so it must not outlive the characters it points to.
static_assert(named<bool(const char*, std::string_view&)>(&ModuleAnimation::animatorName));
// Resolves an id to a plain pointer. renderer() and controlledSkin() below have the same form for
// skinned meshes, and share one signature between them.
static_assert(named<Animator*(uint64_t)>(&ModuleAnimation::animator));
static_assert(named<const SVAnimationEventsService*()>(&ModuleAnimation::events));
static_assert(named<const SVAnimationIKService*()>(&ModuleAnimation::ik));
// Both versions of the skin controls share a table type, as with the inventory accessors.
static_assert(named<const SVSkinControlsService*()>(&ModuleAnimation::controls));
static_assert(named<const SVSkinControlsService*()>(&ModuleAnimation::controlsV2));
static_assert(named<const SVSkinInstancesService*()>(&ModuleAnimation::instances));
static_assert(named<SkinnedMeshRenderer*(uint64_t)>(&ModuleAnimation::renderer));
static_assert(named<SkinnedMeshRenderer*(uint64_t)>(&ModuleAnimation::controlledSkin));

// Module audio and the studio bank catalog.
static_assert(named<const SVAudioService*()>(&ModuleAudio::api));
static_assert(named<const SVAudioVoicesService*()>(&ModuleAudio::voices));
static_assert(named<const SVAudioPlaybackService*()>(&ModuleAudio::playback));
static_assert(named<const SVAudioPlaybackService*()>(&ModuleAudio::playbackV2));
static_assert(named<const SVAudioGainBindingsService*()>(&ModuleAudio::gainBindings));
static_assert(named<const SVAudioParametersService*()>(&ModuleAudio::parameters));
static_assert(named<const SVAudioOutputService*()>(&ModuleAudio::output));
static_assert(named<const SVAudioOneShotsService*()>(&ModuleAudio::oneShots));
static_assert(named<const SVAudioOneShotsService*()>(&ModuleAudio::oneShotsV2));
static_assert(named<const SVAudioFilesService*()>(&ModuleAudio::files));
static_assert(named<const SVLegacyNarrationService*()>(&ModuleAudio::narration));
// Takes a number, while studioShotsV3() on the next line takes none but returns the same table
// type.
static_assert(named<const SVAudioStudioShotsService*(uint32_t)>(&ModuleAudio::studioShots));
static_assert(named<const SVAudioStudioShotsService*()>(&ModuleAudio::studioShotsV3));
static_assert(named<const SVAudioEmittersService*()>(&ModuleAudio::emitters));
static_assert(named<const SVCreatureAudioService*()>(&ModuleAudio::creatures));
static_assert(named<void(uint64_t)>(&ModuleAudio::forgetOwner));
static_assert(named<const SVAudioEnvelopesService*()>(&ModuleAudio::envelopes));
static_assert(named<const SVAudioEnvelopesService*()>(&ModuleAudio::envelopesV2));
static_assert(named<const SVAudioFocusService*()>(&ModuleAudio::focus));
static_assert(named<const SVMediaPlaybackService*()>(&ModuleAudio::mediaPlayback));
static_assert(std::is_class_v<ModuleAudioBanks::Catalog> && std::is_class_v<ModuleAudioBanks::Bank>);
// Same form as ModuleAssets::prepare, but with a different Catalog class, so the results cannot be
// exchanged.
static_assert(named<std::shared_ptr<const ModuleAudioBanks::Catalog>(const Json&, const std::string&)>(
    &ModuleAudioBanks::prepare));
// Asks by id, and allowsScene() asks by scene pointer. They have separate names, so each address
// is unambiguous without an overload choice.
static_assert(named<bool(uint64_t, const std::string&)>(&ModuleAudioBanks::allows));
static_assert(named<bool(Scene*, const std::string&)>(&ModuleAudioBanks::allowsScene));
static_assert(named<const SVAudioBanksService*()>(&ModuleAudioBanks::api));

// The hierarchy, input, legacy hits and readables.
static_assert(named<const SVHierarchyService*()>(&ModuleHierarchy::api));
static_assert(named<const SVTransformMatricesService*()>(&ModuleHierarchy::matrices));
static_assert(named<const SVTransformEditsService*()>(&ModuleHierarchy::edits));
static_assert(named<const SVTransformPosesService*()>(&ModuleHierarchy::poses));
static_assert(named<const SVTransformWritesService*()>(&ModuleHierarchy::writes));
static_assert(named<const SVLocalRotationsService*()>(&ModuleHierarchy::localRotations));
static_assert(named<const SVLocalPositionsService*()>(&ModuleHierarchy::localPositions));
static_assert(named<const SVInputService*()>(&ModuleInput::api));
// Both arguments are plain numbers of the same type; their order has to be kept by hand.
static_assert(named<bool(uint32_t, uint32_t)>(&ModuleInput::keyState));
static_assert(named<void(uint64_t)>(&ModuleInput::forgetOwner));
// Hits have a separate type for version 2, while both health accessors below return the same one.
static_assert(named<const SVLegacyHitsService*()>(&ModuleLegacyHits::api));
static_assert(named<const SVLegacyHitsServiceV2*()>(&ModuleLegacyHits::v2));
static_assert(named<const SVLegacyHealthService*()>(&ModuleLegacyHits::health));
static_assert(named<const SVLegacyHealthService*()>(&ModuleLegacyHits::healthV2));
// The readable functions have a namespace of their own, though no included header bears its name.
static_assert(named<void(const std::string&)>(&ModuleReadables::notifyClosed));
static_assert(named<uint64_t()>(&ModuleReadables::closedRevision));
// Returns a reference to an existing string and not a copy. A caller that needs the text later
// should copy it.
static_assert(named<const std::string&()>(&ModuleReadables::lastClosedId));

// Physics queries and vehicles.
static_assert(named<const SVPhysicsQueriesService*()>(&ModulePhysicsQueries::api));
static_assert(named<const SVRayQueriesService*()>(&ModulePhysicsQueries::rays));
static_assert(named<const SVShapeQueriesService*()>(&ModulePhysicsQueries::shapes));
// Counts with size_t here and with uint64_t in the next check. On platforms where these are
// different types of the same width, pointers to them do not convert, so the two must not be
// unified casually.
static_assert(named<int32_t(uint64_t, const SVPhysicsQuery*, SVOverlapHit*, size_t, size_t*, bool)>(
    &ModulePhysicsQueries::overlapContacts));
static_assert(named<int32_t(uint64_t, const SVPhysicsQuery*, SVOverlapHit*, uint64_t, uint64_t*)>(
    &ModulePhysicsQueries::overlapInTraversalOrder));
static_assert(named<const SVVehiclesService*()>(&ModuleVehicles::api));
static_assert(named<const SVVehicleGearService*()>(&ModuleVehicles::gearAPI));
static_assert(named<bool(Entity*)>(&ModuleVehicles::ready));
// Returns a changeable reference, so callers write into an object they do not own.
static_assert(named<VehicleRigState&()>(&ModuleVehicles::scratch));

// Module render data.
using ModuleRenderData::Result;
using ResultPtr = std::shared_ptr<Result>;
// Result is reached through the using declaration, and ResultPtr is the shared pointer to it that
// the signatures below use.
static_assert(std::is_class_v<Result> && std::is_class_v<ModuleRenderData::Snapshot>);
static_assert(std::is_class_v<ModuleRenderData::EncodeScope>);
static_assert(named<bool()>(&ModuleRenderData::encoding));
// A changeable counter returned by reference, like ModuleReflection::ioDepth, whereas encoding()
// returns only a bool.
static_assert(named<int&()>(&ModuleRenderData::encodeDepth));
using ModuleRenderData::AcceptsData;
// Takes and returns the same type, which lets a caller keep the returned value and hand it back
// later, as the projected decal test does with ModuleViews::setRendererFrame.
static_assert(named<AcceptsData(AcceptsData)>(&ModuleRenderData::setAcceptsData));
static_assert(named<const SVRenderDataService*()>(&ModuleRenderData::api));
static_assert(named<const SVRenderResultsService*()>(&ModuleRenderData::resultsAPI));
// Returns a shared result. The publish and complete functions below take that same pointer, so the
// caller has to keep it between the calls.
static_assert(named<ResultPtr(uint64_t, const char*, uint64_t, uint64_t, uint32_t, uint64_t)>(
    &ModuleRenderData::prepare));
// The texture is taken as a shared pointer by value, so the call receives its own share of
// ownership. The publication info is only read.
static_assert(named<ResultPtr(uint64_t, const char*, uint64_t, uint64_t, uint32_t, std::shared_ptr<Texture2D>,
        const SVTexturePublicationInfo&)>(&ModuleRenderData::prepareTextureResult));
static_assert(named<bool(uint64_t, const char*, uint64_t, uint64_t, const ResultPtr&)>(
    &ModuleRenderData::publishResult));
// The data is an untyped read-only pointer. The row variant adds three numbers of one type, whose
// order is not visible in the signature.
static_assert(named<void(const ResultPtr&, const void*, bool)>(&ModuleRenderData::completeResult));
static_assert(named<void(const ResultPtr&, const void*, uint64_t, uint64_t, uint64_t, bool)>(
    &ModuleRenderData::completeResultRows));
static_assert(named<void(const ResultPtr&, bool)>(&ModuleRenderData::completeTextureResult));
static_assert(named<uint64_t(const ResultPtr&)>(&ModuleRenderData::resultTicket));
// Here the publication info is a pointer to be written to, while prepareTextureResult() takes it
// by const reference as input.
static_assert(
    named<std::shared_ptr<Texture2D>(uint64_t, const char*, uint64_t, uint32_t, SVTexturePublicationInfo*)>(
        &ModuleRenderData::textureResult));
// The snapshot is shared but const, so several holders can read it and none can change it through
// this pointer.
static_assert(named<std::shared_ptr<const ModuleRenderData::Snapshot>(uint64_t)>(&ModuleRenderData::capture));
static_assert(named<void(uint64_t)>(&ModuleRenderData::forgetOwner));
// Takes an id and so has the same signature as forgetOwner() above; only the name tells which kind
// of id is meant.
static_assert(named<void(uint64_t)>(&ModuleRenderData::forgetScene));

// Volumes, water, world devices and viewmodels.
static_assert(named<const SVVolumeEffectsService*()>(&ModuleVolumes::api));
static_assert(named<const SVVolumePlaybackService*()>(&ModuleVolumes::playback));
static_assert(named<const SVVolumeParametersService*()>(&ModuleVolumes::parameters));
static_assert(named<const SVWaterSurfacesService*()>(&ModuleWater::api));
static_assert(named<const SVWaterDescriptionsService*()>(&ModuleWater::descriptions));
static_assert(named<const SVWaterRegionsService*()>(&ModuleWater::regions));
static_assert(named<const SVWaterRegionsService*()>(&ModuleWater::regionsV2));
// Requires at least one pure virtual function, so Screens stays an interface to be implemented
// elsewhere. The check needs the full class definition, not just a forward declaration.
static_assert(std::is_abstract_v<ModuleWorldDevices::Screens>);
// Takes the implementation as a plain pointer, and bound() returns the same type. No ownership is
// expressed by either signature.
static_assert(named<void(ModuleWorldDevices::Screens*)>(&ModuleWorldDevices::bind));
static_assert(named<ModuleWorldDevices::Screens*()>(&ModuleWorldDevices::bound));
static_assert(named<const SVWorldDevicesService*(uint32_t)>(&ModuleWorldDevices::api));
// Version 4 has its own table type and accessor, beside the numbered accessor above it.
static_assert(named<const SVWorldDevicesServiceV4*()>(&ModuleWorldDevices::apiV4));
static_assert(named<void(const SVComponentHandle&)>(&ModuleWorldDevices::forget));
static_assert(std::is_class_v<ViewmodelAccess::Suppression>);
// Takes and returns the same entity type, so the signature does not show which entity is the
// visual; the result is the one to use as such.
static_assert(named<Entity*(Entity*)>(&ViewmodelAccess::authoringVisual));

// The volume frame format.
static_assert(std::is_class_v<VolumeFormat::Header>);
// Returns a bool and can write text into the last argument, unlike SaveArchive::validate, which
// returns nothing. The header itself is only read.
static_assert(named<bool(const VolumeFormat::Header&, uint64_t, std::string&)>(&VolumeFormat::validate));

} // namespace Solvarin::QualifiedInterfaces
