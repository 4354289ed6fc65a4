/*
 * Checks an import request, derives a folder name from it and reserves a new folder under the
 * project's Volumes directory. It then reports the importer as unavailable, removes the reserved
 * folder again and logs the reason. Errors of any step end up in the result's error text,
 * exceptions included, so the cleanup and the log call at the end run on every path.
 */
#include "Assets/VolumeImporter.h"

#include "Core/Log.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace Solvarin {
namespace {

constexpr const char* kSelectSourceMessage = "Select a VDB file/sequence and a project Assets directory";
constexpr const char* kReserveMessage = "Cannot reserve a volume import directory";
constexpr const char* kUnavailableMessage
    = "Volume importer is unavailable. Run scripts/bootstrap_openvdb.py and rebuild the editor.";
constexpr int kMaxFolderSuffix = 9999;

// Plain ASCII ranges, independent of the locale. Each byte of a multi-byte UTF-8 character fails
// the test and so becomes its own underscore.
bool isNameCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

} // namespace

std::string VolumeImporter::importName(const VolumeImportRequest& request)
{
    std::string name = request.name;
    if (name.empty()) {
        std::error_code ec;
        const fs::path absolute = fs::absolute(request.sourcePath, ec);
        // stem drops only the last extension: smoke.v2.vdb gives smoke.v2, which the loop below
        // turns into smoke_v2. If the path cannot be made absolute, it is used as given.
        name = (ec ? fs::path(request.sourcePath) : absolute).stem().string();
    }
    for (char& c : name) {
        if (!isNameCharacter(c))
            c = '_';
    }
    return name.empty() ? std::string("Volume") : name;
}

std::string VolumeImporter::reserveImportDirectory(
    const std::string& volumesDirectory, const std::string& name, std::string& outError)
{
    // Tries name, then name_1, name_2 and so on up to name_9999.
    for (int n = 0; n <= kMaxFolderSuffix; ++n) {
        const fs::path candidate
            = fs::path(volumesDirectory) / (n == 0 ? name : name + "_" + std::to_string(n));
        std::error_code ec;
        // Creating is the test: a folder made by someone else between a check
        // and a create would otherwise be shared.
        const bool created = fs::create_directory(candidate, ec);
        if (!ec && created)
            return candidate.string();
        // A taken name moves on to the next suffix, whether it shows as created == false or as
        // file_exists. Another error, such as a missing permission, ends the search at once.
        if (ec && ec != std::errc::file_exists) {
            outError = ec.message();
            return {};
        }
    }
    outError = kReserveMessage;
    return {};
}

VolumeImportResult VolumeImporter::importVolume(const VolumeImportRequest& request)
{
    VolumeImportResult result;
    // Declared outside the try block so that the cleanup below can see it after an exception too.
    std::string importDirectory;
    try {
        std::error_code ec;
        if (request.assetsDirectory.empty() || request.sourcePath.empty()
            || !fs::exists(fs::status(request.sourcePath, ec))) {
            result.error = kSelectSourceMessage;
        } else {
            const std::string name = importName(request);
            const fs::path volumes = fs::path(request.assetsDirectory) / "Volumes";
            fs::create_directories(volumes, ec);
            if (ec) {
                result.error = ec.message();
            } else {
                importDirectory = reserveImportDirectory(volumes.string(), name, result.error);
                // Neither the cooker nor the manifest loader that would check a
                // copied ".svol" is part of this build yet.
                if (!importDirectory.empty())
                    result.error = kUnavailableMessage;
            }
        }
    } catch (const std::exception& e) {
        result.error = e.what();
    }

    if (!importDirectory.empty()) {
        // Only an empty folder can be here; never remove more than was made.
        std::error_code ec;
        // This remove is not recursive, and the error code form keeps a failure from throwing or
        // replacing the reason in the result.
        fs::remove(importDirectory, ec);
    }
    result.success = false;
    result.manifest.clear();
    Log::error("VolumeImporter", result.error);
    return result;
}

} // namespace Solvarin
