#include "Rendering/GPU/CommandList.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace Solvarin::GPU::Test {

namespace {

using Trace = std::vector<std::string>;
using List = BasicCommandList<Trace>;

/// A step whose captures take `Bytes` bytes, so steps of one size fill blocks at a known rate.
template<size_t Bytes> struct Sized {
    std::array<char, Bytes> payload {};
    int id = 0;
    void operator()(Trace& trace) const { trace.push_back(std::to_string(id) + "/" + std::to_string(Bytes)); }
};

} // namespace

// Small, block-filling and oversized (heap-kept) steps, interleaved, run in the order they were recorded.
TEST(CommandListTest, StepsOfAnySizeRunInRecordingOrder)
{
    List list;
    Trace expected;
    for (int i = 0; i < 600; ++i) {
        switch (i % 4) {
        case 0:
            list.push([i](Trace& t) { t.push_back(std::to_string(i)); });
            expected.push_back(std::to_string(i));
            break;
        case 1:
            list.push(Sized<200> {{}, i});
            expected.push_back(std::to_string(i) + "/200");
            break;
        case 2:
            // Larger than a quarter block: kept on the heap.
            list.push(Sized<List::kBlockBytes / 2> {{}, i});
            expected.push_back(std::to_string(i) + "/" + std::to_string(List::kBlockBytes / 2));
            break;
        default: {
            auto text = std::make_shared<std::string>("shared " + std::to_string(i));
            list.push([text](Trace& t) { t.push_back(*text); });
            expected.push_back(*text);
        }
        }
    }
    EXPECT_EQ(list.size(), 600u);
    EXPECT_GT(list.capacityBytes(), List::kBlockBytes) << "the recording spans several blocks";
    Trace trace;
    list.run(trace);
    EXPECT_EQ(trace, expected);
}

// Clearing destroys every step (what it captured is released) and keeps the blocks: the same recording
// again needs no new block, and a moved list keeps its steps in place.
TEST(CommandListTest, ClearReleasesCapturesAndKeepsBlocksForTheNextRecording)
{
    List list;
    std::vector<std::weak_ptr<int>> watched;
    auto record = [&] {
        for (int i = 0; i < 500; ++i) {
            auto held = std::make_shared<int>(i);
            watched.push_back(held);
            list.push([held, pad = std::array<char, 48> {}](Trace& t) { t.push_back(std::to_string(*held)); });
        }
    };
    record();
    const size_t capacity = list.capacityBytes();
    ASSERT_GT(capacity, List::kBlockBytes);
    list.clear();
    EXPECT_TRUE(list.empty());
    for (const auto& w : watched)
        EXPECT_TRUE(w.expired());
    Trace trace;
    list.run(trace);
    EXPECT_TRUE(trace.empty()) << "no step survives a clear";

    watched.clear();
    record();
    EXPECT_EQ(list.capacityBytes(), capacity);

    List moved(std::move(list));
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(moved.size(), 500u);
    moved.run(trace);
    ASSERT_EQ(trace.size(), 500u);
    EXPECT_EQ(trace.front(), "0");
    EXPECT_EQ(trace.back(), "499");
    {
        List destroyed(std::move(moved));
    }
    for (const auto& w : watched)
        EXPECT_TRUE(w.expired()) << "destroying a list destroys its steps";
}

} // namespace Solvarin::GPU::Test
