#pragma once

#include <assimp/scene.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Solvarin {

/// What the model import worker hands back: the files Assimp touched, and
/// either the scene it read or why it could not.
struct ModelWireMessage {
    /// Paths Assimp checked or opened, in order (the model's own file first).
    std::vector<std::string> touchedFiles;
    /// Null when the read failed; then `error` says why.
    std::unique_ptr<aiScene> scene;
    std::string error;
};

/// The worker's reply as bytes: "SVMW", a version, the touched files, then an
/// error text or the scene (nodes in pre-order with their parent's index,
/// meshes, materials as raw properties, embedded textures, animations, and the
/// names of cameras and lights). Only what the importer reads is carried.
class ModelSceneWire {
public:
    static constexpr uint32_t kVersion = 1;

    ModelSceneWire() = delete;

    /// Encodes `touchedFiles` and `scene` (null: the read failed with `error`).
    static std::string encode(
        const std::vector<std::string>& touchedFiles, const aiScene* scene, const std::string& error);

    /// Decodes untrusted bytes: every count is checked against the bytes left
    /// before anything is allocated. False with `problem` for a wrong magic or
    /// version, a truncated or oversized record, or trailing bytes.
    static bool decode(std::string_view bytes, ModelWireMessage& message, std::string& problem);
};

} // namespace Solvarin
