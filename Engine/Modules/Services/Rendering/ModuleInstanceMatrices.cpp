#include "Modules/Services/Rendering/ModuleInstanceMatrices.h"

#include "Core/Math/Finite.h"
#include "Modules/SDK/SolvarinModule.h"

#include <cmath>
#include <cstring>

namespace Solvarin::ModuleRenderResources {

namespace {

using Math::finite;

// Matrix4x4::normalMatrix of an affine matrix is finite: the identity below the singular floor, else the
// upper 3x3's cofactors over its determinant. The same arithmetic in the same order, without building
// the matrix.
bool normalFinite(const Math::Matrix4x4& m)
{
    const float a[9] = {m[0], m[1], m[2], m[4], m[5], m[6], m[8], m[9], m[10]};
    const float c0 = a[4] * a[8] - a[7] * a[5];
    const float c1 = a[1] * a[8] - a[7] * a[2];
    const float c2 = a[1] * a[5] - a[4] * a[2];
    const float det = a[0] * c0 - a[3] * c1 + a[6] * c2;
    if (!(std::fabs(det) >= Math::Matrix4x4::SingularFloor))
        return true;
    const float k = 1.0f / det;
    const float r[9] = {c0 * k, c1 * k, c2 * k, (a[3] * a[8] - a[6] * a[5]) * k,
        (a[0] * a[8] - a[6] * a[2]) * k, (a[0] * a[5] - a[3] * a[2]) * k, (a[3] * a[7] - a[6] * a[4]) * k,
        (a[0] * a[7] - a[6] * a[1]) * k, (a[0] * a[4] - a[3] * a[1]) * k};
    bool ok = true;
    for (const float value : r)
        ok &= finite(value);
    return ok;
}

// Every corner of the box through the affine `m` is finite. A bound on the corners' magnitudes, summed
// in the order the corners are, is finite in nearly every case and then settles it (rounding is
// monotonic); only a bound that overflows needs the corners themselves.
bool cornersFinite(const Math::Matrix4x4& m, const Math::Vector3& extent, const AABB& box)
{
    bool bounded = true;
    for (int row = 0; row < 3; ++row) {
        bounded &= finite(std::fabs(m[row]) * extent.x + std::fabs(m[4 + row]) * extent.y
            + std::fabs(m[8 + row]) * extent.z + std::fabs(m[12 + row]));
    }
    if (bounded)
        return true;
    for (int i = 0; i < 8; ++i) {
        const Math::Vector3 corner {(i & 1) ? box.max.x : box.min.x, (i & 2) ? box.max.y : box.min.y,
            (i & 4) ? box.max.z : box.min.z};
        const Math::Vector3 p = m.transformPointAffine(corner);
        if (!finite(p.x) || !finite(p.y) || !finite(p.z))
            return false;
    }
    return true;
}

// Elements and box extents up to 2^40 keep every cofactor below 2^81, every normal-matrix element below
// 2^108 (the determinant is at least 1e-8 > 2^-27 or the normal matrix is the identity) and every corner
// below 2^82: all finite, so only the determinant is left to test.
constexpr float kSmall = 0x1p40f;

bool acceptable(const Math::Matrix4x4& m, bool smallBox, const Math::Vector3& extent, const AABB& box,
    SingularRule rule)
{
    if (m[3] != 0.0f || m[7] != 0.0f || m[11] != 0.0f || m[15] != 1.0f)
        return false;
    bool small = smallBox;
    for (const float value : m.m)
        small &= std::fabs(value) <= kSmall;
    if (!small) {
        bool ok = true;
        for (const float value : m.m)
            ok &= finite(value);
        if (!ok)
            return false;
    }
    const float det = m.determinant();
    if (!finite(det) || (rule == SingularRule::Floor && !(std::fabs(det) >= 1e-8f))
        || (rule == SingularRule::NonZero && det == 0.0f))
        return false;
    return small || (normalFinite(m) && cornersFinite(m, extent, box));
}

} // namespace

bool appendInstanceMatrices(const SVMatrix4* matrices, uint64_t count, const AABB& box, SingularRule rule,
    std::vector<Math::Matrix4x4>& out)
{
    static_assert(sizeof(SVMatrix4) == sizeof(Math::Matrix4x4));
    if (count == 0)
        return true;
    const Math::Vector3 extent {std::fmax(std::fabs(box.min.x), std::fabs(box.max.x)),
        std::fmax(std::fabs(box.min.y), std::fabs(box.max.y)),
        std::fmax(std::fabs(box.min.z), std::fabs(box.max.z))};
    const bool smallBox = extent.x <= kSmall && extent.y <= kSmall && extent.z <= kSmall;
    // One bulk copy, then the checks over the copy while it is warm.
    const size_t first = out.size();
    out.resize(first + count);
    Math::Matrix4x4* copied = out.data() + first;
    std::memcpy(static_cast<void*>(copied), matrices, count * sizeof(SVMatrix4));
    for (uint64_t i = 0; i < count; ++i) {
        if (!acceptable(copied[i], smallBox, extent, box, rule))
            return false;
    }
    return true;
}

} // namespace Solvarin::ModuleRenderResources
