/*
 * Runs the editor's project, build and bake commands as external processes and turns their exit
 * status into observable state and console lines. Project commands go through `m_projectTask`,
 * with `activeOperation` marking the editor as busy; packaging and baking share `m_packagingTask`
 * and the packaging texts. The commands that start work return early while `activeOperation` is
 * set, and their completions test `m_alive` before touching the editor. Before a game build the
 * open scene is saved and recorded in Project.sproj as the startup scene, so the packaging tool
 * finds current files on disk.
 */
#include "UI/State/EditorState.h"

#include "Core/Json/JsonDocument.h"
#include "Core/Files/AtomicFile.h"
#include "Core/Files/FileBytes.h"
#include "UI/Build/BuildOutput.h"
#include "UI/Build/EditorTaskRunner.h"
#include "UI/State/ToolStateRoot.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <random>

namespace Solvarin {

namespace fs = std::filesystem;
using LT = ConsoleLog::LogType;

namespace {

// How many closing lines of a failed packaging run `finishPackaging` copies into the console.
constexpr size_t kFailureTailLines = 12;

// Makes a random version 4 UUID as 36 characters with upper-case hex digits; `buildGame` uses it
// to give a bundled build an output folder of its own.
std::string canonicalUUIDText()
{
    std::random_device device;
    // Two 32-bit draws fill the upper and lower half of the seed. The cast must come before the
    // shift, since a 32-bit value cannot be shifted by 32.
    std::mt19937_64 generator {(uint64_t(device()) << 32) ^ device()};
    uint64_t high = generator(), low = generator();
    // The low 16 bits of `high` print as the third group, whose first digit must be the version:
    // 0xABCD becomes 0x4BCD.
    high = (high & ~0xF000ull) | 0x4000ull;
    // The top two bits of `low` must be 10, the UUID variant, so the fourth group starts with 8,
    // 9, A or B: 0xF123 becomes 0xB123.
    low = (low & ~(0xC000ull << 48)) | (0x8000ull << 48);
    // 32 digits, 4 hyphens and the terminating zero.
    char text[37];
    std::snprintf(text, sizeof text, "%08llX-%04llX-%04llX-%04llX-%012llX", (unsigned long long)(high >> 32),
        (unsigned long long)((high >> 16) & 0xFFFF), (unsigned long long)(high & 0xFFFF),
        (unsigned long long)(low >> 48), (unsigned long long)(low & 0xFFFFFFFFFFFFull));
    return text;
}

/// The last component of a path as a file URL names it: trailing slashes do not count.
std::string lastPathComponent(std::string path)
{
    // `filename()` is empty for a path that ends in a slash, so "/work/Crate//" is cut to
    // "/work/Crate" first and gives "Crate". The size test keeps the root "/" from becoming an
    // empty string.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return fs::path(path).filename().string();
}

} // namespace

EditorState::Path EditorState::toolStateRootURL() const
{
    // The qualified name reaches the free function; unqualified, it would find this member
    // instead.
    return Solvarin::toolStateRootURL(repositoryRootURL(), m_tools.bundledTools);
}

// The start of a command line, to which callers append a subcommand and its arguments. Both
// scripts must therefore accept the subcommands used here: `build`, `new-project`,
// `enable-gameplay` and `enable-spatial`.
std::vector<std::string> EditorState::gameCLI() const
{
    const Path script = m_tools.bundledTools ? repositoryRootURL() / "SDK" / "tools" / "solvarin.py"
                                             : repositoryRootURL() / "scripts" / "game_modules.py";
    return {"python3", script.string()};
}

// Puts the runner's whole output into the console as one entry, an error for any status but 0.
void EditorState::logTaskOutput(EditorTaskRunner& runner, int32_t status)
{
    addLog(status == 0 ? LT::Info : LT::Error, runner.output());
}

// Builds the module and then calls `then` with the exit status, on failure too, so the caller
// decides what a failed build means. It does not test `activeOperation` itself:
// `enableGameplayTools` calls it while its own operation is still set, and the text is simply
// replaced.
void EditorState::runModuleBuild(const Path& projectFolder, std::function<void(int32_t)> then)
{
    std::vector<std::string> arguments = gameCLI();
    arguments.insert(arguments.end(), {"build", projectFolder.string(), "--configuration", "Release"});
    activeOperation.set(std::string("Building gameplay module"));
    // Expires once `m_alive` is released. The completion must test it before using any member,
    // because `this` may be gone by then. `then` runs after that test, so the callbacks passed in
    // need no check of their own.
    const std::weak_ptr<bool> alive = m_alive;
    m_projectTask->run(arguments, repositoryRootURL(), {}, [this, alive, then](int32_t status) {
        if (alive.expired())
            return;
        // Cleared before `then`, which may open a project or document and must not find the editor
        // still busy.
        activeOperation.set(std::nullopt);
        logTaskOutput(*m_projectTask, status);
        then(status);
    });
}

// Creates the project with the command-line tool, then opens it. A Spatial project opens at once;
// other kinds first go through `runModuleBuild`. When the tool fails, its output goes to
// `projectCreationError`, the wizard is left as it is and nothing is opened.
void EditorState::createProject(const Path& at, const std::optional<std::string>& name, EditorWorkspace kind)
{
    if (activeOperation())
        return;
    // The open scene is saved into its own project (or discarded) before anything is made.
    if (!confirmSaveBeforeDestructiveAction("opening the new project"))
        return;
    activeOperation.set(std::string("Creating project"));
    projectCreationError.set(std::nullopt);
    // Without a given name the folder's name serves as title: "/work/Crate/" gives "Crate".
    const std::string projectTitle = name ? *name : lastPathComponent(at.string());
    std::vector<std::string> arguments = gameCLI();
    arguments.insert(arguments.end(), {"new-project", at.string(), "--name", projectTitle, "--id", "Game",
                                          "--template", std::string(rawValue(kind))});
    const std::weak_ptr<bool> alive = m_alive;
    m_projectTask->run(arguments, repositoryRootURL(), {}, [this, alive, at, kind](int32_t status) {
        if (alive.expired())
            return;
        activeOperation.set(std::nullopt);
        logTaskOutput(*m_projectTask, status);
        if (status != 0) {
            projectCreationError.set(m_projectTask->output());
            return;
        }
        if (kind == EditorWorkspace::Spatial) {
            showProjectWizard.set(false);
            openProject(at, false);
            return;
        }
        // A game project opens even when its first module build fails; the failure is in the console.
        runModuleBuild(at, [this, at](int32_t) {
            showProjectWizard.set(false);
            openProject(at, false);
        });
    });
}

// Adds gameplay source to the open project and builds it in a second process. It needs an open
// project without gameplay tools and no running operation, otherwise it does nothing.
void EditorState::enableGameplayTools()
{
    if (!projectRootURL() || gameplayEnabled() || activeOperation())
        return;
    // Copied now, so that both later steps work on the folder the command was started for, even if
    // another project has been opened meanwhile.
    const Path folder = *projectRootURL();
    activeOperation.set(std::string("Adding gameplay source"));
    std::vector<std::string> arguments = gameCLI();
    arguments.insert(arguments.end(), {"enable-gameplay", folder.string()});
    const std::weak_ptr<bool> alive = m_alive;
    m_projectTask->run(arguments, repositoryRootURL(), {}, [this, alive, folder](int32_t status) {
        if (alive.expired())
            return;
        logTaskOutput(*m_projectTask, status);
        if (status != 0) {
            // Cleared only on failure. On success the operation stays set until `runModuleBuild`
            // replaces it, so there is no idle gap between the two steps.
            activeOperation.set(std::nullopt);
            return;
        }
        // A failed build leads to the source document, where the code can be corrected; a
        // successful one reopens the project.
        runModuleBuild(folder, [this, folder](int32_t built) {
            if (built != 0)
                openDocument(EditorDocument::Source);
            else
                openProject(folder);
        });
    });
}

// Adds the Spatial tools to the open project. One process is enough: no module is built and the
// project is not reopened, so `spatialEnabled` is set here by hand on success.
void EditorState::enableSpatialTools()
{
    if (!projectRootURL() || spatialEnabled() || activeOperation())
        return;
    activeOperation.set(std::string("Adding Spatial tools"));
    std::vector<std::string> arguments = gameCLI();
    arguments.insert(arguments.end(), {"enable-spatial", projectRootURL()->string()});
    const std::weak_ptr<bool> alive = m_alive;
    m_projectTask->run(arguments, repositoryRootURL(), {}, [this, alive](int32_t status) {
        if (alive.expired())
            return;
        activeOperation.set(std::nullopt);
        logTaskOutput(*m_projectTask, status);
        if (status == 0) {
            spatialEnabled.set(true);
            openDocument(EditorDocument::Experiments);
        }
    });
}

// The open scene's path relative to the project root, or nothing when there is no scene or project
// or the scene lies outside. With root "/work/Game/" and scene "/work/Game/Scenes/Main.scene" the
// result is "Scenes/Main.scene".
std::optional<std::string> EditorState::currentSceneRelativePathForBuild() const
{
    if (!sceneURL() || !projectRootURL())
        return std::nullopt;
    // Both paths are normalized as text, without reading the disk: "." and ".." are resolved,
    // symbolic links are not.
    const std::string scene = sceneURL()->lexically_normal().string();
    std::string root = projectRootURL()->lexically_normal().string();
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
    if (scene.compare(0, root.size(), root) != 0)
        return std::nullopt;
    std::string rest = scene.substr(root.size());
    // Only whole folder names count: a sibling folder whose name merely starts alike is outside.
    if (!rest.empty() && rest.front() != '/' && root != "/")
        return std::nullopt;
    // The separator goes, since a leading slash would make the result an absolute path.
    if (!rest.empty() && rest.front() == '/')
        rest.erase(0, 1);
    if (rest.empty())
        return std::nullopt;
    return rest;
}

// Writes the scene path into the project file's `startupScene` and keeps the other entries.
// Returns true when the file names that scene afterwards, also when it already did; each failure
// logs a warning and returns false.
bool EditorState::updateBuildStartupScene(const Path& projectFile, const std::string& relativeScenePath)
{
    const std::string failure = "Failed to set current scene as startup for build: ";
    const std::string name = projectFile.filename().string();
    nlohmann::json document;
    {
        // Within the project reader's limit, so a file the engine refuses is not parsed whole here first.
        std::vector<uint8_t> bytes;
        switch (ReadDiskFileBytes(projectFile.string(), bytes, kMaxProjectFileBytes)) {
        case FileReadStatus::Read:
            break;
        case FileReadStatus::Empty:
            bytes.clear();
            break;
        case FileReadStatus::TooLarge: {
            std::error_code ec;
            // The size is for the message alone. If it can't be read, `ec` is set and the text
            // leaves the number out.
            const std::uintmax_t size = fs::file_size(projectFile, ec);
            addLog(LT::Warning, failure + name + ": the file is" + (ec ? "" : " " + std::to_string(size) + " bytes,")
                    + " above the limit of " + std::to_string(kMaxProjectFileBytes) + " bytes");
            return false;
        }
        default:
            addLog(LT::Warning, failure + "The file \"" + name + "\" couldn't be opened.");
            return false;
        }
        JsonDocument::Parsed parsed = JsonDocument::parse(bytes);
        if (!parsed) {
            if (parsed.problem == JsonDocument::Problem::Syntax)
                addLog(LT::Warning, failure + "The data couldn't be read because it isn't in the correct format.");
            else if (parsed.problem == JsonDocument::Problem::OutOfMemory)
                addLog(LT::Warning, failure + name + ": out of memory parsing the file");
            else
                addLog(LT::Warning, failure + name + ": " + parsed.message);
            return false;
        }
        document = std::move(parsed.document);
    }
    // Valid JSON may still be an array or a plain value, which has no keys to set.
    if (!document.is_object()) {
        addLog(LT::Warning, "Build will use existing startup scene because Project.sproj could not be parsed.");
        return false;
    }
    // An unchanged value ends here, so repeated builds of the same scene don't rewrite the file.
    const auto current = document.find("startupScene");
    if (current != document.end() && current->is_string() && current->get<std::string>() == relativeScenePath)
        return true;
    document["startupScene"] = relativeScenePath;
    std::string text;
    // `dump` throws on a string that is not valid UTF-8, which a scene path taken from the file
    // system can be.
    try {
        text = document.dump(2) + "\n";
    } catch (const nlohmann::json::exception& error) {
        addLog(LT::Warning, failure + error.what());
        return false;
    }
    // What the engine's reader would refuse is not written: the file stays as it was.
    if (text.size() > kMaxProjectFileBytes) {
        addLog(LT::Warning, failure + name + ": the file would be " + std::to_string(text.size())
                + " bytes, above the limit of " + std::to_string(kMaxProjectFileBytes) + " bytes");
        return false;
    }
    std::string error;
    if (!AtomicFile::write(projectFile, text, &error)) {
        addLog(LT::Warning, failure + error);
        return false;
    }
    // The engine keeps its own copy of the project settings; without this its next save would put the old
    // startup scene back.
    m_services.bridge.setProjectSettings(nlohmann::json {{"startupScene", relativeScenePath}});
    addLog(LT::Info, "Build startup scene: " + relativeScenePath);
    return true;
}

// Checks the project, saves the scene, updates the startup scene and only then starts the
// packaging process. The order matters: the process works from disk and would not see edits still
// in memory.
void EditorState::buildGame(const std::string& configuration)
{
    if (isBuildingGame() || activeOperation() || isPlaying())
        return;
    if (!hasProject() || !projectRootURL()) {
        addLog(LT::Error, "Open a project before building a game.");
        return;
    }
    const Path folder = *projectRootURL();
    const Path projectFile = folder / "Project.sproj";
    std::error_code ec;
    if (!fs::exists(projectFile, ec)) {
        addLog(LT::Error, "Project.sproj is missing in the project root.");
        return;
    }
    std::vector<std::string> arguments;
    if (m_tools.bundledTools) {
        // A new folder for each build, for example Build/Release/<UUID>, so an earlier package is
        // not overwritten.
        const Path output = folder / "Build" / configuration / canonicalUUIDText();
        arguments = gameCLI();
        arguments.insert(arguments.end(), {"package", projectFile.string(), "--configuration", configuration,
                                              "--output", output.string()});
    } else {
        arguments = {"python3", (repositoryRootURL() / "scripts" / "build_game.py").string(), projectFile.string(),
            "--configuration", configuration, "--encode-textures"};
    }
    // The open scene has not taken in the finished bake yet, so edits made on top of it are not
    // saved. A scene without edits passes, as nothing would be written.
    if (bakePendingReload() && sceneDirty()) {
        addLog(LT::Warning, "Reload the saved bake before saving the scene for Build Game.");
        openDocument(EditorDocument::Build);
        return;
    }
    // A failed save would ship the stale scene file; the save has already said why.
    if (sceneURL() && sceneDirty() && !saveScene(*sceneURL()))
        return;
    // The result is not tested: a failure has logged its warning, and the build goes on.
    if (const auto relative = currentSceneRelativePathForBuild())
        updateBuildStartupScene(projectFile, *relative);
    else if (sceneURL())
        addLog(LT::Warning, "Current scene is outside the project root. Build will use the configured startup scene.");
    isBuildingGame.set(true);
    dockCollapsed.set(false);
    dockTab.set(DockTab::Console);
    showConsole.set(true);
    addLog(LT::Info, "Building game (" + configuration + ")\u2026");
    packagingOperation.set("Player \u00B7 " + configuration);
    packagingStatus.set(m_tools.bundledTools ? "Building gameplay and packaging saved lighting\u2026"
                                             : "Building project modules and packaging the Player\u2026");
    openDocument(EditorDocument::Build);
    const std::weak_ptr<bool> alive = m_alive;
    m_packagingTask->run(arguments, repositoryRootURL(), {}, [this, alive](int32_t status) {
        if (!alive.expired())
            finishPackaging(status);
    });
}

// Ends a packaging run. Success needs both status 0 and a line naming the package; status 0
// without that line counts as a failure.
void EditorState::finishPackaging(int32_t status)
{
    isBuildingGame.set(false);
    const std::string& output = m_packagingTask->output();
    const std::vector<std::string_view> lines = BuildOutput::lines(output);
    const std::string prefix = m_tools.bundledTools ? "Packaged game: " : "Packaged app: ";
    std::optional<std::string> packaged;
    // Searched from the end, so the last matching line wins. `substr` on a line shorter than the
    // prefix gives just that line, which then doesn't match.
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        if (it->substr(0, prefix.size()) == prefix) {
            packaged = std::string(it->substr(prefix.size()));
            break;
        }
    }
    if (status == 0 && packaged) {
        lastBuiltAppURL.set(Path(*packaged));
        packagingStatus.set("Player packaged: " + lastPathComponent(*packaged));
        addLog(LT::Info, packagingStatus());
        return;
    }
    // 130 and 143 are 128 plus the signal number, for SIGINT (2) and SIGTERM (15): the run was
    // stopped and did not fail by itself.
    const std::string message = status == 130 || status == 143 ? "Packaging cancelled."
                                                               : "Packaging failed. Inspect the build output.";
    packagingStatus.set(message);
    addLog(LT::Error, message + "\n" + BuildOutput::lastLines(output, kFailureTailLines));
}

