/*
 * Keeps an editable copy of one entity's IK record in step with the engine. Reads run from
 * `refreshIK` through the readback to `apply`, which fills the fields and calls `onChanged`; edits
 * run from a setter through `pushIK` to the bridge, carrying every field. Both paths share
 * `m_writes`, which decides whether an answer still counts. The timer started by `shown` repeats
 * the read until `hidden` stops it.
 */
#include "UI/Inspector/Sections/IKInspectorModel.h"

#include "UI/State/EditorState.h"

namespace Solvarin {

using json = nlohmann::json;

namespace {

void ikInspectorTakeText(const json& info, const char* key, std::string& field)
{
    const auto found = info.find(key);
    if (found != info.end() && found->is_string())
        field = found->get<std::string>();
}

/// The first three numbers of an array of at least three numbers replace the whole list; anything else
/// keeps it.
void ikInspectorTakeVector(const json& info, const char* key, std::vector<float>& field)
{
    const auto found = info.find(key);
    if (found == info.end() || !found->is_array() || found->size() < 3)
        return;
    // All three entries are checked before the field is touched, so [1, 2, "x"] leaves the old
    // vector whole instead of half replaced.
    for (size_t i = 0; i < 3; ++i)
        if (!(*found)[i].is_number())
            return;
    field = {(*found)[0].get<float>(), (*found)[1].get<float>(), (*found)[2].get<float>()};
}

// Always gives three numbers: {1, 2} becomes [1, 2, 0], and entries past the third are dropped.
json ikInspectorVector(const std::vector<float>& values)
{
    json array = json::array();
    for (size_t i = 0; i < 3; ++i)
        array.push_back(i < values.size() ? values[i] : 0.0f);
    return array;
}

} // namespace

IKInspectorModel::IKInspectorModel(EditorState& editor, std::string entityUUID)
    : m_editor(editor), m_uuid(std::move(entityUUID)), m_readback(editor.bridge(), editor.scheduler())
{
}

// The timer's callback captures `this`, so it must be stopped before the model goes away.
IKInspectorModel::~IKInspectorModel() { hidden(); }

void IKInspectorModel::shown()
{
    // A repeated call keeps the running timer instead of starting a second one whose predecessor
    // could no longer be stopped, but it still reads at once.
    if (!m_timer)
        m_timer = m_editor.scheduler().startTimer(kRefreshSeconds, [this] { refreshIK(); });
    refreshIK();
}

void IKInspectorModel::hidden()
{
    if (m_timer)
        m_editor.scheduler().stopTimer(m_timer);
    m_timer = 0;
}

void IKInspectorModel::refreshIK()
{
    // `asked` is copied when the read is requested. If it was 3 and an edit raises `m_writes` to 4
    // before the answer arrives, the answer is dropped.
    m_readback.read(m_uuid, "ik", [this, asked = m_writes](const json& answer) {
        if (asked == m_writes)
            apply(answer);
    });
}

void IKInspectorModel::apply(const json& answer)
{
    const auto info = answer.find("info");
    // A missing or empty record clears only `hasIK`. The other fields keep their values, which
    // `addIK` would then send, and `onChanged` still runs.
    if (info == answer.end() || !info->is_object() || info->empty()) {
        hasIK = false;
    } else {
        hasIK = true;
        ikInspectorTakeText(*info, "root", rootBone);
        ikInspectorTakeText(*info, "mid", midBone);
        ikInspectorTakeText(*info, "end", endBone);
        ikInspectorTakeText(*info, "targetEntityUUID", targetEntityUUID);
        ikInspectorTakeVector(*info, "target", target);
        ikInspectorTakeVector(*info, "targetOffset", targetOffset);
        // The engine writes a boolean; a number counts by its truth, as the bridge's own reader takes it.
        if (const auto world = info->find("world"); world != info->end()) {
            if (world->is_boolean())
                targetInWorld = world->get<bool>();
            else if (world->is_number())
                targetInWorld = world->get<double>() != 0.0;
        }
        if (const auto found = info->find("weight"); found != info->end() && found->is_number())
            weight = found->get<float>();
    }
    if (onChanged)
        onChanged();
}

json IKInspectorModel::record() const
{
    return {{"root", rootBone}, {"mid", midBone}, {"end", endBone}, {"target", ikInspectorVector(target)},
        {"targetEntityUUID", targetEntityUUID}, {"targetOffset", ikInspectorVector(targetOffset)},
        {"world", targetInWorld}, {"weight", weight}};
}

void IKInspectorModel::pushIK()
{
    // Counting the write makes every read still waiting for its answer stale.
    ++m_writes;
    m_editor.bridge().setIKConstraintInfo(m_uuid, record());
}

void IKInspectorModel::addIK()
{
    // The write must come first: the read then captures the new count and its answer is accepted.
    // `hasIK` turns true only through that answer, not here.
    pushIK();
    refreshIK();
}

void IKInspectorModel::setRootBone(const std::string& text)
{
    rootBone = text;
    pushIK();
}

void IKInspectorModel::setMidBone(const std::string& text)
{
    midBone = text;
    pushIK();
}

void IKInspectorModel::setEndBone(const std::string& text)
{
    endBone = text;
    pushIK();
}

void IKInspectorModel::setTargetEntityUUID(const std::string& text)
{
    targetEntityUUID = text;
    pushIK();
}

void IKInspectorModel::useSelectedTarget()
{
    const auto selected = m_editor.bridge().getAllSelectedEntityUUIDs();
    targetEntityUUID = selected.empty() ? std::string() : selected.front();
    pushIK();
}

void IKInspectorModel::setTargetInWorld(bool on)
{
    targetInWorld = on;
    pushIK();
}

void IKInspectorModel::setWeight(float value)
{
    weight = value;
    pushIK();
}

} // namespace Solvarin
