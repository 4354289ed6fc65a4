/*
 * Follows a comparison video from its records to a finished mp4: reading a run archive, reading
 * the frame records, laying out the timeline, drawing one canvas and exporting. Valid JSON
 * documents are built by helpers and then edited to break a rule, so a refusal can be traced to
 * that edit. The drawing tests render synthetic gradients into a pixel buffer and probe single
 * pixels, since those point to a wrong edge more directly than a golden picture does. The export
 * tests write numbered PNG frames to a temporary folder, run the whole export and probe the file
 * that comes out.
 */
#include "Spatial/Presentation/SpatialPresentation.h"

#include "Assets/Images/PngWriter.h"
#include "Support/GoldenPicture.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <iterator>
#include <map>

namespace Solvarin {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using PresentationError = SpatialPresentationError;
using PresentationKind = SpatialPresentationFailure::Kind;

/// A gradient with a bright square in the top-left corner, so scaling and orientation show.
SpatialPresentationImage gradient(int width, int height, uint8_t tint)
{
    // The cast widens the product to size_t before it can overflow an int. Rows are packed at four
    // bytes per pixel, so 64 by 36 takes 9216 bytes.
    SpatialPresentationImage image {width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 4)};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* p = image.rgba.data() + (static_cast<size_t>(y) * width + x) * 4;
            // Integer division sizes the square: 160 by 90 in a 1280 by 720 image, 8 by 4 in a 64
            // by 36 one.
            const bool corner = x < width / 8 && y < height / 8;
            // Both ramps stay below 200, so 250 marks the square. Outside it red depends on x
            // alone, green on y alone, and blue is the flat tint; the pixel probes in the
            // compositor tests rely on this.
            p[0] = corner ? 250 : static_cast<uint8_t>(x * 200 / width);
            p[1] = corner ? 250 : static_cast<uint8_t>(y * 200 / height);
            p[2] = corner ? 250 : tint;
            p[3] = 255;
        }
    return image;
}

void writeImage(const fs::path& path, const SpatialPresentationImage& image)
{
    fs::create_directories(path.parent_path());
    // ASSERT_TRUE returns from this helper alone. The calling test records the failure and carries
    // on.
    ASSERT_TRUE(WriteRGBA8PNG(path.string(), image.rgba.data(), image.width, image.height));
}

// Builds a record with one trial per entry of `frames`, which may hold at most two because
// `controllers` has two names. The decision frames are fixed at 40 and 55, so a caller that asks
// for a difference needs trials longer than that or must overwrite them, as PresentationFolder
// does.
json presentationDocument(std::vector<int64_t> frames, bool difference)
{
    json document = {{"version", 1}, {"task", "loading-bay"}, {"seed", "7"}, {"width", 64}, {"height", 36},
        {"fps", 30}, {"trials", json::array()}};
    const char* controllers[] = {"model-1", "reference"};
    // The first trial has an empty reason and the second "time_limit", so both forms pass through
    // the reader.
    for (size_t n = 0; n < frames.size(); ++n)
        document["trials"].push_back({{"controller", controllers[n]}, {"outcome", "goal_reached"},
            {"reason", n ? "time_limit" : ""}, {"frames", frames[n]}, {"decision_frame", n ? 55 : 40}});
    if (difference)
        document["difference"] = {{"decision", 3}, {"has_image", false}, {"actions", {"push left", "wait"}}};
    return document;
}

// Puts the record on disk and reads it back through the real reader. No frame images are written,
// so acceptance here rests on the JSON alone.
std::optional<SpatialPresentationFrames> readDocument(const TempFolder& temp, const json& document,
    SpatialPresentationFailure& failure)
{
    writeFile(temp / "presentation.json", document.dump());
    return SpatialPresentationFrames::read(temp.path(), failure);
}

