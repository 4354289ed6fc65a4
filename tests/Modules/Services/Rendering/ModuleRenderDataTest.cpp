/*
 * Tests the per-scene store through which modules hand named, keyed values to the renderer and get
 * results back. A value is written through the data table and captured in a shared snapshot; a
 * result for it is then prepared, published to the owner and completed, and the module reads it
 * through the results table. A result is in state 1 while pending, 2 when ready and 3 when failed.
 * Preparing needs a stored value of the same name and key, so tests write before they prepare. The
 * store is keyed by scene UUID, and the fixture installs the hook without which writes are
 * refused.
 */
#include "Modules/Services/Rendering/ModuleRenderData.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Modules/SlotFrame.h"
#include "Rendering/Textures/Texture2D.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace Solvarin;

namespace {

// Extensions of the test accept names beginning "fx.".
bool acceptsFx(const char* name, uint64_t)
{
    // Compares three characters at most and stops at a terminator, so an empty name is turned down
    // without reading past its end.
    return std::strncmp(name, "fx.", 3) == 0;
}

class ModuleRenderDataTest : public testing::Test {
protected:
    // The setter returns the hook it replaced, which is kept to be put back after the test.
    void SetUp() override { previous = ModuleRenderData::setAcceptsData(&acceptsFx); }
    void TearDown() override
    {
        // The store is reached through free functions and not owned by the fixture, so the scene's
        // values have to be dropped here or they would remain after the test.
        ModuleRenderData::forgetScene(uuid);
        ModuleRenderData::setAcceptsData(previous);
    }

    bool write(const char* name, uint64_t key, size_t bytes = 4, uint32_t kind = 7, uint8_t fill = 1)
    {
        // Holds at least one byte, so a write of 0 bytes still passes a real pointer and is judged
        // by its length alone.
        const std::vector<uint8_t> data(std::max<size_t>(bytes, 1), fill);
        return data_.writeValue(owner.handle, name, key, kind, data.data(), bytes);
    }
    bool read(const char* name, uint64_t key, SVRenderResultInfo& info, void* to, size_t capacity)
    {
        return results.readResult(owner.handle, name, key, &info, to, capacity);
    }
    std::shared_ptr<ModuleRenderData::Result> prepare(const char* name, uint64_t key, uint64_t bytes)
    {
        // The fixed format 9 comes back in the result's info, where the destination test looks for
        // it.
        return ModuleRenderData::prepare(uuid, name, owner.handle, key, 9, bytes);
    }
    std::shared_ptr<ModuleRenderData::Result> prepareAndPublish(
        const char* name, uint64_t key, uint64_t bytes)
    {
        auto result = prepare(name, key, bytes);
        // An EXPECT, because ASSERT macros return without a value and cannot be used in a function
        // that returns one. The null check comes first, so a refused preparation is not published.
        EXPECT_TRUE(result && ModuleRenderData::publishResult(uuid, name, owner.handle, key, result));
        return result;
    }

