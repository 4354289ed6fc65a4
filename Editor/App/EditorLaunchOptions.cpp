/*
 * Turns the editor's argument list into options, or into a message for the first option that
 * cannot be used. One search settles the project before the main loop, which then walks the
 * arguments once from left to right. Arguments the loop does not know are passed over without an
 * error.
 */
#include "App/EditorLaunchOptions.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace Solvarin {

// On an error the options read up to that point stay filled in, so a caller has to test error
// before using them.
EditorLaunchOptions::Parsed EditorLaunchOptions::parse(
    const std::vector<std::string>& arguments, const std::filesystem::path& workingFolder)
{
    Parsed parsed;
    // The first "--project" wins, wherever it stands; its value is taken whatever it looks like.
    const auto project = std::find(arguments.begin(), arguments.end(), "--project");
    // A "--project" that ends the list leaves the project unset and is not an error.
    if (project != arguments.end() && project + 1 != arguments.end()) {
        const std::filesystem::path path(*(project + 1));
        // Purely textual, the disk is not consulted: "../game" against /home/work gives
        // /home/game.
        parsed.options.project = (path.is_absolute() ? path : workingFolder / path).lexically_normal();
    }
    // Null only at the end of the list. The value may look like an option: "--screenshot --scene"
    // names a file "--scene".
    auto valueAfter = [&](size_t i) -> const std::string* { return i + 1 < arguments.size() ? &arguments[i + 1] : nullptr; };
    for (size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--screenshot") {
            const std::string* value = valueAfter(i);
            if (!value) {
                parsed.error = "--screenshot needs a file";
                return parsed;
            }
            parsed.options.screenshot = std::filesystem::path(*value);
            ++i;
        } else if (argument == "--quit-after-frames") {
            const std::string* value = valueAfter(i);
            char* end = nullptr;
            // strtol sets errno on overflow but does not clear it on success, so an old ERANGE
            // would refuse a good number.
            errno = 0;
            const long count = value && !value->empty() ? std::strtol(value->c_str(), &end, 10) : -1;
            // The missing and empty cases come first because end is still null then. "12abc" stops
            // at "a" and is refused, as is "-3"; "0" passes.
            if (!value || value->empty() || *end != '\0' || errno == ERANGE || count < 0) {
                parsed.error = "--quit-after-frames needs a whole number of frames, got \"" + (value ? *value : "") + "\"";
                return parsed;
            }
            parsed.options.quitAfterFrames = count;
            ++i;
        } else if (argument == "--document") {
            const std::string* value = valueAfter(i);
            if (!value) {
                parsed.error = "--document needs a document name";
                return parsed;
            }
            parsed.options.document = *value;
            ++i;
        } else if (argument == "--scene" || argument == "--select" || argument == "--expand") {
            const std::string* value = valueAfter(i);
            if (!value) {
                parsed.error = argument + (argument == "--scene" ? " needs a scene path"
                        : argument == "--select"                ? " needs an entity name"
                                                                : " needs a section id");
                return parsed;
            }
            // A repeated scene or select replaces the earlier one, while expand collects its
            // values in order.
            if (argument == "--scene")
                parsed.options.scene = *value;
            else if (argument == "--select")
                parsed.options.select = *value;
            else
                parsed.options.expand.push_back(*value);
            ++i;
        } else if (argument == "--settings-page") {
            const std::string* value = valueAfter(i);
            if (!value) {
                parsed.error = "--settings-page needs a page id";
                return parsed;
            }
            // Stored unchecked; an unknown id is reported later by the program.
            parsed.options.settingsPage = *value;
            ++i;
        } else if (argument == "--animation-page") {
            const std::string* value = valueAfter(i);
            if (!value) {
                parsed.error = "--animation-page needs a page name";
                return parsed;
            }
            parsed.options.animationPage = *value;
            ++i;
        } else if (argument == "--animation-clip") {
            const std::string* value = valueAfter(i);
            if (!value) {
                parsed.error = "--animation-clip needs a clip name";
                return parsed;
            }
            parsed.options.animationClip = *value;
            ++i;
        } else if (argument == "--project") {
            // The search above already took the first value; this skip keeps a project folder from
            // being read as an option.
            ++i;
        }
    }
    return parsed;
}

} // namespace Solvarin
