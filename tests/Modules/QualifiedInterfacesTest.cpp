// The interfaces of the module host, its services and the volume frame format under the qualified names
// and signatures the design gives them. Only compiled: moving one into another namespace, renaming it or
// changing its signature fails the build, so a later move cannot rename one silently.

#include "Assets/Volumes/VolumeFormat.h"
#include "Modules/Components/Reflection/ModuleReflection.h"
#include "Modules/Host/ModuleAssets.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Modules/Services/Actors/ModuleLegacyServices.h"
#include "Modules/Services/Interactions/FunMode.h"
#include "Modules/Services/Interactions/ModuleInteractionPresentation.h"
#include "Modules/Services/Physics/ModuleBodies.h"
#include "Modules/Services/Physics/ModuleRagdolls.h"
#include "Modules/Services/Rendering/ModuleInstances.h"
#include "Modules/Services/Rendering/ModuleRenderResources.h"
#include "Modules/Services/Rendering/ModuleTextures.h"
#include "Modules/Services/Rendering/ModuleWaterDisplacers.h"
#include "Modules/Services/Rendering/ModuleWaveQueries.h"
#include "Modules/Services/Views/ModuleCinematics.h"
#include "Modules/Services/Views/ModuleDecals.h"
#include "Modules/Services/Views/ModuleLights.h"
#include "Modules/Services/Views/ModuleProjectedDecals.h"
#include "Modules/Services/Views/ModuleSkinnedMarks.h"
#include "Modules/Services/Views/ModuleViewScenes.h"
#include "Modules/Services/Views/ModuleViews.h"
#include "Modules/Services/World/ModuleAssetCatalog.h"
#include "Modules/Services/World/ModuleComponents.h"
#include "Modules/Services/World/ModuleEntityParameters.h"
#include "Modules/Services/World/ModulePrefabs.h"
#include "Modules/Services/World/ModuleQuests.h"
#include "Modules/Services/World/ModuleWorldFacilities.h"
#include "Modules/Services/World/ProjectSaveState.h"
#include "Modules/Services/World/SaveArchive.h"
#include "Rendering/Resources/ModuleTextureUploads.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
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
static_assert(named<void(Scene*, const std::string&)>(&ProjectSaveState::apply));
static_assert(std::is_class_v<SaveArchive::Document> && std::is_class_v<SaveArchive::Section>);
static_assert(named<void(const SaveArchive::Document&)>(&SaveArchive::validate));
static_assert(named<void(const path&, const SaveArchive::Document&)>(&SaveArchive::write));
static_assert(
    named<SaveArchive::Document(const path&, const std::string&, const std::string&)>(&SaveArchive::read));
static_assert(named<void(const path&, const std::string&)>(&SaveArchive::remove));
static_assert(named<std::vector<SVSaveMetadata>(const path&, const std::string&)>(&SaveArchive::scan));
static_assert(named<bool(const std::string&, size_t, bool)>(&SaveArchive::identifier));
static_assert(named<bool(const std::string&)>(&SaveArchive::scenePath));

// The bonus session.
static_assert(named<bool(Scene*)>(&FunMode::isActive));
static_assert(named<Entity*()>(&FunMode::actor));
static_assert(named<std::string()>(&FunMode::action));
static_assert(named<bool(Scene*)>(&FunMode::start));
static_assert(named<bool(Scene*, const std::string&)>(&FunMode::start));
static_assert(named<void()>(&FunMode::reset));

// Module assets and prefabs.
static_assert(std::is_class_v<ModuleAssets::Catalog> && std::is_class_v<ModuleAssets::Definition>);
static_assert(named<std::shared_ptr<const ModuleAssets::Catalog>(const Json&, const std::string&)>(
    &ModuleAssets::prepare));
static_assert(named<const SVAssetCatalogService*()>(&ModuleAssets::api));
static_assert(std::is_same_v<decltype(SVAssetCatalogService::describeAsset),
    int32_t (*)(uint64_t, const char*, uint32_t, SVAssetInfo*)>);
