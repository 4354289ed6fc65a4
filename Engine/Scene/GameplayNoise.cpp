#include "Scene/GameplayNoise.h"

#include "Core/Time.h"

namespace Solvarin {

void GameplayNoiseBuffer::publish(uint32_t kind, const Math::Vector3& position, const std::string& source, float radius)
{
    if (!(radius > 0.0f) || source.empty())
        return;
    GameplayNoise& noise = records[writePosition];
    noise = GameplayNoise {};
    noise.sequence = ++publishCount;
    noise.kind = kind;
    noise.position = position;
    noise.source = source;
    noise.radius = radius;
    noise.time = Time::s_Time;
    writePosition = static_cast<uint32_t>((writePosition + 1) % kCapacity);
}

} // namespace Solvarin
