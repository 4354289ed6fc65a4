#include "DemoArguments.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace SolvarinDemo {

std::optional<int> parseFrameCount(int argc, char** argv, const char* usage)
{
    char* end = nullptr;
    const long frames = argc == 5 ? std::strtol(argv[4], &end, 10) : 0;
    if (argc != 5 || !end || *end != '\0' || frames <= 0 || frames > 1000000) {
        std::fputs(usage, stderr);
        return std::nullopt;
    }
    return int(frames);
}

std::optional<std::filesystem::path> projectFolderArgument(int argc, char** argv, const char* command, int& status)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: SolvarinDemo %s <project folder>\n", command);
        status = 2;
        return std::nullopt;
    }
    const std::filesystem::path project = argv[2];
    if (!std::filesystem::is_regular_file(project / "Project.sproj")) {
        std::fprintf(stderr, "SolvarinDemo: no project at %s\n", project.c_str());
        status = 1;
        return std::nullopt;
    }
    return project;
}

bool parseFloat(const char* text, float& out)
{
    char* end = nullptr;
    out = std::strtof(text, &end);
    return end && end != text && *end == '\0';
}

bool parseWhole(const std::string& text, long low, long high, long& out)
{
    if (text.empty())
        return false;
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || value < low || value > high)
        return false;
    out = value;
    return true;
}

bool parseDigits(const std::string& text, long low, long high, long& value)
{
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    value = std::stol(text);
    return value >= low && value <= high;
}

bool parseSenseNoise(const std::string& text, SenseNoise& noise)
{
    const size_t first = text.find(':');
    const size_t last = text.rfind(':');
    const size_t middle = last == std::string::npos || last == 0 ? std::string::npos : text.rfind(':', last - 1);
    if (first == std::string::npos || middle == std::string::npos || middle <= first)
        return false;
    long kind = 0;
    noise.source = text.substr(first + 1, middle - first - 1);
    if (!parseWhole(text.substr(0, first), 0, 1000000, noise.frame) || noise.source.empty()
        || !parseWhole(text.substr(middle + 1, last - middle - 1), 0, 1000, kind))
        return false;
    noise.kind = static_cast<uint32_t>(kind);
    const std::string loudness = text.substr(last + 1);
    char* end = nullptr;
    noise.loudness = std::strtof(loudness.c_str(), &end);
    return !loudness.empty() && *end == '\0' && std::isfinite(noise.loudness);
}

} // namespace SolvarinDemo