// Saves the scene, then bakes it in a separate process that gets the project and scene paths. The
// result is not loaded here: success sets `bakePendingReload`, and `reloadBakedScene` loads the
// file later.
void EditorState::bakeLighting()
{
    if (!hasProject() || !projectRootURL() || isPlaying() || activeOperation() || isBuildingGame())
        return;
    if (animationHasUnsavedChanges()) {
        openDocument(EditorDocument::Animation);
        addLog(LT::Warning, "Apply the graph before baking.");
        return;
    }
    if (sceneURL())
        saveScene(*sceneURL());
    else
        saveSceneAs();
    std::error_code ec;
    // Read again after saving: a scene that still has no path or is still dirty was not saved, and
    // the process would bake something other than what is open.
    if (!sceneURL() || sceneDirty() || m_tools.executable.empty() || !fs::exists(m_tools.executable, ec))
        return;
    activeOperation.set(std::string("Baking static lighting"));
    packagingOperation.set("Static Lighting \u00B7 " + sceneName());
    packagingStatus.set(std::string(
        "Cycles bake is running in a separate process. The current scene remains available for inspection."));
    bakePendingReload.set(false);
    openDocument(EditorDocument::Build);
    const std::vector<std::string> arguments {m_tools.executable.string(), "--bake-static-lighting",
        projectRootURL()->string(), sceneURL()->string()};
    const std::weak_ptr<bool> alive = m_alive;
    m_packagingTask->run(arguments, repositoryRootURL(), {}, [this, alive](int32_t status) {
        if (alive.expired())
            return;
        activeOperation.set(std::nullopt);
        std::string message;
        LT type = LT::Error;
        if (status == 0) {
            bakePendingReload.set(true);
            message = "Bake saved. Build Game includes this lighting. Reload the scene to see it in World.";
            type = LT::Info;
        } else if (status == 130 || status == 143) {
            message = "Bake cancelled. Completed output files may exist; no scene reload was performed.";
        } else {
            message = "Bake failed. Inspect the diagnostic output.";
        }
        packagingStatus.set(message);
        addLog(type, message);
    });
}

// Loads the scene file again after a successful bake; without a pending bake or a scene path it
// does nothing.
void EditorState::reloadBakedScene()
{
    if (bakePendingReload() && sceneURL())
        loadScene(*sceneURL(), true);
}

} // namespace Solvarin