static_assert(named<const SVPrefabsService*()>(&ModulePrefabs::api));
static_assert(named<uint64_t(uint64_t, Json, const std::string&)>(&ModulePrefabs::prepare));
static_assert(named<uint64_t(uint64_t, const std::string&)>(&ModulePrefabs::loadPrefab));
static_assert(named<const Json*(uint64_t, uint64_t)>(&ModulePrefabs::document));
static_assert(named<void(uint64_t)>(&ModulePrefabs::forgetOwner));

// Components and their entity parameters; the parameter slots are those of the service's table.
static_assert(named<const SVComponentsService*()>(&ModuleComponents::api));
static_assert(named<const SVComponentLifetimesService*()>(&ModuleComponents::lifetimes));
static_assert(named<const SVComponentPoliciesService*()>(&ModuleComponents::policies));
static_assert(std::is_same_v<decltype(SVComponentsService::readComponentState),
    int32_t (*)(SVComponentHandle, SVGameComponentState*)>);
using ModuleEntityParameters::Getter;
using ModuleEntityParameters::NamedGetter;
static_assert(named<bool(Component*, const char*, Getter, NamedGetter)>(&ModuleEntityParameters::bindNamed));
static_assert(named<bool(Component*, const char*, Getter)>(&ModuleEntityParameters::bindFloat));
static_assert(named<bool(Component*, const char*, NamedGetter)>(&ModuleEntityParameters::bindFloat));
static_assert(named<bool(Component*, const char*, Entity* (*)(const Component*))>(
    &ModuleEntityParameters::bindEntity));
static_assert(named<void(uint64_t)>(&ModuleEntityParameters::forgetOwner));
static_assert(named<void(Scene*)>(&ModuleEntityParameters::forgetScene));
static_assert(named<const SVEntityParametersService*()>(&ModuleEntityParameters::api));
static_assert(named<const SVEntityParametersServiceV2*()>(&ModuleEntityParameters::v2));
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
static_assert(std::is_class_v<Codec> && std::is_class_v<ModuleReflection::ObservationScope>);
static_assert(named<ModuleReflection::Catalog(void*, const std::string&)>(&ModuleReflection::discover));
static_assert(named<ModuleReflection::MigrationCatalog(void*, const std::string&)>(
    &ModuleReflection::discoverMigrations));
static_assert(named<bool(const Codec&, const void*, Json&)>(&ModuleReflection::read));
static_assert(named<bool(const Codec&, void*, const Json&)>(&ModuleReflection::write));
static_assert(named<Json(const Json&, const Json&)>(&ModuleReflection::assets));
static_assert(named<bool(const Json&)>(&ModuleReflection::validAssets));
static_assert(named<Json(const Json&)>(&ModuleReflection::references));
static_assert(named<bool(const Json&)>(&ModuleReflection::validReferences));
static_assert(named<void(Json&, const UuidTexts&, bool)>(&ModuleReflection::remapReference));
static_assert(named<void(Json&, const Json&, const UuidTexts&, bool)>(&ModuleReflection::remap));
static_assert(named<bool(const SVComponentMigration&, uint32_t, uint32_t, const Json&, Json&)>(
    &ModuleReflection::transform));
static_assert(named<bool(const SVCheckpointImport&, SVVec3, const Json&, Json&)>(
    &ModuleReflection::importCheckpoint));

// Module render resources.
static_assert(named<std::shared_ptr<Texture2D>(uint64_t, uint64_t, uint64_t)>(
    &ModuleRenderResources::sampledTexture));
static_assert(named<uint64_t(uint64_t, const std::shared_ptr<Texture2D>&)>(&ModuleRenderResources::shareTexture));
static_assert(named<std::shared_ptr<Mesh>(uint64_t, uint64_t)>(&ModuleRenderResources::collisionSource));
static_assert(named<void(uint64_t)>(&ModuleRenderResources::forgetOwner));
static_assert(named<const SVInstancesService*()>(&ModuleRenderResources::instances));
static_assert(named<const SVParticleInstancesService*(uint32_t)>(&ModuleRenderResources::particles));
static_assert(named<const SVTextureUploadsService*(uint32_t)>(&ModuleRenderResources::uploads));

