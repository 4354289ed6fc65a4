#pragma once

#include "Core/Math/Quaternion.h"
#include "Core/Math/Vector3.h"
#include "Modules/SDK/SolvarinModule.h"

// Conversions between the vector records of the module boundary and the engine's math types, which
// every service room and the registry share.
namespace Solvarin::Modules::Host {

/// The record's components as a vector.
inline Math::Vector3 toVector(const SVVec3& v)
{
    return {v.x, v.y, v.z};
}
/// The float triple of a record as a vector.
inline Math::Vector3 toVector(const float (&v)[3])
{
    return {v[0], v[1], v[2]};
}
/// The vector as a boundary record.
inline SVVec3 toRecord(const Math::Vector3& v)
{
    return {v.x, v.y, v.z};
}
/// The rotation as a boundary record (x, y, z, w).
inline SVQuaternion toRecord(const Math::Quaternion& q)
{
    return {q.x, q.y, q.z, q.w};
}
/// Writes the vector into a record's float triple.
inline void store(float (&out)[3], const Math::Vector3& v)
{
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
}

} // namespace Solvarin::Modules::Host
