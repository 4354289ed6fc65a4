// Sorted transparency without a GPU: the draw-list rules of the modules' packets, the draw order across
// extensions (key cut, then back to front) and the runs each extension is called with.
#include "Core/Math/Vector3.h"
#include "Rendering/Frame/Extensions/SortedTransparency.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

using namespace Solvarin;
using SortedTransparency::Item;

namespace {

/// A draw list: the 16-byte header, then `positions.size()` entries of `stride` bytes.
struct DrawList {
    // The defaults form a list that is accepted: 16 + 2 x 20 = 56 bytes. A test changes one field
    // to break one rule, and bytes() writes what the fields say without checking it.
    uint32_t headerSize = 16;
    uint32_t stride = 20;
    uint32_t sortKey = 3;
    std::vector<Math::Vector3> positions {{1.0f, 2.0f, 3.0f}, {4.0f, 5.0f, 6.0f}};
    /// Added to the exact length.
    int64_t extraBytes = 0;
    /// Entry whose fourth word is made non-zero, -1 for none.
    int32_t taggedEntry = -1;

    std::vector<uint8_t> bytes() const
    {
        const auto entries = static_cast<uint32_t>(positions.size());
        // Computed in 64 bits so that a large stride cannot wrap the length.
        const uint64_t exact = 16 + uint64_t {entries} * stride;
        // The sum is signed because extraBytes may be negative: -1 gives a list one byte short.
        std::vector<uint8_t> out(static_cast<size_t>(static_cast<int64_t>(exact) + extraBytes));
        const uint32_t header[4] = {headerSize, entries, stride, sortKey};
        // The copy is limited to the buffer's size, in case the list is shorter than its header.
        std::memcpy(out.data(), header, std::min(out.size(), sizeof(header)));
        // A stride below 16 still gets whole positions, 16 bytes apart, as far as the bytes go.
        for (size_t i = 0; i < positions.size(); ++i) {
            uint8_t* entry = out.data() + 16 + i * std::max(stride, 16u);
            // With stride 15 the two entries have 46 bytes in all; the second would start at 32
            // and end at 48, so it is left zero. Zeros are valid positions, which leaves the
            // stride as the only broken rule.
            if (entry + 16 > out.data() + out.size())
                break;
            std::memcpy(entry, &positions[i], 12);
            // taggedEntry is compared as a signed number, so -1 matches no index and every fourth
            // word is 0.
            const uint32_t tag = static_cast<int32_t>(i) == taggedEntry ? 1u : 0u;
            std::memcpy(entry + 12, &tag, 4);
        }
        return out;
    }
};

// The packet only points at the bytes, so the vector must outlive it. The kind must not be 0 for
// the packet to be accepted; the owner and key are merely distinct numbers.
SVRenderPacket packetOf(const std::vector<uint8_t>& bytes)
{
    SVRenderPacket packet {};
    packet.size = sizeof(SVRenderPacket);
    packet.kind = 7;
    packet.owner = 11;
    packet.key = 13;
    packet.data = bytes.data();
    packet.length = bytes.size();
    return packet;
}

// Sets x alone, so with the camera at the origin the distance is the absolute value of `distance`,
// which may be negative.
Item itemAt(float distance, uint32_t key, uint32_t extension, uint32_t entry)
{
    Item item;
    item.position[0] = distance;
    item.sortKey = key;
    item.extension = extension;
    item.entry = entry;
    return item;
}

} // namespace

TEST(SortedTransparencyPackets, AcceptedListsBecomeItems)
{
    const std::vector<uint8_t> bytes = DrawList {}.bytes();
    // Starts with one item, to show that reading a list appends instead of replacing.
    std::vector<Item> items(1);
    // The 2 and the 5 are the extension and packet indices, stamped on every item so that a draw
    // can be traced back to its source.
    ASSERT_TRUE(SortedTransparency::readDrawList(packetOf(bytes), 2, 5, items));
    ASSERT_EQ(items.size(), 3u) << "appended after what was there";
    for (uint32_t j = 0; j < 2; ++j) {
        const Item& item = items[1 + j];
        EXPECT_EQ(item.sortKey, 3u);
        EXPECT_EQ(item.extension, 2u);
        EXPECT_EQ(item.packet, 5u);
        EXPECT_EQ(item.entry, j);
        // The second position is found only by stepping the stride: it starts at byte 16 + 20 =
        // 36.
        EXPECT_FLOAT_EQ(item.position[0], j == 0 ? 1.0f : 4.0f);
        EXPECT_FLOAT_EQ(item.position[2], j == 0 ? 3.0f : 6.0f);
    }
}

