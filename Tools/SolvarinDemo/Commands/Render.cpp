// `SolvarinDemo render`: one scene of a project through Engine::render into an off-screen surface.
#include "SolvarinDemo/DemoCommands.h"
#include "SolvarinDemo/DemoArguments.h"
#include "SolvarinDemo/DemoPicture.h"
#include "SolvarinDemo/DemoSession.h"
#include "Core/Files/AtomicFile.h"
#include "Core/Json/JsonDocument.h"
#include "Core/Json/JsonErrorText.h"
#include "Modules/Host/ModuleHost.h"
#include "Rendering/Frame/FrameDriver.h"
#include "Rendering/Frame/Capture/SpatialCameraCapture.h"
#include "Rendering/Frame/Capture/SpatialCapture.h"
#include "Rendering/GPU/Buffer.h"
#include "Rendering/GPU/CommandBuffer.h"
#include "Rendering/GPU/Device.h"
#include "Rendering/GPU/Presentation/PresentationLayer.h"
#include "Rendering/Renderer.h"
#include "Rendering/RendererQuality.h"
#include "Rendering/Resources/MetalExtensions.h"
#include "Rendering/Targets/RenderSurfaceLayer.h"
#include "Runtime/Engine.h"
#include "Scene/Components/Cameras/Camera.h"
#include "Scene/InputManager.h"
#include "Scene/Scene.h"
#include "Scene/SceneManager.h"
#include "Serialization/SceneSerializer.h"
#include "UI/Document/DocumentContext.h"
#include "UI/ModuleServices/ModuleUI.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace Solvarin;

namespace SolvarinDemo::RenderCommand {

const char* const kUsage
    = "usage: SolvarinDemo render <project folder> <scene> --size WxH [--frames N] --out FILE "
      "[--view game|scene] [--capture-out FILE] [--setting SECTION.KEY=VALUE]... [--metallib PATH] "
      "[--gpu-memory-report] [--peer-features] [--play]\n"
      "       [--ui-dump] [--extension-status] [--volume-stats]\n";

namespace {

struct RenderArguments {
    std::filesystem::path project;
    std::string scene;
    uint32_t width = 0, height = 0;
    /// One frame unless `--frames` says otherwise.
    int frames = 1;
    std::string out;
    std::string captureOut;
    bool sceneView = false;
    std::vector<std::pair<std::string, std::string>> settings;
    std::optional<std::string> metallib;
    /// Asks the running engine for a GPU memory report before the first frame.
    bool gpuMemoryReport = false;
    /// Enters play mode before the first frame, so module components start and update.
    bool play = false;
    /// Binds a document context of the render size for module documents and prints them after the frames.
    bool uiDump = false;
    /// Prints the status of the project's module render extensions after the frames.
    bool extensionStatus = false;
    /// Prints the volume pass's figures after each frame's line.
    bool volumeStats = false;
};

std::optional<RenderArguments> parseRenderArguments(int argc, char** argv)
{
    RenderArguments args;
    std::vector<std::string> positional;
    bool haveSize = false;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--size" && hasValue) {
            const std::string value = argv[++i];
            const size_t x = value.find('x');
            long w = 0, h = 0;
            // The device decides how large a view it can hold (`sizeFitsDevice`).
            if (x == std::string::npos || !parseDigits(value.substr(0, x), 1, 1 << 20, w)
                || !parseDigits(value.substr(x + 1), 1, 1 << 20, h))
                return std::nullopt;
            args.width = static_cast<uint32_t>(w);
            args.height = static_cast<uint32_t>(h);
            haveSize = true;
        } else if (arg == "--frames" && hasValue) {
            long n = 0;
            if (!parseDigits(argv[++i], 1, 100000, n))
                return std::nullopt;
            args.frames = static_cast<int>(n);
        } else if (arg == "--out" && hasValue) {
            args.out = argv[++i];
        } else if (arg == "--capture-out" && hasValue) {
            args.captureOut = argv[++i];
            if (args.captureOut.empty())
                return std::nullopt;
        } else if (arg == "--view" && hasValue) {
            const std::string view = argv[++i];
            if (view != "game" && view != "scene")
                return std::nullopt;
            args.sceneView = view == "scene";
        } else if (arg == "--setting" && hasValue) {
            const std::string setting = argv[++i];
            const size_t dot = setting.find('.'), equals = setting.find('=');
            if (dot == std::string::npos || equals == std::string::npos || dot == 0 || equals < dot + 2)
                return std::nullopt;
            args.settings.emplace_back(setting.substr(0, equals), setting.substr(equals + 1));
        } else if (arg == "--metallib" && hasValue && !args.metallib) {
            args.metallib = argv[++i];
        } else if (arg == "--ui-dump") {
            args.uiDump = true;
        } else if (arg == "--extension-status") {
            args.extensionStatus = true;
        } else if (arg == "--gpu-memory-report") {
            args.gpuMemoryReport = true;
        } else if (arg == "--play") {
            args.play = true;
        } else if (arg == "--volume-stats") {
            args.volumeStats = true;
        } else if (arg == "--peer-features") {
            // What the peer benchmark's renderer draws too: no post chain (so no tone mapping, ambient
            // occlusion or contact shadows) and no per-object shadow maps. Later settings still apply.
            args.settings.insert(args.settings.begin(),
                {{"postProcess.enabled", "false"}, {"postProcess.perObjectShadows", "false"}});
        } else if (arg.rfind("--", 0) == 0) {
            return std::nullopt;
        } else {
            positional.push_back(arg);
        }
    }
    if (positional.size() != 2 || !haveSize || args.out.empty())
        return std::nullopt;
    args.project = positional[0];
    args.scene = positional[1];
    return args;
}

