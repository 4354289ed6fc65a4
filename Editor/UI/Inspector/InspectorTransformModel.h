#pragma once

#include "UI/State/EditorServices.h"
#include "UI/Inspector/InspectorReadback.h"

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace Solvarin {

/// The property a vector row edits, and the kind text the bridge takes.
enum class InspectorTransformKind { Position, Rotation, Scale };
const char* transformKindName(InspectorTransformKind kind);

/// A vector row's edit of component `index`: keeps the old value (0 when missing), writes the new one when
/// the component exists, then sends the change as a delta (`sendTransformDelta`).
void editVectorComponent(EditorBridge& bridge, std::vector<float>& values, int index, float newValue,
    const std::set<std::string>& selectedUUIDs, InspectorTransformKind kind);
/// Sends component `index` minus `oldValue` to every selected entity (sorted) as one delta, only for three
/// components, a valid index, a selection and a finite change above 0.00001. True when sent.
bool sendTransformDelta(EditorBridge& bridge, const std::vector<float>& values, int index, float oldValue,
    const std::set<std::string>& selectedUUIDs, InspectorTransformKind kind);

/// The transform section's state: the primary entity's local position, rotation (degrees) and scale,
/// read through the "transform" section every 0.1 s while shown. A read rotation that turns as the shown
/// angles do leaves them, so angles read as they were typed. Main thread.
class InspectorTransformModel {
public:
    static constexpr double kPollSeconds = 0.1;

    InspectorTransformModel(EditorBridge& bridge, EditorScheduler& scheduler, std::set<std::string> selectedUUIDs,
        std::optional<std::string> primaryUUID, InspectorReadback::Fetch fetch = {});
    ~InspectorTransformModel();
    InspectorTransformModel(const InspectorTransformModel&) = delete;
    InspectorTransformModel& operator=(const InspectorTransformModel&) = delete;

    /// Shown: one read now and the poll timer; hidden: the timer stops and nothing asked is applied.
    void setShown(bool shown);
    bool isShown() const { return m_timer != 0; }
    /// Starts one read of the target entity (none without a target).
    void refresh();
    /// The primary uuid, else the first selected one in string order.
    std::optional<std::string> target() const;

    const std::vector<float>& values(InspectorTransformKind kind) const;
    /// A row's edit of one component (a typed value or a slider step).
    void edit(InspectorTransformKind kind, int index, float value);
    const std::set<std::string>& selectedUUIDs() const { return m_selected; }

    /// Called after an answer changed a shown list.
    std::function<void()> onChanged;

private:
    void apply(const std::string& target, const nlohmann::json& answer);

    EditorBridge& m_bridge;
    EditorScheduler& m_scheduler;
    std::set<std::string> m_selected;
    std::optional<std::string> m_primary;
    std::vector<float> m_position {0.0f, 0.0f, 0.0f};
    std::vector<float> m_rotation {0.0f, 0.0f, 0.0f};
    std::vector<float> m_scale {1.0f, 1.0f, 1.0f};
    /// The engine's own angles as last read (empty before a read); the shown ones may differ.
    std::vector<float> m_engineRotation;
    InspectorReadback m_readback;
    EditorScheduler::TimerId m_timer = 0;
};

} // namespace Solvarin
