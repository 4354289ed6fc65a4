// `SolvarinDemo ui`: a project's UI document laid out headless and dumped, or drawn by the runtime UI into a PNG.
#include "SolvarinDemo/DemoCommands.h"
#include "SolvarinDemo/DemoPicture.h"
#include "SolvarinDemo/DemoSession.h"
#include "SolvarinDemo/DemoUIDump.h"

#include "UI/Document/Document.h"
#include "UI/Document/DocumentContext.h"
#include "UI/Document/DocumentFileInterface.h"
#include "UI/Document/LayoutBox.h"
#include "UI/Document/RuntimeUIFonts.h"
#include "UI/Runtime/RuntimeUIDocument.h"
#include "UI/Runtime/RuntimeUISystem.h"

#include "Assets/Images/PngWriter.h"
#include "Assets/Project.h"
#include "Core/Log.h"
#include "Modules/Host/ModuleHost.h"
#include "Rendering/Frame/FrameDriver.h"
#include "Rendering/GPU/CommandBuffer.h"
#include "Rendering/GPU/Presentation/PresentationLayer.h"
#include "Rendering/Memory/GpuMemorySnapshot.h"
#include "Rendering/Renderer.h"
#include "Rendering/Targets/RenderSurfaceLayer.h"
#include "Runtime/Engine.h"
#include "Runtime/ProjectManager.h"
#include "Scene/Components/Cameras/Camera.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/SceneManager.h"
#include "Serialization/SceneCommands.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace SolvarinDemo::UiCommand {

