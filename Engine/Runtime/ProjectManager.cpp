/*
 * Holds the current project and keeps the asset registry, audio and quests aimed at its folders.
 * Opening runs in two stages: the document is parsed and the game modules loaded while the
 * previous project is still held, and then the new project is stored and the services are
 * redirected. Creating stores its result at once, and closing clears the modules and quests before
 * emptying the paths.
 */
#include "Runtime/ProjectManager.h"

#include <optional>

#include "Assets/AssetDatabase.h"
#include "Assets/Project.h"
#include "Audio/AudioSystem.h"
#include "Core/Json/JsonErrorText.h"
#include "Core/Log.h"
#include "Gameplay/Quests/QuestSystem.h"
#include "Modules/Host/GameModules.h"
#include "Modules/Host/ModuleHost.h"
#include "Scene/Scene.h"

#include <cstdio>
#include <exception>
#include <filesystem>

namespace fs = std::filesystem;

namespace Solvarin {
namespace {

// Scenes read the open project's default render profile.
[[maybe_unused]] const bool s_projectSourceInstalled = [] {
    // Runs during static initialization, but the manager is not built until the lambda is called.
    // The lambda looks the project up at that moment, so it follows later opens and closes.
    Scene::installProjectSource([] { return ProjectManager::getInstance().getCurrentProject(); });
    return true;
}();

} // namespace

ProjectManager& ProjectManager::getInstance()
{
    static ProjectManager instance;
    return instance;
}

void ProjectManager::pointServicesAt(const Project& project, bool readOnly)
{
    auto& assets = AssetDatabase::getInstance();
    assets.setReadOnly(readOnly);
    assets.setRootPath(project.assetsPath);
    assets.setLibraryPath(project.libraryPath);

    auto& audio = AudioSystem::getInstance();
    // The catalog comes from the module host, so callers must load or clear the game modules
    // before they call this method.
    audio.setStudioBankCatalog(ModuleHost::activeAudioBankCatalog());
    audio.setProjectAssetsPath(project.assetsPath);

    QuestSystem::getInstance().loadProjectDefinitions(project.rootPath);
}

std::shared_ptr<Project> ProjectManager::createProject(const std::string& rootPath, const std::string& name)
{
    // Assigning straight to the member drops the previous project even when creation fails, unlike
    // `open`.
    m_currentProject = Project::Create(rootPath, name);
    if (!m_currentProject)
        return nullptr;
    GameModules::clear();
    pointServicesAt(*m_currentProject, false);
    return m_currentProject;
}

Result<std::shared_ptr<Project>> ProjectManager::open(
    const std::string& projectFilePath, const nlohmann::json* document)
{
    using Opened = Result<std::shared_ptr<Project>>;
    const auto unreadable = [&](const std::string& reason) {
        Log::error("ProjectManager", "Cannot open " + projectFilePath + ": " + reason);
        return Opened::failure("cannot open " + projectFilePath + ": " + reason);
    };
    std::shared_ptr<Project> project;
    // Owns the parsed file when the caller passed none. `document` then points into it, so it must
    // live until the modules have loaded.
    std::optional<nlohmann::json> read;
    if (!document) {
        Result<nlohmann::json> bytes = Project::ReadDocument(projectFilePath);
        if (!bytes)
            return unreadable(bytes.error());
        document = &read.emplace(std::move(bytes).value());
    }
    try {
        // A missing document has been handled by now, so the pointer is non-null here.
        project = Project::FromDocument(projectFilePath, *document);
    } catch (const std::bad_alloc&) {
        return unreadable("out of memory reading the file");
    } catch (const std::exception& e) {
        // A key of the wrong kind fails the whole file; nothing has changed yet.
        return unreadable(jsonErrorText(e.what()));
    }
    if (!project)
        return unreadable("not a project file");

    // The loader has logged its own line; the failure names the module it stopped at.
    std::string error, module;
    if (!GameModules::loadProject(
            project->rootPath, project->gameModules, error, &module, project->projectFilePath, document))
        return Opened::failure(
            module.empty() ? "cannot load game modules: " + error : "cannot load game module " + module + ": " + error);

    // The switch happens here: the failure returns above leave the old project in place.
    m_currentProject = project;
    std::error_code ec;
    const fs::path folder = fs::path(projectFilePath).parent_path();
    // A Content.spak beside the project file makes the registry read-only. A bare file name has an
    // empty parent, so "." is searched instead. The `ec` overload turns a failed lookup into "not
    // packaged" rather than an exception.
    const bool packaged
        = fs::exists(fs::symlink_status((folder.empty() ? fs::path(".") : folder) / "Content.spak", ec));
    pointServicesAt(*project, packaged);
    return project;
}

std::shared_ptr<Project> ProjectManager::openProject(const std::string& projectFilePath)
{
    return open(projectFilePath).valueOr(nullptr);
}

void ProjectManager::closeProject()
{
    GameModules::clear();
    QuestSystem::getInstance().reset();
    m_currentProject.reset();

    auto& assets = AssetDatabase::getInstance();
    assets.setRootPath({});
    assets.setLibraryPath({});
    // Undoes the read-only flag that a packaged project leaves set.
    assets.setReadOnly(false);

    auto& audio = AudioSystem::getInstance();
    audio.setStudioBankCatalog({});
    audio.setProjectAssetsPath({});
}

} // namespace Solvarin
