#pragma once

#include "UI/Runtime/RuntimeUIState.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace Solvarin {

/// The project HUD: the project's HUD service called once a frame over the project-UI elements, and the
/// interaction prompt placed beside its world point.
struct ProjectHUDScreen : virtual RuntimeUIState {
    /// The binding of the project HUD service and its copies of the quest and hint state.
    struct ProjectHUDBinding {
        bool bound = false;
        Scene* scene = nullptr;
        uint64_t owner = 0;
        const void* service = nullptr;
        uint64_t questRevision = UINT64_MAX;
        QuestHUDView quest;
        uint64_t hintRevision = UINT64_MAX;
        std::string hintFirst, hintSecond;
    };
    ProjectHUDBinding hud;
    /// Calls the HUD service once with this frame's record (binding it first after a scene change).
    void callProjectHUD(bool visible, bool mapPage);
    /// The project HUD follows gameplay visibility.
    void updateProjectHUD(bool visible, bool force) override;
    void forgetProjectHUD() override;
    /// Places the prompt beside the world point, clamped into the view; a point at or behind the camera
    /// (clip w at most 0) leaves it where it was.
    void positionPrompt(const float world[3], bool showText) override;
    /// The prompt's "left" and "top" in pixels for a clip-space point; empty when w is at most 0.
    static std::optional<std::pair<int, int>> promptPlacement(
        const float clip[4], uint32_t width, uint32_t height, float scale, bool showText);
};

} // namespace Solvarin
