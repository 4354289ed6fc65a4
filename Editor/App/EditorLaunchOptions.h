#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace Solvarin {

/// What the editor's command line asks of the window: a project to open and the test options.
struct EditorLaunchOptions {
    /// The value after the first "--project", made absolute against the working folder.
    std::optional<std::filesystem::path> project;
    /// `--screenshot FILE`: a PNG of the main window, then exit.
    std::optional<std::filesystem::path> screenshot;
    /// `--quit-after-frames N`: frames of the window's pump, counted while shown and idle.
    std::optional<long> quitAfterFrames;
    /// `--document NAME`: a document's raw value or "hub", opened once the project is open.
    std::optional<std::string> document;
    /// `--scene PATH`: a scene of the project (relative to its folder), loaded once the project is open.
    std::optional<std::string> scene;
    /// `--select NAME`: the first entity of that exact name becomes the selection once the scene is shown.
    std::optional<std::string> select;
    /// `--expand ID`, repeatable: inspector sections that start expanded.
    std::vector<std::string> expand;
    /// `--settings-page ID`: the project settings page shown when `--document settings` opens it.
    std::optional<std::string> settingsPage;
    /// `--animation-page clips|graph|skeleton`: the animation document's page (checked by the program).
    std::optional<std::string> animationPage;
    /// The Clips page selects the first clip of that name once the list arrives.
    std::optional<std::string> animationClip;

    /// The options of a whole argument list (the program path first); a message when they cannot be used.
    struct Parsed;
    static Parsed parse(const std::vector<std::string>& arguments, const std::filesystem::path& workingFolder);
};

struct EditorLaunchOptions::Parsed {
    EditorLaunchOptions options;
    /// Set when the command line is refused (exit status 2).
    std::optional<std::string> error;
};

} // namespace Solvarin
