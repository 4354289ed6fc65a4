#pragma once

namespace Solvarin {

class Entity;

/// Asks the module floor to apply the view and locomotion settings of an entity's module components to
/// its first-person controller. The gameplay floor cannot see module components, so the module floor
/// installs the refresh; without it nothing happens. Scene execution thread only.
class FirstPersonViewBinding {
public:
    using Refresh = void (*)(Entity* entity);

    FirstPersonViewBinding() = delete;

    /// Runs the installed refresh for `entity`; nothing for a null entity or when none is installed.
    static void refresh(Entity* entity);
    /// Replaces the refresh (null removes it); returns the one it replaces.
    static Refresh installRefresh(Refresh refresh);
};

} // namespace Solvarin
