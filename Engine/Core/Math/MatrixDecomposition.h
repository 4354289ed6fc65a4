#pragma once

#include "Core/Math/Matrix4x4.h"
#include "Core/Math/Quaternion.h"
#include "Core/Math/Vector3.h"

namespace Solvarin::Math {

/// Splits an affine matrix: translation from column 3, scale from the lengths
/// of columns 0-2 (a zero length counts as 1), rotation from the unscaled
/// columns, normalised (identity when degenerate). Any thread.
void DecomposeTRS(const Matrix4x4& matrix, Vector3& translation, Quaternion& rotation, Vector3& scale);

/// The rotation part of `DecomposeTRS`.
Quaternion DecomposedRotation(const Matrix4x4& matrix);

} // namespace Solvarin::Math
