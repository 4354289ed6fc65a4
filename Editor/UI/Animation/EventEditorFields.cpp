/*
 * Turns an event into editable dialog texts and turns the edited texts back into an event. `from`
 * formats the numbers; `result` parses them again through `parseNumber`, falls back to the initial
 * event where a text can't be read, and then limits the ranges. Nothing is remembered between the
 * two calls, so `result` needs the initial event passed in again. The event it returns has a new
 * id and can't be matched to the initial one by id.
 */
#include "UI/Animation/EventEditorFields.h"

#include "Core/UUID.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <system_error>

namespace Solvarin {

namespace {

std::string eefFormat(const char* format, float value)
{
    // The largest float has 39 digits before the point, so with a sign and three decimals it takes
    // 44 characters and fits.
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, double(value));
    return buffer;
}

/// What a number too large or too small for a float reads as: an infinity past the largest float, a
/// zero below the smallest, with the text's sign. `text` is a whole decimal number that parsed.
float outOfRangeValue(const char* first, const char* last)
{
    const bool negative = first != last && *first == '-';
    if (negative)
        ++first;
    // The decimal position of the first significant digit, plus the exponent.
    long long magnitude = 0;
    // Zeros before the first significant digit don't count as digits, but those after the point
    // lower the position: "0.001e50" gives -2, then 48 with the exponent, so it reads as infinity.
    bool leading = true;
    bool fraction = false;
    const char* p = first;
    for (; p != last && *p != 'e' && *p != 'E'; ++p) {
        if (*p == '.') {
            fraction = true;
        } else if (leading && *p == '0') {
            if (fraction)
                --magnitude;
        } else {
            leading = false;
            if (!fraction)
                ++magnitude;
        }
    }
    if (p != last) {
        ++p;
        const bool down = p != last && *p == '-';
        if (p != last && (*p == '-' || *p == '+'))
            ++p;
        // Accumulation stops once the exponent reaches 100000, so a long run of digits can't
        // overflow the integer.
        long long exponent = 0;
        for (; p != last && exponent < 100000; ++p)
            exponent = exponent * 10 + (*p - '0');
        magnitude += down ? -exponent : exponent;
    }
    const float value = magnitude > 0 ? std::numeric_limits<float>::infinity() : 0.0f;
    return negative ? -value : value;
}

} // namespace

std::string trimmedEventText(const std::string& text)
{
    const auto space = [](unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && space(text[begin]))
        ++begin;
    while (end > begin && space(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

EventEditorFields EventEditorFields::from(const SequenceEvent& initial)
{
    EventEditorFields fields;
    fields.eventType = initial.eventType;
    fields.eventTag = initial.eventTag;
    fields.time = eefFormat("%.3f", initial.time);
    fields.payload = initial.payload;
    fields.volume = eefFormat("%.2f", initial.volume);
    fields.pitchMin = eefFormat("%.2f", initial.pitchMin);
    fields.pitchMax = eefFormat("%.2f", initial.pitchMax);
    fields.spatial = initial.spatial;
    return fields;
}

std::optional<float> EventEditorFields::parseNumber(const std::string& text)
{
    std::string normal = text;
    std::replace(normal.begin(), normal.end(), ',', '.');
    const char* first = normal.data();
    const char* last = first + normal.size();
    if (first != last && *first == '+')
        ++first;
    // `from_chars` takes a leading "-" but no "+", so the plus is skipped above; without this
    // check "+-5" would then read as -5.
    if (first == last || (*first == '-' && first != normal.data()))
        return std::nullopt;
    float value = 0.0f;
    const auto [end, ec] = std::from_chars(first, last, value);
    // Tested before the range error, because `from_chars` also reports the end of a number that is
    // out of range: "1e99x" is refused, while "1e99" goes on to become infinity.
    if (end != last)
        return std::nullopt;
    if (ec == std::errc::result_out_of_range)
        return outOfRangeValue(first, last);
    if (ec != std::errc())
        return std::nullopt;
    return value;
}

SequenceEvent EventEditorFields::result(const SequenceEvent& initial, float duration,
    const std::function<float(const std::string&)>& audioDuration) const
{
    SequenceEvent event = initial;
    // Not-a-number ends at the lower bound of each clamp; an infinity is taken only where a bound makes it
    // finite, since the preview draws a pitch between the two pitch bounds.
    const auto read = [](const std::string& text, float fallback, bool upperBound) {
        const std::optional<float> value = parseNumber(text);
        return !value || (*value == std::numeric_limits<float>::infinity() && !upperBound) ? fallback : *value;
    };
    const auto atLeast = [](float value, float lower) { return std::isnan(value) ? lower : std::max(value, lower); };
    const float time = read(this->time, initial.time, true);
    event.time = std::isnan(time) ? 0.0f : std::max(std::min(time, duration), 0.0f);
    event.volume = atLeast(read(volume, initial.volume, false), 0.0f);
    event.pitchMin = atLeast(read(pitchMin, initial.pitchMin, false), 0.01f);
    // Uses the minimum already limited above, so a minimum of "2" with a maximum of "1.5" gives 2
    // for both.
    event.pitchMax = atLeast(read(pitchMax, initial.pitchMax, false), event.pitchMin);
    event.eventType = trimmedEventText(eventType);
    event.eventTag = trimmedEventText(eventTag);
    event.payload = trimmedEventText(payload);
    event.spatial = spatial;
    // The copy of `initial` brought its length along, which must not survive a changed or emptied
    // payload.
    event.audioDuration.reset();
    if (!event.payload.empty() && audioDuration)
        event.audioDuration = audioDuration(event.payload);
    event.id = UUID().value();
    return event;
}

} // namespace Solvarin
