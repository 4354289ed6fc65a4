/*
 * Loads a recorded trajectory from disk and decodes its frames strictly. read() bounds the file's
 * size, parses it, checks the shape of "frames" and passes that array to decodeFrames(), which can
 * also be called alone. Below it, each decoder receives a text saying where it is, so that a
 * failure names the frame and body. Failures travel up as a private exception and leave as
 * SpatialFileError values; one bad frame rejects the whole array.
 */
#include "Spatial/Runs/SpatialTrajectory.h"
#include "Spatial/Tools/SpatialDecisionJSON.h"

#include <cmath>
#include <fstream>

namespace Solvarin {

namespace fs = std::filesystem;

namespace {

// Thrown by the nested decoders and caught in decodeFrames(), so it doesn't leave this code.
struct DecodeFailure {
    std::string message;
};

// With where "frame 3 body 0" and key "id" the message reads: The data couldn't be read because
// frame 3 body 0 "id" is missing. Being noreturn, it can also end a function that has a return
// type.
[[noreturn]] void failTrajectory(const std::string& where, const char* key, const char* why)
{
    throw DecodeFailure {"The data couldn't be read because " + where + " \"" + key + "\" " + why + "."};
}

// Returns a reference into the caller's JSON, which has to outlive its use.
const nlohmann::json& requiredMember(const nlohmann::json& object, const char* key, const std::string& where)
{
    const auto found = object.find(key);
    if (found == object.end() || found->is_null())
        failTrajectory(where, key, "is missing");
    return *found;
}

int64_t trajectoryInteger(const nlohmann::json& value, const char* key, const std::string& where)
{
    if (value.is_number_integer()) {
        // The library keeps large positive integers as unsigned, and is_number_integer is true for
        // them too. Without this test 9223372036854775808 would turn negative in the conversion
        // below.
        if (value.is_number_unsigned() && value.get<uint64_t>() > uint64_t(INT64_MAX))
            failTrajectory(where, key, "is out of the signed 64-bit range");
        return value.get<int64_t>();
    }
    // A whole float is an integer in JSON, so 2.0 reads as 2; 1.5 or 1e30 does not.
    if (value.is_number_float()) {
        const double number = value.get<double>();
        // The upper bound is exclusive because 2^63 is a double but doesn't fit in int64_t, and
        // casting it would be undefined. The lower bound, -2^63, does fit and is allowed.
        if (std::trunc(number) == number && number >= -9223372036854775808.0 && number < 9223372036854775808.0)
            return static_cast<int64_t>(number);
    }
    failTrajectory(where, key, "is not an integer");
}

// Accepts any length, including an empty array; only the element types are checked.
std::vector<double> numbers(const nlohmann::json& value, const char* key, const std::string& where)
{
    if (!value.is_array())
        failTrajectory(where, key, "is not a list of numbers");
    std::vector<double> list;
    list.reserve(value.size());
    for (const auto& item : value) {
        if (!item.is_number())
            failTrajectory(where, key, "is not a list of numbers");
        list.push_back(item.get<double>());
    }
    return list;
}

SpatialFrame::Body decodeBody(const nlohmann::json& value, const std::string& where)
{
    if (!value.is_object())
        throw DecodeFailure {"The data couldn't be read because " + where + " is not an object."};
    SpatialFrame::Body body;
    body.id = trajectoryInteger(requiredMember(value, "id", where), "id", where);
    body.position = numbers(requiredMember(value, "position", where), "position", where);
    body.rotation = numbers(requiredMember(value, "rotation", where), "rotation", where);
    body.velocity = numbers(requiredMember(value, "velocity", where), "velocity", where);
    return body;
}

SpatialFrame decodeFrame(const nlohmann::json& value, size_t index)
{
    const std::string where = "frame " + std::to_string(index);
    if (!value.is_object())
        throw DecodeFailure {"The data couldn't be read because " + where + " is not an object."};
    SpatialFrame frame;
    frame.tick = trajectoryInteger(requiredMember(value, "tick", where), "tick", where);
    const auto& hash = requiredMember(value, "hash", where);
    if (!hash.is_string())
        failTrajectory(where, "hash", "is not text");
    frame.hash = hash.get<std::string>();
    const auto& reward = requiredMember(value, "reward", where);
    if (!reward.is_number())
        failTrajectory(where, "reward", "is not a number");
    frame.reward = reward.get<double>();
    const auto& done = requiredMember(value, "done", where);
    if (!done.is_boolean())
        failTrajectory(where, "done", "is not a boolean");
    frame.done = done.get<bool>();
    const auto& entities = requiredMember(value, "entities", where);
    if (!entities.is_array())
        failTrajectory(where, "entities", "is not a list");
    frame.entities.reserve(entities.size());
    // Counts bodies from zero for the messages alone; it is unrelated to the body's own id.
    size_t body = 0;
    for (const auto& item : entities)
        frame.entities.push_back(decodeBody(item, where + " body " + std::to_string(body++)));
    return frame;
}

SpatialFileError tooLarge(const fs::path& file)
{
    return {SpatialFileError::Kind::Unreadable,
        "The file \"" + file.filename().string() + "\" couldn't be opened because it is too large."};
}

} // namespace

namespace SpatialTrajectoryFile {

// An empty array succeeds with an empty list here; the rule that a file needs at least one frame
// belongs to read().
SpatialFileResult<std::vector<SpatialFrame>> decodeFrames(const nlohmann::json& frames)
{
    if (!frames.is_array())
        return SpatialFileError::corrupt();
    std::vector<SpatialFrame> decoded;
    decoded.reserve(frames.size());
    try {
        // The count decoded so far is the zero-based index of the frame being decoded, because the
        // argument is evaluated before the push.
        for (const auto& frame : frames)
            decoded.push_back(decodeFrame(frame, decoded.size()));
    } catch (const DecodeFailure& failure) {
        return SpatialFileError {SpatialFileError::Kind::Decode, failure.message};
    }
    return decoded;
}

SpatialFileResult<SpatialTrajectory> read(const fs::path& file)
{
    std::error_code ec;
    const auto state = fs::status(file, ec);
    // A missing file can show up as an error code or only as a not-found status. The substitute
    // code gives fromSystem a real error in the second case.
    if (ec || !fs::exists(state))
        return SpatialFileError::fromSystem(file, ec ? ec : std::make_error_code(std::errc::no_such_file_or_directory));
    if (fs::is_directory(state))
        return SpatialFileError::fromSystem(file, std::make_error_code(std::errc::is_a_directory));
    const uintmax_t size = fs::file_size(file, ec);
    if (ec)
        return SpatialFileError::fromSystem(file, ec);
    // Tested before the buffer is allocated, which caps that allocation at 96,000,001 bytes.
    if (size > kLimitBytes)
        return tooLarge(file);
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return SpatialFileError::fromSystem(file, std::make_error_code(std::errc::permission_denied));
    // One byte past the size, so a file that grew past the bound meanwhile is still refused.
    std::string bytes(static_cast<size_t>(size) + 1, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Asking for one byte more than the file holds normally sets the eof and fail bits, so only
    // the bad bit signals a read error.
    if (in.bad())
        return SpatialFileError::fromSystem(file, std::make_error_code(std::errc::io_error));
    // Drops the unused tail: a 100-byte file gets a 101-byte buffer, reads 100 and is cut to 100.
    // Otherwise the parser would see a trailing zero byte.
    bytes.resize(static_cast<size_t>(in.gcount()));
    if (bytes.size() > kLimitBytes)
        return tooLarge(file);

    nlohmann::json document;
    try {
        document = parseSpatialJSON(bytes);
    } catch (const nlohmann::json::exception& error) {
        return SpatialFileError {SpatialFileError::Kind::Decode,
            std::string("The data couldn't be read because it isn't in the correct format: ") + error.what()};
    }
    if (!document.is_object())
        return SpatialFileError::corrupt();
    const auto frames = document.find("frames");
    // Type comes before size, since size() on an object would count its members. 10,001 frames
    // pass and 10,002 don't.
    if (frames == document.end() || !frames->is_array() || frames->empty() || frames->size() > kMaximumFrames)
        return SpatialFileError::corrupt();
    // Makes a non-object frame a corrupt-file error; decodeFrames() would report it as a Decode
    // error instead.
    for (const auto& frame : *frames)
        if (!frame.is_object())
            return SpatialFileError::corrupt();
    auto decoded = decodeFrames(*frames);
    if (!decoded)
        return decoded.error();

    SpatialTrajectory trajectory;
    trajectory.frames = std::move(decoded).value();
    // Has to follow the decoding, because the iterator "frames" points into this document and the
    // erase invalidates it. Erasing "actions" is harmless when the key is absent.
    document.erase("frames");
    document.erase("actions");
    trajectory.result = std::move(document);
    // The path is made absolute first because a bare "run.json" has an empty parent. If links
    // can't be resolved, the plain absolute folder is used rather than failing the read.
    trajectory.folder = fs::weakly_canonical(fs::absolute(file).parent_path(), ec);
    if (ec)
        trajectory.folder = fs::absolute(file).parent_path();
    return trajectory;
}

} // namespace SpatialTrajectoryFile

} // namespace Solvarin