TEST(SortedTransparencyPackets, BrokenRulesDropTheWholePacket)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool accepted;
        size_t items;
    };
    DrawList empty;
    // A list without entries is just the 16-byte header. It is accepted and yields no items.
    empty.positions.clear();
    DrawList many;
    many.stride = 16;
    // 1024 entries is the most one packet may hold; the copy below has one more and is otherwise
    // the same.
    many.positions.assign(1024, {0.0f, 0.0f, 1.0f});
    DrawList tooMany = many;
    tooMany.positions.assign(1025, {0.0f, 0.0f, 1.0f});
    // Every case starts from a fresh default list, so a refusal can come only from the one change
    // made.
    const auto with = [](auto change) {
        DrawList list;
        change(list);
        return list.bytes();
    };
    // 2 x 0x80000008 wraps to 16 in 32 bits, which would make these 32 bytes look like a whole list.
    std::vector<uint8_t> wrapping(32, 0);
    const uint32_t wrappingHeader[4] = {16, 2, 0x80000008u, 0};
    std::memcpy(wrapping.data(), wrappingHeader, sizeof(wrappingHeader));
    // Most limits are tested on both sides, such as stride 16 and 15, or sort key 255 and 256, so
    // moving a limit by one fails a case.
    const Case cases[] = {
        {"count 0 in 16 bytes", empty.bytes(), true, 0},
        {"4 bytes past 16 + count x stride", with([](DrawList& l) { l.extraBytes = 4; }), false, 0},
        {"1 byte short", with([](DrawList& l) { l.extraBytes = -1; }), false, 0},
        {"stride 16", with([](DrawList& l) { l.stride = 16; }), true, 2},
        {"stride 15", with([](DrawList& l) { l.stride = 15; }), false, 0},
        {"stride 12", with([](DrawList& l) { l.stride = 12; }), false, 0},
        {"count 1024", many.bytes(), true, 1024},
        {"count 1025", tooMany.bytes(), false, 0},
        {"sort key 255", with([](DrawList& l) { l.sortKey = 255; }), true, 2},
        {"sort key 256", with([](DrawList& l) { l.sortKey = 256; }), false, 0},
        {"header 15", with([](DrawList& l) { l.headerSize = 15; }), false, 0},
        {"header 17", with([](DrawList& l) { l.headerSize = 17; }), false, 0},
        {"NaN in the second entry", with([nan](DrawList& l) { l.positions[1].x = nan; }), false, 0},
        {"infinity in the first entry", with([inf](DrawList& l) { l.positions[0].y = -inf; }), false, 0},
        {"NaN z", with([nan](DrawList& l) { l.positions[1].z = nan; }), false, 0},
        {"fourth word set", with([](DrawList& l) { l.taggedEntry = 1; }), false, 0},
        {"stride overflowing 32 bits", wrapping, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Item> items;
        EXPECT_EQ(SortedTransparency::readDrawList(packetOf(c.bytes), 1, 0, items), c.accepted);
        // A refused list adds nothing at all: with a NaN in the second entry, the valid first
        // entry must not appear either.
        EXPECT_EQ(items.size(), c.items);
    }
}