/// Applies `SECTION.KEY=VALUE` to the document's "sceneSettings": the value as JSON, else as a string; a
/// "quality" key also turns on the scene's project override. False, naming the setting, when the section or
/// key does not exist.
bool applySettingOverrides(nlohmann::json& document, const RenderArguments& args, std::string& unknown)
{
    for (const auto& [key, value] : args.settings) {
        const size_t dot = key.find('.');
        const std::string section = key.substr(0, dot), field = key.substr(dot + 1);
        auto settings = document.find("sceneSettings");
        if (settings == document.end() || !settings->is_object() || !settings->contains(section)
            || !(*settings)[section].is_object() || !(*settings)[section].contains(field)) {
            unknown = key;
            return false;
        }
        nlohmann::json parsed = nlohmann::json::parse(value, nullptr, false);
        (*settings)[section][field] = parsed.is_discarded() ? nlohmann::json(value) : parsed;
        // A quality setting asked for on the command line wins over the project's render profile.
        if (section == "quality" && field != "overrideProject" && (*settings)[section].contains("overrideProject"))
            (*settings)[section]["overrideProject"] = true;
    }
    return true;
}

/// Captures colour and depth of the main camera at the render size and publishes the export buffer (colour
/// RGBA8 rows, then f32 depth rows). False after printing one line.
bool writeCapture(Renderer& renderer, Scene& scene, const RenderArguments& args)
{
    Camera* camera = Camera::s_MainCamera;
    if (!camera) {
        std::fprintf(stderr, "SolvarinDemo: no main camera to capture\n");
        return false;
    }
    const uint32_t flags = SpatialCaptureFlags::Color | SpatialCaptureFlags::Depth;
    SVSpatialCameraView view {};
    SVRuntimeCameraTiming timing {};
    GPU::Buffer* buffer = nullptr;
    SpatialCameraCapture& capture = renderer.spatialCameraCapture();
    if (!capture.capture(&scene, camera, args.width, args.height, flags, &view, &timing, nullptr, nullptr)
        || !(buffer = capture.exportBuffer())) {
        std::fprintf(stderr, "SolvarinDemo: capture of %ux%u failed\n", args.width, args.height);
        return false;
    }
    const SpatialExportLayout layout(args.width, args.height, false);
    const auto* bytes = static_cast<const uint8_t*>(buffer->contents());
    if (!AtomicFile::write(args.captureOut, std::span(bytes, static_cast<size_t>(layout.bufferSize())))) {
        std::fprintf(stderr, "SolvarinDemo: cannot write %s\n", args.captureOut.c_str());
        return false;
    }
    std::printf("wrote %s %ux%u\n", args.captureOut.c_str(), args.width, args.height);
    return true;
}

