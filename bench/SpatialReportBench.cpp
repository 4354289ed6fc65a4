// The editor's readers of the spatial tools' report files beside bare reads of the same files, each reader's
// pair in its own group of functions: a benchmark report of just under 4 MiB read through DadevudOzurumarkJSON
// and DadevudOzurumarkResult (the bounded read, the strict decode of every pair and the reference sum) and the
// model-run form with its run record; a vision recording with its camera frames; a custom run archive's
// report of just under 4 MiB; a decision archive of 24 trials of 256 decisions; a custom-run comparison's
// decisions, 24 trials of 256 decisions each, as the Compare Runs form loads them.
#include "Spatial/Runs/DadevudOzurumarkComparison.h"
#include "Spatial/Runs/DadevudOzurumarkResult.h"
#include "Spatial/Runs/SpatialBuildComparisonReport.h"
#include "Spatial/Runs/SpatialCustomRunArchive.h"
#include "Spatial/Runs/SpatialDecisionArchive.h"
#include "Spatial/Runs/SpatialVisionTask.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <stb_image.h>
#include <stb_image_write.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace Solvarin;
namespace fs = std::filesystem;

namespace {

// Writes report files of several kinds to the temporary folder and times the editor's readers next
// to plain reads and parses of the same files. The builder functions keep their result in a
// function-local static, so files are made once, before the timed loop of whichever benchmark asks
// first. Most of the reports that approach 4 MiB are sized with ReportBenchGrowth, which counts
// compact bytes as elements are added and ends the program if the written text disagrees. The
// folders carry the process id and are removed by atexit handlers.
fs::path reportBenchRoot()
{
    static const fs::path root = [] {
        const fs::path base = fs::temp_directory_path() / ("solvarin-report-bench-" + std::to_string(::getpid()));
        // Registered during the initialisation of root, so it runs after root's destructor and has
        // to build the path again from the process id. The error_code overload keeps a failed
        // removal from throwing while the process exits.
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(fs::temp_directory_path() / ("solvarin-report-bench-" + std::to_string(::getpid())), ec);
        });
        return base;
    }();
    return root;
}

// When i is a multiple of 7 the status is policy_timeout and the termination object is left out,
// so a reader meets both shapes. Otherwise the reason follows the success flag. Ticks run from 41
// to 240 and actions from 4 to 23.
nlohmann::json reportBenchOutcome(int i, bool success)
{
    nlohmann::json outcome = {{"success", success}, {"status", i % 7 ? "complete" : "policy_timeout"},
        {"ticks", 41 + i % 200}, {"actions", 4 + i % 20}};
    if (i % 7)
        outcome["termination"] = {{"reason", success ? "reached_target" : "time_limit"}};
    return outcome;
}

/// Follows one array or object of a document as it grows in the document's compact text: an element adds its
/// own text and, after the first, a comma. The reports below are written once, when complete, rather than at
/// every step of their growth, which cost the smoke run seconds.
class ReportBenchGrowth {
public:
    // Keeps a reference to the caller's counter, which must outlive this object. Before the first
    // add the counter has to hold the size of the whole document with this container present but
    // empty, so that its brackets are already counted.
    explicit ReportBenchGrowth(size_t& bytes) : m_bytes(bytes) {}
    void add(size_t elementBytes)
    {
        // Elements of 10 and 20 bytes add 10 and then 1 + 20, 31 in all. The flag belongs to one
        // container, so two containers in a document need an object each, though they can share
        // the counter.
        m_bytes += elementBytes + (m_first ? 0 : 1);
        m_first = false;
    }
    /// Ends the program when the written text is not the size followed, so no report grows past its aim.
    static const std::string& checked(const std::string& text, size_t bytes)
    {
        if (text.size() != bytes) {
            std::fprintf(stderr, "[SpatialReportBench] a report of %zu bytes was followed as %zu\n", text.size(), bytes);
            std::exit(1);
        }
        return text;
    }

private:
    size_t& m_bytes;
    bool m_first = true;
};

