/*
 * Holds the custom task sheet's choices and keeps what is derived from them in step. Selection
 * setters end in changed(), which compares the current values with remembered keys and reloads
 * only what differs: probe cases and seeds, light sources, comparison results. Files are read in
 * background jobs that post back to the main thread, where a liveness token and a generation
 * number decide whether the result still counts. changed() does nothing until shown() has run, and
 * closed() invalidates outstanding loads. Finished runs arrive through the model's
 * customTaskReport and feed the inspection, retry and automatic video steps.
 */
#include "Spatial/Tasks/SpatialCustomTaskSheetState.h"

#include "Spatial/Replay/SpatialTaskActionPreview.h"
#include "Spatial/Runs/SpatialCustomRunArchive.h"
#include "Spatial/Workbench/SpatialWorkbenchModel.h"

#include "UI/State/EditorServices.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace Solvarin {

namespace fs = std::filesystem;
using Path = SpatialCustomTaskSheetState::Path;
using Mode = SpatialCustomTaskSheetState::Mode;

namespace {

// Indexed by the numeric value of Mode, so the order here has to follow the enumerators;
// modeNamed() looks the same strings up in reverse.
const char* const kCustomSheetModeNames[] = {
    "Run Tasks", "Playtest", "Lighting Variants", "Compare Runs", "Alternate Action", "Export Dataset"};

Path customSheetStandardised(const Path& path)
{
    std::error_code ec;
    const Path resolved = fs::weakly_canonical(fs::absolute(path, ec), ec);
    return (ec ? path : resolved).lexically_normal();
}

bool customSheetIsSuite(const std::optional<Path>& bundle)
{
    return bundle && isReadableSpatialFile(*bundle / "suite.json");
}

} // namespace

const char* SpatialCustomTaskSheetState::rawValue(Mode mode)
{
    return kCustomSheetModeNames[static_cast<size_t>(mode)];
}

std::optional<Mode> SpatialCustomTaskSheetState::modeNamed(const std::string& raw)
{
    for (Mode candidate : allModes())
        if (raw == rawValue(candidate))
            return candidate;
    return std::nullopt;
}

const std::vector<Mode>& SpatialCustomTaskSheetState::allModes()
{
    static const std::vector<Mode> modes {Mode::run, Mode::preview, Mode::lighting, Mode::compare, Mode::alternate,
        Mode::dataset};
    return modes;
}

// Starts with one model entry and copies it as the checked snapshot, so the first changed() sees
// no edit to the controllers. newID obtains an id by making a throwaway model entry and keeping
// just its id.
SpatialCustomTaskSheetState::SpatialCustomTaskSheetState(
    SpatialWorkbenchModel& model, EditorSettingsStore& settings, EditorScheduler& scheduler, EditorDialogs* dialogs)
    : newID([] { return SpatialInstructionModel::make(SpatialModelAPIProvider::OpenAI).id; })
    , m_model(model)
    , m_settings(settings)
    , m_scheduler(scheduler)
    , m_dialogs(dialogs)
    , m_alive(std::make_shared<bool>(true))
{
    controllers.push_back(SpatialInstructionModel::make(SpatialModelAPIProvider::OpenAI));
    m_autoExportHD = m_settings.boolValue(kAutoExportHDKey).value_or(false);
    m_checkedControllers = controllers;
}

// Leaving the observer registered would let the model call into a destroyed sheet. A handle of 0
// means none is registered, which is also how closed() leaves it.
SpatialCustomTaskSheetState::~SpatialCustomTaskSheetState()
{
    *m_alive = false;
    if (m_reportObserver)
        m_model.customTaskReport.stopObserving(m_reportObserver);
}

void SpatialCustomTaskSheetState::setAutoExportHD(bool on)
{
    m_autoExportHD = on;
    m_settings.setBool(kAutoExportHDKey, on);
}

bool SpatialCustomTaskSheetState::suiteSelected() const
{
    return customSheetIsSuite(bundle);
}

// Keeps the cases that have something listed for the chosen partition: one with evaluation entries
// alone disappears while development is selected.
std::vector<SpatialProbeSuite::Case> SpatialCustomTaskSheetState::probeCases() const
{
    std::vector<SpatialProbeSuite::Case> kept;
    for (const auto& entry : cases)
        if (!(partition == SpatialCustomTaskPartition::evaluation ? entry.evaluation : entry.development).empty())
            kept.push_back(entry);
    return kept;
}

