// "Solvarin.HUDHints": the one titled hint the game's HUD shows, published by modules.
#include "Modules/Services/Views/ModuleHudHints.h"

#include "Modules/Host/ModuleHost.h"

#include "Modules/Host/ModuleOwner.h"
#include "Modules/Host/ModuleSlot.h"
#include "Modules/SDK/SolvarinModule.h"

#include <cmath>
#include <cstring>
#include <mutex>
#include <string_view>

namespace Solvarin {
namespace {

constexpr float kDefaultDuration = 7.0f;
// Both limits are inclusive: 0.1 and 30 seconds are accepted.
constexpr float kShortestDuration = 0.1f;
constexpr float kLongestDuration = 30.0f;

// Process-wide: the hint survives scene loads. The HUD may read it from another thread.
struct HintState {
    // Guards the hint and its duration together, so a publication changes both under one lock.
    std::mutex mutex;
    SVHUDHint hint {};
    float duration = kDefaultDuration;
};

HintState& hintState()
{
    static HintState hints;
    return hints;
}

// Replaces the current hint, whichever module published it. Everything is checked before the lock
// is taken, so a refusal leaves the old hint, its duration and its revision unchanged.
int32_t publishHint(uint64_t owner, const char* title, const char* text, float duration)
{
    return Modules::Host::run<int32_t>(0, [&] {
        std::string_view titleText;
        std::string_view bodyText;
        // One byte of each array is held back for the terminating zero, so a text that fills the
        // rest is still a valid C string.
        if (!Modules::Host::writableOwner(owner)
            || !Modules::Host::boundedText(title, sizeof(SVHUDHint::title) - 1, titleText)
            || !Modules::Host::boundedText(text, sizeof(SVHUDHint::text) - 1, bodyText)
            || !std::isfinite(duration) || duration < kShortestDuration || duration > kLongestDuration)
            return 0;
        HintState& hints = hintState();
        std::lock_guard lock(hints.mutex);
        // In place, zero-filled beyond each text: one pass over the record.
        SVHUDHint& hint = hints.hint;
        // Rises with each accepted publication, even one with the same texts, so a reader can
        // notice a repeated hint by comparing revisions.
        ++hint.revision;
        std::memcpy(hint.title, titleText.data(), titleText.size());
        // Clears the tail as well as ending the string: after a 5-byte title, bytes 5 onward are
        // zero and nothing of a longer earlier title remains.
        std::memset(hint.title + titleText.size(), 0, sizeof hint.title - titleText.size());
        std::memcpy(hint.text, bodyText.data(), bodyText.size());
        std::memset(hint.text + bodyText.size(), 0, sizeof hint.text - bodyText.size());
        hints.duration = duration;
        return 1;
    });
}

// The version 1 form has no duration argument, so it also puts back the default of 7 seconds after
// a hint with another length.
int32_t showHudHint(uint64_t owner, const char* title, const char* text)
{
    return publishHint(owner, title, text, kDefaultDuration);
}

int32_t readHudHint(uint64_t owner, SVHUDHint* out)
{
    // A refusal zero-fills the record; an accepted read overwrites all of it, so it is not cleared first.
    const int32_t answer = Modules::Host::run<int32_t>(0, [&] {
        if (!out || !Modules::Host::writableOwner(owner))
            return 0;
        HintState& hints = hintState();
        std::lock_guard lock(hints.mutex);
        std::memcpy(out, &hints.hint, sizeof *out);
        return 1;
    });
    // Runs after the lock is released, as it touches only the caller's record.
    if (answer != 1 && out)
        std::memset(out, 0, sizeof *out);
    return answer;
}

// Version 1 leaves the last slot null and states a literal size, since `sizeof` would count that
// slot too.
const SVHUDHintsService kHints {24, 1, showHudHint, readHudHint, nullptr};

} // namespace

// Returns a copy made under the lock. A caller that needs text and revision to agree should take
// both from this copy, because a publication may fall between two separate calls.
SVHUDHint Modules::Views::hudHint()
{
    HintState& hints = hintState();
    std::lock_guard lock(hints.mutex);
    return hints.hint;
}

uint64_t Modules::Views::hudHintRevision()
{
    HintState& hints = hintState();
    std::lock_guard lock(hints.mutex);
    return hints.hint.revision;
}

float Modules::Views::hudHintDuration()
{
    HintState& hints = hintState();
    std::lock_guard lock(hints.mutex);
    return hints.duration;
}

const SVHUDHintsService* Modules::Views::hudHints()
{
    return &kHints;
}

const SVHUDHintsService* Modules::Views::hudHintsV2()
{
    // The table is filled inside `call_once`, so concurrent first callers wait and none receives
    // it half built.
    static SVHUDHintsService table {};
    static std::once_flag once;
    std::call_once(once, [] {
        table = kHints;
        table.size = sizeof(SVHUDHintsService);
        table.version = 2;
        table.publishHint = publishHint;
    });
    return &table;
}

} // namespace Solvarin
