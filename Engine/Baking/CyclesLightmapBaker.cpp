/*
 * Routes the three static bake calls to one shared, replaceable backend and holds the default
 * backend, which runs the offline program. In that backend each call checks its input, finds the
 * program, has its jobs prepared and runs it for just the jobs not marked reused; the output then
 * goes to the scene's renderers or the caller's vectors. Helpers report success as an empty error
 * string, and the outcome reaches the caller as a status and message. The backend pointer sits
 * behind a mutex that is held while reading or swapping it, not during a bake.
 */
#include "Baking/CyclesLightmapBaker.h"

#include "Baking/CyclesBakeJobs.h"
#include "Scene/Components/Meshes/MeshRenderer.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <mutex>
#include <system_error>

namespace Solvarin {

namespace fs = std::filesystem;

namespace {

constexpr const char* kNotInstalled = "SolvarinCyclesBaker is not installed";

// Takes the result by value and leaves its counts alone, so a bake that fails after two atlases
// still reports an atlasCount of 2.
CyclesLightmapBakeResult finish(CyclesLightmapBakeResult result, int32_t status, std::string message)
{
    result.status = status;
    result.message = std::move(message);
    return result;
}

// Points the lightmaps of the atlas's sections (and of the renderer, when its
// first section or the renderer itself is on the atlas) at the baked EXR.
void assignAtlas(MeshRenderer& renderer, int32_t atlas, const std::string& exr)
{
    // A copy is edited and handed back through setStaticLighting at the end, so the renderer
    // changes in one step.
    MeshRenderer::StaticLightingData data = renderer.getStaticLighting();
    for (StaticLightingSection& section : data.sections) {
        if (section.lightmapIndex != atlas)
            continue;
        section.lightmap = exr;
        // Maps from an earlier bake do not belong to the new EXR, so they are dropped with the old
        // lightmap.
        section.directionalLightmap.clear();
        section.shadowmask.clear();
    }
    // With sections on atlases 2 and 5, atlas 5 changes just the second section, while atlas 2
    // changes the renderer's own fields too. Without sections no index is compared, so the caller
    // must pass a renderer that is on this atlas.
    if (data.sections.empty() || data.sections.front().lightmapIndex == atlas) {
        data.lightmap = exr;
        data.directionalLightmap.clear();
        data.shadowmask.clear();
    }
    renderer.setStaticLighting(data);
}

std::string reusedSuffix(int32_t reused, const char* noun)
{
    if (reused <= 0)
        return {};
    // With "atlas", counts of 1 and 3 give "(reused 1 unchanged atlas)" and "(reused 3 unchanged
    // atlases)"; the leading space lets the text follow a sentence.
    return " (reused " + std::to_string(reused) + " unchanged " + noun + (reused == 1 ? ")" : (std::string(noun) == "atlas" ? "es)" : "s)"));
}

bool isRegularFile(const fs::path& path)
{
    std::error_code ec;
    return fs::is_regular_file(path, ec) && !ec;
}

class ProgramBackend final : public CyclesLightmapBaker::Backend {
public:
    explicit ProgramBackend(fs::path worker)
        : m_worker(std::move(worker))
    {
    }

