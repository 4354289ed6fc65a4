/*
 * Writes and reads a decal as a field list plus one asset reference per texture slot. Both
 * directions run the DecalKind fields first and then walk kDecalSlots, whose entries carry
 * pointers to the slot's texture, path and setter members, so the loops here name no slot but the
 * albedo one. The table row at the end unpacks the writer and reader contexts for the two public
 * functions.
 */
#include "Serialization/Records/DecalRecords.h"

#include "Scene/Components/Effects/Decal.h"
#include "Scene/Entity.h"
#include "Serialization/AssetReferences.h"
#include "Serialization/Cooked/CookedTexturePaths.h"
#include "Serialization/Fields/DecalFields.h"
#include "Serialization/Fields/RecordFields.h"
#include "Serialization/Records/RecordValues.h"
#include "Serialization/SceneRecordTable.h"

#include <memory>
#include <string>

namespace Solvarin::SceneSerialization {

namespace {

using namespace RecordValues;

json decalRecord(const Decal& decal, const BuildSceneOptions& options)
{
    json r = writeComponentFields<DecalKind>(decal);
    for (const DecalSlot& slot : kDecalSlots) {
        json ref = EmitTextureRef(options, decal.*slot.texture, decal.*slot.path, slot.slot);
        // An unset slot writes no key, and the reader leaves a slot without a key as it is.
        if (!emptyReference(ref))
            r[slot.key] = std::move(ref);
    }
    return r;
}

// A slot whose texture does not load, or may not be read, keeps the path, so
// the next save still names it.
void readDecalSlot(Decal& decal, const DecalSlot& slot, const json& value, TextureLoader* loader)
{
    const TextureEntry read = ReadTextureEntry(value);
    const std::string& entry = read.path;
    // An empty entry does not clear the slot: its texture and path stay.
    if (entry.empty())
        return;
    decal.*slot.path = entry;
    if (!read.allowed)
        return;
    if (auto texture = LoadTexturePath(loader, entry, slot.srgb(), slot.normalMap(), -1)) {
        (decal.*slot.set)(texture);
        // Set after the setter has run, so a loaded slot ends with the resolved source path and
        // not the entry as stored.
        decal.*slot.path = ResolveTextureSourcePath(entry);
    }
}

void readDecal(Decal& decal, const json& r, TextureLoader* loader)
{
    readComponentFields<DecalKind>(decal, r);
    for (const DecalSlot& slot : kDecalSlots) {
        // A record holding both albedo keys applies them in turn, so a non-empty "texture" entry
        // has the last say on the path.
        if (const json* value = find(r, slot.key))
            readDecalSlot(decal, slot, *value, loader);
        // "texture" is the albedo slot's older name, applied right after it.
        if (slot.slot == DecalTextureSlot::Albedo)
            if (const json* legacy = find(r, "texture"))
                readDecalSlot(decal, slot, *legacy, loader);
    }
}

} // namespace

void WriteDecalRecord(const Entity& entity, json& components, const BuildSceneOptions& options)
{
    if (const auto* decal = entity.getComponent<Decal>())
        components["Decal"] = decalRecord(*decal, options);
}

void ApplyDecalRecord(Entity& entity, const json& components, TextureLoader* textureLoader)
{
    if (!components.is_object())
        return;
    if (const json* r = find(components, "Decal"))
        readDecal(*entity.addComponent<Decal>(), *r, textureLoader);
}

namespace {

const SceneRecordType kDecalRows[] = {
    {"Decal", SceneRecordWriteSlot::Decal,
        [](SceneRecordWriter& w) { WriteDecalRecord(w.entity, w.components, w.options); },
        SceneRecordReadSlot::Decal,
        [](SceneRecordReader& r) { ApplyDecalRecord(r.entity, r.components, r.context.textureLoader); }},
};

const SceneRecordTable::Registrar s_decalRows(kDecalRows);

} // namespace

} // namespace Solvarin::SceneSerialization