TEST(SpatialPresentationArchive, NeedsVersionOneTrialsAndAManifest)
{
    // The additional pair of braces makes "trials" an array holding one object, which the cases
    // below index with [0].
    const json good = {{"version", 1}, {"task", "dispatch"}, {"trials", {{{"controller", "model-1"}, {"seed", "7"}}}}};
    const struct {
        const char* name;
        std::function<void(json&, const TempFolder&)> change;
        // The kind of failure expected, or nullopt where the archive must be accepted.
        std::optional<PresentationKind> kind;
    } cases[] = {
        {"valid", [](json&, const TempFolder&) {}, std::nullopt},
        {"empty manifest", [](json&, const TempFolder& t) { writeFile(t / "manifest.json", ""); }, std::nullopt},
        {"numeric seed", [](json& d, const TempFolder&) { d["trials"][0]["seed"] = 7; }, PresentationKind::File},
        {"version 2", [](json& d, const TempFolder&) { d["version"] = 2; }, PresentationKind::Presentation},
        {"no trials", [](json& d, const TempFolder&) { d["trials"] = json::array(); }, PresentationKind::Presentation},
        {"no manifest", [](json&, const TempFolder& t) { fs::remove(t.path() / "manifest.json"); },
            PresentationKind::Presentation},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder temp;
        writeFile(temp / "manifest.json", "{}");
        json document = good;
        // The edit runs after the manifest is written, so that it can remove or empty it, and
        // before the report is dumped, so that changes to the document reach the disk.
        c.change(document, temp);
        writeFile(temp / "report.json", document.dump());
        SpatialPresentationFailure failure;
        const auto archive = SpatialPresentationArchive::read(temp.path(), failure);
        ASSERT_EQ(archive.has_value(), !c.kind);
        if (c.kind) {
            EXPECT_EQ(failure.kind, *c.kind);
        }
        if (c.kind == PresentationKind::Presentation) {
            EXPECT_EQ(failure.description(), "Choose a Custom Tasks run archive containing report.json and manifest.json.");
        }
    }

    TempFolder bound;
    writeFile(bound / "manifest.json", "{}");
    const std::string body = good.dump();
    // Trailing spaces are legal JSON whitespace, so the padding changes the size and nothing else.
    // 4194304 bytes is the largest report accepted; one more byte is refused as Corrupt although
    // the content is still valid.
    writeFile(bound / "report.json", body + std::string(4194304 - body.size(), ' '));
    SpatialPresentationFailure failure;
    EXPECT_TRUE(SpatialPresentationArchive::read(bound.path(), failure));
    writeFile(bound / "report.json", body + std::string(4194305 - body.size(), ' '));
    EXPECT_FALSE(SpatialPresentationArchive::read(bound.path(), failure));
    EXPECT_EQ(failure.file.kind, SpatialFileError::Kind::Corrupt);
}

