/*
 * Locates a game's runtime settings file and reads from it the texture tier to preload. The path
 * is built from environment variables and may be empty; the reader accepts that empty path and
 * reports no preload. A damaged file comes back as an outcome with a reason, so JSON errors do not
 * leave the reader as exceptions.
 */
#include "UI/RuntimeUISettingsFile.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

namespace Solvarin {

namespace fs = std::filesystem;

namespace {

// getenv returns null for an unset variable, which must not reach std::string. Unset and empty
// both become an empty string, so callers need one test.
std::string settingsVariable(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

// Explicit ranges keep the test independent of the locale.
bool settingsNameByte(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

} // namespace

fs::path runtimeSettingsPath(const std::string& projectName)
{
    // The XDG data home stands where the settings would sit under "Library/Application Support".
    fs::path base;
    if (const std::string data = settingsVariable("XDG_DATA_HOME"); !data.empty())
        base = data;
    else if (const std::string home = settingsVariable("HOME"); !home.empty())
        base = fs::path(home) / ".local" / "share";
    else
        return {};
    std::string game = projectName.empty() ? std::string("solvarin_game") : projectName;
    // Works byte by byte: "My Game!" becomes "My_Game_", and a two-byte UTF-8 letter becomes two
    // underscores. Slashes and dots go too, so the name stays one path component.
    std::replace_if(game.begin(), game.end(), [](char c) { return !settingsNameByte(c); }, '_');
    return base / "Solvarin Engine" / "RuntimeSettings" / (game + ".json");
}

TextureQualityPreload readTextureQualityPreload(const fs::path& path)
{
    using Outcome = TextureQualityPreload::Outcome;
    TextureQualityPreload result;
    std::error_code ec;
    // The error_code overload makes a failed lookup count as no file instead of throwing.
    if (path.empty() || !fs::is_regular_file(path, ec))
        return result;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        result.outcome = Outcome::Invalid;
        result.error = "cannot read " + path.string();
        return result;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    try {
        const nlohmann::json root = nlohmann::json::parse(text);
        if (!root.is_object())
            return result;
        const auto quality = root.find("quality");
        if (quality == root.end() || !quality->is_object())
            return result;
        int tier = 2;
        // Unsigned is tested first because is_number_integer also accepts unsigned values, and one
        // above the int64 range would change in that branch. Examples: 7 gives 3, -1 gives 0, 2.9
        // truncates to 2.
        if (const auto value = quality->find("textureQuality"); value != quality->end()) {
            // Clamped before it becomes an int, so no magnitude overflows it.
            if (value->is_number_unsigned())
                tier = static_cast<int>(std::min<uint64_t>(value->get<uint64_t>(), 3));
            else if (value->is_number_integer())
                tier = static_cast<int>(std::clamp<int64_t>(value->get<int64_t>(), 0, 3));
            else if (value->is_number_float())
                tier = static_cast<int>(std::clamp(value->get<double>(), 0.0, 3.0));
            else {
                // A boolean would convert; it is no number all the same.
                result.outcome = Outcome::Invalid;
                result.error = std::string("\"textureQuality\" must be a number, not ") + value->type_name();
                return result;
            }
        }
        result.outcome = Outcome::Tier;
        result.tier = std::clamp(tier, 0, 3);
    } catch (const nlohmann::json::exception& e) {
        result.outcome = Outcome::Invalid;
        result.error = e.what();
    }
    return result;
}

} // namespace Solvarin
