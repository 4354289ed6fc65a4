/*
 * Builds a creature with a started Health of 50 out of 50 and a module component that supplies an
 * EnemyController. SetUp adds the character controller and the health before it attaches the
 * driver component, and it stops the test if attaching faulted or gave no driver. Derived fixtures
 * pass the creature to the services through actor() and world(), and read results back from
 * driver, body and health.
 */
#pragma once

// A creature driven by a module actor driver (health 50, a character controller) beside the slot frame's
// owner, for the legacy actor service tests.

#include "Support/TestModuleTypes.h"

#include "Gameplay/Creatures/EnemyController.h"
#include "Gameplay/Damage/Health.h"
#include "Modules/Components/GameComponent.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/SlotFrame.h"
#include "Scene/Components/Physics/CharacterController.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace LegacyActorFixture {

// Views the buffer's bytes in place as a T. The buffer needs at least the bytes the callee writes,
// and resizing it makes the pointer invalid.
template <class T>
T* as(std::vector<uint8_t>& bytes)
{
    return reinterpret_cast<T*>(bytes.data());
}

class Creature : public testing::Test {
protected:
    void SetUp() override
    {
        body = creature->addComponent<Solvarin::CharacterController>();
        health = creature->addComponent<Solvarin::Health>();
        health->setMaxHealth(50);
        health->restoreCurrentHealth(50);
        health->markStarted(true);
        driverComponent
            = SolvarinTest::attachGameComponent(creature, SolvarinTest::makeActorDriverType(driverState, {}));
        ASSERT_FALSE(driverComponent->isFaulted()) << driverComponent->getFaultMessage();
        driver = driverComponent->actorDriver();
        ASSERT_NE(driver, nullptr);
    }

    SVComponentHandle actor() const { return {creatureHandle, driverComponent->getInstanceId()}; }
    /// The slot frame's world with the creature as second handle.
    SlotFrame::World world()
    {
        SlotFrame::World w = frame.world();
        w.second = creatureHandle;
        return w;
    }

    // Members are initialised in this order, and it matters: the creature is made in frame's
    // scene, and its handle is taken from the creature.
    Solvarin::ModuleHost::ExecutionScope execution;
    SlotFrame::Owner frame;
    Solvarin::Entity* creature = frame.scene.createEntity("Sleeper");
    uint64_t creatureHandle = Solvarin::handleFor(creature);
    SolvarinTest::ActorDriverState driverState;
    Solvarin::GameComponent* driverComponent = nullptr;
    Solvarin::EnemyController* driver = nullptr;
    Solvarin::CharacterController* body = nullptr;
    Solvarin::Health* health = nullptr;
};

} // namespace LegacyActorFixture
