/*
 * Computes where the ticks, dots, bars and playhead of an event strip stand, finds the event under
 * a press, and turns pointer movement into a new event time. `rebuild` maps times to x on one
 * linear scale, inset + usable × time / duration, and `hit` tests against the dots and bars it
 * left. Both refer to events by index, so `hit` needs the same list in the same order as the last
 * `rebuild`. The drag class keeps a start time per event id from the first accepted `change` until
 * `end`.
 */
#include "UI/Animation/EventTimelineLayout.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace Solvarin {

namespace {

// Called for every tick, dot and bar of every layout.
[[gnu::always_inline]] inline double etlFraction(float time, float duration, bool clamp)
{
    // Written as a negated comparison so that a NaN duration is caught too; the zero fraction puts
    // the item at the left inset.
    if (!(duration > 0.0f) || !std::isfinite(duration) || !std::isfinite(time))
        return 0.0;
    const double f = double(time) / double(duration);
    return clamp ? std::clamp(f, 0.0, 1.0) : f;
}

} // namespace

float EventTimelineLayout::baseTickStep(float duration)
{
    if (duration <= 0.75f)
        return 0.05f;
    if (duration <= 2.0f)
        return 0.1f;
    if (duration <= 5.0f)
        return 0.25f;
    return 0.5f;
}

template<typename F> void EventTimelineLayout::forEachTickTime(float duration, F&& f)
{
    if (!(duration > 0.0f) || !std::isfinite(duration))
        return;
    // A clip of 600 s starts with a step of 0.5, which would need 1201 ticks; one doubling to 1
    // brings it to 601.
    float step = baseTickStep(duration);
    // The ticks below the duration plus the end tick must fit.
    while (std::ceil(double(duration) / double(step)) + 1.0 > double(kMaxTicks))
        step *= 2.0f;
    float t = 0.0f;
    size_t count = 0;
    // The bound also covers rounding in the single-precision sum.
    while (count + 1 < kMaxTicks) {
        // Time 0 is emitted before the first comparison, and the loop leaves one place free for
        // the end tick, so a duration of 0.1 gives 0, 0.05 and 0.1.
        f(t);
        ++count;
        t += step;
        if (!(t < duration))
            break;
    }
    f(duration);
}

std::vector<float> EventTimelineLayout::tickTimes(float duration)
{
    std::vector<float> times;
    forEachTickTime(duration, [&](float t) { times.push_back(t); });
    return times;
}

std::string EventTimelineLayout::tickLabel(float time, float duration)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, duration <= 2.0f ? "%.3f" : "%.2f", double(time));
    return buffer;
}

std::string_view EventTimelineLayout::payloadFileName(std::string_view path)
{
    // Trailing slashes go first, so "a/b.wav/" gives "b.wav"; a lone "/" is kept as it is.
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos || path.size() == 1 ? path : path.substr(slash + 1);
}

EventTimelineLayout EventTimelineLayout::build(const std::vector<SequenceEvent>& events, float duration,
    float currentTime, std::optional<uint64_t> selectedID, double width, double height)
{
    EventTimelineLayout layout;
    layout.rebuild(events, duration, currentTime, selectedID, width, height);
    return layout;
}

