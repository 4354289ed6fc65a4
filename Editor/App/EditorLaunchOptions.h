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

/// When a scripted run (`--quit-after-frames`, `--screenshot`) ends, decided once per tick of the window's
/// pump from the time of a steady clock. Frames count while the editor is ready (the window shows, no long
/// operation runs, the inspector has answered); once they are counted it waits while a picture or a read is
/// pending. Both waits are bounded by the clock, not by ticks, which a busy machine stretches: `limitSeconds`
/// without a frame counted gives up, and `limitSeconds` of waiting once they are takes the picture of what
/// there is.
class ScriptedRunPump {
public:
    enum class Step {
        Wait, ///< tick again
        Finish, ///< take the picture (if asked) and quit
        GiveUp, ///< quit with status 1: the editor never became ready
    };

    ScriptedRunPump(long frames, double limitSeconds)
        : m_frames(frames)
        , m_limit(limitSeconds)
    {
    }

    Step tick(bool ready, bool pending, double now)
    {
        if (!m_progress)
            m_progress = now;
        if (m_counted < m_frames) {
            if (!ready)
                return now - *m_progress > m_limit ? Step::GiveUp : Step::Wait;
            ++m_counted;
            m_progress = now;
            if (m_counted < m_frames)
                return Step::Wait;
        }
        if (!m_settling)
            m_settling = now;
        return (pending || !ready) && now - *m_settling <= m_limit ? Step::Wait : Step::Finish;
    }

    /// Whether the frames were counted and the last wait ran out (the picture shows what there was).
    bool waitedOut(bool ready, bool pending) const { return m_counted >= m_frames && (pending || !ready); }

private:
    long m_frames;
    double m_limit;
    long m_counted = 0;
    std::optional<double> m_progress;
    std::optional<double> m_settling;
};

struct EditorLaunchOptions::Parsed {
    EditorLaunchOptions options;
    /// Set when the command line is refused (exit status 2).
    std::optional<std::string> error;
};

} // namespace Solvarin
