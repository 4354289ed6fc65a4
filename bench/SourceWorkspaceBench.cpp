// The source editor's colouring analysis beside the same four expressions run alone; the hub's project scan
// beside a bare listing that reads and parses each project file.
#include "UI/Project/ProjectHubModel.h"
#include "Widgets/Source/NativeSourceText.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

using namespace Solvarin;
namespace fs = std::filesystem;

namespace {

/// About 500,000 UTF-16 code units of ordinary C++.
const QString& cppText()
{
    // Built on the first call and kept. Both callers fetch it before their loops, so building it
    // is never timed.
    static const QString text = [] {
        const QString chunk = QStringLiteral(
            "// Player movement and input.\n"
            "class PlayerController : public Component {\n"
            "public:\n"
            "    void update(float dt) override {\n"
            "        const float speed = 4.5f * dt; /* metres per second */\n"
            "        if (input.pressed(\"Jump\") && grounded) { velocity.y = 7.25f; }\n"
            "        for (int i = 0; i < 10u; ++i) { trail[i] = position; }\n"
            "        return;\n"
            "    }\n"
            "};\n\n");
        QString all;
        // Only whole chunks are added, and the text never exceeds the limit. With a limit of 1000
        // and a chunk of 300 it would stop at 900.
        while (all.size() + chunk.size() <= SourceHighlighter::kColourLimit)
            all += chunk;
        return all;
    }();
    return text;
}

void BM_ColouringAnalysis(benchmark::State& state)
{
    const QString& text = cppText();
    for (auto _ : state)
        benchmark::DoNotOptimize(SourceHighlighter::analyse(text, "cpp"));
}
BENCHMARK(BM_ColouringAnalysis)->Unit(benchmark::kMillisecond);

void BM_FourExpressionsAlone(benchmark::State& state)
{
    const QString& text = cppText();
    const auto& rules = SourceHighlighter::rules(false);
    for (auto _ : state) {
        qsizetype matched = 0;
        // Each expression makes its own pass over the whole text, so a stretch matched by two of
        // them counts twice. The sum only gives the matches a visible use.
        for (const QRegularExpression& rule : rules)
            for (auto it = rule.globalMatch(text); it.hasNext();)
                matched += it.next().capturedLength();
        benchmark::DoNotOptimize(matched);
    }
}
BENCHMARK(BM_FourExpressionsAlone)->Unit(benchmark::kMillisecond);

/// 500 project folders in a temporary `projects` folder, made once.
const fs::path& projectsRoot()
{
    // The process id in the name keeps simultaneous runs apart. The returned path is the parent of
    // `projects`, which callers append themselves.
    static const fs::path root = [] {
        const fs::path base = fs::temp_directory_path() / ("solvarin-hub-bench-" + std::to_string(::getpid()));
        for (int i = 0; i < 500; ++i) {
            const fs::path folder = base / "projects" / ("Project" + std::to_string(i));
            // The folder must exist first, because an output stream does not create missing
            // directories.
            fs::create_directories(folder);
            // Multiples of 3 become spatial projects, 167 of the 500, and the rest are game
            // projects. The temporary stream closes the file at the end of the statement.
            std::ofstream(folder / "Project.sproj") << nlohmann::json {{"name", "Project " + std::to_string(i)},
                {"editorWorkspace", i % 3 ? "game" : "spatial"}, {"assetPaths", {"Assets"}}, {"version", 1}}.dump(2);
        }
        // An exit handler takes no captures, so the path is worked out again from the same process
        // id.
        std::atexit([] { fs::remove_all(fs::temp_directory_path() / ("solvarin-hub-bench-" + std::to_string(::getpid()))); });
        return base;
    }();
    return root;
}

void BM_HubScan(benchmark::State& state)
{
    const fs::path folder = projectsRoot() / "projects";
    for (auto _ : state)
        benchmark::DoNotOptimize(ProjectHubModel::scan({}, folder));
}
BENCHMARK(BM_HubScan)->Unit(benchmark::kMillisecond);

void BM_BareListingAndParse(benchmark::State& state)
{
    const fs::path folder = projectsRoot() / "projects";
    for (auto _ : state) {
        size_t names = 0;
        for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
            std::ifstream in(entry.path() / "Project.sproj", std::ios::binary);
            // The extra parentheses around the first iterator stop this line from being parsed as
            // a function declaration.
            const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            // With exceptions turned off, unreadable or malformed JSON gives a discarded value,
            // which is not an object and adds 0.
            names += nlohmann::json::parse(text, nullptr, false).is_object();
        }
        benchmark::DoNotOptimize(names);
    }
}
BENCHMARK(BM_BareListingAndParse)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
