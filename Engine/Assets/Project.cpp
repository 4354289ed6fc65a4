#include "Assets/Project.h"

#include "Core/DocumentValues.h"
#include "Core/JsonErrorText.h"
#include "Core/FileBytes.h"
#include "Core/Log.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <limits>

namespace fs = std::filesystem;
using nlohmann::json;

namespace Solvarin {
namespace {

// A project file is a few KB; refuse to read anything absurdly large.
constexpr std::uintmax_t kMaxProjectFileBytes = 64u * 1024u * 1024u;

constinit Project::DocumentWriter s_documentWriter = nullptr;

using Presentation = ProjectSettings::RuntimePresentation;
using Sound = Presentation::Sound;

// Last path component, ignoring trailing separators.
std::string lastComponent(const std::string& path)
{
    fs::path p(path);
    while (!p.empty() && !p.has_filename() && p.has_relative_path())
        p = p.parent_path();
    return p.filename().string();
}

// Parses a JSON file without raising; null (discarded) when it cannot be read.
json readJsonFile(const std::string& path, bool& opened)
{
    opened = false;
    std::vector<uint8_t> bytes;
    const FileReadStatus status = ReadDiskFileBytes(path, bytes, kMaxProjectFileBytes);
    if (status == FileReadStatus::NotOpened)
        return json(json::value_t::discarded);
    opened = true;
    if (status == FileReadStatus::NotRegular || status == FileReadStatus::TooLarge) {
        Log::error("Project", path + " is not a readable project file");
        return json(json::value_t::discarded);
    }
    if (status != FileReadStatus::Read)
        return json(json::value_t::discarded);
    return json::parse(bytes.begin(), bytes.end(), nullptr, false);
}

// --- writer ---------------------------------------------------------------

json qualityToJson(const QualitySettingsRecord& q)
{
    json j = json::object();
    j["overrideProject"] = q.overrideProject;
    j["shadowQuality"] = q.shadowQuality;
    j["shadowResolution"] = q.shadowResolution;
    j["msaaSamples"] = q.msaaSamples;
    j["anisotropy"] = q.anisotropy;
    j["renderScale"] = static_cast<double>(q.renderScale);
    j["lodBias"] = static_cast<double>(q.lodBias);
    j["textureQuality"] = q.textureQuality;
    return j;
}

template<typename Row> json profilesToJson(const std::vector<Row>& rows)
{
    json array = json::array();
    for (const auto& row : rows)
        array.push_back(json {{"name", row.name}, {"quality", qualityToJson(row.quality)}});
    return array;
}

json soundToJson(const Sound& sound)
{
    return json {{"file", sound.file}, {"volume", static_cast<double>(sound.volume)}};
}

json presentationToJson(const Presentation& p)
{
    json j = json::object();
    for (const auto& field : presentationStrings) {
        if (!(p.*field.member).empty())
            j[field.key] = p.*field.member;
    }
    if (!p.uiResources.empty())
        j["uiResources"] = p.uiResources;
    if (!p.animatedEntities.empty())
        j["animatedEntities"] = p.animatedEntities;
    json uiAudio = json::object();
    if (!p.click.file.empty())
        uiAudio["click"] = soundToJson(p.click);
    if (!p.pageTurns.empty()) {
        json turns = json::array();
        for (const auto& sound : p.pageTurns)
            turns.push_back(soundToJson(sound));
        uiAudio["pageTurns"] = std::move(turns);
    }
    if (!uiAudio.empty())
        j["uiAudio"] = std::move(uiAudio);
    return j;
}

json bindingsToJson(const std::vector<ProjectSettings::InputBinding>& bindings)
{
    json array = json::array();
    for (const auto& b : bindings) {
        array.push_back(json {{"action", b.action}, {"key", b.key}, {"mouseButton", b.mouseButton},
            {"scale", static_cast<double>(b.scale)}, {"invert", b.invert}});
    }
    return array;
}

json buildDocument(const Project& project)
{
    const ProjectSettings& s = project.settings;
    json doc = json::object();
    doc["version"] = 1;
    doc["name"] = project.name;
    doc["assets"] = "Assets";
    doc["scenes"] = "Scenes";
    doc["library"] = "Library";
    doc["settings"] = "Settings";
    doc["gameModules"] = project.gameModules;
    doc["defaultRenderProfile"] = s.defaultRenderProfile;
    doc["buildTarget"] = s.buildTarget;
    doc["productName"] = s.productName.empty() ? project.name : s.productName;
    doc["bundleIdentifier"]
        = s.bundleIdentifier.empty() ? DeriveBundleIdentifier(project.name) : s.bundleIdentifier;
    doc["startupScene"] = s.startupScene;
    doc["saveIdentity"] = s.saveIdentity.empty() ? s.bundleIdentifier : s.saveIdentity;
    if (!s.saveDirectoryName.empty())
        doc["saveDirectoryName"] = s.saveDirectoryName;
    doc["runtimeFrontend"] = s.runtimeFrontend;
    doc["assetPaths"] = s.assetPaths;
    json presentation = presentationToJson(s.runtimePresentation);
    if (!presentation.empty())
        doc["runtimePresentation"] = std::move(presentation);
    if (!s.renderProfiles.empty())
        doc["renderProfiles"] = profilesToJson(s.renderProfiles);
    if (!s.qualityPresets.empty())
        doc["qualityPresets"] = profilesToJson(s.qualityPresets);
    if (!s.inputBindings.empty())
        doc["inputBindings"] = bindingsToJson(s.inputBindings);
    return doc;
}

// --- reader ---------------------------------------------------------------

QualitySettingsRecord readQuality(const json& object)
{
    QualitySettingsRecord q;
    if (!object.is_object())
        return q;
    DocumentValues::readMemberInto(object, "overrideProject", q.overrideProject);
    DocumentValues::readMemberInto(object, "shadowQuality", q.shadowQuality);
    DocumentValues::readMemberInto(object, "shadowResolution", q.shadowResolution);
    DocumentValues::readMemberInto(object, "msaaSamples", q.msaaSamples);
    DocumentValues::readMemberInto(object, "anisotropy", q.anisotropy);
    DocumentValues::readMemberInto(object, "renderScale", q.renderScale);
    DocumentValues::readMemberInto(object, "lodBias", q.lodBias);
    DocumentValues::readMemberInto(object, "textureQuality", q.textureQuality);
    return q;
}

template<typename Row>
void readProfiles(const json& doc, const char* key, const char* defaultName, std::vector<Row>& rows,
    std::vector<Row> (*defaults)())
{
    const auto it = doc.find(key);
    if (it != doc.end() && it->is_array()) {
        rows.clear();
        for (const auto& element : *it) {
            if (!element.is_object())
                continue;
            Row row;
            row.name = defaultName;
            DocumentValues::readMemberInto(element, "name", row.name);
            const auto quality = element.find("quality");
            if (quality != element.end())
                row.quality = readQuality(*quality);
            rows.push_back(std::move(row));
        }
    }
    if (rows.empty())
        rows = defaults();
}

// Never raises: anything unusable is the empty sound.
Sound readSound(const json& value)
{
    if (!value.is_object())
        return {};
    const auto file = value.find("file");
    if (file == value.end() || !file->is_string())
        return {};
    Sound sound;
    const auto volume = value.find("volume");
    if (volume != value.end()) {
        if (!volume->is_number())
            return {};
        const auto v = DocumentValues::finiteFloat(*volume);
        if (!v || !(*v >= 0.0f && *v <= 1.0f))
            return {};
        sound.volume = *v;
    }
    sound.file = file->get<std::string>();
    return sound;
}

void readStringList(const json& object, const char* key, std::vector<std::string>& list)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_array())
        return;
    list.clear();
    for (const auto& element : *it) {
        if (element.is_string())
            list.push_back(element.get<std::string>());
    }
}

