// The sample's cellar key as a live instance: taken, it is no longer drawn; an older state given back to the same
// instance (the running game restoring a save from before it was taken, no scene rebuilt) draws it again.
#include "Modules/SDK/SolvarinModule.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>
#include <string>
#include <vector>

#ifdef SOLVARIN_SAMPLE_MODULE
/// What the key asked of the host: every renderer switch, with the answer the host gives it.
struct KeyHost {
    std::vector<int32_t> switches;
    int32_t switchAnswer = 1;
    int added = 0;
};

namespace {

KeyHost* g_keyHost = nullptr;

int32_t keySetRendererEnabled(uint64_t, int32_t enabled)
{
    g_keyHost->switches.push_back(enabled);
    return g_keyHost->switchAnswer;
}
int32_t keyFindInventory(uint64_t, uint64_t, SVComponentHandle* out)
{
    *out = {3, 30};
    return 1;
}
int32_t keyAddItem(uint64_t, SVComponentHandle, const SVInventoryItemDescription*)
{
    ++g_keyHost->added;
    return 1;
}
void keyLog(uint32_t, const char*) {}

/// A version-1 host table of `Table` whose one slot the key calls is `fn`.
template <class Table, class Slot>
Table keyTable(Slot Table::*slot, Slot fn)
{
    Table table {};
    table.size = sizeof table;
    table.version = 1;
    table.*slot = fn;
    return table;
}

const void* keyQueryService(const char* name, uint32_t version)
{
    static const auto resources = keyTable(&SVRenderResourcesService::setRendererEnabled, &keySetRendererEnabled);
    static const auto inventory = keyTable(&SVLegacyInventoryService::findInventory, &keyFindInventory);
    static const auto items = keyTable(&SVLegacyInventoryItemsService::addInventoryItem, &keyAddItem);
    if (version != 1)
        return nullptr;
    if (std::strcmp(name, "Solvarin.RenderResources") == 0)
        return &resources;
    if (std::strcmp(name, "Solvarin.LegacyInventory") == 0)
        return &inventory;
    if (std::strcmp(name, "Solvarin.LegacyInventoryItems") == 0)
        return &items;
    return nullptr;
}

} // namespace

/// The key's descriptor and collectible entry from the built sample module.
class SampleGameKeyPickup : public testing::Test {
protected:
    void SetUp() override
    {
        g_keyHost = &host;
        library = dlopen(SOLVARIN_SAMPLE_MODULE, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << dlerror();
        const auto components = reinterpret_cast<SVModuleQueryFn>(dlsym(library, "solvarin_module_query"));
        const auto collectibles = reinterpret_cast<SVModuleQueryFn>(dlsym(library, "solvarin_collectibles_query"));
        ASSERT_TRUE(components && collectibles);
        const SVModuleCatalog* descriptors = components(SV_MODULE_QUERY_VERSION);
        for (uint32_t i = 0; i < descriptors->count; ++i) {
            const auto& d = static_cast<const SVComponentDescriptor*>(descriptors->entries)[i];
            if (std::strcmp(d.id, "SampleGame.KeyPickup") == 0)
                descriptor = &d;
        }
        const SVModuleCatalog* entries = collectibles(1);
        ASSERT_NE(entries, nullptr);
        for (uint32_t i = 0; i < entries->count; ++i) {
            const auto& e = static_cast<const SVCollectibleCapability*>(entries->entries)[i];
            if (std::strcmp(e.component, "SampleGame.KeyPickup") == 0)
                collectible = &e;
        }
        ASSERT_TRUE(descriptor && collectible);
        hostTable.size = sizeof hostTable;
        hostTable.version = 2;
        hostTable.log = &keyLog;
        hostTable.queryService = &keyQueryService;
    }
    void TearDown() override { g_keyHost = nullptr; }

    void* make() { return descriptor->create(&hostTable, 7); }
    uint32_t take(void* key)
    {
        SVInteractionResult result {};
        EXPECT_EQ(collectible->complete(key, 3, &result), 1);
        return result.kind;
    }
    bool collected(void* key)
    {
        SVCollectibleInfo info {};
        EXPECT_EQ(collectible->describe(key, &info), 1);
        return info.collected != 0;
    }

    KeyHost host;
    SVHostAPI hostTable {};
    void* library = nullptr;
    const SVComponentDescriptor* descriptor = nullptr;
    const SVCollectibleCapability* collectible = nullptr;
};

TEST_F(SampleGameKeyPickup, AKeyGivenBackToTheSameInstanceIsDrawnAgainAndCanBeTakenAgain)
{
    void* key = make();
    ASSERT_NE(key, nullptr);
    ASSERT_EQ(take(key), 0u);
    EXPECT_TRUE(collected(key));
    EXPECT_EQ(host.switches, (std::vector<int32_t> {0})) << "taken: no longer drawn where it lay";

    // The running game restores a save from before the key was taken into this same instance.
    EXPECT_EQ(collectible->restore(key, 0), 1u);
    EXPECT_FALSE(collected(key));
    EXPECT_EQ(host.switches, (std::vector<int32_t> {0, 1})) << "given back: drawn again at once";
    descriptor->update(key, 0.016f);
    EXPECT_EQ(host.switches.size(), 2u) << "drawn once, not switched every frame";

    ASSERT_EQ(take(key), 0u);
    EXPECT_EQ(host.added, 2);
    EXPECT_EQ(host.switches, (std::vector<int32_t> {0, 1, 0}));
    // A later save with the key taken keeps it out of view without asking again.
    EXPECT_EQ(collectible->restore(key, 1), 1u);
    EXPECT_EQ(host.switches.size(), 3u);
    descriptor->destroy(key);
}

TEST_F(SampleGameKeyPickup, ARefusedSwitchIsAskedAgainAndARendererTheSceneLeftOffStaysOff)
{
    // Never hidden by the key: restoring it as not taken leaves the renderer as the scene has it.
    void* fresh = make();
    EXPECT_EQ(collectible->restore(fresh, 0), 1u);
    descriptor->update(fresh, 0.016f);
    EXPECT_TRUE(host.switches.empty());
    descriptor->destroy(fresh);

    void* key = make();
    ASSERT_EQ(take(key), 0u);
    host.switches.clear();
    host.switchAnswer = 0;
    EXPECT_EQ(collectible->restore(key, 0), 1u);
    descriptor->update(key, 0.016f);
    EXPECT_EQ(host.switches, (std::vector<int32_t> {1, 1})) << "a refused switch is retried on the next frame";
    host.switchAnswer = 1;
    descriptor->update(key, 0.016f);
    descriptor->update(key, 0.016f);
    EXPECT_EQ(host.switches, (std::vector<int32_t> {1, 1, 1}));
    descriptor->destroy(key);
}
#endif
