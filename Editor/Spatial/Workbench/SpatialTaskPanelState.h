#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Solvarin {

class SpatialWorkbenchModel;
struct SpatialEditorFacts;
struct SpatialWorkbenchViewState;

/// One row of the task source panel's bodies list.
struct SpatialBodyRow {
    enum class Marker { None, Goal, Forbidden };
    int64_t id = 0;
    /// "shippingbox" for a body with a mass above 0, else "square.3.layers.3d".
    std::string icon;
    std::string name;
    Marker marker = Marker::None;
    bool selected = false;
    bool operator==(const SpatialBodyRow&) const = default;
};

/// The task source panel: where the shown task came from and its bodies. Read from the model on each call.
struct SpatialTaskSource {
    /// The World scene's name, "World snapshot", or "Standalone task".
    std::string title;
    /// "Captured World physics" for a World capture.
    std::optional<std::string> caption;
    /// The open World scene's file name without extension.
    std::optional<std::string> activeWorld;
    /// "Create Task from World…" is shown (and `createEnabled` says whether it may be pressed).
    bool showsCreateTask = false;
    bool createEnabled = false;
    std::vector<SpatialBodyRow> bodies;

    static SpatialTaskSource of(const SpatialWorkbenchModel& model, const SpatialEditorFacts& editor);
};

/// The preview column's badge, overlay and playback bar.
struct SpatialPlaybackBar {
    /// "Play", "Pause" or "Replay", with the symbol "play.fill" or "pause.fill".
    std::string playTitle;
    std::string playSymbol;
    /// The play button and the slider.
    bool enabled = false;
    int sliderMaximum = 1;
    int sliderValue = 0;
    /// "<tick> / <last tick>".
    std::string tickReadout;
    bool showsSpeed = false;
    /// "PHYSICS REPLAY" or "PHYSICS PREVIEW".
    std::string badgeLabel;
    /// "Initial state" or "Tick <t> · Reward <r>".
    std::string badgeText;
    /// "Opening recording…" or "Simulation running…" while busy.
    std::optional<std::string> overlay;

    static SpatialPlaybackBar of(const SpatialWorkbenchModel& model);
    /// The slider moved: playback pauses and the position becomes the value truncated.
    static void moveSlider(SpatialWorkbenchModel& model, double value);
    /// The speed picker's options, in order, and their titles.
    static const std::vector<double>& speeds();
    static std::string speedTitle(double rate);
};

/// One property row of the task inspector: a key of the document, the goal or the selected body.
struct SpatialPropertyRow {
    std::string key;
    /// The stored value as JSON text.
    std::string json;
    std::optional<std::string> group;
    std::optional<int64_t> bodyID;
    /// group (or "body"), ":", body id (or 0), ":", key.
    std::string identity() const;
    bool operator==(const SpatialPropertyRow&) const = default;
};

/// A sensor camera line of the task inspector; omitted cameras are one orange "<name> · <reason>" line.
struct SpatialCameraRow {
    std::string title;
    /// "<w> × <h> · Collision geometry" when both are integers.
    std::optional<std::string> size;
    bool omitted = false;
    bool operator==(const SpatialCameraRow&) const = default;
};

/// The rows of the task inspector, built from the model's document on each call.
struct SpatialTaskInspector {
    std::vector<SpatialPropertyRow> taskRows;
    /// The sensor camera group is shown; its label counts `cameras` entries only.
    bool showsCameras = false;
    size_t cameraCount = 0;
    std::vector<SpatialCameraRow> cameras;
    std::optional<std::string> goalMarker;
    std::vector<SpatialPropertyRow> goalRows;
    /// The selected body's section: its id, rows and forbidden-contact switch.
    std::optional<int64_t> entity;
    std::vector<SpatialPropertyRow> bodyRows;
    bool showsForbiddenSwitch = false;
    bool forbidden = false;
    /// "Position: …" and "Velocity: …" of the selected body in the shown frame.
    std::optional<std::string> recordedPosition;
    std::optional<std::string> recordedVelocity;
    /// "STATE <hash>" while a frame is shown.
    std::optional<std::string> stateLine;

    static SpatialTaskInspector of(const SpatialWorkbenchModel& model);
    /// A row's save: the text parsed as JSON (bare values allowed) and stored through `updateProperty`;
    /// "Invalid value" when it does not parse.
    static std::optional<std::string> save(SpatialWorkbenchModel& model, const SpatialPropertyRow& row, const std::string& text);
    /// The advanced editor's change, handed to `editTask` as typed: a text that does not parse empties the
    /// rows until it does, and Save refuses it with the parser's message.
    static void editAdvanced(SpatialWorkbenchModel& model, const std::string& text);
};

/// The recording inspector's texts at the playback position.
struct SpatialRecordingInspector {
    /// "Tick <t> · <n> frames".
    std::optional<std::string> caption;
    std::optional<std::string> hash;
    /// "Position  …" and "Velocity  …".
    std::optional<std::string> position;
    std::optional<std::string> velocity;
    /// "Run Another Vision Model…" is shown while the recording can be repeated on the unchanged task, and
    /// may be pressed while a vision run may start (`canRunVisionTask`).
    bool showsRunAnother = false;
    bool runAnotherEnabled = false;

    static SpatialRecordingInspector of(const SpatialWorkbenchModel& model, const SpatialEditorFacts& editor);
    /// "Run Another Vision Model…": back to the task first, then the vision task sheet is asked for; nothing
    /// while the button is hidden or disabled.
    static void runAnother(SpatialWorkbenchModel& model, SpatialWorkbenchViewState& state, const SpatialEditorFacts& editor);
};

/// Components "%.3f" joined by ", ".
std::string spatialComponents(const std::vector<double>& values);

} // namespace Solvarin
