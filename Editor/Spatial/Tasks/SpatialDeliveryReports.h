#pragma once

#include "Spatial/Runs/SpatialCustomRunArchive.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Solvarin {

class EditorDialogs;
class SpatialCustomTaskSheetState;
class SpatialWorkbenchModel;
struct SpatialDeliveryReportRecord;

/// The custom task sheet's archive rows: the summary of a chosen run, its controller labels and the checks
/// a chosen folder must pass. Plain values; any thread (a choice reads the folder).
namespace SpatialArchiveRows {

using Path = std::filesystem::path;
using Selection = std::pair<Path, SpatialCustomRunArchive>;

inline constexpr const char* kDatasetRowTitle = "Development Run";
inline constexpr const char* kAllControllers = "All Controllers";
inline constexpr const char* kDatasetUnreadable = "Choose a completed Development suite archive.";
inline constexpr const char* kDatasetNotDevelopment = "Choose a Development archive to export training data.";

/// The folder's name, the suite (else the task, else empty) and, when there is one, the partition with
/// each word capitalised, joined with " · ".
std::string summary(const Path& folder, const SpatialCustomRunArchive& archive);
/// The id, with " · " and the model id when the controller has a provider.
std::string controllerLabel(const SpatialCustomRunArchive::Controller& controller);

/// What choosing `folder` in a row titled `title` does: a new selection and controller, or an error that
/// clears the selection and keeps the controller.
struct Choice {
    std::optional<Selection> selection;
    /// Set only with a selection: "" (all) for the dataset row, else the first controller.
    std::optional<std::string> controller;
    std::optional<std::string> error;
};
Choice choose(const std::string& title, const Path& folder, bool forDataset);

/// The proposed name of the dataset folder: the suite, else the task, else "", then " Dataset".
std::string datasetName(const SpatialCustomRunArchive& archive);

} // namespace SpatialArchiveRows

/// The Delivery suite's runs and the paired reports made from them.
namespace SpatialDeliveryReports {

using Path = std::filesystem::path;

inline constexpr const char* kSuiteID = "spatial-control-delivery-v1";
inline constexpr const char* kChooseDeliveryRun
    = "Choose a completed Delivery suite archive. It contains suite.json, report.json, and cases.";

/// True when the folder reads as a custom run archive of the Delivery suite that lists its cases.
bool isDeliveryRun(const Path& folder);
/// The run folder's name followed by " Paired Orders".
std::string proposedReportName(const Path& run);

} // namespace SpatialDeliveryReports

/// The custom task sheet's "Export Dataset" form: the Development run row, its controller, and the export.
/// Main thread; the sheet state and the model must outlive it.
class SpatialDatasetForm {
public:
    using Path = std::filesystem::path;
    static constexpr const char* kCaption = "Export replay-verified episodes, observations, camera frames, actions and "
                                            "rewards from a Development run.";

    SpatialDatasetForm(SpatialWorkbenchModel& model, SpatialCustomTaskSheetState& sheet, EditorDialogs* dialogs);

    std::optional<SpatialArchiveRows::Selection> trainingRun;
    /// Empty: all controllers.
    std::string trainingController;

    /// "Choose Archive…": a folder chooser, then the row's checks; the sheet's `archiveError` says why not.
    void chooseArchive();
    bool canExport() const { return trainingRun.has_value(); }
    /// "Export Training Data…": a save panel, then the model's export with the sheet's `successOnly`.
    void exportTrainingData();

private:
    SpatialWorkbenchModel& m_model;
    SpatialCustomTaskSheetState& m_sheet;
    EditorDialogs* m_dialogs;
};

/// The custom task sheet's "Delivery Reports" menu over the sheet's `latestDeliveryArchive`,
/// `deliveryArchiveError` and `trialJobs` and the model's recent reports. Main thread.
class SpatialDeliveryReportsMenu {
public:
    using Path = std::filesystem::path;
    static constexpr const char* kTitle = "Delivery Reports";
    static constexpr const char* kHelp
        = "Compare green and yellow orders from a saved Delivery suite. Report verification replays the saved actions.";

    /// One menu item: an action, a divider (no title) or a submenu (children).
    struct Entry {
        std::string title;
        std::function<void()> run;
        std::vector<Entry> children;
        bool divider() const { return title.empty(); }
    };

    SpatialDeliveryReportsMenu(SpatialWorkbenchModel& model, SpatialCustomTaskSheetState& sheet, EditorDialogs* dialogs);

    /// The entries in menu order, built from the current state.
    std::vector<Entry> entries();
    /// A save panel proposing "<run> Paired Orders" beside the run, then the build.
    void createDeliveryReport(const Path& run);
    /// A folder chooser; a Delivery run becomes the latest one and goes to `action`, anything else sets the
    /// sheet's `deliveryArchiveError`.
    void chooseDeliveryRun(const std::function<void(const Path&)>& action);
    /// A report's recorded time as the title shows it; UTC "yyyy-MM-dd HH:mm" unless the view sets its locale's.
    std::function<std::string(double)> formatTime;

private:
    void verifyChosenRun(const Path& run);

    SpatialWorkbenchModel& m_model;
    SpatialCustomTaskSheetState& m_sheet;
    EditorDialogs* m_dialogs;
};

} // namespace Solvarin
