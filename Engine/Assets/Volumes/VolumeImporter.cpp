/*
 * Imports a volume by reserving a new folder, filling it and loading the result as a check.
 * `importVolume` drives the steps: a ".svol" source is copied with its frames, while any other
 * source goes to the external cooker process, whose output is logged in the same folder. The
 * helpers report failure by throwing through `importFail`; `importVolume` catches that, removes
 * the reserved folder and returns the message. The log goes with the folder, so the helpers put
 * what they need from it into the message before throwing.
 */
#include "Assets/Volumes/VolumeImporter.h"

#include "Assets/Volumes/VdbFileCheck.h"

#include "Assets/Volumes/VolumeAsset.h"
#include "Core/Files/ConfinedPath.h"
#include "Core/Files/DocumentFile.h"
#include "Core/EnvironmentSwitches.h"
#include "Core/Json/JsonDocument.h"
#include "Core/Log.h"
#include "Core/Process.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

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
// Also bounds how long a cancel request or the deadline can go unnoticed while the cooker runs.
constexpr auto kPollInterval = std::chrono::milliseconds(25);
constexpr double kVolumeImportTimeLimitSeconds = 1800.0;
constexpr int32_t kVolumeImportMemoryLimitMB = 8192;
constexpr long long kVolumeImportMaxMemoryLimitMB = 1 << 20;

bool isNameCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// Unwinds to the catch block in `importVolume`, which is where the cleanup happens; calling it
// outside that try block would break the promise that failures are returned.
[[noreturn]] void importFail(const std::string& message)
{
    throw std::runtime_error(message);
}

bool importIsRegularFile(const fs::path& path)
{
    // The error code overload keeps an unreadable path from throwing; it simply counts as no
    // regular file.
    std::error_code ec;
    return !path.empty() && fs::is_regular_file(path, ec);
}

std::string importFixed(float value)
{
    // Even the largest float needs only 39 digits before the point, so 64 characters suffice.
    // 0.0001 becomes "0.000100".
    char text[64];
    std::snprintf(text, sizeof text, "%.6f", double(value));
    return text;
}

bool importCancelled(const VolumeImportRequest& request)
{
    // A request without a flag cannot be cancelled.
    return request.cancelFlag && request.cancelFlag->load();
}

// The log's last 8192 bytes, or all of it.
std::string importLogTail(const fs::path& log)
{
    // Only the tail is read: the cooker's log has no bound.
    std::ifstream in(log, std::ios::binary | std::ios::ate);
    if (!in)
        return {};
    const std::streamoff size = in.tellg();
    const std::streamoff start = size > std::streamoff(kLogTailBytes) ? size - std::streamoff(kLogTailBytes) : 0;
    in.seekg(start);
    std::string text(static_cast<size_t>(size - start), '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // Keeps only the bytes really read, should the read come up short.
    text.resize(static_cast<size_t>(in.gcount()));
    return text;
}

// The last non-empty line of the log.
std::string importLastLine(const std::string& log)
{
    // Trailing newlines are skipped first: in "a\nbc\n\n" the end is the "c" at 3, the newline
    // before it is at 1, and the result is "bc". A log of newlines alone gives an empty string.
    const size_t end = log.find_last_not_of('\n');
    if (end == std::string::npos)
        return {};
    const size_t start = log.rfind('\n', end);
    return log.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1) + 1);
}

// The file the cooker said it was reading last ("Reading <path>"), else the source.
std::string importFileRead(const std::string& log, const fs::path& source)
{
    constexpr std::string_view reading = "Reading ";
    // Walks the lines from the end backwards, with `end` just past the current line. For "Reading
    // a\nReading b\nfoo" it rejects "foo", then returns "b". If the log's tail no longer contains
    // such a line, the source path is the answer.
    for (size_t end = log.size(); end > 0;) {
        const size_t start = log.rfind('\n', end - 1);
        const size_t from = start == std::string::npos ? 0 : start + 1;
        // The prefix contains no newline, so a match lies within one line and the length computed
        // below cannot go negative.
        if (log.compare(from, reading.size(), reading) == 0)
            return log.substr(from + reading.size(), end - from - reading.size());
        if (start == std::string::npos)
            break;
        end = start;
    }
    return source.string();
}

