/*
 * Implements a 4×4 float matrix stored by columns and applied to column vectors: products,
 * transforms of points, directions and boxes, inverses, and builders from translation, rotation
 * and scale. Element (r, c) is at 4c + r, so translation sits in elements 12 to 14. isAffine picks
 * between short 3×3 paths and the general ones in transformAABB, normalMatrix and inversedAffine.
 * An inverse that cannot be computed comes back as Identity, so callers get no separate failure
 * signal.
 */
#include "Core/Math/Matrix4x4.h"

#include <cmath>

namespace Solvarin::Math {

namespace {

struct Matrix3 {
    // Column-major like Matrix4x4: (r, c) at 3c + r.
    float a[9];
};

// Skips elements 3, 7 and 11, the bottom row, and leaves out the translation column.
Matrix3 upperLeft(const Matrix4x4& m)
{
    return {{m[0], m[1], m[2], m[4], m[5], m[6], m[8], m[9], m[10]}};
}

float determinant3(const Matrix3& q)
{
    const float* a = q.a;
    // Expands along the top row, whose elements are a[0], a[3] and a[6]. A scale of (2, 3, 4)
    // gives 2 * (3 * 4) = 24; a mirroring matrix gives a negative value.
    return a[0] * (a[4] * a[8] - a[7] * a[5]) - a[3] * (a[1] * a[8] - a[7] * a[2])
        + a[6] * (a[1] * a[5] - a[4] * a[2]);
}

// Caller has checked the determinant.
Matrix3 inverse3(const Matrix3& q, float det)
{
    const float* a = q.a;
    const float k = 1.0f / det;
    Matrix3 r;
    // (r, c) of the inverse = cofactor(c, r) / det.
    r.a[0] = (a[4] * a[8] - a[7] * a[5]) * k;
    // a[1] is (1, 0), so it takes cofactor (0, 1), whose odd index sum brings the minus sign. The
    // other negated entries follow the same checkerboard.
    r.a[1] = -(a[1] * a[8] - a[7] * a[2]) * k;
    r.a[2] = (a[1] * a[5] - a[4] * a[2]) * k;
    r.a[3] = -(a[3] * a[8] - a[6] * a[5]) * k;
    r.a[4] = (a[0] * a[8] - a[6] * a[2]) * k;
    r.a[5] = -(a[0] * a[5] - a[3] * a[2]) * k;
    r.a[6] = (a[3] * a[7] - a[6] * a[4]) * k;
    r.a[7] = -(a[0] * a[7] - a[6] * a[1]) * k;
    r.a[8] = (a[0] * a[4] - a[3] * a[1]) * k;
    return r;
}

// Adjugate of a 4×4 (column-major in, column-major out) and its determinant.
float adjugate4(const float* m, float* inv)
{
    // The entries are not yet divided by the determinant; inversed() does that. `inv` must not
    // overlap `m`, because the later entries still read the source elements.
    inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14]
        + m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
    inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14]
        - m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
    inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13]
        + m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
    inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13]
        - m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
    inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14]
        - m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
    inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14]
        + m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
    inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13]
        - m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
    inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13]
        + m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
    inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14]
        + m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
    inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14]
        - m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
    inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13]
        + m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
    inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13]
        - m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
    inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10]
        - m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
    inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10]
        + m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
    inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9]
        - m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
    inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9]
        + m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
    // Row 0 of the adjugate times column 0 of the source is the determinant, so the cofactors are
    // reused instead of expanded again.
    return m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
}

} // namespace

// Exact comparison without tolerance: 0 equals -0, and a matrix holding a NaN is not equal even to
// itself.
bool Matrix4x4::operator==(const Matrix4x4& o) const
{
    for (int i = 0; i < 16; ++i) {
        if (m[i] != o.m[i])
            return false;
    }
    return true;
}

Matrix4x4 Matrix4x4::operator*(const Matrix4x4& b) const
{
    Matrix4x4 r;
    for (int c = 0; c < 4; ++c) {
        for (int row = 0; row < 4; ++row) {
            // Column c of the result is this matrix applied to column c of `b`, so `a * b` applies
            // `b` to a vector first and `a` second.
            r.m[4 * c + row] = m[row] * b.m[4 * c] + m[4 + row] * b.m[4 * c + 1] + m[8 + row] * b.m[4 * c + 2]
                + m[12 + row] * b.m[4 * c + 3];
        }
    }
    return r;
}

Vector4 Matrix4x4::operator*(const Vector4& v) const
{
    return {m[0] * v.x + m[4] * v.y + m[8] * v.z + m[12] * v.w,
        m[1] * v.x + m[5] * v.y + m[9] * v.z + m[13] * v.w,
        m[2] * v.x + m[6] * v.y + m[10] * v.z + m[14] * v.w,
        m[3] * v.x + m[7] * v.y + m[11] * v.z + m[15] * v.w};
}

