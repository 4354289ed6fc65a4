#pragma once

#include "Core/Math/Vector3.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace Solvarin {

class Scene;
struct StaticLightingManifest;

/// Outcome of one offline-baker call. Plain value.
struct CyclesLightmapBakeResult {
    enum Status : int32_t { NotInstalled = 0, Failed = 1, Succeeded = 2 };
    int32_t status = NotInstalled;
    int32_t atlasCount = 0;
    int32_t rendererCount = 0;
    int32_t coveredTexelCount = 0;
    std::string message;
};

/// The twelve baked colour triplets of one probe or volumetric sample.
struct ProbeLighting {
    std::array<Math::Vector3, 12> colors {};
};

/// Driver of the offline baker program `SolvarinCyclesBaker`. Static, engine
/// queue. The work goes through a replaceable backend; the default one looks
/// the program up beside the engine's programs (reporting it missing when it
/// is not there), writes the jobs and runs the program on each job that
/// changed.
class CyclesLightmapBaker {
public:
    /// One reflection capture: where its panorama is rendered and the box it serves.
    struct ReflectionProbeCapture {
        Math::Vector3 position;
        Math::Vector3 boundsMin;
        Math::Vector3 boundsMax;
    };

    /// What the offline baker does; tests install their own.
    class Backend {
    public:
        virtual ~Backend() = default;
        virtual CyclesLightmapBakeResult bake(Scene* scene, const StaticLightingManifest& manifest) = 0;
        virtual CyclesLightmapBakeResult bakeProbeLighting(Scene* scene, const std::vector<Math::Vector3>& positions,
            const std::string& payloadPath, std::vector<ProbeLighting>& results, int32_t sampleCount) = 0;
        virtual CyclesLightmapBakeResult bakeReflectionPanoramas(Scene* scene,
            const std::vector<ReflectionProbeCapture>& captures, const std::string& probeDataPath,
            std::vector<std::string>& panoramaPaths) = 0;
    };

    /// Bakes every lightmap atlas of the manifest.
    static CyclesLightmapBakeResult Bake(Scene* scene, const StaticLightingManifest& manifest);
    /// Lights every position; `results` gets one record per position on success.
    /// A `sampleCount` of 0 takes the scene's.
    static CyclesLightmapBakeResult BakeProbeLighting(Scene* scene, const std::vector<Math::Vector3>& positions,
        const std::string& payloadPath, std::vector<ProbeLighting>& results, int32_t sampleCount);
    /// Renders one panorama per capture; `panoramaPaths` gets one path per capture, in order.
    static CyclesLightmapBakeResult BakeReflectionPanoramas(Scene* scene,
        const std::vector<ReflectionProbeCapture>& captures, const std::string& probeDataPath,
        std::vector<std::string>& panoramaPaths);

    /// Installs `backend` (null: the default one) and returns the previous one.
    static std::shared_ptr<Backend> setBackend(std::shared_ptr<Backend> backend);

    /// The backend that runs the baker program: `worker` when given, else
    /// the one `FindWorker` finds at each call (the default backend). A given
    /// `worker` that is not a regular file reports the program missing.
    static std::shared_ptr<Backend> makeProgramBackend(std::filesystem::path worker = {});

    /// The baker program beside the running executable, or an empty path.
    static std::filesystem::path FindWorker();
    /// The baker program for an executable at `executable`: its folder's
    /// "../Resources/Cycles/SolvarinCyclesBaker", else "SolvarinCyclesBaker"
    /// in that folder, as weakly canonical paths; empty when neither is a
    /// regular file or `executable` is empty. Nothing else is searched: a
    /// program planted in the working folder or a checkout never runs.
    static std::filesystem::path FindWorkerBeside(const std::filesystem::path& executable);
};

} // namespace Solvarin
