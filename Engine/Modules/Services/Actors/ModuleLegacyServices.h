#pragma once

struct SVLegacyHitsService;
struct SVLegacyHitsServiceV2;
struct SVLegacyHealthService;
struct SVLegacyInventoryService;
struct SVLegacyFirearmAttachmentsService;
struct SVLegacyAmmunitionService;
struct SVLegacyViewmodelsService;
struct SVLegacyPlayerControlsService;
struct SVCharacterCapsulesService;

/// Hits and healing of entities that carry health. Constant tables; slots answer only on the scene
/// execution thread.
/// Defined in `ModuleLegacyHealth.cpp`, `ModuleLegacyControls.cpp`, `ModuleLegacyInventory.cpp` beside this
/// header.
namespace Solvarin::ModuleLegacyHits {

/// "Solvarin.LegacyHits" version 1 / version 2.
const SVLegacyHitsService* api();
const SVLegacyHitsServiceV2* v2();
/// "Solvarin.LegacyHealth" version 1 / version 2 (built on first use).
const SVLegacyHealthService* health();
const SVLegacyHealthService* healthV2();

} // namespace Solvarin::ModuleLegacyHits

/// Inventories, guns, viewmodels, player controls and character capsules of actors.
namespace Solvarin::ModuleWorldFacilities {

/// "Solvarin.LegacyInventory" version 1 / version 2 (built on first use).
const SVLegacyInventoryService* inventory();
const SVLegacyInventoryService* inventoryV2();
/// "Solvarin.LegacyFirearmAttachments" version 1.
const SVLegacyFirearmAttachmentsService* firearmAttachments();
/// "Solvarin.LegacyAmmunition" version 1.
const SVLegacyAmmunitionService* ammunition();
/// "Solvarin.LegacyViewmodels" version 1 / version 2 (built on first use).
const SVLegacyViewmodelsService* viewmodels();
const SVLegacyViewmodelsService* viewmodelsV2();
/// "Solvarin.LegacyPlayerControls" version 1 / versions 2 and 3 (built on first use).
const SVLegacyPlayerControlsService* playerControls();
const SVLegacyPlayerControlsService* playerControlsV2();
const SVLegacyPlayerControlsService* playerControlsV3();
/// "Solvarin.CharacterCapsules" version 1.
const SVCharacterCapsulesService* characterCapsules();

} // namespace Solvarin::ModuleWorldFacilities