Vector3 Matrix4x4::transformPoint(const Vector3& p) const
{
    const Vector4 r = *this * Vector4(p, 1.0f);
    // Divides by w for projections: (4, 6, 8) with w = 2 becomes (2, 3, 4). When w is nearly zero,
    // the undivided coordinates are returned rather than huge or infinite ones.
    if (std::fabs(r.w) > 1e-8f)
        return {r.x / r.w, r.y / r.w, r.z / r.w};
    return {r.x, r.y, r.z};
}

// Ignores the bottom row and never divides, so it matches transformPoint only for affine matrices.
Vector3 Matrix4x4::transformPointAffine(const Vector3& p) const
{
    return {m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12], m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13],
        m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14]};
}

// Translation is left out and the length is not restored, so scale carries into the result.
// Surface normals under uneven scale need normalMatrix() instead.
Vector3 Matrix4x4::transformDirection(const Vector3& v) const
{
    return {m[0] * v.x + m[4] * v.y + m[8] * v.z, m[1] * v.x + m[5] * v.y + m[9] * v.z,
        m[2] * v.x + m[6] * v.y + m[10] * v.z};
}

void Matrix4x4::transformAABB(const Vector3& min, const Vector3& max, Vector3& outMin, Vector3& outMax) const
{
    // Centre and half-extents: exact for affine frames and cheaper than eight
    // corners. Inverted or unbounded boxes (an empty mesh's bounds) would turn
    // into NaN there, so they keep the corner path.
    const bool ordinary = min.x <= max.x && min.y <= max.y && min.z <= max.z && std::isfinite(max.x - min.x)
        && std::isfinite(max.y - min.y) && std::isfinite(max.z - min.z);
    if (ordinary && isAffine()) {
        const Vector3 c = transformPointAffine((min + max) * 0.5f);
        const Vector3 e = (max - min) * 0.5f;
        Vector3 r;
        for (int row = 0; row < 3; ++row) {
            // Absolute values add up the farthest reach of the box along this output axis. A
            // quarter turn about z takes half-extents (1, 2, 3) to (2, 1, 3).
            const float v
                = std::fabs(m[row]) * e.x + std::fabs(m[4 + row]) * e.y + std::fabs(m[8 + row]) * e.z;
            (row == 0 ? r.x : row == 1 ? r.y : r.z) = v;
        }
        // Outputs are written only after the inputs have been read, here and in the corner path,
        // so they may be the same objects as `min` and `max`.
        outMin = c - r;
        outMax = c + r;
        return;
    }
    Vector3 lo, hi;
    for (int i = 0; i < 8; ++i) {
        // Bits 0, 1 and 2 of i choose max over min for x, y and z: i = 5 is (max.x, min.y, max.z).
        const Vector3 corner {(i & 1) ? max.x : min.x, (i & 2) ? max.y : min.y, (i & 4) ? max.z : min.z};
        const Vector3 p = transformPoint(corner);
        // The first corner seeds both bounds, so no artificial starting value can leak into the
        // result.
        lo = i == 0 ? p : Vector3::Min(lo, p);
        hi = i == 0 ? p : Vector3::Max(hi, p);
    }
    outMin = lo;
    outMax = hi;
}

float Matrix4x4::determinant() const
{
    // Laplace expansion over the 2x2 minors of rows 0-1 and their complements in rows 2-3.
    const auto& a = *this;
    // s0 to s5 take the column pairs 01, 02, 03, 12, 13 and 23 of the upper rows.
    const float s0 = a(0, 0) * a(1, 1) - a(1, 0) * a(0, 1);
    const float s1 = a(0, 0) * a(1, 2) - a(1, 0) * a(0, 2);
    const float s2 = a(0, 0) * a(1, 3) - a(1, 0) * a(0, 3);
    const float s3 = a(0, 1) * a(1, 2) - a(1, 1) * a(0, 2);
    const float s4 = a(0, 1) * a(1, 3) - a(1, 1) * a(0, 3);
    const float s5 = a(0, 2) * a(1, 3) - a(1, 2) * a(0, 3);
    const float c5 = a(2, 2) * a(3, 3) - a(3, 2) * a(2, 3);
    const float c4 = a(2, 1) * a(3, 3) - a(3, 1) * a(2, 3);
    const float c3 = a(2, 1) * a(3, 2) - a(3, 1) * a(2, 2);
    const float c2 = a(2, 0) * a(3, 3) - a(3, 0) * a(2, 3);
    const float c1 = a(2, 0) * a(3, 2) - a(3, 0) * a(2, 2);
    const float c0 = a(2, 0) * a(3, 1) - a(3, 0) * a(2, 1);
    // Each s is paired with the c of the two columns it does not use: s0 covers columns 0 and 1,
    // c5 covers 2 and 3.
    return s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
}

Matrix4x4 Matrix4x4::inversed() const
{
    Matrix4x4 r;
    const float det = adjugate4(m, r.m);
    // Only an exact zero or a non-finite determinant is refused here; there is no SingularFloor as
    // in the affine paths.
    if (det == 0.0f || !std::isfinite(det))
        return Identity;
    const float k = 1.0f / det;
    for (float& e : r.m) {
        e *= k;
        // A tiny determinant can pass the check above and still overflow: 1 / 1e-40 is infinite as
        // a float. The half-scaled result is then dropped for Identity.
        if (!std::isfinite(e))
            return Identity;
    }
    return r;
}

