#pragma once

#include <memory>
#include <string_view>

namespace Solvarin {

class EditorState;

/// Shows the game's lines in the editor console while it lives: every line of the process log that begins
/// "[GameModule] " (a module's own lines and the host's reports of its faults, "Update callback threw",
/// "Module code crashed (SIGSEGV)") becomes a console line of its severity (info, warning, error), so the
/// status bar's badge counts them. The materials' warnings join them (a texture file that is missing:
/// `[Material] Material "Crate Wood": the albedo texture file is missing: <path>`), which nothing else in the
/// editor tells. They reach the console through the main queue, in the order logged. Made and destroyed on
/// the main thread; the editor state outlives it.
class ModuleLogConsole {
public:
    static constexpr std::string_view kPrefix = "[GameModule] ";
    static constexpr std::string_view kMaterialPrefix = "[Material] ";

    explicit ModuleLogConsole(EditorState& editor);
    /// No line reaches the editor once this returns.
    ~ModuleLogConsole();
    ModuleLogConsole(const ModuleLogConsole&) = delete;
    ModuleLogConsole& operator=(const ModuleLogConsole&) = delete;

private:
    class Sink;
    std::shared_ptr<Sink> m_sink;
};

} // namespace Solvarin
