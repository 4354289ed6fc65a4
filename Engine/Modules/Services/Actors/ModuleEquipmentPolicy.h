#pragma once

#include "Gameplay/Player/FirstPersonController.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

struct SVHostAPI;

namespace Solvarin {

class Entity;

/// The first-person equipment policy a game module offers as a project service: one capability
/// table per version (2 to 20, each with its least size), found for the player entity and held with
/// the module library that owns it. The runtime installs `resolve` as the controllers' resolver.
namespace Modules::Actors {

/// One version's table with what keeps its library loaded; a null table is an absent version.
struct EquipmentPolicyTable {
    const void* table = nullptr;
    std::shared_ptr<const void> keepAlive;
};
/// Finds the table of `version` when it has at least `minimumSize` bytes.
using EquipmentPolicyLookup = std::function<EquipmentPolicyTable(uint32_t version, uint64_t minimumSize)>;

/// The policy over the tables `lookup` finds; null when it finds none. Entries that take them get
/// `host` and `owner` first. Every call runs inside the module crash guard: a throw or a crash
/// zeroes the call's outputs and reaches the controller as a throw (an absent answer), and after a
/// crash no entry of the service is called again.
std::shared_ptr<const FirstPersonController::EquipmentPolicy> buildEquipmentPolicy(
    const std::string& service, uint64_t owner, const SVHostAPI* host, const EquipmentPolicyLookup& lookup);

/// The policy the project service `service` of the owner's scene offers the owner; null when
/// module code may not change the owner (unresolved, its scene tearing down, it or an ancestor
/// pending destruction) or no version is registered.
std::shared_ptr<const FirstPersonController::EquipmentPolicy> resolveEquipmentPolicy(
    const std::string& service, Entity& owner);

} // namespace Modules::Actors
} // namespace Solvarin
