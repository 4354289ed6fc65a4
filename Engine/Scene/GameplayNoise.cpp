#include "Scene/GameplayNoise.h"

#include "Core/Time.h"

namespace Solvarin {

void GameplayNoiseBuffer::publish(uint32_t kind, const Math::Vector3& position, const std::string& source, float radius)
{
    if (!(radius > 0.0f) || source.empty())
        return;
    // The slot follows the sequence, not the rewound write position, so readers find noise k at
    // (k - 1) mod capacity even after a reset.
    ++publishCount;
    GameplayNoise& noise = records[(publishCount - 1) % kCapacity];
    noise = GameplayNoise {};
    noise.sequence = publishCount;
    noise.kind = kind;
    noise.position = position;
    noise.source = source;
    noise.radius = radius;
    noise.time = Time::s_Time;
    writePosition = static_cast<uint32_t>(publishCount % kCapacity);
}

} // namespace Solvarin