/// Bytes of GPU memory a view of this size takes, generously: about 96 a pixel for the float colour, post
/// and fog targets, decal and G-buffer targets, depth and its pyramid, the half-size reflection, occlusion
/// and bloom chains, post-effect outputs and three drawables; each sample adds colour and depth.
uint64_t estimatedViewBytes(uint32_t width, uint32_t height, int samples)
{
    const uint64_t perPixel = 96 + (samples > 1 ? 12 * static_cast<uint64_t>(samples) : 0);
    return static_cast<uint64_t>(width) * height * perPixel;
}

/// Whether the device can hold a view of the asked size: no side above its texture limit, and the estimate
/// within the memory it has free (a larger view would fail its targets or page for minutes). False after one
/// line.
bool sizeFitsDevice(const GPU::Device& device, const RenderArguments& args, int samples)
{
    const uint32_t limit = device.maxTextureSize();
    if (args.width > limit || args.height > limit) {
        std::fprintf(stderr, "SolvarinDemo: --size %ux%u is above this GPU's texture limit of %u\n",
            args.width, args.height, limit);
        return false;
    }
    const uint64_t needed = estimatedViewBytes(args.width, args.height, samples);
    const uint64_t total = device.recommendedMaxWorkingSetSize(), used = device.currentAllocatedSize();
    const uint64_t free = total > used ? total - used : 0;
    if (needed > free) {
        std::fprintf(stderr,
            "SolvarinDemo: --size %ux%u needs about %ju MiB of GPU memory, more than the %ju MiB "
            "this GPU has free\n",
            args.width, args.height, static_cast<uintmax_t>((needed + (1u << 20) - 1) >> 20),
            static_cast<uintmax_t>(free >> 20));
        return false;
    }
    return true;
}

/// The GPU time in milliseconds of the frame that `Engine::render` just committed, after waiting for it: the
/// renderer's statistics carry the last frame that had completed when this one started, which is none in the
/// first frames. 0 when the frame committed nothing or failed.
double ownGpuFrameTimeMs(const Renderer& renderer, uint32_t submittedBefore)
{
    const uint32_t submitted = renderer.frameDriver().getSubmittedFrameCount();
    if (submitted == submittedBefore)
        return 0.0;
    GPU::CommandBuffer* frame = renderer.frameDriver().getInFlightCommandBuffer((submitted - 1) % Renderer::kFrameSlots);
    if (!frame)
        return 0.0;
    frame->waitUntilCompleted();
    if (frame->status() != GPU::CommandBufferStatus::Completed
        || frame->gpuEndTime() <= frame->gpuStartTime())
        return 0.0;
    return (frame->gpuEndTime() - frame->gpuStartTime()) * 1000.0;
}

/// Creates this process's GPU memory report request file, as an outside tool would. False after one line.
bool requestGpuMemoryReport()
{
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::temp_directory_path(ec);
    const std::filesystem::path request
        = folder / ("solvarin-gpu-memory-" + std::to_string(::getpid()) + ".request");
    if (ec || !std::ofstream(request)) {
        std::fprintf(stderr, "SolvarinDemo: cannot create %s\n", request.c_str());
        return false;
    }
    return true;
}

// `--ui-dump`: the headless engine runs no runtime UI, so module documents get a context of the render
// size here, a frame step like the runtime UI's, and a listing after the frames.
std::unique_ptr<DocumentContext> bindModuleDocumentContext(const RenderArguments& args)
{
    if (!args.uiDump)
        return nullptr;
    auto context = std::make_unique<DocumentContext>(
        *ModuleUI::fileInterface(), static_cast<int>(args.width), static_cast<int>(args.height), 1.0f);
    ModuleUI::bind(context.get());
    return context;
}

