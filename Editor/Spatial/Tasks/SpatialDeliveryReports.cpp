/*
 * Turns saved run folders into dataset exports and paired delivery reports, from picking the
 * folder to starting the tool. A picked folder is read as an archive first; one that does not fit
 * puts a message into the shared sheet state, and nothing is launched. Accepted input goes on to
 * the workbench model, which runs the work. The dataset form works in two steps, choosing and then
 * exporting, while the reports menu chains its panels through callbacks. Both read their options,
 * such as the job count, from the sheet state when an action runs.
 */
#include "Spatial/Tasks/SpatialDeliveryReports.h"

#include "Spatial/Tasks/SpatialCustomTaskSheetState.h"
#include "Spatial/Workbench/SpatialWorkbenchModel.h"
#include "UI/State/EditorServices.h"

#include <cctype>
#include <cmath>
#include <ctime>

namespace Solvarin {

namespace SpatialArchiveRows {

namespace {

/// Each word's first letter in upper case and its other letters in lower case; words end at anything but an
/// ASCII letter or digit.
std::string archiveRowCapitalised(const std::string& text)
{
    std::string result;
    bool wordStart = true;
    for (const char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        // Bytes from 0x80 up are copied unchanged, which keeps UTF-8 text intact, but they end a
        // word. Digits belong to a word, so "2nd half" becomes "2nd Half", while "held_out"
        // becomes "Held_Out".
        const bool inWord = u < 0x80 && std::isalnum(u);
        if (u < 0x80 && std::isalpha(u))
            result += static_cast<char>(wordStart ? std::toupper(u) : std::tolower(u));
        else
            result += c;
        wordStart = !inWord;
    }
    return result;
}

} // namespace

// A folder with a trailing slash has an empty file name, so its parent supplies the name.
// "/runs/a/" with suite "s" and partition "development" gives "a · s · Development".
std::string summary(const Path& folder, const SpatialCustomRunArchive& archive)
{
    std::string text = folder.filename().string();
    if (text.empty())
        text = folder.parent_path().filename().string();
    text += " · " + archive.suite.value_or(archive.task.value_or(""));
    if (archive.partition)
        text += " · " + archiveRowCapitalised(*archive.partition);
    return text;
}

std::string controllerLabel(const SpatialCustomRunArchive::Controller& controller)
{
    return controller.provider ? controller.id + " · " + controller.provider->modelID : controller.id;
}

// Gives either a selection with a controller or an error alone, so callers can tell the cases
// apart by the selection. For a dataset the controller is present but empty, which differs from
// the absent controller of a failed choice.
Choice choose(const std::string& title, const Path& folder, bool forDataset)
{
    auto read = SpatialCustomRunArchive::read(folder);
    if (!read)
        return {std::nullopt, std::nullopt,
            forDataset ? std::string(kDatasetUnreadable) : title + " requires a completed custom task or suite archive."};
    // An archive that records no partition is refused here too, because an empty optional never
    // equals "development".
    if (forDataset && read->partition != std::optional<std::string>("development"))
        return {std::nullopt, std::nullopt, std::string(kDatasetNotDevelopment)};
    // A read archive always has a first controller.
    std::string controller = forDataset ? std::string() : read->controllers.front().id;
    // The controller id was copied out beforehand, since this line moves the archive away.
    return {Selection {folder, std::move(read).value()}, std::move(controller), std::nullopt};
}

std::string datasetName(const SpatialCustomRunArchive& archive)
{
    return archive.suite.value_or(archive.task.value_or("")) + " Dataset";
}

} // namespace SpatialArchiveRows

namespace SpatialDeliveryReports {

// The suite id alone is not enough: the archive must also be readable and list at least one case.
bool isDeliveryRun(const Path& folder)
{
    const auto read = SpatialCustomRunArchive::read(folder);
    return read && read->suite == std::optional<std::string>(kSuiteID) && read->cases && !read->cases->empty();
}

std::string proposedReportName(const Path& run)
{
    std::string name = run.filename().string();
    if (name.empty())
        name = run.parent_path().filename().string();
    return name + " Paired Orders";
}

} // namespace SpatialDeliveryReports

namespace {

OpenPanelRequest deliveryFolderChooser(const std::string& prompt)
{
    OpenPanelRequest request;
    request.canChooseFiles = false;
    request.canChooseDirectories = true;
    request.prompt = prompt;
    return request;
}

// Formats seconds since 2001-01-01 as UTC to the minute, dropping the seconds: 60.9 gives
// "2001-01-01 00:01". The result does not depend on the machine's time zone.
std::string deliveryUTCTime(double sinceReference)
{
    // Seconds between 1970-01-01 and 2001-01-01.
    const std::time_t seconds = static_cast<std::time_t>(std::floor(sinceReference + 978307200.0));
    std::tm parts {};
    gmtime_r(&seconds, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &parts);
    return text;
}

} // namespace

SpatialDatasetForm::SpatialDatasetForm(SpatialWorkbenchModel& model, SpatialCustomTaskSheetState& sheet, EditorDialogs* dialogs)
    : m_model(model)
    , m_sheet(sheet)
    , m_dialogs(dialogs)
{
}

void SpatialDatasetForm::chooseArchive()
{
    if (!m_dialogs)
        return;
    const auto folder = m_dialogs->runOpenPanel(
        deliveryFolderChooser(std::string("Choose ") + SpatialArchiveRows::kDatasetRowTitle + " Archive"));
    if (!folder)
        return;
    auto choice = SpatialArchiveRows::choose(SpatialArchiveRows::kDatasetRowTitle, Path(*folder), true);
    // A refused folder clears the earlier run, so `exportTrainingData` then does nothing.
    // Cancelling the panel returns before this point and keeps it.
    trainingRun = std::move(choice.selection);
    // The controller text survives a refused folder; an accepted one resets it to empty.
    if (choice.controller)
        trainingController = *choice.controller;
    // Assigned on success as well, which clears the message of an earlier refusal.
    m_sheet.archiveError = std::move(choice.error);
}

void SpatialDatasetForm::exportTrainingData()
{
    if (!trainingRun || !m_dialogs)
        return;
    SavePanelRequest request;
    request.proposedName = SpatialArchiveRows::datasetName(trainingRun->second);
    request.prompt = "Export";
    const auto output = m_dialogs->runSavePanel(request);
    if (!output)
        return;
    // The success filter is read after the save panel closes, and the controller is whatever the
    // form holds by then.
    m_model.exportCustomTaskDataset(trainingRun->first, trainingController, m_sheet.successOnly, Path(*output));
}

SpatialDeliveryReportsMenu::SpatialDeliveryReportsMenu(
    SpatialWorkbenchModel& model, SpatialCustomTaskSheetState& sheet, EditorDialogs* dialogs)
    : formatTime(deliveryUTCTime)
    , m_model(model)
    , m_sheet(sheet)
    , m_dialogs(dialogs)
{
}

// Builds the list afresh from the current state. The actions hold copies of their run or record,
// so later changes to the recent list do not affect them, but they also capture `this`: the menu
// object must outlive the entries.
std::vector<SpatialDeliveryReportsMenu::Entry> SpatialDeliveryReportsMenu::entries()
{
    std::vector<Entry> entries;
    if (const auto latest = m_sheet.latestDeliveryArchive)
        entries.push_back({"Create from Latest Delivery Run…", [this, run = *latest] { createDeliveryReport(run); }, {}});
    entries.push_back({"Create from Saved Run…",
        [this] { chooseDeliveryRun([this](const Path& run) { createDeliveryReport(run); }); }, {}});
    entries.push_back({"Verify Saved Report…",
        [this] { chooseDeliveryRun([this](const Path& run) { verifyChosenRun(run); }); }, {}});
    const auto& recent = m_model.recentDeliveryReports();
    // With no recent reports the list ends here, which also keeps `front()` below from being
    // called on an empty list.
    if (recent.empty())
        return entries;
    entries.push_back({});
    entries.push_back({"Open Latest Paired Report", [this, first = recent.front()] { m_model.openDeliveryReport(first); }, {}});
    Entry reports {"Recent Reports", {}, {}};
    for (const auto& record : recent) {
        Entry item {record.folder.filename().string() + " · " + formatTime(record.verifiedAt), {}, {}};
        item.children.push_back({"Open Report", [this, record] { m_model.openDeliveryReport(record); }, {}});
        item.children.push_back({"Reveal Source Run", [this, record] { m_model.revealDeliveryRun(record); }, {}});
        // The job count of the moment the entry is chosen.
        item.children.push_back({"Verify Offline", [this, record] {
            m_model.runDeliveryReport(record.archive, record.folder, static_cast<int>(m_sheet.trialJobs), true);
        }, {}});
        item.children.push_back({});
        item.children.push_back({"Remove from Recent Reports", [this, record] { m_model.forgetDeliveryReport(record); }, {}});
        reports.children.push_back(std::move(item));
    }
    entries.push_back(std::move(reports));
    return entries;
}

void SpatialDeliveryReportsMenu::createDeliveryReport(const Path& run)
{
    if (!m_dialogs)
        return;
    SavePanelRequest request;
    request.proposedName = SpatialDeliveryReports::proposedReportName(run);
    request.prompt = "Create Report";
    // The panel is asked to start beside the run, not inside it.
    request.directory = run.parent_path().string();
    if (const auto folder = m_dialogs->runSavePanel(request))
        m_model.runDeliveryReport(run, Path(*folder), static_cast<int>(m_sheet.trialJobs), false);
}

// Runs the action only with a folder that `isDeliveryRun` accepts. A refused folder sets the error
// and leaves the previous latest run in place.
void SpatialDeliveryReportsMenu::chooseDeliveryRun(const std::function<void(const Path&)>& action)
{
    if (!m_dialogs)
        return;
    const auto folder = m_dialogs->runOpenPanel(deliveryFolderChooser("Choose Delivery Run"));
    if (!folder)
        return;
    if (!SpatialDeliveryReports::isDeliveryRun(Path(*folder))) {
        m_sheet.deliveryArchiveError = SpatialDeliveryReports::kChooseDeliveryRun;
        return;
    }
    m_sheet.deliveryArchiveError.reset();
    // Stored before the action runs, so the run is offered as the latest even if the action's own
    // panel is then cancelled.
    m_sheet.latestDeliveryArchive = Path(*folder);
    action(Path(*folder));
}

// The second of two panels: the run was picked in `chooseDeliveryRun`, which has already returned
// if there are no dialogs. Cancelling here starts nothing.
void SpatialDeliveryReportsMenu::verifyChosenRun(const Path& run)
{
    const auto report = m_dialogs->runOpenPanel(deliveryFolderChooser("Choose Paired Report"));
    if (report)
        m_model.runDeliveryReport(run, Path(*report), static_cast<int>(m_sheet.trialJobs), true);
}

} // namespace Solvarin
