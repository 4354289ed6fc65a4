// The offline-bake scene contract: BuildDirectSceneContract for 200 static renderers of 1,000 triangles
// without textures, beside a bare loop doing the same essential work (the same vertices and normals through
// the same matrices, the same payload files and contract text published with AtomicFile::write, the payloads
// hashed with a bare FNV-1a loop); budget 2x, target 1.5x. FilePayloadHash of a 64 MiB file beside a bare
// 64 KiB read loop with the same FNV-1a; budget 1.1x.
#include "Baking/BakePayloadFiles.h"
#include "Baking/CyclesSceneContract.h"
#include "BenchSupport.h"
#include "Core/Files/AtomicFile.h"
#include "Core/Log.h"
#include "Rendering/Materials/Material.h"
#include "Rendering/Meshes/Mesh.h"
#include "Scene/Components/Lights/Light.h"
#include "Scene/Components/Meshes/MeshRenderer.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <unistd.h>
#include <vector>

using namespace Solvarin;
using Math::Vector2;
using Math::Vector3;
namespace fs = std::filesystem;

namespace {

// Renderer i goes to atlas i % kAtlases, so each of the four atlases gets 50 renderers, or 50,000
// triangles.
constexpr int kRenderers = 200;
constexpr int kAtlases = 4;
// 25 x 20 quads: 546 vertices, 1,000 triangles.
constexpr int kColumns = 25;
constexpr int kRows = 20;
constexpr size_t kHashedFileBytes = size_t(64) << 20;

// Memory-backed when there is one: the bench measures the work, not the disk.
fs::path benchFolder(const char* name)
{
    // With the error_code overload a missing /dev/shm yields false instead of an exception, and
    // the system's temporary folder is used. Each name gets its own folder, and main calls this
    // again with the same names to find what to remove.
    std::error_code ec;
    fs::path root = fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
    const fs::path folder = root / (std::string("solvarin-bench-contract-") + name);
    fs::create_directories(folder, ec);
    return folder;
}

std::shared_ptr<Mesh> gridMesh()
{
    auto mesh = std::make_shared<Mesh>();
    std::vector<Vertex> vertices;
    // The inclusive bounds give one more row and column of vertices than of quads: 21 x 26 = 546.
    for (int r = 0; r <= kRows; ++r) {
        for (int c = 0; c <= kColumns; ++c) {
            Vertex v;
            const float u = float(c) / kColumns, w = float(r) / kRows;
            // The grid spans -2 to 2 in x and z, with a shallow wave in y so that the heights
            // vary.
            v.position = {u * 4.0f - 2.0f, 0.1f * std::sin(u * 7.0f + w * 3.0f), w * 4.0f - 2.0f};
            v.normal = Vector3(-0.2f * std::cos(u * 7.0f), 1.0f, 0.1f).normalized();
            v.uv0 = {u, w};
            v.uv1 = {u, w};
            vertices.push_back(v);
        }
    }
    std::vector<uint32_t> indices;
    for (int r = 0; r < kRows; ++r) {
        for (int c = 0; c < kColumns; ++c) {
            // A row holds 26 vertices, so d lies directly below a in the next row. The first quad
            // has a = 0, b = 1, d = 26 and e = 27, giving triangles 0, 26, 1 and 1, 26, 27.
            const uint32_t a = uint32_t(r * (kColumns + 1) + c), b = a + 1, d = a + kColumns + 1, e = d + 1;
            indices.insert(indices.end(), {a, d, b, b, d, e});
        }
    }
    mesh->hasExplicitLightmapUVs = true;
    mesh->setVertices(std::move(vertices));
    mesh->setIndices(std::move(indices));
    return mesh;
}

struct ContractScene {
    Scene scene {"BakeContract"};
    std::vector<ExportRenderer> renderers;