TEST(SpatialPresentationFrames, AdmitsOnlyRecordsWithinTheirRules)
{
    const struct {
        const char* name;
        std::function<void(json&)> change;
        // Edits start from a valid pair of 90 and 120 frames with a difference. The difference
        // needs two trials, so cases about the trial count erase it first; otherwise the refusal
        // could come from that rule instead. The frame limit leaves room for the timeline:
        // lead-in, pause and hold add 30 + 60 + 30 = 120 frames, so INT64_MAX - 121 frames still
        // give a total of INT64_MAX - 1. A decision frame is an index, so 89 is the last valid one
        // for 90 frames, and it is checked only when a difference is present.
        bool accepted;
    } cases[] = {
        {"valid pair", [](json&) {}, true},
        {"fps 60", [](json& d) { d["fps"] = 60; }, false},
        {"width 15", [](json& d) { d["width"] = 15; }, false},
        {"width 1921", [](json& d) { d["width"] = 1921; }, false},
        {"height 1081", [](json& d) { d["height"] = 1081; }, false},
        {"16 by 1080", [](json& d) { d["width"] = 16, d["height"] = 1080; }, true},
        {"no trials", [](json& d) { d["trials"] = json::array(); d.erase("difference"); }, false},
        {"three trials", [](json& d) { d["trials"].push_back(d["trials"][0]); d.erase("difference"); }, false},
        {"frames 0", [](json& d) { d["trials"][0]["frames"] = 0; }, false},
        {"largest frames", [](json& d) { d["trials"][0]["frames"] = INT64_MAX - 121; }, true},
        {"past the largest frames", [](json& d) { d["trials"][0]["frames"] = INT64_MAX - 120; }, false},
        {"null title", [](json& d) { d["trials"][0]["title"] = nullptr; }, true},
        {"plural difference ignored", [](json& d) { d["differences"] = 5; d.erase("difference"); }, true},
        {"difference with one trial", [](json& d) { d["trials"].erase(1); }, false},
        {"decision 0", [](json& d) { d["difference"]["decision"] = 0; }, false},
        {"three actions", [](json& d) { d["difference"]["actions"].push_back("x"); }, false},
        {"no decision frame", [](json& d) { d["trials"][1].erase("decision_frame"); }, false},
        {"decision frame -1", [](json& d) { d["trials"][0]["decision_frame"] = -1; }, false},
        {"decision frame at frames", [](json& d) { d["trials"][0]["decision_frame"] = 90; }, false},
        {"decision frame last", [](json& d) { d["trials"][0]["decision_frame"] = 89; }, true},
        {"stray decision frame without difference",
            [](json& d) { d.erase("difference"); d["trials"][0]["decision_frame"] = -5; }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder temp;
        json document = presentationDocument({90, 120}, true);
        // The edit works on a fresh document, so no case inherits the change of the one before it.
        c.change(document);
        SpatialPresentationFailure failure;
        const auto frames = readDocument(temp, document, failure);
        EXPECT_EQ(frames.has_value(), c.accepted);
        if (!c.accepted) {
            EXPECT_EQ(failure.kind, PresentationKind::Presentation);
            EXPECT_EQ(failure.description(), "The renderer returned an incomplete or invalid HD frame sequence.");
        }
    }
}

TEST(SpatialPresentationFrames, SchedulesTheLeadInThePauseAndTheHolds)
{
    TempFolder temp;
    SpatialPresentationFailure failure;
    const auto pair = readDocument(temp, presentationDocument({90, 120}, true), failure);
    ASSERT_TRUE(pair);
    const auto plan = pair->schedule();
    // 30 frames of lead-in, 120 for the longer trial, 60 of pause and 30 of hold make 240.
    EXPECT_EQ(plan.total, 240);
    // Playback starts at frame 30 and stops at 70, when the earlier decision frame, 40, is
    // reached. During the pause each trial shows its own decision frame, 40 and 55. Frame 130
    // resumes at 130 - 30 - 60 = 40 for both, so the second trial steps back from 55. From frame
    // 180 the shorter trial stays on its last index, 89, while the longer one runs on to 119 at
    // frame 209 and is then held as well.
    const struct {
        int64_t frame;
        bool pause;
        int64_t first, second;
    } expected[] = {
        {0, false, 0, 0}, {29, false, 0, 0}, {30, false, 0, 0}, {31, false, 1, 1}, {69, false, 39, 39},
        {70, true, 40, 55}, {129, true, 40, 55}, {130, false, 40, 40}, {178, false, 88, 88},
        {179, false, 89, 89}, {180, false, 89, 90}, {208, false, 89, 118}, {209, false, 89, 119},
        {239, false, 89, 119},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.frame);
        const auto now = pair->scheduled(plan, e.frame);
        EXPECT_EQ(now.inPause, e.pause);
        // The parentheses keep the commas of the braced list from being read as further macro
        // arguments.
        EXPECT_EQ(now.indices, (std::vector<int64_t> {e.first, e.second}));
    }

    json single = presentationDocument({1}, false);
    const auto one = readDocument(temp, single, failure);
    ASSERT_TRUE(one);
    const auto onePlan = one->schedule();
    // Without a difference there is no pause: 30 + 1 + 30 = 61. The single index 0 has to serve
    // the lead-in, the playback and the hold.
    EXPECT_EQ(onePlan.total, 61);
    for (int64_t frame = 0; frame < onePlan.total; ++frame)
        EXPECT_EQ(one->scheduled(onePlan, frame).indices, std::vector<int64_t> {0});
}

// A title takes the place of the controller name in the label, and a reason takes the place of the
// outcome in the result. The controller name is shown unchanged, while outcomes, reasons and task
// names have their underscores or hyphens turned into spaces and their words capitalised.
TEST(SpatialPresentationFrames, WordsLabelsAndTitles)
{
    SpatialPresentationFrames::Trial trial;
    trial.controller = "local_model";
    trial.outcome = "goal_reached";
    EXPECT_EQ(trial.label(), "local_model");
    EXPECT_EQ(trial.result(), "Goal Reached");
    trial.reason = "time_limit";
    EXPECT_EQ(trial.result(), "Time Limit");
    trial.title = "Model A";
    EXPECT_EQ(trial.label(), "Model A");
    SpatialPresentationFrames frames;
    frames.task = "loading-bay";
    EXPECT_EQ(frames.taskTitle(), "Loading Bay");
}

