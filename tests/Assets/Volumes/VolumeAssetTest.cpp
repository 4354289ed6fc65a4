/*
 * Exercises volume effects from manifest to decoded frame, along with the pool that decodes and
 * releases them. A test usually writes an effect into a temporary folder, loads it, attaches a
 * pool with usePool, requests frames and then runs the pool. Most use a pool without threads on a
 * movable clock, so decoding happens inside runOnce on the test's own thread and in a known order.
 * The resident byte total and the pak state are shared by the whole process, so tests check that
 * total against zero or reset the pak.
 */
#include "Assets/Volumes/VolumeAsset.h"
#include "Assets/Volumes/VolumeIOPool.h"

#include "Assets/PakArchive.h"
#include "Support/HangGuard.h"
#include "Support/PakBuilder.h"
#include "Support/TempFolder.h"
#include "VolumeTestFiles.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <thread>

namespace fs = std::filesystem;
using Solvarin::PakArchive;
using Solvarin::VolumeAsset;
using Solvarin::VolumeFrame;
using Solvarin::VolumeIOPool;
using Solvarin::VolumeIOPoolOptions;

namespace {

constexpr uint64_t kVolumeMiB = 1048576;

// A pool without threads on a clock the test moves.
struct VolumeManualPool {
    // Declared before the pool, whose clock function reads it through this object. That captured
    // pointer is also why the struct has to stay where it was created.
    std::chrono::steady_clock::time_point time = std::chrono::steady_clock::time_point(std::chrono::hours(1));
    VolumeIOPool pool {VolumeIOPoolOptions {0, std::chrono::seconds(3), [this] { return time; }}};

    // Runs until runOnce has nothing left to decode. The call that returns false is an idle pass,
    // so draining may also release assets whose time is up. The bound of 10000 ends the loop even
    // if the queue kept refilling.
    void drain()
    {
        for (int i = 0; i < 10000 && pool.runOnce(); ++i) {
        }
    }
};

// A failed load marks the test but does not stop it, so callers assert on the returned pointer
// before using it.
std::shared_ptr<VolumeAsset> volumeLoadOrFail(const std::string& path)
{
    std::string error;
    std::shared_ptr<VolumeAsset> asset = VolumeAsset::load(path, error);
    EXPECT_TRUE(asset) << error;
    return asset;
}

// Frames at their default settings, each with a payload of 8004 bytes, the number the residency
// checks count in.
std::vector<VolumeTestFrame> volumeSmallFrames(size_t count)
{
    return std::vector<VolumeTestFrame>(count, VolumeTestFrame {});
}

} // namespace

