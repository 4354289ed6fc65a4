#pragma once

#include "Core/Math/Finite.h"
#include "Modules/Host/ModuleCall.h"
#include "Modules/SDK/SolvarinModule.h"

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <type_traits>

namespace Solvarin::Modules::Host {

/// The frame of every service slot: disarms the crash guard (a crash in engine code is not the
/// module's), zero-fills the given out-records before any test, and turns anything thrown into
/// `failure`. Null out-pointers are skipped; the body tests them.
template <class R, class Body, class... Out>
R run(R failure, Body&& body, Out*... outs) noexcept
{
    Modules::Host::HostSlot guard;
    static_assert((std::is_trivially_copyable_v<Out> && ...), "out-records are plain records");
    ((outs ? static_cast<void>(std::memset(static_cast<void*>(outs), 0, sizeof(Out))) : void()), ...);
    try {
        return body();
    } catch (...) {
        return failure;
    }
}

} // namespace Solvarin::Modules::Host

namespace Solvarin::Modules::Host {

/// Neither NaN nor infinite: a value, a vector, a rotation or every one of a list.
using Math::finite;
/// Every component of a module's vector record neither NaN nor infinite.
inline bool finite(const SVVec3& v) { return Math::finite({v.x, v.y, v.z}); }

/// A squared length that a direction or rotation may have: finite and at least 1e-12.
inline bool usableLength(float squared) { return std::isfinite(squared) && squared >= 1e-12f; }

/// Every value of a fixed array (a matrix's sixteen, a record's three) neither NaN nor infinite.
template <size_t N>
bool finiteArray(const float (&values)[N])
{
    return Math::finite(values, N);
}

/// A module's 0-or-1 field.
inline bool flag(uint32_t value) { return value <= 1; }
/// A module's 0-or-1 argument; -1 is refused with the rest.
inline bool flag(int32_t value) { return value == 0 || value == 1; }

/// Finite and not below 0; -0 passes, as it compares equal to 0.
inline bool notNegative(float value) { return std::isfinite(value) && value >= 0.0f; }

/// `value` with a negative zero turned into 0 (what max(value, 0) stores).
inline float positiveZero(float value) { return value > 0.0f ? value : 0.0f; }

/// Finite and inside [low, high].
inline bool within(float value, float low, float high)
{
    return std::isfinite(value) && value >= low && value <= high;
}

/// Inside [low, high], both included: NaN fails, and so do infinities while both bounds are finite.
inline bool inRange(float value, float low, float high) { return value >= low && value <= high; }

} // namespace Solvarin::Modules::Host

#include <string_view>

namespace Solvarin::Modules::Host {

/// A module's NUL-terminated text of at most `maxBytes` bytes (the terminator is sought within
/// `maxBytes + 1`); false for null or longer text, `out` untouched then.
inline bool boundedText(const char* text, size_t maxBytes, std::string_view& out)
{
    if (!text)
        return false;
    const size_t length = strnlen(text, maxBytes + 1);
    if (length > maxBytes)
        return false;
    out = std::string_view(text, length);
    return true;
}

/// A module's fixed-size text field holds its NUL.
template <size_t N>
bool terminated(const char (&field)[N])
{
    return std::memchr(field, '\0', N) != nullptr;
}

} // namespace Solvarin::Modules::Host
