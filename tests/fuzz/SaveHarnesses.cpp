// Saves: checkpoint scene state, checkpoint save archives and story-save slots.
#include "FuzzTargets.h"

#include "Core/UUID.h"
#include "Modules/Components/GameComponent.h"
#include "Modules/Components/GameComponentType.h"
#include "Modules/Host/GameModules.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/Services/World/ProjectSaveState.h"
#include "Modules/Services/World/SaveArchive.h"
#include "Runtime/SaveGameSystem.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"

#include <cstring>
#include <map>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace fs = std::filesystem;
using nlohmann::json;

namespace Solvarin::Fuzz {
namespace {

// A module component type that keeps its entity's transform and one runtime
// field, so checkpoint records reach a component's field setter. The instance is the field's value.
std::shared_ptr<const GameComponentType> doorType()
{
    // The static's initializer runs once, so the type is registered a single time however many
    // inputs the process runs, and all candidate scenes share one type object.
    static std::shared_ptr<const GameComponentType> s_type = [] {
        auto door = std::make_shared<GameComponentType>();
        door->typeId = "fuzz.Door";
        door->name = "Door";
        door->version = 1;
        door->saveTransform = true;
        // The instance is a single heap bool that starts false. It travels as void*, so create,
        // destroy, getter and setter must all agree on that type; changing one means changing the
        // four together.
        door->descriptor.create = [](const void*, uint64_t) -> void* { return new bool(false); };
        door->descriptor.destroy = [](void* instance) { delete static_cast<bool*>(instance); };
        GameComponentType::Field open;
        open.id = open.name = "open";
        open.kind = SV_KIND_BOOL;
        // The kind and the names repeat what was set on the field above, so both places have to
        // change together.
        open.descriptor = {sizeof(SVFieldDescriptor), SV_KIND_BOOL, SV_FIELD_RUNTIME, 0, "open", "open",
            [](const void* instance, SVValue* value) {
                value->kind = SV_KIND_BOOL;
                // The getter gives 1 or 0, while the setter below takes any nonzero integer as
                // true: a 5 handed to the setter reads back as 1.
                value->integer = *static_cast<const bool*>(instance) ? 1 : 0;
                return 1;
            },
            [](void* instance, const SVValue* value) {
                *static_cast<bool*>(instance) = value->integer != 0;
                return 1;
            }};
        door->fields = {open};
        GameModules::registerComponentType(door);
        return door;
    }();
    return s_type;
}

} // namespace

// The inactive candidate a checkpoint is applied to: a door and a plain
// entity, under fixed identifiers the seeds use.
void fillCheckpointCandidate(Scene& scene)
{
    scene.setActive(false);
    // The fixed identifiers make separately built candidates match, so a state captured from one
    // scene names entities that also exist in the next.
    Entity* door = scene.createEntityWithUUID(UUID(0xa1), "Door");
    door->attachComponent(std::make_unique<GameComponent>(doorType()));
    scene.createEntityWithUUID(UUID(0xb2), "Plain");
}

namespace {

void fillCandidate(Scene& scene) { fillCheckpointCandidate(scene); }

// The input is applied to one candidate and captured, then that capture is applied to a second
// candidate and captured again. The two captures are compared with each other, not with the input,
// which need not be in the form that capture writes.
int checkpointState(const uint8_t* data, size_t size)
{
    // Declared before both scenes and so destroyed after them: creating, setting and destroying
    // the components all happen inside the scope.
    ModuleHost::ExecutionScope scope;
    const std::string text(reinterpret_cast<const char*>(data), size);
    // Kept outside the block because it must outlive the first scene, which is gone before a
    // second one with the same entity identifiers is built.
    std::string captured;
    {
        Scene scene("Fuzz");
        fillCandidate(scene);
        try {
            // Just the two exception types caught below count as a refusal; any other type leaves
            // the harness uncaught.
            ProjectSaveState::apply(&scene, text);
        } catch (const std::runtime_error&) {
            return 0; // documented refusals
        } catch (const json::exception&) {
            return 0;
        }
        try {
            // Once a state has been applied there is no acceptable refusal left, so from here on
            // every standard exception is a violation.
            captured = ProjectSaveState::capture(&scene);
        } catch (const std::exception& e) {
            violation("checkpoint_state", std::string("an applied state does not capture: ") + e.what());
        }
    }
    Scene again("FuzzAgain");
    fillCandidate(again);
    try {
        ProjectSaveState::apply(&again, captured);
    } catch (const std::exception& e) {
        violation("checkpoint_state", std::string("a captured state does not apply: ") + e.what());
    }
    requireSameJson("checkpoint_state", "the captured state changes on a second round", captured,
        ProjectSaveState::capture(&again));
    return 0;
}

// The identity and slot are the same for the first read and the read back, and the slot also names
// the input file, slot_1.svsave.
const std::string kIdentity = "demo.game1";
const std::string kSlot = "slot_1";

// Text is compared up to its terminator, so bytes left behind it do not count as a difference. The
// saved time is compared too, so writing must keep it rather than stamp a new one.
bool sameMetadata(const SVSaveMetadata& a, const SVSaveMetadata& b)
{
    return a.savedAtUnix == b.savedAtUnix && a.playTimeSeconds == b.playTimeSeconds
        && a.sectionCount == b.sectionCount && std::strcmp(a.slot, b.slot) == 0
        && std::strcmp(a.label, b.label) == 0 && std::strcmp(a.scenePath, b.scenePath) == 0
        && std::strcmp(a.sceneName, b.sceneName) == 0;
}

bool sameDocument(const SaveArchive::Document& a, const SaveArchive::Document& b)
{
    if (a.identity != b.identity || a.sceneState != b.sceneState || a.sections.size() != b.sections.size()
        || !sameMetadata(a.metadata, b.metadata))
        return false;
    // Looking up one side's names is enough because the sizes already match: {x, y} against {x, z}
    // passes the size check and fails on y.
    for (const auto& [name, section] : a.sections) {
        const auto it = b.sections.find(name);
        if (it == b.sections.end() || it->second.version != section.version || it->second.bytes != section.bytes)
            return false;
    }
    return true;
}

int saveArchive(const uint8_t* data, size_t size)
{
    const fs::path folder = freshFolder("archive");
    if (!writeBytes(folder / (kSlot + ".svsave"), data, size))
        return 0;
    SaveArchive::Document document;
    try {
        document = SaveArchive::read(folder, kIdentity, kSlot);
    } catch (const std::runtime_error&) {
        return 0;
    }
    // A second folder, so that the read back finds what write produced and not the input file.
    const fs::path out = freshFolder("archive-out");
    SaveArchive::Document again;
    try {
        // What read accepts must also pass validate, so a throw from any of these three calls is
        // reported as the same violation.
        SaveArchive::validate(document);
        SaveArchive::write(out, document);
        again = SaveArchive::read(out, kIdentity, kSlot);
    } catch (const std::exception& e) {
        violation("save_archive", std::string("a read save does not write and read again: ") + e.what());
    }
    require(sameDocument(document, again), "save_archive", "a written save reads back different");
    return 0;
}

int saveSlot(const uint8_t* data, size_t size)
{
    ModuleHost::ExecutionScope scope;
    const fs::path file = scratch() / "slot_1.qrsave";
    if (!writeBytes(file, data, size))
        return 0;
    LoadedSaveGame loaded;
    std::string error;
    // This target has no second round: it checks that the result and its report agree, a valid
    // mark on success and a non-empty reason on refusal.
    if (SaveGameSystem::getInstance().readSave(file, loaded, error))
        require(loaded.metadata.valid, "save_slot", "a read save is not marked valid");
    else
        require(!error.empty(), "save_slot", "a refused save gives no reason");
    return 0;
}

SOLVARIN_FUZZ_TARGET("checkpoint_state", checkpointState);
SOLVARIN_FUZZ_TARGET("save_archive", saveArchive);
SOLVARIN_FUZZ_TARGET("save_slot", saveSlot);

} // namespace
} // namespace Solvarin::Fuzz
