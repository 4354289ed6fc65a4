#pragma once

// Material slot rules shared by the mesh renderers: a slot written past the end grows the list, a slot
// read past the end is empty.
#include "Rendering/Materials/Material.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Solvarin::MaterialSlots {

inline std::shared_ptr<Material> get(const std::vector<std::shared_ptr<Material>>& slots, uint32_t slot)
{
    return slot < slots.size() ? slots[slot] : nullptr;
}

inline void set(
    std::vector<std::shared_ptr<Material>>& slots, uint32_t slot, std::shared_ptr<Material> material)
{
    if (slots.size() <= slot)
        slots.resize(size_t(slot) + 1);
    slots[slot] = std::move(material);
}

} // namespace Solvarin::MaterialSlots
