#include "Core/Log.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace Solvarin {

namespace {

class StandardStreamSink final : public LogSink {
public:
    void write(LogLevel level, std::string_view line) override
    {
        // C streams, so lines stay in order with stdio and iostream output
        // (synchronised by default) that other code still writes.
        std::FILE* stream = level == LogLevel::Error ? stderr : stdout;
        // One write per line: standard error is unbuffered, and output of
        // other processes or raw writers must not split a line.
        std::string text;
        text.reserve(line.size() + 1);
        text.append(line.data(), line.size()).push_back('\n');
        std::fwrite(text.data(), 1, text.size(), stream);
        if (level == LogLevel::Info)
            std::fflush(stdout);
    }
};

struct LogState {
    std::mutex mutex;
    std::shared_ptr<LogSink> standard = std::make_shared<StandardStreamSink>();
    std::vector<std::shared_ptr<LogSink>> sinks {standard};
    int standardMuted = 0;
};

// Never destroyed: threads may log while the process exits.
LogState& state()
{
    static LogState* s = new LogState();
    return *s;
}

std::string prefixed(std::string_view component, std::string_view message)
{
    if (component.empty())
        return std::string(message);
    std::string line;
    line.reserve(component.size() + message.size() + 3);
    line += '[';
    line += component;
    line += "] ";
    line += message;
    return line;
}

} // namespace

void Log::write(LogLevel level, std::string_view line)
{
    LogState& s = state();
    std::lock_guard lock(s.mutex);
    for (const auto& sink : s.sinks) {
        if (s.standardMuted > 0 && sink == s.standard)
            continue;
        sink->write(level, line);
    }
}

void Log::info(std::string_view component, std::string_view message)
{
    write(LogLevel::Info, prefixed(component, message));
}

void Log::error(std::string_view component, std::string_view message)
{
    write(LogLevel::Error, prefixed(component, message));
}

void Log::addSink(std::shared_ptr<LogSink> sink)
{
    if (!sink)
        return;
    LogState& s = state();
    std::lock_guard lock(s.mutex);
    s.sinks.push_back(std::move(sink));
}

void Log::removeSink(const std::shared_ptr<LogSink>& sink)
{
    LogState& s = state();
    std::lock_guard lock(s.mutex);
    const auto it = std::find(s.sinks.begin(), s.sinks.end(), sink);
    if (it != s.sinks.end())
        s.sinks.erase(it);
}

std::shared_ptr<LogSink> Log::standardStreams()
{
    return state().standard;
}

namespace {

// Lines kept in fixed blocks: a long capture never copies or re-touches what it already holds.
class CapturedText {
public:
    void append(std::string_view line)
    {
        const size_t need = line.size() + 1;
        if (m_blocks.empty() || m_blocks.back().capacity() - m_blocks.back().size() < need) {
            m_blocks.emplace_back();
            m_blocks.back().reserve(std::max(kBlockBytes, need));
        }
        m_blocks.back().append(line.data(), line.size()).push_back('\n');
        m_size += need;
    }

    std::string text() const
    {
        std::string joined;
        joined.reserve(m_size);
        for (const std::string& block : m_blocks)
            joined += block;
        return joined;
    }

private:
    static constexpr size_t kBlockBytes = 64 * 1024;
    std::vector<std::string> m_blocks;
    size_t m_size = 0;
};

} // namespace

class LogCapture::Sink final : public LogSink {
public:
    void write(LogLevel level, std::string_view line) override
    {
        std::lock_guard lock(mutex);
        (level == LogLevel::Error ? errors : info).append(line);
        all.append(line);
    }

    mutable std::mutex mutex;
    CapturedText info;
    CapturedText errors;
    CapturedText all;
};

LogCapture::LogCapture(bool muteStandardStreams)
    : m_sink(std::make_shared<Sink>())
    , m_muted(muteStandardStreams)
{
    LogState& s = state();
    std::lock_guard lock(s.mutex);
    if (m_muted)
        ++s.standardMuted;
    s.sinks.push_back(m_sink);
}

LogCapture::~LogCapture()
{
    LogState& s = state();
    std::lock_guard lock(s.mutex);
    const auto it = std::find(s.sinks.begin(), s.sinks.end(), m_sink);
    if (it != s.sinks.end())
        s.sinks.erase(it);
    if (m_muted)
        --s.standardMuted;
}

std::string LogCapture::info() const
{
    std::lock_guard lock(m_sink->mutex);
    return m_sink->info.text();
}

std::string LogCapture::errors() const
{
    std::lock_guard lock(m_sink->mutex);
    return m_sink->errors.text();
}

std::string LogCapture::all() const
{
    std::lock_guard lock(m_sink->mutex);
    return m_sink->all.text();
}

} // namespace Solvarin
