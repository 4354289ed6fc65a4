#pragma once

#include "Assets/AssetRecord.h"

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace Solvarin {

/// Process-wide registry of the open project's assets: gives every asset file
/// under the root folder a stable GUID kept in a sidecar ".smeta" file and maps
/// GUIDs to paths and back. Every call holds one recursive registry lock, so the
/// texture loader's worker and the engine thread take turns; `lock()` keeps a
/// sequence of calls together. Failures are reported only through results
/// (empty strings, false).
class AssetDatabase {
public:
    /// The registry, created on first use and destroyed at exit.
    static AssetDatabase& getInstance();

    /// Stores the normalized root (the project's Assets folder; empty closes)
    /// and rescans unless SOLVARIN_SKIP_ASSET_RESCAN is "1", "yes", "true" or
    /// "on" in any case, in which case both maps are emptied.
    void setRootPath(const std::string& path);
    /// Stores the normalized library folder and creates it and its
    /// "ImportCache" folder unless read-only.
    void setLibraryPath(const std::string& path);
    /// Copies, taken under the registry lock.
    std::string getRootPath() const;
    std::string getLibraryPath() const;
    /// Holds the registry lock for a sequence of calls (recursive).
    std::unique_lock<std::recursive_mutex> lock() const { return std::unique_lock<std::recursive_mutex>(m_mutex); }

    /// While set nothing is written to disk (packaged projects).
    void setReadOnly(bool value);
    bool isReadOnly() const;

    /// Rebuilds both maps from the asset files under the root. Writes missing
    /// or outdated meta files, never import-cache records. A folder that cannot
    /// be read is skipped with a log line.
    void rescan();
    /// Empties both maps; touches no file.
    void clear();

    /// Weakly canonical absolute form; the lexical normal form when the file
    /// system refuses. Empty for empty.
    std::string normalizePath(const std::string& path) const;
    /// True and `outType` set when `extension` (lower-case, with its dot) is an
    /// asset extension; `outType` untouched otherwise.
    bool isAssetFile(const std::string& extension, std::string& outType) const;

    /// Registers one file under the root and writes its import-cache record.
    /// An empty `type` is derived from the extension. Returns the GUID (the
    /// existing one for a registered path), or empty.
    std::string registerAsset(const std::string& path, const std::string& type = {});

    /// Brings a file into the project: a file under the root is registered in
    /// place; one from outside is copied into the folder of its type ("Models",
    /// "Textures", "HDRI", "Audio", "Materials", else "Assets") under a free
    /// name (stem_1.ext, stem_2.ext, ...) and registered; a volume goes to the
    /// `VolumeImporter`. An empty `type` is derived from the extension. Returns
    /// the asset's path, the normalized source path when nothing was copied,
    /// or empty for an empty source, a refused model (`importModel`) and a failed
    /// volume import. A model takes the files it names along. Blocks for the
    /// whole of a volume import.
    std::string importAsset(const std::string& sourcePath, const std::string& type = {});

    /// What `importModel` brought into the project.
    struct ImportedModel {
        /// The model's path in the project (the normalized source path when nothing needed copying); empty
        /// when the import was refused or its copy failed.
        std::string path;
        /// Every file and folder the import created, folders before what they hold, so a model that then
        /// fails to read can be taken out again (`discardImport`).
        std::vector<std::string> created;
        /// Why nothing was imported ("Tree.gltf refers to ../bark.png, outside its folder", "Tree.gltf could
        /// not be copied into the project"); empty otherwise.
        std::string problem;
        /// The problem is a refused name, not a failed copy.
        bool refused = false;
    };
    /// `importAsset` of a model, taking along the files it names (`ModelReferences`) that lie in its folder:
    /// a model that names none is copied as `importAsset` copies it; one that does goes with them into a
    /// folder of its own, "Models/<stem>" (the first free of <stem>, <stem>_1, ...), the names' relative
    /// layout kept, and the copied assets are registered. A name that leads out of the folder (absolute, a
    /// URI, through "..", a link) refuses the whole import; a name that leads to no file is left to the
    /// reader. A failed copy takes back what it made.
    ImportedModel importModel(const std::string& sourcePath);
    /// Takes out what an import created: its files with their meta files, registry records and import-cache
    /// records, then its folders once empty. Entries outside the root are left alone.
    void discardImport(const std::vector<std::string>& created);
    /// Moves or renames an asset inside the root together with its meta file,
    /// keeping its GUID. Refuses a missing source, a path outside the root, a
    /// change of asset type and, without `overwrite`, an existing destination.
    /// On any failure every file is back where it was and the maps are
    /// unchanged. True when both paths are the same.
    bool moveAsset(const std::string& fromPath, const std::string& toPath, bool overwrite = false);

    bool isUnderRoot(const std::string& path) const;
    /// Path relative to the root ("../" prefixed outside it, "." for the root).
    std::string getRelativePath(const std::string& path) const;
    /// Absolute path for a root-relative one; absolute paths come back unchanged.
    std::string resolvePath(const std::string& path) const;
    /// `resolvePath`, confined: empty when the path, absolute or root-relative, leads out of the root by
    /// ".." or through a link. With no root only a relative path starting with ".." is refused.
    std::string resolveConfinedPath(const std::string& path) const;

    std::string getGuidForPath(const std::string& path) const;
    /// Absolute path of the asset, or empty.
    std::string getPathForGuid(const std::string& guid) const;
    bool getRecordForGuid(const std::string& guid, AssetRecord& outRecord) const;
    bool getRecordForPath(const std::string& path, AssetRecord& outRecord) const;
    /// Number of registered assets.
    size_t getAssetCount() const;

    /// Reads the meta file at `absolutePath` + ".smeta" into a new record of
    /// `type`, giving it a GUID and rewriting the meta file when needed. A
    /// damaged meta file is first kept aside as ".damaged" and logged. Does not
    /// change the registry.
    AssetRecord loadOrCreateRecord(const std::string& absolutePath, const std::string& type);

    /// `assetPath` + ".smeta".
    std::string metaPathForAsset(const std::string& assetPath) const;
    /// True when the meta file opened and holds a JSON object whose known keys
    /// have their expected types and whose "guid", when not empty, is an asset
    /// GUID (`isAssetGuid`); the record is untouched otherwise.
    /// `outRewrite` tells whether the file must be written again.
    bool loadMeta(const std::string& metaPath, AssetRecord& record, bool& outRewrite) const;
    /// Publishes the meta file atomically. False when read-only, for an empty
    /// path or GUID, or when the write fails.
    bool saveMeta(const std::string& metaPath, const AssetRecord& record) const;

    /// True for the text form of an asset GUID: exactly 16 hexadecimal digits
    /// (either case). No other GUID text ever becomes part of a file name.
    static bool isAssetGuid(std::string_view text);

    /// libraryPath/ImportCache/<guid>.json; empty without a library path or
    /// for a GUID that is not an asset GUID.
    std::string importCachePathForGuid(const std::string& guid) const;
    /// Publishes the import-cache record atomically; false when read-only, on
    /// empty input or when the write fails.
    bool saveImportCache(
        const std::string& cachePath, const AssetRecord& record, const std::string& sourcePath) const;
    /// Writes the import-cache record of a registered asset.
    bool recordImportForGuid(const std::string& guid);

    /// Store the settings and rewrite the meta file and the import-cache record.
    bool updateModelImportSettings(const std::string& guid, const ModelImportSettings& settings);
    bool updateTextureImportSettings(const std::string& guid, const TextureImportSettings& settings);
    bool updateHdriImportSettings(const std::string& guid, const HdriImportSettings& settings);

    AssetDatabase(const AssetDatabase&) = delete;
    AssetDatabase& operator=(const AssetDatabase&) = delete;

private:
    AssetDatabase() = default;
    ~AssetDatabase() = default;

    void scanFolder(const std::string& folder);
    void registerScannedFile(const std::string& path);
    bool writeMetaForRecord(const std::string& guid);
    bool keepDamagedMetaAside(const std::string& metaPath) const;

    mutable std::recursive_mutex m_mutex;
    std::string rootPath;
    std::string libraryPath;
    bool readOnly = false;
    std::unordered_map<std::string, AssetRecord> recordsByGuid;
    std::unordered_map<std::string, std::string> guidsByPath;
};

} // namespace Solvarin
