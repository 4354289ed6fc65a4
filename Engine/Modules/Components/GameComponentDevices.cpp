/*
 * Lets a module component serve as a world device, an instrument or a readable by having module
 * callbacks fill plain records. The four calls share one path: clear the output, check the
 * component and its entity, run the callback on a local record under a busy flag, validate, then
 * copy. A false return therefore leaves the output zeroed. An answer other than 1 is a quiet
 * refusal, while a record that breaks its rules faults the component. GameModules::device finds
 * the component behind a handle and accepts it only if it offers both device callbacks.
 */
#include "Modules/Components/GameComponentCall.h"
#include "Modules/Host/GameModules.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/Host/ModuleSlot.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>

namespace Solvarin {

namespace {

using DeviceInfoFn = int (*)(void*, SVWorldDeviceInfo*);
using DeviceActionFn = int (*)(void*, const SVWorldDeviceEvent*, SVWorldDeviceResult*);

using Modules::Host::finite;
using Modules::Host::terminated;

// Kinds run from 1 to 7 and options from 1 to 16, so a zeroed record does not pass. The focus
// distance must be above 0 and may reach 1000000 itself.
bool validDevice(const SVWorldDeviceInfo& info)
{
    return info.kind >= 1 && info.kind <= 7 && info.optionCount >= 1 && info.optionCount <= 16
        && finite(info.focusPoint, 3) && std::isfinite(info.focusLookHeight)
        && std::isfinite(info.focusCameraHeight) && std::isfinite(info.focusDistance)
        && info.focusDistance > 0.0f && info.focusDistance <= 1000000.0f && terminated(info.label);
}

// The upper range needs no floor of its own, since it may not be below the lower one, which is at
// least 0.05. keyIndex may be 88, one past the last entry of the 88 keys, so it must be tested
// before it is used as an index.
bool validInstrumentState(const SVInstrumentInfo& info)
{
    return terminated(info.sampleRoot) && finite(info.position, 3) && std::isfinite(info.level)
        && info.level >= 0.0f && info.level <= 2.0f && std::isfinite(info.rangeLow) && info.rangeLow >= 0.05f
        && std::isfinite(info.rangeHigh) && info.rangeHigh >= info.rangeLow && info.voices >= 8
        && info.voices <= 64 && info.keyIndex <= 88;
}

// Samples load below the project: a root or a ".." element would reach past it.
bool confinedSampleRoot(const char* root)
{
    // An empty root is accepted. Reading the characters relies on describeInstrument having run
    // validInstrumentState, with its termination check, beforehand.
    if (root[0] == '\0')
        return true;
    const std::filesystem::path path(root);
    // The two tests cover different forms: "/samples" has a root directory, while on Windows
    // "C:samples" has a root name but no root directory.
    if (path.has_root_directory() || path.has_root_name())
        return false;
    // Whole elements are compared, so "a/../b" is refused and a folder named "a..b" passes.
    for (const auto& element : path) {
        if (element == "..")
            return false;
    }
    return true;
}

// A limit of 15 leaves only the four lowest flag bits usable; a new flag needs a higher limit
// here.
bool validReadable(const SVReadableInfo& info)
{
    return info.flags <= 15 && terminated(info.id) && terminated(info.title)
        && terminated(info.subtitle) && terminated(info.body)
        && terminated(info.path);
}

} // namespace

// Looks the component up through its own entity handle and instance id. Getting the same object
// back shows that the registry currently accepts it for interaction.
bool GameComponent::interactionReady()
{
    Entity* entity = getEntity();
    return entity && GameModules::interaction({ModuleHost::handle(entity), getInstanceId()}) == this;
}

// Both callbacks are needed to count as a device, although deviceInfo itself asks only for the
// description. The instance is tested first because m_type is followed without a check of its own.
bool GameComponent::hasDevice() const
{
    return m_instance && !m_instanceDestroyed && m_type->binding.deviceDescribe
        && m_type->binding.deviceAction;
}

bool GameComponent::deviceInfo(SVWorldDeviceInfo& out)
{
    std::memset(&out, 0, sizeof out);
    // capabilityBusy() turns away a call that arrives while another is running, such as one made
    // from inside a module callback.
    if (!m_instance || !m_type->binding.deviceDescribe || capabilityBusy() || m_instanceDestroyed
        || !getEntity() || !getEntity()->getScene())
        return false;
    // Removals the module asks for wait until this member no longer touches the component.
    SceneBracket bracket(*this);
    const auto callback = reinterpret_cast<DeviceInfoFn>(m_type->binding.deviceDescribe);
    SVWorldDeviceInfo local {};
    int answer = 0;
    // Device calls hold the component's shared busy flag, as journal and inventory calls do.
    if (!bracketedCall(m_busy, "World device description failed", false,
            [&] { answer = callback(m_instance, &local); }))
        return false;
    if (answer != 1)
        return false;
    if (!validDevice(local)) {
        fault("World device description failed");
        return false;
    }
    out = local;
    return true;
}

// True means that the module answered with a valid result, not that it agreed: a result with
// accepted at 0 still returns true, so the caller has to read the field.
bool GameComponent::deviceAction(const SVWorldDeviceEvent& event, SVWorldDeviceResult& out)
{
    std::memset(&out, 0, sizeof out);
    // The event is checked before the module sees it. Its text must be present and hold at most
    // 256 characters; the scan stops at 257, which is enough to tell a longer one.
    if (!m_instance || !m_type->binding.deviceAction || capabilityBusy() || m_instanceDestroyed
        || !getEntity() || !getEntity()->getScene() || event.kind < 1 || event.kind > 7 || !event.text
        || strnlen(event.text, 257) > 256)
        return false;
    // Removals the module asks for wait until this member no longer touches the component.
    SceneBracket bracket(*this);
    const auto callback = reinterpret_cast<DeviceActionFn>(m_type->binding.deviceAction);
    SVWorldDeviceResult local {};
    int answer = 0;
    if (!bracketedCall(m_busy, "World device action failed", false,
            [&] { answer = callback(m_instance, &event, &local); }))
        return false;
    if (answer != 1)
        return false;
    if (local.accepted > 1 || local.finished > 1 || !terminated(local.message)) {
        fault("World device action failed");
        return false;
    }
    out = local;
    return true;
}

bool GameComponent::describeInstrument(SVInstrumentInfo& out)
{
    std::memset(&out, 0, sizeof out);
    if (!ModuleHost::onOwnerThread() || m_instrumentBusy || capabilityBusy() || !getEntity()
        || !getEntity()->getScene() || !interactionReady() || !hasInstrument())
        return false;
    // Removals the module asks for wait until this member no longer touches the component.
    SceneBracket bracket(*this);
    const SVInstrumentDescribeFn callback = m_type->instrument.describe;
    const auto poll = m_type->descriptor.poll;
    // The record is 4 KB: the module fills one copy, handed out only once it passed.
    auto local = std::make_unique<SVInstrumentInfo>();
    int answer = 0;
    int polled = 0;
    constexpr const char* kFailed = "Instrument description callback failed";
    if (!bracketedCall(m_instrumentBusy, kFailed, false, [&] {
            answer = callback(m_instance, local.get());
            // The module's poll runs only after an answer of 1 and inside the same busy bracket. A
            // non-zero result is treated as a failure even if the record looks valid; a type
            // without poll counts as 0.
            polled = answer == 1 && poll ? poll(m_instance) : 0;
        }))
        return false;
    if (answer != 1)
        return false;
    const bool keysValid = std::all_of(local->keys, local->keys + 88, [](uint8_t key) { return key <= 1; });
    // The order matters: the record check confirms that sampleRoot is terminated before
    // confinedSampleRoot reads it as a string.
    if (polled != 0 || !validInstrumentState(*local) || !confinedSampleRoot(local->sampleRoot)
        || !keysValid) {
        fault(kFailed);
        return false;
    }
    // Asked again because the callback may have changed the component's state. The record is then
    // dropped without a fault, as the module did nothing wrong in answering.
    if (!interactionReady() || !hasInstrument())
        return false;
    out = *local;
    return true;
}

// Follows describeInstrument step by step, but with its own busy flag and its own record check.
bool GameComponent::describeReadable(SVReadableInfo& out)
{
    std::memset(&out, 0, sizeof out);
    if (!ModuleHost::onOwnerThread() || m_readableBusy || capabilityBusy() || !getEntity()
        || !getEntity()->getScene() || !interactionReady() || !hasReadable())
        return false;
    // Removals the module asks for wait until this member no longer touches the component.
    SceneBracket bracket(*this);
    const SVReadableDescribeFn callback = m_type->readable.describe;
    const auto poll = m_type->descriptor.poll;
    // About 70 KB: kept off the stack.
    auto local = std::make_unique<SVReadableInfo>();
    int answer = 0;
    int polled = 0;
    constexpr const char* kFailed = "Readable description callback failed";
    if (!bracketedCall(m_readableBusy, kFailed, false, [&] {
            answer = callback(m_instance, local.get());
            polled = answer == 1 && poll ? poll(m_instance) : 0;
        }))
        return false;
    if (answer != 1)
        return false;
    if (polled != 0 || !validReadable(*local)) {
        fault(kFailed);
        return false;
    }
    // The first check was made before the module ran, so it has to be repeated before the text is
    // handed out.
    if (!interactionReady() || !hasReadable())
        return false;
    out = *local;
    return true;
}

} // namespace Solvarin

namespace Solvarin {

// With anyState set, the mutation, activity, enabled and pending-removal tests are skipped.
// Editor-only entities are refused either way, and so is a component without a device.
GameComponent* GameModules::device(const SVComponentHandle& handle, bool anyState)
{
    Entity* entity = ModuleHost::resolve(handle.entity);
    if (!entity || entity->isEditorOnly())
        return nullptr;
    if (!anyState && (!ModuleHost::canMutate(handle.entity) || !entity->isActiveInHierarchy()))
        return nullptr;
    for (const auto& component : entity->getComponents()) {
        // The instance id picks one component. If that one is no device the search ends with null
        // and does not go on to another.
        if (component->getInstanceId() != handle.component)
            continue;
        auto* game = dynamic_cast<GameComponent*>(component.get());
        if (!game || !game->hasDevice())
            return nullptr;
        if (!anyState && (!game->isEnabled() || game->isRemovalPending()))
            return nullptr;
        return game;
    }
    return nullptr;
}

} // namespace Solvarin
