// "Solvarin.HUDHints" `publishHint` plus `readHudHint` through the registry's table, beside copying the
// same title and text into a zero-filled `SVHUDHint` and copying that record out.
#include "Modules/Host/ModuleHost.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"

#include <benchmark/benchmark.h>

#include <cstring>

using namespace Solvarin;

namespace {

constexpr const char* kTitle = "Cellar door";
constexpr const char* kText = "The door is locked. A key might be somewhere in the house.";

void BM_PublishAndReadHint(benchmark::State& state)
{
    // Declared first so that it is destroyed last, after the scene and the calls made on it.
    ModuleHost::ExecutionScope scope;
    Scene scene("HudHintBench");
    const uint64_t owner = handleFor(scene.createEntity("Owner"));
    const auto& hints = *static_cast<const SVHUDHintsService*>(ModuleHost::queryService("Solvarin.HUDHints", 2));
    SVHUDHint out;
    for (auto _ : state) {
        benchmark::DoNotOptimize(hints.publishHint(owner, kTitle, kText, 5.0f));
        benchmark::DoNotOptimize(hints.readHudHint(owner, &out));
        benchmark::ClobberMemory();
    }
    // Runs after the timed loop and while `scene` is still alive, as the local is destroyed only
    // on return.
    ModuleHost::forgetScene(&scene);
}
BENCHMARK(BM_PublishAndReadHint);

void BM_BareHintCopy(benchmark::State& state)
{
    SVHUDHint out;
    uint64_t revision = 0;
    for (auto _ : state) {
        // The zero fill supplies the terminators: the copies below take `strlen` bytes without the
        // null, so after the 11 bytes of "Cellar door" `title[11]` is still 0.
        SVHUDHint hint {};
        hint.revision = ++revision;
        std::memcpy(hint.title, kTitle, std::strlen(kTitle));
        std::memcpy(hint.text, kText, std::strlen(kText));
        // Letting the address escape makes the filled record observable, so the copy into `out`
        // can't be folded away.
        benchmark::DoNotOptimize(&hint);
        out = hint;
        benchmark::DoNotOptimize(&out);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_BareHintCopy);

} // namespace

BENCHMARK_MAIN();
