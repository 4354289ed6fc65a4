#include "Core/Log.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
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
        if (level != LogLevel::Error)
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
            if (level != LogLevel::Error)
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
LogState& logState()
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

// Length of the well-formed UTF-8 sequence at `i` (RFC 3629: no overlong forms, no surrogates, nothing past
// U+10FFFF), or 0.
size_t utf8Length(std::string_view text, size_t i)
{
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char c = byte(i);
    size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        low = c == 0xE0 ? 0xA0 : 0x80;
        high = c == 0xED ? 0x9F : 0xBF;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        low = c == 0xF0 ? 0x90 : 0x80;
        high = c == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (text.size() - i < length || byte(i + 1) < low || byte(i + 1) > high)
        return 0;
    for (size_t k = 2; k < length; ++k)
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF)
            return 0;
    return length;
}

// Control characters other than tab and line breaks, and bytes that are not UTF-8, are shown as \xNN: text
// read from a damaged file (a key with half a character and a NUL) must not reach a terminal or a log file raw.
bool escapedByte(std::string_view text, size_t i, size_t& length)
{
    const unsigned char c = static_cast<unsigned char>(text[i]);
    length = 1;
    if (c < 0x80)
        return (c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F;
    length = utf8Length(text, i);
    if (length > 0)
        return false;
    length = 1;
    return true;
}

// Nonzero where one of eight bytes is below 0x20, is 0x7F or is at least 0x80: only such a word can hold a
// byte that is escaped.
uint64_t logWordLook(uint64_t word)
{
    constexpr uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;
    const uint64_t del = word ^ (kOnes * 0x7F);
    const uint64_t below = (word - kOnes * 0x20) & ~word & kHighs;
    const uint64_t isDel = (del - kOnes) & ~del & kHighs;
    return (word & kHighs) | below | isDel;
}

// Whether `count` words from `p` hold only bytes that are never escaped.
bool logPlainWords(const char* p, size_t count)
{
    uint64_t look = 0;
    for (size_t k = 0; k < count; ++k) {
        uint64_t word = 0;
        std::memcpy(&word, p + 8 * k, sizeof(word));
        look |= logWordLook(word);
    }
    return look == 0;
}

// Plain ASCII, nearly every line, is passed over four words and then one word at a time.
bool needsEscaping(std::string_view text)
{
    const char* p = text.data();
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        if (n - i >= 32 && logPlainWords(p + i, 4)) {
            i += 32;
            continue;
        }
        if (n - i >= 8 && logPlainWords(p + i, 1)) {
            i += 8;
            continue;
        }
        if (n - i < 8) {
            // The last bytes, padded with spaces (never escaped) to a word.
            char last[8] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
            std::memcpy(last, p + i, n - i);
            if (logPlainWords(last, 1))
                return false;
        }
        // Whole characters through this word, so the next word starts on a character.
        const size_t end = std::min(n, i + 8);
        for (size_t length = 0; i < end; i += length)
            if (escapedByte(text, i, length))
                return true;
    }
    return false;
}

std::string escaped(std::string_view text)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() + 16);
    for (size_t i = 0, length = 0; i < text.size(); i += length) {
        if (escapedByte(text, i, length)) {
            const unsigned char c = static_cast<unsigned char>(text[i]);
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out.append(text.substr(i, length));
        }
    }
    return out;
}

// The innermost failure diversion of this thread.
thread_local LogFailureDiversion* t_diversion = nullptr;

// Hands something to every sink under the lock, skipping standard output while it is muted.
template <typename Deliver>
void deliverToSinks(Deliver&& deliver)
{
    LogState& s = logState();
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
    if (level == LogLevel::Error && t_diversion) {
        t_diversion->m_lines.push_back(needsEscaping(line) ? escaped(line) : std::string(line));
        return;
    }
    if (needsEscaping(line)) {
        const std::string safe = escaped(line);
        deliverToSinks([&](LogSink& sink) { sink.write(level, safe); });
        return;
    }
    deliverToSinks([&](LogSink& sink) { sink.write(level, line); });
}

void Log::writeLines(LogLevel level, std::span<const std::string_view> lines)
{
    if (level == LogLevel::Error && t_diversion) {
        for (std::string_view line : lines)
            write(level, line);
        return;
    }
    if (std::none_of(lines.begin(), lines.end(), needsEscaping)) {
        deliverToSinks([&](LogSink& sink) { sink.writeLines(level, lines); });
        return;
    }
    std::vector<std::string> safe(lines.begin(), lines.end());
    std::vector<std::string_view> views;
    for (std::string& line : safe) {
        if (needsEscaping(line))
            line = escaped(line);
        views.emplace_back(line);
    }
    deliverToSinks([&](LogSink& sink) { sink.writeLines(level, views); });
}

