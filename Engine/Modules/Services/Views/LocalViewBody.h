#pragma once

namespace Solvarin {

class Entity;

/// True when `entity` or one of its ancestors at most eleven steps up carries a `FirstPersonController`
/// (enabled or not): the local player's own first-person body. False for null. Scene execution thread.
bool isLocalViewBody(const Entity* entity);

} // namespace Solvarin
