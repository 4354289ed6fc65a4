/*
 * Turns percent escapes into raw bytes in one forward pass over the text.
 */
#include "UI/Document/UrlDecode.h"

#include "Core/HexDigit.h"

namespace Solvarin {

std::string UrlDecode(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // An escape cut off by the end, such as "%4", gives -1 and is copied literally.
        const int high = text[i] == '%' && i + 2 < text.size() ? HexDigitValue(text[i + 1]) : -1;
        const int low = high >= 0 ? HexDigitValue(text[i + 2]) : -1;
        if (low < 0) {
            out += text[i];
            continue;
        }
        out += char(high * 16 + low);
        i += 2;
    }
    return out;
}

} // namespace Solvarin
