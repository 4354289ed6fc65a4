/*
 * Checks how a module-driven component acts as a navigation door and as an item-use target for the
 * engine. A shared doorway state plays the module: tests edit it, then query the component through
 * its engine interfaces. The passage word and the item-use texts come from cached descriptions, so
 * they change only after a refresh or a new describe call, while the navigation queries need no
 * such step. Further cases cover refused and invalid answers, openers and actors from another
 * scene, and components with no module instance.
 */
#include "Support/ModuleQueryStubs.h"
#include "Support/TestModuleTypes.h"

#include "Gameplay/Quests/ItemUseTarget.h"
#include "Modules/Components/GameComponent.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/Services/Interactions/ModuleInteractionPresentation.h"
#include "Modules/SlotFrame.h"
#include "Rendering/Visibility/EntityClassification.h"
#include "Scene/NavigationDoor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <typeindex>
#include <vector>

using namespace Solvarin;
using namespace SolvarinTest;

namespace {

// Three words matter in these tests: 0 for no door at all, the reporting bit alone for a door not
// known to be open, and both bits for an open one.
constexpr uint32_t kReports = NavigationDoor::kPassageReportsState;
constexpr uint32_t kOpen = NavigationDoor::kPassageOpen;

// Members are destroyed in reverse order, so the entities and their components go first, while the
// types, the doorway state and the execution scope they may still use are alive.
class GameComponentDoorwayTest : public testing::Test {
protected:
    // Each call makes a new entity and a new type, but all of them share the one state member.
    // Changing that state therefore affects every door made so far, not just the latest.
    GameComponent* door(DoorwayParts parts = {})
    {
        types.push_back(makeDoorwayType(state, parts));
        return attachGameComponent(entities.scene.createEntity("Door"), types.back());
    }

