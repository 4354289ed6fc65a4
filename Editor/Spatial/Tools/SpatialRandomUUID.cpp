/*
 * Draws 128 random bits, fixes the version and variant bits, and prints them as text.
 */
#include "Spatial/Tools/SpatialRandomUUID.h"

#include <cstdio>
#include <random>

namespace Solvarin {

std::string randomUUIDText()
{
    // One generator per thread, seeded on first use, so calls need no lock.
    static thread_local std::mt19937_64 random {std::random_device {}()};
    // Makes the third group start with 4.
    const uint64_t high = (random() & ~0xF000ull) | 0x4000ull;
    // Sets the top two bits to 10, so the fourth group starts with 8, 9, A or B.
    const uint64_t low = (random() & ~(0xC000ull << 48)) | (0x8000ull << 48);
    char text[37];
    std::snprintf(text, sizeof text, "%08llX-%04llX-%04llX-%04llX-%012llX", (unsigned long long)(high >> 32),
        (unsigned long long)((high >> 16) & 0xFFFF), (unsigned long long)(high & 0xFFFF),
        (unsigned long long)(low >> 48), (unsigned long long)(low & 0xFFFFFFFFFFFFull));
    return text;
}

} // namespace Solvarin
