#pragma once

#include "UI/Animation/SequenceEvent.h"

#include <functional>
#include <optional>
#include <string>

namespace Solvarin {

/// The texts of the event dialog's fields: what it opens with and what OK reads back. Pure rules, no
/// widget; the dialog shows them.
struct EventEditorFields {
    std::string eventType;
    std::string eventTag;
    std::string time;
    std::string payload;
    std::string volume;
    std::string pitchMin;
    std::string pitchMax;
    bool spatial = true;

    /// The opening texts: the event's texts, the time as "%.3f", volume and pitch bounds as "%.2f".
    static EventEditorFields from(const SequenceEvent& initial);

    /// A number field as typed: every "," read as ".", the whole text one float ("nan" and "inf" included,
    /// a number past the largest float infinite, one below the smallest zero). None for an empty text,
    /// spaces or other characters, so the field keeps its value.
    static std::optional<float> parseNumber(const std::string& text);

    /// The event OK returns: unreadable numbers keep `initial`'s, the time limited to [0, `duration`],
    /// a negative volume 0, the pitch minimum at least 0.01 and the maximum at least the minimum; a
    /// not-a-number ends at the lower bound, and positive infinity is taken only for the time (it ends at
    /// `duration`), elsewhere it keeps `initial`'s value; the
    /// texts trimmed, a new id, and the payload's length from `audioDuration` (kept even when 0; none
    /// for an empty payload).
    SequenceEvent result(const SequenceEvent& initial, float duration,
        const std::function<float(const std::string&)>& audioDuration) const;
};

/// `text` without leading and trailing white space and line breaks.
std::string trimmedEventText(const std::string& text);

} // namespace Solvarin
