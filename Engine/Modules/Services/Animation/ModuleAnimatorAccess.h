#pragma once

// What the animation service slots share: the animator of an owner and the texts they accept.

#include "Core/Utf8.h"
#include "Modules/Host/ModuleHost.h"
#include "Scene/Components/Animation/Animator.h"
#include "Scene/Entity.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace Solvarin::Modules::Animation {

/// The owner's animator: owner resolution (no editor-only rule), then its `Animator`; null when it
/// has none or its removal is queued.
inline Animator* ownerAnimator(uint64_t owner)
{
    Entity* entity = ModuleHost::resolveWritable(owner);
    Animator* found = entity ? entity->getComponent<Animator>() : nullptr;
    return found && !found->isRemovalPending() ? found : nullptr;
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
    if (!isWellFormedUtf8(view) || (plain && !noControlBytes(view)))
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
    return !value.empty() && value.size() <= 160 && isWellFormedUtf8(value) && noControlBytes(value);
}

inline bool name(const char* value)
{
    std::string_view ignored;
    return name(value, ignored);
}

} // namespace Solvarin::Modules::Animation