// Falls back to the first available case when probeCaseID is empty or names a case the partition
// does not offer, without writing the field. No case at all gives nullopt.
std::optional<std::string> SpatialCustomTaskSheetState::selectedProbeCase() const
{
    const auto kept = probeCases();
    for (const auto& entry : kept)
        if (entry.id == probeCaseID)
            return entry.id;
    if (kept.empty())
        return std::nullopt;
    return kept.front().id;
}

// The schedule is stored with its folder, so until the new bundle's seeds arrive the list is empty
// instead of showing those of the previous one.
std::vector<uint64_t> SpatialCustomTaskSheetState::taskSeeds() const
{
    if (taskSchedule && bundle && taskSchedule->first == *bundle)
        return taskSchedule->second;
    return {};
}

// Picks the single seed for a pilot. With a schedule of 11 and 12, a chosen 12 is used and a
// chosen 40 falls back to 11. Suites and full runs get nullopt, which means no --seed argument.
std::optional<uint64_t> SpatialCustomTaskSheetState::pilotSeed() const
{
    if (suiteSelected() || !pilotOnly)
        return std::nullopt;
    const auto seeds = taskSeeds();
    if (chosenSeed && std::find(seeds.begin(), seeds.end(), *chosenSeed) != seeds.end())
        return chosenSeed;
    if (seeds.empty())
        return std::nullopt;
    return seeds.front();
}

// A single task becomes runnable only after its seeds have loaded, whereas a suite needs no
// schedule here.
bool SpatialCustomTaskSheetState::canRunSelection() const
{
    if (!bundle)
        return false;
    for (const auto& entry : controllers)
        if (!entry.isReady())
            return false;
    return suiteSelected() || !taskSeeds().empty();
}

// closed() must come between two calls, because a second one would overwrite the observer handle.
// m_shown is set first so that the final changed() takes effect.
void SpatialCustomTaskSheetState::shown()
{
    m_shown = true;
    if (!bundle)
        bundle = m_model.createdCustomTask() ? m_model.createdCustomTask() : m_model.projectCustomTask();
    std::weak_ptr<bool> alive = m_alive;
    m_reportObserver = m_model.customTaskReport.observe([this, alive](const std::optional<Path>& report) {
        if (alive.expired())
            return;
        // Told before the value is stored: the inspection and the follow-up get the new value itself.
        followFinishedRun(report);
        ++m_reportGeneration;
        const uint64_t generation = m_reportGeneration;
        // inspectLatestRun() reads the report from the model, which still has the old value during
        // this notification, so the call is posted. If two reports come in quick succession, the
        // generation test lets only the later one be inspected from here.
        m_scheduler.postMain([this, alive, generation] {
            if (!alive.expired() && generation == m_reportGeneration)
                inspectLatestRun();
            if (!alive.expired())
                followComparisonKey(true);
        });
    });
    inspectLatestRun();
    changed();
}

// Clears the tokens and raises the four generation counters, so loads that finish after this point
// are discarded instead of refilling a closed sheet. Zeroing the handle keeps the destructor from
// stopping the observer a second time.
void SpatialCustomTaskSheetState::closed()
{
    for (auto& entry : controllers)
        entry.token.clear();
    ++m_bundleGeneration;
    ++m_lightingGeneration;
    ++m_reportGeneration;
    ++m_comparisonGeneration;
    m_comparisonShown = false;
    m_shown = false;
    if (m_reportObserver)
        m_model.customTaskReport.stopObserving(m_reportObserver);
    m_reportObserver = 0;
}

