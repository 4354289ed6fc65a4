/*
 * Captures what one thread logs during the recorder's lifetime and turns it into a failure reason
 * or a list of warnings. The constructor registers a sink with the log and the destructor removes
 * it; in between, the sink filters by thread, and both readers scan the kept lines under its
 * mutex.
 */
#include "Host/ThreadLogRecorder.h"

#include "Core/Log.h"

#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace Solvarin {

namespace {

/// Enough for the lines of one failed call; later ones are consequences.
constexpr size_t kKeptLines = 64;

// "[Scene] load failed" becomes "load failed"; a line without a leading bracket or without "] "
// comes back whole.
std::string withoutComponent(std::string line)
{
    if (line.size() > 2 && line.front() == '[')
        if (const size_t end = line.find("] "); end != std::string::npos)
            return line.substr(end + 2);
    return line;
}

} // namespace

class ThreadLogRecorder::Sink final : public LogSink {
public:
    void write(LogLevel level, std::string_view line) override
    {
        if (std::this_thread::get_id() != owner)
            return;
        std::lock_guard guard(mutex);
        // At the cap new lines are dropped, not old ones, because reason() looks for the first
        // failure.
        if (lines.size() < kKeptLines)
            lines.emplace_back(level, std::string(line));
    }

    const std::thread::id owner = std::this_thread::get_id();
    mutable std::mutex mutex;
    std::vector<std::pair<LogLevel, std::string>> lines;
};

ThreadLogRecorder::ThreadLogRecorder()
    : m_sink(std::make_shared<Sink>())
{
    Log::addSink(m_sink);
}

ThreadLogRecorder::~ThreadLogRecorder()
{
    Log::removeSink(m_sink);
}

std::string ThreadLogRecorder::reason() const
{
    std::lock_guard guard(m_sink->mutex);
    for (const auto& [level, line] : m_sink->lines)
        if (level == LogLevel::Error)
            return withoutComponent(line);
    // Reached only when no Error line was kept, so an error wins even over an earlier exception
    // line.
    constexpr std::string_view kException = "exception: ";
    for (const auto& [level, line] : m_sink->lines)
        if (const size_t at = line.find(kException); at != std::string::npos)
            return withoutComponent(line.substr(at + kException.size()));
    return {};
}

std::vector<std::string> ThreadLogRecorder::warnings() const
{
    std::lock_guard guard(m_sink->mutex);
    std::vector<std::string> out;
    for (const auto& [level, line] : m_sink->lines)
        if (level == LogLevel::Warning)
            out.push_back(withoutComponent(line));
    return out;
}

} // namespace Solvarin
