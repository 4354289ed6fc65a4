/*
 * Packs quest state and a scene snapshot into one checksummed slot file, and reads such files
 * back. Saving goes from serialization through zlib compression and an in-memory file image to a
 * temporary file that is renamed over the slot, with the old slot copied to its backup just before
 * the rename. Reading runs in layers: file bytes, header, JSON metadata, then payload. The slot
 * listing stops after the metadata, while loading and the backup check go through to the checksum.
 * The writer and the decoder share one byte layout and one set of size limits, so a change to
 * either side has to be made in both.
 */
#include "Runtime/SaveGameSystem.h"

#include "Assets/Project.h"
#include "Core/Json/JsonDocument.h"
#include "Core/Files/AtomicFile.h"
#include "Core/EnvironmentSwitches.h"
#include "Core/Files/FileBytes.h"
#include "Gameplay/Quests/QuestSystem.h"
#include "Modules/Services/Interactions/FunMode.h"
#include "Modules/Services/World/SaveArchive.h"
#include "Runtime/ProjectManager.h"
#include "Scene/Scene.h"
#include "Serialization/SceneSerializer.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <span>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <zlib.h>

namespace fs = std::filesystem;
using nlohmann::json;

namespace Solvarin {
namespace {

// Stored in the binary header, where decodeHeader accepts this exact value and no other. The JSON
// metadata carries its own formatVersion, which parseMetadata only requires to be at least 1.
constexpr uint32_t kFormatVersion = 1;

// The header's fields after the eight magic bytes: version at byte 8, metadata length at 12,
// payload length at 16, compressed length at 24 and checksum at 32. metadataOffset is not stored
// in the file; decodeHeader sets it to the header size.
struct Header {
    size_t metadataOffset = 0;
    uint32_t metadataLength = 0;
    uint64_t payloadLength = 0;
    uint64_t compressedLength = 0;
    uint32_t crc = 0;
};

// An unset variable and an empty one give the same empty string, so callers need a single test.
std::string environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

// 1 to 160 bytes of letters, digits, space, "-", "." and "_", not starting or
// ending with a space or ".".
bool usableFolderName(const std::string& name)
{
    if (name.empty() || name.size() > 160)
        return false;
    // The name becomes one path component. Refusing a dot at either edge rules out "." and "..",
    // and the character test below rules out separators, so the result cannot leave the base
    // folder.
    for (const char edge : {name.front(), name.back()}) {
        if (edge == ' ' || edge == '.')
            return false;
    }
    for (const char c : name) {
        const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!alnum && c != ' ' && c != '-' && c != '.' && c != '_')
            return false;
    }
    return true;
}

// False with the reader's error: a file that does not open, is empty or is too large is not found.
bool readFile(const fs::path& path, std::vector<uint8_t>& bytes, std::string& error)
{
    bytes.clear();
    if (ReadDiskFileBytes(path.string(), bytes, SaveGameSystem::kMaxBytes) != FileReadStatus::Read) {
        bytes.clear();
        // saveFileDamage compares against this exact text to tell a file that was not read from
        // one that failed to decode. Changing the wording here means changing it there too.
        error = "Save file not found";
        return false;
    }
    return true;
}

// Least significant byte first, whatever the machine's own byte order: 24 00 00 00 in hexadecimal
// gives 36. There is no bounds check, so the caller must already know that four bytes are there.
uint32_t loadU32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Counterpart of appendU64. On success the position moves on by 8; on failure neither the position
// nor the value changes. Comparing the position with the size first keeps the unsigned subtraction
// from wrapping.
bool readU64(const std::vector<uint8_t>& bytes, size_t& position, uint64_t& value)
{
    if (position > bytes.size() || bytes.size() - position < 8)
        return false;
    value = 0;
    for (int i = 7; i >= 0; --i)
        value = value << 8 | bytes[position + size_t(i)];
    position += 8;
    return true;
}

// Writes the byte order loadU32 expects, lowest byte first.
void appendU32(std::vector<uint8_t>& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(value >> (8 * i)));
}

void appendU64(std::vector<uint8_t>& out, uint64_t value)
{
    for (int i = 0; i < 8; ++i)
        out.push_back(uint8_t(value >> (8 * i)));
}

