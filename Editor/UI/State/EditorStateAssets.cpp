/*
 * Walks folders for files with a known asset extension and keeps the resulting list in step with
 * the disk. A rescan walks on a background queue and posts its finished list to the main queue,
 * where it replaces the asset list and the cache of modification dates is rebuilt from it. Polling
 * compares a copy of that cache with fresh dates in the background, then has newer files
 * reimported by guid. Workers use copies and hand their results back, so the list, the date cache
 * and the in-flight flag change outside the background jobs.
 */
#include "UI/State/EditorState.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <sys/stat.h>
#include <system_error>
#include <unordered_map>

namespace Solvarin {

namespace fs = std::filesystem;

namespace {

using AssetType = AssetInfo::AssetType;

std::string lowercased(std::string text)
{
    // The unsigned char parameter matters: std::tolower is undefined for negative values, which
    // the bytes of a UTF-8 name can give as plain char.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

/// Case-insensitive name order; names that compare equal keep their walk order (stable sort).
bool nameBefore(const AssetInfo& a, const AssetInfo& b)
{
    const size_t n = std::min(a.name.size(), b.name.size());
    for (size_t i = 0; i < n; ++i) {
        const int ca = std::tolower(static_cast<unsigned char>(a.name[i]));
        const int cb = std::tolower(static_cast<unsigned char>(b.name[i]));
        if (ca != cb)
            return ca < cb;
    }
    // Equal up to the shorter length, so the shorter name goes first: "rock" before "Rock2".
    // "Rock" and "rock" are false both ways and count as equal.
    return a.name.size() < b.name.size();
}

// Seconds since the epoch with nanoseconds as the fraction, or nullopt when stat fails. scanAssets
// and trackAsset build their dates with the same formula; it has to stay the same there, since the
// poll compares the doubles directly.
std::optional<double> modificationDate(const std::string& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return std::nullopt;
    return static_cast<double>(info.st_mtim.tv_sec) + static_cast<double>(info.st_mtim.tv_nsec) * 1e-9;
}

bool isGeneratedControlMap(const AssetInfo& asset)
{
    const std::string path = fs::path(asset.path).lexically_normal().string();
    const std::string suffix = "_control.png";
    // The size test must come before the compare, or the subtraction would wrap around for a path
    // shorter than the suffix. Both the folder and the ending have to match, with case.
    return path.find("/Generated/TerrainControl/") != std::string::npos && path.size() >= suffix.size()
        && path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0;
}

} // namespace

namespace {

/// The extension tables, folded into one map built once (thread-safe: scans run off the main thread).
const std::unordered_map<std::string, AssetType>& extensionKinds()
{
    // Keys are lower case and without the dot, because typeOfName looks them up in that form; an
    // entry with a capital would not be found.
    static const std::unordered_map<std::string, AssetType> kinds = [] {
        std::unordered_map<std::string, AssetType> map;
        for (const char* e : {"fbx", "obj", "gltf", "glb", "dae", "blend", "3ds", "stl", "ply", "x", "smd", "md5mesh",
                 "md2", "md3", "ms3d", "lwo", "lws"})
            map.emplace(e, AssetType::Model);
        for (const char* e : {"hdr", "exr"})
            map.emplace(e, AssetType::Hdri);
        for (const char* e : {"png", "jpg", "jpeg", "tga", "bmp", "gif", "tif", "tiff", "ktx", "ktx2", "dds", "cube"})
            map.emplace(e, AssetType::Texture);
        for (const char* e : {"wav", "mp3", "ogg", "flac"})
            map.emplace(e, AssetType::Audio);
        map.emplace("smat", AssetType::Material);
        map.emplace("sscene", AssetType::Scene);
        map.emplace("svol", AssetType::Volume);
        return map;
    }();
    return kinds;
}

std::optional<AssetType> typeOfName(const std::string& name)
{
    // The last dot decides: "Rock.FBX" gives "fbx" and so Model, while "rock." and ".png" have no
    // type.
    const size_t dot = name.rfind('.');
    // A leading dot names a hidden file, not an extension.
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size())
        return std::nullopt;
    const std::string extension = lowercased(name.substr(dot + 1));
    const auto& kinds = extensionKinds();
    const auto it = kinds.find(extension);
    if (it == kinds.end())
        return std::nullopt;
    return it->second;
}

} // namespace

// Judges by the file name alone; the file is neither opened nor required to exist.
std::optional<AssetType> EditorState::assetType(const Path& file)
{
    return typeOfName(file.filename().string());
}

// Returns the recognised files below the folder in name order, with paths relative to the second
// argument where they lie under it. A folder that can't be opened gives an empty list, and an
// error midway ends the walk but keeps what was found so far.
std::vector<AssetInfo> EditorState::scanAssets(const Path& folder, const Path& relativeTo)
{
    std::vector<AssetInfo> records;
    std::error_code ec;
    // The closing slash stops "/game" from matching "/game2/a.png". With "/game", the file
    // "/game/Assets/a.png" becomes "Assets/a.png"; an empty base gives an empty prefix and leaves
    // the path whole.
    const std::string prefix = relativeTo.lexically_normal().string() + (relativeTo.empty() ? "" : "/");
    // Paths under a folder already in normal form come out normal; only others need normalising.
    const bool walkIsNormal = folder == folder.lexically_normal();
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    if (ec)
        return records;
    for (const fs::recursive_directory_iterator end; it != end; it.increment(ec)) {
        if (ec)
            break;
        const fs::directory_entry& entry = *it;
        const std::string name = entry.path().filename().string();
        if (!name.empty() && name[0] == '.') {
            // Hidden: neither listed nor entered. Links are never followed.
            if (entry.is_directory(ec))
                it.disable_recursion_pending();
            continue;
        }
        // is_regular_file looks through links, so the link test is needed beside it. Folders are
        // skipped as records here, but the walk still goes into them.
        if (entry.is_symlink(ec) || !entry.is_regular_file(ec))
            continue;
        const std::optional<AssetType> type = typeOfName(name);
        if (!type)
            continue;
        AssetInfo record;
        record.name = name;
        record.path = entry.path().string();
        const std::string full = walkIsNormal ? record.path : entry.path().lexically_normal().string();
        record.relativePath = full.compare(0, prefix.size(), prefix) == 0 ? full.substr(prefix.size()) : full;
        record.type = *type;
        struct stat info {};
        // If this fails the record is still listed, just without a date, and the date cache leaves
        // it out.
        if (::lstat(record.path.c_str(), &info) == 0) {
            record.sizeBytes = static_cast<int64_t>(info.st_size);
            record.modified = static_cast<double>(info.st_mtim.tv_sec) + static_cast<double>(info.st_mtim.tv_nsec) * 1e-9;
        }
        records.push_back(std::move(record));
    }
    std::stable_sort(records.begin(), records.end(), nameBefore);
    return records;
}

void EditorState::setAssetRoot(const Path& folder)
{
    // Scoped access never starts here; the URL is used as given.
    assetRootURL.set(folder);
    assetRootName.set(folder.filename().string());
    m_services.bridge.setAssetRootPath(folder.string());
    rescanAssetRoot();
}

void EditorState::pickAssetRoot()
{
    OpenPanelRequest request;
    request.canChooseFiles = false;
    request.canChooseDirectories = true;
    request.prompt = "Select";
    if (auto chosen = m_services.dialogs.runOpenPanel(request))
        setAssetRoot(*chosen);
}

// Prefers the project's assets folder, joined by its scenes folder, and falls back to the chosen
// asset root when there is no project assets folder.
void EditorState::rescanAssetRoot()
{
    // Numbers the scans so that a late result can be told from the current one: if scan 4 finishes
    // after scan 5 was requested, 4 no longer matches and its list is dropped. Counting before the
    // early return also keeps a running scan from refilling a list that was just cleared.
    const uint64_t generation = ++m_assetScanGeneration;
    const OptionalPath assetsFolder = projectAssetsURL();
    const OptionalPath scenesFolder = projectScenesURL();
    const OptionalPath root = assetRootURL();
    const OptionalPath base = projectRootURL() ? projectRootURL() : assetRootURL();
    if (!assetsFolder && !root) {
        assets.set({});
        m_assetModDates.clear();
        return;
    }
    // The jobs hold a raw this, so they carry this weak token and test it before they touch
    // members. The bridge and scheduler are copied out as pointers for the worker's use.
    const std::weak_ptr<bool> alive = m_alive;
    EditorBridge* bridge = &m_services.bridge;
    EditorScheduler* scheduler = &m_services.scheduler;
    scheduler->postBackground(QueuePriority::UserInitiated,
        [this, alive, bridge, scheduler, generation, assetsFolder, scenesFolder, root, base] {
            if (alive.expired())
                return;
            std::vector<AssetInfo> list;
            if (!assetsFolder) {
                bridge->setAssetRootPath(root->string());
                list = scanAssets(*root, base.value_or(*root));
            } else {
                list = scanAssets(*assetsFolder, base.value_or(*assetsFolder));
                if (scenesFolder) {
                    std::vector<AssetInfo> scenes = scanAssets(*scenesFolder, base.value_or(*scenesFolder));
                    list.insert(list.end(), std::make_move_iterator(scenes.begin()), std::make_move_iterator(scenes.end()));
                }
                // Both parts are sorted already, but not the joined list. The stable sort leaves
                // an asset ahead of a scene whose name compares equal.
                std::stable_sort(list.begin(), list.end(), nameBefore);
            }
            // The lambda is mutable so that the captured list can be moved on into the asset list
            // instead of copied.
            scheduler->postMain([this, alive, generation, list = std::move(list)]() mutable {
                if (alive.expired() || m_assetScanGeneration != generation)
                    return;
                assets.set(std::move(list));
                refreshAssetModificationCache();
            });
        });
}

// Reads the current asset list, so it has to run after the list is set. Starting from empty drops
// the dates of files that are no longer listed.
void EditorState::refreshAssetModificationCache()
{
    m_assetModDates.clear();
    for (const AssetInfo& asset : assets())
        if (asset.modified)
            m_assetModDates[asset.path] = *asset.modified;
}

// Refreshes one entry, asking the disk when the record has no date. If that fails too, an earlier
// entry stays as it is.
void EditorState::updateAssetModificationCache(const AssetInfo& asset)
{
    const std::optional<double> date = asset.modified ? asset.modified : modificationDate(asset.path);
    if (date)
        m_assetModDates[asset.path] = *date;
}

// Looks for files changed on disk since their date was cached. One poll runs at a time: the flag
// set here is cleared by the main-queue step, and calls in between return at once.
void EditorState::pollAssetChanges()
{
    if (!autoReimportAssets() || isPlaying() || assets().empty() || m_assetPollInFlight)
        return;
    m_assetPollInFlight = true;
    std::vector<AssetInfo> candidates;
    // These are the kinds that handleAssetModified can reimport.
    for (const AssetInfo& asset : assets())
        if (asset.type == AssetType::Model || asset.type == AssetType::Texture || asset.type == AssetType::Hdri)
            candidates.push_back(asset);
    const std::map<std::string, double> snapshot = m_assetModDates;
    const std::weak_ptr<bool> alive = m_alive;
    EditorScheduler* scheduler = &m_services.scheduler;
    scheduler->postBackground(QueuePriority::Utility, [this, alive, scheduler, candidates, snapshot] {
        if (alive.expired())
            return;
        std::map<std::string, double> dates;
        std::vector<AssetInfo> changed;
        for (const AssetInfo& candidate : candidates) {
            const std::optional<double> date = modificationDate(candidate.path);
            if (!date)
                continue;
            // Noted before the control map test, so generated control maps keep a current date but
            // are never reported as changed.
            dates[candidate.path] = *date;
            if (candidate.type == AssetType::Texture && isGeneratedControlMap(candidate))
                continue;
            const auto known = snapshot.find(candidate.path);
            // A file must be known and strictly newer. Cached 100 and found 105 is a change; a
            // file with no cached date, or one replaced by an older copy, just has its date
            // recorded.
            if (known != snapshot.end() && *date > known->second)
                changed.push_back(candidate);
        }
        scheduler->postMain([this, alive, candidates, dates, changed] {
            if (alive.expired())
                return;
            m_assetPollInFlight = false;
            // Storing the new dates before the reimports start means one change triggers one
            // attempt, even if it fails, as the next poll compares 105 with 105. Files that gave
            // no date are forgotten and count as unknown when they return.
            for (const AssetInfo& candidate : candidates) {
                const auto it = dates.find(candidate.path);
                if (it != dates.end())
                    m_assetModDates[candidate.path] = it->second;
                else
                    m_assetModDates.erase(candidate.path);
            }
            for (const AssetInfo& asset : changed)
                handleAssetModified(asset);
        });
    });
}

// Reads the asset's guid through the bridge in the background and reimports by that guid. Without
// a usable guid it stops silently; otherwise the result is logged on the main queue.
void EditorState::handleAssetModified(const AssetInfo& asset)
{
    const std::weak_ptr<bool> alive = m_alive;
    EditorBridge* bridge = &m_services.bridge;
    EditorScheduler* scheduler = &m_services.scheduler;
    scheduler->postBackground(QueuePriority::Utility, [this, alive, bridge, scheduler, asset] {
        nlohmann::json meta = bridge->getAssetMetaAtPath(asset.path);
        const auto guid = meta.is_object() ? meta.find("guid") : meta.end();
        // The tests run in this order because get<std::string>() throws on a value that is not a
        // string.
        if (!meta.is_object() || guid == meta.end() || !guid->is_string() || guid->get<std::string>().empty())
            return;
        const std::string id = guid->get<std::string>();
        bool reimported = false;
        switch (asset.type) {
        case AssetType::Model: reimported = bridge->reimportModelAsset(id); break;
        case AssetType::Texture: reimported = bridge->reimportTextureAsset(id); break;
        case AssetType::Hdri: reimported = bridge->reimportHdriAsset(id); break;
        default: return;
        }
        scheduler->postMain([this, alive, reimported, name = asset.name] {
            if (alive.expired())
                return;
            if (reimported)
                addLog(ConsoleLog::LogType::Info, "Auto reimported: " + name);
            else
                addLog(ConsoleLog::LogType::Warning, "Auto reimport skipped: " + name);
        });
    });
}

} // namespace Solvarin
