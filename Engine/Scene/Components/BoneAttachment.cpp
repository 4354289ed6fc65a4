#include "Scene/Components/BoneAttachment.h"

namespace Solvarin {

void BoneAttachment::OnUpdate(float /*dt*/)
{
    authoring = false;
    syncAttachment();
}

void BoneAttachment::OnEditorUpdate(float /*dt*/)
{
    if (!authoring)
        syncAttachment();
}

bool BoneAttachment::syncAttachment()
{
    // Bones come from a skinned mesh renderer's skinning matrices; without a
    // renderer that offers them no bone resolves and the entity stays put.
    return false;
}

std::string BoneAttachment::NormalizeBoneName(const std::string& name)
{
    std::string key;
    key.reserve(name.size());
    for (const char raw : name) {
        const char c = (raw >= 'A' && raw <= 'Z') ? char(raw - 'A' + 'a') : raw;
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
            key.push_back(c);
    }
    return key;
}

} // namespace Solvarin
