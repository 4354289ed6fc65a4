/*
 * Sets up a small engine scene in memory and has the runtime's own job preparation write baker
 * jobs for it into a temporary folder. The scene lives only inside prepareFixtureScene; the result
 * carries paths, counts and an error text, and its folder has to outlive any use of them.
 */
#include "BakerSceneJobs.h"

#include "Baking/BakeSceneFixture.h"
#include "Baking/CyclesBakeJobs.h"
#include "Serialization/StaticLighting/StaticLightingManifest.h"

using namespace Solvarin;
namespace fs = std::filesystem;

namespace {

void addCrate(Scene& scene, Math::Vector3 position)
{
    // The size given here must match the cube mesh below, or the crate and its rendered mesh would
    // differ.
    Entity* crate = BakeFixture::addCrate(scene, position, 2.0f);
    auto* renderer = crate->addComponent<MeshRenderer>();
    renderer->setMesh(Mesh::CreateCube(2.0f));
    auto material = std::make_shared<Material>("Crate");
    material->albedo = {0.6f, 0.4f, 0.2f, 1.0f};
    renderer->setMaterial(material);
    StaticLightingData data;
    data.staticGeometry = true;
    // The crate is static geometry but does not ask for baked light itself.
    data.receiveGI = false;
    renderer->setStaticLighting(data);
}

} // namespace

std::unique_ptr<PreparedSceneJobs> prepareFixtureScene(const std::string& name)
{
    auto prepared = std::make_unique<PreparedSceneJobs>();
    Scene scene(name);
    BakeFixture::addFloor(scene);
    int32_t size = 16;
    // A reference into the scene, so the assignments below change the scene's own settings.
    SceneEnvironmentSettings& environment = scene.getSettings().environment;
    environment.ambientColor = {0.25f, 0.5f, 1.0f};
    environment.ambientIntensity = 1.0f;
    environment.indirectDiffuseIntensity = 1.0f;
    // Any name other than "sun crates" gives the bare floor.
    const bool crates = name == "sun crates";
    if (crates) {
        size = 64;
        environment.ambientColor = {0.05f, 0.05f, 0.05f};
        addCrate(scene, {-2.0f, 1.0f, 0.0f});
        addCrate(scene, {2.5f, 1.0f, 1.5f});
        BakeFixture::addLight(scene, Light::Type::Directional, 0);
    }
    const fs::path exr = prepared->folder.path() / "Lighting" / "Scene_lightmap_0.exr";
    StaticLightingManifest manifest;
    // A single atlas with index 0, square, pointing at the output path inside the temporary
    // folder.
    manifest.atlases.push_back({0, size, size, 1, "", "", "", exr.string(), "", ""});
    LightmapJobsPlan plan;
    // The callback stands where a bake would run: it records the job's path and returns an empty
    // string, which reports success.
    prepared->error = PrepareLightmapJobs(&scene, manifest, plan, [&](PreparedCyclesJob& job) {
        prepared->lightmapJobs.push_back(job.jobPath);
        return std::string();
    });
    // On this return the probe fields keep their defaults: empty paths and a count of 0.
    if (!prepared->error.empty() || !crates)
        return prepared;
    const std::vector<Math::Vector3> probes {{0.0f, 1.0f, -3.0f}, {3.0f, 2.0f, 3.0f}};
    PreparedCyclesJob job;
    prepared->probeOutput = prepared->folder.path() / "Lighting" / "Probes.bin";
    // The fields below are filled even if this fails, so a caller has to look at error first.
    prepared->error = PrepareProbeJob(&scene, probes, prepared->probeOutput.string(), 16, job,
        prepared->probeAtlasHeight);
    prepared->probeJob = job.jobPath;
    prepared->probeCount = probes.size();
    return prepared;
}
