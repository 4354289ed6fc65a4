/*
 * Compares the table of expected services below with what the registry lists, and with the header
 * at the start of each table that a query hands back. Queries go through ModuleHost and answer
 * null outside an ExecutionScope, so each test that expects a table opens a scope before it asks.
 * Further tests cover refused names and versions, tables installed at run time, and services
 * withheld while render data is being encoded. The last one leaves the registry and raises real
 * signals to show when a crash in called code becomes an exception and when it ends the process.
 */
#include "Modules/Host/ModuleCall.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/Registry/ModuleServiceRegistry.h"
#include "Modules/SDK/SolvarinModule.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <thread>
#include <vector>

using namespace Solvarin;

namespace {

// One expected service: the exact name and version to ask for, and the byte size its table must
// report. A name may appear in several rows, one for each version served, and each version has a
// size of its own.
struct ServicePair {
    const char* name;
    uint32_t version;
    // Compared with the size field in the table's header. With two 32-bit fields in front and
    // 8-byte pointers, a size of 16 leaves room for one function pointer: 4 + 4 + 8.
    uint32_t size;
};

// The pairs built so far, with the byte sizes the module ABI gives them.
const std::vector<ServicePair> kBuilt = {
    {"Solvarin.ActorSensing", 1, 40},
    {"Solvarin.AmbienceMix", 1, 24},
    {"Solvarin.Animation", 1, 80},
    {"Solvarin.AnimationEvents", 1, 40},
    {"Solvarin.AnimationIK", 1, 56},
    {"Solvarin.Animator", 1, 72},
    {"Solvarin.AssetCatalog", 1, 24},
    {"Solvarin.Assets", 1, 24},
    {"Solvarin.Audio", 1, 64},
    {"Solvarin.AudioBanks", 1, 32},
    {"Solvarin.AudioEmitters", 1, 40},
    {"Solvarin.AudioEnvelopes", 1, 32},
    {"Solvarin.AudioEnvelopes", 2, 40},
    {"Solvarin.AudioFiles", 1, 16},
    {"Solvarin.AudioFocus", 1, 24},
    {"Solvarin.AudioGainBindings", 1, 32},
    {"Solvarin.AudioOneShots", 1, 24},
    {"Solvarin.AudioOneShots", 2, 32},
    {"Solvarin.AudioOutput", 1, 24},
    {"Solvarin.AudioParameters", 1, 48},
    {"Solvarin.AudioPlayback", 1, 32},
    {"Solvarin.AudioPlayback", 2, 48},
    {"Solvarin.AudioSourceLevels", 1, 32},
    {"Solvarin.AudioStudioShots", 1, 16},
    {"Solvarin.AudioStudioShots", 2, 16},
    {"Solvarin.AudioStudioShots", 3, 32},
    {"Solvarin.AudioVoices", 1, 56},
    {"Solvarin.BoardInteractions", 1, 24},
    {"Solvarin.Bodies", 1, 40},
    {"Solvarin.BodyMotion", 1, 32},
    {"Solvarin.CameraAliases", 1, 16},
    {"Solvarin.CameraFilters", 1, 32},
    {"Solvarin.CameraHandoffs", 1, 32},
    {"Solvarin.CameraPoses", 1, 16},
    {"Solvarin.CameraSelections", 1, 16},
    {"Solvarin.Cameras", 1, 72},
    {"Solvarin.CharacterCapsules", 1, 40},
    {"Solvarin.Characters", 1, 56},
    {"Solvarin.CheckpointAliases", 1, 8},
    {"Solvarin.CheckpointImports", 1, 8},
    {"Solvarin.CheckpointMappings", 1, 8},
    {"Solvarin.CheckpointMappings", 2, 8},
    {"Solvarin.CheckpointMappings", 3, 8},
    {"Solvarin.Cinematic", 1, 48},
    {"Solvarin.Cinematic", 2, 56},
    {"Solvarin.CinematicFrames", 1, 24},
    {"Solvarin.Collectibles", 1, 24},
    {"Solvarin.ColliderBounds", 1, 24},
    {"Solvarin.ColliderBounds", 2, 40},
    {"Solvarin.ComponentActions", 1, 24},
    {"Solvarin.ComponentActions", 2, 24},
    {"Solvarin.ComponentActions", 3, 32},
    {"Solvarin.ComponentActions", 4, 32},
    {"Solvarin.ComponentBindings", 1, 8},
    {"Solvarin.ComponentLifetimes", 1, 16},
    {"Solvarin.ComponentPhases", 1, 8},
    {"Solvarin.ComponentPolicies", 1, 8},
    {"Solvarin.ComponentPolicies", 2, 8},
    {"Solvarin.ComponentPolicies", 3, 16},
    {"Solvarin.Components", 1, 80},
    {"Solvarin.CreatureAudio", 1, 48},
    {"Solvarin.Decals", 1, 32},
    {"Solvarin.Doorways", 1, 24},
    {"Solvarin.EntityParameters", 1, 32},
    {"Solvarin.EntityParameters", 2, 40},
    {"Solvarin.EnvironmentLighting", 1, 32},
    {"Solvarin.GameplayNoise", 1, 16},
    {"Solvarin.HUDHints", 1, 24},
    {"Solvarin.HUDHints", 2, 32},
    {"Solvarin.Hierarchy", 1, 72},
    {"Solvarin.Input", 1, 64},
    {"Solvarin.Instances", 1, 88},
    {"Solvarin.Instruments", 1, 32},
    {"Solvarin.InteractionPresentation", 1, 24},
    {"Solvarin.InteractionPresentation", 2, 32},
    {"Solvarin.InteractionSelectors", 1, 8},
    {"Solvarin.Interactions", 1, 32},
    {"Solvarin.ItemUses", 1, 24},
    {"Solvarin.LegacyActors", 1, 48},
    {"Solvarin.LegacyActors", 2, 64},
    {"Solvarin.LegacyAmmunition", 1, 32},
    {"Solvarin.LegacyDoorAccess", 1, 24},
    {"Solvarin.LegacyDoorRelease", 1, 48},
    {"Solvarin.LegacyEncounterActors", 1, 80},
    {"Solvarin.LegacyFirearmAttachments", 1, 32},
    {"Solvarin.LegacyHealth", 1, 24},
    {"Solvarin.LegacyHealth", 2, 32},
    {"Solvarin.LegacyHits", 1, 16},
    {"Solvarin.LegacyHits", 2, 16},
    {"Solvarin.LegacyInventory", 1, 32},
    {"Solvarin.LegacyInventory", 2, 40},
    {"Solvarin.LegacyInventoryItems", 1, 56},
    {"Solvarin.LegacyInventoryItems", 2, 72},
    {"Solvarin.LegacyNarration", 1, 16},
    {"Solvarin.LegacyNavigation", 1, 40},
    {"Solvarin.LegacyPlayerControls", 1, 32},
    {"Solvarin.LegacyPlayerControls", 2, 56},
    {"Solvarin.LegacyPlayerControls", 3, 64},
    {"Solvarin.LegacyPossession", 1, 88},
    {"Solvarin.LegacyPossession", 2, 88},
    {"Solvarin.LegacySceneActors", 1, 72},
    {"Solvarin.LegacySurvival", 1, 104},
    {"Solvarin.LegacyViewmodels", 1, 40},
    {"Solvarin.LegacyViewmodels", 2, 48},
    {"Solvarin.LightOutput", 1, 24},
    {"Solvarin.LightPolicies", 1, 16},
    {"Solvarin.Lights", 1, 72},
    {"Solvarin.LocalPositions", 1, 16},
    {"Solvarin.LocalRotations", 1, 16},
    {"Solvarin.MainCamera", 1, 16},
    {"Solvarin.MaterialAppearance", 1, 48},
    {"Solvarin.MaterialEffects", 1, 40},
    {"Solvarin.MaterialParameters", 1, 16},
    {"Solvarin.MaterialRain", 1, 24},
    {"Solvarin.MaterialRaster", 1, 24},
    {"Solvarin.MaterialShaderPolicies", 1, 16},
    {"Solvarin.MaterialShaders", 1, 72},
    {"Solvarin.MediaPlayback", 1, 40},
    {"Solvarin.MeshColliders", 1, 32},
    {"Solvarin.MeshPrimitives", 1, 24},
    {"Solvarin.MeshPrimitives", 2, 32},
    {"Solvarin.MeshPrimitives", 3, 40},
    {"Solvarin.MeshShadows", 1, 16},
    {"Solvarin.MeshShadows", 2, 32},
    {"Solvarin.Models", 1, 24},
    {"Solvarin.ParticleInstances", 1, 32},
    {"Solvarin.ParticleInstances", 2, 32},
    {"Solvarin.ParticleInstances", 3, 32},
    {"Solvarin.Physics", 1, 48},
    {"Solvarin.PhysicsQueries", 1, 32},
    {"Solvarin.Prefabs", 1, 48},
    {"Solvarin.PresentationSessions", 1, 40},
    {"Solvarin.PresentationTicks", 1, 8},
    {"Solvarin.PresentationTicks", 2, 8},
    {"Solvarin.ProjectServices", 1, 16},
    {"Solvarin.ProjectedDecalSurfaces", 1, 16},
    {"Solvarin.ProjectedDecals", 1, 32},
    {"Solvarin.QuestFacts", 1, 16},
    {"Solvarin.Quests", 1, 32},
    {"Solvarin.Quests", 2, 40},
    {"Solvarin.Quests", 3, 48},
    {"Solvarin.Ragdolls", 1, 40},
    {"Solvarin.RayQueries", 1, 24},
    {"Solvarin.Readables", 1, 32},
    {"Solvarin.RenderClock", 1, 16},
    {"Solvarin.RenderData", 1, 32},
    {"Solvarin.RenderPreparation", 1, 32},
    {"Solvarin.RenderResources", 1, 160},
    {"Solvarin.RenderResults", 1, 24},
    {"Solvarin.Saves", 1, 72},
    {"Solvarin.SceneOptics", 1, 56},
    {"Solvarin.SceneOptics", 2, 64},
    {"Solvarin.Scenes", 1, 32},
    {"Solvarin.ShapeQueries", 1, 32},
    {"Solvarin.SkinControls", 1, 72},
    {"Solvarin.SkinControls", 2, 88},
    {"Solvarin.SkinInstances", 1, 24},
    {"Solvarin.SkinnedMarks", 1, 16},
    {"Solvarin.StaticRenderers", 1, 56},
    {"Solvarin.StaticVisibility", 1, 32},
    {"Solvarin.Textures", 1, 40},
    {"Solvarin.Time", 1, 16},
    {"Solvarin.TransformEdits", 1, 16},
    {"Solvarin.TransformMatrices", 1, 16},
    {"Solvarin.TransformPoses", 1, 32},
    {"Solvarin.TransformWrites", 1, 24},
    {"Solvarin.VehicleGear", 1, 16},
    {"Solvarin.Vehicles", 1, 64},
    {"Solvarin.VolumeEffects", 1, 40},
    {"Solvarin.VolumeParameters", 1, 24},
    {"Solvarin.VolumePlayback", 1, 56},
    {"Solvarin.WaterDescriptions", 1, 16},
    {"Solvarin.WaterDisplacers", 1, 24},
    {"Solvarin.WaterRegions", 1, 32},
    {"Solvarin.WaterRegions", 2, 40},
    {"Solvarin.WaterSurfaces", 1, 32},
    {"Solvarin.WaveQueries", 1, 48},
    {"Solvarin.World", 1, 72},
    {"Solvarin.WorldDevices", 1, 24},
    {"Solvarin.WorldDevices", 2, 24},
    {"Solvarin.WorldDevices", 3, 24},
    {"Solvarin.WorldDevices", 4, 32},
    {"Solvarin.WorldDevices", 5, 24},
    {"Solvarin.WorldFacilities", 1, 112},
    {"Solvarin.WorldFacilities", 2, 112},
    {"Solvarin.WorldInteractions", 1, 56},
};

// Works on an untyped table because each service table starts with the same size and version
// fields. It dereferences the pointer straight away, so callers must rule out null first.
SVServiceTableHeader headerOf(const void* table)
{
    return *static_cast<const SVServiceTableHeader*>(table);
}

} // namespace