    ModuleHost::ExecutionScope scope;
    DoorwayState state;
    std::vector<std::shared_ptr<GameComponentType>> types;
    SlotFrame::Owner entities;
};

// A built-in component that takes items, beside module components.
class Slot : public Component, public ItemUseTarget {
    SOLVARIN_COMPONENT_TYPE(Slot)
public:
    std::string getRequiredItemId() const override { return "fuse"; }
    Entity* getItemUseEntity() const override { return getEntity(); }
    Entity* getItemUseFocusEntity() const override { return getEntity(); }
    InteractionResult useItem(const InteractionContext&, const std::string&) override { return {0, {}}; }
    std::string getItemUseHint(bool) const override { return {}; }
    std::string getItemUseEmptyMessage() const override { return {}; }
    std::string getItemUseFailureMessage() const override { return {}; }
};

// Each row sets the state first, then builds a fresh door, so no cached value carries over from
// the row before.
TEST_F(GameComponentDoorwayTest, PassageWordFollowsTheRefreshedDoorway)
{
    struct Case {
        const char* name;
        DoorwayParts parts;
        float fraction;
        int parameterAnswer;
        float parameter;
        bool disabled;
        uint32_t word;
    };
    const DoorwayParts plain {};
    // These parts back the parameter rows: 1 opens the door at fraction 0, 0 closes it at fraction
    // 1, and 0.5 or a refused read leaves the decision to the fraction.
    const DoorwayParts bound {true, false, true, false};
    const Case cases[] = {
        {"no doorway", {false, false, false, false}, 1.0f, 1, 0.0f, false, 0},
        {"describe only", {true, true, false, false}, 1.0f, 1, 0.0f, false, 0},
        {"open", plain, 0.5f, 1, 0.0f, false, kReports | kOpen},
        {"closed", plain, 0.0f, 1, 0.0f, false, kReports},
        {"fraction at the threshold is closed", plain, 0.002f, 1, 0.0f, false, kReports},
        {"fraction just past the threshold", plain, 0.0021f, 1, 0.0f, false, kReports | kOpen},
        {"parameter 1 opens a closed door", bound, 0.0f, 1, 1.0f, false, kReports | kOpen},
        {"parameter 0 closes an open door", bound, 1.0f, 1, 0.0f, false, kReports},
        {"parameter 0.5 falls back to the fraction", bound, 1.0f, 1, 0.5f, false, kReports | kOpen},
        {"refused parameter falls back", bound, 0.0f, 0, 1.0f, false, kReports},
        {"disabled", plain, 1.0f, 1, 0.0f, true, kReports},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        state.door.openFraction = c.fraction;
        state.parameterAnswer = c.parameterAnswer;
        state.visibilityOpen = c.parameter;
        GameComponent* component = door(c.parts);
        // The refresh comes before the component is disabled. In the last row the cache thus
        // already holds fraction 1.0, and it is the disabling alone that takes the open bit away.
        component->OnPrepareRender();
        component->setEnabled(!c.disabled);
        const NavigationDoor& asDoor = *component;
        EXPECT_EQ(asDoor.passageVisibility(), c.word);
        // What makes no passage word makes no door hierarchy either.
        EXPECT_EQ(HasDoorInHierarchy(component->getEntity()), c.word != 0);
        EXPECT_EQ(IsDoorHierarchyEntity(component->getEntity()), c.word != 0);
    }
}

TEST_F(GameComponentDoorwayTest, PassageWordNeedsAValidRefreshAndAnInstance)
{
    state.door.openFraction = 1.0f;
    GameComponent* component = door();
    // The state already says 1.0, but the word is read from the cache that OnPrepareRender fills,
    // so the open bit cannot show yet.
    EXPECT_EQ(component->passageVisibility(), kReports); // never refreshed
    component->OnPrepareRender();
    EXPECT_EQ(component->passageVisibility(), kReports | kOpen);
    // A failed description invalidates the cache; the next good one restores it.
    state.describeAnswer = 0;
    component->OnPrepareRender();
    // Only the open bit is lost. A door that fails to describe itself still counts as a door and
    // keeps reporting.
    EXPECT_EQ(component->passageVisibility(), kReports);
    state.describeAnswer = 1;
    component->OnPrepareRender();
    EXPECT_EQ(component->passageVisibility(), kReports | kOpen);
    component->OnDestroy();
    // With the instance gone even the reporting bit drops, unlike after a failed description, so
    // the hierarchy check stops finding a door too.
    EXPECT_EQ(component->passageVisibility(), 0u);
    EXPECT_FALSE(HasDoorInHierarchy(component->getEntity()));

    // A component without a module instance is no door, and neither is its entity's child.
    Entity* holder = entities.scene.createEntity("Unloaded");
    Entity* child = entities.scene.createEntity("Child");
    child->getTransform()->setParent(holder->getTransform(), false);
    // A null type gives a component that exists on the entity but has no instance behind it.
    GameComponent* unloaded = attachGameComponent(holder, nullptr);
    EXPECT_EQ(unloaded->passageVisibility(), 0u);
    EXPECT_FALSE(unloaded->navigationAvailable());
    EXPECT_FALSE(HasDoorInHierarchy(child));
    // The holder now carries two components. The unloaded one must not hide the working door
    // beside it, and the child becomes part of a door through its parent.
    attachGameComponent(holder, makeDoorwayType(state));
    EXPECT_TRUE(HasDoorInHierarchy(child));
}

TEST_F(GameComponentDoorwayTest, NavigationAnswersComeFromTheDescription)
{
    Entity* leaf = entities.scene.createEntity("Leaf");
    Entity* gone = entities.scene.createEntity("Gone");
    struct Case {
        const char* name;
        int answer;
        SVDoorwayState door;
        bool available, locked, fullyOpen;
        float fraction;
        Entity* first;
        Entity* second;
    };
    const uint64_t leafHandle = handleFor(leaf);
    const uint64_t goneHandle = handleFor(gone);
    // In the state literals the first three values come back as locked, fully open and fraction;
    // the fifth and sixth are the handles of the two leaves.
    const Case cases[] = {
        // A leaf pending destruction does not resolve.
        {"open", 1, {0, 1, 1.0f, 0.0f, leafHandle, goneHandle, {}, 0}, true, false, true, 1.0f, leaf,
            nullptr},
        {"locked half open", 1, {1, 0, 0.5f, 0.0f, 0, leafHandle, {}, 0}, true, true, false, 0.5f, nullptr,
            leaf},
        {"refused description", 0, {0, 1, 1.0f, 0.0f, leafHandle, 0, {}, 0}, true, true, false, 0.0f, nullptr,
            nullptr},
        // An invalid answer faults the component: it takes no part in navigation from then on.
        {"invalid description", 1, {0, 1, 1.5f, 0.0f, leafHandle, 0, {}, 0}, false, true, false, 0.0f,
            nullptr, nullptr},
    };
    // Destruction requested inside an iteration scope is held back, so the entity is still in the
    // scene but pending when its handle is looked up.
    const Scene::IterationScope iteration(entities.scene);
    ASSERT_TRUE(entities.scene.requestDestroyEntity(gone));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        state.describeAnswer = c.answer;
        state.door = c.door;
        // No OnPrepareRender here: unlike the passage word, the navigation answers do not wait for
        // a render refresh.
        NavigationDoor& asDoor = *door();
        // A refused or invalid description must not leak its contents. Both such rows carry an
        // unlocked state with a leaf, yet they expect the closed defaults: locked, not fully open,
        // fraction 0 and no leaves.
        EXPECT_EQ(asDoor.navigationLocked(), c.locked);
        EXPECT_EQ(asDoor.navigationFullyOpen(), c.fullyOpen);
        EXPECT_EQ(asDoor.navigationOpenFraction(), c.fraction);
        const auto [first, second] = asDoor.navigationLeaves();
        EXPECT_EQ(first, c.first);
        EXPECT_EQ(second, c.second);
        // Asked last, when the queries above have already met the invalid answer and faulted the
        // component. A merely refused description causes no fault, so that row stays available.
        EXPECT_EQ(asDoor.navigationAvailable(), c.available);
    }
}

