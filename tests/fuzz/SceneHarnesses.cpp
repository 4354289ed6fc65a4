// Scene documents: authored JSON, cooked MessagePack and scene files read as
// entity templates.
#include "FuzzTargets.h"

#include "Modules/Host/ModuleHost.h"
#include "Scene/Scene.h"
#include "Serialization/SceneSerializer.h"

#include <nlohmann/json.hpp>

namespace Solvarin::Fuzz {
namespace {

// What a loaded scene saves must load again and save to the same text.
void requireJsonRoundTrip(const char* harness, Scene& loaded)
{
    // The first save is the reference, not the input, so an input may be formatted freely or hold
    // content that loading drops. The harness name is a parameter because two targets share this
    // check.
    const std::string text = SceneSerializer::SerializeScene(&loaded);
    require(!text.empty(), harness, "a loaded scene does not save");
    Scene again("FuzzAgain");
    require(SceneSerializer::DeserializeScene(&again, text), harness, "the saved scene does not load");
    requireSameJson(harness, "the saved scene changes on a second round", text,
        SceneSerializer::SerializeScene(&again));
}

int sceneJson(const uint8_t* data, size_t size)
{
    ModuleHost::ExecutionScope scope;
    Scene scene("Fuzz");
    // A false return is the one accepted refusal; nothing here catches exceptions, so one thrown
    // by the loader leaves the harness.
    if (!SceneSerializer::DeserializeScene(&scene, std::string(reinterpret_cast<const char*>(data), size)))
        return 0;
    requireJsonRoundTrip("scene_json", scene);
    // Cooking may refuse a scene (a missing texture it must bake in); what it
    // writes must load.
    const std::vector<uint8_t> cooked = SceneSerializer::SerializeCookedRuntimeSceneBinary(&scene, true);
    // An empty result means the scene was refused for cooking, which is allowed here but a
    // violation in the MessagePack harness below.
    if (!cooked.empty()) {
        Scene loaded("FuzzCooked");
        require(SceneSerializer::DeserializeSceneBinary(&loaded, cooked, ""), "scene_json",
            "the cooked scene does not load");
    }
    return 0;
}

int sceneMsgpack(const uint8_t* data, size_t size)
{
    ModuleHost::ExecutionScope scope;
    Scene scene("Fuzz");
    if (!SceneSerializer::DeserializeSceneBinary(&scene, std::vector<uint8_t>(data, data + size), ""))
        return 0;
    const std::vector<uint8_t> cooked = SceneSerializer::SerializeCookedRuntimeSceneBinary(&scene, true);
    require(!cooked.empty(), "scene_msgpack", "a loaded scene does not cook");
    Scene again("FuzzAgain");
    require(SceneSerializer::DeserializeSceneBinary(&again, cooked, ""), "scene_msgpack",
        "the cooked scene does not load");
    // Compares the cook of the loaded scene with the cook of its reload. The input bytes stay out
    // of it, since the same scene can be encoded in MessagePack in more than one way.
    requireSameMsgpack("scene_msgpack", "the cooked scene changes on a second round", cooked,
        SceneSerializer::SerializeCookedRuntimeSceneBinary(&again, true));
    return 0;
}

int sceneTemplate(const uint8_t* data, size_t size)
{
    ModuleHost::ExecutionScope scope;
    // The template reader takes a path, so the input has to be on disk first.
    const auto path = scratch() / "Group.sscene";
    if (!writeBytes(path, data, size))
        return 0;
    nlohmann::json document;
    std::string resolved;
    // Reading fills both the document and the resolved string, and instantiating needs the two
    // together.
    if (!SceneSerializer::ReadEntityTemplate(path.string(), document, resolved))
        return 0;
    require(document.is_object(), "template", "an accepted template is not an object");
    Scene scene("Fuzz");
    SceneSerializer::TemplateSpawn spawn;
    // Instantiating may still refuse a template that was read; only one that passes both steps is
    // held to the round trip.
    if (!SceneSerializer::InstantiateEntityTemplate(&scene, document, resolved, spawn))
        return 0;
    // The scene had no entities added before the template, so this saves and reloads what the
    // template put there.
    requireJsonRoundTrip("template", scene);
    return 0;
}

SOLVARIN_FUZZ_TARGET("scene_json", sceneJson);
SOLVARIN_FUZZ_TARGET("scene_msgpack", sceneMsgpack);
SOLVARIN_FUZZ_TARGET("template", sceneTemplate);

} // namespace
} // namespace Solvarin::Fuzz
