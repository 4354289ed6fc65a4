#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace Solvarin {

/// The cinematic overlay's whole state: a black fade, a coloured flash, letterbox bars and a
/// caption. Game modules write it through "Solvarin.Cinematic" and "Solvarin.CinematicFrames";
/// the runtime UI draws it. One process-wide record, scene execution thread only, no lock:
/// readers notice a change by comparing `revision` with the value they last drew.
class CinematicPresentation {
public:
    /// The flash colour at load and the one every flash change sets.
    static constexpr uint8_t kFlashRed = 255, kFlashGreen = 245, kFlashBlue = 226;

    /// The one instance; constant-initialised where the compiler can, destroyed at process exit.
    static CinematicPresentation& getInstance();

    bool active = false;
    /// Holds the screen while active; set in the reset state too.
    bool exclusive = true;
    float fade = 0;
    float flash = 0;
    uint8_t flashRed = kFlashRed;
    uint8_t flashGreen = kFlashGreen;
    uint8_t flashBlue = kFlashBlue;
    float letterbox = 0;
    bool captionShown = false;
    std::string caption;
    uint64_t revision = 0;

    /// Inactive, exclusive, no amounts and no caption; the flash colour stays. Always a change.
    void reset();
    /// A black exclusive screen, shown while a scene loads.
    void holdLoadingScreen();
    /// Starts a cinematic with `fade` (0 to 1, checked by the caller) and clears the rest.
    void begin(float fadeAmount, bool exclusiveScreen);
    /// Shows `text` (hides the caption when empty); false when it is the caption already shown.
    bool setCaption(std::string_view text);
    /// Sets the three amounts, each change a revision of its own; a flash change also restores the
    /// flash colour. Values are checked by the caller.
    void setFrames(float fadeAmount, float flashAmount, float letterboxAmount);

    constexpr CinematicPresentation() = default;
    CinematicPresentation(const CinematicPresentation&) = delete;
    CinematicPresentation& operator=(const CinematicPresentation&) = delete;
};

} // namespace Solvarin
