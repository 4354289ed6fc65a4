// Model import: the header checks made before Assimp reads a file, Assimp's reader and validation (in the
// import worker, under a time limit), the reply that carries its scene back, and the importer's conversion
// into entities and meshes.
#include "FuzzTargets.h"

#include "Core/EnvironmentSwitches.h"
#include "Import/ModelFileCheck.h"
#include "Import/ModelImporter.h"
#include "Import/ModelSceneWire.h"
#include "Rendering/Meshes/Mesh.h"
#include "Scene/Components/Meshes/MeshRenderer.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"

#include <cstring>
#include <string_view>

namespace fs = std::filesystem;

namespace Solvarin::Fuzz {
namespace {

// Assimp picks its reader by extension first: the input's own format, told by its first bytes, keeps a
// reproducer a plain model file.
const char* extensionOf(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), std::min<size_t>(size, 256));
    const auto starts = [&](std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; };
    const size_t first = text.find_first_not_of(" \t\r\n");
    const std::string_view word = first == std::string_view::npos ? std::string_view() : text.substr(first);
    if (starts("ply"))
        return ".ply";
    if (word.substr(0, 3) == "OFF" || word.find("OFF") < 5)
        return ".off";
    if (starts("solid"))
        return ".stl";
    if (starts("glTF") || (word.substr(0, 1) == "{" && text.find("\"asset\"") != std::string_view::npos))
        return word.substr(0, 1) == "{" ? ".gltf" : ".glb";
    if (starts("Kaydara FBX Binary") || text.find("FBXHeaderExtension") != std::string_view::npos)
        return ".fbx";
    if (word.substr(0, 1) == "<")
        return ".dae";
    return ".obj";
}

int modelImport(const uint8_t* data, size_t size)
{
    // Well inside libFuzzer's per-input limit and quick to replay: a read that hangs Assimp is a failed import.
    [[maybe_unused]] static const bool s_limited = !EnvironmentSwitches::get(&EnvironmentSwitches::modelImportTimeout)
        && EnvironmentSwitches::setValue("SOLVARIN_MODEL_IMPORT_TIMEOUT", "2");
    // The same bytes as the worker's reply, whose reader faces what a broken worker could send.
    ModelWireMessage reply;
    std::string replyProblem;
    ModelSceneWire::decode(std::string_view(reinterpret_cast<const char*>(data), size), reply, replyProblem);

    const fs::path file = freshFolder("model") / (std::string("model") + extensionOf(data, size));
    if (!writeBytes(file, data, size))
        return 0;
    const ModelFileCheck check = ModelFileCheck::run(file.string());
    Scene scene("Fuzz");
    ModelImportSettings settings;
    settings.preserveNodeHierarchy = (size % 2) == 0;
    settings.mergeStaticMeshes = (size % 3) == 0;
    Entity* root = ModelImporter::importModel(&scene, file.string(), settings, "");
    if (!check.problem.empty())
        require(root == nullptr, "model_import", "a file the header check refuses imported: " + check.problem);
    if (!root)
        return 0;
    // Whatever imports is drawable: whole triangles over the vertices there are.
    for (const auto& entity : scene.getEntities()) {
        auto* renderer = entity->getComponent<MeshRenderer>();
        if (!renderer || !renderer->getMesh())
            continue;
        std::string problem;
        require(renderer->getMesh()->validate(&problem), "model_import", "an imported mesh is invalid: " + problem);
    }
    return 0;
}

SOLVARIN_FUZZ_TARGET("model_import", modelImport);

} // namespace
} // namespace Solvarin::Fuzz
