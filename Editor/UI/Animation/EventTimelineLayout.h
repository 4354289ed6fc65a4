#pragma once

#include "UI/Animation/SequenceEvent.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace Solvarin {

/// Where everything of the event strip stands, in strip coordinates (points). Pure; the painter and
/// the press handling share it. Bar labels point into the events given to `build`, which must outlive
/// the layout; tick labels are formatted when drawn (`tickLabel`).
struct EventTimelineLayout {
    static constexpr double kInset = 12.0;
    static constexpr double kDotY = 26.0;
    static constexpr double kAxisY = 34.0;
    static constexpr double kLaneY = 62.0;
    static constexpr double kDotSize = 8.0;
    static constexpr double kBarHeight = 22.0;
    static constexpr double kMinBarWidth = 6.0;
    static constexpr float kMinAudioLength = 0.18f;
    /// Most ticks on a ruler; the step doubles until the ticks fit.
    static constexpr size_t kMaxTicks = 1000;

    struct Tick {
        float time = 0.0f;
        double x = 0.0;
        double labelX = 0.0;
        /// 0.10 for the tick at the clip's end, 0.06 for the others.
        double opacity = 0.06;
    };
    struct Dot {
        size_t event = 0;
        double x = 0.0;
        bool selected = false;
    };
    struct Bar {
        size_t event = 0;
        double centerX = 0.0;
        double width = 0.0;
        double labelWidth = 0.0;
        /// The payload's file name, else the tag; a view into the events the layout was built from.
        std::string_view label;
        bool selected = false;
    };

    double width = 1.0;
    double height = 120.0;
    /// The usable width between the insets, at least 1.
    double usable = 1.0;
    std::vector<Tick> ticks;
    std::vector<Dot> dots;
    std::vector<Bar> bars;
    double playheadX = kInset;

    /// Lays out a strip of `width` × `height` for `events` of a clip of `duration` seconds; a duration
    /// that is not a positive finite number counts as none (no ticks, everything at the left inset).
    static EventTimelineLayout build(const std::vector<SequenceEvent>& events, float duration, float currentTime,
        std::optional<uint64_t> selectedID, double width, double height = 120.0);
    /// `build` into this layout, keeping the lists' storage (the strip lays out again on every change).
    void rebuild(const std::vector<SequenceEvent>& events, float duration, float currentTime,
        std::optional<uint64_t> selectedID, double width, double height = 120.0);

    /// The tick times: from 0 by the step (accumulated in single precision) while below `duration`, then
    /// `duration` itself; at most `kMaxTicks`.
    static std::vector<float> tickTimes(float duration);
    /// `tickTimes` through a callback, without a list.
    template<typename F> static void forEachTickTime(float duration, F&& f);
    /// The ruler step for `duration` before any doubling.
    static float baseTickStep(float duration);
    /// "%.3f" up to 2 s, "%.2f" above.
    static std::string tickLabel(float time, float duration);
    /// The last path component of a payload (the whole text when it has no "/").
    static std::string_view payloadFileName(std::string_view payload);

    /// The event under a press at (x, y): later items win (dots over bars, later events over earlier).
    /// `labelWidth` measures a dot's tag; without it a width of 5 points per byte is assumed.
    std::optional<size_t> hit(double x, double y, const std::vector<SequenceEvent>& events,
        const std::function<double(const std::string&)>& labelWidth = {}) const;
};

/// The press handling of the strip's markers: a press released before it has moved 6 points is a tap;
/// a drag moves its event from the time it had when the drag began, by duration × dx / U.
class EventTimelineDrag {
public:
    static constexpr double kThreshold = 6.0;

    /// The time a drag by `dx` gives to an event that started at `start`.
    static float draggedTime(float start, float duration, double dx, double usable);

    /// A change of the drag of `id` by (dx, dy); none while it has not reached the threshold.
    /// `currentTime` is the event's time, stored as the start at the first change.
    std::optional<float> change(uint64_t id, float currentTime, double dx, double dy, float duration, double usable);
    /// The end of the press: the final time when it was a drag (and forgets the start), none for a tap.
    std::optional<float> end(uint64_t id, float currentTime, double dx, double dy, float duration, double usable);
    bool dragging(uint64_t id) const { return m_startTimes.count(id) != 0; }

private:
    std::unordered_map<uint64_t, float> m_startTimes;
};

} // namespace Solvarin
