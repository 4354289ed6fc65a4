#pragma once

#include "Scene/SceneManager.h"

namespace Solvarin {

/// The scene manager's active scene; null while none is loaded.
inline Scene* activeScene()
{
    return SceneManager::getInstance().getActiveScene();
}

} // namespace Solvarin
