// The editor host's frame against the engine's own frame, and a synchronous perform against a bare
// hand-off. A host frame is `tick` (pending input, update, render on the engine queue) waited for to its
// end; the direct frame calls `Engine::update` and `render` on the benchmark's thread, which is then the
// only one touching the engine. Both render a game view of 1,000 cubes on the crate series' grid at
// 256 x 144.
// The round trip runs an empty block through `performSync`; the bare hand-off posts an empty job to a
// worker thread under a mutex and waits on a condition variable until the worker marks it done.
#include "CrateGridLayout.h"
#include "Host/AppleEngineHost.h"
#include "Rendering/Targets/RenderSurfaceLayer.h"
#include "Runtime/Engine.h"
#include "Scene/Scene.h"
#include "Scene/SceneManager.h"
#include "Serialization/SceneCommands.h"

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

using namespace Solvarin;

namespace {

constexpr float kFrame = 1.0f / 60.0f;
constexpr int kEntities = 1000;

// Starts the engine through the host once and fills its default scene; the game view shows it.
bool sharedScene()
{
    static const bool ready = [] {
        AppleEngineHost& host = AppleEngineHost::shared();
        std::fflush(stdout);
        if (!host.initialize())
            return false;
        static auto layer = std::make_shared<RenderSurfaceLayer>();
        host.performSync([] {
            Scene* scene = SceneManager::getInstance().getActiveScene();
            BenchLayout::fillCrateGrid(scene, kEntities);
        });
        host.setViewMode(1);
        host.setGameMetalLayer(layer);
        host.resizeGameWithWidth(256, 144);
        host.setGamePresentationFrameRate(0); // unpaced: the frames measure work, not the 60 Hz budget
        for (int i = 0; i < 10; ++i) {
            while (!host.tick(kFrame))
                std::this_thread::yield();
            host.performSync([] {});
        }
        return true;
    }();
    return ready;
}

void BM_HostFrame(benchmark::State& state)
{
    if (!sharedScene()) {
        state.SkipWithError("the engine cannot start");
        return;
    }
    AppleEngineHost& host = AppleEngineHost::shared();
    for (auto _ : state) {
        while (!host.tick(kFrame))
            std::this_thread::yield();
        host.performSync([] {}); // the frame block has ended
    }
}
BENCHMARK(BM_HostFrame)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_DirectEngineFrame(benchmark::State& state)
{
    if (!sharedScene()) {
        state.SkipWithError("the engine cannot start");
        return;
    }
    Engine& engine = Engine::getInstance();
    for (auto _ : state) {
        engine.update(kFrame);
        engine.render();
    }
}
BENCHMARK(BM_DirectEngineFrame)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_PerformSyncRoundTrip(benchmark::State& state)
{
    AppleEngineHost host(nullptr);
    int counter = 0;
    for (auto _ : state)
        host.performSync([&] { ++counter; });
    benchmark::DoNotOptimize(counter);
}
BENCHMARK(BM_PerformSyncRoundTrip)->UseRealTime();

/// One worker thread that runs one posted job at a time.
class BareHandOff {
public:
    BareHandOff()
        : m_worker([this] { run(); })
    {
    }
    ~BareHandOff()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_one();
        m_worker.join();
    }
    void call(const std::function<void()>& job)
    {
        std::unique_lock lock(m_mutex);
        m_job = &job;
        m_done = false;
        m_wake.notify_one();
        m_finished.wait(lock, [this] { return m_done; });
    }

private:
    void run()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_stop || m_job; });
            if (m_stop)
                return;
            const std::function<void()>* job = m_job;
            m_job = nullptr;
            lock.unlock();
            (*job)();
            lock.lock();
            m_done = true;
            m_finished.notify_one();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_finished;
    const std::function<void()>* m_job = nullptr;
    bool m_done = false;
    bool m_stop = false;
    std::thread m_worker;
};

void BM_BareMutexHandOff(benchmark::State& state)
{
    BareHandOff handOff;
    int counter = 0;
    for (auto _ : state)
        handOff.call([&] { ++counter; });
    benchmark::DoNotOptimize(counter);
}
BENCHMARK(BM_BareMutexHandOff)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
