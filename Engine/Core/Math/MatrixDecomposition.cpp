/*
 * Recovers translation, per-axis scale and rotation from a matrix by measuring its first three
 * columns, dividing the lengths out and converting what is left to a quaternion.
 * DecomposedRotation takes the same path and keeps just the rotation.
 */
#include "Core/Math/MatrixDecomposition.h"

#include <cmath>

namespace Solvarin::Math {

void DecomposeTRS(const Matrix4x4& matrix, Vector3& translation, Quaternion& rotation, Vector3& scale)
{
    translation = matrix.getTranslation();
    float s[3];
    for (int c = 0; c < 3; ++c) {
        const Vector4 column = matrix.column(c);
        const float length = std::sqrt(column.x * column.x + column.y * column.y + column.z * column.z);
        // A collapsed axis must not divide by zero in r below: column (0, 3, 4) gives 5, a column
        // of zeros gives 1.
        s[c] = length == 0.0f ? 1.0f : length;
    }
    scale = {s[0], s[1], s[2]};

    // Element (row, column) of the rotation part.
    const auto r = [&](int row, int col) { return matrix(row, col) / s[col]; };
    const float trace = r(0, 0) + r(1, 1) + r(2, 2);
    Quaternion q;
    // The branch is chosen so that k stays well away from zero. A half turn about X has diagonal
    // (1, -1, -1) and trace -1, takes the second branch with k = 4 and gets x = 1.
    if (trace > 0.0f) {
        const float k = std::sqrt(trace + 1.0f) * 2.0f;
        q = {(r(2, 1) - r(1, 2)) / k, (r(0, 2) - r(2, 0)) / k, (r(1, 0) - r(0, 1)) / k, 0.25f * k};
    } else if (r(0, 0) > r(1, 1) && r(0, 0) > r(2, 2)) {
        const float k = std::sqrt(1.0f + r(0, 0) - r(1, 1) - r(2, 2)) * 2.0f;
        q = {0.25f * k, (r(0, 1) + r(1, 0)) / k, (r(0, 2) + r(2, 0)) / k, (r(2, 1) - r(1, 2)) / k};
    } else if (r(1, 1) > r(2, 2)) {
        const float k = std::sqrt(1.0f + r(1, 1) - r(0, 0) - r(2, 2)) * 2.0f;
        q = {(r(0, 1) + r(1, 0)) / k, 0.25f * k, (r(1, 2) + r(2, 1)) / k, (r(0, 2) - r(2, 0)) / k};
    } else {
        const float k = std::sqrt(1.0f + r(2, 2) - r(0, 0) - r(1, 1)) * 2.0f;
        q = {(r(0, 2) + r(2, 0)) / k, (r(1, 2) + r(2, 1)) / k, 0.25f * k, (r(1, 0) - r(0, 1)) / k};
    }
    rotation = q.normalized();
}

Quaternion DecomposedRotation(const Matrix4x4& matrix)
{
    Vector3 t, s;
    Quaternion r;
    DecomposeTRS(matrix, t, r, s);
    return r;
}

} // namespace Solvarin::Math
