// Scene properties, native components and their fields, edited generically as JSON text.
#include "Bridge/SolvarinEngineBridge.h"

#include "Host/MainQueue.h"
#include "Rendering/Renderer.h"
#include "Runtime/Engine.h"
#include "Scene/Components/Audio/AudioAmbienceZone.h"
#include "Scene/Components/Cameras/Camera.h"
#include "Scene/Components/Cameras/CameraController.h"
#include "Scene/Components/Animation/RotationAnimation.h"
#include "Scene/Components/Visibility/VisibilityCell.h"
#include "Scene/Components/Visibility/VisibilityPortal.h"
#include "Scene/Components/Effects/WaterBody.h"
#include "Scene/Entity.h"
#include "Scene/SceneManager.h"
#include "Serialization/AuthoringProperties.h"
#include "Serialization/SceneCommands.h"

#include <nlohmann/json.hpp>

#include <exception>

namespace Solvarin {

using json = nlohmann::json;

namespace {

// Shared by setNativePropertyForEntity for a missing or uneditable entity, an over-long text, and
// a value that no matching property accepts.
constexpr const char* kPropertyFailure = "Property unavailable or value outside its type/range.";
constexpr const char* kScenePropertyUnavailable = "Scene property unavailable.";

/// The component types the editor adds and removes generically, in the add menu's order.
struct NativeType {
    // Matched exactly against the type name the editor sends, and listed by
    // getNativePropertiesForEntity as addable.
    const char* name;
    Component* (*find)(const Entity&);
    void (*add)(Entity&);
};

// The lambdas capture nothing, so they convert to plain function pointers and one table can hold a
// row for each component class.
template<typename T> constexpr NativeType nativeType(const char* name)
{
    return {name, [](const Entity& e) -> Component* { return e.getComponent<T>(); },
        [](Entity& e) { e.addComponent<T>(); }};
}

const NativeType kNativeTypes[] = {nativeType<Camera>("Camera"),
    nativeType<CameraController>("CameraController"), nativeType<VisibilityCell>("VisibilityCell"),
    nativeType<VisibilityPortal>("VisibilityPortal"), nativeType<AudioAmbienceZone>("AudioAmbienceZone"),
    nativeType<WaterBody>("WaterBody"), nativeType<RotationAnimation>("RotationAnimation")};

// The match is exact, so "Camera" finds its row and "camera" gives null, which callers must check.
const NativeType* nativeTypeNamed(const std::string& name)
{
    for (const NativeType& type : kNativeTypes)
        if (name == type.name)
            return &type;
    return nullptr;
}

/// The active scene's entity when editing is allowed (a scene, not in play mode); null otherwise.
Entity* editableEntity(const std::string& uuid)
{
    // Only the write paths go through this check; getNativePropertiesForEntity looks the entity up
    // itself and so still answers in play mode.
    SceneManager& manager = SceneManager::getInstance();
    Scene* scene = manager.getActiveScene();
    if (!scene || manager.isPlaying())
        return nullptr;
    return SceneCommands::getEntityByUUID(scene, uuid);
}

json refusal(const std::string& message)
{
    return {{"ok", false}, {"message", message}};
}

// Gives null when the engine or its renderer is missing, so property lists can still be requested
// without rendering.
TextureLoader* textureLoaderOf(Engine* engine)
{
    Renderer* renderer = engine ? engine->getRenderer() : nullptr;
    return renderer ? renderer->getTextureLoader() : nullptr;
}

} // namespace

// The reply is moved into the posted task, and the lambda is mutable so that it can be moved on
// into the callback. With an empty completion nothing is posted.
void SolvarinEngineBridge::completeOnMainQueue(const std::function<void(json)>& completion, json reply)
{
    if (completion)
        MainQueue::post([completion, reply = std::move(reply)]() mutable { completion(std::move(reply)); });
}

void SolvarinEngineBridge::applySceneProperty(const std::string& group, const std::string& field,
    const std::string& text, std::function<void(json)> completion)
{
    // The strings are captured by value because the work may run after the caller's references
    // have ended.
    performAsync([this, group, field, text, completion = std::move(completion)] {
        // The lambda is called on the spot: each early return becomes the one reply, sent at a
        // single place below.
        const auto reply = [&]() -> json {
            // Read first: getSceneSettings runs inline here and refreshes the environment from the renderer.
            const json settings = getSceneSettings();
            // The iterator is compared with end() before it is dereferenced, and the field is
            // looked up only in an object.
            const auto groupIt = settings.find(group);
            if (SceneManager::getInstance().isPlaying() || groupIt == settings.end() || !groupIt->is_object()
                || !groupIt->contains(field) || Authoring::utf16Length(text) > Authoring::kMaxJsonTextUnits)
                return refusal(kScenePropertyUnavailable);
            // The const operator[] must not be used with a missing key, so this line relies on the
            // contains() test above.
            const json& current = (*groupIt)[field];
            json proposed;
            try {
                // The text must be complete JSON: 0.5 or "day" in quotes parses, while a bare day
                // throws and the parser's message becomes the refusal.
                proposed = json::parse(text);
            } catch (const std::exception& error) {
                return refusal(error.what());
            }
            std::string message;
            if (!Authoring::validSceneProperty(group, field, current, proposed, message))
                return refusal(message);
            // Sends a patch with just the one field: group "a", field "b" and text 2 give
            // {"a":{"b":2}}.
            setSceneSettings({{group, {{field, std::move(proposed)}}}});
            return {{"ok", true}};
        }();
        completeOnMainQueue(completion, reply);
    });
}

void SolvarinEngineBridge::changeNativeComponentForEntity(const std::string& uuid,
    const std::string& typeName, const std::string& action, std::function<void(json)> completion)
{
    performAsync([this, uuid, typeName, action, completion = std::move(completion)] {
        Entity* entity = editableEntity(uuid);
        const NativeType* type = nativeTypeNamed(typeName);
        // Anything but "add" counts as a removal here, so the test below must still turn away
        // every action other than "remove".
        const bool add = action == "add";
        // This refusal carries no message, unlike those built by refusal(). It comes before the
        // transaction opens, so a refused request leaves none to close.
        if (!entity || entity->isEditorOnly() || !type || (!add && action != "remove")) {
            completeOnMainQueue(completion, {{"ok", false}});
            return;
        }
        if (m_engine)
            m_engine->beginEditorSceneTransaction((add ? "Add " : "Remove ") + typeName);
        Component* present = type->find(*entity);
        // Adding a component that is present, or removing one that is absent, leaves the entity as
        // it is and still answers ok.
        if (add && !present)
            type->add(*entity);
        else if (!add && present)
            entity->removeComponent(present);
        if (m_engine)
            m_engine->commitEditorSceneTransaction();
        completeOnMainQueue(completion, {{"ok", true}});
    });
}

void SolvarinEngineBridge::setNativePropertyForEntity(const std::string& uuid, const std::string& component,
    const std::string& field, const std::string& text, std::function<void(json)> completion)
{
    performAsync([this, uuid, component, field, text, completion = std::move(completion)] {
        const auto reply = [&]() -> json {
            Entity* entity = editableEntity(uuid);
            if (!entity || Authoring::utf16Length(text) > Authoring::kMaxJsonTextUnits)
                return refusal(kPropertyFailure);
            // Covers both the parse and a setter's rethrown exception, so either one's text
            // reaches the caller as the refusal message.
            try {
                const json value = json::parse(text);
                for (const Authoring::Property& property :
                    Authoring::properties(entity, textureLoaderOf(m_engine))) {
                    // A property of the right name that does not accept the value is passed over
                    // as well; if the loop ends without a match, the general failure is returned.
                    if (property.component != component || property.name != field
                        || !Authoring::acceptsValue(property, value))
                        continue;
                    // An unchanged value answers ok without opening a transaction. JSON numbers
                    // compare by value, so 1 sent for a stored 1.0 counts as unchanged.
                    if (value == property.value)
                        return {{"ok", true}};
                    // Component "Camera" and field "x" would give the label "Edit Camera.x".
                    if (m_engine)
                        m_engine->beginEditorSceneTransaction("Edit " + component + "." + field);
                    try {
                        property.setter(value);
                    } catch (...) {
                        // Nothing changed: drop the open step, so the next write records its own.
                        if (m_engine)
                            m_engine->cancelEditorTransaction();
                        // Rethrown only after the cancel, so the outer handler reports the
                        // original error with no transaction left open.
                        throw;
                    }
                    if (m_engine)
                        m_engine->commitEditorSceneTransaction();
                    return {{"ok", true}};
                }
                return refusal(kPropertyFailure);
            } catch (const std::exception& error) {
                return refusal(error.what());
            }
        }();
        completeOnMainQueue(completion, reply);
    });
}

// Without a scene or a matching entity, fields and components are empty arrays, while addable
// still lists each type.
json SolvarinEngineBridge::getNativePropertiesForEntity(const std::string& uuid)
{
    json fields = json::array();
    json components = json::array();
    json addable = json::array();
    for (const NativeType& type : kNativeTypes)
        addable.push_back(type.name);

    Scene* scene = SceneManager::getInstance().getActiveScene();
    if (Entity* entity = scene ? SceneCommands::getEntityByUUID(scene, uuid) : nullptr) {
        // Each value goes out as compact JSON text, the form setNativePropertyForEntity parses
        // back. The replace handler substitutes invalid UTF-8, where the default one would throw.
        for (const Authoring::Property& property : Authoring::properties(entity, textureLoaderOf(m_engine)))
            fields.push_back({{"component", property.component}, {"name", property.name},
                {"json", property.value.dump(-1, ' ', false, json::error_handler_t::replace)},
                {"minimum", property.minimum}, {"maximum", property.maximum}});
        // Lists every component the entity owns, including types that the addable table does not
        // hold.
        for (const auto& owned : entity->getComponents())
            components.push_back({{"type", owned->getTypeName()}, {"enabled", owned->isEnabled()}});
    }
    return {{"fields", std::move(fields)}, {"components", std::move(components)},
        {"addable", std::move(addable)}};
}

} // namespace Solvarin
