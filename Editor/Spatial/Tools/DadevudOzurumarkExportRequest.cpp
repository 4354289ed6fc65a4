/*
 * Turns the typed fields of an export request into checked values, or into nothing when a field
 * breaks its rule. Text is first trimmed of Unicode spaces; number then parses decimals for goal,
 * radius and jitter, which add their own limits. Seeds are parsed separately as integers, because
 * a double cannot hold every 64-bit value. The functions keep no state and can be called in any
 * order.
 */
#include "Spatial/Tools/DadevudOzurumarkExportRequest.h"

#include "Spatial/Tools/SpatialInstructionModel.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace Solvarin {

namespace {

/// The byte length of a space character (Unicode space separator or tab) starting at `at`, else 0.
size_t exportRulesSpaceAt(const std::string& text, size_t at)
{
    // Reading past the end gives 0, which matches none of the patterns below, so a cut-off
    // sequence at the end of the text counts as no space.
    const auto byte = [&](size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u; };
    const unsigned c = byte(at);
    if (c == ' ' || c == '\t')
        return 1;
    if (c == 0xC2 && byte(at + 1) == 0xA0) // U+00A0
        return 2;
    if (c == 0xE1 && byte(at + 1) == 0x9A && byte(at + 2) == 0x80) // U+1680
        return 3;
    if (c == 0xE2 && byte(at + 1) == 0x80) {
        const unsigned d = byte(at + 2);
        if ((d >= 0x80 && d <= 0x8A) || d == 0xAF) // U+2000..U+200A, U+202F
            return 3;
    }
    if (c == 0xE2 && byte(at + 1) == 0x81 && byte(at + 2) == 0x9F) // U+205F
        return 3;
    if (c == 0xE3 && byte(at + 1) == 0x80 && byte(at + 2) == 0x80) // U+3000
        return 3;
    return 0;
}

/// The last space character ending at `end` (exclusive); its length, else 0.
size_t exportRulesSpaceBefore(const std::string& text, size_t end)
{
    // Tries each possible start and requires the character to end exactly at `end`. For U+3000 (E3
    // 80 80), lengths 1 and 2 start on a continuation byte and fail, and length 3 matches.
    for (size_t length = 1; length <= 3 && length <= end; ++length)
        if (exportRulesSpaceAt(text, end - length) == length)
            return length;
    return 0;
}

std::string exportRulesTrimmed(const std::string& text)
{
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end)
        if (const size_t n = exportRulesSpaceAt(text, begin))
            begin += n;
        else
            break;
    while (end > begin)
        if (const size_t n = exportRulesSpaceBefore(text, end))
            end -= n;
        else
            break;
    return text.substr(begin, end - begin);
}

} // namespace

// Infinity and NaN spellings such as "inf" can pass here, so callers have to check the range or
// finiteness themselves.
std::optional<double> DadevudOzurumarkExportRules::number(const std::string& text)
{
    std::string value = exportRulesTrimmed(text);
    // from_chars reads the C locale's syntax (no hexadecimal in general format) but takes no plus sign.
    size_t start = 0;
    if (!value.empty() && value[0] == '+') {
        start = 1;
        // Once the plus is skipped, "+-1" would otherwise parse as -1.
        if (value.size() > 1 && (value[1] == '-' || value[1] == '+'))
            return std::nullopt;
    }
    if (start >= value.size())
        return std::nullopt;
    double result = 0;
    const char* first = value.data() + start;
    const char* last = value.data() + value.size();
    const auto [end, error] = std::from_chars(first, last, result, std::chars_format::general);
    // The whole text must be consumed, so "0.5m" is refused rather than read as 0.5.
    if (end != last)
        return std::nullopt;
    if (error == std::errc::result_out_of_range) {
        // Too large is an infinity (refused by the rules that follow), too small a zero.
        return std::nullopt;
    }
    if (error != std::errc())
        return std::nullopt;
    return result;
}

std::optional<std::vector<double>> DadevudOzurumarkExportRules::goal(const std::array<std::string, 3>& coordinates)
{
    std::vector<double> values;
    // A coordinate that does not parse is skipped, which the count below then reveals.
    for (const auto& text : coordinates)
        if (const auto value = number(text))
            values.push_back(*value);
    if (values.size() != 3)
        return std::nullopt;
    for (const double value : values)
        if (!std::isfinite(value))
            return std::nullopt;
    return values;
}

std::optional<double> DadevudOzurumarkExportRules::radius(const std::string& text)
{
    const auto value = number(text);
    // The negated range also refuses NaN; jitter uses the same form.
    if (!value || !(*value >= kMinimumRadius && *value <= kMaximumRadius))
        return std::nullopt;
    return value;
}

std::optional<double> DadevudOzurumarkExportRules::jitter(const std::string& text)
{
    const auto value = number(text);
    if (!value || !(*value >= 0 && *value <= kMaximumJitter))
        return std::nullopt;
    return value;
}

std::optional<std::vector<uint64_t>> DadevudOzurumarkExportRules::seeds(const std::string& first, int count)
{
    const std::string text = exportRulesTrimmed(first);
    if (text.empty() || count < 1 || count > kMaximumSeeds)
        return std::nullopt;
    bool negative = false;
    size_t start = 0;
    if (text[0] == '+' || text[0] == '-') {
        negative = text[0] == '-';
        start = 1;
    }
    if (start >= text.size())
        return std::nullopt;
    uint64_t value = 0;
    for (size_t i = start; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9')
            return std::nullopt;
        // The builtins return true when the result does not fit 64 bits, so an oversized number is
        // refused rather than wrapped.
        if (__builtin_mul_overflow(value, uint64_t(10), &value) || __builtin_add_overflow(value, uint64_t(c - '0'), &value))
            return std::nullopt;
    }
    // "-0" is accepted as 0, while "-1" is refused.
    if (negative && value != 0)
        return std::nullopt;
    // The last seed is value + count - 1 and must not wrap. The largest 64-bit value passes with a
    // count of 1 but not 2; "7" with a count of 3 gives 7, 8 and 9.
    if (value > std::numeric_limits<uint64_t>::max() - uint64_t(count - 1))
        return std::nullopt;
    std::vector<uint64_t> seeds;
    for (int i = 0; i < count; ++i)
        seeds.push_back(value + uint64_t(i));
    return seeds;
}

bool DadevudOzurumarkExportRules::instructionFits(const std::string& instruction)
{
    // Emptiness is judged after trimming, but the limit applies to the untrimmed text in bytes, so
    // surrounding spaces and multi-byte characters use it up.
    return !trimmedSpatialText(instruction).empty() && instruction.size() <= kInstructionLimitBytes;
}

} // namespace Solvarin
