/*
 * Holds the explorer's plain rules: text for filters and view modes, extension lookup, path
 * normalising, the choice of listed assets, column widths and labels. The pieces meet in
 * filterAssets, which standardizes the base folder, trims the search text, checks the type through
 * admits and leaves matching and ordering to the collation passed in. Nothing here reads the disk,
 * and the lasting data are constant tables and lists, so no call has to come before another.
 */
#include "UI/Assets/AssetFilter.h"

#include <algorithm>
#include <cctype>

namespace Solvarin {

namespace {

// These tables are indexed by the enum's numeric value, so a new or moved case needs the same
// change in both arrays and in kAllAssetFilters; the compiler does not check that the orders
// agree.
constexpr const char* kFilterRaw[] = {"all", "model", "texture", "hdri", "audio", "material", "scene", "volume"};
constexpr const char* kFilterTitles[] = {"All", "Models", "Textures", "HDRIs", "Audio", "Materials", "Scenes", "Volumes"};
constexpr const char* kViewModeRaw[] = {"grid", "list"};

// ASCII white space only and independent of the locale, so bytes of a multi-byte UTF-8 character
// are never cut off by trimming.
bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

} // namespace

std::string_view rawValue(AssetFilter filter) { return kFilterRaw[static_cast<int>(filter)]; }
std::string_view title(AssetFilter filter) { return kFilterTitles[static_cast<int>(filter)]; }

std::optional<AssetFilter> assetFilterFromRaw(std::string_view text)
{
    // Searching through rawValue keeps both directions on one table.
    for (AssetFilter filter : kAllAssetFilters)
        if (text == rawValue(filter))
            return filter;
    return std::nullopt;
}

// Texture has the value 2 and so admits the asset type numbered 1; reordering either enum would
// silently shift the matches.
bool admits(AssetFilter filter, AssetInfo::AssetType type)
{
    // The cases after `All` follow the asset types in their order.
    return filter == AssetFilter::All || static_cast<int>(filter) - 1 == static_cast<int>(type);
}

std::string_view rawValue(AssetViewMode mode) { return kViewModeRaw[static_cast<int>(mode)]; }

std::optional<AssetViewMode> assetViewModeFromRaw(std::string_view text)
{
    for (AssetViewMode mode : {AssetViewMode::Grid, AssetViewMode::List})
        if (text == rawValue(mode))
            return mode;
    return std::nullopt;
}

const std::vector<std::string>& AssetExtensions::model()
{
    // Built on the first call and kept for the program's life, so callers may hold the returned
    // reference.
    static const std::vector<std::string> list {"fbx", "obj", "gltf", "glb", "dae", "blend", "3ds", "stl", "ply",
        "x", "smd", "md5mesh", "md2", "md3", "ms3d", "lwo", "lws"};
    return list;
}

const std::vector<std::string>& AssetExtensions::texture()
{
    static const std::vector<std::string> list {
        "png", "jpg", "jpeg", "tga", "bmp", "gif", "tif", "tiff", "ktx", "ktx2", "dds", "cube"};
    return list;
}

const std::vector<std::string>& AssetExtensions::hdri()
{
    static const std::vector<std::string> list {"hdr", "exr"};
    return list;
}

const std::vector<std::string>& AssetExtensions::audio()
{
    static const std::vector<std::string> list {"wav", "mp3", "ogg", "flac"};
    return list;
}

const std::vector<std::string>& AssetExtensions::volume()
{
    static const std::vector<std::string> list {"vdb", "svol"};
    return list;
}

std::string AssetExtensions::of(std::string_view path)
{
    // A folder path may end in slashes; without this the last component would be empty.
    // "/a/Scan.VDB/" gives "vdb", while a lone "/" stays.
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    const size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos)
        return {};
    std::string extension(name.substr(dot + 1));
    // The unsigned char parameter matters: passing a negative char to std::tolower is undefined,
    // and UTF-8 bytes can be negative.
    std::transform(extension.begin(), extension.end(), extension.begin(),
        [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

bool AssetExtensions::in(const std::vector<std::string>& list, std::string_view path)
{
    const std::string extension = of(path);
    return !extension.empty() && std::find(list.begin(), list.end(), extension) != list.end();
}

// Works on the text alone, without asking the file system: "/a/./b/../c/" becomes "/a/c", and
// "a/.." becomes an empty string.
std::string standardizedPath(std::string_view path)
{
    const bool absolute = !path.empty() && path.front() == '/';
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos)
            end = path.size();
        const std::string_view part = path.substr(start, end - start);
        if (part == "..") {
            // A ".." removes the part before it. With nothing left to remove, a relative path
            // keeps it ("../x" stays), while an absolute one drops it ("/../x" becomes "/x").
            if (!parts.empty() && parts.back() != "..")
                parts.pop_back();
            else if (!absolute)
                parts.push_back(part);
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string out = absolute ? "/" : "";
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
            out += '/';
        out += parts[i];
    }
    return out;
}

bool isUnderRoot(std::string_view path, std::string_view root)
{
    const std::string u = standardizedPath(path);
    const std::string r = standardizedPath(root);
    if (u == r)
        return true;
    // The added slash makes the match end at a component, so "/a/bc" is not under "/a/b". The root
    // "/" already ends in one; a second would match nothing.
    const std::string prefix = r == "/" ? r : r + "/";
    return u.size() > prefix.size() && u.compare(0, prefix.size(), prefix) == 0;
}

std::string trimmed(std::string_view text)
{
    while (!text.empty() && isSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back()))
        text.remove_suffix(1);
    return std::string(text);
}

// The result points into `assets`, so it is valid only until that vector is changed or destroyed.
std::vector<const AssetInfo*> filterAssets(const std::vector<AssetInfo>& assets,
    const std::optional<std::string>& baseFolder, AssetFilter filter, std::string_view searchText,
    const AssetCollation& collation)
{
    std::vector<const AssetInfo*> kept;
    if (!baseFolder)
        return kept;
    const std::string base = standardizedPath(*baseFolder);
    const std::string prefix = base == "/" ? base : base + "/";
    const std::string query = trimmed(searchText);
    // Prepared once before the loop; a blank query leaves it null, which lets every name through.
    const std::unique_ptr<AssetCollation::Search> search = query.empty() ? nullptr : collation.search(query);
    for (const AssetInfo& asset : assets) {
        // The asset's path is compared as stored, so it must already be in standardized form to
        // match the base. The base folder itself is not kept, since the prefix ends in a slash.
        if (asset.path.compare(0, prefix.size(), prefix) != 0)
            continue;
        if (!admits(filter, asset.type))
            continue;
        if (search && !search->foundIn(asset.name) && !search->foundIn(asset.relativePath))
            continue;
        kept.push_back(&asset);
    }
    std::vector<std::string_view> names;
    names.reserve(kept.size());
    for (const AssetInfo* asset : kept)
        names.push_back(asset->name);
    // The returned indices refer to `names`, which runs parallel to `kept`, so they pick the
    // matching asset directly.
    const std::vector<size_t> order = collation.stableOrder(names);
    std::vector<const AssetInfo*> sorted;
    sorted.reserve(kept.size());
    for (size_t index : order)
        sorted.push_back(kept[index]);
    return sorted;
}

double AssetColumnLayout::folderWidth(double requested, double width)
{
    // The minimum is applied last and wins in narrow windows: at width 800 a request of 400 gives
    // 240, but at width 500 the share is 150 and the result is 180. std::clamp would not do, as
    // its bounds must not cross.
    return std::max(std::min(requested, std::min(kFolderShare * width, kFolderMaximum)), kFolderMinimum);
}

double AssetColumnLayout::settingsWidth(double requested, double width)
{
    // Same order of limits: a request of 400 gives 340 at width 1000, 380 at width 1200 and 250 at
    // width 700.
    return std::max(std::min(requested, std::min(kSettingsShare * width, kSettingsMaximum)), kSettingsMinimum);
}

std::string_view emptyAssetTitle(std::string_view searchText, bool hasAssetRoot)
{
    if (!searchText.empty())
        return "No matches";
    return hasAssetRoot ? "No assets found" : "No assets";
}

std::string typeLabel(AssetInfo::AssetType type)
{
    std::string label(rawValue(type));
    std::transform(label.begin(), label.end(), label.begin(),
        [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return label;
}

} // namespace Solvarin
