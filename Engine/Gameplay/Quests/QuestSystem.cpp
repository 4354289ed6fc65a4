#include "Gameplay/Quests/QuestSystem.h"

#include "Core/Json/JsonDocument.h"
#include "Core/Files/ConfinedPath.h"
#include "Core/Files/FileBytes.h"
#include "Core/Log.h"
#include "Scene/SceneManager.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <queue>
#include <utility>

#include <nlohmann/json.hpp>

using nlohmann::json;

namespace Solvarin {
namespace {

// Larger definition files are refused rather than read into memory whole.
constexpr std::uintmax_t kMaxDefinitionsBytes = 64u * 1024u * 1024u;
constexpr int64_t kMaxCount = std::numeric_limits<int32_t>::max();

// The file on disk, or, when it cannot be opened, its entry in the content pak.
std::string readWholeFile(const std::string& path)
{
    std::vector<uint8_t> bytes;
    if (!ReadFileBytes(path, bytes, kMaxDefinitionsBytes))
        return {};
    return std::string(bytes.begin(), bytes.end());
}

// A present key of the wrong type makes the whole file invalid.
struct WrongType {};

const json* member(const json& object, const char* key)
{
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

std::string readString(const json& object, const char* key, const std::string& fallback)
{
    const json* value = member(object, key);
    if (!value)
        return fallback;
    if (!value->is_string())
        throw WrongType {};
    return value->get<std::string>();
}

bool readBool(const json& object, const char* key, bool fallback)
{
    const json* value = member(object, key);
    if (!value)
        return fallback;
    if (!value->is_boolean())
        throw WrongType {};
    return value->get<bool>();
}

// Fractions truncate toward zero; the result is at least 1.
int32_t readRequiredCount(const json& object)
{
    const json* value = member(object, "requiredCount");
    if (!value)
        return 1;
    if (!value->is_number())
        throw WrongType {};
    int64_t count = 1;
    if (value->is_number_unsigned())
        count = static_cast<int64_t>(std::min<uint64_t>(value->get<uint64_t>(), kMaxCount));
    else if (value->is_number_integer())
        count = value->get<int64_t>();
    else if (std::isfinite(value->get<double>()))
        count = static_cast<int64_t>(std::clamp(value->get<double>(), -1.0, double(kMaxCount)));
    return static_cast<int32_t>(std::clamp<int64_t>(count, 1, kMaxCount));
}

// Arrays of another type are ignored; non-string elements are skipped.
std::vector<std::string> readStrings(const json& object, const char* key)
{
    std::vector<std::string> out;
    const json* value = member(object, key);
    if (value && value->is_array()) {
        for (const auto& element : *value) {
            if (element.is_string())
                out.push_back(element.get<std::string>());
        }
    }
    return out;
}

bool readVec3(const json* value, float out[3])
{
    if (!value || !value->is_array() || value->size() != 3)
        return false;
    for (const auto& element : *value) {
        if (!element.is_number())
            return false;
    }
    for (size_t i = 0; i < 3; ++i)
        out[i] = (*value)[i].get<float>();
    return true;
}

std::vector<QuestFactCondition> readConditions(const json& object, const char* key)
{
    std::vector<QuestFactCondition> out;
    const json* value = member(object, key);
    if (!value || !value->is_array())
        return out;
    for (const auto& element : *value) {
        if (!element.is_object())
            continue;
        QuestFactCondition condition;
        condition.event = readString(element, "event", "");
        condition.target = readString(element, "target", "");
        condition.requiredCount = readRequiredCount(element);
        if (condition.event.empty())
            continue;
        condition.key = QuestSystem::factKey(condition.event, condition.target);
        out.push_back(std::move(condition));
    }
    return out;
}

QuestObjectiveDefinition::Variant readVariant(const json& element)
{
    QuestObjectiveDefinition::Variant variant;
    variant.event = readString(element, "event", "");
    variant.target = readString(element, "target", "");
    variant.title = readString(element, "title", "");
    variant.description = readString(element, "description", "");
    variant.requiredCount = readRequiredCount(element);
    variant.conditions = readConditions(element, "conditions");
    variant.mapLocations = readStrings(element, "mapLocations");
    variant.key = QuestSystem::factKey(variant.event, variant.target);
    return variant;
}

QuestObjectiveDefinition readObjective(const json& element)
{
    QuestObjectiveDefinition objective;
    objective.id = readString(element, "id", "");
    objective.title = readString(element, "title", objective.id);
    objective.description = readString(element, "description", "");
    objective.event = readString(element, "event", "");
    objective.target = readString(element, "target", "");
    objective.mapLocations = readStrings(element, "mapLocations");
    objective.requiredCount = readRequiredCount(element);
    objective.hidden = readBool(element, "hidden", false);
    objective.notifyOnComplete = readBool(element, "notifyOnComplete", false);
    const json* variants = member(element, "variants");
    if (variants && variants->is_array()) {
        for (const auto& item : *variants) {
            if (!item.is_object())
                continue;
            QuestObjectiveDefinition::Variant variant = readVariant(item);
            if (!variant.event.empty() || !variant.conditions.empty())
                objective.variants.push_back(std::move(variant));
        }
    }
    objective.key = QuestSystem::factKey(objective.event, objective.target);
    return objective;
}

QuestDefinition readQuestHead(const json& element)
{
    QuestDefinition quest;
    quest.id = readString(element, "id", "");
    quest.title = readString(element, "title", quest.id);
    quest.description = readString(element, "description", "");
    quest.autoStart = readBool(element, "autoStart", false);
    quest.notifyOnStart = readBool(element, "notifyOnStart", true);
    quest.notifyOnComplete = readBool(element, "notifyOnComplete", false);
    return quest;
}

void readQuestBody(const json& element, QuestDefinition& quest)
{
    quest.prerequisites = readStrings(element, "prerequisites");
    quest.startConditions = readConditions(element, "startConditions");
    const json* objectives = member(element, "objectives");
    if (!objectives)
        return;
    if (!objectives->is_array())
        throw WrongType {};
    for (const auto& item : *objectives) {
        if (!item.is_object())
            continue;
        QuestObjectiveDefinition objective = readObjective(item);
        if (!objective.id.empty() && !objective.event.empty())
            quest.objectives.push_back(std::move(objective));
    }
}

// Whole saved counts: the int32 range with negatives as 0; anything else is skipped.
bool readSavedCount(const json& value, int32_t& out)
{
    if (value.is_number_unsigned()) {
        out = static_cast<int32_t>(std::min<uint64_t>(value.get<uint64_t>(), kMaxCount));
        return true;
    }
    if (value.is_number_integer()) {
        out = static_cast<int32_t>(std::clamp<int64_t>(value.get<int64_t>(), 0, kMaxCount));
        return true;
    }
    return false;
}

const char* statusName(QuestStatus status)
{
    switch (status) {
    case QuestStatus::Completed: return "completed";
    case QuestStatus::Active: return "active";
    default: return "locked";
    }
}

// Every play session starts with fresh quest progress.
[[maybe_unused]] const bool s_playStartHookInstalled = [] {
    SceneManager::setPlayStartHook([] { QuestSystem::getInstance().restartRuntime(); });
    return true;
}();

} // namespace

QuestSystem& QuestSystem::getInstance()
{
    static QuestSystem instance;
    return instance;
}

std::string QuestSystem::factKey(const std::string& event, const std::string& target)
{
    std::string key;
    key.reserve(event.size() + 1 + target.size());
    key.append(event).push_back('\x1f');
    key.append(target);
    return key;
}

int32_t QuestSystem::count(const std::string& key) const
{
    const auto it = m_facts.find(key);
    return it == m_facts.end() ? 0 : it->second;
}

int32_t QuestSystem::factCount(const std::string& event, const std::string& target) const
{
    return count(factKey(event, target));
}

int32_t QuestSystem::factCount(const QuestObjectiveDefinition& objective) const
{
    return objective.key.empty() ? factCount(objective.event, objective.target) : count(objective.key);
}

bool QuestSystem::conditionMet(const QuestFactCondition& condition) const
{
    const int32_t have = condition.key.empty() ? factCount(condition.event, condition.target) : count(condition.key);
    return have >= condition.requiredCount;
}

bool QuestSystem::variantMatches(const QuestObjectiveDefinition::Variant& variant) const
{
    if (!variant.conditions.empty())
        return std::all_of(variant.conditions.begin(), variant.conditions.end(),
            [&](const QuestFactCondition& condition) { return conditionMet(condition); });
    if (variant.event.empty())
        return false;
    const int32_t have = variant.key.empty() ? factCount(variant.event, variant.target) : count(variant.key);
    return have >= variant.requiredCount;
}

void QuestSystem::addToFact(const std::string& key, int32_t amount)
{
    auto it = m_facts.find(key);
    if (it == m_facts.end())
        it = m_facts.emplace(key, 0).first;
    const int32_t value = std::max(it->second, 0);
    it->second = value + std::min(amount, std::numeric_limits<int32_t>::max() - value);
}

void QuestSystem::reset()
{
    m_quests.clear();
    m_mapLocations.clear();
    m_triggers.clear();
    m_runtime.clear();
    m_index.clear();
    m_dependantStart.clear();
    m_dependants.clear();
    m_facts.clear();
    m_notifications.clear();
    m_currentMapLocation.clear();
    m_unlockVisits = 0;
    ++m_revision;
}

void QuestSystem::resetRuntimes()
{
    m_runtime.assign(m_quests.size(), QuestRuntime {});
    for (size_t i = 0; i < m_quests.size(); ++i)
        m_runtime[i].objectives.assign(m_quests[i].objectives.size(), QuestObjectiveRuntime {});
}

void QuestSystem::restartRuntime()
{
    m_facts.clear();
    m_notifications.clear();
    m_currentMapLocation.clear();
    resetRuntimes();
    evaluateUnlocks(true);
    ++m_revision;
}

bool QuestSystem::loadDefinitions(const std::string& path)
{
    reset();
    const std::string text = readWholeFile(path);
    if (text.empty())
        return false;

    const json document = JsonDocument::parseOrDiscarded(text);
    const auto invalid = [&] {
        Log::error("Quest", "Invalid quest definition file: " + path);
        return false;
    };
    if (!document.is_object() || !document.contains("quests") || !document["quests"].is_array())
        return invalid();

    // Everything is read aside first, so a wrong-typed key leaves the system reset.
    std::vector<QuestMapLocationDefinition> locations;
    std::vector<QuestDiscoveryTrigger> triggers;
    std::vector<QuestDefinition> quests;
    std::unordered_map<std::string, size_t> index;
    try {
        if (const json* value = member(document, "mapLocations"); value && value->is_array()) {
            for (const auto& element : *value) {
                if (!element.is_object())
                    continue;
                QuestMapLocationDefinition location;
                location.id = readString(element, "id", "");
                if (!location.id.empty() && readVec3(member(element, "center"), location.center)
                    && readVec3(member(element, "halfExtents"), location.halfExtents))
                    locations.push_back(std::move(location));
            }
        }
        if (const json* value = member(document, "discoveryTriggers"); value && value->is_array()) {
            for (const auto& element : *value) {
                if (!element.is_object())
                    continue;
                QuestDiscoveryTrigger trigger;
                trigger.event = readString(element, "event", "location.discovered");
                trigger.target = readString(element, "target", "");
                if (const json* radius = member(element, "radius")) {
                    if (!radius->is_number())
                        throw WrongType {};
                    trigger.radius = radius->get<float>();
                }
                trigger.radius = std::max(trigger.radius, 0.1f);
                if (!trigger.event.empty() && !trigger.target.empty() && readVec3(member(element, "center"), trigger.center))
                    triggers.push_back(std::move(trigger));
            }
        }
        for (const auto& element : document["quests"]) {
            if (!element.is_object())
                continue;
            QuestDefinition quest = readQuestHead(element);
            if (quest.id.empty() || index.count(quest.id))
                continue;
            readQuestBody(element, quest);
            if (quest.objectives.empty())
                continue;
            index.emplace(quest.id, quests.size());
            quests.push_back(std::move(quest));
        }
    } catch (const WrongType&) {
        return invalid();
    } catch (const json::exception&) {
        return invalid();
    }

    for (QuestDefinition& quest : quests) {
        for (const std::string& id : quest.prerequisites) {
            const auto it = index.find(id);
            quest.prerequisiteIndices.push_back(it == index.end() ? npos : it->second);
        }
    }
    // Counted first, then filled: every quest's dependants in one array, in file order.
    std::vector<size_t> dependantStart(quests.size() + 1, 0);
    for (const QuestDefinition& quest : quests)
        for (const size_t prerequisite : quest.prerequisiteIndices)
            if (prerequisite != npos)
                ++dependantStart[prerequisite + 1];
    for (size_t i = 0; i < quests.size(); ++i)
        dependantStart[i + 1] += dependantStart[i];
    std::vector<size_t> dependants(dependantStart.back());
    std::vector<size_t> filled(dependantStart.begin(), dependantStart.end() - 1);
    for (size_t i = 0; i < quests.size(); ++i)
        for (const size_t prerequisite : quests[i].prerequisiteIndices)
            if (prerequisite != npos)
                dependants[filled[prerequisite]++] = i;
    m_dependantStart = std::move(dependantStart);
    m_dependants = std::move(dependants);
    m_quests = std::move(quests);
    m_mapLocations = std::move(locations);
    m_triggers = std::move(triggers);
    m_index = std::move(index);
    restartRuntime();
    Log::info("Quest", "Loaded " + std::to_string(m_quests.size()) + " quest(s) from " + path);
    return !m_quests.empty();
}

bool QuestSystem::loadProjectDefinitions(const std::string& projectRoot)
{
    static const std::string kName = "Quests.json";
    const std::string path = ResolveInsideFolder(projectRoot, kName);
    if (!path.empty())
        return loadDefinitions(path);
    reset();
    const std::string named = (std::filesystem::path(projectRoot) / kName).string();
    Log::error("Quest", named + " leads outside the project; not read");
    return false;
}

size_t QuestSystem::definitionIndex(const std::string& id) const
{
    const auto it = m_index.find(id);
    return it == m_index.end() ? npos : it->second;
}

const QuestRuntime* QuestSystem::getRuntime(const std::string& id) const
{
    const size_t index = definitionIndex(id);
    return index < m_runtime.size() ? &m_runtime[index] : nullptr;
}

void QuestSystem::emit(const std::string& event, const std::string& target, int32_t amount)
{
    if (amount < 1 || event.empty())
        return;
    std::string key = factKey(event, target);
    addToFact(key, amount);
    if (!target.empty()) {
        key.resize(event.size() + 1);
        addToFact(key, amount);
    }
    if (event == "item.acquired" && !target.empty() && !m_currentMapLocation.empty())
        addToFact(factKey("item.acquired_at", target + '@' + m_currentMapLocation), amount);
    for (size_t i = 0; i < m_runtime.size(); ++i) {
        if (m_runtime[i].status == QuestStatus::Active)
            refreshQuest(i, true);
    }
    evaluateUnlocks(true);
    ++m_revision;
}

bool QuestSystem::refreshQuest(size_t index, bool notify)
{
    if (index >= m_quests.size() || index >= m_runtime.size() || m_runtime[index].status != QuestStatus::Active)
        return false;
    const QuestDefinition& quest = m_quests[index];
    QuestRuntime& runtime = m_runtime[index];
    runtime.objectives.resize(quest.objectives.size());
    bool changed = false;
    bool allComplete = true;
    for (size_t j = 0; j < quest.objectives.size(); ++j) {
        const QuestObjectiveDefinition& objective = quest.objectives[j];
        QuestObjectiveRuntime& state = runtime.objectives[j];
        const int32_t have = factCount(objective);
        const int32_t progress = std::min(have, objective.requiredCount);
        const bool completed = have >= objective.requiredCount;
        if (progress != state.progress || completed != state.completed) {
            const bool justCompleted = completed && !state.completed;
            state.progress = progress;
            state.completed = completed;
            changed = true;
            if (justCompleted && notify && objective.notifyOnComplete)
                pushNotification({QuestNotification::ObjectiveComplete, quest.id, "OBJECTIVE COMPLETE", objective.title});
        }
        allComplete = allComplete && state.completed;
    }
    if (!allComplete)
        return changed;
    runtime.status = QuestStatus::Completed;
    if (notify && quest.notifyOnComplete)
        pushNotification({QuestNotification::QuestComplete, quest.id, "QUEST COMPLETE", quest.title});
    Log::info("Quest", "Completed: " + quest.id);
    return true;
}

bool QuestSystem::prerequisitesComplete(const QuestDefinition& definition) const
{
    const auto completed = [&](size_t index) {
        return index < m_runtime.size() && m_runtime[index].status == QuestStatus::Completed;
    };
    // Loaded definitions know their prerequisites' positions; others are looked up by id.
    if (definition.prerequisiteIndices.size() == definition.prerequisites.size())
        return std::all_of(definition.prerequisiteIndices.begin(), definition.prerequisiteIndices.end(), completed);
    return std::all_of(definition.prerequisites.begin(), definition.prerequisites.end(),
        [&](const std::string& id) { return completed(definitionIndex(id)); });
}

void QuestSystem::evaluateUnlocks(bool notify)
{
    const size_t count = std::min(m_quests.size(), m_runtime.size());
    // True when the quest at `i` started and completed at once, which is all that can let another start.
    const auto visit = [&](size_t i) {
        if (m_runtime[i].status != QuestStatus::Locked)
            return false;
        ++m_unlockVisits;
        const QuestDefinition& quest = m_quests[i];
        const bool started = std::any_of(quest.startConditions.begin(), quest.startConditions.end(),
            [&](const QuestFactCondition& condition) { return conditionMet(condition); });
        if (!prerequisitesComplete(quest) || !(started || quest.autoStart))
            return false;
        activateQuest(i, notify);
        return m_runtime[i].status == QuestStatus::Completed;
    };

    // Whole passes in file order, of which only the dependants of a quest completed since its last visit
    // can start anything: one after that quest is visited later in the same pass, one before it (or the
    // quest itself) in the next. `queued[i]` is the pass quest i is queued for.
    std::vector<size_t> nextPass;
    std::priority_queue<size_t, std::vector<size_t>, std::greater<size_t>> thisPass;
    std::vector<uint32_t> queued;
    uint32_t pass = 1;
    const auto queueDependants = [&](size_t completed) {
        if (queued.empty())
            queued.assign(count, 0);
        for (size_t k = m_dependantStart[completed]; k < m_dependantStart[completed + 1]; ++k) {
            const size_t dependant = m_dependants[k];
            const uint32_t due = dependant > completed ? pass : pass + 1;
            // The first pass visits every quest after this one anyway.
            if (dependant >= count || (pass == 1 && due == 1) || queued[dependant] == due)
                continue;
            queued[dependant] = due;
            if (due == pass)
                thisPass.push(dependant);
            else
                nextPass.push_back(dependant);
        }
    };
    for (size_t i = 0; i < count; ++i)
        if (visit(i))
            queueDependants(i);
    while (!nextPass.empty()) {
        ++pass;
        for (const size_t i : nextPass)
            thisPass.push(i);
        nextPass.clear();
        while (!thisPass.empty()) {
            const size_t i = thisPass.top();
            thisPass.pop();
            if (visit(i))
                queueDependants(i);
        }
    }
}

bool QuestSystem::activateQuest(size_t index, bool notify)
{
    if (index >= m_quests.size() || index >= m_runtime.size() || m_runtime[index].status != QuestStatus::Locked)
        return false;
    const QuestDefinition& quest = m_quests[index];
    m_runtime[index].status = QuestStatus::Active;
    m_runtime[index].objectives.assign(quest.objectives.size(), QuestObjectiveRuntime {});
    if (notify && quest.notifyOnStart)
        pushNotification({QuestNotification::NewObjective, quest.id, "NEW OBJECTIVE", quest.title});
    Log::info("Quest", "Started: " + quest.id);
    refreshQuest(index, notify);
    ++m_revision;
    return true;
}

bool QuestSystem::startQuest(const std::string& id)
{
    const size_t index = definitionIndex(id);
    if (index >= m_quests.size() || !prerequisitesComplete(m_quests[index]))
        return false;
    return activateQuest(index, true);
}

QuestHUDState QuestSystem::getHUDState() const
{
    for (size_t i = 0; i < m_quests.size() && i < m_runtime.size(); ++i) {
        if (m_runtime[i].status != QuestStatus::Active)
            continue;
        const QuestDefinition& quest = m_quests[i];
        for (size_t j = 0; j < quest.objectives.size(); ++j) {
            const QuestObjectiveDefinition& objective = quest.objectives[j];
            const QuestObjectiveRuntime state
                = j < m_runtime[i].objectives.size() ? m_runtime[i].objectives[j] : QuestObjectiveRuntime {};
            if (state.completed || objective.hidden)
                continue;
            QuestHUDState hud {true, quest.id, quest.title, objective.id, objective.title, objective.description,
                state.progress, objective.requiredCount, objective.mapLocations};
            for (const auto& variant : objective.variants) {
                if (!variantMatches(variant))
                    continue;
                if (!variant.title.empty())
                    hud.objectiveTitle = variant.title;
                if (!variant.description.empty())
                    hud.objectiveDescription = variant.description;
                hud.mapLocations = variant.mapLocations;
            }
            return hud;
        }
    }
    return {};
}

void QuestSystem::updatePlayerPosition(float x, float y, float z)
{
    const float point[3] = {x, y, z};
    std::string location;
    for (const auto& box : m_mapLocations) {
        bool inside = true;
        for (int axis = 0; axis < 3; ++axis)
            inside = inside && std::fabs(point[axis] - box.center[axis]) <= box.halfExtents[axis];
        if (inside) {
            location = box.id;
            break;
        }
    }
    if (location != m_currentMapLocation) {
        m_currentMapLocation = location;
        if (!location.empty())
            emit("location.entered", location, 1);
        else
            ++m_revision;
    }
    for (const QuestDiscoveryTrigger& trigger : m_triggers) {
        if (factCount(trigger.event, trigger.target) > 0)
            continue;
        float distance = 0;
        for (int axis = 0; axis < 3; ++axis)
            distance += (point[axis] - trigger.center[axis]) * (point[axis] - trigger.center[axis]);
        if (distance <= trigger.radius * trigger.radius)
            emit(trigger.event, trigger.target, 1);
    }
}

void QuestSystem::pushNotification(QuestNotification notification)
{
    if (m_notifications.size() >= kMaxNotifications)
        m_notifications.pop_front();
    m_notifications.push_back(std::move(notification));
}

bool QuestSystem::consumeNotification(QuestNotification& out)
{
    if (m_notifications.empty())
        return false;
    out = std::move(m_notifications.front());
    m_notifications.pop_front();
    return true;
}

std::string QuestSystem::serializeState() const
{
    // json objects keep their members in byte order, fact names included.
    json facts = json::object();
    for (const auto& [key, value] : m_facts)
        facts[key] = value;
    json quests = json::array();
    for (size_t i = 0; i < m_quests.size(); ++i) {
        json objectives = json::array();
        const QuestRuntime* runtime = i < m_runtime.size() ? &m_runtime[i] : nullptr;
        if (runtime) {
            for (const auto& objective : runtime->objectives)
                objectives.push_back({{"completed", objective.completed}, {"progress", objective.progress}});
        }
        quests.push_back({{"id", m_quests[i].id}, {"objectives", std::move(objectives)},
            {"status", statusName(runtime ? runtime->status : QuestStatus::Locked)}});
    }
    json state = {{"version", 1}, {"facts", std::move(facts)}, {"currentMapLocation", m_currentMapLocation},
        {"quests", std::move(quests)}};
    // Ids that are not UTF-8 are written with replacement characters rather than failing the save.
    return state.dump(-1, ' ', false, json::error_handler_t::replace);
}

bool QuestSystem::restoreState(const std::string& text)
{
    const json document = JsonDocument::parseOrDiscarded(text);
    if (!document.is_object())
        return false;

    // The new state is built aside and swapped in whole; a mistyped member is skipped like a missing one.
    FactTable facts;
    if (const json* value = member(document, "facts"); value && value->is_object()) {
        for (const auto& [name, saved] : value->items()) {
            int32_t stored = 0;
            if (readSavedCount(saved, stored))
                facts[name] = stored;
        }
    }
    std::string location;
    if (const json* value = member(document, "currentMapLocation"); value && value->is_string())
        location = value->get<std::string>();

    std::vector<QuestRuntime> runtimes(m_quests.size());
    for (size_t i = 0; i < m_quests.size(); ++i)
        runtimes[i].objectives.assign(m_quests[i].objectives.size(), QuestObjectiveRuntime {});
    if (const json* value = member(document, "quests"); value && value->is_array()) {
        for (const auto& entry : *value) {
            if (!entry.is_object())
                continue;
            const json* id = member(entry, "id");
            const size_t index = id && id->is_string() ? definitionIndex(id->get<std::string>()) : npos;
            if (index >= runtimes.size())
                continue;
            QuestRuntime& runtime = runtimes[index];
            const json* status = member(entry, "status");
            const std::string name = status && status->is_string() ? status->get<std::string>() : "";
            runtime.status = name == "active" ? QuestStatus::Active
                : name == "completed"         ? QuestStatus::Completed
                                              : QuestStatus::Locked;
            const json* objectives = member(entry, "objectives");
            if (!objectives || !objectives->is_array())
                continue;
            for (size_t j = 0; j < objectives->size() && j < runtime.objectives.size(); ++j) {
                const json& saved = (*objectives)[j];
                if (!saved.is_object())
                    continue;
                if (const json* progress = member(saved, "progress"))
                    readSavedCount(*progress, runtime.objectives[j].progress);
                if (const json* completed = member(saved, "completed"); completed && completed->is_boolean())
                    runtime.objectives[j].completed = completed->get<bool>();
            }
        }
    }

    m_facts = std::move(facts);
    m_currentMapLocation = std::move(location);
    m_runtime = std::move(runtimes);
    m_notifications.clear();
    evaluateUnlocks(false);
    ++m_revision;
    return true;
}

} // namespace Solvarin
