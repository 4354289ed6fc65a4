#pragma once

// Internal to the offline bakes: the preparation of every baker job (shared
// by the bakes and the job-only command) and the run of one prepared job.
// Engine queue.

#include "Baking/CyclesBakeWorker.h"
#include "Baking/CyclesLightmapBaker.h"
#include "Baking/CyclesSceneContract.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace Solvarin {

class MeshRenderer;
class Scene;
struct StaticLightingManifest;

/// Which bake a job belongs to; it decides the run's label, its log line and
/// what makes a run acceptable.
enum class CyclesJobKind { LightmapAtlas, PackedProbes, ReflectionPanorama };

/// One job on disk, ready for the baker: its text is published (or was
/// already there, with its published output, when `reused`).
struct PreparedCyclesJob {
    CyclesJobKind kind = CyclesJobKind::LightmapAtlas;
    /// The atlas index or the capture index.
    int32_t index = 0;
    std::filesystem::path jobPath;
    std::filesystem::path outputExr;
    /// The folder that holds the job's `.cycles` folder: its contract and
    /// output names (relative to the job folder) stay inside it, and the
    /// baker gets it as `--root`.
    std::filesystem::path root;
    nlohmann::json document;
    std::string text;
    bool reused = false;
    /// Target triangles (lightmap and probe jobs).
    uint32_t triangleCount = 0;
    /// Lightmap jobs: collapsed atlas triangles whose source is of zero area too.
    uint32_t zeroAreaCollapsedTriangles = 0;
    /// Lightmap jobs: the renderers that receive the atlas, in gather order.
    std::vector<MeshRenderer*> receivers;
};

/// Takes each prepared job in order; a non-empty answer is a failure message
/// that ends the preparation.
using PreparedCyclesJobSink = std::function<std::string(PreparedCyclesJob&)>;

/// What a lightmap preparation learnt besides its jobs.
struct LightmapJobsPlan {
    CyclesSceneContract contract;
    std::vector<ExportRenderer> renderers;
    /// Only the atlas of `SOLVARIN_CYCLES_BAKE_ATLAS` is handled.
    bool diagnostic = false;
    /// Atlases with receivers among the handled ones.
    int32_t requiredAtlases = 0;
};

/// Prepares the job of every handled atlas of `manifest`, one at a time,
/// handing each to `sink` before the next is prepared: the shared scene
/// contract, then per atlas its payloads and job text; a changed job first
/// loses its stale EXR, and only then is its text published. Empty on
/// success, else the failure message.
std::string PrepareLightmapJobs(Scene* scene, const StaticLightingManifest& manifest, LightmapJobsPlan& plan,
    const PreparedCyclesJobSink& sink);

/// The packed-probe job folder of an output path (see `PrepareProbeJob`).
std::filesystem::path ProbeOutputPath(const Scene& scene, const std::string& outputPath);

/// Height of the 1024-texel-wide packed probe atlas for `probes` probes: the
/// smallest power of two of at least 4 rows that holds a 4x4 tile per probe
/// direction; 0 past the 16384-row limit.
int32_t PackedProbeAtlasHeight(size_t probes);

/// Prepares the one packed diffuse probe job for `positions`: contract,
/// payloads, job text, stale EXR removed before a changed text is published.
/// `atlasHeight` gets the packed atlas height. Empty on success, else the
/// failure message.
std::string PrepareProbeJob(Scene* scene, const std::vector<Math::Vector3>& positions, const std::string& outputPath,
    int32_t samples, PreparedCyclesJob& job, int32_t& atlasHeight, CyclesSceneContract* contract = nullptr);

/// Prepares one reflection panorama job per capture, in order, handing each to
/// `sink` before the next. Empty on success, else the failure message.
std::string PrepareReflectionJobs(Scene* scene, const std::vector<CyclesLightmapBaker::ReflectionProbeCapture>& captures,
    const std::string& outputPath, const PreparedCyclesJobSink& sink, CyclesSceneContract* contract = nullptr);

/// The panorama file of capture `index` beside the probe data file at `output`.
std::filesystem::path ReflectionPanoramaPath(const std::filesystem::path& output, size_t index);

/// The outcome of one worker run on a prepared job.
struct CyclesJobRun {
    bool accepted = false;
    int status = -1;
    std::string output;
    WorkerBakeMetrics metrics;
    /// Why the run was rejected.
    std::string message;
};

/// Runs `worker` on `job` and judges the run by the rules of its kind: exit
/// status 0, no "ERROR:" in the output, a published EXR and, for lightmap and
/// probe jobs, the coverage figures. A rejected run loses its job file, so
/// that the next bake runs the baker again instead of reusing its output.
CyclesJobRun RunCyclesJob(const std::filesystem::path& worker, const PreparedCyclesJob& job);

/// A job published earlier, read back from its file so that it can run on
/// its own (on another machine, say): its kind from "jobType" and
/// "probeTarget", its index from "targetAtlasIndex" or the capture's file
/// name, its output resolved against the job folder. Its root is `root`
/// (which must hold the job) or, without one, the folder holding `.cycles`
/// for a job at `<root>/.cycles/<folder>/<file>`, else the job folder;
/// "outputExr" and "sceneContract" that are absolute, lead out of the root or
/// pass through a link below it are refused. Lightmap jobs read this way have
/// no receivers. Empty on success, else why the file is no job.
std::string ReadPreparedCyclesJob(
    const std::filesystem::path& jobPath, PreparedCyclesJob& job, const std::filesystem::path& root = {});

/// Reads the packed probe EXR of a prepared probe job back into one record
/// per position. Empty on success, else the failure message.
std::string ReadPackedProbeLighting(const std::filesystem::path& exr, size_t positionCount, int32_t atlasHeight,
    std::vector<ProbeLighting>& lighting);

} // namespace Solvarin

namespace Solvarin {

/// Prepares, without running the baker, every job that the bakes of a laid
/// out scene would run: each atlas of `manifest`, the probe grid (and the
/// local volumetric samples) when the probe volume is on, and each reflection
/// capture. `lines` gets the contract line and one line per job, paths
/// relative to `projectFolder`. Empty on success, else the failure message.
std::string ListCyclesBakeJobs(Scene* scene, const std::string& scenePath, const StaticLightingManifest& manifest,
    const std::filesystem::path& projectFolder, std::vector<std::string>& lines);

} // namespace Solvarin
