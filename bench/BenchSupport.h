#pragma once

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

namespace Solvarin::Bench {

/// Frames a render benchmark runs before its timed loop, on every call: Google Benchmark sizes the
/// iteration count from the first call's loop (and with random interleaving keeps that count for every
/// repetition), so a cold frame there, compiling pipelines, filling frame slots and uploading meshes, would
/// leave one iteration per repetition. Three frames fill the renderer's three frame slots.
constexpr int kWarmUpFrames = 3;

/// Runs `frame` `frames` times, untimed (call it before the `for (auto _ : state)` loop).
template<typename Frame> void warmUp(Frame&& frame, int frames = kWarmUpFrames)
{
    for (int i = 0; i < frames; ++i)
        frame();
}

/// True when CTest's bench_smoke runs the program (SOLVARIN_BENCH_SMOKE set): benchmarks that fix their own
/// minimum time or iteration count take the smallest instead, so the smoke stays a few iterations.
inline bool smokeRun()
{
    static const bool smoke = std::getenv("SOLVARIN_BENCH_SMOKE") != nullptr;
    return smoke;
}

/// A shared pointer to `object` that owns nothing, for handing an object the engine owns to calls that take
/// shared pointers.
template<typename T> std::shared_ptr<T> borrowed(T* object)
{
    return std::shared_ptr<T>(std::shared_ptr<void>(), object);
}

/// Seconds from SOLVARIN_BENCH_RENDER_TIME, or 0 when it is unset or not a positive number. Manual-time
/// render benchmarks take it as their minimum time and warm-up time: their manual time leaves out the waits
/// for the rasterizer, so a flag's half second of it can take minutes of wall time per repetition.
inline double renderTimeBound()
{
    static const double seconds = [] {
        const char* text = std::getenv("SOLVARIN_BENCH_RENDER_TIME");
        const double value = text ? std::strtod(text, nullptr) : 0.0;
        return value > 0.0 ? value : 0.0;
    }();
    return seconds;
}

/// Bounds a registration by `renderTimeBound()` when one is set: `BENCHMARK(f)->Apply(Bench::boundRenderTime)`.
inline void boundRenderTime(benchmark::internal::Benchmark* benchmark)
{
    if (const double seconds = renderTimeBound(); seconds > 0.0)
        benchmark->MinTime(seconds)->MinWarmUpTime(seconds);
}

/// `seconds`, or a millisecond in a smoke run.
inline double minTime(double seconds)
{
    return smokeRun() ? 0.001 : seconds;
}

} // namespace Solvarin::Bench
