/*
 * Runs recorded trials through reading, labelling, decision lookup, image checks, video export and
 * the sheet state that drives an export. TrialFixture builds a valid trial folder whose JSON stays
 * in memory until it is saved, so a test can spoil one detail first and then see which kind of
 * error comes back. The export tests decode the finished H.264 file again to check its timing. The
 * sheet tests queue work on a manual scheduler and run it step by step, which fixes the order of
 * background work and completion.
 */
#include "Spatial/Runs/SpatialDecisionRecording.h"
#include "Spatial/Presentation/VideoWriter.h"
#include "Spatial/Runs/SpatialDecisionRecordingSheetState.h"

#include "Assets/Images/PngWriter.h"
#include "Editor/UI/Kit/EditorModelFakes.h"
#include "Support/PngHeader.h"
#include "Support/ScopedEnv.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <cmath>

namespace Solvarin {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using RecordingKind = SpatialDecisionRecordingError::Kind;

// Writes an opaque picture in one flat grey, so that a frame can later be told from its neighbours
// by brightness alone. It returns void because ASSERT_TRUE needs that.
void writeFrame(const fs::path& path, int width, int height, uint8_t shade = 128)
{
    // The cast makes the whole product size_t, so width times height is not first computed as int.
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4, shade);
    for (size_t i = 3; i < pixels.size(); i += 4)
        pixels[i] = 255;
    ASSERT_TRUE(WriteRGBA8PNG(path.string(), pixels.data(), width, height));
}

/// A trial of `actions` decisions under run/trials/<controller>/<seed>, every frame written unless told.
struct TrialFixture {
    // Must stay the first member: run is built from its path, and members are initialised in the
    // order they are declared.
    TempFolder temp;
    fs::path run = temp.path() / "run";
    std::string controller = "model-1";
    std::string seed = "7";
    json document;

    fs::path folder() const { return run / "trials" / controller / seed; }
    fs::path file() const { return folder() / "trial.json"; }

    // Makes one more step than there are actions, since a picture is taken before the first
    // decision and after each one. trial.json itself isn't written here; save() does that once a
    // test has changed the document.
    explicit TrialFixture(size_t actions, int width = 20, int height = 12)
    {
        fs::create_directories(folder());
        writeFile((run / "manifest.json").string(), "{}");
        document = {{"controller", controller}, {"seed", seed}, {"outcome", "success"}, {"actions", json::array()},
            {"steps", json::array()}};
        for (size_t i = 0; i <= actions; ++i) {
            if (i < actions)
                document["actions"].push_back({{"action", "push"}, {"args", {{"force", 0.5}}}});
            char name[16];
            std::snprintf(name, sizeof name, "%03zu.png", i);
            // The document says frames/000.png, yet the PNG lies beside trial.json. Such a trial
            // still reads well, so the folder part of the name doesn't decide where the frame is
            // looked for.
            document["steps"].push_back({{"image", std::string("frames/") + name},
                {"feedback", {{"reason", "step " + std::to_string(i)}}}});
            // The cast wraps past 255, so shades repeat or come close in long trials. The export
            // cases go up to i = 2, which gives the distinct shades 0, 40 and 80.
            writeFrame(folder() / name, width, height, static_cast<uint8_t>(40 * i));
        }
    }
    void save() const { writeFile(file().string(), document.dump()); }
    // Saves the document first, overwriting trial.json. Tests that put other text in the file call
    // the static read instead.
    std::optional<SpatialDecisionRecording> read(SpatialDecisionRecordingError& error) const
    {
        save();
        return SpatialDecisionRecording::read(file(), error);
    }
};

