// The editor history's costs beside the bare work it wraps: undo and redo of
// 1,000 transform transactions against setting the same local transforms
// directly, and a scene transaction on a 10,000-entity scene against two bare
// scene serializations and one text comparison.
#include "Runtime/Engine.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/SceneManager.h"
#include "Scene/SelectionSystem.h"
#include "Scene/Transform.h"
#include "Serialization/SceneSerializer.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

using namespace Solvarin;

namespace {

// Also the number of entities in the two transform benchmarks, since each entity is moved exactly
// once.
constexpr int kTransactions = 1000;
constexpr int kSceneEntities = 10000;

// The local values of a transform, held by value, so a stored pose does not change when the
// transform moves on.
struct Pose {
    Math::Vector3 position;
    Math::Quaternion rotation;
    Math::Vector3 scale;
};

Pose poseOf(const Transform& t)
{
    return {t.getLocalPosition(), t.getLocalRotation(), t.getLocalScale()};
}

void setPose(Transform& t, const Pose& pose)
{
    t.setLocalPosition(pose.position);
    t.setLocalRotation(pose.rotation);
    t.setLocalScale(pose.scale);
}

/// Fresh active scene with `count` entities; the old scenes are destroyed.
Scene* freshScene(int count, std::vector<Entity*>& entities)
{
    SceneManager& manager = SceneManager::getInstance();
    // Ends the life of all entities from earlier benchmarks. The selection and the caller's list
    // may still refer to them, which is why both are emptied before new entities are made.
    manager.destroyAllScenes();
    Scene* scene = manager.createScene("Bench");
    manager.setActiveScene(scene);
    SelectionSystem::s_selectedEntities.clear();
    entities.clear();
    for (int i = 0; i < count; ++i) {
        Entity* e = scene->createEntity("Entity " + std::to_string(i));
        Transform* t = e->getTransform();
        // Multiples of ten stay at the top level; any other entity hangs under number i / 10,
        // which is smaller than `i` and so already in the list. Entity 257 hangs under 25, that
        // under 2, and that under 0.
        if (i > 0 && i % 10 != 0)
            t->setParent(entities[static_cast<size_t>(i / 10)]->getTransform(), false);
        // Set after the parenting, so the local values come out the same whatever `setParent` did
        // to them.
        t->setLocalPosition({i * 0.1f, i * 0.25f, -i * 0.5f});
        t->setLocalEulerAngles({0.1f * (i % 7), 0.2f * (i % 5), 0.0f});
        entities.push_back(e);
    }
    return scene;
}

/// One recorded move per entity (distinct entities, so nothing merges).
void recordMoves(Engine& engine, const std::vector<Entity*>& entities)
{
    // Clears earlier entries, so that the undo steps that follow meet only the moves recorded
    // here.
    engine.resetEditorHistory();
    for (Entity* e : entities) {
        // Begin has to come before the first change and commit after the last, so that the
        // transaction spans the old and the new pose.
        engine.beginEditorTransformTransaction(e, "Transform");
        Transform* t = e->getTransform();
        t->setLocalPosition(t->getLocalPosition() + Math::Vector3 {1.0f, 0.0f, 0.0f});
        t->setLocalScale({2.0f, 2.0f, 2.0f});
        engine.commitEditorTransformTransaction(e);
    }
}

void BM_UndoRedoTransforms(benchmark::State& state)
{
    Engine& engine = Engine::getInstance();
    std::vector<Entity*> entities;
    freshScene(kTransactions, entities);
    recordMoves(engine, entities);
    for (auto _ : state) {
        // A thousand undos and then a thousand redos bring the scene back to its moved state, so
        // every iteration starts from the same point.
        for (int i = 0; i < kTransactions; ++i)
            benchmark::DoNotOptimize(engine.undoEditorAction());
        for (int i = 0; i < kTransactions; ++i)
            benchmark::DoNotOptimize(engine.redoEditorAction());
    }
    // Each iteration counts 2,000 items, an undo and a redo per transaction, the same as in the
    // direct benchmark, so the item rates can be compared.
    state.SetItemsProcessed(state.iterations() * 2 * kTransactions);
    // The recorded moves belong to entities that the next `freshScene` destroys, so the history is
    // emptied while they still exist.
    engine.resetEditorHistory();
}

void BM_SetTransformsDirectly(benchmark::State& state)
{
    std::vector<Entity*> entities;
    freshScene(kTransactions, entities);
    std::vector<Pose> before, after;
    // Both poses are worked out before timing, with the same move and scale as in `recordMoves`.
    // The loop is left with nothing but the setters.
    for (Entity* e : entities) {
        before.push_back(poseOf(*e->getTransform()));
        Pose moved = before.back();
        moved.position = moved.position + Math::Vector3 {1.0f, 0.0f, 0.0f};
        moved.scale = {2.0f, 2.0f, 2.0f};
        after.push_back(moved);
    }
    for (auto _ : state) {
        // Undo walks from the newest entry back, redo forward again.
        for (size_t i = entities.size(); i-- > 0;)
            setPose(*entities[i]->getTransform(), before[i]);
        for (size_t i = 0; i < entities.size(); ++i)
            setPose(*entities[i]->getTransform(), after[i]);
        // Makes the compiler treat the written transforms as read, so the stores cannot be
        // dropped.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 2 * kTransactions);
}

void BM_SceneTransaction(benchmark::State& state)
{
    Engine& engine = Engine::getInstance();
    std::vector<Entity*> entities;
    freshScene(kSceneEntities, entities);
    engine.resetEditorHistory();
    for (auto _ : state) {
        // Nothing is edited between begin and commit, so the scene is the same at both ends, just
        // as the two texts are in the bare benchmark.
        engine.beginEditorSceneTransaction("Edit");
        benchmark::DoNotOptimize(engine.commitEditorSceneTransaction());
    }
}

void BM_TwoSerializationsAndCompare(benchmark::State& state)
{
    std::vector<Entity*> entities;
    Scene* scene = freshScene(kSceneEntities, entities);
    for (auto _ : state) {
        const std::string before = SceneSerializer::SerializeScene(scene, true);
        const std::string after = SceneSerializer::SerializeScene(scene, true);
        // The scene does not change between the two calls, so the comparison has no early
        // difference to stop at and runs through the whole text.
        benchmark::DoNotOptimize(before == after);
    }
}

// Both sides alternate inside one loop so that load on a shared machine falls
// on both alike; "ratio" is the transaction's time over the bare work's.
void BM_SceneTransactionRatio(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    Engine& engine = Engine::getInstance();
    std::vector<Entity*> entities;
    Scene* scene = freshScene(kSceneEntities, entities);
    engine.resetEditorHistory();
    // The braces matter: without them the durations would start with indeterminate values.
    Clock::duration transaction {}, bare {};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        engine.beginEditorSceneTransaction("Edit");
        benchmark::DoNotOptimize(engine.commitEditorSceneTransaction());
        // Ends the transaction's share and starts the bare work's, so no time falls between the
        // two. The benchmark's own reported time covers both.
        const auto t1 = Clock::now();
        const std::string before = SceneSerializer::SerializeScene(scene, true);
        const std::string after = SceneSerializer::SerializeScene(scene, true);
        benchmark::DoNotOptimize(before == after);
        const auto t2 = Clock::now();
        transaction += t1 - t0;
        bare += t2 - t1;
    }
    // Divides the summed times rather than averaging a ratio per iteration: 30 ms against 20 ms
    // gives 1.5. The lower bound keeps the divisor above zero.
    state.counters["ratio"] = std::chrono::duration<double>(transaction).count()
        / std::max(std::chrono::duration<double>(bare).count(), 1e-12);
}

} // namespace

BENCHMARK(BM_UndoRedoTransforms)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SetTransformsDirectly)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SceneTransaction)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TwoSerializationsAndCompare)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SceneTransactionRatio)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