bool decodeHeader(const std::vector<uint8_t>& bytes, Header& header, std::string& error)
{
    // This size test covers every fixed-offset read below, which is why the results of the two
    // readU64 calls need no check: they read bytes 16 to 31 of at least 36.
    if (bytes.size() < SaveGameSystem::kHeaderSize
        || std::memcmp(bytes.data(), SaveGameSystem::kMagic, sizeof(SaveGameSystem::kMagic)) != 0) {
        error = "Invalid save signature";
        return false;
    }
    const uint32_t version = loadU32(bytes.data() + 8);
    header.metadataLength = loadU32(bytes.data() + 12);
    size_t position = 16;
    readU64(bytes, position, header.payloadLength);
    readU64(bytes, position, header.compressedLength);
    header.crc = loadU32(bytes.data() + 32);
    header.metadataOffset = SaveGameSystem::kHeaderSize;
    const auto inRange = [](uint64_t n) { return n >= 1 && n <= SaveGameSystem::kMaxBytes; };
    // The three parts must fill the file exactly, so both a truncated file and one with extra
    // bytes at the end are refused. With 200 bytes of metadata and 1000 compressed bytes, the file
    // must be 1236 bytes long. The range tests come first and bound compressedLength, so the
    // 64-bit sum cannot overflow.
    if (version != kFormatVersion || !inRange(header.payloadLength) || !inRange(header.compressedLength)
        || header.metadataLength == 0
        || uint64_t(bytes.size())
            != SaveGameSystem::kHeaderSize + uint64_t(header.metadataLength) + header.compressedLength) {
        error = "Unsupported or damaged save file";
        return false;
    }
    return true;
}

// Reads one metadata key; a key of another JSON type than expected makes the
// whole metadata unreadable rather than escaping as an exception.
bool metadataNumber(const json& object, const char* key, double& value)
{
    const auto it = object.find(key);
    // A missing key counts as success and leaves the caller's default in place; only a wrong type
    // fails. The integer and string readers follow the same rule.
    if (it == object.end())
        return true;
    if (!it->is_number())
        return false;
    value = it->get<double>();
    return true;
}

bool metadataInteger(const json& object, const char* key, int64_t& value)
{
    const auto it = object.find(key);
    if (it == object.end())
        return true;
    // The JSON library also reports unsigned numbers as integers, so this branch has to come
    // first. Otherwise a value above INT64_MAX would be converted to a signed one instead of being
    // clamped.
    if (it->is_number_unsigned()) {
        const uint64_t raw = it->get<uint64_t>();
        value = raw > uint64_t(INT64_MAX) ? INT64_MAX : int64_t(raw);
        return true;
    }
    if (it->is_number_integer()) {
        value = it->get<int64_t>();
        return true;
    }
    if (it->is_number_float()) {
        const double raw = it->get<double>();
        if (!std::isfinite(raw))
            return false;
        // Converting a double outside the int64_t range is undefined behaviour, so the limits are
        // applied before the cast. The bounds lie slightly inside the real range, and values
        // beyond them become the extreme. Anything between is truncated toward zero: 1700.9 gives
        // 1700.
        value = raw >= 9.2e18 ? INT64_MAX : raw <= -9.2e18 ? INT64_MIN : int64_t(raw);
        return true;
    }
    return false;
}

bool metadataString(const json& object, const char* key, std::string& value)
{
    const auto it = object.find(key);
    if (it == object.end())
        return true;
    if (!it->is_string())
        return false;
    value = it->get<std::string>();
    return true;
}

// The scene file relative to the open project's folder; empty without a project or for a file outside it.
std::string projectScenePath(const std::string& file)
{
    const auto project = ProjectManager::getInstance().getCurrentProject();
    if (!project || file.empty() || project->rootPath.empty())
        return {};
    std::error_code ec;
    // Both paths are resolved before they are compared, so symbolic links and ".." segments do not
    // make a file inside the project look foreign. An error on the root skips the second call and
    // ends in the empty result below.
    const fs::path root = fs::weakly_canonical(project->rootPath, ec);
    const fs::path target = ec ? fs::path() : fs::weakly_canonical(file, ec);
    if (ec)
        return {};
    const std::string relative = target.lexically_relative(root).generic_string();
    // The same check that parseMetadata applies when the save is read back.
    return SaveArchive::scenePath(relative) ? relative : std::string();
}

