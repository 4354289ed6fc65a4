/*
 * Reads one group of the scene settings into a JSON object, offers its members as rows of text,
 * and writes single edits back through the bridge. The cached group is what every edit is checked
 * against, so save refuses all keys until refresh has been answered. An accepted write calls
 * refresh again, which replaces the whole cache and then runs onChange.
 */
#include "UI/Inspector/Sections/LightingCaptureModel.h"

#include "UI/State/EditorServices.h"

#include <cmath>

namespace Solvarin {

namespace {

bool finiteNumber(const nlohmann::json& v)
{
    // Booleans count as numbers here, so a vector may mix the two; sameType separates them for
    // single values.
    return v.is_boolean() || (v.is_number() && std::isfinite(v.get<double>()));
}

bool numberList(const nlohmann::json& v)
{
    if (!v.is_array())
        return false;
    for (const nlohmann::json& e : v)
        if (!e.is_number() && !e.is_boolean())
            return false;
    return true;
}

} // namespace

const std::set<std::string>& LightingCaptureModel::generatedKeys()
{
    static const std::set<std::string> keys = {"bakeManifestPath", "lastBakeHash", "probeDataPath", "reflectionProbeDataPath"};
    return keys;
}

LightingCaptureModel::LightingCaptureModel(
    EditorBridge& bridge, EditorScheduler& scheduler, std::string section, std::set<std::string> generated)
    : m_bridge(bridge), m_section(std::move(section)), m_generated(std::move(generated)),
      m_readback(bridge, scheduler), m_self(std::make_shared<LightingCaptureModel*>(this))
{
}

LightingCaptureModel::~LightingCaptureModel() = default;

void LightingCaptureModel::refresh()
{
    m_readback.read("", "sceneSettings", [this](const nlohmann::json& answer) {
        // Emptied first, so an answer without this group leaves no rows behind from the previous
        // scene.
        m_values = nlohmann::json::object();
        const auto info = answer.find("info");
        if (info != answer.end() && info->is_object())
            if (const auto group = info->find(m_section); group != info->end() && group->is_object())
                m_values = *group;
        if (onChange)
            onChange();
    });
}

std::string LightingCaptureModel::description() const
{
    if (m_section == "staticLighting")
        return "Cycles bake, lightmaps and local reflection captures share these scene settings in Game and Spatial. "
               "No bake starts automatically.";
    return "Scene authoring properties shared by Game and Spatial.";
}

std::vector<std::pair<std::string, std::string>> LightingCaptureModel::rows() const
{
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& [key, value] : m_values.items()) {
        if (m_generated.count(key))
            continue;
        try {
            out.emplace_back(key, value.dump());
        } catch (const nlohmann::json::exception&) {
            // A value the writer cannot write (text that is not UTF-8) gets no row.
        }
    }
    return out;
}

bool LightingCaptureModel::sameType(const nlohmann::json& stored, const nlohmann::json& candidate)
{
    if (stored.is_boolean() || stored.is_number()) {
        // A boolean and a number never replace each other, although finiteNumber takes both.
        if (stored.is_boolean() != candidate.is_boolean() || !finiteNumber(candidate))
            return false;
        if (stored.is_boolean() || stored.is_number_float() || !candidate.is_number_float())
            return true;
        // An integer setting takes a float only if it is whole: 3.0 passes, 3.5 is refused.
        const double v = candidate.get<double>();
        return std::round(v) == v;
    }
    if (stored.is_string())
        return candidate.is_string();
    // Length must match exactly, so a stored [0, 1, 0] refuses two numbers, and an empty stored
    // list takes only another empty one.
    if (numberList(stored)) {
        if (!candidate.is_array() || candidate.size() != stored.size())
            return false;
        for (const nlohmann::json& e : candidate)
            if (!finiteNumber(e))
                return false;
        return true;
    }
    return false;
}

void LightingCaptureModel::save(const std::string& key, const std::string& text, NativePropertyFieldModel::Done done)
{
    const auto stored = m_values.find(key);
    const nlohmann::json parsed = NativePropertyFieldModel::parse(text);
    if (stored == m_values.end() || parsed.is_discarded() || !sameType(*stored, parsed)) {
        done("Keep the property\u2019s value type and vector shape.");
        return;
    }
    // The reply may come after the model is gone, so the callback holds a weak handle. It still
    // calls done in that case, and locks only afterwards, so a model destroyed by done is not
    // refreshed.
    std::weak_ptr<LightingCaptureModel*> self = m_self;
    m_bridge.applySceneProperty(m_section, key, text, [self, done = std::move(done)](nlohmann::json result) {
        const std::optional<std::string> refusal = NativePropertyFieldModel::refusalOf(result);
        done(refusal);
        if (!refusal)
            if (const auto model = self.lock())
                (*model)->refresh();
    });
}

} // namespace Solvarin
