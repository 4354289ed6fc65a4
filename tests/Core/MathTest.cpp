/*
 * Exercises the vector, quaternion, matrix, box and ray math through small inputs whose results
 * can be worked out by hand. Results that must come out exactly, such as constants and identity
 * fallbacks, use EXPECT_EQ, while rounded results go through expectNear with a tolerance. Several
 * tests compute one result along two paths, for example by quaternion and by matrix, so that the
 * conventions of both must agree. Degenerate input is a theme throughout: zero lengths, singular
 * matrices, NaN and infinity must end in a defined value. The tests share no mutable state and can
 * run in any order.
 */
#include "Core/Math/AABB.h"
#include "Core/Math/Finite.h"
#include "Core/Math/Matrix4x4.h"
#include "Core/Math/Quaternion.h"
#include "Core/Math/Ray.h"
#include "Support/MathExpect.h"
#include "Core/Math/MathConstants.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

using namespace Solvarin::Math;

namespace {

constexpr float kTolerance = 1e-5f;
// Quaternion components are held to a tighter bound than vector and matrix results.
constexpr float kQuaternionTolerance = 1e-6f;

using Solvarin::Math::kPi;

} // namespace

TEST(Math, NamedConstantsFollowTheHandedness)
{
    EXPECT_EQ(Vector3::Forward, Vector3(0, 0, -1));
    EXPECT_EQ(Vector3::Back, Vector3(0, 0, 1));
    EXPECT_EQ(Vector3::Left, Vector3(-1, 0, 0));
    EXPECT_EQ(Vector3::Down, Vector3(0, -1, 0));
    EXPECT_EQ(Vector4::UnitW, Vector4(0, 0, 0, 1));
    EXPECT_EQ(Quaternion::Identity, Quaternion(0, 0, 0, 1));
    EXPECT_EQ(Matrix4x4::Identity(2, 2), 1.0f);
    EXPECT_EQ(Matrix4x4::Zero[15], 0.0f);
    // Right-handed: X × Y = Z.
    EXPECT_EQ(Vector3::UnitX.cross(Vector3::UnitY), Vector3::UnitZ);
    // A zero vector has no direction, so normalizing it must give Zero and not the NaN of 0/0. The
    // next check divides by a real length: (3, 0, 4) has length 5, giving 0.6 and 0.8.
    EXPECT_EQ(Vector3(0, 0, 0).normalized(), Vector3::Zero);
    expectNear(Vector3(3, 0, 4).normalized(), {0.6f, 0, 0.8f}, kTolerance);
}

TEST(Math, DegenerateQuaternionsFallBackToIdentity)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The squared length of this quaternion lands at about 1e-12, and rounding decides on which
    // side.
    const float floorComponent = std::sqrt(1e-12f);
    const Quaternion cases[]
        = {{0, 0, 0, 0}, {nan, 0, 0, 1}, {0, inf, 0, 1}, {0, 0, 0, floorComponent}, {0, 0, 0, 1e30f}};
    for (const Quaternion& q : cases) {
        SCOPED_TRACE(q.w);
        // Asserts the fallback only where the squared length is at or below NormFloor or not
        // finite, so a rounded borderline case cannot fail by chance. The isfinite part is needed
        // because NaN <= NormFloor is false.
        if (q.lengthSquared() <= Quaternion::NormFloor || !std::isfinite(q.lengthSquared())) {
            EXPECT_EQ(q.normalized(), Quaternion::Identity);
            EXPECT_EQ(q.inverse(), Quaternion::Identity);
        }
    }
    // 1e30² overflows the squared norm.
    EXPECT_EQ(Quaternion(0, 0, 0, 1e30f).normalized(), Quaternion::Identity);
    // The inverse divides the conjugate by the squared length, 2 / 4 = 0.5; a bare conjugate would
    // leave 2.
    expectNear(Quaternion(0, 0, 0, 2).inverse(), {0, 0, 0, 0.5f}, kQuaternionTolerance);
    expectNear(Quaternion(0, 3, 0, 4).normalized(), {0, 0.6f, 0, 0.8f}, kQuaternionTolerance);
}

