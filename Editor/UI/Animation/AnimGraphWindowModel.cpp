/*
 * Follows the editor's animation target, keeping a graph editor and a clip-name list for it. A
 * target change runs through the observer into refreshSelection, which builds or drops the graph
 * editor and starts a read of the "animation" section. The answer goes to applyClips, which hands
 * the names to both this model and the graph editor.
 */
#include "UI/Animation/AnimGraphWindowModel.h"

#include "UI/State/EditorState.h"

namespace Solvarin {

AnimGraphWindowModel::AnimGraphWindowModel(EditorState& editor)
    : m_editor(editor)
    , m_readback(editor.bridge(), editor.scheduler())
{
    m_targetObserver = m_editor.animationTargetUUID.observe(
        [this](const std::optional<std::string>& target) { refreshSelection(target); });
}

AnimGraphWindowModel::~AnimGraphWindowModel()
{
    m_editor.animationTargetUUID.stopObserving(m_targetObserver);
}

void AnimGraphWindowModel::refreshSelection()
{
    refreshSelection(m_editor.animationTargetUUID());
}

void AnimGraphWindowModel::refreshSelection(const std::optional<std::string>& target)
{
    const std::string uuid = target.value_or("");
    // A repeated call for the same target keeps the existing graph editor and its draft; only the
    // clip names are read again.
    const bool replaced = m_activeUUID != uuid;
    m_activeUUID = uuid;
    if (uuid.empty()) {
        clipNames.clear();
        m_graphEditor.reset();
    } else {
        if (replaced || !m_graphEditor) {
            // A different entity gets a fresh editor and draft; until its clip names arrive it has the old list.
            m_graphEditor = std::make_shared<AnimatorGraphEditorModel>(m_editor.bridge(), m_editor.scheduler(), uuid,
                clipNames, [this](bool dirty) { m_editor.animationHasUnsavedChanges.setIfChanged(dirty); });
            m_graphEditor->loadGraph();
        }
        m_readback.read(uuid, "animation", [this](const nlohmann::json& answer) { applyClips(answer); });
    }
    if (onChanged)
        onChanged();
}

void AnimGraphWindowModel::applyClips(const nlohmann::json& answer)
{
    const auto info = answer.find("info");
    // An answer without an "info" object or a "clips" array leaves the old names in place and
    // calls no listener. An empty array is a valid answer and clears them.
    if (answer.empty() || info == answer.end() || !info->is_object())
        return;
    const auto clips = info->find("clips");
    if (clips == info->end() || !clips->is_array())
        return;
    std::vector<std::string> names;
    for (const nlohmann::json& entry : *clips)
        if (entry.is_string())
            names.push_back(entry.get<std::string>());
    clipNames = std::move(names);
    if (m_graphEditor)
        m_graphEditor->clipNames = clipNames;
    if (onChanged)
        onChanged();
}

bool AnimGraphWindowModel::controlsEnabled() const
{
    return !m_editor.isPlaying();
}

} // namespace Solvarin