/// Pairs alternating vision and physics reference until the text is within 256 KiB of the 4 MiB bound.
std::string reportBenchText()
{
    nlohmann::json pairs = nlohmann::json::array();
    // Captures pairs by reference, so the first call measures the document with an empty list and
    // the last writes it with the finished one. Each call copies the list, which is why it is not
    // used inside the loop.
    const auto document = [&pairs] {
        return nlohmann::json {{"version", 1}, {"suite", "world-obstacle"}, {"partition", "evaluation"},
            {"pairs", pairs}};
    };
    size_t bytes = document().dump().size();
    ReportBenchGrowth growth(bytes);
    for (int i = 0;; ++i) {
        // Two neighbouring steps share a seed, one for each policy: i = 0 and 1 give 42, i = 2 and
        // 3 give 43. The barrier outcome is made from i + 1, so the timeouts of the two conditions
        // fall in different pairs.
        pairs.push_back({{"policy", i % 2 ? "physics_reference" : "vision"}, {"pair", "world-obstacle"},
            {"seed", std::to_string(42 + i / 2)}, {"open", reportBenchOutcome(i, i % 3 == 0)},
            {"barrier", reportBenchOutcome(i + 1, i % 5 == 0)}});
        growth.add(pairs.back().dump().size());
        // Growth stops at the first checkpoint above 4194304 - 262144 = 3932160 bytes. Up to 256
        // pairs are added between checkpoints, so the text stays below 4 MiB as long as a pair
        // averages under 1024 bytes. A much larger pair would need a shorter step or a wider
        // margin.
        if (i % 256 == 0 && bytes > 4194304 - 4096 * 64)
            break;
    }
    const std::string text = document().dump();
    return ReportBenchGrowth::checked(text, bytes);
}

struct ReportBenchFolders {
    // Holds report.json directly, the layout that readReference is timed on.
    fs::path reference;
    // Holds the same report under results, with model-run.json beside that folder. As the report
    // text is identical, the two reader benchmarks differ in the run record and in what each
    // reader does with it.
    fs::path model;
    // The size of the report alone. The run record is not counted, so the throughput of the
    // model-run benchmark leaves it out.
    size_t bytes = 0;
};

