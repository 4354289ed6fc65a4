/*
 * Holds one event's data and reads its text parameters as numbers, giving the caller's fallback
 * unless the whole text parses.
 */
#include "UI/Document/Event.h"

#include <charconv>
#include <cstdlib>

namespace Solvarin {

Event::Event(std::string type, Element* target, EventParameters parameters, bool bubbles)
    : m_type(std::move(type))
    , m_target(target)
    , m_parameters(std::move(parameters))
    , m_bubbles(bubbles)
{
}

const std::string* Event::parameter(std::string_view name) const
{
    const auto found = m_parameters.find(name);
    return found == m_parameters.end() ? nullptr : &found->second;
}

long long Event::parameterInt(std::string_view name, long long fallback) const
{
    const std::string* text = parameter(name);
    if (!text)
        return fallback;
    long long value = 0;
    // Takes no leading space or plus sign. "12px" stops at 'p', short of the end, and gives the
    // fallback, as does a value too large.
    const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
    return error == std::errc() && end == text->data() + text->size() ? value : fallback;
}

float Event::parameterFloat(std::string_view name, float fallback) const
{
    const std::string* text = parameter(name);
    // On empty text strtof would stop right at the text's end, so 0 would pass as parsed.
    if (!text || text->empty())
        return fallback;
    char* end = nullptr;
    const float value = std::strtof(text->c_str(), &end);
    return end == text->c_str() + text->size() ? value : fallback;
}

} // namespace Solvarin
