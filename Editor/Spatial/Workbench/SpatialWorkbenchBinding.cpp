/*
 * Wires observers both ways between the editor's published state and the workbench model. Project,
 * enable and save events flow into the model, while its unsaved and running flags flow back. Each
 * registration leaves a stop function in a list that the destructor runs.
 */
#include "Spatial/Workbench/SpatialWorkbenchBinding.h"

#include "Spatial/Workbench/SpatialWorkbenchModel.h"
#include "UI/State/EditorState.h"
#include "UI/Build/EditorTaskRunner.h"

namespace Solvarin {

namespace {

// The returned function keeps a reference to the property, so the property must still exist when
// it is called.
template <typename T, typename F>
std::function<void()> bindingObserve(Published<T>& property, F&& observer)
{
    const auto id = property.observe(std::forward<F>(observer));
    return [&property, id] { property.stopObserving(id); };
}

} // namespace

SpatialWorkbenchBinding::SpatialWorkbenchBinding(EditorState& editor, SpatialWorkbenchModel& model)
    : m_editor(editor), m_model(model)
{
    // Observers hear the new value before it is stored, so they use the value handed to them.
    m_stops.push_back(bindingObserve(editor.projectRootURL,
        [this](const std::optional<std::filesystem::path>& root) {
            // The editor re-publishes the same folder when it refreshes the project's information.
            if (m_bound && *m_bound == root)
                return;
            // Stored before the call, so the same folder published again during `useProject` is
            // recognised.
            m_bound = root;
            m_model.useProject(root);
        }));
    m_stops.push_back(bindingObserve(editor.spatialEnabled, [this](const bool& enabled) {
        // The stored value is still the old one, so this passes only on a change from off to on.
        if (enabled && !m_editor.spatialEnabled())
            m_model.useProject(m_editor.projectRootURL());
    }));
    m_stops.push_back(bindingObserve(editor.experimentSaveRequest, [this](const uint64_t&) { m_model.save(false); }));
    m_stops.push_back(bindingObserve(model.dirty, [this](const bool& dirty) {
        m_editor.experimentHasUnsavedChanges.setIfChanged(dirty);
    }));
    m_stops.push_back(bindingObserve(model.runner().isRunning, [this](const bool& running) {
        m_editor.experimentRunning.setIfChanged(running);
    }));
    // With no project open, `m_bound` stays empty, so a first published "no folder" still reaches
    // the model.
    if (editor.projectRootURL()) {
        m_bound = editor.projectRootURL();
        model.useProject(editor.projectRootURL());
    }
    editor.experimentHasUnsavedChanges.setIfChanged(model.dirty());
    editor.experimentRunning.setIfChanged(model.runner().isRunning());
}

SpatialWorkbenchBinding::~SpatialWorkbenchBinding()
{
    for (auto& stop : m_stops)
        stop();
}

} // namespace Solvarin
