#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Solvarin {

/// Asks for the import of an OpenVDB volume (a file or a folder of frames) into
/// a project. A plain value; the defaults are those of the editor's import.
struct VolumeImportRequest {
    /// A VDB file, a folder or pattern of frame files, or a ".svol" manifest.
    std::string sourcePath;
    /// The project's assets folder; the import lands in its "Volumes" folder.
    std::string assetsDirectory;
    /// The effect's name; empty takes the source's file stem.
    std::string name;
    std::string density = "density";
    std::string flame = "flames";
    std::string temperature = "temperature";
    std::string upAxis = "Z";
    int32_t resolution = 0;
    int32_t first = 0;
    int32_t count = 0;
    int32_t stride = 1;
    float fps = 30.0f;
    float unitScale = 0.01f;
    float threshold = 0.0001f;
    /// False imports a single frame.
    bool sequence = true;
    /// Set by the caller, from any thread, to cancel; may be empty.
    std::shared_ptr<std::atomic<bool>> cancelFlag;
};

/// Outcome of one volume import.
struct VolumeImportResult {
    /// False until the import has completed.
    bool success = false;
    /// Path of the imported ".svol" manifest.
    std::string manifest;
    /// The failure message.
    std::string error;
};

/// Turns an OpenVDB file or sequence into a volume effect inside a project, in
/// a fresh folder under the assets folder's "Volumes" folder. Stateless: one
/// call is one import. Failures come back in the result, never thrown.
class VolumeImporter {
public:
    /// Runs one import on the caller's thread, blocking while the cooker runs
    /// (cancellable through the request's flag) in its own process under a memory and a time limit. A
    /// file it cannot read, a crash or a limit met fails with one line, "the volume file could not be
    /// read: <file>: <reason>". A failed import leaves no import folder behind (the "Volumes" folder
    /// itself stays).
    static VolumeImportResult importVolume(const VolumeImportRequest& request);

    /// Absolute path of the volume cooker: `SOLVARIN_VOLUME_COOKER` when it
    /// names a regular file, else Resources/VolumeTools/bin/SolvarinVolumeCooker
    /// two levels above the running program; empty when neither exists. Never
    /// the source tree or the working folder, where a planted file would run.
    static std::string findCooker();

    /// `findCooker`'s search below a given program path (tests).
    static std::string findCookerBeside(const std::string& executable);

    /// Seconds a cook may take before the cooker is killed: `SOLVARIN_VOLUME_IMPORT_TIMEOUT` when it is a
    /// positive number, else 1800.
    static double timeLimitSeconds();

    /// The cooker's memory limit in MiB (its address space, and what a VDB file may claim):
    /// `SOLVARIN_VOLUME_IMPORT_MEMORY_MB` when it is an integer from 256 (the least the cooker starts with)
    /// to 1048576, else 8192.
    static int32_t memoryLimitMB();

    /// The cooker's arguments for a request (after the program name).
    static std::vector<std::string> cookerArguments(
        const VolumeImportRequest& request, const std::string& source, const std::string& manifest);

    /// The folder and manifest name for a request: `name`, or the stem of the
    /// absolute source, with everything but ASCII letters, digits, "-" and "_"
    /// replaced by "_"; "Volume" when that is empty.
    static std::string importName(const VolumeImportRequest& request);

    /// Creates `volumesDirectory`/`name`, or the first free `name`_1 ..
    /// `name`_9999, and returns its path. Empty with `outError` set when every
    /// name is taken or the file system refuses.
    static std::string reserveImportDirectory(
        const std::string& volumesDirectory, const std::string& name, std::string& outError);

    VolumeImporter() = delete;
};

} // namespace Solvarin
