/*
 * Checks that a component view gives its pointer only while the viewed component is alive, going
 * by a lifetime token from the component and not by the pointer itself. One test ends a viewed
 * health in three ways, the other assigns and clears views by hand.
 */
#include "Gameplay/Shared/ComponentView.h"
#include "Gameplay/Creatures/EnemyController.h"
#include "Gameplay/Damage/Health.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace Solvarin;

namespace {

// A health that hands out no token: a view cannot tell when it goes, so it reads as empty.
class TokenlessHealth : public Health {
public:
    Lifetime viewLifetime() const override { return {}; }
};

} // namespace

TEST(ComponentView, EnemyHealthViewEmptiesWhenItsHealthGoes)
{
    // `end` finishes the health's life; each case gets a new scene, so none sees the others'
    // removals.
    struct Case {
        const char* what;
        std::function<void(Scene&, Entity*, Health*)> end;
    };
    const Case cases[] = {
        {"health removed", [](Scene&, Entity* e, Health* h) { e->removeComponent(h); }},
        {"removal requested and flushed",
            [](Scene& scene, Entity* e, Health* h) {
                // The removal is requested while an iteration is open and carried out when this
                // scope closes, before the view is read again.
                Scene::IterationScope iteration(scene);
                ASSERT_TRUE(scene.requestRemoveComponent(e, h));
            }},
        {"entity destroyed", [](Scene& scene, Entity* e, Health*) { scene.destroyEntity(e); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scene scene("View");
        // The enemy lives on a different entity from the health, so it and its view survive the
        // destruction of "Body".
        Entity* creature = scene.createEntity("Creature");
        Entity* body = scene.createEntity("Body");
        Health* health = body->addComponent<Health>();
        auto* enemy = creature->addComponent<EnemyController>();
        enemy->health = health;
        ASSERT_EQ(enemy->health.get(), health);
        EXPECT_TRUE(enemy->health);
        c.end(scene, body, health);
        // Read through the token only: the freed health is never touched.
        EXPECT_EQ(enemy->health.get(), nullptr);
        EXPECT_FALSE(enemy->health);
    }
}

TEST(ComponentView, EmptyForNullAndForATokenNotOwned)
{
    EXPECT_EQ(ComponentView<Health>().get(), nullptr);
    Health health;
    ComponentView<Health> view(&health);
    EXPECT_EQ(view.get(), &health);
    view = nullptr;
    EXPECT_EQ(view.get(), nullptr);
    TokenlessHealth tokenless;
    view = &tokenless;
    // The object is alive, but without a token its view has to read as empty.
    EXPECT_EQ(view.get(), nullptr);
    view = &health;
    ASSERT_EQ(view.get(), &health);
    view.reset();
    EXPECT_EQ(view.get(), nullptr);
}
