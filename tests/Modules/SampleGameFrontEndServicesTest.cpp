// The sample module's recovery and HUD project services, called through their published tables.
#include "Modules/SDK/SolvarinModule.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>
#include <string>
#include <vector>

#ifdef SOLVARIN_SAMPLE_MODULE
namespace {

// Finds a project service by id and returns its untyped table, or null if the symbol, the catalog
// or the id is missing. The caller picks the type to cast to, so the tests check the table's size
// field before calling through it.
const void* frontEndSvcTable(void* library, const char* id)
{
    const auto query = reinterpret_cast<SVModuleQueryFn>(dlsym(library, "solvarin_module_services_query"));
    const SVModuleCatalog* catalog = query ? query(1) : nullptr;
    if (!catalog)
        return nullptr;
    const auto* entries = static_cast<const SVProjectServiceDescriptor*>(catalog->entries);
    for (uint32_t i = 0; i < catalog->count; ++i)
        if (std::strcmp(entries[i].id, id) == 0)
            return entries[i].table;
    return nullptr;
}

// Records what the HUD writes, in call order, so that whole sequences can be compared.
struct FrontEndSvcWrites {
    std::vector<std::pair<std::string, std::string>> texts;
    std::vector<std::string> classes;
};

// The context pointer is the one set in the operations table and must point to a
// FrontEndSvcWrites. Both strings are copied, so the caller's buffers may be reused after the
// call.
int32_t frontEndSvcSetText(void* context, const char* id, const char* text)
{
    static_cast<FrontEndSvcWrites*>(context)->texts.emplace_back(id, text);
    return 1;
}

// Folds the three arguments into one string: id project-hud, class visible and enabled 1 become
// project-hud.visible=1.
int32_t frontEndSvcSetClass(void* context, const char* id, const char* className, int32_t enabled)
{
    static_cast<FrontEndSvcWrites*>(context)->classes.push_back(
        std::string(id) + "." + className + "=" + std::to_string(enabled));
    return 1;
}

} // namespace

// Only a dead player is presented (with the cursor); confirm then asks to continue; the reset record and a
// living player get no answer beyond "valid".
TEST(SampleGameFrontEndServices, RecoveryPresentsOnlyWhileDeadAndContinuesOnConfirm)
{
    void* library = dlopen(SOLVARIN_SAMPLE_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    const auto* recovery
        = static_cast<const SVRecoveryService*>(frontEndSvcTable(library, "SampleGame.Recovery"));
    ASSERT_NE(recovery, nullptr);
    ASSERT_EQ(recovery->size, sizeof(SVRecoveryService));
    ASSERT_EQ(recovery->version, 1u);
    // Each row maps input flags to the expected answer. Bit 0 goes with zero health, and bit 16
    // overrides it: 16 + 1 + 4 = 21 presents nothing, while 1 + 2 + 4 = 7 gives output flags 3 and
    // action 1. The same 2 and 4 without bit 0 have no effect.
    const struct {
        uint32_t flags;
        uint32_t outFlags;
        uint32_t action;
    } cases[] = {
        {16u, 0, 0},
        {16u | 1u | 4u, 0, 0},
        {2u, 0, 0},
        {2u | 4u, 0, 0},
        {1u, 3u, 0},
        {1u | 2u | 4u, 3u, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        // Health is derived from bit 0, so the flag and the number never contradict each other.
        SVRecoveryServiceInput input {0.016f, (c.flags & 1u) ? 0.0f : 1.0f, c.flags, 0, "en"};
        SVRecoveryServiceOutput output {};
        EXPECT_EQ(recovery->update(nullptr, 1, &input, &output), 1);
        EXPECT_EQ(output.flags, c.outFlags);
        EXPECT_EQ(output.action, c.action);
    }
    // A null input is answered with 0, unlike the valid records above, which return 1.
    SVRecoveryServiceOutput output {};
    EXPECT_EQ(recovery->update(nullptr, 1, nullptr, &output), 0);
}

// The objective line: the standing hint without a quest, the objective with its progress while one runs; the
// HUD shows only in frames that take gameplay input (flag bit 0), so a menu or the inventory hides it.
TEST(SampleGameFrontEndServices, HudWritesTheObjectiveLine)
{
    void* library = dlopen(SOLVARIN_SAMPLE_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    const auto* hud = static_cast<const SVProjectHUDService*>(frontEndSvcTable(library, "SampleGame.Hud"));
    ASSERT_NE(hud, nullptr);
    ASSERT_EQ(hud->size, sizeof(SVProjectHUDService));
    FrontEndSvcWrites writes;
    SVProjectUIOperations operations {};
    // The service hands this pointer back as the first argument of both callbacks, which is how
    // they reach the record.
    operations.context = &writes;
    operations.setText = &frontEndSvcSetText;
    operations.setClass = &frontEndSvcSetClass;
    ProjectHUDFrame frame {};
    // The frame is zeroed, so its text pointers would be null; these are set to empty strings
    // before the first update.
    frame.questTitle = frame.objectiveTitle = frame.objectiveDescription = frame.currentQuest = "";
    // The flags are still 0, so this update hides the HUD, yet it writes the standing hint all the
    // same.
    hud->update(nullptr, 1, &frame, &operations);
    frame.flags = 1u;
    frame.questActive = 1;
    frame.objectiveTitle = "Light the lamps";
    frame.objectiveProgress[0] = 1;
    frame.objectiveProgress[1] = 3;
    hud->update(nullptr, 1, &frame, &operations);
    // A total of 0 means there is nothing to count, so the line drops its suffix instead of
    // showing (1/0).
    frame.objectiveProgress[1] = 0;
    hud->update(nullptr, 1, &frame, &operations);
    // One line per update, in order: no quest, progress 1 of 3, then no total.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"hud-objective", "Find the way out of the yard"},
        {"hud-objective", "Light the lamps (1/3)"},
        {"hud-objective", "Light the lamps"},
    };
    EXPECT_EQ(writes.texts, expected);
    EXPECT_EQ(writes.classes, (std::vector<std::string> {"project-hud.visible=0", "project-hud.visible=1",
                                  "project-hud.visible=1"}));
    // Neither a missing text callback nor a null frame may crash or write, so the count stays at
    // the three lines from before.
    operations.setText = nullptr;
    hud->update(nullptr, 1, &frame, &operations);
    hud->update(nullptr, 1, nullptr, &operations);
    EXPECT_EQ(writes.texts.size(), 3u);
}
#endif
