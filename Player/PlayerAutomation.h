#pragma once

#include "Core/Result.h"
#include "Runtime/HostKeyCodes.h"

#include <optional>
#include <string>
#include <vector>

namespace Solvarin {

/// The play window's automation options beside the tool modes: `--headless`, `--frames <n>` (or
/// `--quit-after-frames <n>`), `--screenshot <file.png>` (or `--out <file.png>`), `--key <frame>:<key>`,
/// `--tap <frame>:<key>`, `--ui-trace` and `--frame-trace`.
struct PlayerAutomation {
    static constexpr const char* kUsage = "Usage: SolvarinPlayer [--project <folder or Project.sproj>] [--headless] "
                                          "[--frames <count>] [--screenshot <file.png>] [--quit-after-frames <count>] "
                                          "[--out <file.png>] [--key <frame>:<key>]... [--tap <frame>:<key>]... "
                                          "[--ui-trace] [--frame-trace]";

    /// Offscreen, no splash, no full screen, no pointer capture.
    bool headless = false;
    /// Quit after this many game frames in play.
    std::optional<int> frames;
    /// Where the newest frame is written on that exit.
    std::optional<std::string> screenshot;
    /// Keys pressed before a game frame's update and released before the next one's, or both before the one
    /// update (taps).
    std::vector<HostKeyCodes::ScriptedKey> keys;
    /// Print "frame <n> screen <name>" after each game frame whose update changed the runtime UI's screen.
    bool uiTrace = false;
    /// Print "frame <n>" after each game frame's update and render, so a driver can count frames, not seconds.
    bool frameTrace = false;

    /// The options (program path first); the failure is the usage, or one line naming a key that does not read
    /// or whose frame lies past the frame count.
    static Result<PlayerAutomation> parse(const std::vector<std::string>& arguments);
    /// SOLVARIN_RUNTIME_WINDOWED is set.
    static bool windowed();
};

} // namespace Solvarin