void Log::writePieces(LogLevel level, std::span<const LogLinePieces> lines)
{
    if (level == LogLevel::Error && t_diversion) {
        for (const LogLinePieces& line : lines)
            write(level, std::string(line.head).append(line.middle).append(line.tail));
        return;
    }
    // Pieces are checked one by one, so a character split between two pieces is checked whole once more.
    const auto dirty = [](const LogLinePieces& line) {
        if (!needsEscaping(line.head) && !needsEscaping(line.middle) && !needsEscaping(line.tail))
            return false;
        return needsEscaping(std::string(line.head).append(line.middle).append(line.tail));
    };
    if (std::none_of(lines.begin(), lines.end(), dirty)) {
        deliverToSinks([&](LogSink& sink) { sink.writePieces(level, lines); });
        return;
    }
    std::vector<std::string> safe;
    for (const LogLinePieces& line : lines)
        safe.push_back(escaped(std::string(line.head).append(line.middle).append(line.tail)));
    std::vector<LogLinePieces> pieces;
    for (const std::string& line : safe)
        pieces.push_back({line, {}, {}});
    deliverToSinks([&](LogSink& sink) { sink.writePieces(level, pieces); });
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

void Log::warning(std::string_view component, std::string_view message)
{
    write(LogLevel::Warning, prefixed(component, message));
}

void Log::addSink(std::shared_ptr<LogSink> sink)
{
    if (!sink)
        return;
    LogState& s = logState();
    std::lock_guard lock(s.mutex);
    s.sinks.push_back(std::move(sink));
}

void Log::removeSink(const std::shared_ptr<LogSink>& sink)
{
    LogState& s = logState();
    std::lock_guard lock(s.mutex);
    const auto it = std::find(s.sinks.begin(), s.sinks.end(), sink);
    if (it != s.sinks.end())
        s.sinks.erase(it);
}

std::shared_ptr<LogSink> Log::standardStreams()
{
    return logState().standard;
}

class LogCapture::Sink final : public LogSink {
public:
    // Lines kept once, in fixed blocks, with their level: a long capture never copies or re-touches what it
    // already holds, and the per-level views are cut out when asked for.
    class Lines {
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

        /// Every line in order, or only those of one stream (warnings go with progress).
        std::string text(const bool* errors) const
        {
            std::string joined;
            joined.reserve(errors ? m_size[*errors ? 1 : 0] : m_size[0] + m_size[1]);
            for (const Line& line : m_lines)
                if (!errors || (line.level == LogLevel::Error) == *errors)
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
    Lines lines;
};

LogCapture::LogCapture(bool muteStandardStreams)
    : m_sink(std::make_shared<Sink>())
    , m_muted(muteStandardStreams)
{
    LogState& s = logState();
    std::lock_guard lock(s.mutex);
    if (m_muted)
        ++s.standardMuted;
    s.sinks.push_back(m_sink);
}

LogCapture::~LogCapture()
{
    LogState& s = logState();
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
    const bool errors = false;
    return m_sink->lines.text(&errors);
}

std::string LogCapture::errors() const
{
    std::lock_guard lock(m_sink->mutex);
    const bool errors = true;
    return m_sink->lines.text(&errors);
}

std::string LogCapture::all() const
{
    std::lock_guard lock(m_sink->mutex);
    return m_sink->lines.text(nullptr);
}

LogFailureDiversion::LogFailureDiversion()
    : m_outer(t_diversion)
{
    t_diversion = this;
}

LogFailureDiversion::~LogFailureDiversion()
{
    t_diversion = m_outer;
}

namespace {

std::string withoutLogPrefix(const std::string& line)
{
    if (line.size() > 1 && line[0] == '[')
        if (const size_t close = line.find("] "); close != std::string::npos)
            return line.substr(close + 2);
    return line;
}

} // namespace

std::string LogFailureDiversion::reason() const
{
    if (m_lines.empty())
        return {};
    const std::string& line = m_lines.back();
    constexpr std::string_view kReason = " reason: ";
    if (const size_t at = line.rfind(kReason); at != std::string::npos)
        return line.substr(at + kReason.size());
    return withoutLogPrefix(line);
}

std::string LogFailureDiversion::firstReason() const
{
    return m_lines.empty() ? std::string() : withoutLogPrefix(m_lines.front());
}

} // namespace Solvarin
