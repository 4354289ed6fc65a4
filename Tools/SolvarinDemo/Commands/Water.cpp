// `SolvarinDemo water`: the module wave-query and water-region services asked about points of a played scene.
#include "SolvarinDemo/DemoCommands.h"
#include "SolvarinDemo/DemoPicture.h"
#include "SolvarinDemo/DemoSession.h"

#include "Modules/Host/ModuleHost.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Rendering/Renderer.h"
#include "Rendering/Targets/RenderSurfaceLayer.h"
#include "Runtime/Engine.h"
#include "Runtime/ProjectManager.h"
#include "Scene/Components/Meshes/MeshRenderer.h"
#include "Scene/Components/Effects/WaterBody.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/SceneManager.h"
#include "Serialization/SceneSerializer.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace Solvarin;

namespace SolvarinDemo::WaterCommand {

const char* const kUsage
    = "       SolvarinDemo water <project folder> <scene path> <frames> <x,z>... (1 to 128 points, frames 1 to "
      "10000)\n";

namespace {

std::optional<float> waterNumber(std::string_view text)
{
    float value = 0.0f;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

struct WaterArguments {
    std::filesystem::path project;
    std::string scene;
    int frames = 0;
    std::vector<SVVec3> points;
};

std::optional<WaterArguments> parseWaterArguments(int argc, char** argv)
{
    if (argc < 6 || argc - 5 > 128)
        return std::nullopt;
    WaterArguments args;
    args.project = argv[2];
    args.scene = argv[3];
    const std::string_view frames(argv[4]);
    int count = 0;
    const auto [end, error] = std::from_chars(frames.data(), frames.data() + frames.size(), count);
    if (error != std::errc() || end != frames.data() + frames.size() || count < 1 || count > 10000)
        return std::nullopt;
    args.frames = count;
    for (int i = 5; i < argc; ++i) {
        const std::string_view point(argv[i]);
        const size_t comma = point.find(',');
        if (comma == std::string_view::npos)
            return std::nullopt;
        const auto x = waterNumber(point.substr(0, comma));
        const auto z = waterNumber(point.substr(comma + 1));
        if (!x || !z)
            return std::nullopt;
        args.points.push_back({*x, 0.0f, *z});
    }
    return args;
}

// A scene path names a file inside the project.
bool waterScenePathAllowed(const std::string& path)
{
    const std::filesystem::path relative(path);
    if (path.empty() || relative.is_absolute())
        return false;
    for (const auto& part : relative) {
        if (part == "..")
            return false;
    }
    return true;
}

Entity* waterOceanEntity(const Scene& scene)
{
    for (const auto& owned : scene.getEntities()) {
        const auto* water = owned->getComponent<WaterBody>();
        if (water && water->ocean)
            return owned.get();
    }
    return nullptr;
}

} // namespace

int run(int argc, char** argv)
{
    const std::optional<WaterArguments> parsed = parseWaterArguments(argc, argv);
    if (!parsed || !waterScenePathAllowed(parsed->scene)) {
        std::fputs("usage:\n", stderr);
        std::fputs(kUsage, stderr);
        return 2;
    }
    const WaterArguments& args = *parsed;
    const std::filesystem::path scenePath = args.project / args.scene;
    if (!std::filesystem::is_regular_file(args.project / "Project.sproj")) {
        std::fprintf(stderr, "SolvarinDemo: no project at %s\n", args.project.c_str());
        return 1;
    }

    ModuleHost::ExecutionScope scope;
    auto& projects = ProjectManager::getInstance();
    if (const auto opened = projects.open((args.project / "Project.sproj").string()); !opened) {
        std::fprintf(stderr, "SolvarinDemo: %s\n", opened.error().c_str());
        return 1;
    }
    Engine& engine = Engine::getInstance();
    if (!engine.initialize(nullptr, true)) {
        closeDemoProject();
        return 1;
    }
    int status = 0;
    {
        SceneManager& scenes = SceneManager::getInstance();
        Scene* scene = scenes.createScene("Water");
        if (!loadDemoScene(scene, scenePath)) {
            status = 1;
        } else {
            scenes.setActiveScene(scene);
            scenes.enterPlayMode();
            scene = scenes.getActiveScene();
            if (!scenes.isPlaying() || !scene) {
                std::fprintf(stderr, "SolvarinDemo: cannot play %s\n", scenePath.c_str());
                status = 1;
            }
        }
        Renderer* renderer = engine.getRenderer();
        Entity* ocean = status == 0 ? waterOceanEntity(*scene) : nullptr;
        if (status == 0 && (!ocean || !renderer || !renderer->getDevice())) {
            std::fprintf(stderr, "SolvarinDemo: %s\n", ocean ? "no renderer" : "the scene has no ocean body");
            status = 1;
        }
        const auto* waves
            = static_cast<const SVWaveQueriesService*>(ModuleHost::queryService("Solvarin.WaveQueries", 1));
        const auto* regions
            = static_cast<const SVWaterRegionsService*>(ModuleHost::queryService("Solvarin.WaterRegions", 2));
        uint64_t probe = 0, query = 0;
        if (status == 0) {
            scene->applySettings();
            // The demo entity the module services answer: a component of its own names the query's owner.
            Entity* entity = scene->createEntity("Wave Probe");
            const uint64_t part = entity->addComponent<MeshRenderer>()->getInstanceId();
            probe = handleFor(entity);
            query = waves ? waves->createQuery(probe, {probe, part}, handleFor(ocean)) : 0;
            if (!query || waves->submitPoints(probe, query, args.points.data(), uint32_t(args.points.size())) != 1) {
                std::fprintf(stderr, "SolvarinDemo: the wave query was refused\n");
                status = 1;
            }
        }
        if (status == 0) {
            auto layer = std::make_shared<RenderSurfaceLayer>();
            scenes.setViewMode(SceneManager::ViewMode::Game);
            engine.setGameMetalLayer(layer);
            engine.resizeGame(64.0f, 64.0f);
            for (int i = 0; i < args.frames; ++i) {
                engine.update(1.0f / 60.0f);
                engine.render();
            }
            waitForFramesInFlight(*renderer);
            for (const SVVec3& point : args.points) {
                const uint64_t body = regions->findBody(probe, point.x, point.z);
                Entity* found = body ? ModuleHost::resolve(body) : nullptr;
                SVWaterRegionSample sample {};
                if (!found || regions->sampleRegion(probe, body, point.x, point.z, &sample) != 1) {
                    std::printf("point (%g, %g) body none\n", point.x, point.z);
                    continue;
                }
                std::printf("point (%g, %g) body '%s' inside %u height %.4f maxDepth %.4f flags %u\n", point.x,
                    point.z, found->getName().c_str(), sample.inside, sample.height, sample.maxDepth, sample.flags);
            }
            SVWaveQueryInfo info {};
            std::vector<SVWaveSample> samples(args.points.size());
            if (waves->readResults(probe, query, &info, samples.data(), uint32_t(samples.size())) != 1) {
                std::fprintf(stderr, "SolvarinDemo: the wave results could not be read\n");
                status = 1;
            } else {
                std::printf("query serial %llu ready %u time %.4f\n", static_cast<unsigned long long>(info.serial),
                    info.ready, info.resultTime);
                for (size_t i = 0; i < samples.size(); ++i) {
                    const SVWaveSample& s = samples[i];
                    std::printf("wave %zu %.4f %.4f %.4f %.4f\n", i, s.height, s.verticalVelocity, s.normalX,
                        s.normalZ);
                }
            }
            waves->releaseQuery(probe, query);
            engine.clearGameMetalLayer(layer.get());
        }
        if (scenes.isPlaying())
            scenes.exitPlayMode();
    }
    engine.shutdown();
    closeDemoProject();
    return status;
}

} // namespace SolvarinDemo::WaterCommand
