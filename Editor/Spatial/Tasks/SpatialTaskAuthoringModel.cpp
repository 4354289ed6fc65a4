/*
 * Keeps the choices of the task authoring sheet consistent with the World and turns them into a
 * task. A catalogue read arrives in applyCatalog, which decodes it and reconciles agent, marker,
 * camera and forbidden obstacles against it; canCreate then judges the result. From there create
 * either has the model copy the saved World into a bundle, or sends requestText over the bridge
 * and lets applyReply install the returned spec. The `request` number ties a reply to the request
 * still awaited, so clearing it is how a pending reply is dropped.
 */
#include "Spatial/Tasks/SpatialTaskAuthoringModel.h"

#include "Spatial/Workbench/SpatialWorkbenchModel.h"
#include "UI/State/EditorServices.h"
#include "UI/State/EditorState.h"
#include "UI/State/LocalizedText.h"
#include "UI/Inspector/InspectorReadback.h"

#include <algorithm>
#include <cctype>

namespace Solvarin {

namespace {

/// "^[a-z][a-z0-9_-]{0,47}$".
bool authoringIsTaskID(const std::string& text)
{
    // The limit of 48 is the leading letter plus up to 47 further characters.
    if (text.empty() || text.size() > 48 || text[0] < 'a' || text[0] > 'z')
        return false;
    return std::all_of(text.begin(), text.end(),
        [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-'; });
}

using Json = nlohmann::json;

// Appends the entities under `key` and stops at the first malformed one, so `out` may be partly
// filled on failure; decode then discards the whole catalogue. An empty array is valid, a missing
// key is not.
bool authoringEntities(const Json& object, const char* key, std::vector<SpatialTaskCatalog::Entity>& out)
{
    const auto list = object.find(key);
    if (list == object.end() || !list->is_array())
        return false;
    for (const Json& item : *list) {
        if (!item.is_object())
            return false;
        const auto uuid = item.find("uuid");
        const auto name = item.find("name");
        if (uuid == item.end() || !uuid->is_string() || name == item.end() || !name->is_string())
            return false;
        out.push_back({uuid->get<std::string>(), name->get<std::string>()});
    }
    return true;
}

bool authoringHas(const std::vector<SpatialTaskCatalog::Entity>& list, const std::string& uuid)
{
    return std::any_of(list.begin(), list.end(), [&](const auto& e) { return e.uuid == uuid; });
}

} // namespace

std::optional<SpatialTaskCatalog> SpatialTaskCatalog::decode(const Json& object)
{
    if (!object.is_object())
        return std::nullopt;
    SpatialTaskCatalog catalog;
    const auto uuid = object.find("scene_uuid");
    const auto name = object.find("scene_name");
    const auto revision = object.find("revision");
    // A signed integer is accepted if it is not negative. Without the sign test, -1 would become
    // 18446744073709551615 in the unsigned read below.
    if (uuid == object.end() || !uuid->is_string() || name == object.end() || !name->is_string()
        || revision == object.end() || !revision->is_number_integer()
        || (!revision->is_number_unsigned() && revision->get<int64_t>() < 0))
        return std::nullopt;
    catalog.scene_uuid = uuid->get<std::string>();
    catalog.scene_name = name->get<std::string>();
    catalog.revision = revision->get<uint64_t>();
    if (!authoringEntities(object, "agents", catalog.agents) || !authoringEntities(object, "markers", catalog.markers)
        || !authoringEntities(object, "obstacles", catalog.obstacles)
        || !authoringEntities(object, "cameras", catalog.cameras))
        return std::nullopt;
    return catalog;
}

SpatialTaskAuthoringModel::SpatialTaskAuthoringModel(EditorState& editor, SpatialWorkbenchModel& model, bool customTask)
    : m_editor(editor),
      m_model(model),
      m_customTask(customTask),
      m_readback(std::make_unique<InspectorReadback>(editor.bridge(), editor.scheduler())),
      m_alive(std::make_shared<bool>(true))
{
}

SpatialTaskAuthoringModel::~SpatialTaskAuthoringModel()
{
    *m_alive = false;
}

void SpatialTaskAuthoringModel::refresh()
{
    // Cancelled before the new read so that an older answer does not land over it. The previous
    // catalogue stays in place meanwhile, and `reading` keeps canCreate false until applyCatalog
    // clears it.
    m_readback->cancel();
    reading = true;
    status.clear();
    m_readback->read("", "spatialTaskCatalog", [this](const Json& answer) { applyCatalog(answer); });
}

void SpatialTaskAuthoringModel::disappear()
{
    m_readback->cancel();
    // An empty `request` equals no sent number, so applyReply ignores whatever still arrives.
    request.reset();
}

void SpatialTaskAuthoringModel::sceneChanged()
{
    request.reset();
    refresh();
}

void SpatialTaskAuthoringModel::applyCatalog(const Json& answer)
{
    reading = false;
    const auto found = answer.find("info");
    // A missing or malformed "info" becomes an empty object, which leads to the failure branch
    // with the fallback text.
    const Json info = found != answer.end() && found->is_object() ? *found : Json::object();
    const auto ok = info.find("ok");
    std::optional<SpatialTaskCatalog> decoded;
    if (ok != info.end() && *ok == Json(true))
        decoded = SpatialTaskCatalog::decode(info);
    // Failure drops the catalogue but keeps the chosen UUIDs, so the next successful read can
    // reconcile them again.
    if (!decoded) {
        catalog.reset();
        status = errors(info, "World entities could not be read.");
        if (changed)
            changed();
        return;
    }
    catalog = std::move(decoded);
    // The agent is settled first because the marker check depends on it. The current agent wins,
    // then the editor's primary selection, then a sole agent. With two agents and neither chosen
    // nor selected, it stays empty for the user to pick.
    std::string nextAgent;
    if (authoringHas(catalog->agents, agent))
        nextAgent = agent;
    else if (const auto& selected = m_editor.primarySelectionUUID(); selected && authoringHas(catalog->agents, *selected))
        nextAgent = *selected;
    else if (catalog->agents.size() == 1)
        nextAgent = catalog->agents.front().uuid;
    if (!(authoringHas(catalog->markers, marker) && marker != nextAgent))
        marker.clear();
    // A camera that is gone is replaced only when exactly one remains, since more would need a
    // choice.
    if (!authoringHas(catalog->cameras, camera))
        camera = catalog->cameras.size() == 1 ? catalog->cameras.front().uuid : std::string();
    std::erase_if(forbidden, [&](const std::string& uuid) { return !authoringHas(catalog->obstacles, uuid); });
    // The setters run after the pruning because an entity can be listed both as an obstacle and as
    // an agent or marker; they take the chosen two out of `forbidden`.
    setAgent(nextAgent);
    setMarker(marker);
    if (changed)
        changed();
}

void SpatialTaskAuthoringModel::setAgent(const std::string& uuid)
{
    agent = uuid;
    forbidden.erase(uuid);
    if (marker == uuid)
        marker.clear();
}

void SpatialTaskAuthoringModel::setMarker(const std::string& uuid)
{
    // applyCatalog passes `marker` itself, so this can be a self-assignment; the erase below is
    // then the part that matters.
    marker = uuid;
    forbidden.erase(uuid);
}

void SpatialTaskAuthoringModel::setForbidden(const std::string& uuid, bool on)
{
    if (on)
        forbidden.insert(uuid);
    else
        forbidden.erase(uuid);
}

bool SpatialTaskAuthoringModel::canCreate() const
{
    if (!catalog || reading || request || m_editor.isPlaying() || m_editor.activeOperation() || m_model.isBusy())
        return false;
    if (agent.empty() || marker.empty() || agent == marker)
        return false;
    // Written as a negated range so that NaN, which fails both comparisons, is refused too.
    if (!(radius >= 0.01 && radius <= 1000.0))
        return false;
    if (!m_customTask)
        return steps >= 1 && steps <= 10000;
    const size_t first = instruction.find_first_not_of(" \t\n\r\v\f");
    const size_t last = instruction.find_last_not_of(" \t\n\r\v\f");
    // The length in bytes without surrounding whitespace: for "  go \n" first is 2 and last is 3,
    // giving 2. Text of whitespace alone gives 0 and is refused below.
    const size_t trimmed = first == std::string::npos ? 0 : last - first + 1;
    // Custom-task mode has a lower step limit, and it needs a World without unsaved changes
    // because the saved World is what gets copied.
    return steps >= 1 && steps <= 3072 && !m_editor.sceneDirty() && !camera.empty() && authoringIsTaskID(taskID)
        && trimmed >= 1 && trimmed <= 4096;
}

std::optional<std::filesystem::path> SpatialTaskAuthoringModel::createdTask() const
{
    const auto& created = m_model.createdCustomTask();
    if (!destination || !created)
        return std::nullopt;
    std::error_code ec;
    // Resolves links in the part of the path that exists, since the rest may not have been created
    // yet. If resolving fails, the path is only normalised as text, so "/a/./b" still equals
    // "/a/b".
    const auto standard = [&](const std::filesystem::path& path) {
        const auto resolved = std::filesystem::weakly_canonical(path, ec);
        return (ec ? path : resolved).lexically_normal();
    };
    return standard(*created) == standard(*destination) ? created : std::nullopt;
}

std::string SpatialTaskAuthoringModel::requestText() const
{
    Json avoid = Json::array();
    for (const std::string& uuid : forbidden) // a std::set walks in ascending order
        avoid.push_back(uuid);
    // Without a catalogue the scene is sent as an empty UUID at revision 0; create does not get
    // here in that state.
    const Json object = {{"scene_uuid", catalog ? catalog->scene_uuid : std::string()},
        {"revision", catalog ? catalog->revision : uint64_t {0}}, {"agent", agent}, {"marker", marker},
        {"avoid", avoid}, {"radius", radius}, {"steps", steps}};
    // An indent of -1 gives a single line, and the replace handler substitutes invalid UTF-8 where
    // the default would throw.
    return object.dump(-1, ' ', false, Json::error_handler_t::replace);
}

void SpatialTaskAuthoringModel::create()
{
    if (!canCreate() || !catalog)
        return;
    if (m_customTask) {
        SavePanelRequest panel;
        panel.proposedName = taskID;
        panel.prompt = "Create";
        const auto chosen = m_editor.dialogs().runSavePanel(panel);
        // Cancelling the panel leaves an earlier `destination` as it was.
        if (!chosen)
            return;
        // Stored because createdTask compares the model's bundle with it.
        destination = std::filesystem::path(*chosen);
        // A std::set walks in ascending order.
        m_model.createCustomWorldTask(m_editor, taskID, instruction, agent, marker, camera,
            std::vector<std::string>(forbidden.begin(), forbidden.end()), radius, steps, *destination);
        return;
    }
    const std::string text = requestText();
    status.clear();
    // Numbers start at 1 and rise with each request, so a late reply cannot match a newer one.
    const uint64_t sent = ++m_nextRequest;
    request = sent;
    std::weak_ptr<bool> alive = m_alive;
    m_editor.bridge().authorSpatialTask(text, [this, alive, sent](Json reply) {
        // The flag is tested before any member is touched, because `this` may be gone when the
        // reply comes.
        if (const auto held = alive.lock(); held && *held)
            applyReply(sent, reply);
    });
}

void SpatialTaskAuthoringModel::applyReply(uint64_t sent, const Json& reply)
{
    // If request 1 was dropped and 2 is now pending, the reply to 1 ends here and leaves 2
    // waiting.
    if (request != sent)
        return;
    request.reset();
    const Json object = reply.is_object() ? reply : Json::object();
    const auto ok = object.find("ok");
    const auto spec = object.find("spec");
    // The comparison is strict: "ok" must be the boolean true, not 1 or "true", and "spec" must be
    // an object.
    if (ok != object.end() && *ok == Json(true) && spec != object.end() && spec->is_object()) {
        if (m_model.installWorldTask(*spec, m_editor)) {
            if (changed)
                changed();
            // `dismiss` comes last, and no member is used after it returns.
            if (dismiss)
                dismiss();
            return;
        }
        // The spec arrived but the model did not install it, so the model's own status is shown.
        status = m_model.status();
    } else {
        status = errors(object, "The task could not be created.");
    }
    if (changed)
        changed();
}

std::vector<SpatialTaskAuthoringModel::Entity> SpatialTaskAuthoringModel::markerChoices() const
{
    std::vector<Entity> list;
    if (catalog)
        for (const auto& entity : catalog->markers)
            if (entity.uuid != agent)
                list.push_back(entity);
    return list;
}

std::vector<SpatialTaskAuthoringModel::Entity> SpatialTaskAuthoringModel::forbiddenCandidates() const
{
    std::vector<Entity> list;
    if (catalog)
        for (const auto& entity : catalog->obstacles)
            if (entity.uuid != agent && entity.uuid != marker)
                list.push_back(entity);
    return list;
}

std::vector<SpatialTaskAuthoringModel::Entity> SpatialTaskAuthoringModel::shownCandidates() const
{
    std::vector<Entity> list;
    // Both sides are case-folded, so "cra" finds "Crate"; an empty filter shows every candidate.
    const std::string filter = localizedCaseFolded(obstacleFilter);
    for (const auto& entity : forbiddenCandidates())
        if (filter.empty() || localizedCaseFolded(entity.name).find(filter) != std::string::npos)
            list.push_back(entity);
    return list;
}

int SpatialTaskAuthoringModel::listHeight(size_t rows)
{
    // Zero rows still take the height of one, 24. Five rows give 120, and six would give 144 but
    // are capped at 142.
    return std::min(static_cast<int>(std::max<size_t>(rows, 1) * 24), 142);
}

std::string SpatialTaskAuthoringModel::errors(const Json& reply, const std::string& fallback)
{
    const auto list = reply.is_object() ? reply.find("errors") : reply.end();
    // A single entry that is not an object rejects the whole list in favour of the fallback.
    if (!reply.is_object() || list == reply.end() || !list->is_array() || list->empty()
        || !std::all_of(list->begin(), list->end(), [](const Json& e) { return e.is_object(); }))
        return fallback;
    std::string text;
    for (const Json& error : *list) {
        const auto entity = error.find("entity");
        std::string line = entity != error.end() && entity->is_string() ? entity->get<std::string>() : "World";
        line += " · ";
        // Reasons are joined by spaces: entity "Crate" with "too far" and "blocked" gives "Crate ·
        // too far blocked".
        const auto reasons = error.find("reasons");
        if (reasons != error.end() && reasons->is_array()
            && std::all_of(reasons->begin(), reasons->end(), [](const Json& r) { return r.is_string(); })) {
            std::string joined;
            for (const Json& reason : *reasons)
                joined += (joined.empty() ? "" : " ") + reason.get<std::string>();
            line += joined;
        }
        text += (text.empty() ? "" : "\n") + line;
    }
    return text;
}

std::map<std::string, int> SpatialTaskAuthoringModel::nameCounts(const std::vector<Entity>& list)
{
    std::map<std::string, int> counts;
    for (const auto& entity : list)
        ++counts[entity.name];
    return counts;
}

std::string SpatialTaskAuthoringModel::label(const Entity& entity, const std::map<std::string, int>& counts)
{
    const auto found = counts.find(entity.name);
    // A name absent from `counts` is treated as unique, so the counts should come from the same
    // list that is being labelled.
    if (found == counts.end() || found->second <= 1)
        return entity.name;
    const size_t size = entity.uuid.size();
    // Two entities named "Crate" are told apart by their UUID endings, as in "Crate · 9f31ab"; a
    // UUID of six characters or fewer is shown whole.
    return entity.name + " · " + (size > 6 ? entity.uuid.substr(size - 6) : entity.uuid);
}

} // namespace Solvarin
