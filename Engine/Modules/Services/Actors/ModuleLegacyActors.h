#pragma once

#include <cstddef>

struct SVLegacyEncounterActorsService;
struct SVLegacyActorsService;
struct SVLegacySceneActorsService;
struct SVActorSensingService;
struct SVLegacySurvivalService;
struct SVLegacyPossessionService;
struct SVLegacyDoorReleaseService;
struct SVLegacyDoorAccessService;
struct SVLegacyNavigationService;

/// The legacy actor services through which modules script creatures. Constant tables (the v2 actors table
/// is built on first use); slots answer only on the scene execution thread.
namespace Solvarin::Modules::Actors {

/// "Solvarin.LegacyEncounterActors" version 1.
const SVLegacyEncounterActorsService* encounterActors();
/// "Solvarin.LegacyActors" version 1 / version 2.
const SVLegacyActorsService* actors();
const SVLegacyActorsService* actorsV2();
/// "Solvarin.LegacySceneActors" version 1.
const SVLegacySceneActorsService* sceneActors();
/// "Solvarin.ActorSensing" version 1.
const SVActorSensingService* actorSensing();
/// "Solvarin.LegacySurvival" version 1.
const SVLegacySurvivalService* survival();
/// "Solvarin.LegacyPossession" version 1 / version 2 (session drivers).
const SVLegacyPossessionService* possession();
const SVLegacyPossessionService* possessionSessions();
/// "Solvarin.LegacyDoorRelease", "Solvarin.LegacyDoorAccess", "Solvarin.LegacyNavigation" version 1.
const SVLegacyDoorReleaseService* doorRelease();
const SVLegacyDoorAccessService* doorAccess();
const SVLegacyNavigationService* navigation();

/// Test seam: a call made while a creature driver is being configured (null: none); may throw.
void setDriverCreationProbe(void (*probe)());
/// Creature driver leases alive now.
size_t creatureDriverCount();

} // namespace Solvarin::Modules::Actors
