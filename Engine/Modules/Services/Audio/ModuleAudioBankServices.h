#pragma once

#include <cstdint>
#include <string>

struct SVAudioBanksService;

namespace Solvarin {
class Scene;
}

/// The studio-bank services over the catalog the project load keeps (`ModuleAudioBanks`).
namespace Solvarin::ModuleAudioBanks {

/// Whether a studio event may play for the owner's project: false for an owner that does not pass
/// owner resolution and for a project that declares banks (none is ever loaded without a backend);
/// true otherwise. The event text is not consulted. Scene execution thread.
bool allows(uint64_t owner, const std::string& event);
/// The same verdict from the catalog of the scene's module scope.
bool allowsScene(Scene* scene, const std::string& event);

/// "Solvarin.AudioBanks" version 1: the owner's project catalog as records.
const SVAudioBanksService* api();

} // namespace Solvarin::ModuleAudioBanks
