// Writes the bundled sample project: the project file, a few small generated assets of several types with
// their meta files, the scenes and the project's documents; with --spatial, the spatial sample. Not shipped;
// run by hand when the sample changes. Every run writes the same bytes: UUIDs and asset GUIDs derive from
// names.
#include "SampleKit.h"
#include "SampleWriters.h"

#include "Assets/AssetDatabase.h"
#include "Assets/Project.h"
#include "Modules/Host/ModuleHost.h"
#include "Runtime/ProjectManager.h"

#include <cstdio>

using namespace SampleKit;

namespace {

/// One file of the sample project: its path in the project, what writes it (a writer or a text) and, when
/// it cannot be written, what the failure line names (null: the file's path).
struct SampleFile {
    const char* file;
    SampleWriter write;
    SampleText text;
    const char* failure;
};

constexpr const char* kAssets = "the sample assets";
constexpr const char* kRuntimeUI = "the runtime UI";

// In the order they are written: the assets first, which the scenes name by their GUIDs.
const SampleFile kSampleFiles[] = {
    {"Assets/Volumes/Plume/Plume.svol", writeVolumePlume, nullptr, kAssets},
    {"Assets/Textures/Checker.png", writeCheckerPng, nullptr, kAssets},
    {"Assets/Textures/Sky.hdr", writeSkyHdr, nullptr, kAssets},
    {"Assets/Models/Crate.obj", nullptr, cubeObj, kAssets},
    {"Assets/Audio/Blip.wav", nullptr, blipWav, kAssets},
    {"Assets/Models/Rig.gltf", nullptr, armGltf, kAssets},
    {"Assets/Models/Humanoid.gltf", nullptr, humanoidGltf, kAssets},
    {"Assets/Models/Arm.gltf", nullptr, motionArmGltf, kAssets},
    {"Assets/Chess/knight.png", writeKnightPng, nullptr, kAssets},
    {"Assets/Icons/key.png", writeKeyIconPng, nullptr, kAssets},
    {"Assets/Audio/UI/click.wav", nullptr, clickWav, kAssets},
    {"Scenes/Main.sscene", writeMainScene, nullptr, nullptr},
    {"Scenes/Physics.sscene", writePhysicsScene, nullptr, nullptr},
    {"Scenes/Vehicles.sscene", writeVehiclesScene, nullptr, nullptr},
    {"Scenes/Lighting.sscene", writeLightingScene, nullptr, nullptr},
    {"Scenes/Inspectors.sscene", writeInspectorsScene, nullptr, nullptr},
    {"Scenes/Player.sscene", writePlayerScene, nullptr, nullptr},
    {"Scenes/Modules.sscene", writeModulesScene, nullptr, nullptr},
    {"Scenes/Creatures.sscene", writeCreaturesScene, nullptr, nullptr},
    {"Scenes/Devices.sscene", writeDevicesScene, nullptr, nullptr},
    {"Scenes/Pounce.sscene", writePounceScene, nullptr, nullptr},
    {"Scenes/Interactions.sscene", writeInteractionsScene, nullptr, nullptr},
    {"Scenes/Inventory.sscene", writeInventoryScene, nullptr, nullptr},
    {"Scenes/ModuleWorld.sscene", writeModuleWorldScene, nullptr, nullptr},
    {"Scenes/ModuleWorld2.sscene", writeModuleWorld2Scene, nullptr, nullptr},
    {"Scenes/ModuleMotion.sscene", writeModuleMotionScene, nullptr, nullptr},
    {"Scenes/ModuleRender.sscene", writeModuleRenderScene, nullptr, nullptr},
    {"Scenes/ModuleView.sscene", writeModuleViewScene, nullptr, nullptr},
    {"Scenes/Shooting.sscene", writeShootingScene, nullptr, nullptr},
    {"Scenes/ThirdPerson.sscene", writeThirdPersonScene, nullptr, nullptr},
    {"Scenes/Encounter.sscene", writeEncounterScene, nullptr, nullptr},
    {"Scenes/CratePrefab.sscene", writeCratePrefabScene, nullptr, nullptr},
    {"Scenes/Volume.sscene", writeVolumeScene, nullptr, nullptr},
    {"UI/Hud.rml", nullptr, hudRml, "UI/Hud.rml"},
    {"UI/Runtime.rml", nullptr, runtimeRml, kRuntimeUI},
    {"UI/Runtime.rcss", nullptr, runtimeRcss, kRuntimeUI},
    {"UI/tr.json", nullptr, runtimeTrJson, kRuntimeUI},
    {"Scenes/FrontEnd.sscene", writeFrontEndScene, nullptr, nullptr},
    {"Quests.json", nullptr, questsJson, "Quests.json"},
};

bool isAsset(const SampleFile& file)
{
    return fs::path(file.file).begin()->string() == "Assets";
}

// Each asset's meta file as the asset registry writes it, its GUID derived from the asset's path under
// Assets, then the registry reads them again: the scenes refer to the assets by these GUIDs.
bool writeAssetMetas(const fs::path& assets)
{
    auto& registry = Solvarin::AssetDatabase::getInstance();
    for (const SampleFile& file : kSampleFiles) {
        if (!isAsset(file))
            continue;
        const fs::path relative = fs::path(file.file).lexically_relative("Assets");
        Solvarin::AssetRecord record;
        if (!registry.isAssetFile(relative.extension().string(), record.type))
            return false;
        record.guid = identityFor("asset\n" + relative.generic_string()).toString();
        if (!registry.saveMeta(registry.metaPathForAsset((assets / relative).string()), record))
            return false;
    }
    registry.rescan();
    return true;
}

// One line with the folder and the reason, when the sample must not be written into `folder`.
bool refused(const char* folder, const std::string& projectName, const std::vector<fs::path>& subfolders)
{
    const std::string reason = refusal(folder, projectName, subfolders);
    if (reason.empty())
        return false;
    std::fprintf(
        stderr, "sample_project_writer: cannot write the sample into %s: %s\n", folder, reason.c_str());
    return true;
}

int fail(const std::string& what)
{
    std::fprintf(stderr, "sample_project_writer: cannot %s\n", what.c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]) == "--spatial") {
        if (refused(argv[2], "Spatial Sample", {"Scenes", "Tasks"}))
            return 1;
        if (!writeSpatialSample(argv[2]))
            return fail(std::string("write the spatial sample in ") + argv[2]);
        return 0;
    }
    if (argc != 2) {
        std::fprintf(stderr,
            "usage: sample_project_writer <project folder>\n"
            "       sample_project_writer --spatial <project folder>\n");
        return 2;
    }
    std::vector<fs::path> subfolders;
    for (const SampleFile& file : kSampleFiles)
        subfolders.push_back(fs::path(file.file).parent_path());
    if (refused(argv[1], "Sample Project", subfolders))
        return 1;
    Solvarin::ModuleHost::ExecutionScope scope;
    auto& manager = Solvarin::ProjectManager::getInstance();
    auto project = manager.createProject(argv[1], "Sample Project");
    if (!project)
        return fail(std::string("create a project in ") + argv[1]);
    const fs::path root(project->rootPath);
    const SampleContext sample {project->assetsPath, &project->settings.runtimePresentation};
    bool metas = false;
    for (const SampleFile& file : kSampleFiles) {
        if (!isAsset(file) && !metas) {
            if (!writeAssetMetas(sample.assets))
                return fail(kAssets);
            metas = true;
        }
        const fs::path target = isAsset(file)
            ? sample.assets / fs::path(file.file).lexically_relative("Assets")
            : root / file.file;
        if (!(file.write ? file.write(sample, target) : writeText(target, file.text())))
            return fail(std::string("write ") + (file.failure ? file.failure : target.string()));
    }
    // The player still starts in play; the runtime UI draws the project's document over it.
    project->settings.runtimeFrontend = false;
    project->settings.runtimePresentation.uiDocument = "UI/Runtime.rml";
    project->settings.runtimePresentation.click = {"Audio/UI/click.wav", 1.0f};
    project->settings.startupScene = "Scenes/Main.sscene";
    // The sample's game modules; the top-level build writes their manifests (solvarin_game_module).
    project->gameModules = nlohmann::json::array(
        {{{"id", "SampleGame"}, {"artifactManifest", "Library/Modules/SampleGame.json"},
             {"models",
                 nlohmann::json::array(
                     {{{"id", "SampleGame.Crate"}, {"source", "Assets/Models/Crate.obj"}}})}},
            {{"id", "SampleCrash"}, {"artifactManifest", "Library/Modules/SampleCrash.json"}}});
    // Saving keeps the modules an existing project file declares; this tool declares the sample's own.
    std::error_code ec;
    fs::remove(project->projectFilePath, ec);
    if (!project->save())
        return fail("save the project file");
    fs::remove(project->projectFilePath + ".bak", ec);

    auto& registry = Solvarin::AssetDatabase::getInstance();
    registry.rescan();
    std::printf("%s: %zu assets\n", project->name.c_str(), registry.getAssetCount());
    manager.closeProject();
    return 0;
}
