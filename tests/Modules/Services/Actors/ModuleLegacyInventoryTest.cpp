/*
 * Exercises the inventory, ammunition, firearm attachment and viewmodel service tables through
 * handles and plain records. Inventory calls run against a FakeInventory module attached to an
 * entity; the gun calls run against Gun, a component that implements LegacyEquipmentView with
 * openly readable state. Tests set that state, call a service as the fixture's owner, then compare
 * the return code, the output record and what the gun recorded. Refusals are expected to clear
 * their output, which is why many outputs start with junk. Where a removal or destruction must
 * stay pending, the test holds a Scene::IterationScope open.
 */
#include "Support/FakeInventoryModule.h"
#include "Support/ModuleTestHelpers.h"
#include "Support/TestModuleTypes.h"

#include "Modules/Components/InventoryView.h"
#include "Modules/Services/Actors/LegacyEquipmentView.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Modules/SlotFrame.h"
#include "Scene/Component.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <typeindex>
#include <vector>

using namespace Solvarin;
using namespace SolvarinTest;

namespace {

using Solvarin::Testing::recordAs;
using Solvarin::Testing::allZero;

// A component carrying equipment, with plain state the test reads and steers. Kinds make distinct
// component types, so one entity can carry two.
template<int Kind> class Gun : public Component, public LegacyEquipmentView {
public:
    // The name includes Kind, and the two type ids below are taken from the instantiated class, so
    // Gun<0> and Gun<1> count as different component types.
    std::string getTypeName() const override { return "Gun" + std::to_string(Kind); }
    std::type_index getTypeIndex() const override { return std::type_index(typeid(Gun)); }
    uint64_t getFastTypeId() const override { return ComponentFastTypeId<Gun>(); }

    // Links the equipment view back to its component, whose entity and instance id make up the
    // handle the services use.
    Component* equipmentComponent() override { return this; }
    std::string weaponName() const override { return name; }
    int32_t secondaryCount() const override { return secondary; }
    int32_t primaryCount() const override { return primary; }
    // Adds the full amount but returns half, so a test can tell the callee's return value from the
    // amount passed in and from the new count. With 12 loaded, 8 gives 20 and returns 4.
    int32_t applyAmmunition(int32_t amount) override
    {
        primary += amount;
        return amount / 2;
    }
    void refreshEquipment() override { }
    uint32_t attachmentFlags() const override { return flags; }
    std::string firstAttachmentText() const override { return firstText; }
    std::string secondAttachmentText() const override { return secondText; }
    bool firstAttachmentOn() const override { return on[0]; }
    bool secondAttachmentOn() const override { return on[1]; }
    // Index 0 here is attachment 1 in the service calls, and index 1 is attachment 2. The sets
    // list records the index, not the service's number.
    void setFirstAttachment(bool state) override { set(0, state); }
    void setSecondAttachment(bool state) override { set(1, state); }
    float viewmodelWeight() const override { return weight; }
    void setViewmodelWeight(float value) override { weight = value; }
    void triggerViewmodel() override { ++triggers; }
    void settleViewmodel() override { ++settles; }

    // Defaults that tests compare against directly, such as 12 and 30 for ammunition, 3 for flags
    // and 0.25 for weight. Changing one means changing those expectations.
    std::string name = "handgun";
    int32_t primary = 12;
    int32_t secondary = 30;
    uint32_t flags = 3;
    std::string firstText = "laser";
    std::string secondText = "torch";
    bool on[2] {false, false};
    float weight = 0.25f;
    int triggers = 0;
    int settles = 0;
    /// Every setter call: which attachment and the state asked for.
    std::vector<std::pair<int, bool>> sets;
    /// Set: the setters change nothing.
    bool stuck = false;
    /// Runs inside a setter.
    std::function<void()> during;

private:
    // The order matters. The call is recorded first, so it shows up even if the hook throws; the
    // hook runs before the state changes, so a throw leaves the attachment as it was.
    void set(int which, bool state)
    {
        sets.emplace_back(which, state);
        if (during)
            during();
        if (!stuck)
            on[which] = state;
    }
};

using PlainGun = Gun<0>;

} // namespace

