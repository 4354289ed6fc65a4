/*
 * Runs an Assimp read in a separate worker process and turns what happens to it into a message
 * holding either a scene or an error text. The request travels to the child as command-line
 * arguments; the caller waits while a watchdog thread enforces the time limit and the stop token,
 * then decodes the child's standard output. The Assimp work itself is done in `readInProcess`,
 * which confines file access when the request has an allowed root. Argument names and reply format
 * tie the two processes together, so both ends must change at once.
 */
#include "Import/ModelSceneReader.h"

#include "Core/EnvironmentSwitches.h"
#include "Core/Process.h"
#include "Import/ModelFileCheck.h"
#include "Import/ModelImporter.h"

#include <assimp/DefaultIOSystem.h>
#include <assimp/Importer.hpp>

#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <mutex>
#include <sstream>
#include <system_error>
#include <thread>

namespace Solvarin {

namespace fs = std::filesystem;

namespace {

/// Assimp file access of confined reads: names resolve against the model
/// folder, every file is noted, and nothing outside the root is opened.
class ProjectModelIO : public Assimp::DefaultIOSystem {
public:
    // Keeps a reference to `touched`, so that vector must outlive the importer owning this
    // handler.
    ProjectModelIO(std::string root, std::string modelFolder, std::vector<std::string>& touched)
        : m_root(std::move(root))
        , m_modelFolder(std::move(modelFolder))
        , m_touched(touched)
    {
    }

    bool Exists(const char* file) const override
    {
        const std::string path = resolve(file);
        // Noted before the check, so refused and missing files are listed too. The method is const
        // but may still append, because `m_touched` is a reference.
        m_touched.push_back(path);
        return ModelImporter::ImportPathAllowed(m_root, path) && DefaultIOSystem::Exists(path.c_str());
    }

    Assimp::IOStream* Open(const char* file, const char* mode) override
    {
        const std::string path = resolve(file);
        m_touched.push_back(path);
        // The importer reports the failed read itself.
        if (!ModelImporter::ImportPathAllowed(m_root, path))
            return nullptr;
        return DefaultIOSystem::Open(path.c_str(), mode);
    }

private:
    // A rooted name stays as written and a relative one goes below the model folder: "tex/a.mtl"
    // with folder "/p/models" gives "/p/models/tex/a.mtl". A null name counts as an empty one.
    // Segments such as ".." are not collapsed here.
    std::string resolve(const char* file) const
    {
        const fs::path path(file ? file : "");
        if (path.has_root_directory())
            return path.string();
        return (fs::path(m_modelFolder) / path).string();
    }