const ReportBenchFolders& reportBenchFolders()
{
    static const ReportBenchFolders folders = [] {
        ReportBenchFolders made;
        made.reference = reportBenchRoot() / "reference";
        made.model = reportBenchRoot() / "model";
        fs::create_directories(made.reference);
        // create_directories also makes the parent, so the model folder exists before
        // model-run.json is written into it below.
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

// Reads the file byte for byte in one go. A file that cannot be opened gives an empty string, on
// which the parse in BM_SpatialReportBareParse would throw.
std::string reportBenchRead(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void BM_SpatialReportReadReference(benchmark::State& state)
{
    // Fetched before the loop, so that generating the files on the first call is not timed.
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
        // Reading happens inside the loop, since the readers being compared also start from a path
        // and not from text in memory.
        auto document = nlohmann::json::parse(reportBenchRead(folders.reference / "report.json"));
        benchmark::DoNotOptimize(document);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(folders.bytes));
}
BENCHMARK(BM_SpatialReportBareParse)->Unit(benchmark::kMillisecond);
// --- vision recordings: "model-task.json" of 28 decisions with their 256 x 144 camera frames ---------------

const fs::path& visionRecordingFolder()
{
    static const fs::path folder = [] {
        const fs::path run = reportBenchRoot() / "vision";
        // The frames folder has to exist before the first image, because stbi_write_png opens the
        // file it is given and creates no directories.
        fs::create_directories(run / "frames");
        nlohmann::json frames = nlohmann::json::array();
        const int width = 256, height = 144;
        // One buffer of 256 * 144 * 4 = 147456 bytes serves all the frames; the loops below
        // overwrite every pixel, so nothing of the previous frame remains.
        std::vector<unsigned char> pixels(size_t(width) * height * 4);
        for (int i = 0; i < 28; ++i) {
            // Ticks go from 60 to 708 in steps of 24. They are distinct, and the image path is
            // derived from them.
            const int64_t tick = 60 + 24 * i;
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    unsigned char* p = &pixels[(size_t(y) * width + x) * 4];
                    // The bounds are exclusive, so the box is 29 pixels wide and high. In frame 0
                    // it covers x 101 to 129, and it moves one pixel to the right with each frame,
                    // reaching 128 to 156 in frame 27, so that no two images are equal.
                    const bool box = x > 100 + i && x < 130 + i && y > 60 && y < 90;
                    p[0] = box ? 40 : (y < 50 ? 20 : 120);
                    p[1] = box ? 200 : (y < 50 ? 24 : 128);
                    p[2] = box ? 170 : (y < 50 ? 32 : 140);
                    p[3] = 255;
                }
            // The same relative path is used to write the image and to record it in the entry; the
            // readers join it to the run folder again.
            const std::string path = SpatialVisionRecording::framePath(tick);
            // The last argument is the row stride in bytes, four for each pixel with no padding.
            stbi_write_png((run / path).c_str(), width, height, 4, pixels.data(), width * 4);
            nlohmann::json entry = {{"tick", tick}, {"path", path}, {"request_recorded", true},
                {"reply", "{\"action\": \"impulse\", \"x\": 0.4, \"y\": 0, \"z\": 0}"},
                {"request", {{"model", "fake-vision"}, {"messages", {{{"role", "user"}, {"content", "Push the crate"}}}}}}};
            // Frames 4, 9, 14, 19 and 24 carry no action, which leaves 23 with one and gives the
            // reader both kinds of entry.
            if (i % 5 != 4)
                entry["action"] = "impulse 0.400 0.000 0.000";
            frames.push_back(entry);
        }
        std::ofstream(run / SpatialVisionRecording::kFileName)
            << nlohmann::json {{"version", 1}, {"camera_id", 1}, {"frames", frames}}.dump(2);
        return run;
    }();
    return folder;
}

/// Decodes one PNG's bytes as the recorded camera view does; false when they are no image. The pixels are not
/// handed to benchmark::DoNotOptimize: the sanitized g++ build read them back from a slot the decoder's answer
/// never reached, so every frame seemed not to load, and a call into the stb library is kept anyway.
bool reportBenchDecode(const std::string& bytes)
{
    // The channel count of the file is received but not used: the final argument of 4 asks for
    // RGBA whatever the PNG holds.
    int width = 0, height = 0, channels = 0;
    unsigned char* pixels = stbi_load_from_memory(
        reinterpret_cast<const unsigned char*>(bytes.data()), int(bytes.size()), &width, &height, &channels, 4);
    // The answer is taken before the pixels are released. Freeing a null pointer does nothing, so
    // the failing case needs no branch.
    const bool ok = pixels != nullptr;
    stbi_image_free(pixels);
    return ok;
}

void BM_VisionRecordingWithFrames(benchmark::State& state)
{
    const fs::path& folder = visionRecordingFolder();
    for (auto _ : state) {
        const auto recording = SpatialVisionRecording::read(folder);
        // The 28 is the number of frames visionRecordingFolder writes, and the two must be changed
        // together. The check makes a recording that was read in part count as a failure instead
        // of a fast result.
        if (!recording || recording->frames.size() != 28) {
            state.SkipWithError("the recording did not read");
            return;
        }
        for (const auto& input : recording->frames) {
            // The frame's bytes are fetched and decoded within the timed loop, so one iteration
            // covers the recording and its 28 images.
            const auto bytes = SpatialRecordedCamera::frameBytes(folder / input.path);
            if (!bytes || !reportBenchDecode(*bytes)) {
                state.SkipWithError("a frame did not load");
                return;
            }
        }
    }
}
BENCHMARK(BM_VisionRecordingWithFrames)->Unit(benchmark::kMillisecond);

void BM_BareVisionRecordingWithFrames(benchmark::State& state)
{
    const fs::path& folder = visionRecordingFolder();
    for (auto _ : state) {
        std::ifstream in(folder / SpatialVisionRecording::kFileName, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const nlohmann::json document = nlohmann::json::parse(text);
        // Goes through the entries by key with no checks on the document, and uses the same
        // decoder as the benchmark above. The difference between the two therefore comes from
        // reading and checking, not from decoding.
        for (const auto& entry : document["frames"]) {
            std::ifstream frame(folder / entry["path"].get<std::string>(), std::ios::binary);
            const std::string bytes((std::istreambuf_iterator<char>(frame)), std::istreambuf_iterator<char>());
            if (!reportBenchDecode(bytes)) {
                state.SkipWithError("a frame did not load");
                return;
            }
        }
    }
}
BENCHMARK(BM_BareVisionRecordingWithFrames)->Unit(benchmark::kMillisecond);

// --- Custom run archive: SpatialCustomRunArchive::read of a report just under 4 MiB -------------------

const fs::path& customRunArchiveFolder()
{
    // This archive has a temporary folder of its own beside the one from reportBenchRoot, and so
    // its own exit handler.
    static const fs::path folder = [] {
        const fs::path base = fs::temp_directory_path() / ("solvarin-custom-report-bench-" + std::to_string(::getpid()));
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(fs::temp_directory_path() / ("solvarin-custom-report-bench-" + std::to_string(::getpid())), ec);
        });
        fs::create_directories(base / "task");
        std::ofstream(base / "manifest.json") << "{}";
        std::ofstream(base / "task" / "task.json") << "{}";
        nlohmann::json report = {{"version", 1}, {"task", "dispatch"},
            {"controllers", {{{"id", "model-1"}, {"provider", {{"model_id", "fake-1"}}}}, {{"id", "reference"}}}},
            {"trials", nlohmann::json::array()}};
        // Written with one shape for every trial so that the size of one is a fair measure of the
        // rest. What varies is the controller, the seed's digits, the decision count from 0 to 23
        // and the outcome.
        auto trial = [](int i) {
            return nlohmann::json {{"controller", i % 2 ? "model-1" : "reference"}, {"seed", std::to_string(i)},
                {"decisions", i % 24}, {"outcome", i % 3 ? "success" : "task_failure"}, {"reward", 9.3},
                {"error", "the model endpoint answered HTTP 503"}};
        };
        // Trials as the tool writes them, until the report is just under the reader's 4 MiB bound: an
        // estimate from one trial's size, then whole steps of 64 trials.
        const size_t each = trial(100000).dump(2).size() + 8;
        int count = int((4194304 - 8192) / each);
        for (int i = 0; i < count; ++i)
            report["trials"].push_back(trial(i));
        // Both loops measure the indented form because that is what is written to disk; the
        // compact size would be smaller and would let the file pass the bound. This one tops up a
        // report more than 64 KiB short, and count goes on from the estimate so that seeds are not
        // repeated.
        while (report.dump(2).size() < 4194304 - 65536)
            for (int k = 0; k < 64; ++k)
                report["trials"].push_back(trial(count++));
        // Removes trials from the end, 64 at a time, until the text is strictly under 4194304
        // bytes. The seeds that remain still run from 0 without gaps.
        while (report.dump(2).size() >= 4194304)
            for (int k = 0; k < 64; ++k)
                report["trials"].erase(report["trials"].end() - 1);
        std::ofstream(base / "report.json") << report.dump(2);
        return base;
    }();
    return folder;
}

