/*
 * Pins how an entity names itself, holds components and passes lifecycle, contact and damage calls
 * on to them. Recording components append "label:hook" to a log shared by the whole program, and
 * the tests compare that log with an exact sequence, so both the calls and their order count. Most
 * tests therefore clear the log after their setup and just before the step they examine. The last
 * two tests apply long random series of changes and compare the entity's answers with a plain,
 * slow model written in the test.
 */
#include "Support/RecordingComponent.h"

#include "Scene/Transform.h"
#include "Gameplay/Damage/BallisticImpactContext.h"
#include "Modules/Components/GameComponent.h"
#include "Physics/PhysicsContact.h"
#include "Scene/Components/Lights/Light.h"
#include "Scene/SceneManager.h"

#include <gtest/gtest.h>

#include <iterator>
#include <random>

using namespace Solvarin;
using namespace SolvarinTest;
using EventLog = std::vector<std::string>;

namespace {

// Each test gets a fresh scene, but the hook log outlives the fixture and has to be emptied so
// that entries from an earlier test don't leak in.
class EntityTest : public ::testing::Test {
protected:
    void SetUp() override { hookLog().clear(); }
    Scene scene {"EntityTest"};
};

TEST_F(EntityTest, NamesStayUniqueWithinTheScene)
{
    EXPECT_EQ(scene.createEntity("")->getName(), "Entity");
    EXPECT_EQ(scene.createEntity("")->getName(), "Entity (1)");
    EXPECT_EQ(scene.createEntity("Entity")->getName(), "Entity (2)");

    Entity* cube = scene.createEntity("Cube");
    Entity* other = scene.createEntity("Other");
    // An entity's own name doesn't count as taken, so setting it again adds no suffix.
    other->setName("Other");
    EXPECT_EQ(other->getName(), "Other");
    other->setName("Cube");
    EXPECT_EQ(other->getName(), "Cube (1)");
    // A suffix in the requested name is not parsed: "Cube (1)" is held by the entity renamed
    // above, so the whole string becomes the base and gets its own " (1)".
    Entity* third = scene.createEntity("Cube (1)");
    EXPECT_EQ(third->getName(), "Cube (1) (1)");

    // Names are registered per scene; a freed name can be taken again.
    EXPECT_EQ(Entity::getNameRegistry(&scene).at("Cube"), cube);
    cube->setName("Box");
    EXPECT_EQ(Entity::getNameRegistry(&scene).count("Cube"), 0u);
    third->setName("Cube");
    EXPECT_EQ(third->getName(), "Cube");
    // The fixture's scene still holds a "Cube" at this point, yet the other scene can use the
    // plain name.
    Scene otherScene("Other");
    EXPECT_EQ(otherScene.createEntity("Cube")->getName(), "Cube");
}

TEST_F(EntityTest, FindAndTagsUseTheActiveScene)
{
    auto& manager = SceneManager::getInstance();
    // The manager is shared by the whole program, so the scene that was active before is
    // remembered here and put back at the end.
    Scene* previous = manager.getActiveScene();
    manager.setActiveScene(&scene);
    Entity* player = scene.createEntity("Player");
    Entity* a = scene.createEntity("A");
    Entity* b = scene.createEntity("B");
    a->setTag("Enemy");
    b->setTag("Enemy");
    EXPECT_EQ(Entity::Find("Player"), player);
    EXPECT_EQ(Entity::Find("Nobody"), nullptr);
    // Activation gave the scene its editor camera before the player.
    EXPECT_EQ(Entity::FindWithTag("Untagged"), scene.findEntityByName("Editor Camera"));
    EXPECT_EQ(Entity::FindAllWithTag("Enemy"), (std::vector<Entity*> {a, b}));
    a->setTag("Friend");
    EXPECT_EQ(Entity::FindAllWithTag("Enemy"), (std::vector<Entity*> {b}));
    scene.destroyEntity(b);
    EXPECT_TRUE(Entity::FindAllWithTag("Enemy").empty());
    // With no active scene the static lookups answer null or an empty list, even though the
    // entities still exist in the fixture's scene.
    manager.setActiveScene(nullptr);
    EXPECT_EQ(Entity::Find("Player"), nullptr);
    EXPECT_TRUE(Entity::FindAllWithTag("Friend").empty());
    manager.setActiveScene(previous);
}

TEST_F(EntityTest, OneComponentPerTypeAndTheTransformStays)
{
    Entity* e = scene.createEntity("E");
    ASSERT_NE(e->getTransform(), nullptr);
    EXPECT_EQ(e->getComponents().front().get(), e->getTransform());

    Light* light = e->addComponent<Light>();
    // A second component of a type is not attached; both ways of adding return the one already
    // there, so callers must use the returned pointer and not the object they passed in.
    EXPECT_EQ(e->addComponent<Light>(), light);
    EXPECT_EQ(e->attachComponent(std::make_unique<Light>()), light);
    EXPECT_EQ(e->getComponents().size(), 2u);
    EXPECT_EQ(e->getComponent<Light>(), light);

    // Removing the transform, a component of no entity, or null leaves the list as it was.
    e->removeComponent(e->getTransform());
    EXPECT_EQ(e->getComponents().size(), 2u);
    Light foreign;
    e->removeComponent(&foreign);
    e->removeComponent(nullptr);
    EXPECT_EQ(e->getComponents().size(), 2u);

    // Module components are told apart by type name.
    auto door = std::make_shared<GameComponentType>();
    door->name = "Door";
    auto lamp = std::make_shared<GameComponentType>();
    lamp->name = "Lamp";
    lamp->lifecyclePhases = Component::EarlyUpdate;
    Component* d1 = e->attachComponent(std::make_unique<GameComponent>(door));
    EXPECT_EQ(e->attachComponent(std::make_unique<GameComponent>(door)), d1);
    Component* l1 = e->attachComponent(std::make_unique<GameComponent>(lamp));
    EXPECT_NE(l1, d1);
    EXPECT_EQ(e->getComponents().size(), 4u);
    // The entity's mask combines those of its components. Only the lamp has a phase set, so
    // removing it below brings the mask back to 0.
    EXPECT_EQ(e->getLifecycleMask(), Component::EarlyUpdate);
    EXPECT_EQ(e->getComponentByTypeName("Lamp"), l1);

    e->removeComponent(l1);
    EXPECT_EQ(e->getLifecycleMask(), 0u);
    e->removeComponent(light);
    EXPECT_EQ(e->getComponent<Light>(), nullptr);
    EXPECT_EQ(e->addComponent<Light>()->getEntity(), e);
}

TEST_F(EntityTest, RemoveComponentDisablesThenDestroys)
{
    Entity* e = scene.createEntity("E");
    auto* a = e->addComponent<RecorderA>();
    auto* b = e->addComponent<RecorderB>();
    // A disabled component has already had its OnDisable, so its removal logs OnDestroy alone.
    b->setEnabled(false);
    hookLog().clear();
    e->removeComponent(a);
    e->removeComponent(b);
    EXPECT_EQ(hookLog(), (EventLog {"R0:OnDisable", "R0:OnDestroy", "R1:OnDestroy"}));
    EXPECT_EQ(e->getComponents().size(), 1u);
}

TEST_F(EntityTest, AttachWhileSceneInactiveCreatesButEnablesOnActivation)
{
    Entity* e = scene.createEntity("E");
    // Creation doesn't wait for the scene to be active, but enabling does; the two hooks are
    // therefore seen on either side of setActive(true).
    scene.setActive(false);
    e->addComponent<RecorderA>();
    EXPECT_EQ(hookLog(), (EventLog {"R0:OnCreate"}));
    hookLog().clear();
    scene.setActive(true);
    EXPECT_EQ(hookLog(), (EventLog {"R0:OnEnable"}));
}

TEST_F(EntityTest, SetActiveWalksTheSubtreeInPreOrder)
{
    Entity* root = scene.createEntity("Root");
    Entity* a = scene.createEntity("A");
    Entity* a1 = scene.createEntity("A1");
    Entity* b = scene.createEntity("B");
    a->getTransform()->setParent(root->getTransform());
    a1->getTransform()->setParent(a->getTransform());
    b->getTransform()->setParent(root->getTransform());
    root->addComponent<RecorderA>()->label = "root";
    a->addComponent<RecorderA>()->label = "a";
    a1->addComponent<RecorderA>()->label = "a1";
    b->addComponent<RecorderA>()->label = "b";
    // With its own flag off, b is already inactive, so neither switching the root off nor
    // switching it on may reach its component.
    b->setActive(false);
    hookLog().clear();

    root->setActive(false);
    EXPECT_EQ(hookLog(), (EventLog {"root:OnDisable", "a:OnDisable", "a1:OnDisable"}));
    EXPECT_FALSE(a1->isActiveInHierarchy());
    EXPECT_TRUE(a1->isActive());
    hookLog().clear();
    root->setActive(true);
    EXPECT_EQ(hookLog(), (EventLog {"root:OnEnable", "a:OnEnable", "a1:OnEnable"}));
    hookLog().clear();
    // Setting the state it already has must not enable the components a second time.
    root->setActive(true);
    EXPECT_TRUE(hookLog().empty());
}

TEST_F(EntityTest, InactiveEntityIsCreatedAndEnabledOnActivation)
{
    Entity* e = scene.createInactiveEntity("E");
    e->addComponent<RecorderA>();
    // While the entity is inactive an update does nothing, not even creation. Activation then runs
    // OnCreate and OnEnable, and the next update runs OnStart ahead of OnUpdate.
    e->OnUpdate(0.1f);
    EXPECT_TRUE(hookLog().empty());
    EXPECT_FALSE(e->isCreated());
    e->setActive(true);
    e->OnUpdate(0.1f);
    EXPECT_EQ(hookLog(), (EventLog {"R0:OnCreate", "R0:OnEnable", "R0:OnStart", "R0:OnUpdate"}));
}

TEST_F(EntityTest, EarlyMasksOrderStartAndUpdate)
{
    Entity* e = scene.createEntity("E");
    // The mask is set before attaching, so it is in place when the entity takes the component in
    // and works out its combined mask.
    auto attach = [&](auto component, uint32_t mask) {
        component->mask = mask;
        e->attachComponent(std::move(component));
    };
    attach(std::make_unique<RecorderA>(), 0);
    attach(std::make_unique<RecorderB>(), Component::EarlyUpdate);
    attach(std::make_unique<RecorderC>(), Component::EarlyStart | 4u);
    EXPECT_EQ(e->getLifecycleMask(), 7u);
    hookLog().clear();

    // One update runs the whole start pass, then the update pass. Each puts the components with
    // its early bit first and the rest in attach order: R2 leads the starts, R1 leads the updates.
    e->OnUpdate(0.016f);
    EXPECT_EQ(hookLog(),
        (EventLog {"R2:OnStart", "R0:OnStart", "R1:OnStart", "R1:OnUpdate", "R0:OnUpdate", "R2:OnUpdate"}));
}

TEST_F(EntityTest, ComponentEnabledAfterStartStartsBeforeItsFirstUpdate)
{
    Entity* e = scene.createEntity("E");
    e->addComponent<RecorderA>();
    auto* late = e->addComponent<RecorderB>();
    late->setEnabled(false);
    // This update starts R0 only. R1 still owes its start once enabled, and the next update
    // settles that before any component is updated, without starting R0 again.
    e->OnUpdate(0.1f);
    hookLog().clear();
    late->setEnabled(true);
    EXPECT_TRUE(e->needsStart());
    e->OnUpdate(0.1f);
    EXPECT_EQ(hookLog(), (EventLog {"R1:OnEnable", "R1:OnStart", "R0:OnUpdate", "R1:OnUpdate"}));
}

TEST_F(EntityTest, HookDestroyingItsEntityEndsThePass)
{
    Entity* e = scene.createEntity("E");
    auto* a = e->addComponent<RecorderA>();
    e->addComponent<RecorderB>();
    // Starting up front keeps start hooks out of the log of the update below.
    e->OnStart();
    a->actOn = "OnUpdate";
    a->action = [&](RecorderA&) { scene.destroyEntity(e); };
    // The id is copied now because e must not be read once the iteration has ended and the entity
    // may be gone.
    const UUID uuid = e->getUUID();
    hookLog().clear();
    scene.beginIteration();
    e->OnUpdate(0.1f);
    // R1 gets no OnUpdate, since the entity was destroyed during R0's. All components are disabled
    // before the first is destroyed, and all of it has happened before endIteration.
    EXPECT_EQ(hookLog(),
        (EventLog {"R0:OnUpdate", "R0:OnDisable", "R1:OnDisable", "R0:OnDestroy", "R1:OnDestroy"}));
    scene.endIteration();
    EXPECT_EQ(scene.findEntity(uuid), nullptr);
}

TEST_F(EntityTest, DamageReachesEnabledComponentsWhateverTheActivity)
{
    Entity* e = scene.createEntity("E");
    e->addComponent<RecorderA>();
    e->addComponent<RecorderB>()->setEnabled(false);
    // Unlike the contact hooks, damage ignores whether the entity is active; only the component's
    // own enabled flag decides, which leaves R1 out.
    e->setActive(false);
    hookLog().clear();
    e->notifyDamageImpact(BallisticImpactContext {});
    EXPECT_EQ(hookLog(), (EventLog {"R0:OnDamageImpact"}));
}

TEST_F(EntityTest, ContactsSkipPendingRemovalsAndInactiveEntities)
{
    Entity* e = scene.createEntity("E");
    e->addComponent<RecorderA>();
    auto* b = e->addComponent<RecorderB>();
    // The removal is only requested, yet from then on the component receives no contacts.
    ASSERT_TRUE(scene.requestRemoveComponent(e, b));
    hookLog().clear();
    PhysicsContact contact;
    e->OnCollisionEnter(contact);
    e->OnTriggerExit(contact);
    EXPECT_EQ(hookLog(), (EventLog {"R0:OnCollisionEnter", "R0:OnTriggerExit"}));
    e->setActive(false);
    hookLog().clear();
    e->OnCollisionEnter(contact);
    EXPECT_TRUE(hookLog().empty());
}

TEST_F(EntityTest, DestructionPassRunsOnceAndDisablesOnlyLiveComponents)
{
    Entity* e = scene.createEntity("E");
    e->addComponent<RecorderA>();
    e->addComponent<RecorderB>()->setEnabled(false);
    hookLog().clear();
    e->OnDestroy();
    // The second call must add nothing to the log. Once destroyed, the entity also ignores updates
    // and runs no hooks for components added later.
    e->OnDestroy();
    EXPECT_EQ(hookLog(), (EventLog {"R0:OnDisable", "R0:OnDestroy", "R1:OnDestroy"}));
    EXPECT_TRUE(e->isDestroyed());
    hookLog().clear();
    e->OnUpdate(0.1f);
    e->addComponent<RecorderC>();
    EXPECT_TRUE(hookLog().empty());
}

TEST_F(EntityTest, SuffixesAreTheFirstFreeOnesThroughCreatesRenamesAndRemovals)
{
    // What a scan of the registry from " (1)" up answers.
    auto firstFree = [&](const std::string& base, const Entity* self) {
        const Entity::NameRegistry& names = Entity::getNameRegistry(&scene);
        auto isFree = [&](const std::string& candidate) {
            const auto it = names.find(candidate);
            // A name held by the entity being renamed counts as free. If "Prop" is taken by
            // another and self is "Prop (1)", renaming self to "Prop" gives "Prop (1)" again.
            return it == names.end() || it->second == self;
        };
        if (isFree(base))
            return base;
        for (int n = 1;; ++n) {
            std::string candidate = base + " (" + std::to_string(n) + ")";
            if (isFree(candidate))
                return candidate;
        }
    };
    // Bases that look suffixed, or almost, besides plain ones.
    const std::string bases[] = {"Prop", "Prop (1)", "Prop (02)", "Prop (", "Lamp"};
    // The fixed seed makes a failing step come up again on the next run.
    std::mt19937 random(7);
    auto pick = [&](size_t count) { return std::uniform_int_distribution<size_t>(0, count - 1)(random); };
    for (int step = 0; step < 2000; ++step) {
        const std::string& base = bases[pick(std::size(bases))];
        const auto& entities = scene.getEntities();
        // An empty list forces a create, because pick(0) would wrap count - 1 round to the largest
        // size_t. Otherwise two values in four create, one renames and one destroys, so the scene
        // tends to grow and suffixes climb.
        const size_t op = entities.empty() ? 0 : pick(4);
        SCOPED_TRACE("step " + std::to_string(step) + ", base " + base);
        if (op <= 1) {
            // The expected name has to be worked out before the call, which itself changes the
            // registry.
            const std::string expected = firstFree(base, nullptr);
            EXPECT_EQ(scene.createEntity(base)->getName(), expected);
        } else if (op == 2) {
            Entity* e = entities[pick(entities.size())].get();
            const std::string expected = firstFree(base, e);
            e->setName(base);
            EXPECT_EQ(e->getName(), expected);
        } else {
            scene.destroyEntity(entities[pick(entities.size())].get());
        }
    }
}

TEST_F(EntityTest, LifecycleChecksFollowEveryChangeToTheChain)
{
    // The checks as a walk of the ancestors answers them; pending destructions
    // count in the asking entity's scene.
    auto walk = [](const Entity* e, bool requireActive, bool requireLive) {
        const Scene* s = e->getScene();
        if (requireLive && s && s->isTearingDown())
            return false;
        for (const Entity* a = e; a; a = a->getParent()) {
            if (requireActive && !a->isActive())
                return false;
            if (requireLive && (a->isDestroyed() || (s && s->isPendingDestroy(a))))
                return false;
        }
        return true;
    };
    // A second scene, so chains cross scenes too.
    Scene other("Other");
    for (int i = 0; i < 12; ++i)
        scene.createEntity("E");
    for (int i = 0; i < 3; ++i)
        other.createEntity("O");
    // Collected afresh on each call, since a step may delete entities and leave pointers from an
    // earlier list dangling.
    auto live = [&] {
        std::vector<Entity*> list;
        for (const Scene* s : {&scene, &other}) {
            for (const auto& e : s->getEntities())
                list.push_back(e.get());
        }
        return list;
    };
    std::mt19937 random(3);
    auto pick = [&](size_t count) { return std::uniform_int_distribution<size_t>(0, count - 1)(random); };
    bool iterating = false;
    for (int step = 0; step < 1500; ++step) {
        const std::vector<Entity*> entities = live();
        Entity* e = entities[pick(entities.size())];
        Entity* target = entities[pick(entities.size())];
        switch (pick(7)) {
        case 0:
        case 1:
            e->setActive(!e->isActive());
            break;
        case 2:
        case 3:
            // A destroyed entity keeps an unlinked transform until deletion: leave it alone.
            if (!e->isDestroyed() && !target->isDestroyed()) {
                Transform* parent = target->getTransform();
                // Parenting an entity to itself or to its own descendant would close a loop, and
                // the walk above would never end; such a pick detaches the entity instead.
                if (target == e || parent->isChildOf(e->getTransform()))
                    parent = nullptr;
                e->getTransform()->setParent(parent, false);
            }
            break;
        case 4:
            e->getScene()->requestDestroyEntity(e);
            break;
        case 5:
            // Immediate destruction goes through the fixture's scene, so entities of the other
            // scene are left to the request above.
            if (e->getScene() == &scene)
                scene.destroyEntity(e);
            break;
        default:
            // Inside an iteration destructions wait; its end flushes them.
            if (iterating)
                scene.endIteration();
            else
                scene.beginIteration();
            iterating = !iterating;
            break;
        }
        // Topping up keeps the list from running empty, which pick relies on, and keeps enough
        // entities for chains to form.
        if (scene.getEntities().size() < 8)
            scene.createEntity("E");
        // Every entity is checked after every step, not just the one changed, because a change to
        // an ancestor alters the answers of all its descendants.
        for (const Entity* x : live()) {
            SCOPED_TRACE("step " + std::to_string(step) + ", " + x->getName());
            EXPECT_EQ(x->permitsLifecycle(false), walk(x, false, true));
            EXPECT_EQ(x->permitsLifecycle(true), walk(x, true, true));
            EXPECT_EQ(x->isActiveInHierarchy(), walk(x, true, false));
        }
    }
    // An odd number of toggles leaves an iteration open, so it is closed before the scenes go
    // away.
    if (iterating)
        scene.endIteration();
}

} // namespace
