#pragma once

#include "UI/State/EditorServices.h"
#include "UI/Inspector/InspectorEntitySnapshot.h"
#include "UI/Inspector/InspectorReadback.h"

#include <functional>
#include <optional>
#include <string>

namespace Solvarin {

/// The inspector panel's state: follows the primary selection and keeps its "flags" snapshot fresh, read
/// every 2 s while started. Main thread; the editor state must outlive it.
class InspectorPanelModel {
public:
    static constexpr double kPollSeconds = 2.0;
    /// What the panel's content shows.
    enum class Content { Empty, Loading, Inspecting };

    /// `fetch` replaces the bridge read (tests).
    explicit InspectorPanelModel(EditorState& editor, InspectorReadback::Fetch fetch = {});
    ~InspectorPanelModel();
    InspectorPanelModel(const InspectorPanelModel&) = delete;
    InspectorPanelModel& operator=(const InspectorPanelModel&) = delete;

    /// The panel appeared: one read now and the poll timer; `stop` ends the timer.
    void start();
    void stop();
    /// Reads "flags" of the primary selection, or clears the snapshot (collapsed, nothing selected, the
    /// entity not in the list) without a bridge call.
    void refreshInspectorSnapshot();

    const std::optional<InspectorEntitySnapshot>& cachedSnapshot() const { return m_snapshot; }
    /// The primary entity with its snapshot; none until a current answer arrived.
    std::optional<InspectorPanelContext> makeInspectorContext() const;
    Content content() const;
    /// The identity a section view is kept by: uuid, section id and the sorted selected uuids.
    std::string sectionIdentity(const std::string& uuid, const std::string& sectionId) const;

    /// The card's handlers: rename through the bridge, and re-read after an add; both reload the entity list.
    void rename(const std::string& newName);
    void refreshAfterAdd();

    /// How many "flags" answers for the current entity were applied.
    uint64_t appliedAnswers() const { return m_applied; }
    /// Called when the cached snapshot changed (published or cleared).
    std::function<void()> onChanged;

private:
    void publish(std::optional<InspectorEntitySnapshot> snapshot);

    EditorState& m_editor;
    InspectorReadback m_readback;
    std::optional<InspectorEntitySnapshot> m_snapshot;
    /// The primary selection as last announced.
    std::optional<std::string> m_primary;
    EditorScheduler::TimerId m_timer = 0;
    uint64_t m_primaryObserver = 0;
    uint64_t m_collapsedObserver = 0;
    uint64_t m_applied = 0;
};

} // namespace Solvarin