void readPresentation(const json& object, Presentation& p)
{
    for (const auto& field : presentationStrings) {
        const auto it = object.find(field.key);
        if (it != object.end() && it->is_string())
            p.*field.member = it->get<std::string>();
    }
    readStringList(object, "uiResources", p.uiResources);
    readStringList(object, "animatedEntities", p.animatedEntities);
    const auto uiAudio = object.find("uiAudio");
    if (uiAudio == object.end() || !uiAudio->is_object())
        return;
    if (const auto click = uiAudio->find("click"); click != uiAudio->end())
        p.click = readSound(*click);
    if (const auto turns = uiAudio->find("pageTurns"); turns != uiAudio->end() && turns->is_array()) {
        p.pageTurns.clear();
        for (const auto& element : *turns) {
            Sound sound = readSound(element);
            if (!sound.file.empty())
                p.pageTurns.push_back(std::move(sound));
        }
    }
}

void readBindings(const json& doc, std::vector<ProjectSettings::InputBinding>& bindings)
{
    const auto it = doc.find("inputBindings");
    if (it != doc.end() && it->is_array()) {
        bindings.clear();
        for (const auto& element : *it) {
            if (!element.is_object())
                continue;
            ProjectSettings::InputBinding binding;
            DocumentValues::readMemberInto(element, "action", binding.action);
            DocumentValues::readMemberInto(element, "key", binding.key);
            DocumentValues::readMemberInto(element, "mouseButton", binding.mouseButton);
            DocumentValues::readMemberInto(element, "scale", binding.scale);
            DocumentValues::readMemberInto(element, "invert", binding.invert);
            bindings.push_back(std::move(binding));
        }
    }
    if (bindings.empty())
        bindings = DefaultInputBindings();
}

