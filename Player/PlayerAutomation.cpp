/*
 * Turns the command line into the play window's automation options in two passes. The first walks
 * the arguments and sets the key texts aside; the second reads those texts against the frame
 * count. The first bad value ends the parse with a failure, so a caller never receives half-read
 * options.
 */
#include "Player/PlayerAutomation.h"

#include "Core/EnvironmentSwitches.h"

#include <charconv>
#include <utility>

namespace Solvarin {

Result<PlayerAutomation> PlayerAutomation::parse(const std::vector<std::string>& arguments)
{
    using Failure = Result<PlayerAutomation>;
    PlayerAutomation automation;
    std::vector<std::pair<std::string, bool>> keys; // the text and whether it is a tap
    // Index 0 is the program path. An argument that matches no branch is passed over without an
    // error.
    for (size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--headless") {
            automation.headless = true;
        } else if (argument == "--ui-trace") {
            automation.uiTrace = true;
        } else if (argument == "--frame-trace") {
            automation.frameTrace = true;
        } else if (argument == "--project") {
            // Steps over the option's value, so `--project --headless` does not turn headless on.
            ++i;
        } else if (argument == "--frames" || argument == "--quit-after-frames") {
            if (i + 1 >= arguments.size())
                return Failure::failure(kUsage);
            const std::string& text = arguments[++i];
            int count = 0;
            const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
            // The whole text must be a positive number that fits an int: "12x" stops short of its
            // end, "0" fails the last test.
            if (error != std::errc() || end != text.data() + text.size() || count <= 0)
                return Failure::failure(kUsage);
            automation.frames = count;
        } else if (argument == "--screenshot" || argument == "--out") {
            if (i + 1 >= arguments.size() || arguments[i + 1].empty())
                return Failure::failure(kUsage);
            automation.screenshot = arguments[++i];
        } else if (argument == "--key" || argument == "--tap") {
            if (i + 1 >= arguments.size())
                return Failure::failure(kUsage);
            // `argument` still names the option after `++i`, because the reference was bound
            // before the step.
            keys.emplace_back(arguments[++i], argument == "--tap");
        }
    }
    // Keys are read once the frame count is known, wherever it stands on the line.
    std::optional<long> frameCount;
    if (automation.frames)
        frameCount = *automation.frames;
    for (const auto& [text, tap] : keys) {
        auto key = HostKeyCodes::parseScriptedKey(text, frameCount);
        if (!key)
            return Failure::failure(std::string("SolvarinPlayer: ") + key.error() + " (usage: "
                + (tap ? HostKeyCodes::kScriptedTapForm : HostKeyCodes::kScriptedKeyForm) + ")");
        key->tap = tap;
        automation.keys.push_back(*key);
    }
    return automation;
}

bool PlayerAutomation::windowed()
{
    return EnvironmentSwitches::get(&EnvironmentSwitches::runtimeWindowed).has_value();
}

} // namespace Solvarin