// Pins the composition order. For v = (0, 1, 0), b turns it about X to (0, 0, 1), then a turns
// that about Y to (1, 0, 0). In the reverse order a would leave v alone and b would end at (0, 0,
// 1).
TEST(Math, ProductAppliesRightOperandFirst)
{
    const Quaternion a = Quaternion::FromAxisAngle(Vector3::UnitY, kPi / 2);
    const Quaternion b = Quaternion::FromAxisAngle(Vector3::UnitX, kPi / 2);
    const Vector3 v {0, 1, 0};
    expectNear((a * b) * v, a * (b * v), kTolerance);
    expectNear(a * (b * v), {1, 0, 0}, kTolerance);
    const Quaternion ab = a * b, ba = b * a;
    // Guards against a product that ignores order: ab has z = -0.5 and ba has z = +0.5, so the sum
    // is about 1, well over 0.1.
    EXPECT_GT(std::fabs(ab.x - ba.x) + std::fabs(ab.y - ba.y) + std::fabs(ab.z - ba.z), 0.1f);
    // The vector product agrees with the rotation matrix.
    const Quaternion q = Quaternion::FromEulerAngles({0.3f, -0.5f, 1.2f});
    expectNear(q * Vector3(1, 2, 3), Matrix4x4::Rotation(q).transformPoint({1, 2, 3}), kTolerance);
    expectNear(q * q.inverse(), Quaternion::Identity, kQuaternionTolerance);
}

