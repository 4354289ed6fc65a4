#pragma once
// The argument parsers more than one demo command shares; a command's own flags are parsed in its file.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace SolvarinDemo {

/// One `--noise <frame>:<source>:<kind>:<loudness>` of `play` and `sense`.
struct SenseNoise {
    long frame = 0;
    std::string source;
    uint32_t kind = 0;
    float loudness = 0.0f;
};

/// The frame (or second) count of `simulate`, `walk`, `drive` and `ragdoll` (argument 4 of 5); nothing, after
/// printing `usage`, when the arguments do not fit.
std::optional<int> parseFrameCount(int argc, char** argv, const char* usage);

/// "<command> <project folder>": the folder, or nothing with `status` set after the usage (2) or the missing
/// project (1) on standard error.
std::optional<std::filesystem::path> projectFolderArgument(int argc, char** argv, const char* command, int& status);

/// The whole text as a float (`strtof`); false when anything is left over.
bool parseFloat(const char* text, float& out);

/// The whole text as a decimal integer (`strtol`) within [low, high]; false otherwise.
bool parseWhole(const std::string& text, long low, long high, long& out);

/// Only decimal digits, at most nine of them, within [low, high]; false otherwise.
bool parseDigits(const std::string& text, long low, long high, long& value);

/// Parses "<frame>:<source>:<kind>:<loudness>"; the source is everything between the first and the last
/// two colons. False for anything else.
bool parseSenseNoise(const std::string& text, SenseNoise& noise);

} // namespace SolvarinDemo