std::string importSecondsText(double seconds)
{
    char text[32];
    // Drops needless decimals: 1800 prints as "1800" and 1.5 as "1.5".
    std::snprintf(text, sizeof text, "%g", seconds);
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
    // Error output joins the log, so the messages built from its tail below can include it.
    options.mergeErrorIntoOutput = true;
    Process process;
    std::string startError;
    if (!process.start(cooker, VolumeImporter::cookerArguments(request, source.string(), manifest.string()), options,
            &startError)) {
        Log::error("VolumeImporter", "cannot start " + cooker + ": " + startError);
        importFail("Cannot start the OpenVDB import worker");
    }
    const double limit = VolumeImporter::timeLimitSeconds();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(limit);
    bool cancelled = false;
    bool timedOut = false;
    while (process.isRunning()) {
        if (!cancelled && importCancelled(request)) {
            // SIGTERM lets the cooker end by itself. The loop keeps waiting, and a cooker that
            // ignores the signal is killed once the deadline passes.
            process.sendSignal(SIGTERM);
            cancelled = true;
        }
        if (!timedOut && std::chrono::steady_clock::now() >= deadline) {
            process.sendSignal(SIGKILL);
            timedOut = true;
        }
        process.waitUntilExited(kPollInterval);
    }
    // The child has exited; this reaps it (no pipes to drain).
    const ProcessResult result = process.wait();
    if (result.waitStatus < 0)
        importFail("Cannot wait for the OpenVDB import worker");
    // Cancellation is tested before success, so a cook that finished despite the signal is still
    // reported as cancelled, and its output is removed.
    if (cancelled)
        importFail(kCancelledMessage);
    // Comes before the timeout test: a cooker that completed just as the deadline struck still
    // counts as a success.
    if (result.succeeded())
        return;
    const std::string tail = importLogTail(options.outputFile);
    const std::string unread = "the volume file could not be read: " + importFileRead(tail, source) + ": ";
    // Must precede the signal test, because the SIGKILL sent above would otherwise be reported as
    // a crash.
    if (timedOut)
        importFail(unread + "the volume cooker took longer than " + importSecondsText(limit) + " s");
    if (result.signal != 0) {
        // `strsignal` may return null, which would be undefined behaviour in the `std::string`
        // constructor.
        const char* signalName = strsignal(result.signal);
        importFail(unread + "the volume cooker crashed (" + std::string(signalName ? signalName : "signal")
            + ", signal " + std::to_string(result.signal) + ")");
    }
    // A file the cooker could not read is one line of its own; any other failure keeps the log's end.
    const std::string last = importLastLine(tail);
    if (last.starts_with("the volume file could not be read: "))
        importFail(last);
    importFail(tail.empty() ? "OpenVDB import failed" : tail);
}

void importCopy(const VolumeImportRequest& request, const fs::path& source, const fs::path& folder,
    const fs::path& manifest)
{
    std::string error;
    // Loading first validates the manifest, which the loop below relies on when it joins the frame
    // paths to folders.
    const std::shared_ptr<VolumeAsset> asset = VolumeAsset::load(source.string(), error);
    if (!asset)
        importFail(error);
    std::vector<uint8_t> bytes;
    std::string problem;
    // The bytes are read again because the loop needs the raw "frames" records, with the file size
    // capped.
    if (ReadDocumentFile(source.string(), bytes, VolumeAsset::kManifestLimitBytes, problem)
        != FileReadStatus::Read)
        importFail(problem);
    const nlohmann::json document = JsonDocument::parseOrThrow(bytes);
    const fs::path from = source.parent_path();
    for (const nlohmann::json& record : document.at("frames")) {
        if (importCancelled(request))
            importFail(kCancelledMessage);
        // The load above refused absolute references and ".." elements, so every target stays inside; a
        // source frame that is a link out of its folder is refused before it is copied.
        const fs::path relative = record.at("file").get<std::string>();
        if (ResolveInsideFolder(from.string(), relative.string()).empty())
            importFail("Volume frame leads outside its asset directory: " + (from / relative).string());
        const fs::path target = folder / relative;
        // Frame paths may have subfolders, which the new folder does not have yet.
        fs::create_directories(target.parent_path());
        // With `copy_options::none` an existing target throws, so no file is overwritten.
        fs::copy_file(from / relative, target, fs::copy_options::none);
    }
    // Copied last, so the manifest appears only after every frame it lists.
    fs::copy_file(source, manifest, fs::copy_options::none);
}

} // namespace

double VolumeImporter::timeLimitSeconds()
{
    const EnvironmentSwitches::Value value = EnvironmentSwitches::get(&EnvironmentSwitches::volumeImportTimeout);
    char* end = nullptr;
    const double seconds = value ? std::strtod(value->c_str(), &end) : 0.0;
    // The whole text must parse: "90" gives 90 s, while "90s" stops at the "s" and gives the
    // default. Zero, negative values, NaN and infinity fail the range tests too. The upper bound
    // also keeps the deadline arithmetic in `importCook` within range.
    return value && end && *end == '\0' && seconds > 0.0 && seconds < 1e9 ? seconds : kVolumeImportTimeLimitSeconds;
}

