#include "Core/Log.h"

#include <algorithm>
#include <cstdint>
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

    void writePieces(LogLevel level, std::span<const LogLinePieces> lines) override
    {
        std::FILE* stream = level == LogLevel::Error ? stderr : stdout;
        std::string text;
        for (const LogLinePieces& line : lines) {
            text.clear();
            text.append(line.head).append(line.middle).append(line.tail).push_back('\n');
            std::fwrite(text.data(), 1, text.size(), stream);
            if (level == LogLevel::Info)
                std::fflush(stdout);
        }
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

// Hands something to every sink under the lock, skipping standard output while it is muted.
template <typename Deliver>
void deliverToSinks(Deliver&& deliver)
{
    LogState& s = state();
    std::lock_guard lock(s.mutex);
    for (const auto& sink : s.sinks) {
        if (s.standardMuted > 0 && sink == s.standard)
            continue;
        deliver(*sink);
    }
}

} // namespace

void Log::write(LogLevel level, std::string_view line)
{
    deliverToSinks([&](LogSink& sink) { sink.write(level, line); });
}

void Log::writeLines(LogLevel level, std::span<const std::string_view> lines)
{
    deliverToSinks([&](LogSink& sink) { sink.writeLines(level, lines); });
}

void Log::writePieces(LogLevel level, std::span<const LogLinePieces> lines)
{
    deliverToSinks([&](LogSink& sink) { sink.writePieces(level, lines); });
}

void LogSink::writePieces(LogLevel level, std::span<const LogLinePieces> lines)
{
    std::string joined;
    for (const LogLinePieces& line : lines) {
        joined.assign(line.head).append(line.middle).append(line.tail);
        write(level, joined);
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

// Lines kept once, in fixed blocks, with their level: a long capture never copies or re-touches what it
// already holds, and the per-level views are cut out when asked for.
class CapturedLines {
public:
    void append(LogLevel level, std::string_view line) { append(level, line, {}, {}); }

    /// One line given as the concatenation of three pieces.
    void append(LogLevel level, std::string_view head, std::string_view middle, std::string_view tail)
    {
        const size_t need = head.size() + middle.size() + tail.size() + 1;
        if (m_blocks.empty() || m_blocks.back().capacity() - m_blocks.back().size() < need) {
            m_blocks.emplace_back();
            m_blocks.back().reserve(std::max(kBlockBytes, need));
        }
        m_blocks.back().append(head).append(middle).append(tail).push_back('\n');
        m_lines.push_back({static_cast<uint32_t>(m_blocks.size() - 1),
            static_cast<uint32_t>(m_blocks.back().size() - need), static_cast<uint32_t>(need), level});
        m_size[level == LogLevel::Error ? 1 : 0] += need;
    }

    /// Every line in order, or only those of one level.
    std::string text(const LogLevel* only) const
    {
        std::string joined;
        joined.reserve(only ? m_size[*only == LogLevel::Error ? 1 : 0] : m_size[0] + m_size[1]);
        for (const Line& line : m_lines)
            if (!only || line.level == *only)
                joined.append(m_blocks[line.block], line.offset, line.length);
        return joined;
    }

private:
    struct Line {
        uint32_t block;
        uint32_t offset;
        uint32_t length;
        LogLevel level;
    };
    static constexpr size_t kBlockBytes = 64 * 1024;
    std::vector<std::string> m_blocks;
    std::vector<Line> m_lines;
    size_t m_size[2] = {0, 0};
};

} // namespace

class LogCapture::Sink final : public LogSink {
public:
    void write(LogLevel level, std::string_view line) override
    {
        std::lock_guard lock(mutex);
        lines.append(level, line);
    }

    void writeLines(LogLevel level, std::span<const std::string_view> batch) override
    {
        std::lock_guard lock(mutex);
        for (std::string_view line : batch)
            lines.append(level, line);
    }

    void writePieces(LogLevel level, std::span<const LogLinePieces> batch) override
    {
        std::lock_guard lock(mutex);
        for (const LogLinePieces& line : batch)
            lines.append(level, line.head, line.middle, line.tail);
    }

    mutable std::mutex mutex;
    CapturedLines lines;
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
    const LogLevel level = LogLevel::Info;
    return m_sink->lines.text(&level);
}

std::string LogCapture::errors() const
{
    std::lock_guard lock(m_sink->mutex);
    const LogLevel level = LogLevel::Error;
    return m_sink->lines.text(&level);
}

std::string LogCapture::all() const
{
    std::lock_guard lock(m_sink->mutex);
    return m_sink->lines.text(nullptr);
}

} // namespace Solvarin