// Adding, removing, reordering or resizing a built-in service fails here until kBuilt is changed
// to match.
TEST(ServiceRegistry, AnswersExactlyTheBuiltPairsWithTheirSizes)
{
    const auto pairs = Modules::Registry::builtInPairs();
    // Must stop the test on a mismatch: the loop indexes both lists with the same i, and a shorter
    // registry list would be read past its end.
    ASSERT_EQ(pairs.size(), kBuilt.size());
    ModuleHost::ExecutionScope scope;
    // Rows are compared by position, so kBuilt has to keep the registry's own order, with the
    // versions of one name ascending.
    for (size_t i = 0; i < kBuilt.size(); ++i) {
        const ServicePair& pair = kBuilt[i];
        // All rows fail on the same source lines, so the trace is what tells which service and
        // version went wrong.
        SCOPED_TRACE(std::string(pair.name) + " v" + std::to_string(pair.version));
        EXPECT_EQ(pairs[i].name, pair.name);
        EXPECT_EQ(pairs[i].version, pair.version);
        const void* table = ModuleHost::queryService(pair.name, pair.version);
        // Ends the test before headerOf would read through a null pointer.
        ASSERT_NE(table, nullptr);
        EXPECT_EQ(headerOf(table).size, pair.size);
        EXPECT_EQ(headerOf(table).version, pair.version);
        // Asking twice must give the same address, so a query may not build a new table each time.
        EXPECT_EQ(ModuleHost::queryService(pair.name, pair.version), table);
        // No fallback to a neighbouring version.
        EXPECT_EQ(ModuleHost::queryService(pair.name, pair.version + 100), nullptr);
    }
    // The host table given to modules has a size and version of its own, separate from those of
    // the services it leads to.
    const SVHostAPI* host = ModuleHost::gameHostAPI();
    EXPECT_EQ(host->size, 72u);
    EXPECT_EQ(host->version, 2u);
    // The slot in the host table must reach the same lookup as the direct call. Two nulls would
    // also compare equal, but the loop above has already shown that this pair is served.
    EXPECT_EQ(host->queryService("Solvarin.Time", 1), ModuleHost::queryService("Solvarin.Time", 1));
}