TEST(SpatialDecisionRecording, ReadsStepsAndActionsWithinTheirCounts)
{
    const struct {
        const char* name;
        size_t actions;
        size_t steps; // steps written into the document
        std::optional<RecordingKind> error;
    } cases[] = {
        {"one step, no decisions", 0, 1, std::nullopt},
        {"256 decisions", 256, 257, std::nullopt},
        {"257 decisions", 257, 258, RecordingKind::InvalidArchive},
        {"equal counts", 2, 2, RecordingKind::InvalidArchive},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TrialFixture trial(c.actions, 4, 4);
        // Trims steps where a case wants fewer than the fixture made. For "equal counts" 3 steps
        // become 2, the same as the actions; in the other rows the loop does nothing.
        while (trial.document["steps"].size() > c.steps)
            trial.document["steps"].erase(trial.document["steps"].size() - 1);
        SpatialDecisionRecordingError error;
        const auto recording = trial.read(error);
        ASSERT_EQ(recording.has_value(), !c.error);
        if (c.error) {
            EXPECT_EQ(error.kind, *c.error);
            continue;
        }
        EXPECT_EQ(recording->frames().size(), c.actions + 1);
        // The terminal reason is the feedback of the last step, so 256 decisions end with "step
        // 256".
        EXPECT_EQ(recording->terminalReason(), "step " + std::to_string(c.actions));
        EXPECT_EQ(recording->id(), trial.file());
    }
}

TEST(SpatialDecisionRecording, RefusesFramesThatAreNotPlainFilesOfTheirName)
{
    // Each change is made to a valid trial before it is read. Trouble with a frame or its name
    // gives MissingFrame, while a document of the wrong shape gives File.
    const struct {
        const char* name;
        std::function<void(TrialFixture&)> change;
        RecordingKind error;
    } cases[] = {
        {"null image", [](TrialFixture& t) { t.document["steps"][1]["image"] = nullptr; }, RecordingKind::MissingFrame},
        {"absent image", [](TrialFixture& t) { t.document["steps"][1].erase("image"); }, RecordingKind::MissingFrame},
        {"other frame's name", [](TrialFixture& t) { t.document["steps"][0]["image"] = "001.png"; },
            RecordingKind::MissingFrame},
        {"linked frame",
            [](TrialFixture& t) {
                // The link points to a valid PNG, so the refusal comes from its being a link and
                // not from its contents.
                fs::remove(t.folder() / "002.png");
                fs::create_symlink(t.folder() / "001.png", t.folder() / "002.png");
            },
            RecordingKind::MissingFrame},
        {"missing middle frame", [](TrialFixture& t) { fs::remove(t.folder() / "002.png"); }, RecordingKind::MissingFrame},
        {"feedback without reason", [](TrialFixture& t) { t.document["steps"][0]["feedback"].erase("reason"); },
            RecordingKind::File},
        {"action without args", [](TrialFixture& t) { t.document["actions"][0].erase("args"); }, RecordingKind::File},
        {"null argument", [](TrialFixture& t) { t.document["actions"][0]["args"]["force"] = nullptr; }, RecordingKind::File},
        {"seed as number", [](TrialFixture& t) { t.document["seed"] = 7; }, RecordingKind::File},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TrialFixture trial(3, 4, 4);
        c.change(trial);
        SpatialDecisionRecordingError error;
        EXPECT_FALSE(trial.read(error));
        EXPECT_EQ(error.kind, c.error);
    }

    TrialFixture plain(1, 4, 4);
    plain.document["steps"][0]["image"] = "000.png";
    // The keys are out of order to show that the label sorts them by name. The number 2 and the
    // string "2" print alike, so the variant checks below are needed to tell them apart.
    plain.document["actions"][0]["args"] = {{"b", "2"}, {"a", 2}, {"c", true}};
    SpatialDecisionRecordingError error;
    const auto recording = plain.read(error);
    ASSERT_TRUE(recording) << error.description();
    EXPECT_EQ(recording->actions()[0].label(), "push · a 2 · b 2 · c true");
    EXPECT_TRUE(std::holds_alternative<double>(recording->actions()[0].args.at("a")));
    EXPECT_TRUE(std::holds_alternative<std::string>(recording->actions()[0].args.at("b")));

    // An empty trial.json is reported as File, with the cause, Corrupt, held in the nested file
    // error.
    SpatialDecisionRecordingError empty;
    writeFile(plain.file().string(), "");
    EXPECT_FALSE(SpatialDecisionRecording::read(plain.file(), empty));
    EXPECT_EQ(empty.kind, RecordingKind::File);
    EXPECT_EQ(empty.file.kind, SpatialFileError::Kind::Corrupt);
}

