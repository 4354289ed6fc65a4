/*
 * Keeps a JSON copy of one entity's volume effect state for an inspector and sends the user's
 * edits to the engine bridge. A full read replaces the copy, while a repeating timer refreshes
 * just the live keys, so playback values move without disturbing the rest. Edits change the copy
 * first and then go out as one-key patches; playback commands go out as named actions. The typed
 * getters read the copy and fall back when a value is absent or of another kind. Picked files
 * either become the asset or open an import selection.
 */
#include "UI/Inspector/Sections/VolumeEffectInspectorModel.h"

#include "UI/State/EditorState.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace Solvarin {

namespace {

using nlohmann::json;

// The pointer refers into d, so it is valid while d lives and the member is not erased. Null means
// d is no object or lacks the key; a key holding JSON null still gives a pointer.
const json* volumeInspectorMember(const json& d, const std::string& key)
{
    if (!d.is_object())
        return nullptr;
    const auto it = d.find(key);
    return it == d.end() ? nullptr : &*it;
}

/// The answer's "info" when it is an object; an empty one otherwise.
json volumeInspectorInfo(const json& answer)
{
    const json* info = volumeInspectorMember(answer, "info");
    return info && info->is_object() ? *info : json::object();
}

// The format must take its arguments in the fixed order double, double, long long; it may leave
// trailing ones unused, as the cache line does. Text beyond 159 characters is cut off.
std::string volumeInspectorFormat(const char* format, double a, double b = 0.0, long long c = 0)
{
    char text[160];
    std::snprintf(text, sizeof(text), format, a, b, c);
    return text;
}

} // namespace

VolumeEffectInspectorModel::VolumeEffectInspectorModel(EditorState& editor, std::string entityUUID)
    : m_editor(editor)
    , m_uuid(std::move(entityUUID))
    , m_readback(editor.bridge(), editor.scheduler())
{
}

// The timer's callback captures this, so the timer has to stop before the object goes away.
VolumeEffectInspectorModel::~VolumeEffectInspectorModel()
{
    hidden();
}

void VolumeEffectInspectorModel::changed(bool full)
{
    if (onChanged)
        onChanged(full);
}

void VolumeEffectInspectorModel::setEntityUUID(const std::string& uuid)
{
    if (uuid == m_uuid)
        return;
    m_uuid = uuid;
    load();
}

void VolumeEffectInspectorModel::shown()
{
    load();
    // A zero id means no timer is running, so a repeated call reads again but does not start a
    // second timer.
    if (!m_timer)
        m_timer = m_editor.scheduler().startTimer(kTickSeconds, [this] { tick(); });
}

void VolumeEffectInspectorModel::hidden()
{
    if (m_timer)
        m_editor.scheduler().stopTimer(m_timer);
    m_timer = 0;
    m_readback.cancel();
}

void VolumeEffectInspectorModel::load()
{
    m_readback.read(m_uuid, "volume", [this](const json& answer) { applyFull(answer); });
}

void VolumeEffectInspectorModel::tick()
{
    m_readback.read(m_uuid, "volume", [this](const json& answer) { applyLive(answer); });
}

void VolumeEffectInspectorModel::applyFull(const json& answer)
{
    state = volumeInspectorInfo(answer);
    changed(true);
}

// A live key missing from the answer is erased rather than kept, so its getter returns the
// fallback instead of a stale value. An answer without an "info" object therefore clears all live
// keys; other keys stay untouched.
void VolumeEffectInspectorModel::applyLive(const json& answer)
{
    const json info = volumeInspectorInfo(answer);
    for (const char* key : kLiveKeys) {
        if (const json* value = volumeInspectorMember(info, key))
            state[key] = *value;
        else
            state.erase(key);
    }
    changed(false);
}

void VolumeEffectInspectorModel::set(const std::string& key, const json& value)
{
    state[key] = value;
    m_editor.bridge().setVolumeEffect(m_uuid, json {{key, value}});
}

void VolumeEffectInspectorModel::commitNumber(const std::string& key, const std::string& text)
{
    size_t begin = 0, end = text.size();
    // The cast matters because isspace is undefined for negative char values, which non-ASCII
    // bytes can be.
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin])))
        ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1])))
        --end;
    const std::string trimmed = text.substr(begin, end - begin);
    char* stop = nullptr;
    errno = 0;
    const double number = trimmed.empty() ? 0.0 : std::strtod(trimmed.c_str(), &stop);
    // Empty text, leftover characters and non-finite results all send null for the key: "4x" stops
    // the parse before the end, and "1e999" overflows to infinity.
    if (trimmed.empty() || stop != trimmed.c_str() + trimmed.size() || !std::isfinite(number)) {
        set(key, nullptr);
        return;
    }
    // A whole number goes out as one, as the field shows it.
    if (std::trunc(number) == number && std::fabs(number) < 9.0e15)
        set(key, int64_t(number));
    else
        set(key, number);
}

void VolumeEffectInspectorModel::setColor(const std::string& key, float r, float g, float b)
{
    set(key, json::array({double(r), double(g), double(b)}));
}

void VolumeEffectInspectorModel::restart()
{
    m_editor.bridge().controlVolumeEffect(m_uuid, "play", 0.0f);
}

