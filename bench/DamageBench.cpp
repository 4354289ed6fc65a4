// `Health::applyDamage` on an entity with 8 enabled components whose `OnDamageImpact` reads the record,
// beside a bare function doing the same essential work inside the same `Scene::IterationScope`: copy
// the record into a stored record, raise a counter, lower the health and call `OnDamageImpact` on the
// same components through `Entity::notifyDamageImpact`. A bare loop of the eight calls alone is shown
// for scale.
#include "Gameplay/BallisticImpactContext.h"
#include "Gameplay/Health.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace Solvarin;

namespace {

constexpr int kReaders = 8;

/// Reads the fields a damage reaction looks at.
template<int Kind> class Reader : public Component {
public:
    std::string getTypeName() const override { return "Reader" + std::to_string(Kind); }
    std::type_index getTypeIndex() const override { return std::type_index(typeid(Reader)); }
    uint64_t getFastTypeId() const override { return ComponentFastTypeId<Reader>(); }

    void OnDamageImpact(const BallisticImpactContext& impact) override
    {
        float sum = impact.damage + impact.point.x + impact.direction.z + impact.energy;
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(impact.region);
    }
};

template<int... Kinds> void addReaders(Entity& entity, std::integer_sequence<int, Kinds...>)
{
    (entity.addComponent<Reader<Kinds>>(), ...);
}

/// A scene with one started entity: a health that never dies (its minimum holds) and eight readers.
struct Target {
    Scene scene {"DamageBench"};
    Entity* entity = scene.createEntity("Target");
    Health* health = entity->addComponent<Health>();
    BallisticImpactContext impact;

    Target()
    {
        addReaders(*entity, std::make_integer_sequence<int, kReaders>());
        health->setMinimumHealth(50.0f);
        health->markStarted(true);
        impact.hitEntity = entity;
        impact.hitName = "Target";
        impact.damage = 1.0f;
        impact.region = DamageRegions::Torso;
    }
};

void BM_HealthApplyDamage(benchmark::State& state)
{
    Target t;
    for (auto _ : state)
        benchmark::DoNotOptimize(t.health->applyDamage(t.impact));
    state.counters["revision"] = double(t.health->getDamageRevision());
}
BENCHMARK(BM_HealthApplyDamage);

void BM_BareDamage(benchmark::State& state)
{
    Target t;
    BallisticImpactContext stored;
    uint64_t revision = 0;
    float current = 100.0f;
    for (auto _ : state) {
        Scene::IterationScope scope(t.scene);
        stored = t.impact;
        ++revision;
        current = std::max(current - t.impact.damage, 50.0f);
        t.entity->notifyDamageImpact(stored);
        benchmark::DoNotOptimize(current);
    }
    state.counters["revision"] = double(revision);
}
BENCHMARK(BM_BareDamage);

void BM_BareNotifyLoop(benchmark::State& state)
{
    Target t;
    std::vector<Component*> readers;
    for (const auto& c : t.entity->getComponents())
        if (c->getTypeName().rfind("Reader", 0) == 0)
            readers.push_back(c.get());
    for (auto _ : state)
        for (Component* c : readers)
            c->OnDamageImpact(t.impact);
}
BENCHMARK(BM_BareNotifyLoop);

} // namespace

BENCHMARK_MAIN();
