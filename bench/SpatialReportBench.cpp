// A benchmark report of just under 4 MiB read through DadevudOzurumarkJSON and DadevudOzurumarkResult (the
// bounded read, the strict decode of every pair and the reference sum), beside a bare read and
// nlohmann-json parse of the same bytes; and the model-run form with its run record.
#include "Spatial/DadevudOzurumarkResult.h"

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

fs::path reportBenchRoot()
{
    static const fs::path root = [] {
        const fs::path base = fs::temp_directory_path() / ("solvarin-report-bench-" + std::to_string(::getpid()));
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(fs::temp_directory_path() / ("solvarin-report-bench-" + std::to_string(::getpid())), ec);
        });
        return base;
    }();
    return root;
}

nlohmann::json reportBenchOutcome(int i, bool success)
{
    nlohmann::json outcome = {{"success", success}, {"status", i % 7 ? "complete" : "policy_timeout"},
        {"ticks", 41 + i % 200}, {"actions", 4 + i % 20}};
    if (i % 7)
        outcome["termination"] = {{"reason", success ? "reached_target" : "time_limit"}};
    return outcome;
}

/// Pairs alternating vision and physics reference until the text is within 256 KiB of the 4 MiB bound.
std::string reportBenchText()
{
    nlohmann::json pairs = nlohmann::json::array();
    std::string text;
    for (int i = 0;; ++i) {
        pairs.push_back({{"policy", i % 2 ? "physics_reference" : "vision"}, {"pair", "world-obstacle"},
            {"seed", std::to_string(42 + i / 2)}, {"open", reportBenchOutcome(i, i % 3 == 0)},
            {"barrier", reportBenchOutcome(i + 1, i % 5 == 0)}});
        if (i % 256 == 0) {
            text = nlohmann::json {{"version", 1}, {"suite", "world-obstacle"}, {"partition", "evaluation"},
                {"pairs", pairs}}.dump();
            if (text.size() > 4194304 - 4096 * 64)
                break;
        }
    }
    return text;
}

struct ReportBenchFolders {
    fs::path reference;
    fs::path model;
    size_t bytes = 0;
};

const ReportBenchFolders& reportBenchFolders()
{
    static const ReportBenchFolders folders = [] {
        ReportBenchFolders made;
        made.reference = reportBenchRoot() / "reference";
        made.model = reportBenchRoot() / "model";
        fs::create_directories(made.reference);
        fs::create_directories(made.model / "results");
        const std::string text = reportBenchText();
        made.bytes = text.size();
        std::ofstream(made.reference / "report.json", std::ios::binary) << text;
        std::ofstream(made.model / "results" / "report.json", std::ios::binary) << text;
        std::ofstream(made.model / "model-run.json")
            << R"({"version": 1, "artifacts": {"suite": {"filename": "suite.json"}}, "provider": {"kind": "chat_completions", "model_id": "fake-vision"}, "metrics": {"accepted_actions": 90, "median_inference_ms": 80.5, "endpoint_errors": {"http_401": 1, "transport": 2}}})";
        return made;
    }();
    return folders;
}

std::string reportBenchRead(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void BM_SpatialReportReadReference(benchmark::State& state)
{
    const auto& folders = reportBenchFolders();
    for (auto _ : state) {
        auto result = DadevudOzurumarkResult::readReference(folders.reference);
        if (!result)
            state.SkipWithError("the report was refused");
        benchmark::DoNotOptimize(result);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(folders.bytes));
}
BENCHMARK(BM_SpatialReportReadReference)->Unit(benchmark::kMillisecond);

void BM_SpatialReportReadModelRun(benchmark::State& state)
{
    const auto& folders = reportBenchFolders();
    for (auto _ : state) {
        auto result = DadevudOzurumarkResult::read(folders.model);
        if (!result)
            state.SkipWithError("the run was refused");
        benchmark::DoNotOptimize(result);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(folders.bytes));
}
BENCHMARK(BM_SpatialReportReadModelRun)->Unit(benchmark::kMillisecond);

void BM_SpatialReportBareParse(benchmark::State& state)
{
    const auto& folders = reportBenchFolders();
    for (auto _ : state) {
        auto document = nlohmann::json::parse(reportBenchRead(folders.reference / "report.json"));
        benchmark::DoNotOptimize(document);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(folders.bytes));
}
BENCHMARK(BM_SpatialReportBareParse)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