// An empty folder path is one that was refused: nothing is made there.
void createFolders(const Project& project)
{
    std::error_code ec;
    for (const std::string* folder :
        {&project.assetsPath, &project.scenesPath, &project.libraryPath, &project.settingsPath}) {
        if (!folder->empty())
            fs::create_directories(*folder, ec);
    }
}

// Whether `path`, with its links resolved, is the project folder `root` (already
// normalized) or lies beneath it.
bool resolvesInside(const std::string& root, const std::string& path)
{
    const std::string resolved = NormalizePath(path);
    if (resolved == root)
        return true;
    const std::string prefix = !root.empty() && root.back() == '/' ? root : root + "/";
    return resolved.size() > prefix.size() && resolved.compare(0, prefix.size(), prefix) == 0;
}

// The path of one of the project's folders. The registry writes meta files
// and import records into these, so a name that is absolute or leads out of
// the project falls back to the default; a default that itself leads out (a
// link to elsewhere) gives an empty path, which nothing writes to.
std::string projectFolder(const std::string& root, const std::string& file, const char* key,
    const std::string& value, const char* fallback)
{
    if (value != fallback) {
        const std::string joined = JoinPath(root, value);
        if (!fs::path(value).has_root_directory() && resolvesInside(root, joined))
            return joined;
        Log::error("Project",
            file + ": folder \"" + key + "\" (" + value + ") lies outside the project; using " + fallback);
    }
    const std::string joined = JoinPath(root, fallback);
    if (resolvesInside(root, joined))
        return joined;
    Log::error(
        "Project", file + ": folder " + joined + " leads outside the project; nothing is written there");
    return {};
}

bool packagedFolder(const fs::path& folder)
{
    std::error_code ec;
    return fs::exists(fs::symlink_status(folder / "Content.spak", ec));
}

} // namespace

Project::Project() = default;
Project::~Project() = default;

std::shared_ptr<Project> Project::Create(const std::string& rootPath, const std::string& name)
{
    if (rootPath.empty())
        return nullptr;
    const std::string root = NormalizePath(rootPath);
    if (root.empty())
        return nullptr;

    auto project = std::make_shared<Project>();
    project->name = name.empty() ? lastComponent(root) : name;
    project->rootPath = root;
    project->projectFilePath = JoinPath(root, "Project.sproj");
    const std::string& file = project->projectFilePath;
    project->assetsPath = projectFolder(root, file, "assets", "Assets", "Assets");
    project->scenesPath = projectFolder(root, file, "scenes", "Scenes", "Scenes");
    project->libraryPath = projectFolder(root, file, "library", "Library", "Library");
    project->settingsPath = projectFolder(root, file, "settings", "Settings", "Settings");

    ProjectSettings& s = project->settings;
    s.defaultRenderProfile = "High";
    s.buildTarget = "macOS";
    s.productName = project->name;
    s.bundleIdentifier = DeriveBundleIdentifier(project->name);
    s.saveIdentity = s.bundleIdentifier;
    s.startupScene.clear();
    s.assetPaths = {"Assets"};
    s.renderProfiles = DefaultRenderProfiles();
    s.qualityPresets = DefaultQualityPresets();
    s.inputBindings = DefaultInputBindings();

    createFolders(*project);
    if (!project->save())
        return nullptr;
    return project;
}

void Project::setDocumentWriter(DocumentWriter writer)
{
    s_documentWriter = writer;
}

