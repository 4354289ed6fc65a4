/*
 * Keeps one snapshot in step with the primary selection. A selection change, the poll timer or an
 * add leads to refreshInspectorSnapshot, which looks the entity up in the editor's list and asks
 * the readback for its flags; the answer goes through publish, the one place that stores the
 * snapshot and calls onChanged. makeInspectorContext then joins that snapshot with the current
 * list entry, and content is derived from the result.
 */
#include "UI/Inspector/InspectorPanelModel.h"

#include "UI/State/EditorState.h"

#include <nlohmann/json.hpp>

namespace Solvarin {

InspectorPanelModel::InspectorPanelModel(EditorState& editor, InspectorReadback::Fetch fetch)
    : m_editor(editor)
    , m_readback(fetch ? std::move(fetch) : InspectorReadback::bridgeFetch(editor.bridge(), editor.scheduler()))
    , m_primary(editor.primarySelectionUUID())
{
    // Observers hear the new value before it is stored (and an answer may come within the read), so the
    // model keeps the value handed in.
    m_primaryObserver = editor.primarySelectionUUID.observe([this](const std::optional<std::string>& primary) {
        if (primary == m_primary)
            return;
        m_primary = primary;
        // Clearing first keeps the previous entity's flags out of the panel while the new read
        // runs; m_primary is already updated for whoever listens to onChanged.
        publish(std::nullopt);
        refreshInspectorSnapshot();
    });
    m_collapsedObserver = editor.inspectorCollapsed.observe([this](const bool& collapsed) {
        // Clears directly, since refreshInspectorSnapshot would test the stored flag, which still
        // holds the old value here. Expanding starts no read; the next refresh does.
        if (collapsed) {
            m_readback.cancel();
            publish(std::nullopt);
        }
    });
}

InspectorPanelModel::~InspectorPanelModel()
{
    stop();
    // Both observers capture this, so they must be gone before the members are.
    m_editor.primarySelectionUUID.stopObserving(m_primaryObserver);
    m_editor.inspectorCollapsed.stopObserving(m_collapsedObserver);
}

void InspectorPanelModel::start()
{
    if (m_timer)
        return;
    m_timer = m_editor.scheduler().startTimer(kPollSeconds, [this] { refreshInspectorSnapshot(); });
    refreshInspectorSnapshot();
}

void InspectorPanelModel::stop()
{
    if (m_timer)
        m_editor.scheduler().stopTimer(m_timer);
    m_timer = 0;
}

void InspectorPanelModel::refreshInspectorSnapshot()
{
    const EntityInfo* entity = nullptr;
    if (!m_editor.inspectorCollapsed() && m_primary) {
        for (const EntityInfo& info : m_editor.entityList())
            if (info.uuid == *m_primary) {
                entity = &info;
                break;
            }
    }
    if (!entity) {
        m_readback.cancel();
        publish(std::nullopt);
        return;
    }
    const int64_t count = int64_t(m_editor.selectedEntityUUIDs().size());
    // The entry is copied because the list can change before the answer arrives; the selection
    // count is likewise that of the request.
    m_readback.read(entity->uuid, "flags", [this, kept = *entity, count](const nlohmann::json& answer) {
        if (m_primary != kept.uuid)
            return;
        const auto info = answer.find("info");
        const nlohmann::json flags = info != answer.end() && info->is_object() ? *info : nlohmann::json::object();
        // Counts an answer even when publish finds the snapshot unchanged and stays silent.
        ++m_applied;
        publish(InspectorEntitySnapshot::make(kept, count, flags));
    });
}

void InspectorPanelModel::publish(std::optional<InspectorEntitySnapshot> snapshot)
{
    if (snapshot == m_snapshot)
        return;
    m_snapshot = std::move(snapshot);
    if (onChanged)
        onChanged();
}

std::optional<InspectorPanelContext> InspectorPanelModel::makeInspectorContext() const
{
    if (!m_primary)
        return std::nullopt;
    for (const EntityInfo& info : m_editor.entityList()) {
        if (info.uuid != *m_primary)
            continue;
        if (!m_snapshot || m_snapshot->entityUUID != info.uuid)
            return std::nullopt;
        return InspectorPanelContext {&m_editor, info, *m_snapshot};
    }
    return std::nullopt;
}

InspectorPanelModel::Content InspectorPanelModel::content() const
{
    if (makeInspectorContext())
        return Content::Inspecting;
    return m_primary ? Content::Loading : Content::Empty;
}

// Entity a with section light and a, b selected gives "a:light:a,b", so a changed selection yields
// a different identity.
std::string InspectorPanelModel::sectionIdentity(const std::string& uuid, const std::string& sectionId) const
{
    // The set iterates in ascending string order.
    std::string identity = uuid + ":" + sectionId + ":";
    bool first = true;
    for (const std::string& selected : m_editor.selectedEntityUUIDs()) {
        if (!first)
            identity += ",";
        identity += selected;
        first = false;
    }
    return identity;
}

void InspectorPanelModel::rename(const std::string& newName)
{
    // Without a current context nothing is renamed, yet the list is still reloaded.
    if (const std::optional<InspectorPanelContext> context = makeInspectorContext())
        m_editor.bridge().setEntityName(context->entity.uuid, newName);
    m_editor.refreshEntityList();
}

void InspectorPanelModel::refreshAfterAdd()
{
    m_editor.refreshEntityList();
    refreshInspectorSnapshot();
}

} // namespace Solvarin
