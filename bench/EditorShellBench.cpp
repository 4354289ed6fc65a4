/*
 * Times BuildOutput::errorsOnly on a fixed block of build log text, beside a hand-written line
 * filter that sets the floor. Both benchmarks read the same static string, built on first use
 * before timing starts. Both also report bytes processed, so they can be compared by throughput as
 * well as by time.
 */
#include "UI/Build/BuildOutput.h"

#include <benchmark/benchmark.h>

#include <string>
#include <string_view>
#include <vector>

using namespace Solvarin;

namespace {

/// 256,000 bytes of build output: mostly compiler progress, a warning or error every few lines.
const std::string& buildOutput()
{
    static const std::string text = [] {
        const char* lines[] = {"[ 42%] Building CXX object Engine/CMakeFiles/SolvarinRuntime.dir/Scene/Entity.cpp.o",
            "Compiling Gameplay/PlayerController.swift", "warning: unused variable 'speed' [-Wunused-variable]",
            "[ 43%] Linking CXX static library libSolvarinGame.a", "ERROR: missing asset Textures/Rock.png",
            "Copying Resources/GameData/Project.sproj", "Build step FAILED: codesign"};
        std::string out;
        for (size_t i = 0; out.size() < 256000; ++i)
            (out += lines[i % 7]) += '\n';
        // The loop stops at the first whole line that reaches the limit, and this cuts the excess,
        // so the last line may be partial and lack its line feed.
        out.resize(256000);
        return out;
    }();
    return text;
}

void BM_ErrorsOnlyFilter(benchmark::State& state)
{
    const std::string& output = buildOutput();
    for (auto _ : state)
        benchmark::DoNotOptimize(BuildOutput::errorsOnly(output));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(output.size()));
}
BENCHMARK(BM_ErrorsOnlyFilter);

/// The floor: a bare split at line feeds with three case-sensitive substring tests per line.
void BM_BareSplitThreeTests(benchmark::State& state)
{
    const std::string& output = buildOutput();
    for (auto _ : state) {
        std::string kept;
        std::string_view rest(output);
        while (!rest.empty()) {
            const size_t end = rest.find('\n');
            // On a last line without a line feed `end` is npos, and substr then takes all that
            // remains.
            const std::string_view line = rest.substr(0, end);
            // Of the seven sample lines only the "warning:" one passes here, since "ERROR" and
            // "FAILED" are in capitals.
            if (line.find("error") != std::string_view::npos || line.find("warning") != std::string_view::npos
                || line.find("failed") != std::string_view::npos)
                (kept += line) += '\n';
            // A line feed at the very end leaves an empty view, which ends the loop without an
            // extra empty line.
            rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        }
        benchmark::DoNotOptimize(kept);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(output.size()));
}
BENCHMARK(BM_BareSplitThreeTests);

} // namespace

BENCHMARK_MAIN();