TEST(VolumeAssetTest, ManifestChecksInOrderWithTheirMessages)
{
    TempFolder dir;
    using Edit = std::function<void(nlohmann::json&)>;
    struct Case {
        const char* what;
        Edit edit;
        std::string error; // empty: loads; a prefix ending in '*' matches the start
    };
    const std::string budget = "Volume frame exceeds the 96 MiB streaming budget; choose an explicit import "
                               "resolution or crop the source";
    // Cases with two faults fix the order of the checks: format and version, then FPS, bounds,
    // extent, resolution and frame count. A missing format or version counts as unsupported, while
    // other missing keys surface as the JSON library's own exception text. Resolution ignores a
    // fourth number, yet bounds need exactly three. 100663296 is 96 x 1048576, so exactly 96 MiB
    // still loads.
    const Case cases[] = {
        {"valid", [](nlohmann::json&) {}, ""},
        {"format", [](nlohmann::json& j) { j["format"] = "Other"; }, "Unsupported volume manifest"},
        {"format missing", [](nlohmann::json& j) { j.erase("format"); }, "Unsupported volume manifest"},
        {"version 2", [](nlohmann::json& j) { j["version"] = 2; }, "Unsupported volume manifest"},
        {"version missing and fps bad", [](nlohmann::json& j) { j.erase("version"); j["fps"] = 0; }, "Unsupported volume manifest"},
        {"fps 0.5", [](nlohmann::json& j) { j["fps"] = 0.5; }, "Invalid volume FPS"},
        {"fps 241", [](nlohmann::json& j) { j["fps"] = 241; }, "Invalid volume FPS"},
        {"fps 1", [](nlohmann::json& j) { j["fps"] = 1; }, ""},
        {"fps 240", [](nlohmann::json& j) { j["fps"] = 240; }, ""},
        {"fps 240 and two bounds", [](nlohmann::json& j) { j["fps"] = 241; j["boundsMin"] = {0, 0}; }, "Invalid volume FPS"},
        {"fps missing", [](nlohmann::json& j) { j.erase("fps"); }, "[json.exception*"},
        {"two bounds", [](nlohmann::json& j) { j["boundsMin"] = {0, 0}; }, "Invalid volume bounds"},
        {"four bounds and flat", [](nlohmann::json& j) { j["boundsMax"] = {0, 0, 0, 0}; }, "Invalid volume bounds"},
        {"max equals min", [](nlohmann::json& j) { j["boundsMax"][1] = 0; }, "Invalid volume extent"},
        {"extent 100001", [](nlohmann::json& j) { j["boundsMin"][2] = 0; j["boundsMax"][2] = 100001; }, "Invalid volume extent"},
        {"extent 100000", [](nlohmann::json& j) { j["boundsMin"][2] = 0; j["boundsMax"][2] = 100000; }, ""},
        {"extent and resolution", [](nlohmann::json& j) { j["boundsMax"][0] = -1; j["resolution"] = {0, 8, 8}; }, "Invalid volume extent"},
        {"resolution 512 1 1", [](nlohmann::json& j) { j["resolution"] = {512, 1, 1, 7}; }, ""},
        {"resolution 513", [](nlohmann::json& j) { j["resolution"] = {513, 1, 1}; }, "Invalid volume resolution"},
        {"resolution 0", [](nlohmann::json& j) { j["resolution"] = {0, 8, 8}; }, "Invalid volume resolution"},
        {"resolution short", [](nlohmann::json& j) { j["resolution"] = {8, 8}; }, "[json.exception*"},
        {"resolution and frames", [](nlohmann::json& j) { j["resolution"] = {-1, 8, 8}; j["frames"] = nlohmann::json::array(); }, "Invalid volume resolution"},
        {"no frames", [](nlohmann::json& j) { j["frames"] = nlohmann::json::array(); }, "Invalid volume sequence length"},
        {"absolute file", [](nlohmann::json& j) { j["frames"][0]["file"] = "/tmp/frame.svf"; }, "Invalid volume frame reference"},
        {"empty file", [](nlohmann::json& j) { j["frames"][0]["file"] = ""; }, "Invalid volume frame reference"},
        {"vdb file", [](nlohmann::json& j) { j["frames"][0]["file"] = "f/frame_0.vdb"; }, "Invalid volume frame reference"},
        {"svf in capitals", [](nlohmann::json& j) { j["frames"][0]["file"] = "f/frame_0.SVF"; }, "Invalid volume frame reference"},
        {"parent", [](nlohmann::json& j) { j["frames"][0]["file"] = "../f/frame_0.svf"; }, "Volume frame escapes its asset directory"},
        {"parent that stays inside", [](nlohmann::json& j) { j["frames"][0]["file"] = "f/../f/frame_0.svf"; }, "Volume frame escapes its asset directory"},
        {"resident 0", [](nlohmann::json& j) { j["frames"][0]["residentBytes"] = 0; }, budget},
        {"resident past 96 MiB", [](nlohmann::json& j) { j["frames"][0]["residentBytes"] = 100663297; }, budget},
        {"resident 96 MiB", [](nlohmann::json& j) { j["frames"][0]["residentBytes"] = 100663296; }, ""},
        {"resident missing", [](nlohmann::json& j) { j["frames"][0].erase("residentBytes"); }, "[json.exception*"},
        {"second frame bad", [](nlohmann::json& j) { j["frames"][1]["file"] = "x.svf/.."; }, "Invalid volume frame reference"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        nlohmann::json manifest = volumeTestManifest(volumeSmallFrames(2));
        c.edit(manifest);
        // A new folder per case gives each manifest its own path, since assets are shared by path
        // and write time. No frames are handed over for writing, and the valid cases load all the
        // same: frame files are not needed until a frame is requested.
        const std::string path = writeVolumeTestEffect(dir / std::to_string(n++), "fx.svol", manifest, {});
        std::string error;
        const std::shared_ptr<VolumeAsset> asset = VolumeAsset::load(path, error);
        if (c.error.empty()) {
            EXPECT_TRUE(asset) << error;
        } else if (c.error.back() == '*') {
            EXPECT_FALSE(asset);
            // Searching backwards from position 0 can match only at the start, which makes this a
            // prefix test.
            EXPECT_EQ(error.rfind(c.error.substr(0, c.error.size() - 1), 0), 0u) << error;
        } else {
            EXPECT_FALSE(asset);
            EXPECT_EQ(error, c.error);
        }
    }
}

TEST(VolumeAssetTest, LoadKeepsTheManifestFieldsAndClampsEmission)
{
    TempFolder dir;
    nlohmann::json manifest = volumeTestManifest(volumeSmallFrames(3));
    manifest["frames"][0]["emission"] = -2;
    // 1e300 is beyond the range of a float; it ends as 0 like the negative value, not as infinity.
    manifest["frames"][1]["emission"] = 1e300;
    manifest["frames"][2]["emission"] = 0.25;
    // A "." in a frame path is allowed and normalised away, unlike "..", which is refused even
    // when it stays inside.
    manifest["frames"][2]["file"] = "f/./frame_2.svf";
    const std::string path = writeVolumeTestEffect(dir / "a", "fx.svol", manifest, {});
    // Loaded through a longer spelling on purpose: path() has to return the plain one.
    const auto asset = volumeLoadOrFail(dir / "a/./fx.svol");
    ASSERT_TRUE(asset);
    EXPECT_EQ(asset->path(), path);
    EXPECT_EQ(asset->fps(), 24.0f);
    EXPECT_EQ(asset->boundsMin().y, 0.0f);
    EXPECT_EQ(asset->boundsMax().y, 2.0f);
    EXPECT_EQ(asset->resolution()[0], 8u);
    ASSERT_EQ(asset->frames().size(), 3u);
    EXPECT_EQ(asset->frames()[0].emission, 0.0f);
    EXPECT_EQ(asset->frames()[1].emission, 0.0f);
    EXPECT_EQ(asset->frames()[2].emission, 0.25f);
    EXPECT_EQ(asset->frames()[2].path, dir / "a/f/frame_2.svf");
    EXPECT_EQ(asset->frames()[2].residentBytes, 8004u);

    // A manifest over 4 MiB is refused before it is parsed.
    const std::string big = dir / "big.svol";
    // 5 MiB of blanks is not valid JSON either, so the size message shows which check came first.
    std::ofstream(big) << std::string(5 * kVolumeMiB, ' ');
    std::string error;
    EXPECT_FALSE(VolumeAsset::load(big, error));
    EXPECT_EQ(error, "Volume file exceeds its size limit: " + big);
    EXPECT_FALSE(VolumeAsset::load(dir / "missing.svol", error));
    EXPECT_EQ(error, "Cannot read packaged volume file: " + dir / "missing.svol");
}

TEST(VolumeAssetTest, RegistryGivesOneAssetPerPathAndWriteTime)
{
    TempFolder dir;
    const std::string path = writeVolumeTestEffect(dir.path(), "fx.svol", volumeTestManifest(volumeSmallFrames(1)), {});
    const auto first = volumeLoadOrFail(path);
    // Another spelling of the same path finds the asset that is already loaded.
    EXPECT_EQ(volumeLoadOrFail(dir / "./fx.svol"), first);
    // Moves the write time by a whole second explicitly, so the test does not depend on how finely
    // the file system records time.
    fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(1));
    const auto second = volumeLoadOrFail(path);
    EXPECT_NE(second, first);
    // The newer asset has taken the path's place in the registry, so a further load returns it
    // again.
    EXPECT_EQ(volumeLoadOrFail(path), second);
    // The old holder keeps its asset.
    EXPECT_EQ(first->frames().size(), 1u);
}