void SpatialCustomTaskSheetState::changed()
{
    if (!m_shown)
        return;
    // A probe result speaks only for the controllers, partition, case and seed it was made with,
    // so a difference in one of them withdraws it.
    if (m_checkedControllers != controllers || m_checkedPartition != partition || m_checkedCase != probeCaseID
        || m_checkedSeed != pilotSeed()) {
        if (m_model.customModelProbe())
            m_model.customModelProbe.set(std::nullopt);
        m_checkedControllers = controllers;
        m_checkedPartition = partition;
        m_checkedCase = probeCaseID;
        m_checkedSeed = pilotSeed();
    }
    // No bundle is remembered as an empty path, which keeps it apart from the unset m_loadedBundle
    // of a sheet that has not loaded yet. The first pass therefore goes through loadProbeCases()
    // even without a bundle.
    if (!m_loadedBundle || *m_loadedBundle != bundle.value_or(Path())) {
        m_loadedBundle = bundle.value_or(Path());
        loadProbeCases();
        // The stale-check snapshot follows the reset the load made.
        m_checkedCase = probeCaseID;
        m_checkedSeed = pilotSeed();
    }
    // The key is empty outside the lighting form, so leaving the form counts as a change as well;
    // loadLightingSources() then clears the lists and drops a running load.
    const std::optional<Path> lightingKey = mode == Mode::lighting ? bundle : std::nullopt;
    if (!m_lightingKey || *m_lightingKey != lightingKey) {
        m_lightingKey = lightingKey;
        loadLightingSources();
    }
    followComparisonKey();
}

// The partition returns to development, so a leftover choice does not start a new bundle on its
// evaluation part.
void SpatialCustomTaskSheetState::setBundle(const std::optional<Path>& folder)
{
    bundle = folder;
    partition = SpatialCustomTaskPartition::development;
    changed();
}

// An archive error belongs to the form where it arose, so it goes when the mode really changes and
// stays when the same mode is set again.
void SpatialCustomTaskSheetState::setMode(Mode next)
{
    if (next != mode)
        archiveError.reset();
    mode = next;
    changed();
}

void SpatialCustomTaskSheetState::addModel()
{
    if (!canAddModel())
        return;
    controllers.push_back(SpatialInstructionModel::make(SpatialModelAPIProvider::OpenAI));
    changed();
}

void SpatialCustomTaskSheetState::removeModel(const std::string& id)
{
    if (!canRemoveModel())
        return;
    controllers.erase(std::remove_if(controllers.begin(), controllers.end(),
                          [&](const SpatialInstructionModel& entry) { return entry.id == id; }),
        controllers.end());
    changed();
}

// Token and model id belong to the former provider; clearing them keeps a credential from being
// sent to another service. The entry's own id stays.
void SpatialCustomTaskSheetState::setProvider(size_t index, SpatialModelAPIProvider provider)
{
    if (index >= controllers.size())
        return;
    auto& entry = controllers[index];
    entry.provider = provider;
    entry.token.clear();
    entry.modelID.clear();
    entry.useActionSchema = false;
    changed();
}

std::string SpatialCustomTaskSheetState::runTitle() const
{
    return suiteSelected() ? "Run Suite…" : pilotOnly ? "Run Pilot…" : "Run Task…";
}

bool SpatialCustomTaskSheetState::canCheckModels() const
{
    return canRunSelection() && (!suiteSelected() || selectedProbeCase());
}

void SpatialCustomTaskSheetState::chooseBundle()
{
    if (!m_dialogs)
        return;
    OpenPanelRequest request;
    request.canChooseFiles = false;
    request.canChooseDirectories = true;
    request.prompt = "Choose Bundle";
    if (const auto folder = m_dialogs->runOpenPanel(request))
        setBundle(Path(*folder));
}

void SpatialCustomTaskSheetState::runDispatchExample(const std::optional<SpatialCustomTaskPartition>& partition)
{
    if (!m_dialogs || !m_model.customTaskExample())
        return;
    SavePanelRequest request;
    request.proposedName = !partition ? std::string("Dispatch Task")
        : *partition == SpatialCustomTaskPartition::development ? std::string("Dispatch Development")
                                                               : std::string("Dispatch Evaluation");
    request.prompt = "Run";
    if (const auto chosen = m_dialogs->runSavePanel(request))
        m_model.runCustomTaskExample(partition, Path(*chosen));
}

