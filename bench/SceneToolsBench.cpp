// Scene tools beside the bare work they wrap:
// - `SceneCommands::buildHLOD` of 64 sources of 2,000 triangles (four materials, so four buckets of
//   32,000 triangles) beside bare attribute-simplifier, vertex-cache and fetch-remap calls on the same
//   buckets, already merged into world space;
// - `SceneCommands::reimportTextureAsset` on a scene of 2,000 materials (one in ten shows the
//   1024 x 1024 texture) beside one bare invalidate-and-load of the same texture, each waiting until
//   the upload reached the GPU.
#include "Assets/AssetDatabase.h"
#include "Assets/Images/PngWriter.h"
#include "Baking/HLODBuilder.h"
#include "Core/Log.h"
#include "Rendering/GPU/CommandBuffer.h"
#include "Rendering/GPU/CommandQueue.h"
#include "Rendering/Materials/Material.h"
#include "Rendering/Meshes/Mesh.h"
#include "Rendering/Renderer.h"
#include "Rendering/Textures/Texture2D.h"
#include "Rendering/Textures/TextureLoader.h"
#include "Runtime/Engine.h"
#include "Scene/Components/Meshes/MeshRenderer.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"
#include "Serialization/SceneCommands.h"

#include <benchmark/benchmark.h>
#include <meshoptimizer.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using namespace Solvarin;
namespace fs = std::filesystem;

namespace {

// Times two scene tools, each beside a bare version of its main work. Each pair of benchmarks
// shares one world, a function-local static built on first use, so both sides work on the same
// data and setup stays outside the timed loops. The HLOD world holds the source entities next to
// buckets merged ahead of time, which the bare side only reads. The texture world starts the
// engine, writes and registers a PNG and fills a scene with materials; its two benchmarks must
// check its ready flag before they use anything else in it.
constexpr int kSources = 64;
// Sources take materials in turn, so each bucket gets 64 / 4 = 16 of them, which is 96,000
// indices.
constexpr int kMaterials = 4;
// 50 x 20 quads: 2,000 triangles.
constexpr uint32_t kQuadsX = 50, kQuadsY = 20;

std::shared_ptr<Mesh> sourceMesh()
{
    // Vertices go in row by row, 51 to a row and 21 rows, 1,071 in all. The index formula below
    // depends on this order.
    std::vector<Vertex> vertices;
    for (uint32_t y = 0; y <= kQuadsY; ++y)
        for (uint32_t x = 0; x <= kQuadsX; ++x) {
            Vertex v {};
            // A gentle wave, so the simplifier has curvature to keep.
            v.position = {float(x) * 0.1f, 0.05f * std::sin(float(x) * 0.4f + float(y) * 0.3f), float(y) * 0.1f};
            v.normal = {0.0f, 1.0f, 0.0f};
            v.tangent = {1.0f, 0.0f, 0.0f};
            v.bitangent = {0.0f, 0.0f, 1.0f};
            // The casts make these float divisions; integer division would give 0 everywhere but
            // at the last column and row.
            v.uv0 = {float(x) / kQuadsX, float(y) / kQuadsY};
            v.uv1 = v.uv0;
            v.color = {1.0f, 1.0f, 1.0f, 1.0f};
            vertices.push_back(v);
        }
    std::vector<uint32_t> indices;
    for (uint32_t y = 0; y < kQuadsY; ++y)
        for (uint32_t x = 0; x < kQuadsX; ++x) {
            // The corners of one quad: a and b on this row, c and d on the next. For x = 0, y = 1
            // they are 51, 52, 102 and 103.
            const uint32_t a = y * (kQuadsX + 1) + x, b = a + 1, c = a + kQuadsX + 1, d = c + 1;
            // Both triangles wind so that their geometric normal points to +y, in line with the
            // normals set above.
            indices.insert(indices.end(), {a, c, b, b, c, d});
        }
    auto mesh = std::make_shared<Mesh>();
    mesh->setVertices(std::move(vertices));
    mesh->setIndices(std::move(indices));
    return mesh;
}

struct HLODWorld {
    Scene scene {"SceneToolsBench"};
    std::vector<std::string> ids;
    /// Per material: the bucket as buildHLOD compacts it (world-space vertices, local indices).
    std::vector<std::vector<Vertex>> bucketVertices;
    // Entry m indexes into bucketVertices[m], so the two lists must be filled together.
    std::vector<std::vector<uint32_t>> bucketIndices;

