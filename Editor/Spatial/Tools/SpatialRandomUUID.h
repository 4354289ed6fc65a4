#pragma once

#include <string>

namespace Solvarin {

/// A new random (version 4) UUID in its standard text form: upper-case hexadecimal, five groups joined by "-".
/// Any thread.
std::string randomUUIDText();

} // namespace Solvarin
