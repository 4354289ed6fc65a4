#pragma once

struct SVSkeletalRigProfile;

namespace Solvarin {

/// Ragdoll rig of a game-module creature. Only the profile check exists so far.
class SkeletalRigRuntime {
public:
    /// True when the module's rig profile obeys every size, count, name and range rule.
    static bool validateProfile(const SVSkeletalRigProfile& profile);
};

} // namespace Solvarin