void BM_CustomRunArchiveRead(benchmark::State& state)
{
    const fs::path& folder = customRunArchiveFolder();
    for (auto _ : state) {
        auto archive = SpatialCustomRunArchive::read(folder);
        if (!archive)
            state.SkipWithError("the archive did not read");
        benchmark::DoNotOptimize(archive);
    }
    // The size is asked from the file after the timed loop, so the lookup costs the measurement
    // nothing.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fs::file_size(folder / "report.json")));
}
BENCHMARK(BM_CustomRunArchiveRead)->Unit(benchmark::kMillisecond);

void BM_CustomRunArchiveBareParse(benchmark::State& state)
{
    const fs::path& folder = customRunArchiveFolder();
    for (auto _ : state) {
        std::ifstream in(folder / "report.json", std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        auto document = nlohmann::json::parse(bytes);
        benchmark::DoNotOptimize(document);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fs::file_size(folder / "report.json")));
}
BENCHMARK(BM_CustomRunArchiveBareParse)->Unit(benchmark::kMillisecond);

/// A comparison bundle's report of just under 4 MiB: trials alternating open and barrier, most with a
/// first differing decision; and a build comparison report of about 4 MiB whose bulk is phases.
struct ComparisonBenchFiles {
    // A folder, as readEvidence takes the bundle; its report lies at comparison/report.json.
    fs::path bundle;
    // A path to the file itself, unlike the bundle, since the build comparison reader is given the
    // report directly.
    fs::path buildReport;
};