/// The drawn canvas as RGBA, top row first.
Testing::RgbaPicture pictureOf(const std::vector<uint8_t>& bgra, int width, int height)
{
    Testing::RgbaPicture picture {static_cast<uint32_t>(width), static_cast<uint32_t>(height), bgra};
    for (size_t p = 0; p < picture.rgba.size(); p += 4)
        std::swap(picture.rgba[p], picture.rgba[p + 2]);
    return picture;
}

/// Draws one frame of `frames` into a fresh buffer and returns it as RGBA.
Testing::RgbaPicture drawn(const SpatialPresentationFrames& frames, const std::vector<const SpatialPresentationImage*>& images,
    bool decision, const SpatialPresentationImage* shared)
{
    const int width = frames.canvasWidth();
    const int height = frames.canvasHeight();
    // The pool hands out buffers only while writing: a throwaway writer lends one.
    std::string error;
    TempFolder temp;
    auto writer = VideoWriter::create(temp.path() / "canvas.mp4", {width, height, 30, {}, {}, {}}, error);
    EXPECT_TRUE(writer->startWriting());
    auto buffer = writer->makePixelBuffer();
    const auto failure = frames.draw(images, *buffer, width, height, decision ? &*frames.difference : nullptr, shared);
    EXPECT_FALSE(failure) << failure->description();
    // Copied while the writer that lent the buffer is still writing; the returned picture no
    // longer depends on either.
    std::vector<uint8_t> bgra(buffer->baseAddress(), buffer->baseAddress() + buffer->bytesPerRow * height);
    writer->cancelWriting();
    return pictureOf(bgra, width, height);
}

// Points at the R, G, B, A bytes of a pixel, with y counted upwards from the bottom edge. In a
// picture 1080 rows high, yUp 0 is stored row 1079 and yUp 950 is row 129. The pointer is valid
// only as long as the picture lives.
const uint8_t* at(const Testing::RgbaPicture& picture, int x, int yUp)
{
    return picture.rgba.data() + (static_cast<size_t>(picture.height - 1 - yUp) * picture.width + x) * 4;
}

TEST(SpatialPresentationCompositor, FitsOneTrialUnderItsCaptionBar)
{
    TempFolder temp;
    SpatialPresentationFailure failure;
    json document = presentationDocument({1}, false);
    // A long caption; how it is laid out is covered by the golden picture, not by the probes.
    document["trials"][0]["title"] = std::string(120, 'L');
    auto frames = readDocument(temp, document, failure);
    ASSERT_TRUE(frames);
    const auto image = gradient(1280, 720, 90);
    const auto picture = drawn(*frames, {&image}, false, nullptr);
    ASSERT_EQ(picture.width, 1920u);
    // Scaled by 1.5 to fill: the bright corner square (160 × 90 source pixels) reaches 240 × 135.
    EXPECT_EQ(at(picture, 230, 1080 - 130)[0], 250);
    EXPECT_LT(at(picture, 250, 1080 - 145)[0], 250);
    // The caption bar darkens the image's bottom rows by 60 %, and no further.
    const uint8_t* above = at(picture, 1900, 70);
    const uint8_t* under = at(picture, 1900, 63);
    EXPECT_NEAR(under[0], above[0] * 0.4, 3);
    Testing::expectMatchesGoldenPicture("presentation_one_trial", picture);
}

