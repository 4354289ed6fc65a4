#pragma once

#include "Core/Log.h"

#include <optional>
#include <string>

// Begin/end pairs over Log's scoped capture, one per stream, for tests that
// capture a stretch of output the way gtest's stream capture does: progress
// lines stand for standard output, failure lines for standard error.
namespace CapturedLog {

inline std::optional<Solvarin::LogCapture>& slot(bool errors)
{
    static std::optional<Solvarin::LogCapture> s_info, s_errors;
    return errors ? s_errors : s_info;
}

inline void beginInfo()
{
    slot(false).emplace();
}
inline void beginErrors()
{
    slot(true).emplace();
}

inline std::string endInfo()
{
    auto& capture = slot(false);
    std::string text = capture ? capture->info() : std::string();
    capture.reset();
    return text;
}

inline std::string endErrors()
{
    auto& capture = slot(true);
    std::string text = capture ? capture->errors() : std::string();
    capture.reset();
    return text;
}

} // namespace CapturedLog
