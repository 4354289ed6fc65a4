#pragma once

#include <type_traits>
#include <utility>

namespace Solvarin {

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
