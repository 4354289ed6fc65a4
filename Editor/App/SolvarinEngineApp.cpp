#include "App/EditorLaunchOptions.h"
#include "App/StaticLightingCLI.h"
#include "Bridge/SolvarinEngineBridge.h"
#include "Core/AtomicFile.h"
#include "UI/EditorState.h"
#include "UI/EditorTaskRunner.h"
#include "UI/SharedEditorBridge.h"
#include "Widgets/EditorKeyboardRouter.h"
#include "Widgets/EditorMainWindow.h"
#include "Widgets/ProjectSettingsWorkspace.h"
#include "Widgets/QtEditorSeams.h"
#include "Widgets/SceneViewport.h"
#include "Widgets/ViewportPanel.h"
#include "Widgets/WorldEditorLayout.h"
#include "Views/MetalDisplayView.h"
#include "Views/QtMainQueue.h"

#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QTimer>

#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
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

constexpr long kPictureWaitTicks = 600;

bool worldPictureShown(QWidget& window)
{
    // The layout has no meta-object of its own, so it is found by its document name.
    const auto* world = dynamic_cast<WorldEditorLayout*>(window.findChild<QWidget*>("document:world"));
    if (!world || !world->isVisible())
        return true;
    const ViewportPanel* panel = world->viewport()->activePanel();
    return !panel->metalView()->latestImage().isNull();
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

} // namespace

// The editor program. A static-lighting request runs headless here, before any window or thread of the
// application exists; otherwise the editor window opens, over the project of `--project` when given.
int main(int argc, char** argv)
{
    const std::vector<std::string> arguments(argv, argv + argc);
    if (const auto request = StaticLightingCLI::request(arguments)) {
        const auto operations = StaticLightingCLI::bridgeOperations();
        return StaticLightingCLI::run(*request, *operations, std::cout);
    }
    std::error_code ec;
    const auto parsed = EditorLaunchOptions::parse(arguments, fs::current_path(ec));
    if (parsed.error) {
        std::fprintf(stderr, "SolvarinEngine: %s\n", parsed.error->c_str());
        return 2;
    }
    const EditorLaunchOptions& options = parsed.options;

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

    EditorMainWindow window(editor);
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
    QTimer pump;
    if (options.quitAfterFrames || options.screenshot) {
        const long frames = options.quitAfterFrames.value_or(1);
        auto counted = std::make_shared<long>(0);
        pump.setTimerType(Qt::PreciseTimer);
        pump.setInterval(1000 / 60);
        QObject::connect(&pump, &QTimer::timeout, &window, [&, counted, frames] {
            // Frames count only while the window shows and no long operation (project open, scene load) runs.
            if (!window.isVisible() || editor.activeOperation())
                return;
            if (++*counted < frames)
                return;
            // With the world in front, also wait (10 s at most) for the viewport's first engine picture.
            if (editor.activeDocument() == EditorDocument::World && !worldPictureShown(window)
                && *counted < frames + kPictureWaitTicks)
                return;
            pump.stop();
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
