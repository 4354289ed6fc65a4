#pragma once

#include <stdexcept>
#include <string>

namespace Solvarin::Baker {

/// Pi as a float, for the light, surface and contract math (the baker builds without the engine's headers).
inline constexpr float kPi = 3.14159265358979323846f;

/// Every failure of a bake step reaches the baker's caller as a std::runtime_error with this message.
[[noreturn]] inline void fail(const std::string& message)
{
    throw std::runtime_error(message);
}

} // namespace Solvarin::Baker
