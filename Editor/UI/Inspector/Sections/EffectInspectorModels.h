#pragma once

#include "UI/State/EditorServices.h"
#include "UI/Inspector/InspectorReadback.h"

#include <nlohmann/json.hpp>

#include <array>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace Solvarin {

class EditorState;

/// The audio source inspector's view state: what the last "audio" read showed, changed by the user's
/// edits, each of which sends the whole source. Reads when shown, after an add, and nowhere else; the
/// studio back end's diagnostic comes from one "audioBackend" read beside it. Main thread.
class AudioInspectorModel {
public:
    /// Extensions, in lower case, that may be assigned as a clip.
    static constexpr std::array<const char*, 4> kAudioExtensions {"wav", "mp3", "ogg", "flac"};

    AudioInspectorModel(EditorState& editor, std::string entityUUID);

    const std::string& entityUUID() const { return m_uuid; }
    /// Reads "audio" (and the back end's state).
    void refresh();
    /// Applies one "audio" answer: an empty or missing "info" restores every default.
    void apply(const nlohmann::json& answer);
    /// Sends the thirteen keys with `setAudioSourceInfo`; the answer is not read back.
    void push();

    /// `addAudioSource`, then a read.
    void add();
    /// The queued removal; the controls hide at once.
    void remove();
    void chooseSourceType(const std::string& type);
    /// The open panel for one clip file.
    void loadClip();
    /// Clears the clip path and sends.
    void clearClip();
    /// Assigns a clip file: an extension outside `kAudioExtensions` writes "Unsupported audio type: " and
    /// the file name on standard output and changes nothing; otherwise the file is imported and sent.
    void applyAudioPath(const std::string& path);
    void reloadBanks();
    /// Moves the bound minimum, then keeps it at most the maximum, and sends.
    void setMinDistance(float value);
    /// Moves the bound maximum, then keeps it at least the minimum, and sends.
    void setMaxDistance(float value);

    /// Called after every change of what shows (presence, source kind, the 3-D flag, a read).
    std::function<void()> onLayoutChanged;

    bool hasAudioSource = false;
    std::string sourceType = "File";
    std::string audioPath;
    std::string eventPath;
    std::vector<std::string> availableEvents;
    float volume = 1.0f;
    float pitch = 1.0f;
    bool looping = false;
    bool playOnStart = false;
    bool spatial = true;
    std::string bus = "SFX";
    bool stream = false;
    float minDistance = 1.0f;
    float maxDistance = 50.0f;
    float rolloff = 1.0f;
    /// The audio system's own text about its back end ("" until read); shown while no back end is there.
    std::string backendDiagnostic;
    bool backendAvailable = false;

    /// A layout change after an edit that alters which rows show.
    void layoutChanged();

private:
    EditorState& m_editor;
    std::string m_uuid;
    InspectorReadback m_readback;
    InspectorReadback m_backendReadback;
};

/// The reverb zone inspector's view state: read from "reverb" when shown and after an add, the zone's
/// weight polled every 0.25 s while a zone is shown, every edit sending the six editable keys. Main thread.
class ReverbZoneInspectorModel {
public:
    static constexpr double kWeightPollSeconds = 0.25;

    ReverbZoneInspectorModel(EditorState& editor, std::string entityUUID);
    ~ReverbZoneInspectorModel();
    ReverbZoneInspectorModel(const ReverbZoneInspectorModel&) = delete;
    ReverbZoneInspectorModel& operator=(const ReverbZoneInspectorModel&) = delete;

    /// The view appeared: one read, and the weight poll runs from the first appearance on.
    void shown();
    void refresh();
    /// Applies one "reverb" answer: an empty "info" only hides the zone, keeping the other fields.
    void apply(const nlohmann::json& answer);
    /// One weight poll: nothing without a zone; a number under "weight" replaces the weight.
    void tick();
    /// Sends the six editable keys, the priority rounded half away from zero.
    void push();
    void add();
    void remove();
    void reloadBanks();
    /// `snapshotPaths` from the event paths that begin with "snapshot:/" (exactly).
    void refreshSnapshots();
    void chooseSnapshot(const std::string& path);

    std::function<void()> onLayoutChanged;
    /// Called when a poll changed the weight.
    std::function<void()> onWeightChanged;

    bool hasZone = false;
    std::string snapshotPath;
    std::vector<std::string> snapshotPaths;
    std::array<float, 3> size {8.0f, 3.0f, 8.0f};
    std::array<float, 3> center {0.0f, 0.0f, 0.0f};
    float blendDistance = 1.5f;
    float fadeTime = 0.45f;
    float priority = 0.0f;
    float weight = 0.0f;

private:
    void layoutChanged();

    EditorState& m_editor;
    std::string m_uuid;
    InspectorReadback m_readback;
    EditorScheduler::TimerId m_timer = 0;
};

/// The decal inspector's view state: read from "decal" when shown and after each texture load or clear;
/// every other edit sends only the value that changed. Main thread.
class DecalInspectorModel {
public:
    struct Slot {
        /// The slot name the bridge takes.
        const char* raw;
        const char* title;
    };
    static constexpr std::array<Slot, 4> kSlots {{
        {"albedo", "Albedo / Base Color"},
        {"normal", "Normal Map"},
        {"orm", "ORM (AO/Roughness/Metallic)"},
        {"mask", "Mask / Opacity"},
    }};
    static constexpr std::array<const char*, 8> kImageExtensions {
        "png", "jpg", "jpeg", "tga", "bmp", "hdr", "exr", "ktx2"};

    DecalInspectorModel(EditorState& editor, std::string entityUUID);

    void refresh();
    /// Applies one "decal" answer: the paths are emptied first; every other field changes only for a value
    /// of its kind and length.
    void apply(const nlohmann::json& answer);

    /// The colour panel for the tint; a chosen colour is sent with alpha 1.
    void pickTint();
    /// Sends red, green and blue at alpha 1.
    void setTint(float r, float g, float b);
    void setOpacity(float value);
    void setSoftness(float value);
    /// Axis 0 or 1 of the tiling or the offset; the whole list is sent, unchanged when too short.
    void setTiling(size_t axis, float value);
    void setOffset(size_t axis, float value);
    /// The open panel for an image, loaded into the slot.
    void loadSlot(const std::string& slot);
    /// Imports the file, loads it into the slot and reads again; a failed load writes "Engine failed to
    /// load decal texture at path: " and the path on standard output and changes nothing.
    void applyTexturePath(const std::string& path, const std::string& slot);
    /// The queued clear, then a read.
    void clearSlot(const std::string& slot);
    /// The path shown in a slot's row ("" when none).
    std::string pathOf(const std::string& slot) const;

    std::function<void()> onChanged;

    std::vector<float> tint {1.0f, 1.0f, 1.0f, 1.0f};
    float opacity = 1.0f;
    float softness = 0.05f;
    std::vector<float> tiling {1.0f, 1.0f};
    std::vector<float> offset {0.0f, 0.0f};
    std::map<std::string, std::string> texturePaths;

private:
    void send(const nlohmann::json& values);

    EditorState& m_editor;
    std::string m_uuid;
    InspectorReadback m_readback;
};

} // namespace Solvarin