TEST(VolumeAssetTest, DecodeFrameChecksTheImage)
{
    const std::string payload = "Invalid or excessive volume frame payload";
    using Edit = std::function<void(std::vector<uint8_t>&)>;
    struct Case {
        const char* what;
        VolumeTestFrame frame;
        Edit edit;
        std::string error;
    };
    VolumeTestFrame twoBricks;
    twoBricks.rx = 16;
    twoBricks.ax = 2;
    twoBricks.active = 2;
    VolumeTestFrame pageAbove;
    pageAbove.rx = 16;
    // The top byte of an entry is a mask and the low bits are a slot number.
    pageAbove.firstEntry = (0xffu << 24) | 2; // slot 2 of 1
    VolumeTestFrame masksWhenFlagged;
    masksWhenFlagged.firstEntry = (0xffu << 24) | 1;
    VolumeTestFrame plainEntries = masksWhenFlagged;
    // Without the flag the whole 32-bit entry is the slot number, so 0xff000001 lies far above the
    // single brick and is refused.
    plainEntries.flags = 0;
    VolumeTestFrame empty;
    empty.active = 0;
    // The edits act on the finished file: byte 8 is the version, byte 16 the apron and byte 72
    // belongs to the check sum. The header is 80 bytes long, so 79 bytes are truncated and byte 90
    // already lies in the compressed payload. Both a changed payload and a changed check sum end
    // in the same "Corrupt" message.
    const Case cases[] = {
        {"valid", VolumeTestFrame {}, [](std::vector<uint8_t>&) {}, ""},
        {"two bricks", twoBricks, [](std::vector<uint8_t>&) {}, ""},
        {"empty frame", empty, [](std::vector<uint8_t>&) {}, ""},
        {"79 bytes", VolumeTestFrame {}, [](std::vector<uint8_t>& b) { b.resize(79); }, "Truncated volume frame"},
        {"version", VolumeTestFrame {}, [](std::vector<uint8_t>& b) { b[8] = 3; }, "Unsupported volume frame format"},
        {"apron", VolumeTestFrame {}, [](std::vector<uint8_t>& b) { b[16] = 2; }, "Unsupported volume frame format"},
        {"resolution", VolumeTestFrame {}, [](std::vector<uint8_t>& b) { b[21] = 2; }, "Invalid volume frame dimensions"},
        {"one byte too long", VolumeTestFrame {}, [](std::vector<uint8_t>& b) { b.push_back(0); }, payload},
        {"one byte too short", VolumeTestFrame {}, [](std::vector<uint8_t>& b) { b.pop_back(); }, payload},
        {"flipped payload byte", VolumeTestFrame {}, [](std::vector<uint8_t>& b) { b[90] ^= 0x10; }, "Corrupt compressed volume frame"},
        {"wrong check sum", VolumeTestFrame {}, [](std::vector<uint8_t>& b) { b[72] ^= 1; }, "Corrupt compressed volume frame"},
        {"page above the brick count", pageAbove, [](std::vector<uint8_t>&) {}, "Invalid sparse volume page"},
        {"masks with flag bit 1", masksWhenFlagged, [](std::vector<uint8_t>&) {}, ""},
        {"the same entry without it", plainEntries, [](std::vector<uint8_t>&) {}, "Invalid sparse volume page"},
    };
    // The total covers the whole process, so a frame still held by an earlier test would show up
    // here and spoil the counts below.
    ASSERT_EQ(VolumeAsset::totalResidentBytes(), 0u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes = volumeTestFrameFile(c.frame);
        // Applied after the check sum was written, so a changed payload byte no longer agrees with
        // it.
        c.edit(bytes);
        VolumeFrame frame;
        std::string error;
        EXPECT_EQ(VolumeAsset::decodeFrame(bytes, frame, error), c.error.empty());
        EXPECT_EQ(error, c.error);
        if (c.error.empty()) {
            EXPECT_EQ(frame.payload.size(), c.frame.payloadBytes());
            EXPECT_EQ(frame.accountedBytes, c.frame.payloadBytes());
            // The last byte shows that the payload was unpacked to its very end.
            EXPECT_EQ(frame.payload.back(), 0x3c);
        } else if (c.error != "Corrupt compressed volume frame" && c.error != "Invalid sparse volume page") {
            // Refused before anything was reserved or allocated.
            EXPECT_EQ(frame.accountedBytes, 0u);
            EXPECT_TRUE(frame.payload.empty());
        }
    }
    // Each case's frame has gone out of scope by now, so this also shows that failed decodes keep
    // no charge.
    EXPECT_EQ(VolumeAsset::totalResidentBytes(), 0u);
}

