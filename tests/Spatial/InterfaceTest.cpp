/*
 * Drives the simulation library through its C function table and pins status codes, error texts
 * and the order in which refusals win. Each test builds its own Sim, makes calls that must fail or
 * pass, then reads the text back through lastError. That text belongs to the calling thread and
 * survives later successes, so it is compared only after a call that just failed. Statuses seen
 * here are 0 for success, -1 for bad arguments, -2 for a request that cannot be served and -4 for
 * a terminal episode.
 */
#include "SpatialHost.h"

#include <cmath>
#include <limits>
#include <thread>

using namespace SpatialTest;

namespace {

// A record followed by spare bytes, so sizes above the minimum can be passed.
template<typename Record> struct Padded {
    // Stays the first member, so the spare bytes lie behind the record whose address is passed.
    Record r;
    // Matches the 16 bytes added to the minimum in the last accepted call of each case.
    unsigned char spare[16];
};

// Every record-taking function refuses a record one byte short or of version 0 or 2
// with its own text, and accepts a larger one.
TEST(SpatialInterface, RecordSizeAndVersionChecks)
{
    const SpatialApi& a = api();
    Sim sim;
    ASSERT_TRUE(sim);
    struct Case {
        const char* text;
        uint32_t minimum;
        // Builds a fresh record per call, so nothing an earlier call wrote can leak into the next
        // check.
        std::function<int32_t(uint32_t size, uint32_t version)> call;
    };
    // The order of the cases matters: the camera config case configures camera 1 when its valid
    // sizes are accepted, and the two camera read cases after it need that camera.
    const Case cases[] = {
        {"Invalid feedback size/version", 32,
            [&](uint32_t s, uint32_t v) {
                Padded<SVSpatialStepFeedback> p {record<SVSpatialStepFeedback>(s, v), {}};
                auto& r = p.r;
                return a.step(sim.get(), 1, 0, &r);
            }},
        {"Invalid simulation/view size/version", 40,
            [&](uint32_t s, uint32_t v) {
                Padded<SVSpatialEntityView> p {record<SVSpatialEntityView>(s, v), {}};
                auto& r = p.r;
                return a.readEntities(sim.get(), &r);
            }},
        {"Invalid simulation/action size/version", 32,
            [&](uint32_t s, uint32_t v) {
                Padded<SVSpatialAction> p {impulse(2, 0, 0, 0), {}};
                auto& r = p.r;
                // impulse() fills in a valid size and version itself, so the values under test
                // have to overwrite them afterwards.
                r.size = s;
                r.version = v;
                return a.applyAction(sim.get(), &r);
            }},
        {"Invalid simulation/feedback size/version", 32,
            [&](uint32_t s, uint32_t v) {
                Padded<SVSpatialStepFeedback> p {record<SVSpatialStepFeedback>(s, v), {}};
                auto& r = p.r;
                return a.readFeedback(sim.get(), &r);
            }},
        {"Invalid simulation/telemetry size/version", 80,
            [&](uint32_t s, uint32_t v) {
                Padded<SVSpatialTelemetry> p {record<SVSpatialTelemetry>(s, v), {}};
                auto& r = p.r;
                return a.readTelemetry(sim.get(), &r);
            }},
        {"Invalid camera config size/version", 72,
            [&](uint32_t s, uint32_t v) {
                Padded<SVSpatialCameraConfig> p {camera(4, 4, 0, 5, 0, 0, -1, 0, 0, 0, -1), {}};
                auto& r = p.r;
                r.size = s;
                r.version = v;
                return a.setCamera(sim.get(), 1, &r);
            }},
        {"Invalid simulation/camera view size/version", 80,
            [&](uint32_t s, uint32_t v) {
                Padded<SVSpatialCameraView> p {record<SVSpatialCameraView>(s, v), {}};
                auto& r = p.r;
                return a.readCamera(sim.get(), 1, &r);
            }},
        {"Invalid simulation/camera telemetry size/version", 48,
            [&](uint32_t s, uint32_t v) {
                Padded<SVSpatialCameraTelemetry> p {record<SVSpatialCameraTelemetry>(s, v), {}};
                auto& r = p.r;
                return a.readCameraTelemetry(sim.get(), 1, &r);
            }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // For a minimum of 32 this tries 31 bytes with version 1, then 32 bytes with versions 0
        // and 2, so one word at a time is wrong.
        for (auto [size, version] : {std::pair {c.minimum - 1, 1u}, {c.minimum, 0u}, {c.minimum, 2u}}) {
            EXPECT_EQ(c.call(size, version), -1);
            EXPECT_STREQ(a.lastError(), c.text);
        }
        EXPECT_EQ(c.call(c.minimum, 1), 0) << a.lastError();
        // A larger size must pass as well, so a caller built with a longer record still works: 48
        // bytes for a minimum of 32.
        EXPECT_EQ(c.call(c.minimum + 16, 1), 0) << a.lastError();
    }
}

// Creation reports failure through a null instance rather than a status, so the test looks at the
// Sim's truth value and then at the error text.
TEST(SpatialInterface, CreateConfigChecks)
{
    const SpatialApi& a = api();
    struct Case {
        uint32_t size, version;
        float dt;
        uint32_t substeps;
        // Null marks a config that must be accepted.
        const char* text;
    };
    const float inf = std::numeric_limits<float>::infinity();
    // Rows sit on both sides of each limit. A step of 0.0009 fails and 0.001 passes; 0.0667 fails
    // while 1/15, about 0.06667, passes. Substep limits of 0 and 65 fail, 1 and 64 pass.
    const Case cases[] = {
        {15, 1, 1.0f / 60.0f, 4, "Invalid config size/version"},
        {16, 2, 1.0f / 60.0f, 4, "Invalid config size/version"},
        {16, 1, 0.0009f, 4, "Invalid fixed_dt/max_substeps"},
        {16, 1, 0.0667f, 4, "Invalid fixed_dt/max_substeps"},
        {16, 1, inf, 4, "Invalid fixed_dt/max_substeps"},
        {16, 1, 1.0f / 60.0f, 0, "Invalid fixed_dt/max_substeps"},
        {16, 1, 1.0f / 60.0f, 65, "Invalid fixed_dt/max_substeps"},
        {64, 1, 1.0f / 15.0f, 64, nullptr},
        {16, 1, 0.001f, 1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dt);
        SVSpatialSimConfig config {c.size, c.version, c.dt, c.substeps};
        // A null path still gives a simulation; other tests find entity 1, a static box, and
        // entity 2, a movable one, in it.
        Sim sim(nullptr, &config);
        if (c.text) {
            EXPECT_FALSE(sim);
            EXPECT_STREQ(a.lastError(), c.text);
        } else {
            EXPECT_TRUE(sim) << a.lastError();
        }
    }
}

// Takes one simulation from fresh to terminal and back, because which refusal wins depends on that
// state as well as on the arguments.
TEST(SpatialInterface, StepChecksInOrder)
{
    const SpatialApi& a = api();
    // The limit of 3 substeps is what makes 4 fail below while 3 is accepted.
    SVSpatialSimConfig config {16, 1, 1.0f / 60.0f, 3};
    Sim sim(nullptr, &config);
    ASSERT_TRUE(sim);
    for (int substeps : {0, -1, 4}) {
        EXPECT_EQ(a.step(sim.get(), substeps, 0, nullptr), -1);
        EXPECT_STREQ(a.lastError(), "Invalid simulation/substeps");
    }
    EXPECT_EQ(a.step(nullptr, 1, 0, nullptr), -1);
    EXPECT_EQ(a.step(sim.get(), 3, 0, nullptr), 0);
    // The tick counts substeps, not calls: one call with 3 substeps ends at tick 3.
    EXPECT_EQ(feedback(sim.get()).tick, 3u);

    // The third argument asks for a sensor step, which is refused while no camera is configured.
    EXPECT_EQ(a.step(sim.get(), 1, 1, nullptr), -2);
    EXPECT_STREQ(a.lastError(), "Configure at least one camera before requesting a sensor step");
    // Steps until the episode reports its end. The assertion leaves the test if a step fails,
    // since done would then never change and the loop would not finish.
    while (feedback(sim.get()).done == 0) {
        ASSERT_EQ(a.step(sim.get(), 3, 0, nullptr), 0);
    }
    // The camera check comes before the terminal check.
    EXPECT_EQ(a.step(sim.get(), 1, 1, nullptr), -2);
    EXPECT_EQ(a.step(sim.get(), 1, 0, nullptr), -4);
    EXPECT_STREQ(a.lastError(), "Reset the terminal episode before stepping");
    // This camera looks straight down, so it needs its own up vector; the helper's default up lies
    // along the same axis.
    auto cam = camera(2, 2, 0, 5, 0, 0, -1, 0, 0, 0, -1);
    // With a camera in place the same sensor step gets past the camera check and meets the
    // terminal one, changing -2 into -4.
    ASSERT_EQ(a.setCamera(sim.get(), 3, &cam), 0);
    EXPECT_EQ(a.step(sim.get(), 1, 1, nullptr), -4);
    auto action = impulse(2, 1, 0, 0);
    EXPECT_EQ(a.applyAction(sim.get(), &action), -4);
    EXPECT_STREQ(a.lastError(), "Reset the terminal episode before applying actions");
    // Reads and camera work still go on in a terminal episode.
    auto view = record<SVSpatialCameraView>();
    EXPECT_EQ(a.readCamera(sim.get(), 3, &view), 0);
    EXPECT_EQ(a.reset(sim.get(), 0), 0);
    EXPECT_EQ(a.reset(nullptr, 0), -1);
    EXPECT_STREQ(a.lastError(), "Null simulation");
}

// Each refused row carries a fault that one check catches, and some carry a second fault to show
// which check runs first.
TEST(SpatialInterface, ActionChecksInOrder)
{
    const SpatialApi& a = api();
    Sim sim;
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        SVSpatialAction action;
        int32_t status;
        const char* text;
    };
    // impulse() leaves the type at zero, so this is how a row gets another type.
    auto typed = [](SVSpatialAction act, uint32_t type) {
        act.action_type = type;
        return act;
    };
    // Type 1 with an infinite x gives the type error, so the type is checked before the values. A
    // w of 20000 fails the range check, while 1 is in range and fails the zero check. 10000 is the
    // largest accepted magnitude shown, and a w of -0.0 counts as zero.
    const Case cases[] = {
        {typed(impulse(2, inf, 0, 0), 1), -2, "Unsupported action type"},
        {impulse(2, inf, 0, 0), -1, "Invalid impulse parameter"},
        {impulse(2, 0, nan, 0), -1, "Invalid impulse parameter"},
        {impulse(2, 0, 0, 10000.5f), -1, "Invalid impulse parameter"},
        {impulse(2, 0, 0, 0, 20000.0f), -1, "Invalid impulse parameter"},
        {impulse(2, 0, 0, 0, 1.0f), -1, "Impulse w must be zero"},
        {impulse(9, 0, 0, 0), -1, "Unknown action entity"},
        {impulse(1, 0, 1, 0), -1, "Cannot impulse a static box"},
        {impulse(2, 10000.0f, 0, 0, -0.0f), 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "accepted");
        EXPECT_EQ(a.applyAction(sim.get(), &c.action), c.status);
        if (c.text) {
            EXPECT_STREQ(a.lastError(), c.text);
        }
    }
    EXPECT_EQ(a.applyAction(nullptr, &cases[0].action), -1);
    EXPECT_EQ(a.applyAction(sim.get(), nullptr), -1);
}

// With no buffer and capacity 0 the query counts the matches; with a buffer it reports how many
// states it copied.
TEST(SpatialInterface, CellQueryCopiesAndCounts)
{
    const SpatialApi& a = api();
    // Eight boxes get ids 1 to 8 and cells 1 to 4 in turn, so cell 2 holds ids 2 and 6, and cell 3
    // holds ids 3 and 7.
    Sim sim(writeTemp("cells.spatial.json", pileScene(8, 2.0f)));
    ASSERT_TRUE(sim) << a.lastError();
    // Starts at a value no query here returns, so a count that was not written would show.
    uint32_t count = 99;
    SVSpatialEntityState out[8];
    // A null buffer is allowed only together with capacity 0.
    EXPECT_EQ(a.queryCell(sim.get(), 1, nullptr, 3, &count), -1);
    EXPECT_STREQ(a.lastError(), "Invalid copy query");
    EXPECT_EQ(a.queryCell(sim.get(), 1, out, 2, nullptr), -1);
    EXPECT_EQ(a.queryCell(nullptr, 1, out, 2, &count), -1);

    EXPECT_EQ(a.queryCell(sim.get(), 0, nullptr, 0, &count), 0);
    EXPECT_EQ(count, 8u);
    EXPECT_EQ(a.queryCell(sim.get(), 2, nullptr, 0, &count), 0); // ids 2 and 6
    EXPECT_EQ(count, 2u);
    // Counting alone copies nothing, and neither do the refused queries above.
    EXPECT_EQ(telemetry(sim.get()).bytes_copied, 0u);
    // Cell 0 matches all eight; only the first two in id order are copied.
    EXPECT_EQ(a.queryCell(sim.get(), 0, out, 2, &count), 0);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(out[0].id, 1u);
    EXPECT_EQ(out[1].id, 2u);
    EXPECT_EQ(a.queryCell(sim.get(), 3, out, 8, &count), 0);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(out[0].id, 3u);
    EXPECT_EQ(out[1].id, 7u);
    // Two states from cell 0 and two from cell 3, at 96 bytes each, make 384.
    EXPECT_EQ(telemetry(sim.get()).bytes_copied, 4u * 96u);
}

TEST(SpatialInterface, ViewAndTelemetryAfterReset)
{
    const SpatialApi& a = api();
    Sim sim;
    // The ids are checked before the step and reset, because the view points at storage the
    // library keeps and reuses.
    const SVSpatialEntityView first = entities(sim.get());
    EXPECT_EQ(first.count, 2u);
    EXPECT_EQ(first.stride, 96u);
    EXPECT_EQ(first.states[0].id, 1u);
    EXPECT_EQ(first.states[1].id, 2u);
    ASSERT_EQ(a.step(sim.get(), 2, 0, nullptr), 0);
    ASSERT_EQ(a.reset(sim.get(), 5), 0);
    const SVSpatialEntityView second = entities(sim.get());
    // The reset refills the same storage, so the pointer a host already holds stays equal.
    EXPECT_EQ(second.states, first.states);
    EXPECT_EQ(second.tick, 0u);

    // A second reset with the same seed shows two things: the counters start again, and the state
    // hash matches the one read after the first.
    ASSERT_EQ(a.reset(sim.get(), 5), 0);
    const SVSpatialTelemetry t = telemetry(sim.get());
    EXPECT_EQ(t.constant, 63u);
    EXPECT_EQ(t.view_reads, 0u);
    EXPECT_EQ(t.bytes_copied, 0u);
    // The reset itself refreshes both states, so the counter begins at 192 bytes, not 0.
    EXPECT_EQ(t.bytes_refreshed, 2u * 96u);
    EXPECT_EQ(t.hashed_tick, 0u);
    EXPECT_EQ(t.state_hash, second.state_hash);
    entities(sim.get());
    EXPECT_EQ(telemetry(sim.get()).view_reads, 1u);

    // The size word is never written; the version word is.
    auto fb = record<SVSpatialStepFeedback>(48, 1);
    ASSERT_EQ(a.step(sim.get(), 1, 0, &fb), 0);
    EXPECT_EQ(fb.size, 48u);
    EXPECT_EQ(fb.tick, 1u);
    const SVSpatialTelemetry afterStep = telemetry(sim.get());
    EXPECT_EQ(afterStep.hashed_tick, 1u);
    // Reset and one step have each refreshed two states: 2 * 2 * 96 = 384 bytes.
    EXPECT_EQ(afterStep.bytes_refreshed, 2u * 2u * 96u);
    // Timings vary from run to run, so only their sign is checked.
    EXPECT_GE(afterStep.physics_ms, 0.0);
    EXPECT_GE(afterStep.other_ms, 0.0);
}

TEST(SpatialInterface, LastErrorIsPerThreadAndSticky)
{
    const SpatialApi& a = api();
    Sim sim;
    EXPECT_EQ(a.reset(nullptr, 0), -1);
    std::string other;
    // The new thread reads its own text first and then causes a different error, which must not
    // replace the text of the main thread. The join comes before `other` is read.
    std::thread([&] {
        other = a.lastError();
        auto bad = impulse(2, 0, 0, 0, 1.0f);
        a.applyAction(sim.get(), &bad);
    }).join();
    EXPECT_EQ(other, "");
    EXPECT_STREQ(a.lastError(), "Null simulation");
    // A successful call leaves the earlier text in place, so the text alone does not tell whether
    // the last call failed.
    EXPECT_EQ(a.step(sim.get(), 1, 0, nullptr), 0);
    EXPECT_STREQ(a.lastError(), "Null simulation");
}

TEST(SpatialInterface, CameraSlotChecks)
{
    const SpatialApi& a = api();
    Sim sim;
    // A null config is accepted even for a slot that was never configured.
    EXPECT_EQ(a.setCamera(sim.get(), 4, nullptr), 0);
    // The nearest ids outside 1..16 on either side.
    for (uint32_t id : {0u, 17u}) {
        auto cam = camera(2, 2, 0, 5, 0, 0, -1, 0, 0, 0, -1);
        EXPECT_EQ(a.setCamera(sim.get(), id, &cam), -1);
        EXPECT_STREQ(a.lastError(), "Invalid simulation/camera ID (1..16)");
    }
    auto view = record<SVSpatialCameraView>();
    EXPECT_EQ(a.readCamera(sim.get(), 4, &view), -1);
    EXPECT_STREQ(a.lastError(), "Camera is not configured");
    auto ct = record<SVSpatialCameraTelemetry>();
    EXPECT_EQ(a.readCameraTelemetry(sim.get(), 4, &ct), -1);
    EXPECT_STREQ(a.lastError(), "Camera is not configured");
    // An id out of range shares the text for a bad record here, although the record is valid; only
    // an id in range can give the not-configured text.
    EXPECT_EQ(a.readCamera(sim.get(), 17, &view), -1);
    EXPECT_STREQ(a.lastError(), "Invalid simulation/camera view size/version");
}

} // namespace
