/*
 * Forwards the animation preview's target and playback state, and the audio clip preview, to
 * SolvarinEngineBridge::shared() without keeping a copy here.
 */
#include "UI/State/SharedEditorBridge.h"

#include "Bridge/SolvarinEngineBridge.h"

#include <nlohmann/json.hpp>

namespace Solvarin {

void SharedEditorBridge::setAnimationPreviewTargetUUID(const std::string& uuid)
{
    SolvarinEngineBridge::shared().setAnimationPreviewTargetUUID(uuid);
}
void SharedEditorBridge::setAnimationPreviewPlaybackState(const nlohmann::json& state)
{
    SolvarinEngineBridge::shared().setAnimationPreviewPlaybackState(state);
}
// volume and pitch pass through unclamped, so a caller must not count on a limit here.
bool SharedEditorBridge::playPreviewAudioClip(const std::string& path, float volume, float pitch)
{
    return SolvarinEngineBridge::shared().playPreviewAudioClip(path, volume, pitch);
}
float SharedEditorBridge::getPreviewAudioClipDuration(const std::string& path)
{
    return SolvarinEngineBridge::shared().getPreviewAudioClipDuration(path);
}

} // namespace Solvarin