TEST(VolumeAssetTest, ProcessBudgetRefusesAFrameUntilFramesAreReleased)
{
    ASSERT_EQ(VolumeAsset::totalResidentBytes(), 0u);
    // At 8000 bytes a slot, 128 x 128 slots are 131072000 bytes. A manifest could not declare such
    // a frame, because its limit is 96 MiB; here the frame is decoded directly and weighed against
    // the process total of 192 MiB.
    VolumeTestFrame large; // 128 x 128 slots: 125 MiB
    large.ax = large.ay = 128;
    VolumeTestFrame medium; // 128 x 66 slots: 64.5 MiB, 189.5 MiB together
    medium.ax = 128;
    medium.ay = 66;
    VolumeTestFrame small; // 512 slots: 3.9 MiB, past 192 MiB with the two
    small.ax = small.ay = small.az = 8;
    std::string error;
    auto first = std::make_shared<VolumeFrame>();
    auto second = std::make_shared<VolumeFrame>();
    ASSERT_TRUE(VolumeAsset::decodeFrame(volumeTestFrameFile(large), *first, error)) << error;
    ASSERT_TRUE(VolumeAsset::decodeFrame(volumeTestFrameFile(medium), *second, error)) << error;
    EXPECT_EQ(VolumeAsset::totalResidentBytes(), large.payloadBytes() + medium.payloadBytes());
    const std::vector<uint8_t> smallFile = volumeTestFrameFile(small);
    VolumeFrame third;
    // 189.5 MiB are in use and 3.9 more would pass 192. The refusal must leave the total and the
    // frame's own charge as they were.
    EXPECT_FALSE(VolumeAsset::decodeFrame(smallFile, third, error));
    EXPECT_EQ(error, "Global volume streaming budget is full");
    EXPECT_EQ(third.accountedBytes, 0u);
    EXPECT_EQ(VolumeAsset::totalResidentBytes(), large.payloadBytes() + medium.payloadBytes());
    // Destroying a frame gives its bytes back, which brings the total down to 125 MiB and lets the
    // same file decode.
    second.reset();
    error.clear();
    EXPECT_TRUE(VolumeAsset::decodeFrame(smallFile, third, error)) << error;
    // Decoding into a frame again returns its earlier charge first.
    EXPECT_TRUE(VolumeAsset::decodeFrame(smallFile, third, error)) << error;
    // The small frame was decoded twice into one object but is counted once.
    EXPECT_EQ(VolumeAsset::totalResidentBytes(), large.payloadBytes() + small.payloadBytes());
    first.reset();
}

