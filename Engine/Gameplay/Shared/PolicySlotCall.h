#pragma once

#include <cstddef>
#include <cstring>
#include <type_traits>
#include <utility>

namespace Solvarin {

/// The function pointer stored `offset` bytes into a module's policy table; null without a table.
template<typename Fn> Fn slotAt(const void* table, size_t offset)
{
    Fn fn = nullptr;
    if (table)
        std::memcpy(&fn, static_cast<const char*>(table) + offset, sizeof(fn));
    return fn;
}

/// Calls one entry of a module's policy: module code may throw, and a throw counts as an absent
/// answer (a value-initialised result).
template<typename F, typename... Args> auto guardedPolicyCall(const F& slot, Args&&... args)
{
    using R = decltype(slot(std::forward<Args>(args)...));
    if constexpr (std::is_void_v<R>) {
        try {
            slot(std::forward<Args>(args)...);
        } catch (...) {
        }
    } else {
        try {
            return slot(std::forward<Args>(args)...);
        } catch (...) {
            return R {};
        }
    }
}

} // namespace Solvarin
