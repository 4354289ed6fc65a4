/*
 * Times two pieces of editor model work, each beside a floor that does little more than touch the
 * same data: an asset scan against a bare directory walk, and a rebuilt and compared entity list
 * against a flat vector of strings. The inputs are made before the timed loops start, so neither
 * file creation nor JSON building is measured. The asset tree is a function static on disk, shared
 * by both directory benchmarks and removed at exit, while each list benchmark builds its own JSON
 * rows.
 */
#include "UI/State/EditorRecords.h"
#include "UI/State/EditorState.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace Solvarin;
namespace fs = std::filesystem;

namespace {

/// A 5,000-file asset tree (50 folders of 100 files of mixed kinds), made once.
const fs::path& assetTree()
{
    static const fs::path root = [] {
        // The process ID in the name keeps two runs at the same time from writing into, or
        // deleting, each other's tree.
        fs::path folder = fs::temp_directory_path() / ("solvarin-bench-assets-" + std::to_string(::getpid()));
        const char* extensions[] = {"png", "glb", "wav", "exr", "smat", "txt", "sscene", "jpg", "fbx", "ogg"};
        for (int d = 0; d < 50; ++d) {
            const fs::path sub = folder / ("Folder" + std::to_string(d));
            fs::create_directories(sub);
            // `f % 10` picks the extension, so each folder gets ten files of every kind; asset_13,
            // for example, ends in ".exr".
            for (int f = 0; f < 100; ++f)
                std::ofstream(sub / ("asset_" + std::to_string(f) + "." + extensions[f % 10])) << "x";
        }
        // atexit takes a plain function, so the lambda cannot capture `folder` and builds the path
        // again. Both spellings must stay the same or the tree is left behind. The error_code form
        // of remove_all reports a failed removal without throwing during exit.
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(fs::temp_directory_path() / ("solvarin-bench-assets-" + std::to_string(::getpid())), ec);
        });
        return folder;
    }();
    return root;
}

void BM_ScanAssets(benchmark::State& state)
{
    const fs::path& root = assetTree();
    for (auto _ : state) {
        auto assets = EditorState::scanAssets(root, root);
        benchmark::DoNotOptimize(assets.data());
    }
}
BENCHMARK(BM_ScanAssets)->Unit(benchmark::kMillisecond);

// The floor: the same walk reading the same three attributes, keeping nothing.
void BM_BareWalk(benchmark::State& state)
{
    const fs::path& root = assetTree();
    for (auto _ : state) {
        size_t files = 0;
        int64_t bytes = 0;
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
            // lstat describes a symbolic link itself, so a link would fail the S_ISREG test
            // instead of being counted as its target.
            struct stat info {};
            if (::lstat(entry.path().c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
                ++files;
                // The sum means nothing by itself; it makes the walk use both size and
                // modification time.
                bytes += info.st_size + info.st_mtim.tv_sec;
            }
        }
        benchmark::DoNotOptimize(files);
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(BM_BareWalk)->Unit(benchmark::kMillisecond);

nlohmann::json entityArray()
{
    nlohmann::json rows = nlohmann::json::array();
    for (int i = 0; i < 10000; ++i) {
        char uuid[17];
        // The product is unsigned and wraps at 32 bits. The multiplier is odd, so different rows
        // still get different identifiers: row 1 gives 000000009e3779b1. Sixteen digits and the
        // terminator fill the 17 bytes exactly.
        std::snprintf(uuid, sizeof uuid, "%016x", i * 2654435761u);
        rows.push_back({{"uuid", uuid}, {"name", "Entity " + std::to_string(i)}, {"parent", i ? "00000000000000aa" : ""},
            {"skinned", i % 7 == 0}, {"animator", i % 11 == 0}, {"clipCount", i % 3}});
    }
    return rows;
}

// A refreshed 10,000-row list: conversion, then the equality test against the published one.
void BM_PublishEntityList(benchmark::State& state)
{
    const nlohmann::json rows = entityArray();
    // Both lists come from the same rows, so the comparison cannot stop early at a differing row.
    const std::vector<EntityInfo> published = EntityInfo::listFromArray(rows);
    for (auto _ : state) {
        std::vector<EntityInfo> refreshed = EntityInfo::listFromArray(rows);
        bool same = refreshed == published;
        benchmark::DoNotOptimize(same);
    }
}
BENCHMARK(BM_PublishEntityList)->Unit(benchmark::kMillisecond);

// The floor: a flat vector of the same strings.
void BM_FlatStrings(benchmark::State& state)
{
    const nlohmann::json rows = entityArray();
    for (auto _ : state) {
        std::vector<std::string> strings;
        // Three strings a row make 30,000 slots, reserved once so that no regrowth is timed.
        strings.reserve(rows.size() * 3);
        for (const nlohmann::json& row : rows) {
            strings.push_back(row["uuid"].get<std::string>());
            strings.push_back(row["name"].get<std::string>());
            strings.push_back(row["parent"].get<std::string>());
        }
        benchmark::DoNotOptimize(strings.data());
    }
}
BENCHMARK(BM_FlatStrings)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