bool parseMetadata(std::string_view text, SaveSlotMetadata& metadata, std::string& error)
{
    // Text that is not JSON and JSON whose root is not an object end in the same error.
    const json document = JsonDocument::parseOrDiscarded(text);
    if (!document.is_object()) {
        error = "Invalid save metadata";
        return false;
    }
    metadata.valid = true;
    int64_t formatVersion = 0;
    // The defaults for slot and formatVersion lie outside the accepted ranges, so a file lacking
    // either key is refused at the end, whereas a missing location or play time merely keeps its
    // default.
    int64_t slot = -1;
    int64_t savedAtUnix = 0;
    double savedAtUnixNumber = 0.0;
    double playTime = 0.0;
    std::string location = "UNKNOWN";
    std::string savedAtUTC;
    std::string sceneName;
    std::string scenePath;
    bool typed = metadataInteger(document, "formatVersion", formatVersion)
        && metadataString(document, "location", location)
        && metadataNumber(document, "playTimeSeconds", playTime)
        && metadataString(document, "savedAtUTC", savedAtUTC)
        && metadataString(document, "sceneName", sceneName) && metadataInteger(document, "slot", slot)
        && metadataString(document, "scenePath", scenePath) && SaveArchive::scenePath(scenePath);
    if (typed) {
        // "savedAtUnix" is read as a number: a floating value is truncated.
        typed = metadataNumber(document, "savedAtUnix", savedAtUnixNumber)
            && metadataInteger(document, "savedAtUnix", savedAtUnix);
    }
    if (!typed) {
        metadata.valid = false;
        error = "Invalid save metadata";
        return false;
    }
    // Clamped rather than cut to 32 bits, so 4294967297 is stored as INT32_MAX and not as 1.
    metadata.formatVersion = formatVersion > INT32_MAX ? INT32_MAX
        : formatVersion < INT32_MIN                    ? INT32_MIN
                                                       : int32_t(formatVersion);
    metadata.location = std::move(location);
    metadata.playTimeSeconds = playTime;
    metadata.savedAtUTC = std::move(savedAtUTC);
    metadata.savedAtUnix = savedAtUnix;
    metadata.sceneName = std::move(sceneName);
    metadata.scenePath = std::move(scenePath);
    metadata.slot = slot > INT32_MAX ? INT32_MAX : slot < INT32_MIN ? INT32_MIN : int32_t(slot);
    // Tests the 64-bit values, not the clamped copies. By now the fields are already filled, so a
    // caller that gets false must not use them; getSlotMetadata resets the structure for that
    // reason.
    if (formatVersion < 1 || slot < 0 || slot > 2) {
        metadata.valid = false;
        error = "Unsupported save metadata";
        return false;
    }
    return true;
}

// Loads the whole file but neither inflates the payload nor checks its checksum. A true result
// therefore speaks for the header and metadata only; decodeFile is what vouches for the rest.
bool readMetadata(const fs::path& path, SaveSlotMetadata& metadata, std::string& error)
{
    std::vector<uint8_t> bytes;
    if (!readFile(path, bytes, error))
        return false;
    Header header;
    if (!decodeHeader(bytes, header, error))
        return false;
    const std::string_view text(
        reinterpret_cast<const char*>(bytes.data()) + header.metadataOffset, header.metadataLength);
    return parseMetadata(text, metadata, error);
}