TEST(VolumeAssetTest, RequestKeepsTwelveFramesAndEvictsWhatIsNoLongerWanted)
{
    TempFolder dir;
    const auto frames = volumeSmallFrames(20);
    const std::string path = writeVolumeTestEffect(dir.path(), "fx.svol", volumeTestManifest(frames), frames);
    // Created before the asset and therefore destroyed after it, so the pool outlives the asset
    // that points to it.
    VolumeManualPool manual;
    const auto asset = volumeLoadOrFail(path);
    ASSERT_TRUE(asset);
    // Set before the first request, because the request is what places the asset in a pool's
    // queue.
    asset->usePool(&manual.pool);
    std::vector<uint32_t> all;
    for (uint32_t i = 0; i < 20; ++i)
        all.push_back(i);
    all.push_back(3);
    all.push_back(99);
    // The list holds 22 entries: frames 0 to 19, a repeated 3 and a 99 that does not exist. The
    // first twelve distinct frames are taken.
    asset->requestFrames(all);
    EXPECT_EQ(asset->pendingFrames(), 12u);
    // One frame per queue entry: the asset queues itself again after each.
    EXPECT_EQ(manual.pool.queued(), 1u);
    // Decodes a single frame, so many assets in the queue can take turns instead of one finishing
    // its whole list first.
    EXPECT_TRUE(manual.pool.runOnce());
    EXPECT_EQ(manual.pool.queued(), 1u);
    EXPECT_EQ(asset->pendingFrames(), 11u);
    manual.drain();
    for (uint32_t i = 0; i < 20; ++i)
        EXPECT_EQ(asset->frame(i) != nullptr, i < 12) << i;
    // Twelve frames of 8004 bytes, 96048 in all.
    EXPECT_EQ(asset->residentBytes(), 12 * 8004u);
    EXPECT_EQ(asset->error(), "");

    // Eviction happens inside the request, before the pool runs: of the frames held only 5 is
    // still wanted. It is already resident and is not decoded again, which leaves 19 as the one
    // pending frame.
    asset->request(5, 19, 5);
    EXPECT_FALSE(asset->frame(0));
    EXPECT_FALSE(asset->frame(11));
    EXPECT_TRUE(asset->frame(5));
    EXPECT_EQ(asset->residentBytes(), 8004u);
    EXPECT_EQ(asset->pendingFrames(), 1u);
    manual.drain();
    EXPECT_TRUE(asset->frame(19));
    // Drops the resident frames at once, without waiting for the pool's idle pass.
    asset->trim();
    EXPECT_EQ(asset->residentBytes(), 0u);
    EXPECT_FALSE(asset->frame(5));
}

TEST(VolumeAssetTest, RequestSkipsAFrameThatWouldPassTheAssetBudget)
{
    TempFolder dir;
    VolumeTestFrame sixty; // 128 x 61 slots: 59.6 MiB
    sixty.ax = 128;
    sixty.ay = 61;
    VolumeTestFrame thirty; // 128 x 31 slots: 30.3 MiB
    thirty.ax = 128;
    thirty.ay = 31;
    const std::vector<VolumeTestFrame> frames = {sixty, sixty, thirty};
    const std::string path = writeVolumeTestEffect(dir.path(), "fx.svol", volumeTestManifest(frames), frames);
    VolumeManualPool manual;
    const auto asset = volumeLoadOrFail(path);
    ASSERT_TRUE(asset);
    asset->usePool(&manual.pool);
    // Frame 0 takes 59.6 MiB, and frame 1 would bring the sum to 119, past 96. Frame 2 still fits
    // at 89.8, so a frame that is too large is passed over and does not end the selection.
    asset->request(0, 1, 2);
    EXPECT_EQ(asset->pendingFrames(), 2u);
    manual.drain();
    EXPECT_TRUE(asset->frame(0));
    EXPECT_FALSE(asset->frame(1));
    EXPECT_TRUE(asset->frame(2));
    EXPECT_EQ(asset->residentBytes(), sixty.payloadBytes() + thirty.payloadBytes());
    asset->trim();
}

