#include "Runtime/HostKeyCodes.h"

#include <array>
#include <cstdint>

namespace Solvarin {
namespace {

// macOS virtual key code -> KeyCode value; -1 where the engine has no key.
// Left and right modifiers share a code, so releasing either releases the key.
constexpr std::array<int8_t, 127> kMacKeyTable = [] {
    std::array<int8_t, 127> table {};
    for (int8_t& value : table)
        value = -1;
    const int8_t pairs[][2] = {
        {0, 1}, {1, 2}, {2, 3}, {3, 6}, {4, 16}, {5, 15}, {6, 10}, {7, 11}, {8, 12}, {9, 13},
        {11, 14}, {12, 4}, {13, 0}, {14, 5}, {15, 8}, {16, 21}, {17, 20}, {18, 34}, {19, 35},
        {20, 36}, {21, 37}, {22, 39}, {23, 38}, {25, 42}, {26, 40}, {28, 41}, {29, 33}, {30, 24},
        {32, 22}, {33, 23}, {34, 7}, {36, 32}, {38, 18}, {45, 17}, {46, 19}, {48, 31}, {49, 29},
        {51, 43}, {53, 30}, {54, 28}, {55, 28}, {56, 25}, {58, 27}, {59, 26}, {60, 25}, {61, 27},
        {62, 26}, {118, 9}, {123, 46}, {124, 47}, {125, 45}, {126, 44},
    };
    for (const auto& pair : pairs)
        table[static_cast<size_t>(pair[0])] = pair[1];
    return table;
}();

} // namespace

bool HostKeyCodes::toKeyCode(unsigned short hostKey, KeyCode& key)
{
    if (hostKey >= kMacKeyTable.size() || kMacKeyTable[hostKey] < 0)
        return false;
    key = static_cast<KeyCode>(kMacKeyTable[hostKey]);
    return true;
}

std::optional<unsigned short> HostKeyCodes::fromKeyCode(KeyCode key)
{
    for (size_t code = 0; code < kMacKeyTable.size(); ++code) {
        if (kMacKeyTable[code] >= 0 && static_cast<KeyCode>(kMacKeyTable[code]) == key)
            return static_cast<unsigned short>(code);
    }
    return std::nullopt;
}

} // namespace Solvarin