// An owner under a parent; an actor; an entity in another scene.
class LegacyEquipmentTest : public testing::Test {
protected:
    // With owner below parent, a test can lose the owner indirectly by having the parent
    // destroyed.
    void SetUp() override { owner->getTransform()->setParent(parent->getTransform(), false); }
    // The host lets go of both scenes here, before the fixture's members, the scenes among them,
    // are destroyed.
    void TearDown() override
    {
        ModuleHost::forgetScene(&scene);
        ModuleHost::forgetScene(&other);
    }

    // Creates the entity at the end of the scene's order and then parents it, so creation order
    // and hierarchy can be arranged independently.
    Entity* child(Entity* of, const std::string& name)
    {
        Entity* entity = scene.createEntity(name);
        entity->getTransform()->setParent(of->getTransform(), false);
        return entity;
    }
    // Adds a gun under the given weapon name. The name decides the ammunition kind, so the default
    // handgun is kind 1.
    template<class G = PlainGun> G* arm(Entity* entity, const std::string& name = "handgun")
    {
        G* gun = entity->addComponent<G>();
        gun->name = name;
        return gun;
    }
    // Takes the entity from the component itself, so the two halves of the handle can't disagree.
    SVComponentHandle handleOf(Component* component)
    {
        return {handleFor(component->getEntity()), component->getInstanceId()};
    }
    uint64_t self() { return handleFor(owner); }

    // Declared first and so destroyed last, which keeps module execution open for the lifetime of
    // both scenes.
    ModuleHost::ExecutionScope execution;
    Scene scene {"Equipment"};
    Scene other {"Other"};
    Entity* parent = scene.createEntity("Parent");
    Entity* owner = scene.createEntity("Owner");
    Entity* actor = scene.createEntity("Actor");
    Entity* foreign = other.createEntity("Foreign");
    const SVLegacyInventoryService& inventory
        = SlotFrame::service<SVLegacyInventoryService>("Solvarin.LegacyInventory", 2);
    const SVLegacyFirearmAttachmentsService& attachments
        = SlotFrame::service<SVLegacyFirearmAttachmentsService>("Solvarin.LegacyFirearmAttachments", 1);
    const SVLegacyAmmunitionService& ammunition
        = SlotFrame::service<SVLegacyAmmunitionService>("Solvarin.LegacyAmmunition", 1);
    const SVLegacyViewmodelsService& viewmodels
        = SlotFrame::service<SVLegacyViewmodelsService>("Solvarin.LegacyViewmodels", 2);
};

