/*
 * Checks, repairs and counts UTF-8 text, and supplies font measurements either from fixed
 * proportions of the size or from a font engine. The UTF-8 checks share one decoder step that
 * judges a single sequence. The engine-backed measurer switches to the fixed one for negative face
 * ids.
 */
#include "UI/Document/TextMeasurer.h"

namespace Solvarin {

namespace {

// The length of the well-formed sequence at `i`, 0 when it is not one.
size_t sequenceLength(std::string_view text, size_t i)
{
    const auto byte = [&](size_t at) { return static_cast<unsigned char>(text[at]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80)
        return 1;
    size_t length = 0;
    // The range allowed for the second byte. The narrower limits below shut out overlong forms
    // (E0, F0), surrogates (ED) and values above U+10FFFF (F4).
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;
        if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is malformed; this test also keeps the loop below
    // within bounds.
    if (i + length > text.size())
        return 0;
    for (size_t k = 1; k < length; ++k) {
        const unsigned char c = byte(i + k);
        if (c < (k == 1 ? low : 0x80) || c > (k == 1 ? high : 0xBF))
            return 0;
    }
    return length;
}

} // namespace

std::string sanitizeUtf8(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const size_t length = sequenceLength(text, i);
        if (length == 0) {
            out += "\xEF\xBF\xBD";
            // Skips one byte only, so valid text after a broken lead survives: E2 82 41 becomes
            // two U+FFFD and "A".
            ++i;
        } else {
            out.append(text.substr(i, length));
            i += length;
        }
    }
    return out;
}

bool isValidUtf8(std::string_view text)
{
    for (size_t i = 0; i < text.size();) {
        const size_t length = sequenceLength(text, i);
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

size_t codePointCount(std::string_view utf8)
{
    size_t count = 0;
    // Counts the bytes that are not continuation bytes, which equals the code points only for
    // valid UTF-8.
    for (const char c : utf8)
        count += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    return count;
}

FontMetrics FixedTextMeasurer::metrics(int, float sizePx) const
{
    return {0.8f * sizePx, 0.2f * sizePx, 1.2f * sizePx, 0.5f * sizePx, 0.1f * sizePx, 0.05f * sizePx};
}

void FixedTextMeasurer::advances(int, float sizePx, std::string_view utf8, std::vector<float>& out) const
{
    // One entry per code point, not per byte: at 16 px a two-byte letter adds a single 8.
    out.insert(out.end(), codePointCount(utf8), 0.5f * sizePx);
}

int FontEngineMeasurer::resolve(std::string_view family, int weight, bool italic) const
{
    return m_fonts.resolve(family, weight, italic ? FontStyle::Italic : FontStyle::Normal);
}

FontMetrics FontEngineMeasurer::metrics(int face, float sizePx) const
{
    return face < 0 ? m_fixed.metrics(face, sizePx) : m_fonts.metrics(face, sizePx);
}

void FontEngineMeasurer::advances(int face, float sizePx, std::string_view utf8, std::vector<float>& out) const
{
    // The same test as in metrics, so both answers for a face come from the same source.
    if (face < 0)
        m_fixed.advances(face, sizePx, utf8, out);
    else
        m_fonts.advances(face, sizePx, utf8, out);
}

} // namespace Solvarin
