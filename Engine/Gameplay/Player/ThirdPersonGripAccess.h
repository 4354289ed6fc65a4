#pragma once

namespace Solvarin {

class Entity;
struct ThirdPersonGripSettings;

/// Finds the weapon grip a module's grip provider gives an entity. The lookup is installed from the module
/// floor, which knows module components; without it no entity has a grip. Scene execution thread only.
class ThirdPersonGripAccess {
public:
    using Resolver = const ThirdPersonGripSettings* (*)(const Entity* entity);

    ThirdPersonGripAccess() = delete;

    /// The grip of the entity's first game component that has its module instance, is not faulted, is
    /// enabled, is not being removed and provides a grip; null for a null entity or when there is none.
    /// Valid until the component's next field apply.
    static const ThirdPersonGripSettings* direct(const Entity* entity);
    /// Replaces the lookup (null removes it) and answers the one it replaced.
    static Resolver installResolver(Resolver resolver);
};

} // namespace Solvarin
