// "Solvarin.WorldInteractions" `rateInteraction` over 1,000 module interactables through the registry's table,
// beside doing per interactable what it must do at least: `ModuleHost::resolve` of owner, target and the
// interactable's entity, finding the component by instance id, and one guarded call of its describe callback
// through the `ModuleCall` trampoline (record zeroed before, flags checked after).
#include "Modules/Components/GameComponent.h"
#include "Modules/Components/GameComponentType.h"
#include "Modules/Host/ModuleCall.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/Host/ModuleLibrary.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace Solvarin;

namespace {

constexpr int kInteractables = 1000;

struct BenchLever {
    float priority = 1.0f;
};

// Paired with `destroyLever`: what `new` makes here must be released by the `delete` there.
void* createLever(const void*, uint64_t) { return new BenchLever(); }
void destroyLever(void* instance) { delete static_cast<BenchLever*>(instance); }
// The baseline takes 0 as success and discards the describe answer on anything else.
int pollLever(void*) { return 0; }

// Available and manual, with a prompt, as a lever describes itself.
int describeLever(void* instance, const SVInteractionContext*, SVInteractionInfo* out)
{
    // Sets the two low bits, which the baseline tests with `& 3u`.
    out->flags = 3;
    out->priority = static_cast<BenchLever*>(instance)->priority;
    // Five bytes: the four letters and the terminating null.
    std::memcpy(out->prompt, "Pull", 5);
    return 1;
}

int executeLever(void*, const SVInteractionContext*, SVInteractionResult* out)
{
    out->kind = 0;
    return 1;
}

// An actor and 1,000 started lever components, each on its own entity, in a scene bound to the host.
struct LeverScene {
    // Members are destroyed in reverse order, so the scene and its components go before `type`,
    // and the scope goes last.
    ModuleHost::ExecutionScope scope;
    std::shared_ptr<GameComponentType> type = std::make_shared<GameComponentType>();
    Scene scene {"InteractionRatingBench"};
    uint64_t owner = 0;
    std::vector<SVComponentHandle> levers;

    LeverScene()
    {
        type->typeId = "Bench.Lever";
        type->name = "Lever";
        type->moduleId = "Bench";
        type->library = std::make_shared<ModuleLibrary>(nullptr, "Bench", "");
        SVComponentDescriptor& d = type->descriptor;
        d.size = sizeof(SVComponentDescriptor);
        d.schemaVersion = 1;
        d.id = "Bench.Lever";
        d.name = "Lever";
        d.create = &createLever;
        d.destroy = &destroyLever;
        d.poll = &pollLever;
        // Both callbacks are stored as the generic `SVModuleFn`, so a caller must cast them back
        // to their exact signature, as the baseline does with `DescribeFn`.
        type->interaction = {sizeof(SVInteractionCapability), 0, nullptr,
            reinterpret_cast<SVModuleFn>(&describeLever), reinterpret_cast<SVModuleFn>(&executeLever)};
        // The scene is bound before handles are taken from its entities.
        ModuleHost::bindScene(&scene);
        owner = ModuleHost::handle(scene.createEntity("Actor"));
        for (int i = 0; i < kInteractables; ++i) {
            Entity* e = scene.createEntity("Lever" + std::to_string(i));
            // The levers stand in a line, the last at x = 999 with the actor never moved, yet the
            // count check in `BM_RateInteractions` requires even that one to be rated.
            e->getTransform()->setLocalPosition({float(i), 0.0f, 0.0f});
            Component* c = e->attachComponent(std::make_unique<GameComponent>(type, e));
            // A lever is named by its entity's handle plus the component's instance id, the pair
            // the baseline searches by.
            levers.push_back({ModuleHost::handle(e), c->getInstanceId()});
        }
        // Called once all the levers are attached, so that one call starts them together.
        scene.OnStart();
    }
    // The destructor body runs before any member is destroyed, so the scene and the scope are both
    // still alive here.
    ~LeverScene() { ModuleHost::forgetScene(&scene); }

    SVInteractionContext context(const SVComponentHandle& lever) const
    {
        // Value-initialised, so fields not set below are zero.
        SVInteractionContext c {};
        c.size = sizeof c;
        c.actor = owner;
        c.target = lever.entity;
        return c;
    }
};

void BM_RateInteractions(benchmark::State& state)
{
    LeverScene world;
    const auto& interactions = *static_cast<const SVWorldInteractionsService*>(
        ModuleHost::queryService("Solvarin.WorldInteractions", 1));
    int64_t rated = 0;
    for (auto _ : state) {
        for (const SVComponentHandle& lever : world.levers) {
            const SVInteractionContext context = world.context(lever);
            SVWorldInteractionRating rating;
            // Adds up the return values, so each lever must yield 1 for the check after the loop
            // to hold: 50 iterations must give 50,000.
            rated += interactions.rateInteraction(
                world.owner, lever, &context, SV_WORLD_INTERACTION_KIND_MANUAL, &rating);
        }
    }
    benchmark::DoNotOptimize(rated);
    if (rated != int64_t(state.iterations()) * kInteractables)
        state.SkipWithError("an interactable was not rated");
}
BENCHMARK(BM_RateInteractions)->Unit(benchmark::kMicrosecond);

void BM_RateInteractionsBaseline(benchmark::State& state)
{
    LeverScene world;
    using DescribeFn = int (*)(void*, const SVInteractionContext*, SVInteractionInfo*);
    const auto describe = reinterpret_cast<DescribeFn>(world.type->interaction.describe);
    int64_t rated = 0;
    for (auto _ : state) {
        for (const SVComponentHandle& lever : world.levers) {
            const SVInteractionContext context = world.context(lever);
            // Resolved again for each lever although the owner never changes, since one rating
            // call has to do the same for the handle it is given.
            Entity* owner = ModuleHost::resolve(world.owner);
            Entity* target = ModuleHost::resolve(context.target);
            Entity* entity = ModuleHost::resolve(lever.entity);
            GameComponent* found = nullptr;
            for (const auto& candidate : entity->getComponents()) {
                // The id is compared before the cast, so `static_cast` is applied only to the
                // component recorded for this lever, which is a `GameComponent`.
                if (candidate->getInstanceId() == lever.component) {
                    found = static_cast<GameComponent*>(candidate.get());
                    break;
                }
            }
            SVInteractionInfo info;
            // Cleared for each lever, so flags left by the previous one can't pass the test below.
            std::memset(&info, 0, sizeof info);
            // Starts at 0, so a lever counts as failed unless the guarded call sets an answer.
            int answer = 0;
            void* instance = found->moduleInstance();
            Modules::Host::component(world.type->library.get(), world.type->typeId.c_str(), [&] {
                answer = describe(instance, &context, &info);
                // The poll runs inside the same guarded call, straight after describe, and a
                // nonzero result turns the answer into 0.
                answer = world.type->descriptor.poll(instance) == 0 ? answer : 0;
            });
            // The condition adds 1 or 0, and testing `owner` and `target` here puts their lookups
            // to use.
            rated += owner && target && answer == 1 && (info.flags & 3u) == 3u;
        }
    }
    benchmark::DoNotOptimize(rated);
    if (rated != int64_t(state.iterations()) * kInteractables)
        state.SkipWithError("an interactable was not described");
}
BENCHMARK(BM_RateInteractionsBaseline)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
