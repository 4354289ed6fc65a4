/*
 * Gives a module a function table for reading events its animator has fired and for overriding the
 * markers of a clip. Reading is a loop on a cursor the module holds: openEventCursor places it at
 * the journal's current end, then readEvent delivers one later entry per call and moves it on. The
 * cursor carries the animator's definition revision, so once that revision changes the cursor is
 * refused and must be opened again. Marker writes are checked as a whole before the animator
 * receives them.
 */
#include "Modules/Services/Animation/ModuleAnimationEvents.h"

#include "Animation/AnimationEventJournal.h"
#include "Modules/Services/Animation/ModuleAnimatorAccess.h"
#include "Modules/Host/ModuleSlot.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Scene/Components/Meshes/SkinnedMeshRenderer.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace Solvarin {

namespace {

using Modules::Host::run;

// readEvent fills the module's record with one memcpy from the start of a journal entry, so shared
// fields must sit at the same offsets in both types.
static_assert(sizeof(SVAnimationEvent) <= sizeof(AnimationEventJournalEntry)
        && offsetof(AnimationEventJournalEntry, spatial) == offsetof(SVAnimationEvent, spatial)
        && offsetof(AnimationEventJournalEntry, reserved0) == offsetof(SVAnimationEvent, nameOffset)
        && offsetof(AnimationEventJournalEntry, payloadLength) == offsetof(SVAnimationEvent, payloadLength),
    "a journal entry begins with the module's event record");

constexpr uint32_t kMaxMarkers = 1024;
constexpr size_t kMaxTypeBytes = 160;
constexpr size_t kMaxPayloadBytes = 4092;

int32_t openEventCursor(uint64_t owner, SVAnimationEventCursor* cursor)
{
    return run<int32_t>(
        0,
        [&] {
            Animator* animator = Modules::Animation::ownerAnimator(owner);
            if (!cursor || !animator || animator->definitionRevision == 0 || !animator->openEventStream())
                return 0;
            const AnimationEventJournal* journal = animator->getEventJournal();
            if (!journal)
                return 0;
            cursor->revision = animator->definitionRevision;
            cursor->sequence = journal->getSequence();
            return 1;
        },
        cursor);
}

int32_t readEvent(uint64_t owner, SVAnimationEventCursor* cursor, SVAnimationEvent* event, char* text,
    size_t capacity, size_t* textLength, uint64_t* skipped)
{
    return run<int32_t>(
        0,
        [&] {
            Animator* animator = Modules::Animation::ownerAnimator(owner);
            if (!skipped || !textLength || !event || !cursor || !animator || (!text && capacity != 0))
                return 0;
            const AnimationEventJournal* journal = animator->getEventJournal();
            // A cursor ahead of the journal would make the skipped subtractions below go under
            // zero.
            if (cursor->revision == 0 || cursor->revision != animator->definitionRevision || !journal
                || cursor->sequence > journal->getSequence())
                return 0;
            // Delivers the first stored entry past the cursor, which relies on the journal listing
            // entries from oldest to newest.
            for (size_t i = 0; i < journal->getCount(); ++i) {
                const AnimationEventJournalEntry& entry = journal->entryAt(i);
                if (entry.sequence <= cursor->sequence)
                    continue;
                // A cursor at 5 whose next stored entry is 9 reports 3 skipped: 6, 7 and 8 can no
                // longer be read.
                std::memcpy(static_cast<void*>(event), &entry, sizeof *event);
                *textLength = size_t(entry.textSize);
                *skipped = entry.sequence - cursor->sequence - 1;
                // The cursor stays put, so the caller can take textLength, bring a larger buffer
                // and get the same event again. A null text ends here even for an empty event
                // text.
                if (!text || capacity < entry.textSize)
                    return 3;
                journal->copyText(entry, text);
                cursor->sequence = entry.sequence;
                return 1;
            }
            *skipped = journal->getSequence() - cursor->sequence;
            // With nothing later stored, the cursor jumps to the end and the whole gap counts as
            // skipped.
            cursor->sequence = journal->getSequence();
            return 2;
        },
        event, textLength, skipped);
}

/// An optional marker text: null stands for empty.
bool optionalText(const char* value, size_t maxBytes, bool plain, std::string& out)
{
    if (!value) {
        out.clear();
        return true;
    }
    std::string_view view;
    if (!Modules::Animation::text(value, maxBytes, plain, view))
        return false;
    out.assign(view);
    return true;
}

/// The marker as an event, or false when it breaks a rule; `previous` is the time before it, or
/// negative for the first.
bool markerEvent(const SVAnimationMarker& marker, float duration, float previous, AnimationEvent& out)
{
    std::string_view name;
    // Equal times pass, and so does a marker exactly at the clip's end.
    if (!std::isfinite(marker.time) || marker.time < 0.0f || marker.time > duration
        || (previous >= 0.0f && marker.time < previous) || !Modules::Animation::name(marker.name, name))
        return false;
    if (!optionalText(marker.eventType, kMaxTypeBytes, true, out.eventType)
        || !optionalText(marker.eventTag, kMaxTypeBytes, true, out.eventTag)
        || !optionalText(marker.payload, kMaxPayloadBytes, false, out.payload))
        return false;
    // The finite test comes first because NaN would slip past refusals such as volume < 0.
    if (!Modules::Host::finite({marker.volume, marker.pitchMin, marker.pitchMax}) || marker.volume < 0.0f
        || marker.volume > 16.0f || !(marker.pitchMin > 0.0f) || marker.pitchMax > 8.0f
        || marker.pitchMax < marker.pitchMin || marker.spatial > 1)
        return false;
    out.time = marker.time;
    out.name.assign(name);
    out.volume = marker.volume;
    out.pitchMin = marker.pitchMin;
    out.pitchMax = marker.pitchMax;
    out.spatial = marker.spatial == 1;
    return true;
}

int32_t setEventMarkers(uint64_t owner, int32_t clip, const SVAnimationMarker* markers, uint32_t count)
{
    return run<int32_t>(0, [&] {
        Animator* animator = Modules::Animation::ownerAnimator(owner);
        if (!animator || count > kMaxMarkers || clip < 0 || (!markers && count != 0))
            return 0;
        std::vector<SkinnedMeshRenderer*> driven;
        const SkinnedMeshRenderer* primary = animator->ResolveSkinnedWithTargets(driven);
        if (!primary || size_t(clip) >= primary->clips.size() || !primary->clips[size_t(clip)])
            return 0;
        const AnimationClip& source = *primary->clips[size_t(clip)];
        // A clip of 48 ticks at 24 per second lasts 2 seconds; a rate of zero or less gives 0,
        // which is refused below.
        const float duration
            = source.ticksPerSecond > 0.0f ? source.durationTicks / source.ticksPerSecond : 0.0f;
        if (!std::isfinite(duration) || !(duration > 0.0f))
            return 0;
        // Everything is converted before the animator is touched, so one bad marker leaves the
        // present track as it was. A count of 0 passes on an empty track.
        std::vector<AnimationEvent> events(count);
        float previous = -1.0f;
        for (uint32_t i = 0; i < count; ++i) {
            if (!markerEvent(markers[i], duration, previous, events[i]))
                return 0;
            previous = markers[i].time;
        }
        return animator->setEventTrack(clip, std::move(events)) ? 1 : 0;
    });
}

int32_t restoreEventMarkers(uint64_t owner, int32_t clip)
{
    return run<int32_t>(0, [&] {
        Animator* animator = Modules::Animation::ownerAnimator(owner);
        return animator && animator->restoreEventTrack(clip) ? 1 : 0;
    });
}

const SVAnimationEventsService eventTable {
    sizeof(SVAnimationEventsService), 1, openEventCursor, readEvent, setEventMarkers, restoreEventMarkers};

} // namespace

const SVAnimationEventsService* ModuleAnimation::events() { return &eventTable; }

} // namespace Solvarin
