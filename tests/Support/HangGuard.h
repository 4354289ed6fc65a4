#pragma once

#include <chrono>
#include <thread>

/// How long a test waits for an event before it reports a hang. It measures no speed: far past what any wait
/// takes on a machine with every core busy, yet a hang fails naming its wait instead of stalling the run.
inline constexpr std::chrono::seconds HangGuard {300};

/// Polls `condition` (state that no event announces) until it holds; false only when HangGuard passes first.
template<typename Condition> bool pollUntil(Condition&& condition)
{
    const auto hang = std::chrono::steady_clock::now() + HangGuard;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > hang)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}
