#include "Assets/Volumes/VolumeImporter.h"

#include "Assets/Volumes/VolumeAsset.h"
#include "Core/Log.h"
#include "Core/Process.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace fs = std::filesystem;

namespace Solvarin {
namespace {

constexpr const char* kSelectSourceMessage = "Select a VDB file/sequence and a project Assets directory";
constexpr const char* kReserveMessage = "Cannot reserve a volume import directory";
constexpr const char* kUnavailableMessage
    = "Volume importer is unavailable. Run scripts/bootstrap_openvdb.py and rebuild the editor.";
constexpr const char* kCancelledMessage = "Volume import cancelled";
constexpr int kMaxFolderSuffix = 9999;
constexpr size_t kLogTailBytes = 8192;
constexpr auto kPollInterval = std::chrono::milliseconds(25);

bool isNameCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

[[noreturn]] void importFail(const std::string& message)
{
    throw std::runtime_error(message);
}

bool importIsRegularFile(const fs::path& path)
{
    std::error_code ec;
    return !path.empty() && fs::is_regular_file(path, ec);
}

std::string importFixed(float value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.6f", double(value));
    return text;
}

bool importCancelled(const VolumeImportRequest& request)
{
    return request.cancelFlag && request.cancelFlag->load();
}

// The log's last 8192 bytes, or all of it.
std::string importLogTail(const fs::path& log)
{
    std::ifstream in(log, std::ios::binary | std::ios::ate);
    if (!in)
        return {};
    const std::streamoff size = in.tellg();
    const std::streamoff start = size > std::streamoff(kLogTailBytes) ? size - std::streamoff(kLogTailBytes) : 0;
    in.seekg(start);
    std::string text(static_cast<size_t>(size - start), '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<size_t>(in.gcount()));
    return text;
}

void importCook(const VolumeImportRequest& request, const fs::path& source, const fs::path& folder,
    const std::string& name, const fs::path& manifest)
{
    const std::string cooker = VolumeImporter::findCooker();
    if (cooker.empty())
        importFail(kUnavailableMessage);
    ProcessOptions options;
    options.standardOutput = ProcessStream::File;
    options.outputFile = folder / (name + ".import.log");
    options.mergeErrorIntoOutput = true;
    Process process;
    std::string startError;
    if (!process.start(cooker, VolumeImporter::cookerArguments(request, source.string(), manifest.string()), options,
            &startError)) {
        Log::error("VolumeImporter", "cannot start " + cooker + ": " + startError);
        importFail("Cannot start the OpenVDB import worker");
    }
    bool cancelled = false;
    while (process.isRunning()) {
        if (!cancelled && importCancelled(request)) {
            process.sendSignal(SIGTERM);
            cancelled = true;
        }
        process.waitUntilExited(kPollInterval);
    }
    // The child has exited; this reaps it (no pipes to drain).
    const ProcessResult result = process.wait();
    if (result.waitStatus < 0)
        importFail("Cannot wait for the OpenVDB import worker");
    if (cancelled)
        importFail(kCancelledMessage);
    if (!result.succeeded()) {
        const std::string tail = importLogTail(options.outputFile);
        importFail(tail.empty() ? "OpenVDB import failed" : tail);
    }
}

void importCopy(const VolumeImportRequest& request, const fs::path& source, const fs::path& folder,
    const fs::path& manifest)
{
    std::string error;
    const std::shared_ptr<VolumeAsset> asset = VolumeAsset::load(source.string(), error);
    if (!asset)
        importFail(error);
    std::ifstream in(source, std::ios::binary);
    const nlohmann::json document = nlohmann::json::parse(in);
    const fs::path from = source.parent_path();
    for (const nlohmann::json& record : document.at("frames")) {
        if (importCancelled(request))
            importFail(kCancelledMessage);
        // The load above refused absolute references and ".." elements, so every target stays inside.
        const fs::path relative = record.at("file").get<std::string>();
        const fs::path target = folder / relative;
        fs::create_directories(target.parent_path());
        fs::copy_file(from / relative, target, fs::copy_options::none);
    }
    fs::copy_file(source, manifest, fs::copy_options::none);
}

} // namespace

std::string VolumeImporter::importName(const VolumeImportRequest& request)
{
    std::string name = request.name;
    if (name.empty()) {
        std::error_code ec;
        const fs::path absolute = fs::absolute(request.sourcePath, ec);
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
    for (int n = 0; n <= kMaxFolderSuffix; ++n) {
        const fs::path candidate
            = fs::path(volumesDirectory) / (n == 0 ? name : name + "_" + std::to_string(n));
        std::error_code ec;
        // Creating is the test: a folder made by someone else between a check
        // and a create would otherwise be shared.
        const bool created = fs::create_directory(candidate, ec);
        if (!ec && created)
            return candidate.string();
        if (ec && ec != std::errc::file_exists) {
            outError = ec.message();
            return {};
        }
    }
    outError = kReserveMessage;
    return {};
}

std::string VolumeImporter::findCookerBeside(const std::string& executable)
{
    if (executable.empty())
        return {};
    const fs::path candidate
        = fs::path(executable).parent_path().parent_path() / "Resources/VolumeTools/bin/SolvarinVolumeCooker";
    if (!importIsRegularFile(candidate))
        return {};
    std::error_code ec;
    const fs::path absolute = fs::absolute(candidate, ec);
    return (ec ? candidate : absolute).lexically_normal().string();
}

std::string VolumeImporter::findCooker()
{
    if (const char* variable = std::getenv("SOLVARIN_VOLUME_COOKER"); variable && *variable) {
        if (importIsRegularFile(variable)) {
            std::error_code ec;
            const fs::path absolute = fs::absolute(variable, ec);
            return (ec ? fs::path(variable) : absolute).lexically_normal().string();
        }
    }
    std::error_code ec;
    const fs::path executable = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : findCookerBeside(executable.string());
}

std::vector<std::string> VolumeImporter::cookerArguments(
    const VolumeImportRequest& request, const std::string& source, const std::string& manifest)
{
    std::vector<std::string> arguments = {"--input", source, "--output", manifest, "--resolution",
        std::to_string(request.resolution), "--fps", importFixed(request.fps), "--unit-scale",
        importFixed(request.unitScale), "--up-axis", request.upAxis, "--density", request.density, "--flame",
        request.flame, "--temperature", request.temperature, "--threshold", importFixed(request.threshold), "--first",
        std::to_string(request.first), "--count", std::to_string(request.count), "--stride",
        std::to_string(request.stride)};
    if (!request.sequence)
        arguments.push_back("--single");
    return arguments;
}

VolumeImportResult VolumeImporter::importVolume(const VolumeImportRequest& request)
{
    VolumeImportResult result;
    std::string importDirectory;
    try {
        std::error_code ec;
        if (request.assetsDirectory.empty() || request.sourcePath.empty()
            || !fs::exists(fs::status(request.sourcePath, ec)))
            importFail(kSelectSourceMessage);
        const fs::path source = fs::absolute(request.sourcePath);
        const std::string name = importName(request);
        const fs::path volumes = fs::path(request.assetsDirectory) / "Volumes";
        fs::create_directories(volumes, ec);
        if (ec)
            importFail(ec.message());
        std::string reserveError;
        importDirectory = reserveImportDirectory(volumes.string(), name, reserveError);
        if (importDirectory.empty())
            importFail(reserveError);
        const fs::path manifest = fs::path(importDirectory) / (name + ".svol");
        // A manifest in any letter case is copied, as the import sheet offers it no cook options.
        std::string extension = source.extension().string();
        std::transform(extension.begin(), extension.end(), extension.begin(),
            [](unsigned char c) { return char(std::tolower(c)); });
        if (extension != ".svol")
            importCook(request, source, importDirectory, name, manifest);
        else
            importCopy(request, source, importDirectory, manifest);
        std::string error;
        if (!VolumeAsset::load(manifest.string(), error))
            importFail(error);
        result.manifest = manifest.string();
        result.success = true;
        return result;
    } catch (const std::exception& e) {
        result.error = e.what();
    }
    if (!importDirectory.empty()) {
        // Only the folder this import reserved, with what the cooker or the copy put there.
        std::error_code ec;
        fs::remove_all(importDirectory, ec);
    }
    result.success = false;
    result.manifest.clear();
    Log::error("VolumeImporter", result.error);
    return result;
}

} // namespace Solvarin
