/*
 * Takes the player from a chosen project to a running scene, and holds the loading, running and
 * error state that its listener observes. The project comes from the services or from the command
 * line, and its file is parsed once into a cached reading that later decisions share. Bootstrap
 * then sets process-wide switches, opens the project through the host, checks and loads the
 * startup scene, settles the graphics settings and enters play mode. That order matters, since
 * each step uses results of the one before. A failure after the switches change puts them back
 * before it is reported.
 */
#include "Player/GameRuntimeState.h"

#include "Assets/Project.h"
#include "Core/Files/ConfinedPath.h"
#include "Core/Files/DocumentFile.h"
#include "Core/EnvironmentSwitches.h"
#include "Core/Json/JsonDocument.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string_view>

namespace Solvarin {

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

constexpr const char* kCookedSwitches[] = {"SOLVARIN_REQUIRE_COOKED_TEXTURES", "SOLVARIN_PREFER_COOKED_SCENES",
    "SOLVARIN_REQUIRE_COOKED_SCENES", "SOLVARIN_SKIP_ASSET_RESCAN", "SOLVARIN_DIRECT_RUNTIME_PLAY"};
constexpr const char* kFrontend = "SOLVARIN_RUNTIME_FRONTEND";

// The error_code overload keeps an inaccessible path from throwing; it counts as missing, as does
// a directory.
bool fileExists(const std::string& path)
{
    std::error_code error;
    return fs::is_regular_file(path, error);
}

// The cast to unsigned char is needed because tolower is undefined for negative values, which
// bytes above 127 can be where char is signed.
std::string lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// White space and line ends in UTF-8: ASCII, U+0085, U+00A0, U+1680, U+2000 to U+200A, U+2028, U+2029, U+202F,
// U+205F and U+3000.
constexpr std::string_view kBlanks[] = {" ", "\t", "\n", "\v", "\f", "\r", "\xc2\x85", "\xc2\xa0", "\xe1\x9a\x80",
    "\xe2\x80\x80", "\xe2\x80\x81", "\xe2\x80\x82", "\xe2\x80\x83", "\xe2\x80\x84", "\xe2\x80\x85",
    "\xe2\x80\x86", "\xe2\x80\x87", "\xe2\x80\x88", "\xe2\x80\x89", "\xe2\x80\x8a", "\xe2\x80\xa8",
    "\xe2\x80\xa9", "\xe2\x80\xaf", "\xe2\x81\x9f", "\xe3\x80\x80"};

// Strips blanks from both ends, whole UTF-8 sequences at a time, and returns an empty string when
// nothing else is left. Blanks inside the text stay.
std::string trimmed(const std::string& text)
{
    std::string_view rest(text);
    // One pass over the table is not enough: for a tab followed by a space, the space entry is
    // tried before the tab is removed, so the space goes only in the next pass. The loop ends
    // after a pass that cuts nothing.
    for (bool cut = true; cut;) {
        cut = false;
        for (const std::string_view blank : kBlanks)
            if (rest.starts_with(blank)) {
                rest.remove_prefix(blank.size());
                cut = true;
            }
    }
    for (bool cut = true; cut;) {
        cut = false;
        for (const std::string_view blank : kBlanks)
            if (rest.ends_with(blank)) {
                rest.remove_suffix(blank.size());
                cut = true;
            }
    }
    return std::string(rest);
}

// A scene file the loader would refuse unread is not read here either.
constexpr uint64_t kMaxSceneFileBytes = uint64_t(1) << 31;

// The scene document at `path`; nullopt with the reason in `error` when it does not open or parse.
std::optional<json> readSceneDocument(const std::string& path, std::string& error)
{
    std::vector<uint8_t> bytes;
    // A reason that starts with the path loses the path and the character after it, so "/g/a.json
    // is empty" becomes "the file is empty". Any other reason is kept whole after the prefix.
    if (ReadDocumentFile(path, bytes, kMaxSceneFileBytes, error) != FileReadStatus::Read) {
        // The caller names the scene: "the file is empty", "the file cannot be opened", ...
        error = "the file " + error.substr(error.rfind(path, 0) == 0 ? path.size() + 1 : 0);
        return std::nullopt;
    }
    JsonDocument::Parsed parsed = JsonDocument::parse(bytes);
    if (parsed)
        return std::move(parsed.document);
    error = parsed.problem == JsonDocument::Problem::OutOfMemory ? "out of memory parsing the file" : parsed.message;
    return std::nullopt;
}

// Makes a path absolute and resolves "." and ".." by text alone, without following symbolic links.
// If the absolute path cannot be obtained, the given one is normalized instead.
std::string standardized(const std::string& path)
{
    std::error_code error;
    fs::path absolute = fs::absolute(path, error);
    if (error)
        absolute = path;
    std::string text = absolute.lexically_normal().string();
    // With a trailing slash the path would have an empty file name and so no extension.
    // "/games/Demo/" becomes "/games/Demo", while the root "/" keeps its slash.
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

// A steady clock keeps measured durations right when the wall clock is adjusted. Its values mean
// something only as differences.
double steadySeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Formats to milliseconds: "loadScene" with 0.4123 gives "loadScene 0.412s". A text longer than
// the buffer is cut, not overrun.
std::string timing(const char* label, double seconds)
{
    char line[96];
    std::snprintf(line, sizeof line, "%s %.3fs", label, seconds);
    return line;
}

} // namespace

GameRuntimeState::GameRuntimeState(Services services, const std::vector<std::string>& arguments)
    : m_services(std::move(services))
{
    if (!m_services.clock)
        m_services.clock = steadySeconds;
    // The bound leaves room for a value, so a trailing "--project" without one is ignored. The
    // first pair wins.
    for (size_t i = 0; i + 1 < arguments.size(); ++i) {
        if (arguments[i] != "--project")
            continue;
        std::string path = standardized(arguments[i + 1]);
        // Anything without the project extension, in whatever letter case, is taken as a folder:
        // "/games/Demo" selects "/games/Demo/Project.sproj". Existence is checked later, in
        // bootstrap.
        if (lower(fs::path(path).extension().string()) != ".sproj")
            path = (fs::path(path) / "Project.sproj").string();
        m_selectedProject = path;
        break;
    }
}

// A project path supplied by the services outranks the selected one, so "--project" has no effect
// beside it.
std::optional<std::string> GameRuntimeState::projectInEffect() const
{
    if (!m_services.resourceProjectPath.empty())
        return m_services.resourceProjectPath;
    return m_selectedProject;
}

bool GameRuntimeState::canOpenProject() const
{
    return m_services.resourceProjectPath.empty() && !m_isRunning;
}

void GameRuntimeState::openStandaloneProject(const std::string& projectFile)
{
    if (!canOpenProject())
        return;
    m_selectedProject = projectFile;
    // The cached reading belongs to the previous project; if it stayed, bootstrap would open the
    // new path with the old document. The bootstrap flag must be cleared as well, or
    // bootstrapIfNeeded would return at once.
    m_projectReading.reset();
    m_didBootstrap = false;
    m_isLoading = true;
    m_errorMessage.reset();
    changed();
    bootstrapIfNeeded();
}

// Parses the project file on first use and answers from the cache afterwards. Callers must look at
// the problem text first, because the other fields keep their defaults when it is set.
const GameRuntimeState::ProjectReading& GameRuntimeState::projectReading() const
{
    if (m_projectReading)
        return *m_projectReading;
    // The entry is stored before anything is read, so a failure is cached too and the file is not
    // tried again until openStandaloneProject resets it. The defaults are no UI document and front
    // end allowed.
    ProjectReading& reading = m_projectReading.emplace(ProjectReading {{}, false, true, {}});
    const std::optional<std::string> project = projectInEffect();
    if (!project) {
        reading.problem = "no project";
        return reading;
    }
    Result<json> read = Project::ReadDocument(*project);
    if (!read) {
        reading.problem = read.error();
        return reading;
    }
    reading.document = std::move(read).value();
    const json& document = reading.document;
    if (const auto presentation = document.find("runtimePresentation");
        presentation != document.end() && presentation->is_object()) {
        const auto ui = presentation->find("uiDocument");
        reading.uiDocument = ui != presentation->end() && ui->is_string() && !ui->get<std::string>().empty();
    }
    const auto frontend = document.find("runtimeFrontend");
    // Only an explicit false forbids the front end; an absent or non-boolean value allows it.
    reading.frontendAllowed = frontend == document.end() || !frontend->is_boolean() || frontend->get<bool>();
    return reading;
}

// The UI document is a condition even for the environment switch: without one there is no front
// end, whatever is asked.
bool GameRuntimeState::usesRuntimeFrontend() const
{
    const ProjectReading& reading = projectReading();
    if (!reading.problem.empty() || !reading.uiDocument)
        return false;
    // SOLVARIN_RUNTIME_FRONTEND set in the player's environment asks for the front end whatever the project says.
    if (EnvironmentSwitches::isOn(EnvironmentSwitches::fromEnvironment().runtimeFrontend))
        return true;
    return reading.frontendAllowed;
}

void GameRuntimeState::bootstrapIfNeeded()
{
    if (m_didBootstrap)
        return;
    // Set before any work, so a call made from a change callback does not start a second
    // bootstrap. It stays set after a failure; only openStandaloneProject allows another attempt.
    m_didBootstrap = true;
    Host& host = *m_services.host;
    const double t0 = m_services.clock();
    EnvironmentSwitches::setValue("SOLVARIN_RUNTIME_STARTUP_LOG", std::string("1"));

    const std::optional<std::string> project = projectInEffect();
    if (!project) {
        fail("Open a Solvarin project to start playing.");
        return;
    }
    if (!fileExists(*project)) {
        fail("Project file is missing: " + fs::path(*project).filename().string());
        return;
    }
    const fs::path folder = fs::path(*project).parent_path();
    // Either file beside the project file marks it as cooked, which turns on the cooked switches
    // and lets the startup scene be absent from disk.
    const bool cooked = fileExists((folder / "Content.spak").string()) || fileExists((folder / "BuildManifest.json").string());

    // Holds the values from before this attempt, nullopt for a switch that was not set. It must be
    // filled before the first switch is changed below.
    std::vector<std::pair<std::string, EnvironmentSwitches::Value>> saved;
    if (cooked)
        for (const char* name : kCookedSwitches)
            saved.emplace_back(name, EnvironmentSwitches::valueOf(name));
    saved.emplace_back(kFrontend, EnvironmentSwitches::valueOf(kFrontend));
    // Every failure from here on goes through this, so a failed attempt does not leave its
    // switches to the next one. They are restored before fail, whose change callback may already
    // look at them. After success the switches stay as set.
    const auto failRestoring = [&](const std::string& message) {
        for (const auto& [name, value] : saved)
            EnvironmentSwitches::setValue(name, value);
        fail(message);
    };
    if (cooked)
        for (const char* name : kCookedSwitches)
            EnvironmentSwitches::setValue(name, std::string("1"));
    // The project file is read here once; one the engine's reader would refuse is refused here in its words.
    if (const ProjectReading& reading = projectReading(); !reading.problem.empty()) {
        failRestoring("The project could not be opened: cannot open " + *project + ": " + reading.problem);
        return;
    }
    // Written in both cases, so a value left from earlier cannot outlive a project without a front
    // end. Later steps read this switch instead of deciding again.
    EnvironmentSwitches::setValue(kFrontend, usesRuntimeFrontend() ? EnvironmentSwitches::Value("1") : std::nullopt);

    double start = m_services.clock();
    const Result<void> opened = host.openProjectAtPath(*project, m_projectReading->document);
    // Drops the parsed document once the host has had it; the flags beside it remain valid for
    // usesRuntimeFrontend.
    m_projectReading->document = nullptr;
    if (!opened) {
        failRestoring(opened.error().empty() ? std::string("The project could not be opened.")
                                             : "The project could not be opened: " + opened.error());
        return;
    }
    startupLog(timing("openProject", m_services.clock() - start));

    json settings = host.getProjectSettings();
    if (!settings.is_object())
        settings = json::object();
    if (const auto name = settings.find("productName");
        name != settings.end() && name->is_string() && !name->get<std::string>().empty()) {
        m_gameTitle = name->get<std::string>();
        changed();
    }
    // The project file's folder serves as root unless the host reports a non-empty "rootPath".
    std::string root = folder.string();
    const json info = host.getProjectInfo();
    if (info.is_object())
        if (const auto it = info.find("rootPath"); it != info.end() && it->is_string() && !it->get<std::string>().empty())
            root = it->get<std::string>();

    std::string startupScene;
    if (const auto it = settings.find("startupScene"); it != settings.end() && it->is_string())
        startupScene = trimmed(it->get<std::string>());
    if (startupScene.empty()) {
        failRestoring("Startup scene is not configured.");
        return;
    }
    // Nullopt means outside the project and an empty string means missing, so the two tests below
    // give different messages.
    const std::optional<std::string> found = startupScenePath(root, startupScene, cooked);
    if (!found) {
        failRestoring("Startup scene lies outside the project: " + startupScene);
        return;
    }
    const std::string& scenePath = *found;
    if (scenePath.empty()) {
        failRestoring("Startup scene is missing: " + startupScene);
        return;
    }
    // Checked before the load, so a damaged scene or one without a camera is refused while the
    // host has not been asked to load it.
    const SceneCheck sceneCheck = checkStartupScene(scenePath);
    if (sceneCheck.damage) {
        failRestoring("Startup scene could not be read: " + startupScene + ": " + *sceneCheck.damage);
        return;
    }
    if (!sceneCheck.hasRuntimeCamera) {
        failRestoring("Startup scene has no gameplay camera. Add a non-editor Camera entity.");
        return;
    }
    startupLog("startupScene " + fs::path(scenePath).filename().string());

    start = m_services.clock();
    if (const Result<void> loaded = host.loadSceneAtPath(scenePath); !loaded) {
        // The reader's reason names the scene as the project does.
        failRestoring(loaded.error().empty()
                ? std::string("Startup scene could not be loaded.")
                : "Startup scene could not be loaded: " + startupScene + ": " + loaded.error());
        return;
    }
    startupLog(timing("loadScene", m_services.clock() - start));

    json sceneSettings = host.getSceneSettings();
    m_sceneDefaultGraphicsSettings = RuntimeGraphicsSettings::fromSceneSettings(sceneSettings);
    m_sceneDefaultGraphicsSettings.normalize();
    // The key must exist before the stored settings are looked up below. It depends on the
    // application, the scene as the project names it and the root, so these choose which stored
    // entry applies.
    m_storageKey = makeGraphicsSettingsStorageKey(m_services.bundleIdentifier, startupScene, root);
    const bool frontend = EnvironmentSwitches::valueOf(kFrontend).has_value();
    RuntimeGraphicsSettings chosen = m_sceneDefaultGraphicsSettings;
    // With a front end the stored settings are not read here, and the scene defaults are not sent
    // to the host either. Without one, missing or unparsable stored data falls back to those
    // defaults.
    if (!frontend)
        chosen = loadStoredGraphicsSettings().value_or(m_sceneDefaultGraphicsSettings);
    chosen.normalize();
    m_graphicsSettings = chosen;
    m_selectedPreset = inferPreset(m_graphicsSettings);
    // Applies the settings without persisting them, so merely starting a game does not write to
    // the store.
    if (!frontend)
        commitGraphicsSettings(m_graphicsSettings, false);
    changed();

    host.setViewMode(1);
    start = m_services.clock();
    host.enterPlayMode();
    startupLog(timing("enterPlayMode", m_services.clock() - start));
    // Running is announced before loading ends, so the listener does not see a moment in which the
    // game is neither loading nor running.
    m_isRunning = true;
    changed();
    m_isLoading = false;
    changed();
    startupLog(timing("bootstrap total", m_services.clock() - t0));
}

// Play mode is left before the host shuts down. The host is shut down even when no game was
// started.
void GameRuntimeState::shutdown()
{
    if (m_isRunning) {
        m_services.host->exitPlayMode();
        m_isRunning = false;
        changed();
    }
    m_services.host->shutdown();
}

void GameRuntimeState::reportDrawableSize(double width, double height)
{
    width = std::max(width, 1.0);
    height = std::max(height, 1.0);
    // Changes below two pixels in both dimensions are ignored. The comparison is with the stored
    // size, not the last report, so slow growth still registers: from 1920, a width of 1921 is
    // dropped and 1922 is stored.
    if (m_outputDrawableSize && std::abs(m_outputDrawableSize->width - width) < 2
        && std::abs(m_outputDrawableSize->height - height) < 2)
        return;
    m_outputDrawableSize = PixelSize {width, height};
}

// Returns nullopt for a scene outside the root, an empty string for a missing one, and otherwise
// the path to load.
std::optional<std::string> GameRuntimeState::startupScenePath(
    const std::string& root, const std::string& startupScene, bool cooked)
{
    const std::string joined = ResolveInsideFolder(root, startupScene);
    if (joined.empty())
        return std::nullopt;
    if (fileExists(joined))
        return joined;
    // A cooked scene absent from disk is read from the content pak; the load reports one the pak lacks.
    if (cooked && lower(fs::path(joined).extension().string()) == ".scscene")
        return joined;
    return std::string();
}

// Reports damage and the presence of a gameplay camera separately: a readable scene without a
// camera has no damage text, and a damaged one reports no camera.
GameRuntimeState::SceneCheck GameRuntimeState::checkStartupScene(const std::string& scenePath)
{
    SceneCheck check;
    // Cooked scenes are accepted by extension alone, without being opened, since the file may
    // exist only in the content pak.
    if (lower(fs::path(scenePath).extension().string()) == ".scscene") {
        check.hasRuntimeCamera = true;
        return check;
    }
    std::string error;
    const std::optional<json> document = readSceneDocument(scenePath, error);
    if (!document) {
        check.damage = error;
        return check;
    }
    if (!document->is_object()) {
        check.damage = "the document is not a JSON object";
        return check;
    }
    const auto entities = document->find("entities");
    if (entities != document->end() && !entities->is_array()) {
        check.damage = "\"entities\" is not an array";
        return check;
    }
    if (entities == document->end())
        return check;
    // A separate pass over the whole array: a single entry that is not an object means no camera
    // is reported, even if a valid camera comes before it.
    for (const json& entity : *entities)
        if (!entity.is_object())
            return check;
    // The first entity that passes every test settles the answer. Flags count only as real
    // booleans: "active": false skips the entity, while "active": 0 does not. An absent flag means
    // not editor-only, active and not an editor camera.
    for (const json& entity : *entities) {
        const auto editorOnly = entity.find("editorOnly");
        if (editorOnly != entity.end() && editorOnly->is_boolean() && editorOnly->get<bool>())
            continue;
        const auto active = entity.find("active");
        if (active != entity.end() && active->is_boolean() && !active->get<bool>())
            continue;
        const auto components = entity.find("components");
        if (components == entity.end() || !components->is_object())
            continue;
        const auto camera = components->find("Camera");
        if (camera == components->end() || !camera->is_object())
            continue;
        const auto editorCamera = camera->find("editorCamera");
        if (editorCamera != camera->end() && editorCamera->is_boolean() && editorCamera->get<bool>())
            continue;
        check.hasRuntimeCamera = true;
        return check;
    }
    return check;
}

std::optional<std::string> GameRuntimeState::startupSceneDamage(const std::string& scenePath)
{
    return checkStartupScene(scenePath).damage;
}

bool GameRuntimeState::sceneHasRuntimeCamera(const std::string& scenePath)
{
    return checkStartupScene(scenePath).hasRuntimeCamera;
}

// Nullopt covers a missing store, a missing entry and text that does not parse, so the caller
// needs a single fallback.
std::optional<RuntimeGraphicsSettings> GameRuntimeState::loadStoredGraphicsSettings() const
{
    if (!m_services.defaults)
        return std::nullopt;
    const std::optional<std::string> data = m_services.defaults->data(m_storageKey);
    if (!data)
        return std::nullopt;
    const json parsed = JsonDocument::parseOrDiscarded(*data);
    if (parsed.is_discarded())
        return std::nullopt;
    return RuntimeGraphicsSettings::fromStoredJson(parsed);
}

// Sends the settings to the host together with the last recorded drawable size, which is empty
// until one has been reported. Storing them is a separate choice.
void GameRuntimeState::commitGraphicsSettings(const RuntimeGraphicsSettings& settings, bool persist)
{
    m_services.host->setSceneSettings(settings.toSceneSettingsPayload(m_outputDrawableSize));
    if (persist)
        persistGraphicsSettings(settings);
}

void GameRuntimeState::persistGraphicsSettings(const RuntimeGraphicsSettings& settings)
{
    if (m_services.defaults)
        m_services.defaults->setData(m_storageKey, settings.toStoredJson().dump());
}

void GameRuntimeState::engineStartFailed(const std::string& reason)
{
    fail("Engine initialization failed: " + reason, true);
}

// Common end of every failed start. The state is complete before the callback runs, so the
// listener sees the message with loading and running already cleared.
void GameRuntimeState::fail(const std::string& message, bool logged)
{
    m_errorMessage = message;
    m_errorLogged = logged;
    m_isLoading = false;
    m_isRunning = false;
    changed();
}

void GameRuntimeState::startupLog(const std::string& message)
{
    std::ostream& out = m_services.log ? *m_services.log : std::cout;
    out << "[RuntimeStartup] " << message << '\n';
    // Flushed line by line, so the progress so far is visible even if a later startup step hangs
    // or ends the process.
    out.flush();
}

void GameRuntimeState::changed()
{
    if (m_onChange)
        m_onChange();
}

} // namespace Solvarin