// Walks through an item's life: finding the inventory, reading counts, using up a key and removing
// it. Lookup goes from an entity towards its ancestors.
TEST_F(LegacyEquipmentTest, FindsTheNearestInventoryAndReadsItsItems)
{
    FakeInventory module;
    // The chain is actor, chest, lid, with the inventory on the middle one. Starting points both
    // below and above it can then be tried.
    Entity* chest = child(actor, "Chest");
    Entity* lid = child(chest, "Lid");
    GameComponent* component = attachGameComponent(chest, makeInventoryType(module));
    InventoryView* view = InventoryAccess::direct(chest);
    ASSERT_NE(view, nullptr);
    // Two keys, each limited to three uses, added through the view so that key rules apply to
    // them.
    ASSERT_TRUE(view->addItem("key", 2, "", "", "", "", false, true, nullptr, true,
        SDK::KeyItemUsageMode::LimitedUses, 3, true, false, ""));
    // The coin is written straight into the module's slot, without the key settings given above.
    module.slots[1] = {"coin", 7};

    SVComponentHandle found {};
    // From the lid the search climbs to the chest. From the actor it finds nothing, because it
    // doesn't look down into children, and the old handle is cleared.
    ASSERT_EQ(inventory.findInventory(self(), handleFor(lid), &found), 1);
    EXPECT_EQ(found.entity, handleFor(chest));
    EXPECT_EQ(found.component, component->getInstanceId());
    EXPECT_EQ(inventory.findInventory(self(), handleFor(actor), &found), 0);
    EXPECT_EQ(found.entity, 0u);

    const SVComponentHandle chestInventory {handleFor(chest), component->getInstanceId()};
    struct Read {
        std::string id;
        int32_t accepted;
        SVLegacyInventoryItem item;
    };
    // An unknown id is a successful read of zeros, so a caller tells it from a bad request by the
    // return code. Ids may have up to 255 characters: 255 is accepted as unknown, 256 and the
    // empty id are refused.
    for (const Read& c : std::vector<Read> {{"key", 1, {2, 0, 0}}, {"coin", 1, {7, 0, 0}},
             {"none", 1, {0, 0, 0}}, {std::string(255, 'k'), 1, {0, 0, 0}},
             {std::string(256, 'k'), 0, {0, 0, 0}}, {"", 0, {0, 0, 0}}}) {
        SCOPED_TRACE(c.id.size());
        SVLegacyInventoryItem item {9, 9, 9};
        EXPECT_EQ(inventory.readInventoryItem(self(), chestInventory, c.id.c_str(), &item), c.accepted);
        // Compares the whole record, so nines left in any field would show for accepted and
        // refused reads alike.
        EXPECT_EQ(std::memcmp(&item, &c.item, sizeof item), 0);
    }
    SVLegacyInventoryItem item {9, 9, 9};
    EXPECT_EQ(inventory.readInventoryItem(self(), chestInventory, nullptr, &item), 0);
    EXPECT_TRUE(allZero(&item, sizeof item));
    EXPECT_EQ(
        inventory.readInventoryItem(self(), {handleFor(chest), component->getInstanceId() + 1}, "key", &item),
        0);

    // A key use counts through the key rules; the third use of three makes it obsolete.
    EXPECT_EQ(inventory.useInventoryKey(self(), chestInventory, "coin"), 0);
    // The length limit on ids applies to key use as well as to reads.
    EXPECT_EQ(inventory.useInventoryKey(self(), chestInventory, std::string(256, 'k').c_str()), 0);
    for (int use = 1; use <= 3; ++use)
        EXPECT_EQ(inventory.useInventoryKey(self(), chestInventory, "key"), 1);
    ASSERT_EQ(inventory.readInventoryItem(self(), chestInventory, "key", &item), 1);
    // The count reached the limit of three, yet the item can still be read, and is only marked
    // obsolete.
    EXPECT_EQ(item.keyUses, 3);
    EXPECT_EQ(item.obsolete, 1u);

    // Zero, negative and more than the two held are refused outright; asking for 3 must not remove
    // the 2 that exist.
    for (const int32_t count : {0, -1, 3})
        EXPECT_EQ(inventory.removeInventoryItem(self(), chestInventory, "key", count), 0) << count;
    EXPECT_EQ(inventory.removeInventoryItem(self(), chestInventory, "", 1), 0);
    // Removing both leaves no record at all, not one with a count of zero. Being obsolete doesn't
    // prevent removal.
    EXPECT_EQ(inventory.removeInventoryItem(self(), chestInventory, "key", 2), 1);
    EXPECT_EQ(view->getItemCount("key"), 0);
    EXPECT_EQ(view->getItemRecord("key"), nullptr);

    // Version 1 remains available with its 32-byte table, and asking for version 2 again must give
    // the very table the fixture refers to.
    EXPECT_EQ(SlotFrame::service<SVLegacyInventoryService>("Solvarin.LegacyInventory", 1).size, 32u);
    EXPECT_EQ(&inventory, &SlotFrame::service<SVLegacyInventoryService>("Solvarin.LegacyInventory", 2));
}