void VolumeEffectInspectorModel::togglePause()
{
    // The getter turns a boolean into 1 or 0, so this works whether "playing" arrives as a boolean
    // or a number.
    m_editor.bridge().controlVolumeEffect(m_uuid, number("playing") > 0.0 ? "pause" : "resume", 0.0f);
}

void VolumeEffectInspectorModel::stop()
{
    m_editor.bridge().controlVolumeEffect(m_uuid, "stop", 0.0f);
}

void VolumeEffectInspectorModel::seek(double seconds)
{
    state["time"] = seconds;
    m_editor.bridge().controlVolumeEffect(m_uuid, "seek", static_cast<float>(seconds));
}

void VolumeEffectInspectorModel::reloadAsset()
{
    m_editor.bridge().controlVolumeEffect(m_uuid, "reload", 0.0f);
    // The read is requested after the reload command and replaces the whole copy, not just the
    // live keys.
    load();
}

void VolumeEffectInspectorModel::remove()
{
    m_editor.bridge().removeVolumeEffect(m_uuid);
    m_editor.refreshEntityList();
}

bool VolumeEffectInspectorModel::insideFolder(
    const std::filesystem::path& file, const std::optional<std::filesystem::path>& root)
{
    if (!root || root->empty())
        return false;
    std::string base = root->lexically_normal().string();
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    const std::string path = file.lexically_normal().string();
    // The separator check keeps sibling folders out: with base "/p/Assets", "/p/Assets/a.svol"
    // passes but "/p/Assets2/a.svol" fails. The folder itself fails on length. The comparison is
    // purely textual, so symbolic links are not resolved.
    return path.size() > base.size() + 1 && path.compare(0, base.size(), base) == 0 && path[base.size()] == '/';
}

void VolumeEffectInspectorModel::present(const std::string& url)
{
    importSelection = VolumeImportSelection::make(url);
    if (onImportSelectionChanged)
        onImportSelectionChanged();
}

void VolumeEffectInspectorModel::chooseAsset()
{
    OpenPanelRequest request;
    request.message = "Choose a volume asset";
    request.allowedFileTypes = {"svol"};
    const std::optional<std::string> chosen = m_editor.dialogs().runOpenPanel(request);
    if (!chosen || chosen->empty())
        return;
    const auto& assets = m_editor.projectAssetsURL();
    // The asset root serves only when no project assets folder is set. With neither, the file
    // counts as outside and goes to import.
    const auto& root = assets ? assets : m_editor.assetRootURL();
    if (insideFolder(*chosen, root))
        set("asset", *chosen);
    else
        present(*chosen);
}

void VolumeEffectInspectorModel::chooseSource()
{
    OpenPanelRequest request;
    request.message = "Choose an OpenVDB file or a folder of frames";
    request.canChooseDirectories = true;
    request.allowedFileTypes = {"vdb"};
    const std::optional<std::string> chosen = m_editor.dialogs().runOpenPanel(request);
    if (chosen && !chosen->empty())
        present(*chosen);
}

void VolumeEffectInspectorModel::clearImportSelection()
{
    importSelection.reset();
    if (onImportSelectionChanged)
        onImportSelectionChanged();
}

std::string VolumeEffectInspectorModel::text(const std::string& key) const
{
    const json* v = volumeInspectorMember(state, key);
    return v && v->is_string() ? v->get<std::string>() : std::string();
}

bool VolumeEffectInspectorModel::flag(const std::string& key, bool fallback) const
{
    const json* v = volumeInspectorMember(state, key);
    if (v && v->is_boolean())
        return v->get<bool>();
    if (v && v->is_number())
        return v->get<double>() != 0.0;
    return fallback;
}

double VolumeEffectInspectorModel::number(const std::string& key) const
{
    const json* v = volumeInspectorMember(state, key);
    if (v && v->is_boolean())
        return v->get<bool>() ? 1.0 : 0.0;
    return v && v->is_number() ? v->get<double>() : 0.0;
}

std::array<float, 3> VolumeEffectInspectorModel::color(const std::string& key) const
{
    const json* v = volumeInspectorMember(state, key);
    // The colour is all or nothing: fewer than three elements, or a non-number among the first
    // three, gives white. Further elements are ignored.
    if (!v || !v->is_array() || v->size() < 3)
        return {1.0f, 1.0f, 1.0f};
    std::array<float, 3> rgb {};
    for (size_t i = 0; i < 3; ++i) {
        if (!(*v)[i].is_number())
            return {1.0f, 1.0f, 1.0f};
        rgb[i] = (*v)[i].get<float>();
    }
    return rgb;
}

std::string VolumeEffectInspectorModel::timeLine() const
{
    const double frames = number("frameCount");
    // Casting a NaN or out-of-range double to an integer is undefined, so such frame counts show
    // as 0.
    const long long whole = std::isfinite(frames) && std::fabs(frames) < 9.0e15 ? static_cast<long long>(frames) : 0;
    return volumeInspectorFormat("%.2f / %.2f s \u00b7 %lld frames", number("time"), number("duration"), whole);
}

std::string VolumeEffectInspectorModel::cacheLine() const
{
    // Bytes are divided by 1024 * 1024, so 157286400 shows as 150.0 MiB.
    return volumeInspectorFormat("Decoded frame cache: %.1f MiB", number("residentBytes") / 1048576.0);
}

} // namespace Solvarin
