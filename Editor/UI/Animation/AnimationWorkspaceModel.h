#pragma once

#include "UI/Inspector/InspectorReadback.h"
#include "UI/State/EditorRecords.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace Solvarin {

class EditorState;

/// One animated entity of the scene as the catalogue lists it; either text may be missing.
struct AnimationRig {
    std::optional<std::string> uuid;
    std::optional<std::string> name;
    bool operator==(const AnimationRig&) const = default;
};

/// The animation document's rig list, filter and header: reads the "animationCatalog" section when shown,
/// on every change of the inspector revision or of the listed scene, and on demand; the target and page live in the editor model.
/// Main thread.
class AnimationWorkspaceModel {
public:
    enum class Content { NoRigs, ChooseRig, Pages };

    explicit AnimationWorkspaceModel(EditorState& editor);
    ~AnimationWorkspaceModel();
    AnimationWorkspaceModel(const AnimationWorkspaceModel&) = delete;
    AnimationWorkspaceModel& operator=(const AnimationWorkspaceModel&) = delete;

    void refresh();
    /// The apply step of a catalogue read: "rigs" as an array of text maps (else empty), stably sorted by
    /// name in plain byte order, a missing name counting as "".
    void apply(const nlohmann::json& answer);
    /// Rigs with a uuid whose name holds `query` ignoring case (all for an empty query).
    std::vector<AnimationRig> visibleRigs() const;
    /// The target's name, else "Animation".
    std::string title() const;
    /// "Unapplied graph changes" while the graph has unapplied edits, else "SCENE ANIMATION".
    std::string subtitle() const;
    Content content() const;
    /// The empty state's title and message for `content()`.
    static std::pair<std::string, std::string> placeholder(Content content);
    /// The label of a row: the name, or "Rig".
    static std::string rowLabel(const AnimationRig& rig);

    // Commands, passed to the editor model unconditionally (it keeps the unapplied-graph guard).
    void chooseRig(const std::string& uuid);
    void choosePage(AnimationEditorPage page);
    void returnToWorld();
    void stopPlay();

    /// Called after a read replaced the list.
    std::function<void()> onChanged;

    std::vector<AnimationRig> rigs;
    std::string query;

private:
    EditorState& m_editor;
    InspectorReadback m_catalog;
    uint64_t m_revisionObserver = 0;
    uint64_t m_sceneObserver = 0;
};

} // namespace Solvarin
