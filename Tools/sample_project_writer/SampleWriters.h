#pragma once

#include "SampleKit.h"

#include <string>
#include <vector>

// The writers of the sample's files, each `SampleWriter` or `SampleText`, by family; `main` lists them in a
// table of files.
namespace SampleKit {

// Assets (SampleAssets.cpp): images, sounds, models and the cooked plume.
bool writeCheckerPng(const SampleContext& sample, const fs::path& target);
bool writeSkyHdr(const SampleContext& sample, const fs::path& target);
bool writeKnightPng(const SampleContext& sample, const fs::path& target);
bool writeKeyIconPng(const SampleContext& sample, const fs::path& target);
bool writeVolumePlume(const SampleContext& sample, const fs::path& target);
std::string cubeObj();
std::string blipWav();
std::string clickWav();
std::string armGltf();
std::string humanoidGltf();
std::string motionArmGltf();

// The project's documents (SampleDocuments.cpp): the HUD, the runtime UI and the quests.
std::string hudRml();
std::string runtimeRml();
std::string runtimeRcss();
std::string runtimeTrJson();
std::string questsJson();

// Built-in worlds (WorldScenes.cpp).
bool writeMainScene(const SampleContext& sample, const fs::path& target);
bool writePhysicsScene(const SampleContext& sample, const fs::path& target);
bool writeVehiclesScene(const SampleContext& sample, const fs::path& target);
bool writeLightingScene(const SampleContext& sample, const fs::path& target);
bool writeCratePrefabScene(const SampleContext& sample, const fs::path& target);
bool writeVolumeScene(const SampleContext& sample, const fs::path& target);
// The editor's inspectors (InspectorScenes.cpp).
bool writeInspectorsScene(const SampleContext& sample, const fs::path& target);
// Players and creatures (CharacterScenes.cpp).
bool writePlayerScene(const SampleContext& sample, const fs::path& target);
bool writeThirdPersonScene(const SampleContext& sample, const fs::path& target);
bool writeCreaturesScene(const SampleContext& sample, const fs::path& target);
bool writePounceScene(const SampleContext& sample, const fs::path& target);
bool writeEncounterScene(const SampleContext& sample, const fs::path& target);
bool writeShootingScene(const SampleContext& sample, const fs::path& target);
// The sample modules' services (ModuleScenes.cpp).
bool writeModulesScene(const SampleContext& sample, const fs::path& target);
bool writeModuleWorldScene(const SampleContext& sample, const fs::path& target);
bool writeModuleWorld2Scene(const SampleContext& sample, const fs::path& target);
bool writeModuleMotionScene(const SampleContext& sample, const fs::path& target);
bool writeModuleRenderScene(const SampleContext& sample, const fs::path& target);
bool writeModuleViewScene(const SampleContext& sample, const fs::path& target);
// Devices, items and the front end (GameplayScenes.cpp).
bool writeDevicesScene(const SampleContext& sample, const fs::path& target);
bool writeInteractionsScene(const SampleContext& sample, const fs::path& target);
bool writeInventoryScene(const SampleContext& sample, const fs::path& target);
bool writeFrontEndScene(const SampleContext& sample, const fs::path& target);

/// The spatial sample (SpatialSample.cpp): its project file, push task and World scene in `folder`.
bool writeSpatialSample(const fs::path& folder);

/// Why this tool must not write the sample called `projectName` into `folder` (ProjectFolder.cpp), or
/// empty when it may: a folder that holds another project, or files but no project, or that it cannot
/// write into (itself, the nearest folder above it that exists, or one of `subfolders` below it that the
/// sample's files go into). Checked before anything in the folder changes.
std::string refusal(
    const fs::path& folder, const std::string& projectName, const std::vector<fs::path>& subfolders);

} // namespace SampleKit
