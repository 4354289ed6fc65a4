#pragma once

#include "Core/Math/Vector3.h"
#include "Rendering/Meshes/Mesh.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace Solvarin {

class Skeleton;

/// The geometry of a cut through a skinned mesh: which triangles go with a severed bone, the wound
/// outlines between the two sides, the layered caps that close them and the cut material's images.
/// Pure functions of their inputs; any thread. The renderers a cut visits are the regional
/// runtime's: every skinned renderer of the creature's subtree, nested animators included, which is
/// why the cut does not use the animator's `CollectSkinnedTargets` (Scene/Components/Animation/Animator.h).
namespace Dismemberment {

/// The cap of one boundary loop; all lists empty and `loopSize` 0 when the loop gets none.
struct Surface {
    /// In the space of the positions the cap was built from.
    std::vector<Vertex> vertices;
    /// One per vertex.
    std::vector<SkinWeight> skinWeights;
    std::vector<uint32_t> indices;
    /// Vertices of the loop, the size of one ring.
    uint64_t loopSize = 0;
};

/// The three tissue images, size × size RGBA8 pixels each, first row first.
struct TissueMaps {
    std::vector<uint8_t> fibers;
    std::vector<uint8_t> normals;
    std::vector<uint8_t> orm;
};

/// One mesh split along a severed bone.
struct Split {
    /// Per vertex: how much of it the severed bone or its descendants carry.
    std::vector<float> severedWeight;
    /// Per vertex: the lowest index of a vertex at the same quantised position.
    std::vector<uint32_t> weldId;
    /// Mesh vertex indices, three per triangle.
    std::vector<uint32_t> liveIndices;
    std::vector<uint32_t> detachedIndices;
    /// Ranges of the two index lists, one per source submesh that contributed triangles.
    std::vector<Submesh> liveSubmeshes;
    std::vector<Submesh> detachedSubmeshes;
    /// Edge key of two weld ids to usage bits: 1 used by a live triangle, 2 by a detached one.
    std::unordered_map<uint64_t, uint8_t> edgeUsage;
};

/// Key of the edge between two weld ids: the smaller in the high word.
uint64_t edgeKey(uint32_t a, uint32_t b);

/// Quantised coordinate used for welding: times 100000 in double precision, halves away from zero.
int64_t quantize(float coordinate);

/// Sum of the vertex's positive influences whose joint is `severedBone` or one of its descendants in
/// `skeleton`; joints outside the skeleton count for nothing.
float severedWeight(const SkinWeight& weight, const Skeleton& skeleton, int severedBone);

/// Splits `mesh` along `severedBone`. Triangles naming a vertex past the end are left out; vertices
/// without a skin weight count as not severed.
Split split(const Mesh& mesh, const Skeleton& skeleton, int severedBone);

/// The closed loops of the edges used on both sides, each a list of weld ids in walking order, in the
/// order found. Open or tangled outlines are consumed without a loop.
std::vector<std::vector<uint32_t>> boundaryLoops(const std::unordered_map<uint64_t, uint8_t>& edgeUsage);

/// The cap of one loop of indices into `positions` and `skinWeights`, facing `normal`, centred toward
/// `center`: 7n + 1 vertices and 39n indices, or an empty surface for fewer than three vertices, a
/// loop without area, a zero normal or an index past `positions`.
Surface buildSurface(std::vector<uint32_t> loop, const std::vector<Math::Vector3>& positions,
    const std::vector<SkinWeight>& skinWeights, Math::Vector3 center, const Math::Vector3& normal);

/// `a` weighted by t mixed with `b` weighted by 1 − t: the four heaviest joints, normalised.
SkinWeight blendWeights(const SkinWeight& a, const SkinWeight& b, float t);

/// The fibre, normal and occlusion-roughness-metal images of the cut material; they tile seamlessly.
TissueMaps tissueMaps(int size);

/// The tissue height the images are made from, 0.2 to 1.0; period 1 in u and in v.
float tissueHeight(float u, float v);
/// The fibre strength of the fibre image, 0 to 1; period 1 in u and in v.
float fibreStrength(float u, float v);

} // namespace Dismemberment

} // namespace Solvarin
