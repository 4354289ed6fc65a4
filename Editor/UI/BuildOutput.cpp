/*
 * Splits task output into lines, filters it for problems and cuts it to its last lines.
 * `forEachLine` does all the splitting, with `breakLength` deciding what ends a line, and hands
 * each visitor views into the caller's text; `lines` collects them, while `errorsOnly` copies the
 * matching ones.
 */
#include "UI/BuildOutput.h"

#include <algorithm>
#include <cstring>

namespace Solvarin {

namespace {

/// The length of the line break starting at `i`, or 0.
size_t breakLength(std::string_view text, size_t i)
{
    // Unsigned, since a signed char would never equal 0xC2 or 0xE2.
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\n' || c == '\v' || c == '\f')
        return 1;
    if (c == '\r')
        return i + 1 < text.size() && text[i + 1] == '\n' ? 2 : 1;
    if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85)
        return 2;
    if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80
        && (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9))
        return 3;
    return 0;
}

template <typename Visit>
void forEachLine(std::string_view text, Visit visit)
{
    size_t start = 0;
    size_t i = 0;
    const size_t n = text.size();
    while (i < n) {
        // Only these bytes can begin a break; skip the rest quickly.
        const auto c = static_cast<unsigned char>(text[i]);
        // A coarse test: tab and other low control bytes get past it, then `breakLength` returns 0
        // and the scan steps on.
        if (c > '\r' && c != 0xC2 && c != 0xE2) {
            ++i;
            continue;
        }
        const size_t length = breakLength(text, i);
        if (length == 0) {
            ++i;
            continue;
        }
        // Skips empty lines: in "a\n\nb" the second break sits at `start`, so only "a" and "b" are
        // visited.
        if (i > start)
            visit(text.substr(start, i - start));
        i += length;
        start = i;
    }
    if (n > start)
        visit(text.substr(start));
}

// Matches substrings, so "0 errors" counts too. The caller's `scratch` is overwritten for each
// line and keeps its capacity between them.
bool containsLowered(std::string_view line, std::string& scratch)
{
    scratch.assign(line.data(), line.size());
    for (char& ch : scratch)
        if (ch >= 'A' && ch <= 'Z')
            ch = static_cast<char>(ch - 'A' + 'a');
    return scratch.find("error") != std::string::npos || scratch.find("warning") != std::string::npos
        || scratch.find("failed") != std::string::npos;
}

} // namespace

std::vector<std::string_view> BuildOutput::lines(std::string_view text)
{
    std::vector<std::string_view> out;
    forEachLine(text, [&](std::string_view line) { out.push_back(line); });
    return out;
}

std::string BuildOutput::errorsOnly(std::string_view text)
{
    std::string kept;
    std::string scratch;
    bool first = true;
    forEachLine(text, [&](std::string_view line) {
        if (!containsLowered(line, scratch))
            return;
        if (!first)
            kept.push_back('\n');
        // The original line is kept, not its lower-cased copy.
        kept.append(line);
        first = false;
    });
    return kept;
}

std::string BuildOutput::displayText(std::string_view output, bool errorsOnlyFilter)
{
    if (output.empty())
        return "No build output yet.";
    // With the filter on, output without a matching line gives an empty string, not the
    // placeholder.
    return errorsOnlyFilter ? errorsOnly(output) : std::string(output);
}

std::string BuildOutput::lastLines(std::string_view text, size_t count)
{
    const std::vector<std::string_view> all = lines(text);
    // Compared before subtracting, as the unsigned difference would wrap: 10 lines with a count of
    // 4 start at 6, 3 lines with a count of 5 start at 0.
    const size_t from = all.size() > count ? all.size() - count : 0;
    std::string joined;
    for (size_t i = from; i < all.size(); ++i) {
        if (i > from)
            joined.push_back('\n');
        joined.append(all[i]);
    }
    return joined;
}

} // namespace Solvarin