Matrix4x4 Matrix4x4::transposed() const
{
    Matrix4x4 r;
    for (int row = 0; row < 4; ++row) {
        for (int c = 0; c < 4; ++c)
            r.m[4 * c + row] = m[4 * row + c];
    }
    return r;
}

bool Matrix4x4::isAffine() const
{
    // The bottom row must be (0, 0, 0, 1) within the tolerance. A NaN there fails the comparison,
    // which sends the matrix down the general paths.
    return std::fabs(m[3]) <= AffineTolerance && std::fabs(m[7]) <= AffineTolerance
        && std::fabs(m[11]) <= AffineTolerance && std::fabs(m[15] - 1.0f) <= AffineTolerance;
}

// Inverse transpose, which keeps normals perpendicular to surfaces under uneven scale: a scale of
// (2, 1, 1) yields (0.5, 1, 1). Results are not unit length, so transformed normals need
// normalising.
Matrix4x4 Matrix4x4::normalMatrix() const
{
    if (!isAffine())
        return inversed().transposed();
    const Matrix3 a = upperLeft(*this);
    const float det = determinant3(a);
    // Written as a negated >= so that a NaN determinant also ends in Identity; a plain < would let
    // it through.
    if (!(std::fabs(det) >= SingularFloor))
        return Identity;
    const Matrix3 b = inverse3(a, det);
    Matrix4x4 r;
    for (int row = 0; row < 3; ++row) {
        for (int c = 0; c < 3; ++c)
            r(row, c) = b.a[3 * row + c]; // transpose
    }
    return r;
}

Matrix4x4 Matrix4x4::inversedAffine() const
{
    if (!isAffine())
        return inversed();
    const Matrix3 a = upperLeft(*this);
    const float det = determinant3(a);
    if (!(std::fabs(det) >= SingularFloor))
        return Identity;
    const Matrix3 b = inverse3(a, det);
    Matrix4x4 r;
    for (int c = 0; c < 3; ++c) {
        for (int row = 0; row < 3; ++row)
            r(row, c) = b.a[3 * c + row];
    }
    const Vector3 t = getTranslation();
    // The inverse translation is the negated old one passed through the inverted 3×3 part, which
    // must therefore be filled in first. Scale 2 with x translation 6 inverts to scale 0.5 with x
    // translation -3.
    for (int row = 0; row < 3; ++row)
        r(row, 3) = -(r(row, 0) * t.x + r(row, 1) * t.y + r(row, 2) * t.z);
    return r;
}

Matrix4x4 Matrix4x4::Translation(const Vector3& t)
{
    // Only the translation elements are set; the rest relies on a default-constructed matrix being
    // the identity, as in Scale.
    Matrix4x4 r;
    r.m[12] = t.x;
    r.m[13] = t.y;
    r.m[14] = t.z;
    return r;
}

Matrix4x4 Matrix4x4::Scale(const Vector3& s)
{
    Matrix4x4 r;
    r.m[0] = s.x;
    r.m[5] = s.y;
    r.m[10] = s.z;
    return r;
}

Matrix4x4 Matrix4x4::Rotation(const Quaternion& q)
{
    return TRS(Vector3::Zero, q, Vector3::One);
}

// Applies scale first, then rotation, then translation: with no rotation, scale 2 and x
// translation 1 take x = 3 to 7. `q` must have unit length, as it is not normalised here: (0, 0,
// 1, 0) gives m[0] = -1 at unit scale, but (0, 0, 2, 0) gives 1 - 2 * 4 = -7.
Matrix4x4 Matrix4x4::TRS(const Vector3& t, const Quaternion& q, const Vector3& s)
{
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    Matrix4x4 r;
    // Each of the first three columns is a rotated axis times its own scale factor, so a zero
    // factor collapses that axis and makes the matrix singular.
    r.m[0] = (1.0f - 2.0f * (y * y + z * z)) * s.x;
    r.m[1] = 2.0f * (x * y + z * w) * s.x;
    r.m[2] = 2.0f * (x * z - y * w) * s.x;
    r.m[3] = 0.0f;
    r.m[4] = 2.0f * (x * y - z * w) * s.y;
    r.m[5] = (1.0f - 2.0f * (x * x + z * z)) * s.y;
    r.m[6] = 2.0f * (y * z + x * w) * s.y;
    r.m[7] = 0.0f;
    r.m[8] = 2.0f * (x * z + y * w) * s.z;
    r.m[9] = 2.0f * (y * z - x * w) * s.z;
    r.m[10] = (1.0f - 2.0f * (x * x + y * y)) * s.z;
    r.m[11] = 0.0f;
    r.m[12] = t.x;
    r.m[13] = t.y;
    r.m[14] = t.z;
    r.m[15] = 1.0f;
    return r;
}

} // namespace Solvarin::Math
