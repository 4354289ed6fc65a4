#pragma once
// `SolvarinDemo sense`: plays a scene and prints what a creature perceives of a target and where its
// navigation steers it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Solvarin {
class Scene;
}

/// One `--noise <frame>:<source>:<kind>:<loudness>`.
struct SenseNoise {
    long frame = 0;
    std::string source;
    uint32_t kind = 0;
    float loudness = 0.0f;
};

struct SenseArguments {
    std::string project;
    std::string scene;
    std::string creature;
    std::string target;
    long frames = 0;
    std::vector<SenseNoise> noises;
    bool walk = false;
};

extern const char* const kSenseUsage;

/// Parses "<frame>:<source>:<kind>:<loudness>"; the source is everything between the first and the last
/// two colons. False for anything else.
bool parseSenseNoise(const std::string& text, SenseNoise& noise);

/// The arguments after `sense`; nothing after the usage on standard error.
std::optional<SenseArguments> parseSenseArguments(int argc, char** argv);
/// Runs the frames on the played scene: 0, or 2 after one line and the usage for a creature, target or noise
/// source the scene lacks.
int runSense(Solvarin::Scene& played, const SenseArguments& arguments);
