/*
 * Turns a job into a lightmap atlas or a reflection panorama. `run_bake` checks the device, the
 * texture cache folder and the contract digest before it parses the contract and assembles a
 * BakeScene from contract and job. It emits the scene events, then hands the scene either to the
 * panorama baker or to the integrator, which fills the output driver's atlas. The scene refers to
 * the job and the contract instead of owning them, so both must live until the bake returns. A
 * lightmap's "completed" event comes last, once its result has passed the checks.
 */
#include "Baker/BakeDriver.h"

#include "Baker/BakeCommon.h"
#include "Baker/Events.h"
#include "Baker/Integrator.h"
#include "Baker/OutputLightmap.h"
#include "Baker/Panorama.h"
#include "Core/Files/MakeFolders.h"

#include <tbb/info.h>

#include <algorithm>
#include <stdexcept>

namespace Solvarin::Baker {

namespace fs = std::filesystem;

namespace {

nlohmann::json contractReport(const SceneContract& contract)
{
    return {{"colorSpace", "linear_rec709"}, {"coordinateSystem", "right_handed_y_up_world_space"},
        {"lightEnergyModel", "cycles_normalized_flux_v2"}, {"lights", uint64_t(contract.lights.size())},
        {"materials", uint64_t(contract.materials.size())}, {"occluders", uint64_t(contract.occluders.size())},
        {"rangeFalloff", "inverse_square_smooth_cutoff_v1"}, {"version", 3}, {"xml", false}};
}

// Gives the job's target arrays the mesh form that occluders have. These are copies, so a probe
// job can rewrite the material ids while the job stays as it was read. Three indices make a
// triangle: 12 indices give a count of 4.
MeshContract targetMesh(const BakeConfig& config)
{
    MeshContract target;
    target.group = config.targetAtlasIndex;
    target.vertexCount = config.targetVertexCount;
    target.triangleCount = config.targetIndices.size() / 3;
    target.positions = config.targetPositions;
    target.normals = config.targetNormals;
    target.surfaceUVs = config.targetSurfaceUVs;
    target.indices = config.targetIndices;
    target.materialIds = config.targetMaterialIds;
    return target;
}

void bakeLightmap(const BakeScene& scene, const std::string& device, const TexelIntegrator& integrator)
{
    const BakeConfig& config = scene.config;
    LightmapOutputDriver driver(config);
    emit_event("started",
        {{"adaptiveSampling", false}, {"bakePass", config.bakePass}, {"cycles", "5.3.0"}, {"device", device},
            {"height", config.height}, {"lightMobilityFilter", config.lightMobilityFilter},
            {"lightSamplingThreshold", 0.0}, {"lightTree", true}, {"lights", uint64_t(scene.contract.lights.size())},
            {"probeTarget", config.probeTarget}, {"samples", config.samples},
            {"triangles", uint64_t(config.atlasUVs.size() / 6)}, {"width", config.width}});
    ProgressReporter progress;
    integrator(scene, driver, progress);
    // The integrator returning is not taken as proof of a result; the driver must also report a
    // published atlas.
    if (!driver.published())
        fail("Cycles completed without publishing an EXR lightmap");
    const float3& ambient = scene.contract.ambient;
    // With ambient light some covered texel should be lit, so ambient (0, 0, 0.2) with a maximum
    // radiance of 0 fails. With zero ambient a black atlas is a valid result and passes.
    if (std::max({ambient[0], ambient[1], ambient[2]}) > 1e-6f && driver.maximumCoveredRadiance() <= 1e-8f)
        fail("Cycles produced a black atlas even though the scene contract has ambient radiance");
    const AtlasRaster& raster = driver.raster();
    emit_event("completed",
        {{"averageCoveredLuminance", driver.averageCoveredLuminance()},
            {"coalescedMicroTriangles", raster.coalescedMicroTriangles}, {"coveredTexels", raster.coveredTexels},
            {"degenerateUVTriangles", raster.degenerateUVTriangles},
            {"largestZeroSampleTriangleArea", double(raster.largestZeroSampleTriangleArea)},
            {"maximumCoveredRadiance", double(driver.maximumCoveredRadiance())},
            {"negativeValuesClamped", driver.negativeValuesClamped()}, {"output", config.outputExr.string()},
            {"zeroSampleExamples", raster.zeroSampleExamples}, {"zeroSampleTriangles", raster.zeroSampleTriangles}});
}

} // namespace

std::string describe_device(const std::string& device)
{
    // One processor device stands in for every device the job may name that this machine can serve.
    if (device != "METAL" && device != "CPU")
        fail("Requested Cycles device is unavailable: " + device);
    return "Embree 3.13 CPU, " + std::to_string(tbb::info::default_concurrency()) + " threads (serves METAL)";
}

// White and without emission, so the baked values show the incoming light and not a surface
// colour. Passes other than "glossy" get a fully rough non-metal. The values for normal scale,
// clearcoat, transmission and ior equal the fallbacks the contract reader passes for those keys.
MaterialContract probe_material(const std::string& bakePass)
{
    const bool glossy = bakePass == "glossy";
    MaterialContract m;
    m.name = glossy ? "solvarin_cycles_probe_mirror" : "solvarin_cycles_probe_diffuse";
    m.baseColor = {1.0f, 1.0f, 1.0f, 1.0f};
    m.metallic = glossy ? 1.0f : 0.0f;
    m.roughness = glossy ? 0.12f : 1.0f;
    m.normalScale = 1.0f;
    m.transmission = 0.0f;
    m.clearcoat = 0.0f;
    m.clearcoatRoughness = 0.1f;
    m.ior = 1.5f;
    m.uvTiling = {1.0f, 1.0f};
    m.uvOffset = {0.0f, 0.0f};
    m.emission = {0.0f, 0.0f, 0.0f};
    m.emissionStrength = 0.0f;
    m.renderMode = 0;
    m.alphaCutoff = 0.5f;
    return m;
}

void run_bake(const BakeConfig& config, const TexelIntegrator& integrator)
{
    const std::string device = describe_device(config.device);
    // `MakeFolders` answers with text when it fails, and that text ends the message; an empty
    // answer means success.
    if (const std::string failed = MakeFolders(config.sceneContract.parent_path() / "texture_cache");
        !failed.empty())
        fail("Unable to create Cycles texture cache " + failed);
    // Nothing of the contract is parsed before its bytes match the job's digest.
    if (file_digest(config.sceneContract) != config.sceneContractHash)
        fail("Cycles scene contract integrity mismatch");
    const SceneContract contract = load_scene_contract(config.sceneContract);

    // The materials are copied because a probe job appends to them; the contract itself stays
    // unchanged.
    BakeScene scene {config, contract, contract.materials, {}, {}, {}};
    const bool lightmap = !config.isPanorama();
    // Runs before any probe remapping, so a job with a bad id fails even when the probe material
    // would replace it.
    if (lightmap)
        for (uint32_t id : config.targetMaterialIds)
            if (id >= contract.materials.size())
                fail("Target mesh material ID is out of range");
    // The target mesh carries the same group number as the occluders skipped here and stands in
    // for them. A panorama has no target, so it keeps every occluder.
    for (size_t i = 0; i < contract.occluders.size(); ++i)
        if (!lightmap || contract.occluders[i].group != config.targetAtlasIndex)
            scene.occluders.push_back(i);
    scene.lights = admitted_lights(contract, config.lightMobilityFilter);
    if (lightmap) {
        scene.target = targetMesh(config);
        // The probe goes last so that existing ids keep their meaning: with 5 contract materials
        // it gets index 5, and every target triangle is pointed at it.
        if (config.probeTarget) {
            scene.materials.push_back(probe_material(config.bakePass));
            std::fill(scene.target.materialIds.begin(), scene.target.materialIds.end(),
                uint32_t(scene.materials.size() - 1));
        }
        // Each triangle needs three UV pairs, six floats, so 2 target triangles go with 12 atlas
        // floats.
        if (config.atlasUVs.size() / 6 != scene.target.triangleCount)
            fail("Bake UV triangle count does not match the direct Cycles target mesh");
    }

    emit_event("scene_contract", contractReport(contract));
    // Made an array explicitly, so a scene with no admitted lights reports an empty list and not
    // null.
    nlohmann::json entries = nlohmann::json::array();
    for (const AdmittedLight& admitted : scene.lights)
        entries.push_back(light_report_entry(admitted.light));
    emit_event("scene_lights", {{"count", uint64_t(entries.size())}, {"lights", entries}});

    // The panorama path does not use `integrator` and returns before the lightmap output driver is
    // created.
    if (!lightmap) {
        bake_reflection_panorama(scene, device);
        return;
    }
    bakeLightmap(scene, device, integrator);
}

TexelIntegrator program_integrator()
{
    return path_integrator();
}

void bake_job_file(const fs::path& jobPath, const TexelIntegrator& integrator, const fs::path& root)
{
    const BakeConfig config = load_config(jobPath, root);
    run_bake(config, integrator);
}

} // namespace Solvarin::Baker
