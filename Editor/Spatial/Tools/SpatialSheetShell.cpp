/*
 * Stores a new status text before it signals the change, so an `onChange` handler that calls
 * `status` reads the new text.
 */
#include "Spatial/Tools/SpatialSheetShell.h"

namespace Solvarin {

SpatialSheetShell::SpatialSheetShell() : m_alive(std::make_shared<const bool>(true)) {}

SpatialSheetShell::~SpatialSheetShell() = default;

void SpatialSheetShell::changed() const
{
    if (onChange)
        onChange();
}

void SpatialSheetShell::show(std::string text)
{
    m_status = std::move(text);
    changed();
}

} // namespace Solvarin
