/*
 * Opens a temporary copy of the bundled sample through the project manager, looks its assets up in
 * the asset database, then saves the project and compares files with the bytes read beforehand.
 * Both singletons are used inside a module host scope, and closing the project at the end keeps it
 * from staying open for later tests.
 */
#include "Assets/AssetDatabase.h"
#include "Assets/Project.h"
#include "Runtime/ProjectManager.h"
#include "Modules/Host/ModuleHost.h"
#include "Support/SampleCopy.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;
using namespace Solvarin;

// The bundled sample is what this code writes: opening and saving a copy
// changes neither its project file nor the identity of its assets.
TEST(SampleProject, OpensWithItsAssetsAndSavesUnchanged)
{
    TempFolder dir;
    ASSERT_TRUE(copySampleProject(SOLVARIN_FIXTURES_DIR "/../../samples/SampleProject", dir / "Sample"));
    const std::string file = dir / "Sample/Project.sproj";
    // Both files are read before the project opens, so a rewrite during opening shows up as well
    // as one during saving.
    const std::string original = readFile(file);
    const std::string crateMeta = readFile(dir / "Sample/Assets/Models/Crate.obj.smeta");

    ModuleHost::ExecutionScope scope;
    auto& manager = ProjectManager::getInstance();
    auto project = manager.openProject(file);
    ASSERT_TRUE(project);
    EXPECT_EQ(project->name, "Sample Project");
    auto& registry = AssetDatabase::getInstance();
    EXPECT_EQ(registry.getAssetCount(), 11u);
    // The table has 11 rows, matching the asset count above.
    for (const auto& [path, type] : {std::pair {"Textures/Checker.png", "texture"},
             {"Textures/Sky.hdr", "hdri"}, {"Models/Crate.obj", "model"}, {"Audio/Blip.wav", "audio"},
             {"Models/Rig.gltf", "model"}, {"Models/Humanoid.gltf", "model"}, {"Models/Arm.gltf", "model"},
             {"Audio/UI/click.wav", "audio"}, {"Volumes/Plume/Plume.svol", "volume"},
             {"Icons/key.png", "texture"}, {"Chess/knight.png", "texture"}}) {
        AssetRecord record;
        ASSERT_TRUE(registry.getRecordForPath(dir / ("Sample/Assets/" + std::string(path)), record)) << path;
        EXPECT_EQ(record.type, type);
    }
    EXPECT_EQ(readFile(dir / "Sample/Assets/Models/Crate.obj.smeta"), crateMeta);

    ASSERT_TRUE(project->save());
    EXPECT_EQ(readFile(file), original);
    manager.closeProject();
}
