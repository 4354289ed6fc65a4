// The run list of a project's archive beside a bare loop doing the same listing, link and size checks and
// parses; a 1 MiB task loaded and normalised by the workbench beside a bare read, UTF-8 check, parse and
// sorted pretty dump.
#include "Core/Utf8.h"
#include "Spatial/Runs/SpatialRunArchive.h"
#include "Spatial/Workbench/SpatialWorkbenchModel.h"
#include "UI/State/EditorServices.h"
#include "UI/Build/EditorTaskRunner.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

using namespace Solvarin;
namespace fs = std::filesystem;

namespace {

// Times two library operations against hand-written equivalents: listing an archive's recent runs
// and loading a task close to the size limit. The input is generated on first use in a temporary
// folder named after the process id and removed at exit. This function only returns that path, so
// whoever writes there creates the directories. runFolder and bigTask are called ahead of the
// timed loops, which keeps generation out of the results and gives both sides of a pair the same
// files. The workbench model runs with a scheduler that drops its callbacks and a settings store
// that is empty.
fs::path benchRoot()
{
    static const fs::path root = [] {
        const fs::path base = fs::temp_directory_path() / ("solvarin-archive-bench-" + std::to_string(::getpid()));
        std::atexit([] {
            // The error-code overload reports a failed removal through ec, so it does not throw a
            // filesystem error during exit.
            std::error_code ec;
            fs::remove_all(fs::temp_directory_path() / ("solvarin-archive-bench-" + std::to_string(::getpid())), ec);
        });
        return base;
    }();
    return root;
}

/// 120 run folders of six trials each, modified a second apart.
const fs::path& runFolder()
{
    static const fs::path folder = [] {
        const fs::path runs = benchRoot() / "runs";
        for (int i = 0; i < 120; ++i) {
            // 36 characters and the terminator: groups of 8, 4, 4, 4 and 12 with four hyphens. For
            // i = 10 the name starts with 0000000A and ends in 000000000010. The bare loop selects
            // folders by this length.
            char name[37];
            std::snprintf(name, sizeof name, "%08X-0000-4000-8000-%012d", i, i);
            nlohmann::json cases = nlohmann::json::array();
            for (int t = 0; t < 6; ++t)
                cases.push_back({{"controller", t % 2 ? "llama" : "reference"}, {"seed", std::to_string(42 + t)},
                    {"success", t % 3 == 0}, {"ticks", 300 + t}, {"reward", 0.5 * t}, {"elapsed_ms", 12.5},
                    {"trajectory", "trajectory-" + std::to_string(t) + ".json"},
                    {"termination", {{"reason", "time_limit"}}}});
            char created[32];
            // Days run from 1 to 28 and minutes from 0 to 59, so i = 29 gives day 2, minute 29.
            // This order differs from that of the folder times, which leaves the second sort real
            // work.
            std::snprintf(created, sizeof created, "2026-12-%02dT10:%02d:00Z", 1 + i % 28, i % 60);
            const nlohmann::json report = {{"version", 1}, {"task_name", "Push"}, {"created_at", created},
                {"task_sha256", std::string(64, 'a')}, {"runtime_sha256", std::string(64, 'b')}, {"cases", cases}};
            fs::create_directories(runs / name);
            std::ofstream(runs / name / "run.json") << report.dump(2);
            // Set after run.json is written, because creating a file updates its directory's
            // modification time. Folder 0 is the newest, and higher numbers are older.
            fs::last_write_time(runs / name, fs::file_time_type::clock::now() - std::chrono::seconds(i));
        }
        return runs;
    }();
    return folder;
}

void BM_RecentRuns(benchmark::State& state)
{
    const fs::path& folder = runFolder();
    for (auto _ : state)
        benchmark::DoNotOptimize(SpatialRunArchive::recent(folder));
}
BENCHMARK(BM_RecentRuns)->Unit(benchmark::kMillisecond);

// Works in two stages so that most of the cost is bounded: folders are ranked by modification time
// and cut to 100, then only those are parsed, ranked by created_at and cut to 50. With 120
// folders, 20 are never opened.
void BM_BareRecentRuns(benchmark::State& state)
{
    const fs::path& folder = runFolder();
    for (auto _ : state) {
        std::vector<std::pair<fs::file_time_type, fs::path>> entries;
        for (const auto& entry : fs::directory_iterator(folder)) {
            // The link test is separate because is_directory follows links and would accept a link
            // to a folder.
            if (entry.path().filename().string().size() != 36 || entry.is_symlink() || !entry.is_directory())
                continue;
            entries.emplace_back(entry.last_write_time(), entry.path());
        }
        std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        // The minimum keeps resize from padding a shorter list with empty entries.
        entries.resize(std::min<size_t>(entries.size(), 100));
        std::vector<std::pair<std::string, nlohmann::json>> runs;
        for (const auto& [time, path] : entries) {
            const fs::path file = path / "run.json";
            // Links and files above 256,000 bytes are skipped before anything is read or allocated
            // for them.
            if (fs::is_symlink(file) || fs::file_size(file) > 256000)
                continue;
            std::ifstream in(file, std::ios::binary);
            std::string bytes(static_cast<size_t>(fs::file_size(file)), '\0');
            in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
            nlohmann::json report = nlohmann::json::parse(bytes);
            // std::move is only a cast here. The report is moved when the pair is constructed,
            // after both arguments are evaluated, so created_at has already been copied out.
            runs.emplace_back(report["created_at"].get<std::string>(), std::move(report));
        }
        // The timestamps have fixed-width fields from year to second, so comparing them as text
        // puts the newest first.
        std::stable_sort(runs.begin(), runs.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        runs.resize(std::min<size_t>(runs.size(), 50));
        benchmark::DoNotOptimize(runs);
    }
}
BENCHMARK(BM_BareRecentRuns)->Unit(benchmark::kMillisecond);

/// A task of just under 1 MiB: many bodies with nested members, written unsorted and compact.
const fs::path& bigTask()
{
    static const fs::path file = [] {
        std::string text = R"({"version":3,"goal":{"position":[1,0,0],"entity_id":2},"bodies":[)";
        // The loop has no condition of its own and ends at the size check below. Ids count up from
        // 1, so the goal's entity 2 exists.
        for (int i = 1;; ++i) {
            char body[256];
            std::snprintf(body, sizeof body,
                R"({"position":[%d.5,0.25,-%d.25],"mass":%d,"id":%d,"semantic_class":%d,"half_extents":[0.25,0.25,0.25],"cell_id":1})",
                i % 97, i % 89, i % 5, i, i % 11);
            // The 64 spare bytes cover the separating comma and the 28-byte closing text, so the
            // finished file stays under the limit.
            if (text.size() + std::strlen(body) + 64 >= SpatialWorkbenchModel::kTaskLimitBytes)
                break;
            text += (i > 1 ? "," : "") + std::string(body);
        }
        text += R"(],"source":{"kind":"bench"}})";
        fs::create_directories(benchRoot());
        const fs::path path = benchRoot() / "Big.spatial.json";
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }();
    return file;
}

// Discards everything posted to it and gives every timer the id 1, so no callback ever runs. The
// benchmark therefore measures only what load does before it returns.
class IdleScheduler final : public EditorScheduler {
public:
    void postMain(std::function<void()>) override {}
    void postMainAfter(double, std::function<void()>) override {}
    void postBackground(QueuePriority, std::function<void()>) override {}
    TimerId startTimer(double, std::function<void()>) override { return 1; }
    void stopTimer(TimerId) override {}
};

// Every lookup reports a missing value and every write is dropped, so no stored preference affects
// a run and none is left behind.
class NoSettings final : public EditorSettingsStore {
public:
    std::optional<bool> boolValue(const std::string&) const override { return std::nullopt; }
    std::optional<std::string> stringValue(const std::string&) const override { return std::nullopt; }
    std::optional<std::string> bytesValue(const std::string&) const override { return std::nullopt; }
    void setBool(const std::string&, bool) override {}
    void setString(const std::string&, const std::string&) override {}
    void setBytes(const std::string&, const std::string&) override {}
};

void BM_LoadTask(benchmark::State& state)
{
    const fs::path& file = bigTask();
    // The scheduler and settings are declared before the model so that they are destroyed after
    // it.
    IdleScheduler scheduler;
    NoSettings settings;
    SpatialWorkbenchModel model(scheduler, settings,
        std::make_unique<EditorTaskRunner>(scheduler, fs::path(SOLVARIN_SOURCE_DIR) / "scripts/editor_task_host.py"),
        {benchRoot(), SOLVARIN_SOURCE_DIR, std::nullopt});
    for (auto _ : state) {
        model.load(file);
        benchmark::DoNotOptimize(model.taskText().size());
    }
    // Compares the exact text left by the last load. A failed load, or a change to this wording in
    // the model, marks the benchmark as an error.
    if (model.status() != "Task loaded. Run Reference to validate and inspect its trajectory.")
        state.SkipWithError(model.status().c_str());
}
BENCHMARK(BM_LoadTask)->Unit(benchmark::kMillisecond);

void BM_BareLoadTask(benchmark::State& state)
{
    const fs::path& file = bigTask();
    for (auto _ : state) {
        std::ifstream in(file, std::ios::binary);
        std::string bytes(static_cast<size_t>(fs::file_size(file)), '\0');
        in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!isWellFormedUtf8(bytes))
            state.SkipWithError("not UTF-8");
        // The default JSON object keeps its keys in order, so parsing already sorts them and the
        // dump needs no separate step.
        const nlohmann::json task = nlohmann::json::parse(bytes);
        std::string text = task.dump(2);
        benchmark::DoNotOptimize(text.size());
    }
}
BENCHMARK(BM_BareLoadTask)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
