/*
 * Cuts a skinned mesh at one bone and builds the caps that close the wound. The path starts in
 * split, which welds vertices by position, sends each valid triangle to the live or detached list
 * and records which side uses each edge. boundaryLoops turns the edges used by both sides into
 * closed outlines, and buildSurface makes a layered cap from one outline given as position
 * indices. Apart from that path, tissueMaps computes the cut material's images from periodic
 * noise. Nothing is kept between calls, and ordered containers and sorted neighbour lists keep the
 * loop order repeatable.
 */
#include "Gameplay/Damage/Dismemberment.h"

#include "Animation/Skeleton.h"
#include "Gameplay/Shared/GameplayMath.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <unordered_set>
#include <utility>

namespace Solvarin::Dismemberment {

namespace {


// One concentric ring of the cap. `scale` is the share of the outline's size that is left and also
// the blend factor for skin weights; `depth` is in units of the loop's mean radius along the
// normal, so negative values sink into the body.
struct Ring {
    float scale;
    float depth;
    Math::Vector4 color;
};

// Ordered from the rim inward, because neighbouring entries are stitched together. Ring 0 must
// keep scale 1 and depth 0 to match the cut edge. The count of seven is also written out in the
// loops, reserves and index arithmetic of buildSurface, so it cannot change here alone.
constexpr Ring kRings[7] = {
    {1.0f, 0.0f, {0.055f, 0.013f, 0.012f, 1.0f}},
    {0.94f, -0.04f, {0.24f, 0.085f, 0.065f, 1.0f}},
    {0.8f, -0.18f, {0.115f, 0.009f, 0.013f, 1.0f}},
    {0.52f, -0.21f, {0.18f, 0.02f, 0.025f, 1.0f}},
    {0.24f, -0.15f, {0.095f, 0.016f, 0.018f, 1.0f}},
    {0.16f, -0.075f, {0.56f, 0.43f, 0.28f, 1.0f}},
    {0.075f, -0.1f, {0.24f, 0.085f, 0.055f, 1.0f}},
};
constexpr Math::Vector4 kCentreColor {0.085f, 0.014f, 0.011f, 1.0f};

/// The four heaviest (joint, weight) pairs, heaviest first; missing entries joint 0, weight 0.
std::array<std::pair<uint32_t, float>, 4> heaviestFour(std::vector<std::pair<uint32_t, float>>& pairs)
{
    // A stable sort lets equal weights keep their insertion order, so the same input picks the
    // same four joints.
    std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    std::array<std::pair<uint32_t, float>, 4> out {};
    for (size_t i = 0; i < 4 && i < pairs.size(); ++i)
        out[i] = pairs[i];
    return out;
}

// Adds to the joint's existing entry so that a joint appears once in the list; otherwise its split
// shares could lose out in heaviestFour.
void accumulate(std::vector<std::pair<uint32_t, float>>& pairs, uint32_t joint, float weight)
{
    for (auto& pair : pairs) {
        if (pair.first == joint) {
            pair.second += weight;
            return;
        }
    }
    pairs.emplace_back(joint, weight);
}

uint32_t latticeHash(int x, int y)
{
    // Unsigned arithmetic makes the overflow wrap in a defined way, also for negative coordinates.
    const uint32_t s = 17u + static_cast<uint32_t>(x) * 0x9E3779B9u + static_cast<uint32_t>(y) * 0x85EBCA6Bu;
    const uint32_t t = (s ^ (s >> 16)) * 0x7FEB352Du;
    // Sixteen bits are kept, which a float holds exactly; hashValue then maps 0 to 65535 onto 0 to
    // 1 with both ends included.
    return (t ^ (t >> 15)) & 0xFFFFu;
}

float hashValue(int x, int y) { return static_cast<float>(latticeHash(x, y)) / 65535.0f; }

// The % operator keeps the sign of the dividend, so -1 with period 6 gives -1 and is lifted to 5.
// tissueMaps needs this when it samples just left of u = 0.
int wrap(int value, int period)
{
    const int r = value % period;
    return r < 0 ? r + period : r;
}

// The slope is zero at 0 and 1, so neighbouring noise cells join without a crease.
float smooth(float t) { return t * t * (3.0f - 2.0f * t); }

float mix(float p, float q, float w) { return p * (1.0f - w) + q * w; }

// Value noise: hashes the four corners of the cell around the point and blends them with smoothed
// fractions. Corner indices wrap at the cell counts, which gives period 1 in u and v; both counts
// must be positive.
float noise(float u, float v, int cellsX, int cellsY)
{
    const float fx = u * static_cast<float>(cellsX);
    const float fy = v * static_cast<float>(cellsY);
    const float floorX = std::floor(fx);
    const float floorY = std::floor(fy);
    // The fraction comes from the unwrapped floor, so it stays within 0 to 1 for negative
    // coordinates too.
    const float tx = smooth(fx - floorX);
    const float ty = smooth(fy - floorY);
    const int x0 = wrap(static_cast<int>(floorX), cellsX);
    const int y0 = wrap(static_cast<int>(floorY), cellsY);
    const int x1 = (x0 + 1) % cellsX;
    const int y1 = (y0 + 1) % cellsY;
    return mix(mix(hashValue(x0, y0), hashValue(x1, y0), tx), mix(hashValue(x0, y1), hashValue(x1, y1), tx), ty);
}

uint8_t toByte(float x)
{
    // Written as a negated test so that NaN also ends as 0 instead of reaching the integer
    // conversion.
    if (!(x >= 0.0f))
        return 0;
    // Rounds to the nearest step: 0.5 becomes 127.5 + 0.5, so 128.
    return static_cast<uint8_t>(std::floor(std::min(x, 1.0f) * 255.0f + 0.5f));
}

/// Plane projection of `d` perpendicular to unit `n`.
Math::Vector3 inPlane(const Math::Vector3& d, const Math::Vector3& n) { return d - n * d.dot(n); }

} // namespace

float tissueHeight(float u, float v)
{
    // Shifts u by at most 0.0375 either way to break up the regular grid. The shift itself has
    // period 1, so the result still tiles.
    const float warped = u + (noise(u, v, 6, 6) - 0.5f) * 0.075f;
    // The three noise weights add up to 0.8, which with the base of 0.2 gives the range 0.2 to
    // 1.0.
    return 0.2f + 0.38f * noise(warped, v, 18, 11) + 0.24f * noise(warped, v, 61, 23) + 0.18f * noise(u, v, 91, 73);
}

float fibreStrength(float u, float v)
{
    // Noise up to 0.55 gives no fibre. At noise 1 the value is 0.45 × 2.2 = 0.99, and cubing it
    // leaves about 0.97, while middling values drop close to zero.
    const float f = (noise(u, v, 29, 21) - 0.55f) * 2.2f;
    return f < 0.0f ? 0.0f : std::pow(std::min(f, 1.0f), 3.0f);
}

uint64_t edgeKey(uint32_t a, uint32_t b)
{
    // Sorting the ends makes the key independent of walking direction: (7, 3) and (3, 7) both give
    // 3 in the high word and 7 in the low one.
    return (static_cast<uint64_t>(std::min(a, b)) << 32) | std::max(a, b);
}

int64_t quantize(float coordinate)
{
    return std::llround(static_cast<double>(coordinate) * 100000.0);
}

// Walks up from each influencing joint until it meets the severed bone or leaves the skeleton.
// split applies the same rule through a table, so a change to either belongs in both. A negative
// `severedBone` matches nothing and gives 0.
float severedWeight(const SkinWeight& weight, const Skeleton& skeleton, int severedBone)
{
    const int64_t count = static_cast<int64_t>(skeleton.bones.size());
    float sum = 0.0f;
    for (int i = 0; i < 4; ++i) {
        const int64_t joint = static_cast<int32_t>(weight.joints[i]);
        // The negated comparison also drops NaN weights, which would otherwise spoil the sum.
        if (joint < 0 || joint >= count || !(weight.weights[i] > 0.0f))
            continue;
        // Bounded by the bone count, so a cyclic parent list cannot hold the walk.
        int64_t bone = joint;
        for (int64_t steps = 0; bone >= 0 && bone < count && steps <= count; ++steps) {
            if (bone == severedBone) {
                sum += weight.weights[i];
                break;
            }
            bone = skeleton.bones[static_cast<size_t>(bone)].parentIndex;
        }
    }
    // Not normalised: influences that do not add up to 1 give a sum on their own scale.
    return sum;
}

Split split(const Mesh& mesh, const Skeleton& skeleton, int severedBone)
{
    Split out;
    const size_t vertexCount = mesh.vertices.size();
    const size_t boneCount = skeleton.bones.size();

    // Whether each bone lies under the severed one, so a vertex costs no ancestor walk.
    std::vector<uint8_t> underSevered(boneCount, 0);
    // One upward walk per bone, with the same bound on steps against cyclic parents as in
    // severedWeight.
    for (size_t b = 0; b < boneCount; ++b) {
        int64_t bone = static_cast<int64_t>(b);
        for (size_t steps = 0; bone >= 0 && bone < static_cast<int64_t>(boneCount) && steps <= boneCount; ++steps) {
            if (bone == severedBone) {
                underSevered[b] = 1;
                break;
            }
            bone = skeleton.bones[static_cast<size_t>(bone)].parentIndex;
        }
    }

    // Vertices past the end of the skin weight list keep this 0 and so count towards the live
    // side.
    out.severedWeight.resize(vertexCount, 0.0f);
    out.weldId.resize(vertexCount, 0);
    std::map<std::array<int64_t, 3>, uint32_t> welds;
    for (size_t v = 0; v < vertexCount; ++v) {
        if (v < mesh.skinWeights.size()) {
            const SkinWeight& weight = mesh.skinWeights[v];
            float sum = 0.0f;
            for (int i = 0; i < 4; ++i) {
                const int64_t joint = static_cast<int32_t>(weight.joints[i]);
                if (joint >= 0 && joint < static_cast<int64_t>(boneCount) && weight.weights[i] > 0.0f
                    && underSevered[static_cast<size_t>(joint)])
                    sum += weight.weights[i];
            }
            out.severedWeight[v] = sum;
        }
        const Math::Vector3& p = mesh.vertices[v].position;
        // try_emplace leaves an existing entry alone, so the first vertex at a position names the
        // group: if vertices 4 and 9 coincide, both get id 4. An id is therefore itself a valid
        // vertex index.
        const auto inserted = welds.try_emplace({quantize(p.x), quantize(p.y), quantize(p.z)}, static_cast<uint32_t>(v));
        out.weldId[v] = inserted.first->second;
    }

    std::vector<Submesh> sources = mesh.submeshes;
    const size_t indexCount = mesh.indices.size();
    // A mesh without submeshes is treated as a single one over all indices with material 0.
    if (sources.empty())
        sources.push_back({0, static_cast<uint32_t>(std::min<size_t>(indexCount, UINT32_MAX)), 0});
    out.liveIndices.reserve(indexCount);
    out.detachedIndices.reserve(indexCount);
    // A closed triangle mesh has one and a half edges per triangle, which is half its index count.
    out.edgeUsage.reserve(indexCount / 2);
    for (const Submesh& source : sources) {
        const size_t liveBefore = out.liveIndices.size();
        const size_t detachedBefore = out.detachedIndices.size();
        // Widened before adding and cut to the index list, so a range reaching past the end is
        // shortened. The loop below also leaves out an incomplete last triangle.
        const size_t end = std::min<size_t>(static_cast<size_t>(source.indexStart) + source.indexCount, indexCount);
        for (size_t i = source.indexStart; i + 2 < end; i += 3) {
            const uint32_t tri[3] = {mesh.indices[i], mesh.indices[i + 1], mesh.indices[i + 2]};
            if (tri[0] >= vertexCount || tri[1] >= vertexCount || tri[2] >= vertexCount)
                continue;
            const float wa = out.severedWeight[tri[0]];
            const float wb = out.severedWeight[tri[1]];
            const float wc = out.severedWeight[tri[2]];
            const int heavy = (wa >= 0.55f) + (wb >= 0.55f) + (wc >= 0.55f);
            // Either test is enough. Weights 0.6, 0.6, 0 average only 0.4 but have two heavy
            // corners; weights 1, 0.5, 0.1 have one heavy corner but average 0.53. Both triangles
            // are detached.
            const bool detached = (wa + wb + wc) / 3.0f >= 0.52f || heavy >= 2;
            const uint8_t bit = detached ? 2 : 1;
            for (int e = 0; e < 3; ++e) {
                // Edges use weld ids, not mesh indices, so vertices duplicated along a texture or
                // normal seam still share one edge. Without this, seams would break the wound
                // outline.
                const uint32_t a = out.weldId[tri[e]];
                const uint32_t b = out.weldId[tri[(e + 1) % 3]];
                // Edges collapsed by welding are skipped. The bits are OR-ed together, so an edge
                // touched from both sides ends up as 3, the value boundaryLoops looks for.
                if (a != b)
                    out.edgeUsage[edgeKey(a, b)] |= bit;
            }
            std::vector<uint32_t>& list = detached ? out.detachedIndices : out.liveIndices;
            // The original indices are stored, which keeps each corner's own texture coordinates
            // and normal.
            list.insert(list.end(), tri, tri + 3);
        }
        // Ranges start at the position in the output list, not in the source, and a submesh that
        // gave this side nothing gets no entry.
        if (out.liveIndices.size() > liveBefore)
            out.liveSubmeshes.push_back({static_cast<uint32_t>(liveBefore),
                static_cast<uint32_t>(out.liveIndices.size() - liveBefore), source.materialIndex});
        if (out.detachedIndices.size() > detachedBefore)
            out.detachedSubmeshes.push_back({static_cast<uint32_t>(detachedBefore),
                static_cast<uint32_t>(out.detachedIndices.size() - detachedBefore), source.materialIndex});
    }
    return out;
}

// Repeatedly walks depth-first from the lowest vertex that still has an unused edge and takes the
// first cycle it meets. Each round removes at least one edge, which guarantees that it ends.
std::vector<std::vector<uint32_t>> boundaryLoops(const std::unordered_map<uint64_t, uint8_t>& edgeUsage)
{
    std::map<uint32_t, std::vector<uint32_t>> neighbours;
    std::unordered_set<uint64_t> remaining;
    for (const auto& [key, usage] : edgeUsage) {
        if (usage != 3)
            continue;
        const auto a = static_cast<uint32_t>(key >> 32);
        const auto b = static_cast<uint32_t>(key & 0xFFFFFFFFu);
        if (a == b)
            continue;
        neighbours[a].push_back(b);
        neighbours[b].push_back(a);
        remaining.insert(key);
    }
    // The lists were filled in hash order; sorting them makes the walk, and so the loops,
    // independent of it.
    for (auto& [id, list] : neighbours)
        std::sort(list.begin(), list.end());

    std::vector<std::vector<uint32_t>> loops;
    // Edges are only ever removed, so the smallest start candidate never moves back.
    auto cursor = neighbours.begin();
    struct Frame {
        uint32_t vertex;
        uint32_t previous;
        bool hasPrevious;
        size_t next;
        const std::vector<uint32_t>* around;
    };
    std::vector<Frame> stack;
    std::vector<uint32_t> path;
    std::unordered_map<uint32_t, size_t> onPath;
    std::unordered_set<uint32_t> visited;
    while (!remaining.empty()) {
        // Skips vertices whose edges are all used up.
        while (cursor != neighbours.end()
            && std::none_of(cursor->second.begin(), cursor->second.end(),
                [&](uint32_t n) { return remaining.count(edgeKey(cursor->first, n)) != 0; }))
            ++cursor;
        if (cursor == neighbours.end())
            break;

        // Depth-first walk from the start, on an explicit stack: a dense cut has long outlines.
        stack.clear();
        path.clear();
        onPath.clear();
        visited.clear();
        auto enter = [&](uint32_t v, uint32_t previous, bool hasPrevious) {
            visited.insert(v);
            onPath[v] = path.size();
            path.push_back(v);
            // Pointers to the neighbour lists stay valid because a std::map does not move its
            // values, and `v` is already a key here.
            stack.push_back({v, previous, hasPrevious, 0, &neighbours[v]});
        };
        enter(cursor->first, 0, false);
        std::vector<uint32_t> found;
        while (!stack.empty() && found.empty()) {
            Frame& frame = stack.back();
            if (frame.next >= frame.around->size()) {
                // A dead end leaves the path but stays in `visited`, so a walk enters each vertex
                // at most once.
                onPath.erase(frame.vertex);
                path.pop_back();
                stack.pop_back();
                continue;
            }
            const uint32_t v = frame.vertex;
            // Vertex and neighbour are copied and `next` is advanced before `enter` runs, since
            // its push may move the stack and leave `frame` dangling.
            const uint32_t n = (*frame.around)[frame.next++];
            // Going straight back over the edge just walked is not a cycle.
            if (frame.hasPrevious && n == frame.previous)
                continue;
            if (!remaining.count(edgeKey(v, n)))
                continue;
            if (const auto at = onPath.find(n); at != onPath.end()) {
                // Only the part of the path from the repeated vertex on forms the loop. With path
                // 3, 8, 12, 9 and neighbour 8, the position is 1 and 4 - 1 = 3 vertices remain: 8,
                // 12, 9. The lead-in edge 3–8 stays for a later walk.
                if (path.size() - at->second > 2)
                    found.assign(path.begin() + static_cast<std::ptrdiff_t>(at->second), path.end());
                continue;
            }
            if (visited.count(n))
                continue;
            enter(n, v, true);
        }
        if (!found.empty()) {
            // Includes the closing edge from the last vertex to the first.
            for (size_t i = 0; i < found.size(); ++i)
                remaining.erase(edgeKey(found[i], found[(i + 1) % found.size()]));
            loops.push_back(std::move(found));
        } else {
            // The walk exhausted everything reachable without a cycle, so all those edges are
            // dropped; keeping them would start the same walk again.
            for (const uint32_t v : visited)
                for (const uint32_t n : neighbours[v])
                    remaining.erase(edgeKey(v, n));
        }
    }
    return loops;
}

// Stitches seven rings of n vertices and one centre vertex into a cap. `loop` is taken by value
// because its order may be reversed.
Surface buildSurface(std::vector<uint32_t> loop, const std::vector<Math::Vector3>& positions,
    const std::vector<SkinWeight>& skinWeights, Math::Vector3 center, const Math::Vector3& normal)
{
    const size_t n = loop.size();
    if (n < 3 || normal.lengthSquared() < 1e-6f)
        return {};
    for (const uint32_t index : loop)
        if (index >= positions.size())
            return {};
    const Math::Vector3 N = normal.normalized();
    const auto weightOf = [&](uint32_t index) { return index < skinWeights.size() ? skinWeights[index] : SkinWeight {}; };

    Math::Vector3 C;
    for (const uint32_t index : loop)
        C += positions[index];
    C /= static_cast<float>(n);
    Math::Vector3 S;
    float R = 0.0f;
    std::vector<std::pair<uint32_t, float>> centrePairs;
    for (size_t k = 0; k < n; ++k) {
        const Math::Vector3 dk = positions[loop[k]] - C;
        const Math::Vector3 dnext = positions[loop[(k + 1) % n]] - C;
        // The cross products add up to a vector along the loop's own facing, twice its area long
        // for a flat outline. Points on one line give zero and are rejected below.
        S += dk.cross(dnext);
        R += dk.length();
        const SkinWeight w = weightOf(loop[k]);
        // Dividing by n makes the centre's influences the average over the outline.
        for (int i = 0; i < 4; ++i)
            accumulate(centrePairs, w.joints[i], w.weights[i] / static_cast<float>(n));
    }
    R /= static_cast<float>(n);
    // Not-finite positions (bad skinning) give no measurable area either.
    if (!(S.length() >= 1e-6f))
        return {};
    // Gives the outline a winding that agrees with the normal, which the triangle order below
    // relies on. This must come before loop[0] is used for the axes.
    if (S.dot(N) < 0.0f)
        std::reverse(loop.begin(), loop.end());

    SkinWeight centreWeight;
    {
        const auto four = heaviestFour(centrePairs);
        float sum = 0.0f;
        for (const auto& pair : four)
            sum += pair.second;
        // The floor keeps an unskinned outline at zero weights instead of dividing by zero.
        const float divisor = std::max(sum, 1e-4f);
        for (int i = 0; i < 4; ++i) {
            centreWeight.joints[i] = four[i].first;
            centreWeight.weights[i] = four[i].second / divisor;
        }
    }

    const Math::Vector3 uRaw = inPlane(positions[loop[0]] - C, N);
    // A first point lying exactly along the normal from C has no in-plane direction; the axis then
    // stays zero rather than becoming NaN.
    const Math::Vector3 u = uRaw.length() > 0.0f ? uRaw / uRaw.length() : uRaw;
    const Math::Vector3 vRaw = N.cross(u);
    const Math::Vector3 v = vRaw.length() > 0.0f ? vRaw / vRaw.length() : Math::Vector3();

    Math::Vector3 off = inPlane(center - C, N);
    const float offLength = off.length();
    // Checked first because NaN would fail the length comparison and pass into the positions.
    if (!std::isfinite(offLength))
        off = Math::Vector3();
    else if (offLength > 0.18f * R)
        off *= 0.18f * R / offLength;
    const Math::Vector3 Q = C + off;
    const float uvScale = 2.4f * R;
    const auto uvOf = [&](const Math::Vector3& p) {
        const Math::Vector3 d = p - C;
        // Centres the mapping on C; a point at the mean radius lies 1 / 2.4, about 0.42, from the
        // middle, so an average outline fits within 0 to 1.
        return Math::Vector2(u.dot(d) / uvScale + 0.5f, v.dot(d) / uvScale + 0.5f);
    };

    Surface surface;
    surface.loopSize = n;
    surface.vertices.reserve(7 * n + 1);
    surface.skinWeights.reserve(7 * n + 1);
    // Six strips of 2n triangles take 36n indices and the closing fan 3n.
    surface.indices.reserve(39 * n);
    for (int r = 0; r < 7; ++r) {
        const Ring& ring = kRings[r];
        for (size_t k = 0; k < n; ++k) {
            const float theta = 2.0f * kPi * static_cast<float>(k) / static_cast<float>(n);
            // Whole-number frequencies make the ripple meet itself where the ring closes. It
            // follows the index along the loop, not the true angle.
            const float wobble = std::sin(7.0f * theta + 0.8f) * std::sin(3.0f * theta + 1.3f);
            const Math::Vector3 pk = positions[loop[k]];
            const Math::Vector3 dk = pk - C;
            Vertex vertex;
            if (r == 0) {
                // Copied unchanged so that the rim coincides with the cut edge and leaves no gap.
                vertex.position = pk;
            } else if (r <= 3) {
                // Shrinks the outline towards Q: scale 1 would give the original in-plane place
                // and scale 0 would give Q itself.
                vertex.position = Q + (dk - off) * ring.scale + N * (R * (ring.depth + 0.018f * wobble));
            } else {
                // The inner rings give up the outline's shape for a slightly uneven ellipse,
                // keeping only the vertex's angle around C.
                const float phi = std::atan2(v.dot(dk), u.dot(dk));
                vertex.position = Q
                    + (u * (0.9f * std::cos(phi)) + v * (0.72f * std::sin(phi)))
                        * (R * ring.scale * (1.0f + 0.025f * std::sin(3.0f * phi + 0.7f)))
                    + N * (R * (ring.depth + 0.004f * wobble));
            }
            vertex.normal = N;
            vertex.uv0 = uvOf(vertex.position);
            vertex.uv1 = Math::Vector2();
            vertex.tangent = Math::Vector3::Right;
            vertex.bitangent = Math::Vector3::Forward;
            const float shade = r == 0 ? 1.0f : 1.0f + 0.18f * wobble;
            vertex.color = Math::Vector4(ring.color.x * shade, ring.color.y * shade, ring.color.z * shade, 1.0f);
            surface.vertices.push_back(vertex);
            // The rim takes its own vertex's influences, so it deforms with the mesh; further in,
            // the shared centre weight takes over, up to 92.5% on the last ring.
            surface.skinWeights.push_back(blendWeights(weightOf(loop[k]), centreWeight, ring.scale));
        }
    }
    const auto count = static_cast<uint32_t>(n);
    for (uint32_t r = 0; r < 6; ++r) {
        for (uint32_t k = 1; k <= count; ++k) {
            // The modulo closes the ring. With n = 4, r = 0 and k = 4, a is 3 and b is 0, giving
            // triangles 3, 0, 7 and 0, 4, 7.
            const uint32_t a = r * count + (k - 1);
            const uint32_t b = r * count + (k % count);
            surface.indices.insert(surface.indices.end(), {a, b, a + count, b, b + count, a + count});
        }
    }
    Vertex centre;
    centre.position = Q - N * (0.16f * R);
    centre.normal = N;
    // Equals uvOf of the centre position, since its depth along N adds nothing in the plane.
    centre.uv0 = Math::Vector2(u.dot(off) / uvScale + 0.5f, v.dot(off) / uvScale + 0.5f);
    centre.uv1 = Math::Vector2();
    centre.tangent = Math::Vector3::Right;
    centre.bitangent = Math::Vector3::Forward;
    centre.color = kCentreColor;
    surface.vertices.push_back(centre);
    surface.skinWeights.push_back(centreWeight);
    // Fans the innermost ring, which starts at 6n, to the centre vertex at index 7n.
    for (uint32_t k = 1; k <= count; ++k)
        surface.indices.insert(surface.indices.end(), {6 * count + k - 1, 6 * count + (k % count), 7 * count});
    return surface;
}

// Joints present on both sides are merged before the four heaviest are chosen. With t = 0.52,
// joint 3 at 1 mixed with joints 3 and 4 at 0.5 each gives 0.76 and 0.24.
SkinWeight blendWeights(const SkinWeight& a, const SkinWeight& b, float t)
{
    std::vector<std::pair<uint32_t, float>> pairs;
    pairs.reserve(8);
    for (int i = 0; i < 4; ++i)
        accumulate(pairs, a.joints[i], t * a.weights[i]);
    for (int i = 0; i < 4; ++i)
        accumulate(pairs, b.joints[i], (1.0f - t) * b.weights[i]);
    const auto four = heaviestFour(pairs);
    float sum = 0.0f;
    for (const auto& pair : four)
        sum += pair.second;
    SkinWeight out;
    for (int i = 0; i < 4; ++i) {
        out.joints[i] = four[i].first;
        // Dividing by the sum makes up for influences dropped beyond four; an all-zero mix is left
        // as it is.
        out.weights[i] = sum > 0.0f ? four[i].second / sum : four[i].second;
    }
    return out;
}

TissueMaps tissueMaps(int size)
{
    TissueMaps maps;
    if (size <= 0)
        return maps;
    // Widened before multiplying, because size × size could overflow an int.
    const size_t bytes = static_cast<size_t>(size) * static_cast<size_t>(size) * 4;
    maps.fibers.resize(bytes);
    maps.normals.resize(bytes);
    maps.orm.resize(bytes);
    const float e = 1.0f / static_cast<float>(size);
    for (int j = 0; j < size; ++j) {
        for (int i = 0; i < size; ++i) {
            const float u = static_cast<float>(i) / static_cast<float>(size);
            const float v = static_cast<float>(j) / static_cast<float>(size);
            const size_t at = (static_cast<size_t>(j) * static_cast<size_t>(size) + static_cast<size_t>(i)) * 4;
            const float height = tissueHeight(u, v);
            const float fibre = fibreStrength(u, v);
            const float base = 0.6f + 0.4f * height;
            // The base runs from 0.68 to 1.0. Fibres lift green and blue a little, and toByte caps
            // any excess over 1.
            maps.fibers[at] = toByte(base);
            maps.fibers[at + 1] = toByte(base + 0.08f * fibre);
            maps.fibers[at + 2] = toByte(base + 0.055f * fibre);
            maps.fibers[at + 3] = 255;
            // Takes the height difference across two texels, left minus right, so the normal leans
            // away from rising ground. Samples beyond the border wrap around, which keeps the
            // edges seamless. The difference is not divided by the distance, so larger sizes give
            // flatter normals.
            const float gx = (tissueHeight(u - e, v) - tissueHeight(u + e, v)) * 0.55f;
            const float gy = (tissueHeight(u, v - e) - tissueHeight(u, v + e)) * 0.55f;
            const float length = std::sqrt(gx * gx + gy * gy + 1.0f);
            // Moves each component from -1..1 to 0..1; level ground is stored as 128, 128, 255.
            maps.normals[at] = toByte(0.5f + 0.5f * gx / length);
            maps.normals[at + 1] = toByte(0.5f + 0.5f * gy / length);
            maps.normals[at + 2] = toByte(0.5f + 0.5f / length);
            maps.normals[at + 3] = 255;
            maps.orm[at] = toByte(0.7f + 0.28f * height);
            maps.orm[at + 1] = toByte(0.28f + 0.24f * height);
            maps.orm[at + 2] = 0;
            maps.orm[at + 3] = 255;
        }
    }
    return maps;
}

} // namespace Solvarin::Dismemberment
