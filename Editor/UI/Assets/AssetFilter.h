#pragma once

#include "UI/State/EditorRecords.h"

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Solvarin {

/// The asset explorer's type filter; every case but `All` admits the asset type of its name.
enum class AssetFilter { All, Model, Texture, Hdri, Audio, Material, Scene, Volume };
inline constexpr std::array<AssetFilter, 8> kAllAssetFilters {AssetFilter::All, AssetFilter::Model,
    AssetFilter::Texture, AssetFilter::Hdri, AssetFilter::Audio, AssetFilter::Material, AssetFilter::Scene,
    AssetFilter::Volume};
/// The case name: "all", "model", ... "volume".
std::string_view rawValue(AssetFilter filter);
/// Exactly one of the eight raw values, letter case included; none for anything else.
std::optional<AssetFilter> assetFilterFromRaw(std::string_view text);
/// The tab title: "All", "Models", "Textures", "HDRIs", "Audio", "Materials", "Scenes", "Volumes".
std::string_view title(AssetFilter filter);
bool admits(AssetFilter filter, AssetInfo::AssetType type);

/// The asset area's layout.
enum class AssetViewMode { Grid, List };
std::string_view rawValue(AssetViewMode mode);
std::optional<AssetViewMode> assetViewModeFromRaw(std::string_view text);

/// The explorer's extension lists, lower case, in their order.
struct AssetExtensions {
    static const std::vector<std::string>& model();
    static const std::vector<std::string>& texture();
    static const std::vector<std::string>& hdri();
    static const std::vector<std::string>& audio();
    /// "vdb", "svol".
    static const std::vector<std::string>& volume();
    /// The lower-cased text after the last dot of the last component; "" without one.
    static std::string of(std::string_view path);
    static bool in(const std::vector<std::string>& list, std::string_view path);
};

/// A path with "." components removed and ".." resolved against the component before, links kept, and
/// no trailing slash (except for "/" itself).
std::string standardizedPath(std::string_view path);
/// True when the standardized `path` is the standardized `root` or lies below it.
bool isUnderRoot(std::string_view path, std::string_view root);

/// Locale-aware, case-insensitive comparison and search of UTF-8 texts. The editor backs it with QCollator
/// and NFC-normalised QString search; tests with a plain one. Any thread, the instance shared.
class AssetCollation {
public:
    virtual ~AssetCollation() = default;
    /// A search text prepared once for many tests.
    class Search {
    public:
        virtual ~Search() = default;
        /// Whether `text` contains the search text, letter case ignored.
        virtual bool foundIn(std::string_view text) const = 0;
    };
    virtual std::unique_ptr<Search> search(std::string_view needle) const = 0;
    /// The indices of `names` in ascending collated order; names that compare equal keep theirs.
    virtual std::vector<size_t> stableOrder(std::span<const std::string_view> names) const = 0;
};

/// What the explorer lists: the entries below `baseFolder` (none lists nothing), of the filter's type, whose
/// name or relative path contains the trimmed search text, stably sorted by name.
std::vector<const AssetInfo*> filterAssets(const std::vector<AssetInfo>& assets,
    const std::optional<std::string>& baseFolder, AssetFilter filter, std::string_view searchText,
    const AssetCollation& collation);

/// White space and line breaks removed from both ends.
std::string trimmed(std::string_view text);

/// The explorer's column widths for a content width `W`.
struct AssetColumnLayout {
    static constexpr double kFolderMinimum = 180, kFolderMaximum = 300, kFolderShare = 0.30;
    static constexpr double kSettingsMinimum = 250, kSettingsMaximum = 380, kSettingsShare = 0.34;
    static constexpr double kWideAbove = 1040;
    /// max(min(requested, min(0.30 W, 300)), 180): the laid-out width and also what a drag stores.
    static double folderWidth(double requested, double width);
    static double settingsWidth(double requested, double width);
    /// Wide (settings beside the grid) only above 1040.
    static bool isWide(double width) { return width > kWideAbove; }
};

/// The asset area's empty title: "No matches" while there is search text (spaces count), else "No assets"
/// without an asset folder, else "No assets found".
std::string_view emptyAssetTitle(std::string_view searchText, bool hasAssetRoot);

/// The type label the cards show: the raw type in capitals ("TEXTURE").
std::string typeLabel(AssetInfo::AssetType type);

} // namespace Solvarin
