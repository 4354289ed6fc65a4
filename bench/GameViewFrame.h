#pragma once

// Helpers for benchmarks that time the engine's whole game-view frame: the wait for its GPU work and the
// counters of where the frame went.
#include "Rendering/Frame/FrameDriver.h"
#include "Rendering/GPU/CommandBuffer.h"
#include "Rendering/Renderer.h"
#include "Rendering/RendererFrameState.h"
#include "Runtime/Engine.h"

#include <benchmark/benchmark.h>

namespace Solvarin::Bench {

/// Waits until the engine's renderer has no command buffer in flight.
inline void waitForEngineFrames()
{
    Renderer* renderer = Engine::getInstance().getRenderer();
    for (uint32_t slot = 0; slot < Renderer::kFrameSlots; ++slot) {
        if (GPU::CommandBuffer* inFlight = renderer->frameDriver().getInFlightCommandBuffer(slot))
            inFlight->waitUntilCompleted();
    }
}

/// The last timed frame's GPU passes as counters. llvmpipe runs queued work at its flushes, so untimed work
/// lands in whichever timed pass it is flushed with.
inline void reportGpuPasses(benchmark::State& state)
{
    const FrameStatistics& statistics
        = Engine::getInstance().getRenderer()->frameDriver().getFrameStatistics();
    state.counters["gpu_ms"] = statistics.gpuFrameTimeMs;
    state.counters["shadow_ms"] = statistics.shadowPassMs;
    state.counters["prepass_ms"] = statistics.prepassMs;
    state.counters["main_ms"] = statistics.mainScenePassMs;
    state.counters["ao_ms"] = statistics.ambientOcclusionMs;
    state.counters["reflections_ms"] = statistics.reflectionsMs;
    state.counters["volumes_ms"] = statistics.volumesMs;
    state.counters["bloom_ms"] = statistics.bloomMs;
    state.counters["composite_ms"] = statistics.finalCompositeMs;
}

} // namespace Solvarin::Bench
