#pragma once

#include "Core/Math/Vector3.h"

#include <array>
#include <cstdint>
#include <string>

namespace Solvarin {

/// One noise event that creatures can hear (a shot, a footstep).
struct GameplayNoise {
    Math::Vector3 position {0.0f, 0.0f, 0.0f};
    float radius = 0.0f;
    float loudness = 0.0f;
    /// Module entity handle of the source; 0 when none.
    uint64_t sourceHandle = 0;
    /// Increases with every record written; 0 marks an empty record.
    uint64_t sequence = 0;
    /// 0 to 3, as the publisher gave it.
    uint32_t kind = 0;
    /// The 16-digit `UUID` text of the source entity.
    std::string source;
    /// `Time::s_Time` when it was published.
    float time = 0.0f;
};

/// Ring of the most recent noises of one scene, owned by the scene. Scene execution thread only.
struct GameplayNoiseBuffer {
    static constexpr size_t kCapacity = 96;
    std::array<GameplayNoise, kCapacity> records {};
    uint32_t writePosition = 0;
    /// Noises published so far; the last one's sequence number. Never rewinds, so sequence numbers
    /// stay rising across `reset`.
    uint64_t publishCount = 0;

    /// Empties every record and rewinds the write position.
    void reset()
    {
        records.fill(GameplayNoise {});
        writePosition = 0;
    }

    /// Appends one noise stamped with the clock's time, overwriting the oldest once the ring is full.
    /// Nothing for a radius not above 0 or an empty source.
    void publish(uint32_t kind, const Math::Vector3& position, const std::string& source, float radius);
};

} // namespace Solvarin
