#include "App/EditorLaunchOptions.h"
#include "App/SpatialOperationCLI.h"
#include "App/StaticLightingCLI.h"
#include "Bridge/SolvarinEngineBridge.h"
#include "Core/Files/AtomicFile.h"
#include "Core/Files/FileSizeSignal.h"
#include "Core/SteadyClock.h"
#include "Spatial/Workbench/SpatialWorkbenchBinding.h"
#include "Spatial/Workbench/SpatialWorkbenchModel.h"
#include "UI/State/EditorState.h"
#include "UI/Build/EditorTaskRunner.h"
#include "UI/Inspector/InspectorPanelModel.h"
#include "UI/Inspector/InspectorReadback.h"
#include "UI/State/ModuleLogConsole.h"
#include "UI/State/SharedEditorBridge.h"
#include "UI/State/ToolStateRoot.h"
#include "UI/Animation/AnimationSequenceWindowModel.h"
#include "Widgets/Animation/AnimationSequenceWindow.h"
#include "Widgets/Kit/ControlWheelGuard.h"
#include "Widgets/Shell/EditorKeyboardRouter.h"
#include "Widgets/Shell/EditorMainWindow.h"
#include "Widgets/Inspector/InspectorPanel.h"
#include "Widgets/Project/ProjectSettingsWorkspace.h"
#include "Widgets/State/QtEditorSeams.h"
#include "Widgets/World/SceneViewport.h"
#include "Widgets/Spatial/Workbench/SpatialWorkbenchPreview.h"
#include "Widgets/World/ViewportPanel.h"
#include "Widgets/World/WorldEditorLayout.h"
#include "Views/MetalDisplayView.h"
#include "Views/QtMainQueue.h"

#include <QApplication>
#include <QCoreApplication>
#include <QImage>
#include <QPixmap>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstdio>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#ifndef SOLVARIN_SOURCE_ROOT
#define SOLVARIN_SOURCE_ROOT ""
#endif

namespace {

using namespace Solvarin;
namespace fs = std::filesystem;

fs::path ownExecutable(const char* argv0)
{
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec)
        self = fs::absolute(argv0, ec);
    return self;
}

/// The folder holding scripts/editor_task_host.py, searched upwards from the executable; the checkout the
/// program was built from otherwise.
fs::path repositoryRoot(const fs::path& executable)
{
    std::error_code ec;
    for (fs::path folder = executable.parent_path(); !folder.empty(); folder = folder.parent_path()) {
        if (fs::exists(folder / "scripts" / "editor_task_host.py", ec))
            return folder;
        if (folder == folder.root_path())
            break;
    }
    return fs::path(SOLVARIN_SOURCE_ROOT);
}

std::optional<fs::path> bundledTools(const fs::path& executable)
{
    std::error_code ec;
    const fs::path tools = executable.parent_path().parent_path() / "Resources" / "DeveloperTools";
    if (fs::exists(tools / "SDK" / "tools" / "solvarin.py", ec))
        return tools;
    return std::nullopt;
}

/// The build folder a checkout's program runs from (the folder above its bin/ when CMake configured it), so
/// that the spatial tools get that build's own library and not another build folder's.
std::optional<fs::path> checkoutBuildFolder(const fs::path& executable)
{
    std::error_code ec;
    const fs::path folder = executable.parent_path().parent_path();
    if (fs::is_regular_file(folder / "CMakeCache.txt", ec))
        return folder;
    return std::nullopt;
}

bool writeScreenshot(QWidget& window, const fs::path& target)
{
    const QPixmap shot = window.grab();
    const QImage image = shot.toImage();
    AtomicFile::Options options;
    options.extension = ".png";
    return !image.isNull()
        && AtomicFile::publish(target,
            [&](const fs::path& temporary) { return image.save(QString::fromStdString(temporary.string()), "PNG"); },
            options);
}

