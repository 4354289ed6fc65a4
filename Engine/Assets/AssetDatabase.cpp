/*
 * Keeps a registry of the asset files below one root folder and gives each a GUID that survives
 * moves, because it is stored in a ".smeta" file beside the asset. Two maps hold the state,
 * records by GUID and GUIDs by normalised absolute path, and a recursive mutex guards them so that
 * public methods can call one another while holding it. Setting the root scans the tree, and each
 * file found goes through loadOrCreateRecord, which reads its meta file or writes a new one.
 * Imports and moves change files under a FileUndo and touch the maps only after it has committed.
 * Records store paths relative to the root, and resolvePath turns them back into absolute ones.
 * Import records are written only once a library path is set.
 */
#include "Assets/AssetDatabase.h"

#include "Core/Json/JsonDocument.h"
#include "Core/Files/ConfinedPath.h"

#include "Assets/ModelReferences.h"
#include "Assets/Volumes/VolumeImporter.h"
#include "Core/Files/AtomicFile.h"
#include "Core/Files/ConfinedPath.h"
#include "Core/Json/DocumentValues.h"
#include "Core/EnvironmentSwitches.h"
#include "Core/Files/FileBytes.h"
#include "Core/Log.h"
#include "Core/UUID.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <functional>
#include <unistd.h>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

namespace fs = std::filesystem;
using nlohmann::json;

