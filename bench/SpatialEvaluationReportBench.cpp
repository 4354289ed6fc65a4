// The readers of the model evaluations' reports beside a bare parse of the same file: an instruction
// evaluation report of just under 4 MiB (three models, paired trials with inspections and probes, route
// closure comparisons with timelines) and a visual-memory report of the same size.
#include "Spatial/Runs/SpatialInstructionEvaluation.h"
#include "Spatial/Runs/SpatialVisualMemoryArchive.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

using namespace Solvarin;
using Json = nlohmann::json;
namespace fs = std::filesystem;

namespace {

// Builds two large JSON reports, writes them to a temporary folder and times a report reader
// against a plain nlohmann parse of the same file. Each text is grown element by element towards
// the size here, 4194304 - 65536 = 4128768 bytes, which leaves 64 KiB below 4 MiB. The folder and
// its byte count sit in function-local statics, so the first benchmark that asks for a report pays
// for building it before its timed loop begins, and later calls reuse it. The readers are handed
// the folder, while the bare parse opens report.json inside it.
constexpr size_t kEvalBenchTarget = 4194304 - 4096 * 16;

// The process id in the name keeps two runs at the same time out of each other's files. This gives
// a path without creating it; evalBenchWrite makes the directories.
fs::path evalBenchRoot()
{
    static const fs::path root = [] {
        const fs::path base = fs::temp_directory_path() / ("solvarin-eval-bench-" + std::to_string(::getpid()));
        // The handler is registered while root is still being initialised, so at exit it runs
        // after root has been destroyed. It therefore works the path out again instead of using
        // root, and a handler for atexit could not capture base in any case. The error_code
        // overload keeps a failed removal from throwing during exit.
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(fs::temp_directory_path() / ("solvarin-eval-bench-" + std::to_string(::getpid())), ec);
        });
        return base;
    }();
    return root;
}

// Success and termination reason are both taken from i % 3, so they agree: trial 3 succeeds with
// reached_target, trial 4 fails with time_limit. The inspection tick runs from 60 to 659 and then
// repeats.
Json evalBenchTrial(int i, const char* side)
{
    return {{"instruction", std::string("Push the crate ") + side}, {"success", i % 3 == 0},
        {"termination", {{"reason", i % 3 ? "time_limit" : "reached_target"}}},
        {"replay", "replays/m/case-" + std::to_string(i) + "-" + side + ".json"},
        {"inspection", {{"status", "first_divergence"}, {"tick", 60 + i % 600},
                           {"image", "frames/m/case-" + std::to_string(i) + "/000060.png"},
                           {"chosen_action", "impulse 0.500 0.000 0.000"}, {"reference", {{"kind", "physics"}}},
                           {"probe", {{"start", {{"goal_center_distance_m", 1.25}}}, {"horizon_tick", 90},
                                         {"branches", {{"candidate", {{"end", {{"goal_center_distance_m", 0.5}}}}},
                                                          {"baseline", {{"end", {{"goal_center_distance_m", 0.75}}}}}}}}}}}};
}

/// Grows `list` with `make(i)` until the whole document (from `wrap`) is just under 4 MiB. The document's
/// compact size is followed element by element (its text and, after the first, a comma) and the document is
/// written once, at the last step under the aim; writing it at every step cost the smoke run seconds.
template <typename Make, typename Wrap>
std::string evalBenchGrow(Make make, Wrap wrap)
{
    // Starting from an explicit array matters: a default Json is null and would be written as
    // null, so the brackets would be missing from the starting size.
    Json list = Json::array();
    // The size of the wrapper around an empty list already includes the two brackets. The sum
    // holds only if wrap writes the same text around the list on both calls, so it must not depend
    // on the number of elements.
    size_t bytes = wrap(list).dump().size();
    size_t kept = 0, keptBytes = bytes;
    for (int i = 0;; ++i) {
        Json element = make(i);
        // Measured before the push, because the move empties the element and list.empty() has to
        // describe the list without it. Elements of 100 and 120 bytes add 100 and then 121.
        bytes += element.dump().size() + (list.empty() ? 0 : 1);
        list.push_back(std::move(element));
        // The size is compared at i = 0, 64, 128 and so on, so the number of elements kept is one
        // more than a multiple of 64, for example 65 or 129.
        if (i % 64 == 0) {
            if (bytes > kEvalBenchTarget)
                break;
            // Remembers the last checkpoint that was still within the aim. When a later checkpoint
            // is over it, the loop ends without updating these two, and they say where to cut back
            // to.
            kept = list.size();
            keptBytes = bytes;
        }
    }
    // Drops the elements added since the last good checkpoint, so that the text matches keptBytes.
    list.erase(list.begin() + std::ptrdiff_t(kept), list.end());
    const std::string text = wrap(list).dump();
    if (text.size() != keptBytes) {
        std::fprintf(stderr, "[SpatialEvaluationReportBench] a report of %zu bytes was followed as %zu\n",
            text.size(), keptBytes);
        // A difference means the byte count above no longer models what dump writes, so the report
        // could miss its intended size. The run ends here rather than timing a file of another
        // size.
        std::exit(1);
    }
    return text;
}