// A bound on each wait of a scripted run (the editor becoming ready, a first picture, the inspector's reads),
// generous because a loaded machine renders slowly; measured by the clock, which a stretched tick cannot slow.
constexpr double kScriptedWaitSeconds = 60.0;

/// Ends the process with one line when the window's pump has not run for `kScriptedWaitSeconds`: a thread
/// stuck on the engine holds every tick, and with it the pump's own bounds.
class PumpWatchdog {
public:
    PumpWatchdog()
        : m_thread([this] { watch(); })
    {
    }
    ~PumpWatchdog()
    {
        {
            std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
    void beat() { m_lastBeat.store(steadySeconds()); }
    void stop()
    {
        std::lock_guard lock(m_mutex);
        m_done = true;
        m_wake.notify_all();
    }

private:
    void watch()
    {
        std::unique_lock lock(m_mutex);
        while (!m_wake.wait_for(lock, std::chrono::seconds(1), [this] { return m_done; })) {
            if (steadySeconds() - m_lastBeat.load() > kScriptedWaitSeconds) {
                std::fprintf(stderr, "SolvarinEngine: the window did not answer for %.0f s; giving up\n",
                    kScriptedWaitSeconds);
                std::fflush(stderr);
                std::_Exit(1);
            }
        }
    }

    std::atomic<double> m_lastBeat {steadySeconds()};
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_done = false;
    std::thread m_thread;
};

/// The workbench's task preview, when it is on screen, has received its first picture.
bool previewPictureShown(QWidget& window)
{
    const auto* preview = dynamic_cast<SpatialWorkbenchPreview*>(window.findChild<QWidget*>("spatialPreview"));
    return !preview || !preview->isVisible() || preview->pictures() > 0;
}

bool worldPictureShown(QWidget& window)
{
    // The layout has no meta-object of its own, so it is found by its document name.
    const auto* world = dynamic_cast<WorldEditorLayout*>(window.findChild<QWidget*>("document:world"));
    if (!world || !world->isVisible())
        return true;
    const ViewportPanel* panel = world->viewport()->activePanel();
    return !panel->metalView()->latestImage().isNull();
}

/// Selects the named clip on the Clips page once its list has arrived; gives up after `turnsLeft` turns.
void selectAnimationClip(QWidget& window, const std::string& name, int turnsLeft, std::shared_ptr<bool> done)
{
    if (auto* page = window.findChild<AnimationSequenceWindow*>("animationSequenceWindow")) {
        AnimationSequenceWindowModel& model = page->model();
        for (size_t i = 0; i < model.clips.size(); ++i)
            if (model.clips[i].name == name) {
                if (model.selectedClipIndex != i)
                    model.selectClip(i);
                *done = true;
                return;
            }
    }
    if (turnsLeft <= 0) {
        std::fprintf(stderr, "Unknown animation clip: %s\n", name.c_str());
        *done = true;
        return;
    }
    QTimer::singleShot(16, &window, [&window, name, turnsLeft, done] {
        selectAnimationClip(window, name, turnsLeft - 1, done);
    });
}

/// The Clips page's preview, when it is on screen, has received its first picture.
bool clipPreviewShown(QWidget& window)
{
    const auto* preview = dynamic_cast<MetalDisplayView*>(window.findChild<QWidget*>("clipPreview"));
    return !preview || !preview->isVisible() || !preview->latestImage().isNull();
}

/// Turns the settings workspace to a page once the window has made it (a turn after its document opened).
void showSettingsPage(EditorMainWindow& window, const QString& page, int turnsLeft)
{
    if (auto* workspace = dynamic_cast<ProjectSettingsWorkspace*>(window.documentView(EditorDocument::Settings))) {
        workspace->setPage(page);
        return;
    }
    if (turnsLeft > 0)
        QTimer::singleShot(0, &window, [&window, page, turnsLeft] { showSettingsPage(window, page, turnsLeft - 1); });
}

void openRequestedDocument(EditorState& editor, const std::string& name)
{
    if (name == "hub") {
        editor.showProjectHub.set(true);
        return;
    }
    for (EditorDocument document : kAllEditorDocuments) {
        if (rawValue(document) == name) {
            editor.openDocument(document);
            return;
        }
    }
    std::fprintf(stderr, "Unknown document: %s\n", name.c_str());
}

InspectorPanel* inspectorPanel(QWidget& window)
{
    return dynamic_cast<InspectorPanel*>(window.findChild<QWidget*>("inspectorPanel"));
}

/// The scene of `--scene` inside the project folder; none when it names no file there.
std::optional<fs::path> projectScene(const fs::path& project, const std::string& relative)
{
    const fs::path path = (project / relative).lexically_normal();
    const fs::path inside = path.lexically_relative(project.lexically_normal());
    std::error_code ec;
    if (fs::path(relative).is_absolute() || inside.empty() || *inside.begin() == ".." || !fs::is_regular_file(path, ec))
        return std::nullopt;
    return path;
}

/// The inspector's test options, one step per tick once the step before is done: load the scene after
/// the project, then select the entity once the entity list shows it. A step that cannot be done ends the
/// program with status 1.
class LaunchSteps {
public:
    LaunchSteps(EditorState& editor, EditorBridge& bridge, QWidget& window, const EditorLaunchOptions& options,
        std::function<void(const std::string&)> fail)
        : m_editor(editor), m_bridge(bridge), m_window(window), m_options(options), m_fail(std::move(fail))
    {
        m_stage = options.scene ? Stage::Scene : options.select ? Stage::Select : Stage::Done;
    }
    bool done() const { return m_stage == Stage::Done; }
    void tick()
    {
        if (InspectorPanel* panel = inspectorPanel(m_window); panel && !m_expandSet) {
            panel->setStartExpanded({m_options.expand.begin(), m_options.expand.end()});
            m_expandSet = true;
        }
        if (done() || !m_editor.hasProject() || m_editor.activeOperation())
            return;
        if (m_stage == Stage::Scene) {
            const std::optional<fs::path> scene
                = m_editor.projectRootURL() ? projectScene(*m_editor.projectRootURL(), *m_options.scene) : std::nullopt;
            if (!scene)
                return finish("Scene not found: " + *m_options.scene);
            m_editor.loadScene(*scene, false);
            m_stage = m_options.select ? Stage::Select : Stage::Done;
        } else if (m_stage == Stage::Select) {
            // The engine's rows in scene order: the editor's list may still show the previous scene.
            if (m_uuid.empty()) {
                for (const EntityInfo& row : EntityInfo::listFromArray(m_bridge.getAllEntityInfo()))
                    if (row.name == *m_options.select) {
                        m_uuid = row.uuid;
                        break;
                    }
                if (m_uuid.empty())
                    return finish("No entity named " + *m_options.select);
                m_editor.refreshEntityList();
            }
            for (const EntityInfo& row : m_editor.entityList())
                if (row.uuid == m_uuid) {
                    m_editor.selectEntity(m_uuid, false);
                    // The animation document works on the selected entity.
                    if (m_options.document == std::string("animation"))
                        m_editor.setAnimationTarget(m_uuid);
                    m_stage = Stage::Done;
                }
        }
    }

private:
    enum class Stage { Scene, Select, Done };
    void finish(const std::string& problem)
    {
        m_stage = Stage::Done;
        m_fail(problem);
    }

    EditorState& m_editor;
    EditorBridge& m_bridge;
    QWidget& m_window;
    const EditorLaunchOptions& m_options;
    std::function<void(const std::string&)> m_fail;
    Stage m_stage = Stage::Done;
    std::string m_uuid;
    bool m_expandSet = false;
};

void printUsage(std::FILE* to)
{
    std::fprintf(to,
        "Usage:\n"
        "  SolvarinEngine [--project <project folder>] [--document <name>] [--scene <path>] [--select <name>]\n"
        "                 [--expand <section>] [--settings-page <id>] [--animation-page clips|graph|skeleton]\n"
        "                 [--animation-clip <name>]\n"
        "                 [--screenshot <png>] [--quit-after-frames <n>]\n"
        "  SolvarinEngine --layout-static-lighting <project> <scene>\n"
        "  SolvarinEngine --bake-static-lighting <project> <scene>\n"
        "%s",
        SpatialOperationCLI::usage().c_str());
}

/// Stops the shared engine a World operation started; its farewell lines are not the operation's output.
void quietShutdown()
{
    SolvarinEngineBridge::shared().shutdown();
}

/// One workbench operation without a window: the model on a core application with the Qt scheduler and
/// settings and the real task runner.
int runSpatialOperation(const SpatialOperationCLI::Request& request, int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName("SolvarinEngine");
    QCoreApplication::setOrganizationName("Solvarin");
    const fs::path executable = ownExecutable(argv[0]);
    const std::optional<fs::path> tools = bundledTools(executable);
    const fs::path root = tools ? *tools : repositoryRoot(executable);
    QtEditorScheduler scheduler;
    QtEditorSettings settings;
    const bool world = SpatialOperationCLI::needsWorld(request.operation);
    SpatialOperationCLI::HeadlessDialogs dialogs;
    SpatialWorkbenchModel model(scheduler, settings,
        std::make_unique<EditorTaskRunner>(scheduler, root / "scripts" / "editor_task_host.py"),
        SpatialToolRoots {toolStateRootURL(root, tools), root, tools, tools ? std::nullopt : checkoutBuildFolder(executable)},
        world ? &dialogs : nullptr);
    int exitStatus = 0;
    const auto finish = [&exitStatus](int status) {
        exitStatus = status;
        std::cout.flush();
        QCoreApplication::exit(status);
    };
    // A World operation drives the engine through the editor model, as the window would.
    std::optional<QtMainQueue> mainQueue;
    std::optional<QtEditorClock> clock;
    std::optional<SharedEditorBridge> bridge;
    std::unique_ptr<EditorState> editor;
    if (world) {
        mainQueue.emplace();
        clock.emplace();
        bridge.emplace();
        editor = std::make_unique<EditorState>(EditorServices {*bridge, scheduler, dialogs, settings, *clock, root});
    }
    QTimer::singleShot(0, &application, [&] {
        if (world)
            SpatialOperationCLI::startWorld(request, model, *editor, dialogs, std::cout, finish);
        else
            SpatialOperationCLI::start(request, model, std::cout, finish);
    });
    application.exec();
    if (world) {
        editor.reset();
        quietShutdown();
    }
    // A second reload may still read the archive; it posts through the scheduler, so that must outlive it.
    QThreadPool::globalInstance()->waitForDone();
    return exitStatus;
}

} // namespace

// The editor program. A static-lighting request runs headless here, before any window or thread of the
// application exists; otherwise the editor window opens, over the project of `--project` when given.
int main(int argc, char** argv)
{
    Solvarin::ignoreFileSizeSignal();
    const std::vector<std::string> arguments(argv, argv + argc);
    if (const auto request = StaticLightingCLI::request(arguments)) {
        const auto operations = StaticLightingCLI::bridgeOperations();
        return StaticLightingCLI::runReportingOnStandardOutput(*request, *operations);
    }
    std::error_code ec;
    if (const auto spatial = SpatialOperationCLI::parse(arguments, fs::current_path(ec))) {
        if (spatial->error) {
            std::fprintf(stderr, "SolvarinEngine: %s\n", spatial->error->c_str());
            printUsage(stderr);
            return 2;
        }
        return runSpatialOperation(*spatial->request, argc, argv);
    }
    if (std::find(arguments.begin() + 1, arguments.end(), "--help") != arguments.end()) {
        printUsage(stdout);
        return 0;
    }
    const auto parsed = EditorLaunchOptions::parse(arguments, fs::current_path(ec));
    if (parsed.error) {
        std::fprintf(stderr, "SolvarinEngine: %s\n", parsed.error->c_str());
        return 2;
    }
    const EditorLaunchOptions& options = parsed.options;
    std::optional<AnimationEditorPage> animationPage;
    if (options.animationPage) {
        const std::string& page = *options.animationPage;
        if (page == "clips")
            animationPage = AnimationEditorPage::Clips;
        else if (page == "graph")
            animationPage = AnimationEditorPage::Graph;
        else if (page == "skeleton")
            animationPage = AnimationEditorPage::Skeleton;
        else {
            std::fprintf(stderr, "Unknown animation page: %s\n", page.c_str());
            return 1;
        }
    }

    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        std::fprintf(stderr, "SolvarinEngine: no display; run under xvfb-run or with QT_QPA_PLATFORM=offscreen\n");
        return 1;
    }
    QApplication application(argc, argv);
    QApplication::setApplicationName("SolvarinEngine");
    QApplication::setOrganizationName("Solvarin");
    QApplication::setStyle("Fusion");
    // The bridge's completions reach this thread through the event loop.
    QtMainQueue mainQueue;

