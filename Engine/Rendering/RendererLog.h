#pragma once

// The renderer's units log finished lines, with no component prefix, through these.

#include "Core/Log.h"

#include <string>

namespace Solvarin {

/// Writes `text` as one finished error line.
inline void logErr(const std::string& text)
{
    Log::write(LogLevel::Error, text);
}

/// Writes `text` as one finished progress line.
inline void logOut(const std::string& text)
{
    Log::write(LogLevel::Info, text);
}

} // namespace Solvarin