    std::string m_root;
    std::string m_modelFolder;
    std::vector<std::string>& m_touched;
};

/// Counts of the plain read against the import memory limit.
std::string SceneCountsProblem(const aiScene* model)
{
    // Summed in 64 bits, since many 32-bit mesh counts together could wrap.
    uint64_t vertices = 0, faces = 0;
    for (unsigned i = 0; i < model->mNumMeshes; ++i)
        if (const aiMesh* mesh = model->mMeshes[i]) {
            vertices += mesh->mNumVertices;
            faces += mesh->mNumFaces;
        }
    return ModelImportCountsProblem(vertices, faces);
}

std::string secondsText(double seconds)
{
    // Stream formatting drops trailing zeros: 60.0 reads "60" and 2.5 reads "2.5", where
    // `std::to_string` would print six decimals.
    std::ostringstream text;
    text << seconds;
    return text.str();
}

// Blank lines are skipped, so "a\nb\n\n" yields "b"; text without content yields an empty string.
std::string lastLine(const std::string& text)
{
    std::istringstream lines(text);
    std::string line, last;
    while (std::getline(lines, line))
        if (!line.empty())
            last = line;
    return last;
}

std::atomic<uint64_t> s_readCount {0};

// The whole text must be the number, without leading spaces or a unit, whatever the locale. On
// failure `value` may already have changed: "12x" stores 12 and returns false.
template <typename T> bool parseNumber(const std::string& text, T& value)
{
    const char* end = text.data() + text.size();
    const auto [at, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && at == end;
}

template <typename T> std::string numberText(T value)
{
    char buffer[64];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return ec == std::errc() ? std::string(buffer, end) : std::string("0");
}

} // namespace

// Every field is written, even at its default. A field added to the request needs a pair here and
// a branch in `fromArguments`, which refuses names it does not know.
std::vector<std::string> ModelReadRequest::arguments() const
{
    return {"--path", path, "--root", allowedRoot, "--folder", modelFolder, "--scale", numberText(scale),
        "--flatten-fbx-pivots", flattenFbxPivots ? "1" : "0", "--read-flags", numberText(readFlags),
        "--post-process", postProcess ? "1" : "0", "--post-flags", numberText(postProcessFlags)};
}

bool ModelReadRequest::fromArguments(
    const std::vector<std::string>& arguments, ModelReadRequest& request, std::string& problem)
{
    // Starts from the defaults, so a name left out keeps its default and a repeated name takes its
    // last value. After a failure the request may be partly filled.
    request = ModelReadRequest();
    if (arguments.size() % 2 != 0) {
        problem = "arguments come in pairs: --name value";
        return false;
    }
    for (size_t i = 0; i < arguments.size(); i += 2) {
        const std::string& name = arguments[i];
        const std::string& value = arguments[i + 1];
        bool ok = true;
        if (name == "--path")
            request.path = value;
        else if (name == "--root")
            request.allowedRoot = value;
        else if (name == "--folder")
            request.modelFolder = value;
        else if (name == "--scale")
            ok = parseNumber(value, request.scale);
        else if (name == "--flatten-fbx-pivots")
            request.flattenFbxPivots = value == "1";
        else if (name == "--read-flags")
            ok = parseNumber(value, request.readFlags);
        else if (name == "--post-process")
            request.postProcess = value == "1";
        else if (name == "--post-flags")
            ok = parseNumber(value, request.postProcessFlags);
        else
            ok = false;
        if (!ok) {
            problem = "bad argument " + name + " " + value;
            return false;
        }
    }
    if (request.path.empty()) {
        problem = "no --path";
        return false;
    }
    return true;
}

ModelWireMessage ModelSceneReader::readInProcess(const ModelReadRequest& request)
{
    // Declared before the importer so it is destroyed after it: the file handler writes into
    // `message.touchedFiles`.
    ModelWireMessage message;
    Assimp::Importer importer;
    // The handler and the properties have to be in place before `ReadFile`, which works with them.
    // The importer takes ownership of the handler.
    if (!request.allowedRoot.empty())
        importer.SetIOHandler(new ProjectModelIO(request.allowedRoot, request.modelFolder, message.touchedFiles));
    if (request.flattenFbxPivots)
        importer.SetPropertyInteger("IMPORT_FBX_PRESERVE_PIVOTS", 0);
    if (request.scale > 0.0f && request.scale != 1.0f)
        importer.SetPropertyFloat("GLOBAL_SCALE_FACTOR", request.scale);
    const aiScene* model = importer.ReadFile(request.path, request.readFlags);
    if (request.postProcess) {
        // Post-processing trusts the structure and its counts, and crashes or exhausts memory on what fails them.
        if (!model || !model->mRootNode) {
            message.error = importer.GetErrorString();
            return message;
        }
        if (std::string problem = SceneCountsProblem(model); !problem.empty()) {
            message.error = std::move(problem);
            return message;
        }
        model = importer.ApplyPostProcessing(request.postProcessFlags);
        if (!model || !model->mRootNode) {
            message.error = importer.GetErrorString();
            return message;
        }
    }
    if (!model) {
        message.error = importer.GetErrorString();
        return message;
    }
    // Takes the scene away from the importer, whose destructor would otherwise free it.
    message.scene.reset(importer.GetOrphanedScene());
    return message;
}

double ModelSceneReader::timeoutSeconds()
{
    const EnvironmentSwitches::Value value = EnvironmentSwitches::get(&EnvironmentSwitches::modelImportTimeout);
    double seconds = 0.0;
    // Text such as "30s", zero, negative numbers, infinity and NaN all fall back to the default.
    // The upper bound keeps the wait representable in 64-bit nanoseconds: 1e9 s is 1e18 ns, below
    // the limit of about 9.2e18.
    if (value && parseNumber(*value, seconds) && seconds > 0.0 && seconds < 1e9)
        return seconds;
    return kDefaultTimeoutSeconds;
}

fs::path ModelSceneReader::findWorker()
{
    std::error_code ec;
    // On Linux this link names the running program, so the search does not depend on the working
    // directory.
    const fs::path executable = fs::weakly_canonical(fs::read_symlink("/proc/self/exe", ec), ec);
    if (ec || executable.empty())
        return {};
    const fs::path folder = executable.parent_path();
    // The first existing candidate wins, so the build layout goes before the packaged one.
    for (const fs::path& candidate : {folder / "../Resources/model_import_worker",
             folder / "Resources/model_import_worker", folder / "model_import_worker"})
        if (fs::is_regular_file(candidate, ec)) {
            fs::path found = fs::weakly_canonical(candidate, ec);
            return ec ? candidate : found;
        }
    return {};
}

uint64_t ModelSceneReader::readCount()
{
    return s_readCount.load();
}

ModelWireMessage ModelSceneReader::read(const ModelReadRequest& request, std::stop_token stop)
{
    ModelWireMessage failed;
    // Checked first so that a cancelled import launches no process.
    if (stop.stop_requested()) {
        failed.error = "Import cancelled";
        return failed;
    }
    const fs::path worker = findWorker();
    if (worker.empty()) {
        failed.error = "the model import worker is missing from Resources/";
        return failed;
    }
    Process process;
    ProcessOptions options;
    options.standardOutput = ProcessStream::Capture;
    options.standardError = ProcessStream::Capture;
    std::string startError;
    if (!process.start(worker, request.arguments(), options, &startError)) {
        failed.error = "the model import worker did not start: " + startError;
        return failed;
    }
    s_readCount.fetch_add(1);

    const double limit = timeoutSeconds();
    std::mutex lock;
    std::condition_variable_any finished;
    // `done` is guarded by `lock`. The other two flags are written by the watchdog and read only
    // after it is joined, so they need no lock there.
    bool done = false;
    bool timedOut = false;
    bool cancelled = false;
    // Kills the child at the limit or on a stop; the pidfd keeps the signal from reaching a reused pid.
    std::thread watchdog([&] {
        std::unique_lock guard(lock);
        // Returns the predicate's value: false means that the limit passed or a stop came while
        // the child was still running, and the token tells which.
        if (!finished.wait_for(guard, stop, std::chrono::duration<double>(limit), [&] { return done; })) {
            (stop.stop_requested() ? cancelled : timedOut) = true;
            process.sendSignal(SIGKILL);
        }
    });
    const ProcessResult result = process.wait();
    {
        // Setting the flag under the lock keeps the watchdog from missing it between testing the
        // predicate and going to sleep.
        std::lock_guard guard(lock);
        done = true;
    }
    finished.notify_all();
    watchdog.join();

    // The watchdog's verdict comes before the exit status, because its SIGKILL would otherwise be
    // reported as a crash of the reader.
    if (cancelled) {
        failed.error = "Import cancelled";
        return failed;
    }
    if (timedOut) {
        failed.error = "Import timed out after " + secondsText(limit) + " s";
        return failed;
    }
    if (result.signal != 0) {
        const char* name = strsignal(result.signal);
        failed.error = "the model reader crashed (" + std::string(name ? name : "signal") + ", signal "
            + std::to_string(result.signal) + ")";
        return failed;
    }
    if (result.exitCode != 0) {
        // The last non-empty line of standard error serves as the reason; without one the status
        // stands alone.
        const std::string line = lastLine(result.errors);
        failed.error = "the model import worker failed with status " + std::to_string(result.exitCode)
            + (line.empty() ? "" : ": " + line);
        return failed;
    }
    ModelWireMessage message;
    std::string problem;
    if (!ModelSceneWire::decode(result.output, message, problem)) {
        failed.error = "the model import worker's reply is unreadable: " + problem;
        return failed;
    }
    // A decoded reply can still be a failed read, with a null scene and the worker's error text.
    return message;
}

} // namespace Solvarin