// Names match as a whole and by case, and versions match exactly. A null or empty name gets a null
// answer like any other unknown one.
TEST(ServiceRegistry, RefusesUnknownNamesAndVersions)
{
    // Needed for the refusals to mean anything: outside a scope even a served pair answers null,
    // and each check below would pass for the wrong reason.
    ModuleHost::ExecutionScope scope;
    // The Solvarin.Time rows each differ from the served pair, version 1, in one detail: a version
    // one below or one above, a letter in the wrong case, a missing last letter, or a trailing
    // space. A lookup by prefix, without regard to case, or with trimming would let one of them
    // through.
    const std::vector<std::pair<const char*, uint32_t>> refused = {
        {nullptr, 1},
        {"Solvarin.Time", 0},
        {"Solvarin.Time", 2},
        {"solvarin.Time", 1},
        {"Solvarin.time", 1},
        {"Solvarin.Tim", 1},
        {"Solvarin.Time ", 1},
        {"", 1},
        // A version past the newest.
        {"Solvarin.AudioStudioShots", 4},
    };
    for (const auto& [name, version] : refused) {
        // The first row has no name to print, so it gets a label of its own.
        SCOPED_TRACE(name ? name : "(null)");
        EXPECT_EQ(ModuleHost::queryService(name, version), nullptr);
    }
}