const ComparisonBenchFiles& comparisonBenchFiles()
{
    static const ComparisonBenchFiles files = [] {
        ComparisonBenchFiles made;
        made.bundle = reportBenchRoot() / "bundle";
        fs::create_directories(made.bundle / "comparison");
        // The totals agree with one another: 8 comparable trials and 1 execution failure make 9,
        // and 4 baseline successes with 2 gained and 1 lost make 5 for the candidate. Keep that
        // balance when changing a number.
        const nlohmann::json totals = {{"trials", 9}, {"comparable_trials", 8}, {"baseline_successes", 4},
            {"candidate_successes", 5}, {"gain", 2}, {"regression", 1}, {"execution_failure", 1}};
        nlohmann::json report = {{"version", 1}, {"suite", "world-obstacle"}, {"partition", "evaluation"},
            {"comparison", {{"mode", "matched_settings"}}},
            {"baseline", {{"model", {{"filename", "Physics Reference"}}}}},
            {"candidate", {{"model", {{"filename", "fake-vision"}}}, {"provider", {{"endpoint", "https://a.example/v1"}}},
                              {"median_inference_ms", 81.5}}},
            {"summary", {{"open", totals}, {"barrier", totals}}}, {"trials", nlohmann::json::array()}};
        const char* outcomes[] = {"gain", "regression", "same_success", "same_failure", "execution_failure"};
        // Taken once the trials array is in place and empty. Adding a field to report after this
        // line would make the final size check fail.
        size_t bytes = report.dump().size();
        ReportBenchGrowth trials(bytes);
        for (int i = 0;; ++i) {
            // Neighbouring trials share a seed and differ in condition: i = 0 is open with seed 42
            // and i = 1 is barrier with seed 42. The outcomes cycle through the five names
            // regardless of condition.
            nlohmann::json trial = {{"pair", "world-obstacle"}, {"condition", i % 2 ? "barrier" : "open"},
                {"seed", std::to_string(42 + i / 2)}, {"outcome", outcomes[i % 5]}};
            // Two trials in three carry a first differing decision, at ticks from 1 to 65 in steps
            // of 8.
            if (i % 3)
                trial["first_differing_decision"]
                    = {{"tick", 1 + 8 * (i % 9)}, {"baseline_action", "[3.0,0.0,0.0]"}, {"candidate_action", "[1.0,0.0,0.0]"}};
            // The size is taken before the next line moves the trial away, and after the optional
            // member has been added to it.
            trials.add(trial.dump().size());
            report["trials"].push_back(std::move(trial));
            if (i % 256 == 0 && bytes > 4194304 - 4096 * 64)
                break;
        }
        std::ofstream(made.bundle / "comparison" / "report.json") << ReportBenchGrowth::checked(report.dump(), bytes);
        // With a camera frame every 2 ticks, tick 62 is the first even tick after the physics
        // difference at 61.
        nlohmann::json build = {{"passed", false}, {"camera_every_ticks", 2},
            {"first_physics_difference", {{"tick", 61}}},
            {"first_camera_difference", {{"tick", 62}, {"channels", {"color"}}, {"physics_state_matches", false}}},
            {"nonrepeatable_runs", nlohmann::json::array()}, {"performance", {{"comparable", true}, {"phases", nlohmann::json::object()}}}};
        // The counter is used again for the second report, which works because the growth object
        // of the first one gets no further calls.
        bytes = build.dump().size();
        // Two containers of one document grow together here. They add to the same counter, but
        // each needs its own object because each has a first element without a comma.
        ReportBenchGrowth runs(bytes);
        ReportBenchGrowth phases(bytes);
        for (int i = 0;; ++i) {
            const nlohmann::json run = {{"side", i % 2 ? "baseline" : "candidate"}, {"repetition", i}};
            runs.add(run.dump().size());
            build["nonrepeatable_runs"].push_back(run);
            // The index makes every key distinct. A repeated key would replace a member instead of
            // adding one, and the followed size would no longer match the text.
            const std::string key = "phase_" + std::to_string(i) + "_ms";
            const nlohmann::json phase = {{"baseline", {{"p95_ms", 0.5 + i}}}, {"candidate", {{"p95_ms", 0.25 * i}}}};
            // A member is its quoted name, a colon and its value.
            phases.add(key.size() + 3 + phase.dump().size());
            build["performance"]["phases"][key] = phase;
            if (i % 256 == 0 && bytes > 4194304 - 4096 * 64)
                break;
        }
        made.buildReport = reportBenchRoot() / "BUILD.json";
        // The checked text is a temporary that lives until the end of this statement, long enough
        // to be written.
        std::ofstream(made.buildReport) << ReportBenchGrowth::checked(build.dump(), bytes);
        return made;
    }();
    return files;
}

