/*
 * Decides whether a key event's characters are text to commit. solvarinCommittedText checks the
 * modifiers, then decodes the UTF-8 scalar by scalar and asks isControlOrFormat about each; a
 * single hit rejects the whole string, nothing is filtered out.
 */
#include "Views/EditorKeyEvent.h"

namespace Solvarin {

namespace {

/// Decodes one UTF-8 scalar at `i`; a malformed byte reads as itself so the scan still ends.
char32_t nextScalar(const std::string& text, size_t& i)
{
    // The cast matters: where char is signed, the shifts below would see negative values for bytes
    // from 0x80 up.
    const auto lead = static_cast<unsigned char>(text[i]);
    size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 1;
    if (i + length > text.size())
        length = 1;
    // For the bytes C3 A9 the length is 2 and the mask 0x1F, so 3 << 6 | 0x29 gives 0xE9.
    char32_t value = length == 1 ? lead : lead & (0x7F >> length);
    for (size_t k = 1; k < length; ++k)
        value = (value << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    i += length;
    return value;
}

bool isControlOrFormat(char32_t c)
{
    // Tab, return and delete (0x7F) are caught here; U+200D is in the list below, so emoji joined
    // with it are rejected too.
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F))
        return true;
    // The format characters (Cf) of the Basic Multilingual Plane and the tags block.
    return c == 0xAD || (c >= 0x600 && c <= 0x605) || c == 0x61C || c == 0x6DD || c == 0x70F || c == 0x890
        || c == 0x891 || c == 0x8E2 || c == 0x180E || (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E)
        || (c >= 0x2060 && c <= 0x2064) || (c >= 0x2066 && c <= 0x206F) || c == 0xFEFF
        || (c >= 0xFFF9 && c <= 0xFFFB) || c == 0x110BD || c == 0x110CD || (c >= 0x13430 && c <= 0x1343F)
        || (c >= 0x1BCA0 && c <= 0x1BCA3) || (c >= 0x1D173 && c <= 0x1D17A) || c == 0xE0001
        || (c >= 0xE0020 && c <= 0xE007F);
}

} // namespace

std::optional<std::string> solvarinCommittedText(const EditorKeyEvent& event)
{
    // Shift and Option are left out because they take part in typing ordinary characters.
    constexpr uint32_t kBlocking = EditorKeyEvent::kControl | EditorKeyEvent::kCommand | EditorKeyEvent::kFunction;
    if (event.modifierFlags & kBlocking)
        return std::nullopt;
    if (!event.characters || event.characters->empty())
        return std::nullopt;
    const std::string& text = *event.characters;
    for (size_t i = 0; i < text.size();)
        if (isControlOrFormat(nextScalar(text, i)))
            return std::nullopt;
    return text;
}

} // namespace Solvarin
