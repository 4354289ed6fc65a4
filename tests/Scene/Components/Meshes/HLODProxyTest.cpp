#include "Scene/Components/Meshes/HLODProxy.h"
#include "Rendering/Meshes/Mesh.h"
#include "Scene/Components/Meshes/MeshRenderer.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

using namespace Solvarin;

namespace {

TEST(HLODProxySwitching, ThresholdAndOwnSwitch)
{
    struct Case {
        float lodStart, lodEnd, distance;
        bool enabled, shown;
    };
    // The switch distance is the end value, unless the end lies before the start or barely past
    // it; then the start is used. So 10 to 20 switches at 20, while 10 to 10.005 and 40 to 30
    // switch at 10 and 40. A NaN distance satisfies no comparison, so the proxy stays hidden.
    const Case cases[] = {
        {10.0f, 10.005f, 10.0f, true, true}, // end within the margin: switches at the start
        {10.0f, 10.005f, 9.99f, true, false},
        {10.0f, 20.0f, 19.9f, true, false}, // a real range switches at its end
        {10.0f, 20.0f, 20.0f, true, true}, // exactly at the threshold the proxy shows
        {40.0f, 30.0f, 35.0f, true, false}, // end before start: the start holds
        {0.0f, 0.0f, 0.0f, true, true},
        {0.0f, 0.0f, 100.0f, false, false}, // its own switch off: never shown
        {0.0f, 0.0f, std::nanf(""), true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.lodStart << ".." << c.lodEnd << " at " << c.distance);
        HLODProxy proxy;
        proxy.lodStart = c.lodStart;
        proxy.lodEnd = c.lodEnd;
        proxy.enabled = c.enabled;
        EXPECT_EQ(proxy.showsAt(c.distance), c.shown);
    }
    HLODProxy proxy;
    proxy.lodStart = 10.0f;
    proxy.lodEnd = 20.0f;
    EXPECT_EQ(proxy.switchDistance(), 20.0f);
    proxy.lodEnd = 10.005f;
    EXPECT_EQ(proxy.switchDistance(), 10.0f);
}

TEST(HLODProxySwitching, ShownFromTheViewByTheRendererBoundsCentre)
{
    Scene scene("HLOD");
    Entity* group = scene.createEntity("Group");
    Entity* entity = scene.createEntity("HLOD_Proxy");
    entity->getTransform()->setParent(group->getTransform());
    entity->getTransform()->setPosition({100.0f, 0.0f, 0.0f});
    auto* proxy = entity->addComponent<HLODProxy>();
    proxy->lodStart = 10.0f;
    proxy->lodEnd = 20.0f;
    EXPECT_FALSE(proxy->isShownFrom({0.0f, 0.0f, 0.0f})) << "no renderer, nothing to show";

    auto mesh = std::make_shared<Mesh>();
    std::vector<Vertex> vertices(2);
    // Corners placed evenly around the local origin put the bounds centre at the entity's
    // position, (100, 0, 0).
    vertices[0].position = {-1.0f, -1.0f, -1.0f};
    vertices[1].position = {1.0f, 1.0f, 1.0f};
    mesh->setVertices(std::move(vertices));
    auto* renderer = entity->addComponent<MeshRenderer>();
    renderer->setMesh(mesh);

    struct Case {
        const char* name;
        std::function<void()> change;
        Math::Vector3 view;
        bool shown;
    };
    // Distances run from (100, 0, 0): a view at x = 125 is 25 away and one at x = 85 only 15,
    // short of 20 although it is 85 from the world origin. The last two rows tell the proxy's own
    // enabled field, which hides it, from the component's setEnabled, which does not.
    const Case cases[] = {
        {"far enough", [] {}, {125.0f, 0.0f, 0.0f}, true},
        {"at the threshold", [] {}, {100.0f, 20.0f, 0.0f}, true},
        {"too near the world centre", [] {}, {85.0f, 0.0f, 0.0f}, false},
        {"renderer disabled", [&] { renderer->setEnabled(false); }, {200.0f, 0.0f, 0.0f}, false},
        {"parent inactive", [&] { group->setActive(false); }, {200.0f, 0.0f, 0.0f}, false},
        {"own switch off", [&] { proxy->enabled = false; }, {200.0f, 0.0f, 0.0f}, false},
        {"component disabled, own switch on", [&] { proxy->setEnabled(false); }, {200.0f, 0.0f, 0.0f}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.change();
        EXPECT_EQ(proxy->isShownFrom(c.view), c.shown);
        // Undoes whatever the case changed, so each row tests a single condition whatever the
        // order.
        renderer->setEnabled(true);
        group->setActive(true);
        proxy->enabled = true;
        proxy->setEnabled(true);
    }
}

} // namespace
