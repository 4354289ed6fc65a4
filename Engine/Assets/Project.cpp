/*
 * Turns a project between its in-memory form and one JSON file, and keeps the project's folders
 * inside its root. Loading runs from ReadDocument, which checks size and syntax, to FromDocument,
 * which fills in defaults and resolves the folders. Saving builds a fresh document, merges it over
 * the one on disk and hands the text to a writer function shared by the whole process. That writer
 * must be installed with setDocumentWriter before Create or save can succeed. Scalars of the wrong
 * kind refuse the file, while most faulty lists and groups only cost a warning.
 */
#include "Assets/Project.h"

#include "Core/Json/DocumentValues.h"
#include "Core/Json/JsonErrorText.h"
#include "Core/Files/FileBytes.h"
#include "Core/Log.h"
#include "Core/Json/JsonDocument.h"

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

// Constant-initialised, so it is null before any dynamic initialiser runs and a writer installed
// by one is not overwritten later. While it is null, save returns false.
constinit Project::DocumentWriter s_documentWriter = nullptr;

using Presentation = ProjectSettings::RuntimePresentation;
using Sound = Presentation::Sound;

// Last path component, ignoring trailing separators.
std::string lastComponent(const std::string& path)
{
    // A trailing separator leaves the path without a filename: "Games/Demo/" becomes "Games/Demo"
    // and gives "Demo". The has_relative_path test ends the loop at a root such as "/", which is
    // its own parent and would otherwise repeat forever; the result there is empty.
    fs::path p(path);
    while (!p.empty() && !p.has_filename() && p.has_relative_path())
        p = p.parent_path();
    return p.filename().string();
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

// Works for render profiles and quality presets alike, as it needs only a name and a quality
// member in the row. readProfiles is its counterpart.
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

// Writes only what is set, so an untouched presentation gives an empty object and buildDocument
// can leave the whole key out.
json presentationToJson(const Presentation& p)
{
    json j = json::object();
    // The same field table drives readPresentation, so a string added to it is both written and
    // read.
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

// Builds the document from memory alone. Optional groups are left out when empty, and save relies
// on that absence to remove them from an existing file.
json buildDocument(const Project& project)
{
    const ProjectSettings& s = project.settings;
    json doc = json::object();
    doc["version"] = 1;
    doc["name"] = project.name;
    // These four are the default names, not the project's current paths. When a file already
    // exists, save puts its own values back over them.
    doc["assets"] = "Assets";
    doc["scenes"] = "Scenes";
    doc["library"] = "Library";
    doc["settings"] = "Settings";
    doc["gameModules"] = project.gameModules;
    doc["defaultRenderProfile"] = s.defaultRenderProfile;
    doc["buildTarget"] = s.buildTarget;
    // An empty product name or bundle identifier is written as the value derived from the project
    // name, so the file carries a usable one.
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

// Reads the fields of one project file. A scalar of the wrong kind refuses the file (`WrongKind`, naming
// the key); a list or group the format lets fall back does so with a warning naming the file and the key.
struct ProjectFieldReader {
    // A reference, not a copy: the string must outlive the reader. FromDocument keeps it in a
    // local for the whole load.
    const std::string& file;

    // The prefix in `where` serves the error text only; the lookup uses `key` alone. For a
    // profile's quality it would be "renderProfiles[2].quality.".
    template<typename T> void read(const json& object, const char* key, T& value, const std::string& where = {}) const
    {
        DocumentValues::readFieldInto(object, key, value, where);
    }

    // Warns of a member the format skips or replaces by its default.
    void skipped(const std::string& path, const char* expected, const json& value) const
    {
        // The exception is built for its wording and not thrown, so warnings and refusals read the
        // same.
        Log::warning("Project", file + ": " + DocumentValues::WrongKind(path, expected, value).what() + "; ignored");
    }

    // The member `key` of `object` when it is of the kind `is` accepts; null (with a warning when present)
    // otherwise.
    const json* member(const json& object, const char* key, bool (json::*is)() const noexcept, const char* expected,
        const std::string& where = {}) const
    {
        // An absent member is normal and gives null without a warning. A pointer that is returned
        // leads into `object`, so it holds only while that document stays alive and unchanged.
        const auto it = object.find(key);
        if (it == object.end())
            return nullptr;
        if (!((*it).*is)()) {
            skipped(where + key, expected, *it);
            return nullptr;
        }
        return &*it;
    }
};

std::string indexedKey(const char* key, size_t index)
{
    return std::string(key) + "[" + std::to_string(index) + "]";
}

// A value that is no object gives the default record with a warning, but a wrong scalar inside a
// proper object still raises and refuses the file.
QualitySettingsRecord readQuality(const ProjectFieldReader& reader, const json& object, const std::string& where)
{
    QualitySettingsRecord q;
    if (!object.is_object()) {
        reader.skipped(where, "an object", object);
        return q;
    }
    const std::string in = where + ".";
    reader.read(object, "overrideProject", q.overrideProject, in);
    reader.read(object, "shadowQuality", q.shadowQuality, in);
    reader.read(object, "shadowResolution", q.shadowResolution, in);
    reader.read(object, "msaaSamples", q.msaaSamples, in);
    reader.read(object, "anisotropy", q.anisotropy, in);
    reader.read(object, "renderScale", q.renderScale, in);
    reader.read(object, "lodBias", q.lodBias, in);
    reader.read(object, "textureQuality", q.textureQuality, in);
    return q;
}

// Fills `rows` from the list under `key`, or from `defaults` when the list is absent, of the wrong
// kind, empty or without a usable element. FromDocument counts on this when it takes the first
// render profile.
template<typename Row>
void readProfiles(const ProjectFieldReader& reader, const json& doc, const char* key, const char* defaultName,
    std::vector<Row>& rows, std::vector<Row> (*defaults)())
{
    if (const json* list = reader.member(doc, key, &json::is_array, "an array")) {
        // Cleared only once the list is known to be an array, so the file's rows replace the old
        // ones instead of adding to them.
        rows.clear();
        for (size_t i = 0; i < list->size(); ++i) {
            const json& element = (*list)[i];
            const std::string where = indexedKey(key, i);
            if (!element.is_object()) {
                reader.skipped(where, "an object", element);
                continue;
            }
            Row row;
            // Set before the read, which leaves the value alone when the element has no name. An
            // element without "quality" likewise keeps the row's own default quality.
            row.name = defaultName;
            reader.read(element, "name", row.name, where + ".");
            const auto quality = element.find("quality");
            if (quality != element.end())
                row.quality = readQuality(reader, *quality, where + ".quality");
            rows.push_back(std::move(row));
        }
    }
    if (rows.empty())
        rows = defaults();
}

// Never raises: anything unusable is the empty sound, with a warning.
Sound readSound(const ProjectFieldReader& reader, const json& value, const std::string& where)
{
    // The caller tells failure by an empty file name, so each early return gives a default sound
    // and the file name is assigned last.
    if (!value.is_object()) {
        reader.skipped(where, "an object", value);
        return {};
    }
    const auto file = value.find("file");
    if (file == value.end() || !file->is_string()) {
        // For a missing member a null value stands in, so the warning still has something to
        // describe.
        reader.skipped(where + ".file", "a string", file == value.end() ? json() : *file);
        return {};
    }
    Sound sound;
    const auto volume = value.find("volume");
    if (volume != value.end()) {
        const auto v = volume->is_number() ? DocumentValues::finiteFloat(*volume) : std::nullopt;
        // Written as a negated range so that a NaN, which fails both comparisons, is refused too.
        // Both ends are accepted: 0 and 1 pass, 1.5 drops the whole sound and not just its volume.
        if (!v || !(*v >= 0.0f && *v <= 1.0f)) {
            Log::warning("Project", reader.file + ": \"" + where + ".volume\" must be a number from 0 to 1, not "
                    + volume->dump() + "; the sound is ignored");
            return {};
        }
        sound.volume = *v;
    }
    sound.file = file->get<std::string>();
    return sound;
}

// Leaves `list` as it was when the key is absent or no array. An array replaces it, even with
// nothing: ["a", 5, "b"] gives "a" and "b" with a warning for index 1, and [] gives an empty list.
void readStringList(const ProjectFieldReader& reader, const json& object, const char* key, std::vector<std::string>& list,
    const std::string& where = {})
{
    const json* array = reader.member(object, key, &json::is_array, "an array", where);
    if (!array)
        return;
    list.clear();
    for (size_t i = 0; i < array->size(); ++i) {
        const json& element = (*array)[i];
        if (element.is_string())
            list.push_back(element.get<std::string>());
        else
            reader.skipped(where + indexedKey(key, i), "a string", element);
    }
}

void readPresentation(const ProjectFieldReader& reader, const json& object, Presentation& p)
{
    const std::string where = "runtimePresentation.";
    for (const auto& field : presentationStrings) {
        if (const json* text = reader.member(object, field.key, &json::is_string, "a string", where))
            p.*field.member = text->get<std::string>();
    }
    readStringList(reader, object, "uiResources", p.uiResources, where);
    readStringList(reader, object, "animatedEntities", p.animatedEntities, where);
    const json* uiAudio = reader.member(object, "uiAudio", &json::is_object, "an object", where);
    // The other fields are read before this return, so a presentation without audio still gets its
    // strings and lists.
    if (!uiAudio)
        return;
    // A faulty click sound overwrites the old one with the empty sound, which presentationToJson
    // then leaves out.
    if (const auto click = uiAudio->find("click"); click != uiAudio->end())
        p.click = readSound(reader, *click, where + "uiAudio.click");
    if (const json* turns = reader.member(*uiAudio, "pageTurns", &json::is_array, "an array", where + "uiAudio.")) {
        p.pageTurns.clear();
        for (size_t i = 0; i < turns->size(); ++i) {
            // The index in the warning is the position in the file, not in pageTurns, since
            // unusable sounds are dropped and the later ones move up.
            Sound sound = readSound(reader, (*turns)[i], where + "uiAudio." + indexedKey("pageTurns", i));
            if (!sound.file.empty())
                p.pageTurns.push_back(std::move(sound));
        }
    }
}

// An element that is no object is skipped, while a wrong scalar within one refuses the file.
void readBindings(const ProjectFieldReader& reader, const json& doc, std::vector<ProjectSettings::InputBinding>& bindings)
{
    if (const json* list = reader.member(doc, "inputBindings", &json::is_array, "an array")) {
        bindings.clear();
        for (size_t i = 0; i < list->size(); ++i) {
            const json& element = (*list)[i];
            const std::string where = indexedKey("inputBindings", i);
            if (!element.is_object()) {
                reader.skipped(where, "an object", element);
                continue;
            }
            const std::string in = where + ".";
            ProjectSettings::InputBinding binding;
            reader.read(element, "action", binding.action, in);
            reader.read(element, "key", binding.key, in);
            reader.read(element, "mouseButton", binding.mouseButton, in);
            reader.read(element, "scale", binding.scale, in);
            reader.read(element, "invert", binding.invert, in);
            bindings.push_back(std::move(binding));
        }
    }
    // An empty list in the file means the defaults, not a project without input, so having no
    // bindings does not survive a save and a load.
    if (bindings.empty())
        bindings = DefaultInputBindings();
}

// An empty folder path is one that was refused: nothing is made there.
void createFolders(const Project& project)
{
    // The error code is not looked at: a folder that cannot be made is passed over and the
    // remaining ones are still tried.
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
    // Compares resolved paths, as a link inside the project may lead elsewhere although its text
    // begins with the root.
    const std::string resolved = NormalizePath(path);
    if (resolved == root)
        return true;
    // The separator keeps siblings out: with root "/Games/Demo", the path "/Games/Demo2" would
    // match the bare root but not "/Games/Demo/". A root that already ends in "/" must not get a
    // second one, or nothing beneath it would match.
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
    // The default name skips this block and goes straight to the check below. A value such as
    // "../Shared" fails here, is logged and is replaced by the default.
    if (value != fallback) {
        const std::string joined = JoinPath(root, value);
        // The root directory is tested on the value itself, before joining, so an absolute name is
        // refused even if it points into the project.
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
    // createFolders skips an empty path; other users of these paths must expect one as well.
    return {};
}

// A project counts as packaged when this entry lies beside its file. symlink_status looks at the
// entry itself, so a link whose target is gone still counts.
bool packagedFolder(const fs::path& folder)
{
    std::error_code ec;
    return fs::exists(fs::symlink_status(folder / "Content.spak", ec));
}

} // namespace

Project::Project() = default;
Project::~Project() = default;

// Gives null for an empty root or when the file cannot be saved. An existing project file at that
// place is merged by save, not replaced outright, and one that cannot be read makes the creation
// fail.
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
    // Value and fallback are equal here, so only the check for a default folder that links out of
    // the project applies.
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

    // Runs before save so that the project's directory exists by the time the file is written. The
    // folders stay behind if saving fails.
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
    // A packaged project is read-only: its file is never rewritten.
    if (packaged || projectFilePath.empty())
        return false;

    json document;
    try {
        json fresh = buildDocument(*this);
        std::error_code ec;
        const auto status = fs::status(projectFilePath, ec);
        if (!ec && fs::exists(status)) {
            // Read again on every save, because the file may hold keys this code does not know. If
            // it cannot be read, saving stops, since writing only the fresh document would lose
            // them.
            Result<json> read = ReadDocument(projectFilePath);
            if (!read) {
                Log::error("Project", "Not saving: " + projectFilePath + " is not a readable project file ("
                        + read.error() + ")");
                return false;
            }
            json existing = std::move(read).value();
            // For these keys the file wins over memory. With "assets": "Art" on disk, the fresh
            // "Assets" is replaced by "Art", so a renamed folder survives a save.
            for (const char* key : {"assets", "scenes", "library", "settings", "gameModules"}) {
                if (existing.contains(key))
                    fresh[key] = existing[key];
            }
            // Keys that buildDocument omits when they are empty. Without the erase, the merge
            // below would keep the old value and a cleared setting would return at the next load.
            for (const char* key : {"saveDirectoryName", "runtimePresentation", "renderProfiles",
                     "qualityPresets", "inputBindings"}) {
                if (!fresh.contains(key))
                    existing.erase(key);
            }
            // Fresh values overwrite their counterparts, and keys found only in the file stay
            // untouched.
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
        // Every reader refuses a larger file, so it is not written: the file on disk stays as it was.
        const uint64_t size = text->size() + 1;
        // The size includes the newline added on writing, so a text of exactly the limit is
        // already one byte too long.
        if (size > kMaxFileBytes) {
            Log::error("Project", "Cannot save " + projectFilePath + ": the file would be " + std::to_string(size)
                    + " bytes, above the limit of " + std::to_string(kMaxFileBytes) + " bytes");
            return false;
        }
        // Without an installed writer this is false and nothing is written.
        return s_documentWriter && s_documentWriter(projectFilePath, *text + "\n");
    } catch (const json::exception& e) {
        // Text fields that are not valid UTF-8 cannot be serialised.
        Log::error("Project", "Cannot save " + projectFilePath + ": " + jsonErrorText(e.what()));
        return false;
    }
}

namespace {

/// `Project::ReadDocument`, raising `std::bad_alloc` where memory runs out outside the parse.
Result<json> readDocumentOrRaise(const std::string& projectFilePath)
{
    constexpr const char* kNotProject = "not a project file";
    std::vector<uint8_t> bytes;
    switch (ReadDiskFileBytes(projectFilePath, bytes, Project::kMaxFileBytes)) {
    case FileReadStatus::Read:
        break;
    case FileReadStatus::TooLarge: {
        std::error_code ec;
        // Asked again only for the message. If the query fails, the figure is dropped and the
        // sentence still reads "the file is above the limit of".
        const std::uintmax_t size = fs::file_size(projectFilePath, ec);
        const std::string measured = ec ? std::string() : " " + std::to_string(size) + " bytes,";
        return Result<json>::failure(
            "the file is" + measured + " above the limit of " + std::to_string(Project::kMaxFileBytes) + " bytes");
    }
    case FileReadStatus::Failed:
        return Result<json>::failure("the file cannot be read");
    // A file that cannot be opened, is empty or is not a regular file gets the same short answer
    // as one with broken syntax.
    case FileReadStatus::NotOpened:
    case FileReadStatus::Empty:
    case FileReadStatus::NotRegular:
        return Result<json>::failure(kNotProject);
    }
    JsonDocument::Parsed parsed = JsonDocument::parse(bytes);
    if (!parsed) {
        switch (*parsed.problem) {
        case JsonDocument::Problem::Syntax:
            return Result<json>::failure(kNotProject);
        case JsonDocument::Problem::OutOfMemory:
            // A file within the limit can still hold enough values to exhaust a small address space.
            return Result<json>::failure("out of memory parsing the file");
        case JsonDocument::Problem::Nul:
        case JsonDocument::Problem::TooDeep:
        case JsonDocument::Problem::TooLarge:
            // These problems bring their own message from the parser, which is passed on as it is.
            return Result<json>::failure(parsed.message);
        }
    }
    if (!parsed.document.is_object()) {
        // A flat document can take the address space: freed from its leaves, as the library's destructor
        // would first gather its values on a heap stack, before the refusal's words are made.
        JsonDocument::release(parsed.document);
        return Result<json>::failure(kNotProject);
    }
    // The move is needed because a member of a local is not moved implicitly; without it the whole
    // document would be copied.
    return std::move(parsed.document);
}

} // namespace

Result<json> Project::ReadDocument(const std::string& projectFilePath)
{
    // A document that took the address space can leave no room for the words of its refusal: by the time the
    // handler runs, what the parse built is gone.
    try {
        return readDocumentOrRaise(projectFilePath);
    } catch (const std::bad_alloc&) {
        return Result<json>::failure("out of memory parsing the file");
    }
}


// `problem` is filled only when the file cannot be read as a document. A scalar of the wrong kind
// raises WrongKind from FromDocument, which passes through to the caller.
std::shared_ptr<Project> Project::Load(const std::string& projectFilePath, std::string* problem)
{
    Result<json> read = ReadDocument(projectFilePath);
    if (!read) {
        if (problem)
            *problem = read.error();
        return nullptr;
    }
    return FromDocument(projectFilePath, *read);
}

// Builds the project from a parsed document; the path serves to find the folder and to name the
// file in messages. The order of reads matters, as later defaults are derived from values read
// earlier.
std::shared_ptr<Project> Project::FromDocument(const std::string& projectFilePath, const json& doc)
{
    if (!doc.is_object())
        return nullptr;
    // A bare file name such as "Project.sproj" has no parent path, so the current directory is
    // used.
    fs::path folder = fs::path(projectFilePath).parent_path();
    if (folder.empty())
        folder = ".";
    auto project = std::make_shared<Project>();
    const std::string root = NormalizePath(folder.string());
    // Taken from the folder as given, before links are resolved, so a project opened through a
    // link is named after the link. For "." or ".." the resolved root supplies the name.
    std::string folderName = lastComponent(folder.string());
    if (folderName.empty() || folderName == "." || folderName == "..")
        folderName = lastComponent(root);
    project->name = folderName;
    const std::string normalizedFile = NormalizePath(projectFilePath);
    const ProjectFieldReader reader {normalizedFile};
    // Not read, but a format version that is no integer is no file this reader wrote.
    if (const auto version = doc.find("version"); version != doc.end() && !version->is_number_integer())
        throw DocumentValues::WrongKind("version", "an integer", *version);
    reader.read(doc, "name", project->name);

    project->rootPath = root;
    // The values for keys the document lacks. projectFolder then checks each one, whether it came
    // from the file or from here.
    std::string assets = "Assets", scenes = "Scenes", library = "Library", settingsFolder = "Settings";
    reader.read(doc, "assets", assets);
    reader.read(doc, "scenes", scenes);
    reader.read(doc, "library", library);
    reader.read(doc, "settings", settingsFolder);
    project->projectFilePath = normalizedFile;
    const std::string& file = project->projectFilePath;
    project->assetsPath = projectFolder(root, file, "assets", assets, "Assets");
    project->scenesPath = projectFolder(root, file, "scenes", scenes, "Scenes");
    project->libraryPath = projectFolder(root, file, "library", library, "Library");
    project->settingsPath = projectFolder(root, file, "settings", settingsFolder, "Settings");
    if (const auto it = doc.find("gameModules"); it != doc.end())
        project->gameModules = *it;
    project->packaged = packagedFolder(folder);

    ProjectSettings& s = project->settings;
    reader.read(doc, "defaultRenderProfile", s.defaultRenderProfile);
    reader.read(doc, "buildTarget", s.buildTarget);
    // Each default is set just before its read and builds on what was read above. With the name
    // "Demo" and neither identifier in the file, the bundle identifier is derived from "Demo" and
    // the save identity equals it; a bundle identifier in the file also becomes the save identity.
    s.productName = project->name;
    reader.read(doc, "productName", s.productName);
    s.bundleIdentifier = DeriveBundleIdentifier(project->name);
    reader.read(doc, "bundleIdentifier", s.bundleIdentifier);
    reader.read(doc, "startupScene", s.startupScene);
    s.saveIdentity = s.bundleIdentifier;
    reader.read(doc, "saveIdentity", s.saveIdentity);
    if (const json* name = reader.member(doc, "saveDirectoryName", &json::is_string, "a string"))
        s.saveDirectoryName = name->get<std::string>();
    reader.read(doc, "runtimeFrontend", s.runtimeFrontend);
    if (const json* presentation = reader.member(doc, "runtimePresentation", &json::is_object, "an object"))
        readPresentation(reader, *presentation, s.runtimePresentation);
    readStringList(reader, doc, "assetPaths", s.assetPaths);
    // Covers a missing key, an empty array and an array without a single string.
    if (s.assetPaths.empty())
        s.assetPaths = {"Assets"};

    readProfiles(reader, doc, "renderProfiles", "Profile", s.renderProfiles, &DefaultRenderProfiles);
    bool defaultFound = false;
    for (const auto& profile : s.renderProfiles)
        defaultFound = defaultFound || profile.name == s.defaultRenderProfile;
    // The default must name a profile that exists. If the file asks for "Ultra" but lists only
    // "Low" and "High", the first one, "Low", is taken.
    if (!defaultFound)
        s.defaultRenderProfile = s.renderProfiles.front().name;
    readProfiles(reader, doc, "qualityPresets", "Preset", s.qualityPresets, &DefaultQualityPresets);
    readBindings(reader, doc, s.inputBindings);

    // Nothing is created beside a packaged project, in keeping with save, which refuses to write
    // one.
    if (!project->packaged)
        createFolders(*project);
    return project;
}

} // namespace Solvarin