void SpatialCustomTaskSheetState::run()
{
    if (!bundle)
        return;
    const std::optional<SpatialCustomTaskPartition> runPartition
        = suiteSelected() ? std::optional<SpatialCustomTaskPartition>(partition) : std::nullopt;
    const std::optional<uint64_t> seed = pilotSeed();
    // For a bundle named Sorting, a pilot on seed 7 proposes "Sorting Pilot 7", a suite gives
    // "Sorting Development" or "Sorting Evaluation", and a full run of a single task also gives
    // "Sorting Evaluation".
    std::string name = bundle->filename().string() + " ";
    if (seed)
        name += "Pilot " + std::to_string(*seed);
    else
        name += runPartition && *runPartition == SpatialCustomTaskPartition::development ? "Development" : "Evaluation";
    if (!m_dialogs)
        return;
    SavePanelRequest request;
    request.proposedName = name;
    request.prompt = "Run";
    const auto chosen = m_dialogs->runSavePanel(request);
    if (!chosen)
        return;
    const Path output(*chosen);
    // Assigned anew here, so a suite or a disabled export also clears an older expectation.
    // followFinishedRun() compares the finished report with this path.
    pendingHDReport = autoExportHD() && !runPartition
        ? std::optional<Path>(customSheetStandardised(output) / "report.html")
        : std::nullopt;
    if (m_model.isBusy())
        return;
    SpatialToolLaunch& launch = m_model.toolLaunch();
    const auto environment = launch.customModelEnvironment(controllers, 0);
    if (!environment)
        return;
    const auto destination = launch.benchmarkDestination(output, {*bundle});
    if (!destination)
        return;
    std::vector<std::string> arguments = SpatialToolLaunch::customTaskArguments(*bundle, runPartition, *destination);
    if (!runPartition && seed) {
        arguments.push_back("--seed");
        arguments.push_back(std::to_string(*seed));
    }
    for (const std::string& argument : {std::string("--output"), destination->string(), std::string("--jobs"),
             std::to_string(trialJobs), std::string("--models-env"), std::string(SpatialToolLaunch::kModelsVariable)})
        arguments.push_back(argument);
    const std::string running = seed ? "Running the pilot on seed " + std::to_string(*seed) + "…"
                                     : std::string("Evaluating controllers on matched seeds…");
    launch.launchCustomTask(*destination, {*bundle, output}, runPartition.has_value(), arguments, *environment, running);
}

void SpatialCustomTaskSheetState::checkModels()
{
    if (!bundle)
        return;
    if (suiteSelected()) {
        const auto probeCase = selectedProbeCase();
        if (!probeCase)
            return;
        m_model.checkCustomTaskModels(*bundle, partition, probeCase, controllers, std::nullopt);
    } else {
        m_model.checkCustomTaskModels(*bundle, std::nullopt, std::nullopt, controllers, pilotSeed());
    }
    // The snapshot is taken with the request, so the next changed() keeps the probe as long as
    // these choices stand.
    m_checkedControllers = controllers;
    m_checkedPartition = partition;
    m_checkedCase = probeCaseID;
    m_checkedSeed = pilotSeed();
}

void SpatialCustomTaskSheetState::chooseArchive()
{
    if (!m_dialogs)
        return;
    OpenPanelRequest request;
    request.canChooseFiles = false;
    request.canChooseDirectories = true;
    request.prompt = "Verify";
    if (const auto folder = m_dialogs->runOpenPanel(request))
        m_model.verifyCustomTask(Path(*folder), static_cast<int>(trialJobs));
}

void SpatialCustomTaskSheetState::validateTask()
{
    if (offersTaskActions())
        m_model.validateCustomTask(*bundle);
}

// An HTTP status takes precedence over the code. Otherwise underscores become spaces and each word
// is capitalised: rate_limited turns into "Rate Limited".
std::string SpatialCustomTaskSheetState::controllerErrorTitle() const
{
    if (!controllerError)
        return {};
    const auto& failure = controllerError->failure;
    if (failure.httpStatus)
        return "Endpoint HTTP " + std::to_string(*failure.httpStatus);
    std::string title = failure.code;
    bool start = true;
    for (char& c : title) {
        if (c == '_')
            c = ' ';
        // toupper and tolower are undefined for negative values other than EOF, so the character
        // is passed as an unsigned byte.
        const unsigned char byte = static_cast<unsigned char>(c);
        c = static_cast<char>(start ? std::toupper(byte) : std::tolower(byte));
        start = c == ' ';
    }
    return title;
}

std::string SpatialCustomTaskSheetState::controllerErrorCaption() const
{
    if (!controllerError)
        return {};
    // One decimal is kept, so 1234.56 reads "1234.6 ms".
    char elapsed[64];
    std::snprintf(elapsed, sizeof elapsed, "%.1f", controllerError->failure.elapsedMS);
    return controllerError->trial.controller + " · Seed " + controllerError->trial.seed + " · Decision "
        + std::to_string(controllerError->failure.step) + " · " + elapsed + " ms";
}

