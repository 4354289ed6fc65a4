#pragma once

#include "Baker/ContractLights.h"
#include "Baker/ContractReader.h"
#include "Baker/JobReader.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace Solvarin::Baker {

class LightmapOutputDriver;
class ProgressReporter;

/// Everything a lightmap bake traces, checked and assembled by `run_bake`. Refers to the job and the
/// contract, which outlive it.
struct BakeScene {
    const BakeConfig& config;
    const SceneContract& contract;
    /// The contract's materials; a probe job appends its probe material, which every target triangle uses.
    std::vector<MaterialContract> materials;
    /// Contract positions of the occluders that take part (a lightmap job leaves out its own atlas group).
    std::vector<size_t> occluders;
    /// The lights the job's mobility filter admits.
    std::vector<AdmittedLight> lights;
    /// The job's target mesh (lightmap jobs), material ids already remapped for a probe job.
    MeshContract target;
};

/// Fills the baked value of every texel of the driver's atlas (`LightmapOutputDriver::write_render_tile`)
/// and reports progress. This is the one place the path tracer plugs in.
using TexelIntegrator = std::function<void(const BakeScene&, LightmapOutputDriver&, ProgressReporter&)>;

/// The processor device a job's "device" names: "METAL" and "CPU" both name it; anything else throws
/// "Requested Cycles device is unavailable: " + the name.
std::string describe_device(const std::string& device);

/// The probe material of a probe-target job ("glossy" gets the mirror one).
MaterialContract probe_material(const std::string& bakePass);

/// Runs the bake of one read job: device, texture cache, contract digest and reading, scene checks and
/// report, then (lightmap jobs) the atlas through `integrator` and the output driver, and the "completed"
/// event. Throws a standard exception with the user-visible message on any failure.
void run_bake(const BakeConfig& config, const TexelIntegrator& integrator);

/// The program's integrator: the path tracer on every thread of the machine.
TexelIntegrator program_integrator();

/// Reads the job at `jobPath` (its names confined to `root`, see `load_config`) and runs `run_bake` with
/// `integrator`.
void bake_job_file(const std::filesystem::path& jobPath, const TexelIntegrator& integrator,
    const std::filesystem::path& root = {});

} // namespace Solvarin::Baker
