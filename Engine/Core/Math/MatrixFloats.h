#pragma once

#include "Core/Math/Matrix4x4.h"

#include <cstring>

namespace Solvarin::Math {

/// Writes the 16 floats of `matrix` in storage (column) order to `destination`, as GPU blocks take them.
inline void copyMatrix(float* destination, const Matrix4x4& matrix)
{
    std::memcpy(destination, matrix.m, sizeof(matrix.m));
}

} // namespace Solvarin::Math
