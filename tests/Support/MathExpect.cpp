/*
 * Compares math values component by component, so one call can report several misses. A NaN
 * component fails, since it is within no tolerance.
 */
#include "Support/MathExpect.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Solvarin::Math;

void expectNear(const Vector3& actual, const Vector3& expected, float tolerance)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

void expectNear(const Quaternion& actual, const Quaternion& expected, float tolerance)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
    EXPECT_NEAR(actual.w, expected.w, tolerance);
}

void expectNear(const Matrix4x4& actual, const Matrix4x4& expected, float tolerance)
{
    // The index goes into the message because all sixteen checks share one source line.
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(actual[i], expected[i], tolerance) << "element " << i;
}

void expectSameRotation(const Quaternion& actual, const Quaternion& expected, float tolerance)
{
    // A quaternion and its negation turn alike: their dot product is -1, and fabs makes it 1. Both
    // must have unit length, as two equal ones of length 2 give 4 and fail.
    EXPECT_NEAR(std::fabs(actual.dot(expected)), 1.0f, tolerance)
        << actual.x << " " << actual.y << " " << actual.z << " " << actual.w;
}

bool allFinite(const Matrix4x4& m)
{
    for (float e : m.m) {
        if (!std::isfinite(e))
            return false;
    }
    return true;
}
