/*
 * Loads one entity's animator graph into a draft, sends it back on request and reports whether the
 * draft differs from what was last loaded or applied. Two signatures carry this: the baseline
 * marks the clean state, the last one filters out calls without a change.
 */
#include "UI/Animation/AnimatorGraphEditorModel.h"

#include "UI/State/EditorServices.h"

namespace Solvarin {

AnimatorGraphEditorModel::AnimatorGraphEditorModel(EditorBridge& bridge, EditorScheduler& scheduler,
    std::string entityUUID, std::vector<std::string> names, std::function<void(bool)> onDraftChange)
    : clipNames(std::move(names))
    , m_bridge(bridge)
    , m_entityUUID(std::move(entityUUID))
    , m_onDraftChange(std::move(onDraftChange))
    , m_readback(bridge, scheduler)
{
    m_lastSignature = draft.signature();
}

void AnimatorGraphEditorModel::report(bool dirty)
{
    if (m_onDraftChange)
        m_onDraftChange(dirty);
}

void AnimatorGraphEditorModel::loadGraph()
{
    m_readback.read(m_entityUUID, "animatorGraph", [this](const nlohmann::json& answer) { applyLoad(answer); });
}

void AnimatorGraphEditorModel::applyLoad(const nlohmann::json& answer)
{
    const auto info = answer.find("info");
    // Without usable info the draft and its unapplied edits stay as they were.
    if (answer.empty() || info == answer.end() || !info->is_object())
        return;
    m_loaded = false;
    draft.load(*info);
    // Taken after the load, because the new record ids are part of it.
    m_baselineSignature = draft.signature();
    m_lastSignature = m_baselineSignature;
    m_loaded = true;
    report(false);
    if (onLoaded)
        onLoaded();
}

bool AnimatorGraphEditorModel::applyGraph()
{
    // A refusal leaves both signatures alone, so the draft still counts as edited.
    if (!m_bridge.setAnimatorGraph(m_entityUUID, draft.graph())) {
        m_applyError = kRejected;
        return false;
    }
    m_baselineSignature = draft.signature();
    m_lastSignature = m_baselineSignature;
    m_applyError.reset();
    report(false);
    return true;
}

void AnimatorGraphEditorModel::draftEdited()
{
    std::string signature = draft.signature();
    if (signature == m_lastSignature)
        return;
    m_lastSignature = std::move(signature);
    // Undoing an edit by hand, say threshold 0 to 1 and back, matches the baseline again and
    // reports false.
    if (m_loaded)
        report(m_lastSignature != m_baselineSignature);
}

} // namespace Solvarin
