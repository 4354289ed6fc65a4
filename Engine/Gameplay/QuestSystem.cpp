#include "Gameplay/QuestSystem.h"

#include "Assets/PakArchive.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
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
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::vector<uint8_t> bytes;
        if (!PakArchive::readFile(path, bytes) || bytes.size() > kMaxDefinitionsBytes)
            return {};
        return std::string(bytes.begin(), bytes.end());
    }
    in.seekg(0, std::ios::end);
    const auto size = in.tellg();
    if (size <= 0 || static_cast<std::uintmax_t>(size) > kMaxDefinitionsBytes)
        return {};
    in.seekg(0, std::ios::beg);
    std::string text(static_cast<size_t>(size), '\0');
    if (!in.read(text.data(), size))
        return {};
    return text;
}

// A present key of the wrong type is a failure of the whole file.
std::string stringOr(const json& object, const char* key, const std::string& fallback)
{
    const auto it = object.find(key);
    return it == object.end() ? fallback : it->get<std::string>();
}

} // namespace

QuestSystem& QuestSystem::getInstance()
{
    static QuestSystem instance;
    return instance;
}

void QuestSystem::reset()
{
    m_quests.clear();
    ++m_revision;
}

bool QuestSystem::loadDefinitions(const std::string& path)
{
    reset();
    const std::string text = readWholeFile(path);
    if (text.empty())
        return false;

    const json document = json::parse(text, nullptr, false);
    const auto invalid = [&] {
        std::fprintf(stderr, "[Quest] Invalid quest definition file: %s\n", path.c_str());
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
    ++m_revision;
    std::printf("[Quest] Loaded %zu quest(s) from %s\n", m_quests.size(), path.c_str());
    return !m_quests.empty();
}

void QuestSystem::restartRuntime()
{
    // Progress is not kept apart from the definitions yet; readers still learn
    // that the running game started over.
    ++m_revision;
}

} // namespace Solvarin
