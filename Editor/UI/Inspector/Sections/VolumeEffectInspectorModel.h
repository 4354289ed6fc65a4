#pragma once

#include "UI/Inspector/InspectorReadback.h"
#include "UI/Inspector/Sections/VolumeImportSheetModel.h"
#include "UI/State/EditorServices.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace Solvarin {

class EditorState;

/// One number row of the volume inspector: its label and the bridge key it edits.
struct VolumeNumberRow {
    const char* label;
    const char* key;
};

/// The volume effect inspector's view state. Every value lives in `state` under the bridge's own key
/// names: a full read replaces it, a 1 s tick refreshes only the seven live keys, and every edit stores
/// its one key and sends a dictionary holding just that key. The engine clamps; the view does not. Main
/// thread.
class VolumeEffectInspectorModel {
public:
    static constexpr double kTickSeconds = 1.0;
    /// The keys a tick refreshes, in this order.
    static constexpr std::array<const char*, 7> kLiveKeys {
        "time", "playing", "finished", "duration", "frameCount", "residentBytes", "error"};
    static constexpr std::array<VolumeNumberRow, 7> kLookRows {{
        {"Density", "densityScale"},
        {"Emission", "emissionStrength"},
        {"Flame absorption", "flameAbsorption"},
        {"Temperature scale", "temperatureScale"},
        {"Temperature offset (K)", "temperatureOffset"},
        {"Scattering anisotropy", "anisotropy"},
        {"Heat refraction", "heatDistortion"},
    }};
    static constexpr std::array<VolumeNumberRow, 3> kQualityRows {{
        {"Ray steps (16\u2013256)", "raySteps"},
        {"Self-shadow steps (0\u201312)", "shadowSteps"},
        {"Maximum distance", "maxDistance"},
    }};

    VolumeEffectInspectorModel(EditorState& editor, std::string entityUUID);
    ~VolumeEffectInspectorModel();
    VolumeEffectInspectorModel(const VolumeEffectInspectorModel&) = delete;
    VolumeEffectInspectorModel& operator=(const VolumeEffectInspectorModel&) = delete;

    const std::string& entityUUID() const { return m_uuid; }
    /// A new entity: a full read for it.
    void setEntityUUID(const std::string& uuid);
    /// The view came on screen: a full read, and the tick runs from now on.
    void shown();
    /// The view went away: the tick stops and no answer asked for is applied.
    void hidden();
    /// Full read: `state` becomes the answer's "info" (empty when missing or not an object).
    void load();
    /// One tick: a read whose answer refreshes only `kLiveKeys`.
    void tick();
    /// Applies a full answer / a tick's answer.
    void applyFull(const nlohmann::json& answer);
    void applyLive(const nlohmann::json& answer);

    /// Stores `value` under `key` and sends {key: value}; a null value stands for a cleared number field.
    void set(const std::string& key, const nlohmann::json& value);
    /// A number row's committed text: the parsed number, or null when the text is empty or no number.
    void commitNumber(const std::string& key, const std::string& text);
    /// A picked colour (red, green, blue within 0..1) as the key's three floats.
    void setColor(const std::string& key, float r, float g, float b);

    void restart();
    /// "Pause" while playing, else "Resume".
    void togglePause();
    void stop();
    /// Stores the slider's time and seeks there; "time" is never written as a setting.
    void seek(double seconds);
    /// "reload", then a full read (which runs after it on the engine queue).
    void reloadAsset();
    /// The queued removal, then a refresh of the entity list; no confirmation.
    void remove();

    /// The open panel for one ".svol" file: inside the project's assets it is sent as "asset"; anywhere
    /// else (or with no assets folder known) it presents the import sheet instead.
    void chooseAsset();
    /// The open panel for one ".vdb" file or a folder; presents the import sheet for it.
    void chooseSource();
    /// The sheet closed.
    void clearImportSelection();
    /// True when `file` lies strictly inside the folder `root` by standardised paths (a sibling whose name
    /// merely starts with the root's does not).
    static bool insideFolder(const std::filesystem::path& file, const std::optional<std::filesystem::path>& root);

    // Readers of `state`, each with its fallback for a missing key or a value of another kind.
    std::string text(const std::string& key) const;
    bool flag(const std::string& key, bool fallback) const;
    double number(const std::string& key) const;
    /// The first three numbers of the list, else white.
    std::array<float, 3> color(const std::string& key) const;

    /// "1.50 / 4.00 s · 120 frames".
    std::string timeLine() const;
    /// "Decoded frame cache: 3.0 MiB".
    std::string cacheLine() const;
    /// The slider and the time line show only while the duration is above 0.
    bool showsTimeline() const { return number("duration") > 0.0; }

    /// Called after a read changed `state` (full: everything may differ; live: only the live keys).
    std::function<void(bool full)> onChanged;
    /// Called when `importSelection` changes.
    std::function<void()> onImportSelectionChanged;

    nlohmann::json state = nlohmann::json::object();
    std::optional<VolumeImportSelection> importSelection;

private:
    void changed(bool full);
    void present(const std::string& url);

    EditorState& m_editor;
    std::string m_uuid;
    InspectorReadback m_readback;
    EditorScheduler::TimerId m_timer = 0;
};

} // namespace Solvarin