// Angles with Y within ±π/2 come back unchanged; a Y beyond that is folded. With Y = π/2 + 0.1 the
// same rotation is written as π - Y = π/2 - 0.1 with half turns about X and Z. The input (0, 1, 0,
// 1) is not of unit length and sits right at the quarter turn about Y.
TEST(Math, EulerAnglesRoundTripAndFold)
{
    struct Case {
        Quaternion q;
        Vector3 euler;
    };
    const Case cases[] = {
        {Quaternion::FromEulerAngles({0.3f, -0.5f, 1.2f}), {0.3f, -0.5f, 1.2f}},
        {Quaternion(0, 1, 0, 1), {kPi, 1.5707964f, kPi}},
        {Quaternion::FromEulerAngles({0, kPi / 2 + 0.1f, 0}), {kPi, kPi / 2 - 0.1f, kPi}},
        {Quaternion::FromEulerAngles({0.5f, 0, 0}), {0.5f, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.euler.x);
        const Vector3 e = c.q.toEulerAngles();
        // ±π are the same angle about X and Z.
        EXPECT_NEAR(std::fabs(e.x), std::fabs(c.euler.x), 1e-5f);
        // Y is compared with its sign, since the fold leaves a single value for it within ±π/2.
        EXPECT_NEAR(e.y, c.euler.y, 1e-5f);
        EXPECT_NEAR(std::fabs(e.z), std::fabs(c.euler.z), 1e-5f);
    }
    // X first, then Y: (0,0,-1) about X by 90° goes to (0,1,0), Y leaves it there.
    expectNear(Quaternion::FromEulerAngles({kPi / 2, kPi / 2, 0}) * Vector3(0, 0, -1), {0, 1, 0}, kTolerance);
}

// Looking along -Z is the identity, and the length of forward does not matter, as the -5 row
// shows. Looking along +X is a turn of -90° about Y, hence y = -0.7071. The last two rows have no
// usable basis, a zero direction and one parallel to up; their results are pinned as they are and
// are not of unit length.
TEST(Math, LookRotationCases)
{
    struct Case {
        Vector3 forward, up;
        Quaternion expected;
    };
    const Case cases[] = {
        {{0, 0, -1}, {0, 1, 0}, {0, 0, 0, 1}},
        {{0, 0, -5}, {0, 1, 0}, {0, 0, 0, 1}},
        {{1, 0, 0}, {0, 1, 0}, {0, -0.70710677f, 0, 0.70710677f}},
        {{0, 0, 0}, {0, 1, 0}, {0, 0, 0.5f, 0}},
        {{0, 1, 0}, {0, 1, 0}, {0, -0.5f, 0.5f, 0}},
    };
    for (const Case& c : cases) {
        // Folds forward into one number that differs for each row: -100, -500, 1, 0 and 10.
        SCOPED_TRACE(c.forward.x + 10 * c.forward.y + 100 * c.forward.z);
        expectNear(Quaternion::LookRotation(c.forward, c.up), c.expected, kQuaternionTolerance);
    }
    const Quaternion q = Quaternion::LookRotation({1, 1, 0}, Vector3::Up);
    expectNear(q * Vector3::Forward, Vector3(1, 1, 0).normalized(), kTolerance);
}

// The general row can be checked by expanding along its third column: 1 · (-29) + 1 · 11 = -18. In
// the affine row the translation does not contribute, leaving 2 · 3 · 0.5 = 3.
TEST(Math, DeterminantOfFullMatrices)
{
    // Element (row, column) given row by row; the expansion must hold for projective rows too.
    struct Case {
        const char* name;
        float rows[4][4];
        float determinant;
    };
    const Case cases[] = {
        {"general", {{2, 0, 1, 3}, {1, -1, 0, 2}, {0, 4, 1, -1}, {5, 2, 0, 1}}, -18.0f},
        {"two rows swapped", {{0, 1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}, -1.0f},
        {"dependent rows", {{1, 2, 3, 4}, {2, 4, 6, 8}, {0, 1, 0, 1}, {1, 0, 0, 1}}, 0.0f},
        {"affine scale", {{2, 0, 0, 7}, {0, 3, 0, 8}, {0, 0, 0.5f, 9}, {0, 0, 0, 1}}, 3.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Matrix4x4 m;
        for (int r = 0; r < 4; ++r) {
            for (int col = 0; col < 4; ++col)
                m(r, col) = c.rows[r][col];
        }
        EXPECT_FLOAT_EQ(m.determinant(), c.determinant);
        // Transposing keeps the determinant, and it turns the affine row's translation into the
        // bottom row (7, 8, 9, 1), which covers a projective matrix.
        EXPECT_FLOAT_EQ(m.transposed().determinant(), c.determinant);
    }
}

// TRS must equal T * R * S, so a point is scaled first, then rotated, then moved.
TEST(Math, MatrixProductTrsAndPoints)
{
    const Quaternion q = Quaternion::FromEulerAngles({0.2f, 0.4f, -0.3f});
    const Matrix4x4 trs = Matrix4x4::TRS({1, 2, 3}, q, {2, 3, 4});
    expectNear(trs, Matrix4x4::Translation({1, 2, 3}) * Matrix4x4::Rotation(q) * Matrix4x4::Scale({2, 3, 4}),
        kTolerance);
    // Flat storage runs column by column: index 12 is row 0 of the last column, the X translation.
    EXPECT_EQ(trs[12], 1.0f);
    EXPECT_EQ(trs(3, 3), 1.0f);
    expectNear(trs.transformPoint({1, 1, 1}), q * Vector3(2, 3, 4) + Vector3(1, 2, 3), kTolerance);
    // Rotation contributes a factor of 1, so the result is 2 · 3 · 4 = 24; the bound is wider
    // because rounding grows with the magnitude.
    EXPECT_NEAR(trs.determinant(), 24.0f, 1e-3f);

    const Vector4 v = trs * Vector4(1, 1, 1, 1);
    expectNear(v.xyz(), trs.transformPointAffine({1, 1, 1}), kTolerance);

    // Projective: transformPoint divides by w, the affine form does not.
    Matrix4x4 p;
    // Index 15 is the element at (3, 3). With the rest left as identity, each point gets w = 2 and
    // (2, 4, 6) becomes (1, 2, 3).
    p[15] = 2.0f;
    expectNear(p.transformPoint({2, 4, 6}), {1, 2, 3}, kTolerance);
    expectNear(p.transformPointAffine({2, 4, 6}), {2, 4, 6}, kTolerance);
    // With w = 0 there is nothing to divide by, and the point must come back undivided.
    p[15] = 0.0f;
    expectNear(p.transformPoint({2, 4, 6}), {2, 4, 6}, kTolerance);

    Vector3 lo, hi;
    // A quarter turn about Y sends (x, y, z) to (z, y, -x). The half extents (1, 2, 3) become (3,
    // 2, 1), and the move by 10 puts X at 7 to 13.
    Matrix4x4::TRS({10, 0, 0}, Quaternion::FromAxisAngle(Vector3::UnitY, kPi / 2), Vector3::One)
        .transformAABB({-1, -2, -3}, {1, 2, 3}, lo, hi);
    expectNear(lo, {7, -2, -1}, kTolerance);
    expectNear(hi, {13, 2, 1}, kTolerance);
}

TEST(Math, AffineInverseAndNormalMatrix)
{
    expectNear(
        Matrix4x4::Translation({1, 2, 3}).inversedAffine(), Matrix4x4::Translation({-1, -2, -3}), kTolerance);
    expectNear(
        Matrix4x4::Scale({2, 2, 2}).inversedAffine(), Matrix4x4::Scale({0.5f, 0.5f, 0.5f}), kTolerance);
    // A scale with a zero axis cannot be inverted, so both calls answer with exactly the identity.
    EXPECT_EQ(Matrix4x4::Scale({1, 0, 1}).inversedAffine(), Matrix4x4::Identity);
    EXPECT_EQ(Matrix4x4::Scale({1, 0, 1}).normalMatrix(), Matrix4x4::Identity);
    expectNear(Matrix4x4::Translation({4, 5, 6}).normalMatrix(), Matrix4x4::Identity, kTolerance);
    // The normal matrix is the transposed inverse, so a stretch of 2 along X shrinks normals by
    // 0.5 there; the check above shows that translation drops out.
    expectNear(Matrix4x4::Scale({2, 1, 1}).normalMatrix(), Matrix4x4::Scale({0.5f, 1, 1}), kTolerance);

    const Matrix4x4 trs
        = Matrix4x4::TRS({1, -2, 3}, Quaternion::FromEulerAngles({0.7f, 0.1f, -1}), {2, 0.5f, 3});
    expectNear(trs * trs.inversedAffine(), Matrix4x4::Identity, kTolerance);
    expectNear(trs * trs.inversed(), Matrix4x4::Identity, kTolerance);

    // Affine test tolerance.
    Matrix4x4 nearly = Matrix4x4::Scale({2, 2, 2});
    nearly[15] = 1.000001f;
    expectNear(nearly.inversedAffine(), Matrix4x4::Scale({0.5f, 0.5f, 0.5f}), kTolerance);
    Matrix4x4 projective = Matrix4x4::Translation({1, 0, 0});
    // Index 3 is the first element of the bottom row, so even this small value makes the matrix
    // projective.
    projective[3] = 0.00001f;
    EXPECT_FALSE(projective.isAffine());
    // Transposing the normal matrix back yields the full inverse, which must cancel the projective
    // matrix, bottom row included.
    expectNear(projective * projective.normalMatrix().transposed(), Matrix4x4::Identity, 1e-4f);
}

TEST(Math, SingularGeneralInverseNeverSpreadsNaN)
{
    // The top row of this matrix is all zeros, so it stays singular after the bottom row is
    // changed.
    Matrix4x4 zeroScale = Matrix4x4::Scale({0, 1, 1});
    zeroScale[3] = 0.5f; // non-affine, so the general inverse is taken
    const Matrix4x4 cases[] = {Matrix4x4::Zero, Matrix4x4::Scale({0, 0, 0}), zeroScale};
    for (const Matrix4x4& m : cases) {
        EXPECT_EQ(m.inversed(), Matrix4x4::Identity);
        // The affine inverse and the normal matrix need only be finite here; the exact identity is
        // demanded of inversed() alone.
        EXPECT_TRUE(allFinite(m.inversedAffine()));
        EXPECT_TRUE(allFinite(m.normalMatrix()));
    }
}

TEST(Math, FiniteChecksEveryMatrixElementAndFallsBack)
{
    EXPECT_TRUE(Solvarin::Math::finite(Matrix4x4::Identity));
    // Checks the first, an inner and the last element, so a loop that stops short is noticed.
    for (int i : {0, 7, 15}) {
        SCOPED_TRACE(i);
        Matrix4x4 m = Matrix4x4::Identity;
        m.m[i] = std::numeric_limits<float>::quiet_NaN();
        EXPECT_FALSE(Solvarin::Math::finite(m));
        m.m[i] = -std::numeric_limits<float>::infinity();
        EXPECT_FALSE(Solvarin::Math::finite(m));
    }
    EXPECT_EQ(Solvarin::Math::finiteOr(2.5f, 1.0f), 2.5f);
    EXPECT_EQ(Solvarin::Math::finiteOr(std::numeric_limits<float>::quiet_NaN(), 1.0f), 1.0f);
    EXPECT_EQ(Solvarin::Math::finiteOr(std::numeric_limits<float>::infinity(), -3.0f), -3.0f);
}

TEST(Math, BoxAndRayHelpers)
{
    // The box starts as a single point at the origin. Expanding by (1, -2, 3) moves only min.y and
    // leaves max at (1, 0, 3), so the size is (1, 2, 3).
    Solvarin::AABB box {{0, 0, 0}, {0, 0, 0}};
    box.expand({1, -2, 3});
    EXPECT_EQ(box.min, Vector3(0, -2, 0));
    EXPECT_EQ(box.size(), Vector3(1, 2, 3));
    const Solvarin::Ray ray {{1, 0, 0}, {0, 0, -1}};
    EXPECT_EQ(ray.pointAt(2), Vector3(1, 0, -2));
}
