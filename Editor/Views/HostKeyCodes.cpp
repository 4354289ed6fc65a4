/*
 * Translates Qt keys and modifiers into macOS numbering, keys through a constant table and
 * modifiers through four bit tests. Neither function keeps state, so they can be called in any
 * order.
 */
#include "Views/HostKeyCodes.h"

#include "Views/EditorKeyEvent.h"

#include <Qt>

#include <array>
#include <utility>

namespace Solvarin {

namespace {

// Caps Lock (57) has no entry: it is a lock state, never a key press the engine hears.
constexpr std::array<std::pair<int, uint16_t>, 67> kTable {{
    {Qt::Key_A, 0}, {Qt::Key_S, 1}, {Qt::Key_D, 2}, {Qt::Key_F, 3}, {Qt::Key_H, 4}, {Qt::Key_G, 5},
    {Qt::Key_Z, 6}, {Qt::Key_X, 7}, {Qt::Key_C, 8}, {Qt::Key_V, 9}, {Qt::Key_B, 11}, {Qt::Key_Q, 12},
    {Qt::Key_W, 13}, {Qt::Key_E, 14}, {Qt::Key_R, 15}, {Qt::Key_Y, 16}, {Qt::Key_T, 17}, {Qt::Key_1, 18},
    {Qt::Key_2, 19}, {Qt::Key_3, 20}, {Qt::Key_4, 21}, {Qt::Key_6, 22}, {Qt::Key_5, 23}, {Qt::Key_Equal, 24},
    {Qt::Key_9, 25}, {Qt::Key_7, 26}, {Qt::Key_Minus, 27}, {Qt::Key_8, 28}, {Qt::Key_0, 29},
    {Qt::Key_BracketRight, 30}, {Qt::Key_O, 31}, {Qt::Key_U, 32}, {Qt::Key_BracketLeft, 33}, {Qt::Key_I, 34},
    {Qt::Key_P, 35}, {Qt::Key_Return, 36}, {Qt::Key_Enter, 36}, {Qt::Key_L, 37}, {Qt::Key_J, 38},
    {Qt::Key_Apostrophe, 39}, {Qt::Key_K, 40}, {Qt::Key_Semicolon, 41}, {Qt::Key_Backslash, 42},
    {Qt::Key_Comma, 43}, {Qt::Key_Slash, 44}, {Qt::Key_N, 45}, {Qt::Key_M, 46}, {Qt::Key_Period, 47},
    {Qt::Key_Tab, 48}, {Qt::Key_Space, 49}, {Qt::Key_QuoteLeft, 50}, {Qt::Key_Backspace, 51},
    {Qt::Key_Escape, 53}, {Qt::Key_Meta, 55}, {Qt::Key_Shift, 56}, {Qt::Key_Alt, 58},
    {Qt::Key_Control, 59}, {Qt::Key_F5, 96}, {Qt::Key_F3, 99}, {Qt::Key_F1, 122}, {Qt::Key_F2, 120},
    {Qt::Key_F4, 118}, {Qt::Key_Delete, 117}, {Qt::Key_Left, 123}, {Qt::Key_Right, 124}, {Qt::Key_Down, 125},
    {Qt::Key_Up, 126},
}};

} // namespace

// Scans from the front and returns the first match, so a key entered twice would take its earlier
// code. Different keys may share a code: Return and Enter both give 36.
std::optional<uint16_t> macKeyCodeForQtKey(int qtKey)
{
    for (const auto& [key, code] : kTable)
        if (key == qtKey)
            return code;
    return std::nullopt;
}

uint32_t macModifierFlagsForQt(int qtModifiers)
{
    uint32_t flags = 0;
    if (qtModifiers & Qt::ShiftModifier)
        flags |= EditorKeyEvent::kShift;
    // Ctrl and Meta are crossed over for the flags only, not in the key table: Ctrl+S yields
    // kCommand here, while the Ctrl key itself has code 59 and S has code 1.
    if (qtModifiers & Qt::ControlModifier)
        flags |= EditorKeyEvent::kCommand;
    if (qtModifiers & Qt::AltModifier)
        flags |= EditorKeyEvent::kOption;
    if (qtModifiers & Qt::MetaModifier)
        flags |= EditorKeyEvent::kControl;
    // Bits not tested above, such as Qt::KeypadModifier, are dropped.
    return flags;
}

} // namespace Solvarin
