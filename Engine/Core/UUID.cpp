#include "Core/UUID.h"

#include "Core/HexDigit.h"

#include <array>
#include <limits>
#include <random>

namespace Solvarin {
namespace {

// The generator is seeded with enough entropy to fill its whole state: one
// 32-bit seed would allow only 2^32 sequences, and identifiers saved in
// projects would collide across runs.
std::mt19937_64 makeSeededEngine()
{
    std::random_device device("/dev/urandom");
    std::array<std::random_device::result_type, std::mt19937_64::state_size * 2> words{};
    for (auto& w : words)
        w = device();
    std::seed_seq seq(words.begin(), words.end());
    return std::mt19937_64(seq);
}

std::mt19937_64 s_Engine = makeSeededEngine();
std::uniform_int_distribution<uint64_t> s_UniformDistribution(0, std::numeric_limits<uint64_t>::max());

} // namespace

UUID::UUID() : m_value(s_UniformDistribution(s_Engine)) {}

std::string UUID::toString() const
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text(16, '0');
    for (int i = 0; i < 16; ++i)
        text[i] = kDigits[(m_value >> (60 - 4 * i)) & 0xF];
    return text;
}

bool UUID::TryParse(std::string_view text, UUID& out)
{
    if (text.empty())
        return false;
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        if (text.empty())
            return false;
    }
    if (text.size() > 16)
        return false;
    uint64_t value = 0;
    for (char c : text) {
        const int digit = HexDigitValue(c);
        if (digit < 0)
            return false;
        value = (value << 4) | static_cast<uint64_t>(digit);
    }
    out = UUID(value);
    return true;
}

} // namespace Solvarin
