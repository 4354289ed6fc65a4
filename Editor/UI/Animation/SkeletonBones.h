#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Solvarin {

/// One bone as the engine reports it; a negative parent makes it a root.
struct BoneInfo {
    int64_t index = 0;
    std::string name;
    int64_t parent = -1;

    /// None without a numeric "index"; "name" not text gives "Bone", "parent" not a number gives -1.
    static std::optional<BoneInfo> fromDict(const nlohmann::json& dict);
};

/// One row of the skeleton window's bone list; rows are identified by `index`.
struct BoneEntry {
    int64_t index = 0;
    std::string name;
    int64_t depth = 0;
    bool operator==(const BoneEntry&) const = default;
};

/// The bone tree in list order: each root (in input order) depth-first, a bone before its children,
/// siblings in input order. Each index is visited once, so a repeated index or a parent loop cannot
/// make the walk revisit bones; bones on a loop and bones under a missing parent have no root and are
/// left out.
std::vector<BoneEntry> flattenBones(const std::vector<BoneInfo>& bones);

/// The bones of a skeleton answer's "info": "bones" as an array of objects, else none.
std::optional<std::vector<BoneInfo>> skeletonBonesFromInfo(const nlohmann::json& info);

/// Entries whose name holds `searchText` (trimmed) ignoring case, in order with their depth; all for
/// an empty query.
std::vector<BoneEntry> filterBones(const std::vector<BoneEntry>& bones, const std::string& searchText);

} // namespace Solvarin