    HLODWorld()
    {
        auto mesh = sourceMesh();
        std::vector<std::shared_ptr<Material>> materials;
        for (int m = 0; m < kMaterials; ++m)
            materials.push_back(Material::CreateDefault());
        bucketVertices.resize(kMaterials);
        bucketIndices.resize(kMaterials);
        for (int i = 0; i < kSources; ++i) {
            Entity* e = scene.createEntityWithState("Source", true);
            // An 8 x 8 layout: source 13 is in column 5, row 1, at (30, 0, 3). A source measures 5
            // x 2, so steps of 6 and 3 leave a gap of 1 between neighbours.
            e->getTransform()->setLocalPosition({float(i % 8) * 6.0f, 0.0f, float(i / 8) * 3.0f});
            auto* renderer = e->addComponent<MeshRenderer>();
            renderer->setMesh(mesh);
            renderer->setMaterial(materials[i % kMaterials]);
            ids.push_back(e->getUUIDString());
            // Read after the position is set, so that the merged vertices carry the source's
            // offset.
            const Math::Matrix4x4& world = e->getTransform()->getWorldMatrix();
            auto& vertices = bucketVertices[i % kMaterials];
            // Taken before this source's vertices are appended. Source 4 is the second in bucket
            // 0, so its base is 1,071 and its index 52 becomes 1,123.
            const auto base = static_cast<uint32_t>(vertices.size());
            // Copies each vertex, because all sources share one mesh that must stay in local
            // space. The sources are only moved, not turned or scaled here, so normals and
            // tangents need no transform.
            for (Vertex v : mesh->vertices) {
                v.position = world.transformPoint(v.position);
                vertices.push_back(v);
            }
            for (uint32_t index : mesh->indices)
                bucketIndices[i % kMaterials].push_back(base + index);
        }
    }
};

HLODWorld& hlodWorld()
{
    // The library may call a benchmark function several times while it settles the iteration
    // count; the static keeps those calls from building the world again.
    static HLODWorld world;
    return world;
}

void BM_BuildHLOD(benchmark::State& state)
{
    HLODWorld& world = hlodWorld();
    size_t indices = 0;
    for (auto _ : state) {
        Entity* proxy = SceneCommands::buildHLOD(&world.scene, world.ids, -1.0f, -1.0f);
        if (!proxy) {
            state.SkipWithError("no proxy");
            break;
        }
        // Read while the proxy still exists, since it is destroyed just below.
        indices = proxy->getComponent<MeshRenderer>()->getMesh()->indices.size();
        // Removing the proxy is kept off the clock, and it gives the next iteration the same scene
        // instead of one that gathers proxies.
        state.PauseTiming();
        world.scene.destroyEntity(proxy);
        state.ResumeTiming();
    }
    state.counters["indices"] = double(indices);
}
BENCHMARK(BM_BuildHLOD)->Unit(benchmark::kMillisecond);

// The simplifier's own share: the same calls on the same buckets, nothing merged, compacted or assembled.
void BM_BareSimplifyBuckets(benchmark::State& state)
{
    HLODWorld& world = hlodWorld();
    size_t indices = 0;
    for (auto _ : state) {
        // Reset in each iteration, so the counter reports the indices of one pass over the four
        // buckets and not a running sum.
        indices = 0;
        for (int b = 0; b < kMaterials; ++b) {
            const auto& source = world.bucketIndices[b];
            const auto& vertices = world.bucketVertices[b];
            const size_t n = source.size();
            const size_t target = HLOD::simplificationTarget(n, kSources);
            std::vector<float> attributes;
            std::vector<uint32_t> simplified = MeshSimplifier::simplifyWithAttributes(
                HLOD::simplificationRequest(vertices, source, target, attributes))
                                                   .indices;
            // Drops an incomplete last triangle, as 100 indices would become 99; meshoptimizer
            // requires a multiple of three.
            simplified.resize(simplified.size() / 3 * 3);
            meshopt_optimizeVertexCache(simplified.data(), simplified.data(), simplified.size(), vertices.size());
            // One entry per bucket vertex, giving its new place in order of first use. Vertices
            // that the simplified indices no longer use are marked and left out of the copy below.
            std::vector<uint32_t> remap(vertices.size());
            const size_t unique = meshopt_optimizeVertexFetchRemap(
                remap.data(), simplified.data(), simplified.size(), vertices.size());
            // Allocated for the worst case, where every vertex survives, and cut to the number in
            // use after the copy.
            std::vector<Vertex> remapped(vertices.size());
            meshopt_remapVertexBuffer(remapped.data(), vertices.data(), vertices.size(), sizeof(Vertex), remap.data());
            remapped.resize(unique);
            // Must use the same remap table as the vertices, or the indices would still point at
            // the old places.
            meshopt_remapIndexBuffer(simplified.data(), simplified.data(), simplified.size(), remap.data());
            indices += simplified.size();
            benchmark::DoNotOptimize(remapped.data());
        }
    }
    state.counters["indices"] = double(indices);
}
BENCHMARK(BM_BareSimplifyBuckets)->Unit(benchmark::kMillisecond);

constexpr int kTextureSize = 1024;

/// A load is done once its texture is on the GPU: wait for the GL thread's queue to drain.
void finishGpuWork()
{
    // This command buffer is committed with nothing encoded in it; it serves only as a marker to
    // wait on.
    auto commands = Engine::getInstance().getRenderer()->getCommandQueue()->commandBuffer();
    commands->commit();
    commands->waitUntilCompleted();
}

struct TextureWorld {
    // The process id keeps two runs at the same time out of each other's folder, which matters
    // because the destructor deletes it.
    fs::path folder = fs::temp_directory_path() / ("solvarin_scenetools_bench_" + std::to_string(getpid()));
    std::string path;
    std::string guid;
    std::unique_ptr<Scene> scene;
    // Stays false on each early return of the constructor, when the scene and guid may be unset.
    bool ready = false;

