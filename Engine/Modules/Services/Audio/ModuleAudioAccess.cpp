/*
 * Turns the raw path text a module passes in into something the audio services can play, either a
 * permitted studio event or an existing project sound. Each function works on a local string and
 * moves it to the output as its last step, after the final test has passed.
 */
#include "Modules/Services/Audio/ModuleAudioAccess.h"

#include "Assets/PakArchive.h"
#include "Modules/Host/ModuleAudioBanks.h"
#include "Modules/Host/ModuleSlot.h"
#include "Modules/Services/Audio/ModuleAudioBankServices.h"

#include <filesystem>
#include <string_view>

namespace Solvarin {

namespace {

constexpr size_t kLongestSoundPath = 4096;

} // namespace

bool Modules::Audio::studioEvent(uint64_t owner, const char* event, std::string& out)
{
    std::string_view text;
    if (!Modules::Host::boundedText(event, kLongestSoundPath, text) || text.substr(0, 7) != "event:/")
        return false;
    std::string path(text);
    if (!ModuleAudioBanks::allows(owner, path))
        return false;
    out = std::move(path);
    return true;
}

bool Modules::Audio::projectSoundFile(uint64_t owner, const char* path, std::string& out)
{
    std::string_view text;
    std::string resolved;
    if (!Modules::Host::boundedText(path, kLongestSoundPath, text)
        || !ModuleHost::resolveAssetPath(owner, std::string(text), resolved))
        return false;
    std::error_code error;
    // The error_code overload keeps a filesystem error from throwing; the path then counts only if
    // the pak holds it.
    if (!std::filesystem::is_regular_file(resolved, error) && !PakArchive::contains(resolved))
        return false;
    out = std::move(resolved);
    return true;
}

} // namespace Solvarin
