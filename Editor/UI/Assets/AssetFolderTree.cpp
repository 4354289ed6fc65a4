/*
 * Builds a nested copy of a folder's subfolders from disk, then flattens it into rows for display.
 * Building recurses with a depth limit and takes its order from the collation; flattening reads
 * only the finished tree and the set of expanded ids, so opening or closing a folder needs no new
 * disk access.
 */
#include "UI/Assets/AssetFolderTree.h"

#include "UI/Assets/AssetFilter.h"

#include <filesystem>
#include <system_error>

namespace Solvarin {

namespace fs = std::filesystem;

std::string FolderNode::id() const
{
    return standardizedPath(url);
}

FolderNode AssetFolderTree::buildFolderTree(const std::string& folder, int depth, const AssetCollation& collation)
{
    FolderNode node;
    node.url = folder;
    node.name = fs::path(standardizedPath(folder)).filename().string();
    // The path "/" has no file name, so the path itself serves as the label.
    if (node.name.empty())
        node.name = folder;
    if (depth > kMaximumListedDepth)
        return node;
    std::vector<fs::path> kept;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    // The error_code overloads make a failed open or step end the loop instead of throwing;
    // entries gathered so far stay.
    for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
        const fs::path& entry = it->path();
        const std::string name = entry.filename().string();
        if (name.empty() || name[0] == '.')
            continue;
        // A separate code, so one unreadable entry is skipped without ending the listing.
        std::error_code status;
        // The entry's own kind, never the link's target: a link cannot make the walk loop.
        const fs::file_status kind = it->symlink_status(status);
        if (status || kind.type() != fs::file_type::directory)
            continue;
        kept.push_back(entry);
    }
    std::vector<std::string> names;
    names.reserve(kept.size());
    for (const fs::path& entry : kept)
        names.push_back(entry.filename().string());
    const std::vector<std::string_view> views(names.begin(), names.end());
    for (size_t index : collation.stableOrder(views))
        node.children.push_back(buildFolderTree(kept[index].string(), depth + 1, collation));
    return node;
}

namespace {

// Rows point into the tree, which must stay alive and unchanged while they are used. An expanded
// folder below a collapsed parent is not reached, but its id stays in the set.
void appendRows(const FolderNode& node, int level, const std::set<std::string>& expanded, std::vector<FolderRow>& rows)
{
    rows.push_back({&node, level});
    if (node.children.empty() || !expanded.count(node.id()))
        return;
    for (const FolderNode& child : node.children)
        appendRows(child, level + 1, expanded, rows);
}

} // namespace

std::vector<FolderRow> AssetFolderTree::visibleRows(const FolderNode& root, const std::set<std::string>& expanded)
{
    std::vector<FolderRow> rows;
    appendRows(root, 0, expanded, rows);
    return rows;
}

} // namespace Solvarin