TEST(VolumeAssetTest, DecodeErrorsStayOnTheAssetUntilTheNextRequest)
{
    TempFolder dir;
    std::vector<VolumeTestFrame> frames = volumeSmallFrames(3);
    frames[2].rx = 16; // not the manifest's resolution
    nlohmann::json manifest = volumeTestManifest(frames);
    manifest["frames"][2]["residentBytes"] = 8004;
    // One byte more than the frame's real 8004, so the size check has something to find.
    manifest["frames"][1]["residentBytes"] = 8005;
    const std::string path = writeVolumeTestEffect(dir.path(), "fx.svol", manifest, frames);
    VolumeManualPool manual;
    const auto asset = volumeLoadOrFail(path);
    ASSERT_TRUE(asset);
    asset->usePool(&manual.pool);
    // Frame 2 comes first and fails. The error also drops the frames behind it, which is why
    // nothing is pending and frame 0, good in itself, is not there.
    asset->request(2, 1, 0);
    manual.drain();
    EXPECT_EQ(asset->error(), "Volume frame resolution differs from its manifest");
    EXPECT_EQ(asset->pendingFrames(), 0u);
    EXPECT_FALSE(asset->frame(0));
    // The new request clears the resolution error, and its first frame then fails for another
    // reason.
    asset->request(1, 0, 0);
    manual.drain();
    EXPECT_EQ(asset->error(), "Volume frame size differs from its manifest");
    asset->requestFrames({0});
    manual.drain();
    EXPECT_TRUE(asset->frame(0));
    EXPECT_EQ(asset->error(), "");
    fs::remove(dir / "f/frame_0.svf");
    // The frame has to leave memory first; a resident frame would satisfy the request without
    // touching the deleted file.
    asset->trim();
    asset->requestFrames({0});
    manual.drain();
    EXPECT_EQ(asset->error(), "Cannot read packaged volume file: " + dir / "f/frame_0.svf");
}

TEST(VolumeAssetTest, AFrameLinkedOutOfItsAssetFolderIsRefusedAndALinkInsideIsRead)
{
    TempFolder dir;
    TempFolder outside;
    const std::vector<VolumeTestFrame> frames = volumeSmallFrames(2);
    const std::string path = writeVolumeTestEffect(dir / "fx", "fx.svol", volumeTestManifest(frames), frames);
    fs::rename(dir / "fx/f/frame_0.svf", outside / "frame_0.svf");
    // The manifest's path still looks as if it lay inside the folder, so only following the link
    // shows where it leads.
    fs::create_symlink(outside / "frame_0.svf", dir / "fx/f/frame_0.svf");
    fs::rename(dir / "fx/f/frame_1.svf", dir / "fx/f/kept.svf");
    // A relative target is resolved from the link's own folder, so this one stays inside the
    // asset.
    fs::create_symlink("kept.svf", dir / "fx/f/frame_1.svf");
    VolumeManualPool manual;
    const auto asset = volumeLoadOrFail(path);
    ASSERT_TRUE(asset);
    // Loading has succeeded with both links in place: where a frame really lies is checked when it
    // is read.
    asset->usePool(&manual.pool);
    asset->requestFrames({1});
    manual.drain();
    EXPECT_TRUE(asset->frame(1)) << asset->error();
    // A request of its own, so the failure of this frame cannot affect the one above.
    asset->requestFrames({0});
    manual.drain();
    EXPECT_FALSE(asset->frame(0));
    EXPECT_EQ(asset->error(), "Volume frame leads outside its asset directory: " + dir / "fx/f/frame_0.svf");
}

