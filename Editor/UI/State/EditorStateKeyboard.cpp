/*
 * Decides which key events belong to the editor's world view and routes them. A key press that
 * passes the focus test is offered to the editor shortcuts, then to the gizmo keys, and otherwise
 * reaches the bridge as a key and possibly as text. The return value of the press and release
 * handlers tells the caller whether the event was consumed. Modifier changes take their own path,
 * since they have to be turned into presses and releases first.
 */
#include "UI/State/EditorState.h"

namespace Solvarin {

namespace {

constexpr uint16_t kKeyF = 3, kKeyW = 13, kKeyDelete = 51, kKeyForwardDelete = 117, kKeyEscape = 53, kKeyF2 = 120;
constexpr uint16_t kLeftCommand = 55, kRightCommand = 54;

bool has(const EditorKeyEvent& event, uint32_t flag) { return (event.modifierFlags & flag) != 0; }

} // namespace

// Needs an open project with the world document in front. A missing window or first responder
// counts as free to capture; panels, the animation sequence window and text fields keep their
// keys.
bool EditorState::shouldCaptureKeyboardEvent(const EditorKeyFocus& focus) const
{
    if (!hasProject() || showProjectHub() || activeDocument() != EditorDocument::World)
        return false;
    if (!focus.hasWindow)
        return true;
    if (focus.windowIsPanel || focus.windowTitle == "Animation Sequence")
        return false;
    if (!focus.hasFirstResponder)
        return true;
    return !focus.firstResponderIsText;
}

bool EditorState::handleKeyDownEvent(const EditorKeyEvent& event, const EditorKeyFocus& focus)
{
    // Runs before the focus test, so keys meant for other windows count as interaction too.
    noteUserInteraction();
    if (!shouldCaptureKeyboardEvent(focus) || has(event, EditorKeyEvent::kCommand))
        return false;
    if (handleEditorShortcut(event) || handleGizmoShortcut(event))
        return true;
    m_services.bridge.handleKeyDown(event.keyCode);
    // Text is sent in addition to the key code, and left out while Option is held.
    if (auto text = solvarinCommittedText(event); text && !has(event, EditorKeyEvent::kOption))
        m_services.bridge.handleTextInput(*text);
    return true;
}

bool EditorState::handleKeyUpEvent(const EditorKeyEvent& event, const EditorKeyFocus& focus)
{
    noteUserInteraction();
    if (!shouldCaptureKeyboardEvent(focus) || has(event, EditorKeyEvent::kCommand))
        return false;
    // Shortcuts are not checked here, so the bridge also gets the release of a key whose press was
    // taken as a shortcut.
    m_services.bridge.handleKeyUp(event.keyCode);
    return true;
}

void EditorState::handleFlagsChangedEvent(const EditorKeyEvent& event, const EditorKeyFocus& focus)
{
    noteUserInteraction();
    if (shouldCaptureKeyboardEvent(focus) && event.keyCode != kLeftCommand && event.keyCode != kRightCommand)
        handleModifierEvent(event);
}

// Returning false passes the key on, so during play and for repeats these keys go to the bridge. F
// does the same when there is no selection to focus on.
bool EditorState::handleEditorShortcut(const EditorKeyEvent& event)
{
    if (isPlaying() || event.isARepeat)
        return false;
    switch (event.keyCode) {
    case kKeyF:
        if (viewMode() == ViewMode::Scene && primarySelectionUUID()) {
            m_services.bridge.focusSceneCameraOnEntity(*primarySelectionUUID());
            return true;
        }
        return false;
    case kKeyDelete:
    case kKeyForwardDelete:
        deleteSelected();
        return true;
    case kKeyEscape:
        clearSelection();
        return true;
    case kKeyF2:
        // The filter takes the key before the menu's shortcut would see it.
        return requestRename();
    default:
        return false;
    }
}

bool EditorState::handleGizmoShortcut(const EditorKeyEvent& event)
{
    constexpr uint32_t kBlocking = EditorKeyEvent::kControl | EditorKeyEvent::kOption | EditorKeyEvent::kCommand;
    if (isPlaying() || viewMode() != ViewMode::Scene || (event.pressedMouseButtons & 0x2)
        || (event.modifierFlags & kBlocking))
        return false;
    // Maps key codes 13, 14 and 15 to 0, 1 and 2. The same number is cast to GizmoTool and sent to
    // the bridge, so both must keep that order.
    const int n = int(event.keyCode) - kKeyW;
    if (n < 0 || n > 2)
        return false;
    // A held key is still consumed, which keeps it from the bridge, but the tool is not set again.
    if (event.isARepeat)
        return true;
    gizmoTool.set(static_cast<GizmoTool>(n));
    m_services.bridge.setGizmoMode(n);
    return true;
}

// The event says which modifier key changed but not in which direction. That is read from the
// flags: code 56 with kShift set is a press, and without it a release.
void EditorState::handleModifierEvent(const EditorKeyEvent& event)
{
    uint32_t flag = 0;
    switch (event.keyCode) {
    case 56: case 60: flag = EditorKeyEvent::kShift; break;
    case 58: case 61: flag = EditorKeyEvent::kOption; break;
    case 59: case 62: flag = EditorKeyEvent::kControl; break;
    case 54: case 55: flag = EditorKeyEvent::kCommand; break;
    default: return;
    }
    if (event.modifierFlags & flag)
        m_services.bridge.handleKeyDown(event.keyCode);
    else
        m_services.bridge.handleKeyUp(event.keyCode);
}

} // namespace Solvarin
