/*
 * Lets modules find, add, list, inspect, change and remove components through handles that pair an
 * entity handle with a component instance id. Each slot resolves its handle again on every call,
 * so no component pointer is kept between calls. Slots that take an owner beside a component
 * handle use the stricter pair lookup, which also reaches built-in components; those that take the
 * component handle alone accept module components only. Slots that return text or a list let the
 * caller ask for the size first and fill its buffer in a second call.
 */
#include "Modules/Services/World/ModuleComponents.h"

#include "Modules/Components/GameComponent.h"
#include "Modules/Host/GameModules.h"
#include "Modules/Host/ModuleActorResolution.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/Host/ModuleSlot.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"

#include <cmath>
#include <cstring>
#include <string>

namespace Solvarin {

namespace {

using Modules::Host::run;

constexpr size_t kMaxComponentNameBytes = 1024;
constexpr size_t kMaxComponentTextBytes = 1048576;

// A type or field name of 1 to 1024 bytes.
bool validComponentName(const char* name)
{
    std::string_view text;
    return Modules::Host::boundedText(name, kMaxComponentNameBytes, text) && !text.empty();
}

// The first of the entity's components, in list order, with that instance id.
Component* withId(const Entity& entity, uint64_t id)
{
    for (const auto& component : entity.getComponents()) {
        if (component->getInstanceId() == id)
            return component.get();
    }
    return nullptr;
}

// Component lookup by id: no enabled, active or instance test, and no owner.
GameComponent* lookup(const SVComponentHandle& handle)
{
    // Id 0 is refused before the entity is resolved, so a zeroed handle finds nothing.
    if (handle.component == 0)
        return nullptr;
    const Entity* entity = ModuleHost::resolveWritable(handle.entity);
    // The cast follows the id search, so the id of a built-in component gives null here.
    return entity ? dynamic_cast<GameComponent*>(withId(*entity, handle.component)) : nullptr;
}

// Both entities pass the writability tests and neither is editor-only, in one scene; the component
// with the handle's id (of any type) or null.
Component* ownedLookup(uint64_t owner, const SVComponentHandle& handle)
{
    // No cast is made on the result, so a caller that needs a module component must cast it
    // itself.
    const Entity* entity
        = handle.component != 0 ? Modules::Host::resolveActorPair(owner, handle.entity).target : nullptr;
    return entity ? withId(*entity, handle.component) : nullptr;
}

constexpr uint32_t bitIf(bool set, uint32_t bit)
{
    return set ? bit : 0u;
}

// Built-in components are not `GameComponent` objects and so are never placeholders, which lets
// the lifetime flags report them as live.
bool placeholder(const Component& component)
{
    const auto* game = dynamic_cast<const GameComponent*>(&component);
    return game && !game->hasModuleInstance();
}

// The entity's module component under that type name, else under that type id: modules know their
// types by the ids they registered as much as by the names.
GameComponent* carried(Entity& entity, const char* typeName)
{
    // The cast matters: when the name leads to a built-in component, it gives null and the search
    // goes on by id.
    if (auto* named = dynamic_cast<GameComponent*>(entity.getComponentByTypeName(typeName)))
        return named;
    return GameModules::find(&entity, typeName);
}

SVComponentHandle handleOf(GameComponent& component)
{
    return {ModuleHost::handle(component.getEntity()), component.getInstanceId()};
}

// The caller-buffer protocol for one text: length with its NUL; 1 for a size query or a copy, 0 too small.
int32_t copyOut(const char* text, size_t bytes, char* buffer, size_t capacity, size_t& length)
{
    // The length is set before the tests, so the caller learns it even when the buffer is too
    // small. For "door" it is 5: capacity 4 gives 0 and copies nothing, capacity 5 takes the text
    // and its NUL.
    length = bytes + 1;
    if (!buffer)
        return 1;
    if (capacity < length)
        return 0;
    std::memcpy(buffer, text, bytes);
    buffer[bytes] = '\0';
    return 1;
}

int32_t findComponentByType(uint64_t owner, const char* typeName, SVComponentHandle* out)
{
    return run<int32_t>(
        0,
        [&] {
            Entity* entity = ModuleHost::resolveWritable(owner);
            if (!entity || !out || !validComponentName(typeName))
                return 0;
            GameComponent* game = carried(*entity, typeName);
            if (!game)
                return 0;
            *out = handleOf(*game);
            return 1;
        },
        out);
}

int32_t addComponentByType(uint64_t owner, const char* typeName, SVComponentHandle* out)
{
    return run<int32_t>(
        0,
        [&] {
            Entity* entity = ModuleHost::resolveWritable(owner);
            if (!entity || !out || !validComponentName(typeName))
                return 0;
            const GameComponent* existing = carried(*entity, typeName);
            // A component waiting for removal can still be found, and it makes the add fail. One
            // that is not being removed does not stop the call here; `GameModules::add` then
            // decides the result.
            if (existing && existing->isRemovalPending())
                return 0;
            GameComponent* added = GameModules::add(entity, typeName, nlohmann::json::object());
            if (!added)
                return 0;
            *out = handleOf(*added);
            return 1;
        },
        out);
}

int32_t listComponents(uint64_t owner, SVComponentHandle* items, size_t capacity, size_t* count)
{
    return run<int32_t>(
        -1,
        [&] {
            const Entity* entity = ModuleHost::resolveWritable(owner);
            if (!entity || !count || (!items && capacity != 0))
                return -1;
            // Counts with the same cast as the filling loop, so the handles written equal the
            // count. With 3 module components and capacity 2, the count is 3, the result is 0 and
            // `items` stays untouched.
            size_t found = 0;
            for (const auto& component : entity->getComponents())
                found += dynamic_cast<const GameComponent*>(component.get()) ? 1 : 0;
            *count = found;
            if (!items)
                return 1;
            if (capacity < found)
                return 0;
            for (const auto& component : entity->getComponents()) {
                if (auto* game = dynamic_cast<GameComponent*>(component.get()))
                    *items++ = handleOf(*game);
            }
            return 1;
        },
        count);
}

int32_t readComponentState(SVComponentHandle component, SVGameComponentState* out)
{
    return run<int32_t>(
        0,
        [&] {
            // In the state filled below, the fourth value is inverted: 1 means that the component
            // has no module instance.
            const GameComponent* game = out ? lookup(component) : nullptr;
            if (!game)
                return 0;
            *out = SVGameComponentState {game->schemaVersion(), game->isEnabled() ? 1u : 0u,
                game->isStarted() ? 1u : 0u, game->hasModuleInstance() ? 0u : 1u,
                game->isRemovalPending() ? 1u : 0u};
            return 1;
        },
        out);
}

int32_t setComponentEnabled(SVComponentHandle component, int32_t enabled)
{
    return run<int32_t>(0, [&] {
        GameComponent* game = lookup(component);
        // Numbers other than 0 and 1 are refused, not taken as true. A component without a module
        // instance, or one being removed, keeps the enabled state it has.
        if (!game || game->isRemovalPending() || (enabled != 0 && enabled != 1) || !game->hasModuleInstance())
            return 0;
        // Marks the entity for a start pass when an unstarted component is enabled; the callback runs
        // whatever the entity's active state.
        game->setEnabled(enabled == 1);
        return 1;
    });
}

int32_t queueComponentRemoval(SVComponentHandle component)
{
    return run<int32_t>(0, [&] {
        GameComponent* game = lookup(component);
        // Each step gives null when the one before it did, so a stale handle or an entity without
        // a scene ends in 0.
        Entity* entity = game ? game->getEntity() : nullptr;
        Scene* scene = entity ? entity->getScene() : nullptr;
        // The scene refuses a tearing-down scene, the transform, a dying entity and a second request.
        return scene && scene->requestRemoveComponent(entity, game) ? 1 : 0;
    });
}

int32_t readComponentType(SVComponentHandle component, char* buffer, size_t capacity, size_t* length)
{
    return run<int32_t>(
        -1,
        [&] {
            const GameComponent* game = lookup(component);
            if (!game || !length || (!buffer && capacity != 0))
                return -1;
            // The local string keeps the characters alive until the copy is done.
            const std::string name = game->getTypeName();
            return copyOut(name.c_str(), name.size(), buffer, capacity, *length);
        },
        length);
}

int32_t readComponentValue(SVComponentHandle component, const char* field, SVValue* out, char* buffer,
    size_t capacity, size_t* length)
{
    return run<int32_t>(
        -1,
        [&] {
            // Type and state can still be read while removal is pending, but field values cannot.
            const GameComponent* game = lookup(component);
            if (!game || !length || !out || !field || game->isRemovalPending() || !validComponentName(field)
                || (!buffer && capacity != 0))
                return -1;
            // Reads into a local value first, so a failed read or an invalid value never reaches
            // the caller's record.
            SVValue scratch {};
            // Validation has to come before the `strlen` below, which could not take the null text
            // that it rejects.
            if (!game->readValue(field, scratch) || !ModuleComponents::valueValid(scratch))
                return -1;
            if (scratch.kind == SV_KIND_TEXT || scratch.kind == SV_KIND_ENTITY
                || scratch.kind == SV_KIND_ASSET) {
                // The module gets its own copy, never a pointer into the component's memory.
                out->kind = scratch.kind;
                // The kind is stored by now, so a size query or a short buffer still tells the
                // caller what the field holds, along with the length it needs.
                const int32_t copied
                    = copyOut(scratch.text, std::strlen(scratch.text), buffer, capacity, *length);
                // Set only when the text was really copied; on a size query or a short buffer
                // there is nothing to point at.
                if (copied == 1 && buffer)
                    out->text = buffer;
                return copied;
            }
            *out = scratch;
            // These kinds carry no text, and clearing the pointer keeps whatever the getter left
            // there from reaching the module.
            out->text = nullptr;
            return 1;
        },
        out, length);
}

int32_t writeComponentValue(SVComponentHandle component, const char* field, const SVValue* value)
{
    return run<int32_t>(0, [&] {
        GameComponent* game = lookup(component);
        // `valueValid` runs after the null test and before the component sees the value, so a NaN
        // number, for example, ends here with 0 and the field is not touched.
        if (!game || !validComponentName(field) || game->isRemovalPending() || !value
            || !ModuleComponents::valueValid(*value))
            return 0;
        return game->writeValue(field, *value) ? 1 : 0;
    });
}

int32_t readComponentLifetime(uint64_t owner, SVComponentHandle component, SVComponentLifetime* out)
{
    return run<int32_t>(
        0,
        [&] {
            const Component* found = out ? ownedLookup(owner, component) : nullptr;
            if (!found)
                return 0;
            const bool enabled = found->isEnabled();
            const bool held = !placeholder(*found);
            const bool pending = found->isRemovalPending();
            // Live needs all four conditions at once. A started component that gets disabled can
            // keep the started flag but loses the live one, and so does one whose entity is
            // inactive in its hierarchy.
            const bool live = enabled && held && !pending && found->getEntity()->isActiveInHierarchy();
            out->flags = bitIf(enabled, SV_LIFETIME_ENABLED) | bitIf(live, SV_LIFETIME_LIVE)
                | bitIf(found->isStarted(), SV_LIFETIME_STARTED) | bitIf(pending, SV_LIFETIME_REMOVAL_PENDING)
                | bitIf(!held, SV_LIFETIME_PLACEHOLDER);
            return 1;
        },
        out);
}

int32_t readComponentPolicies(uint64_t owner, SVComponentHandle component, uint32_t* policies)
{
    return run<int32_t>(
        0,
        [&] {
            // The pair lookup may return a built-in component; the cast turns that into a refusal,
            // because only module components have a policy word.
            const auto* game
                = policies ? dynamic_cast<const GameComponent*>(ownedLookup(owner, component)) : nullptr;
            if (!game || game->isRemovalPending())
                return 0;
            *policies = game->componentPolicies();
            return 1;
        },
        policies);
}

// The slots are filled by position after the size and the version, so their order here must match
// the struct.
constexpr SVComponentsService kComponents {sizeof(SVComponentsService), 1, findComponentByType,
    addComponentByType, listComponents, readComponentState, setComponentEnabled, queueComponentRemoval,
    readComponentType, readComponentValue, writeComponentValue};
constexpr SVComponentLifetimesService kLifetimes {
    sizeof(SVComponentLifetimesService), 1, readComponentLifetime};
constexpr SVComponentPoliciesService kComponentPolicies {
    sizeof(SVComponentPoliciesService), 3, readComponentPolicies};

} // namespace

const SVComponentsService* ModuleComponents::api()
{
    return &kComponents;
}

const SVComponentLifetimesService* ModuleComponents::lifetimes()
{
    return &kLifetimes;
}

const SVComponentPoliciesService* ModuleComponents::policies()
{
    return &kComponentPolicies;
}

bool ModuleComponents::valueValid(const SVValue& value)
{
    switch (value.kind) {
    case SV_KIND_BOOL:
        // Booleans travel in the integer member, so a 2 is refused here.
        return value.integer == 0 || value.integer == 1;
    case SV_KIND_INTEGER:
        return true;
    case SV_KIND_NUMBER:
        return std::isfinite(value.number);
    case SV_KIND_TEXT:
        // Scans one byte past the limit to tell the cases apart: a text of 1048576 bytes passes,
        // while a longer one yields 1048577 and fails without being read to its end.
        return value.text && strnlen(value.text, kMaxComponentTextBytes + 1) <= kMaxComponentTextBytes;
    case SV_KIND_VECTOR:
        return Modules::Host::finite({value.vector[0], value.vector[1], value.vector[2]});
    case SV_KIND_ENTITY:
        return sv_entity_reference_valid(value.text) != 0;
    case SV_KIND_ASSET:
        return sv_asset_reference_valid(value.text) != 0;
    default:
        return false;
    }
}

} // namespace Solvarin
