#pragma once

// Near-equality checks for the math types. Each check reports through EXPECT_*, so a test goes on after a
// miss; the tolerance is the test's own (tests of exact formulas and of long chains of operations need
// different ones).

#include "Core/Math/Matrix4x4.h"
#include "Core/Math/Quaternion.h"
#include "Core/Math/Vector3.h"

/// Every component of `actual` within `tolerance` of `expected`.
void expectNear(
    const Solvarin::Math::Vector3& actual, const Solvarin::Math::Vector3& expected, float tolerance);
void expectNear(
    const Solvarin::Math::Quaternion& actual, const Solvarin::Math::Quaternion& expected, float tolerance);
void expectNear(
    const Solvarin::Math::Matrix4x4& actual, const Solvarin::Math::Matrix4x4& expected, float tolerance);

/// The same rotation: equal up to sign (|a . b| within `tolerance` of 1).
void expectSameRotation(
    const Solvarin::Math::Quaternion& actual, const Solvarin::Math::Quaternion& expected, float tolerance);

/// No element is infinite or NaN.
bool allFinite(const Solvarin::Math::Matrix4x4& m);
