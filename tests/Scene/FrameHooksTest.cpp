#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Solvarin;

namespace {

std::vector<std::string>& calls()
{
    static std::vector<std::string> log;
    return log;
}

class Ticker : public Component {
    SOLVARIN_COMPONENT_TYPE(Ticker)

public:
    void OnUpdate(float) override { calls().push_back("Ticker:OnUpdate"); }
};

// Adds an override without declaring its own identity.
class LateTicker : public Ticker {
public:
    void OnLateUpdate(float) override { calls().push_back("LateTicker:OnLateUpdate"); }
};

// Declares its identity and inherits its base's override.
class EndTicker : public Ticker {
    SOLVARIN_COMPONENT_TYPE(EndTicker)

public:
    void OnEndFrame(float) override { calls().push_back("EndTicker:OnEndFrame"); }
};

} // namespace

TEST(FrameHooks, EntitiesSkipOnlyHooksThatAreNotOverridden)
{
    struct Case {
        const char* name;
        uint32_t hooks;
    };
    Scene scene("ModelCache");
    Entity* plain = scene.createEntity("Plain");
    const auto* ticker = scene.createEntity("Ticker")->addComponent<Ticker>();
    const Component* late = scene.createEntity("Late")->attachComponent(std::make_unique<LateTicker>());
    const auto* end = scene.createEntity("End")->addComponent<EndTicker>();
    const Case cases[] = {
        {"transform", plain->getTransform()->frameHooks()},
        {"ticker", ticker->frameHooks()},
        {"late", late->frameHooks()},
        {"end", end->frameHooks()},
        {"plain entity", plain->getFrameHooks()},
    };
    const uint32_t expected[] = {0u, Component::HookUpdate, Component::AllFrameHooks,
        Component::HookUpdate | Component::HookEndFrame, 0u};
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(cases[i].hooks, expected[i]);
    }

    scene.OnStart();
    calls().clear();
    scene.OnUpdate(0.1f);
    EXPECT_EQ(calls(),
        (std::vector<std::string> {"Ticker:OnUpdate", "Ticker:OnUpdate", "Ticker:OnUpdate",
            "LateTicker:OnLateUpdate", "EndTicker:OnEndFrame"}));
}
