#include "Gameplay/QuestSystem.h"

#include "Core/FileBytes.h"
#include "Core/Log.h"
#include "Scene/SceneManager.h"

#include <cstdint>
#include <cstdio>
#include <iterator>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

using nlohmann::json;

namespace Solvarin {
namespace {

// Larger definition files are refused rather than read into memory whole.
constexpr std::uintmax_t kMaxDefinitionsBytes = 64u * 1024u * 1024u;

// The file on disk, or, when it cannot be opened, its entry in the content pak.
std::string readWholeFile(const std::string& path)
{
    std::vector<uint8_t> bytes;
    if (!ReadFileBytes(path, bytes, kMaxDefinitionsBytes))
        return {};
    return std::string(bytes.begin(), bytes.end());
}

// A present key of the wrong type is a failure of the whole file.
std::string stringOr(const json& object, const char* key, const std::string& fallback)
{
    const auto it = object.find(key);
    return it == object.end() ? fallback : it->get<std::string>();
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

void QuestSystem::reset()
{
    m_quests.clear();
    resetRuntime();
    ++m_revision;
}

void QuestSystem::resetRuntime()
{
    m_facts.clear();
    m_currentMapLocation.clear();
    m_runtime.assign(m_quests.size(), QuestRuntime {});
    for (size_t i = 0; i < m_quests.size(); ++i)
        m_runtime[i].objectives.assign(m_quests[i].objectives.size(), ObjectiveRuntime {});
}

std::string QuestSystem::serializeState() const
{
    json facts = json::object();
    for (const auto& [key, count] : m_facts)
        facts[key] = count;
    json quests = json::array();
    for (size_t i = 0; i < m_quests.size(); ++i) {
        json objectives = json::array();
        const QuestRuntime* runtime = i < m_runtime.size() ? &m_runtime[i] : nullptr;
        if (runtime) {
            for (const auto& objective : runtime->objectives)
                objectives.push_back({{"completed", objective.completed}, {"progress", objective.progress}});
        }
        const QuestStatus status = runtime ? runtime->status : QuestStatus::Locked;
        const char* name = status == QuestStatus::Completed ? "completed"
            : status == QuestStatus::Active                 ? "active"
                                                            : "locked";
        quests.push_back({{"id", m_quests[i].id}, {"objectives", std::move(objectives)}, {"status", name}});
    }
    json state = {{"version", 1}, {"facts", std::move(facts)}, {"currentMapLocation", m_currentMapLocation},
        {"quests", std::move(quests)}};
    // Ids that are not UTF-8 are written with replacement characters rather than failing the save.
    return state.dump(-1, ' ', false, json::error_handler_t::replace);
}

bool QuestSystem::loadDefinitions(const std::string& path)
{
    reset();
    const std::string text = readWholeFile(path);
    if (text.empty())
        return false;

    const json document = json::parse(text, nullptr, false);
    const auto invalid = [&] {
        Log::error("Quest", "Invalid quest definition file: " + path);
        return false;
    };
    if (!document.is_object() || !document.contains("quests") || !document["quests"].is_array())
        return invalid();

    std::vector<QuestDefinition> quests;
    try {
        std::unordered_set<std::string> ids;
        for (const auto& element : document["quests"]) {
            if (!element.is_object())
                continue;
            QuestDefinition quest;
            quest.id = stringOr(element, "id", "");
            quest.title = stringOr(element, "title", quest.id);
            if (quest.id.empty() || ids.count(quest.id))
                continue;
            const auto objectives = element.find("objectives");
            if (objectives != element.end() && objectives->is_array()) {
                for (const auto& item : *objectives) {
                    if (!item.is_object())
                        continue;
                    ObjectiveDefinition objective;
                    objective.id = stringOr(item, "id", "");
                    objective.title = stringOr(item, "title", objective.id);
                    objective.event = stringOr(item, "event", "");
                    if (!objective.id.empty() && !objective.event.empty())
                        quest.objectives.push_back(std::move(objective));
                }
            }
            if (quest.objectives.empty())
                continue;
            ids.insert(quest.id);
            quests.push_back(std::move(quest));
        }
    } catch (const json::exception&) {
        return invalid();
    }

    m_quests = std::move(quests);
    resetRuntime();
    ++m_revision;
    Log::info("Quest", "Loaded " + std::to_string(m_quests.size()) + " quest(s) from " + path);
    return !m_quests.empty();
}

void QuestSystem::restartRuntime()
{
    resetRuntime();
    ++m_revision;
}

} // namespace Solvarin
