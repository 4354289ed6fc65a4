/*
 * Loads the sample module and drives one door instance through the capability tables the module
 * exports. Each table is found by symbol name and searched by component id, and the functions in
 * it all act on the same instance pointer. The door is first offered items while shut, then opened
 * by its action, and its descriptions are compared before and after.
 */
#include "Modules/SDK/SolvarinModule.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>
#include <string>

#ifdef SOLVARIN_SAMPLE_MODULE
namespace {

// Gives null for a missing symbol, a refused query or an unlisted component, so the caller needs
// only one check. Entry must be the type that the symbol's catalog really holds, because the
// entries are cast from an untyped pointer. The result points into the module and is valid while
// the library is loaded.
template <class Entry>
const Entry* entryFor(void* library, const char* symbol, const char* component)
{
    const auto query = reinterpret_cast<SVModuleQueryFn>(dlsym(library, symbol));
    const SVModuleCatalog* catalog = query ? query(1) : nullptr;
    if (!catalog)
        return nullptr;
    const auto* entries = static_cast<const Entry*>(catalog->entries);
    for (uint32_t i = 0; i < catalog->count; ++i) {
        if (std::strcmp(entries[i].component, component) == 0)
            return &entries[i];
    }
    return nullptr;
}

} // namespace

// Without the key held (here: no host to find an inventory) or offered something else, the door's
// lock test keeps it shut; only its "open" action opens it, after which it offers neither interaction
// nor item use.
TEST(SampleGameDoor, TheLockKeepsTheDoorShutUnlessTheKeyIsHeldAndUsed)
{
    void* library = dlopen(SOLVARIN_SAMPLE_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    const auto query = reinterpret_cast<SVModuleQueryFn>(dlsym(library, "solvarin_module_query"));
    ASSERT_NE(query, nullptr);
    const SVModuleCatalog* components = query(SV_MODULE_QUERY_VERSION);
    const SVComponentDescriptor* door = nullptr;
    for (uint32_t i = 0; i < components->count; ++i) {
        const auto& descriptor = static_cast<const SVComponentDescriptor*>(components->entries)[i];
        if (std::strcmp(descriptor.id, "SampleGame.Door") == 0)
            door = &descriptor;
    }
    const auto* itemUse
        = entryFor<SVItemUseCapability>(library, "solvarin_item_uses_query", "SampleGame.Door");
    const auto* interaction
        = entryFor<SVInteractionCapability>(library, "solvarin_interactions_query", "SampleGame.Door");
    const auto* action
        = entryFor<SVComponentAction>(library, "solvarin_component_actions_query", "SampleGame.Door");
    // Covers all four lookups at once, before any function pointer is read from them.
    ASSERT_TRUE(door && itemUse && interaction && action);
    const SVItemUseDescribeFn describeUse = itemUse->describe;
    const SVItemUseExecuteFn executeUse = itemUse->execute;
    const auto describe = reinterpret_cast<int (*)(void*, const SVInteractionContext*, SVInteractionInfo*)>(
        interaction->describe);
    void* instance = door->create(nullptr, 7);
    ASSERT_NE(instance, nullptr);
    SVInteractionContext context {sizeof(SVInteractionContext), 0, 3, 7, {0, 1, -2}, 0};

    // The right item id alone does not open the door: it changes the message from a wrong fit to a
    // missing key, because the key must also be held.
    const struct {
        const char* offered;
        const char* message;
    } cases[] = {
        {"", "That does not fit the lock"},
        {"SampleGame.Lamp", "That does not fit the lock"},
        {"SampleGame.Key", "You have no key to this door"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offered);
        SVInteractionResult result {};
        // The return value 1 means the call was answered. The refusal itself is in result.kind and
        // the message.
        ASSERT_EQ(executeUse(instance, &context, c.offered, &result), 1);
        EXPECT_EQ(result.kind, 1u);
        EXPECT_STREQ(result.message, c.message);
        // Asked again after each offer, to show that a refused attempt leaves the door shut and
        // still wanting the key.
        SVItemUseInfo use {};
        ASSERT_EQ(describeUse(instance, &context, &use), 1);
        EXPECT_EQ(use.flags, 1u) << "still shut";
        EXPECT_STREQ(use.requiredItemId, "SampleGame.Key");
    }
    SVInteractionInfo info {};
    ASSERT_EQ(describe(instance, &context, &info), 1);
    EXPECT_EQ(info.flags, SV_INTERACTION_AVAILABLE | SV_INTERACTION_MANUAL);
    EXPECT_STREQ(info.prompt, "Open the cellar door");

    // Runs without an item or an inventory, so it bypasses the lock test.
    EXPECT_EQ(action->action(instance), 1u);
    SVItemUseInfo use {};
    ASSERT_EQ(describeUse(instance, &context, &use), 1);
    EXPECT_EQ(use.flags, 0u);
    // Cleared so that the flags and prompt from the shut door cannot linger in the second answer.
    info = SVInteractionInfo {};
    ASSERT_EQ(describe(instance, &context, &info), 1);
    EXPECT_EQ(info.flags, 0u);
    door->destroy(instance);
}
#endif
