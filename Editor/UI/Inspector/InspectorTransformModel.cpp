#include "UI/Inspector/InspectorTransformModel.h"

#include <nlohmann/json.hpp>

#include <cmath>

namespace Solvarin {

const char* transformKindName(InspectorTransformKind kind)
{
    switch (kind) {
    case InspectorTransformKind::Position: return "position";
    case InspectorTransformKind::Rotation: return "rotation";
    case InspectorTransformKind::Scale: return "scale";
    }
    return "position";
}

bool sendTransformDelta(EditorBridge& bridge, const std::vector<float>& values, int index, float oldValue,
    const std::set<std::string>& selectedUUIDs, InspectorTransformKind kind)
{
    if (values.size() != 3 || index < 0 || index > 2 || selectedUUIDs.empty())
        return false;
    const float delta = values[size_t(index)] - oldValue;
    if (!std::isfinite(delta) || !(std::fabs(delta) > 0.00001f))
        return false;
    // A set iterates in ascending string order already.
    bridge.applyTransformDelta(
        std::vector<std::string>(selectedUUIDs.begin(), selectedUUIDs.end()), transformKindName(kind), index, delta);
    return true;
}

void editVectorComponent(EditorBridge& bridge, std::vector<float>& values, int index, float newValue,
    const std::set<std::string>& selectedUUIDs, InspectorTransformKind kind)
{
    const bool present = index >= 0 && size_t(index) < values.size();
    const float old = present ? values[size_t(index)] : 0.0f;
    if (present)
        values[size_t(index)] = newValue;
    sendTransformDelta(bridge, values, index, old, selectedUUIDs, kind);
}

InspectorTransformModel::InspectorTransformModel(EditorBridge& bridge, EditorScheduler& scheduler,
    std::set<std::string> selectedUUIDs, std::optional<std::string> primaryUUID, InspectorReadback::Fetch fetch)
    : m_bridge(bridge)
    , m_scheduler(scheduler)
    , m_selected(std::move(selectedUUIDs))
    , m_primary(std::move(primaryUUID))
    , m_readback(fetch ? std::move(fetch) : InspectorReadback::bridgeFetch(bridge, scheduler))
{
}

InspectorTransformModel::~InspectorTransformModel() { setShown(false); }

void InspectorTransformModel::setShown(bool shown)
{
    if (shown == isShown())
        return;
    if (!shown) {
        m_scheduler.stopTimer(m_timer);
        m_timer = 0;
        m_readback.cancel();
        return;
    }
    m_timer = m_scheduler.startTimer(kPollSeconds, [this] { refresh(); });
    refresh();
}

std::optional<std::string> InspectorTransformModel::target() const
{
    if (m_primary)
        return m_primary;
    if (!m_selected.empty())
        return *m_selected.begin();
    return std::nullopt;
}

void InspectorTransformModel::refresh()
{
    const std::optional<std::string> uuid = target();
    if (!uuid)
        return;
    m_readback.read(*uuid, "transform", [this, kept = *uuid](const nlohmann::json& answer) { apply(kept, answer); });
}

const std::vector<float>& InspectorTransformModel::values(InspectorTransformKind kind) const
{
    switch (kind) {
    case InspectorTransformKind::Rotation: return m_rotation;
    case InspectorTransformKind::Scale: return m_scale;
    case InspectorTransformKind::Position: break;
    }
    return m_position;
}

void InspectorTransformModel::edit(InspectorTransformKind kind, int index, float value)
{
    std::vector<float>& values = kind == InspectorTransformKind::Position ? m_position
        : kind == InspectorTransformKind::Rotation                         ? m_rotation
                                                                           : m_scale;
    editVectorComponent(m_bridge, values, index, value, m_selected, kind);
}

namespace {

/// A list of numbers as floats; none when missing or when any element is not a number.
std::optional<std::vector<float>> floats(const nlohmann::json& info, const char* key)
{
    const auto it = info.find(key);
    if (it == info.end() || !it->is_array())
        return std::nullopt;
    std::vector<float> out;
    for (const nlohmann::json& element : *it) {
        if (!element.is_number())
            return std::nullopt;
        out.push_back(element.get<float>());
    }
    return out;
}

} // namespace

void InspectorTransformModel::apply(const std::string& kept, const nlohmann::json& answer)
{
    const auto it = answer.find("info");
    const nlohmann::json info = it != answer.end() && it->is_object() ? *it : nlohmann::json::object();
    const auto position = floats(info, "localPosition");
    const auto rotation = floats(info, "rotation");
    const auto scale = floats(info, "scale");
    if (target() != kept)
        return;
    bool changed = false;
    auto replace = [&changed](std::vector<float>& shown, std::vector<float> next) {
        if (next != shown) {
            shown = std::move(next);
            changed = true;
        }
    };
    if (position && position->size() >= 3)
        replace(m_position, *position);
    if (rotation && rotation->size() >= 3) {
        // Each angle is brought next to the shown one, so an equivalent engine angle does not jump by 360.
        std::vector<float> next(3);
        for (size_t i = 0; i < 3; ++i) {
            float b = (*rotation)[i];
            const float a = i < m_rotation.size() ? m_rotation[i] : b;
            // Far-off or non-finite angles are taken as they are: stepping by 360 would never end.
            if (std::isfinite(b) && std::isfinite(a) && std::fabs(b - a) < 1.0e6f) {
                while (b - a > 180.0f)
                    b -= 360.0f;
                while (b - a < -180.0f)
                    b += 360.0f;
            }
            next[i] = b;
        }
        replace(m_rotation, std::move(next));
    }
    if (scale && scale->size() >= 3)
        replace(m_scale, *scale);
    if (changed && onChanged)
        onChanged();
}

} // namespace Solvarin
