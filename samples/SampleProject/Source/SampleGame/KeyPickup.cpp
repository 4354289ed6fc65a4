// "SampleGame.KeyPickup": until collected its interaction offers the key; completing the collectible puts
// "SampleGame.Key" into the collecting actor's inventory, shows a HUD hint and takes the key from view.
#include "KeyPickup.h"

#include "HostedComponent.h"
#include "Interactions.h"

#include <cstdio>
#include <cstring>

namespace SampleGame {
namespace {

// The state rests on two flags: `collected` says whether the key has been taken, `hidden` what the
// renderer was last successfully told. The interaction offers the key and answers an execution
// with its name, but changes nothing. completeCollectible does the transfer to the actor's
// inventory, and restoreCollectible sets the flag directly. Both then bring the renderer into line
// at once, and the update repeats that attempt for as long as the two flags differ.
struct KeyPickup : HostedComponent {
    bool collected = false;
    bool hidden = false;

    // A key taken is no longer drawn where it lay; one given back (a save from before it was taken) is drawn
    // again. A renderer the scene itself left off stays off.
    void showWhereItLies()
    {
        // Equal flags mean no change is pending. Both start false, so an untouched key never
        // switches its renderer on. After a pickup (true, false) the call below passes 0; after a
        // restore to uncollected (false, true) it passes 1.
        if (collected == hidden)
            return;
        const auto* resources = service<SVRenderResourcesService>("Solvarin.RenderResources");
        // `hidden` follows only an answer of 1. With the service absent or the change refused the
        // flags stay unequal, and the next step tries again.
        if (resources && resources->setRendererEnabled(entity, collected ? 0 : 1) == 1)
            hidden = collected;
    }
    void step() { showWhereItLies(); }
};

KeyPickup& pickup(void* instance)
{
    return *static_cast<KeyPickup*>(instance);
}

int describeKeyPickupInteraction(void* instance, const SVInteractionContext* context, SVInteractionInfo* out)
{
    // `out` is left as the caller passed it, so this path sets no available flag and no prompt.
    if (pickup(instance).collected)
        return 1; // gone from the world
    return offerInteraction(context, 2.0f, "Take the cellar key", out);
}

int executeKeyPickupInteraction(void*, const SVInteractionContext*, SVInteractionResult* out)
{
    return answerInteraction(9, "The cellar key", out);
}

int describeCollectible(void* instance, SVCollectibleInfo* out)
{
    out->collected = pickup(instance).collected ? 1 : 0;
    std::snprintf(out->id, sizeof out->id, "SampleGame.Key");
    std::snprintf(out->title, sizeof out->title, "Cellar key");
    std::snprintf(out->text, sizeof out->text, "An iron key, cold and heavy. It opens the cellar door.");
    return 1;
}

int completeCollectible(void* instance, uint64_t actor, SVInteractionResult* out)
{
    KeyPickup& key = pickup(instance);
    const auto* inventory = key.service<SVLegacyInventoryService>("Solvarin.LegacyInventory");
    const auto* items = key.service<SVLegacyInventoryItemsService>("Solvarin.LegacyInventoryItems");
    SVComponentHandle bag {};
    SVInventoryItemDescription item {};
    item.size = sizeof item;
    item.flags = SV_ITEM_INSPECTABLE | SV_ITEM_KEY | SV_ITEM_DISCARD_WHEN_OBSOLETE;
    item.id = "SampleGame.Key";
    item.displayName = "Cellar key";
    item.description = "Opens the cellar door. It breaks in the lock.";
    item.category = "Key Item";
    item.iconPath = "";
    item.useAudioFile = "";
    item.count = 1;
    item.keyMaxUses = 1;
    // The order of the tests matters: the item is added only once a bag has been found for the
    // actor, and a key already collected is never added twice. Each failure returns before the
    // instance changes, so a refused pickup can be tried again.
    if (key.collected || !inventory || !items || inventory->findInventory(key.entity, actor, &bag) != 1
        || items->addInventoryItem(key.entity, bag, &item) != 1)
        return answerInteraction(1, "The key stays where it is", out);
    // Set only after the inventory has accepted the item, and before showWhereItLies, which
    // compares this flag with `hidden`.
    key.collected = true;
    key.showWhereItLies();
    // The hint is optional: without version 2 of the service the pickup still completes.
    if (const auto* hints = key.service<SVHUDHintsService>("Solvarin.HUDHints", 2))
        hints->publishHint(key.entity, "Cellar key", "Picked up the cellar key", 3.0f);
    key.log("KeyPickup: collected");
    return answerInteraction(0, "Picked up the cellar key", out);
}

// Works in both directions and touches only the flag and the renderer: no item is added or removed
// and no hint is shown. Any nonzero value counts as collected.
uint32_t restoreCollectible(void* instance, uint32_t collected)
{
    pickup(instance).collected = collected != 0;
    pickup(instance).showWhereItLies();
    return 1u;
}

const SVCollectibleCapability s_collectibles[] = {
    {sizeof(SVCollectibleCapability), 0, "SampleGame.KeyPickup",
        &describeCollectible, &completeCollectible, &restoreCollectible},
};

} // namespace

SVInteractionCapability keyPickupInteraction()
{
    return {sizeof(SVInteractionCapability), 0, "SampleGame.KeyPickup",
        moduleFn(&describeKeyPickupInteraction), moduleFn(&executeKeyPickupInteraction)};
}

SVComponentDescriptor keyPickupDescriptor()
{
    return hostedDescriptor<KeyPickup>("SampleGame.KeyPickup", "Key Pickup");
}

} // namespace SampleGame

SV_MODULE_EXPORT const SVModuleCatalog* solvarin_collectibles_query(uint32_t version)
{
    // Static, so the returned pointer stays valid after the call.
    static const SVModuleCatalog catalog {sizeof(SVModuleCatalog), 1, "SampleGame",
        sizeof(SampleGame::s_collectibles) / sizeof(SampleGame::s_collectibles[0]), 0,
        SampleGame::s_collectibles};
    return version == 1 ? &catalog : nullptr;
}
