#pragma once

#include <optional>
#include <string>
#include <vector>

namespace Solvarin {

/// The play window's automation options beside the tool modes: `--headless`, `--frames <n>` and
/// `--screenshot <file.png>`.
struct PlayerAutomation {
    static constexpr const char* kUsage = "Usage: SolvarinPlayer [--project <folder or Project.sproj>] [--headless] "
                                          "[--frames <count>] [--screenshot <file.png>]";

    /// Offscreen, no splash, no full screen, no pointer capture.
    bool headless = false;
    /// Quit after this many game frames in play.
    std::optional<int> frames;
    /// Where the newest frame is written on that exit.
    std::optional<std::string> screenshot;

    /// Nothing when `--frames` lacks a positive count or `--screenshot` a path (program path first).
    static std::optional<PlayerAutomation> parse(const std::vector<std::string>& arguments);
    /// SOLVARIN_RUNTIME_WINDOWED is set.
    static bool windowed();
};

} // namespace Solvarin