// The ammunition kind comes from the weapon name by exact match, so a capital letter or trailing
// space makes it kind 1.
TEST_F(LegacyEquipmentTest, OnlyAnExactShotgunIsKindTwo)
{
    struct Case {
        const char* name;
        uint32_t kind;
    };
    for (const Case& c :
        std::vector<Case> {{"shotgun", 2}, {"Shotgun", 1}, {"shotgun ", 1}, {"", 1}, {"rifle", 1}}) {
        SCOPED_TRACE(c.name);
        // Every round has its own holder, destroyed at the end, so guns from earlier rounds can't
        // satisfy a later search.
        Entity* holder = scene.createEntity("Holder");
        PlainGun* gun = arm(holder, c.name);
        SVAmmunitionState state {};
        ASSERT_EQ(ammunition.readGunAmmunition(self(), handleOf(gun), &state), 1);
        EXPECT_EQ(state.kind, c.kind);
        EXPECT_EQ(state.primary, 12);
        EXPECT_EQ(state.secondary, 30);
        SVComponentHandle found {};
        EXPECT_EQ(ammunition.findGun(self(), handleFor(holder), c.kind, &found), 1);
        EXPECT_EQ(found.component, gun->getInstanceId());
        // Three minus the kind gives the other one, 1 for 2 and 2 for 1. The search must fail for
        // it and clear the handle found just before.
        EXPECT_EQ(ammunition.findGun(self(), handleFor(holder), 3 - c.kind, &found), 0);
        EXPECT_EQ(found.component, 0u);
        scene.destroyEntity(holder);
    }
    EXPECT_EQ(ammunition.findGun(self(), handleFor(actor), 0, nullptr), 0);

    PlainGun* gun = arm(actor);
    int32_t result = 5;
    // Amounts of zero or below are refused, and the stale 5 in the result must become 0.
    for (const int32_t amount : {0, -4}) {
        EXPECT_EQ(ammunition.applyGunAmmunition(self(), handleOf(gun), amount, &result), 0);
        EXPECT_EQ(result, 0);
    }
    EXPECT_EQ(ammunition.applyGunAmmunition(self(), handleOf(gun), 8, &result), 1);
    // The 4 is the gun's own return value for 8 rounds, passed through unchanged, while its
    // primary count rose from 12 to 20.
    EXPECT_EQ(result, 4);
    EXPECT_EQ(gun->primary, 20);
}

// Builds up the guns one at a time so that each step adds the competitor which decides the next
// rule. All are shotguns, so kind 2 matches every one of them.
TEST_F(LegacyEquipmentTest, FindGunPrefersTheActorsChainThenAUniqueMatchThenSceneOrder)
{
    // Scene order: later, earlier; child order: earlier, later.
    Entity* later = scene.createEntity("Later");
    Entity* earlier = scene.createEntity("Earlier");
    // Parented in the opposite order to creation, so that picking by child order and by scene
    // order give different guns.
    earlier->getTransform()->setParent(actor->getTransform(), false);
    later->getTransform()->setParent(actor->getTransform(), false);
    PlainGun* laterGun = arm(later, "shotgun");
    SVComponentHandle found {};

    // The actor has no gun yet, and a single match below it is enough to settle the search.
    ASSERT_EQ(ammunition.findGun(self(), handleFor(actor), 2, &found), 1);
    EXPECT_EQ(found.entity, handleFor(later));
    PlainGun* earlierGun = arm(earlier, "shotgun");
    ASSERT_EQ(ammunition.findGun(self(), handleFor(actor), 2, &found), 1);
    EXPECT_EQ(found.component, laterGun->getInstanceId()) << "two matches fall back to scene order";
    PlainGun* own = arm(actor, "shotgun");
    // A gun on the actor itself beats both guns below it, although the result a moment ago was
    // ambiguous.
    ASSERT_EQ(ammunition.findGun(self(), handleFor(actor), 2, &found), 1);
    EXPECT_EQ(found.component, own->getInstanceId());
    // The nearest gun on the way up wins over the actor's own.
    Entity* grip = child(earlier, "Grip");
    // The grip is below earlier, which is below the actor. Climbing reaches the gun on earlier
    // first, so it wins over the actor's.
    ASSERT_EQ(ammunition.findGun(self(), handleFor(grip), 2, &found), 1);
    EXPECT_EQ(found.component, earlierGun->getInstanceId());
    // Kind still filters the search: with shotguns alone in the scene, no step may answer a
    // request for kind 1.
    EXPECT_EQ(ammunition.findGun(self(), handleFor(grip), 1, &found), 0);
}

