// Baked files the renderer reads: probe-volume files (the probe grid, its fog volumes and the CPU steps of a
// load) and cooked environment files (.senv); and the render packets modules hand their sorted extensions.
#include "FuzzTargets.h"

#include "Core/Math/Vector3.h"
#include "Rendering/Frame/Extensions/SortedTransparency.h"
#include "Rendering/GPU/Device.h"
#include "Rendering/GPU/Texture.h"
#include "Rendering/Meshes/MeshSimplifier.h"
#include "Rendering/Resources/CookedEnvironmentMap.h"
#include "Rendering/Resources/ProbeVolumeFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

namespace fs = std::filesystem;

namespace Solvarin::Fuzz {
namespace {

// Feeds arbitrary bytes to the readers of baked and packed render data and to the mesh simplifier,
// then checks accepted results against the input. Header fields are read a second time with u32At,
// independently of the reader under test. It copies the bytes, so offsets need no alignment, but
// it checks no bounds: callers first need a size test or a successful read. Refused input must
// leave the outputs as the harness expects. Later steps, such as the fog atlas or the draw order,
// run on what was read before, so their order matters.
uint32_t u32At(const uint8_t* data, size_t at)
{
    uint32_t value;
    std::memcpy(&value, data + at, 4);
    return value;
}

int probeVolume(const uint8_t* data, size_t size)
{
    const std::span<const uint8_t> bytes(data, size);
    ProbeFileContents contents;
    const ProbeFileStatus status = ParseProbeFile(bytes, contents);
    // Counts the records from the header alone, as a second opinion on the number that the parser
    // delivers.
    const size_t announced = ProbeFileRecordCount(bytes);
    if (status != ProbeFileStatus::Loaded)
        return 0;
    const size_t probes = contents.records.size();
    require(probes == contents.grid.count() && probes == announced, "probe_volume",
        "the records do not match the grid the header announces");
    require(contents.invalid.size() == probes, "probe_volume", "one validity per probe");

    // Repair and slot assignment run before the probe buffer is written, so the comparison at the
    // end is with the records as these two steps leave them.
    RepairInvalidProbes(contents.grid, contents.records, contents.invalid);
    const ProbeGrid& grid = contents.grid;
    // Two made-up entries, one at each extreme corner of the grid, both spanning its full bounds.
    AssignReflectionSlots(grid, contents.records,
        {{grid.boundsMin, grid.boundsMin, grid.boundsMax}, {grid.boundsMax, grid.boundsMin, grid.boundsMax}});

    BakedFogAtlas atlas;
    const bool built = PrepareBakedFogAtlas(contents, atlas);
    // An empty refusal text means the atlas can be built. The two functions decide this separately
    // and must not drift apart.
    require(built == BakedFogAtlasRefusal(contents).empty(), "probe_volume", "the atlas refusal and build disagree");
    if (!built) {
        require(atlas.texels[0].empty() && atlas.width == 0, "probe_volume", "a refused atlas holds texels");
        return 0;
    }
    // The atlas never costs much more than what the file fills.
    const uint64_t texels = uint64_t(atlas.width) * atlas.height * atlas.depth;
    // A small atlas passes whatever it holds. A larger one is measured against the probes and fog
    // records that fill it; dividing the texels avoids a product that could overflow.
    require(texels <= kFogAtlasFreeTexels || texels / kFogAtlasTexelsPerFilled <= probes + contents.fogRecords.size(),
        "probe_volume", "the atlas is mostly empty");
    for (const auto& plane : atlas.texels)
        require(plane.size() == texels, "probe_volume", "an atlas plane has the wrong size");
    // There is one entry more than there are fog volumes: three volumes make four entries.
    require(atlas.volumes.size() == contents.fogVolumes.size() + 1, "probe_volume", "one atlas entry per volume");

    std::vector<ProbeAmbientCubeDataGPU> buffer(probes);
    WriteProbeBufferAndGridFog(contents, buffer.data(), &atlas);
    for (size_t i = 0; i < probes; ++i)
        require(std::memcmp(&buffer[i], &contents.records[i].probe, sizeof(ProbeAmbientCubeDataGPU)) == 0,
            "probe_volume", "the probe buffer differs from the records");
    return 0;
}

GPU::Device& noopDevice()
{
    // Created on first use and kept for later inputs, so the textures of one run do not each need
    // a device.
    static GPU::Ref<GPU::Device> s_device = GPU::Device::createNoopDevice();
    return *s_device;
}

int environment(const uint8_t* data, size_t size)
{
    // The name is fixed, so each input overwrites the file of the one before.
    const fs::path file = scratch() / "fuzz.senv";
    if (!writeBytes(file, data, size))
        return 0;
    std::shared_ptr<GPU::Texture> cubes[3];
    if (!LoadCookedEnvironmentBlob(file.string(), &noopDevice(), cubes[0], cubes[1], cubes[2])) {
        // This holds even when the refusal comes late: a first cube that was already read must not
        // be handed out alone.
        require(!cubes[0] && !cubes[1] && !cubes[2], "environment", "a refused file leaves a cube behind");
        return 0;
    }
    // What loads is what the header declares, and the file holds all of it.
    uint64_t used = CookedEnvironmentMap::kHeaderBytes;
    for (int i = 0; i < 3; ++i) {
        require(cubes[i] != nullptr, "environment", "a loaded file misses a cube");
        // The edge and mip count of the cubes lie in pairs at offsets 8 and 12, 16 and 20, 24 and
        // 28.
        const uint32_t edge = u32At(data, 8 + 8 * size_t(i));
        const uint32_t mips = u32At(data, 12 + 8 * size_t(i));
        require(cubes[i]->width() == edge && cubes[i]->mipmapLevelCount() == mips, "environment",
            "a cube differs from its header");
        used += CookedEnvironmentMap::cubeByteSize(edge, mips);
    }
    // Bytes after the last cube are allowed; a cube that would reach past the end is not.
    require(used <= size, "environment", "the cubes need more bytes than the file holds");
    return 0;
}

// One module packet, read as the draw list of two extensions, then ordered for a camera and cut into runs.
int renderPacket(const uint8_t* data, size_t size)
{
    using SortedTransparency::Item;
    const SVRenderPacket packet {sizeof(SVRenderPacket), 1, 7, 3, size ? data : nullptr, size};
    // Carries an extension number that neither read below uses. It shows whether a refused read
    // touched the list and whether an accepted one appends behind what is there.
    Item sentinel;
    sentinel.extension = 9;
    std::vector<Item> items {sentinel};
    if (!SortedTransparency::readDrawList(packet, 1, 4, items)) {
        require(items.size() == 1 && items[0].extension == 9, "render_packet", "a refused packet leaves items");
        return 0;
    }
    // What reads is what the header announces, entry by entry.
    const uint32_t count = u32At(data, 4), stride = u32At(data, 8), sortKey = u32At(data, 12);
    // The size must fit exactly: 2 entries with a stride of 20 need 16 + 40 = 56 bytes, and 55 or
    // 57 is a violation. The sum is made in 64 bits so that count times stride cannot wrap.
    require(items.size() == 1 + size_t(count) && sortKey < SortedTransparency::kSortKeys
            && size == 16 + uint64_t(count) * stride,
        "render_packet", "a read packet breaks its header's rules");
    for (uint32_t j = 0; j < count; ++j) {
        const Item& item = items[1 + j];
        float position[3];
        std::memcpy(position, data + 16 + size_t(j) * stride, sizeof(position));
        // Extension 1 and packet 4 are the arguments of the read, not fields of the packet.
        // Positions must be finite because the distance comparison below has no meaningful order
        // for NaN.
        require(item.extension == 1 && item.packet == 4 && item.entry == j && item.sortKey == sortKey
                && std::memcmp(item.position, position, sizeof(position)) == 0 && std::isfinite(position[0])
                && std::isfinite(position[1]) && std::isfinite(position[2]),
            "render_packet", "item " + std::to_string(j) + " differs from its entry");
    }
    // Appends the same entries under another extension, so that runs have something to separate: 3
    // entries make 1 + 2 * 3 = 7 items.
    require(SortedTransparency::readDrawList(packet, 2, 0, items) && items.size() == 1 + 2 * size_t(count),
        "render_packet", "a packet read once does not read again");

    const size_t before = items.size();
    const Math::Vector3 camera(0.5f, -1.0f, 2.0f);
    SortedTransparency::order(items, camera);
    require(items.size() == std::min(before, SortedTransparency::kMaxItems), "render_packet",
        "ordering keeps the wrong number of items");
    const auto distance = [&](const Item& item) {
        // Computed in double because the square of a large finite float overflows: 1e30 squared is
        // 1e60, beyond float but well within double.
        const double x = double(item.position[0]) - camera.x, y = double(item.position[1]) - camera.y,
                     z = double(item.position[2]) - camera.z;
        return x * x + y * y + z * z;
    };
    // Equal distances pass, so the order among ties is left open.
    for (size_t i = 1; i < items.size(); ++i)
        require(distance(items[i - 1]) >= distance(items[i]), "render_packet", "the draw order is not back to front");
    size_t covered = 0;
    const auto runs = SortedTransparency::runs(items);
    for (size_t r = 0; r < runs.size(); ++r) {
        // Each run starts where the last one ended and differs from it in extension. Extensions 1,
        // 1, 2, 9 give runs starting at 0, 2 and 3, with covered going 2, 3, 4.
        require(runs[r].first == covered && runs[r].count > 0 && (r == 0 || runs[r - 1].extension != runs[r].extension),
            "render_packet", "the runs do not cut the order into maximal pieces");
        for (size_t i = runs[r].first; i < runs[r].first + runs[r].count; ++i)
            require(items[i].extension == runs[r].extension, "render_packet", "a run mixes extensions");
        covered += runs[r].count;
    }
    require(covered == items.size(), "render_packet", "the runs do not cover the order");
    return 0;
}

// The attribute simplifier on a triangle list: a u32 vertex count, the u32 target index count, the f32 target
// error and a border-lock byte, then per vertex a position and the render mesh reduction's 7 attribute floats,
// then u32 indices (each taken modulo the vertex count).
constexpr size_t kSimplifyHeader = 13;
// Three position floats and seven attributes, so a vertex takes 40 bytes.
constexpr size_t kSimplifyFloats = 10;

int meshSimplify(const uint8_t* data, size_t size)
{
    if (size < kSimplifyHeader)
        return 0;
    const uint32_t vertexCount = u32At(data, 0);
    const size_t vertexBytes = size_t(vertexCount) * kSimplifyFloats * 4;
    // Zero vertices must leave here, as the indices are taken modulo this count. The subtraction
    // cannot wrap, because the header size was tested above.
    if (vertexCount == 0 || vertexBytes > size - kSimplifyHeader)
        return 0;
    std::vector<float> vertices(size_t(vertexCount) * kSimplifyFloats);
    std::memcpy(vertices.data(), data + kSimplifyHeader, vertexBytes);
    // Takes whole triangles of 12 bytes: 30 bytes left give 2 triangles, so 6 indices, and the
    // last 6 bytes are ignored.
    std::vector<uint32_t> indices((size - kSimplifyHeader - vertexBytes) / 12 * 3);
    for (size_t i = 0; i < indices.size(); ++i)
        indices[i] = u32At(data, kSimplifyHeader + vertexBytes + 4 * i) % vertexCount;
    const float weights[7] = {0.35f, 0.35f, 0.35f, 0.5f, 0.5f, 0.8f, 0.8f};
    MeshSimplifyRequest request;
    request.indices = indices.data();
    request.indexCount = indices.size();
    request.positions = vertices.data();
    request.vertexCount = vertexCount;
    request.positionStride = kSimplifyFloats * 4;
    // Positions and attributes share one interleaved array, so the attributes start three floats
    // in and use the same stride.
    request.attributes = vertices.data() + 3;
    request.attributeStride = kSimplifyFloats * 4;
    request.attributeWeights = weights;
    request.attributeCount = 7;
    request.targetIndexCount = u32At(data, 4);
    // Takes the bits as they come, so the limit may be negative or NaN; the error check at the end
    // skips both.
    std::memcpy(&request.targetError, data + 8, 4);
    request.lockBorder = data[12] & 1;
    const MeshSimplifyResult result = MeshSimplifier::simplifyWithAttributes(request);

    require(result.indices.size() % 3 == 0 && result.indices.size() <= indices.size(), "mesh_simplify",
        "the result is not a triangle list within the source's size");
    // A range check would not do, since the input can hold vertices that no index names.
    const std::set<uint32_t> used(indices.begin(), indices.end());
    for (uint32_t v : result.indices)
        require(used.count(v) != 0, "mesh_simplify", "the result names a vertex the source does not use");
    // An unchanged list is exempt because the source may contain degenerate triangles itself, for
    // example when the modulo maps two corners to one vertex.
    if (result.indices != indices) {
        // Whatever was simplified keeps no triangle with two corners at one position.
        auto same = [&](uint32_t a, uint32_t b) {
            // Compares the 12 position bytes, so two different vertices at the same place also
            // count as one corner.
            return std::memcmp(&vertices[a * kSimplifyFloats], &vertices[b * kSimplifyFloats], 12) == 0;
        };
        for (size_t t = 0; t < result.indices.size(); t += 3) {
            const uint32_t a = result.indices[t], b = result.indices[t + 1], c = result.indices[t + 2];
            require(!same(a, b) && !same(b, c) && !same(a, c), "mesh_simplify", "a triangle of the result is degenerate");
        }
    }
    // The small factor leaves room for float rounding at the limit. A limit of 0 gains nothing
    // from it, so no positive error passes there.
    if (request.targetError >= 0.0f)
        require(!(result.error > request.targetError * 1.000001f), "mesh_simplify", "the error is above the limit");
    return 0;
}

} // namespace

// Builds the layout that meshSimplify reads, and both must change together. The vertex floats must
// be a multiple of 10: with 25, the count would be 2 and the other 5 floats would be read as
// indices. One triangle over 3 vertices takes 13 + 4 * (30 + 3) = 145 bytes.
std::vector<uint8_t> meshSimplifyInput(const std::vector<float>& vertices, const std::vector<uint32_t>& indices,
    uint32_t targetIndexCount, float targetError, bool lockBorder)
{
    std::vector<uint8_t> bytes(kSimplifyHeader + 4 * (vertices.size() + indices.size()));
    const auto vertexCount = static_cast<uint32_t>(vertices.size() / kSimplifyFloats);
    std::memcpy(bytes.data(), &vertexCount, 4);
    std::memcpy(bytes.data() + 4, &targetIndexCount, 4);
    std::memcpy(bytes.data() + 8, &targetError, 4);
    bytes[12] = lockBorder ? 1 : 0;
    std::memcpy(bytes.data() + kSimplifyHeader, vertices.data(), 4 * vertices.size());
    std::memcpy(bytes.data() + kSimplifyHeader + 4 * vertices.size(), indices.data(), 4 * indices.size());
    return bytes;
}

namespace {

SOLVARIN_FUZZ_TARGET("probe_volume", probeVolume);
SOLVARIN_FUZZ_TARGET("render_packet", renderPacket);
SOLVARIN_FUZZ_TARGET("environment", environment);
SOLVARIN_FUZZ_TARGET("mesh_simplify", meshSimplify);

} // namespace
} // namespace Solvarin::Fuzz
