/*
 * Cuts a large mesh's index list at every submesh and range boundary, simplifies each segment on
 * its own and joins the results into one shorter list. The sorted cut positions and a parallel
 * table of their new offsets carry the mapping, so the submeshes and the caller's ranges are
 * translated by looking up their two ends. Segments that are too short or simplify badly are
 * copied as they are, so a single poor segment does not stop the rest. A failed check on the input
 * returns the empty result before any simplification starts.
 */
#include "Rendering/Lightmaps/StaticRenderMeshReduction.h"

#include "Rendering/Meshes/Mesh.h"
#include "Rendering/Meshes/MeshSimplifier.h"


#include <algorithm>
#include <cmath>

namespace Solvarin {
namespace {

constexpr size_t kMinIndexCount = 60000;
// Segments shorter than this, 64 triangles, are copied without calling the simplifier.
constexpr size_t kMinRangeIndexCount = 192;
constexpr float kNoReductionRatio = 0.999f;
// Per vertex: normal x, y, z, uv0 u, v, uv1 u, v.
constexpr size_t kReductionAttributeFloats = 7;
// Matched by position with the order in which reductionAttributes writes its floats, so the two
// must change together.
constexpr float kReductionAttributeWeights[kReductionAttributeFloats] = {0.35f, 0.35f, 0.35f, 0.5f, 0.5f, 0.8f, 0.8f};

std::vector<float> reductionAttributes(const std::vector<Vertex>& vertices)
{
    std::vector<float> attributes;
    attributes.reserve(vertices.size() * kReductionAttributeFloats);
    for (const Vertex& v : vertices)
        attributes.insert(attributes.end(), {v.normal.x, v.normal.y, v.normal.z, v.uv0.x, v.uv0.y, v.uv1.x, v.uv1.y});
    return attributes;
}

// Simplifies one range; false when the simplifier's output is not acceptable
// and the range must be copied unchanged.
bool simplifyRange(const Mesh& mesh, const std::vector<float>& attributes, const uint32_t* indices, size_t count,
    float ratio, float maxError, std::vector<uint32_t>& out)
{
    // Rounds down to whole triangles: ratio 0.333 of 600 indices gives 199.8, then 199, then 66
    // triangles, so a target of 198. The next line keeps at least one triangle.
    size_t target = 3 * static_cast<size_t>(std::floor(std::floor(ratio * static_cast<float>(count)) / 3.0f));
    target = std::max<size_t>(target, 3);

    MeshSimplifyRequest request = MeshSimplifyRequest::forVertices(mesh.vertices, indices, count, attributes,
        kReductionAttributeWeights, kReductionAttributeFloats);
    request.targetIndexCount = target;
    request.targetError = maxError;
    // Neighbouring segments are simplified separately, so their open edges must stay put or gaps
    // would appear where they meet.
    request.lockBorder = true;
    const MeshSimplifyResult reduced = MeshSimplifier::simplifyWithAttributes(request);
    const size_t written = reduced.indices.size();
    // Rejects output that is empty, saves nothing or has a partial triangle. The negated
    // comparison also turns down a NaN error. Nothing has been appended to out yet, so the caller
    // can still copy the segment.
    if (written < 3 || written >= count || written % 3 != 0 || !(reduced.error <= maxError))
        return false;
    out.insert(out.end(), reduced.indices.begin(), reduced.indices.end());
    return true;
}

} // namespace

MeshReductionResult ReduceStaticMesh(const std::shared_ptr<Mesh>& mesh,
    const std::vector<std::pair<uint32_t, uint32_t>>& ranges, float triangleRatio, float maxError)
{
    MeshReductionResult result;
    // Written as a negated less-than so that a NaN ratio leaves here too; std::clamp below would
    // let it through.
    if (!mesh || !(triangleRatio < kNoReductionRatio) || mesh->hasSkinWeights || !mesh->skinWeights.empty()
        || mesh->vertices.empty())
        return result;
    const std::vector<uint32_t>& indices = mesh->indices;
    const size_t indexCount = indices.size();
    if (indexCount < kMinIndexCount || indexCount % 3 != 0)
        return result;
    if (!std::isfinite(maxError))
        return result;
    // The simplifier reads positions through the indices unchecked.
    const size_t vertexCount = mesh->vertices.size();
    if (std::any_of(indices.begin(), indices.end(), [&](uint32_t i) { return i >= vertexCount; }))
        return result;

    triangleRatio = std::clamp(triangleRatio, 0.05f, 1.0f);
    maxError = std::clamp(maxError, 0.0001f, 0.01f);

    // Starting with both ends of the list means indices that belong to no submesh or range still
    // fall into a segment and are kept.
    std::vector<uint64_t> bounds {0, indexCount};
    // The parameters are 64-bit so that adding two 32-bit values cannot wrap past the bounds
    // check.
    auto addRange = [&](uint64_t start, uint64_t count) {
        if (start % 3 != 0 || count % 3 != 0 || start + count > indexCount)
            return false;
        bounds.push_back(start);
        bounds.push_back(start + count);
        return true;
    };
    for (const Submesh& s : mesh->submeshes)
        if (!addRange(s.indexStart, s.indexCount))
            return result;
    for (const auto& [start, count] : ranges)
        if (!addRange(start, count))
            return result;
    // Overlapping ranges cut each other: (0, 600) and (300, 600) give the cuts 0, 300, 600 and
    // 900. Duplicates, such as both ends of an empty range, collapse into one, and the lookup in
    // offsetOf needs the sorted order.
    std::sort(bounds.begin(), bounds.end());
    bounds.erase(std::unique(bounds.begin(), bounds.end()), bounds.end());

    const std::vector<float> attributes = reductionAttributes(mesh->vertices);
    // newOffsets[k] is where bounds[k] lands in the reduced index list.
    std::vector<uint64_t> newOffsets(bounds.size());
    std::vector<uint32_t> out;
    out.reserve(indexCount);
    for (size_t k = 0; k + 1 < bounds.size(); ++k) {
        newOffsets[k] = out.size();
        const uint32_t* begin = indices.data() + bounds[k];
        const size_t count = static_cast<size_t>(bounds[k + 1] - bounds[k]);
        if (count >= kMinRangeIndexCount && simplifyRange(*mesh, attributes, begin, count, triangleRatio, maxError, out))
            continue;
        out.insert(out.end(), begin, begin + count);
    }
    // The last cut is the old index count, which the loop never reaches as a start; it maps to the
    // end of the new list.
    newOffsets.back() = out.size();
    if (out.size() >= indexCount)
        return result;

    auto offsetOf = [&](uint64_t boundary) {
        // Finds an exact match, since addRange stored both ends of each submesh and range. If
        // 0-300 shrank to 150 indices and 300-900 to 240, the range (300, 600) becomes start 150,
        // end 390, count 240.
        const auto it = std::lower_bound(bounds.begin(), bounds.end(), boundary);
        return static_cast<uint32_t>(newOffsets[static_cast<size_t>(it - bounds.begin())]);
    };
    auto remap = [&](uint64_t start, uint64_t count) {
        const uint32_t newStart = offsetOf(start);
        return std::pair<uint32_t, uint32_t>(newStart, offsetOf(start + count) - newStart);
    };

    std::vector<Submesh> submeshes;
    submeshes.reserve(mesh->submeshes.size());
    for (const Submesh& s : mesh->submeshes) {
        const auto [start, count] = remap(s.indexStart, s.indexCount);
        submeshes.push_back(Submesh {start, count, s.materialIndex});
    }
    result.ranges.reserve(ranges.size());
    for (const auto& [start, count] : ranges)
        result.ranges.push_back(remap(start, count));

    auto reduced = std::make_shared<Mesh>();
    reduced->setName(mesh->name + "_RenderReduced");
    // Flags first: setVertices would otherwise refill zero lightmap UVs from uv0.
    reduced->doubleSided = mesh->doubleSided;
    reduced->hasExplicitLightmapUVs = mesh->hasExplicitLightmapUVs;
    reduced->setVertices(mesh->vertices);
    reduced->setIndices(std::move(out));
    reduced->setSubmeshes(std::move(submeshes));
    result.mesh = std::move(reduced);
    return result;
}

} // namespace Solvarin