// A hierarchy too deep for the subtree search must not make the whole lookup fail.
TEST_F(LegacyEquipmentTest, ADeepSubtreeFallsBackToSceneOrder)
{
    // A chain reaching 129 levels below the actor, visited first, then the only gun.
    Entity* link = actor;
    // Each pass hangs a new entity under the last one, so after 129 passes link is 129 levels
    // below the actor.
    for (int depth = 1; depth <= 129; ++depth)
        link = child(link, "Link");
    // Created after the chain, so it comes later among the actor's children and the deep branch is
    // met before the gun.
    Entity* holder = child(actor, "Holder");
    PlainGun* gun = arm(holder);
    SVComponentHandle found {};
    ASSERT_EQ(ammunition.findGun(self(), handleFor(actor), 1, &found), 1);
    EXPECT_EQ(found.component, gun->getInstanceId());
}

// Five guns exist, but two are listed: the editor-only one, the one in the other scene and the
// second gun on the same entity are left out. Also pins down the three return codes and what
// happens to the count.
TEST_F(LegacyEquipmentTest, ListsGunsInSceneOrder)
{
    PlainGun* first = arm(actor);
    Entity* hidden = scene.createEntity("Hidden");
    arm(hidden)->name = "hidden";
    hidden->setEditorOnly(true);
    Entity* second = scene.createEntity("Second");
    PlainGun* secondGun = arm(second);
    // A different component type, since this entity already carries a PlainGun; added second, it
    // ranks behind that one.
    Gun<1>* extra = arm<Gun<1>>(second);
    arm(foreign);

    uint64_t count = 9;
    // A null buffer with capacity 0 asks for the count alone and succeeds.
    EXPECT_EQ(attachments.listGuns(self(), nullptr, 0, &count), 1);
    EXPECT_EQ(count, 2u);
    SVComponentHandle buffer[3] {};
    count = 9;
    // Room for one of two guns gives 0. The count still reports the 2 needed and nothing is
    // written, so a caller can retry with a larger buffer.
    EXPECT_EQ(attachments.listGuns(self(), buffer, 1, &count), 0);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(buffer[0].entity, 0u);
    EXPECT_EQ(attachments.listGuns(self(), buffer, 3, &count), 1);
    EXPECT_EQ(buffer[0].component, first->getInstanceId());
    EXPECT_EQ(buffer[1].component, secondGun->getInstanceId());
    // A missing count, or a null buffer with a nonzero capacity, is a malformed call and gives -1
    // rather than 0. The count is cleared if there is one.
    EXPECT_EQ(attachments.listGuns(self(), buffer, 3, nullptr), -1);
    EXPECT_EQ(attachments.listGuns(self(), nullptr, 1, &count), -1);
    EXPECT_EQ(count, 0u);

    // The entity's second view is not its gun.
    SVAmmunitionState state {};
    EXPECT_EQ(ammunition.readGunAmmunition(self(), handleOf(extra), &state), 0);
    // A gun on its way out gives way to the next view.
    Scene::IterationScope phase(scene);
    // The scope above keeps this removal pending. The first gun still exists but no longer counts,
    // so the same handle refused just before is now accepted.
    ASSERT_TRUE(scene.requestRemoveComponent(second, secondGun));
    EXPECT_EQ(ammunition.readGunAmmunition(self(), handleOf(extra), &state), 1);
}

