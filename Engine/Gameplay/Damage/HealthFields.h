#pragma once

// Field lists of the built-in `Health`, in the serializer's field-list pattern: the scene record and the
// editor's health dictionary read and write through them. The current value is applied after the limits,
// so a write that lowers the maximum below it keeps it within the new range.

#include "Gameplay/Damage/Health.h"

namespace Solvarin {

/// Which list: the scene record restores the current value as stored (it may be a dead one); the editor's
/// dictionary sets it as play does, so 0 on a started health kills it and, with destroy-on-death, has its
/// scene destroy the entity.
enum class HealthFieldList { Record, Dictionary };

template<typename S, typename V> void healthFields(S& s, V&& visit, HealthFieldList list)
{
    visit("max", s.getMaxHealth(), [&s](auto v) { s.setMaxHealth(v); });
    if (list == HealthFieldList::Record) {
        visit("minimum", s.getMinimumHealth(), [&s](auto v) { s.setMinimumHealth(v); });
        visit("current", s.getCurrentHealth(), [&s](auto v) { s.restoreCurrentHealth(v); });
    } else {
        visit("current", s.getCurrentHealth(), [&s](auto v) { s.setCurrentHealth(v); });
    }
    visit("destroyOnDeath", s.getDestroyOnDeath(), [&s](auto v) { s.setDestroyOnDeath(v); });
}

/// The scene record's four fields.
struct HealthKind {
    using Component = Health;
    static constexpr const char* key = "Health";
    template<typename S, typename V> static void fields(S& s, V&& visit)
    {
        healthFields(s, visit, HealthFieldList::Record);
    }
};

/// The editor's dictionary: the minimum is neither shown nor written there.
struct HealthDictionaryKind {
    using Component = Health;
    static constexpr const char* key = "Health";
    template<typename S, typename V> static void fields(S& s, V&& visit)
    {
        healthFields(s, visit, HealthFieldList::Dictionary);
    }
};

} // namespace Solvarin
