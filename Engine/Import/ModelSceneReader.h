#pragma once

#include "Assets/AssetImportSettings.h"
#include "Import/ModelSceneWire.h"

#include <cstdint>
#include <filesystem>
#include <stop_token>
#include <string>
#include <vector>

namespace Solvarin {

/// How one model file is read with Assimp.
struct ModelReadRequest {
    std::string path;
    /// Every file the read opens must lie inside it; empty allows all (no run-time import).
    std::string allowedRoot;
    /// Folder that relative names of a confined read resolve against.
    std::string modelFolder;
    /// `GLOBAL_SCALE_FACTOR`, set when positive and not 1.
    float scale = 1.0f;
    /// Sets `IMPORT_FBX_PRESERVE_PIVOTS` to 0.
    bool flattenFbxPivots = false;
    /// `aiProcess_*` flags of the read itself.
    unsigned readFlags = 0;
    /// Checks the read's counts against the import memory limit, then post-processes with
    /// `postProcessFlags`; off: the read is handed back as it is.
    bool postProcess = false;
    unsigned postProcessFlags = 0;

    /// As worker arguments, and back; false with `problem` for arguments that are no request.
    std::vector<std::string> arguments() const;
    static bool fromArguments(const std::vector<std::string>& arguments, ModelReadRequest& request,
        std::string& problem);
};

/// Reads model files with Assimp in a child process, `model_import_worker`,
/// so a reader that never returns or crashes costs the caller only a failed
/// import. Any thread; each read blocks its caller until the child is done.
class ModelSceneReader {
public:
    static constexpr double kDefaultTimeoutSeconds = 60.0;

    ModelSceneReader() = delete;

    /// The read in the worker, ended after `timeoutSeconds()` or when `stop` is
    /// requested. On failure the message's scene is null and `error` says why:
    /// Assimp's own error, the counts problem, "Import timed out after N s",
    /// "Import cancelled", or the worker's crash.
    static ModelWireMessage read(const ModelReadRequest& request, std::stop_token stop = {});

    /// Reads started by `read` in this process (workers launched).
    static uint64_t readCount();

    /// The same read in this process; the worker's body.
    static ModelWireMessage readInProcess(const ModelReadRequest& request);

    /// SOLVARIN_MODEL_IMPORT_TIMEOUT in seconds when it is a positive number, else 60.
    static double timeoutSeconds();

    /// The worker in `Resources/` beside this program's folder (the build), in `Resources/` beside the
    /// program (a packaged game), or beside the program; empty when missing.
    static std::filesystem::path findWorker();
};

/// A model file read by `ModelImporter::readModel`, waiting to become entities.
struct ModelRead {
    std::string path;
    ModelImportSettings settings;
    /// The worker's reply; its scene is null when the read failed.
    ModelWireMessage message;
    /// Why the read failed (logged already); empty after a good read.
    std::string problem;
};

} // namespace Solvarin
