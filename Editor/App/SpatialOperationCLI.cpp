/*
 * Turns a command line into one spatial operation and reports its result as printed lines and an
 * exit code. parse recognises the option, checks the arguments and yields either an error or a
 * request; start then passes that request to the handler for its operation name. Handlers drive
 * the shared workbench model and call `finish` with the exit code, often from a later callback.
 * Waiter and afterWorkbenchLaunch wait for the model by observing its published values, while
 * pollOnMain asks again on the main scheduler. Model and output stream are captured by reference,
 * so both must outlive the pending callbacks.
 */
#include "App/SpatialOperationCLI.h"

#include "Spatial/Tools/DadevudOzurumarkJSON.h"
#include "Spatial/Workbench/SpatialWorkbenchModel.h"

#include "Core/Json/JsonDocument.h"
#include "UI/Build/EditorTaskRunner.h"

#include <algorithm>
#include <memory>
#include <nlohmann/json.hpp>
#include <ostream>
#include <sstream>

namespace Solvarin::SpatialOperationCLI {

namespace fs = std::filesystem;

namespace {

// printTask compares this with the model's status character by character, so it has to equal the
// text the model sets after a load; any difference turns a good load into exit code 1.
const char* const kLoaded = "Task loaded. Run Reference to validate and inspect its trajectory.";

// The separator goes in front of an item once there is text before it, so {"a", "b"} with ","
// gives "a,b" and an empty list gives an empty string.
std::string join(const std::vector<std::string>& items, const char* separator)
{
    std::string text;
    for (const auto& item : items)
        text += (text.empty() ? "" : separator) + item;
    return text;
}

void printTask(const Request& request, SpatialWorkbenchModel& model, std::ostream& out, std::function<void(int)> finish)
{
    model.useProject(request.project);
    const fs::path path(request.arguments[0]);
    model.load(path.is_absolute() ? path : request.project / path);
    // The status is read right after load returns, with no waiting. The task path is tested as
    // well because the summary below dereferences it.
    if (model.status() != kLoaded || !model.taskURL()) {
        out << "status " << model.status() << "\n";
        finish(1);
        return;
    }
    const auto& spec = model.spec();
    // A task without a version field is printed as version 0.
    out << "task '" << model.taskURL()->filename().string() << "' version " << spec.value("version", 0) << " bodies "
        << model.bodies().size() << " dirty " << (model.dirty() ? "yes" : "no") << "\n";
    finish(0);
}

void printRuns(const Request& request, SpatialWorkbenchModel& model, std::ostream& out, std::function<void(int)> finish)
{
    model.useProject(request.project);
    const auto folder = model.runFolder();
    out << "run folder " << folder->string() << "\n";
    // useProject's own reload reads the same folder; whichever lands last leaves the same merged list.
    model.reloadRuns([&model, &out, finish] {
        // The list is read inside the reload's callback, not after the call, so it reflects the
        // finished reload. A project with no runs prints just the folder line and still ends with
        // 0.
        for (const auto& run : model.runs())
            out << "run " << run.directory.filename().string() << " '" << run.report.taskName << "' "
                << run.report.createdAt << " trials " << run.report.cases.size() << " controllers "
                << join(run.report.controllerIDs(), ",") << "\n";
        finish(0);
    });
}

/// Runs `finish` with the first value of `property` that `ready` accepts. Observers are told before the
/// value is stored, so both get the new value itself. The observer holds the waiter weakly and stays
/// registered (the property may be walking its observers); once finished it does nothing.
template <class T>
struct Waiter {
    std::function<bool(const T&)> ready;
    std::function<void(const T&)> finish;
    // Keeps the waiter alive after start returns, since the observer holds it only weakly. It
    // doubles as the "not finished yet" mark: poke does nothing once it is empty.
    std::shared_ptr<Waiter> self;

    static void start(Published<T>& property, std::function<bool(const T&)> ready, std::function<void(const T&)> then)
    {
        auto waiter = std::make_shared<Waiter>();
        waiter->ready = std::move(ready);
        waiter->finish = std::move(then);
        waiter->self = waiter;
        std::weak_ptr<Waiter> weak = waiter;
        property.observe([weak](const T& value) {
            if (auto held = weak.lock())
                held->poke(value);
        });
        // The current value is tried as well, because the awaited state may already be reached and
        // no further change might come. `finish` can therefore run before start returns.
        waiter->poke(property());
    }

