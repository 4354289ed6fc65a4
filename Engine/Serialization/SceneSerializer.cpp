#include "Serialization/SceneSerializer.h"

#include "Assets/PakArchive.h"
#include "Core/Json/JsonErrorText.h"
#include "Core/Files/AtomicFile.h"
#include "Core/Json/DocumentValues.h"
#include "Core/Files/FileBytes.h"
#include "Core/Log.h"
#include "Core/Json/JsonDocument.h"
#include "Scene/Scene.h"
#include "Scene/SceneDocumentBridge.h"
#include "Serialization/SceneSerializerInternal.h"
#include "Serialization/StaticLighting/SceneStaticLighting.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <filesystem>
#include <optional>
#include <span>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace Solvarin {

using namespace SceneSerialization;

namespace {

// Anything larger is not a scene we wrote; refuse before allocating.
constexpr uintmax_t kMaxSceneFileBytes = uintmax_t(1) << 31;

std::atomic<uint64_t> s_temporarySequence {0};

std::string temporaryPathFor(const std::string& target)
{
    const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
    const uint64_t sequence = s_temporarySequence.fetch_add(1, std::memory_order_relaxed);
    return target + ".saving-" + std::to_string(ticks) + "-" + std::to_string(sequence);
}

// A second name for the target's content. Targets are only ever replaced by a
// rename, never rewritten in place, so once the new text is renamed over the
// target this name is the old content's only one. A target with other names
// is copied instead: writes through those names would reach the backup.
bool linkAsBackup(const std::string& target, const fs::path& temporary)
{
    struct stat info {};
    if (::lstat(target.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_nlink != 1)
        return false;
    return ::link(target.c_str(), temporary.c_str()) == 0;
}

// Keeps the current target as ".bak" through a temporary name, so a crash
// mid-copy never leaves a truncated backup behind.
bool backUp(const std::string& target)
{
    const std::string backup = target + ".bak";
    AtomicFile::Options options;
    options.temporary = temporaryPathFor(backup);
    // The backup is flushed before its rename, so a crash cannot leave an
    // empty backup in place of the last good one.
    const auto copy = [&](const fs::path& temporary) {
        std::error_code ec;
        if (!linkAsBackup(target, temporary)
            && !fs::copy_file(target, temporary, fs::copy_options::overwrite_existing, ec))
            return false;
        const int fd = ::open(temporary.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        const bool synced = ::fsync(fd) == 0;
        return ::close(fd) == 0 && synced;
    };
    if (!AtomicFile::publish(backup, copy, options))
        return false;
    // A rename onto another name of the same file (a concurrent writer linked
    // the same target) changes nothing and leaves the temporary name behind.
    std::error_code ec;
    fs::remove(options.temporary, ec);
    return true;
}

// Keeps a non-empty existing target as ".bak"; false only when that was due
// and failed.
bool keepBackup(const fs::path& target, const std::string& targetPath)
{
    std::error_code ec;
    const auto status = fs::status(target, ec);
    if (ec || !fs::is_regular_file(status))
        return true;
    const auto existing = fs::file_size(target, ec);
    return ec || existing == 0 || backUp(targetPath);
}

// Creates the target's folder; false, with its line, when that fails.
bool makeParentFolder(const fs::path& target, const std::string& targetPath)
{
    if (!target.has_parent_path())
        return true;
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    if (ec || !fs::is_directory(target.parent_path(), ec)) {
        const std::string reason = ec ? ec.message() : std::string("not a folder");
        Log::error("SceneSerializer", "Cannot create folder for " + targetPath + ": " + reason);
        return false;
    }
    return true;
}

// The one line a failed publication logs: the backup, the rename or the write
// itself, each with the system's reason when it gave one.
void logPublishFailure(const std::string& targetPath, bool backupFailed, const std::error_code& renameError,
    const std::string& writeReason = {})
{
    if (backupFailed)
        Log::error("SceneSerializer", "Cannot keep backup of " + targetPath);
    else if (renameError)
        Log::error("SceneSerializer", "Cannot replace " + targetPath + ": " + renameError.message());
    else if (!writeReason.empty())
        Log::error("SceneSerializer", "Failed to write " + targetPath + ": " + writeReason);
    else
        Log::error("SceneSerializer", "Failed to write " + targetPath);
}

/// The system's words for a failed publication step, or its own short reason.
std::string failureReason(const AtomicFile::Failure& failure)
{
    return failure.code ? failure.code.message() : failure.message;
}

enum class FileRead { Ok, Missing, TooLarge };

// Reads a whole file from disk, or from the content pak when the disk has none.
FileRead readSceneFile(const std::string& path, std::vector<uint8_t>& out)
{
    switch (ReadDiskFileBytes(path, out, kMaxSceneFileBytes)) {
    case FileReadStatus::Read:
        return FileRead::Ok;
    case FileReadStatus::Empty:
        out.clear();
        return FileRead::Ok;
    case FileReadStatus::TooLarge:
        return FileRead::TooLarge;
    case FileReadStatus::NotOpened:
        return ReadFileBytes(path, out) ? FileRead::Ok : FileRead::Missing;
    case FileReadStatus::NotRegular:
    case FileReadStatus::Failed:
        break;
    }
    return FileRead::Missing;
}

void reportException(const char* prefix, const char* what)
{
    Log::write(LogLevel::Info, std::string(prefix) + jsonErrorText(what));
}

constexpr const char* kSceneException = "Scene serialization exception: ";
constexpr const char* kCookedException = "Cooked scene serialization exception: ";

// Runs `body`, turning any exception into the serializer's log line and `failed`.
template<typename Result, typename Body> Result guarded(const char* prefix, Result failed, Body&& body)
{
    try {
        return body();
    } catch (const std::exception& e) {
        reportException(prefix, e.what());
    } catch (...) {
        reportException(prefix, "unknown error");
    }
    return failed;
}

std::string buildText(Scene* scene, const BuildSceneOptions& options, int indent)
{
    return EncodeSceneText(scene, options.scenePath, options, indent);
}

const bool kDocumentRoute = SceneDocumentBridge::install(SceneDocumentBridge::routesOf<SceneSerializer>());

} // namespace

// Entity batch ----------------------------------------------------------------

SceneSerializer::EntityBatch::EntityBatch(Scene* scene)
    : m_scene(scene)
    , m_open(scene != nullptr)
{
    if (m_scene)
        m_scene->beginIteration();
}

SceneSerializer::EntityBatch::~EntityBatch()
{
    // Reached while a reader's throw unwinds too: the flush's own failure is logged, never thrown from here.
    try {
        close();
    } catch (const std::exception& e) {
        Log::error("SceneSerializer", std::string("Deferred scene work failed: ") + e.what());
    } catch (...) {
        Log::error("SceneSerializer", "Deferred scene work failed");
    }
}

void SceneSerializer::EntityBatch::close()
{
    if (!m_open)
        return;
    m_open = false;
    m_scene->endIteration();
}

// Atomic publication ----------------------------------------------------------

namespace SceneSerialization {

bool WriteFileAtomically(const std::string& targetPath, const void* data, size_t size)
{
    if (!data || size == 0 || targetPath.empty())
        return false;
    const fs::path target(targetPath);
    if (!makeParentFolder(target, targetPath))
        return false;
    std::error_code ec;

    // The new text is published only when it is complete on disk and the
    // previous one is kept as ".bak".
    bool backupFailed = false;
    AtomicFile::Options options;
    options.beforeRename = [&] {
        const auto writtenSize = fs::file_size(options.temporary, ec);
        if (ec || writtenSize != size)
            return false;
        if (!keepBackup(target, targetPath)) {
            backupFailed = true;
            return false;
        }
        return true;
    };
    const std::span bytes(static_cast<const uint8_t*>(data), size);
    AtomicFile::Failure failure;
    bool published = false;
    // The sequence number keeps concurrent writers apart; a name that is still
    // taken was planted by someone else, so try a fresh one rather than use it.
    for (int attempt = 0; attempt < 4 && !published; ++attempt) {
        options.temporary = temporaryPathFor(targetPath);
        published = AtomicFile::write(target, bytes, options, &failure);
        if (!published
            && (failure.step != AtomicFile::Step::Create || failure.code != std::errc::file_exists))
            break;
    }
    if (published)
        return true;
    const bool renameFailed = failure.step == AtomicFile::Step::Rename;
    // A refusal of our own before the rename (the size check) has no system reason worth showing.
    const bool ownCheck = failure.step == AtomicFile::Step::BeforeRename;
    logPublishFailure(targetPath, backupFailed, renameFailed ? failure.code : std::error_code {},
        renameFailed || ownCheck ? std::string() : failureReason(failure));
    return false;
}

std::string ResolveSceneLoadPath(const std::string& path)
{
    if (path.empty())
        return {};
    fs::path requested(path);
    if (requested.extension() == ".scscene")
        return path;
    const bool require = EnvFlagSet(&EnvironmentSwitches::requireCookedScenes);
    if (!require && !EnvFlagSet(&EnvironmentSwitches::preferCookedScenes))
        return path;
    const std::string cooked = fs::path(requested).replace_extension(".scscene").string();
    std::error_code ec;
    if (fs::exists(fs::symlink_status(cooked, ec)) || PakArchive::contains(cooked))
        return cooked;
    return require ? std::string() : path;
}

} // namespace SceneSerialization

bool SceneSerializer::WriteScenePayloadAtomically(const std::string& targetPath, const std::string& text)
{
    if (text.empty())
        return false;
    return guarded(
        kSceneException, false, [&] { return WriteFileAtomically(targetPath, text.data(), text.size()); });
}

bool SceneSerializer::WriteScenePiecesAtomically(const std::string& targetPath,
    const std::function<bool(const std::function<bool(std::string_view)>&)>& produce)
{
    if (targetPath.empty() || !produce)
        return false;
    const fs::path target(targetPath);
    std::string temporary;
    int fd = -1;
    bool ok = true;
    size_t size = 0;
    std::string writeReason;
    const std::function<bool(std::string_view)> piece = [&](std::string_view bytes) {
        if (!ok || bytes.empty())
            return ok;
        if (fd < 0) {
            if (!makeParentFolder(target, targetPath))
                return ok = false;
            // A name that is still taken was planted by someone else: take a fresh one.
            for (int attempt = 0; attempt < 4 && fd < 0; ++attempt) {
                temporary = temporaryPathFor(targetPath);
                fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
                if (fd < 0 && errno != EEXIST)
                    break;
            }
            if (fd < 0) {
                Log::error("SceneSerializer", "Failed to write " + targetPath + ": " + std::strerror(errno));
                return ok = false;
            }
        }
        for (size_t done = 0; done < bytes.size();) {
            const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                writeReason = n < 0 ? std::strerror(errno) : "nothing was written";
                return ok = false;
            }
            done += static_cast<size_t>(n);
        }
        // The piece starts its way to the disk now, so the final flush waits
        // only for the last one.
        ::sync_file_range(fd, static_cast<off_t>(size), static_cast<off_t>(bytes.size()), SYNC_FILE_RANGE_WRITE);
        size += bytes.size();
        return true;
    };
    const bool whole = produce(piece);
    if (fd < 0)
        return false;
    bool written = ok && whole && ::fsync(fd) == 0;
    if (ok && whole && !written && writeReason.empty())
        writeReason = std::strerror(errno);
    written = ::close(fd) == 0 && written;
    std::error_code ec;
    if (written) {
        const auto writtenSize = fs::file_size(temporary, ec);
        written = !ec && writtenSize == size;
    }
    const bool backupFailed = written && !keepBackup(target, targetPath);
    std::error_code renameError;
    if (written && !backupFailed) {
        fs::rename(temporary, target, renameError);
        if (!renameError)
            return true;
    }
    fs::remove(temporary, ec);
    // A text that never became whole is its producer's failure to report.
    if (!whole)
        return false;
    logPublishFailure(targetPath, backupFailed, renameError, writeReason);
    return false;
}

// Saving ------------------------------------------------------------------------

bool SceneSerializer::SaveScene(Scene* scene, const std::string& path)
{
    if (!scene)
        return false;
    // A failure names the scene file first: its own folder, then whatever its encoding wrote beside it.
    if (path.empty() || !makeParentFolder(fs::path(path), path))
        return false;
    std::string text;
    bool persistLighting = false;
    const auto build = [&] {
        // The document names its manifest, so a later load finds it.
        persistLighting = ShouldPersistStaticLightingManifest(scene);
        if (persistLighting) {
            const std::string manifest = ResolveStaticLightingManifestPath(scene, path);
            if (!manifest.empty()) {
                SceneSettings settings = scene->getSettings();
                settings.staticLighting.bakeManifestPath = MakeProjectRelativePath(manifest);
                scene->setSettings(settings);
            }
        }
        BuildSceneOptions options;
        options.writeAssetRoot = true;
        options.scenePath = path;
        text = buildText(scene, options, 2);
        return true;
    };
    std::vector<std::string> held;
    std::string why;
    bool built = false;
    {
        const LogFailureDiversion diverted;
        built = guarded(kSceneException, false, build);
        held = diverted.lines();
        why = diverted.firstReason();
    }
    if (!built)
        Log::error("SceneSerializer", "Failed to write " + path + (why.empty() ? "" : ": " + why));
    for (const std::string& line : held)
        Log::write(LogLevel::Error, line);
    if (!built)
        return false;
    const bool written = guarded(
        kSceneException, false, [&] { return WriteFileAtomically(path, text.data(), text.size()); });
    if (!written || !persistLighting)
        return written;
    // The scene is on disk whole: a manifest that cannot be written beside it is a warning, not its failure.
    why.clear();
    bool manifest = false;
    {
        const LogFailureDiversion diverted;
        manifest = guarded(kSceneException, false, [&] { return SaveStaticLightingManifest(scene, path); });
        why = diverted.firstReason();
    }
    if (!manifest)
        Log::warning("SceneSerializer",
            "Saved " + path + " without its lighting manifest" + (why.empty() ? "" : " (" + why + ")"));
    return true;
}

// The entry points that return text or bytes let the writers' errors out: their callers say what failed.
std::string SceneSerializer::SerializeScene(Scene* scene)
{
    return buildText(scene, BuildSceneOptions {}, 2);
}

std::string SceneSerializer::SerializeScene(Scene* scene, const std::string& scenePath)
{
    BuildSceneOptions options;
    options.writeAssetRoot = true;
    options.scenePath = scenePath;
    return buildText(scene, options, 2);
}

bool SceneSerializer::SerializeSceneInPieces(
    Scene* scene, const std::string& scenePath, const std::function<void(std::string&&)>& piece)
{
    if (!scene || !piece)
        return false;
    return guarded(kSceneException, false, [&] {
        BuildSceneOptions options;
        if (!scenePath.empty()) {
            options.writeAssetRoot = true;
            options.scenePath = scenePath;
        }
        const std::function<void(std::string&)> drain = [&](std::string& text) { piece(std::move(text)); };
        std::string rest = EncodeSceneText(scene, options.scenePath, options, 2, &drain);
        if (!rest.empty())
            piece(std::move(rest));
        return true;
    });
}

std::string SceneSerializer::SerializeScene(Scene* scene, bool includeEditorOnly)
{
    BuildSceneOptions options;
    options.includeEditorOnly = includeEditorOnly;
    return buildText(scene, options, 2);
}

std::string SceneSerializer::SerializeCookedRuntimeScene(Scene* scene, bool includeEditorOnly)
{
    BuildSceneOptions options;
    options.includeEditorOnly = includeEditorOnly;
    options.runtimeCooked = true;
    return buildText(scene, options, -1);
}

std::vector<uint8_t> SceneSerializer::SerializeCookedRuntimeSceneBinary(Scene* scene, bool includeEditorOnly)
{
    BuildSceneOptions options;
    options.includeEditorOnly = includeEditorOnly;
    options.runtimeCooked = true;
    options.messagePackOutput = true;
    return EncodeSceneMessagePack(scene, options.scenePath, options);
}

bool SceneSerializer::SaveCookedRuntimeScene(Scene* scene, const std::string& path, bool includeEditorOnly)
{
    const std::vector<uint8_t> bytes = EncodeCookedRuntimeScene(scene, path, includeEditorOnly);
    if (bytes.empty())
        return false;
    return guarded(kCookedException, false, [&] { return WriteFileAtomically(path, bytes.data(), bytes.size()); });
}

std::vector<uint8_t> SceneSerializer::EncodeCookedRuntimeScene(
    Scene* scene, const std::string& path, bool includeEditorOnly)
{
    if (!scene)
        return {};
    return guarded(kCookedException, std::vector<uint8_t>(), [&] {
        CookedMeshWriter writer(path);
        BuildSceneOptions options;
        options.includeEditorOnly = includeEditorOnly;
        options.runtimeCooked = true;
        options.messagePackOutput = true;
        options.cookedScenePath = path;
        options.cookedMeshWriter = &writer;
        return EncodeSceneMessagePack(scene, options.scenePath, options);
    });
}

// Loading -------------------------------------------------------------------------

namespace {

// Why a parse of `kind` ("JSON", "MessagePack") holds no scene, in words that follow the file's name; nullopt
// for an object.
std::optional<std::string> sceneRefusal(const JsonDocument::Parsed& parsed, const std::string& kind)
{
    if (!parsed)
        return (parsed.problem == JsonDocument::Problem::Syntax ? "is not valid " + kind + ": " : "is refused: ")
            + parsed.message;
    if (!parsed.document.is_object())
        return "holds no scene: its " + kind + (kind == "JSON" ? "" : " value") + " is not an object";
    return std::nullopt;
}

// The document of a scene text, or why there is none. Logs nothing: the caller that has the file says it.
Result<json> sceneTextDocument(const std::string& text)
{
    JsonDocument::Parsed parsed = JsonDocument::parse(text);
    if (const auto refusal = sceneRefusal(parsed, "JSON"))
        return Result<json>::failure(*refusal);
    return std::move(parsed.document);
}

// As `sceneTextDocument` for a cooked scene's bytes, with the two start-up lines the binary reader keeps.
Result<json> sceneBinaryDocument(const std::vector<uint8_t>& bytes)
{
    StartupLog("DeserializeSceneBinary bytes=" + std::to_string(bytes.size()));
    const int64_t start = MonotonicNs();
    JsonDocument::Parsed parsed = JsonDocument::parseMessagePack(bytes);
    StartupLog("ParseSceneBinary msgpack in " + std::to_string(ElapsedMs(start)) + "ms");
    if (const auto refusal = sceneRefusal(parsed, "MessagePack"))
        return Result<json>::failure(*refusal);
    // Text documents are checked by their parser; a binary one is checked here, or it
    // would load and then fail every save.
    if (const auto where = DocumentValues::findNonUtf8String(parsed.document))
        return Result<json>::failure("has a string that is not UTF-8 at \"" + *where + "\"");
    return std::move(parsed.document);
}

// Reads a parsed document into the scene; a refused one gives its reason to `refusal`.
bool readSceneDocument(
    Scene* scene, Result<json> document, const std::string& scenePath, std::string* refusal = nullptr)
{
    if (!document) {
        if (refusal)
            *refusal = document.error();
        return false;
    }
    // Freed without the library's destructor, which allocates, where the scene may just have filled memory;
    // also when a record reader's error leaves the read.
    bool read = false;
    try {
        read = DeserializeSceneRoot(scene, *document, scenePath);
    } catch (...) {
        JsonDocument::release(*document);
        throw;
    }
    JsonDocument::release(*document);
    return read;
}

} // namespace

// The readers let the record readers' errors out (a value of the wrong JSON type): their callers catch them.
bool SceneSerializer::DeserializeScene(Scene* scene, const std::string& text, const std::string& scenePath)
{
    if (!scene)
        return false;
    return readSceneDocument(scene, sceneTextDocument(text), scenePath);
}

bool SceneSerializer::DeserializeScene(Scene* scene, const std::string& text)
{
    return DeserializeScene(scene, text, std::string());
}

bool SceneSerializer::DeserializeSceneBinary(
    Scene* scene, const std::vector<uint8_t>& bytes, const std::string& scenePath)
{
    if (!scene || bytes.empty())
        return false;
    return readSceneDocument(scene, sceneBinaryDocument(bytes), scenePath);
}

bool SceneSerializer::LoadScene(Scene* scene, const std::string& path)
{
    if (!scene)
        return false;
    const int64_t start = MonotonicNs();
    const std::string chosen = ResolveSceneLoadPath(path);
    if (chosen.empty()) {
        StartupLog("LoadScene resolve failed for path: " + path);
        return false;
    }
    StartupLog("LoadScene path: " + chosen);

    auto unreadable = [&](FileRead result) {
        if (result == FileRead::TooLarge)
            Log::error("SceneSerializer", "Scene file is too large: " + chosen);
        else
            Log::error("SceneSerializer", "Cannot read scene file: " + chosen);
        return false;
    };

    // The deserializers say nothing of a document they refuse; this caller has the file and names it.
    std::string refusal;
    const auto refused = [&](const char* what) {
        if (!refusal.empty())
            Log::error("SceneSerializer", std::string(what) + chosen + " " + refusal);
    };
    std::vector<uint8_t> bytes;
    if (const FileRead read = readSceneFile(chosen, bytes); read != FileRead::Ok)
        return unreadable(read);
    if (fs::path(chosen).extension() != ".scscene") {
        const bool loaded = readSceneDocument(
            scene, sceneTextDocument(std::string(bytes.begin(), bytes.end())), chosen, &refusal);
        refused("Scene file ");
        StartupLog("LoadSceneText done in " + std::to_string(ElapsedMs(start)) + "ms");
        return loaded;
    }
    // As the binary reader: an empty file is no document, and says so.
    const bool loaded = !bytes.empty() && readSceneDocument(scene, sceneBinaryDocument(bytes), chosen, &refusal);
    if (bytes.empty())
        refusal = "is empty";
    refused("Cooked scene ");
    StartupLog("LoadSceneBinary done in " + std::to_string(ElapsedMs(start)) + "ms");
    return loaded;
}

} // namespace Solvarin
