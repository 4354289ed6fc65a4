/*
 * Converts clip events between the engine's JSON dictionaries and editable records, keeps the
 * edited list in order, and commits it to the engine with a backup file. `ClipEventList::apply`
 * splits an answer into tagged events, which are listed, and tag-less entries, which are held
 * aside; `commitPayload` joins them again. The edits in between re-sort where times may change and
 * then repair the selection, which is an index and not an id. `commitClipEvents` takes the
 * finished list, so a change in the list reaches the engine only when a caller commits it.
 */
#include "UI/Animation/SequenceEvent.h"

#include "Core/Files/AtomicFile.h"
#include "Core/UUID.h"
#include "UI/State/EditorServices.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <system_error>

namespace Solvarin {

namespace {

// Booleans count as numbers, as the engine's dictionaries carry them.
const nlohmann::json* seqNumber(const nlohmann::json& dict, const char* key)
{
    const auto it = dict.find(key);
    // The pointer refers into `dict` and is valid only while that value lives unchanged.
    return it != dict.end() && (it->is_number() || it->is_boolean()) ? &*it : nullptr;
}

const std::string* seqText(const nlohmann::json& dict, const char* key)
{
    const auto it = dict.find(key);
    return it != dict.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
}

float seqFloat(const nlohmann::json& dict, const char* key, float fallback)
{
    const nlohmann::json* v = seqNumber(dict, key);
    if (!v)
        return fallback;
    return v->is_boolean() ? (v->get<bool>() ? 1.0f : 0.0f) : float(v->get<double>());
}

void seqStableSortByTime(std::vector<SequenceEvent>& events)
{
    std::stable_sort(events.begin(), events.end(),
        [](const SequenceEvent& a, const SequenceEvent& b) { return a.time < b.time; });
}

} // namespace

bool SequenceEvent::isAudio() const
{
    // Without copies: the strip asks this of every event on every layout.
    const auto space = [](unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    const auto trimmed = [&](const std::string& text) {
        size_t begin = 0;
        size_t end = text.size();
        while (begin < end && space(text[begin]))
            ++begin;
        while (end > begin && space(text[end - 1]))
            --end;
        return std::string_view(text).substr(begin, end - begin);
    };
    const std::string_view type = trimmed(eventType);
    bool audio = type.size() == 5;
    // Setting bit 0x20 lower-cases an ASCII letter, and for the letters compared here only their
    // two cases give a match, so "AuDiO" passes. The size test keeps the index inside the text.
    for (size_t i = 0; audio && i < 5; ++i)
        audio = char(type[i] | 0x20) == "audio"[i];
    return audio || !trimmed(payload).empty();
}

std::optional<SequenceEvent> SequenceEvent::fromDict(const nlohmann::json& dict)
{
    if (!dict.is_object())
        return std::nullopt;
    SequenceEvent event;
    // "name" is consulted only when "eventTag" is absent or not text; an empty "eventTag" still
    // wins and leads to no event.
    if (const std::string* tag = seqText(dict, "eventTag"))
        event.eventTag = *tag;
    else if (const std::string* name = seqText(dict, "name"))
        event.eventTag = *name;
    if (event.eventTag.empty())
        return std::nullopt;
    event.time = seqFloat(dict, "time", 0.0f);
    if (const std::string* payload = seqText(dict, "payload"))
        event.payload = *payload;
    // A type given as text is taken even when empty; only a missing one is derived from the
    // payload.
    if (const std::string* type = seqText(dict, "eventType"))
        event.eventType = *type;
    else if (!event.payload.empty())
        event.eventType = "audio";
    event.volume = seqFloat(dict, "volume", 1.0f);
    event.pitchMin = seqFloat(dict, "pitchMin", 1.0f);
    event.pitchMax = seqFloat(dict, "pitchMax", 1.0f);
    if (const nlohmann::json* spatial = seqNumber(dict, "spatial"))
        event.spatial = spatial->is_boolean() ? spatial->get<bool>() : spatial->get<double>() != 0.0;
    event.id = UUID().value();
    return event;
}

nlohmann::json SequenceEvent::toDict() const
{
    // `id` and `audioDuration` stay out, so neither survives a round trip through the engine.
    return {{"name", eventTag}, {"eventType", eventType}, {"eventTag", eventTag},
        {"time", sequenceEventNumber(time)}, {"payload", payload}, {"volume", sequenceEventNumber(volume)},
        {"pitchMin", sequenceEventNumber(pitchMin)}, {"pitchMax", sequenceEventNumber(pitchMax)},
        {"spatial", spatial}};
}

std::string SequenceEvent::idText() const
{
    return UUID(id).toString();
}

double sequenceEventNumber(float value)
{
    if (!std::isfinite(value))
        return double(value);
    char buffer[64];
    // Widening 0.2f directly would give about 0.200000003. The shortest text that identifies the
    // float is "0.2", and reading that as a double gives 0.2. `to_chars` writes no terminator, so
    // one byte is held back for it.
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer - 1, value);
    if (ec != std::errc())
        return double(value);
    *end = '\0';
    return std::strtod(buffer, nullptr);
}

float parseEventTimeText(const std::string& text, float duration)
{
    std::string normal = text;
    std::replace(normal.begin(), normal.end(), ',', '.');
    float value = 0.0f;
    const char* first = normal.data();
    const char* last = first + normal.size();
    if (!normal.empty() && normal.front() == '+')
        ++first;
    const auto [end, ec] = std::from_chars(first, last, value);
    // A number out of a float's range counts as unreadable here, so "1e99" gives 0, whereas the
    // dialog's `parseNumber` makes it infinite. "+1,5" gives 1.5.
    if (ec != std::errc() || end != last || first == last)
        value = 0.0f;
    // The upper limit comes first, so a negative duration still ends at 0. A typed "nan" parses
    // and passes through both limits, which is why it is tested last.
    value = std::max(std::min(value, duration), 0.0f);
    return std::isnan(value) ? 0.0f : value;
}

std::string eventBackupFileName(const std::string& uuid, const std::string& clipName)
{
    std::string name = clipName;
    // A "/" in the clip name would otherwise act as a path separator: "Run/Fast:1" becomes
    // "Run_Fast_1".
    std::replace(name.begin(), name.end(), '/', '_');
    std::replace(name.begin(), name.end(), ':', '_');
    return uuid + "_" + name + ".json";
}

std::string eventBackupText(
    const std::string& uuid, int32_t clipIndex, const std::string& clipName, const nlohmann::json& events)
{
    const nlohmann::json document = {
        {"clipIndex", clipIndex}, {"clipName", clipName}, {"entityUUID", uuid}, {"events", events}};
    // A "/" can only stand inside a string of the dump, so escaping every one escapes exactly those.
    const std::string dumped = document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    std::string text;
    text.reserve(dumped.size() + 16);
    for (const char c : dumped) {
        if (c == '/')
            text += '\\';
        text += c;
    }
    text += '\n';
    return text;
}

bool writeEventBackup(const std::optional<std::filesystem::path>& projectRoot, const std::string& uuid,
    int32_t clipIndex, const std::string& clipName, const nlohmann::json& events, std::string* error)
{
    if (!projectRoot)
        return true;
    const std::filesystem::path folder = *projectRoot / "Library" / "AnimationEventBackups";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // The error code alone isn't relied on; the path must also turn out to be a directory before a
    // file is written into it.
    if (ec || !std::filesystem::is_directory(folder)) {
        if (error)
            *error = folder.string() + ": " + (ec ? ec.message() : std::string("not a folder"));
        return false;
    }
    std::string reason;
    const std::filesystem::path target = folder / eventBackupFileName(uuid, clipName);
    if (!AtomicFile::write(target, eventBackupText(uuid, clipIndex, clipName, events), &reason)) {
        if (error)
            *error = target.string() + ": " + reason;
        return false;
    }
    return true;
}

void commitClipEvents(EditorBridge& bridge, const std::optional<std::filesystem::path>& projectRoot,
    const std::string& uuid, int32_t clipIndex, const std::string& clipName, const nlohmann::json& events)
{
    // The engine gets the events first, so a failed backup can't hold back the edit.
    bridge.setAnimationEvents(uuid, clipIndex, events);
    std::string error;
    if (!writeEventBackup(projectRoot, uuid, clipIndex, clipName, events, &error)) {
        std::printf("[AnimationSequence] Failed to write event backup: %s\n", error.c_str());
        std::fflush(stdout);
    }
}

bool ClipEventList::apply(const nlohmann::json& answer)
{
    const auto it = answer.is_object() ? answer.find("events") : answer.end();
    if (!answer.is_object() || it == answer.end() || !it->is_array())
        return false;
    // All entries are checked before anything is built, so one bad entry leaves the events, the
    // tag-less entries and the selection as they were.
    for (const nlohmann::json& entry : *it)
        if (!entry.is_object())
            return false;
    std::vector<SequenceEvent> listed;
    std::vector<nlohmann::json> kept;
    for (const nlohmann::json& entry : *it) {
        if (std::optional<SequenceEvent> event = SequenceEvent::fromDict(entry))
            listed.push_back(std::move(*event));
        else
            kept.push_back(entry);
    }
    seqStableSortByTime(listed);
    events = std::move(listed);
    untagged = std::move(kept);
    // Each read gives its records new ids, so the selection is carried over by position: index 4
    // is cleared when the new list has three events, while index 1 stays.
    if (selectedIndex && *selectedIndex >= events.size())
        selectedIndex.reset();
    return true;
}

bool ClipEventList::select(size_t index)
{
    if (index >= events.size())
        return false;
    selectedIndex = index;
    return true;
}

// Finds the event again after a sort by its type, tag, payload and time, not by its id. The first
// match wins, so among equal events the earliest in the list is selected; without a match the
// selection stays as it was.
void ClipEventList::reselect(const SequenceEvent& result)
{
    for (size_t i = 0; i < events.size(); ++i) {
        const SequenceEvent& e = events[i];
        if (e.eventType == result.eventType && e.eventTag == result.eventTag && e.payload == result.payload
            && std::fabs(e.time - result.time) < 0.0001f) {
            selectedIndex = i;
            return;
        }
    }
}

void ClipEventList::add(const SequenceEvent& event)
{
    events.push_back(event);
    seqStableSortByTime(events);
    reselect(event);
}

bool ClipEventList::replace(size_t index, const SequenceEvent& event)
{
    if (index >= events.size())
        return false;
    // The whole record is replaced, id included, so an id taken from the old event no longer finds
    // it.
    events[index] = event;
    seqStableSortByTime(events);
    reselect(event);
    return true;
}

bool ClipEventList::remove(size_t index)
{
    if (index >= events.size())
        return false;
    events.erase(events.begin() + std::ptrdiff_t(index));
    // An empty selection never equals an index. With index 3 selected, removing index 1 shifts the
    // selection to 2, which is the same event.
    if (selectedIndex == index)
        selectedIndex.reset();
    else if (selectedIndex && *selectedIndex > index)
        --*selectedIndex;
    return true;
}

bool ClipEventList::move(uint64_t id, float requested, float limit)
{
    const std::optional<size_t> index = indexOf(id);
    if (!index)
        return false;
    // Limiting to `limit` first and to 0 last makes 0 win when `limit` is negative.
    float time = std::max(std::min(requested, limit), 0.0f);
    if (std::isnan(time))
        time = 0.0f;
    events[*index].time = time;
    // Times within 0.0001 s tie, which is not transitive: a standard sort may then run past the range, so
    // a bounds-checked insertion sort orders the list.
    const auto before = [](const SequenceEvent& a, const SequenceEvent& b) {
        // Events at 1.0 and 1.00005 count as simultaneous, so their id texts decide the order.
        if (std::fabs(a.time - b.time) > 0.0001f)
            return a.time < b.time;
        return a.idText() < b.idText();
    };
    // Each event sinks towards the front until its left neighbour no longer belongs after it. The
    // test `j > 0` comes before the comparison, so the loop stays inside the list whatever
    // `before` answers.
    for (size_t i = 1; i < events.size(); ++i) {
        for (size_t j = i; j > 0 && before(events[j], events[j - 1]); --j)
            std::swap(events[j], events[j - 1]);
    }
    // The sort may have moved the event, so `index` from above is stale and the id is looked up
    // again.
    selectedIndex = indexOf(id);
    return true;
}

nlohmann::json ClipEventList::commitPayload() const
{
    nlohmann::json list = nlohmann::json::array();
    for (const SequenceEvent& event : events)
        list.push_back(event.toDict());
    // Tag-less entries go back exactly as they were read. Leaving them out would drop them from
    // the list that is sent.
    for (const nlohmann::json& entry : untagged)
        list.push_back(entry);
    return list;
}

std::optional<size_t> ClipEventList::indexOf(uint64_t id) const
{
    for (size_t i = 0; i < events.size(); ++i)
        if (events[i].id == id)
            return i;
    return std::nullopt;
}

} // namespace Solvarin
