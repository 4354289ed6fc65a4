#pragma once

#include <nlohmann/json.hpp>

#include <cstdio>
#include <mutex>
#include <string>

namespace Solvarin::Baker {

/// Where bake events go: standard output, or a test's stream. Process-wide; set it before any thread emits.
void set_event_stream(std::FILE* stream);

/// Writes one bake event: `payload` with "type" set to `name`, as one compact JSON line (keys in byte
/// order), then flushes. Thread-safe: one lock keeps concurrent lines whole. Text that is not valid UTF-8
/// is written with U+FFFD in place of the bad bytes, so an "error" event can always be written.
void emit_event(const std::string& name, const nlohmann::json& payload);

/// The compact text of one event line, without the newline (what `emit_event` writes).
std::string event_line(const std::string& name, const nlohmann::json& payload);

/// Turns render progress into "progress" events. Cycles-side callers may call `update` from several
/// threads: the last reported percentage is kept under the same lock as the write, so lines stay whole
/// and percentages only rise.
class ProgressReporter {
public:
    /// Completed and total pixel samples of the render so far; writes "progress" when the whole-number
    /// percentage has risen by at least 2 since the last one written (the first needs at least 1).
    void update(uint64_t completedSamples, uint64_t totalSamples);
    /// The last percentage written, -1 before the first.
    int lastPercent() const;

private:
    mutable std::mutex m_mutex;
    int m_last = -1;
};

} // namespace Solvarin::Baker
