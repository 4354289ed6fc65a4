#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace Solvarin {

/// A count as the performance lines show it: "999", "1.0K", "1000.0K", "1.0M".
inline std::string CompactCount(int64_t value)
{
    char text[32];
    if (value >= 1000000)
        std::snprintf(text, sizeof text, "%.1fM", double(value) / 1000000.0);
    else if (value >= 1000)
        std::snprintf(text, sizeof text, "%.1fK", double(value) / 1000.0);
    else
        std::snprintf(text, sizeof text, "%lld", static_cast<long long>(value));
    return text;
}

} // namespace Solvarin