    ContractScene()
    {
        // All renderers share this one mesh, so what differs between them is the transform, the
        // material and the place in the lightmap.
        const std::shared_ptr<Mesh> mesh = gridMesh();
        for (int i = 0; i < kRenderers; ++i) {
            Entity* entity = scene.createEntity("Renderer " + std::to_string(i));
            // Integer division lays the renderers out 20 to a row, 5 units apart: renderer 45
            // stands at x = 25, z = 10. Rotation and scale also change with i, so no two matrices
            // are equal, and the uneven scale makes the separate normal matrix matter.
            entity->getTransform()->setLocalPosition({float(i % 20) * 5.0f, 0.0f, float(i / 20) * 5.0f});
            entity->getTransform()->setLocalEulerAngles({0.0f, 0.01f * float(i), 0.0f});
            entity->getTransform()->setLocalScale({1.0f + 0.001f * float(i), 1.0f, 1.0f});
            auto* renderer = entity->addComponent<MeshRenderer>();
            renderer->setMesh(mesh);
            auto material = std::make_shared<Material>("Paint " + std::to_string(i % 16));
            material->albedo = {0.2f + 0.01f * float(i % 50), 0.5f, 0.5f, 1.0f};
            renderer->setMaterial(material);
            StaticLightingData data;
            data.staticGeometry = true;
            data.lightmapIndex = i % kAtlases;
            const float cell = 1.0f / 16.0f;
            // Each atlas is cut into 16 x 16 cells, and i / 4 is the renderer's cell within its
            // atlas. Renderer 199 is cell 49 of atlas 3: column 1, row 3, offset (0.0625, 0.1875).
            // No two renderers of an atlas share a cell.
            data.lightmapScaleOffset = {cell, cell, cell * float(i / kAtlases % 16), cell * float(i / kAtlases / 16)};
            renderer->setStaticLighting(data);
        }
        for (int i = 0; i < 4; ++i) {
            Entity* entity = scene.createEntity("Light " + std::to_string(i));
            entity->getTransform()->setLocalPosition({float(i) * 20.0f, 6.0f, 20.0f});
            auto* light = entity->addComponent<Light>();
            // Light 0 is directional and the other three are point lights, so the contract has
            // both kinds to describe.
            light->type = i == 0 ? Light::Type::Directional : Light::Type::Point;
            light->mobility = 0;
            light->contributeToStaticBake = true;
        }
        // Gathering comes last because it has to find the finished renderers. Objects added to the
        // scene afterwards would not be in the list.
        renderers = GatherStaticRenderers(&scene);
    }
};

ContractScene& contractScene()
{
    // The scene is built once, shared by both contract benchmarks and never deleted, so its
    // teardown cannot run among the destructors of other statics at exit.
    static ContractScene* s = new ContractScene();
    return *s;
}

void BM_BuildDirectSceneContract(benchmark::State& state)
{
    LogCapture quiet;
    ContractScene& s = contractScene();
    const fs::path root = benchFolder("ours");
    CyclesTargetMeshes targets;
    CyclesTargetMaterialIds ids;
    fs::path path;
    std::string error;
    for (auto _ : state) {
        // A failed build reports its text and leaves the loop. The counter after the loop
        // therefore checks for an empty target map before looking at the first entry.
        if (!BuildDirectSceneContract(&s.scene, s.renderers, root, targets, ids, path, error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        benchmark::DoNotOptimize(targets);
    }
    state.counters["triangles"] = double(targets.empty() ? 0 : targets.begin()->second.indices.size() / 3);
}
BENCHMARK(BM_BuildDirectSceneContract)->Unit(benchmark::kMillisecond)->MinTime(Bench::minTime(1.0));

// The running hash is a parameter so that data can be fed in pieces: passing the result for one
// block into the call for the next gives the same value as hashing both at once. The
// multiplication wraps modulo 2^64 by design.
uint64_t bareFnv(const void* data, size_t size, uint64_t hash = 0xcbf29ce484222325ull)
{
    const auto* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i) {
        hash ^= p[i];
        hash *= 0x100000001b3ull;
    }
    return hash;
}

// One group's or target's arrays, as the bare loop fills them.
struct BareGroup {
    // Positions and normals hold one entry per vertex, UVs one per triangle corner and material
    // ids one per triangle. Just one of the two UV arrays is filled, depending on the target flag
    // in appendBare.
    std::vector<float> positions, normals, surfaceUVs, atlasUVs;
    std::vector<uint32_t> indices, materialIds;
    uint32_t vertices = 0;
};

void appendBare(const ExportRenderer& r, uint32_t materialId, bool target, BareGroup& g)
{
    const Mesh& mesh = *r.mesh;
    // The vertex count before this mesh is added to its indices. The second renderer in a group
    // starts at 546, so its index 0 is stored as 546.
    const uint32_t base = g.vertices;
    for (const Vertex& v : mesh.vertices) {
        const Vector3 p = r.world.transformPoint(v.position);
        // Normals use their own matrix and are brought back to unit length, because a scaled
        // transform changes their length.
        const Vector3 n = r.normal.transformDirection(v.normal).normalized();
        g.positions.insert(g.positions.end(), {p.x, p.y, p.z});
        g.normals.insert(g.normals.end(), {n.x, n.y, n.z});
    }
    g.vertices += uint32_t(mesh.vertices.size());
    const auto& so = r.renderer->getStaticLighting().lightmapScaleOffset;
    // Testing i + 2 ignores an incomplete triple at the end and also copes with an empty index
    // list, where size() - 2 would wrap around.
    for (size_t i = 0; i + 2 < mesh.indices.size(); i += 3) {
        for (int k = 0; k < 3; ++k) {
            const Vertex& v = mesh.vertices[mesh.indices[i + k]];
            g.indices.push_back(base + mesh.indices[i + k]);
            // Moves the mesh's 0..1 lightmap coordinates into the renderer's cell: scale in x and
            // y, offset in z and w. For renderer 199, corner (1, 1) becomes (0.125, 0.25).
            if (target)
                g.atlasUVs.insert(g.atlasUVs.end(), {v.uv1.x * so.x + so.z, v.uv1.y * so.y + so.w});
            else
                g.surfaceUVs.insert(g.surfaceUVs.end(), {v.uv0.x, v.uv0.y});
        }
        g.materialIds.push_back(materialId);
    }
}

template<typename T> void publishBare(const fs::path& path, const std::vector<T>& values, uint64_t& hash)
{
    // The values are hashed and written as they lie in memory, so T must be a plain type without
    // padding, such as the float and uint32_t used here.
    const auto* bytes = reinterpret_cast<const uint8_t*>(values.data());
    const size_t size = values.size() * sizeof(T);
    hash = bareFnv(bytes, size);
    AtomicFile::write(path, std::span<const uint8_t>(bytes, size));
}

void BM_BareContractLoop(benchmark::State& state)
{
    ContractScene& s = contractScene();
    const fs::path root = benchFolder("bare");
    // The same contract text, made once: the loop only publishes it.
    CyclesTargetMeshes targets;
    CyclesTargetMaterialIds ids;
    fs::path path;
    std::string error;
    // This one build uses a folder of its own and runs before the timing. Its contract text is
    // read back so that the loop can publish text of realistic size without composing it.
    BuildDirectSceneContract(&s.scene, s.renderers, benchFolder("text"), targets, ids, path, error);
    const std::string text = ReadTextFile(path);
    for (auto _ : state) {
        std::map<int32_t, BareGroup> groups, atlasTargets;
        uint32_t materialId = 1;
        for (const ExportRenderer& r : s.renderers) {
            const int32_t index = r.renderer->getStaticLighting().lightmapIndex;
            // Each renderer is transformed twice, once into its atlas target and once into its
            // occluder group. Material ids start at 1 and go up by one per renderer, and both
            // copies get the same id.
            appendBare(r, materialId, true, atlasTargets[index]);
            appendBare(r, materialId, false, groups[index]);
            ++materialId;
        }
        // There is one slot per kind of payload. Every group writes the same five slots, so after
        // the loop they hold the last group's hashes, which is enough to keep the hashing from
        // being optimised away.
        uint64_t hashes[5] = {};
        for (const auto& [key, g] : groups) {
            const std::string name = "occluder_atlas_" + std::to_string(key);
            publishBare(root / (name + "_positions.f32"), g.positions, hashes[0]);
            publishBare(root / (name + "_normals.f32"), g.normals, hashes[1]);
            publishBare(root / (name + "_surface_uvs.f32"), g.surfaceUVs, hashes[2]);
            publishBare(root / (name + "_indices.u32"), g.indices, hashes[3]);
            publishBare(root / (name + "_materials.u32"), g.materialIds, hashes[4]);
        }
        AtomicFile::write(root / "scene_contract.json", std::string_view(text));
        benchmark::DoNotOptimize(hashes);
        // The targets are built but not written to disk, so they are passed on here to keep the
        // compiler from dropping that work.
        benchmark::DoNotOptimize(atlasTargets);
    }
}
BENCHMARK(BM_BareContractLoop)->Unit(benchmark::kMillisecond)->MinTime(Bench::minTime(1.0));

const fs::path& hashedFile()
{
    // The file is written on the first call and its path reused, so both hash benchmarks read the
    // same bytes. The pattern depends on the index alone, and the 64 MiB buffer is freed when the
    // lambda returns.
    static const fs::path path = [] {
        const fs::path file = benchFolder("hash") / "payload.f32";
        std::vector<unsigned char> bytes(kHashedFileBytes);
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<unsigned char>((i * 2654435761u) >> 13);
        WriteBinaryAtomically(file, bytes.data(), bytes.size());
        return file;
    }();
    return path;
}

void BM_FilePayloadHash(benchmark::State& state)
{
    const fs::path& file = hashedFile();
    for (auto _ : state) {
        std::string digest = FilePayloadHash(file);
        benchmark::DoNotOptimize(digest);
    }
    // Iterations times file size lets the library report bytes per second. Both factors are
    // widened to 64 bits, as 32 bits would overflow after a few dozen passes.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kHashedFileBytes));
}
BENCHMARK(BM_FilePayloadHash)->Unit(benchmark::kMillisecond);

void BM_BareReadLoopHash(benchmark::State& state)
{
    const fs::path& file = hashedFile();
    std::vector<unsigned char> block(65536);
    for (auto _ : state) {
        const int fd = ::open(file.c_str(), O_RDONLY);
        uint64_t hash = 0xcbf29ce484222325ull;
        ssize_t n = 0;
        // read may return less than a full block, so just the n bytes received are hashed. The
        // hash is carried from block to block, which makes the result independent of where the
        // blocks are split.
        while ((n = ::read(fd, block.data(), block.size())) > 0)
            hash = bareFnv(block.data(), size_t(n), hash);
        ::close(fd);
        benchmark::DoNotOptimize(hash);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kHashedFileBytes));
}
BENCHMARK(BM_BareReadLoopHash)->Unit(benchmark::kMillisecond);

} // namespace

// A main of its own replaces BENCHMARK_MAIN because the folders have to be removed after the last
// benchmark. The early return for unknown arguments comes before any benchmark has run, so nothing
// has been written yet.
int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The 64 MiB file and the payloads would otherwise stay in memory-backed storage.
    std::error_code ec;
    // These names must match those passed to benchFolder above. If a filter left a benchmark out,
    // benchFolder creates its empty folder here and remove_all deletes it again. Errors go to ec
    // and do not change the exit code.
    for (const char* name : {"ours", "bare", "text", "hash"})
        fs::remove_all(benchFolder(name), ec);
    return 0;
}
