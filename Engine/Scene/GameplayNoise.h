#pragma once

#include "Core/Math/Vector3.h"

#include <array>
#include <cstdint>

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
};

/// Ring of the most recent noises of one scene, owned by the scene.
struct GameplayNoiseBuffer {
    static constexpr size_t kCapacity = 96;
    std::array<GameplayNoise, kCapacity> records {};
    uint32_t writePosition = 0;

    /// Empties every record and rewinds the write position.
    void reset()
    {
        records.fill(GameplayNoise {});
        writePosition = 0;
    }
};

} // namespace Solvarin
