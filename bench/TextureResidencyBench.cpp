// The texture residency pass over 2,000 textured renderers (one streamed albedo texture each, half of them
// portal-managed, the rest frustum-tested), beside a bare loop making the same hash-map look-ups per entity
// and texture: the portal sets and maps, the prewarm leases, and the pass's seen, kept, last-required,
// request and downgrade maps.
#include "Rendering/Materials/Material.h"
#include "Rendering/Meshes/Mesh.h"
#include "Rendering/Textures/Texture2D.h"
#include "Rendering/Textures/TextureResidency.h"
#include "Rendering/Visibility/PortalVisibility.h"
#include "Rendering/Visibility/TextureResidencyPass.h"
#include "Scene/Components/Meshes/MeshRenderer.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

using namespace Solvarin;

namespace {

constexpr int kTextures = 2000;

// The inputs keep raw pointers to the scene, portal result, prewarm map and viewmodel cache held
// beside them, so a fixture must stay where it was built.
struct Fixture {
    std::unique_ptr<Scene> scene = std::make_unique<Scene>("Residency");
    std::vector<std::shared_ptr<Texture2D>> textures;
    PortalVisibilityResult portal;
    std::unordered_map<std::string, float> prewarm;
    FirstPersonViewmodelCache viewmodels;
    TextureResidencyPassInputs inputs;

    Fixture()
    {
        const auto cube = Mesh::CreateCube(1.0f);
        portal.active = true;
        for (int i = 0; i < kTextures; ++i) {
            auto texture = std::make_shared<Texture2D>();
            texture->setPath("Textures/t" + std::to_string(i) + ".ktx2");
            // A 2048 texture halves eleven times to reach 1, which makes twelve mips.
            texture->setSourceMipLayout(2048, 2048, 12, 1);
            texture->residentQuality = 1;
            textures.push_back(texture);
            Entity* entity = scene->createEntity("Prop " + std::to_string(i));
            // Lays the props out in 50 columns and 40 rows, 2 units apart: number 1234 is column
            // 34, row 24, at x 68 and z 48.
            entity->getTransform()->setLocalPosition({float(i % 50) * 2.0f, 0.0f, float(i / 50) * 2.0f});
            auto* renderer = entity->addComponent<MeshRenderer>();
            renderer->setMesh(cube);
            // Each prop gets its own material, since a shared one could hold only one albedo
            // texture and the texture count would collapse.
            auto material = std::make_shared<Material>("Textured");
            material->albedoTexture = texture;
            renderer->setMaterial(material);
            if (i % 2 == 0)
                portal.streamingManaged.insert(entity->getUUID());
        }
        inputs.scene = scene.get();
        inputs.portal = &portal;
        for (size_t i = 0; i < 6; ++i) {
            // i / 2 picks the axis and odd i flips the sign, so planes 0 and 1 face along +x and
            // -x. An offset of 10,000 puts them far beyond the props, which reach at most 98, so
            // the frustum test has to be made but does not thin out the scene.
            Math::Vector4 plane {0, 0, 0, 1e4f};
            (&plane.x)[i / 2] = i % 2 ? -1.0f : 1.0f;
            inputs.frustumPlanes[i] = plane;
        }
        inputs.qualityCap = 2;
        inputs.visibleQuality = 1;
        inputs.prewarm = &prewarm;
        inputs.viewmodelCache = &viewmodels;
    }
};

// Built on the first call and then shared by both benchmarks, so they walk the same entities. That
// call comes before the timed loops, which keeps scene building out of the figures.
Fixture& fixture()
{
    static Fixture s_fixture;
    return s_fixture;
}

void BM_ResidencyPass(benchmark::State& state)
{
    Fixture& f = fixture();
    // Starts empty on each run of the benchmark and then carries its state from one iteration to
    // the next. The clock restarts at 1 along with it, so it meets no later times from an earlier
    // run.
    TextureResidency residency;
    std::vector<std::shared_ptr<GPU::Texture>> deferred;
    float now = 1.0f;
    for (auto _ : state) {
        f.inputs.now = now;
        // The uses must be gathered before finishPass, which closes the pass they belong to.
        CollectTextureResidencyUses(residency, f.inputs);
        const TextureResidencyOutcome outcome = residency.finishPass(nullptr, 2, deferred, nullptr);
        benchmark::DoNotOptimize(outcome);
        now += 0.016f;
    }
    state.SetItemsProcessed(state.iterations() * kTextures);
}
BENCHMARK(BM_ResidencyPass)->Unit(benchmark::kMicrosecond);

void BM_BareMapLookups(benchmark::State& state)
{
    Fixture& f = fixture();
    const PortalVisibilityResult& portal = f.portal;
    std::unordered_set<const Texture2D*> seen, kept;
    // This map and the downgrades survive from iteration to iteration, while the seen, kept and
    // request maps are cleared and filled again each time.
    std::unordered_map<const Texture2D*, float> lastRequired;
    std::unordered_map<const Texture2D*, size_t> requestIndex;
    std::unordered_map<const Texture2D*, int> downgrades;
    float now = 1.0f;
    for (auto _ : state) {
        seen.clear();
        kept.clear();
        requestIndex.clear();
        size_t hits = 0;
        for (const auto& entity : f.scene->getEntities()) {
            // The same keys the pass uses: leases by text, portal sets by UUID value.
            const UUID id = entity->getUUID();
            // Joined with plus signs so that all eleven look-ups run; a logical or would stop at
            // the first hit. The fixture fills only streamingManaged, for every second prop, so
            // most of these are misses.
            hits += f.prewarm.count(entity->getUUIDString()) + portal.hiddenEntities.contains(id)
                + portal.tailResident.contains(id) + portal.textureOnlyHidden.contains(id)
                + portal.streamingManaged.contains(id) + portal.evictionCandidates.contains(id)
                + portal.streamingDisabled.contains(id) + portal.keepResident.contains(id)
                + portal.preloadTail.contains(id) + portal.hiddenTargetQuality.count(id)
                + portal.unloadDelaySeconds.count(id);
            // No null checks, as the fixture gives each prop a renderer, a material and an albedo
            // texture.
            const Texture2D* texture = entity->getComponent<MeshRenderer>()->getMaterials()[0]->albedoTexture.get();
            seen.insert(texture);
            kept.insert(texture);
            lastRequired[texture] = now;
            // The size is read before the insertion, so textures are numbered 0, 1, 2 in order of
            // first sight and a repeat keeps its number.
            requestIndex.try_emplace(texture, requestIndex.size());
            // The first look-up inserts a zero and later ones find it, so the hit count does not
            // change.
            hits += downgrades[texture];
        }
        benchmark::DoNotOptimize(hits);
        now += 0.016f;
    }
    state.SetItemsProcessed(state.iterations() * kTextures);
}
BENCHMARK(BM_BareMapLookups)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
