#pragma once

// The instance-matrix test shared by the instance and particle services; internal to Engine/Modules.

#include "Core/Math/AABB.h"
#include "Core/Math/Matrix4x4.h"

#include <cstdint>
#include <vector>

struct SVMatrix4;

namespace Solvarin::ModuleRenderResources {

/// How small an instance matrix's determinant may be (it must always be finite).
enum class SingularRule {
    /// |determinant| at least 1e-8.
    Floor,
    /// Any value but exactly 0.
    NonZero,
    /// Zero too: a particle may shrink to nothing.
    Allowed,
};

/// Appends the `count` module matrices to `out` when every one is finite, affine (elements 3, 7 and 11
/// exactly 0, element 15 exactly 1), has a determinant `rule` accepts and a finite normal matrix, and
/// takes the eight corners of `box` to finite points. False at the first that fails; `out` may then
/// hold part of the list.
bool appendInstanceMatrices(const SVMatrix4* matrices, uint64_t count, const AABB& box, SingularRule rule,
    std::vector<Math::Matrix4x4>& out);

} // namespace Solvarin::ModuleRenderResources
