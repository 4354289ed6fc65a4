#pragma once

#include <string>
#include <string_view>

namespace Solvarin {

/// Decodes %XX escapes (either case) into their bytes; a '%' not followed by
/// two hex digits is kept as written, and so is '+' (paths keep their plus
/// signs). Any thread.
std::string UrlDecode(std::string_view text);

} // namespace Solvarin
