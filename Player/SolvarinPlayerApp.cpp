#include "Assets/Images/PngWriter.h"
#include "Core/Files/FileSizeSignal.h"
#include "Host/AppleEngineHost.h"
#include "Player/GameRuntimeState.h"
#include "Player/GameRuntimeView.h"
#include "Player/PlayerCommandLine.h"
#include "Player/RuntimeBridge.h"
#include "Player/PlayerAutomation.h"
#include "Rendering/GPU/Presentation/PresentationLayer.h"
#include "Rendering/Targets/RenderSurfaceLayer.h"
#include "Runtime/Engine.h"
#include "UI/Runtime/RuntimeScreen.h"
#include "UI/Runtime/RuntimeUISystem.h"
#include "Views/MetalDisplayView.h"
#include "Views/QtScheduler.h"

#include <QApplication>
#include <QFileDialog>
#include <QMetaObject>
#include <QSettings>
#include <QTimer>

#include <malloc.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

namespace {

using namespace Solvarin;

class BridgeHost final : public GameRuntimeState::Host {
public:
    Result<void> openProjectAtPath(const std::string& path, const nlohmann::json& document) override
    {
        return bridge().openProjectAtPath(path, &document);
    }
    nlohmann::json getProjectSettings() override { return bridge().getProjectSettings(); }
    nlohmann::json getProjectInfo() override { return bridge().getProjectInfo(); }
    Result<void> loadSceneAtPath(const std::string& path) override { return bridge().loadSceneReporting(path); }
    nlohmann::json getSceneSettings() override { return bridge().getSceneSettings(); }
    void setSceneSettings(const nlohmann::json& settings) override { bridge().setSceneSettings(settings); }
    void setViewMode(int32_t mode) override { bridge().setViewMode(mode); }
    void enterPlayMode() override { bridge().enterPlayMode(); }
    void exitPlayMode() override { bridge().exitPlayMode(); }
    void shutdown() override { bridge().shutdown(); }

private:
    static RuntimeBridge& bridge() { return RuntimeBridge::shared(); }
};

class SettingsDefaults final : public GameRuntimeState::Defaults {
public:
    explicit SettingsDefaults(QSettings& settings)
        : m_settings(settings)
    {
    }
    std::optional<std::string> data(const std::string& key) const override
    {
        const QVariant value = m_settings.value(QString::fromStdString(key));
        if (!value.isValid() || value.typeId() != QMetaType::QByteArray)
            return std::nullopt;
        return value.toByteArray().toStdString();
    }
    void setData(const std::string& key, const std::string& value) override
    {
        m_settings.setValue(QString::fromStdString(key), QByteArray::fromStdString(value));
    }

private:
    QSettings& m_settings;
};

/// Writes the newest presented frame; false with a message when there is none or it cannot be written.
bool writeScreenshot(RenderSurfaceLayer* layer, const std::string& path, const nlohmann::json& stats)
{
    std::optional<GPU::PresentationLayer::Image> image;
    if (layer)
        image = layer->presentationLayer()->copyLastPresentedImage();
    if (!image) {
        std::fprintf(stderr, "SolvarinPlayer: no frame was presented, no screenshot written\n");
        return false;
    }
    std::vector<uint8_t> pixels = image->bytes;
    const bool bgra = image->pixelFormat == GPU::PixelFormat::BGRA8Unorm
        || image->pixelFormat == GPU::PixelFormat::BGRA8Unorm_sRGB;
    for (size_t i = 0; i + 3 < pixels.size(); i += 4) {
        if (bgra)
            std::swap(pixels[i], pixels[i + 2]);
        pixels[i + 3] = 255;
    }
    if (pixels.size() != size_t(image->width) * image->height * 4
        || !WriteRGBA8PNG(path, pixels.data(), int(image->width), int(image->height))) {
        std::fprintf(stderr, "SolvarinPlayer: cannot write %s\n", path.c_str());
        return false;
    }
    // The frame's own sizes beside the picture's: what the renderer drew and what it handed to the view.
    const auto side = [&](const char* key) { return stats.is_object() ? stats.value(key, 0) : 0; };
    std::printf("Screenshot: %s %ux%u render %dx%d output %dx%d\n", path.c_str(), image->width, image->height,
        side("renderWidth"), side("renderHeight"), side("outputWidth"), side("outputHeight"));
    std::fflush(stdout);
    return true;
}

/// After game frame `frame`'s update (engine thread): "frame <n> screen <name>" when the runtime UI's screen
/// changed since the last traced frame, and "frame <n> cursor free|captured" when the cursor state the host
/// reads from the runtime (the window frees its cursor while it is set) changed, first in the first frame.
void traceScreen(int frame)
{
    static int32_t shown = 0;
    static int cursorShown = -1;
    const RuntimeUISystem* ui = Engine::getInstance().getRuntimeUI();
    if (!ui || !ui->isInitialized() || !ui->getImplementation())
        return;
    const int32_t screen = ui->currentScreen();
    if (screen != shown) {
        shown = screen;
        std::printf("frame %d screen %s\n", frame, runtimeScreenName(screen));
    }
    const int cursorFree = MetalDisplayView::runtimeFreesCursor() ? 1 : 0;
    if (cursorFree != cursorShown) {
        cursorShown = cursorFree;
        std::printf("frame %d cursor %s\n", frame, cursorFree ? "free" : "captured");
    }
    std::fflush(stdout);
}

std::string resourceProjectPath()
{
    // The resource folder lies beside the programs' folder, as in a bundle's contents: <package>/bin holds the
    // player, <package>/Resources its game.
    const std::filesystem::path path = std::filesystem::path(QCoreApplication::applicationDirPath().toStdString())
                                           .parent_path()
        / "Resources" / "GameData" / "Project.sproj";
    std::error_code error;
    return std::filesystem::is_regular_file(path, error) ? path.string() : std::string();
}

} // namespace

