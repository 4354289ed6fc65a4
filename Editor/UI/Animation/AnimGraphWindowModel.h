#pragma once

#include "UI/Animation/AnimatorGraphEditorModel.h"
#include "UI/Inspector/InspectorReadback.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Solvarin {

class EditorState;

/// The State Graph page's host: follows the animation target, reads its clip names ("animation" section)
/// and keeps one graph editor per target, whose dirty flag becomes the editor model's
/// `animationHasUnsavedChanges`. Main thread.
class AnimGraphWindowModel {
public:
    static constexpr const char* kEmptyTitle = "No Rig Selected";
    static constexpr const char* kEmptySubtitle = "Select an animated object to edit its graph.";

    explicit AnimGraphWindowModel(EditorState& editor);
    ~AnimGraphWindowModel();
    AnimGraphWindowModel(const AnimGraphWindowModel&) = delete;
    AnimGraphWindowModel& operator=(const AnimGraphWindowModel&) = delete;

    /// Takes the current target: a new one gets a new editor (loading its graph), none shows the placeholder.
    void refreshSelection();
    /// As above for a target about to be stored (the model announces a value before storing it).
    void refreshSelection(const std::optional<std::string>& target);
    /// The apply step of the clip read.
    void applyClips(const nlohmann::json& answer);
    /// The editor of the target; null while there is none.
    AnimatorGraphEditorModel* editor() { return m_graphEditor.get(); }
    /// The same, shared with a view that may outlive the window's model.
    std::shared_ptr<AnimatorGraphEditorModel> sharedEditor() const { return m_graphEditor; }
    const std::optional<std::string>& activeUUID() const { return m_activeUUID; }
    /// The editor's controls are disabled in play mode.
    bool controlsEnabled() const;

    /// Called when the editor was replaced or the clip names changed.
    std::function<void()> onChanged;
    std::vector<std::string> clipNames;

private:
    EditorState& m_editor;
    InspectorReadback m_readback;
    std::optional<std::string> m_activeUUID;
    std::shared_ptr<AnimatorGraphEditorModel> m_graphEditor;
    uint64_t m_targetObserver = 0;
};

} // namespace Solvarin
