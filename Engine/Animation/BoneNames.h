#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Solvarin {

struct Bone;
class Skeleton;

/// Letters and digits of `text`, lower-cased ("mixamorig:Left_Hand" ->
/// "mixamoriglefthand"). Any thread.
std::string NormalizeBoneName(const std::string& text);
/// First bone whose normalized name ends with the normalized `name`, or -1
/// (also for an empty query). Any thread.
int32_t FindBoneBySuffix(const std::vector<Bone>& bones, const std::string& name);
/// First bone (only children of `parentIndex` when it is 0 or more) whose
/// lower-cased name contains any non-empty token, or -1. Any thread.
int32_t FindBoneByTokens(
    const std::vector<Bone>& bones, const std::vector<std::string>& tokens, int32_t parentIndex);

/// As `NormalizeBoneName`, but only ASCII letters and digits count, whatever
/// the C locale ("mixamorig:RightHand" -> "mixamorigrighthand"). Any thread.
std::string NormalizeBoneNameAscii(const std::string& text);
/// The bone a user-typed name means: the exact name, else the same name in
/// any case or with the same ASCII key, else for "left hand" / "right hand"
/// the first bone whose key contains it; -1 when none. Any thread.
int32_t FindBoneForgiving(const Skeleton& skeleton, const std::string& name);

} // namespace Solvarin
