#include "Modules/Services/Views/CinematicPresentation.h"

namespace Solvarin {

CinematicPresentation& CinematicPresentation::getInstance()
{
    // Constant-initialised through the constexpr constructor where the standard library allows it (the
    // first call then only registers the destructor). Not constinit: clang 14 cannot evaluate libstdc++ 12's
    // std::string constructor, and there the first call constructs it.
    static CinematicPresentation instance;
    return instance;
}

void CinematicPresentation::reset()
{
    active = false;
    exclusive = true;
    fade = 0;
    flash = 0;
    letterbox = 0;
    captionShown = false;
    caption.clear();
    ++revision;
}

void CinematicPresentation::holdLoadingScreen()
{
    reset();
    active = true;
    fade = 1;
}

void CinematicPresentation::begin(float fadeAmount, bool exclusiveScreen)
{
    active = true;
    exclusive = exclusiveScreen;
    // -0.0 is stored as 0.
    fadeAmount += 0.0f;
    fade = exclusiveScreen ? fadeAmount : 0;
    flash = 0;
    letterbox = 0;
    captionShown = false;
    caption.clear();
    ++revision;
    // An overlay cinematic fades in as a second change, so readers see it start clear.
    if (!exclusiveScreen && fadeAmount != 0) {
        fade = fadeAmount;
        ++revision;
    }
}

bool CinematicPresentation::setCaption(std::string_view text)
{
    if (captionShown && caption == text)
        return false;
    caption.assign(text);
    captionShown = !text.empty();
    ++revision;
    return true;
}

void CinematicPresentation::setFrames(float fadeAmount, float flashAmount, float letterboxAmount)
{
    if (fadeAmount != fade) {
        fade = fadeAmount + 0.0f;
        ++revision;
    }
    if (flashAmount != flash || flashRed != kFlashRed || flashGreen != kFlashGreen
        || flashBlue != kFlashBlue) {
        flash = flashAmount + 0.0f;
        flashRed = kFlashRed;
        flashGreen = kFlashGreen;
        flashBlue = kFlashBlue;
        ++revision;
    }
    if (letterboxAmount != letterbox) {
        letterbox = letterboxAmount + 0.0f;
        ++revision;
    }
}

} // namespace Solvarin
