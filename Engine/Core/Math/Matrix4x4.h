#pragma once

#include "Core/Math/Quaternion.h"
#include "Core/Math/Vector3.h"
#include "Core/Math/Vector4.h"

namespace Solvarin::Math {

/// 4×4 float matrix stored column by column: element (row r, column c) is m[4c + r].
/// Acts on column vectors; A·B applies B first. An affine matrix keeps its
/// translation in m[12..14] and (0, 0, 0, 1) in its bottom row.
struct Matrix4x4 {
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

    /// The identity.
    constexpr Matrix4x4() = default;
    /// Diagonal matrix with d at elements 0, 5, 10, 15 and 0 elsewhere.
    constexpr explicit Matrix4x4(float d)
        : m {d, 0, 0, 0, 0, d, 0, 0, 0, 0, d, 0, 0, 0, 0, d}
    {
    }

    static const Matrix4x4 Identity;
    static const Matrix4x4 Zero;

    /// Bottom-row tolerance of the affine test.
    static constexpr float AffineTolerance = 1e-6f;
    /// Absolute 3×3 determinants below this count as singular.
    static constexpr float SingularFloor = 1e-8f;

    /// Element at (row, column).
    constexpr float& operator()(int row, int col) { return m[4 * col + row]; }
    constexpr float operator()(int row, int col) const { return m[4 * col + row]; }
    /// Element by storage index.
    constexpr float& operator[](int i) { return m[i]; }
    constexpr float operator[](int i) const { return m[i]; }

    bool operator==(const Matrix4x4& o) const;

    /// this·b: column j of the result is this·(column j of b).
    Matrix4x4 operator*(const Matrix4x4& b) const;
    /// M·v with v a column vector.
    Vector4 operator*(const Vector4& v) const;

    /// M·(p, 1) divided by w when |w| > 1e-8, else x, y, z as they are.
    Vector3 transformPoint(const Vector3& p) const;
    /// First three rows of M·(p, 1); no division by w.
    Vector3 transformPointAffine(const Vector3& p) const;
    /// Upper-left 3×3 times v (directions, no translation).
    Vector3 transformDirection(const Vector3& v) const;
    /// Box enclosing [min, max] transformed: centre and extents for affine
    /// matrices, the eight corners (divided by w) otherwise.
    void transformAABB(const Vector3& min, const Vector3& max, Vector3& outMin, Vector3& outMax) const;

    /// Determinant of the full 4×4 matrix.
    float determinant() const;
    /// General inverse. A singular matrix (zero or non-finite determinant, or a
    /// non-finite result) gives Identity, so a zero-scale parent never spreads NaN.
    Matrix4x4 inversed() const;
    /// Transpose.
    Matrix4x4 transposed() const;
    /// True when the bottom row is (0, 0, 0, 1) within `AffineTolerance`.
    bool isAffine() const;
    /// Normal transform: inverse-transpose of the 3×3 for affine matrices (Identity
    /// when singular), transpose of the full inverse otherwise.
    Matrix4x4 normalMatrix() const;
    /// Inverse of an affine frame (Identity when its 3×3 is singular); the full
    /// inverse for a non-affine matrix.
    Matrix4x4 inversedAffine() const;

    /// Translation part (m[12], m[13], m[14]).
    constexpr Vector3 getTranslation() const { return {m[12], m[13], m[14]}; }
    /// Column c (0..3) as a vector.
    constexpr Vector4 column(int c) const { return {m[4 * c], m[4 * c + 1], m[4 * c + 2], m[4 * c + 3]}; }

    /// Translation by t.
    static Matrix4x4 Translation(const Vector3& t);
    /// Scale by s.
    static Matrix4x4 Scale(const Vector3& s);
    /// Rotation matrix of q (q expected unit length; not normalised).
    static Matrix4x4 Rotation(const Quaternion& q);
    /// T·R·S: R's columns scaled by s.x, s.y, s.z, translation t in column 3.
    static Matrix4x4 TRS(const Vector3& t, const Quaternion& q, const Vector3& s);
};

inline constexpr Matrix4x4 Matrix4x4::Identity {};
inline constexpr Matrix4x4 Matrix4x4::Zero {0.0f};

} // namespace Solvarin::Math
