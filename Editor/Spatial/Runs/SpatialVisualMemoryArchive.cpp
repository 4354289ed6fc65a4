/*
 * Turns the report.json of a run folder into a typed report and finds the image file behind a
 * frame. `read` loads the bytes, parses them and passes the document down through memoryReport,
 * memoryPair and memoryFrames. Those helpers throw on bad input, and `read` catches the JSON
 * library's exceptions and the decoder's faults and returns them as error values. Image paths are
 * kept as plain text until imageURL is asked for one.
 */
#include "Spatial/Runs/SpatialVisualMemoryArchive.h"

#include "Spatial/Tools/DadevudOzurumarkJSON.h"
#include "Spatial/Tools/SpatialReportDecode.h"

#include <algorithm>

namespace Solvarin {

namespace fs = std::filesystem;
namespace Decode = SpatialReportDecode;
using Json = nlohmann::json;
using MemoryReport = SpatialVisualMemoryArchive::Report;

namespace {

std::vector<MemoryReport::Frame> memoryFrames(const Json& parent, const char* key)
{
    std::vector<MemoryReport::Frame> frames;
    for (const Json& entry : Decode::array(parent, key)) {
        const Json& frame = Decode::element(entry, key);
        frames.push_back({Decode::integer(frame, "tick"), Decode::text(frame, "image")});
    }
    return frames;
}

MemoryReport::Pair memoryPair(const Json& object)
{
    MemoryReport::Pair pair;
    pair.layout = Decode::text(object, "layout");
    pair.seed = Decode::text(object, "seed");
    for (const auto& [direction, frames] : Decode::object(object, "prefixes").items()) {
        if (!frames.is_array())
            Decode::fail("prefixes", "it is not an object of arrays");
        // memoryFrames looks its array up by key, but here the array is itself the value of a
        // direction, so it is wrapped in a one-key object first.
        const Json holder = {{"prefixes", frames}};
        pair.prefixes.emplace(direction, memoryFrames(holder, "prefixes"));
    }
    for (const Json& entry : Decode::array(object, "trials")) {
        const Json& trial = Decode::element(entry, "trials");
        // The fields are filled by position. Mode, direction and action are all strings, so a
        // changed order would still compile and silently swap them.
        pair.trials.push_back({Decode::text(trial, "mode"), Decode::text(trial, "direction"),
            Decode::text(trial, "action"), Decode::flag(trial, "success"), memoryFrames(trial, "frames")});
    }
    return pair;
}

MemoryReport memoryReport(const Json& document)
{
    // Text such as "[]" or "3" parses as valid JSON, so the top level needs its own check before
    // fields are looked up.
    if (!document.is_object())
        throw Decode::Fault {kNotJSONText};
    MemoryReport report;
    report.version = Decode::integer(document, "version");
    report.provider.model_id = Decode::text(Decode::object(document, "provider"), "model_id");
    report.decision_tick = Decode::integer(document, "decision_tick");
    report.summary = Decode::keyed(document, "summary", [](const Json& summary) {
        return MemoryReport::Summary {Decode::integer(summary, "trials"), Decode::integer(summary, "reached"),
            Decode::integer(summary, "pairs_completed"), Decode::number(summary, "median_inference_ms")};
    });
    for (const Json& entry : Decode::array(document, "pairs"))
        report.pairs.push_back(memoryPair(Decode::element(entry, "pairs")));
    return report;
}

} // namespace

// Both cues and both kinds of frames usually share ticks. Prefix ticks 0, 10 and 0, 10 with trial
// ticks 10, 20 give 0, 10, 20.
std::vector<int64_t> MemoryReport::Pair::ticks() const
{
    std::vector<int64_t> result;
    for (const auto& [direction, frames] : prefixes)
        for (const Frame& frame : frames)
            result.push_back(frame.tick);
    for (const Trial& trial : trials)
        for (const Frame& frame : trial.frames)
            result.push_back(frame.tick);
    // std::unique drops only neighbouring duplicates, so the sort must come first.
    std::sort(result.begin(), result.end());
    result.erase(std::unique(result.begin(), result.end()), result.end());
    return result;
}

SpatialFileResult<SpatialVisualMemoryArchive> SpatialVisualMemoryArchive::read(const fs::path& folder)
{
    const auto bytes = DadevudOzurumarkJSON::readBytes(folder / "report.json");
    if (!bytes)
        return bytes.error();
    MemoryReport report;
    try {
        report = memoryReport(Json::parse(bytes.value()));
    } catch (const Json::exception& error) {
        return SpatialFileError {SpatialFileError::Kind::Decode, error.what()};
    } catch (const Decode::Fault& fault) {
        return SpatialFileError {SpatialFileError::Kind::Decode, fault.message};
    }
    // Checked after the whole document is decoded, so a report of another version that also lacks
    // a field gives the decode error, not this one.
    if (report.version != 1 || report.pairs.empty())
        return SpatialFileError::corrupt();
    return SpatialVisualMemoryArchive {folder, std::move(report)};
}

// An image path that fails the check does not stop `read`; the report still loads and just that
// frame yields nothing here.
std::optional<fs::path> SpatialVisualMemoryArchive::imageURL(const MemoryReport::Frame& frame) const
{
    return Decode::confinedFile(Decode::resolvedFolder(archive), frame.image, "/frames/", "png");
}

} // namespace Solvarin