namespace {

constexpr const char* kUiUsage = "usage: SolvarinDemo ui <project folder> <document> --size WxH --dump"
                                 " [--show <id>]... [--class <id>:<class>]... [--lang en|tr] [--out FILE.png [--memory]]\n";

bool parseSide(const std::string& text, int& out)
{
    if (text.empty() || text.size() > 5 || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    out = std::stoi(text);
    return out >= 1 && out <= 16384;
}

// The project document rules: relative, exactly ".rml", no ".." component.
std::string documentProblem(const std::string& document)
{
    const std::filesystem::path path(document);
    if (document.empty())
        return "no document named";
    if (path.has_root_path())
        return "the document " + document + " is absolute; name it relative to the project folder";
    if (path.extension() != ".rml")
        return "the document " + document + " is not an .rml file";
    for (const auto& part : path)
        if (part == "..")
            return "the document " + document + " leads outside the project";
    return {};
}

void dump(const Solvarin::Element& element, size_t depth)
{
    // Iterative, so a deep document cannot exhaust the stack.
    struct Visit {
        const Solvarin::Element* element;
        size_t depth;
    };
    std::vector<Visit> stack {{&element, depth}};
    while (!stack.empty()) {
        const Visit visit = stack.back();
        stack.pop_back();
        const Solvarin::Element& e = *visit.element;
        std::printf("%s\n", uiDumpLine(e, visit.depth).c_str());
        for (size_t i = e.childCount(); i-- > 0;)
            if (!e.child(i)->isText())
                stack.push_back({e.child(i), visit.depth + 1});
    }
}

// Keeps the engine's log for the one case it explains: an engine that did not start. Other lines (progress,
// the audio backend this build lacks) would only crowd the command's own output.
class HeldLog : public Solvarin::LogSink {
public:
    void write(Solvarin::LogLevel level, std::string_view line) override
    {
        if (level != Solvarin::LogLevel::Error)
            return;
        const std::lock_guard lock(m_mutex);
        m_errors.emplace_back(line);
    }
    void printErrors() const
    {
        // The GPU layer's threads may still log.
        const std::lock_guard lock(m_mutex);
        for (const std::string& line : m_errors)
            std::fprintf(stderr, "%s\n", line.c_str());
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_errors;
};

// An empty scene whose camera clears the game view to the opaque (20, 20, 24) the UI is drawn over: no sky,
// no lights, no post chain, so the frame's own passes leave exactly that colour behind.
Solvarin::Scene* backdropScene()
{
    using namespace Solvarin;
    SceneManager& scenes = SceneManager::getInstance();
    Scene* scene = scenes.createScene("Runtime UI");
    Entity* camera = SceneCommands::createCamera(scene, "UI Camera");
    if (!camera || !camera->getComponent<Camera>())
        return nullptr;
    camera->getComponent<Camera>()->setClearColor({20 / 255.0f, 20 / 255.0f, 24 / 255.0f, 1.0f});
    SceneSettings& settings = scene->getSettings();
    settings.environment.skyboxVisible = false;
    settings.environment.skyboxPath.clear();
    settings.postProcess.enabled = false;
    scenes.setActiveScene(scene);
    // The game view asks for the runtime overlay only while playing.
    scenes.enterPlayMode();
    return scenes.isPlaying() ? scenes.getActiveScene() : nullptr;
}

// Starts the engine with its runtime UI on that document (in place of the project's own), draws one game
// frame of the given size with the UI overlay over an opaque (20, 20, 24) view and publishes it as a PNG.
int drawRuntimeUI(const std::filesystem::path& folder, const std::string& document, int width, int height,
    const std::vector<std::pair<std::string, std::string>>& classes, bool turkish, const std::string& out,
    bool memory, bool dumping)
{
    using namespace Solvarin;
    const auto log = std::make_shared<HeldLog>();
    const LogRedirect held(log);
    ModuleHost::ExecutionScope scope;
    ProjectManager& projects = ProjectManager::getInstance();
    const auto opened = projects.open((folder / "Project.sproj").string());
    if (!opened) {
        log->printErrors();
        std::fprintf(stderr, "SolvarinDemo: %s\n", opened.error().c_str());
        return 1;
    }
    const std::shared_ptr<Project> project = *opened;
    project->settings.runtimePresentation.uiDocument = document;
    Engine& engine = Engine::getInstance();
    // Not headless: a headless engine runs no runtime UI.
    if (!engine.initialize(nullptr, false)) {
        log->printErrors();
        closeDemoProject();
        return 1;
    }
    int status = 0;
    RuntimeUISystem* ui = engine.getRuntimeUI();
    Document* loaded = ui && ui->isInitialized() ? ui->document() : nullptr;
    Renderer* renderer = engine.getRenderer();
    if (!loaded || !renderer || !renderer->hasRuntimeUIOverlayCallback()) {
        std::fprintf(stderr, "SolvarinDemo: the runtime UI did not load %s\n", document.c_str());
        status = 1;
    }
    SceneManager& scenes = SceneManager::getInstance();
    Scene* scene = status == 0 ? backdropScene() : nullptr;
    if (status == 0 && !scene) {
        std::fputs("SolvarinDemo: cannot play the UI's backdrop scene\n", stderr);
        status = 1;
    }
    for (size_t i = 0; status == 0 && i < classes.size(); ++i) {
        Element* element = loaded->elementById(classes[i].first);
        if (!element) {
            std::fprintf(stderr, "SolvarinDemo: the document has no element %s\n", classes[i].first.c_str());
            status = 1;
            break;
        }
        element->setClass(classes[i].second, true);
    }
    if (status == 0 && turkish)
        ui->showTurkishTexts();
    std::optional<GPU::PresentationLayer::Image> image;
    if (status == 0) {
        scene->applySettings();
        auto layer = std::make_shared<RenderSurfaceLayer>();
        scenes.setViewMode(SceneManager::ViewMode::Game);
        engine.setGameMetalLayer(layer);
        engine.resizeGame(static_cast<float>(width), static_cast<float>(height));
        engine.update(1.0f / 60.0f);
        engine.render();
        waitForFramesInFlight(*renderer);
        image = layer->presentationLayer()->copyLastPresentedImage();
        engine.clearGameMetalLayer(layer.get());
        if (!image || image->width != static_cast<uint32_t>(width) || image->height != static_cast<uint32_t>(height)) {
            std::fputs("SolvarinDemo: the engine presented no UI frame\n", stderr);
            status = 1;
        }
    }
    if (status == 0) {
        if (!writePng(out, *image)) {
            std::fprintf(stderr, "SolvarinDemo: cannot write %s\n", out.c_str());
            status = 1;
        }
    }
    if (status == 0 && memory) {
        GpuMemorySnapshot snapshot(renderer->getDevice());
        engine.collectRuntimeGpuMemory(snapshot);
        const auto report = snapshot.finish();
        for (const auto& entry : report["resources"])
            std::printf("%s '%s'\n", entry["category"].get<std::string>().c_str(),
                entry["name"].get<std::string>().c_str());
        std::printf("%s\n", report["runtime_ui"].dump().c_str());
    }
    if (status == 0 && dumping) {
        std::printf("dp-ratio %.6f\n", ui->pixelRatio());
        dump(*loaded, 0);
    }
    if (scenes.isPlaying())
        scenes.exitPlayMode();
    engine.shutdown();
    closeDemoProject();
    return status;
}

} // namespace

const char* const kUsage = kUiUsage;

int run(int argc, char** argv)
{
    int width = 0, height = 0;
    bool sized = false, dumping = false, turkish = false, languageGiven = false, memory = false;
    std::string out;
    std::vector<std::pair<std::string, std::string>> classes;
    for (int i = 4; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--show" && i + 1 < argc) {
            classes.emplace_back(argv[++i], "visible");
            continue;
        }
        if (arg == "--class" && i + 1 < argc) {
            const std::string value = argv[++i];
            const size_t colon = value.find(':');
            if (colon == std::string::npos || colon == 0 || colon + 1 == value.size()) {
                std::fputs(kUiUsage, stderr);
                return 2;
            }
            classes.emplace_back(value.substr(0, colon), value.substr(colon + 1));
            continue;
        }
        if (arg == "--out" && i + 1 < argc && out.empty()) {
            out = argv[++i];
            if (out.empty()) {
                std::fputs(kUiUsage, stderr);
                return 2;
            }
            continue;
        }
        if (arg == "--memory" && !memory) {
            memory = true;
            continue;
        }
        if (arg == "--lang" && i + 1 < argc && !languageGiven) {
            const std::string value = argv[++i];
            if (value != "en" && value != "tr") {
                std::fputs(kUiUsage, stderr);
                return 2;
            }
            turkish = value == "tr";
            languageGiven = true;
            continue;
        }
        if (arg == "--size" && i + 1 < argc && !sized) {
            const std::string value = argv[++i];
            const size_t x = value.find('x');
            if (x == std::string::npos || !parseSide(value.substr(0, x), width) || !parseSide(value.substr(x + 1), height)) {
                std::fputs(kUiUsage, stderr);
                return 2;
            }
            sized = true;
        } else if (arg == "--dump" && !dumping) {
            dumping = true;
        } else {
            std::fputs(kUiUsage, stderr);
            return 2;
        }
    }
    if (argc < 4 || !sized || (!dumping && out.empty()) || (memory && out.empty())) {
        std::fputs(kUiUsage, stderr);
        return 2;
    }
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path project = fs::weakly_canonical(fs::absolute(argv[2], ec), ec);
    if (ec || !fs::is_directory(project)) {
        std::fprintf(stderr, "SolvarinDemo: no project folder at %s\n", argv[2]);
        return 1;
    }
    const std::string document = argv[3];
    if (const std::string problem = documentProblem(document); !problem.empty()) {
        std::fprintf(stderr, "SolvarinDemo: %s\n", problem.c_str());
        return 1;
    }
    const fs::path path = (project / document).lexically_normal();
    if (!fs::is_regular_file(path)) {
        std::fprintf(stderr, "SolvarinDemo: no document at %s\n", path.string().c_str());
        return 1;
    }

    // The picture goes into a folder that exists; a mistyped one is refused before anything is drawn.
    const fs::path outFolder = fs::path(out).parent_path();
    std::error_code folderError;
    if (!out.empty() && !outFolder.empty() && !fs::is_directory(outFolder, folderError)) {
        std::fprintf(stderr, "SolvarinDemo: cannot write %s: no folder %s\n", out.c_str(), outFolder.c_str());
        return 1;
    }
    if (!out.empty())
        return drawRuntimeUI(project, document, width, height, classes, turkish, out, memory, dumping);

    // The file interface keeps the document and what it links inside the project.
    Solvarin::DocumentFileInterface files {{project.string()}};
    const float ratio = std::clamp(std::min(height / 1080.0f, width / 1920.0f), 0.75f, 3.0f);
    Solvarin::DocumentContext context(files, width, height, ratio);
    Solvarin::registerRuntimeUIFonts(context.fonts(), Solvarin::findRuntimeUIAssetFolder());
    const auto loaded = context.loadDocument(path.string());
    if (!loaded) {
        std::fprintf(stderr, "SolvarinDemo: %s\n", loaded.error().c_str());
        return 1;
    }
    for (const auto& [id, name] : classes) {
        Solvarin::Element* element = (*loaded)->elementById(id);
        if (!element) {
            std::fprintf(stderr, "SolvarinDemo: the document has no element %s\n", id.c_str());
            return 1;
        }
        element->setClass(name, true);
    }
    if (turkish) {
        // The language control's switch: the document's English texts become the table's Turkish ones.
        Solvarin::RuntimeUITranslations table;
        table.load(path, std::cerr);
        table.translateTextNodes(*loaded, true);
    }
    (*loaded)->show();
    context.update();
    std::printf("dp-ratio %.6f\n", ratio);
    dump(**loaded, 0);
    return 0;
}

} // namespace SolvarinDemo::UiCommand