TEST(SpatialPresentationCompositor, DrawsTwoPanelsTheDividerAndTheDecisionCard)
{
    TempFolder temp;
    SpatialPresentationFailure failure;
    json document = presentationDocument({90, 120}, true);
    auto frames = readDocument(temp, document, failure);
    ASSERT_TRUE(frames);
    // The two tints, 40 and 200, are both well away from the background's blue of 16. Comparing
    // the blue channel therefore tells image from background wherever the probe lands.
    const auto left = gradient(1920, 1080, 40);
    const auto right = gradient(1920, 1080, 200);
    const auto shared = gradient(400, 300, 120);

    const auto plain = drawn(*frames, {&left, &right}, false, nullptr);
    ASSERT_EQ(plain.width, 3840u);
    ASSERT_EQ(plain.height, 1440u);
    // In R, G, B order, matching what `at` returns. The divider and the decision card are both
    // probed for this colour.
    const uint8_t background[3] = {11, 14, 16};
    for (int y : {116, 600, 1195})
        for (int x : {1919, 1920})
            EXPECT_EQ(std::vector<uint8_t>(at(plain, x, y), at(plain, x, y) + 3),
                std::vector<uint8_t>(background, background + 3))
                << x << "," << y;
    // Outside the pause the middle of the panels shows the images.
    EXPECT_NE(at(plain, 1800, 656)[2], background[2]);

    const auto small = drawn(*frames, {&left, &right}, true, nullptr);
    // Without a shared observation the card spans y 603 to 709.
    EXPECT_EQ(at(small, 1520, 605)[2], background[2]);
    EXPECT_NE(at(small, 1520, 595)[2], background[2]);
    EXPECT_NE(at(small, 1520, 715)[2], background[2]);

    // The image is handed to `draw` directly, so raising the flag is enough and no file is needed.
    frames->difference->hasImage = true;
    const auto card = drawn(*frames, {&left, &right}, true, &shared);
    // With it the card spans 431 to 881, its image centred in 455 to 755.
    EXPECT_EQ(at(card, 1520, 435)[2], background[2]);
    EXPECT_NE(at(card, 1520, 425)[2], background[2]);
    // The middle column of the shared image has a red of about 100, against 11 for the card behind
    // it. Its 300 rows fill 455 to 755, so it is drawn at its own size.
    EXPECT_EQ(at(card, 1920, 600)[0] > 20, true);
    Testing::expectMatchesGoldenPicture("presentation_two_trials_pause", card);

    // A null entry stands for a frame that has no image. It must be refused as InvalidFrame, not
    // drawn as an empty panel.
    const SpatialPresentationImage* missing = nullptr;
    std::string error;
    TempFolder out;
    auto writer = VideoWriter::create(out.path() / "x.mp4", {3840, 1440, 30, {}, {}, {}}, error);
    ASSERT_TRUE(writer && writer->startWriting());
    auto buffer = writer->makePixelBuffer();
    const auto refused = frames->draw({&left, missing}, *buffer, 3840, 1440, nullptr, nullptr);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->presentation, PresentationError::InvalidFrame);
}

/// A presentation folder with `frames` per trial, each frame its own shade.
struct PresentationFolder {
    TempFolder temp;
    json document;
    // Writes in/0/00000.png and so on for each trial, plus an empty "out" folder beside "in" so
    // that a search for leftovers sees nothing but export results. The record itself stays in
    // `document` until `read` is called, which lets a test edit it first.
    PresentationFolder(std::vector<int64_t> frames, bool difference)
    {
        document = presentationDocument(frames, difference);
        for (size_t n = 0; n < frames.size(); ++n) {
            // The last frame of the trial replaces the fixed 40 or 55, which would lie past the
            // end of these short clips.
            document["trials"][n]["decision_frame"] = frames[n] - 1;
            for (int64_t i = 0; i < frames[n]; ++i) {
                char name[32];
                std::snprintf(name, sizeof name, "%05lld.png", static_cast<long long>(i));
                writeImage(temp.path() / "in" / std::to_string(n) / name, gradient(64, 36, static_cast<uint8_t>(20 * i)));
            }
        }
        fs::create_directories(temp.path() / "out");
    }
    fs::path folder() const { return temp.path() / "in"; }
    // Saves the current document and reads it. A failure is recorded but the empty optional is
    // still returned, so callers assert on it before use.
    std::optional<SpatialPresentationFrames> read()
    {
        writeFile((folder() / "presentation.json").string(), document.dump());
        SpatialPresentationFailure failure;
        auto frames = SpatialPresentationFrames::read(folder(), failure);
        EXPECT_TRUE(frames) << failure.description();
        return frames;
    }
    // Looks for names that begin with ".solvarin-" in the output folder. The export tests call it
    // after success, refusal and cancellation, since a temporary file must not outlive any of
    // them.
    bool leftTemporary() const
    {
        for (const auto& entry : fs::directory_iterator(temp.path() / "out"))
            if (entry.path().filename().string().rfind(".solvarin-", 0) == 0)
                return true;
        return false;
    }
};

