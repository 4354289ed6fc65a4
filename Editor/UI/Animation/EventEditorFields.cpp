#include "UI/Animation/EventEditorFields.h"

#include "Core/UUID.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <system_error>

namespace Solvarin {

namespace {

std::string eefFormat(const char* format, float value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, double(value));
    return buffer;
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
    float value = 0.0f;
    const auto [end, ec] = std::from_chars(first, last, value);
    if (first == last || ec != std::errc() || end != last || !std::isfinite(value))
        return std::nullopt;
    return value;
}

SequenceEvent EventEditorFields::result(const SequenceEvent& initial, float duration,
    const std::function<float(const std::string&)>& audioDuration) const
{
    SequenceEvent event = initial;
    event.time = std::max(std::min(parseNumber(time).value_or(initial.time), duration), 0.0f);
    if (std::isnan(event.time))
        event.time = 0.0f;
    event.volume = parseNumber(volume).value_or(initial.volume);
    if (!(event.volume >= 0.0f))
        event.volume = 0.0f;
    event.pitchMin = std::max(parseNumber(pitchMin).value_or(initial.pitchMin), 0.01f);
    event.pitchMax = std::max(parseNumber(pitchMax).value_or(initial.pitchMax), event.pitchMin);
    event.eventType = trimmedEventText(eventType);
    event.eventTag = trimmedEventText(eventTag);
    event.payload = trimmedEventText(payload);
    event.spatial = spatial;
    event.audioDuration.reset();
    if (!event.payload.empty() && audioDuration)
        event.audioDuration = audioDuration(event.payload);
    event.id = UUID().value();
    return event;
}

} // namespace Solvarin
