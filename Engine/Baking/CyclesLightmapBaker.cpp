#include "Baking/CyclesLightmapBaker.h"

#include <mutex>
#include <system_error>

namespace Solvarin {

namespace fs = std::filesystem;

namespace {

constexpr const char* kNotInstalled = "SolvarinCyclesBaker is not installed";
// The job protocol of the baker program is not part of this build.
constexpr const char* kNoJobs = "SolvarinCyclesBaker was found, but this build cannot run its bake jobs";

CyclesLightmapBakeResult lookUpWorker(const char* missingInput, bool inputMissing)
{
    CyclesLightmapBakeResult result;
    if (inputMissing) {
        result.status = CyclesLightmapBakeResult::Failed;
        result.message = missingInput;
        return result;
    }
    if (CyclesLightmapBaker::FindWorker().empty()) {
        result.status = CyclesLightmapBakeResult::NotInstalled;
        result.message = kNotInstalled;
        return result;
    }
    result.status = CyclesLightmapBakeResult::Failed;
    result.message = kNoJobs;
    return result;
}

class ProgramBackend final : public CyclesLightmapBaker::Backend {
public:
    CyclesLightmapBakeResult bake(Scene* scene, const StaticLightingManifest&) override
    {
        return lookUpWorker("No scene was provided to Cycles", !scene);
    }
    CyclesLightmapBakeResult bakeProbeLighting(Scene* scene, const std::vector<Math::Vector3>& positions,
        const std::string&, std::vector<ProbeLighting>&, int32_t) override
    {
        return lookUpWorker("Cycles probe bake has no scene or probe positions", !scene || positions.empty());
    }
    CyclesLightmapBakeResult bakeReflectionPanoramas(Scene* scene,
        const std::vector<CyclesLightmapBaker::ReflectionProbeCapture>& captures, const std::string&,
        std::vector<std::string>&) override
    {
        return lookUpWorker("Cycles reflection bake has no scene or capture positions", !scene || captures.empty());
    }
};

struct BackendSlot {
    std::mutex mutex;
    std::shared_ptr<CyclesLightmapBaker::Backend> backend = std::make_shared<ProgramBackend>();
};

BackendSlot& slot()
{
    static BackendSlot* instance = new BackendSlot();
    return *instance;
}

std::shared_ptr<CyclesLightmapBaker::Backend> currentBackend()
{
    BackendSlot& s = slot();
    std::lock_guard lock(s.mutex);
    return s.backend;
}

bool isRegularFile(const fs::path& path)
{
    std::error_code ec;
    return fs::is_regular_file(path, ec) && !ec;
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
        backend = std::make_shared<ProgramBackend>();
    BackendSlot& s = slot();
    std::lock_guard lock(s.mutex);
    std::swap(s.backend, backend);
    return backend;
}

fs::path CyclesLightmapBaker::FindWorker()
{
    std::error_code ec;
    const fs::path executable = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : FindWorkerBeside(executable);
}

fs::path CyclesLightmapBaker::FindWorkerBeside(const fs::path& executable)
{
    if (executable.empty())
        return {};
    std::error_code ec;
    fs::path canonical = fs::weakly_canonical(executable, ec);
    if (ec)
        canonical = executable;
    const fs::path folder = canonical.parent_path();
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
