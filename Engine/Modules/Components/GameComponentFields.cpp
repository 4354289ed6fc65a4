// Reflected fields of a module component: values through the field's getter and setter (or its
// reflection codec for structured values), reconciliation with the module, and scalar parameters.
#include "Modules/Components/GameComponent.h"
#include "Modules/Components/GameComponentCall.h"

#include "Modules/Services/World/ModuleEntityParameters.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/Components/Reflection/ModuleReflection.h"
#include "Modules/Components/Reflection/ModuleReflectionCodec.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

namespace Solvarin {

namespace {

using json = nlohmann::json;
using Field = GameComponentType::Field;

/// The JSON form of a plain field value; false for a value that breaks its kind's rule.
bool toJson(const SVValue& value, json& out)
{
    // The output is assigned only after the value has passed its rule, so a false return leaves it
    // alone. Any non-zero integer becomes true for a boolean, and one non-finite component refuses
    // a whole vector.
    switch (value.kind) {
    case SV_KIND_BOOL:
        out = value.integer != 0;
        return true;
    case SV_KIND_INTEGER:
        out = value.integer;
        return true;
    case SV_KIND_NUMBER:
        if (!std::isfinite(value.number))
            return false;
        out = value.number;
        return true;
    case SV_KIND_TEXT:
        if (!value.text)
            return false;
        out = value.text;
        return true;
    case SV_KIND_VECTOR:
        for (float component : value.vector) {
            if (!std::isfinite(component))
                return false;
        }
        out = json::array({double(value.vector[0]), double(value.vector[1]), double(value.vector[2])});
        return true;
    case SV_KIND_ENTITY:
        if (!sv_entity_reference_valid(value.text))
            return false;
        out = value.text;
        return true;
    default:
        return false;
    }
}

/// A plain field value from JSON by the reader's rules; text points into `value`.
bool fromJson(const json& value, uint32_t kind, SVValue& out)
{
    std::memset(&out, 0, sizeof(out));
    out.kind = kind;
    // The range test relies on the plain kinds being numbered in a row from SV_KIND_BOOL to
    // SV_KIND_ENTITY; a kind outside that run is refused before the reader sees it.
    return kind >= SV_KIND_BOOL && kind <= SV_KIND_ENTITY && ModuleReflection::scalar(value, kind, out);
}

float scalarParameter(const Component* component, const char* name)
{
    const auto* game = dynamic_cast<const GameComponent*>(component);
    float value = 0.0f;
    // NaN stands for "no value". It cannot be mistaken for a reading, because readParameter
    // refuses non-finite results.
    return game && game->readParameter(name, value) ? value : std::numeric_limits<float>::quiet_NaN();
}

} // namespace

// The getter fills a local record, and the caller's value stays zeroed unless the getter answers
// non-zero with the kind the field declares.
bool GameComponent::readValue(const char* name, SVValue& value) const
{
    std::memset(&value, 0, sizeof(value));
    if (!hasModuleInstance() || !name || m_faulted)
        return false;
    const Field* field = m_type->findField(name);
    if (!field || !field->descriptor.get)
        return false;
    SVValue read {};
    int answer = 0;
    // A throwing getter is a refused read; a crash still reaches the guard.
    const_cast<GameComponent*>(this)->moduleCall("Field getter failed", [&] {
        try {
            answer = field->descriptor.get(m_instance, &read);
        } catch (...) {
            answer = 0;
        }
    });
    if (answer == 0 || read.kind != field->kind)
        return false;
    value = read;
    return true;
}

// Sets the field, then has fieldsApplied reconcile the component with it. Where built-in drivers
// or views take settings from the fields, the old value is saved first, so that a refused change
// can be undone.
bool GameComponent::writeValue(const char* name, const SVValue& value)
{
    const SceneBracket bracket(*this);
    if (!hasModuleInstance() || !name || m_faulted)
        return false;
    const Field* field = m_type->findField(name);
    if (!field || !field->descriptor.set || value.kind != field->kind)
        return false;
    const bool projected = hasProjectedFields();
    json snapshot;
    // A field that cannot be read could not be restored either, so the write is refused before the
    // setter runs.
    if (projected && !readField(*field, snapshot))
        return false;
    int answer = 0;
    moduleCall("Field setter failed", [&] {
        try {
            answer = field->descriptor.set(m_instance, &value);
        } catch (...) {
            answer = 0;
        }
    });
    if (answer != 0 && !m_faulted && fieldsApplied(true))
        return true;
    if (projected) {
        // Puts the old value back and reconciles with resync off, so the module hears of the
        // change but the providers are not synchronised again. The result stays false even if the
        // restore succeeds.
        writeField(*field, snapshot);
        fieldsApplied(false);
    }
    return false;
}

// A codec, where the field has one, takes precedence over the getter. On the getter path the JSON
// is built aside and moved out at the end, so a failure leaves the caller's JSON untouched.
bool GameComponent::readField(const Field& field, json& out) const
{
    if (!hasModuleInstance())
        return false;
    auto* self = const_cast<GameComponent*>(this);
    if (field.codec) {
        bool ok = false;
        self->moduleCall(
            "Field codec failed", [&] { ok = ModuleReflection::read(*field.codec, m_instance, out); });
        return ok;
    }
    if (!field.descriptor.get)
        return false;
    SVValue value {};
    int answer = 0;
    self->moduleCall("Field getter failed", [&] {
        try {
            answer = field.descriptor.get(m_instance, &value);
        } catch (...) {
            answer = 0;
        }
    });
    json converted;
    if (answer == 0 || value.kind != field.kind || !toJson(value, converted))
        return false;
    out = std::move(converted);
    return true;
}

// Only stores the value. Callers must run fieldsApplied afterwards, as setField does. For text,
// the converted record points into the JSON, which therefore has to stay alive until the setter
// returns.
bool GameComponent::writeField(const Field& field, const json& value)
{
    if (!hasModuleInstance())
        return false;
    if (field.codec) {
        bool ok = false;
        moduleCall(
            "Field codec failed", [&] { ok = ModuleReflection::write(*field.codec, m_instance, value); });
        return ok;
    }
    SVValue converted {};
    if (!field.descriptor.set || !fromJson(value, field.kind, converted))
        return false;
    int answer = 0;
    moduleCall("Field setter failed", [&] {
        try {
            answer = field.descriptor.set(m_instance, &converted);
        } catch (...) {
            answer = 0;
        }
    });
    return answer != 0;
}

bool GameComponent::setField(const std::string& name, const json& value)
{
    const SceneBracket bracket(*this);
    if (!hasModuleInstance())
        return false;
    const Field* field = m_type->findField(name.c_str());
    // findField takes a C string and stops at the first NUL, so a 7-character name made of
    // "speed", a NUL and "x" would be looked up as "speed". Comparing the sizes, 5 against 7,
    // refuses it. The editable flag is required here but not in writeValue.
    if (!field || field->id.size() != name.size() || (field->descriptor.flags & SV_FIELD_EDITABLE) == 0)
        return false;
    const bool projected = hasProjectedFields();
    json snapshot;
    if (projected && !readField(*field, snapshot))
        return false;
    if (writeField(*field, value) && fieldsApplied(true))
        return true;
    if (projected) {
        writeField(*field, snapshot);
        fieldsApplied(false);
    }
    return false;
}

// Tells the module that its fields changed and, with resync, makes the providers and the owned
// actor driver read their settings again. Without an instance there is nothing to reconcile, which
// counts as success.
bool GameComponent::fieldsApplied(bool resync)
{
    if (!hasModuleInstance())
        return true;
    if (const auto callback = m_type->binding.fieldsApplied) {
        // A callback that sets a field again ends up here with m_busy still set and is refused,
        // which prevents endless recursion.
        if (m_busy || m_faulted)
            return false;
        static const char* kFailed = "Field reconciliation callback failed";
        m_busy = true;
        bool failed = false;
        moduleCall(kFailed, [&] {
            try {
                callback(m_instance, resync ? 1 : 0);
                // The callback returns no status, so a non-zero poll afterwards is how the module
                // reports a failure.
                failed = m_type->descriptor.poll && m_type->descriptor.poll(m_instance) != 0;
            } catch (...) {
                failed = true;
            }
        });
        // Released before the fault is raised, so the component is not left marked busy when the
        // failure is handled.
        m_busy = false;
        if (failed)
            fault(kFailed);
        if (failed || m_faulted)
            return false;
        if (!resync)
            return true;
    }
    if (!resync)
        return true;
    // The built-in controllers a module drives take their settings again from their owners.
    const bool roles = syncProviders();
    // The driver's settings are synchronised even when the providers failed; the provider result
    // is kept and returned after it.
    if (m_ownedActorDriver && !syncActorDriverSettings())
        return false;
    return roles;
}

// True when a third-person driver, first-person view or first-person locomotion is declared. For
// these types writeValue and setField take a snapshot before they write.
bool GameComponent::hasProjectedFields() const
{
    return hasModuleInstance() && !m_faulted
        && (m_type->thirdPersonDriver.settings || m_type->firstPersonView || m_type->firstPersonLocomotion);
}

bool GameComponent::transientBoolean(const char* name) const
{
    if (!hasModuleInstance() || !name || m_faulted)
        return false;
    const Field* field = m_type->findField(name);
    // The flags must be exactly 0, so a boolean with any flag set, editable included, does not
    // qualify.
    return field && field->kind == SV_KIND_BOOL && field->descriptor.flags == 0;
}

// Reads one scalar that the type binds by name. The busy flag is held during the call, so a module
// that asks for another parameter of the same component while answering gets false.
bool GameComponent::readParameter(const char* name, float& out) const
{
    out = 0.0f;
    Entity* entity = getEntity();
    if (!hasModuleInstance() || m_faulted || !name || m_busy || !entity || !entity->getScene()
        || !ModuleHost::onOwnerThread())
        return false;
    Scene::IterationScope scope(*entity->getScene());
    m_busy = true;
    // Clears the flag on each way out, including the early returns below. It is declared after the
    // iteration scope and so is destroyed before it.
    struct Release {
        bool& busy;
        ~Release() { busy = false; }
    } release {m_busy};
    const size_t length = std::strlen(name);
    int (*callback)(void*, float*) = nullptr;
    for (const auto& [bound, read] : m_type->scalarBindings) {
        if (bound.size() == length && std::memcmp(bound.data(), name, length) == 0) {
            callback = read;
            break;
        }
    }
    if (!callback)
        return false;
    static const char* kFailed = "Scalar provider callback failed";
    float value = 0.0f;
    int answer = 0;
    bool threw = false;
    auto* self = const_cast<GameComponent*>(this);
    {
        // The module cannot resolve entity handles while it answers. Outside the guarded call, so a
        // crash that unwinds through the guard still closes it.
        ModuleReflection::ObservationScope observing;
        self->moduleCall(kFailed, [&] {
            try {
                answer = callback(m_instance, &value);
            } catch (...) {
                // Only noted here; the fault is raised after the guarded call and the observation
                // scope have ended.
                threw = true;
            }
        });
    }
    if (threw) {
        self->fault(kFailed);
        return false;
    }
    // The fault and removal state are tested again because the callback may have changed them
    // since the checks at the top.
    if (answer != 1 || !std::isfinite(value) || m_faulted || isRemovalPending())
        return false;
    out = value;
    return true;
}

uint32_t GameComponent::schemaVersion() const
{
    if (hasModuleInstance())
        return m_type->version;
    // Without an instance the version comes from the saved payload. It must be an unsigned number
    // that fits 32 bits: a stored 7 gives 7, while -2, 4294967296, text or a missing entry gives
    // 1.
    const auto version = m_payload.find("version");
    if (version != m_payload.end() && version->is_number_unsigned() && version->get<uint64_t>() <= UINT32_MAX)
        return static_cast<uint32_t>(version->get<uint64_t>());
    return 1;
}

void GameComponent::registerParameters()
{
    if (!m_type)
        return;
    // Each bound name shares the one reader, scalarParameter, which finds the right callback again
    // by name. A name that cannot be registered faults the component, but the loop still goes
    // through the rest.
    for (const auto& binding : m_type->scalarBindings) {
        if (!ModuleEntityParameters::bindNamed(this, binding.first.c_str(), nullptr, &scalarParameter))
            fault("Cannot register component scalar binding");
    }
}

} // namespace Solvarin
