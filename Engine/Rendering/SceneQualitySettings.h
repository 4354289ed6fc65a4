#pragma once

#include "Assets/QualitySettingsRecord.h"

namespace Solvarin {

/// Render quality of a project render profile, a quality preset or a scene, as the renderer applies it.
/// The same record the project file reads, so a profile's values reach the renderer without a copy.
using SceneQualitySettings = QualitySettingsRecord;

} // namespace Solvarin
