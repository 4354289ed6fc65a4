#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace Solvarin {

class Scene;

/// What the load and save screens show of one slot, read without
/// decompressing anything.
struct SaveSlotMetadata {
    /// Read and accepted, or just written.
    bool valid = false;
    /// `getSlotMetadata` had to read the backup file.
    bool fromBackup = false;
    int32_t slot = -1;
    int32_t formatVersion = 0;
    /// Whole seconds since 1970-01-01 UTC.
    int64_t savedAtUnix = 0;
    double playTimeSeconds = 0.0;
    /// "%Y-%m-%dT%H:%M:%SZ" in UTC.
    std::string savedAtUTC;
    std::string location;
    std::string sceneName;
    /// The saved scene's file relative to the project folder; empty for a save that names none (older saves,
    /// a scene outside the project).
    std::string scenePath;
    /// Neither the slot file nor its backup reads, though one of them is there: that file (the slot's own
    /// when both are there) and why it does not read. Both empty for a slot that reads or has no file.
    std::filesystem::path damagedFile;
    std::string damage;
};

/// One slot read back whole.
struct LoadedSaveGame {
    SaveSlotMetadata metadata;
    /// Runtime save state of the scene (JSON text).
    std::string sceneSnapshot;
    /// Quest play state (JSON text).
    std::string questState;
};

/// The player's three story-save slots (indices 0 to 2): one file per slot
/// with a 36-byte header, compact JSON metadata and a zlib payload of quest
/// state and scene snapshot, plus one backup of the previous good save.
/// Stateless; all operations run on the scene execution thread and report
/// failures as false with a message in `error`, never by throwing.
class SaveGameSystem {
public:
    /// "QRSAVE1" and a NUL byte.
    static constexpr char kMagic[8] = {'Q', 'R', 'S', 'A', 'V', 'E', '1', '\0'};
    /// Size of the fixed header in front of the metadata.
    static constexpr size_t kHeaderSize = 36;
    /// Largest file, payload and compressed payload accepted.
    static constexpr uint64_t kMaxBytes = 536870912;

    /// The process-wide object.
    static const SaveGameSystem& getInstance();

    /// SOLVARIN_SAVE_DIRECTORY when set and not empty; otherwise the data
    /// folder (XDG_DATA_HOME, else ~/.local/share, else the temporary folder),
    /// then the project's save folder name ("Solvarin" without one), then "Saves".
    std::filesystem::path getSaveDirectory() const;
    /// "slot_<index + 1>.qrsave" in the save directory.
    std::filesystem::path slotPath(int index) const;
    /// `slotPath(index)` + ".bak".
    std::filesystem::path backupPath(int index) const;

    /// The slot's metadata, from its backup when the slot file is unreadable;
    /// `valid` false (with `slot` set, and `damagedFile` and `damage` when a
    /// file is there) when neither reads. Out-of-range indices give the
    /// initial values.
    SaveSlotMetadata getSlotMetadata(int index) const;
    /// The valid slot saved last (the higher index on equal times); empty when none.
    std::optional<int> latestSlot() const;
    /// Reads a whole save file. False with `error` set on any failure.
    bool readSave(const std::filesystem::path& file, LoadedSaveGame& out, std::string& error) const;
    /// Saves the scene's runtime state and the quest state into a slot. The
    /// slot file is replaced by rename; a previous file that reads back
    /// correctly becomes the backup first. Refused while the bonus session runs.
    bool saveSlot(int index, Scene* scene, const std::string& location, double playTimeSeconds,
        SaveSlotMetadata& out, std::string& error) const;
    /// Puts a loaded slot's quest state back; a pending load calls it after
    /// applying the scene's runtime state and goes on only when it is true.
    /// False with `error` set, and the quests untouched, when the state is unreadable.
    bool restoreQuests(const LoadedSaveGame& save, std::string& error) const;
    /// Reads slot `index` whole: its file, else its backup (`fromBackup` set); the backup's error wins when
    /// both fail and the backup file is there. False with `error` set ("Invalid save slot" outside 0 to 2).
    bool readSlot(int index, LoadedSaveGame& out, std::string& error) const;
    /// The scene file a read save continues from: the project's `scenePath` of the save, else (a save naming
    /// none, or no open project) `startupScenePath`. Empty with `error` naming the scene when the saved scene
    /// file is gone.
    std::string baseScenePath(const LoadedSaveGame& save, const std::string& startupScenePath, std::string& error) const;
    /// A new inactive scene for a read save (named after it, "Loaded Game" without a name) loaded from
    /// `baseScenePath`, the save's runtime state applied, then its quests restored; null with `error` set
    /// and the new scene destroyed when a step fails.
    Scene* restoreSlot(const LoadedSaveGame& save, const std::string& baseScenePath, std::string& error) const;
    /// A pending load of slot `index` (its backup when the slot does not read): a new inactive scene
    /// named after the save ("Loaded Game" without a name) loaded from `baseScenePath`, the slot's
    /// runtime state applied, then its quests restored. Returns that scene for the caller to switch
    /// to, with `save` filled; null with `error` set when a step fails, the new scene destroyed and
    /// the quests untouched.
    Scene* loadSlot(int index, const std::string& baseScenePath, LoadedSaveGame& save, std::string& error) const;

private:
    SaveGameSystem() = default;
};

/// Why the save file at `path` does not read, given the reader's `error`: empty when no file is there, a
/// word of its own for an empty, oversized or unreadable one, else `error`.
std::string saveFileDamage(const std::filesystem::path& path, const std::string& error);

} // namespace Solvarin