// Each text must fit with its terminator: 255 characters pass and 256 are refused. One bad text
// refuses the whole record, with no shortened copy returned.
TEST_F(LegacyEquipmentTest, ReadsAttachmentsWithinTheirTextLimit)
{
    PlainGun* gun = arm(actor);
    // The two attachments are given different states so that swapped fields would be noticed.
    gun->on[1] = true;
    struct Case {
        std::string first;
        std::string second;
        int32_t accepted;
    };
    // The last text contains a null character. Read back as a C string it would end after "la", so
    // it is refused although it is only six characters long.
    for (const Case& c : std::vector<Case> {{"laser", "torch", 1}, {std::string(255, 'a'), "", 1},
             {std::string(256, 'a'), "torch", 0}, {"laser", std::string(256, 'b'), 0},
             {std::string("la\0ser", 6), "torch", 0}}) {
        SCOPED_TRACE(c.first.size());
        gun->firstText = c.first;
        gun->secondText = c.second;
        SVLegacyFirearmAttachmentState state;
        // Fills the record with a nonzero pattern, so the check for all zeros proves that a
        // refusal wrote to it.
        std::memset(&state, 0xAB, sizeof state);
        EXPECT_EQ(attachments.readAttachments(self(), handleOf(gun), &state), c.accepted);
        if (!c.accepted) {
            EXPECT_TRUE(allZero(&state, sizeof state));
            continue;
        }
        // The flags are the gun's default of 3 passed through; they are separate from the two on
        // states checked next.
        EXPECT_EQ(state.flags, 3u);
        EXPECT_EQ(state.firstOn, 0u);
        EXPECT_EQ(state.secondOn, 1u);
        EXPECT_EQ(std::string(state.firstText), c.first);
        EXPECT_EQ(std::string(state.secondText), c.second);
    }
}

// Success requires that the attachment really ends up in the requested state and that the owner is
// still there afterwards.
TEST_F(LegacyEquipmentTest, SetAttachmentChecksTheResultAndUndoesForALostOwner)
{
    PlainGun* gun = arm(actor);
    // Attachments are numbered 1 and 2, and the state must be 0 or 1. Bad arguments must be caught
    // before the gun is touched, which the empty sets list confirms.
    EXPECT_EQ(attachments.setAttachment(self(), handleOf(gun), 3, 1), 0);
    EXPECT_EQ(attachments.setAttachment(self(), handleOf(gun), 1, 2), 0);
    EXPECT_EQ(attachments.setAttachment(self(), handleOf(gun), 0, 1), 0);
    EXPECT_TRUE(gun->sets.empty());

    // Service number 2 is index 1 in the gun.
    EXPECT_EQ(attachments.setAttachment(self(), handleOf(gun), 2, 1), 1);
    EXPECT_TRUE(gun->on[1]);

    // The setter did not take: no success, and nothing undone.
    gun->sets.clear();
    gun->stuck = true;
    // The stuck gun ignores the request, so the call fails when the state doesn't match. A single
    // recorded setter call shows that no undo was attempted.
    EXPECT_EQ(attachments.setAttachment(self(), handleOf(gun), 1, 1), 0);
    EXPECT_EQ(gun->sets, (std::vector<std::pair<int, bool>> {{0, true}}));

    // The owner is queued for destruction while the first attachment switches: the old state comes back.
    gun->stuck = false;
    gun->sets.clear();
    gun->during = [&] {
        gun->during = nullptr;
        scene.requestDestroyEntity(parent);
    };
    // Destroying the parent takes the owner with it, so the call reports failure. The record shows
    // the switch on followed by the switch back off.
    EXPECT_EQ(attachments.setAttachment(self(), handleOf(gun), 1, 1), 0);
    EXPECT_EQ(gun->sets, (std::vector<std::pair<int, bool>> {{0, true}, {0, false}}));
    EXPECT_FALSE(gun->on[0]);
    // A setter that throws gives 0 and leaves the scene's iteration closed.
    Entity* spare = scene.createEntity("Spare");
    // Hides the fixture's second scene of the same name for the rest of this test.
    PlainGun* other = arm(spare);
    // Throws an int, not a std::exception, so the service has to stop exceptions of any type.
    other->during = [] { throw 5; };
    // The spare entity acts as its own owner, because the fixture's owner was queued for
    // destruction with its parent above.
    EXPECT_EQ(attachments.setAttachment(handleFor(spare), handleOf(other), 2, 1), 0);
    EXPECT_EQ(scene.getIterationDepth(), 0);
}

