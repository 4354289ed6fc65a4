/*
 * Converts meshes to and from a compact binary form and saves it atomically. Writing validates the
 * mesh, reorders and deduplicates its data, encodes the blocks and puts a header of counts and
 * sizes in front; if a block cannot be encoded, it falls back to a MessagePack record. Reading
 * treats the header as a claim: counts are held against limits and block sizes before the blocks
 * are decoded, and the finished mesh is validated. Some reader checks rely on what the writer
 * guarantees, so the two must change together.
 */
#include "Serialization/Cooked/CookedMeshFile.h"

#include "Core/Files/AtomicFile.h"
#include "Core/Json/JsonDocument.h"
#include "Core/Log.h"
#include "Core/Math/Finite.h"

#include "Rendering/Meshes/Mesh.h"
#include "Serialization/Cooked/MeshRecords.h"
#include "Serialization/Cooked/VertexCodec.h"

#include <meshoptimizer.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <new>
#include <span>
#include <system_error>

namespace Solvarin {

static_assert(std::endian::native == std::endian::little,
    "cooked mesh files are read and written in place as little-endian");

namespace {

constexpr size_t kHeaderSize = sizeof(CookedMeshHeader);
// Flag bits of versions 4 and 5. The reader refuses values of 4 and above there, so a further bit
// also needs that check widened.
constexpr uint32_t kFlagDoubleSided = 1u;
constexpr uint32_t kFlagExplicitLightmapUVs = 2u;

// A working copy that the passes below may reorder. Vertices and skin weights run in parallel, so
// a renumbering has to be applied to both and to the indices.
struct OptimizedCookedMeshData {
    std::vector<Vertex> vertices;
    std::vector<uint32_t> indices;
    std::vector<Submesh> submeshes;
    std::vector<SkinWeight> skinWeights;
};

// Reorders triangles inside one range and never moves them out of it, so the start and count of a
// submesh stay valid.
void optimizeRange(OptimizedCookedMeshData& data, size_t start, size_t count)
{
    // A range that is not a whole number of triangles, or that runs past the indices, is left in
    // its original order.
    if (count <= 2 || count % 3 != 0 || start + count > data.indices.size())
        return;
    uint32_t* range = data.indices.data() + start;
    // The cache pass has to come first, because the overdraw pass expects cache-optimised input.
    // The factor 1.05 lets it give up at most about 5 percent of that cache efficiency.
    meshopt_optimizeVertexCache(range, range, count, data.vertices.size());
    meshopt_optimizeOverdraw(
        range, range, count, &data.vertices[0].position.x, data.vertices.size(), sizeof(Vertex), 1.05f);
}

// Moves item i to position remap[i] and drops items marked ~0u. Items A, B, C with remap 1, ~0u, 0
// and count 2 become C, A. The remaining entries of remap must be below count.
template<typename T>
std::vector<T> remapped(const std::vector<T>& items, const std::vector<uint32_t>& remap, size_t count)
{
    std::vector<T> out(count);
    for (size_t i = 0; i < items.size() && i < remap.size(); ++i)
        if (remap[i] != ~0u)
            out[remap[i]] = items[i];
    return out;
}

OptimizedCookedMeshData optimize(const Mesh& mesh)
{
    OptimizedCookedMeshData data {mesh.vertices, mesh.indices, mesh.submeshes, mesh.skinWeights};
    // Without indices nothing below applies, so such a mesh keeps its vertices, duplicates
    // included, in their order.
    if (data.vertices.empty() || data.indices.empty())
        return data;

    // Submeshes are optimised one at a time, since reordering across their borders would put
    // triangles into the wrong submesh.
    if (data.submeshes.empty())
        optimizeRange(data, 0, data.indices.size());
    else
        for (const Submesh& sub : data.submeshes)
            optimizeRange(data, sub.indexStart, sub.indexCount);

    const size_t vertexCount = data.vertices.size();
    std::vector<uint32_t> remap(vertexCount);
    // Vertices that match byte for byte get the same new index, and vertices that no index uses
    // get ~0u. The result can therefore be below vertexCount even without duplicates.
    const size_t unique = meshopt_generateVertexRemap(remap.data(), data.indices.data(), data.indices.size(),
        data.vertices.data(), vertexCount, sizeof(Vertex));
    if (unique < vertexCount) {
        // remapped() writes in vertex order, so the last duplicate's weight wins.
        std::vector<Vertex> vertices(unique);
        meshopt_remapVertexBuffer(
            vertices.data(), data.vertices.data(), vertexCount, sizeof(Vertex), remap.data());
        meshopt_remapIndexBuffer(data.indices.data(), data.indices.data(), data.indices.size(), remap.data());
        if (!data.skinWeights.empty())
            data.skinWeights = remapped(data.skinWeights, remap, unique);
        data.vertices = std::move(vertices);
    }

    // Renumbers vertices in the order the indices first use them: indices 4, 2, 7 become 0, 1, 2
    // and the vertices move to match. Unused ones are dropped, which is what lets the reader
    // refuse a vertex count above the index count.
    std::vector<uint32_t> fetch(data.vertices.size());
    const size_t used = meshopt_optimizeVertexFetchRemap(
        fetch.data(), data.indices.data(), data.indices.size(), data.vertices.size());
    data.vertices = remapped(data.vertices, fetch, used);
    if (!data.skinWeights.empty())
        data.skinWeights = remapped(data.skinWeights, fetch, used);
    meshopt_remapIndexBuffer(data.indices.data(), data.indices.data(), data.indices.size(), fetch.data());
    return data;
}

// A NaN would pass through clamp and make the conversion undefined; it quantises as 0.
int16_t quantizeSigned(float v)
{
    v = Math::clampFiniteOr(v, 0.0f, -1.0f, 1.0f);
    // Rounds half away from zero before the cast truncates: 0.5 gives 16384 and -0.5 gives -16384.
    // Full scale is 32767 on both sides, so -32768 is not produced.
    return static_cast<int16_t>(v >= 0.0f ? v * 32767.0f + 0.5f : v * 32767.0f - 0.5f);
}

float dequantizeSigned(int16_t s)
{
    // The clamp matters for -32768, which a file may hold and which would otherwise come out
    // slightly below -1.
    return std::clamp(static_cast<float>(s) / 32767.0f, -1.0f, 1.0f);
}

// Colour channels clamp to 0..1; a NaN, which clamp would pass through, quantises as 0.
uint8_t quantizeColor(float c)
{
    const float t = std::isnan(c) ? 0.0f : std::clamp(c, 0.0f, 1.0f);
    // Adding 0.5 turns truncation into rounding: 0.5 becomes 128 and 1 stays at 255.
    return static_cast<uint8_t>(t * 255.0f + 0.5f);
}

uint16_t quantizeUnit(float p, float min, float range)
{
    // Written as a negated comparison so that a NaN range is caught along with a flat or negative
    // one. dequantize uses the same threshold and restores the minimum for such an axis.
    if (!(range > 1e-8f))
        return 0;
    // With p = 3, min = 1 and range = 8 this is 0.25, stored as 16384 and read back as about
    // 3.00003. Positions outside the bounds are clamped to the nearest end.
    const float scaled = (p - min) / range;
    const float t = std::isnan(scaled) ? 0.0f : std::clamp(scaled, 0.0f, 1.0f);
    return static_cast<uint16_t>(t * 65535.0f + 0.5f);
}

// meshoptimizer 0.18 has no dequantizeHalf: subnormals read as signed zero,
// infinities and NaNs are kept.
float dequantizeHalf(uint16_t h)
{
    const uint32_t sign = static_cast<uint32_t>(h & 0x8000u) << 16;
    const uint32_t exponent = (h >> 10) & 0x1fu;
    const uint32_t mantissa = h & 0x3ffu;
    uint32_t bits = sign;
    // The exponent is rebiased from 15 to 127 by adding 112. For 0x3C00 it is 15, which becomes
    // 127, and the bits 0x3F800000 are 1.0. The all-ones exponent is mapped separately so that
    // 0x7C00 stays infinity.
    if (exponent == 0x1f)
        bits |= 0x7f800000u | (mantissa << 13);
    else if (exponent != 0)
        bits |= ((exponent + 112u) << 23) | (mantissa << 13);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// The bounds must be the ones stored in the header, because the packed positions mean nothing
// without them.
QuantizedVertex quantize(const Vertex& v, const AABB& bounds)
{
    const Math::Vector3 range = bounds.max - bounds.min;
    QuantizedVertex q {};
    q.position[0] = quantizeUnit(v.position.x, bounds.min.x, range.x);
    q.position[1] = quantizeUnit(v.position.y, bounds.min.y, range.y);
    q.position[2] = quantizeUnit(v.position.z, bounds.min.z, range.z);
    // The loops below read these vectors as consecutive floats from their first member, so the
    // members must stay adjacent and in this order.
    const float* n = &v.normal.x;
    const float* t = &v.tangent.x;
    const float* b = &v.bitangent.x;
    const float* c = &v.color.x;
    for (int i = 0; i < 3; ++i) {
        q.normal[i] = quantizeSigned(n[i]);
        q.tangent[i] = quantizeSigned(t[i]);
        q.bitangent[i] = quantizeSigned(b[i]);
    }
    q.uv0[0] = meshopt_quantizeHalf(v.uv0.x);
    q.uv0[1] = meshopt_quantizeHalf(v.uv0.y);
    q.uv1[0] = meshopt_quantizeHalf(v.uv1.x);
    q.uv1[1] = meshopt_quantizeHalf(v.uv1.y);
    for (int i = 0; i < 4; ++i)
        q.color[i] = quantizeColor(c[i]);
    return q;
}

Vertex dequantize(const QuantizedVertex& q, const float* min, const float* max)
{
    Vertex v {};
    float* p = &v.position.x;
    for (int i = 0; i < 3; ++i) {
        const float range = max[i] - min[i];
        // A flat axis was stored as 0 for all vertices, so the minimum is its exact value here.
        p[i] = range > 1e-8f ? min[i] + (static_cast<float>(q.position[i]) / 65535.0f) * range : min[i];
        (&v.normal.x)[i] = dequantizeSigned(q.normal[i]);
        (&v.tangent.x)[i] = dequantizeSigned(q.tangent[i]);
        (&v.bitangent.x)[i] = dequantizeSigned(q.bitangent[i]);
    }
    v.uv0 = {dequantizeHalf(q.uv0[0]), dequantizeHalf(q.uv0[1])};
    v.uv1 = {dequantizeHalf(q.uv1[0]), dequantizeHalf(q.uv1[1])};
    for (int i = 0; i < 4; ++i)
        (&v.color.x)[i] = static_cast<float>(q.color[i]) / 255.0f;
    return v;
}

// Vertex codec version 1 at level 2, our own encoder: Debian's meshoptimizer
// 0.18 writes version 0 only.
bool encodeVertices(const void* data, size_t count, size_t size, std::vector<uint8_t>& out)
{
    out.clear();
    // No items is a success with an empty block; decodeStream likewise skips a count of zero. For
    // a non-zero count, an empty result means failure.
    if (count == 0)
        return true;
    out = VertexCodec::encode(data, count, size, 1, 2);
    return !out.empty();
}

void append(std::vector<uint8_t>& out, const void* data, size_t size)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    out.insert(out.end(), bytes, bytes + size);
}

// Wraps the record in twelve bytes: the tag, the version and the payload length, four bytes each.
// It takes the mesh as given, without the reordering and quantising of the other versions.
std::vector<uint8_t> versionOneBytes(const Mesh& mesh)
{
    const std::vector<uint8_t> payload = nlohmann::json::to_msgpack(SerializeMeshData(mesh));
    std::vector<uint8_t> out;
    const uint32_t version = 1;
    const auto length = static_cast<uint32_t>(payload.size());
    append(out, "SMSH", 4);
    append(out, &version, 4);
    append(out, &length, 4);
    append(out, payload.data(), payload.size());
    return out;
}

std::string indexlessLimitText(uint64_t vertexCount)
{
    return "vertex count " + std::to_string(vertexCount) + " without indices is above the limit of "
        + std::to_string(kMaxCookedMeshIndexlessVertices) + " vertices a cooked mesh file without indices may hold";
}

std::string versionOneDepthText()
{
    return "mesh record nests deeper than " + std::to_string(JsonDocument::kMaxDepth) + " levels";
}

// The lengths of a version-1 record's top-level "vertices" and "indices" arrays as their headers give them,
// read without building anything, so a count past a limit is refused before a vertex is made.
struct VersionOneCounts {
    uint64_t vertices = 0;
    uint64_t indices = 0;
    /// The scan stopped at an array or object past the depth limit: the library's MessagePack reader
    /// recurses once a level, so a record nested deeper would end the program on its stack.
    bool tooDeep = false;
};

// Follows the nesting depth and remembers which counter the last top-level key selected. For
// {"vertices": [a, b, c]} the object raises the depth to 1, the key selects the vertex counter,
// and the array start records 3 before its contents are visited at depth 2. Returning false from a
// callback stops the scan.
class VersionOneCountScan : public nlohmann::json_sax<nlohmann::json> {
public:
    explicit VersionOneCountScan(VersionOneCounts& counts) : m_counts(counts) {}

