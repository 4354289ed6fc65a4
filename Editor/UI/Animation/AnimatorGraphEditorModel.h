#pragma once

#include "UI/Animation/AnimatorGraphDraft.h"
#include "UI/Inspector/InspectorReadback.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace Solvarin {

class EditorBridge;
class EditorScheduler;

/// The animator graph editor of one entity: its draft, the load through the "animatorGraph" section, the
/// apply in one bridge call and the dirty report against the signature of the last load or apply. Edits
/// change `draft` and then call `draftEdited`. Main thread.
class AnimatorGraphEditorModel {
public:
    static constexpr const char* kRejected = "Graph rejected. Check clip references, transitions and conditions.";

    AnimatorGraphEditorModel(EditorBridge& bridge, EditorScheduler& scheduler, std::string entityUUID,
        std::vector<std::string> clipNames, std::function<void(bool)> onDraftChange);

    const std::string& entityUUID() const { return m_entityUUID; }
    /// Asks for the graph; the answer is applied later by `applyLoad`.
    void loadGraph();
    /// The load step of a section answer: nothing for an unreadable one.
    void applyLoad(const nlohmann::json& answer);
    /// Sends the whole draft once; true when the engine took it.
    bool applyGraph();
    /// The dirty check after an edit of the draft: reports whether it differs from the baseline.
    void draftEdited();
    bool isDirty() const { return m_loaded && draft.signature() != m_baselineSignature; }
    bool loaded() const { return m_loaded; }
    const std::optional<std::string>& applyError() const { return m_applyError; }

    AnimatorGraphDraft draft;
    /// The host may hand a newer list; the pickers use it.
    std::vector<std::string> clipNames;
    /// Called after an answer was loaded (for redraws).
    std::function<void()> onLoaded;

private:
    void report(bool dirty);

    EditorBridge& m_bridge;
    std::string m_entityUUID;
    std::function<void(bool)> m_onDraftChange;
    InspectorReadback m_readback;
    std::string m_baselineSignature;
    std::string m_lastSignature;
    std::optional<std::string> m_applyError;
    bool m_loaded = false;
};

} // namespace Solvarin
