#pragma once

#include "UI/Animation/SequenceEvent.h"

#include <functional>
#include <optional>
#include <string>

class QWidget;

namespace Solvarin {

class EditorDialogs;

/// The modal editor of one notify event: a `QDialog` run with `exec()` (the editor's timers keep firing
/// in its loop), seven text fields, "Browse Audio...", "Spatial", Cancel and OK (Return is OK, Escape and
/// the close button cancel). Main thread.
namespace AnimationEventEditorDialog {

/// The edited event after OK (numbers repaired as `EventEditorFields::result` says, a new id, the
/// payload's length from `audioDuration`), none otherwise. `dialogs` runs the audio file chooser.
std::optional<SequenceEvent> runModal(const std::string& title, const SequenceEvent& initial, float duration,
    const std::function<float(const std::string&)>& audioDuration, EditorDialogs& dialogs, QWidget* parent = nullptr);

} // namespace AnimationEventEditorDialog

} // namespace Solvarin
