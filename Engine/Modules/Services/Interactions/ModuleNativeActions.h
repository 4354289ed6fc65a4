#pragma once

#include <cstdint>
#include <functional>
#include <optional>

namespace Solvarin {
class Component;
class Entity;
}

/// Named commands built-in components offer to modules, in one process-wide table.
namespace Solvarin::Modules::Interactions {

/// A native action's callbacks answer 1 (success) or 0; any other answer, or a throw, disables the
/// component that bound it.
using NativeHandler = std::function<int32_t(Component* component)>;
using NativeHandlerWithArgument = std::function<int32_t(Component* component, uint64_t actor)>;
/// A named command a built-in component offers to modules; exactly one handler is set.
struct NativeAction {
    /// Instance id of the component that bound it.
    uint64_t componentId = 0;
    NativeHandler handler;
    NativeHandlerWithArgument handlerWithArgument;
};
/// Binds (or, for the component that holds it, rebinds) `name` on the component's entity. False,
/// table unchanged, for null arguments, a bad action name, off the scene execution thread, a
/// `GameComponent`, a component pending removal, without entity or not among its components, a
/// destroyed or editor-only entity, a name another component holds, or a 65th name. Bindings of
/// components that left the entity or are pending removal are dropped first.
bool bindNativeAction(Component* component, const char* name, NativeHandler handler);
bool bindNativeAction(Component* component, const char* name, NativeHandlerWithArgument handler);
/// A copy of the entity's live native action `name`: its component is still on the entity and not
/// pending removal; nothing otherwise.
std::optional<NativeAction> nativeAction(Entity* entity, const char* name);
/// Erases that owner's entry from the native-action table; scene execution thread only.
void forgetNativeActions(uint64_t owner);

} // namespace Solvarin::Modules::Interactions