TEST(SpatialDecisionRecording, LabelsNumbersInEnglishDigits)
{
    SpatialDecisionRecording::Action action {"push", {{"axis", std::string("x")}, {"force", 0.5}}};
    EXPECT_EQ(action.label(), "push · axis x · force 0.5");
    EXPECT_EQ((SpatialDecisionRecording::Action {"wait", {}}).label(), "wait");
    // Numbers get a comma between thousands and are rounded to three decimals, so 12345.6789
    // becomes 12,345.679. A whole number such as -3.0 shows no fraction.
    EXPECT_EQ((SpatialDecisionRecording::Action {"m", {{"d", 12345.6789}}}).label(), "m · d 12,345.679");
    EXPECT_EQ((SpatialDecisionRecording::Action {"m", {{"d", -3.0}}}).label(), "m · d -3");
}

TEST(SpatialDecisionRecording, NamesTheDecisionOnlyInsideARunArchive)
{
    // In every row the recording itself must read; what varies is whether it can name a decision.
    // Two actions make frames 0 to 2, and frame 2 is the end state with no decision after it.
    const struct {
        const char* name;
        std::string controller;
        std::string seed;
        int64_t index;
        bool manifest;
        const char* file;
        bool found;
    } cases[] = {
        {"first decision", "model-1", "7", 0, true, "trial.json", true},
        {"final frame", "model-1", "7", 2, true, "trial.json", false},
        {"negative", "model-1", "7", -1, true, "trial.json", false},
        {"copy of the file", "model-1", "7", 0, true, "trial-copy.json", false},
        {"upper-case controller", "Model_A", "7", 0, true, "trial.json", false},
        {"leading zero", "model-1", "007", 0, true, "trial.json", false},
        {"sign", "model-1", "+7", 0, true, "trial.json", false},
        {"largest seed", "model-1", "18446744073709551615", 0, true, "trial.json", true},
        {"past the largest seed", "model-1", "18446744073709551616", 0, true, "trial.json", false},
        {"no manifest", "model-1", "7", 0, false, "trial.json", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TrialFixture trial(2, 4, 4);
        const fs::path moved = trial.run / "trials" / c.controller / c.seed;
        // The fixture has already made run/trials/model-1/7. For another controller or seed that
        // folder is moved, and its new parent has to exist before the rename.
        if (moved != trial.folder()) {
            fs::create_directories(moved.parent_path());
            fs::rename(trial.folder(), moved);
        }
        trial.controller = c.controller;
        trial.seed = c.seed;
        trial.document["controller"] = c.controller;
        trial.document["seed"] = c.seed;
        if (!c.manifest)
            fs::remove(trial.run / "manifest.json");
        // Written by hand because the fixture's own read() uses the name trial.json, which would
        // defeat the row about a copied file.
        writeFile((moved / c.file).string(), trial.document.dump());
        SpatialDecisionRecordingError error;
        const auto recording = SpatialDecisionRecording::read(moved / c.file, error);
        ASSERT_TRUE(recording) << error.description();
        const auto selection = recording->decision(c.index);
        ASSERT_EQ(selection.has_value(), c.found);
        if (selection) {
            // The index counts from 0 and the step from 1, so index 0 is step 1.
            EXPECT_EQ(selection->step, c.index + 1);
            EXPECT_EQ(selection->archive, trial.run);
            EXPECT_EQ(selection->access, trial.run);
            EXPECT_EQ(selection->controller, c.controller);
        }
    }

    // The last two folder names still match the document, but they now lie under "elsewhere" and
    // not under a run's trials folder. The recording can be read, yet it names no decision.
    TrialFixture astray(1, 4, 4);
    const fs::path outside = astray.temp.path() / "elsewhere" / "model-1" / "7";
    fs::create_directories(outside.parent_path());
    fs::rename(astray.folder(), outside);
    writeFile((outside / "trial.json").string(), astray.document.dump());
    SpatialDecisionRecordingError error;
    const auto recording = SpatialDecisionRecording::read(outside / "trial.json", error);
    ASSERT_TRUE(recording);
    EXPECT_FALSE(recording->decision(0));
}

TEST(SpatialDecisionRecording, ReadImageTakesEverySizeTheEncoderTakesAndNamesTheLimitPastIt)
{
    TempFolder temp;
    writeFrame(temp.path() / "tall.png", 1, 16384);
    writeFrame(temp.path() / "camera.png", 1280, 960);
    // Starts with the first bytes of a PNG signature and goes on as plain text.
    writeFile(temp / "broken.png", "\x89PNG not really");
    SpatialDecisionRecordingError error;
    for (const char* name : {"tall.png", "camera.png"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(SpatialDecisionRecording::readImage(temp.path() / name, error)) << error.description();
    }
    // Past the encoder's side (an odd side is rounded up to even first) and past FFmpeg's padded area.
    const struct {
        // In the last row both sides are within 16384, so the area decides: (16384 + 128) × (16256
        // + 128) = 16512 × 16384 = 270532608, which is above 268435455.
        uint32_t width, height;
        const char* limit;
    } refused[] = {
        {16385, 1, "The video encoder takes pictures of 1 to 16384 pixels a side."},
        {1, 16385, "The video encoder takes pictures of 1 to 16384 pixels a side."},
        {16384, 16256, "The video encoder takes pictures whose (width + 128) × (height + 128) is at most 268435455."},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        // A header is enough, as the refusal rests on the size it states. The pixels of the
        // largest case would take over a gigabyte as RGBA.
        writeFile((temp.path() / "large.png").string(), pngHeaderOnly(c.width, c.height));
        EXPECT_FALSE(SpatialDecisionRecording::readImage(temp.path() / "large.png", error));
        EXPECT_EQ(error.kind, RecordingKind::System);
        EXPECT_EQ(error.description(), "The camera frame \"large.png\" is " + std::to_string(c.width) + " × "
                + std::to_string(c.height) + " pixels. " + c.limit);
    }
    EXPECT_FALSE(SpatialDecisionRecording::readImage(temp.path() / "broken.png", error));
    EXPECT_EQ(error.kind, RecordingKind::MissingFrame);
    EXPECT_FALSE(SpatialDecisionRecording::readImage(temp.path() / "absent.png", error));
    EXPECT_EQ(error.kind, RecordingKind::MissingFrame);
}

/// The mean of each decoded frame's luma plane, in presentation order.
std::vector<double> decodedFrameLuma(const fs::path& path)
{
    std::vector<double> means;
    AVFormatContext* format = nullptr;
    // An empty result makes the caller's frame count check fail, so a file that can't be opened
    // isn't passed over.
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0)
        return means;
    avformat_find_stream_info(format, nullptr);
    const int index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const AVCodec* decoder = avcodec_find_decoder(format->streams[index]->codecpar->codec_id);
    AVCodecContext* context = avcodec_alloc_context3(decoder);
    avcodec_parameters_to_context(context, format->streams[index]->codecpar);
    avcodec_open2(context, decoder, nullptr);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    // One packet may yield no frame or several, so the decoder is emptied after each packet it
    // accepts.
    auto receive = [&] {
        while (avcodec_receive_frame(context, frame) == 0) {
            double sum = 0;
            // Rows are linesize bytes apart, which can be more than the width because of padding.
            // Summing a plain width × height block would mix padding into the mean.
            for (int y = 0; y < frame->height; ++y)
                for (int x = 0; x < frame->width; ++x)
                    sum += frame->data[0][y * frame->linesize[0] + x];
            means.push_back(sum / (frame->width * frame->height));
        }
    };
    while (av_read_frame(format, packet) >= 0) {
        if (packet->stream_index == index && avcodec_send_packet(context, packet) == 0)
            receive();
        av_packet_unref(packet);
    }
    // A null packet tells the decoder that the input has ended. Frames it still holds back for
    // reordering come out now; without this the count could fall short.
    avcodec_send_packet(context, nullptr);
    receive();
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
    avformat_close_input(&format);
    return means;
}

// Looks for names that begin with ".solvarin-", directly in the folder and not below it. Searching
// backwards from position 0 can match at the start of the name and nowhere else.
bool hasTemporaryVideo(const fs::path& folder)
{
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().rfind(".solvarin-", 0) == 0)
            return true;
    return false;
}