// Header, metadata, decompression and checksum: what makes a file worth keeping.
bool decodeFile(const std::vector<uint8_t>& bytes, LoadedSaveGame& out, std::string& error)
{
    Header header;
    if (!decodeHeader(bytes, header, error))
        return false;
    const char* base = reinterpret_cast<const char*>(bytes.data());
    if (!parseMetadata(
            std::string_view(base + header.metadataOffset, header.metadataLength), out.metadata, error))
        return false;

    // Memory follows what the stream yields, never what the header claims.
    std::vector<uint8_t> payload;
    size_t consumed = 0;
    // decodeHeader has proved that the parts add up to the file size, so this offset and length
    // stay within the bytes.
    const size_t compressedOffset = header.metadataOffset + header.metadataLength;
    if (!SaveArchive::inflateExactly(std::span(bytes).subspan(compressedOffset, header.compressedLength),
            static_cast<size_t>(header.payloadLength), payload, consumed)) {
        error = "Save decompression failed";
        return false;
    }
    // The checksum covers the uncompressed payload, as in saveSlot. The size limit on payloads
    // also keeps this length within zlib's 32-bit count.
    if (::crc32(0L, payload.data(), static_cast<uInt>(payload.size())) != header.crc) {
        error = "Save checksum mismatch";
        return false;
    }
    // The payload starts with a 4-byte quest length and an 8-byte snapshot length, followed by the
    // quest text and then the snapshot text.
    size_t position = 4;
    uint64_t snapshotLength = 0;
    if (payload.size() < 4 || !readU64(payload, position, snapshotLength)) {
        error = "Damaged save payload";
        return false;
    }
    const uint64_t questLength = loadU32(payload.data());
    // The successful read above proves at least 12 bytes, so subtracting 12 cannot wrap, and the
    // first comparison protects the second subtraction in the same way. For a payload of 112 bytes
    // with a quest length of 30, 100 bytes remain after the lengths and the snapshot length must
    // be exactly 70.
    if (uint64_t(payload.size()) - 12 < questLength
        || uint64_t(payload.size()) - 12 - questLength != snapshotLength) {
        error = "Damaged save payload";
        return false;
    }
    const char* text = reinterpret_cast<const char*>(payload.data());
    out.questState.assign(text + 12, static_cast<size_t>(questLength));
    out.sceneSnapshot.assign(text + 12 + questLength, static_cast<size_t>(snapshotLength));
    return true;
}

} // namespace

// The reader's "not found" covers an entry it could not read whole, which a damaged slot names more exactly.
std::string saveFileDamage(const fs::path& path, const std::string& error)
{
    std::error_code ec;
    // Looks at the entry itself without following a link, so a dangling link counts as present. It
    // is then reported as not being a regular file instead of as an empty slot.
    const fs::file_status status = fs::symlink_status(path, ec);
    if (ec || !fs::exists(status))
        return {};
    // Any other message comes from decoding, which means the bytes were read and the message
    // already names the fault.
    if (error != "Save file not found")
        return error;
    if (!fs::is_regular_file(fs::status(path, ec)))
        return "Save file is not a regular file";
    const uintmax_t size = fs::file_size(path, ec);
    if (!ec && size == 0)
        return "Save file is empty";
    // Reached for a regular file that is not known to be empty. If its size cannot be obtained, or
    // is within the limit, what remains is that it could not be read.
    return !ec && size > SaveGameSystem::kMaxBytes ? "Save file is too large" : "Save file cannot be read";
}

namespace {

// Runs the full decode and discards the result. Unlike readSave, it does not demand a non-empty
// scene snapshot.
bool validSaveFile(const fs::path& path)
{
    std::vector<uint8_t> bytes;
    LoadedSaveGame scratch;
    std::string error;
    return readFile(path, bytes, error) && decodeFile(bytes, scratch, error);
}

// For example, 86400 gives "1970-01-02T00:00:00Z". The text is empty when the time cannot be
// broken down into calendar fields.
std::string utcText(int64_t seconds)
{
    const std::time_t time = static_cast<std::time_t>(seconds);
    std::tm parts {};
    if (!::gmtime_r(&time, &parts))
        return {};
    char text[32];
    const size_t n = std::strftime(text, sizeof(text), "%Y-%m-%dT%H:%M:%SZ", &parts);
    return std::string(text, n);
}

bool syncPath(const fs::path& path, int flags)
{
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0)
        return false;
    // fsync flushes the file's data whichever descriptor wrote it, so a descriptor opened for
    // reading is enough to flush a finished copy.
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// A temporary left by an earlier run is removed as the entry it is (a link
// or another name of some file is unlinked, never followed or truncated), so
// that the next temporary is created afresh.
void removeLeftover(const fs::path& path)
{
    std::error_code ec;
    const auto status = fs::symlink_status(path, ec);
    // A directory under this name is left alone, and a failed removal is ignored here; the
    // exclusive creation that follows is what reports the obstacle.
    if (!ec && fs::exists(status) && !fs::is_directory(status))
        fs::remove(path, ec);
}

// Best effort: a failed backup never stops the save.
void backUp(const fs::path& slot, const fs::path& backup)
{
    std::error_code ec;
    // The old slot must decode completely before it may replace the backup. Otherwise saving over
    // a damaged slot would overwrite the last good copy with the damaged one.
    if (!fs::is_regular_file(slot, ec) || !validSaveFile(slot))
        return;
    AtomicFile::Options options;
    options.temporary = backup;
    options.temporary += ".tmp";
    removeLeftover(options.temporary);
    AtomicFile::publish(
        backup,
        [&](const fs::path& temporary) {
            // Created afresh: a leftover that came back is refused, not written through.
            std::error_code copyError;
            // A copy, not a move, so the slot file keeps its place until the new save is renamed
            // over it. The copy is flushed before the callback reports success.
            return fs::copy_file(slot, temporary, fs::copy_options::none, copyError)
                && syncPath(temporary, O_RDONLY);
        },
        options);
}

/// The system's reason for a failed publication, else the step's own words.
std::string reasonOf(const AtomicFile::Failure& failure)
{
    // An error code holding no error tests as false, which selects the step's message.
    return failure.code ? failure.code.message() : failure.message;
}

} // namespace