// Binary mode keeps the bytes as they are, so text can be searched for inside a video file.
std::string fileBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(SpatialPresentationExport, WritesThirtyFramesASecondAtTheCanvasSize)
{
    PresentationFolder one({1}, false);
    auto frames = one.read();
    ASSERT_TRUE(frames);
    const fs::path out = one.temp.path() / "out" / "hd.mp4";
    const auto failure = frames->exportVideo(one.folder(), out, false);
    ASSERT_FALSE(failure) << failure->description();
    std::string error;
    const auto info = probeVideoFile(out, error);
    ASSERT_TRUE(info) << error;
    EXPECT_EQ(info->width, 1920);
    EXPECT_EQ(info->height, 1080);
    // One source frame between 30 frames of lead-in and 30 of hold.
    EXPECT_EQ(info->frames, 61);
    EXPECT_NEAR(info->framesPerSecond, 30, 0.01);
    EXPECT_LE(info->longestKeyFrameGap, 60);
    // The encoder writes its settings into the stream.
    const std::string bytes = fileBytes(out);
    EXPECT_NE(bytes.find("bitrate=12000"), std::string::npos);
    EXPECT_NE(bytes.find("keyint=60"), std::string::npos);
    EXPECT_FALSE(one.leftTemporary());

    // Not replacing keeps the old file and fails; replacing swaps it.
    writeFile(out.string(), "old");
    const auto refused = frames->exportVideo(one.folder(), out, false);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->kind, PresentationKind::System);
    EXPECT_FALSE(one.leftTemporary());
    EXPECT_EQ(fileBytes(out), "old");
    EXPECT_FALSE(frames->exportVideo(one.folder(), out, true));
    EXPECT_NE(fileBytes(out), "old");
}

TEST(SpatialPresentationExport, DecodesEachSourceFrameOnceAndPausesAtTheDecision)
{
    PresentationFolder pair({3, 4}, true);
    // A shared observation is never read while the difference says there is none.
    writeFile((pair.folder() / "shared-observation.png").string(), "not an image");
    auto frames = pair.read();
    ASSERT_TRUE(frames);
    std::map<std::pair<size_t, int64_t>, int> decoded;
    // Counts loads per trial and frame index. An index shown many times in a row, as in the
    // lead-in or the hold, must still be counted once.
    frames->onFrameLoaded = [&decoded](size_t trial, int64_t index) { ++decoded[{trial, index}]; };
    const fs::path out = pair.temp.path() / "out" / "pair.mp4";
    const auto failure = frames->exportVideo(pair.folder(), out, false);
    ASSERT_FALSE(failure) << failure->description();
    std::string error;
    const auto info = probeVideoFile(out, error);
    ASSERT_TRUE(info) << error;
    EXPECT_EQ(info->width, 3840);
    EXPECT_EQ(info->height, 1440);
    // Lead-in and hold of 30 each, the longer trial's 4 frames and a pause of 60 make 124.
    EXPECT_EQ(info->frames, 2 * 30 + 4 + 60);
    EXPECT_NE(fileBytes(out).find("bitrate=18000"), std::string::npos);
    // Decision frames 2 and 3: the second trial's frame 3 is shown in the pause, then again when playback
    // reaches it; every other frame is decoded once.
    for (const auto& [key, count] : decoded)
        EXPECT_EQ(count, key == std::make_pair(size_t(1), int64_t(3)) ? 2 : 1) << key.first << "/" << key.second;
    // Three frames of the first trial and four of the second; none is skipped.
    EXPECT_EQ(decoded.size(), 7u);
}

TEST(SpatialPresentationExport, RefusesAFrameOfAnotherSizeAndStopsWhenCancelled)
{
    PresentationFolder one({3}, false);
    // One pixel narrower than the width of 64 in the record. It is the second frame, so the export
    // has already begun when it is met, and the output folder must still end up empty.
    writeImage(one.folder() / "0" / "00001.png", gradient(63, 36, 0));
    auto frames = one.read();
    ASSERT_TRUE(frames);
    const fs::path out = one.temp.path() / "out" / "hd.mp4";
    auto failure = frames->exportVideo(one.folder(), out, false);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->presentation, PresentationError::InvalidFrame);
    EXPECT_FALSE(fs::exists(out));
    EXPECT_FALSE(one.leftTemporary());

    // The right size is restored so that the next export can fail for no other reason than the
    // cancellation.
    writeImage(one.folder() / "0" / "00001.png", gradient(64, 36, 0));
    std::stop_source stop;
    int loadedFrames = 0;
    frames->onFrameLoaded = [&](size_t, int64_t) {
        // Stops from inside the export, after the second of three frames, so there is work left to
        // abandon.
        if (++loadedFrames == 2)
            stop.request_stop();
    };
    failure = frames->exportVideo(one.folder(), out, false, stop.get_token());
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind, PresentationKind::Cancelled);
    EXPECT_FALSE(fs::exists(out));
    EXPECT_FALSE(one.leftTemporary());
}

} // namespace
} // namespace Solvarin