TEST(SpatialDecisionRecordingExport, HoldsEachFrameASecondAndTheLastTwo)
{
    // The video runs at 24 frames a second. Two actions give three pictures, held for 24, 24 and
    // 48 frames: 96 in all, or 4 seconds. Odd sides become even, as 17 to 18, and the 9-pixel side
    // comes out as 16.
    const struct {
        size_t actions;
        int width, height;
        int videoWidth, videoHeight;
        int64_t frames;
        double seconds;
    } cases[] = {
        {0, 15, 9, 16, 16, 48, 2.0},
        {2, 17, 17, 18, 18, 96, 4.0},
        {1, 101, 64, 102, 64, 72, 3.0},
        {1, 1280, 960, 1280, 960, 72, 3.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        TrialFixture trial(c.actions, c.width, c.height);
        SpatialDecisionRecordingError error;
        const auto recording = trial.read(error);
        ASSERT_TRUE(recording) << error.description();
        const fs::path out = trial.temp.path() / "out.mp4";
        const auto failure = recording->exportVideo(out);
        ASSERT_FALSE(failure) << failure->description();
        std::string probeError;
        const auto info = probeVideoFile(out, probeError);
        ASSERT_TRUE(info) << probeError;
        EXPECT_EQ(info->codec, "h264");
        EXPECT_EQ(info->width, c.videoWidth);
        EXPECT_EQ(info->height, c.videoHeight);
        EXPECT_EQ(info->frames, c.frames);
        EXPECT_NEAR(info->durationSeconds, c.seconds, 0.05);
        EXPECT_FALSE(hasTemporaryVideo(trial.temp.path()));
        // Frame i is drawn in shade 40 i: the picture changes exactly on each whole second.
        const auto luma = decodedFrameLuma(out);
        ASSERT_EQ(static_cast<int64_t>(luma.size()), c.frames);
        for (size_t tick = 1; tick < luma.size(); ++tick) {
            // With two actions the picture changes at ticks 24 and 48. Tick 72 is also a whole
            // second, but 72 / 24 = 3 is past the last action, so the final picture must still be
            // holding.
            const bool boundary = tick % 24 == 0 && tick / 24 <= c.actions;
            // The threshold of 10 lies well below the step between two shades and leaves room for
            // small differences from lossy coding.
            EXPECT_EQ(std::fabs(luma[tick] - luma[tick - 1]) > 10, boundary) << "tick " << tick;
        }
    }
}

// The recording is read once and its frames are changed afterwards, so each failure arises in the
// export, which opens the PNG files again.
TEST(SpatialDecisionRecordingExport, LeavesNothingBehindOnFailureOrCancelAndReplacesOnSuccess)
{
    TrialFixture trial(2, 20, 12);
    SpatialDecisionRecordingError error;
    auto recording = trial.read(error);
    ASSERT_TRUE(recording);
    const fs::path out = trial.temp.path() / "out.mp4";

    // One pixel wider than the other frames. A picture that doesn't match the recording's size
    // ends the export as EncodingFailed.
    writeFrame(trial.folder() / "001.png", 21, 12);
    auto failure = recording->exportVideo(out);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind, RecordingKind::EncodingFailed);
    EXPECT_EQ(failure->description(), "The video encoder could not finish the recording.");
    EXPECT_FALSE(fs::exists(out));
    EXPECT_FALSE(hasTemporaryVideo(trial.temp.path()));

    fs::remove(trial.folder() / "001.png");
    failure = recording->exportVideo(out);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind, RecordingKind::MissingFrame);
    EXPECT_FALSE(fs::exists(out));

    // The good frame is put back so that the stop request is the sole reason to fail. It is made
    // before the export starts, so the result doesn't hang on timing.
    writeFrame(trial.folder() / "001.png", 20, 12);
    std::stop_source stop;
    stop.request_stop();
    failure = recording->exportVideo(out, stop.get_token());
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind, RecordingKind::Cancelled);
    EXPECT_FALSE(fs::exists(out));
    EXPECT_FALSE(hasTemporaryVideo(trial.temp.path()));

    writeFile(out.string(), "an older file");
    // An empty result means success. The probe below then finds 96 frames, which shows that the
    // older text was replaced.
    ASSERT_FALSE(recording->exportVideo(out));
    std::string probeError;
    const auto info = probeVideoFile(out, probeError);
    ASSERT_TRUE(info) << probeError;
    EXPECT_EQ(info->frames, 96);
    EXPECT_FALSE(hasTemporaryVideo(trial.temp.path()));
    EXPECT_FALSE(hasTemporaryVideo(trial.folder()));
}

