#pragma once

#include <chrono>

namespace Solvarin {

/// Seconds on the steady clock since its epoch: for intervals and time stamps, never for wall time.
inline double steadySeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

/// Milliseconds from `start` to now on the steady clock.
inline double millisecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

} // namespace Solvarin