std::string evalBenchInstructionText()
{
    const Json summary = {{"pairs", 8}, {"trials", 16}, {"trials_reached", 5}, {"both_reached", 2},
        {"both_reached_with_action_change", 1}, {"execution_errors", 0}};
    return evalBenchGrow(
        [](int i) {
            // One outcome with two trials is copied under three model names, so a pair carries six
            // trials with their inspections.
            const Json outcome = {{"trials", {{"a", evalBenchTrial(i, "a")}, {"b", evalBenchTrial(i, "b")}}},
                {"first_action_change", {{"tick", 84}, {"a", {{"action", "left"}}}, {"b", {{"action", "right"}}}}}};
            return Json {{"case", "layout-" + std::to_string(i % 4)}, {"seed", i},
                {"models", {{"openai-1", outcome}, {"custom-2", outcome}, {"gemini-3", outcome}}}};
        },
        [&](const Json& pairs) {
            // This half of the document does not grow. It is built anew at each call of the
            // wrapper, which evalBenchGrow makes twice: once to measure and once to write.
            const Json variant = {{"success", true}, {"replay", "replays/o.json"}, {"ticks", 300},
                {"observation", {{"image", "frames/o.png"}, {"action", "left"}}}};
            Json timeline = Json::array();
            // Gives 24 points at ticks 60, 84 and on to 612. With the 12 comparisons below that
            // share this timeline, the fixed part holds 288 points.
            for (int t = 0; t < 24; ++t)
                timeline.push_back({{"tick", 60 + 24 * t}, {"open", {{"image", "frames/t.png"}}},
                    {"closed", {{"image", "frames/u.png"}, {"action", "wait"}}}});
            Json adaptation = Json::array();
            for (int a = 0; a < 12; ++a)
                adaptation.push_back({{"model", "openai-1"}, {"side", "left"}, {"seed", a}, {"tick", 120},
                    {"closed_case", "closed"}, {"status", "compared"}, {"matching_prefix_observations", 3},
                    {"open", variant}, {"closed", variant}, {"timeline", timeline},
                    {"response", {{"paired_decisions", 9}, {"first_different_tick", 144}, {"delay_ticks", 24}}}});
            return Json {{"version", 3}, {"suite", "Instruction Grounding"},
                {"models", {{"openai-1", {{"provider", {{"model_id", "a"}}}}},
                               {"custom-2", {{"provider", {{"model_id", "b"}}}}},
                               {"gemini-3", {{"provider", {{"model_id", "c"}}}}}}},
                {"summary", {{"openai-1", summary}, {"custom-2", summary}, {"gemini-3", summary}}},
                {"pairs", pairs}, {"adaptation", adaptation}};
        });
}