const SaveGameSystem& SaveGameSystem::getInstance()
{
    static const SaveGameSystem instance;
    return instance;
}

fs::path SaveGameSystem::getSaveDirectory() const
{
    const std::string overridden
        = EnvironmentSwitches::get(&EnvironmentSwitches::saveDirectory).value_or(std::string());
    // The override is used exactly as given: no project folder and no "Saves" is appended.
    if (!overridden.empty())
        return fs::path(overridden);

    fs::path base;
    const std::string dataHome = environment("XDG_DATA_HOME");
    const std::string home = environment("HOME");
    if (!dataHome.empty()) {
        base = dataHome;
    } else if (!home.empty()) {
        base = fs::path(home) / ".local" / "share";
    } else {
        std::error_code ec;
        base = fs::temp_directory_path(ec);
        if (ec)
            base = "/tmp";
    }

    std::string folder = "Solvarin";
    if (const auto project = ProjectManager::getInstance().getCurrentProject()) {
        // The first usable name wins, and an unusable one is skipped rather than repaired:
        // "My/Game" as saveDirectoryName is passed over and saveIdentity is tried next. Changing
        // these settings can move the save folder, after which earlier saves are no longer found
        // there.
        for (const std::string* name : {&project->settings.saveDirectoryName, &project->settings.saveIdentity,
                 &project->settings.bundleIdentifier}) {
            if (usableFolderName(*name)) {
                folder = *name;
                break;
            }
        }
    }
    return base / folder / "Saves";
}

fs::path SaveGameSystem::slotPath(int index) const
{
    // The index is not checked here; the methods that take a slot from a caller test the range
    // before asking for its path.
    return getSaveDirectory() / ("slot_" + std::to_string(index + 1) + ".qrsave");
}

fs::path SaveGameSystem::backupPath(int index) const
{
    fs::path path = slotPath(index);
    path += ".bak";
    return path;
}

SaveSlotMetadata SaveGameSystem::getSlotMetadata(int index) const
{
    SaveSlotMetadata metadata;
    if (index < 0 || index > 2)
        return metadata;
    std::string error;
    if (readMetadata(slotPath(index), metadata, error))
        return metadata;
    // Kept because the backup read reuses the error string, and both reasons are needed if neither
    // file reads.
    const std::string slotError = error;
    // A failed read may have filled some fields, so the backup starts from a fresh structure.
    metadata = SaveSlotMetadata {};
    if (readMetadata(backupPath(index), metadata, error)) {
        metadata.fromBackup = true;
        return metadata;
    }
    metadata = SaveSlotMetadata {};
    metadata.slot = index;
    // The slot file comes first, so its damage is the one reported when both are there. A file
    // that is absent gives an empty reason and the loop moves on: with no slot file and an empty
    // backup, the backup is named with "Save file is empty".
    for (const auto& [file, why] :
        {std::pair {slotPath(index), slotError}, std::pair {backupPath(index), error}}) {
        metadata.damage = saveFileDamage(file, why);
        if (!metadata.damage.empty()) {
            metadata.damagedFile = file;
            break;
        }
    }
    return metadata;
}