TEST(SpatialDecisionRecordingSheetState, AnExportShowsItsStepsRefusesASecondAndReachesNoSheetThatWent)
{
    TrialFixture trial(1);
    SpatialDecisionRecordingError error;
    const auto recording = trial.read(error);
    ASSERT_TRUE(recording) << error.description();
    Testing::ManualEditorScheduler scheduler;
    const fs::path out = trial.temp.path() / "out.mp4";

    int changes = 0;
    {
        SpatialDecisionRecordingSheetState sheet(*recording, scheduler);
        sheet.onChange = [&] { ++changes; };
        // The sheet turns to exporting and reports its first change at once, before any queued
        // work has run. The second change comes with the completion, when the scheduler is
        // drained.
        sheet.exportTo(out);
        EXPECT_TRUE(sheet.exporting());
        EXPECT_EQ(sheet.status(), "Exporting…");
        EXPECT_EQ(changes, 1);
        // One export at a time: a second one while the first runs changes nothing and queues nothing.
        sheet.exportTo(trial.temp.path() / "second.mp4");
        EXPECT_EQ(changes, 1);
        // Still one task, so the second request was dropped and not put in the queue to run later.
        EXPECT_EQ(scheduler.backgroundCount(), 1u);
        scheduler.drain();
        EXPECT_FALSE(sheet.exporting());
        EXPECT_EQ(sheet.status(), "Video exported.");
        EXPECT_EQ(changes, 2);
        EXPECT_TRUE(fs::is_regular_file(out));
        EXPECT_FALSE(fs::exists(trial.temp.path() / "second.mp4"));
    }

    // The sheet goes between the export's end and its completion on the main queue.
    changes = 0;
    auto sheet = std::make_unique<SpatialDecisionRecordingSheetState>(*recording, scheduler);
    sheet->onChange = [&] { ++changes; };
    sheet->exportTo(trial.temp.path() / "late.mp4");
    // Runs the export but leaves its completion waiting on the main queue, which opens the gap in
    // which the sheet is destroyed.
    ASSERT_EQ(scheduler.runBackground(), 1u);
    sheet.reset();
    // The completion does run, but it must notice that the sheet has gone. The count stays at 1,
    // from the start of the export.
    EXPECT_EQ(scheduler.runMain(), 1u);
    EXPECT_EQ(changes, 1);
}

