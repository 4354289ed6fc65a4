#pragma once
// `SolvarinDemo play` with its runtime UI: the engine draws the game view every frame with the project's UI
// document over it, scripted clicks reach the screens, and the screens' changes are traced and dumped.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Solvarin {
class RenderSurfaceLayer;
class Element;
} // namespace Solvarin

/// The UI flags of `play`.
struct DemoPlayUIOptions {
    struct Click {
        long frame = 0;
        int x = 0, y = 0;
    };
    /// A picture (and, with the dump, the dump) taken after `frames` frames of a longer run.
    struct Shot {
        long frames = 0;
        std::string out;
    };
    bool ui = false;
    bool trace = false;
    bool dump = false;
    /// Nothing is drawn: each frame lays the UI out for the view's size, as drawing it would.
    bool layoutOnly = false;
    /// The frame counts after which the dump is printed, without a picture.
    std::vector<long> dumpsAt;
    std::string out;
    int width = 640, height = 360;
    bool sized = false;
    std::vector<Click> clicks;
    std::vector<Shot> shots;

    /// Takes `argv[i]` (and its value) when it is a UI flag: the words taken, 0 for another flag, -1 when the
    /// flag is malformed or repeated. Every UI flag turns the UI on.
    int take(int argc, char** argv, int i);
    /// Every click lies inside the view, every shot and dump comes before the last of the run's `frames`, and
    /// a run that draws nothing asks for no picture.
    bool valid(long frames) const;
};

/// Drives the UI side of one `play` run on the engine `play` started (not headless).
class DemoPlayUI {
public:
    explicit DemoPlayUI(DemoPlayUIOptions options);
    ~DemoPlayUI();
    DemoPlayUI(const DemoPlayUI&) = delete;
    DemoPlayUI& operator=(const DemoPlayUI&) = delete;

    /// Checks that the runtime UI runs on the project's document and gives the engine its game view; false
    /// after a message on standard error.
    bool start();
    /// Before the frame's update: this frame's clicks go down, the last frame's come up.
    void beforeUpdate(long frame);
    /// After the frame's update: draws the frame (or lays the UI out) and prints what the trace follows.
    void afterUpdate(long frame);
    /// After the frame's storage work: publishes the shots and prints the dumps due after `frame + 1` frames.
    void afterFrame(long frame);
    /// After the run: publishes the last frame and prints the dump; false when the picture or a shot could not
    /// be written.
    bool finish();

private:
    /// Writes the last presented frame to `path`; false after a message on standard error.
    bool publish(const std::string& path);
    void printDump();

    bool m_shotFailed = false;
    DemoPlayUIOptions m_options;
    std::shared_ptr<Solvarin::RenderSurfaceLayer> m_layer;
    int32_t m_screen = 0;
    struct Traced {
        Solvarin::Element* element;
        std::string text;
    };
    std::vector<Traced> m_traced;
};
