#pragma once

#include "UI/State/Published.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Solvarin {

class EditorScheduler;
class EditorSettingsStore;
class EditorTaskRunner;
struct SpatialInstructionModel;

/// Where the launch frame finds the tools and the libraries it hands them.
struct SpatialToolLocations {
    /// The tool root: the scripts are in its "tools/DadevudOzuru", and the tools run in it.
    std::filesystem::path root;
    /// The developer-tools folder of an installed editor; none in a checkout.
    std::optional<std::filesystem::path> bundledTools;
    /// Base of the local llama-server build and model weights.
    std::filesystem::path toolStateRoot;
    /// The runtime library the editor runs on; none when it cannot be told.
    std::optional<std::filesystem::path> runtimeLibrary;
    /// The packed shader library the renderer loads; none when it cannot be told.
    std::optional<std::filesystem::path> shaderLibrary;
    /// The build folder a checkout's editor runs from, which holds that build's own ".solvarin-local/SVDK-Sim"
    /// copy; none: the copy below `root`. Two build folders of one checkout then never share a copy.
    std::optional<std::filesystem::path> buildFolder = std::nullopt;

    /// `libSolvarinRuntime.so` as loaded into this process (found with dladdr), and the
    /// "SolvarinShaders.metallib" beside it that the renderer's default library is.
    static std::pair<std::optional<std::filesystem::path>, std::optional<std::filesystem::path>> runningLibraries();
};

/// The members of the workbench model the frame reads and writes; the model owns them and outlives the
/// frame. Main thread only.
struct SpatialToolLaunchState {
    uint64_t& operationSerial;
    bool& benchmarkInProgress;
    Published<std::string>& benchmarkStatus;
    Published<std::string>& status;
    Published<bool>& loadingBenchmarkReport;
    const Published<std::optional<std::filesystem::path>>& benchmarkSuite;
    Published<std::optional<std::filesystem::path>>& customTaskReport;
    Published<std::optional<std::string>>& localLlamaServerPath;
    Published<std::optional<std::string>>& localLlamaModelPath;
    /// The model's `isBusy`.
    std::function<bool()> isBusy;
    /// Stops trajectory playback.
    std::function<void()> pause;
};

/// Which half of a custom-task suite a run uses.
enum class SpatialCustomTaskPartition { development, evaluation };

/// The frame every outside spatial tool starts and ends through: the paths handed to the tools, the output
/// folder rule, the command line, the run through the model's task runner, cancellation, and the report
/// read off the main thread and published on it. Main thread only; a completion that finds the frame gone
/// or `operationSerial` moved on changes nothing.
class SpatialToolLaunch {
public:
    using Path = std::filesystem::path;
    using Environment = std::map<std::string, std::string>;

    static constexpr const char* kToolFolder = "tools/DadevudOzuru";
    static constexpr const char* kLlamaServerKey = "solvarin.spatial.llamaServer";
    static constexpr const char* kLlamaModelKey = "solvarin.spatial.llamaModel";
    static constexpr const char* kMissingTools = "Benchmark tools, Spatial SDK or bundled Metal runtime are missing.";
    static constexpr const char* kOutputRefused = "Choose a new output folder outside the suite and run archives.";
    static constexpr const char* kStopped = "Benchmark stopped. See the log for details.";
    static constexpr const char* kReportUnreadable = "The benchmark report could not be opened.";
    static constexpr const char* kBenchmarkCancelled = "Benchmark cancelled.";
    static constexpr const char* kExperimentCancelled = "Experiment cancelled.";
    static constexpr const char* kModelsUnencodable = "Model settings could not be encoded.";
    static constexpr const char* kModelsVariable = "SOLVARIN_EDITOR_CUSTOM_TASK_MODELS";
    static constexpr const char* kModelTokenPrefix = "SOLVARIN_EDITOR_CUSTOM_TASK_TOKEN_";

    /// The seams and the state must outlive the frame.
    SpatialToolLaunch(EditorScheduler& scheduler, EditorSettingsStore& settings, EditorTaskRunner& runner,
        SpatialToolLocations locations, SpatialToolLaunchState state);
    ~SpatialToolLaunch();
    SpatialToolLaunch(const SpatialToolLaunch&) = delete;
    SpatialToolLaunch& operator=(const SpatialToolLaunch&) = delete;

    const SpatialToolLocations& locations() const { return m_locations; }

    /// The spatial library handed after "--library" (no existence test): "lib/libSolvarinSpatial.so" below
    /// the developer-tools folder when that exists, else the ".solvarin-local/SVDK-Sim" copy of the build folder,
    /// else the repository's.
    Path spatialLibrary() const;
    /// "--library", "--renderer", "--metallib", each with its path; none when any of the three files is missing.
    std::optional<std::vector<std::string>> benchmarkRuntimeArguments() const;
    /// The llama-server executable: the stored path, else `SOLVARIN_LLAMA_SERVER` (a stored empty path does
    /// not fall back to it), links resolved; else the developer tools' "bin/llama-server" when executable;
    /// else the local build below the tool-state root.
    Path llamaServer() const;
    /// The text-model weights: the stored path, else `SOLVARIN_LLAMA_MODEL`, links kept; else the default
    /// weights below the tool-state root.
    Path llamaModel() const;
    /// `llamaModel` with links resolved is a regular file.
    bool hasLlamaModel() const;
    /// Stores each given path in its published member and its user-defaults key; an absent one is untouched.
    void setLocalLlamaFiles(const std::optional<Path>& server, const std::optional<Path>& weights);