std::optional<int> SaveGameSystem::latestSlot() const
{
    std::optional<int> latest;
    int64_t latestTime = 0;
    for (int index = 0; index < 3; ++index) {
        const SaveSlotMetadata metadata = getSlotMetadata(index);
        if (!metadata.valid)
            continue;
        // The test for no slot yet lets the first valid one in even if its time is negative. With
        // times 100, 200 and 200 the result is index 2. A slot read from its backup competes with
        // the backup's own time.
        if (!latest || metadata.savedAtUnix >= latestTime) {
            latest = index;
            latestTime = metadata.savedAtUnix;
        }
    }
    return latest;
}

bool SaveGameSystem::readSave(const fs::path& file, LoadedSaveGame& out, std::string& error) const
{
    // Cleared first so that nothing of an earlier load survives a failure. The method reads only
    // the file it is given and does not turn to a backup.
    out = LoadedSaveGame {};
    std::vector<uint8_t> bytes;
    if (!readFile(file, bytes, error))
        return false;
    if (!decodeFile(bytes, out, error))
        return false;
    // decodeFile accepts a snapshot of length zero, but there would be no scene state to apply
    // from it.
    if (out.sceneSnapshot.empty()) {
        error = "Save holds no scene snapshot";
        return false;
    }
    return true;
}

