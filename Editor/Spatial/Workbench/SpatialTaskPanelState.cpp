/*
 * Builds plain snapshots of a spatial task, its playback and its recording for display, and passes
 * the user's edits back to the model. The static of functions read the model afresh and return
 * values that do not follow later changes, so a caller has to build a new one after the model
 * changes. The JSON helpers at the top answer a missing key or a wrong type with an empty result,
 * so a half-edited document loses rows instead of throwing. Changes go the other way through save,
 * editAdvanced, moveSlider and runAnother, which call the model directly.
 */
#include "Spatial/Workbench/SpatialTaskPanelState.h"

#include "Spatial/Workbench/SpatialWorkbenchModel.h"
#include "Spatial/Workbench/SpatialWorkbenchViewState.h"
#include "UI/Build/EditorTaskRunner.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>

namespace Solvarin {

namespace {

// Accepts JSON integers only: 3 passes, while 3.0 is stored as a float and is refused. Unsigned
// values above INT64_MAX are refused too, since the conversion would turn them negative.
std::optional<int64_t> panelInteger(const nlohmann::json& value)
{
    if (!value.is_number_integer() || (value.is_number_unsigned() && value.get<uint64_t>() > uint64_t(INT64_MAX)))
        return std::nullopt;
    return value.get<int64_t>();
}

std::optional<int64_t> panelIntegerAt(const nlohmann::json& object, const char* key)
{
    if (!object.is_object())
        return std::nullopt;
    const auto found = object.find(key);
    return found == object.end() ? std::nullopt : panelInteger(*found);
}

// The pointer refers into the given object, so it is valid only while that document lives and is
// not modified.
const nlohmann::json* panelObjectAt(const nlohmann::json& object, const char* key)
{
    if (!object.is_object())
        return nullptr;
    const auto found = object.find(key);
    return found != object.end() && found->is_object() ? &*found : nullptr;
}

std::optional<std::string> panelStringAt(const nlohmann::json& object, const char* key)
{
    if (!object.is_object())
        return std::nullopt;
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? std::optional(found->get<std::string>()) : std::nullopt;
}

// The format must hold exactly one %lld, matching the long long argument. The buffer is ample, as
// a 64-bit integer needs at most 20 characters.
std::string panelFormat(const char* format, long long a)
{
    char text[64];
    std::snprintf(text, sizeof text, format, a);
    return text;
}

/// A property row when the dictionary holds the key and its value writes as JSON.
std::optional<SpatialPropertyRow> panelProperty(const std::string& key, const nlohmann::json& holder,
    const std::optional<std::string>& group, const std::optional<int64_t>& bodyID)
{
    if (!holder.is_object())
        return std::nullopt;
    const auto found = holder.find(key);
    if (found == holder.end())
        return std::nullopt;
    std::string text;
    try {
        // Indent -1 writes the value on one line. The strict handler throws on a string that is
        // not valid UTF-8, and the catch below then drops the row.
        text = found->dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
    return SpatialPropertyRow {key, text, group, bodyID};
}

} // namespace

std::string spatialComponents(const std::vector<double>& values)
{
    std::string out;
    char text[64];
    for (size_t i = 0; i < values.size(); ++i) {
        // Three decimals each, so {1, 2.5} becomes "1.000, 2.500"; an empty list gives an empty
        // string.
        std::snprintf(text, sizeof text, "%.3f", values[i]);
        out += (i ? ", " : "") + std::string(text);
    }
    return out;
}

SpatialTaskSource SpatialTaskSource::of(const SpatialWorkbenchModel& model, const SpatialEditorFacts& editor)
{
    SpatialTaskSource panel;
    // Reads displaySpec, whereas the task inspector reads spec. The source pointer below refers
    // into this document.
    const nlohmann::json& shown = model.displaySpec();
    const nlohmann::json* source = panelObjectAt(shown, "source");
    if (source) {
        panel.title = panelStringAt(*source, "scene_name").value_or("World snapshot");
        panel.caption = "Captured World physics";
    } else {
        panel.title = "Standalone task";
    }
    if (editor.sceneURL) {
        panel.activeWorld = editor.sceneURL->stem().string();
        panel.showsCreateTask = !source && !model.inspectingRecording();
        panel.createEnabled = SpatialWorkbenchRules::canAuthorTask(model, editor);
    }

    std::vector<int64_t> forbidden;
    if (shown.is_object())
        if (const auto list = shown.find("forbidden_contacts"); list != shown.end() && list->is_array()) {
            for (const auto& id : *list) {
                const auto value = panelInteger(id);
                if (!value) {
                    // One entry that is not an integer voids the whole list, so no body is marked
                    // forbidden, not even those read before it.
                    forbidden.clear();
                    break;
                }
                forbidden.push_back(*value);
            }
        }
    const auto goalBody = panelIntegerAt(model.goal(), "entity_id");
    const std::vector<nlohmann::json> bodies = model.bodies();
    for (const nlohmann::json& body : bodies) {
        // A body without an integer id gets no row, because name, marker and selection are all
        // looked up by id.
        const auto id = panelIntegerAt(body, "id");
        if (!id)
            continue;
        SpatialBodyRow row;
        row.id = *id;
        bool dynamic = false;
        // Takes the mass from the first body with this id, so rows that share an id also share an
        // icon. A missing, non-numeric or zero mass counts as not dynamic.
        for (const nlohmann::json& other : bodies)
            if (panelIntegerAt(other, "id") == id) {
                const auto mass = other.find("mass");
                dynamic = mass != other.end() && mass->is_number() && mass->get<double>() > 0;
                break;
            }
        row.icon = dynamic ? "shippingbox" : "square.3.layers.3d";
        row.name = model.bodyName(*id);
        // The goal marker is tested first and wins when a body is also forbidden. Without a goal
        // body the optional is empty and never equals an id that is set.
        if (goalBody == id)
            row.marker = SpatialBodyRow::Marker::Goal;
        else if (std::find(forbidden.begin(), forbidden.end(), *id) != forbidden.end())
            row.marker = SpatialBodyRow::Marker::Forbidden;
        row.selected = *id == model.selectedEntity();
        panel.bodies.push_back(std::move(row));
    }
    return panel;
}

SpatialPlaybackBar SpatialPlaybackBar::of(const SpatialWorkbenchModel& model)
{
    SpatialPlaybackBar bar;
    const auto& frames = model.frames();
    const size_t index = model.frameIndex();
    if (model.playing()) {
        bar.playTitle = "Pause";
        bar.playSymbol = "pause.fill";
    } else {
        // Comparing with index + 1 avoids size() - 1, which would wrap around with no frames. With
        // 10 frames, index 9 reads "Replay"; with none, 0 is not 1 and it reads "Play".
        bar.playTitle = frames.size() == index + 1 ? "Replay" : "Play";
        bar.playSymbol = "play.fill";
    }
    bar.enabled = frames.size() >= 2 && !model.loadingTrajectory();
    // The maximum is at least 1, so the slider has a range even with no frames or one: 0 frames
    // give 2 - 1 = 1, and 10 frames give 9.
    bar.sliderMaximum = int(std::max<size_t>(frames.size(), 2) - 1);
    // Clamped because the model's index may exceed the slider's range, for instance when there are
    // few frames or none.
    bar.sliderValue = int(std::min<size_t>(index, size_t(bar.sliderMaximum)));
    const auto current = model.current();
    // With no current frame the readout starts at tick 0, and back() is called only when frames
    // exist. An empty recording therefore reads "0 / 0".
    const int64_t tick = current ? current->tick : 0;
    const int64_t last = frames.empty() ? 0 : frames.back().tick;
    bar.tickReadout = panelFormat("%lld", tick) + " / " + panelFormat("%lld", last);
    bar.showsSpeed = model.inspectingRecording();
    bar.badgeLabel = model.inspectingRecording() ? "PHYSICS REPLAY" : "PHYSICS PREVIEW";
    if (frames.empty()) {
        bar.badgeText = "Initial state";
    } else {
        char reward[64];
        std::snprintf(reward, sizeof reward, "%.1f", current ? current->reward : 0.0);
        bar.badgeText = "Tick " + panelFormat("%lld", tick) + " · Reward " + reward;
    }
    // Loading is checked first and hides the simulation text. A running simulation is not
    // announced while a recording is inspected.
    if (model.loadingTrajectory())
        bar.overlay = "Opening recording…";
    else if (model.runner().isRunning() && !model.inspectingRecording())
        bar.overlay = "Simulation running…";
    return bar;
}

void SpatialPlaybackBar::moveSlider(SpatialWorkbenchModel& model, double value)
{
    model.pause();
    // Converting a negative or non-finite double to size_t is undefined, so both become 0
    // beforehand. 3.9 gives 3, and -2.5 gives 0.
    const double truncated = std::isfinite(value) ? std::max(0.0, std::trunc(value)) : 0.0;
    model.frameIndex.set(size_t(truncated));
}

const std::vector<double>& SpatialPlaybackBar::speeds()
{
    static const std::vector<double> list {0.5, 1.0, 2.0};
    return list;
}

std::string SpatialPlaybackBar::speedTitle(double rate)
{
    // Exact comparison works because 0.5 and 2.0 have exact binary forms and come unchanged from
    // speeds(). Other rates get the 1× title.
    if (rate == 0.5)
        return "0.5×";
    if (rate == 2.0)
        return "2×";
    return "1×";
}

std::string SpatialPropertyRow::identity() const
{
    // Yields "goal:0:radius", "body:7:mass" or, for a row of the task itself, "body:0:gravity".
    // Task rows and body rows use different keys, so even a body with id 0 does not clash with
    // them.
    return group.value_or("body") + ":" + std::to_string(bodyID.value_or(0)) + ":" + key;
}

SpatialTaskInspector SpatialTaskInspector::of(const SpatialWorkbenchModel& model)
{
    SpatialTaskInspector inspector;
    const nlohmann::json& spec = model.spec();
    // The rows appear in the order of this list, and a key the document lacks is skipped.
    for (const char* key : {"max_episode_steps", "gravity"})
        if (auto row = panelProperty(key, spec, std::nullopt, std::nullopt))
            inspector.taskRows.push_back(std::move(*row));

    const nlohmann::json* source = panelObjectAt(spec, "source");
    // find on a JSON value that is not an object returns end(), so a document that is no object
    // skips this block.
    if (const auto cameras = spec.find("cameras"); cameras != spec.end() && cameras->is_array()) {
        // Taken before omitted cameras are appended below, so they appear in the list without
        // being counted.
        inspector.cameraCount = cameras->size();
        size_t position = 0;
        for (const auto& camera : *cameras) {
            // Counts named cameras too, so the number is the place in the array: a nameless second
            // camera without an id becomes "Camera 2".
            ++position;
            SpatialCameraRow row;
            if (const auto name = panelStringAt(camera, "name"))
                row.title = *name;
            else if (const auto id = panelIntegerAt(camera, "id"))
                row.title = "Camera " + std::to_string(*id);
            else
                row.title = "Camera " + std::to_string(position);
            const auto width = panelIntegerAt(camera, "width");
            const auto height = panelIntegerAt(camera, "height");
            if (width && height)
                row.size = panelFormat("%lld", *width) + " × " + panelFormat("%lld", *height) + " · Collision geometry";
            inspector.cameras.push_back(std::move(row));
        }
    }
    if (source)
        if (const auto omitted = source->find("omitted_cameras"); omitted != source->end() && omitted->is_array())
            for (const auto& camera : *omitted) {
                SpatialCameraRow row;
                // Both parts have a fallback, so an entry without usable fields still shows as
                // "Camera · Unsupported camera".
                row.title = panelStringAt(camera, "name").value_or("Camera") + " · "
                    + panelStringAt(camera, "reason").value_or("Unsupported camera");
                row.omitted = true;
                inspector.cameras.push_back(std::move(row));
            }
    // Has to follow both loops: a task whose cameras were all omitted still shows the group, with
    // a count of 0.
    inspector.showsCameras = !inspector.cameras.empty();

    if (source)
        if (const nlohmann::json* marker = panelObjectAt(*source, "goal_marker"))
            inspector.goalMarker = panelStringAt(*marker, "name");
    const nlohmann::json* goal = panelObjectAt(spec, "goal");
    if (goal)
        for (const char* key : {"entity_id", "position", "radius"})
            if (auto row = panelProperty(key, *goal, std::string("goal"), std::nullopt))
                inspector.goalRows.push_back(std::move(*row));

    if (const auto bodies = spec.find("bodies"); bodies != spec.end() && bodies->is_array())
        for (const auto& body : *bodies) {
            const auto id = panelIntegerAt(body, "id");
            // Only the first body with the selected id is used. If none matches, entity stays
            // empty and so does the whole body section.
            if (!id || *id != model.selectedEntity())
                continue;
            inspector.entity = *id;
            for (const char* key : {"position", "half_extents", "mass", "friction"})
                if (auto row = panelProperty(key, body, std::nullopt, *id))
                    inspector.bodyRows.push_back(std::move(*row));
            const auto goalBody = goal ? panelIntegerAt(*goal, "entity_id") : std::nullopt;
            // The goal body gets no switch. Without a goal the optional is empty and differs from
            // the id, so the switch shows.
            inspector.showsForbiddenSwitch = goalBody != id;
            const auto forbidden = model.forbiddenContacts();
            inspector.forbidden = std::find(forbidden.begin(), forbidden.end(), *id) != forbidden.end();
            break;
        }

    // Comes from the recorded frame and not from the document, so these lines can appear even if
    // the document has no such body.
    if (const auto body = model.selectedRecordedBody()) {
        inspector.recordedPosition = "Position: " + spatialComponents(body->position);
        inspector.recordedVelocity = "Velocity: " + spatialComponents(body->velocity);
    }
    if (const auto frame = model.current())
        inspector.stateLine = "STATE " + frame->hash;
    return inspector;
}

std::optional<std::string> SpatialTaskInspector::save(
    SpatialWorkbenchModel& model, const SpatialPropertyRow& row, const std::string& text)
{
    // The false argument makes parse return a discarded value instead of throwing. Typing 12 or
    // "abc" in quotes parses, while abc without quotes does not.
    nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
    if (value.is_discarded())
        return std::string("Invalid value");
    // The row's group and body id tell the model where the key belongs. An empty result means only
    // that the text parsed; updateProperty's effect is not reported.
    model.updateProperty(row.key, value, row.group, row.bodyID);
    return std::nullopt;
}

void SpatialTaskInspector::editAdvanced(SpatialWorkbenchModel& model, const std::string& text)
{
    model.editTask(text);
}

SpatialRecordingInspector SpatialRecordingInspector::of(const SpatialWorkbenchModel& model, const SpatialEditorFacts& editor)
{
    SpatialRecordingInspector inspector;
    if (const auto frame = model.current()) {
        // The cast matches the frame count, a size_t, to the helper's %lld.
        inspector.caption = "Tick " + panelFormat("%lld", frame->tick) + " · "
            + panelFormat("%lld", (long long)model.frames().size()) + " frames";
        inspector.hash = frame->hash;
    }
    if (const auto body = model.selectedRecordedBody()) {
        inspector.position = "Position  " + spatialComponents(body->position);
        inspector.velocity = "Velocity  " + spatialComponents(body->velocity);
    }
    // Visibility and enablement come from separate checks, so the button can be enabled in this
    // struct while hidden; a caller has to test both.
    inspector.showsRunAnother = model.canRepeatVisionRecording();
    inspector.runAnotherEnabled = SpatialWorkbenchRules::canRunVisionTask(model, editor);
    return inspector;
}

void SpatialRecordingInspector::runAnother(
    SpatialWorkbenchModel& model, SpatialWorkbenchViewState& state, const SpatialEditorFacts& editor)
{
    // Worked out again at the moment of the press, as the model or editor may have changed since
    // the button was drawn. This must come before returnToTask, which changes the state being
    // checked.
    const SpatialRecordingInspector inspector = of(model, editor);
    if (!inspector.showsRunAnother || !inspector.runAnotherEnabled)
        return;
    // The sheet opens over the task the recording was made with, not over the replay.
    model.returnToTask();
    state.showVisionTask = true;
}

} // namespace Solvarin
