/*
 * Carries the project settings between the bridge and the published values that are edited here.
 * refresh asks for them, and applyAnswer fills in the values and puts defaults into lists that are
 * still empty. In the other direction apply sends all the settings as one dictionary; applySoon
 * delays that until edits pause, and the destructor and the editor's flush hook send an edit that
 * still waits. m_loading holds back apply and applySoon while an answer is filled in.
 * applySceneQuality stands apart, as it writes to the scene settings.
 */
#include "UI/Project/ProjectSettingsViewModel.h"

#include "UI/State/EditorState.h"

#include <atomic>

namespace Solvarin {

namespace fs = std::filesystem;

namespace {

// Takes whole numbers only: 4 is read as 4, but 4.0 or "4" gives the fallback. numberOr accepts
// both 4 and 4.0.
int64_t wholeOr(const nlohmann::json& d, const char* key, int64_t fallback)
{
    const auto it = d.find(key);
    return it != d.end() && it->is_number_integer() ? it->get<int64_t>() : fallback;
}

double numberOr(const nlohmann::json& d, const char* key, double fallback)
{
    const auto it = d.find(key);
    return it != d.end() && it->is_number() ? it->get<double>() : fallback;
}

std::string stringOr(const nlohmann::json& d, const char* key, const std::string& fallback)
{
    const auto it = d.find(key);
    return it != d.end() && it->is_string() ? it->get<std::string>() : fallback;
}

/// A list whose every element is an object.
const nlohmann::json* objectList(const nlohmann::json& info, const char* key)
{
    // Null tells the caller to leave its current list alone, while a pointer to an empty array
    // means that the list is present but empty. One element of another kind rejects the whole
    // list.
    const auto it = info.find(key);
    if (it == info.end() || !it->is_array())
        return nullptr;
    for (const nlohmann::json& element : *it)
        if (!element.is_object())
            return nullptr;
    return &*it;
}

RenderProfileItem profileItem(const std::string& name, QualitySettings quality)
{
    return {ProjectSettingsViewModel::newItemId(), name, quality};
}

/// The path without "." and ".." parts and without a trailing separator.
std::string standardized(const fs::path& path)
{
    // Works on the text alone and follows no links: "/p/game/./Assets/../" becomes "/p/game/" and
    // then "/p/game". The size test keeps "/" from becoming empty.
    std::string text = path.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

nlohmann::json itemsDictionary(const std::vector<RenderProfileItem>& items)
{
    nlohmann::json list = nlohmann::json::array();
    // The id is left out because it means something only within this run; itemsFrom hands out new
    // ones.
    for (const RenderProfileItem& entry : items)
        list.push_back({{"name", entry.name}, {"quality", entry.quality.toDictionary()}});
    return list;
}

std::vector<RenderProfileItem> itemsFrom(const nlohmann::json& list, const char* fallbackName)
{
    std::vector<RenderProfileItem> items;
    for (const nlohmann::json& entry : list) {
        const auto quality = entry.find("quality");
        items.push_back(profileItem(stringOr(entry, "name", fallbackName),
            QualitySettings::from(quality != entry.end() && quality->is_object() ? *quality : nlohmann::json::object())));
    }
    return items;
}

template <typename T>
bool removeAt(Published<std::vector<T>>& list, ptrdiff_t index)
{
    // The list is copied, changed and set as a whole. For an index out of range, -1 included, the
    // result is false, and removeQualityPreset and removeInputBinding then send nothing.
    std::vector<T> items = list();
    if (index < 0 || index >= ptrdiff_t(items.size()))
        return false;
    items.erase(items.begin() + index);
    list.set(std::move(items));
    return true;
}

} // namespace

// QualitySettings::from reads these same keys; one renamed on a single side would quietly fall
// back to its default.
nlohmann::json QualitySettings::toDictionary() const
{
    return {{"shadowQuality", shadowQuality}, {"shadowResolution", shadowResolution}, {"msaaSamples", msaaSamples},
        {"anisotropy", anisotropy}, {"renderScale", renderScale}, {"lodBias", lodBias},
        {"textureQuality", textureQuality}, {"upscaler", upscaler}};
}

QualitySettings QualitySettings::from(const nlohmann::json& d)
{
    const QualitySettings defaults;
    if (!d.is_object())
        return defaults;
    // Each key falls back on its own: {"msaaSamples": 4, "renderScale": "full"} keeps the 4 and
    // takes the default scale.
    QualitySettings q;
    q.shadowQuality = wholeOr(d, "shadowQuality", defaults.shadowQuality);
    q.shadowResolution = wholeOr(d, "shadowResolution", defaults.shadowResolution);
    q.msaaSamples = wholeOr(d, "msaaSamples", defaults.msaaSamples);
    q.anisotropy = wholeOr(d, "anisotropy", defaults.anisotropy);
    q.renderScale = numberOr(d, "renderScale", defaults.renderScale);
    q.lodBias = numberOr(d, "lodBias", defaults.lodBias);
    q.textureQuality = wholeOr(d, "textureQuality", defaults.textureQuality);
    q.upscaler = wholeOr(d, "upscaler", defaults.upscaler);
    return q;
}

// Counts up from 1 and is atomic, so ids do not repeat within a run.
uint64_t ProjectSettingsViewModel::newItemId()
{
    static std::atomic<uint64_t> last {0};
    return ++last;
}

std::vector<RenderProfileItem> ProjectSettingsViewModel::defaultRenderProfiles()
{
    // Each call makes new ids, so the render profiles and the quality presets can both start from
    // this list without sharing any. The numbers fill QualitySettings by position, so their order
    // matters.
    return {profileItem("Low", {0, 512, 1, 2, 0.85, 1.0, 0, 0}),
        profileItem("Medium", {1, 1024, 1, 4, 0.9, 0.5, 1, 0}),
        profileItem("High", {2, 2048, 1, 8, 1.0, 0.0, 2, 0}),
        profileItem("Ultra", {3, 4096, 1, 16, 1.0, -0.5, 3, 0})};
}

std::vector<InputBindingItem> ProjectSettingsViewModel::defaultInputBindings()
{
    std::vector<InputBindingItem> bindings;
    for (auto [action, key] : {std::pair {"MoveForward", "W"}, {"MoveBackward", "S"}, {"MoveLeft", "A"},
             {"MoveRight", "D"}, {"MoveUp", "E"}, {"MoveDown", "Q"}, {"Jump", "Space"}})
        bindings.push_back({newItemId(), action, key, "", 1.0, false});
    return bindings;
}

ProjectSettingsViewModel::ProjectSettingsViewModel(EditorState& editor)
    : m_editor(editor), m_readback(editor.bridge(), editor.scheduler()),
      m_self(std::make_shared<ProjectSettingsViewModel*>(this))
{
    m_flushHook = editor.addPendingEditFlush([this] { flushPendingApply(); });
    refresh();
}

// Sends a waiting edit while the values still exist, then removes the hook, whose lambda holds a
// plain this. Delayed applies and readbacks hold m_self weakly and find it gone.
ProjectSettingsViewModel::~ProjectSettingsViewModel()
{
    flushPendingApply();
    m_editor.removePendingEditFlush(m_flushHook);
}

// Replaces an empty target or "macOS" with kPlatformBuildTarget and returns any other value as it
// is. buildTarget itself does not change, so settingsDictionary still sends the stored value.
std::string ProjectSettingsViewModel::shownBuildTarget(const std::string& stored)
{
    return stored.empty() || stored == "macOS" ? std::string(kPlatformBuildTarget) : stored;
}

void ProjectSettingsViewModel::refresh()
{
    std::weak_ptr<ProjectSettingsViewModel*> self = m_self;
    m_readback.read("", "projectSettings", [self](const nlohmann::json& answer) {
        if (const auto model = self.lock())
            (*model)->applyAnswer(answer);
    });
}

void ProjectSettingsViewModel::applyAnswer(const nlohmann::json& answer)
{
    // While this is set, apply and applySoon return at once, so a change handler that runs during
    // the sets below cannot send the answer straight back. Left set, it would block every later
    // edit.
    m_loading = true;
    const auto found = answer.find("info");
    // An answer without an info object is treated as an empty one: the current values stay, and
    // only empty lists and an unmatched default profile are filled in.
    const nlohmann::json info = found != answer.end() && found->is_object() ? *found : nlohmann::json::object();
    for (auto [key, property] : {std::pair {"defaultRenderProfile", &defaultRenderProfile}, {"buildTarget", &buildTarget},
             {"productName", &productName}, {"bundleIdentifier", &bundleIdentifier}, {"startupScene", &startupScene}})
        if (const auto it = info.find(key); it != info.end() && it->is_string())
            property->set(it->get<std::string>());

    if (const auto it = info.find("assetPaths"); it != info.end() && it->is_array()
        && std::all_of(it->begin(), it->end(), [](const nlohmann::json& e) { return e.is_string(); }))
        assetPaths.set(it->get<std::vector<std::string>>());
    if (assetPaths().empty())
        assetPaths.set({"Assets"});

    if (const nlohmann::json* list = objectList(info, "renderProfiles"))
        renderProfiles.set(itemsFrom(*list, "Profile"));
    if (renderProfiles().empty())
        renderProfiles.set(defaultRenderProfiles());
    if (const nlohmann::json* list = objectList(info, "qualityPresets"))
        qualityPresets.set(itemsFrom(*list, "Preset"));
    if (qualityPresets().empty())
        qualityPresets.set(defaultRenderProfiles());

    if (const nlohmann::json* list = objectList(info, "inputBindings")) {
        std::vector<InputBindingItem> bindings;
        for (const nlohmann::json& entry : *list) {
            const auto invert = entry.find("invert");
            // invert accepts only a real boolean: a stored 1 reads as false.
            bindings.push_back({newItemId(), stringOr(entry, "action", ""), stringOr(entry, "key", ""),
                stringOr(entry, "mouseButton", ""), numberOr(entry, "scale", 1.0),
                invert != entry.end() && invert->is_boolean() && invert->get<bool>()});
        }
        inputBindings.set(std::move(bindings));
    }
    if (inputBindings().empty())
        inputBindings.set(defaultInputBindings());
    // Runs after the profiles are in place, since the default is checked against their names.
    normalizeDefaultProfile();
    m_loading = false;
}

// Ensures that defaultRenderProfile names an existing profile. With "Cinematic" stored and only
// the four default profiles present, it becomes "Low", the first one.
void ProjectSettingsViewModel::normalizeDefaultProfile()
{
    if (renderProfiles().empty())
        renderProfiles.set(defaultRenderProfiles());
    const std::vector<RenderProfileItem>& profiles = renderProfiles();
    if (std::any_of(profiles.begin(), profiles.end(), [&](const RenderProfileItem& p) { return p.name == defaultRenderProfile(); }))
        return;
    defaultRenderProfile.set(profiles.front().name);
}

nlohmann::json ProjectSettingsViewModel::settingsDictionary() const
{
    nlohmann::json bindings = nlohmann::json::array();
    for (const InputBindingItem& b : inputBindings())
        bindings.push_back({{"action", b.action}, {"key", b.key}, {"mouseButton", b.mouseButton}, {"scale", b.scale},
            {"invert", b.invert}});
    return {{"defaultRenderProfile", defaultRenderProfile()}, {"buildTarget", buildTarget()},
        {"productName", productName()}, {"bundleIdentifier", bundleIdentifier()}, {"startupScene", startupScene()},
        {"assetPaths", assetPaths()}, {"renderProfiles", itemsDictionary(renderProfiles())},
        {"qualityPresets", itemsDictionary(qualityPresets())}, {"inputBindings", bindings}};
}

void ProjectSettingsViewModel::apply()
{
    if (m_loading)
        return;
    // This send includes any waiting edit, so the mark is cleared; the edit's timer then finds
    // another value and does nothing.
    m_pendingApply = 0;
    normalizeDefaultProfile();
    m_editor.bridge().setProjectSettings(settingsDictionary());
}

void ProjectSettingsViewModel::applySoon()
{
    if (m_loading)
        return;
    // Each call outdates the one before: after generations 5 and 6, timer 5 finds 6 waiting and
    // does nothing, and timer 6 sends once. 0 stands for no waiting edit.
    const uint64_t generation = ++m_applyGeneration;
    m_pendingApply = generation;
    std::weak_ptr<ProjectSettingsViewModel*> self = m_self;
    m_editor.scheduler().postMainAfter(kTextApplyDelay, [self, generation] {
        const auto model = self.lock();
        if (model && (*model)->m_pendingApply == generation)
            (*model)->apply();
    });
}

void ProjectSettingsViewModel::flushPendingApply()
{
    if (m_pendingApply)
        apply();
}

void ProjectSettingsViewModel::addAssetPath()
{
    OpenPanelRequest request;
    request.canChooseFiles = false;
    request.canChooseDirectories = true;
    request.prompt = "Add Path";
    const std::optional<std::string> chosen = m_editor.dialogs().runOpenPanel(request);
    if (!chosen)
        return;
    // Compared in the stored form, so picking a listed folder again adds and sends nothing.
    const std::string relative = makeRelativePath(*chosen);
    std::vector<std::string> paths = assetPaths();
    if (std::find(paths.begin(), paths.end(), relative) != paths.end())
        return;
    paths.push_back(relative);
    assetPaths.set(std::move(paths));
    apply();
}

void ProjectSettingsViewModel::removeAssetPaths(const std::set<size_t>& positions)
{
    // positions refer to the list before the removal, so the survivors are copied; erasing one by
    // one would shift the rest. Positions 0 and 2 of A, B, C leave B, and removing all of them
    // leaves "Assets".
    std::vector<std::string> kept;
    const std::vector<std::string>& paths = assetPaths();
    for (size_t i = 0; i < paths.size(); ++i)
        if (!positions.count(i))
            kept.push_back(paths[i]);
    if (kept.empty())
        kept.push_back("Assets");
    assetPaths.set(std::move(kept));
    apply();
}

void ProjectSettingsViewModel::addRenderProfile()
{
    std::vector<RenderProfileItem> profiles = renderProfiles();
    profiles.push_back(profileItem("Custom", QualitySettings()));
    renderProfiles.set(std::move(profiles));
    normalizeDefaultProfile();
    apply();
}

void ProjectSettingsViewModel::removeRenderProfile(ptrdiff_t index)
{
    if (index < 0 || index >= ptrdiff_t(renderProfiles().size()))
        return;
    const std::string removed = renderProfiles()[size_t(index)].name;
    removeAt(renderProfiles, index);
    // With the last profile gone, "High" is set first; normalizeDefaultProfile then refills the
    // list with the defaults and finds "High" among them, so the choice does not move to "Low".
    if (removed == defaultRenderProfile())
        defaultRenderProfile.set(renderProfiles().empty() ? std::string("High") : renderProfiles().front().name);
    normalizeDefaultProfile();
    apply();
}

void ProjectSettingsViewModel::addQualityPreset()
{
    std::vector<QualityPresetItem> presets = qualityPresets();
    presets.push_back(profileItem("Custom", QualitySettings()));
    qualityPresets.set(std::move(presets));
    apply();
}

// No default refers to a preset, so the list may become empty here; applyAnswer puts the default
// presets in when it finds it so.
void ProjectSettingsViewModel::removeQualityPreset(ptrdiff_t index)
{
    if (removeAt(qualityPresets, index))
        apply();
}

void ProjectSettingsViewModel::addInputBinding()
{
    std::vector<InputBindingItem> bindings = inputBindings();
    bindings.push_back({newItemId(), "Action", "", "", 1.0, false});
    inputBindings.set(std::move(bindings));
    apply();
}

void ProjectSettingsViewModel::removeInputBinding(ptrdiff_t index)
{
    if (removeAt(inputBindings, index))
        apply();
}

void ProjectSettingsViewModel::applySceneQuality(const QualitySettings& quality, bool overrideProject)
{
    // overrideProject goes beside the quality keys in the same object. The values come from the
    // caller, so the project's settings and a waiting apply stay as they are.
    nlohmann::json q = quality.toDictionary();
    q["overrideProject"] = overrideProject;
    m_editor.bridge().setSceneSettings({{"quality", q}});
    m_editor.addLog(ConsoleLog::LogType::Info, "Applied quality to active scene");
}

void ProjectSettingsViewModel::useCurrentSceneAsStartup()
{
    if (!m_editor.sceneURL() || !m_editor.projectRootURL())
        return;
    const std::string root = standardized(*m_editor.projectRootURL());
    const std::string scene = standardized(*m_editor.sceneURL());
    // The separator after the root must match too, so for "/p/game" a scene in "/p/game2" is
    // refused. "/p/game/Scenes/a.scene" matches in its first eight characters, and substr(8) gives
    // "Scenes/a.scene".
    if (scene.size() <= root.size() + 1 || scene.compare(0, root.size() + 1, root + "/") != 0)
        return;
    startupScene.set(scene.substr(root.size() + 1));
    apply();
}

// Without a project the folder is returned as given, and outside the root as its whole
// standardised path. Under the root "/p/game", "/p/game/Art" becomes "Art".
std::string ProjectSettingsViewModel::makeRelativePath(const fs::path& folder) const
{
    const std::string path = standardized(folder);
    if (!m_editor.projectRootURL())
        return folder.string();
    const std::string root = standardized(*m_editor.projectRootURL());
    if (path != root && path.compare(0, root.size() + 1, root + "/") != 0)
        return path;
    std::string rest = path.substr(root.size());
    while (!rest.empty() && rest.front() == '/')
        rest.erase(rest.begin());
    while (!rest.empty() && rest.back() == '/')
        rest.pop_back();
    return rest.empty() ? fs::path(root).filename().string() : rest;
}

} // namespace Solvarin