bool SaveGameSystem::saveSlot(int index, Scene* scene, const std::string& location, double playTimeSeconds,
    SaveSlotMetadata& out, std::string& error) const
{
    error.clear();
    out = SaveSlotMetadata {};
    if (FunMode::isActive(scene)) {
        error = "Fun Mode is a separate bonus session. Story saves are unavailable.";
        return false;
    }
    if (index < 0 || index > 2 || !scene) {
        error = "Invalid save slot or scene";
        return false;
    }

    std::string snapshot;
    // Turns anything the serializer throws into an error message, keeping the class's promise to
    // report failures without throwing. Nothing on disk has been touched at this point.
    try {
        snapshot = SceneSerializer::SerializeRuntimeSaveScene(scene);
    } catch (const std::exception& e) {
        error = std::string("Scene snapshot failed: ") + e.what();
        return false;
    } catch (...) {
        error = "Scene snapshot failed: unknown error";
        return false;
    }
    if (snapshot.empty()) {
        error = "Scene snapshot is empty";
        return false;
    }
    const std::string questState = QuestSystem::getInstance().serializeState();

    SaveSlotMetadata metadata;
    metadata.valid = true;
    metadata.slot = index;
    metadata.formatVersion = 1;
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::system_clock::now().time_since_epoch())
                            .count();
    metadata.savedAtUnix = micros / 1000000;
    metadata.savedAtUTC = utcText(metadata.savedAtUnix);
    // NaN needs its own test because std::max(NaN, 0.0) returns NaN, which JSON output writes as
    // null and the metadata reader then refuses as a non-number. Negative times become 0.
    metadata.playTimeSeconds = std::isnan(playTimeSeconds) ? 0.0 : std::max(playTimeSeconds, 0.0);
    metadata.location = location.empty() ? std::string("UNKNOWN") : location;
    metadata.sceneName = scene->getName();
    metadata.scenePath = projectScenePath(scene->getFilePath());
    json metadataJson = {{"formatVersion", 1u}, {"location", metadata.location},
        {"playTimeSeconds", metadata.playTimeSeconds}, {"savedAtUTC", metadata.savedAtUTC},
        {"savedAtUnix", metadata.savedAtUnix}, {"sceneName", metadata.sceneName}, {"slot", metadata.slot}};
    // The key is left out altogether when there is no path to store.
    if (!metadata.scenePath.empty())
        metadataJson["scenePath"] = metadata.scenePath;
    // Invalid UTF-8, for instance in a scene name, is replaced with the substitution character;
    // the library's default handling would throw here.
    const std::string metadataText = metadataJson.dump(-1, ' ', false, json::error_handler_t::replace);

    // A save the reader would refuse must not replace a good slot.
    const uint64_t payloadLength = 12 + uint64_t(questState.size()) + uint64_t(snapshot.size());
    if (questState.size() > UINT32_MAX || payloadLength > kMaxBytes || metadataText.size() > kMaxBytes) {
        error = "Save is too large";
        return false;
    }
    std::vector<uint8_t> payload;
    payload.reserve(static_cast<size_t>(payloadLength));
    appendU32(payload, static_cast<uint32_t>(questState.size()));
    appendU64(payload, snapshot.size());
    payload.insert(payload.end(), questState.begin(), questState.end());
    payload.insert(payload.end(), snapshot.begin(), snapshot.end());

    // compressBound gives the worst-case size, so the buffer suffices even for data that does not
    // shrink. compress2 takes the variable as capacity and leaves the real length in it, to which
    // the buffer is then cut. Level 1 favours speed over size.
    uLongf compressedLength = ::compressBound(static_cast<uLong>(payload.size()));
    std::vector<uint8_t> compressed(compressedLength);
    if (::compress2(
            compressed.data(), &compressedLength, payload.data(), static_cast<uLong>(payload.size()), 1)
        != Z_OK) {
        error = "Save compression failed";
        return false;
    }
    compressed.resize(compressedLength);
    const uint32_t crc
        = static_cast<uint32_t>(::crc32(0L, payload.data(), static_cast<uInt>(payload.size())));
    // Checked again for the whole file: the payload may fit while header, metadata and compressed
    // data together do not, and readFile refuses anything larger than this limit.
    if (kHeaderSize + metadataText.size() + compressed.size() > kMaxBytes) {
        error = "Save is too large";
        return false;
    }

    // The order of these appends is the file format. The fields take 8, 4, 4, 8, 8 and 4 bytes,
    // which add up to the 36 of kHeaderSize, and decodeHeader reads them at those fixed offsets.
    std::vector<uint8_t> image(sizeof(kMagic));
    std::memcpy(image.data(), kMagic, sizeof(kMagic));
    image.reserve(kHeaderSize + metadataText.size() + compressed.size());
    appendU32(image, kFormatVersion);
    appendU32(image, static_cast<uint32_t>(metadataText.size()));
    appendU64(image, payload.size());
    appendU64(image, compressed.size());
    appendU32(image, crc);
    image.insert(image.end(), metadataText.begin(), metadataText.end());
    image.insert(image.end(), compressed.begin(), compressed.end());

    const fs::path directory = getSaveDirectory();
    std::error_code ec;
    fs::create_directories(directory, ec);
    if (ec || !fs::is_directory(directory, ec)) {
        // A path in the way that is no folder gives no error code of its own.
        const std::error_code why = ec ? ec : std::make_error_code(std::errc::not_a_directory);
        error = "Cannot create save directory " + directory.string() + ": " + why.message();
        return false;
    }

    const fs::path target = slotPath(index);
    AtomicFile::Options options;
    // The temporary sits next to the target, so the rename stays within one folder and one file
    // system.
    options.temporary = target;
    options.temporary += ".tmp";
    // Only the owning user may read or write the save.
    options.mode = 0600;
    // Created exclusively, never truncated in place: whatever sits at the
    // temporary's name goes first.
    removeLeftover(options.temporary);
    options.reuseTemporary = false;
    options.syncFolder = true;
    // The previous save is still at the target when this runs, which is what makes the backup
    // possible. It returns true whatever backUp achieved, so a failed backup does not stop the
    // save.
    options.beforeRename = [&] {
        backUp(target, backupPath(index));
        return true;
    };
    // Flushed to disk before the rename, so a crash never leaves a renamed
    // but empty slot file.
    AtomicFile::Failure failure;
    if (!AtomicFile::write(target, image, options, &failure)) {
        switch (failure.step) {
        case AtomicFile::Step::Create:
            // The player's one clue to a save folder it cannot write: say where and why.
            error = "Cannot open temporary save file " + options.temporary.string() + ": " + reasonOf(failure);
            break;
        case AtomicFile::Step::Rename:
            error = "Cannot commit save file " + target.string() + ": " + reasonOf(failure);
            break;
        default:
            // A full disk or a quota: the file being written and the system's word for it.
            error = "Failed while writing save file " + options.temporary.string() + ": " + reasonOf(failure);
            break;
        }
        return false;
    }
    // Filled only once the write has succeeded; after any failure the caller sees the initial
    // values, with valid false.
    out = metadata;
    return true;
}

// Passes the quest text to the quest system unchanged; a refusal by restoreState becomes the
// error.
bool SaveGameSystem::restoreQuests(const LoadedSaveGame& save, std::string& error) const
{
    if (QuestSystem::getInstance().restoreState(save.questState))
        return true;
    error = "Save holds unreadable quest state";
    return false;
}

} // namespace Solvarin
