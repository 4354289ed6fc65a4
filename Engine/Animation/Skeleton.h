#pragma once

#include "Core/Math/Matrix4x4.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace Solvarin {

/// One bone of a skeleton: its parent and bind matrices.
struct Bone {
    std::string name;
    /// Negative for a root.
    int32_t parentIndex = -1;
    /// Transform relative to the parent in the bind pose.
    Math::Matrix4x4 localBind;
    /// Maps mesh space into the bone's space.
    Math::Matrix4x4 inverseBind;
};

/// Bone hierarchy of a skinned mesh, every bone listed after its parent.
/// Shared by the renderers that use it; plain value type, copied deeply.
class Skeleton {
public:
    Skeleton();

    /// Appends a bone and indexes its name (a repeated name resolves to the
    /// bone added last); the first bone added with a negative parent becomes
    /// the root. Returns the new bone's index.
    int32_t addBone(const std::string& name, int32_t parentIndex, const Math::Matrix4x4& localBind,
        const Math::Matrix4x4& inverseBind);
    /// The bone at `index`, or null past the end.
    const Bone* getBone(uint32_t index) const;
    /// Index of the bone of that exact name, or -1.
    int32_t getBoneIndex(const std::string& name) const;

    std::vector<Bone> bones;
    /// -1 while no root bone was added.
    int32_t rootIndex = -1;
    /// Inverse of the model's root node transform, applied last when skinning.
    Math::Matrix4x4 globalInverse;

private:
    std::unordered_map<std::string, int32_t> m_nameIndex;
};

} // namespace Solvarin
