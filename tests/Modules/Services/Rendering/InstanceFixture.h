#pragma once

// Module-side inputs of the instance and particle tables: matrices and batch records.

#include "Modules/SDK/SolvarinModule.h"

#include <cstdint>
#include <vector>

namespace InstanceFixture {

/// Scale (sx, sy, sz) then translation (x, y, z), column-major.
inline SVMatrix4 matrix(float x, float y, float z, float sx = 1.0f, float sy = 1.0f, float sz = 1.0f)
{
    SVMatrix4 m {};
    m.m[0] = sx;
    m.m[5] = sy;
    m.m[10] = sz;
    m.m[12] = x;
    m.m[13] = y;
    m.m[14] = z;
    m.m[15] = 1.0f;
    return m;
}

/// `count` matrices one unit apart along x.
inline std::vector<SVMatrix4> row(size_t count)
{
    std::vector<SVMatrix4> out;
    out.reserve(count);
    for (size_t i = 0; i < count; ++i)
        out.push_back(matrix(float(i % 1000), float(i / 1000), 0.0f));
    return out;
}

/// A batch of the given resources over `count` matrices starting at `matrices`, shadows on.
inline SVInstanceBatch batch(uint64_t mesh, uint64_t material, const SVMatrix4* matrices, uint64_t count)
{
    return SVInstanceBatch {sizeof(SVInstanceBatch), 0, mesh, material, matrices, count, 1, 1};
}

inline SVInstanceProperties properties(uint32_t enabled = 1, uint32_t worldSpace = 0)
{
    return SVInstanceProperties {sizeof(SVInstanceProperties), enabled, worldSpace};
}

} // namespace InstanceFixture