void EventTimelineLayout::rebuild(const std::vector<SequenceEvent>& events, float duration, float currentTime,
    std::optional<uint64_t> selectedID, double stripWidth, double stripHeight)
{
    ticks.clear();
    dots.clear();
    bars.clear();
    width = std::max(std::isfinite(stripWidth) ? stripWidth : 1.0, 1.0);
    height = stripHeight;
    usable = std::max(width - 2.0 * kInset, 1.0);
    const double u = usable;
    forEachTickTime(duration, [&](float t) {
        Tick tick;
        tick.time = t;
        tick.x = kInset + u * etlFraction(t, duration, true);
        tick.labelX = std::min(std::max(tick.x, 24.0), width - 24.0);
        // The exact comparison holds because the last callback passes `duration` itself and the
        // earlier times are below it.
        tick.opacity = t == duration ? 0.10 : 0.06;
        ticks.push_back(tick);
    });
    dots.reserve(events.size());
    for (size_t i = 0; i < events.size(); ++i) {
        const SequenceEvent& event = events[i];
        const bool selected = selectedID && *selectedID == event.id;
        if (event.isAudio()) {
            const float length = event.audioDuration ? std::max(*event.audioDuration, kMinAudioLength) : kMinAudioLength;
            const double s = etlFraction(event.time, duration, true);
            // `std::max` above returns a NaN length unchanged, hence the second check. With 976
            // usable points and a 2 s clip, an event at 1 s lasting 0.5 s gets a bar 244 wide from
            // x 500, centred at 622.
            const double e = etlFraction(event.time + (std::isnan(length) ? kMinAudioLength : length), duration, true);
            Bar bar;
            bar.event = i;
            bar.width = std::max(u * (e - s), kMinBarWidth);
            bar.centerX = kInset + u * s + bar.width / 2.0;
            bar.labelWidth = std::max(bar.width - 8.0, 10.0);
            bar.label = event.payload.empty() ? std::string_view(event.eventTag) : payloadFileName(event.payload);
            bar.selected = selected;
            bars.push_back(bar);
        }
        // Audio events get a dot besides their bar. The dot isn't clamped, so an event past the
        // clip's end stands beyond the right inset.
        dots.push_back({i, kInset + u * etlFraction(event.time, duration, false), selected});
    }
    playheadX = kInset + u * etlFraction(currentTime, duration, true);
}

std::optional<size_t> EventTimelineLayout::hit(double x, double y, const std::vector<SequenceEvent>& events,
    const std::function<double(const std::string&)>& labelWidth) const
{
    constexpr double labelHeight = 10.0;
    for (auto it = dots.rbegin(); it != dots.rend(); ++it) {
        // Skips indices that a list shortened since the layout no longer has.
        if (it->event >= events.size())
            continue;
        const std::string& tag = events[it->event].eventTag;
        const double w = std::max(kDotSize, labelWidth ? labelWidth(tag) : 5.0 * double(tag.size()));
        const double h = kDotSize + 4.0 + labelHeight;
        if (std::fabs(x - it->x) <= w / 2.0 && std::fabs(y - kDotY) <= h / 2.0)
            return it->event;
    }
    for (auto it = bars.rbegin(); it != bars.rend(); ++it)
        if (std::fabs(x - it->centerX) <= it->width / 2.0 && std::fabs(y - kLaneY) <= kBarHeight / 2.0)
            return it->event;
    return std::nullopt;
}

float EventTimelineDrag::draggedTime(float start, float duration, double dx, double usable)
{
    // Half the usable width adds half the duration. The result isn't limited to the clip here.
    return start + duration * float(dx / std::max(usable, 1.0));
}

std::optional<float> EventTimelineDrag::change(
    uint64_t id, float currentTime, double dx, double dy, float duration, double usable)
{
    auto it = m_startTimes.find(id);
    if (it == m_startTimes.end()) {
        if (std::hypot(dx, dy) < kThreshold)
            return std::nullopt;
        // `emplace` stores the start only once. Later calls ignore `currentTime`, which may
        // already include the drag, and skip the threshold, so moving back near the start still
        // reports a time.
        it = m_startTimes.emplace(id, currentTime).first;
    }
    return draggedTime(it->second, duration, dx, usable);
}

std::optional<float> EventTimelineDrag::end(
    uint64_t id, float currentTime, double dx, double dy, float duration, double usable)
{
    const auto it = m_startTimes.find(id);
    if (it == m_startTimes.end() && std::hypot(dx, dy) < kThreshold)
        return std::nullopt;
    // A press that crossed the threshold without a `change` call has no stored start, so the
    // current time serves. Erasing a stored one lets the next drag of this id begin afresh.
    const float start = it != m_startTimes.end() ? it->second : currentTime;
    if (it != m_startTimes.end())
        m_startTimes.erase(it);
    return draggedTime(start, duration, dx, usable);
}

} // namespace Solvarin
