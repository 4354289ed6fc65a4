// "SampleGame.Saver": at frame 30 saves slot "slot1" with the section "sample.progress" holding 42
// through "Solvarin.Saves"; from frame 60 loads the slot back, then lists the slots. Requests complete
// in later frames, so each is polled once a frame and logged when it settles.
#include "Saver.h"

#include "HostedComponent.h"

#include <cstdio>
#include <cstring>

namespace SampleGame {
namespace {

// Runs a save, a load and a listing one after another as a state machine that step() advances by
// at most one stage per call. `stage` says what is awaited and `request` holds the one handle
// being polled, so each new request overwrites the last and results must be read before that.
// settled() reduces a request to pending or finished, and then report(), loaded() or listed() logs
// the outcome. A failed save ends the run, while a failed load still goes on to the listing.
constexpr uint64_t kSaveFrame = 30;
// This is the earliest frame for the load, not a fixed one: if the save settles on frame 70, the
// load is first requested on frame 71.
constexpr uint64_t kLoadFrame = 60;
constexpr const char* kSlot = "slot1";
// The archive takes only dotted section names.
constexpr const char* kSection = "sample.progress";
constexpr int32_t kProgress = 42;
// Stored with the section and compared on load, so data written under another number is reported
// as unreadable instead of being taken for the progress value.
constexpr uint32_t kFormat = 1;
// Lower states count as still pending, this one as success and higher ones as failure.
constexpr uint32_t kCompleted = 3;

enum class Stage { Idle, Saving, Saved, Loading, Listing, Done };

struct Saver : HostedComponent {
    Stage stage = Stage::Idle;
    uint64_t request = 0;

    void save(const SVSavesService& saves)
    {
        const SVSaveSection section {kSection, kFormat, 0, &kProgress, sizeof kProgress};
        SVSaveOptions options {};
        options.structSize = sizeof options;
        options.slot = kSlot;
        options.title = "Sample progress";
        options.sections = &section;
        options.sectionCount = 1;
        request = saves.requestSave(entity, &options);
        stage = Stage::Saving;
        // A handle of 0 leaves nothing to poll, so the run ends here instead of waiting in Saving.
        if (request == 0) {
            log("Saver: save refused");
            stage = Stage::Done;
        }
    }

    // The settled state of the current request, 0 while it is queued or running.
    uint32_t settled(const SVSavesService& saves, SVSaveRequestInfo& info) const
    {
        info = SVSaveRequestInfo {};
        info.structSize = sizeof info;
        // A request that cannot be described counts as settled with 5, which is above kCompleted
        // and so a failure; returning 0 would keep step() polling it.
        if (saves.describeRequest(entity, request, &info) != 1)
            return 5;
        // State 2 gives 0 and is polled again, while 3 and 4 are returned as they are.
        return info.state >= kCompleted ? info.state : 0;
    }

    void report(const char* what, uint32_t state, const SVSaveRequestInfo& info, const char* detail = "") const
    {
        char line[400];
        // `detail` must bring its own leading space. The message is added only on failure: a good
        // load reads "load state 3 progress 42", a failed one "load state 4" followed by the
        // message.
        std::snprintf(line, sizeof line, "Saver: %s state %u%s%s%s", what, state, detail,
            state == kCompleted ? "" : " ", state == kCompleted ? "" : info.message);
        log(line);
    }

    void loaded(const SVSavesService& saves, uint32_t state, const SVSaveRequestInfo& info)
    {
        int32_t progress = 0;
        uint32_t format = 0;
        size_t length = 0;
        char detail[48] = "";
        // The section is read only after a completed load, and its length must be exactly the 4
        // bytes of an int32_t.
        if (state == kCompleted
            && saves.readSection(entity, request, kSection, &format, &progress, sizeof progress, &length) == 1
            && length == sizeof progress && format == kFormat)
            std::snprintf(detail, sizeof detail, " progress %d", progress);
        else if (state == kCompleted)
            std::snprintf(detail, sizeof detail, " progress unreadable");
        report("load", state, info, detail);
        // Replaces the load's handle, so the section has to be read before this.
        request = saves.requestList(entity);
        stage = request != 0 ? Stage::Listing : Stage::Done;
    }

    void listed(const SVSavesService& saves, uint32_t state, const SVSaveRequestInfo& info) const
    {
        size_t count = 0;
        // A null buffer with capacity 0 asks for the number of slots alone.
        if (state != kCompleted || saves.readListing(entity, request, nullptr, 0, &count) != 1) {
            report("listing", state, info);
            return;
        }
        char line[64];
        std::snprintf(line, sizeof line, "Saver: listing %zu slot%s", count, count == 1 ? "" : "s");
        log(line);
    }

    void step()
    {
        const auto* saves = service<SVSavesService>("Solvarin.Saves");
        if (!saves || stage == Stage::Done)
            return;
        if (stage == Stage::Idle) {
            if (frame == kSaveFrame)
                save(*saves);
            return;
        }
        if (stage == Stage::Saved) {
            // Another request of the scene may still run; ask again next frame.
            if (frame >= kLoadFrame && (request = saves->requestLoad(entity, kSlot, 0)) != 0)
                stage = Stage::Loading;
            return;
        }
        SVSaveRequestInfo info;
        const uint32_t state = settled(*saves, info);
        if (state == 0)
            return;
        if (stage == Stage::Saving) {
            report("save", state, info);
            stage = state == kCompleted ? Stage::Saved : Stage::Done;
        } else if (stage == Stage::Loading) {
            // loaded() picks the next stage itself, whereas listed() is const and leaves that to
            // the line after its call.
            loaded(*saves, state, info);
        } else {
            listed(*saves, state, info);
            stage = Stage::Done;
        }
    }
};

} // namespace

SVComponentDescriptor saverDescriptor()
{
    return hostedDescriptor<Saver>("SampleGame.Saver", "Saver");
}

} // namespace SampleGame
