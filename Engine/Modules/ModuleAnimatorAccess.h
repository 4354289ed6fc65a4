#pragma once

// What the animation service slots share: the animator of an owner and the texts they accept.

#include "Modules/ModuleHost.h"
#include "Scene/Components/Animator.h"
#include "Scene/Entity.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace Solvarin::ModuleAnimatorAccess {

/// The owner's animator: owner resolution (no editor-only rule), then its `Animator`; null when it
/// has none or its removal is queued.
inline Animator* animator(uint64_t owner)
{
    Entity* entity = ModuleHost::resolveWritable(owner);
    Animator* found = entity ? entity->getComponent<Animator>() : nullptr;
    return found && !found->isRemovalPending() ? found : nullptr;
}

/// Well-formed UTF-8: no overlong forms, surrogates or code points above U+10FFFF.
inline bool wellFormedUtf8(std::string_view text)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const size_t size = text.size();
    for (size_t i = 0; i < size;) {
        const unsigned char lead = bytes[i];
        size_t extra = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (lead < 0x80) {
            ++i;
            continue;
        }
        if (lead >= 0xC2 && lead <= 0xDF) {
            extra = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            extra = 2;
            low = lead == 0xE0 ? 0xA0 : 0x80;
            high = lead == 0xED ? 0x9F : 0xBF;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            extra = 3;
            low = lead == 0xF0 ? 0x90 : 0x80;
            high = lead == 0xF4 ? 0x8F : 0xBF;
        } else {
            return false;
        }
        if (size - i <= extra)
            return false;
        if (bytes[i + 1] < low || bytes[i + 1] > high)
            return false;
        for (size_t k = 2; k <= extra; ++k) {
            if (bytes[i + k] < 0x80 || bytes[i + k] > 0xBF)
                return false;
        }
        i += extra + 1;
    }
    return true;
}

/// No byte below 0x20 and no 0x7F.
inline bool noControlBytes(std::string_view text)
{
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F)
            return false;
    }
    return true;
}

/// A module text of at most `maxBytes` (measured within `maxBytes + 1`), well-formed UTF-8 and,
/// with `plain`, free of control bytes; null is refused.
inline bool text(const char* value, size_t maxBytes, bool plain, std::string_view& out)
{
    if (!value)
        return false;
    const size_t length = strnlen(value, maxBytes + 1);
    if (length > maxBytes)
        return false;
    const std::string_view view(value, length);
    if (!wellFormedUtf8(view) || (plain && !noControlBytes(view)))
        return false;
    out = view;
    return true;
}

/// The name rule of animator parts: 1 to 160 bytes of UTF-8 without control bytes.
inline bool name(const char* value, std::string_view& out)
{
    return text(value, 160, true, out) && !out.empty();
}

/// The name rule over a stored name.
inline bool name(std::string_view value)
{
    return !value.empty() && value.size() <= 160 && wellFormedUtf8(value) && noControlBytes(value);
}

inline bool name(const char* value)
{
    std::string_view ignored;
    return name(value, ignored);
}

} // namespace Solvarin::ModuleAnimatorAccess
