/*
 * Checks where CyclesLightmapBaker looks for its worker program and what its bake calls report
 * when that program is missing. The lookup tests plant small files in a temporary folder tree and
 * compare the path found. The missing-program test swaps the shared backend and must put the old
 * one back.
 */
#include "Baking/CyclesLightmapBaker.h"
#include "Serialization/StaticLighting/StaticLightingManifest.h"

#include "Scene/Scene.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace Solvarin;
namespace fs = std::filesystem;

TEST(CyclesLightmapBaker, WorkerIsLookedUpOnlyBesideThePrograms)
{
    TempFolder folder;
    const fs::path root = folder.path();
    const fs::path executable = root / "bin/SolvarinEngine";
    fs::create_directories(root / "bin");
    // Planted where a lookup of the checkout or the working folder would find it.
    writeFile((root / "ThirdParty/CyclesRuntime/SolvarinCyclesBaker").string(), "planted");
    writeFile((root / "bin/ThirdParty/CyclesRuntime/SolvarinCyclesBaker").string(), "planted");
    const fs::path previous = fs::current_path();
    // The working folder belongs to the whole process, so it is restored straight after the one
    // lookup that needs it.
    fs::current_path(root);
    EXPECT_TRUE(CyclesLightmapBaker::FindWorkerBeside(executable).empty());
    fs::current_path(previous);
    EXPECT_TRUE(CyclesLightmapBaker::FindWorkerBeside({}).empty());

    writeFile((root / "bin/SolvarinCyclesBaker").string(), "beside");
    EXPECT_EQ(CyclesLightmapBaker::FindWorkerBeside(executable), root / "bin/SolvarinCyclesBaker");
    // The copy beside the program still exists, so this shows that the one in Resources/Cycles is
    // preferred when both are there.
    writeFile((root / "Resources/Cycles/SolvarinCyclesBaker").string(), "bundled");
    EXPECT_EQ(CyclesLightmapBaker::FindWorkerBeside(executable), root / "Resources/Cycles/SolvarinCyclesBaker");
    // A folder of that name is no program.
    fs::create_directories(root / "deep/other/SolvarinCyclesBaker");
    EXPECT_TRUE(CyclesLightmapBaker::FindWorkerBeside(root / "deep/other/x").empty());
}

TEST(CyclesLightmapBaker, WithoutTheProgramEveryCallReportsItMissing)
{
    // The build puts the baker beside the test programs, so the lookup is pointed at a folder without it.
    TempFolder folder;
    // setBackend hands back the backend it replaces; it is kept so that later tests get the real
    // one again.
    const std::shared_ptr<CyclesLightmapBaker::Backend> saved
        = CyclesLightmapBaker::setBackend(CyclesLightmapBaker::makeProgramBackend(folder.path() / "SolvarinCyclesBaker"));
    Scene scene("Cycles");
    StaticLightingManifest manifest;
    std::vector<ProbeLighting> lighting;
    std::vector<std::string> panoramas;
    const CyclesLightmapBakeResult results[] = {
        CyclesLightmapBaker::Bake(&scene, manifest),
        CyclesLightmapBaker::BakeProbeLighting(&scene, {{0, 0, 0}}, "p.bin", lighting, 0),
        CyclesLightmapBaker::BakeReflectionPanoramas(&scene, {{}}, "p.bin", panoramas),
    };
    for (const CyclesLightmapBakeResult& r : results) {
        EXPECT_EQ(r.status, CyclesLightmapBakeResult::NotInstalled);
        EXPECT_EQ(r.message, "SolvarinCyclesBaker is not installed");
    }
    // The program is still missing here, yet the result is Failed and not NotInstalled, so a null
    // scene is reported ahead of the missing program.
    EXPECT_EQ(CyclesLightmapBaker::Bake(nullptr, manifest).status, CyclesLightmapBakeResult::Failed);
    CyclesLightmapBaker::setBackend(saved);
}

TEST(CyclesLightmapBaker, TheBuiltBakerIsFoundInResources)
{
    EXPECT_EQ(CyclesLightmapBaker::FindWorker(),
        fs::weakly_canonical(fs::path(SOLVARIN_BINARY_DIR) / "Resources/Cycles/SolvarinCyclesBaker"));
}