void stepModuleDocuments(const DocumentContext* context, Scene* scene)
{
    if (!context)
        return;
    if (ModuleUI::hasModal())
        ModuleUI::processInput(InputManager::getInstance());
    ModuleUI::setGameplayVisibility(scene, !ModuleUI::hasModal());
}

void dumpModuleDocuments(std::unique_ptr<DocumentContext>& context)
{
    if (!context)
        return;
    std::fputs(ModuleUI::describeDocuments().c_str(), stdout);
    ModuleUI::shutdown();
    context.reset();
}

} // namespace

int run(int argc, char** argv)
{
    const std::optional<RenderArguments> parsed = parseRenderArguments(argc, argv);
    if (!parsed) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const RenderArguments& args = *parsed;
    if (!std::filesystem::is_directory(args.project)) {
        std::fprintf(stderr, "SolvarinDemo: no project folder at %s\n", args.project.c_str());
        return 1;
    }
    const std::filesystem::path scenePath = args.project / args.scene;
    std::ifstream file(scenePath, std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "SolvarinDemo: cannot read %s: %s\n", scenePath.c_str(), std::strerror(errno));
        return 1;
    }
    std::ostringstream text;
    text << file.rdbuf();
    JsonDocument::Parsed read = JsonDocument::parse(text.str());
    if (!read) {
        std::fprintf(stderr, "SolvarinDemo: cannot load %s: %s\n", scenePath.c_str(), read.message.c_str());
        return 1;
    }
    nlohmann::json document = std::move(read.document);
    if (!document.is_object()) {
        std::fprintf(stderr, "SolvarinDemo: cannot load %s: not a scene document\n", scenePath.c_str());
        return 1;
    }
    std::string unknown;
    if (!applySettingOverrides(document, args, unknown)) {
        std::fprintf(stderr, "SolvarinDemo: unknown setting %s\n", unknown.c_str());
        std::fputs(kUsage, stderr);
        return 2;
    }

    ModuleHost::ExecutionScope scope;
    if (!openDemoProject(args.project))
        return 1;
    Engine& engine = Engine::getInstance();
    if (!engine.initialize(args.metallib ? args.metallib->c_str() : nullptr, true)) {
        closeDemoProject();
        return 1;
    }
    int status = 0;
    {
        SceneManager& scenes = SceneManager::getInstance();
        Scene* scene = scenes.createScene("Render");
        std::string refusal;
        bool loaded = false;
        try {
            loaded = SceneSerializer::DeserializeScene(scene, document.dump(), scenePath.string());
        } catch (const std::exception& e) {
            refusal = ": " + jsonErrorText(e.what());
        }
        if (!loaded) {
            std::fprintf(stderr, "SolvarinDemo: cannot load %s%s\n", scenePath.c_str(), refusal.c_str());
            status = 1;
        } else {
            scenes.setActiveScene(scene);
            if (args.play) {
                // As `simulate` does: the played copy is what updates and renders from here on.
                scenes.enterPlayMode();
                Scene* played = scenes.getActiveScene();
                if (!scenes.isPlaying() || !played) {
                    std::fprintf(stderr, "SolvarinDemo: cannot play %s\n", scenePath.c_str());
                    status = 1;
                } else {
                    scene = played;
                }
            }
            // The game view draws nothing without a camera; the scene view brings the editor's own.
            if (status == 0 && !args.sceneView && !scenes.getGameCamera()) {
                std::fprintf(
                    stderr, "SolvarinDemo: %s has no enabled camera for the game view\n", scenePath.c_str());
                status = 1;
            }
        }
        Renderer* renderer = engine.getRenderer();
        if (status == 0) {
            scene->applySettings();
            // The scene view draws one sample a pixel.
            const int samples = args.sceneView ? 1 : renderer->quality().settings().msaaSamples;
            if (!renderer->getDevice() || !sizeFitsDevice(*renderer->getDevice(), args, samples))
                status = 2;
        }
        if (status == 0) {
            auto layer = std::make_shared<RenderSurfaceLayer>();
            const auto w = static_cast<float>(args.width), h = static_cast<float>(args.height);
            if (args.sceneView) {
                scenes.setViewMode(SceneManager::ViewMode::Scene);
                engine.setSceneMetalLayer(layer);
                engine.resizeScene(w, h);
            } else {
                scenes.setViewMode(SceneManager::ViewMode::Game);
                engine.setGameMetalLayer(layer);
                engine.resizeGame(w, h);
            }
            if (args.gpuMemoryReport && !requestGpuMemoryReport())
                status = 1;
            std::unique_ptr<DocumentContext> documents = bindModuleDocumentContext(args);
            for (int i = 0; status == 0 && i < args.frames; ++i) {
                const uint32_t submitted = renderer->frameDriver().getSubmittedFrameCount();
                engine.update(1.0f / 60.0f);
                stepModuleDocuments(documents.get(), scene);
                engine.render();
                const FrameStatistics& s = renderer->frameDriver().getFrameStatistics();
                const double gpuMs = ownGpuFrameTimeMs(*renderer, submitted);
                std::printf("frame %d cpu=%.3f gpu=%.3f acquire=%.3f wait=%.3f draws=%ju triangles=%ju "
                            "render=%ux%u output=%ux%u upscaled=%d lights=%u shadowDraws=%u cascades=%u/%u "
                            "cells=%u/%u hidden=%u extensions=%u sorted=%u tiles=%u/%u cubes=%u/%u\n",
                    i, s.cpuFrameTimeMs, gpuMs, s.drawableAcquireMs, s.slotWaitMs,
                    static_cast<uintmax_t>(s.drawCalls), static_cast<uintmax_t>(s.triangles), s.renderWidth,
                    s.renderHeight, s.outputWidth, s.outputHeight, s.upscaled ? 1 : 0, s.lightCount,
                    s.shadowDrawCalls, s.shadowCascadesRendered, s.shadowCascadesRestored,
                    s.portalVisibleCells, s.portalCells, s.portalHiddenEntities, s.extensionEncodeCalls,
                    s.sortedItems, s.shadowTilesDrawn, s.shadowTilesKept, s.shadowCubesDrawn,
                    s.shadowCubesKept);
                if (args.volumeStats)
                    std::printf("frame %d volumes visible %u drawn %u pending %u residentBytes %ju uploadedBytes %ju\n",
                        i, s.volumeVisible, s.volumeDrawn, s.volumePending,
                        static_cast<uintmax_t>(s.volumeResidentBytes), static_cast<uintmax_t>(s.volumeUploadedBytes));
            }
            waitForFramesInFlight(*renderer);
            dumpModuleDocuments(documents);
            if (args.extensionStatus)
                std::printf("%s\n", MetalExtensions::status().dump(2).c_str());
            const auto image = layer->presentationLayer()->copyLastPresentedImage();
            if (!image) {
                std::fprintf(stderr, "SolvarinDemo: no frame was presented\n");
                status = 1;
            } else if (!writePng(args.out, *image)) {
                std::fprintf(stderr, "SolvarinDemo: cannot write %s\n", args.out.c_str());
                status = 1;
            } else {
                std::printf("wrote %s %ux%u\n", args.out.c_str(), image->width, image->height);
                if (!args.captureOut.empty() && !writeCapture(*renderer, *scene, args))
                    status = 1;
            }
            if (args.sceneView)
                engine.clearSceneMetalLayer(layer.get());
            else
                engine.clearGameMetalLayer(layer.get());
        }
        if (scenes.isPlaying())
            scenes.exitPlayMode();
    }
    engine.shutdown();
    closeDemoProject();
    return status;
}

} // namespace SolvarinDemo::RenderCommand
