#pragma once

#include "Gameplay/Creatures/ActorRulesHost.h"

#include <cstdint>
#include <string>

namespace Solvarin {

class Entity;

/// Which voice file a creature plays for a voice role, and how it is mixed, asked of a module's voice
/// rules service. Unbound it answers nothing and never calls the module. Scene execution thread only.
class VoiceRulesClient {
public:
    /// Binds to the service `identifier` (version 1) for the entity, or confirms the binding; false
    /// (unbound) for a null entity, an empty identifier or no usable table.
    bool bind(Entity* entity, const std::string& identifier);
    bool bound() const { return m_binding.table != nullptr; }
    const std::string& identifier() const { return m_binding.identifier; }

    /// Number of voice files for the request: accepted only from 1 to 128.
    bool count(const SVActorVoiceRequest& request, uint32_t& count);
    /// The relative voice file of a choice; empty when refused, absolute, with a ".." element or not
    /// terminated where the answered length says.
    std::string file(const SVActorVoiceRequest& request, uint32_t index);
    /// The module's pick; the index must not be negative (the caller checks it against the count).
    bool choose(const SVActorVoiceRequest& request, uint64_t previousChoice, int32_t roleHistory,
        uint64_t roleCounter, SVActorVoiceChoice& out);
    /// The mix of a file `file` answered; the caller applies its own ranges.
    bool mix(const SVActorVoiceRequest& request, const std::string& file, float pitchJitter, SVActorVoiceMix& out);

    /// Capacity of the voice file buffer, terminator included.
    static constexpr uint64_t FileCapacity = 4097;

private:
    ActorRules::Binding m_binding;
};

} // namespace Solvarin
