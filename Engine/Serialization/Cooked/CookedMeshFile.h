#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace Solvarin {

class Mesh;

/// Most vertices one cooked mesh file may hold (2^24). The format sets no
/// bound, and a file without indices would otherwise cost 80 bytes a vertex
/// for a few bits of its own; the model importer's 4 GiB limit lets at most
/// this many vertices through (256 bytes each), the primitive factories make
/// about 1 million. The writer refuses more, the reader refuses more before
/// it allocates anything.
constexpr uint32_t kMaxCookedMeshVertices = uint32_t(1) << 24;

/// Most vertices a cooked mesh file without indices may hold (262,144). Nothing draws a mesh
/// without indices, and the colliders, the only other users of its vertices, take at most this
/// many; the limit above would let 674 KB of control bytes decode to 1.3 GB that nothing uses. The
/// reader refuses more from the header, before the vertex block is decoded; the writer does not
/// write more. Meshes with indices keep `kMaxCookedMeshVertices`.
constexpr uint32_t kMaxCookedMeshIndexlessVertices = 262144;

/// Fixed start of an SMSH file of versions 2 to 5, little-endian, 72 bytes.
/// Version 1 files share only the magic and version.
struct CookedMeshHeader {
    char magic[4] = {'S', 'M', 'S', 'H'};
    uint32_t version = 5;
    uint32_t vertexCount = 0;
    uint32_t indexCount = 0;
    uint32_t submeshCount = 0;
    uint32_t skinWeightCount = 0;
    uint32_t nameLength = 0;
    uint32_t vertexBlockSize = 0;
    uint32_t indexBlockSize = 0;
    uint32_t submeshBlockSize = 0;
    uint32_t skinWeightBlockSize = 0;
    /// Versions 4 and 5: bit 0 double-sided, bit 1 explicit lightmap UVs.
    /// Versions 2 and 3: non-zero means double-sided.
    uint32_t flags = 0;
    float boundsMin[3] = {0.0f, 0.0f, 0.0f};
    float boundsMax[3] = {0.0f, 0.0f, 0.0f};
};
static_assert(sizeof(CookedMeshHeader) == 72, "the cooked mesh header is 72 bytes on disk");

/// Reduced vertex of versions 3 and 5: positions normalised within the
/// header bounds, directions as signed 16-bit, UVs as halves, 8-bit colour.
struct QuantizedVertex {
    uint16_t position[3];
    int16_t normal[3];
    uint16_t uv0[2];
    uint16_t uv1[2];
    int16_t tangent[3];
    int16_t bitangent[3];
    uint8_t color[4];
};
static_assert(sizeof(QuantizedVertex) == 36, "the quantised vertex is 36 bytes on disk");
static_assert(offsetof(QuantizedVertex, normal) == 6 && offsetof(QuantizedVertex, uv0) == 12
    && offsetof(QuantizedVertex, uv1) == 16 && offsetof(QuantizedVertex, tangent) == 20
    && offsetof(QuantizedVertex, bitangent) == 26 && offsetof(QuantizedVertex, color) == 32);

/// Bytes of a cooked mesh file: version 5 (quantised) or, with fullPrecision,
/// version 4 (80-byte vertices); version 1 when an encoder fails. Index ranges
/// are optimised, duplicate and unused vertices removed and the rest put in
/// first-use order; vertices and skin weights are encoded with vertex codec
/// version 1. Empty when the mesh is invalid or holds more than
/// `kMaxCookedMeshVertices` vertices, or more than `kMaxCookedMeshIndexlessVertices`
/// without indices (message on standard error).
std::vector<uint8_t> SerializeCookedMeshBinary(const Mesh& mesh, bool fullPrecision);

/// Writes the cooked mesh file atomically (temporary file beside it, flushed
/// and checked, then renamed). False with a message on standard error when
/// nothing or not everything could be written; the target is then untouched.
bool SaveCookedMeshBinary(const std::filesystem::path& file, const Mesh& mesh, bool fullPrecision);

/// Reads an SMSH file of versions 1 to 5, its vertex blocks of vertex codec
/// version 0 or 1. The vertex count is checked against
/// `kMaxCookedMeshVertices` (`kMaxCookedMeshIndexlessVertices` without indices) and every count against the file size (and its
/// block) before anything is allocated; packed vertices are expanded in the
/// array they end in, so a read holds one copy of them. The decoded indices and
/// submeshes against the vertex count. Null for a file that is not valid;
/// the reason goes to `error` when given (the function logs nothing).
std::shared_ptr<Mesh> DeserializeCookedMeshBinary(
    const std::vector<uint8_t>& bytes, std::string* error = nullptr);

} // namespace Solvarin
