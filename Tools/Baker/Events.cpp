/*
 * Writes bake events as JSON lines to one process-wide stream and turns sample counts into
 * progress events. `emit_event` builds the text before `writeLine` takes the stream lock.
 * `ProgressReporter::update` emits while holding its own lock, so the order is reporter lock
 * first, stream lock second; code that holds the stream lock must not call into a reporter.
 */
#include "Baker/Events.h"

#include <algorithm>

namespace Solvarin::Baker {

namespace {

// Lines from the main thread and from render threads share one lock, held across the write and the flush.
std::mutex& streamMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::FILE*& streamSlot()
{
    static std::FILE* stream = stdout;
    return stream;
}

void writeLine(const std::string& line)
{
    std::lock_guard lock(streamMutex());
    std::FILE* stream = streamSlot();
    std::fwrite(line.data(), 1, line.size(), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

} // namespace

void set_event_stream(std::FILE* stream)
{
    std::lock_guard lock(streamMutex());
    streamSlot() = stream ? stream : stdout;
}

std::string event_line(const std::string& name, const nlohmann::json& payload)
{
    // A payload that is not an object is dropped, and `name` replaces any "type" the payload
    // brings.
    nlohmann::json event = payload.is_object() ? payload : nlohmann::json::object();
    event["type"] = name;
    return event.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void emit_event(const std::string& name, const nlohmann::json& payload)
{
    writeLine(event_line(name, payload));
}

void ProgressReporter::update(uint64_t completedSamples, uint64_t totalSamples)
{
    int percent = 0;
    if (completedSamples > 0 && totalSamples > 0) {
        const double fraction = std::min(1.0, double(completedSamples) / double(totalSamples));
        percent = int(fraction * 100.0);
    }
    std::lock_guard lock(m_mutex);
    // Starting from -1, 0 percent is held back and 1 is written; after 10, the next is 12 or more.
    if (percent < m_last + 2)
        return;
    m_last = percent;
    emit_event("progress", {{"percent", percent}});
}

int ProgressReporter::lastPercent() const
{
    std::lock_guard lock(m_mutex);
    return m_last;
}

} // namespace Solvarin::Baker