    bool null() override { return value(); }
    bool boolean(bool) override { return value(); }
    bool number_integer(number_integer_t) override { return value(); }
    bool number_unsigned(number_unsigned_t) override { return value(); }
    bool number_float(number_float_t, const string_t&) override { return value(); }
    bool string(string_t&) override { return value(); }
    bool binary(binary_t&) override { return value(); }
    bool start_object(std::size_t) override
    {
        // The object is itself a value at the present depth, so the selected counter is cleared
        // before the depth rises.
        value();
        return enter();
    }
    bool key(string_t& name) override
    {
        // Keys at other depths are ignored, so a nested member called vertices cannot change a
        // count.
        if (m_depth == 1)
            m_member = name == "vertices" ? &m_counts.vertices : name == "indices" ? &m_counts.indices : nullptr;
        return true;
    }
    bool end_object() override
    {
        --m_depth;
        return true;
    }
    bool start_array(std::size_t length) override
    {
        // Must run before value(), which clears the selected counter. The excluded length is the
        // parser's mark for an unknown size.
        if (m_depth == 1 && m_member && length != std::size_t(-1))
            *m_member = length;
        value();
        return enter();
    }
    bool end_array() override
    {
        --m_depth;
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    bool enter()
    {
        // Exactly kMaxDepth levels are allowed; the next one sets the flag and ends the scan.
        if (++m_depth <= JsonDocument::kMaxDepth)
            return true;
        m_counts.tooDeep = true;
        return false;
    }

    // A member's value is taken once; its key names only that one.
    bool value()
    {
        if (m_depth == 1)
            m_member = nullptr;
        return true;
    }

    // Owned by the caller, and filled even if the scan stops early.
    VersionOneCounts& m_counts;
    int m_depth = 0;
    // Set between a matching top-level key and its value, and null otherwise.
    uint64_t* m_member = nullptr;
};

VersionOneCounts versionOneCounts(const uint8_t* record, uint32_t length)
{
    VersionOneCounts counts;
    VersionOneCountScan scan(counts);
    // A record that does not parse is refused by the parse that follows, in its words.
    nlohmann::json::sax_parse(record, record + length, &scan, nlohmann::json::input_format_t::msgpack, true);
    return counts;
}

// Lets a check report and return null in a single statement; a caller that does not want the text
// may pass a null pointer.
std::shared_ptr<Mesh> failMeshRead(std::string* error, std::string message)
{
    if (error)
        *error = std::move(message);
    return nullptr;
}

// Whether a vertex block is walked (VertexCodec::check) before anything is
// allocated for its count: the walk costs about half a decode, and a block
// whose vertices take at most eight times its bytes bounds the allocation by
// the file already (decode then refuses it in the same words).
bool walkFirst(uint32_t count, size_t size, uint32_t blockSize)
{
    // For 1000 packed vertices of 36 bytes, 36000 in all, a block of 4000 bytes is walked because
    // 8 times 4000 is 32000, while a block of 5000 bytes is not. readBlocks asks the same question
    // again and must get the same answer.
    return uint64_t(count) * size > 8 * uint64_t(blockSize);
}

// The blocks of a file of versions 2 to 5 whose counts fit its blocks.
std::shared_ptr<Mesh> readBlocks(
    const std::vector<uint8_t>& bytes, const CookedMeshHeader& h, uint32_t version, std::string* error);

} // namespace

// An empty result means that the mesh was refused and the reason logged.
std::vector<uint8_t> SerializeCookedMeshBinary(const Mesh& mesh, bool fullPrecision)
{
    std::string problem;
    if (!mesh.validate(&problem)) {
        Log::error("CookedMesh", "Not cooking an invalid mesh: " + problem);
        return {};
    }
    // The header keeps these counts in 32 bits, so larger ones would be cut off by the casts
    // below.
    if (mesh.vertices.size() > UINT32_MAX || mesh.indices.size() > UINT32_MAX
        || mesh.name.size() > UINT32_MAX) {
        Log::error("CookedMesh", "Mesh '" + mesh.name + "' is too large for a cooked mesh file");
        return {};
    }
    // The reader applies this limit too, so a file above it could be written but never loaded.
    if (mesh.vertices.size() > kMaxCookedMeshVertices) {
        Log::error("CookedMesh", "Mesh '" + mesh.name + "' has " + std::to_string(mesh.vertices.size())
                + " vertices, above the limit of " + std::to_string(kMaxCookedMeshVertices)
                + " a cooked mesh file may hold");
        return {};
    }
    // Tested before optimising, which leaves a mesh without indices at its full vertex count.
    if (mesh.indices.empty() && mesh.vertices.size() > kMaxCookedMeshIndexlessVertices) {
        Log::error("CookedMesh", "Mesh '" + mesh.name + "' has " + std::to_string(mesh.vertices.size())
                + " vertices and no indices, above the limit of " + std::to_string(kMaxCookedMeshIndexlessVertices)
                + " a cooked mesh file without indices may hold");
        return {};
    }

    const OptimizedCookedMeshData data = optimize(mesh);
    CookedMeshHeader header;
    header.version = fullPrecision ? 4u : 5u;

    std::vector<uint8_t> vertexBlock;
    bool ok;
    if (fullPrecision) {
        ok = encodeVertices(data.vertices.data(), data.vertices.size(), sizeof(Vertex), vertexBlock);
    } else {
        std::vector<QuantizedVertex> quantized;
        quantized.reserve(data.vertices.size());
        // Quantised against mesh.bounds, the same bounds that are copied into the header further
        // down; changing one without the other would shift the positions on load.
        for (const Vertex& v : data.vertices)
            quantized.push_back(quantize(v, mesh.bounds));
        ok = encodeVertices(quantized.data(), quantized.size(), sizeof(QuantizedVertex), vertexBlock);
    }
    std::vector<uint8_t> skinBlock;
    // Without skin weights the block stays empty and counts as encoded.
    ok = encodeVertices(data.skinWeights.data(), data.skinWeights.size(), sizeof(SkinWeight), skinBlock)
        && ok;

    std::vector<uint8_t> indexBlock;
    if (!data.indices.empty()) {
        // Sets the encoder version for the library as a whole, not just for the next call.
        meshopt_encodeIndexVersion(1);
        // The buffer starts at the worst-case size and is then cut to what was written. Zero bytes
        // written means that encoding failed.
        indexBlock.resize(meshopt_encodeIndexBufferBound(data.indices.size(), data.vertices.size()));
        const size_t written = meshopt_encodeIndexBuffer(
            indexBlock.data(), indexBlock.size(), data.indices.data(), data.indices.size());
        indexBlock.resize(written);
        ok = ok && written != 0;
    }
    // One failed block is enough to abandon the layout, as the reader cannot mix encodings within
    // a file.
    if (!ok)
        return versionOneBytes(mesh);

    // Counts come from the optimised data and not from the mesh, whose vertices may be more
    // numerous.
    header.vertexCount = static_cast<uint32_t>(data.vertices.size());
    header.indexCount = static_cast<uint32_t>(data.indices.size());
    header.submeshCount = static_cast<uint32_t>(data.submeshes.size());
    header.skinWeightCount = static_cast<uint32_t>(data.skinWeights.size());
    header.nameLength = static_cast<uint32_t>(mesh.name.size());
    header.vertexBlockSize = static_cast<uint32_t>(vertexBlock.size());
    header.indexBlockSize = static_cast<uint32_t>(indexBlock.size());
    // Submeshes are stored raw at 12 bytes each. The reader insists on that product, so a change
    // to the size of Submesh would break the format.
    header.submeshBlockSize = static_cast<uint32_t>(12 * data.submeshes.size());
    header.skinWeightBlockSize = static_cast<uint32_t>(skinBlock.size());
    header.flags = (mesh.doubleSided ? kFlagDoubleSided : 0u)
        | (mesh.hasExplicitLightmapUVs ? kFlagExplicitLightmapUVs : 0u);
    std::memcpy(header.boundsMin, &mesh.bounds.min.x, sizeof header.boundsMin);
    std::memcpy(header.boundsMax, &mesh.bounds.max.x, sizeof header.boundsMax);

    std::vector<uint8_t> out;
    out.reserve(kHeaderSize + mesh.name.size() + vertexBlock.size() + indexBlock.size()
        + header.submeshBlockSize + skinBlock.size());
    // The order of the blocks is fixed, as their offsets are not stored: the reader finds each
    // block by adding up the sizes before it.
    append(out, &header, kHeaderSize);
    append(out, mesh.name.data(), mesh.name.size());
    append(out, vertexBlock.data(), vertexBlock.size());
    append(out, indexBlock.data(), indexBlock.size());
    for (const Submesh& sub : data.submeshes)
        append(out, &sub, sizeof(Submesh));
    append(out, skinBlock.data(), skinBlock.size());
    return out;
}

bool SaveCookedMeshBinary(const std::filesystem::path& file, const Mesh& mesh, bool fullPrecision)
{
    const std::vector<uint8_t> bytes = SerializeCookedMeshBinary(mesh, fullPrecision);
    if (bytes.empty() || file.empty())
        return false;
    // The error of creating the directory is not looked at here; the write below gives the result
    // that counts.
    std::error_code ec;
    if (file.has_parent_path())
        std::filesystem::create_directories(file.parent_path(), ec);

    // The counter keeps two saves apart that fall on the same clock tick. The temporary name
    // extends the target's own path, so the rename stays within one directory.
    static std::atomic<uint64_t> s_sequence {0};
    const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
    AtomicFile::Options options;
    options.temporary = file;
    options.temporary += ".saving-" + std::to_string(ticks) + "-" + std::to_string(s_sequence.fetch_add(1));
    // Flushed before the rename: after a crash the scene must not name a
    // mesh file that is empty or short.
    options.syncFile = true;
    options.mode = 0666;
    // A full disk can still show up only as a short file after close.
    options.beforeRename = [&] {
        std::error_code sizeError;
        const auto size = std::filesystem::file_size(options.temporary, sizeError);
        return !sizeError && size == bytes.size();
    };
    const bool written = AtomicFile::write(file, bytes, options, nullptr);
    if (!written)
        Log::error("CookedMesh", "Could not write cooked mesh file: " + file.string());
    return written;
}

std::shared_ptr<Mesh> DeserializeCookedMeshBinary(const std::vector<uint8_t>& bytes, std::string* error)
{
    // A cut file that begins as one is short, not something else.
    if (!bytes.empty() && std::memcmp(bytes.data(), "SMSH", std::min<size_t>(bytes.size(), 4)) != 0)
        return failMeshRead(error, "not an SMSH file");
    // Comes after the tag test, so a short file with a different beginning is reported as foreign
    // and not as cut off.
    if (bytes.size() < 12)
        return failMeshRead(
            error, "file of " + std::to_string(bytes.size()) + " bytes is shorter than its 12-byte header");
    uint32_t version;
    std::memcpy(&version, bytes.data() + 4, 4);

    if (version == 1) {
        uint32_t length;
        std::memcpy(&length, bytes.data() + 8, 4);
        // Widened to 64 bits, since a length near the 32-bit maximum plus 12 would wrap to a small
        // number.
        if (uint64_t(length) + 12 > bytes.size())
            return failMeshRead(
                error, "payload length " + std::to_string(length) + " runs past the end of the file");
        // Runs ahead of the parse below, which builds the whole document in memory.
        const VersionOneCounts counts = versionOneCounts(bytes.data() + 12, length);
        if (counts.tooDeep)
            return failMeshRead(error, versionOneDepthText());
        if (counts.vertices > kMaxCookedMeshVertices)
            return failMeshRead(error, "vertex count " + std::to_string(counts.vertices) + " is above the limit of "
                    + std::to_string(kMaxCookedMeshVertices) + " vertices a cooked mesh file may hold");
        // A record without an indices array counts 0 here as well, so the tighter limit applies to
        // it.
        if (counts.indices == 0 && counts.vertices > kMaxCookedMeshIndexlessVertices)
            return failMeshRead(error, indexlessLimitText(counts.vertices));
        JsonDocument::Parsed parsed = JsonDocument::parseMessagePack(std::span(bytes.data() + 12, length));
        if (parsed.problem == JsonDocument::Problem::TooDeep)
            return failMeshRead(error, versionOneDepthText());
        if (parsed.problem == JsonDocument::Problem::OutOfMemory || parsed.problem == JsonDocument::Problem::TooLarge)
            return failMeshRead(error, "mesh record: " + parsed.message);
        const nlohmann::json record = std::move(parsed.document);
        if (!record.is_object())
            return failMeshRead(error, "payload is not a mesh record");
        std::shared_ptr<Mesh> mesh;
        // Members of the wrong type raise exceptions while the mesh is built; they are turned into
        // an error text, so a bad record does not throw at the caller.
        try {
            mesh = DeserializeMeshData(record);
        } catch (const std::exception& e) {
            return failMeshRead(error, std::string("mesh record: ") + e.what());
        }
        if (!mesh)
            return failMeshRead(error, "payload lacks vertices or indices");
        // Asked again of the finished mesh, because the scan knew only the lengths of the record's
        // arrays.
        if (mesh->indices.empty() && mesh->vertices.size() > kMaxCookedMeshIndexlessVertices)
            return failMeshRead(error, indexlessLimitText(mesh->vertices.size()));
        std::string problem;
        if (!mesh->validate(&problem))
            return failMeshRead(error, problem);
        return mesh;
    }

    // The later versions need the full header, which is longer than the twelve bytes ensured so
    // far.
    if (bytes.size() < kHeaderSize)
        return failMeshRead(error, "file shorter than its 72-byte header");
    if (version < 2 || version > 5)
        return failMeshRead(error, "unsupported version " + std::to_string(version));
    CookedMeshHeader h;
    std::memcpy(&h, bytes.data(), kHeaderSize);
    if (h.vertexCount > kMaxCookedMeshVertices)
        return failMeshRead(error, "vertex count " + std::to_string(h.vertexCount) + " is above the limit of "
                + std::to_string(kMaxCookedMeshVertices) + " vertices a cooked mesh file may hold");
    if (h.indexCount == 0 && h.vertexCount > kMaxCookedMeshIndexlessVertices)
        return failMeshRead(error, indexlessLimitText(h.vertexCount));
    // Versions 2 and 3 are exempt because the field is no bit set there: readBlocks takes any
    // non-zero value as double-sided.
    if (version >= 4 && h.flags >= 4)
        return failMeshRead(error, "unknown flag bits " + std::to_string(h.flags));
    if (uint64_t(h.submeshBlockSize) != uint64_t(h.submeshCount) * 12)
        return failMeshRead(error, "submesh block size does not match the submesh count");
    // Summed in 64 bits, because five sizes of 32 bits can together pass that range and wrap to a
    // small total. Bytes after the last block are tolerated.
    const uint64_t total = kHeaderSize + uint64_t(h.nameLength) + h.vertexBlockSize + h.indexBlockSize
        + h.submeshBlockSize + h.skinWeightBlockSize;
    if (total > bytes.size())
        return failMeshRead(error, "blocks run past the end of the file");

    const bool quantized = version == 3 || version == 5;
    const size_t vertexSize = quantized ? sizeof(QuantizedVertex) : sizeof(Vertex);
    const uint8_t* vertexBlock = bytes.data() + kHeaderSize + h.nameLength;
    // Valid to form only after the total was held against the file size above.
    const uint8_t* skinBlock = vertexBlock + h.vertexBlockSize + h.indexBlockSize + h.submeshBlockSize;
    // The index codec spends at least one code byte per triangle.
    if (h.indexCount % 3 != 0 || uint64_t(h.indexCount) / 3 > h.indexBlockSize)
        return failMeshRead(error, "index count " + std::to_string(h.indexCount) + " does not fit its block");
    // The writer drops every vertex no index uses, so the indices bound the
    // vertices; only a mesh without indices keeps them as they came.
    if (h.indexCount > 0 && h.vertexCount > h.indexCount)
        return failMeshRead(error, "vertex count " + std::to_string(h.vertexCount) + " is above the index count "
                + std::to_string(h.indexCount));
    // Bound every count by what its block could possibly hold before allocating.
    if (h.vertexCount > 0 && walkFirst(h.vertexCount, vertexSize, h.vertexBlockSize))
        if (std::string e = VertexCodec::check(vertexBlock, h.vertexBlockSize, vertexSize, h.vertexCount);
            !e.empty())
            return failMeshRead(error, e);
    if (h.skinWeightCount > 0 && walkFirst(h.skinWeightCount, sizeof(SkinWeight), h.skinWeightBlockSize))
        if (std::string e
            = VertexCodec::check(skinBlock, h.skinWeightBlockSize, sizeof(SkinWeight), h.skinWeightCount);
            !e.empty())
            return failMeshRead(error, "skin weight " + e);
    // Sizes that pass the checks can still be more than the machine has, so a failed allocation is
    // reported like other read errors.
    try {
        return readBlocks(bytes, h, version, error);
    } catch (const std::bad_alloc&) {
        return failMeshRead(error, "out of memory for " + std::to_string(h.vertexCount) + " vertices and "
                + std::to_string(h.indexCount) + " indices");
    }
}

namespace {

// Expects the caller to have shown that the blocks lie within the bytes; the cursor moves on by
// the header's sizes without testing them again.
std::shared_ptr<Mesh> readBlocks(
    const std::vector<uint8_t>& bytes, const CookedMeshHeader& h, uint32_t version, std::string* error)
{
    const bool quantized = version == 3 || version == 5;
    const size_t vertexSize = quantized ? sizeof(QuantizedVertex) : sizeof(Vertex);

    const uint8_t* cursor = bytes.data() + kHeaderSize;
    std::string name(reinterpret_cast<const char*>(cursor), h.nameLength);
    cursor += h.nameLength;

    auto decodeStream = [&](void* out, size_t count, size_t size, const uint8_t* block, uint32_t blockSize,
                            const char* what) -> std::string {
        // Returns before the first byte of the block is read, since an empty stream may have an
        // empty block.
        if (count == 0)
            return {};
        // Version 0 blocks (files cooked before version 1) still go through
        // Debian's meshoptimizer; its decoder and ours are about as fast.
        if (block[0] == VertexCodec::kHeader) {
            if (meshopt_decodeVertexBuffer(out, count, size, block, blockSize) != 0)
                return what + std::string("vertex block of codec version 0 does not decode");
            return {};
        }
        if (std::string e = VertexCodec::decode(out, count, size, block, blockSize); !e.empty())
            return what + e;
        return {};
    };

    // Indices first (at most twelve bytes a byte of their block): the vertex
    // count must not name more vertices than they use.
    const uint8_t* vertexBlock = cursor;
    // Steps over the vertex block to reach the indices; its start is kept for decoding later.
    cursor += h.vertexBlockSize;
    std::vector<uint32_t> indices(h.indexCount);
    uint64_t named = h.vertexCount; // a mesh without indices keeps every vertex
    if (h.indexCount > 0) {
        if (h.indexBlockSize == 0)
            return failMeshRead(error, "index block is empty");
        if (meshopt_decodeIndexBuffer(indices.data(), indices.size(), 4, cursor, h.indexBlockSize) != 0)
            return failMeshRead(error, "index block does not decode");
        // The highest index plus one: indices 0, 1, 2, 2, 1, 3 name 4 vertices, so a header that
        // claims 10 is refused.
        named = uint64_t(*std::max_element(indices.begin(), indices.end())) + 1;
    }
    cursor += h.indexBlockSize;
    const auto pastNamed = [&] {
        return failMeshRead(error, "vertex count " + std::to_string(h.vertexCount) + " is above the "
                + std::to_string(named) + " vertices its indices use");
    };
    // Before the allocation when the block was walked for it; otherwise after
    // the decode, so that a block that does not fit its count says so.
    const bool walked = walkFirst(h.vertexCount, vertexSize, h.vertexBlockSize);
    if (walked && h.vertexCount > named)
        return pastNamed();

    std::vector<Vertex> vertices(h.vertexCount);
    if (quantized) {
        // One copy of the vertices: the packed ones are decoded into the end
        // of the array and expanded front to back. Vertex i ends at byte
        // 80 (i + 1), never past packed vertex i + 1, which starts at
        // 44 n + 36 (i + 1).
        auto* base = reinterpret_cast<uint8_t*>(vertices.data());
        // Packed vertices fill the last 36 bytes per vertex of the array. With two vertices, the
        // array has 160 bytes and the packed data begins at byte 88.
        const size_t packedAt = vertices.size() * (sizeof(Vertex) - sizeof(QuantizedVertex));
        if (std::string e
            = decodeStream(base + packedAt, vertices.size(), vertexSize, vertexBlock, h.vertexBlockSize, "");
            !e.empty())
            return failMeshRead(error, e);
        // Must run upwards. With two vertices, expanding the second one first would write bytes 80
        // to 160 and destroy the packed first one at byte 88.
        for (size_t i = 0; i < vertices.size(); ++i) {
            // Copied out before the write, because the last vertex is expanded over its own packed
            // bytes.
            QuantizedVertex q;
            std::memcpy(&q, base + packedAt + i * sizeof(QuantizedVertex), sizeof q);
            vertices[i] = dequantize(q, h.boundsMin, h.boundsMax);
        }
    } else {
        if (std::string e
            = decodeStream(vertices.data(), vertices.size(), vertexSize, vertexBlock, h.vertexBlockSize, "");
            !e.empty())
            return failMeshRead(error, e);
    }
    if (h.vertexCount > named)
        return pastNamed();
    // Weights run parallel to the vertices, one for each, or are absent. Checked before memory is
    // taken for them.
    if (h.skinWeightCount > 0 && h.skinWeightCount != h.vertexCount)
        return failMeshRead(error, "skin weight count " + std::to_string(h.skinWeightCount)
                + " is not the vertex count " + std::to_string(h.vertexCount));

    // The cursor now stands behind the index block. The byte count equals 12 times the submesh
    // count, as the caller has checked.
    std::vector<Submesh> submeshes(h.submeshCount);
    if (h.submeshCount > 0)
        std::memcpy(submeshes.data(), cursor, h.submeshBlockSize);
    cursor += h.submeshBlockSize;

    std::vector<SkinWeight> skinWeights(h.skinWeightCount);
    if (std::string e = decodeStream(skinWeights.data(), skinWeights.size(), sizeof(SkinWeight), cursor,
            h.skinWeightBlockSize, "skin weight ");
        !e.empty())
        return failMeshRead(error, e);

    auto mesh = std::make_shared<Mesh>();
    // The bit has this meaning from version 4 on, so older files read as false.
    mesh->hasExplicitLightmapUVs = version >= 4 && (h.flags & kFlagExplicitLightmapUVs) != 0;
    mesh->setVertices(std::move(vertices));
    mesh->setIndices(std::move(indices));
    if (!submeshes.empty())
        mesh->setSubmeshes(std::move(submeshes));
    if (!skinWeights.empty())
        mesh->setSkinWeights(std::move(skinWeights));
    mesh->setName(name);
    // In files before version 4 the whole field is one yes-or-no value, so a 2 there means
    // double-sided and not the lightmap bit.
    mesh->doubleSided = version >= 4 ? (h.flags & kFlagDoubleSided) != 0 : h.flags != 0;

    // Last, because it judges the finished mesh; decoding shows that the blocks are well formed,
    // not that their contents agree.
    std::string problem;
    if (!mesh->validate(&problem))
        return failMeshRead(error, problem);
    return mesh;
}

} // namespace

} // namespace Solvarin