    const fs::path executable = ownExecutable(argv[0]);
    const std::optional<fs::path> tools = bundledTools(executable);
    QtEditorScheduler scheduler;
    QtEditorClock clock;
    QtEditorDialogs dialogs;
    QtEditorSettings settings;
    SharedEditorBridge bridge;
    EditorState editor(EditorServices {bridge, scheduler, dialogs, settings, clock,
        tools ? *tools : repositoryRoot(executable)});
    editor.setToolLocations({tools, executable});
    if (animationPage)
        editor.setAnimationPage(*animationPage);
    // The game's lines and faults join the console while the editor runs.
    const ModuleLogConsole moduleLines(editor);

    // The Experiments document's model, bound to whichever project the editor opens.
    const fs::path toolRoot = tools ? *tools : repositoryRoot(executable);
    SpatialWorkbenchModel spatial(scheduler, settings,
        std::make_unique<EditorTaskRunner>(scheduler, toolRoot / "scripts" / "editor_task_host.py"),
        SpatialToolRoots {toolStateRootURL(toolRoot, tools), toolRoot, tools,
            tools ? std::nullopt : checkoutBuildFolder(executable)},
        &dialogs);
    const SpatialWorkbenchBinding spatialBinding(editor, spatial);

    // Before the windows exist, so every control is polished under the rule.
    ControlWheelGuard wheelGuard;
    application.installEventFilter(&wheelGuard);
    EditorMainWindow window(editor);
    window.setSpatialWorkbench(&spatial);
    EditorKeyboardRouter router(editor, &window);
    application.installEventFilter(&router);
    QObject::connect(&application, &QApplication::aboutToQuit, [] { SolvarinEngineBridge::shared().shutdown(); });
    QObject::connect(&application, &QGuiApplication::applicationStateChanged, &window,
        [&window](Qt::ApplicationState state) { window.noteApplicationActive(state == Qt::ApplicationActive); });