    TextureWorld()
    {
        LogCapture quiet;
        // Set before the engine starts, so the variable is in place during initialization. The
        // last argument replaces a value that is already there.
        setenv("SOLVARIN_SKIP_ASSET_RESCAN", "1", 1);
        if (!Engine::getInstance().initialize(nullptr, true))
            return;
        fs::create_directories(folder / "Assets/Textures");
        fs::create_directories(folder / "Library");
        AssetDatabase& assets = AssetDatabase::getInstance();
        assets.setRootPath((folder / "Assets").string());
        assets.setLibraryPath((folder / "Library").string());
        path = (folder / "Assets/Textures/checker.png").string();
        std::vector<uint8_t> pixels(kTextureSize * kTextureSize * 4);
        // All four channels of a pixel get its column XOR its row, cut to 8 bits: column 5, row 3
        // gives 6, and column 300, row 0 gives 44.
        for (size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = uint8_t((i / 4 % kTextureSize) ^ (i / 4 / kTextureSize));
        if (!WriteRGBA8PNG(path, pixels.data(), kTextureSize, kTextureSize))
            return;
        guid = assets.registerAsset(path, "texture");
        TextureLoader* loader = Engine::getInstance().getRenderer()->getTextureLoader();
        auto texture = loader->loadTexture(path, true, false, false);
        scene = std::make_unique<Scene>("Materials");
        // Each entity gets a material of its own, and numbers 0, 10, 20 up to 1990 share the one
        // texture, so 200 materials refer to it.
        for (int i = 0; i < 2000; ++i) {
            auto material = Material::CreateDefault();
            if (i % 10 == 0)
                material->albedoTexture = texture;
            scene->createEntityWithState("Box", true)->addComponent<MeshRenderer>()->setMaterial(material);
        }
        ready = texture && !guid.empty();
    }
    ~TextureWorld()
    {
        LogCapture quiet;
        // Members are destroyed only after this body ends, so without the reset the scene and the
        // textures its materials hold would outlive the engine's shutdown.
        scene.reset();
        Engine::getInstance().shutdown();
        std::error_code ec;
        // The overload with an error code reports failure without throwing a filesystem error,
        // which would end the program if it left a destructor.
        fs::remove_all(folder, ec);
    }
};

TextureWorld& textureWorld()
{
    static TextureWorld world;
    return world;
}

void BM_ReimportTextureAsset(benchmark::State& state)
{
    TextureWorld& world = textureWorld();
    if (!world.ready) {
        state.SkipWithError("no engine or texture");
        return;
    }
    LogCapture quiet;
    for (auto _ : state) {
        if (!SceneCommands::reimportTextureAsset(world.scene.get(), world.guid)) {
            state.SkipWithError("reimport failed");
            break;
        }
        // Part of the timed work: without the wait an iteration could end before its upload did,
        // and that cost would spill into the next one.
        finishGpuWork();
    }
}
BENCHMARK(BM_ReimportTextureAsset)->Unit(benchmark::kMillisecond);

void BM_BareTextureLoad(benchmark::State& state)
{
    TextureWorld& world = textureWorld();
    if (!world.ready) {
        state.SkipWithError("no engine or texture");
        return;
    }
    LogCapture quiet;
    TextureLoader* loader = Engine::getInstance().getRenderer()->getTextureLoader();
    for (auto _ : state) {
        // Comes before each load, so that the load has to do the work again and is not answered
        // with the texture loaded earlier.
        loader->invalidateTexture(world.path);
        benchmark::DoNotOptimize(loader->loadTexture(world.path, true, false, false));
        finishGpuWork();
    }
}
BENCHMARK(BM_BareTextureLoad)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
