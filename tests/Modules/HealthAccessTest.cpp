/*
 * Checks which health view HealthAccess::direct picks for an entity: none without an entity or any
 * health, else the first module component that has not faulted, with the built-in Health ahead of
 * them all. healthType makes the module types, whose callback reads a flag owned by the test or
 * throws.
 */
#include "Scene/HealthAccess.h"
#include "Gameplay/Health.h"
#include "Modules/GameComponent.h"
#include "Scene/Scene.h"
#include "Support/TestModuleTypes.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

using namespace Solvarin;

namespace {

std::shared_ptr<GameComponentType> healthType(const char* id, bool* dead, bool throws = false)
{
    auto type = std::make_shared<GameComponentType>();
    type->typeId = id;
    type->name = id;
    // The flag is captured by pointer, so it must outlive every call to the view.
    type->healthIsDead = [dead, throws](const GameComponent&) {
        if (throws)
            throw std::runtime_error("no health");
        return *dead;
    };
    return type;
}

} // namespace

TEST(HealthAccess, BuiltInHealthFirstThenTheFirstSoundModuleView)
{
    Scene scene("Health");
    EXPECT_EQ(HealthAccess::direct(nullptr), nullptr);
    Entity* entity = scene.createEntity("Actor");
    EXPECT_EQ(HealthAccess::direct(entity), nullptr);

    // The two flags are opposite, so the answer shows whose view was asked.
    bool firstDead = true;
    bool secondDead = false;
    auto plain = std::make_shared<GameComponentType>();
    plain->typeId = "game.plain";
    plain->name = "game.plain";
    SolvarinTest::attachGameComponent(entity, plain);
    GameComponent* broken
        = SolvarinTest::attachGameComponent(entity, healthType("game.broken", &firstDead, true));
    GameComponent* first = SolvarinTest::attachGameComponent(entity, healthType("game.first", &firstDead));
    SolvarinTest::attachGameComponent(entity, healthType("game.second", &secondDead));

    // A view that throws faults its component, which is passed over from then on.
    const HealthView* view = HealthAccess::direct(entity);
    ASSERT_EQ(view, broken->healthView());
    // The throw does not reach the caller: the view reports not dead, although firstDead is true,
    // and the component is marked faulted. Only this call causes the fault, so it must come before
    // the second lookup.
    EXPECT_FALSE(view->isDead());
    EXPECT_TRUE(broken->isFaulted());
    view = HealthAccess::direct(entity);
    ASSERT_EQ(view, first->healthView());
    EXPECT_TRUE(view->isDead());

    // The built-in component wins over every module view.
    Health* health = entity->addComponent<Health>();
    EXPECT_EQ(HealthAccess::direct(entity), static_cast<const HealthView*>(health));
    EXPECT_FALSE(HealthAccess::direct(entity)->isDead());
    health->restoreCurrentHealth(0.0f);
    EXPECT_TRUE(HealthAccess::direct(entity)->isDead());
}