    void poke(const T& value)
    {
        if (!self || !ready(value))
            return;
        // Moving the reference out first empties `self`, so a change of the same property made
        // inside `finish` can't run it again. The local copy keeps this object, and the function
        // being called, alive until `finish` returns.
        auto keep = std::move(self);
        finish(value);
    }
};

// Compares whole texts, including the single "…" character. Any other status counts as ended, so a
// new progress text in the model has to be added here or the wait would stop at it.
bool isRunningText(const std::string& status)
{
    return status == "Recording experiment…" || status == "Verifying recorded episode…";
}

/// Starts the experiment run and prints the tool output, its status and the run once it has ended.
void printExperiment(const Request& request, SpatialWorkbenchModel& model, std::ostream& out,
    std::function<void(int)> finish, const std::vector<SpatialController>& controllers, size_t count,
    const std::optional<fs::path>& episode)
{
    model.run(controllers, count, episode, false);
    // A status that isn't a running text straight after the call is taken as a run that didn't
    // start: it is printed and the operation ends with 1 instead of waiting.
    if (!isRunningText(model.status())) {
        out << "status " << model.status() << "\n";
        finish(1);
        return;
    }
    // The test uses the value passed in, not model.status(), which still holds the previous text
    // while observers are being told.
    Waiter<std::string>::start(model.status, [](const std::string& now) { return !isRunningText(now); },
        [&model, &out, finish](const std::string& now) {
            printToolOutput(out, model.runner().output());
            out << "status " << now << "\n";
            // Success is read from the start of the status text: "Recorded 3 episodes" gives exit
            // code 0, and a status that begins differently gives 1.
            const bool recorded = now.rfind("Recorded ", 0) == 0;
            if (recorded && model.latestRunID())
                out << "run " << model.latestRunID()->filename().string() << "\n";
            finish(recorded ? 0 : 1);
        });
    (void)request;
}

void record(const Request& request, SpatialWorkbenchModel& model, std::ostream& out, std::function<void(int)> finish)
{
    model.useProject(request.project);
    const std::string& name = request.arguments[0];
    const auto& all = allSpatialControllers();
    const auto controller = std::find_if(
        all.begin(), all.end(), [&](SpatialController c) { return name == rawValue(c); });
    // The seed goes to the model as typed; nothing here checks that it is a number.
    model.seed.set(request.arguments[1]);
    size_t count = 0;
    const std::string& countText = request.arguments[2];
    // Only one or two plain digits are converted, which also keeps stoul from throwing. "12" gives
    // 12, while "", "100" and "-1" give 0, and that 0 is passed on to the model.
    if (countText.empty() || countText.size() > 2 || countText.find_first_not_of("0123456789") != std::string::npos)
        count = 0;
    else
        count = static_cast<size_t>(std::stoul(countText));
    // Has to stay ahead of the call below, which dereferences the iterator.
    if (controller == all.end()) {
        out << "status unknown controller \"" << name << "\" (reference, policy, llama)\n";
        finish(1);
        return;
    }
    printExperiment(request, model, out, std::move(finish), {*controller}, count, std::nullopt);
}

void verify(const Request& request, SpatialWorkbenchModel& model, std::ostream& out, std::function<void(int)> finish)
{
    model.useProject(request.project);
    const fs::path path(request.arguments[0]);
    // Shares the recording path: no controllers, a count of 1 and the episode file select
    // verification. A relative path is taken from the project folder, not the working folder.
    printExperiment(request, model, out, std::move(finish), {}, 1, path.is_absolute() ? path : request.project / path);
}

/// Opens the trajectory, plays it to its last frame and prints that frame.
void play(const Request& request, SpatialWorkbenchModel& model, std::ostream& out, std::function<void(int)> finish)
{
    model.useProject(request.project);
    const fs::path given(request.arguments[0]);
    const fs::path path = given.is_absolute() ? given : request.project / given;
    model.workspaceVisible = false;
    model.inspectTrajectory(path, path.filename().string(), std::nullopt);
    // Two waits are nested: this one ends when the recording has opened or failed, and the inner
    // one, started from its callback, ends when playback stops. Both the loading flag and the text
    // are tested, so the opening message itself doesn't count as the result.
    Waiter<std::string>::start(model.status,
        [&model](const std::string& now) { return !model.loadingTrajectory() && now != "Opening recording…"; },
        [&model, &out, finish](const std::string& shown) {
            if (!model.inspectingRecording()) {
                out << "status " << shown << "\n";
                finish(1);
                return;
            }
            // Fast enough for a command line; every tick still goes through the playback timer.
            model.playbackRate.set(8.0);
            model.togglePlayback();
            // If playback isn't running after the toggle, the waiter's first poke finishes at once
            // and the current frame is printed.
            Waiter<bool>::start(model.playing, [](const bool& playing) { return !playing; },
                [&model, &out, finish, shown](const bool&) {
                    const auto frame = model.current();
                    // The outcome is the part after the last separator: "a.json · 120 frames ·
                    // success" prints "success", and a text without a separator is printed whole.
                    // The length comes from size() because the dot takes two bytes in UTF-8.
                    const size_t cut = shown.rfind(" · ");
                    out << "frames " << model.frames().size() << " last tick " << (frame ? frame->tick : 0)
                        << " hash " << (frame ? frame->hash : std::string()) << " outcome "
                        << (cut == std::string::npos ? shown : shown.substr(cut + std::string(" · ").size())) << "\n";
                    finish(0);
                });
        });
}

} // namespace

// Resolves against the process's working folder, unlike handlers that join relative paths to the
// project: from /w, "../a/./b" gives /a/b. If the working folder can't be read, current_path
// returns an empty path and the result stays relative.
fs::path fromWorkingFolder(const std::string& given)
{
    const fs::path path(given);
    std::error_code ec;
    return (path.is_absolute() ? path : fs::current_path(ec) / path).lexically_normal();
}

// Puts the key before every line so that multi-line text stays readable by key. "a\n\nb" gives
// three lines, the middle one with the key alone; a final newline adds no extra line and empty
// text prints nothing.
void printKeyedLines(std::ostream& out, const char* key, const std::string& text)
{
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        out << key << " " << line << "\n";
}

// Adds the missing final newline so that the caller's next line starts in the first column; empty
// output stays empty. The text is taken by value because it is changed here.
void printToolOutput(std::ostream& out, std::string output)
{
    if (!output.empty() && output.back() != '\n')
        output += '\n';
    out << output;
}

std::optional<fs::path> recordedRunSuite(const fs::path& run)
{
    // The first file with a text suite_path wins. A file that can't be read, or that lacks the
    // field, leads on to the second place instead of ending the search. The path is returned as
    // recorded, without resolving it or checking that it exists.
    for (const fs::path& file : {run / "episodes.json", run / "results" / "episodes.json"}) {
        const auto bytes = DadevudOzurumarkJSON::readBytes(file);
        if (!bytes)
            continue;
        const auto document = JsonDocument::parseOrDiscarded(bytes.value());
        if (document.is_object() && document.contains("suite_path") && document["suite_path"].is_string())
            return fs::path(document["suite_path"].get<std::string>());
    }
    return std::nullopt;
}

// Calls `then` once, with the first status seen while no benchmark is in progress. Call it after
// the launch: before that the model may not be busy yet, and the old status would be taken as the
// result.
void afterWorkbenchLaunch(SpatialWorkbenchModel& model, std::function<void(const std::string&)> then)
{
    struct Wait {
        std::function<void(const std::string&)> then;
        bool done = false;
    };
    // Shared because `poke` is copied into the observer: the copy and the local one must see the
    // same `done` flag.
    auto wait = std::make_shared<Wait>(Wait {std::move(then)});
    auto poke = [wait, &model](const std::string& now) {
        if (wait->done || model.benchmarkInProgress())
            return;
        // Set before the call, since `then` may change the status and bring control back here.
        wait->done = true;
        wait->then(now);
    };
    // The observer stays registered after it is done (the property may be walking its observers).
    model.benchmarkStatus.observe(poke);
    // A launch that was refused or has already ended may cause no further change, so the current
    // status is tried too; `then` can run before this function returns.
    poke(model.benchmarkStatus());
}

// Tests before it counts, so `ready` is asked up to turns + 1 times: with 3 turns, four tests and
// then done(false). With 0 turns it is asked once.
void pollOnMain(EditorScheduler& scheduler, std::function<bool()> ready, std::function<void(bool)> done, int turns)
{
    if (ready()) {
        done(true);
        return;
    }
    if (turns <= 0) {
        done(false);
        return;
    }
    // Posting the next test instead of looping lets other main-thread work run in between, which
    // is often what `ready` waits for. The lambda is mutable so that both functions can be moved
    // on to the next turn; the scheduler is held by reference and must outlive the polling.
    scheduler.postMainAfter(0.001, [&scheduler, ready = std::move(ready), done = std::move(done), turns]() mutable {
        pollOnMain(scheduler, std::move(ready), std::move(done), turns - 1);
    });
}

// Operations with their own argument check mostly bring their own text, appended at the end; a new
// group has to be added to that chain to show up in the help.
std::string usage()
{
    return "  SolvarinEngine --spatial-op <project folder> task <task path>\n"
           "      load a .spatial.json task of the project (path relative to the project folder) and print it\n"
           "  SolvarinEngine --spatial-op <project folder> runs\n"
           "      print the project's run folder and its recorded runs, newest first\n"
           "  SolvarinEngine --spatial-op <project folder> record <controller> <seed> <count>\n"
           "      record <count> consecutive seeds of the startup task with reference, policy or llama into a new run\n"
           "  SolvarinEngine --spatial-op <project folder> verify <episode file>\n"
           "      replay a recorded episode file and verify every frame hash into a new run\n"
           "  SolvarinEngine --spatial-op <project folder> play <trajectory file>\n"
           "      open a trajectory, play it to its last frame and print that frame\n"
           "  SolvarinEngine --spatial-op <project folder> catalog <scene>\n"
           "      open the scene headless and list its task candidates by role\n"
           "  SolvarinEngine --spatial-op <project folder> capture <scene> <agent name> [--save <task>]\n"
           "      capture the scene's physics around the agent as the workbench task\n"
           "  SolvarinEngine --spatial-op <project folder> author <scene> <agent> <marker> <radius> <steps> [<avoid>...] [--save <task>]\n"
           "      author a task from World roles as the task authoring sheet does\n"
           "  SolvarinEngine --spatial-op <project folder> export-recording <trial.json> <file.mp4>\n"
           "      export a Custom Tasks trial's decision recording as an H.264 video and print what the file holds\n"
           "  SolvarinEngine --spatial-op <project folder> export-presentation <run folder> <seed> <controller> [<controller>] <file.mp4>\n"
           "      render one or two controllers' recorded trials of a seed as the HD replay video and print what the file holds\n"
        + customTaskUsage()
        + playtestUsage()
        + branchUsage()
        + visionUsage()
        + benchmarkUsage()
        + evaluationUsage()
        + comparisonUsage()
        + lightingUsage()
        + customComparisonUsage()
        + deliveryUsage();
}

std::optional<Parsed> parse(const std::vector<std::string>& arguments, const fs::path& workingFolder)
{
    // No value means the command line isn't a spatial operation at all, which differs from a
    // Parsed holding an error. The option must stand directly after the program name.
    if (arguments.size() < 2 || arguments[1] != kOption)
        return std::nullopt;
    Parsed parsed;
    // Four entries are the minimum: program, option, project folder and operation. What follows
    // them becomes the operation's own arguments.
    if (arguments.size() < 4) {
        parsed.error = std::string(kOption) + " needs a project folder and an operation";
        return parsed;
    }
    Request request;
    const fs::path project(arguments[2]);
    request.project = (project.is_absolute() ? project : workingFolder / project).lexically_normal();
    request.operation = arguments[3];
    request.arguments.assign(arguments.begin() + 4, arguments.end());
    if (request.operation == "task") {
        if (request.arguments.size() != 1) {
            parsed.error = "task needs exactly one task path";
            return parsed;
        }
    } else if (request.operation == "runs") {
        if (!request.arguments.empty()) {
            parsed.error = "runs takes no arguments";
            return parsed;
        }
    } else if (request.operation == "record") {
        if (request.arguments.size() != 3) {
            parsed.error = "record needs a controller, a seed and a count";
            return parsed;
        }
    } else if (request.operation == "verify" || request.operation == "play") {
        if (request.arguments.size() != 1) {
            parsed.error = request.operation + " needs exactly one file";
            return parsed;
        }
    } else if (request.operation == "export-recording") {
        if (request.arguments.size() != 2) {
            parsed.error = "export-recording needs a trial.json and a video file";
            return parsed;
        }
    } else if (request.operation == "export-presentation") {
        if (auto why = presentationArgumentError(request)) {
            parsed.error = *why;
            return parsed;
        }
    } else if (isBenchmarkOperation(request.operation)) {
        if (auto why = benchmarkArgumentError(request)) {
            parsed.error = *why;
            return parsed;
        }
    } else if (isComparisonOperation(request.operation)) {
        if (auto why = comparisonArgumentError(request)) {
            parsed.error = *why;
            return parsed;
        }
    } else if (needsWorld(request.operation)) {
        auto& args = request.arguments;
        const auto save = std::find(args.begin(), args.end(), std::string("--save"));
        if (save != args.end() && (save + 2 != args.end())) {
            parsed.error = "--save needs exactly one task path, last";
            return parsed;
        }
        // Counts the arguments before --save, or all of them when it is absent, because find then
        // returns the end. "capture s.sscene Agent --save t" has four arguments and a count of 2.
        const size_t plain = static_cast<size_t>(save - args.begin());
        // catalog takes no --save at all, capture needs exactly two plain arguments, and author
        // needs at least five, with the rest being names to avoid.
        const bool fits = request.operation == "catalog" ? plain == 1 && save == args.end()
            : request.operation == "capture"             ? plain == 2
                                                         : plain >= 5;
        if (!fits) {
            parsed.error = request.operation == "catalog" ? std::string("catalog needs exactly one scene path")
                : request.operation == "capture"
                ? std::string("capture needs a scene path and an agent name")
                : std::string("author needs a scene path, agent, marker, radius and steps");
            return parsed;
        }
    } else if (isCustomTaskOperation(request.operation)) {
        if (auto error = customTaskArgumentError(request.operation, request.arguments)) {
            parsed.error = *error;
            return parsed;
        }
    } else if (isPlaytestOperation(request.operation)) {
        if (auto error = playtestArgumentError(request)) {
            parsed.error = *error;
            return parsed;
        }
    } else if (isBranchOperation(request.operation)) {
        if (auto error = branchArgumentError(request)) {
            parsed.error = *error;
            return parsed;
        }
    } else if (isLightingOperation(request.operation)) {
        if (auto error = lightingArgumentError(request)) {
            parsed.error = *error;
            return parsed;
        }
    } else if (isCustomComparisonOperation(request.operation)) {
        if (auto error = customComparisonArgumentError(request)) {
            parsed.error = *error;
            return parsed;
        }
    } else if (isVisionOperation(request.operation)) {
        if (const auto why = visionArgumentsError(request)) {
            parsed.error = *why;
            return parsed;
        }
    } else if (isEvaluationOperation(request.operation)) {
        if (const auto why = evaluationArgumentError(request)) {
            parsed.error = *why;
            return parsed;
        }
    } else if (isDeliveryOperation(request.operation)) {
        if (const auto why = deliveryArgumentError(request)) {
            parsed.error = *why;
            return parsed;
        }
    } else {
        parsed.error = "unknown spatial operation \"" + request.operation
            + "\" (task, runs, record, verify, play, catalog, capture, author, export-recording)";
        return parsed;
    }
    // Checked last, so a mistake in the arguments is reported before a missing folder. With the
    // error_code overload a failed lookup reads as "not a folder" instead of throwing.
    std::error_code ec;
    if (!fs::is_directory(request.project, ec)) {
        parsed.error = "no project folder at " + request.project.string();
        return parsed;
    }
    // Set only here, so a result carries either an error or a request, not both.
    parsed.request = std::move(request);
    return parsed;
}

// Expects a request that parse accepted, since handlers index the arguments without counting them
// again. The final branch takes "runs" and any name that no test above matched, so a new operation
// needs a branch here as well as in parse.
void start(const Request& request, SpatialWorkbenchModel& model, std::ostream& out, std::function<void(int)> finish)
{
    if (request.operation == "task")
        printTask(request, model, out, std::move(finish));
    else if (request.operation == "record")
        record(request, model, out, std::move(finish));
    else if (request.operation == "verify")
        verify(request, model, out, std::move(finish));
    else if (request.operation == "play")
        play(request, model, out, std::move(finish));
    else if (request.operation == "export-recording")
        finish(exportRecording(request, out));
    else if (request.operation == "export-presentation")
        startExportPresentation(request, model, out, std::move(finish));
    else if (isCustomTaskOperation(request.operation))
        startCustomTask(request, model, out, std::move(finish));
    else if (isPlaytestOperation(request.operation))
        startPlaytest(request, model, out, std::move(finish));
    else if (isBranchOperation(request.operation))
        startBranch(request, model, out, std::move(finish));
    else if (isVisionOperation(request.operation))
        startVision(request, model, out, std::move(finish));
    else if (isBenchmarkOperation(request.operation))
        startBenchmark(request, model, out, std::move(finish));
    else if (isEvaluationOperation(request.operation))
        startEvaluation(request, model, out, std::move(finish));
    else if (isComparisonOperation(request.operation))
        startComparison(request, model, out, std::move(finish));
    else if (isLightingOperation(request.operation))
        startLighting(request, model, out, std::move(finish));
    else if (isCustomComparisonOperation(request.operation))
        startCustomComparison(request, model, out, std::move(finish));
    else if (isDeliveryOperation(request.operation))
        startDelivery(request, model, out, std::move(finish));
    else
        printRuns(request, model, out, std::move(finish));
}

} // namespace Solvarin::SpatialOperationCLI