    /// The proposed output folder, links resolved and standardised, when it is new and lies in none of
    /// `outside`; else none, with `benchmarkStatus` set.
    std::optional<Path> benchmarkDestination(const Path& proposed, const std::vector<Path>& outside);
    /// The model list of the custom-task tools under `SOLVARIN_EDITOR_CUSTOM_TASK_MODELS`, each model k
    /// (`startingAt` + index + 1) with its token, when it has one, in `SOLVARIN_EDITOR_CUSTOM_TASK_TOKEN_`k
    /// and only the variable's name in the list. None for an empty list or one with a model that is not
    /// ready; none with `benchmarkStatus` set when the list cannot be encoded.
    std::optional<Environment> customModelEnvironment(
        const std::vector<SpatialInstructionModel>& models, size_t startingAt);
    /// "--task" and the bundle, or for a suite "--suite" and its "suite.json", "--partition" and its name,
    /// "--checkpoint" and the output folder with the extension "checkpoint". The output itself is not included.
    static std::vector<std::string> customTaskArguments(const Path& folder,
        const std::optional<SpatialCustomTaskPartition>& partition, const Path& destination);

    /// Reads a finished tool's report, off the main thread; none when it cannot be read.
    template <class T>
    using Read = std::function<std::optional<T>()>;
    /// Stores a report's value in the model; main thread.
    template <class T>
    using Publish = std::function<void(T)>;

    /// Starts `script` with the runtime arguments and `arguments` (see the class comment); nothing at all
    /// happens while busy or when the selected suite is asked for and none is selected. `access` lists the
    /// folders a sandboxed editor would open for the run; Linux has no such access to open.
    template <class T>
    void launchBenchmark(const std::string& script, const std::vector<Path>& access,
        const std::vector<std::string>& arguments, const Environment& environment, bool includeSelectedSuite,
        const std::string& running, const std::string& completed, const std::optional<std::string>& completedWithErrors,
        Read<T> read, Publish<T> publish)
    {
        auto value = std::make_shared<std::optional<T>>();
        launchErased(script, access, arguments, environment, includeSelectedSuite, running, completed,
            completedWithErrors,
            [read = std::move(read), value] {
                *value = read();
                return value->has_value();
            },
            [publish = std::move(publish), value] { publish(std::move(**value)); });
    }

    /// "spatial_custom_task_suite.py" (a suite) or "spatial_custom_task.py", publishing `output`'s
    /// "report.html" in `customTaskReport` with "Custom task report verified.".
    void launchCustomTask(const Path& output, const std::vector<Path>& access, bool suite,
        const std::vector<std::string>& arguments, const Environment& environment, const std::string& running);
    /// As `launchCustomTask` with the caller's script and completed text.
    void launchCustomTaskReport(const std::string& script, const Path& output, const std::vector<Path>& access,
        const std::vector<std::string>& arguments, const Environment& environment, const std::string& running,
        const std::string& completed);
    /// "spatial_custom_task_counterfactual.py", publishing the package's "branch/report.html".
    void launchAlternateActionPackage(const Path& package, const std::vector<Path>& access,
        const std::vector<std::string>& arguments, const std::string& running, const std::string& completed);

    /// Stops the current tool run: the serial moves on, the runner is interrupted, and the status says so.
    void cancel();

    /// The last output line of the runner that begins with "Spatial " or "Custom task alternate action " and
    /// contains " failed:", else "Benchmark stopped. See the log for details.".
    std::string benchmarkFailureMessage() const;
    /// The same over any output text; lines end at LF, VT, FF, CR, CR LF, NEL, U+2028 and U+2029.
    static std::string failureMessage(const std::string& output);

private:
    void launchErased(const std::string& script, const std::vector<Path>& access,
        const std::vector<std::string>& arguments, const Environment& environment, bool includeSelectedSuite,
        const std::string& running, const std::string& completed, const std::optional<std::string>& completedWithErrors,
        std::function<bool()> read, std::function<void()> publish);
    void launchReport(const std::string& script, const Path& report, const std::vector<Path>& access,
        const std::vector<std::string>& arguments, const Environment& environment, const std::string& running,
        const std::string& completed);

    EditorScheduler& m_scheduler;
    EditorSettingsStore& m_settings;
    EditorTaskRunner& m_runner;
    SpatialToolLocations m_locations;
    SpatialToolLaunchState m_state;
    /// Expires with the frame; completions and report reads that outlive it do nothing.
    std::shared_ptr<bool> m_alive;
};

} // namespace Solvarin
