/*
 * Asks a module's voice service how many files a request has, which one to play and how to mix it.
 * bind must succeed first; each query then runs through ActorRules::invoke and writes to a local
 * variable, so caller outputs change only on success. File names get the strictest checks, since
 * they arrive as raw characters with a separate length.
 */
#include "Gameplay/Creatures/VoiceRulesClient.h"

#include <cstring>
#include <vector>

namespace Solvarin {
namespace {

const SVActorVoiceRulesService* voiceRules(const ActorRules::Binding& binding)
{
    return static_cast<const SVActorVoiceRulesService*>(binding.table);
}

// Relative, and no element is "..".
bool relativeVoicePath(const std::string& path)
{
    if (path.empty() || path.front() == '/')
        return false;
    size_t start = 0;
    // Walks the elements between slashes. In "a/../b" the second element spans 2 to 4 and is
    // refused, while "a/..b" passes because its element is longer. The bound keeps start within
    // the string, as compare throws beyond its end.
    while (start <= path.size()) {
        const size_t end = std::min(path.find('/', start), path.size());
        if (path.compare(start, end - start, "..") == 0 && end - start == 2)
            return false;
        start = end + 1;
    }
    return true;
}

} // namespace

bool VoiceRulesClient::bind(Entity* entity, const std::string& identifier)
{
    bool confirmed = false;
    return ActorRules::bindService(m_binding, entity, identifier, sizeof(SVActorVoiceRulesService), confirmed);
}

bool VoiceRulesClient::count(const SVActorVoiceRequest& request, uint32_t& count)
{
    uint32_t answer = 0;
    const auto* table = voiceRules(m_binding);
    if (!ActorRules::invoke(m_binding, false, [&] { return table->count(&request, &answer); }))
        return false;
    // Zero files counts as a refusal, so a successful count is at least 1.
    if (answer < 1 || answer > 128)
        return false;
    count = answer;
    return true;
}

std::string VoiceRulesClient::file(const SVActorVoiceRequest& request, uint32_t index)
{
    std::vector<char> buffer(FileCapacity, '\0');
    uint64_t length = 0;
    const auto* table = voiceRules(m_binding);
    if (!ActorRules::invoke(
            m_binding, false, [&] { return table->file(&request, index, buffer.data(), FileCapacity, &length); }))
        return {};
    // The length includes the terminator, so 1 would mean an empty name.
    if (length < 2 || length > FileCapacity)
        return {};
    // The text ends exactly where the length says.
    const size_t terminator = strnlen(buffer.data(), FileCapacity);
    // "a.ogg" must report 6 with its terminator at 5. An earlier null is refused, and so is a full
    // buffer without one, where strnlen gives 4097 and length - 1 is at most 4096.
    if (terminator != length - 1)
        return {};
    std::string path(buffer.data(), terminator);
    return relativeVoicePath(path) ? path : std::string();
}

bool VoiceRulesClient::choose(const SVActorVoiceRequest& request, uint64_t previousChoice, int32_t roleHistory,
    uint64_t roleCounter, SVActorVoiceChoice& out)
{
    SVActorVoiceChoice answer {};
    const auto* table = voiceRules(m_binding);
    if (!ActorRules::invoke(m_binding, false,
            [&] { return table->choose(&request, previousChoice, roleHistory, roleCounter, &answer); }))
        return false;
    if (answer.index < 0)
        return false;
    out = answer;
    return true;
}

bool VoiceRulesClient::mix(
    const SVActorVoiceRequest& request, const std::string& file, float pitchJitter, SVActorVoiceMix& out)
{
    SVActorVoiceMix answer {};
    const auto* table = voiceRules(m_binding);
    if (!ActorRules::invoke(m_binding, false, [&] { return table->mix(&request, file.c_str(), &answer, pitchJitter); }))
        return false;
    // No value is range-checked here.
    out = answer;
    return true;
}

} // namespace Solvarin
