// The audio and decal inspectors' component dictionaries: audio source, reverb zone and decal, the decal's
// texture slots and the studio bank reload. Every block runs on the engine queue; dictionary values of
// another kind than a key takes are ignored key by key, and no non-finite number reaches a component.
#include "Bridge/SolvarinEngineBridge.h"

#include "Audio/AudioSystem.h"
#include "Rendering/Renderer.h"
#include "Rendering/Textures/Texture2D.h"
#include "Rendering/Textures/TextureLoader.h"
#include "Runtime/Engine.h"
#include "Scene/Components/Audio/AudioReverbZone.h"
#include "Scene/Components/Audio/AudioSource.h"
#include "Scene/Components/Effects/Decal.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/SceneManager.h"
#include "Serialization/Fields/AudioFields.h"
#include "Serialization/Fields/DecalFields.h"
#include "Serialization/Fields/RecordFieldsJson.h"
#include "Serialization/SceneCommands.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <limits>

namespace Solvarin {

namespace {

using nlohmann::json;
using namespace SceneSerialization;

Entity* effectEntity(const std::string& uuid)
{
    Scene* scene = SceneManager::getInstance().getActiveScene();
    return scene ? SceneCommands::getEntityByUUID(scene, uuid) : nullptr;
}

template<typename T> T* effectComponent(const std::string& uuid)
{
    Entity* entity = effectEntity(uuid);
    return entity ? entity->getComponent<T>() : nullptr;
}

/// The dictionary's value as the entry takes it: booleans and numbers stand for each other, a longer array
/// gives its first elements, and a fractional number is taken as a whole one for an integer field.
json effectEntryValue(const FieldEntry& entry, const json& value)
{
    if (entry.kind == FieldKind::Boolean && value.is_number())
        return value.get<double>() != 0.0;
    if ((entry.kind == FieldKind::Number || entry.kind == FieldKind::Integer) && value.is_boolean())
        return int(value.get<bool>());
    if (entry.kind == FieldKind::Integer && value.is_number_float()) {
        const double number = std::trunc(value.get<double>());
        // Out of range or not finite: refused by the entry, as any other value it cannot take.
        return std::isfinite(number) && std::fabs(number) < 2147483648.0 ? json(int64_t(number)) : value;
    }
    if (entry.kind == FieldKind::Vector && value.is_array() && value.size() > entry.width)
        return json(value.begin(), value.begin() + entry.width);
    return value;
}

/// Applies the dictionary's keys in the field list's order; a value the field does not take is skipped.
template<typename Kind> void applyEffectDictionary(typename Kind::Component& component, const json& info)
{
    for (const FieldEntry& entry : fieldEntries<Kind>(component))
        if (const auto it = info.find(entry.name); it != info.end())
            entry.set(effectEntryValue(entry, *it));
}

template<typename Kind> json effectDictionary(typename Kind::Component& component)
{
    return entriesJson(fieldEntries<Kind>(component));
}

/// Writes the dictionary to the entity's component of the kind, added when missing; false without an
/// entity or a dictionary.
template<typename Kind> bool writeEffectDictionary(const std::string& uuid, const json& info)
{
    Entity* entity = info.is_object() ? effectEntity(uuid) : nullptr;
    if (!entity)
        return false;
    applyEffectDictionary<Kind>(*entity->addComponent<typename Kind::Component>(), info);
    return true;
}

/// True when the entity had one.
template<typename T> bool removeEffectComponent(const std::string& uuid)
{
    Entity* entity = effectEntity(uuid);
    T* component = entity ? entity->getComponent<T>() : nullptr;
    if (!component)
        return false;
    entity->removeComponent(component);
    return true;
}

/// The slot a bridge text names, exactly; "texture" is the albedo slot's other name. Null for any other.
const DecalSlot* decalSlotNamed(const std::string& text)
{
    const std::string& key = text == "texture" ? std::string("albedo") : text;
    for (const DecalSlot& slot : kDecalSlots)
        if (key == slot.key)
            return &slot;
    return nullptr;
}

/// What a slot shows: the texture's own path when it holds one, else the stored path; "" for a built-in.
std::string decalSlotPath(const Decal& decal, const DecalSlot& slot)
{
    const auto& texture = decal.*slot.texture;
    const std::string& path = texture ? texture->path : decal.*slot.path;
    return path.starts_with("builtin://") ? std::string() : path;
}

TextureLoader* decalTextureLoader(Engine* engine)
{
    Renderer* renderer = engine ? engine->getRenderer() : nullptr;
    return renderer ? renderer->getTextureLoader() : nullptr;
}

} // namespace

// The setters dirty without a step: sliders send one write per value, and a whole-scene step for each would
// bury the history; texture loads and clears dirty as the material slots' do. Adds and removals are steps.

// --- Audio source --------------------------------------------------------------------------------------------

nlohmann::json SolvarinEngineBridge::getAudioSourceInfo(const std::string& uuid)
{
    return performSyncObject([&] {
        AudioSource* source = effectComponent<AudioSource>(uuid);
        return source ? effectDictionary<AudioSourceDictionaryKind>(*source) : json::object();
    });
}

bool SolvarinEngineBridge::setAudioSourceInfo(const std::string& uuid, const nlohmann::json& info)
{
    return performSyncBool([&] {
        markSceneDirty();
        return writeEffectDictionary<AudioSourceDictionaryKind>(uuid, info);
    });
}

void SolvarinEngineBridge::removeAudioSource(const std::string& uuid)
{
    performAsync([this, uuid] {
        recordSceneStep("Remove Audio Source", [&] { return removeEffectComponent<AudioSource>(uuid); });
    });
}

// --- Reverb zone ---------------------------------------------------------------------------------------------

nlohmann::json SolvarinEngineBridge::getAudioReverbZoneInfo(const std::string& uuid)
{
    return performSyncObject([&] {
        AudioReverbZone* zone = effectComponent<AudioReverbZone>(uuid);
        return zone ? effectDictionary<AudioReverbZoneDictionaryKind>(*zone) : json::object();
    });
}

bool SolvarinEngineBridge::setAudioReverbZoneInfo(const std::string& uuid, const nlohmann::json& info)
{
    return performSyncBool([&] {
        markSceneDirty();
        return writeEffectDictionary<AudioReverbZoneDictionaryKind>(uuid, info);
    });
}

bool SolvarinEngineBridge::addAudioReverbZone(const std::string& uuid)
{
    return performSyncBool([&] {
        Entity* entity = effectEntity(uuid);
        if (!entity)
            return false;
        recordSceneStep("Add Audio Reverb Zone", [&] { return entity->addComponent<AudioReverbZone>() != nullptr; });
        // Also when the zone was there already.
        markSceneDirty();
        return entity->getComponent<AudioReverbZone>() != nullptr;
    });
}

void SolvarinEngineBridge::removeAudioReverbZone(const std::string& uuid)
{
    performAsync([this, uuid] {
        if (!effectEntity(uuid))
            return;
        recordSceneStep("Remove Audio Reverb Zone", [&] { return removeEffectComponent<AudioReverbZone>(uuid); });
        markSceneDirty();
    });
}

// --- Studio banks --------------------------------------------------------------------------------------------

std::vector<std::string> SolvarinEngineBridge::getFMODStudioEventPaths()
{
    std::vector<std::string> paths;
    performSync([&] { paths = AudioSystem::getInstance().getStudioEventPaths(); });
    return paths;
}

// The banks are project files the engine reads; nothing of the scene changes.
bool SolvarinEngineBridge::reloadFMODStudioBanks()
{
    return performSyncBool([] {
        std::vector<AudioSource*> sources;
        if (Scene* scene = SceneManager::getInstance().getActiveScene())
            for (const auto& entity : scene->getEntities())
                if (AudioSource* source = entity ? entity->getComponent<AudioSource>() : nullptr)
                    if (source->sourceType == AudioSourceType::StudioEvent) {
                        source->handleStudioBanksWillReload();
                        sources.push_back(source);
                    }
        const bool reloaded = AudioSystem::getInstance().reloadStudioBanks();
        for (AudioSource* source : sources)
            source->handleStudioBanksDidReload();
        return reloaded;
    });
}

// --- Decal ---------------------------------------------------------------------------------------------------

nlohmann::json SolvarinEngineBridge::getDecalInfo(const std::string& uuid)
{
    return performSyncObject([&] {
        Decal* decal = effectComponent<Decal>(uuid);
        if (!decal)
            return json::object();
        json info = effectDictionary<DecalKind>(*decal);
        for (const DecalSlot& slot : kDecalSlots)
            info[slot.key] = decalSlotPath(*decal, slot);
        return info;
    });
}

bool SolvarinEngineBridge::setDecalInfo(const std::string& uuid, const nlohmann::json& info)
{
    return performSyncBool([&] {
        markSceneDirty();
        Decal* decal = info.is_object() ? effectComponent<Decal>(uuid) : nullptr;
        if (!decal)
            return false;
        json values = info;
        // Three colour elements are red, green and blue at full alpha; fewer change nothing.
        if (auto color = values.find("color"); color != values.end() && color->is_array() && color->size() == 3)
            color->push_back(1.0);
        // The texture paths are read only: they change through loads and clears.
        for (const DecalSlot& slot : kDecalSlots)
            values.erase(slot.key);
        applyEffectDictionary<DecalKind>(*decal, values);
        return true;
    });
}

bool SolvarinEngineBridge::loadDecalTexture(const std::string& uuid, const std::string& slotText, const std::string& path)
{
    return performSyncBool([&] {
        TextureLoader* loader = decalTextureLoader(m_engine);
        Decal* decal = loader ? effectComponent<Decal>(uuid) : nullptr;
        const DecalSlot* slot = decal ? decalSlotNamed(slotText) : nullptr;
        if (!slot)
            return false;
        // As the path names it; an unreadable or undecodable file leaves the slot's texture and path.
        const auto texture = loader->loadTexture(path, slot->srgb(), true, slot->normalMap());
        if (!texture)
            return false;
        (decal->*slot->set)(texture);
        decal->*slot->path = path;
        markSceneDirty();
        return true;
    });
}

void SolvarinEngineBridge::clearDecalTexture(const std::string& uuid, const std::string& slotText)
{
    performAsync([this, uuid, slotText] {
        Decal* decal = effectComponent<Decal>(uuid);
        const DecalSlot* slot = decal ? decalSlotNamed(slotText) : nullptr;
        if (!slot)
            return;
        (decal->*slot->set)(nullptr);
        (decal->*slot->path).clear();
        markSceneDirty();
    });
}

} // namespace Solvarin