TEST(SortedTransparencyPackets, PacketRecordRules)
{
    const std::vector<uint8_t> bytes = DrawList {}.bytes();
    struct Case {
        const char* name;
        // A plain function pointer is enough, since none of the lambdas captures anything.
        void (*change)(SVRenderPacket&);
    };
    // The list itself is valid throughout; only the record around it is changed. Length 15 is one
    // byte less than the list's header.
    const Case cases[] = {
        {"size 39", [](SVRenderPacket& p) { p.size = 39; }},
        {"kind 0", [](SVRenderPacket& p) { p.kind = 0; }},
        {"no data", [](SVRenderPacket& p) { p.data = nullptr; }},
        {"length 15", [](SVRenderPacket& p) { p.length = 15; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SVRenderPacket packet = packetOf(bytes);
        c.change(packet);
        std::vector<Item> items;
        EXPECT_FALSE(SortedTransparency::readDrawList(packet, 1, 0, items));
        EXPECT_TRUE(items.empty());
    }

    // 1 MiB is the largest packet: one entry of a stride that fills it exactly, then one byte more.
    for (const auto& [stride, accepted] : {std::pair {1048560u, true}, std::pair {1048561u, false}}) {
        SCOPED_TRACE(stride);
        // The zeroed body is a finite position with a zero fourth word, so the length alone
        // decides.
        std::vector<uint8_t> big(16 + stride, 0);
        const uint32_t header[4] = {16, 1, stride, 0};
        std::memcpy(big.data(), header, sizeof(header));
        std::vector<Item> items;
        EXPECT_EQ(SortedTransparency::readDrawList(packetOf(big), 1, 0, items), accepted);
        EXPECT_EQ(items.size(), accepted ? 1u : 0u);
    }
}

TEST(SortedTransparencyOrder, KeepsTheLowestKeysThenDrawsBackToFront)
{
    // 1500 items: keys 2, 1 and 3 in blocks of 500, each item farther than the one before.
    std::vector<Item> items;
    // Entries 0 to 499 get key 2, 500 to 999 key 1 and 1000 to 1499 key 3, at distances 1 to 1500.
    for (uint32_t i = 0; i < 1500; ++i)
        items.push_back(itemAt(static_cast<float>(i + 1), i < 500 ? 2 : (i < 1000 ? 1 : 3), 1, i));
    SortedTransparency::order(items, {0.0f, 0.0f, 0.0f});
    // The cut comes before the distance sort: 500 items of key 1, 500 of key 2 and the first 24 of
    // key 3 make 1024. The farthest items are dropped here, although they would have been drawn
    // first.
    ASSERT_EQ(items.size(), 1024u);
    std::vector<bool> kept(1500, false);
    for (const Item& item : items)
        kept[item.entry] = true;
    for (uint32_t i = 0; i < 1024; ++i)
        EXPECT_TRUE(kept[i]) << "entry " << i << " has key 1 or 2, or is among the first 24 of key 3";
    EXPECT_FALSE(kept[1024]) << "the 25th item of key 3 is cut";
    // Among the kept items distance outranks the key, so the list runs from entry 1023 down to
    // entry 0. No two distances are equal, which allows the strict comparison.
    for (size_t i = 1; i < items.size(); ++i)
        EXPECT_GT(items[i - 1].position[0], items[i].position[0]) << "farthest first at " << i;
}

TEST(SortedTransparencyOrder, EqualDistancesKeepKeyThenSubmissionOrder)
{
    std::vector<Item> items
        = {itemAt(2.0f, 5, 1, 0), itemAt(2.0f, 2, 1, 1), itemAt(-2.0f, 2, 1, 2), itemAt(2.0f, 5, 1, 3),
            itemAt(9.0f, 7, 1, 4)};
    SortedTransparency::order(items, {0.0f, 0.0f, 0.0f});
    std::vector<uint32_t> entries;
    for (const Item& item : items)
        entries.push_back(item.entry);
    // Entry 4 is farthest and comes first despite its key of 7. The other four are all 2 away, the
    // one at -2 included: key 2 gives 1 and 2, key 5 gives 0 and 3, each in submission order.
    EXPECT_EQ(entries, (std::vector<uint32_t> {4, 1, 2, 0, 3}));

    // The distance is measured from the camera, in all three axes.
    std::vector<Item> around = {itemAt(0.0f, 0, 1, 0), itemAt(0.0f, 0, 1, 1)};
    around[0].position[2] = 3.0f;
    around[1].position[1] = 4.0f;
    // Item 0 lies at the camera, at distance 0; item 1 at (0, 4, 0) is 5 away and is drawn first.
    SortedTransparency::order(around, {0.0f, 0.0f, 3.0f});
    EXPECT_EQ(around[0].entry, 1u);
}

TEST(SortedTransparencyOrder, RunsInterleaveExtensionsBackToFront)
{
    // Sorted by distance, 4, 3, 2, 1 and 0.5 belong to extensions 1, 2, 1, 2 and 2.
    std::vector<Item> items
        = {itemAt(4.0f, 0, 1, 0), itemAt(2.0f, 0, 1, 1), itemAt(3.0f, 0, 2, 0), itemAt(1.0f, 0, 2, 1),
            itemAt(0.5f, 0, 2, 2)};
    SortedTransparency::order(items, {0.0f, 0.0f, 0.0f});
    std::vector<std::pair<uint32_t, size_t>> calls;
    for (const SortedTransparency::Run& run : SortedTransparency::runs(items)) {
        calls.emplace_back(run.extension, run.count);
        // A run is a contiguous range of the sorted items, given by its first index and its count,
        // and must not reach into another extension's items.
        for (size_t i = run.first; i < run.first + run.count; ++i)
            EXPECT_EQ(items[i].extension, run.extension);
    }
    // Extension 1 is called twice, because an item of extension 2 lies between its two; joining
    // them would break the back-to-front order. Only neighbours are merged, as the last two items
    // are.
    EXPECT_EQ(calls, (std::vector<std::pair<uint32_t, size_t>> {{1, 1}, {2, 1}, {1, 1}, {2, 2}}));
    EXPECT_TRUE(SortedTransparency::runs({}).empty());
}
