/*
 * Matches candidate names to skeleton bones, first exactly, then by letters and digits alone.
 */
#include "Gameplay/Player/ActorContactBones.h"

#include "Animation/Skeleton.h"

#include <cctype>

namespace Solvarin {

std::string ActorContactBones::normalized(const std::string& name)
{
    std::string out;
    out.reserve(name.size());
    for (const char c : name) {
        // isalnum and tolower are undefined for negative values, which a plain char may hold.
        const auto u = static_cast<unsigned char>(c);
        if (std::isalnum(u))
            out.push_back(static_cast<char>(std::tolower(u)));
    }
    return out;
}

int32_t ActorContactBones::resolve(const Skeleton& skeleton, const char* candidate)
{
    return resolveList(skeleton, &candidate, 1);
}

int32_t ActorContactBones::resolveList(const Skeleton& skeleton, const char* const* candidates, int count)
{
    for (int i = 0; i < count; ++i) {
        if (!candidates[i])
            continue;
        const std::string name = candidates[i];
        const int32_t exact = skeleton.getBoneIndex(name);
        // Candidate order outranks match quality: a loose match for the first name beats an exact
        // one for the second.
        if (exact >= 0)
            return exact;
        const std::string key = normalized(name);
        // An empty key would match any bone whose name has no letters or digits.
        if (key.empty())
            continue;
        for (size_t b = 0; b < skeleton.bones.size(); ++b)
            if (normalized(skeleton.bones[b].name) == key)
                return static_cast<int32_t>(b);
    }
    return -1;
}

} // namespace Solvarin
