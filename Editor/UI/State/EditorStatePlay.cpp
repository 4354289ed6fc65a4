/*
 * Switches the editor between editing and play, and handles view modes, HLOD building and the
 * guards on animation editing. State is held twice, as editor values and inside the bridge, so the
 * methods for play and view mode update both. Play mode remembers the view it was started from and
 * returns to it on exit. Slow HLOD work runs in the background and reports back on the main queue.
 */
#include "UI/State/EditorState.h"

#include "UI/State/EditorStateKeys.h"

#include <algorithm>

namespace Solvarin {

void EditorState::togglePlay()
{
    EditorBridge& bridge = m_services.bridge;
    if (isPlaying()) {
        bridge.exitPlayMode();
        isPlaying.set(false);
        if (isPaused()) {
            isPaused.set(false);
            bridge.setPaused(false);
        }
        viewMode.set(m_viewModeBeforePlay);
        bridge.setViewMode(static_cast<int32_t>(m_viewModeBeforePlay));
        addLog(ConsoleLog::LogType::Info, "Exited Play Mode");
    } else {
        // Editing tools are closed before the view switches, so collider editing and painting
        // don't carry over into play.
        if (colliderEditMode()) {
            colliderEditMode.set(false);
            bridge.setColliderGizmoEnabled(false);
        }
        bridge.cancelRampColliderFit();
        if (terrainPaintEnabled()) {
            terrainPaintEnabled.set(false);
            bridge.endTerrainPaint();
        }
        if (foliagePaintEnabled()) {
            foliagePaintEnabled.set(false);
            bridge.endFoliagePaint();
        }
        // Must be read before the view is set to Game, or leaving play would restore the Game
        // view.
        m_viewModeBeforePlay = viewMode();
        viewMode.set(ViewMode::Game);
        bridge.setViewMode(static_cast<int32_t>(ViewMode::Game));
        bridge.enterPlayMode();
        isPlaying.set(true);
        isPaused.set(false);
        bridge.setPaused(false);
        // applyTimeScale does nothing outside play, so a scale chosen while editing first reaches
        // the bridge here.
        bridge.setTimeScale(timeScale());
        addLog(ConsoleLog::LogType::Info, "Entered Play Mode");
    }
    // Play mode shows the play copy of the scene.
    refreshEntityList();
}

void EditorState::togglePause()
{
    if (!isPlaying())
        return;
    isPaused.set(!isPaused());
    // Reads the value just flipped, so the bridge and the log line both get the new state.
    m_services.bridge.setPaused(isPaused());
    addLog(ConsoleLog::LogType::Info, isPaused() ? "Paused" : "Resumed");
}

void EditorState::applyTimeScale()
{
    if (isPlaying())
        m_services.bridge.setTimeScale(timeScale());
}

void EditorState::setPhysicsDebugDraw(bool enabled)
{
    physicsDebugDraw.set(enabled);
    m_services.settings.setBool(kPhysicsDebugDrawKey, enabled);
    m_services.bridge.setPhysicsDebugDraw(enabled);
}

// Switching to the Game view ends terrain and foliage painting first. The bridge is told the mode
// even if the editor value did not change.
void EditorState::setViewMode(ViewMode mode)
{
    if (viewMode() != mode)
        viewMode.set(mode);
    if (mode == ViewMode::Game) {
        if (terrainPaintEnabled()) {
            terrainPaintEnabled.set(false);
            m_services.bridge.endTerrainPaint();
        }
        if (foliagePaintEnabled()) {
            foliagePaintEnabled.set(false);
            m_services.bridge.endFoliagePaint();
        }
    }
    m_services.bridge.setViewMode(static_cast<int32_t>(mode));
}

void EditorState::buildSelectedHLOD()
{
    std::vector<std::string> uuids(selectedEntityUUIDs().begin(), selectedEntityUUIDs().end());
    // Sorted so that the order the bridge receives depends on the ids, not on how the selection
    // stores them.
    std::sort(uuids.begin(), uuids.end());
    if (uuids.empty() || activeOperation())
        return;
    // Blocks a second build until the main-queue step clears it, which happens whether or not a
    // proxy was made.
    activeOperation.set(std::string("Building HLOD"));
    const std::weak_ptr<bool> alive = m_alive;
    EditorBridge* bridge = &m_services.bridge;
    EditorScheduler* scheduler = &m_services.scheduler;
    scheduler->postBackground(QueuePriority::UserInitiated, [this, alive, bridge, scheduler, uuids] {
        std::string name = bridge->buildHLODFromSelection(uuids);
        scheduler->postMain([this, alive, name] {
            if (alive.expired())
                return;
            activeOperation.set(std::nullopt);
            refreshEntityList();
            // An empty name is how the bridge reports that nothing was built.
            if (name.empty())
                addLog(ConsoleLog::LogType::Warning, "No compatible meshes in selection.");
            else
                addLog(ConsoleLog::LogType::Info, "Created HLOD proxy: " + name);
        });
    });
}

void EditorState::setAnimationTarget(const std::string& uuid)
{
    // Tested first, so choosing the current rig again gives no warning even with unsaved changes.
    if (animationTargetUUID() == uuid)
        return;
    // The target stays as it was, and the animation document is opened so the pending changes can
    // be dealt with.
    if (animationHasUnsavedChanges()) {
        addLog(ConsoleLog::LogType::Warning, "Apply the animation graph before selecting another rig.");
        openDocument(EditorDocument::Animation);
        return;
    }
    animationTargetUUID.set(uuid);
}

void EditorState::setAnimationPage(AnimationEditorPage page)
{
    // The Graph page stays reachable with unsaved changes, as that is where they are applied or
    // reloaded.
    if (animationHasUnsavedChanges() && page != AnimationEditorPage::Graph) {
        addLog(ConsoleLog::LogType::Warning, "Apply or reload the graph before changing animation tools.");
        return;
    }
    animationPage.set(page);
}

} // namespace Solvarin