// Module views.
static_assert(named<SVCameraFilterState(const Camera*)>(&ModuleViews::effectiveFilter));
static_assert(named<SVCameraFilterState(const Camera*)>(&ModuleViews::filterState));
static_assert(named<Entity*(uint64_t)>(&ModuleViews::owner));
static_assert(named<void(Scene*)>(&ModuleViews::forgetScene));
static_assert(named<const SVCamerasService*()>(&ModuleViews::cameras));
static_assert(named<const SVCameraFiltersService*()>(&ModuleViews::filters));
static_assert(named<const SVDecalsService*()>(&ModuleViews::decals));
static_assert(named<const SVLightsService*()>(&ModuleViews::lights));
static_assert(named<const SVLightPoliciesService*()>(&ModuleViews::lightPolicies));
static_assert(named<const SVProjectedDecalsService*()>(&ModuleViews::projectedDecals));
static_assert(named<const SVProjectedDecalSurfacesService*()>(&ModuleViews::projectedDecalSurfaces));
static_assert(named<const SVSkinnedMarksService*()>(&ModuleViews::skinnedMarks));

// Water displacers and wave queries.
static_assert(named<const SVWaterDisplacersService*()>(&ModuleWaterDisplacers::api));
static_assert(named<WaterDisplacerFrameGPU(const Scene*)>(&ModuleWaterDisplacers::capture));
static_assert(named<void(uint64_t)>(&ModuleWaterDisplacers::forgetOwner));
static_assert(std::is_class_v<ModuleWaveQueries::ActiveQuery>);
static_assert(named<const SVWaveQueriesService*()>(&ModuleWaveQueries::api));
static_assert(named<std::vector<ModuleWaveQueries::ActiveQuery>(const Scene*)>(&ModuleWaveQueries::capture));
static_assert(named<void(uint64_t)>(&ModuleWaveQueries::forgetOwner));

// World facilities: the world, quests, interactions, actors and cinematics.
static_assert(named<const SVWorldFacilitiesService*(uint32_t)>(&ModuleWorldFacilities::api));
static_assert(named<GameComponent*(Entity*)>(&ModuleWorldFacilities::interactionDriver));
static_assert(named<GameComponent*(Entity*)>(&ModuleWorldFacilities::addInteractionDriver));
static_assert(named<const void*()>(&ModuleWorldFacilities::quests));
static_assert(named<const void*()>(&ModuleWorldFacilities::questsV2));
static_assert(named<const void*()>(&ModuleWorldFacilities::questsV3));
static_assert(named<const void*()>(&ModuleWorldFacilities::questFacts));
static_assert(named<const SVLegacyInventoryService*()>(&ModuleWorldFacilities::inventory));
static_assert(named<const SVLegacyInventoryService*()>(&ModuleWorldFacilities::inventoryV2));
static_assert(named<const SVLegacyViewmodelsService*()>(&ModuleWorldFacilities::viewmodelsV2));
static_assert(named<const SVLegacyPlayerControlsService*()>(&ModuleWorldFacilities::playerControls));
static_assert(named<const SVLegacyPlayerControlsService*()>(&ModuleWorldFacilities::playerControlsV2));
static_assert(named<const SVLegacyPlayerControlsService*()>(&ModuleWorldFacilities::playerControlsV3));
static_assert(named<const SVCharacterCapsulesService*()>(&ModuleWorldFacilities::characterCapsules));
static_assert(named<const void*()>(&ModuleWorldFacilities::cinematicFrames));

// The volume frame format.
static_assert(std::is_class_v<VolumeFormat::Header>);
static_assert(named<bool(const VolumeFormat::Header&, uint64_t, std::string&)>(&VolumeFormat::validate));

} // namespace Solvarin::QualifiedInterfaces