int32_t VolumeImporter::memoryLimitMB()
{
    const EnvironmentSwitches::Value value = EnvironmentSwitches::get(&EnvironmentSwitches::volumeImportMemoryMB);
    char* end = nullptr;
    const long long megabytes = value ? std::strtoll(value->c_str(), &end, 10) : 0;
    // `strtoll` saturates on overflow, so an enormous number exceeds the maximum and yields the
    // default instead of wrapping. Values that pass fit into 32 bits.
    return value && end && *end == '\0' && megabytes >= kLeastVolumeCookerMemoryMB && megabytes <= kVolumeImportMaxMemoryLimitMB
        ? static_cast<int32_t>(megabytes)
        : kVolumeImportMemoryLimitMB;
}

std::string VolumeImporter::importName(const VolumeImportRequest& request)
{
    std::string name = request.name;
    if (name.empty()) {
        std::error_code ec;
        const fs::path absolute = fs::absolute(request.sourcePath, ec);
        // Only the last extension is dropped: "smoke.0001.vdb" gives "smoke.0001", which the loop
        // below turns into "smoke_0001".
        name = (ec ? fs::path(request.sourcePath) : absolute).stem().string();
    }
    // Applies to a name given by the caller as well. Dots and slashes are replaced, so "../x"
    // becomes "___x" and the name stays a single path element. The replacement works per byte, so
    // a two-byte UTF-8 letter becomes two underscores.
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
        // An existing folder yields false without an error, and the next suffix is tried: "smoke",
        // "smoke_1", "smoke_2".
        if (!ec && created)
            return candidate.string();
        // Errors other than a taken name end the search at once, since another suffix would not
        // cure a missing permission or a full disk.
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
    // For "/opt/editor/bin/app" the two `parent_path` calls leave "/opt/editor", and the relative
    // path is appended there.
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
    // A variable that is empty or does not name a regular file is passed over silently, and the
    // search goes on beside the program.
    if (const char* variable = std::getenv("SOLVARIN_VOLUME_COOKER"); variable && *variable) {
        if (importIsRegularFile(variable)) {
            std::error_code ec;
            const fs::path absolute = fs::absolute(variable, ec);
            return (ec ? fs::path(variable) : absolute).lexically_normal().string();
        }
    }
    std::error_code ec;
    // The link names the running executable whatever the working folder or the command line was.
    const fs::path executable = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : findCookerBeside(executable.string());
}

std::vector<std::string> VolumeImporter::cookerArguments(
    const VolumeImportRequest& request, const std::string& source, const std::string& manifest)
{
    // Each option and its value are separate elements, so paths with spaces need no quoting.
    // Numbers go through unchanged, zeros included, and the memory limit is looked up anew for
    // each call.
    std::vector<std::string> arguments = {"--input", source, "--output", manifest, "--resolution",
        std::to_string(request.resolution), "--fps", importFixed(request.fps), "--unit-scale",
        importFixed(request.unitScale), "--up-axis", request.upAxis, "--density", request.density, "--flame",
        request.flame, "--temperature", request.temperature, "--threshold", importFixed(request.threshold), "--first",
        std::to_string(request.first), "--count", std::to_string(request.count), "--stride",
        std::to_string(request.stride), "--memory-limit-mb", std::to_string(VolumeImporter::memoryLimitMB())};
    if (!request.sequence)
        arguments.push_back("--single");
    return arguments;
}

VolumeImportResult VolumeImporter::importVolume(const VolumeImportRequest& request)
{
    VolumeImportResult result;
    // Declared outside the try block so that the cleanup can see it; it stays empty until a folder
    // has been reserved.
    std::string importDirectory;
    try {
        std::error_code ec;
        // `exists` on a status is false for an unknown type too, so a source that cannot be
        // examined is refused here, before any folder is created.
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
        // The manifest keeps the plain name even when the folder got a suffix, as in
        // "smoke_1/smoke.svol".
        const fs::path manifest = fs::path(importDirectory) / (name + ".svol");
        // A manifest in any letter case is copied, as the import sheet offers it no cook options.
        std::string extension = source.extension().string();
        // `std::tolower` requires a value in the unsigned char range; a plain negative char would
        // be undefined behaviour.
        std::transform(extension.begin(), extension.end(), extension.begin(),
            [](unsigned char c) { return char(std::tolower(c)); });
        if (extension != ".svol")
            importCook(request, source, importDirectory, name, manifest);
        else
            importCopy(request, source, importDirectory, manifest);
        std::string error;
        // Both routes end in the same load, so success means that the engine could open the
        // manifest in its final place.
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
        // A failed removal is ignored, which keeps the original error in the result.
        fs::remove_all(importDirectory, ec);
    }
    result.success = false;
    result.manifest.clear();
    Log::error("VolumeImporter", result.error);
    return result;
}

} // namespace Solvarin
