/*
 * Pins the text of event lines and the thinning of progress reports. Expected lines are compared
 * byte for byte, with their keys in alphabetical order because nlohmann::json sorts them.
 * QuietEvents captures what is emitted, so it has to exist before the first event goes out.
 */
#include "Baker/Events.h"
#include "QuietEvents.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <thread>

using namespace Solvarin::Baker;
using nlohmann::json;

TEST(BakerEvents, LineFormat)
{
    struct Case {
        const char* name;
        json payload;
        const char* line;
    };
    const Case cases[] = {
        {"error", {{"message", "a \"b\" \xC3\xA9"}}, R"({"message":"a \"b\" é","type":"error"})"},
        // Single precision widened: the shortest text of the double it becomes; whole numbers keep ".0".
        {"progressish", {{"f", 0.12f}, {"z", 0.0}, {"n", 7}}, R"({"f":0.11999999731779099,"n":7,"type":"progressish","z":0.0})"},
        {"scene_lights", {{"count", 0}, {"lights", json::array()}}, R"({"count":0,"lights":[],"type":"scene_lights"})"},
        // A payload's own "type" is replaced by the event name.
        {"warning", {{"type", "other"}, {"message", "m"}}, R"({"message":"m","type":"warning"})"},
        // Invalid UTF-8 would make the line unwritable: the bad bytes become U+FFFD.
        {"error", {{"message", "path /tmp/\xFF\xFEx"}}, "{\"message\":\"path /tmp/\xEF\xBF\xBD\xEF\xBF\xBDx\",\"type\":\"error\"}"},
        {"error", {{"message", "tab\tnl\n"}}, R"({"message":"tab\tnl\n","type":"error"})"},
    };
    for (const Case& c : cases) {
        // Traced by the line, since several cases share the name "error".
        SCOPED_TRACE(c.line);
        EXPECT_EQ(event_line(c.name, c.payload), c.line);
    }
    QuietEvents captured;
    emit_event("error", {{"message", "\xC0"}});
    EXPECT_EQ(captured.lines(), std::vector<std::string> {"{\"message\":\"\xEF\xBF\xBD\",\"type\":\"error\"}"});
}

TEST(BakerEvents, ProgressRisesByTwoOrMore)
{
    struct Case {
        std::vector<std::pair<uint64_t, uint64_t>> calls;
        std::vector<int> percents;
    };
    // Percentages round down: 5 of 1000 gives 0 and prints nothing, 17 of 1000 gives 1. After 97,
    // 98 is held back and 99 passes. A repeated 100 prints once, and a total of 0 prints nothing.
    const Case cases[] = {
        {{{0, 1000}, {5, 1000}, {17, 1000}}, {1}},
        {{{97, 100}, {98, 100}, {99, 100}}, {97, 99}},
        {{{1, 100}, {2, 100}, {3, 100}, {100, 100}, {100, 100}}, {1, 3, 100}},
        // Beyond the total the fraction is capped at 1.
        {{{300, 100}}, {100}},
        {{{0, 0}, {10, 0}}, {}},
    };
    for (const Case& c : cases) {
        QuietEvents captured;
        // A fresh reporter for each case, since it remembers the last percentage it printed.
        ProgressReporter progress;
        for (const auto& [done, total] : c.calls)
            progress.update(done, total);
        std::vector<std::string> expected;
        for (int p : c.percents)
            expected.push_back(R"({"percent":)" + std::to_string(p) + R"(,"type":"progress"})");
        EXPECT_EQ(captured.lines(), expected);
    }
}

TEST(BakerEvents, ConcurrentProgressKeepsLinesWholeAndRising)
{
    QuietEvents captured;
    ProgressReporter progress;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&progress, t] {
            // Thread t reports t, t + 8, t + 16 and so on, so together the threads report each
            // count from 0 to 10000 once.
            for (uint64_t done = uint64_t(t); done <= 10000; done += 8)
                progress.update(done, 10000);
        });
    for (std::thread& thread : threads)
        thread.join();
    // Starting at -1 lets the first line be 1 percent, but not 0.
    int last = -1;
    const std::vector<std::string> lines = captured.lines();
    ASSERT_FALSE(lines.empty());
    for (const std::string& line : lines) {
        const json event = json::parse(line);
        ASSERT_EQ(event["type"], "progress") << line;
        const int percent = event["percent"];
        EXPECT_GE(percent, last + 2) << line;
        last = percent;
    }
    // After 99 the final 100 is only one step up and is held back, so either may come last.
    EXPECT_GE(last, 99);
}