// The same pairs are asked for twice on one thread, before and after a scope is opened, so the
// scope is the only thing that differs between the two passes.
TEST(ServiceRegistry, AnswersOnlyInsideAnExecutionScope)
{
    // Filled in kBuilt order, one answer per row, which lets the checks at the end use the row
    // index for both.
    std::vector<const void*> outside, inside;
    // A new thread starts without a scope, whatever the test thread has open. The answers are only
    // collected here and are checked later on the test thread.
    std::thread worker([&] {
        for (const ServicePair& pair : kBuilt)
            outside.push_back(ModuleHost::queryService(pair.name, pair.version));
        // Opened between the loops, so it covers the second pass only and closes when the worker
        // function returns.
        ModuleHost::ExecutionScope scope;
        for (const ServicePair& pair : kBuilt)
            inside.push_back(ModuleHost::queryService(pair.name, pair.version));
    });
    // The worker writes both vectors by reference and without a lock. Joining first makes those
    // writes complete and visible before they are read.
    worker.join();
    for (size_t i = 0; i < kBuilt.size(); ++i) {
        SCOPED_TRACE(kBuilt[i].name);
        EXPECT_EQ(outside[i], nullptr);
        EXPECT_NE(inside[i], nullptr);
    }
}

// The refused installs come first and the accepted one after them, so that a refusal which still
// stored something would make the later install of the same pair fail.
TEST(ServiceRegistry, HigherFloorsInstallTheirTablesOnce)
{
    // A minimal table laid out like a real one: two 32-bit fields and one pointer, 16 bytes with
    // 8-byte pointers. The objects are static because a query returns the address of the installed
    // table itself, which therefore has to outlive this function. The two bad variants each change
    // one header field: version 2 where 1 is being installed, and size 12, which would end in the
    // middle of the pointer.
    struct {
        uint32_t size = 16;
        uint32_t version = 1;
        void (*slot)() = nullptr;
    } static const visibility, wrongVersion {16, 2, nullptr}, badSize {12, 1, nullptr};

    ModuleHost::ExecutionScope scope;
    // Shows that the pair is not built in, so the table found later can only come from the install
    // below.
    EXPECT_EQ(ModuleHost::queryService("Solvarin.GameplayVisibility", 1), nullptr);
    // The version in the table's header must equal the version it is installed under; here it says
    // 2 and the call says 1.
    EXPECT_FALSE(ModuleHost::installService("Solvarin.GameplayVisibility", 1, &wrongVersion));
    EXPECT_FALSE(ModuleHost::installService("Solvarin.GameplayVisibility", 1, &badSize));
    // The table itself is good, as the later install shows, so it is the name outside the Solvarin
    // group that is refused.
    EXPECT_FALSE(ModuleHost::installService("Other.GameplayVisibility", 1, &visibility));
    // A built-in pair cannot be replaced by an installed table.
    EXPECT_FALSE(ModuleHost::installService("Solvarin.Time", 1, &visibility));
    // The rest of the test relies on this table being present, so a failure stops here.
    ASSERT_TRUE(ModuleHost::installService("Solvarin.GameplayVisibility", 1, &visibility));
    // A second install of the same pair is refused even when it brings the very same table.
    EXPECT_FALSE(ModuleHost::installService("Solvarin.GameplayVisibility", 1, &visibility));
    EXPECT_EQ(ModuleHost::queryService("Solvarin.GameplayVisibility", 1), &visibility);
    // Installing version 1 does not make the table answer for version 2.
    EXPECT_EQ(ModuleHost::queryService("Solvarin.GameplayVisibility", 2), nullptr);
    // Render-data encoding may not reach the visibility inputs or the main camera.
    const void* mainCamera = ModuleHost::queryService("Solvarin.MainCamera", 1);
    // Without this, the comparison at the end could succeed with null on both sides.
    ASSERT_NE(mainCamera, nullptr);
    // This is a depth counter, raised by hand to stand in for running encode work. While it is
    // above zero these two services answer null, and others such as Cameras and Time still answer.
    ++ModuleHost::renderEncodeDepth();
    EXPECT_EQ(ModuleHost::queryService("Solvarin.GameplayVisibility", 1), nullptr);
    EXPECT_EQ(ModuleHost::queryService("Solvarin.MainCamera", 1), nullptr);
    EXPECT_NE(ModuleHost::queryService("Solvarin.Cameras", 1), nullptr);
    EXPECT_NE(ModuleHost::queryService("Solvarin.Time", 1), nullptr);
    // Has to be reached, or later queries on this thread would still see encoding in progress. The
    // checks in between are EXPECTs, which carry on after a failure instead of returning early.
    --ModuleHost::renderEncodeDepth();
    // The tables were only withheld, not removed: the same addresses come back without a new
    // install.
    EXPECT_EQ(ModuleHost::queryService("Solvarin.GameplayVisibility", 1), &visibility);
    EXPECT_EQ(ModuleHost::queryService("Solvarin.MainCamera", 1), mainCamera);
}

// Host code reached from module code runs with the guard off, and the guard is back afterwards.
TEST(ServiceRegistryDeathTest, HostSlotsDisarmTheCrashGuard)
{
    // With the guard off, the first raise below would kill the test process instead of turning
    // into an exception.
    if (!Modules::Host::detail::guarded())
        GTEST_SKIP() << "the crash guard is off in this build";
    // Runs the death test in a freshly started copy of the test program, which avoids forking
    // while other threads may be running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_THROW(Modules::Host::query("Fixture",
                     [] {
                         { Modules::Host::HostSlot slot; }
                         // The inner braces have already destroyed the slot, so the guard is armed
                         // again and the signal surfaces as ModuleCrashError.
                         std::raise(SIGSEGV);
                     }),
        ModuleCrashError);
    EXPECT_DEATH(Modules::Host::query("Fixture",
                     [] {
                         // Still alive when the signal is raised, so the guard is off and the
                         // process dies instead of throwing.
                         Modules::Host::HostSlot slot;
                         std::raise(SIGSEGV);
                     }),
        "");
}