TEST_F(GameComponentDoorwayTest, OpenRequestsCarryTheOpener)
{
    NavigationDoor& asDoor = *door();
    EXPECT_TRUE(asDoor.requestNavigationOpen(entities.owner));
    EXPECT_EQ(state.requester, entities.handle);
    // A request without an opener is allowed and reaches the module with handle 0.
    EXPECT_TRUE(asDoor.requestNavigationOpen(nullptr));
    EXPECT_EQ(state.requester, 0u);
    // An answer of 0 from the module turns into a refused request, although the opener is valid.
    state.requestAnswer = 0;
    EXPECT_FALSE(asDoor.requestNavigationOpen(entities.owner));
    // An opener of another scene is refused without a call.
    Entity* foreign = entities.otherScene.createEntity("Stranger");
    const int requests = state.requests;
    EXPECT_FALSE(asDoor.requestNavigationOpen(foreign));
    EXPECT_EQ(state.requests, requests);
}

TEST_F(GameComponentDoorwayTest, ItemUseTargetAnswersFromTheCachedDescription)
{
    state.itemUse.flags = 1;
    std::strcpy(state.itemUse.requiredItemId, "SampleGame.Key");
    std::strcpy(state.itemUse.fitHint, "Unlock");
    std::strcpy(state.itemUse.misfitHint, "Needs a key");
    std::strcpy(state.itemUse.emptyMessage, "Nothing to use");
    std::strcpy(state.itemUse.failureMessage, "It does not fit");
    GameComponent* lock = door({true, false, false, true});
    const SVInteractionContext context {40, 0, entities.handle, handleFor(lock->getEntity()), {0, 0, 0}, 0};
    SVItemUseInfo info {};
    // This call fills the cache that the getters below read, so it has to come before them.
    ASSERT_TRUE(lock->describeItemUse(context, info));

    const ItemUseTarget& target = *lock;
    const InteractionContext engineContext {entities.owner, lock->getEntity(), {}};
    EXPECT_EQ(target.getRequiredItemId(), "SampleGame.Key");
    EXPECT_EQ(target.getItemUseEntity(), lock->getEntity());
    // The interface reports the component's own class, so a caller holding only an ItemUseTarget
    // can still tell which kind of component it has.
    EXPECT_EQ(target.getTypeIndex(), std::type_index(typeid(GameComponent)));
    EXPECT_EQ(target.getItemUseHint(true), "Unlock");
    EXPECT_EQ(target.getItemUseHint(false), "Needs a key");
    EXPECT_EQ(target.getItemUseEmptyMessage(), "Nothing to use");
    EXPECT_EQ(target.getItemUseFailureMessage(), "It does not fit");
    // Ids must match exactly: a difference in case, a trailing space, a missing last letter or an
    // empty id each make the item unfit.
    for (const auto& [item, fits] : std::vector<std::pair<std::string, bool>> {{"SampleGame.Key", true},
             {"samplegame.key", false}, {"SampleGame.Key ", false}, {"SampleGame.Ke", false}, {"", false}}) {
        SCOPED_TRACE(item);
        EXPECT_EQ(target.itemFits(engineContext, item), fits);
    }
    // Through the interface a use maps to the engine's codes.
    ItemUseTarget& usable = *lock;
    EXPECT_EQ(usable.useItem(engineContext, "SampleGame.Key").kind, 0);
    // A default-made context gives no result even though the item id is the right one.
    EXPECT_EQ(usable.useItem({}, "SampleGame.Key").kind, InteractionResult::kNoResult);

    // A target that requires nothing fits only the empty id.
    state.itemUse = {};
    // Clearing the state changes nothing for the target until it is described again; before this
    // call it would still ask for the key.
    ASSERT_TRUE(lock->describeItemUse(context, info));
    EXPECT_TRUE(target.itemFits(engineContext, ""));
    EXPECT_FALSE(target.itemFits(engineContext, "SampleGame.Key"));
}

