/*
 * Compares a component's frameHooks() mask with one built from the callbacks its type carries.
 * Each case fills a fresh type with at most one optional callback or an actor driver, builds a
 * component on it and reads the mask, without running a frame.
 */
#include "Modules/Components/GameComponent.h"
#include "Modules/Components/GameComponentType.h"
#include "Modules/Host/ModuleHost.h"

#include <gtest/gtest.h>

#include <memory>

using namespace Solvarin;

namespace {

void idleStep(void*, float) { }

// The four optional sweeps follow the type's callbacks; every other hook stays.
TEST(GameComponentFrameHooksTest, SweepsWithoutAModuleCallbackAreLeftOut)
{
    ModuleHost::ExecutionScope scope;
    constexpr uint32_t optional = Component::HookFixedUpdate | Component::HookLateUpdate
        | Component::HookPostAnimation | Component::HookEndFrame;
    const struct {
        const char* name;
        SVInstanceStepFn SVComponentDescriptor::*callback;
        bool actorDriver;
        uint32_t kept;
    } cases[] = {
        {"no callback", nullptr, false, 0},
        {"fixed update", &SVComponentDescriptor::fixedUpdate, false, Component::HookFixedUpdate},
        {"late update", &SVComponentDescriptor::lateUpdate, false, Component::HookLateUpdate},
        {"post-animation", &SVComponentDescriptor::postAnimationUpdate, false, Component::HookPostAnimation},
        {"end of frame", &SVComponentDescriptor::endOfFrameUpdate, false, Component::HookEndFrame},
        // The actor driver it runs is ticked in the post-animation sweep.
        {"actor driver", nullptr, true, Component::HookPostAnimation},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto type = std::make_shared<GameComponentType>();
        type->typeId = "test.Hooks";
        type->descriptor.update = &idleStep;
        // A null member pointer must not be applied to the descriptor, so the cases without a
        // callback skip this write.
        if (c.callback)
            type->descriptor.*c.callback = &idleStep;
        if (c.actorDriver)
            type->actorDriver.size = sizeof(SVActorDriverRegistration);
        const GameComponent component(type);
        // For "late update" this is each hook outside the optional four plus HookLateUpdate; the
        // other three optional bits must be clear.
        EXPECT_EQ(component.frameHooks(), (Component::AllFrameHooks & ~optional) | c.kept);
    }
    // With no type there is nothing to narrow the mask by, so the optional four stay set as well.
    EXPECT_EQ(GameComponent(nullptr).frameHooks(), Component::AllFrameHooks);
}

} // namespace
