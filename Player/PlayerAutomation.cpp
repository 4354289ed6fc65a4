#include "Player/PlayerAutomation.h"

#include "Core/EnvironmentSwitches.h"

#include <charconv>

namespace Solvarin {

std::optional<PlayerAutomation> PlayerAutomation::parse(const std::vector<std::string>& arguments)
{
    PlayerAutomation automation;
    for (size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--headless") {
            automation.headless = true;
        } else if (argument == "--project") {
            ++i;
        } else if (argument == "--frames") {
            if (i + 1 >= arguments.size())
                return std::nullopt;
            const std::string& text = arguments[++i];
            int count = 0;
            const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
            if (error != std::errc() || end != text.data() + text.size() || count <= 0)
                return std::nullopt;
            automation.frames = count;
        } else if (argument == "--screenshot") {
            if (i + 1 >= arguments.size() || arguments[i + 1].empty())
                return std::nullopt;
            automation.screenshot = arguments[++i];
        }
    }
    return automation;
}

bool PlayerAutomation::windowed()
{
    return EnvironmentSwitches::get(&EnvironmentSwitches::runtimeWindowed).has_value();
}

} // namespace Solvarin