    // What the hub says about a project that did not open also goes to standard error.
    editor.projectHubMessage.observe([](const std::optional<std::string>& message) {
        if (message)
            std::fprintf(stderr, "SolvarinEngine: %s\n", message->c_str());
    });
    // A scripted run has nobody to answer the recovery offer: it says so and opens the saved scene.
    if (options.screenshot || options.quitAfterFrames || options.select)
        editor.setUnattended([](const std::string& line) { std::fprintf(stderr, "SolvarinEngine: %s\n", line.c_str()); });
    auto clipChosen = std::make_shared<bool>(!options.animationClip);
    if (options.animationClip)
        selectAnimationClip(window, *options.animationClip, 600, clipChosen);
    if (options.project) {
        const fs::path project = *options.project;
        QTimer::singleShot(0, &window, [&editor, project] { editor.openProject(project); });
    }
    if (options.document) {
        const std::string name = *options.document;
        std::optional<QString> page;
        if (options.settingsPage && name == "settings") {
            page = ProjectSettingsWorkspace::pageForId(*options.settingsPage);
            if (!page)
                std::fprintf(stderr, "Unknown settings page: %s\n", options.settingsPage->c_str());
        }
        auto open = [&editor, &window, name, page] {
            openRequestedDocument(editor, name);
            if (page)
                showSettingsPage(window, *page, 10);
        };
        if (!options.project) {
            QTimer::singleShot(0, &window, open);
        } else {
            // Observers run inside the assignment, so this one stays registered and only marks itself done.
            auto done = std::make_shared<bool>(false);
            editor.hasProject.observe([&window, open, done](const bool& opened) {
                if (!opened || *done)
                    return;
                *done = true;
                // One turn later, after the project's own document choices.
                QTimer::singleShot(0, &window, open);
            });
        }
    }

