/*
 * Shows one entity's position, rotation and scale and turns each edit into a change for the whole
 * selection. While shown, a timer drives `refresh`, whose answer `apply` merges into the shown
 * lists; an edit goes the other way, writing the shown list first and then sending only the
 * difference through `sendTransformDelta`. Rotation keeps two triples, the shown angles and the
 * engine's own, since different angles can describe one rotation; `edit` and `apply` both keep
 * that pair in step.
 */
#include "UI/Inspector/InspectorTransformModel.h"

#include "Core/Math/Quaternion.h"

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
    // A step from 1 to 1.000005 is dropped here, although a caller such as `editVectorComponent`
    // has already stored it. A NaN or infinite difference is not sent either.
    if (!std::isfinite(delta) || !(std::fabs(delta) > 0.00001f))
        return false;
    // A set iterates in ascending string order already.
    bridge.applyTransformDelta(
        std::vector<std::string>(selectedUUIDs.begin(), selectedUUIDs.end()), transformKindName(kind), index, delta);
    return true;
}

// The new value has to be in the list before the call, as `sendTransformDelta` reads it from there
// and subtracts the old one. Taking x from 2 to 5 sends +3 for the selection, not the value 5.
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

// The timer's callback holds a bare `this`, so it has to stop before the members go.
InspectorTransformModel::~InspectorTransformModel() { setShown(false); }

void InspectorTransformModel::setShown(bool shown)
{
    // A second start would overwrite the id in `m_timer` and leave the first timer with nobody to
    // stop it.
    if (shown == isShown())
        return;
    if (!shown) {
        m_scheduler.stopTimer(m_timer);
        m_timer = 0;
        m_readback.cancel();
        return;
    }
    // The timer comes first, so `isShown` already holds when the read's answer is applied; the
    // extra read spares the view a wait of 0.1 s for its first values.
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

namespace {

Math::Quaternion rotationOf(const std::vector<float>& degrees)
{
    constexpr float kRadians = 3.14159265358979f / 180.0f;
    return Math::Quaternion::FromEulerAngles({degrees[0] * kRadians, degrees[1] * kRadians, degrees[2] * kRadians});
}

/// Whether two angle triples (degrees) turn alike: equal quaternions up to sign.
bool sameRotation(const std::vector<float>& a, const std::vector<float>& b)
{
    if (a.size() < 3 || b.size() < 3)
        return false;
    for (size_t i = 0; i < 3; ++i)
        if (!std::isfinite(a[i]) || !std::isfinite(b[i]))
            return false;
    // Component-wise, as a dot product near 1 would blur changes of a tenth of a degree.
    const Math::Quaternion p = rotationOf(a);
    Math::Quaternion q = rotationOf(b);
    // A quaternion and its negative are one rotation: 0 and 360 degrees about an axis give w = 1
    // and w = -1. Flipping one of them makes the components comparable.
    if (p.dot(q) < 0.0f)
        q = {-q.x, -q.y, -q.z, -q.w};
    // Near no rotation, 0.1 degree about one axis moves a component by about 0.00087, well above
    // this limit, while the dot product falls short of 1 by only about 0.0000004.
    constexpr float kTolerance = 1.0e-5f;
    return std::fabs(p.x - q.x) < kTolerance && std::fabs(p.y - q.y) < kTolerance
        && std::fabs(p.z - q.z) < kTolerance && std::fabs(p.w - q.w) < kTolerance;
}

} // namespace

void InspectorTransformModel::edit(InspectorTransformKind kind, int index, float value)
{
    if (kind != InspectorTransformKind::Rotation || index < 0 || index > 2 || m_rotation.size() != 3) {
        std::vector<float>& values = kind == InspectorTransformKind::Position ? m_position
            : kind == InspectorTransformKind::Rotation                         ? m_rotation
                                                                               : m_scale;
        editVectorComponent(m_bridge, values, index, value, m_selected, kind);
        return;
    }
    // The engine adds the change to its own angles, which may be another triple for the shown rotation
    // (yaw 90 is also (180, 90, 180)); there a change of the middle angle turns the other way.
    const float old = m_rotation[size_t(index)];
    m_rotation[size_t(index)] = value;
    float delta = value - old;
    if (m_engineRotation.size() == 3 && m_engineRotation != m_rotation) {
        std::vector<float> turned = m_engineRotation;
        turned[size_t(index)] += delta;
        std::vector<float> reversed = m_engineRotation;
        reversed[size_t(index)] -= delta;
        // With (0, 90, 0) shown and (180, 90, 180) in the engine, typing 80 for the middle angle
        // gives delta -10. (180, 80, 180) is not the shown rotation but (180, 100, 180) is, so +10
        // is sent. When neither fits, the change keeps its sign.
        if (!sameRotation(turned, m_rotation) && sameRotation(reversed, m_rotation))
            delta = -delta;
    }
    std::vector<float> sent(3, 0.0f);
    sent[size_t(index)] = delta;
    // The copy follows a sent change at once, as further slider steps can come before the next
    // read and are judged against it. An unsent change leaves it alone.
    if (sendTransformDelta(m_bridge, sent, index, 0.0f, m_selected, kind) && m_engineRotation.size() == 3)
        m_engineRotation[size_t(index)] += delta;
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
    // An answer without an object under "info" acts as an empty one: the three lookups find
    // nothing and the shown values stay.
    const nlohmann::json info = it != answer.end() && it->is_object() ? *it : nlohmann::json::object();
    const auto position = floats(info, "localPosition");
    const auto rotation = floats(info, "rotation");
    const auto scale = floats(info, "scale");
    if (target() != kept)
        return;
    bool changed = false;
    // Equal lists count as no change, so a poll that brings nothing new does not call `onChanged`.
    auto replace = [&changed](std::vector<float>& shown, std::vector<float> next) {
        if (next != shown) {
            shown = std::move(next);
            changed = true;
        }
    };
    if (position && position->size() >= 3)
        replace(m_position, *position);
    if (rotation && rotation->size() >= 3 && sameRotation(*rotation, m_rotation)) {
        // The angles last typed or shown stay while they describe the engine's rotation.
        m_engineRotation = *rotation;
    } else if (rotation && rotation->size() >= 3) {
        m_engineRotation = *rotation;
        // Each angle is brought next to the shown one, so an equivalent engine angle does not jump by 360.
        std::vector<float> next(3);
        for (size_t i = 0; i < 3; ++i) {
            float b = (*rotation)[i];
            const float a = i < m_rotation.size() ? m_rotation[i] : b;
            // Far-off or non-finite angles are taken as they are: stepping by 360 would never end.
            if (std::isfinite(b) && std::isfinite(a) && std::fabs(b - a) < 1.0e6f) {
                // With 170 shown, an engine angle of -170 is 340 below it and becomes 190, only 20
                // away.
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
    // Called once and last, when all three lists hold their new values.
    if (changed && onChanged)
        onChanged();
}

} // namespace Solvarin