// The failure must sit directly after the last recorded decision: with 4 decisions the step has to
// be 5. The step is also limited to 1 through 256, so a trial with 256 decisions is refused.
bool SpatialCustomTaskSheetState::offersTryActionOffline() const
{
    if (!controllerError)
        return false;
    const auto& trial = controllerError->trial;
    if (trial.outcome != "policy_error" || !trial.controllerFailure)
        return false;
    const int64_t step = trial.controllerFailure->step;
    return step == trial.decisions + 1 && step >= 1 && step <= 256;
}

void SpatialCustomTaskSheetState::tryActionOffline()
{
    if (!offersTryActionOffline())
        return;
    const auto& trial = controllerError->trial;
    // Run and archive are the same folder here; inspectDecision() passes different ones for a case
    // inside a suite.
    decision = SpatialTaskDecisionSelection {newID(), controllerError->archive, controllerError->archive, trial.controller,
        trial.seed, trial.controllerFailure->step, false};
    setMode(Mode::alternate);
}

// Controller names count from 1 and are matched against positions in the current list, so model-2
// maps to index 1. A name of another form, or a number beyond the list, gives nullopt and with it
// no retry.
std::optional<size_t> SpatialCustomTaskSheetState::retryEntry() const
{
    if (!controllerError)
        return std::nullopt;
    for (size_t index = 0; index < controllers.size(); ++index)
        if (controllerError->trial.controller == "model-" + std::to_string(index + 1))
            return index;
    return std::nullopt;
}

std::string SpatialCustomTaskSheetState::retryTitle() const
{
    return controllerError ? "Retry From Decision " + std::to_string(controllerError->failure.step) + "…" : std::string();
}

bool SpatialCustomTaskSheetState::canRetry() const
{
    const auto entry = retryEntry();
    return entry && controllers[*entry].isReady();
}

void SpatialCustomTaskSheetState::retry()
{
    const auto entry = retryEntry();
    if (!entry || !canRetry() || !m_dialogs)
        return;
    SavePanelRequest request;
    request.proposedName = "Retry Seed " + controllerError->trial.seed;
    request.prompt = "Retry";
    if (const auto chosen = m_dialogs->runSavePanel(request); chosen && !chosen->empty())
        m_model.retryCustomTask(*controllerError, controllers[*entry], *entry, Path(*chosen));
}

std::string SpatialCustomTaskSheetState::inspectTitle() const
{
    if (!failedDecision)
        return {};
    return failedDecision->isLastRecordedAction ? std::string("Inspect Last Action")
                                                : "Inspect Decision " + std::to_string(failedDecision->step);
}

void SpatialCustomTaskSheetState::inspectFailedDecision()
{
    if (!failedDecision)
        return;
    decision = failedDecision;
    setMode(Mode::alternate);
}

// Resets at once, then refills from disk. In between, cases and seeds are empty, which keeps
// canRunSelection() false for a single task. An unreadable bundle leaves them empty, yet loaded is
// still called.
void SpatialCustomTaskSheetState::loadProbeCases()
{
    if (m_model.customModelProbe())
        m_model.customModelProbe.set(std::nullopt);
    cases.clear();
    probeCaseID.clear();
    taskSchedule.reset();
    chosenSeed.reset();
    const uint64_t generation = ++m_bundleGeneration;
    if (!bundle)
        return;
    const Path folder = *bundle;
    const bool suite = suiteSelected();
    std::weak_ptr<bool> alive = m_alive;
    EditorScheduler* scheduler = &m_scheduler;
    m_scheduler.postBackground(QueuePriority::Utility, [this, alive, scheduler, generation, folder, suite] {
        std::optional<SpatialProbeSuite> probe;
        std::optional<std::vector<uint64_t>> seeds;
        if (suite) {
            if (auto read = SpatialProbeSuite::read(folder))
                probe = std::move(read).value();
        } else if (auto contract = SpatialActionContract::read(folder)) {
            seeds = std::move(contract).value().seeds;
        }
        scheduler->postMain([this, alive, generation, folder, probe = std::move(probe), seeds = std::move(seeds)] {
            if (alive.expired() || generation != m_bundleGeneration)
                return;
            if (probe)
                cases = probe->cases;
            if (seeds)
                taskSchedule = std::make_pair(folder, *seeds);
            if (loaded)
                loaded();
        });
    });
}