// Resolution takes an actor handle and a component handle and yields the item-use interface, or
// null when any condition fails.
TEST_F(GameComponentDoorwayTest, ItemUseResolutionFindsTheTargetBehindAComponent)
{
    GameComponent* lock = door({true, false, false, true});
    GameComponent* plainDoor = door();
    Entity* slotEntity = entities.scene.createEntity("Slot");
    Component* slot = slotEntity->attachComponent(std::make_unique<Slot>());
    // A component handle pairs the entity's handle with the component's instance id, so it names
    // one component and not just its entity.
    const auto handleOf = [](Component* component) {
        return SVComponentHandle {handleFor(component->getEntity()), component->getInstanceId()};
    };
    const uint64_t stranger = handleFor(entities.otherScene.createEntity("Stranger"));
    struct Case {
        const char* name;
        uint64_t actor;
        SVComponentHandle target;
        ItemUseTarget* expected;
    };
    // The expected values are interface pointers: the module component converts directly, while
    // the slot is held as a plain Component and needs the cast to its class first. The last row
    // names an entity that does have a target, which shows that an instance id of 0 does not fall
    // back to it.
    const Case cases[] = {
        {"module item use", entities.handle, handleOf(lock), lock},
        {"module component without item use", entities.handle, handleOf(plainDoor), nullptr},
        {"built-in target", entities.handle, handleOf(slot), dynamic_cast<Slot*>(slot)},
        {"actor of another scene", stranger, handleOf(lock), nullptr},
        {"no actor", 0, handleOf(slot), nullptr},
        {"no component", entities.handle, {handleFor(slotEntity), 0}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(InteractionPresentation::resolveItemUse(c.actor, c.target), c.expected);
    }
    // Done after the table, since its first row needs the same component enabled. The actor and
    // handle are unchanged, so the disabling alone explains the null.
    lock->setEnabled(false);
    EXPECT_EQ(InteractionPresentation::resolveItemUse(entities.handle, handleOf(lock)), nullptr);
}

} // namespace