    int exitStatus = 0;
    LaunchSteps steps(editor, bridge, window, options, [&exitStatus](const std::string& problem) {
        std::fprintf(stderr, "%s\n", problem.c_str());
        exitStatus = 1;
        QApplication::exit(1);
    });
    QTimer stepper;
    stepper.setInterval(1000 / 60);
    QObject::connect(&stepper, &QTimer::timeout, &window, [&] {
        steps.tick();
        if (steps.done())
            stepper.stop();
    });
    stepper.start();
    // With --select, frames count from the inspector's first applied "flags" answer.
    auto inspectorReady = [&] {
        if (!options.select)
            return true;
        InspectorPanel* panel = inspectorPanel(window);
        return steps.done() && panel && panel->model().appliedAnswers() > 0;
    };
    QTimer pump;
    std::optional<PumpWatchdog> watchdog;
    if (options.quitAfterFrames || options.screenshot) {
        auto run = std::make_shared<ScriptedRunPump>(options.quitAfterFrames.value_or(1), kScriptedWaitSeconds);
        watchdog.emplace();
        pump.setTimerType(Qt::PreciseTimer);
        pump.setInterval(1000 / 60);
        QObject::connect(&pump, &QTimer::timeout, &window, [&, run] {
            watchdog->beat();
            // Frames count only while the window shows and no long operation (project open, scene load) runs.
            const bool visible = window.isVisible(), busy = editor.activeOperation().has_value();
            const bool ready = visible && !busy && inspectorReady();
            // Then the front document's first picture and, with a selection, the inspector's reads.
            const EditorDocument front = editor.activeDocument();
            const bool pending = (front == EditorDocument::World && !worldPictureShown(window))
                || (front == EditorDocument::Experiments && !previewPictureShown(window))
                || (front == EditorDocument::Animation && (!clipPreviewShown(window) || !*clipChosen))
                || (options.select && InspectorReadback::readsInFlight() > 0);
            const ScriptedRunPump::Step step = run->tick(ready, pending, steadySeconds());
            if (step == ScriptedRunPump::Step::Wait)
                return;
            pump.stop();
            watchdog->stop();
            if (step == ScriptedRunPump::Step::GiveUp) {
                std::fprintf(stderr, "SolvarinEngine: the editor was not ready within %.0f s (%s); quitting\n",
                    kScriptedWaitSeconds,
                    !visible ? "the window is not shown"
                        : busy ? "a long operation still runs"
                               : "the inspector has not answered");
                exitStatus = 1;
                QApplication::exit(1);
                return;
            }
            if (run->waitedOut(ready, pending))
                std::fprintf(stderr, "SolvarinEngine: still waiting for a picture or a read after %.0f s; "
                                     "taking the window as it is\n",
                    kScriptedWaitSeconds);
            if (options.screenshot && !writeScreenshot(window, *options.screenshot)) {
                std::fprintf(stderr, "Screenshot could not be written: %s\n", options.screenshot->c_str());
                exitStatus = 1;
            }
            QApplication::exit(exitStatus);
        });
        pump.start();
    }

    window.show();
    const int status = application.exec();
    return exitStatus ? exitStatus : status;
}