void SpatialCustomTaskSheetState::loadLightingSources()
{
    lightingSources.clear();
    lightID.clear();
    lightingPhysicsSeed.reset();
    lightingStatus.reset();
    const uint64_t generation = ++m_lightingGeneration;
    if (mode != Mode::lighting)
        return;
    if (!bundle || suiteSelected()) {
        lightingStatus = "Choose a task exported with Create Custom Task from World.";
        return;
    }
    const Path folder = *bundle;
    std::weak_ptr<bool> alive = m_alive;
    EditorScheduler* scheduler = &m_scheduler;
    m_scheduler.postBackground(QueuePriority::Utility, [this, alive, scheduler, generation, folder] {
        auto read = SpatialLightingSource::read(folder);
        std::optional<std::vector<SpatialLightingSource::Entity>> lights;
        if (read)
            lights = std::move(read).value();
        scheduler->postMain([this, alive, generation, lights = std::move(lights)] {
            if (alive.expired() || generation != m_lightingGeneration)
                return;
            // An unreadable scene and a scene without suitable lights both leave the list empty;
            // the optional keeps them apart so that each gets its own status text.
            lightingSources = lights.value_or(std::vector<SpatialLightingSource::Entity> {});
            lightID = lightingSources.empty() ? std::string() : lightingSources.front().uuid;
            if (!lights)
                lightingStatus = "Choose a World task with a readable saved scene.";
            else if (lights->empty())
                lightingStatus = "The saved scene needs a light with positive intensity.";
            if (loaded)
                loaded();
        });
    });
}

void SpatialCustomTaskSheetState::inspectLatestRun()
{
    const std::optional<Path> report = m_model.customTaskReport();
    const uint64_t generation = ++m_reportGeneration;
    if (!report) {
        latestDeliveryArchive.reset();
        failedDecision.reset();
        controllerError.reset();
        return;
    }
    const Path folder = report->parent_path();
    std::weak_ptr<bool> alive = m_alive;
    EditorScheduler* scheduler = &m_scheduler;
    std::function<std::string()> makeID = newID;
    m_scheduler.postBackground(QueuePriority::Utility, [this, alive, scheduler, generation, folder, makeID] {
        std::optional<SpatialDecisionArchive> archive;
        bool delivery = false;
        // The run is first read as a decision archive. Only if that fails is it tried as a custom
        // run, where the suite name decides whether it is a delivery archive.
        if (auto read = SpatialDecisionArchive::read(folder)) {
            archive = std::move(read).value();
        } else if (auto run = SpatialCustomRunArchive::read(folder)) {
            delivery = run->suite && *run->suite == "spatial-control-delivery-v1";
        }
        scheduler->postMain([this, alive, generation, folder, archive = std::move(archive), delivery, makeID] {
            if (alive.expired() || generation != m_reportGeneration)
                return;
            // A later run of another kind leaves latestDeliveryArchive in place, whereas the
            // failed decision and the controller error are replaced on each inspection, with
            // nullopt if there is no decision archive.
            if (delivery) {
                latestDeliveryArchive = folder;
                deliveryArchiveError.reset();
            }
            failedDecision = archive ? archive->failedDecision(folder, makeID) : std::nullopt;
            controllerError = archive ? archive->firstControllerError(folder) : std::nullopt;
            if (loaded)
                loaded();
        });
    });
}

// The lighting report is tested first and ends the call. Its expectation is cleared before
// setMode(), and bundle is assigned directly so that changed() runs once, with bundle, partition
// and mode all in place.
void SpatialCustomTaskSheetState::followFinishedRun(const std::optional<Path>& report)
{
    if (!report)
        return;
    const Path standardised = customSheetStandardised(*report);
    if (pendingLightingReport && standardised == *pendingLightingReport) {
        pendingLightingReport.reset();
        bundle = report->parent_path();
        partition = SpatialCustomTaskPartition::development;
        setMode(Mode::run);
        return;
    }
    if (pendingHDReport && standardised == *pendingHDReport) {
        pendingHDReport.reset();
        Path video = report->parent_path();
        // Appends to the folder name instead of replacing an extension: a report in "/out/Run 1.5"
        // gives "/out/Run 1.5.mp4", next to the folder.
        video += ".mp4";
        automaticVideo = video;
        showPresentation = true;
    }
}

} // namespace Solvarin