TEST(SpatialDecisionRecordingSheetState, AWriterThatCannotBeMadeNamesItsCauseInTheExportsStatus)
{
    TrialFixture trial(1);
    SpatialDecisionRecordingError error;
    const auto recording = trial.read(error);
    ASSERT_TRUE(recording) << error.description();
    // The first two rows fail on the encoder's name, one unknown and one of another codec. The
    // third gives no name and fails because the destination's folder doesn't exist.
    const struct {
        const char* name;
        const char* encoder;
        fs::path destination;
        std::string status;
    } cases[] = {
        {"no such encoder", "solvarin-none", trial.temp.path() / "out.mp4",
            "No H.264 encoder is available: SOLVARIN_VIDEO_ENCODER names \"solvarin-none\", which is no H.264 "
            "encoder of this FFmpeg."},
        {"an encoder of another codec", "mpeg4", trial.temp.path() / "out.mp4",
            "No H.264 encoder is available: SOLVARIN_VIDEO_ENCODER names \"mpeg4\", which is no H.264 encoder "
            "of this FFmpeg."},
        {"a folder that is not there", nullptr, trial.temp.path() / "gone" / "out.mp4",
            "The video file could not be created: No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Has to be in place before the scheduler is drained, since the name is needed when the
        // export runs. Being local to the loop, it ends with its row.
        const ScopedEnv encoder(VideoWriter::kEncoderVariable, c.encoder);
        Testing::ManualEditorScheduler scheduler;
        SpatialDecisionRecordingSheetState sheet(*recording, scheduler);
        sheet.exportTo(c.destination);
        scheduler.drain();
        EXPECT_FALSE(sheet.exporting());
        // The status must carry the full cause, not a general failure text, as it is what the
        // sheet has to show.
        EXPECT_EQ(sheet.status(), c.status);
        EXPECT_FALSE(fs::exists(c.destination));
        EXPECT_FALSE(hasTemporaryVideo(trial.temp.path()));
    }
}

} // namespace
} // namespace Solvarin
