#pragma once

#include "Spatial/Presentation/SpatialPresentation.h"
#include "Spatial/Tools/SpatialSheetShell.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Solvarin {

class EditorDialogs;
class EditorScheduler;
class EditorTaskRunner;
class SpatialTaskPlaytestFiles;
class SpatialWorkbenchModel;

/// The HD replay sheet's state and operations: a verified Custom Tasks run archive, a seed with one or two
/// of its controllers, the presentation script run through the sheet's own task runner into a temporary
/// folder, and that folder encoded into an MP4 on a background thread. Plain C++; the widget draws it.
/// Main thread only; the encoding reports back through the scheduler and finds nothing once the state
/// is gone.
class SpatialPresentationSheetState : public SpatialSheetShell {
public:
    using Path = std::filesystem::path;

    static constexpr const char* kScript = "spatial_presentation.py";
    static constexpr const char* kNoRun = "Choose a verified Custom Tasks run";
    static constexpr const char* kExists = "A video already exists there. Choose a destination to export this replay.";
    static constexpr const char* kUnavailable = "The HD replay tool or Metal runtime is unavailable.";
    static constexpr const char* kRendering = "Rendering the recorded actions…";
    static constexpr const char* kEncoding = "Encoding the MP4…";
    static constexpr const char* kExported = "HD video exported.";
    static constexpr const char* kCancelled = "Export cancelled.";
    static constexpr const char* kCancelling = "Cancelling render…";
    static constexpr const char* kRenderFailed = "HD render failed. See the render log.";
    static constexpr const char* kFailurePrefix = "HD replay failed:";
    static constexpr const char* kProgressMarker = " HD frames";

    /// The model and the scheduler must outlive the state; `dialogs` may be null (panels then answer as
    /// cancelled). The state's runner starts the task host under the model's repository.
    SpatialPresentationSheetState(SpatialWorkbenchModel& model, std::optional<Path> initialArchive,
        std::optional<Path> automaticOutput, EditorDialogs* dialogs);
    ~SpatialPresentationSheetState();

    EditorTaskRunner& runner() { return *m_runner; }
    const EditorTaskRunner& runner() const { return *m_runner; }
    const std::optional<Path>& archive() const { return m_archive; }
    const std::optional<SpatialPresentationArchive>& report() const { return m_report; }
    const std::string& seed() const { return m_seed; }
    const std::string& left() const { return m_left; }
    const std::string& right() const { return m_right; }
    const std::optional<Path>& exported() const { return m_exported; }
    bool cancelled() const { return m_cancelled; }
    bool encoding() const { return m_encoder != nullptr; }
    bool showLog = false;

    // Derived values.
    /// The controllers of the trials of the chosen seed, in trial order.
    std::vector<std::string> controllers() const;
    /// Every distinct seed of the run, sorted as texts.
    std::vector<std::string> seeds() const;
    /// Rendering or encoding.
    bool running() const;
    /// The newest output line holding " HD frames", else `status`.
    std::string renderProgress() const;
    /// A run is loaded, Run A is one of `controllers` and Run B is empty or one of them.
    bool canExport() const;
    /// "<task>-seed-<seed>.mp4".
    std::string suggestedVideoName() const;
    /// The arguments of the last script started (for the log and tests); empty before the first.
    const std::vector<std::string>& lastCommand() const { return m_lastCommand; }

    // Operations.
    /// The first display: opens the initial archive and, with an automatic output, exports to it without
    /// replacing a file there.
    void appear();
    /// "Choose Run…": a folder panel, then `load`.
    void chooseArchive();
    void load(const Path& folder);
    /// Every change of the seed picks the first one or two of its controllers.
    void setSeed(const std::string& seed);
    /// Run B is cleared when it equals the new Run A.
    void setLeft(const std::string& controller);
    void setRight(const std::string& controller);
    /// "Export HD Video…": a save panel, then an export that may replace the chosen file.
    void exportVideo();
    void beginExport(const Path& destination, bool replaceExisting);
    /// Interrupts the render, or stops the encoding.
    void cancel();

    /// The seed as the script gets it: digits with an optional "+" (a "-" only before zeros), within 64 bits,
    /// in plain decimal; none otherwise.
    static std::optional<uint64_t> parseSeed(const std::string& text);
    /// The last line of `output` that begins with "HD replay failed:", else the render-failed text.
    static std::string renderFailure(const std::string& output);
    /// Lines end at LF, VT, FF, CR, CR LF, NEL, U+2028 and U+2029; empty lines are dropped.
    static std::vector<std::string> outputLines(const std::string& output);

private:
    struct Encoder;
    void selectControllers();
    void renderEnded(int32_t exitStatus, std::shared_ptr<const SpatialTaskPlaytestFiles> files, Path output,
        Path destination, bool replaceExisting);

    SpatialWorkbenchModel& m_model;
    EditorScheduler& m_scheduler;
    EditorDialogs* m_dialogs;
    std::optional<Path> m_initialArchive;
    std::optional<Path> m_automaticOutput;
    std::unique_ptr<EditorTaskRunner> m_runner;
    std::optional<Path> m_archive;
    std::optional<SpatialPresentationArchive> m_report;
    std::string m_seed;
    std::string m_left;
    std::string m_right;
    std::optional<Path> m_exported;
    bool m_cancelled = false;
    std::shared_ptr<Encoder> m_encoder;
    std::vector<std::string> m_lastCommand;
};

} // namespace Solvarin