bool Project::save() const
{
    if (packaged || projectFilePath.empty())
        return false;

    json document;
    try {
        json fresh = buildDocument(*this);
        std::error_code ec;
        const auto status = fs::status(projectFilePath, ec);
        if (!ec && fs::exists(status)) {
            bool opened = false;
            json existing = readJsonFile(projectFilePath, opened);
            if (!existing.is_object()) {
                Log::error("Project", "Not saving: " + projectFilePath + " is not a readable project file");
                return false;
            }
            for (const char* key : {"assets", "scenes", "library", "settings", "gameModules"}) {
                if (existing.contains(key))
                    fresh[key] = existing[key];
            }
            for (const char* key : {"saveDirectoryName", "runtimePresentation", "renderProfiles",
                     "qualityPresets", "inputBindings"}) {
                if (!fresh.contains(key))
                    existing.erase(key);
            }
            for (auto& [key, value] : fresh.items())
                existing[key] = std::move(value);
            document = std::move(existing);
        } else {
            document = std::move(fresh);
        }
        const Result<std::string> text = DocumentValues::dumpDocument(document, 2);
        if (!text) {
            Log::error("Project", "Cannot save " + projectFilePath + ": " + text.error());
            return false;
        }
        return s_documentWriter && s_documentWriter(projectFilePath, *text + "\n");
    } catch (const json::exception& e) {
        // Text fields that are not valid UTF-8 cannot be serialised.
        Log::error("Project", "Cannot save " + projectFilePath + ": " + jsonErrorText(e.what()));
        return false;
    }
}

std::shared_ptr<Project> Project::Load(const std::string& projectFilePath)
{
    if (projectFilePath.empty())
        return nullptr;
    bool opened = false;
    const json doc = readJsonFile(projectFilePath, opened);
    if (!opened || !doc.is_object())
        return nullptr;

    fs::path folder = fs::path(projectFilePath).parent_path();
    if (folder.empty())
        folder = ".";
    auto project = std::make_shared<Project>();
    const std::string root = NormalizePath(folder.string());
    std::string folderName = lastComponent(folder.string());
    if (folderName.empty() || folderName == "." || folderName == "..")
        folderName = lastComponent(root);
    project->name = folderName;
    DocumentValues::readMemberInto(doc, "name", project->name);

    project->rootPath = root;
    std::string assets = "Assets", scenes = "Scenes", library = "Library", settingsFolder = "Settings";
    DocumentValues::readMemberInto(doc, "assets", assets);
    DocumentValues::readMemberInto(doc, "scenes", scenes);
    DocumentValues::readMemberInto(doc, "library", library);
    DocumentValues::readMemberInto(doc, "settings", settingsFolder);
    project->projectFilePath = NormalizePath(projectFilePath);
    const std::string& file = project->projectFilePath;
    project->assetsPath = projectFolder(root, file, "assets", assets, "Assets");
    project->scenesPath = projectFolder(root, file, "scenes", scenes, "Scenes");
    project->libraryPath = projectFolder(root, file, "library", library, "Library");
    project->settingsPath = projectFolder(root, file, "settings", settingsFolder, "Settings");
    if (const auto it = doc.find("gameModules"); it != doc.end())
        project->gameModules = *it;
    project->packaged = packagedFolder(folder);

    ProjectSettings& s = project->settings;
    DocumentValues::readMemberInto(doc, "defaultRenderProfile", s.defaultRenderProfile);
    DocumentValues::readMemberInto(doc, "buildTarget", s.buildTarget);
    s.productName = project->name;
    DocumentValues::readMemberInto(doc, "productName", s.productName);
    s.bundleIdentifier = DeriveBundleIdentifier(project->name);
    DocumentValues::readMemberInto(doc, "bundleIdentifier", s.bundleIdentifier);
    DocumentValues::readMemberInto(doc, "startupScene", s.startupScene);
    s.saveIdentity = s.bundleIdentifier;
    DocumentValues::readMemberInto(doc, "saveIdentity", s.saveIdentity);
    if (const auto it = doc.find("saveDirectoryName"); it != doc.end() && it->is_string())
        s.saveDirectoryName = it->get<std::string>();
    DocumentValues::readMemberInto(doc, "runtimeFrontend", s.runtimeFrontend);
    if (const auto it = doc.find("runtimePresentation"); it != doc.end() && it->is_object())
        readPresentation(*it, s.runtimePresentation);
    readStringList(doc, "assetPaths", s.assetPaths);
    if (s.assetPaths.empty())
        s.assetPaths = {"Assets"};

    readProfiles(doc, "renderProfiles", "Profile", s.renderProfiles, &DefaultRenderProfiles);
    bool defaultFound = false;
    for (const auto& profile : s.renderProfiles)
        defaultFound = defaultFound || profile.name == s.defaultRenderProfile;
    if (!defaultFound)
        s.defaultRenderProfile = s.renderProfiles.front().name;
    readProfiles(doc, "qualityPresets", "Preset", s.qualityPresets, &DefaultQualityPresets);
    readBindings(doc, s.inputBindings);

    if (!project->packaged)
        createFolders(*project);
    return project;
}

} // namespace Solvarin
