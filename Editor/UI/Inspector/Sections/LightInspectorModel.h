#pragma once

#include "UI/Inspector/InspectorReadback.h"
#include "UI/State/EditorRecords.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Solvarin {

class EditorState;

/// A labelled engine number: an intensity unit or a shadowmask channel.
struct LightUnitOption {
    std::string label;
    int64_t value = 0;
};

/// The light inspector's view state and writes: reads the "light" section of one entity, and sends every
/// edit as the changed keys alone through `push`. Nothing is re-read after a write, and nothing read is
/// clamped or matched against the option lists. Main thread.
class LightInspectorModel {
public:
    /// The emissive source list shows at most this many matches.
    static constexpr size_t kEmissiveListLimit = 50;

    LightInspectorModel(EditorState& editor, std::string uuid, std::vector<EntityInfo> entities);

    const std::string& uuid() const { return m_uuid; }
    /// Another entity: a read, without resetting the fields first. The same uuid reads nothing.
    void setUUID(std::string uuid);
    void refresh();
    /// The apply step of a read: one "light" section answer.
    void apply(const nlohmann::json& section);
    /// Sends the change with "uuid" set to the inspected entity; the answer is ignored.
    void push(nlohmann::json change);

    // The compound edits of the column; each sets its fields and makes one write.
    void chooseType(int64_t type);
    /// The first three components as they are (a grey of one or two becomes three equal ones).
    void setColor(const std::vector<float>& components);
    /// The colour panel, without opacity.
    void pickColor();
    /// Never below the inner angle.
    void setSpotAngle(float value);
    /// Never above the spot angle.
    void setInnerSpotAngle(float value);
    /// Whether the inner angle's range 0..spot angle can be formed.
    bool innerAngleUsable() const;
    void setAreaWidth(float value);
    void setAreaHeight(float value);
    /// Both entries.
    void setAreaRadius(float value);
    /// Sends the read-back near plane with the new far one.
    void setShadowDistance(float value);
    void sendCascadeCount();
    /// Split `index` (0..3) alone, sent with all four, unsorted.
    void setCascadeSplit(size_t index, float value);
    /// Shadow distance, cascades and splits follow the read-back type, not `typeIndex`.
    bool readBackDirectional() const;
    /// Directional with world-space bias: the "(m)" labels and the larger bounds.
    bool directionalWorldSpace() const { return typeIndex == 0 && shadowBiasWorldSpace; }

    // The emissive source.
    /// Empty for none (and closes the picker).
    void setEmissiveSource(const std::string& uuid);
    /// "Own Mesh / Light Color", the listed entity's name, else the stored uuid text.
    std::string emissiveSourceName() const;
    /// Opens the picker on an empty search.
    void openEmissivePicker();
    /// The first `kEmissiveListLimit` entities whose name or uuid holds the trimmed search, ignoring case.
    std::vector<const EntityInfo*> emissiveMatches() const;
    /// A dropped text names the source when the scene has an entity of that uuid (exactly as dropped).
    bool dropEmissiveSource(const std::string& text);

    /// Called after a read changed the fields.
    std::function<void()> onChanged;

    std::vector<EntityInfo> entities;
    nlohmann::json lightData = nlohmann::json::object();
    std::vector<float> color {1.0f, 1.0f, 1.0f};
    float temperature = 6500.0f;
    float intensity = 10.0f;
    int64_t typeIndex = 0;
    int64_t unitIndex = 0;
    float range = 10.0f;
    int64_t falloff = 1;
    float spotAngle = 45.0f;
    float innerSpotAngle = 30.0f;
    std::vector<float> areaSize {1.0f, 1.0f};
    float sourceRadius = 0.0f;
    float sourceLength = 0.0f;
    bool castsShadows = true;
    bool softShadows = true;
    int64_t shadowRes = 512;
    bool customShadowResolution = false;
    float bias = 0.0005f;
    float normalBias = 0.001f;
    bool shadowBiasWorldSpace = true;
    float sourceAngleDegrees = 0.5357f;
    float penumbra = 1.0f;
    float shadowNear = 0.1f;
    float shadowFar = 200.0f;
    bool contactShadows = false;
    int64_t cascadeCount = 4;
    std::vector<float> cascadeSplits {0.08f, 0.22f, 0.5f, 1.0f};
    bool volumetric = false;
    float volumetricIntensity = 1.0f;
    float volumetricAnisotropy = 0.2f;
    std::string volumetricEmissiveEntity;
    bool showEmissivePicker = false;
    std::string emissiveSearch;
    bool emissiveDropTargeted = false;
    bool contributeToStaticBake = false;
    int64_t mobility = 2;
    int64_t shadowmaskChannel = -1;

    const std::vector<int64_t> resOptions {256, 512, 1024, 2048, 4096, 8192};
    const std::vector<LightUnitOption> unitOptions {
        {"Unitless", 0}, {"Lumens", 1}, {"Lux", 2}, {"Candela", 3}, {"Nits", 4}};
    const std::vector<std::string> falloffOptions {"Linear", "Inverse Square"};
    const std::vector<std::string> typeOptions {
        "Directional", "Point", "Spot", "Area Rect", "Area Disk", "Emissive Mesh"};
    const std::vector<std::string> mobilityOptions {"Static", "Stationary", "Movable"};
    const std::vector<LightUnitOption> shadowmaskOptions {
        {"Auto", -1}, {"R", 0}, {"G", 1}, {"B", 2}, {"A", 3}};

private:
    EditorState& m_editor;
    std::string m_uuid;
    InspectorReadback m_readback;
};

/// The sun intensity slider's curve: fine steps near daylight, nearly logarithmic above `knee`.
namespace SunIntensityCurve {
/// The slider position 0..1 of an intensity (0 or less at 0, `limit` or more at 1).
double position(double intensity, double limit, double knee);
float intensityAt(double position, double limit, double knee);
} // namespace SunIntensityCurve

} // namespace Solvarin
