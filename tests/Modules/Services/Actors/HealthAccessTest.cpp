/*
 * Checks which health view HealthAccess::direct picks for an entity: none for a null entity or one
 * without health, then a module component's view, then the built-in Health once it is added. The
 * module types are built around a HealthProbe, whose address the create callback hands out as the
 * instance. The provider's read callback gets that instance back, so the probe's flags decide what
 * the view answers.
 */
#include "Gameplay/Damage/HealthAccess.h"
#include "Gameplay/Damage/Health.h"
#include "Modules/Components/GameComponent.h"
#include "Scene/Scene.h"
#include "Support/ModuleQueryStubs.h"
#include "Support/TestModuleTypes.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

using namespace Solvarin;

namespace {

// The module instance of a health type: what its read callback answers.
struct HealthProbe {
    bool dead = false;
    bool throws = false;
};

int readProbeHealth(void* instance, SVHealthState* out)
{
    const auto& probe = *static_cast<const HealthProbe*>(instance);
    // The exception leaves through a plain callback, so the view has to absorb it. The test
    // expects isDead() to be false afterwards and the component not to be faulted.
    if (probe.throws)
        throw std::runtime_error("no health");
    *out = {probe.dead ? 0.0f : 5.0f, 10.0f, 0.0f, probe.dead ? uint32_t(SV_HEALTH_DEAD) : 0u};
    return 1;
}

// The type keeps the probe's address, not a copy, so the probe must outlive the components made
// from it.
std::shared_ptr<GameComponentType> healthType(const char* id, HealthProbe& probe)
{
    auto type = std::make_shared<GameComponentType>();
    type->typeId = id;
    type->name = id;
    type->descriptor.create = SolvarinTest::createReturning(&probe);
    type->descriptor.destroy = SolvarinTest::dummy<SVInstanceFn>();
    type->healthProvider = {sizeof(SVHealthProvider), 0, id, &readProbeHealth, nullptr};
    return type;
}

} // namespace

TEST(HealthAccess, BuiltInHealthFirstThenTheFirstSoundModuleView)
{
    Scene scene("Health");
    EXPECT_EQ(HealthAccess::direct(nullptr), nullptr);
    Entity* entity = scene.createEntity("Actor");
    EXPECT_EQ(HealthAccess::direct(entity), nullptr);

    // The broken probe is dead as well as throwing, so an answer of alive can't have come from its
    // dead flag.
    HealthProbe broken {true, true}, firstDead {true, false}, secondDead {false, false};
    // This type gets no health provider and is attached first, so being first on the entity is not
    // enough to be picked.
    auto plain = std::make_shared<GameComponentType>();
    plain->typeId = "game.plain";
    plain->name = "game.plain";
    SolvarinTest::attachGameComponent(entity, plain);
    GameComponent* brokenView = SolvarinTest::attachGameComponent(entity, healthType("game.broken", broken));
    GameComponent* first = SolvarinTest::attachGameComponent(entity, healthType("game.first", firstDead));
    SolvarinTest::attachGameComponent(entity, healthType("game.second", secondDead));

    // A view that throws answers alive without faulting; a faulted component is passed over.
    const Health* view = HealthAccess::direct(entity);
    ASSERT_EQ(view, brokenView->healthView());
    EXPECT_FALSE(view->isDead());
    EXPECT_FALSE(brokenView->isFaulted());
    brokenView->fault("broken");
    EXPECT_EQ(brokenView->healthView(), nullptr);
    view = HealthAccess::direct(entity);
    ASSERT_EQ(view, first->healthView());
    EXPECT_TRUE(view->isDead());

    // The built-in component wins over every module view.
    Health* health = entity->addComponent<Health>();
    EXPECT_EQ(HealthAccess::direct(entity), health);
    EXPECT_FALSE(HealthAccess::direct(entity)->isDead());
    health->restoreCurrentHealth(0.0f);
    EXPECT_TRUE(HealthAccess::direct(entity)->isDead());
}
