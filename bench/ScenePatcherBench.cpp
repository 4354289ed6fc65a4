// cooked_scene_patcher, run as build scripts run it (build/bin's program on files in a temporary folder),
// beside the JSON library doing the same documents' work in memory:
// - `--patch` of a 10,000-entity scene (the authored JSON text, the base cook and a delta cook of every tenth
//   entity, with a mesh folder of the referenced meshes) beside a bare decode of the three documents and an
//   encode of the patched one;
// - `--validate` of the patched scene beside a bare decode of it and one walk over its strings.
// Smoke runs use 500 entities.
#include "BenchSupport.h"
#include "Core/Process.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using json = nlohmann::json;
namespace fs = std::filesystem;
using namespace Solvarin;

namespace {

// Times the patcher program against the JSON library on the same documents. The first use of
// folder() generates three matching scenes, saves them to a temporary folder for the program and
// keeps their bytes in memory for the bare decodes. The benchmarks that read the patched scene run
// the patcher once before their timed loop, so each works alone or in any order. A failed run
// marks the benchmark as skipped, and the caller then returns.
size_t entityCount() { return Bench::smokeRun() ? 500 : 10000; }

// Sixteen hex digits and the terminator fill the buffer exactly. The index shows up in the low
// digits, so entity 10 becomes 5ca1ab1e0000000a, and the same index gives the same id in all three
// documents.
std::string hexUuid(size_t i)
{
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(i) + 0x5ca1ab1e00000000ull);
    return text;
}

// Materials differ in name alone, and the names repeat after 17.
json material(size_t i)
{
    return {{"albedo", {0.8, 0.5, 0.2, 1.0}}, {"roughness", 0.9}, {"metallic", 0.0}, {"name", "Material " + std::to_string(i % 17)},
        {"renderMode", 0}, {"uvTiling", {1.0, 1.0}}, {"textures", {{"albedo", {{"path", "Textures/albedo.png"}}}}}};
}

// Lays the entities out in rows of 100: entity 1234 gets x = 34 and, by integer division, z = 12.
json transform(size_t i)
{
    return {{"position", {double(i % 100), 0.0, double(i / 100)}}, {"rotation", {0.0, 0.0, 0.0, 1.0}}, {"scale", {1.0, 1.0, 1.0}}};
}

/// An entity of the authored scene (mesh = "") or of a cook (its cooked mesh reference).
json entity(size_t i, const std::string& mesh)
{
    // json::array makes the list explicit, because braces around a single json value may copy the
    // value instead of wrapping it.
    json renderer = {{"castShadows", true}, {"materials", json::array({material(i)})}};
    if (!mesh.empty())
        renderer["meshRef"] = mesh;
    json e = {{"uuid", hexUuid(i)}, {"name", "Crate " + std::to_string(i)}, {"active", true}, {"editorOnly", false},
        {"tag", "Untagged"}, {"layer", 0},
        {"components", {{"$componentEnabled", {{"MeshRenderer", true}, {"Transform", true}}}, {"Transform", transform(i)},
                           {"PrimitiveMesh", {{"type", "Cube"}}}, {"MeshRenderer", renderer}}}};
    // Multiples of ten are roots and the nine after each are its children: entity 1237 has parent
    // 1230. A parent therefore always precedes its children in the list.
    if (i % 10 != 0)
        e["parent"] = hexUuid(i - i % 10);
    return e;
}