// Both ways of writing a weight accept 0 to 1 inclusive and refuse the rest instead of clamping.
// The second part shows which writes an owner being destroyed may still make.
TEST_F(LegacyEquipmentTest, ViewmodelWeightsStayWithinZeroAndOne)
{
    PlainGun* gun = arm(actor);
    SVComponentHandle found {};
    float weight = 0;
    ASSERT_EQ(viewmodels.readViewmodel(self(), handleFor(actor), &found, &weight), 1);
    EXPECT_EQ(found.component, gun->getInstanceId());
    EXPECT_FLOAT_EQ(weight, 0.25f);
    // Both outputs are required: with no place for the weight, the call fails and clears the
    // handle as well.
    EXPECT_EQ(viewmodels.readViewmodel(self(), handleFor(actor), &found, nullptr), 0);
    EXPECT_EQ(found.entity, 0u);

    struct Case {
        float weight;
        int32_t accepted;
    };
    // The limits themselves and negative zero pass. A value just above 1 is refused, as are NaN
    // and infinity.
    for (const Case& c : std::vector<Case> {{1.0f, 1}, {0.0f, 1}, {-0.0f, 1}, {1.0000001f, 0}, {-0.5f, 0},
             {std::numeric_limits<float>::quiet_NaN(), 0}, {std::numeric_limits<float>::infinity(), 0}}) {
        SCOPED_TRACE(c.weight);
        // No row uses 0.5, so the weight differs from it exactly when the write was accepted. It
        // is set again before the second call so that each write starts from the same state.
        gun->weight = 0.5f;
        EXPECT_EQ(viewmodels.setViewmodelWeight(self(), handleOf(gun), c.weight), c.accepted);
        EXPECT_EQ(gun->weight == 0.5f, !c.accepted);
        gun->weight = 0.5f;
        const int settled = gun->settles;
        EXPECT_EQ(viewmodels.settleViewmodelWeight(self(), handleOf(gun), c.weight), c.accepted);
        // The accepted value doubles as the expected number of settles: one for an accepted
        // weight, none for a refused one.
        EXPECT_EQ(gun->settles - settled, c.accepted);
    }
    EXPECT_EQ(viewmodels.triggerViewmodel(self(), handleOf(gun)), 1);
    EXPECT_EQ(gun->triggers, 1);

    // Settling accepts an owner already queued for destruction; the other writes do not.
    Scene::IterationScope phase(scene);
    // The scope keeps the destruction pending, so the owner's handle still names an existing
    // entity that is on its way out.
    ASSERT_TRUE(scene.requestDestroyEntity(owner));
    EXPECT_EQ(viewmodels.settleViewmodel(self(), handleOf(gun)), 1);
    EXPECT_EQ(viewmodels.settleViewmodelWeight(self(), handleOf(gun), 0.5f), 1);
    EXPECT_EQ(viewmodels.setViewmodelWeight(self(), handleOf(gun), 0.5f), 0);
    EXPECT_EQ(viewmodels.triggerViewmodel(self(), handleOf(gun)), 0);
    // Three accepted rows in the table settled once each, and the two calls above add two, giving
    // five.
    EXPECT_EQ(gun->settles, 2 + 3);
}

