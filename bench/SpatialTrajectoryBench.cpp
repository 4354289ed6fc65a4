// A 10,001-frame, 24-body trajectory read into typed frames by the workbench's reader beside a bare read and
// nlohmann-json parse of the same file.
#include "Spatial/Runs/SpatialTrajectory.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

using namespace Solvarin;
namespace fs = std::filesystem;

namespace {

// The first call writes the file and later calls return the same path, so both benchmarks read
// identical bytes. Each calls it ahead of its timed loop, which keeps generating the JSON out of
// the measurements.
fs::path benchFile()
{
    static const fs::path file = [] {
        const fs::path folder = fs::temp_directory_path() / ("solvarin-trajectory-bench-" + std::to_string(::getpid()));
        // An atexit handler must be a plain function, so this lambda captures nothing and rebuilds
        // the folder's path from the process id; the name must match the one above. The error_code
        // overload reports a failed removal without throwing during exit.
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(fs::temp_directory_path() / ("solvarin-trajectory-bench-" + std::to_string(::getpid())), ec);
        });
        fs::create_directories(folder);
        nlohmann::json frames = nlohmann::json::array();
        for (int tick = 0; tick < 10001; ++tick) {
            nlohmann::json entities = nlohmann::json::array();
            for (int id = 1; id <= 24; ++id) {
                // Time in seconds at 60 ticks each: tick 10000 gives about 166.67, so body 24 ends
                // at x = 2.4 + 166.67 = 169.07. Thirds and sevenths mostly have no short decimal
                // form, so the reader and the parser both face long numbers.
                const double t = tick / 60.0;
                entities.push_back({{"id", id}, {"position", {0.1 * id + t, 0.25, -0.05 * id * t}},
                    {"rotation", {0.0, 0.0, 0.0, 1.0}}, {"velocity", {1.0 / 3.0, 0.0, -t / 7.0}}});
            }
            frames.push_back({{"tick", tick}, {"hash", "00ff00ff00ff00ff"}, {"reward", tick == 10000 ? 1.0 : 0.0},
                {"done", tick == 10000}, {"entities", std::move(entities)}});
        }
        const nlohmann::json document = {{"controller", "reference"}, {"seed", "7"}, {"success", true},
            {"frames", std::move(frames)}, {"actions", nlohmann::json::array()}};
        const fs::path path = folder / "trajectory-reference-7.json";
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before its path is handed out.
        std::ofstream(path, std::ios::binary) << document.dump();
        return path;
    }();
    return file;
}

void BM_TrajectoryRead(benchmark::State& state)
{
    const fs::path file = benchFile();
    for (auto _ : state) {
        auto read = SpatialTrajectoryFile::read(file);
        // The count must match the loop that writes ticks 0 to 10000. SkipWithError does not leave
        // the loop body, so the line below still runs once.
        if (!read || read->frames.size() != 10001)
            state.SkipWithError("trajectory not read");
        benchmark::DoNotOptimize(read);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fs::file_size(file)));
}
BENCHMARK(BM_TrajectoryRead)->Unit(benchmark::kMillisecond);

// The floor: the same file read whole and parsed into a JSON document, nothing decoded.
void BM_TrajectoryBareParse(benchmark::State& state)
{
    const fs::path file = benchFile();
    for (auto _ : state) {
        std::ifstream in(file, std::ios::binary);
        // The extra parentheses around the first iterator stop this from being parsed as a
        // function declaration.
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        nlohmann::json document = nlohmann::json::parse(bytes);
        benchmark::DoNotOptimize(document);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fs::file_size(file)));
}
BENCHMARK(BM_TrajectoryBareParse)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
