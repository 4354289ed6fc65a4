#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace Solvarin {

/// What the export sheet hands the workbench model to author a matched benchmark from the saved World:
/// the three chosen entities (UUID texts), the goal, the seeded start variation, the seeds, the policy
/// instruction as typed and the new benchmark folder. A plain value.
struct DadevudOzurumarkExportRequest {
    std::string agent;
    std::string obstacle;
    std::string camera;
    std::vector<double> goal;
    double radius = 0.5;
    double spawnJitter = 0.04;
    std::vector<uint64_t> seeds;
    std::string instruction;
    std::filesystem::path destination;

    bool operator==(const DadevudOzurumarkExportRequest&) const = default;
};

/// The rules by which the export sheet's texts become a request. Pure functions; any thread.
struct DadevudOzurumarkExportRules {
    static constexpr double kMinimumRadius = 0.01;
    static constexpr double kMaximumRadius = 1000;
    static constexpr double kMaximumJitter = 1;
    static constexpr int kMaximumSeeds = 8;
    static constexpr size_t kInstructionLimitBytes = 4096;

    /// The text as a C-locale floating-point number, after spaces (any Unicode space) and tabs are cut at
    /// both ends (line breaks are not); infinity and not-a-number are read too. None for anything else.
    static std::optional<double> number(const std::string& text);
    /// Three readable, finite coordinates; none otherwise.
    static std::optional<std::vector<double>> goal(const std::array<std::string, 3>& coordinates);
    /// 0.01 to 1000 inclusive.
    static std::optional<double> radius(const std::string& text);
    /// 0 to 1 inclusive.
    static std::optional<double> jitter(const std::string& text);
    /// `count` consecutive seeds from the decimal unsigned 64-bit first seed (an optional sign; a negative
    /// value refused); none when the last would pass 2^64 - 1 or the count is outside 1 to 8.
    static std::optional<std::vector<uint64_t>> seeds(const std::string& first, int count);
    /// Not blank after cutting white space and line breaks, and at most 4096 UTF-8 bytes as typed.
    static bool instructionFits(const std::string& instruction);
};

} // namespace Solvarin
