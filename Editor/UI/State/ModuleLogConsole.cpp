#include "UI/State/ModuleLogConsole.h"

#include "Core/Log.h"
#include "UI/State/EditorState.h"

namespace Solvarin {

class ModuleLogConsole::Sink final : public LogSink {
public:
    explicit Sink(EditorState& editor) : m_editor(editor) {}

    // Any thread, under the log's lock: `addLog` only posts to the main queue.
    void write(LogLevel level, std::string_view line) override
    {
        const bool content = level == LogLevel::Warning && line.substr(0, kMaterialPrefix.size()) == kMaterialPrefix;
        if (line.substr(0, kPrefix.size()) != kPrefix && !content)
            return;
        const ConsoleLog::LogType type = level == LogLevel::Error ? ConsoleLog::LogType::Error
            : level == LogLevel::Warning                         ? ConsoleLog::LogType::Warning
                                                                 : ConsoleLog::LogType::Info;
        m_editor.addLog(type, std::string(line));
    }

private:
    EditorState& m_editor;
};

ModuleLogConsole::ModuleLogConsole(EditorState& editor)
    : m_sink(std::make_shared<Sink>(editor))
{
    Log::addSink(m_sink);
}

ModuleLogConsole::~ModuleLogConsole()
{
    // Sinks are called under the log's lock, which removal takes: no write is under way after it.
    Log::removeSink(m_sink);
}

} // namespace Solvarin
