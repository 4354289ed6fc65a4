/*
 * Stores the bones in a vector with a name-to-index map beside it, which addBone fills as bones
 * are appended.
 */
#include "Animation/Skeleton.h"

namespace Solvarin {

Skeleton::Skeleton()
{
    m_nameIndex.max_load_factor(1.0f);
}

int32_t Skeleton::addBone(const std::string& name, int32_t parentIndex, const Math::Matrix4x4& localBind,
    const Math::Matrix4x4& inverseBind)
{
    const auto index = static_cast<int32_t>(bones.size());
    bones.push_back({name, parentIndex, localBind, inverseBind});
    m_nameIndex[name] = index;
    if (parentIndex < 0 && rootIndex == -1)
        rootIndex = index;
    return index;
}

const Bone* Skeleton::getBone(uint32_t index) const
{
    // A -1 from getBoneIndex converts to the largest unsigned value and therefore yields null
    // here.
    return index < bones.size() ? &bones[index] : nullptr;
}

int32_t Skeleton::getBoneIndex(const std::string& name) const
{
    const auto it = m_nameIndex.find(name);
    return it == m_nameIndex.end() ? -1 : it->second;
}

} // namespace Solvarin
