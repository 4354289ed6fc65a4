/*
 * Lets modules drive the one process-wide cinematic presentation: its fades, flash, letterbox and
 * caption. Each slot checks the owner and its arguments, then reads or changes the shared
 * `CinematicPresentation` instance. Starting, updating and reading ask for a writable owner, while
 * ending and resetting ask only for a resolved one. The caption doubles as proof of who is showing
 * the cinematic, so the ending slots compare it before they reset. Version 2 of the table is
 * version 1 plus the overlay ending.
 */
#include "Modules/Services/Views/ModuleCinematics.h"

#include "Modules/Services/Views/CinematicPresentation.h"
#include "Modules/Host/ModuleOwner.h"
#include "Modules/Host/ModuleSlot.h"
#include "Modules/SDK/SolvarinModule.h"

#include <cmath>
#include <cstring>
#include <string_view>

namespace Solvarin {
namespace {

using Modules::Host::run;

// Shared by `setCaption` and `captionMatches`, so a caption short enough to be set is also short
// enough to be matched when ending.
constexpr size_t kMaxCaptionBytes = 1048576;

CinematicPresentation& presentation() { return CinematicPresentation::getInstance(); }

// An amount from 0 to 1; -0.0 counts as 0, NaN and infinities fail the comparisons.
bool amount(float value) { return value >= 0.0f && value <= 1.0f; }

using Modules::Host::flag;

int32_t readCinematicState(uint64_t owner, SVCinematicState* state)
{
    return run<int32_t>(
        0,
        [&] {
            const CinematicPresentation& p = presentation();
            // Non-finite amounts refuse the whole read, before any field of the record is written.
            if (!state || !Modules::Host::writableOwner(owner) || !std::isfinite(p.fade)
                || !std::isfinite(p.flash) || !std::isfinite(p.letterbox))
                return 0;
            state->revision = p.revision;
            state->flags = (p.active ? uint32_t(SV_CINEMATIC_ACTIVE) : 0u)
                | (p.exclusive ? uint32_t(SV_CINEMATIC_EXCLUSIVE) : 0u)
                | (p.captionShown ? uint32_t(SV_CINEMATIC_CAPTION_SHOWN) : 0u);
            state->fade = p.fade;
            state->flash = p.flash;
            state->letterbox = p.letterbox;
            state->flashRed = p.flashRed;
            state->flashGreen = p.flashGreen;
            state->flashBlue = p.flashBlue;
            return 1;
        },
        state);
}

// Copies the caption with its terminator: 1 on success, 0 when the buffer is too small, -1 when
// refused. The length counts the terminator, so "Hello" needs 6 bytes and a capacity of 5 answers
// 0.
int32_t readCaption(uint64_t owner, char* buffer, uint64_t capacity, uint64_t* length)
{
    return run<int32_t>(
        -1,
        [&] {
            if (!length || (!buffer && capacity != 0) || !Modules::Host::writableOwner(owner))
                return -1;
            const std::string& caption = presentation().caption;
            *length = caption.size() + 1;
            // A null buffer, allowed only with capacity 0, asks for the length alone.
            if (!buffer)
                return 1;
            if (capacity < *length)
                return 0;
            std::memcpy(buffer, caption.c_str(), caption.size() + 1);
            return 1;
        },
        length);
}

int32_t beginCinematic(uint64_t owner, float fade, int32_t exclusive)
{
    return run<int32_t>(0, [&] {
        if (!Modules::Host::writableOwner(owner) || !amount(fade) || !flag(exclusive))
            return 0;
        presentation().begin(fade, exclusive == 1);
        return 1;
    });
}

int32_t setCaption(uint64_t owner, const char* caption)
{
    return run<int32_t>(0, [&] {
        std::string_view text;
        if (!Modules::Host::writableOwner(owner)
            || !Modules::Host::boundedText(caption, kMaxCaptionBytes, text))
            return 0;
        presentation().setCaption(text);
        return 1;
    });
}

// Ending needs the caption the module still shows, so one module does not end another's cinematic.
bool captionMatches(const char* caption)
{
    std::string_view text;
    return Modules::Host::boundedText(caption, kMaxCaptionBytes, text) && text == presentation().caption;
}

// Resets the presentation if the caption matches. With requireActive 1 an inactive presentation is
// refused; with 0 it may be reset as well.
int32_t endCinematic(uint64_t owner, const char* caption, int32_t requireActive)
{
    return run<int32_t>(0, [&] {
        if (!Modules::Host::resolvedOwner(owner) || !flag(requireActive)
            || (requireActive == 1 && !presentation().active) || !captionMatches(caption))
            return 0;
        presentation().reset();
        return 1;
    });
}

// Ends only an active cinematic that is not exclusive, so an overlay's owner cannot end an
// exclusive one even with the right caption.
int32_t endOverlayCinematic(uint64_t owner, const char* caption)
{
    return run<int32_t>(0, [&] {
        const CinematicPresentation& p = presentation();
        if (!Modules::Host::resolvedOwner(owner) || !p.active || p.exclusive || !captionMatches(caption))
            return 0;
        presentation().reset();
        return 1;
    });
}

// All three amounts must lie within 0 to 1 before any is passed on, so a bad letterbox does not
// leave a new fade behind.
int32_t setCinematicFrames(uint64_t owner, float fade, float flash, float letterbox)
{
    return run<int32_t>(0, [&] {
        if (!Modules::Host::writableOwner(owner) || !amount(fade) || !amount(flash) || !amount(letterbox))
            return 0;
        presentation().setFrames(fade, flash, letterbox);
        return 1;
    });
}

// Asks for no caption, unlike the ending slots, so it clears whatever is showing, whichever module
// began it.
int32_t resetCinematic(uint64_t owner)
{
    return run<int32_t>(0, [&] {
        if (!Modules::Host::resolvedOwner(owner))
            return 0;
        presentation().reset();
        return 1;
    });
}

// The size is a literal because the struct also has the slot that version 2 fills; `sizeof` would
// announce that slot here, where it is null.
constexpr SVCinematicService kCinematic {
    48, 1, readCinematicState, readCaption, beginCinematic, setCaption, endCinematic, nullptr};

constexpr SVCinematicFramesService kFrames {
    sizeof(SVCinematicFramesService), 1, setCinematicFrames, resetCinematic};

} // namespace

const void* Modules::Views::cinematic() { return &kCinematic; }

const void* Modules::Views::cinematicV2()
{
    // Built on first use; the function-local static is the once-only guard.
    static const SVCinematicService table = [] {
        // Starts from the version 1 table, so the slots common to both versions stay the same
        // functions.
        SVCinematicService t = kCinematic;
        t.size = sizeof(SVCinematicService);
        t.version = 2;
        t.endOverlayCinematic = endOverlayCinematic;
        return t;
    }();
    return &table;
}

const void* ModuleWorldFacilities::cinematicFrames() { return &kFrames; }

} // namespace Solvarin
