// World capture and task installation: the open World scene becomes the workbench's unsaved task, bound to
// the saved World file's digest when nothing changed since the export.
#include "Spatial/Workbench/SpatialWorkbenchModel.h"

#include "UI/State/EditorState.h"
#include "UI/Inspector/InspectorReadback.h"

#include <limits>

namespace Solvarin {

namespace {

using Json = nlohmann::json;

/// The goal's body, else 2 (the reference scene's agent).
int64_t worldTaskGoalEntity(const Json& spec)
{
    // An entity_id stored as a float, such as 3.0, is not an integer to the JSON library and also
    // falls back to 2.
    const auto goal = spec.find("goal");
    if (goal != spec.end() && goal->is_object()) {
        const auto id = goal->find("entity_id");
        if (id != goal->end() && id->is_number_integer())
            return id->get<int64_t>();
    }
    return 2;
}

/// One line per error: its entity (or "World"), ": ", its reasons joined with ", ".
std::string worldTaskRefusal(const Json& info)
{
    // An entity "Box" with the reasons "no mass" and "scaled" gives "Box: no mass, scaled".
    // Entries of the wrong type are skipped, and without an errors array the text stays empty.
    std::string text;
    const auto errors = info.find("errors");
    if (errors == info.end() || !errors->is_array())
        return text;
    for (const Json& error : *errors) {
        if (!error.is_object())
            continue;
        const auto entity = error.find("entity");
        std::string line = entity != error.end() && entity->is_string() ? entity->get<std::string>() : "World";
        line += ": ";
        const auto reasons = error.find("reasons");
        if (reasons != error.end() && reasons->is_array()) {
            bool first = true;
            for (const Json& reason : *reasons)
                if (reason.is_string()) {
                    line += (first ? "" : ", ") + reason.get<std::string>();
                    first = false;
                }
        }
        text += (text.empty() ? "" : "\n") + line;
    }
    return text;
}

// Brings a JSON number to one type so that bindingToSavedWorld can compare two counters however
// each was stored: 7 and 7.0 both give 7. A float loses its fraction, and a value that is not a
// number gives none.
std::optional<uint64_t> worldTaskUnsigned(const Json& value)
{
    if (value.is_number_unsigned())
        return value.get<uint64_t>();
    // The library also calls unsigned values integers, so they are handled first and this branch
    // sees signed ones. A negative value wraps: -1 becomes 18446744073709551615.
    if (value.is_number_integer())
        return static_cast<uint64_t>(value.get<int64_t>());
    if (value.is_number_float()) {
        const double d = value.get<double>();
        // Converting a double outside the target range is undefined behaviour, hence the bounds;
        // the upper one is 2 to the power 64. NaN fails the first comparison.
        if (d >= 0.0 && d < 18446744073709551616.0)
            return static_cast<uint64_t>(d);
    }
    return std::nullopt;
}

} // namespace

// Adds the saved scene's digest to a copy of the spec when the export still matches that scene.
// The scene must be clean and idle, and the bridge's mutation serial must equal the spec's
// revision: revision 12 against serial 13 means the World changed after the export. A failed test
// is not an error; the spec comes back unchanged.
Json SpatialWorkbenchModel::bindingToSavedWorld(const Json& spec, EditorState& editor) const
{
    const auto& digest = editor.savedSceneDigest();
    if (!digest || editor.sceneDirty() || editor.isPlaying() || editor.activeOperation())
        return spec;
    if (!spec.is_object())
        return spec;
    const auto source = spec.find("source");
    if (source == spec.end() || !source->is_object())
        return spec;
    const auto revision = source->find("revision");
    if (revision == source->end() || !revision->is_number())
        return spec;
    const Json history = editor.bridge().getEditorHistoryState();
    if (!history.is_object())
        return spec;
    const auto dirtyFlag = history.find("dirty");
    // A number, as the platform's dictionaries carry Booleans; our bridge answers a Boolean.
    if (dirtyFlag == history.end() || !(dirtyFlag->is_number() || dirtyFlag->is_boolean()))
        return spec;
    if (dirtyFlag->is_boolean() ? dirtyFlag->get<bool>() : dirtyFlag->get<double>() != 0.0)
        return spec;
    const auto serial = history.find("mutationSerial");
    if (serial == history.end() || !serial->is_number() || worldTaskUnsigned(*serial) != worldTaskUnsigned(*revision))
        return spec;
    Json bound = spec;
    bound["source"]["scene_sha256"] = *digest;
    return bound;
}

// Requests a physics export for one agent and makes the answer the current task. The discard
// question comes before the read, so declining sends no request. The callback holds this model by
// pointer and the editor by reference, so both must still exist when it runs.
void SpatialWorkbenchModel::captureWorld(EditorState& editor, const std::optional<std::string>& agentUUID)
{
    if (isBusy() || !confirmDiscard())
        return;
    if (!agentUUID || agentUUID->empty()) {
        status.set("Select a dynamic box agent in World first.");
        return;
    }
    // Created on the first capture and reused, so it stays tied to the bridge and scheduler of the
    // editor passed then.
    if (!m_worldReadback)
        m_worldReadback = std::make_unique<InspectorReadback>(editor.bridge(), editor.scheduler());
    m_worldReadback->read(*agentUUID, "spatialExport", [this, &editor](const Json& answer) {
        const auto found = answer.find("info");
        const Json info = found != answer.end() && found->is_object() ? *found : Json::object();
        const auto ok = info.find("ok");
        const auto spec = info.find("spec");
        // The flag has to be the JSON Boolean true; a number 1 does not compare equal. A refusal
        // leaves the current task in place.
        if (ok == info.end() || *ok != Json(true) || spec == info.end() || !spec->is_object()) {
            status.set(worldTaskRefusal(info));
            return;
        }
        const Json bound = bindingToSavedWorld(*spec, editor);
        std::string text;
        // Serialized before any state changes, so a failure here keeps the current task and its
        // file.
        try {
            text = normalisedText(bound);
        } catch (const Json::exception&) {
            status.set("Could not serialize the captured World task.");
            return;
        }
        taskURL.set(std::nullopt);
        m_diskVersion.reset();
        editTask(text);
        selectedEntity.set(worldTaskGoalEntity(bound));
        // Stays 0 when any entry is not an object, in line with canRunVisionTask, which refuses
        // such a list.
        size_t cameras = 0;
        const auto list = bound.find("cameras");
        if (list != bound.end() && list->is_array()
            && std::all_of(list->begin(), list->end(), [](const Json& c) { return c.is_object(); }))
            cameras = list->size();
        status.set("Captured World physics and " + std::to_string(cameras)
            + " sensor cameras. Set the goal, then Save Task As.");
    });
}

// Checks the spec, then its size, then asks for consent, all before touching the task, so a false
// return leaves it as it was with the reason in status. Asking last spares the user a discard
// question for a task that would be refused anyway.
bool SpatialWorkbenchModel::installWorldTask(const Json& spec, EditorState& editor)
{
    if (isBusy()) {
        status.set("Wait for the current experiment to finish.");
        return false;
    }
    const Json bound = bindingToSavedWorld(spec, editor);
    const auto refuseLimits = [this] {
        status.set("Reduce the episode limit for this scene\u2019s body count.");
        return false;
    };
    if (!bound.is_object())
        return refuseLimits();
    const auto bodyList = bound.find("bodies");
    if (bodyList == bound.end() || !bodyList->is_array() || bodyList->empty()
        || !std::all_of(bodyList->begin(), bodyList->end(), [](const Json& b) { return b.is_object(); }))
        return refuseLimits();
    const auto limit = bound.find("max_episode_steps");
    if (limit == bound.end() || !limit->is_number_integer())
        return refuseLimits();
    // An unsigned limit above the signed range could turn negative in a plain cast. Capping it at
    // 20000 keeps it positive and still above the 10000 allowed below, so it is refused as too
    // large.
    const bool unsignedLimit = limit->is_number_unsigned();
    const int64_t steps = unsignedLimit ? static_cast<int64_t>(std::min<uint64_t>(limit->get<uint64_t>(), 20000))
                                        : limit->get<int64_t>();
    const auto count = static_cast<int64_t>(bodyList->size());
    // The range of steps is tested first, which keeps the product small. At 10000 steps, 24 bodies
    // give 240024 and pass, while 25 give 250025 and are refused.
    if (steps < 1 || steps > 10000 || (steps + 1) * count > 250000)
        return refuseLimits();
    std::string text;
    try {
        text = normalisedText(bound);
    } catch (const Json::exception&) {
        // Filling the text up to the limit sends a failed serialization through the size refusal
        // below, which also rejects a text of exactly kTaskLimitBytes.
        text.assign(kTaskLimitBytes, ' ');
    }
    if (text.size() >= kTaskLimitBytes) {
        status.set("The task could not be saved within the 1 MiB limit.");
        return false;
    }
    if (!confirmDiscard()) {
        status.set("The current task was kept.");
        return false;
    }
    taskURL.set(std::nullopt);
    m_diskVersion.reset();
    // While showRuns is set, content() answers Runs, and the new task would stay hidden behind the
    // list.
    showRuns.set(false);
    editTask(text);
    selectedEntity.set(worldTaskGoalEntity(bound));
    const auto source = bound.find("source");
    // Looks for the digest in the bound copy, so the message tells whether the task is tied to a
    // saved scene.
    const bool savedWorld = source != bound.end() && source->is_object() && source->contains("scene_sha256");
    status.set(savedWorld ? "Task created from the saved World."
                          : "Physics task created. Save World and recapture the task to use a vision model.");
    return true;
}

} // namespace Solvarin
