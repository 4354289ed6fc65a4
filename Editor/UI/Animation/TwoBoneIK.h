#pragma once

#include "UI/Animation/SkeletonBones.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Solvarin {

enum class IKRole { Root, Mid, End };
enum class IKSide { Left, Right };
enum class IKChain { Arm, Leg };

/// The skeleton window's copy of an entity's two-bone IK constraint (its first chain).
struct IKInfo {
    std::string rootName = "-";
    std::string midName = "-";
    std::string endName = "-";
    int64_t rootIndex = -1;
    int64_t midIndex = -1;
    int64_t endIndex = -1;
    std::array<float, 3> target {0.0f, 0.0f, 0.0f};
    std::string targetEntityUUID;
    std::array<float, 3> targetOffset {0.0f, 0.0f, 0.0f};
    bool targetInWorld = true;
    float weight = 1.0f;

    /// The answer's "ik" map; keys missing or of another kind keep the defaults. Each index is that of
    /// the first bone of `bones` whose name equals the role's name exactly.
    static IKInfo fromInfo(const nlohmann::json& info, const std::vector<BoneEntry>& bones);

    /// The record a write sends: the three names given, and target, target entity, offset, world flag
    /// and weight as last read. The second chain's keys are never part of it.
    nlohmann::json record(const std::string& root, const std::string& mid, const std::string& end) const;
    /// The record with the name of `role` replaced by `bone`.
    nlohmann::json recordWithBone(IKRole role, const std::string& bone) const;
    /// "Root", "Mid" or "End" for a row whose index is one of the chain's, in that order; else "".
    std::string badge(int64_t index) const;
};

/// The name patterns of a chain's root, middle and end bone, tried in list order.
const std::vector<std::string>& ikRootPatterns(IKChain chain);
const std::vector<std::string>& ikMidPatterns(IKChain chain);
const std::vector<std::string>& ikEndPatterns(IKChain chain);
/// The five lower-case markers of a side.
const std::vector<std::string>& ikSideMarkers(IKSide side);

/// The first name (in list order) whose lower-cased form holds any pattern; returned unchanged.
std::optional<std::string> findMatch(const std::vector<std::string>& names, const std::vector<std::string>& patterns);
/// `findMatch` among the names holding a marker of `side`, else among all names.
std::optional<std::string> findBoneName(
    const std::vector<std::string>& names, IKSide side, const std::vector<std::string>& patterns);

/// The root, middle and end names that auto-detection finds in `bones` (tree order), or none when a role
/// has no match.
std::optional<std::array<std::string, 3>> detectIKChain(const std::vector<BoneEntry>& bones, IKSide side, IKChain chain);

} // namespace Solvarin
