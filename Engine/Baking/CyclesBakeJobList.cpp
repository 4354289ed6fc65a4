/*
 * Prepares the jobs of a bake on disk without running them, and describes them as lines of text:
 * the contract, the atlases, the probe jobs, then the reflection captures. The work is done by the
 * Prepare functions, whose sinks here only record a line. The first failure ends the listing and
 * its text is returned; an empty text means success.
 */
#include "Baking/BakePayloadFiles.h"
#include "Baking/CyclesBakeJobs.h"
#include "Baking/ProbeVolumeBake.h"
#include "Scene/Scene.h"
#include "Scene/SceneSettings.h"

#include <system_error>

namespace Solvarin {

namespace fs = std::filesystem;

std::string ListCyclesBakeJobs(Scene* scene, const std::string& scenePath, const StaticLightingManifest& manifest,
    const fs::path& projectFolder, std::vector<std::string>& lines)
{
    lines.clear();
    std::error_code ec;
    fs::path root = fs::absolute(projectFolder, ec).lexically_normal();
    if (ec)
        root = projectFolder;
    const auto shown = [&](const fs::path& path) {
        // The relative form is empty when none exists, for instance between an absolute and a
        // relative path; the path is then shown as it is.
        const fs::path relative = path.lexically_relative(root);
        return (relative.empty() ? path : relative).string();
    };

    LightmapJobsPlan plan;
    // Held back so that the contract line, added after PrepareLightmapJobs returns, still comes
    // first. A failure there leaves `lines` empty.
    std::vector<std::string> atlases;
    std::string error = PrepareLightmapJobs(scene, manifest, plan, [&](PreparedCyclesJob& job) {
        atlases.push_back("job atlas_" + std::to_string(job.index) + " " + shown(job.jobPath) + " triangles "
            + std::to_string(job.triangleCount) + " hash " + FilePayloadHash(job.jobPath));
        return std::string();
    });
    if (!error.empty())
        return error;
    const CyclesSceneContract& contract = plan.contract;
    lines.push_back("contract " + shown(contract.path) + " hash " + contract.hash + " materials "
        + std::to_string(contract.counts.materials) + " occluders " + std::to_string(contract.counts.occluders)
        + " lights " + std::to_string(contract.counts.lights));
    lines.insert(lines.end(), atlases.begin(), atlases.end());

    const SceneSettings settings = scene->getSettings();
    if (!settings.staticLighting.probeVolume)
        return {};
    ProbeVolumePlan probes;
    if (!PlanProbeVolume(scene, scenePath, settings, probes))
        return "Cycles probe bake has no scene or probe positions";
    const auto probeJob = [&](const std::vector<Math::Vector3>& positions, const std::string& output, int samples) {
        PreparedCyclesJob job;
        int32_t height = 0;
        std::string failed = PrepareProbeJob(scene, positions, output, samples, job, height);
        if (failed.empty())
            lines.push_back("job probes " + shown(job.jobPath) + " probes " + std::to_string(positions.size()));
        return failed;
    };
    // A sample count of 0 makes PrepareProbeJob use the scene's probeSamples; the volumetric
    // points bring their own count.
    if (error = probeJob(probes.positions, probes.payloadPath, 0); !error.empty())
        return error;
    if (!probes.volumetricPoints.empty()) {
        if (error = probeJob(probes.volumetricPoints, probes.volumetricPath, probes.volumetricSamples); !error.empty())
            return error;
    }
    if (probes.captures.empty())
        return {};
    return PrepareReflectionJobs(scene, probes.captures, probes.payloadPath, [&](PreparedCyclesJob& job) {
        // The empty text returned below tells PrepareReflectionJobs to go on with the next
        // capture.
        lines.push_back("job reflection " + std::to_string(job.index) + " " + shown(job.jobPath));
        return std::string();
    });
}

} // namespace Solvarin