    CyclesLightmapBakeResult bake(Scene* scene, const StaticLightingManifest& manifest) override
    {
        CyclesLightmapBakeResult result;
        if (!scene)
            return finish(result, CyclesLightmapBakeResult::Failed, "No scene was provided to Cycles");
        const fs::path worker = resolve();
        if (worker.empty())
            return finish(result, CyclesLightmapBakeResult::NotInstalled, kNotInstalled);
        LightmapJobsPlan plan;
        int32_t reused = 0, recorded = 0;
        // The lambda answers with an empty string for success and the run's message for failure.
        // Receivers are pointed at their EXR as each job finishes, so atlases done before a
        // failure stay assigned.
        const std::string error = PrepareLightmapJobs(scene, manifest, plan, [&](PreparedCyclesJob& job) {
            if (job.reused) {
                // dump() quotes the path and replaces bytes that are not UTF-8, which would throw
                // under the library's default handling.
                std::printf("[CyclesLightmapBaker] Atlas %d already matches this bake job; reusing %s\n", job.index,
                    nlohmann::json(job.outputExr.string()).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
                std::fflush(stdout);
                ++reused;
            } else {
                const CyclesJobRun run = RunCyclesJob(worker, job);
                if (!run.accepted)
                    return run.message;
                // A reused job adds no texels here, so the count covers just what this call
                // rendered.
                result.coveredTexelCount += run.metrics.coveredTexels;
            }
            ++result.atlasCount;
            // Counted per job: a renderer listed by two atlases adds two.
            result.rendererCount += static_cast<int32_t>(job.receivers.size());
            for (MeshRenderer* receiver : job.receivers)
                assignAtlas(*receiver, job.index, job.outputExr.string());
            ++recorded;
            return std::string();
        });
        if (!error.empty())
            return finish(result, CyclesLightmapBakeResult::Failed, error);
        // The absence of an error is not enough: a plan that requires no atlas, or whose jobs did
        // not all reach the end of the callback, fails as well.
        if (plan.requiredAtlases == 0 || recorded != plan.requiredAtlases)
            return finish(result, CyclesLightmapBakeResult::Failed, "Cycles did not produce every required lightmap atlas");
        return finish(result, CyclesLightmapBakeResult::Succeeded,
            std::string(plan.diagnostic ? "Cycles Metal diagnostic atlas bake completed" : "Cycles Metal lightmap bake completed")
                + reusedSuffix(reused, "atlas"));
    }

    CyclesLightmapBakeResult bakeProbeLighting(Scene* scene, const std::vector<Math::Vector3>& positions,
        const std::string& payloadPath, std::vector<ProbeLighting>& lighting, int32_t sampleCount) override
    {
        CyclesLightmapBakeResult result;
        // Cleared ahead of the checks, so an early failure cannot leave an older call's lighting
        // in place.
        lighting.clear();
        if (!scene || positions.empty())
            return finish(result, CyclesLightmapBakeResult::Failed, "Cycles probe bake has no scene or probe positions");
        const fs::path worker = resolve();
        if (worker.empty())
            return finish(result, CyclesLightmapBakeResult::NotInstalled, kNotInstalled);
        PreparedCyclesJob job;
        int32_t height = 0;
        if (std::string error = PrepareProbeJob(scene, positions, payloadPath, sampleCount, job, height); !error.empty())
            return finish(result, CyclesLightmapBakeResult::Failed, error);
        if (!job.reused) {
            const CyclesJobRun run = RunCyclesJob(worker, job);
            if (!run.accepted)
                return finish(result, CyclesLightmapBakeResult::Failed, run.message);
            result.coveredTexelCount += run.metrics.coveredTexels;
        }
        // Reads the EXR whether it was just rendered or reused, so both ways fill lighting alike.
        if (std::string error = ReadPackedProbeLighting(job.outputExr, positions.size(), height, lighting); !error.empty())
            return finish(result, CyclesLightmapBakeResult::Failed, error);
        result.atlasCount = 1;
        return finish(result, CyclesLightmapBakeResult::Succeeded,
            job.reused ? "Reused unchanged Cycles diffuse probes" : "Cycles packed diffuse probe bake completed");
    }

    CyclesLightmapBakeResult bakeReflectionPanoramas(Scene* scene,
        const std::vector<CyclesLightmapBaker::ReflectionProbeCapture>& captures, const std::string& probeDataPath,
        std::vector<std::string>& panoramaPaths) override
    {
        CyclesLightmapBakeResult result;
        panoramaPaths.clear();
        if (!scene || captures.empty())
            return finish(result, CyclesLightmapBakeResult::Failed, "Cycles reflection bake has no scene or capture positions");
        const fs::path worker = resolve();
        if (worker.empty())
            return finish(result, CyclesLightmapBakeResult::NotInstalled, kNotInstalled);
        int32_t reused = 0;
        const std::string error = PrepareReflectionJobs(scene, captures, probeDataPath, [&](PreparedCyclesJob& job) {
            if (job.reused) {
                ++reused;
            } else if (const CyclesJobRun run = RunCyclesJob(worker, job); !run.accepted) {
                return run.message;
            }
            // Paths are added in the order the jobs arrive, and cleared again below on an error so
            // that the caller does not get a partial list.
            panoramaPaths.push_back(job.outputExr.string());
            return std::string();
        });
        if (!error.empty()) {
            panoramaPaths.clear();
            return finish(result, CyclesLightmapBakeResult::Failed, error);
        }
        result.atlasCount = static_cast<int32_t>(captures.size());
        return finish(result, CyclesLightmapBakeResult::Succeeded,
            "Cycles HDR reflection panorama bake completed" + reusedSuffix(reused, "capture"));
    }

private:
    // A given worker that is not there is as good as none: the bake reports the program missing.
    fs::path resolve() const
    {
        if (m_worker.empty())
            return CyclesLightmapBaker::FindWorker();
        return isRegularFile(m_worker) ? m_worker : fs::path();
    }

    fs::path m_worker;
};

struct BackendSlot {
    std::mutex mutex;
    std::shared_ptr<CyclesLightmapBaker::Backend> backend = std::make_shared<ProgramBackend>(fs::path());
};

BackendSlot& slot()
{
    // Allocated once and not deleted, so the slot stays usable while other static objects are
    // destroyed at exit.
    static BackendSlot* instance = new BackendSlot();
    return *instance;
}

std::shared_ptr<CyclesLightmapBaker::Backend> currentBackend()
{
    BackendSlot& s = slot();
    std::lock_guard lock(s.mutex);
    // The returned copy keeps the backend alive for the whole call, even if setBackend replaces it
    // meanwhile, and the lock is released before the bake begins.
    return s.backend;
}

} // namespace

CyclesLightmapBakeResult CyclesLightmapBaker::Bake(Scene* scene, const StaticLightingManifest& manifest)
{
    return currentBackend()->bake(scene, manifest);
}

CyclesLightmapBakeResult CyclesLightmapBaker::BakeProbeLighting(Scene* scene,
    const std::vector<Math::Vector3>& positions, const std::string& payloadPath, std::vector<ProbeLighting>& results,
    int32_t sampleCount)
{
    return currentBackend()->bakeProbeLighting(scene, positions, payloadPath, results, sampleCount);
}

CyclesLightmapBakeResult CyclesLightmapBaker::BakeReflectionPanoramas(Scene* scene,
    const std::vector<ReflectionProbeCapture>& captures, const std::string& probeDataPath,
    std::vector<std::string>& panoramaPaths)
{
    return currentBackend()->bakeReflectionPanoramas(scene, captures, probeDataPath, panoramaPaths);
}

std::shared_ptr<CyclesLightmapBaker::Backend> CyclesLightmapBaker::setBackend(std::shared_ptr<Backend> backend)
{
    if (!backend)
        backend = makeProgramBackend();
    BackendSlot& s = slot();
    std::lock_guard lock(s.mutex);
    // After the swap the parameter holds the previous backend, which the caller can pass back
    // later to restore it.
    std::swap(s.backend, backend);
    return backend;
}

std::shared_ptr<CyclesLightmapBaker::Backend> CyclesLightmapBaker::makeProgramBackend(fs::path worker)
{
    return std::make_shared<ProgramBackend>(std::move(worker));
}

fs::path CyclesLightmapBaker::FindWorker()
{
    std::error_code ec;
    // Linux's link to the running program; if it cannot be read, the empty path makes the default
    // backend report NotInstalled.
    const fs::path executable = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : FindWorkerBeside(executable);
}

fs::path CyclesLightmapBaker::FindWorkerBeside(const fs::path& executable)
{
    if (executable.empty())
        return {};
    std::error_code ec;
    // Links are resolved first, so a program started through a symlink looks beside the real file.
    fs::path canonical = fs::weakly_canonical(executable, ec);
    if (ec)
        canonical = executable;
    const fs::path folder = canonical.parent_path();
    // For /opt/app/bin/editor this tries /opt/app/Resources/Cycles first, then /opt/app/bin; the
    // first regular file wins.
    for (const fs::path& candidate :
        {folder / "../Resources/Cycles/SolvarinCyclesBaker", folder / "SolvarinCyclesBaker"}) {
        if (isRegularFile(candidate)) {
            fs::path found = fs::weakly_canonical(candidate, ec);
            return ec ? candidate : found;
        }
    }
    return {};
}

} // namespace Solvarin
