#pragma once

#include "UI/Inspector/InspectorReadback.h"
#include "UI/Inspector/NativePropertyFieldModel.h"

#include <nlohmann/json.hpp>

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace Solvarin {

class EditorBridge;
class EditorScheduler;

/// The editor of one group of the active scene's settings as JSON-valued fields: reads the "sceneSettings"
/// section, leaves out the generated keys, and sends an edit through `applySceneProperty` only when it
/// keeps the stored value's kind and vector shape. Reads when shown and after each accepted write. Main
/// thread; the bridge and scheduler outlive it.
class LightingCaptureModel {
public:
    /// The keys the bake writes, which the runtime refuses to take from the editor.
    static const std::set<std::string>& generatedKeys();

    LightingCaptureModel(EditorBridge& bridge, EditorScheduler& scheduler, std::string section,
        std::set<std::string> generated = generatedKeys());
    ~LightingCaptureModel();
    LightingCaptureModel(const LightingCaptureModel&) = delete;
    LightingCaptureModel& operator=(const LightingCaptureModel&) = delete;

    const std::string& section() const { return m_section; }
    void refresh();
    /// The line above the fields.
    std::string description() const;
    /// Key and stored JSON text of every shown setting, in code-point order of the keys.
    std::vector<std::pair<std::string, std::string>> rows() const;
    /// Checks the text against the stored value, then writes it; an accepted write reads again.
    void save(const std::string& key, const std::string& text, NativePropertyFieldModel::Done done);

    /// Whether `candidate` may replace `stored`: same family, finite, integral for an integer setting, a
    /// vector of the same length.
    static bool sameType(const nlohmann::json& stored, const nlohmann::json& candidate);

    /// Runs after every answer.
    std::function<void()> onChange;

private:
    EditorBridge& m_bridge;
    std::string m_section;
    std::set<std::string> m_generated;
    InspectorReadback m_readback;
    nlohmann::json m_values = nlohmann::json::object();
    std::shared_ptr<LightingCaptureModel*> m_self;
};

} // namespace Solvarin
