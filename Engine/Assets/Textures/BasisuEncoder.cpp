/*
 * Produces KTX2 textures by running an external encoder program. EncodeKtx2WithBasisuCLI locates
 * the program, takes a lock belonging to the output path, then gives AtomicFile::publish a
 * callback that runs the encoder on a temporary file and checks what it wrote. Failures to find,
 * start or run the encoder are logged and come back as false. The lock table is the only state
 * shared between calls, so encodes to different targets can run side by side.
 */
#include "Assets/Textures/BasisuEncoder.h"

#include "Core/Files/AtomicFile.h"
#include "Core/EnvironmentSwitches.h"
#include "Core/Log.h"
#include "Core/Process.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <iomanip>
#include <unistd.h>

namespace Solvarin {

namespace fs = std::filesystem;

namespace {

// std::quoted adds double quotes and backslash-escapes inner quotes and backslashes, so an empty
// path still shows up in the log as "".
std::string quoted(const std::string& text)
{
    std::ostringstream out;
    out << std::quoted(text);
    return out.str();
}

// A leading dash would make the encoder read a path as an option: "-a.png" becomes "./-a.png",
// which names the same file.
std::string optionSafe(const std::string& path)
{
    return !path.empty() && path[0] == '-' ? "./" + path : path;
}

// Relies on Linux's /proc. Returns an empty path when the link can't be read, which callers must
// check, and the unresolved link target when only canonicalising fails.
fs::path runningExecutable()
{
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec || exe.empty())
        return {};
    const fs::path canonical = fs::weakly_canonical(exe, ec);
    return ec ? exe : canonical;
}

// One mutex per output path, kept for the life of the process (cook targets
// are few: one per texture variant).
std::shared_ptr<std::mutex> lockFor(const std::string& outputPath)
{
    // s_TableMutex guards the map only. The caller locks the returned mutex after this one is
    // released, so a long encode never blocks lookups for other paths.
    static std::mutex s_TableMutex;
    static std::map<std::string, std::shared_ptr<std::mutex>> s_Locks;
    std::error_code ec;
    // Different spellings of one target must share a key: "out/../a.ktx2" and "a.ktx2" get the
    // same mutex. weakly_canonical also accepts a target that doesn't exist yet.
    fs::path key = fs::weakly_canonical(fs::absolute(outputPath, ec), ec);
    if (ec)
        key = outputPath;
    std::lock_guard<std::mutex> guard(s_TableMutex);
    auto& slot = s_Locks[key.lexically_normal().string()];
    if (!slot)
        slot = std::make_shared<std::mutex>();
    return slot;
}

} // namespace

BasisuLocation BasisuEncoder::locate()
{
    BasisuLocation location;
    std::error_code ec;
    // A non-empty override is final: if it is unusable, the bundled program isn't tried, and the
    // path is still returned for the error message.
    if (const auto env = EnvironmentSwitches::get(&EnvironmentSwitches::basisuPath); env && !env->empty()) {
        location.path = *env;
        // A relative value would name a program in whatever folder the
        // process happens to run in.
        location.found = fs::path(*env).is_absolute() && fs::exists(location.path, ec);
        return location;
    }
    const fs::path exe = runningExecutable();
    if (!exe.empty()) {
        // For example, /opt/tool/bin/cook looks for /opt/tool/bin/../Resources/basisu.
        location.path = (exe.parent_path() / ".." / "Resources" / "basisu").string();
        location.found = fs::exists(location.path, ec);
    }
    return location;
}

std::vector<std::string> BasisuEncoder::arguments(const std::string& inputPath, const std::string& outputPath,
                                                  bool srgb, bool normalMap, bool flipY)
{
    // Each option's value must directly follow it as its own element.
    std::vector<std::string> args = {"-ktx2", "-ldr_4x4", "-ktx2_zstandard_level", "6", srgb ? "-srgb" : "-linear"};
    if (flipY)
        args.push_back("-y_flip");
    args.push_back("-mipmap");
    // Averaging unit normals for smaller mips shortens them, hence the renormalising.
    if (normalMap) {
        args.push_back("-mip_renorm");
        args.push_back("-normal_map");
    }
    args.insert(args.end(), {"-effort", "4", "-file", optionSafe(inputPath), "-output_file",
                             optionSafe(outputPath), "-no_status_output"});
    return args;
}

bool EncodeKtx2WithBasisuCLI(const std::string& inputPath, const std::string& outputPath, bool srgb,
                             bool normalMap, bool flipY)
{
    const BasisuLocation encoder = BasisuEncoder::locate();
    if (!encoder.found) {
        if (!encoder.path.empty() && !fs::path(encoder.path).is_absolute())
            Log::write(
                LogLevel::Error, "[TextureLoader] BasisU CLI path must be absolute: " + quoted(encoder.path));
        Log::write(LogLevel::Error, "[TextureLoader] BasisU CLI not found: " + quoted(encoder.path));
        return false;
    }
    const fs::path output(outputPath);
    std::error_code ec;
    if (output.has_parent_path())
        fs::create_directories(output.parent_path(), ec);

    // Declared before the guard so that the mutex outlives it. Held through publishing, so threads
    // of this process writing the same target take turns.
    const std::shared_ptr<std::mutex> pathLock = lockFor(outputPath);
    std::lock_guard<std::mutex> guard(*pathLock);

    // The encoder writes beside the target; the target only ever changes by
    // rename, so readers never see a partial file.
    AtomicFile::Options options;
    options.extension = ".tmp.ktx2";
    const auto encode = [&](const fs::path& temporary) {
        if (EnvironmentSwitches::isOn(EnvironmentSwitches::get(&EnvironmentSwitches::ktx2Debug)))
            Log::write(
                LogLevel::Error, "[TextureLoader] KTX2 debug: Encode " + inputPath + " -> " + outputPath);

        const ProcessResult run = Process::run(
            encoder.path, BasisuEncoder::arguments(inputPath, temporary.string(), srgb, normalMap, flipY));
        // Status as a shell reports it: the wait status, or 127 for a program
        // that could not be started.
        const int status = run.started ? run.waitStatus : (127 << 8);
        if (!run.succeeded()) {
            if (!run.started && !run.startError.empty())
                Log::write(
                    LogLevel::Error, "[TextureLoader] BasisU CLI could not be started: " + run.startError);
            // The number is a wait status, with the exit code in the second byte: exit code 1
            // prints as 256, a program that never started as 32512.
            Log::write(LogLevel::Error,
                "[TextureLoader] BasisU encode failed (" + std::to_string(status) + "): " + inputPath);
            return false;
        }
        std::error_code sizeError;
        // A successful exit status isn't enough; a missing or empty file also counts as failure
        // and must not replace the target.
        if (!fs::is_regular_file(temporary, sizeError) || fs::file_size(temporary, sizeError) == 0) {
            Log::write(LogLevel::Error, "[TextureLoader] BasisU encode wrote no output: " + inputPath);
            return false;
        }
        return true;
    };
    AtomicFile::Failure failure;
    if (!AtomicFile::publish(output, encode, options, &failure)) {
        // The callback has already logged its own failures, so only the rename step is reported
        // here.
        if (failure.step == AtomicFile::Step::Rename)
            Log::write(LogLevel::Error,
                "[TextureLoader] BasisU output could not be published (" + failure.code.message()
                    + "): " + outputPath);
        return false;
    }
    return true;
}

} // namespace Solvarin