int main(int argc, char** argv)
{
    using namespace Solvarin;
    ignoreFileSizeSignal();
    // Under an address-space limit glibc's arena a thread (64 MB reserved each) would leave the engine's start
    // and the software GPU's shader compiler, which crashes when an allocation fails, too little of it.
    if (rlimit space {}; getrlimit(RLIMIT_AS, &space) == 0 && space.rlim_cur != RLIM_INFINITY
        && !std::getenv("MALLOC_ARENA_MAX"))
        mallopt(M_ARENA_MAX, 2);
    const std::vector<std::string> arguments(argv, argv + argc);
    PlayerCommandLine::setArguments(arguments);
    if (const std::optional<int> code = PlayerCommandLine::runIfRequested())
        return *code;

    const Result<PlayerAutomation> automation = PlayerAutomation::parse(arguments);
    if (!automation) {
        std::fprintf(stderr, "%s\n", automation.error().c_str());
        return 2;
    }
    if (automation->headless)
        qputenv("QT_QPA_PLATFORM", "offscreen");

    AppleEngineHost::shared().setBuild(AppleEngineHost::Build::Player);
    QApplication application(argc, argv);
    QApplication::setApplicationName("SolvarinPlayer");
    QSettings settings("solvarin.player", "SolvarinPlayer");
    SettingsDefaults defaults(settings);
    BridgeHost host;
    GameRuntimeState::Services services;
    services.host = &host;
    services.defaults = &defaults;
    services.resourceProjectPath = resourceProjectPath();
    GameRuntimeState state(services, arguments);
    // The project file is read (and, when refused, let go) before the engine starts: a file that fills the
    // address space then never meets the engine's first frames compiling their shaders.
    state.usesRuntimeFrontend();

    int exitCode = 0;
    bool finished = false;
    GameRuntimeView* viewPointer = nullptr;
    QTimer presentWatch;
    const auto finish = [&](int code) {
        if (finished)
            return;
        finished = true;
        exitCode = code;
        if (code != 0 || !automation->screenshot || !viewPointer) {
            // Queued: a failure reported before the event loop runs still ends it.
            QMetaObject::invokeMethod(&application, &QCoreApplication::quit, Qt::QueuedConnection);
            return;
        }
        // The newest frame: everything queued has rendered once a synchronous call returns; the picture
        // reaches the layer when the GPU finishes, so wait (a bounded time) for a first presentation.
        const double deadline = steadySeconds() + 10.0;
        QObject::connect(&presentWatch, &QTimer::timeout, [&, deadline] {
            const nlohmann::json stats = RuntimeBridge::shared().getRenderStats();
            const auto layer = viewPointer->gameLayer();
            if (layer && layer->presentationLayer()->presentationCount() == 0 && steadySeconds() < deadline)
                return;
            presentWatch.stop();
            if (!writeScreenshot(layer.get(), *automation->screenshot, stats))
                exitCode = 1;
            QApplication::quit();
        });
        presentWatch.start(20);
    };

    GameRuntimeView::Options options;
    options.headless = automation->headless;
    options.frameLimit = automation->frames;
    options.onFrameLimit = [&] { finish(0); };
    options.keys = automation->keys;
    if (automation->uiTrace || automation->frameTrace)
        // Queued behind the frame's own work on the engine's serial queue, so it reads the updated screen.
        options.onGameFrame = [ui = automation->uiTrace, frames = automation->frameTrace](int frame) {
            AppleEngineHost::shared().performAsync([=] {
                if (ui)
                    traceScreen(frame);
                if (frames) {
                    std::printf("frame %d\n", frame);
                    std::fflush(stdout);
                }
            });
        };
    // With a frame count the run ends on its own: a failed start ends it at once with its one line.
    if (automation->frames)
        options.onFailure = [&] {
            if (!state.errorLogged())
                std::fprintf(stderr, "%s\n", state.errorMessage()->c_str());
            finish(1);
        };
    options.chooseProject = [](QWidget* parent) -> std::optional<std::string> {
        const QString file = QFileDialog::getOpenFileName(parent, "Open Project", {}, "Solvarin project (*.sproj)");
        if (file.isEmpty())
            return std::nullopt;
        return file.toStdString();
    };
    GameRuntimeView view(state, settings, options);
    viewPointer = &view;
    view.setWindowTitle(QString::fromStdString(state.gameTitle()));
    view.resize(1280, 720);
    if (automation->headless || PlayerAutomation::windowed())
        view.show();
    else
        view.showFullScreen();

    // The main menu's quit (on the engine thread) closes the window on the UI thread: the normal shutdown.
    RuntimeUISystem::setQuitHandler([&view] {
        QMetaObject::invokeMethod(&view, [&view] { view.close(); }, Qt::QueuedConnection);
    });
    QObject::connect(&application, &QCoreApplication::aboutToQuit, [&] {
        RuntimeUISystem::setQuitHandler(nullptr);
        state.shutdown();
    });
    const int loop = application.exec();
    if (finished && exitCode != 0) {
        // The engine is shut down (its threads joined) by now. A failed start leaves the application's own
        // teardown out: where it failed for want of memory, Qt's font database loads fontconfig's
        // configuration only to free it, and fontconfig can crash on the way.
        std::fflush(nullptr);
        std::_Exit(exitCode);
    }
    return finished ? exitCode : loop;
}