    ModuleRenderData::AcceptsData previous = nullptr;
    ModuleHost::ExecutionScope scope;
    SlotFrame::Owner owner;
    // Taken from the owner's scene, so it must stay declared after the owner: members are
    // initialised in declaration order.
    uint64_t uuid = owner.scene.getUUID().value();
    const SVRenderDataService& data_ = SlotFrame::service<SVRenderDataService>("Solvarin.RenderData", 1);
    const SVRenderResultsService& results
        = SlotFrame::service<SVRenderResultsService>("Solvarin.RenderResults", 1);
};

TEST_F(ModuleRenderDataTest, SlotsShareTheOwnerRefusals)
{
    std::vector<uint8_t> info(sizeof(SVRenderResultInfo));
    const uint8_t byte = 3;
    const std::vector<SlotFrame::Case> cases {
        {"writeValue", [&](uint64_t o, uint64_t) { return data_.writeValue(o, "fx.a", 1, 1, &byte, 1); }},
        {"eraseValue",
            [&](uint64_t o, uint64_t) {
                // Set-up writes with the fixture's own handle and not with the one under test, so
                // a bad handle fails in the slot and not in the preparation. Without this value
                // the erase would have nothing to remove and would answer false.
                write("fx.b", 1);
                return data_.eraseValue(o, "fx.b", 1);
            }},
        {"clearValues",
            [&](uint64_t o, uint64_t) {
                write("fx.c", 1);
                // The slot answers how many values it removed. Each case uses its own name, so
                // leftovers of the others do not disturb the 1.
                return data_.clearValues(o, "fx.c") == 1;
            }},
        {"readResult",
            [&](uint64_t o, uint64_t) {
                // The value comes first, since a result can only be prepared for a value that
                // exists.
                write("fx.d", 1);
                prepareAndPublish("fx.d", 1, 4);
                return results.readResult(
                    o, "fx.d", 1, reinterpret_cast<SVRenderResultInfo*>(info.data()), nullptr, 0);
            },
            false, false, &info},
        {"releaseResult",
            [&](uint64_t o, uint64_t) {
                write("fx.e", 1);
                prepareAndPublish("fx.e", 1, 4);
                return results.releaseResult(o, "fx.e", 1);
            }},
    };
    SlotFrame::check(cases, owner.world());
}

TEST_F(ModuleRenderDataTest, WriteRules)
{
    const std::string longest(160, 'x');
    // Three characters of prefix and 157 of filler make exactly 160, the longest name accepted;
    // one more gives the refused 161.
    const std::string fx160 = "fx." + longest.substr(3);
    const std::string fx161 = fx160 + "x";
    const uint8_t byte = 1;
    struct Case {
        const char* what;
        const char* name;
        size_t bytes;
        uint32_t kind;
        bool nullData;
        bool stored;
    } const cases[] {
        {"accepted", "fx.glow", 16, 1, false, true},
        {"no extension accepts the name", "other.glow", 16, 1, false, false},
        {"exactly 1 MiB", "fx.big", 1048576, 1, false, true},
        {"1 MiB and a byte", "fx.big2", 1048577, 1, false, false},
        {"no bytes", "fx.none", 0, 1, false, false},
        {"kind 0", "fx.kind", 4, 0, false, false},
        {"null data", "fx.null", 4, 1, true, false},
        {"empty name", "", 4, 1, false, false},
        {"160-byte name", fx160.c_str(), 4, 1, false, true},
        {"161-byte name", fx161.c_str(), 4, 1, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The change is measured, not the total. The accepted rows use different names, so each
        // must add a value and none merely replaces an earlier one.
        const uint64_t before = ModuleRenderData::valueCount(uuid);
        const std::vector<uint8_t> data(std::max<size_t>(c.bytes, 1), 5);
        EXPECT_EQ(
            data_.writeValue(owner.handle, c.name, 1, c.kind, c.nullData ? nullptr : data.data(), c.bytes),
            c.stored);
        EXPECT_EQ(ModuleRenderData::valueCount(uuid), before + (c.stored ? 1 : 0));
    }
    EXPECT_FALSE(data_.writeValue(owner.handle, nullptr, 1, 1, &byte, 1));
}

TEST_F(ModuleRenderDataTest, WritesRefusedWithoutTheAcceptanceHook)
{
    ModuleRenderData::setAcceptsData(nullptr);
    EXPECT_FALSE(write("fx.glow", 1));
    EXPECT_EQ(ModuleRenderData::valueCount(uuid), 0u);
}

TEST_F(ModuleRenderDataTest, SceneHoldsAtMost4096ValuesAndReplacingKeepsTheCount)
{
    for (uint64_t key = 0; key < 4096; ++key)
        ASSERT_TRUE(write("fx.many", key, 1));
    // The limit counts the whole scene: a new key is refused, and so is the first key of a
    // different name.
    EXPECT_FALSE(write("fx.many", 4096, 1));
    EXPECT_FALSE(write("fx.other", 0, 1));
    // Replacing changes bytes, not the count.
    EXPECT_TRUE(write("fx.many", 17, 100, 7, 9));
    EXPECT_EQ(ModuleRenderData::valueCount(uuid), 4096u);
    const auto snapshot = ModuleRenderData::capture(uuid);
    ASSERT_TRUE(snapshot);
    const auto& packets = snapshot->packets.at("fx.many");
    ASSERT_EQ(packets.size(), 4096u);
    // With one owner the packets are in key order, so index 17 is key 17. It now has 100 bytes,
    // and the last of them, at index 99, carries the new fill.
    EXPECT_EQ(packets[17].length, 100u);
    EXPECT_EQ(static_cast<const uint8_t*>(packets[17].data)[99], 9);
}

TEST_F(ModuleRenderDataTest, SceneValueBytesStopAt16MiB)
{
    for (uint64_t key = 0; key < 16; ++key)
        ASSERT_TRUE(write("fx.big", key, 1048576));
    // 16 values of 1 MiB use up the 16 MiB exactly, so even 4 more bytes are refused.
    EXPECT_FALSE(write("fx.big", 16, 4));
    // A replacement that does not grow the total still fits.
    EXPECT_TRUE(write("fx.big", 3, 1048572));
    // Shrinking key 3 from 1,048,576 to 1,048,572 bytes freed exactly the 4 that this new value
    // takes. Growing key 3 back afterwards has no room left and is refused.
    EXPECT_TRUE(write("fx.big", 16, 4));
    EXPECT_FALSE(write("fx.big", 3, 1048576));
}

TEST_F(ModuleRenderDataTest, EraseAndClearTakeTheirResults)
{
    ASSERT_TRUE(write("fx.a", 1));
    ASSERT_TRUE(write("fx.a", 2));
    ASSERT_TRUE(write("fx.b", 1));
    prepareAndPublish("fx.a", 1, 4);
    SVRenderResultInfo info {};
    EXPECT_TRUE(read("fx.a", 1, info, nullptr, 0));
    // Erasing the value takes its published result along, so the read that worked above fails now,
    // and a second erase finds nothing.
    EXPECT_TRUE(data_.eraseValue(owner.handle, "fx.a", 1));
    EXPECT_FALSE(read("fx.a", 1, info, nullptr, 0));
    EXPECT_FALSE(data_.eraseValue(owner.handle, "fx.a", 1));

    prepareAndPublish("fx.b", 1, 4);
    EXPECT_EQ(data_.clearValues(owner.handle, "fx.none"), 0u);
    // A null name clears all names of the owner. Two values are left by then, key 2 of the first
    // name and key 1 of the second, hence the 2.
    EXPECT_EQ(data_.clearValues(owner.handle, nullptr), 2u);
    EXPECT_FALSE(read("fx.b", 1, info, nullptr, 0));
    EXPECT_EQ(ModuleRenderData::valueCount(uuid), 0u);
    EXPECT_EQ(data_.clearValues(owner.handle, nullptr), 0u);
}

TEST_F(ModuleRenderDataTest, CapturesAreSharedUntilAValueChanges)
{
    // A scene without values has no snapshot at all, not an empty one.
    EXPECT_FALSE(ModuleRenderData::capture(uuid));
    const uint64_t second = handleFor(owner.scene.createEntity("Second"));
    const uint8_t byte = 2;
    ASSERT_TRUE(data_.writeValue(second, "fx.a", 5, 3, &byte, 1));
    ASSERT_TRUE(write("fx.a", 9));
    ASSERT_TRUE(write("fx.a", 4));
    const auto first = ModuleRenderData::capture(uuid);
    ASSERT_TRUE(first);
    // The same pointer comes back, so repeated captures without a write in between do not build a
    // new snapshot.
    EXPECT_EQ(ModuleRenderData::capture(uuid), first);

    // Packets of one name in owner-handle order, then key order.
    const auto& packets = first->packets.at("fx.a");
    ASSERT_EQ(packets.size(), 3u);
    // Which of the two handles is smaller is not fixed, so the expected order is worked out here.
    const uint64_t low = std::min(owner.handle, second);
    EXPECT_EQ(packets[0].owner, low);
    EXPECT_EQ(packets[0].size, 40u);
    // If the fixture's owner has the lower handle its packets are at 0 and 1, otherwise the other
    // owner's single packet comes first and they are at 1 and 2. Its keys were written as 9, then
    // 4, so reading 4 first shows sorting and not write order.
    const auto& mine = packets[owner.handle == low ? 0 : 1];
    const auto& next = packets[owner.handle == low ? 1 : 2];
    EXPECT_EQ(mine.key, 4u);
    EXPECT_EQ(next.key, 9u);
    EXPECT_EQ(mine.kind, 7u);

    ASSERT_TRUE(write("fx.a", 4, 8));
    const auto renewed = ModuleRenderData::capture(uuid);
    ASSERT_TRUE(renewed);
    // The write led to a new snapshot and left the old one alone. The packet referred to above
    // lives in the old one and still shows 4 bytes, although the stored value now has 8.
    EXPECT_NE(renewed, first);
    EXPECT_EQ(first->packets.at("fx.a").size(), 3u);
    EXPECT_EQ(mine.length, 4u);
    ModuleRenderData::forgetOwner(second);
    EXPECT_EQ(ModuleRenderData::capture(uuid)->packets.at("fx.a").size(), 2u);
}

TEST_F(ModuleRenderDataTest, ResultBudgetOfAScene)
{
    ASSERT_TRUE(write("fx.r", 1));
    // 256 results, the last one refused; a result no one holds gives its share back.
    std::vector<std::shared_ptr<ModuleRenderData::Result>> held;
    // Unpublished results for one and the same value count separately, so a single key is enough
    // to fill the budget of 256.
    for (int i = 0; i < 256; ++i)
        held.push_back(prepare("fx.r", 1, 4));
    ASSERT_TRUE(held.back());
    EXPECT_FALSE(prepare("fx.r", 1, 4));
    EXPECT_EQ(ModuleRenderData::liveResults(uuid), 256u);
    // Drops the last reference to one result, which frees its place at once. The result made on
    // the next line is a temporary and is gone again at the end of its statement.
    held.pop_back();
    EXPECT_TRUE(prepare("fx.r", 1, 4));
    held.clear();
    EXPECT_EQ(ModuleRenderData::liveResults(uuid), 0u);

    // Bytes: 16 x 256 KiB fill 4 MiB exactly.
    for (int i = 0; i < 16; ++i)
        held.push_back(prepare("fx.r", 1, 262144));
    ASSERT_TRUE(held.back());
    EXPECT_FALSE(prepare("fx.r", 1, 4));
    // A published result lives on in the owner after the renderer lets go.
    ASSERT_TRUE(ModuleRenderData::publishResult(uuid, "fx.r", owner.handle, 1, held[0]));
    held.clear();
    EXPECT_EQ(ModuleRenderData::liveResults(uuid), 1u);
    EXPECT_TRUE(results.releaseResult(owner.handle, "fx.r", 1));
    EXPECT_EQ(ModuleRenderData::liveResults(uuid), 0u);
}

TEST_F(ModuleRenderDataTest, PreparationRules)
{
    ASSERT_TRUE(write("fx.r", 1));
    struct Case {
        const char* what;
        uint64_t scene;
        const char* name;
        uint64_t key;
        uint32_t format;
        uint64_t bytes;
        // The first two rows are made; each later row spoils one argument of a valid call, so its
        // refusal can be put down to that argument.
        bool made;
    } const cases[] {
        {"a stored value", uuid, "fx.r", 1, 9, 4, true},
        {"largest", uuid, "fx.r", 1, 9, 262144, true},
        {"past the largest", uuid, "fx.r", 1, 9, 262145, false},
        {"no bytes", uuid, "fx.r", 1, 9, 0, false},
        {"format 0", uuid, "fx.r", 1, 0, 4, false},
        {"no such key", uuid, "fx.r", 2, 9, 4, false},
        {"no such name", uuid, "fx.q", 1, 9, 4, false},
        {"scene 0", 0, "fx.r", 1, 9, 4, false},
        {"another scene", uuid + 1, "fx.r", 1, 9, 4, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The conversion to bool lets the result go right away, so earlier rows do not eat into
        // the scene's budget.
        EXPECT_EQ(
            bool(ModuleRenderData::prepare(c.scene, c.name, owner.handle, c.key, c.format, c.bytes)),
            c.made);
    }
    auto result = prepare("fx.r", 1, 4);
    // The result was prepared for key 1 and no value is stored under key 2, so there is nothing to
    // publish it to.
    EXPECT_FALSE(ModuleRenderData::publishResult(uuid, "fx.r", owner.handle, 2, result));
    EXPECT_FALSE(ModuleRenderData::prepareTextureResult(uuid, "fx.r", owner.handle, 1, 9, nullptr, {}));
    // Tickets only grow.
    const uint64_t a = ModuleRenderData::resultTicket(result);
    const uint64_t b = ModuleRenderData::resultTicket(prepare("fx.r", 1, 4));
    EXPECT_NE(a, 0u);
    EXPECT_GT(b, a);
    EXPECT_EQ(ModuleRenderData::resultTicket(nullptr), 0u);
}

TEST_F(ModuleRenderDataTest, ReadResultDestinations)
{
    ASSERT_TRUE(write("fx.r", 1));
    auto result = prepareAndPublish("fx.r", 1, 8);
    uint8_t small[4] {};
    uint8_t room[8] {};
    SVRenderResultInfo info {};
    // Pending: info only, a destination is left alone.
    EXPECT_TRUE(read("fx.r", 1, info, room, sizeof room));
    EXPECT_EQ(info.state, 1u);
    EXPECT_EQ(info.size, 32u);
    EXPECT_EQ(info.format, 9u);
    EXPECT_EQ(info.byteSize, 8u);
    const uint8_t source[8] {1, 2, 3, 4, 5, 6, 7, 8};
    ModuleRenderData::completeResult(result, source, true);

    struct Case {
        const char* what;
        void* to;
        size_t capacity;
        bool answered;
        bool filled;
    } const cases[] {
        {"info only", nullptr, 0, true, true},
        {"null destination with room", nullptr, 1, false, false},
        {"too small", small, sizeof small, false, true},
        {"fits", room, sizeof room, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The pattern makes untouched info visible: a slot that refused without writing would
        // leave 0xABABABAB in the state and not the expected 0.
        std::memset(&info, 0xAB, sizeof info);
        EXPECT_EQ(read("fx.r", 1, info, c.to, c.capacity), c.answered);
        // The two refusals differ. A destination that is too small still gets filled info, so the
        // caller can learn the size it needs, while a null destination with room is an invalid
        // call and gets cleared info.
        EXPECT_EQ(info.state, c.filled ? 2u : 0u);
    }
    EXPECT_EQ(std::memcmp(room, source, sizeof room), 0);
    // A buffer of 4 for 8 bytes receives nothing, not even the part that would fit.
    EXPECT_EQ(small[0], 0);
    EXPECT_FALSE(results.readResult(owner.handle, "fx.r", 1, nullptr, nullptr, 0));
}

TEST_F(ModuleRenderDataTest, TextureAndByteResultsDoNotCross)
{
    ASSERT_TRUE(write("fx.t", 1));
    ASSERT_TRUE(write("fx.b", 1));
    SVTexturePublicationInfo publication {};
    publication.textureFormat = 1;
    publication.width = 16;
    publication.height = 8;
    publication.reserved0 = 1;
    publication.allocationBytes = 4096;
    auto texture = ModuleRenderData::prepareTextureResult(
        uuid, "fx.t", owner.handle, 1, 5, std::make_shared<Texture2D>(), publication);
    ASSERT_TRUE(texture);
    ASSERT_TRUE(ModuleRenderData::publishResult(uuid, "fx.t", owner.handle, 1, texture));
    prepareAndPublish("fx.b", 1, 4);

    SVRenderResultInfo info {};
    // The byte slot does not answer for a texture result, even for info alone. The reverse below
    // is refused too, with the record cleared.
    EXPECT_FALSE(read("fx.t", 1, info, nullptr, 0));
    SVTexturePublicationInfo out {};
    std::memset(&out, 0xAB, sizeof out);
    EXPECT_FALSE(ModuleRenderData::textureResult(owner.handle, "fx.b", 1, 5, &out));
    EXPECT_EQ(out.size, 0u);
    EXPECT_EQ(out.ticket, 0u);

    // Pending: the record without the texture; ready: the texture for its own format only.
    EXPECT_FALSE(ModuleRenderData::textureResult(owner.handle, "fx.t", 1, 5, &out));
    EXPECT_EQ(out.state, 1u);
    ModuleRenderData::completeTextureResult(texture, true);
    // Format 0 is not a wildcard: the texture is handed out only when the format matches the 5 it
    // was prepared with.
    EXPECT_FALSE(ModuleRenderData::textureResult(owner.handle, "fx.t", 1, 0, &out));
    EXPECT_FALSE(ModuleRenderData::textureResult(owner.handle, "fx.t", 1, 6, &out));
    EXPECT_TRUE(ModuleRenderData::textureResult(owner.handle, "fx.t", 1, 5, &out));
    // Size, state, format and ticket are filled in by the store, since the publication passed in
    // left them at 0. Texture format, width, the reserved field and the allocation size come back
    // as they were given.
    EXPECT_EQ(out.size, 48u);
    EXPECT_EQ(out.state, 2u);
    EXPECT_EQ(out.format, 5u);
    EXPECT_EQ(out.textureFormat, 1u);
    EXPECT_EQ(out.width, 16u);
    EXPECT_EQ(out.reserved0, 1u);
    EXPECT_EQ(out.ticket, ModuleRenderData::resultTicket(texture));
    EXPECT_EQ(out.allocationBytes, 4096u);
}

TEST_F(ModuleRenderDataTest, CompletionsHappenOnce)
{
    ASSERT_TRUE(write("fx.r", 1));
    // Four rows of two data bytes and one byte of padding. Copying 2 bytes at a stride of 3 for
    // three rows gives 1 to 6 without the zeros.
    const uint8_t rows[12] {1, 2, 0, 3, 4, 0, 5, 6, 0, 7, 8, 0};
    struct Case {
        const char* what;
        uint64_t rowBytes, stride, rowCount;
        const void* source;
        bool success;
        uint32_t state;
    } const cases[] {
        {"rows make the size", 2, 3, 3, rows, true, 2},
        {"one row more than the size", 2, 3, 4, rows, true, 3},
        {"rows wider than their stride", 4, 3, 1, rows, true, 3},
        {"no rows", 2, 3, 0, rows, true, 3},
        {"no source", 2, 3, 3, nullptr, true, 3},
        {"GPU failed", 2, 3, 3, rows, false, 3},
        {"stride overflows", 2, UINT64_MAX, 3, rows, true, 3},
    };
    // Success needs rows that add up to the prepared 6 bytes: 2 x 3 fits, while 2 x 4 = 8 fails.
    // The last row has a stride whose product with the row count does not fit 64 bits, and it must
    // end as failed.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto result = prepareAndPublish("fx.r", 1, 6);
        ModuleRenderData::completeResultRows(result, c.source, c.rowBytes, c.stride, c.rowCount, c.success);
        uint8_t out[6] {};
        SVRenderResultInfo info {};
        // Reading a failed result still succeeds; the failure is told only by the state in the
        // info.
        EXPECT_TRUE(read("fx.r", 1, info, out, sizeof out));
        EXPECT_EQ(info.state, c.state);
        if (c.state == 2) {
            const uint8_t expected[6] {1, 2, 3, 4, 5, 6};
            EXPECT_EQ(std::memcmp(out, expected, 6), 0);
        }
        // A second completion changes nothing.
        const uint8_t other[6] {9, 9, 9, 9, 9, 9};
        // Offers the opposite outcome: a ready result is told it failed, and a failed one is given
        // good bytes. The state must hold in both directions.
        ModuleRenderData::completeResult(result, other, c.state != 2);
        EXPECT_TRUE(read("fx.r", 1, info, out, sizeof out));
        EXPECT_EQ(info.state, c.state);
    }
    // A result the owner let go is left alone by its completion.
    auto released = prepareAndPublish("fx.r", 1, 4);
    ASSERT_TRUE(results.releaseResult(owner.handle, "fx.r", 1));
    ModuleRenderData::completeResult(released, rows, true);
    // Still pending although it was completed with good bytes, because the owner no longer holds
    // it.
    EXPECT_EQ(released->info.state, 1u);
}

TEST_F(ModuleRenderDataTest, EverySlotRefusesInsideAnEncodeScope)
{
    ASSERT_TRUE(write("fx.r", 1));
    ASSERT_TRUE(write("fx.t", 1));
    prepareAndPublish("fx.r", 1, 4);
    auto texture = ModuleRenderData::prepareTextureResult(
        uuid, "fx.t", owner.handle, 1, 5, std::make_shared<Texture2D>(), SVTexturePublicationInfo {});
    ASSERT_TRUE(ModuleRenderData::publishResult(uuid, "fx.t", owner.handle, 1, texture));
    ModuleRenderData::completeTextureResult(texture, true);
    const uint8_t byte = 1;
    SVRenderResultInfo info {};
    SVTexturePublicationInfo publication {};
    // The order matters for the calls made outside the scope: the write stores the value that the
    // erase removes, the texture is looked up before its release, and the clear comes last because
    // it takes the value whose result is read earlier.
    const std::vector<std::pair<const char*, std::function<bool()>>> slots {
        {"writeValue", [&] { return data_.writeValue(owner.handle, "fx.w", 1, 1, &byte, 1); }},
        {"eraseValue", [&] { return data_.eraseValue(owner.handle, "fx.w", 1); }},
        {"readResult", [&] { return results.readResult(owner.handle, "fx.r", 1, &info, nullptr, 0); }},
        {"textureResult",
            [&] {
                return ModuleRenderData::textureResult(owner.handle, "fx.t", 1, 5, &publication) != nullptr;
            }},
        {"releaseResult", [&] { return results.releaseResult(owner.handle, "fx.t", 1); }},
        {"clearValues", [&] { return data_.clearValues(owner.handle, "fx.r") == 1; }},
    };
    for (const auto& [name, call] : slots) {
        SCOPED_TRACE(name);
        {
            // Lives only to the end of this block; the same call is repeated after it.
            ModuleRenderData::EncodeScope encoding;
            EXPECT_TRUE(ModuleRenderData::encoding());
            EXPECT_FALSE(call());
            // Within the scope handles do not resolve and services are not found either, so a
            // module cannot get round the refusal by asking the host.
            EXPECT_EQ(ModuleHost::resolve(owner.handle), nullptr);
            EXPECT_EQ(ModuleHost::queryService("Solvarin.MainCamera", 1), nullptr);
        }
        EXPECT_FALSE(ModuleRenderData::encoding());
        // Success with unchanged arguments shows that the scope caused the refusal. For the erase,
        // release and clear calls it also shows that the refused attempt had removed nothing.
        EXPECT_TRUE(call());
    }
}

TEST_F(ModuleRenderDataTest, ForgettingTheSceneDropsValuesAndKeepsHeldResults)
{
    ASSERT_TRUE(write("fx.r", 1));
    auto held = prepareAndPublish("fx.r", 1, 4);
    // Goes through the host and not straight to the store, so this also checks that forgetting a
    // scene there reaches its render data.
    ModuleHost::forgetScene(&owner.scene);
    EXPECT_EQ(ModuleRenderData::valueCount(uuid), 0u);
    EXPECT_FALSE(ModuleRenderData::capture(uuid));
    // The renderer still holds its result; completing it is harmless.
    ModuleRenderData::completeResult(held, "abcd", true);
    // The completion is ignored and the result stays pending, since the value it was published to
    // is gone.
    EXPECT_EQ(held->info.state, 1u);
}

} // namespace