// Binary mode keeps the bytes unchanged. A file that can't be opened yields an empty string.
std::string bytesOf(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The temporary stream is flushed and closed when the statement ends, so a program started
// afterwards sees the whole file. The folder must already exist.
void save(const fs::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string msgpack(const json& doc)
{
    const std::vector<uint8_t> bytes = json::to_msgpack(doc);
    return std::string(bytes.begin(), bytes.end());
}

/// The documents in a temporary folder, patched once so the patched scene and its meshes are there too.
struct PatchFolder {
    fs::path dir;
    std::string source, base, delta, output;

    PatchFolder()
    {
        // mkdtemp overwrites the six X characters in place, so it needs a writable string, which
        // then holds the real name. On failure `dir` is empty, and the destructor takes that as
        // nothing to remove.
        std::string pattern = (fs::temp_directory_path() / "solvarin-bench-XXXXXX").string();
        dir = ::mkdtemp(pattern.data()) ? fs::path(pattern) : fs::path();
        const size_t n = entityCount();
        json authored = {{"version", 1}, {"name", "Main"}, {"sceneSettings", {{"fog", {{"enabled", false}}}}}, {"entities", json::array()}};
        json cooked = {{"version", 1}, {"name", "Main"}, {"runtimeCooked", true}, {"sceneSettings", authored["sceneSettings"]},
            {"entities", json::array()}};
        // Copied while the entity list is still empty, so the delta shares the cook's header and
        // none of its entities.
        json incremental = cooked;
        fs::create_directories(dir / "Out.meshes");
        for (size_t i = 0; i < n; ++i) {
            const std::string name = hexUuid(i) + ".smesh";
            authored["entities"].push_back(entity(i, ""));
            cooked["entities"].push_back(entity(i, "Main.meshes/" + name));
            // The delta holds just the roots, 1,000 of 10,000 entities, and refers to their meshes
            // under its own folder name.
            if (i % 10 == 0)
                incremental["entities"].push_back(entity(i, "Main.delta.meshes/" + name));
            // The mesh files are empty; they exist so that the names can be found in the folder
            // given to the patcher.
            save(dir / "Out.meshes" / name, "");
        }
        source = authored.dump(2);
        base = msgpack(cooked);
        delta = msgpack(incremental);
        save(dir / "Main.sscene", source);
        save(dir / "Main.scscene", base);
        save(dir / "Main.delta.scscene", delta);
    }
    ~PatchFolder()
    {
        // The error_code overload reports failure without throwing, which matters in a destructor.
        std::error_code ignored;
        if (!dir.empty())
            fs::remove_all(dir, ignored);
    }
};

// Built on first use and destroyed at normal exit, which removes the folder.
PatchFolder& folder()
{
    static PatchFolder f;
    return f;
}

bool runPatcher(benchmark::State& state, const std::vector<std::string>& arguments)
{
    ProcessOptions options;
    // Lets the arguments be bare file names, resolved inside the temporary folder.
    options.workingDirectory = folder().dir;
    options.standardOutput = ProcessStream::Capture;
    options.standardError = ProcessStream::Capture;
    const ProcessResult r = Process::run(fs::path(SOLVARIN_BINARY_DIR) / "bin/cooked_scene_patcher", arguments, options);
    if (!r.succeeded()) {
        state.SkipWithError(("cooked_scene_patcher failed: " + r.errors + r.startError).c_str());
        return false;
    }
    return true;
}

// The last two arguments are the mesh prefix used in the delta and the folder where the
// constructor put the mesh files.
const std::vector<std::string> s_PatchArguments
    = {"--patch", "Main.sscene", "Main.scscene", "Main.delta.scscene", "Out.scscene", "Main.delta.meshes/", "Out.meshes/"};

void BM_PatcherPatch(benchmark::State& state)
{
    for (auto _ : state)
        if (!runPatcher(state, s_PatchArguments))
            return;
    state.counters["entities"] = double(entityCount());
}

void BM_BarePatchDecodeEncode(benchmark::State& state)
{
    PatchFolder& f = folder();
    if (!runPatcher(state, s_PatchArguments))
        return;
    // Decoded outside the loop, so the patched document's encode is timed but its decode is not.
    const json patched = json::from_msgpack(bytesOf(f.dir / "Out.scscene"));
    for (auto _ : state) {
        const json source = json::parse(f.source);
        const json base = json::from_msgpack(f.base);
        const json delta = json::from_msgpack(f.delta);
        std::string out;
        json::to_msgpack(patched, nlohmann::detail::output_adapter<char>(out));
        // Using a size from each result keeps the compiler from dropping any of the work.
        benchmark::DoNotOptimize(source.size() + base.size() + delta.size() + out.size());
    }
    state.counters["sourceMB"] = double(f.source.size()) / 1e6;
    state.counters["baseMB"] = double(f.base.size()) / 1e6;
    state.counters["deltaMB"] = double(f.delta.size()) / 1e6;
}

void BM_PatcherValidate(benchmark::State& state)
{
    if (!runPatcher(state, s_PatchArguments))
        return;
    for (auto _ : state)
        if (!runPatcher(state, {"--validate", "Out.scscene"}))
            return;
}

void BM_BareValidateDecodeWalk(benchmark::State& state)
{
    PatchFolder& f = folder();
    if (!runPatcher(state, s_PatchArguments))
        return;
    const std::string bytes = bytesOf(f.dir / "Out.scscene");
    for (auto _ : state) {
        const json doc = json::from_msgpack(bytes);
        size_t meshes = 0;
        // An explicit stack replaces recursion. The pointers stay valid because the document isn't
        // changed during the walk.
        std::vector<const json*> pending{&doc};
        while (!pending.empty()) {
            const json* value = pending.back();
            pending.pop_back();
            if (value->is_string()) {
                const std::string& text = value->get_ref<const std::string&>();
                // Adds 1 for a match and 0 otherwise. The length test comes first so the
                // subtraction can't wrap: "ab.smesh" has 8 characters and is compared from
                // position 2.
                meshes += text.size() >= 6 && text.compare(text.size() - 6, 6, ".smesh") == 0;
            } else if (value->is_structured())
                for (const json& child : *value)
                    pending.push_back(&child);
        }
        benchmark::DoNotOptimize(meshes);
    }
}

} // namespace

// Real time is used because the patcher works in a child process, whose CPU time this process's
// own clock wouldn't show.
BENCHMARK(BM_PatcherPatch)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BarePatchDecodeEncode)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PatcherValidate)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareValidateDecodeWalk)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