void BM_ComparisonReportRead(benchmark::State& state)
{
    const auto& files = comparisonBenchFiles();
    for (auto _ : state) {
        auto read = DadevudOzurumarkComparison::readEvidence(files.bundle);
        if (!read)
            state.SkipWithError("the comparison did not read");
        benchmark::DoNotOptimize(read);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fs::file_size(files.bundle / "comparison" / "report.json")));
}
BENCHMARK(BM_ComparisonReportRead)->Unit(benchmark::kMillisecond);

void BM_BuildComparisonReportRead(benchmark::State& state)
{
    const auto& files = comparisonBenchFiles();
    for (auto _ : state) {
        auto read = SpatialBuildComparisonReport::read(files.buildReport);
        if (!read)
            state.SkipWithError("the build comparison did not read");
        benchmark::DoNotOptimize(read);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fs::file_size(files.buildReport)));
}
BENCHMARK(BM_BuildComparisonReportRead)->Unit(benchmark::kMillisecond);

/// The same two files read and parsed into documents, no checks.
void BM_ComparisonReportsBareParse(benchmark::State& state)
{
    const auto& files = comparisonBenchFiles();
    // Argument 0 picks the comparison bundle's report and 1 the build comparison's, matching the
    // two Arg calls at the registration. The path is chosen before the loop, so the choice is not
    // timed.
    const fs::path file = state.range(0) ? files.buildReport : files.bundle / "comparison" / "report.json";
    for (auto _ : state) {
        std::ifstream in(file, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        auto document = nlohmann::json::parse(bytes);
        benchmark::DoNotOptimize(document);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fs::file_size(file)));
}
BENCHMARK(BM_ComparisonReportsBareParse)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// --- Decision archive: SpatialDecisionArchive::read of 24 trials of 256 decisions each ---------------

const fs::path& decisionArchiveFolder()
{
    static const fs::path folder = [] {
        const fs::path base = fs::temp_directory_path() / ("solvarin-decision-bench-" + std::to_string(::getpid()));
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(fs::temp_directory_path() / ("solvarin-decision-bench-" + std::to_string(::getpid())), ec);
        });
        fs::create_directories(base);
        std::ofstream(base / "manifest.json") << "{}";
        nlohmann::json report = {{"version", 1}, {"task", "dispatch"}, {"trials", nlohmann::json::array()},
            {"comparisons", nlohmann::json::array()}};
        for (int i = 0; i < 24; ++i) {
            // The controller name repeats every four trials, model-1 to model-4, while the seed is
            // unique, so controller and seed together identify a trial. A trial states its count
            // of 256 decisions without listing them, which keeps this report small.
            nlohmann::json trial {{"controller", "model-" + std::to_string(i % 4 + 1)}, {"seed", std::to_string(i)},
                {"decisions", 256}, {"outcome", i % 3 ? "task_failure" : "policy_error"}, {"reward", -25.6}};
            // Applies to the same trials that have the policy_error outcome, 8 of the 24. The
            // failing step is 257, one past the 256 decisions made.
            if (i % 3 == 0)
                trial["controller_failure"] = {{"step", 257}, {"code", "http_error"}, {"elapsed_ms", 812.5}, {"http_status", 503}};
            report["trials"].push_back(trial);
            // Repeats the controller and seed of the trial just added, so every comparison has its
            // trial. The push above copied the trial, so its fields can still be read here. The
            // first differences lie at steps 1 to 231, inside the 256 decisions.
            report["comparisons"].push_back({{"controller", trial["controller"]}, {"seed", trial["seed"]},
                {"first_difference", {{"step", i * 10 + 1}}}});
        }
        std::ofstream(base / "report.json") << report.dump(2);
        return base;
    }();
    return folder;
}

void BM_DecisionArchiveRead(benchmark::State& state)
{
    const fs::path& folder = decisionArchiveFolder();
    for (auto _ : state) {
        auto archive = SpatialDecisionArchive::read(folder);
        if (!archive)
            state.SkipWithError("the archive did not read");
        benchmark::DoNotOptimize(archive);
    }
}
// Reported in microseconds, as the file holds 24 short trials and not the megabytes of the
// archives above.
BENCHMARK(BM_DecisionArchiveRead)->Unit(benchmark::kMicrosecond);

