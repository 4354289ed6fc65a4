#pragma once

#include <set>
#include <string>
#include <vector>

namespace Solvarin {

class AssetCollation;

/// One folder of the explorer's folder tree with its subfolders, owned by value.
struct FolderNode {
    /// The folder's path as built (not standardized).
    std::string url;
    /// Its last path component.
    std::string name;
    /// The subfolders in display order: collated by name, ties in listing order.
    std::vector<FolderNode> children;

    /// The standardized path: the key of expansion and selection.
    std::string id() const;
    bool operator==(const FolderNode&) const = default;
};

/// One shown folder row: the node and its level, 0 for the root.
struct FolderRow {
    const FolderNode* node = nullptr;
    int level = 0;
};

/// The explorer's folder tree built from the file system. Reads only the file system and its
/// arguments, so it runs on any thread.
class AssetFolderTree {
public:
    AssetFolderTree() = delete;
    /// Levels below 24 are listed; a folder at depth 24 or more is a node without children, unread.
    static constexpr int kMaximumListedDepth = 23;

    /// The folder's node: its direct subfolders (hidden entries, files, links and entries whose kind
    /// cannot be read left out), sorted by `collation`, each built at `depth + 1`. A folder that cannot
    /// be listed has no children.
    static FolderNode buildFolderTree(const std::string& folder, int depth, const AssetCollation& collation);
    /// Depth-first rows, entering only folders whose id is in `expanded`.
    static std::vector<FolderRow> visibleRows(const FolderNode& root, const std::set<std::string>& expanded);
};

} // namespace Solvarin