std::string evalBenchMemoryText()
{
    return evalBenchGrow(
        [](int i) {
            Json trials = Json::array();
            // Two modes and two cues give four trials a pair, with five frames each at ticks 20,
            // 60, 100, 140 and 180. The first of them falls on the decision_tick of 20 in the
            // wrapper, after the prefix frames at 0 and 10.
            for (const char* mode : {"current", "history"})
                for (const char* cue : {"left", "right"}) {
                    Json frames = Json::array();
                    for (int t = 0; t < 5; ++t)
                        frames.push_back({{"tick", 20 + 40 * t}, {"image", "frames/p/" + std::to_string(t) + ".png"}});
                    trials.push_back({{"mode", mode}, {"direction", cue}, {"action", "go_left"}, {"success", true},
                        {"frames", frames}});
                }
            const Json prefix = Json::array({{{"tick", 0}, {"image", "frames/c0.png"}}, {{"tick", 10}, {"image", "frames/c1.png"}}});
            return Json {{"layout", "bay-" + std::to_string(i % 2)}, {"seed", std::to_string(i)},
                {"prefixes", {{"left", prefix}, {"right", prefix}}}, {"trials", trials}};
        },
        [](const Json& pairs) {
            const Json summary = {{"trials", 8}, {"reached", 4}, {"pairs_completed", 4}, {"median_inference_ms", 12.5}};
            return Json {{"version", 1}, {"provider", {{"model_id", "fake-1"}}}, {"decision_tick", 20},
                {"summary", {{"current", summary}, {"history", summary}}}, {"pairs", pairs}};
        });
}

struct EvalBenchFolder {
    fs::path folder;
    size_t bytes = 0;
};

EvalBenchFolder evalBenchWrite(const char* name, const std::string& text)
{
    const fs::path folder = evalBenchRoot() / name;
    fs::create_directories(folder);
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // a reader can open the file. Binary mode keeps the size on disk equal to text.size().
    std::ofstream(folder / "report.json", std::ios::binary) << text;
    return {folder, text.size()};
}

const EvalBenchFolder& evalBenchInstruction()
{
    // The benchmark library may call a benchmark function several times while it settles the
    // iteration count; the static keeps those calls from generating the report again.
    static const EvalBenchFolder folder = evalBenchWrite("instruction", evalBenchInstructionText());
    return folder;
}

const EvalBenchFolder& evalBenchMemory()
{
    static const EvalBenchFolder folder = evalBenchWrite("memory", evalBenchMemoryText());
    return folder;
}

// Read is called with the folder and must return something that tests false when the report is
// refused. The caller evaluates the folder argument first, so generating the report stays out of
// the timing.
template <typename Read>
void evalBenchReader(benchmark::State& state, const EvalBenchFolder& folder, Read read)
{
    for (auto _ : state) {
        auto result = read(folder.folder);
        if (!result)
            state.SkipWithError("the report was refused");
        benchmark::DoNotOptimize(result);
    }
    // Bytes for one pass times the passes made lets the library print a throughput, which can be
    // compared between the reader and the bare parse.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(folder.bytes));
}

void evalBenchBare(benchmark::State& state, const EvalBenchFolder& folder)
{
    for (auto _ : state) {
        std::ifstream in(folder.folder / "report.json", std::ios::binary);
        // The file is opened and read inside the loop so that its input cost is timed as well. The
        // stream buffer iterators take the bytes as they are, without skipping white space.
        auto document = Json::parse(std::string(std::istreambuf_iterator<char>(in), {}));
        benchmark::DoNotOptimize(document);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(folder.bytes));
}

void BM_InstructionEvaluationRead(benchmark::State& state)
{
    evalBenchReader(state, evalBenchInstruction(), &SpatialInstructionEvaluation::read);
}
BENCHMARK(BM_InstructionEvaluationRead)->Unit(benchmark::kMillisecond);

void BM_InstructionEvaluationBareParse(benchmark::State& state)
{
    evalBenchBare(state, evalBenchInstruction());
}
BENCHMARK(BM_InstructionEvaluationBareParse)->Unit(benchmark::kMillisecond);

void BM_VisualMemoryRead(benchmark::State& state)
{
    evalBenchReader(state, evalBenchMemory(), &SpatialVisualMemoryArchive::read);
}
BENCHMARK(BM_VisualMemoryRead)->Unit(benchmark::kMillisecond);

void BM_VisualMemoryBareParse(benchmark::State& state)
{
    evalBenchBare(state, evalBenchMemory());
}
BENCHMARK(BM_VisualMemoryBareParse)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