void BM_DecisionArchiveBareParse(benchmark::State& state)
{
    const fs::path& folder = decisionArchiveFolder();
    for (auto _ : state) {
        std::ifstream in(folder / "report.json", std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        auto document = nlohmann::json::parse(bytes);
        benchmark::DoNotOptimize(document);
    }
}
BENCHMARK(BM_DecisionArchiveBareParse)->Unit(benchmark::kMicrosecond);

/// A custom-run comparison report as the comparison tools write it: 24 trials, each with its 256 compared
/// decisions, two thirds with a first difference.
const fs::path& comparisonDecisionsReport()
{
    static const fs::path report = [] {
        const fs::path base = fs::temp_directory_path() / ("solvarin-comparison-bench-" + std::to_string(::getpid()));
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(fs::temp_directory_path() / ("solvarin-comparison-bench-" + std::to_string(::getpid())), ec);
        });
        fs::create_directories(base);
        nlohmann::json document = {{"version", 1}, {"kind", "run"}, {"trials", nlohmann::json::array()}};
        for (int i = 0; i < 24; ++i) {
            // Zero stands for a trial with no difference, which is free to use because steps count
            // from 1. Trial 3 gets 0, trial 4 gets step 41 and trial 23 gets 231, still within the
            // 256 steps.
            const int differs = i % 3 ? i * 10 + 1 : 0;
            nlohmann::json decisions = nlohmann::json::array();
            for (int step = 1; step <= 256; ++step) {
                const nlohmann::json action {{"action", "move"}, {"args", {{"dx", 0.5}, {"dz", -0.125}}}};
                nlohmann::json other = action;
                // The first test is needed: with differs at 0, step >= differs would hold at every
                // step and mark the whole trial as different. In trial 1, steps 1 to 10 agree and
                // steps 11 to 256 do not.
                if (differs && step >= differs)
                    other["args"]["dz"] = 0.25;
                // The same flag comes from comparing the two actions, so it cannot contradict them
                // or the first_difference written below.
                decisions.push_back({{"step", step}, {"baseline", action}, {"candidate", other}, {"same", action == other}});
            }
            nlohmann::json trial {{"case", "development-" + std::to_string(i % 4 + 1)}, {"seed", std::to_string(i)},
                {"baseline_outcome", "success"}, {"candidate_outcome", "task_failure"}, {"baseline_decisions", 256},
                {"candidate_decisions", 256}, {"decisions", decisions}};
            // The member is left out when nothing differs, so its presence in 16 trials is what
            // the count in BM_ComparisonDecisionsLoad corresponds to.
            if (differs)
                trial["first_difference"] = {{"step", differs}, {"baseline_accepted", true}, {"candidate_accepted", true}};
            document["trials"].push_back(trial);
        }
        std::ofstream(base / "report.json") << document.dump(2);
        std::ofstream(base / "report.html") << "<html></html>";
        // The path handed out is the HTML page, while the data is in report.json next to it. A
        // caller that wants the JSON has to go through the parent folder, as the bare parse does.
        return base / "report.html";
    }();
    return report;
}

void BM_ComparisonDecisionsLoad(benchmark::State& state)
{
    const fs::path& report = comparisonDecisionsReport();
    for (auto _ : state) {
        auto comparison = SpatialRunComparison::load(report);
        // Of the 24 trials, the 8 whose index is a multiple of 3 have no difference, which leaves
        // 16. A change to the trial count or to the rule for differs must be carried over to this
        // number.
        if (!comparison || comparison->differingTrials().size() != 16)
            state.SkipWithError("the comparison did not load");
        benchmark::DoNotOptimize(comparison);
    }
}
BENCHMARK(BM_ComparisonDecisionsLoad)->Unit(benchmark::kMillisecond);

void BM_ComparisonDecisionsBareParse(benchmark::State& state)
{
    const fs::path& report = comparisonDecisionsReport();
    for (auto _ : state) {
        std::ifstream in(report.parent_path() / "report.json", std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        auto document = nlohmann::json::parse(bytes);
        benchmark::DoNotOptimize(document);
    }
}
BENCHMARK(BM_ComparisonDecisionsBareParse)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
