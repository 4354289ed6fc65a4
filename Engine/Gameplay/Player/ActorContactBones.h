#pragma once

#include <cstdint>
#include <string>

namespace Solvarin {

class Skeleton;

/// Finds a skeleton bone from candidate names, tolerating the usual rig naming differences
/// ("mixamorig:RightHand", "RightHand", "right_hand"). Any thread.
class ActorContactBones {
public:
    ActorContactBones() = delete;

    /// Only the characters `isalnum` accepts, lower-cased: "mixamorig:RightHand" gives "mixamorigrighthand".
    static std::string normalized(const std::string& name);

    /// For each non-null candidate in order: its exact bone, else the first bone (in index order) whose
    /// normalised name equals the candidate's; a candidate that normalises to nothing is skipped. -1 when no
    /// candidate matches.
    template <int N>
    static int32_t resolve(const Skeleton& skeleton, const char* const (&candidates)[N]);
    static int32_t resolve(const Skeleton& skeleton, const char* candidate);

private:
    static int32_t resolveList(const Skeleton& skeleton, const char* const* candidates, int count);
};

template <int N>
int32_t ActorContactBones::resolve(const Skeleton& skeleton, const char* const (&candidates)[N])
{
    static_assert(N == 1 || N == 3 || N == 4 || N == 11, "candidate lists hold 1, 3, 4 or 11 names");
    return resolveList(skeleton, candidates, N);
}

} // namespace Solvarin