TEST(VolumeAssetTest, FilesMissingOnDiskAreReadFromThePak)
{
    TempFolder dir;
    // Pak state outlives a single test; it is cleared here so that this pak is found, and again at
    // the end so that later tests do not read from it.
    PakArchive::reset();
    const auto frames = volumeSmallFrames(1);
    const nlohmann::json manifest = volumeTestManifest(frames);
    const std::vector<uint8_t> frame = volumeTestFrameFile(frames[0]);
    PakBuilder pak;
    // Entry names are relative to the GameData folder. Neither the manifest nor the frame is
    // written to disk, so both reads have to be answered by the pak.
    pak.add("Volumes/fx.svol", manifest.dump()).add("Volumes/f/frame_0.svf", std::string(frame.begin(), frame.end()));
    const fs::path gameData = dir.path() / "Build/GameData";
    fs::create_directories(gameData);
    const Bytes bytes = pak.build();
    // The temporary stream closes with this statement, so the pak is complete before the first
    // load looks for it.
    std::ofstream(gameData / "Content.spak", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    VolumeManualPool manual;
    const auto asset = volumeLoadOrFail((gameData / "Volumes/fx.svol").string());
    ASSERT_TRUE(asset);
    asset->usePool(&manual.pool);
    asset->requestFrames({0});
    manual.drain();
    EXPECT_TRUE(asset->frame(0)) << asset->error();
    PakArchive::reset();
}

TEST(VolumeIOPoolTest, AFullQueueRefusesAndTheAssetIsDecodedAfterItsNextRequest)
{
    TempFolder dir;
    const auto frames = volumeSmallFrames(1);
    VolumeManualPool manual;
    std::vector<std::shared_ptr<VolumeAsset>> assets;
    for (int i = 0; i < 65; ++i) {
        const std::string path = writeVolumeTestEffect(
            dir / std::to_string(i), "fx.svol", volumeTestManifest(frames), frames);
        assets.push_back(volumeLoadOrFail(path));
        ASSERT_TRUE(assets.back());
        assets.back()->usePool(&manual.pool);
        assets.back()->requestFrames({0});
    }
    // 65 assets ask and the queue takes 64, so the last one is turned away.
    EXPECT_EQ(manual.pool.queued(), 64u);
    // A direct attempt is refused as well and must not push out an entry that is waiting.
    EXPECT_FALSE(manual.pool.submit(assets.back()));
    // The first asset wanted a single frame, so it does not queue itself again and one place
    // becomes free.
    EXPECT_TRUE(manual.pool.runOnce());
    EXPECT_TRUE(assets.front()->frame(0));
    // The refused asset is not scheduled until it asks again.
    EXPECT_EQ(manual.pool.queued(), 63u);
    // Asking for the same frame again is enough to be scheduled; the earlier refusal leaves no
    // lasting mark.
    assets.back()->requestFrames({0});
    EXPECT_EQ(manual.pool.queued(), 64u);
    // An asset released while queued is skipped.
    assets[1].reset();
    // Entry 1 now refers to an asset that no longer exists. The queue does not keep assets alive,
    // so the drain has to step over it and go on with the rest.
    manual.drain();
    for (size_t i = 2; i < assets.size(); ++i)
        EXPECT_TRUE(assets[i]->frame(0)) << i;
}

TEST(VolumeIOPoolTest, IdlePassReleasesAssetsNotAskedForInThreeSeconds)
{
    TempFolder dir;
    const auto frames = volumeSmallFrames(2);
    VolumeManualPool manual;
    const auto recent = volumeLoadOrFail(
        writeVolumeTestEffect(dir / "a", "fx.svol", volumeTestManifest(frames), frames));
    const auto old = volumeLoadOrFail(
        writeVolumeTestEffect(dir / "b", "fx.svol", volumeTestManifest(frames), frames));
    ASSERT_TRUE(recent && old);
    recent->usePool(&manual.pool);
    old->usePool(&manual.pool);
    // The idle time of this asset counts from here, and that of the other from its request two
    // seconds later.
    old->request(0, 1, 1);
    manual.drain();
    manual.time += std::chrono::seconds(2);
    recent->request(0, 1, 1);
    manual.drain();
    EXPECT_FALSE(manual.pool.runOnce()); // an idle pass at 2 s: both keep their frames
    // Reading the byte count does not renew an asset: this one is released at four seconds
    // although it was queried at two.
    EXPECT_EQ(old->residentBytes(), 2 * 8004u);
    manual.time += std::chrono::seconds(2);
    // The first asset was asked for four seconds ago and goes; the second is at two seconds and
    // keeps both frames.
    EXPECT_FALSE(manual.pool.runOnce()); // 4 s and 2 s
    EXPECT_EQ(old->residentBytes(), 0u);
    EXPECT_FALSE(old->frame(0));
    EXPECT_EQ(recent->residentBytes(), 2 * 8004u);
    // Just past the limit counts; exactly three seconds does not.
    manual.time += std::chrono::seconds(1);
    EXPECT_FALSE(manual.pool.runOnce());
    EXPECT_EQ(recent->residentBytes(), 2 * 8004u);
    // One nanosecond past three seconds is enough, so the comparison is strictly "longer than".
    manual.time += std::chrono::nanoseconds(1);
    EXPECT_FALSE(manual.pool.runOnce());
    EXPECT_EQ(recent->residentBytes(), 0u);
}

// A decode held in flight while the idle limit passes: the frame being decoded is read from a pak that is a
// named pipe, whose open waits for a writer, so the decode stays inside its read until the test lets it go.
TEST(VolumeIOPoolTest, IdlePassKeepsAnAssetWhoseFrameIsBeingDecoded)
{
    TempFolder dir;
    PakArchive::reset();
    const fs::path gameData = dir.path() / "Build/GameData";
    const auto frames = volumeSmallFrames(2);
    VolumeManualPool manual;
    // Loaded while the manifest and both frames are plain files on disk, before the pipe exists,
    // so loading cannot block.
    const auto asset = volumeLoadOrFail(
        writeVolumeTestEffect((gameData / "Volumes").string(), "fx.svol", volumeTestManifest(frames), frames));
    ASSERT_TRUE(asset);
    // Frame 0, the index an idle test of "< 0" must not mistake for none, is read from the pak.
    fs::remove(gameData / "Volumes/f/frame_0.svf");
    const fs::path pipe = gameData / "Content.spak";
    // Opening a pipe for reading waits until someone opens it for writing, which turns the pak's
    // open into a point where the decode can be held.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    asset->usePool(&manual.pool);
    // Frame 1 is read from disk first and gives the asset resident bytes that a wrong idle pass
    // would release.
    asset->requestFrames({1, 0});
    ASSERT_TRUE(manual.pool.runOnce());
    ASSERT_EQ(asset->residentBytes(), 8004u) << "frame 1 is decoded first";

    // Written by the decoding thread and read by this one while it polls, hence atomic; 0 means
    // the thread has not started yet.
    std::atomic<pid_t> decoder {0};
    std::thread decode([&] {
        decoder = pid_t(::syscall(SYS_gettid));
        manual.pool.runOnce();
    });
    // The decoder is inside the pak's open once its thread waits in openat.
    const auto inOpen = [&] {
        if (decoder == 0)
            return false;
        // For a blocked thread Linux lists the number of the system call first in this file; for a
        // running thread it shows the word "running", which matches no number.
        std::ifstream in("/proc/self/task/" + std::to_string(decoder.load()) + "/syscall");
        std::string number;
        in >> number;
        return number == std::to_string(SYS_openat);
    };
    // The result is kept rather than asserted at once: the decoding thread has to be released and
    // joined before the test may end.
    const bool waiting = pollUntil(inOpen);
    if (waiting) {
        // Four seconds is past the limit of three, so the frame in flight is the only thing that
        // keeps the asset.
        manual.time += std::chrono::seconds(4);
        // The queue is empty and the decode is held in the other thread, so this call finds no
        // work and turns into an idle pass.
        EXPECT_FALSE(manual.pool.runOnce()) << "an idle pass, past the limit";
        EXPECT_EQ(asset->residentBytes(), 8004u) << "released while a frame was being decoded";
    }
    // Let the decode go: a writer opens and closes the pipe (read-write never waits), and the pak, empty, is
    // refused.
    const int writer = ::open(pipe.c_str(), O_RDWR);
    ASSERT_GE(writer, 0);
    ::close(writer);
    decode.join();
    // Asserted only after the join, because destroying a thread that is still joinable ends the
    // whole program.
    ASSERT_TRUE(waiting) << "the decode never reached the pak's open";
    EXPECT_FALSE(asset->error().empty());
    EXPECT_FALSE(manual.pool.runOnce());
    // The clock has not moved since the earlier pass, so it is the end of the decode that makes
    // the difference.
    EXPECT_EQ(asset->residentBytes(), 0u) << "with the decode over, the same idle pass releases the asset";
    PakArchive::reset();
}

TEST(VolumeIOPoolTest, ThreadsDecodeAndExitJoinsThem)
{
    TempFolder dir;
    const auto frames = volumeSmallFrames(3);
    const std::string path = writeVolumeTestEffect(dir.path(), "fx.svol", volumeTestManifest(frames), frames);
    // Default options give a pool with threads of its own. It is held by pointer so that the test
    // can choose the moment of its destruction.
    auto pool = std::make_unique<VolumeIOPool>(VolumeIOPoolOptions {});
    const auto asset = volumeLoadOrFail(path);
    ASSERT_TRUE(asset);
    asset->usePool(pool.get());
    asset->request(0, 1, 2);
    // Polls for at least 20 seconds, since the real workers finish in their own time; the loop
    // ends as soon as nothing is pending.
    for (int i = 0; i < 20000 && asset->pendingFrames() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(asset->pendingFrames(), 0u) << "the decode threads did not finish three small frames";
    EXPECT_TRUE(asset->frame(0) && asset->frame(1) && asset->frame(2));
    // Waiting workers end at once when the pool goes.
    auto joined = std::async(std::launch::async, [&pool] { pool.reset(); });
    ASSERT_EQ(joined.wait_for(std::chrono::seconds(60)), std::future_status::ready)
        << "the pool's destructor did not join its threads";
    // A pool that is gone refuses nothing it never had; the asset keeps its frames.
    EXPECT_TRUE(asset->frame(2));
}