// Runs the slots listed below through the shared SlotFrame check, with the actor as the valid
// target and a foreign entity equipped the same way.
TEST_F(LegacyEquipmentTest, EverySlotFollowsTheFrame)
{
    FakeInventory module;
    // The inventory must be attached before the gun, here and on the foreign entity, because the
    // lambda below picks components by position: 1 for the inventory and 2 for the gun.
    GameComponent* chest = attachGameComponent(actor, makeInventoryType(module));
    PlainGun* gun = arm(actor);
    attachGameComponent(foreign, makeInventoryType(module));
    arm(foreign);
    // Component handles name the actor's components, or the foreign entity's for the other scene.
    const auto named = [&](uint64_t second, bool inventoryComponent) {
        Entity* entity = second == handleFor(foreign) ? foreign : actor;
        Component* component = entity->getComponents()[inventoryComponent ? 1 : 2].get();
        return SVComponentHandle {handleFor(entity), component->getInstanceId()};
    };
    // Confirms the positions before they are relied on. If entities gained another built-in
    // component, this would stop the test rather than let cases run on the wrong one.
    ASSERT_EQ(named(handleFor(actor), true).component, chest->getInstanceId());
    ASSERT_EQ(named(handleFor(actor), false).component, gun->getInstanceId());
    // Raw byte buffers let the check examine outputs of different types; the cases hold pointers
    // to them, so they must outlive the check.
    std::vector<uint8_t> handle(sizeof(SVComponentHandle)), item(sizeof(SVLegacyInventoryItem)),
        state(sizeof(SVLegacyFirearmAttachmentState)), ammo(sizeof(SVAmmunitionState)),
        count(sizeof(uint64_t));
    const std::vector<SlotFrame::Case> cases = {
        {"findInventory",
            [&](uint64_t o, uint64_t t) {
                return inventory.findInventory(o, t, recordAs<SVComponentHandle>(handle)) == 1;
            },
            false, true, &handle, true,
            [&](uint64_t o) { return inventory.findInventory(o, handleFor(actor), nullptr); }},
        {"readInventoryItem",
            [&](uint64_t o, uint64_t t) {
                // The inventory holds no key here, but reading an unknown id succeeds with zeros,
                // so the case needs no stock.
                return inventory.readInventoryItem(
                           o, named(t, true), "key", recordAs<SVLegacyInventoryItem>(item))
                    == 1;
            },
            false, true, &item, true},
        {"removeInventoryItem",
            [&](uint64_t o, uint64_t t) {
                // Puts one coin back before each call, since a successful removal uses it up and
                // the next call would fail for want of stock.
                module.slots[0] = {"coin", 1};
                return inventory.removeInventoryItem(o, named(t, true), "coin", 1) == 1;
            },
            false, true, nullptr, true},
        {"listGuns",
            [&](uint64_t o, uint64_t) {
                // Listing has no target, so the second handle is ignored; the null buffer makes it
                // a plain count query.
                return attachments.listGuns(o, nullptr, 0, recordAs<uint64_t>(count)) == 1;
            },
            false, false, &count, true,
            [&](uint64_t o) { return attachments.listGuns(o, nullptr, 0, nullptr) == 1; }},
        {"readAttachments",
            [&](uint64_t o, uint64_t t) {
                return attachments.readAttachments(
                           o, named(t, false), recordAs<SVLegacyFirearmAttachmentState>(state))
                    == 1;
            },
            false, true, &state, true},
        {"setAttachment",
            [&](uint64_t o, uint64_t t) { return attachments.setAttachment(o, named(t, false), 1, 1) == 1; },
            false, true, nullptr, true},
        {"findGun",
            [&](uint64_t o, uint64_t t) {
                // Searches for kind 1 because arm's default weapon is a handgun.
                return ammunition.findGun(o, t, 1, recordAs<SVComponentHandle>(handle)) == 1;
            },
            false, true, &handle, true},
        {"readGunAmmunition",
            [&](uint64_t o, uint64_t t) {
                return ammunition.readGunAmmunition(o, named(t, false), recordAs<SVAmmunitionState>(ammo))
                    == 1;
            },
            false, true, &ammo, true},
        {"readViewmodel",
            [&](uint64_t o, uint64_t t) {
                // The weight goes to a local variable, so the check looks at the handle alone.
                float weight = 0;
                return viewmodels.readViewmodel(o, t, recordAs<SVComponentHandle>(handle), &weight) == 1;
            },
            false, true, &handle, true},
        {"settleViewmodel",
            [&](uint64_t o, uint64_t t) { return viewmodels.settleViewmodel(o, named(t, false)) == 1; }, true,
            true, nullptr, true},
    };
    // The same helper as in the health tests, given this fixture's scene, owner, parent and the
    // handles of owner, actor and foreign entity.
    SlotFrame::check(cases, {scene, owner, parent, self(), handleFor(actor), handleFor(foreign)});
}