namespace Solvarin {
namespace {

// Meta files are a few hundred bytes; anything this large is not one.
constexpr std::uintmax_t kMaxMetaBytes = 1u << 20;

// Changes only the letters A to Z, so the result does not depend on the locale and the bytes of
// UTF-8 names pass through untouched: ".FBX" becomes ".fbx".
std::string lowerAscii(std::string text)
{
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// An unset or empty switch means no, and so does text outside the four accepted words, such as "0"
// or "off". Case does not matter: "TRUE" is lowered to "true" and accepted.
bool skipRescanRequested()
{
    const auto value = EnvironmentSwitches::get(&EnvironmentSwitches::skipAssetRescan);
    if (!value || value->empty())
        return false;
    const std::string lowered = lowerAscii(*value);
    return lowered == "1" || lowered == "yes" || lowered == "true" || lowered == "on";
}

// The key names here and in readModelSettings form one format, as do those of the texture and HDRI
// pairs below. A key renamed on one side only would lose its setting between a save and the next
// load.
json SerializeModelSettings(const ModelImportSettings& s)
{
    json j = json::object();
    j["scale"] = static_cast<double>(s.scale);
    j["flipUVs"] = s.flipUVs;
    j["onlyLOD0"] = s.onlyLOD0;
    j["mergeStaticMeshes"] = s.mergeStaticMeshes;
    j["preserveNodeHierarchy"] = s.preserveNodeHierarchy;
    return j;
}

json SerializeTextureSettings(const TextureImportSettings& s)
{
    json j = json::object();
    j["srgb"] = s.srgb;
    j["generateMipmaps"] = s.generateMipmaps;
    j["flipY"] = s.flipY;
    j["maxSize"] = s.maxSize;
    j["normalMap"] = s.normalMap;
    return j;
}

json SerializeHdriSettings(const HdriImportSettings& s)
{
    json j = json::object();
    j["flipY"] = s.flipY;
    j["maxSize"] = s.maxSize;
    return j;
}

void readModelSettings(const json& j, ModelImportSettings& s)
{
    DocumentValues::readMemberInto(j, "scale", s.scale);
    DocumentValues::readMemberInto(j, "flipUVs", s.flipUVs);
    DocumentValues::readMemberInto(j, "onlyLOD0", s.onlyLOD0);
    DocumentValues::readMemberInto(j, "mergeStaticMeshes", s.mergeStaticMeshes);
    DocumentValues::readMemberInto(j, "preserveNodeHierarchy", s.preserveNodeHierarchy);
}

void readTextureSettings(const json& j, TextureImportSettings& s)
{
    DocumentValues::readMemberInto(j, "srgb", s.srgb);
    DocumentValues::readMemberInto(j, "generateMipmaps", s.generateMipmaps);
    DocumentValues::readMemberInto(j, "flipY", s.flipY);
    DocumentValues::readMemberInto(j, "maxSize", s.maxSize);
    DocumentValues::readMemberInto(j, "normalMap", s.normalMap);
}

void readHdriSettings(const json& j, HdriImportSettings& s)
{
    DocumentValues::readMemberInto(j, "flipY", s.flipY);
    DocumentValues::readMemberInto(j, "maxSize", s.maxSize);
}

// The "import" object of a record: only the section of the record's own type.
json importSection(const AssetRecord& record)
{
    // Types without settings, such as audio, material and volume, leave this object empty. The
    // callers test for that and then write no "import" key at all.
    json section = json::object();
    if (record.type == "model")
        section["model"] = SerializeModelSettings(record.model);
    else if (record.type == "texture")
        section["texture"] = SerializeTextureSettings(record.texture);
    else if (record.type == "hdri")
        section["hdri"] = SerializeHdriSettings(record.hdri);
    return section;
}

// Two-space indentation, no final newline. Text that is not valid UTF-8, or a
// number that is not finite, is a failed write, not a crash or a `null`.
bool dumpDocument(const json& document, std::string& text)
{
    Result<std::string> dumped = DocumentValues::dumpDocument(document, 2);
    if (!dumped) {
        Log::error("AssetDatabase", "Cannot serialise record: " + dumped.error());
        return false;
    }
    text = std::move(*dumped);
    return true;
}

// Gives one folder name, which the import methods join to the root. A type without a case of its
// own, including an unknown one passed in by a caller, lands in "Assets".
const char* typeFolder(const std::string& type)
{
    if (type == "model")
        return "Models";
    if (type == "texture")
        return "Textures";
    if (type == "hdri")
        return "HDRI";
    if (type == "audio")
        return "Audio";
    if (type == "material")
        return "Materials";
    return "Assets";
}

// Looks at the entry itself and does not follow links, so a link whose target is gone still counts
// as taken. A status that cannot be read gives false.
bool entryExists(const fs::path& path)
{
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

// A short hidden name in the folder of `path` that nothing uses yet. It has no
// extension, so a rescan never registers a leftover, and it stays short so it
// works wherever `path` itself does.
fs::path freeSideName(const fs::path& path, const char* tag)
{
    // The counter is shared by all calls in the process and the process id separates running
    // programs, so two operations do not pick the same name. In process 4242 the first call with
    // the tag "tmp" gives ".svtmp-4242-0". The loop goes on only when a leftover already has that
    // name.
    static std::atomic<unsigned> s_counter {0};
    for (;;) {
        const fs::path candidate = path.parent_path()
            / (std::string(".sv") + tag + "-" + std::to_string(::getpid()) + "-"
                + std::to_string(s_counter.fetch_add(1)));
        if (!entryExists(candidate))
            return candidate;
    }
}

// Copies into a temporary file beside `to` and renames it into place, so `to`
// is never half-written and a link at `to` is replaced, not written through.
bool copyFileAtomically(const fs::path& from, const fs::path& to, bool overwrite)
{
    if (!overwrite && entryExists(to))
        return false;
    AtomicFile::Options options;
    // The temporary file sits in the destination's own folder, so the final rename stays within
    // one file system and can replace the entry in a single step.
    options.temporary = freeSideName(to, "tmp");
    return AtomicFile::publish(
        to,
        [&](const fs::path& temp) {
            std::error_code ec;
            // With no copy options the copy fails if something has taken the temporary name
            // meanwhile, rather than replacing it.
            fs::copy_file(from, temp, fs::copy_options::none, ec);
            return !ec;
        },
        options);
}

// Rename, or copy and remove where a rename cannot work (another file system).
bool moveFile(const fs::path& from, const fs::path& to, bool overwrite)
{
    // The rename does not look at `overwrite`, and on POSIX it replaces a file at `to`. The flag
    // counts only for the copy fallback, so callers check or clear the destination before they
    // call this.
    std::error_code ec;
    fs::rename(from, to, ec);
    if (!ec)
        return true;
    if (!copyFileAtomically(from, to, overwrite))
        return false;
    fs::remove(from, ec);
    // If the source cannot be removed, the new copy is deleted again. The file then exists in one
    // place only, and false means that it is still at `from`.
    if (ec) {
        std::error_code ignored;
        fs::remove(to, ignored);
        return false;
    }
    return true;
}

// File changes that are undone, newest first, unless the operation commits.
class FileUndo {
public:
    // Reverse order matters because later changes rest on earlier ones: a copied file has to go
    // before the folder made for it can be removed. A step that fails is logged and the remaining
    // steps still run.
    ~FileUndo()
    {
        if (m_committed)
            return;
        for (auto it = m_undo.rbegin(); it != m_undo.rend(); ++it) {
            if (!it->second())
                Log::error("AssetDatabase", "Cannot undo a failed file change: " + it->first);
        }
    }
    // Call it right after the change has succeeded, since the step is run without checking that
    // the change took place. `what` is used only in the log line, and `undo` returns true when it
    // worked.
    void onFailure(std::string what, std::function<bool()> undo)
    {
        m_undo.emplace_back(std::move(what), std::move(undo));
    }
    void onSuccess(std::function<void()> cleanup) { m_cleanup.push_back(std::move(cleanup)); }
    void commit()
    {
        // The flag is set before the cleanups run, so from here on the destructor undoes nothing,
        // even if a cleanup throws.
        m_committed = true;
        for (auto& cleanup : m_cleanup)
            cleanup();
    }

private:
    std::vector<std::pair<std::string, std::function<bool()>>> m_undo;
    std::vector<std::function<void()>> m_cleanup;
    bool m_committed = false;
};

// Clears `path` for a move onto it: a file or link is renamed aside (restored
// on failure, deleted on success); an empty folder is removed (made again on
// failure). A folder with contents is never removed.
bool clearDestination(const fs::path& path, FileUndo& undo)
{
    std::error_code ec;
    const auto status = fs::symlink_status(path, ec);
    // A missing path and one whose status cannot be read both count as clear. Any real obstacle is
    // left for the move that follows to meet.
    if (ec || !fs::exists(status))
        return true;
    // The status is that of the entry itself, so a link to a folder does not come here but is
    // renamed aside like a file. fs::remove deletes a folder only when it is empty, which is what
    // keeps contents from being lost.
    if (fs::is_directory(status)) {
        if (!fs::remove(path, ec) || ec)
            return false;
        undo.onFailure("folder " + path.string(), [path] {
            std::error_code e;
            return fs::create_directory(path, e) && !e;
        });
        return true;
    }
    // Setting the old entry aside in the same folder needs only a rename, and so does bringing it
    // back. Until the commit its contents stay on disk under the hidden name.
    const fs::path aside = freeSideName(path, "moving");
    fs::rename(path, aside, ec);
    if (ec)
        return false;
    undo.onFailure("restore " + path.string(), [path, aside] {
        std::error_code e;
        fs::rename(aside, path, e);
        return !e;
    });
    undo.onSuccess([aside] {
        std::error_code e;
        fs::remove(aside, e);
    });
    return true;
}

// A destination that no overwrite may clear: a folder with contents.
bool isFolderWithContents(const fs::path& path)
{
    std::error_code ec;
    const auto status = fs::symlink_status(path, ec);
    if (ec || !fs::is_directory(status))
        return false;
    // When is_empty fails it returns false and sets the error, so a folder that cannot be read
    // counts as having contents and blocks the move.
    return !fs::is_empty(path, ec) || ec;
}

// Creates the missing folders of `folder`, recording each for undo and, when given, in `made`, outer first.
bool createFolders(const fs::path& folder, FileUndo& undo, std::vector<std::string>* made = nullptr)
{
    std::vector<fs::path> missing;
    // Walks up from `folder` to the first ancestor that exists. For "/p/Models/hero" with only
    // "/p" present the list becomes hero, Models, and the loop below creates it backwards, Models
    // first. The root directory is its own parent, hence the break.
    for (fs::path p = folder; !p.empty() && !entryExists(p); p = p.parent_path()) {
        missing.push_back(p);
        if (p == p.parent_path())
            break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        std::error_code ec;
        // create_directory returns false for a folder that already exists, so one that someone
        // else made since the walk counts as a failure. That way only folders made here are
        // recorded for undo.
        if (!fs::create_directory(*it, ec) || ec)
            return false;
        const fs::path created = *it;
        undo.onFailure("folder " + created.string(), [created] {
            std::error_code e;
            // Removes the folder only while it is empty. If other files have arrived in it, it
            // stays and the failed undo is logged.
            fs::remove(created, e);
            return !e;
        });
        if (made)
            made->push_back(created.string());
    }
    std::error_code ec;
    // Also decides the case where nothing was missing. The status follows links, so a link to a
    // folder is accepted, while a plain file with that name gives false.
    return fs::is_directory(fs::status(folder, ec));
}

} // namespace

// The local static is built on the first call, and C++ makes that initialisation thread-safe.
AssetDatabase& AssetDatabase::getInstance()
{
    static AssetDatabase instance;
    return instance;
}

std::string AssetDatabase::getRootPath() const
{
    const std::lock_guard<std::recursive_mutex> guard(m_mutex);
    return rootPath;
}

std::string AssetDatabase::getLibraryPath() const
{
    const std::lock_guard<std::recursive_mutex> guard(m_mutex);
    return libraryPath;
}

// Set this before setRootPath, whose scan writes meta files for assets that have none. While it is
// on, such assets still get a GUID, but it lives in memory only and the next scan makes a
// different one.
void AssetDatabase::setReadOnly(bool value)
{
    const std::lock_guard<std::recursive_mutex> guard(m_mutex);
    readOnly = value;
}

bool AssetDatabase::isReadOnly() const
{
    const std::lock_guard<std::recursive_mutex> guard(m_mutex);
    return readOnly;
}

size_t AssetDatabase::getAssetCount() const
{
    const std::lock_guard<std::recursive_mutex> guard(m_mutex);
    return recordsByGuid.size();
}

// Produces the key form used by guidsByPath. Links are resolved in the part of the path that
// exists and the rest is folded as text, so a file need not exist yet: "/p/Models/../a.png"
// becomes "/p/a.png". If the file system reports an error, the path is only folded as text. The
// empty string stays empty.
std::string AssetDatabase::normalizePath(const std::string& path) const
{
    if (path.empty())
        return {};
    std::error_code ec;
    fs::path result = fs::absolute(path, ec);
    if (!ec)
        result = fs::weakly_canonical(result, ec);
    if (ec)
        result = fs::path(path).lexically_normal();
    std::string text = result.string();
    // A trailing separator would give the same folder a second key.
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

void AssetDatabase::setRootPath(const std::string& path)
{
    const std::lock_guard<std::recursive_mutex> guard(m_mutex);
    rootPath = normalizePath(path);
    // With the scan switched off the maps are still emptied, because their entries belong to the
    // old root. Assets then enter one at a time through registerAsset and the import methods.
    if (skipRescanRequested()) {
        clear();
        return;
    }
    rescan();
}

// The path is stored in read-only mode too, only the folders are not created. Errors in creating
// them are ignored here because saveImportCache creates its parent folder again and logs a failed
// write. Assets registered earlier get no import record until they are moved or their settings
// change.
void AssetDatabase::setLibraryPath(const std::string& path)
{
    const std::lock_guard<std::recursive_mutex> guard(m_mutex);
    libraryPath = normalizePath(path);
    if (libraryPath.empty() || readOnly)
        return;
    std::error_code ec;
    fs::create_directories(libraryPath, ec);
    fs::create_directories(fs::path(libraryPath) / "ImportCache", ec);
}

// Both maps are emptied together, since the values of guidsByPath are keys of recordsByGuid.
void AssetDatabase::clear()
{
    const std::lock_guard<std::recursive_mutex> guard(m_mutex);
    recordsByGuid.clear();
    guidsByPath.clear();
}

// Expects a lower-case extension with its dot, so callers run lowerAscii first. `outType` is
// written only when the result is true. No extension is in two of the sets, so the order of the
// table does not matter: ".hdr" is an "hdri" and never a "texture".
bool AssetDatabase::isAssetFile(const std::string& extension, std::string& outType) const
{
    static const std::unordered_set<std::string> s_models = {".fbx", ".obj", ".gltf", ".glb", ".dae",
        ".blend", ".3ds", ".stl", ".ply", ".x", ".smd", ".md5mesh", ".md2", ".md3", ".ms3d", ".lwo", ".lws"};
    static const std::unordered_set<std::string> s_hdris = {".hdr", ".exr"};
    static const std::unordered_set<std::string> s_textures = {
        ".png", ".jpg", ".jpeg", ".tga", ".bmp", ".gif", ".tif", ".tiff", ".ktx", ".ktx2", ".dds", ".cube"};
    static const std::unordered_set<std::string> s_audio = {".wav", ".mp3", ".ogg", ".flac"};
    static const std::unordered_set<std::string> s_materials = {".smat"};

    if (extension == ".svol") {
        outType = "volume";
        return true;
    }
    const std::pair<const std::unordered_set<std::string>*, const char*> table[] = {
        {&s_models, "model"},
        {&s_hdris, "hdri"},
        {&s_textures, "texture"},
        {&s_audio, "audio"},
        {&s_materials, "material"},
    };
    for (const auto& [set, type] : table) {
        if (set->count(extension)) {
            outType = type;
            return true;
        }
    }
    return false;
}

void AssetDatabase::rescan()
{
    const std::lock_guard<std::recursive_mutex> guard(m_mutex);
    // The maps are emptied before the root is checked, so a missing or unreadable root leaves an
    // empty registry and not the old entries.
    clear();
    if (rootPath.empty())
        return;
    std::error_code ec;
    const auto status = fs::status(rootPath, ec);
    if (ec || !fs::exists(status))
        return;
    scanFolder(rootPath);
}

// Called with the mutex held by rescan. A folder that cannot be read ends only its own part of the
// walk, and the caller's loop goes on with the next entry.
void AssetDatabase::scanFolder(const std::string& folder)
{
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) {
        Log::error("AssetDatabase", "Skipping unreadable folder " + folder + ": " + ec.message());
        return;
    }
    const fs::directory_iterator end;
    while (it != end) {
        const fs::path entry = it->path();
        std::error_code statusError;
        const auto status = fs::status(entry, statusError);
        if (!statusError && fs::is_regular_file(status)) {
            registerScannedFile(entry.string());
        } else if (!statusError && fs::is_directory(status)) {
            // Linked folders are not entered: they can lead outside the root or
            // back into it.
            if (!fs::is_symlink(fs::symlink_status(entry, statusError)))
                scanFolder(entry.string());
        }
        // The form that takes an error code is used because the iterator's ++ operator throws when
        // reading the folder fails.
        it.increment(ec);
        if (ec) {
            Log::error("AssetDatabase", "Stopped reading folder " + folder + ": " + ec.message());
            return;
        }
    }
}

void AssetDatabase::registerScannedFile(const std::string& path)
{
    const fs::path file(path);
    const std::string extension = file.extension().string();
    if (extension == ".smeta" || extension == ".meta" || file.filename() == ".DS_Store")
        return;
    std::string type;
    if (!isAssetFile(lowerAscii(extension), type))
        return;
    const std::string abs = normalizePath(path);
    AssetRecord record = loadOrCreateRecord(abs, type);
    record.path = getRelativePath(abs);
    // The GUID is copied out first because moving the record into the map empties its strings. If
    // two files carry the same GUID, the one scanned last owns the record and both paths lead to
    // that GUID.
    const std::string guid = record.guid;
    recordsByGuid[guid] = std::move(record);
    guidsByPath[abs] = guid;
}

// Returns the asset's GUID, or an empty string when there is no root, the path lies outside it, or
// no type can be found. A `type` given by the caller wins over the extension. For a path that is
// already registered the known GUID is returned and `type` is ignored. The import methods put the
// file in place before they call this.
std::string AssetDatabase::registerAsset(const std::string& path, const std::string& type)
{
    const std::lock_guard<std::recursive_mutex> guard(m_mutex);
    if (rootPath.empty())
        return {};
    const std::string abs = normalizePath(path);
    if (!isUnderRoot(abs))
        return {};
    if (const auto it = guidsByPath.find(abs); it != guidsByPath.end())
        return it->second;
    std::string assetType = type;
    if (assetType.empty() && !isAssetFile(lowerAscii(fs::path(abs).extension().string()), assetType))
        return {};
    AssetRecord record = loadOrCreateRecord(abs, assetType);
    record.path = getRelativePath(abs);
    const std::string guid = record.guid;
    recordsByGuid[guid] = std::move(record);
    guidsByPath[abs] = guid;
    // The result is ignored on purpose: without a library path no import record can be written,
    // but the registration still holds.
    recordImportForGuid(guid);
    return guid;
}

// Returns the path to use from now on. That is the project path after a copy, the normalised
// source when nothing was copied (no root, unknown type, read-only mode, failed copy), and an
// empty string when a volume cannot be imported or a model is refused.
std::string AssetDatabase::importAsset(const std::string& sourcePath, const std::string& type)
{
    const std::lock_guard<std::recursive_mutex> guard(m_mutex);
    if (sourcePath.empty())
        return {};
    const std::string src = normalizePath(sourcePath);
    if (rootPath.empty())
        return src;
    if (isUnderRoot(src)) {
        registerAsset(src, type);
        return src;
    }
    std::string assetType = type;
    if (assetType.empty() && !isAssetFile(lowerAscii(fs::path(src).extension().string()), assetType))
        return src;
    if (assetType == "model" && !readOnly) {
        // An empty path has two meanings here. After a failed copy the caller falls back to the
        // source file, but a refused model yields the empty path itself, so that it is not used
        // from its old place either.
        const ImportedModel model = importModel(src);
        return model.path.empty() && !model.refused ? src : model.path;
    }

    // A packaged project's folder is never written to.
    if (assetType == "volume") {
        if (readOnly)
            return {};
        VolumeImportRequest request;
        request.sourcePath = src;
        request.assetsDirectory = rootPath;
        request.name.clear();
        request.density = "density";
        request.flame = "flames";
        request.temperature = "temperature";
        request.upAxis = "Z";
        request.resolution = 0;
        request.first = 0;
        request.count = 0;
        request.stride = 1;
        request.fps = 30.0f;
        request.unitScale = 0.01f;
        request.threshold = 0.0001f;
        request.sequence = true;
        VolumeImportResult result;
        try {
            // The importer receives the root folder as its assets directory and names the manifest
            // it made, so nothing is copied here. A std::exception, an unsuccessful result and an
            // empty manifest path all end in an empty string.
            result = VolumeImporter::importVolume(request);
        } catch (const std::exception&) {
            return {};
        }
        if (!result.success || result.manifest.empty())
            return {};
        registerAsset(result.manifest, "volume");
        return result.manifest;
    }

    if (readOnly)
        return src;
    const fs::path dir = fs::path(rootPath) / typeFolder(assetType);
    // A failure here shows in the copy; folders made for a failed copy go again.
    FileUndo madeFolders;
    createFolders(dir, madeFolders);

    // The extension is the part from the last dot, so ".env" has an empty stem.
    const std::string fileName = fs::path(src).filename().string();
    const size_t dot = fileName.rfind('.');
    const std::string stem = dot == std::string::npos ? fileName : fileName.substr(0, dot);
    const std::string extension = dot == std::string::npos ? std::string() : fileName.substr(dot);
    // Tries the plain name first and then numbers it. With "hero.v2.png" taken the next import
    // becomes "hero.v2_1.png", then "hero.v2_2.png", because the number goes before the last dot.
    fs::path destination = dir / fileName;
    for (uint64_t n = 1; entryExists(destination); ++n)
        destination = dir / (stem + "_" + std::to_string(n) + extension);

    if (!copyFileAtomically(src, destination, true))
        return src;
    madeFolders.commit();
    const std::string dest = normalizePath(destination.string());
    registerAsset(dest, assetType);
    return dest;
}

// Copies a model together with the existing files it refers to, as one operation. On success
// `path` is the copy and `created` lists what was made, ready for discardImport. Without a root,
// in read-only mode, or for a file already under the root, `path` is the source and nothing is
// copied. A refusal sets `refused` and `problem`, a failed copy sets only `problem`, and both
// leave `path` empty.
AssetDatabase::ImportedModel AssetDatabase::importModel(const std::string& sourcePath)
{
    const std::lock_guard<std::recursive_mutex> guard(m_mutex);
    ImportedModel out;
    if (sourcePath.empty())
        return out;
    const std::string src = normalizePath(sourcePath);
    if (rootPath.empty() || readOnly) {
        out.path = src;
        return out;
    }
    if (isUnderRoot(src)) {
        registerAsset(src, "model");
        out.path = src;
        return out;
    }
    const fs::path source(src);
    const std::string fileName = source.filename().string();
    std::vector<fs::path> named;
    // All references are checked before the first file is copied, so a refusal leaves the project
    // folder as it was.
    for (const std::string& name : ModelReferences::read(source).names) {
        const ModelReferenceTarget target = ModelReferenceTarget::resolve(source.parent_path(), name);
        if (!target.refusal.empty()) {
            out.refused = true;
            out.problem = fileName + " refers to " + name + ", " + target.refusal;
            return out;
        }
        // References to files that do not exist are left out and do not stop the import.
        // Duplicates must go because the copy below refuses an existing destination: a texture
        // named by two materials would otherwise fail the whole import on its second turn.
        if (target.exists && std::find(named.begin(), named.end(), target.relative) == named.end())
            named.push_back(target.relative);
    }

    const size_t dot = fileName.rfind('.');
    const std::string stem = dot == std::string::npos ? fileName : fileName.substr(0, dot);
    const std::string extension = dot == std::string::npos ? std::string() : fileName.substr(dot);
    const fs::path models = fs::path(rootPath) / typeFolder("model");
    FileUndo undo;
    std::vector<std::string> created;
    // Returning through this leaves `undo` uncommitted, so its destructor removes the files and
    // folders made so far. `created` is not handed out in that case.
    const auto failed = [&] {
        out.problem = fileName + " could not be copied into the project";
        return out;
    };
    fs::path destination;
    if (named.empty()) {
        // A failure here shows in the copy.
        createFolders(models, undo, &created);
        destination = models / fileName;
        for (uint64_t n = 1; entryExists(destination); ++n)
            destination = models / (stem + "_" + std::to_string(n) + extension);
    } else {
        // A folder of its own keeps the names the model gives, whatever else the models folder holds.
        fs::path own = models / stem;
        for (uint64_t n = 1; entryExists(own); ++n)
            own = models / (stem + "_" + std::to_string(n));
        if (!createFolders(own, undo, &created))
            return failed();
        // For "hero.gltf" that names "tex/skin.png" this gives Models/hero/hero.gltf and
        // Models/hero/tex/skin.png. A second import goes to Models/hero_1 with the same names
        // inside.
        destination = own / fileName;
    }
    // Creates the folders a nested reference needs before it copies. `created` therefore lists a
    // folder ahead of the files in it, an order that discardImport relies on when it walks the
    // list backwards.
    const auto copy = [&](const fs::path& from, const fs::path& to) {
        if (!createFolders(to.parent_path(), undo, &created) || !copyFileAtomically(from, to, false))
            return false;
        undo.onFailure("file " + to.string(), [to] {
            std::error_code e;
            fs::remove(to, e);
            return !e;
        });
        created.push_back(to.string());
        return true;
    };
    if (!copy(source, destination))
        return failed();
    for (const fs::path& relative : named)
        if (!copy(source.parent_path() / relative, destination.parent_path() / relative))
            return failed();
    // Committed before registering: from here the files stay, whatever becomes of their
    // registration.
    undo.commit();

    out.path = normalizePath(destination.string());
    registerAsset(out.path, "model");
    // No type is passed, so each file is judged by its extension. A referenced file of a kind
    // isAssetFile does not know, such as a ".bin" buffer, is copied but gets no record.
    for (const fs::path& relative : named)
        registerAsset((destination.parent_path() / relative).string());
    for (std::string& entry : created)
        entry = normalizePath(entry);
    out.created = std::move(created);
    return out;
}

// Takes back what importModel listed in `created`. Paths outside the root are skipped, and errors
// are ignored so that one file that will not go does not keep the others.
void AssetDatabase::discardImport(const std::vector<std::string>& created)
{
    const std::lock_guard<std::recursive_mutex> guard(m_mutex);
    // Newest first: what a folder holds goes before the folder.
    for (auto it = created.rbegin(); it != created.rend(); ++it) {
        const std::string abs = normalizePath(*it);
        if (abs.empty() || rootPath.empty() || !isUnderRoot(abs))
            continue;
        std::error_code ec;
        if (fs::is_directory(fs::symlink_status(abs, ec))) {
            // Only once empty: another import may have put its files there meanwhile.
            fs::remove(abs, ec);
            continue;
        }
        // The GUID is needed to find the import record, so that file is removed before the map
        // entries are erased. guidsByPath goes last because `found` supplies the key for the line
        // above it.
        if (const auto found = guidsByPath.find(abs); found != guidsByPath.end()) {
            if (const std::string cache = importCachePathForGuid(found->second); !cache.empty())
                fs::remove(cache, ec);
            recordsByGuid.erase(found->second);
            guidsByPath.erase(found);
        }
        fs::remove(metaPathForAsset(abs), ec);
        fs::remove(abs, ec);
    }
}

// Moves an asset with its meta file so that it keeps its GUID. The order is check, clear the
// destination, move the asset, move the meta file, commit, then update the maps. A failure before
// the commit returns false with the maps still at the old path, while FileUndo puts the files
// back. Moving a path onto itself succeeds without doing anything.
bool AssetDatabase::moveAsset(const std::string& fromPath, const std::string& toPath, bool overwrite)
{
    const std::lock_guard<std::recursive_mutex> guard(m_mutex);
    if (rootPath.empty() || readOnly)
        return false;
    const std::string src = normalizePath(fromPath);
    const std::string dst = normalizePath(toPath);
    if (src.empty() || dst.empty())
        return false;
    if (src == dst)
        return true;
    if (!isUnderRoot(src) || !isUnderRoot(dst))
        return false;
    std::error_code ec;
    if (!fs::is_regular_file(fs::status(src, ec)))
        return false;
    std::string sourceType;
    std::string destinationType;
    // The kind must stay the same because the record keeps the import settings of its type:
    // "a.png" may become "a.tga", both textures, but not "a.hdr", which is an HDRI.
    if (!isAssetFile(lowerAscii(fs::path(src).extension().string()), sourceType)
        || !isAssetFile(lowerAscii(fs::path(dst).extension().string()), destinationType)
        || sourceType != destinationType)
        return false;

    const std::string srcMeta = metaPathForAsset(src);
    const std::string dstMeta = metaPathForAsset(dst);
    // Everything that can refuse is checked before the first file changes.
    if (!overwrite && (entryExists(dst) || entryExists(dstMeta)))
        return false;
    if (isFolderWithContents(dst) || isFolderWithContents(dstMeta))
        return false;

    // Has to be read before loadOrCreateRecord runs below, since that call can create the very
    // file asked about.
    const bool srcMetaExisted = entryExists(srcMeta);
    AssetRecord record;
    // The record in memory is preferred, and the meta file is read only for an asset that is not
    // registered yet.
    if (const auto it = guidsByPath.find(src); it != guidsByPath.end()) {
        if (const auto found = recordsByGuid.find(it->second); found != recordsByGuid.end())
            record = found->second;
    }
    if (record.guid.empty())
        record = loadOrCreateRecord(src, sourceType);
    if (record.guid.empty())
        return false;
    record.type = destinationType;
    record.path = getRelativePath(dst);

    FileUndo undo;
    if (!srcMetaExisted) {
        // Reading the record may have written a meta file the asset did not have.
        undo.onFailure("meta file " + srcMeta, [srcMeta] {
            std::error_code e;
            // Removing a file that is not there is no error, so this step also succeeds when no
            // meta file was written. Being recorded first, it runs last, after the asset is back
            // in its place.
            fs::remove(srcMeta, e);
            return !e;
        });
    }
    if (!createFolders(fs::path(dst).parent_path(), undo))
        return false;
    // The destination's meta file is cleared as well, because it would tie the moved asset to the
    // identity of the one it replaces.
    if (!clearDestination(dst, undo) || !clearDestination(dstMeta, undo))
        return false;

    if (!moveFile(src, dst, overwrite))
        return false;
    undo.onFailure("asset " + src, [src, dst] { return moveFile(dst, src, false); });

    // This is the last file change, so it needs no undo step of its own: a failed move leaves the
    // meta file at the source. An asset without a meta file gets one written from the record.
    if (entryExists(srcMeta)) {
        if (!moveFile(srcMeta, dstMeta, overwrite))
            return false;
    } else if (!saveMeta(dstMeta, record)) {
        return false;
    }
    // Deletes the entries set aside by clearDestination. From here on only the maps and the import
    // record change.
    undo.commit();

    guidsByPath.erase(src);
    guidsByPath[dst] = record.guid;
    const std::string guid = record.guid;
    recordsByGuid[guid] = std::move(record);
    // Writes the import record again, as its "source" field holds the asset's path relative to the
    // root.
    recordImportForGuid(guid);
    return true;
}

// Compares normalised text, with a separator added to the root so that "/p/art2/a.png" does not
// count as being under "/p/art". A root of "/" already ends in one. The root itself counts as
// under the root.
bool AssetDatabase::isUnderRoot(const std::string& path) const
{
    const std::lock_guard<std::recursive_mutex> guard(m_mutex);
    if (rootPath.empty())
        return false;
    const std::string n = normalizePath(path);
    if (n == rootPath)
        return true;
    const std::string prefix = rootPath.back() == '/' ? rootPath : rootPath + "/";
    return n.size() > prefix.size() && n.compare(0, prefix.size(), prefix) == 0;
}

// With the root "/p", "/p/Models/a.fbx" gives "Models/a.fbx". Without a root, or when the file
// system cannot resolve one of the paths, the argument comes back unchanged. A path outside the
// root gives a result that starts with "..", so callers that need it inside test isUnderRoot
// first.
std::string AssetDatabase::getRelativePath(const std::string& path) const
{
    const std::lock_guard<std::recursive_mutex> guard(m_mutex);
    if (rootPath.empty())
        return path;
    std::error_code ec;
    const fs::path canonicalPath = fs::weakly_canonical(fs::absolute(path, ec), ec);
    if (ec)
        return path;
    const fs::path canonicalRoot = fs::weakly_canonical(rootPath, ec);
    if (ec)
        return path;
    const fs::path relative = canonicalPath.lexically_relative(canonicalRoot);
    if (relative.empty())
        return path;
    return relative.string();
}

// The inverse of getRelativePath for stored record paths. A path that starts at the root
// directory, or any path while no root is set, is returned as given. The join is folded as text
// only and is not tested for staying below the root, which is the task of resolveConfinedPath.
std::string AssetDatabase::resolvePath(const std::string& path) const
{
    const std::lock_guard<std::recursive_mutex> guard(m_mutex);
    if (path.empty())
        return {};
    const fs::path p(path);
    if (p.has_root_directory() || rootPath.empty())
        return path;
    return (fs::path(rootPath) / p).lexically_normal().string();
}

// As resolvePath, but an empty string means that the path leads out of the root. An absolute path
// is first made relative: with the root "/p", "/p/a/b.png" becomes "a/b.png" and goes on to
// ResolveInsideFolder, while "/q/b.png" becomes "../q/b.png" and is refused.
std::string AssetDatabase::resolveConfinedPath(const std::string& path) const
{
    const std::lock_guard<std::recursive_mutex> guard(m_mutex);
    if (path.empty())
        return {};
    const fs::path p(path);
    if (rootPath.empty()) {
        const fs::path normal = p.lexically_normal();
        // Without a root there is no folder to compare with, so only a path that climbs above its
        // start is refused: "a/../../b" folds to "../b". The test compares a whole path component,
        // so a name like "..b" passes.
        return !normal.empty() && *normal.begin() == ".." ? std::string() : path;
    }
    if (!p.has_root_directory())
        return ResolveInsideFolder(rootPath, path);
    const fs::path relative = p.lexically_normal().lexically_relative(fs::path(rootPath).lexically_normal());
    if (relative.empty() || *relative.begin() == "..")
        return {};
    return ResolveInsideFolder(rootPath, relative.string());
}

// Only looks the path up. A file that is not registered gives an empty string and is not added.
std::string AssetDatabase::getGuidForPath(const std::string& path) const
{
    const std::lock_guard<std::recursive_mutex> guard(m_mutex);
    const auto it = guidsByPath.find(normalizePath(path));
    return it == guidsByPath.end() ? std::string() : it->second;
}

std::string AssetDatabase::getPathForGuid(const std::string& guid) const
{
    const std::lock_guard<std::recursive_mutex> guard(m_mutex);
    const auto it = recordsByGuid.find(guid);
    return it == recordsByGuid.end() ? std::string() : resolvePath(it->second.path);
}

// Hands out a copy, so the caller can use it after the lock is released. `outRecord` is left alone
// when the GUID is unknown.
bool AssetDatabase::getRecordForGuid(const std::string& guid, AssetRecord& outRecord) const
{
    const std::lock_guard<std::recursive_mutex> guard(m_mutex);
    const auto it = recordsByGuid.find(guid);
    if (it == recordsByGuid.end())
        return false;
    outRecord = it->second;
    return true;
}

bool AssetDatabase::getRecordForPath(const std::string& path, AssetRecord& outRecord) const
{
    const std::lock_guard<std::recursive_mutex> guard(m_mutex);
    const std::string guid = getGuidForPath(path);
    return !guid.empty() && getRecordForGuid(guid, outRecord);
}

// Gives back a record with a GUID in every case. A meta file that reads well and needs no change
// is not written. A missing or damaged one leads to a new GUID, while a readable one without a
// GUID gets a new one but keeps its settings. The caller's type, if given, replaces the stored
// one.
AssetRecord AssetDatabase::loadOrCreateRecord(const std::string& absolutePath, const std::string& type)
{
    const std::lock_guard<std::recursive_mutex> guard(m_mutex);
    AssetRecord record;
    record.type = type;
    bool readOk = false;
    bool rewrite = false;
    const std::string metaPath = absolutePath.empty() ? std::string() : metaPathForAsset(absolutePath);
    if (!metaPath.empty())
        readOk = loadMeta(metaPath, record, rewrite);

    if (record.guid.empty()) {
        record.guid = UUID().toString();
        rewrite = true;
    }
    if (!type.empty() && record.type != type) {
        record.type = type;
        rewrite = true;
    }
    if (metaPath.empty() || (readOk && !rewrite))
        return record;

    std::error_code ec;
    // loadMeta fails both for a missing file and for a damaged one, and this check tells them
    // apart. If the damaged file cannot be set aside, the record is returned unsaved, so the file
    // is not overwritten.
    if (!readOk && !readOnly && fs::exists(fs::symlink_status(metaPath, ec))) {
        // The old file may hold the only copy of the asset's identity: keep it.
        if (!keepDamagedMetaAside(metaPath))
            return record;
    }
    // A failed write is not passed on: the record is still good for this session, and saveMeta
    // logs the reason.
    saveMeta(metaPath, record);
    return record;
}

bool AssetDatabase::keepDamagedMetaAside(const std::string& metaPath) const
{
    std::error_code ec;
    const auto status = fs::symlink_status(metaPath, ec);
    if (ec || !(fs::is_regular_file(status) || fs::is_symlink(status))) {
        Log::error("AssetDatabase", "Meta file " + metaPath + " is not a file; left in place");
        return false;
    }
    // Tries ".damaged", then ".damaged-1" up to ".damaged-999", so earlier kept files are not
    // replaced. The suffix becomes the file's extension, which isAssetFile does not know, so scans
    // pass these files over. A failed rename ends the search.
    for (int n = 0; n < 1000; ++n) {
        const std::string aside = metaPath + (n == 0 ? ".damaged" : ".damaged-" + std::to_string(n));
        if (fs::exists(fs::symlink_status(aside, ec)))
            continue;
        fs::rename(metaPath, aside, ec);
        if (ec)
            break;
        Log::error("AssetDatabase",
            "Damaged meta file " + metaPath + " kept as " + aside + "; the asset gets a new GUID");
        return true;
    }
    Log::error("AssetDatabase", "Cannot keep damaged meta file " + metaPath + " aside; left in place");
    return false;
}

std::string AssetDatabase::metaPathForAsset(const std::string& assetPath) const
{
    // The suffix is added to the full name and does not replace the extension, so "hero.png" and
    // "hero.fbx" in one folder have separate meta files.
    return assetPath + ".smeta";
}

// Fills `record` from the file. False means missing, too large, not a JSON object or holding a
// value of the wrong type, and then `record` is unchanged. `outRewrite` says that the file was
// readable but should be written again in the current form.
bool AssetDatabase::loadMeta(const std::string& metaPath, AssetRecord& record, bool& outRewrite) const
{
    const std::lock_guard<std::recursive_mutex> guard(m_mutex);
    outRewrite = false;
    std::vector<uint8_t> bytes;
    if (ReadDiskFileBytes(metaPath, bytes, kMaxMetaBytes) != FileReadStatus::Read)
        return false;
    const json document = JsonDocument::parseOrDiscarded(bytes);
    if (!document.is_object())
        return false;

    // Read into a copy so a type error halfway leaves the record untouched.
    AssetRecord read = record;
    bool rewrite = false;
    try {
        // Anything but the integer 1 (a fraction, a huge number) asks for a rewrite.
        int version = 0;
        // A missing version stays 0 and asks for a rewrite. Text in its place makes get<int>
        // throw, which the catch below turns into an unreadable file.
        if (const auto it = document.find("version"); it != document.end())
            version = it->is_number() ? DocumentValues::exactInteger<int>(*it).value_or(0) : it->get<int>();
        if (version != 1)
            rewrite = true;
        DocumentValues::readMemberInto(document, "guid", read.guid);
        // The GUID names the import-cache record: text of any other form could
        // steer that file out of the cache folder, so the file counts as damaged.
        if (!read.guid.empty() && !isAssetGuid(read.guid))
            return false;
        DocumentValues::readMemberInto(document, "type", read.type);
        const auto import = document.find("import");
        if (import == document.end() || !import->is_object()) {
            rewrite = true;
        } else {
            if (const auto it = import->find("model"); it != import->end() && it->is_object())
                readModelSettings(*it, read.model);
            if (const auto it = import->find("texture"); it != import->end() && it->is_object())
                readTextureSettings(*it, read.texture);
            if (const auto it = import->find("hdri"); it != import->end() && it->is_object())
                readHdriSettings(*it, read.hdri);
            // A record of a type with settings but without its section is written again, so that
            // the file then shows the values in use.
            if ((read.type == "model" || read.type == "texture" || read.type == "hdri")
                && !import->contains(read.type))
                rewrite = true;
        }
    } catch (const json::exception&) {
        return false;
    }
    record = std::move(read);
    outRewrite = rewrite;
    return true;
}

// Returns false without writing in read-only mode and for a record without a GUID, as such a file
// could not identify its asset. An error in creating the folder is not checked, because the write
// below then fails and reports it.
bool AssetDatabase::saveMeta(const std::string& metaPath, const AssetRecord& record) const
{
    const std::lock_guard<std::recursive_mutex> guard(m_mutex);
    if (readOnly || metaPath.empty() || record.guid.empty())
        return false;
    std::error_code ec;
    const fs::path parent = fs::path(metaPath).parent_path();
    if (!parent.empty())
        fs::create_directories(parent, ec);

    // nlohmann::json keeps object keys sorted, so the order of these assignments does not affect
    // the text and an unchanged record gives an unchanged file.
    json document = json::object();
    document["version"] = 1;
    document["guid"] = record.guid;
    document["type"] = record.type;
    json section = importSection(record);
    if (!section.empty())
        document["import"] = std::move(section);
    std::string text;
    if (!dumpDocument(document, text))
        return false;
    // A folder that takes no file refuses every pass of every scan: each file is reported once, until it
    // is written. Guarded by the registry's mutex.
    static std::unordered_set<std::string> s_unwritable;
    std::string reason;
    if (!AtomicFile::write(metaPath, std::string_view(text), &reason)) {
        if (s_unwritable.insert(metaPath).second)
            Log::error("AssetDatabase", "Cannot write meta file " + metaPath + ": " + reason);
        return false;
    }
    s_unwritable.erase(metaPath);
    return true;
}

// Accepts exactly 16 hexadecimal digits in either case, such as "0123456789abcdef", with no
// dashes, dots or separators. New GUIDs have to take this form too, or loadMeta would reject the
// files they are saved in.
bool AssetDatabase::isAssetGuid(std::string_view text)
{
    return text.size() == 16 && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    });
}

// Returns an empty string when no library path is set or the GUID has the wrong form, and callers
// take that as "no import record".
std::string AssetDatabase::importCachePathForGuid(const std::string& guid) const
{
    const std::lock_guard<std::recursive_mutex> guard(m_mutex);
    if (libraryPath.empty() || !isAssetGuid(guid))
        return {};
    return (fs::path(libraryPath) / "ImportCache" / (guid + ".json")).string();
}

bool AssetDatabase::saveImportCache(
    const std::string& cachePath, const AssetRecord& record, const std::string& sourcePath) const
{
    const std::lock_guard<std::recursive_mutex> guard(m_mutex);
    if (readOnly || cachePath.empty() || record.guid.empty() || sourcePath.empty())
        return false;
    std::error_code ec;
    const fs::path parent = fs::path(cachePath).parent_path();
    if (!parent.empty())
        fs::create_directories(parent, ec);

    uint64_t timestamp = 0;
    const auto writeTime = fs::last_write_time(sourcePath, ec);
    if (!ec) {
        // The file clock may count from another epoch than the system clock, so the time is
        // converted before it is stored as seconds. Fractions are dropped: 12.9 seconds become 12.
        // A time that cannot be read, or that lies before the epoch, is stored as 0.
        const auto sinceEpoch = std::chrono::file_clock::to_sys(writeTime).time_since_epoch();
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(sinceEpoch).count();
        timestamp = seconds > 0 ? static_cast<uint64_t>(seconds) : 0;
    }

    json document = json::object();
    document["version"] = 1;
    document["guid"] = record.guid;
    document["type"] = record.type;
    document["source"] = getRelativePath(sourcePath);
    document["sourceTimestamp"] = timestamp;
    json section = importSection(record);
    if (!section.empty())
        document["import"] = std::move(section);
    std::string text;
    if (!dumpDocument(document, text))
        return false;
    if (!AtomicFile::write(cachePath, std::string_view(text))) {
        Log::error("AssetDatabase", "Cannot write import record " + cachePath);
        return false;
    }
    return true;
}

// The record must already be in recordsByGuid, which is why registerAsset and moveAsset insert it
// before they call this.
bool AssetDatabase::recordImportForGuid(const std::string& guid)
{
    const std::lock_guard<std::recursive_mutex> guard(m_mutex);
    if (guid.empty() || libraryPath.empty())
        return false;
    const auto it = recordsByGuid.find(guid);
    if (it == recordsByGuid.end())
        return false;
    const std::string source = resolvePath(it->second.path);
    if (source.empty())
        return false;
    const std::string cachePath = importCachePathForGuid(guid);
    if (cachePath.empty())
        return false;
    return saveImportCache(cachePath, it->second, source);
}

// Takes no lock of its own: the three update methods below call it with the mutex held. The result
// depends on the meta file alone, because that is where loadMeta reads the settings back from, and
// a failed import record does not change it.
bool AssetDatabase::writeMetaForRecord(const std::string& guid)
{
    const auto it = recordsByGuid.find(guid);
    if (it == recordsByGuid.end())
        return false;
    const std::string abs = resolvePath(it->second.path);
    if (abs.empty() || !saveMeta(metaPathForAsset(abs), it->second))
        return false;
    recordImportForGuid(guid);
    return true;
}

// The settings change in memory before they are written and stay changed if the write fails. In
// read-only mode, for example, the result is false but the new values apply until the next scan.
bool AssetDatabase::updateModelImportSettings(const std::string& guid, const ModelImportSettings& settings)
{
    const std::lock_guard<std::recursive_mutex> guard(m_mutex);
    const auto it = recordsByGuid.find(guid);
    if (it == recordsByGuid.end())
        return false;
    it->second.model = settings;
    return writeMetaForRecord(guid);
}

// The record's type is not checked. Texture settings given to a record of another type are held in
// memory, but importSection leaves them out of its files.
bool AssetDatabase::updateTextureImportSettings(
    const std::string& guid, const TextureImportSettings& settings)
{
    const std::lock_guard<std::recursive_mutex> guard(m_mutex);
    const auto it = recordsByGuid.find(guid);
    if (it == recordsByGuid.end())
        return false;
    it->second.texture = settings;
    return writeMetaForRecord(guid);
}

// Records that callers fetched earlier are copies and keep the old settings, so they have to be
// fetched again after an update.
bool AssetDatabase::updateHdriImportSettings(const std::string& guid, const HdriImportSettings& settings)
{
    const std::lock_guard<std::recursive_mutex> guard(m_mutex);
    const auto it = recordsByGuid.find(guid);
    if (it == recordsByGuid.end())
        return false;
    it->second.hdri = settings;
    return writeMetaForRecord(guid);
}

} // namespace Solvarin
