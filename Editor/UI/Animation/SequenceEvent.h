#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace Solvarin {

class EditorBridge;

/// One notify event of a clip as the sequence window lists it. `id` is fresh for every record built and
/// never reaches the engine.
struct SequenceEvent {
    uint64_t id = 0;
    std::string eventType;
    std::string eventTag;
    float time = 0.0f;
    std::string payload;
    float volume = 1.0f;
    float pitchMin = 1.0f;
    float pitchMax = 1.0f;
    bool spatial = true;
    std::optional<float> audioDuration;

    /// The type trimmed and lower-cased is "audio", or the trimmed payload is not empty.
    bool isAudio() const;
    /// The event dictionary of the engine; none when it carries no tag ("eventTag", else "name", as text).
    /// Keys of the wrong kind keep their defaults.
    static std::optional<SequenceEvent> fromDict(const nlohmann::json& dict);
    /// The nine keys the engine takes; "name" and "eventTag" both carry the tag.
    nlohmann::json toDict() const;
    /// The 16-digit text of `id`, which orders events whose times tie after a move.
    std::string idText() const;
};

/// A float sent to the engine or written to a backup, as the double nearest its shortest decimal text
/// (0.2f goes out as 0.2).
double sequenceEventNumber(float value);

/// The time text of the add flow: "," read as ".", the whole text a float (else 0), then at most
/// `duration` and at least 0; a value that is not a number gives 0.
float parseEventTimeText(const std::string& text, float duration);

/// The file name of a clip's event backup: the entity uuid, "_", the clip name with "/" and ":" as "_",
/// ".json".
std::string eventBackupFileName(const std::string& uuid, const std::string& clipName);

/// The backup document: pretty-printed, keys sorted, "/" inside strings escaped.
std::string eventBackupText(
    const std::string& uuid, int32_t clipIndex, const std::string& clipName, const nlohmann::json& events);

/// Writes the backup under <projectRoot>/Library/AnimationEventBackups atomically, creating the folders.
/// Without a project nothing is written and the result is true. On failure returns false and fills
/// `error` with the reason.
bool writeEventBackup(const std::optional<std::filesystem::path>& projectRoot, const std::string& uuid,
    int32_t clipIndex, const std::string& clipName, const nlohmann::json& events, std::string* error);

/// A commit: sends `events` to the engine (the answer is not used), then writes the backup; a backup
/// that cannot be written prints "[AnimationSequence] Failed to write event backup: " and the reason on
/// standard output once and changes nothing else.
void commitClipEvents(EditorBridge& bridge, const std::optional<std::filesystem::path>& projectRoot,
    const std::string& uuid, int32_t clipIndex, const std::string& clipName, const nlohmann::json& events);

/// The notify events of one clip in the window: the listed (tagged) events sorted by time, the event
/// selection, and the tag-less events the engine holds, which a commit sends back unchanged after the
/// listed ones so an edit never deletes them. Main thread.
class ClipEventList {
public:
    /// The apply step of an event read: nothing changes unless "events" is an array of objects.
    /// Returns whether the list was replaced.
    bool apply(const nlohmann::json& answer);

    /// Selects the event at `index` when it is inside the list; true when it did.
    bool select(size_t index);
    void clearSelection() { selectedIndex.reset(); }

    /// Inserts an event (add flow), sorts stably by time and reselects it.
    void add(const SequenceEvent& event);
    /// Replaces the event at `index` (edit flow), sorts stably by time and reselects it. False when
    /// `index` is outside the list.
    bool replace(size_t index, const SequenceEvent& event);
    /// Removes the event at `index`; the selection is cleared when it was that event and follows it
    /// when it was a later one.
    bool remove(size_t index);
    /// Moves the event `id` to `requested` limited to [0, `limit`] (min first: a negative limit gives 0),
    /// then orders by time, times within 0.0001 s by id text, and keeps the moved event selected.
    /// False when no event has that id.
    bool move(uint64_t id, float requested, float limit);

    /// The list a commit sends: the listed events as dictionaries in list order, then the kept tag-less
    /// events as the engine gave them.
    nlohmann::json commitPayload() const;

    /// Index of the first event whose id is `id`.
    std::optional<size_t> indexOf(uint64_t id) const;

    std::vector<SequenceEvent> events;
    std::optional<size_t> selectedIndex;
    /// The engine's tag-less events of the last read.
    std::vector<nlohmann::json> untagged;

private:
    void reselect(const SequenceEvent& result);
};

} // namespace Solvarin
