#include "UI/Build/BuildOutput.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Solvarin {

namespace {

/// The length of the line break starting at `i`, or 0.
size_t breakLength(std::string_view text, size_t i)
{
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

/// Bytes that may begin a line break: LF, VT, FF, CR and the lead bytes of NEL, LS and PS.
struct BreakLeads {
    bool table[256] = {};
    constexpr BreakLeads()
    {
        for (unsigned char c : {'\n', '\v', '\f', '\r'})
            table[c] = true;
        table[0xC2] = table[0xE2] = true;
    }
};
constexpr BreakLeads kBreakLeads;

/// `text` with ASCII upper case folded to lower case into `out` (as many bytes). In the same pass it answers
/// whether a line may break other than at a line feed (VT, FF, CR or a lead byte of NEL, LS, PS).
bool asciiLower(std::string_view text, char* out)
{
    size_t i = 0;
    bool rare = false;
#if defined(__SSE2__)
    __m128i rareLanes = _mm_setzero_si128();
    const __m128i beforeA = _mm_set1_epi8('A' - 1), afterZ = _mm_set1_epi8('Z' + 1), caseBit = _mm_set1_epi8(0x20);
    const __m128i vt = _mm_set1_epi8('\v'), ff = _mm_set1_epi8('\f'), cr = _mm_set1_epi8('\r');
    const __m128i c2 = _mm_set1_epi8(char(0xC2)), e2 = _mm_set1_epi8(char(0xE2));
    for (; i + 16 <= text.size(); i += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
        // Signed compares: bytes from 0x80 up are negative, so never in 'A'..'Z'.
        const __m128i upper = _mm_and_si128(_mm_cmpgt_epi8(bytes, beforeA), _mm_cmplt_epi8(bytes, afterZ));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_or_si128(bytes, _mm_and_si128(upper, caseBit)));
        rareLanes = _mm_or_si128(rareLanes,
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, vt), _mm_cmpeq_epi8(bytes, ff)),
                _mm_or_si128(_mm_cmpeq_epi8(bytes, cr), _mm_or_si128(_mm_cmpeq_epi8(bytes, c2), _mm_cmpeq_epi8(bytes, e2)))));
    }
    rare = _mm_movemask_epi8(rareLanes) != 0;
#endif
    for (; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        rare = rare || c == '\v' || c == '\f' || c == '\r' || c == 0xC2 || c == 0xE2;
        out[i] = static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    }
    return rare;
}

/// Whether a folded line holds "error", "warning" or "failed": one pass that stops only at the three
/// words' first letters, instead of three searches per line.
bool holdsReportWord(const char* line, size_t length)
{
    auto wordAt = [&](size_t j) {
        const size_t left = length - j;
        switch (line[j]) {
        case 'e': return left >= 5 && std::memcmp(line + j, "error", 5) == 0;
        case 'w': return left >= 7 && std::memcmp(line + j, "warning", 7) == 0;
        case 'f': return left >= 6 && std::memcmp(line + j, "failed", 6) == 0;
        default: return false;
        }
    };
    size_t j = 0;
#if defined(__SSE2__)
    const __m128i e = _mm_set1_epi8('e'), w = _mm_set1_epi8('w'), f = _mm_set1_epi8('f');
    for (; j + 16 <= length; j += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + j));
        auto starts = unsigned(_mm_movemask_epi8(_mm_or_si128(
            _mm_cmpeq_epi8(bytes, e), _mm_or_si128(_mm_cmpeq_epi8(bytes, w), _mm_cmpeq_epi8(bytes, f)))));
        for (; starts; starts &= starts - 1)
            if (wordAt(j + size_t(__builtin_ctz(starts))))
                return true;
    }
#endif
    for (; j < length; ++j)
        if (wordAt(j))
            return true;
    return false;
}

bool mayHaveRareBreaks(std::string_view text)
{
    for (int lead : {int('\r'), int('\v'), int('\f'), 0xC2, 0xE2})
        if (std::memchr(text.data(), lead, text.size()))
            return true;
    return false;
}

/// Calls `visit(offset, length)` for each non-empty line. `rareBreaks` false promises that only line
/// feeds break lines.
template <typename Visit>
void forEachLine(std::string_view text, bool rareBreaks, Visit visit)
{
    size_t start = 0;
    size_t i = 0;
    const size_t n = text.size();
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    // Most output breaks only at line feeds: then the library's vectorised search finds every line.
    if (!rareBreaks) {
        while (start < n) {
            const void* found = std::memchr(bytes + start, '\n', n - start);
            const size_t end = found ? size_t(static_cast<const unsigned char*>(found) - bytes) : n;
            if (end > start)
                visit(start, end - start);
            start = end + 1;
        }
        return;
    }
    constexpr uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;
    while (i < n) {
        // Eight bytes at a time while none can begin a break (none below 0x0E, none 0xC2 or 0xE2).
        while (i + 8 <= n) {
            uint64_t word;
            std::memcpy(&word, bytes + i, 8);
            const uint64_t low = (word - kOnes * 0x0E) & ~word & kHighs;
            const uint64_t c2 = word ^ (kOnes * 0xC2), e2 = word ^ (kOnes * 0xE2);
            const uint64_t lead = ((c2 - kOnes) & ~c2 & kHighs) | ((e2 - kOnes) & ~e2 & kHighs);
            if (low | lead)
                break;
            i += 8;
        }
        if (i >= n)
            break;
        if (!kBreakLeads.table[bytes[i]]) {
            ++i;
            continue;
        }
        const size_t length = breakLength(text, i);
        if (length == 0) {
            ++i;
            continue;
        }
        if (i > start)
            visit(start, i - start);
        i += length;
        start = i;
    }
    if (n > start)
        visit(start, n - start);
}

} // namespace

std::vector<std::string_view> BuildOutput::lines(std::string_view text)
{
    std::vector<std::string_view> out;
    forEachLine(text, mayHaveRareBreaks(text), [&](size_t at, size_t length) { out.push_back(text.substr(at, length)); });
    return out;
}

std::string BuildOutput::errorsOnly(std::string_view text)
{
    // Lower-cased once as a whole; ASCII folding is all the three words need.
    // Kept per thread: the document refilters on every change of the output, and a fresh block of this
    // size would be mapped and faulted in anew each time.
    thread_local std::unique_ptr<char[]> scratch;
    thread_local size_t scratchSize = 0;
    if (scratchSize < text.size()) {
        scratch.reset(new char[text.size()]);
        scratchSize = text.size();
    }
    const bool rareBreaks = asciiLower(text, scratch.get());
    const char* folded = scratch.get();

    std::string kept;
    bool first = true;
    forEachLine(text, rareBreaks, [&](size_t at, size_t length) {
        if (!holdsReportWord(folded + at, length))
            return;
        if (!first)
            kept.push_back('\n');
        kept.append(text.substr(at, length));
        first = false;
    });
    return kept;
}

std::string BuildOutput::displayText(std::string_view output, bool errorsOnlyFilter)
{
    if (output.empty())
        return "No build output yet.";
    return errorsOnlyFilter ? errorsOnly(output) : std::string(output);
}

std::string BuildOutput::lastLines(std::string_view text, size_t count)
{
    const std::vector<std::string_view> all = lines(text);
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
