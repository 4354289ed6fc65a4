#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <functional>
#include <vector>

namespace Solvarin {

class EditorState;
class SpatialWorkbenchModel;

/// Keeps the project's workbench model and the editor in step: the project folder (and spatial tooling
/// turning on) binds the model with `useProject`, the editor's save command for the experiments document
/// saves the task, and the model's unsaved and running state is mirrored into the editor. Main thread;
/// both must outlive it.
class SpatialWorkbenchBinding {
public:
    SpatialWorkbenchBinding(EditorState& editor, SpatialWorkbenchModel& model);
    ~SpatialWorkbenchBinding();
    SpatialWorkbenchBinding(const SpatialWorkbenchBinding&) = delete;
    SpatialWorkbenchBinding& operator=(const SpatialWorkbenchBinding&) = delete;

private:
    EditorState& m_editor;
    SpatialWorkbenchModel& m_model;
    /// The folder last handed to `useProject`.
    std::optional<std::optional<std::filesystem::path>> m_bound;
    std::vector<std::function<void()>> m_stops;
};

} // namespace Solvarin
