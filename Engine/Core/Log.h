#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Solvarin {

/// Where a log line belongs: progress and warnings go to standard output,
/// failures to standard error. A warning is progress a reader should notice
/// (a game module's level-1 line); sinks that show severity keep it apart.
enum class LogLevel { Info, Error, Warning };

/// A log line handed over in three pieces, written as their concatenation: a caller that repeats lines with
/// one part changed need not join them first.
struct LogLinePieces {
    std::string_view head;
    std::string_view middle;
    std::string_view tail;
};

/// Receives finished log lines (no trailing newline). Called under the log's
/// lock, so a sink must not log itself; any thread.
class LogSink {
public:
    virtual ~LogSink() = default;
    /// Takes one line.
    virtual void write(LogLevel level, std::string_view line) = 0;
    /// Takes several lines in order; by default one `write` each.
    virtual void writeLines(LogLevel level, std::span<const std::string_view> lines)
    {
        for (std::string_view line : lines)
            write(level, line);
    }
    /// Takes several lines given in pieces, in order; by default each joined and taken by `write`.
    virtual void writePieces(LogLevel level, std::span<const LogLinePieces> lines);
};

/// The process log: lines with the component's bracketed prefix
/// ("[Component] message") go to every installed sink. The default sink list
/// holds one sink that writes progress to standard output and failures to
/// standard error. Thread-safe; never throws.
class Log {
public:
    Log() = delete;

    /// Progress line "[component] message" (no prefix for an empty component).
    static void info(std::string_view component, std::string_view message);
    /// Failure line "[component] message" (no prefix for an empty component).
    static void error(std::string_view component, std::string_view message);
    /// Warning line "[component] message", written where progress goes.
    static void warning(std::string_view component, std::string_view message);
    /// A finished line as given.
    static void write(LogLevel level, std::string_view line);
    /// Finished lines as given, in order and with no other line between them.
    static void writeLines(LogLevel level, std::span<const std::string_view> lines);
    /// Finished lines given in pieces, in order and with no other line between them.
    static void writePieces(LogLevel level, std::span<const LogLinePieces> lines);

    /// Adds a sink; it receives every line until removed.
    static void addSink(std::shared_ptr<LogSink> sink);
    /// Removes a sink added before; unknown sinks are ignored.
    static void removeSink(const std::shared_ptr<LogSink>& sink);
    /// The sink that writes to standard output and standard error.
    static std::shared_ptr<LogSink> standardStreams();
};

/// Collects the lines logged while it is alive, for tests. While any capture
/// made with `muteStandardStreams` is alive, the standard-stream sink is
/// skipped (as when a test redirects the streams); other sinks and nested
/// captures still receive every line. Thread-safe.
class LogCapture {
public:
    explicit LogCapture(bool muteStandardStreams = true);
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    /// Progress and warning lines so far, each ending in a newline, as standard output would show them.
    std::string info() const;
    /// Failure lines so far, each ending in a newline, as standard error would show them.
    std::string errors() const;
    /// Every line so far in order, each ending in a newline.
    std::string all() const;

private:
    class Sink;
    std::shared_ptr<Sink> m_sink;
    bool m_muted;
};

/// Keeps the failure lines that its own thread logs while it is alive, instead of handing them to the sinks,
/// so that a caller which reports a failure in one line of its own can name the lower layers' reason.
/// Progress lines pass as usual; the innermost of nested diversions keeps the lines. Not shared between
/// threads.
class LogFailureDiversion {
public:
    LogFailureDiversion();
    ~LogFailureDiversion();
    LogFailureDiversion(const LogFailureDiversion&) = delete;
    LogFailureDiversion& operator=(const LogFailureDiversion&) = delete;

    /// The failure lines kept so far, in order, as they would have been printed.
    const std::vector<std::string>& lines() const { return m_lines; }
    /// What the last kept line says went wrong: the text after its last " reason: ", else the line without
    /// its "[Component] " prefix; empty when no line was kept.
    std::string reason() const;
    /// The first kept line without its "[Component] " prefix (where the trouble began); empty when none.
    std::string firstReason() const;

private:
    friend class Log;
    std::vector<std::string> m_lines;
    LogFailureDiversion* m_outer = nullptr;
};

} // namespace Solvarin
