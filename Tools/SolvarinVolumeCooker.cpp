// SolvarinVolumeCooker: turns an OpenVDB file or frame sequence into a ".svol" manifest with one sparse
// ".svf" frame per selected frame, or with --inspect describes the grids of one VDB file. The runtime's
// volume importer starts it with every option spelled out; a user can run it by hand.

#include "SolvarinVolumeCooker.h"

#include "Assets/Volumes/VdbFileCheck.h"
#include "Core/Files/AtomicFile.h"

#include <openvdb/tools/Interpolation.h>
#include <tbb/blocked_range.h>
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>
#include <zlib.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <regex>
#include <stdexcept>
#include <system_error>

#include <sys/resource.h>

namespace fs = std::filesystem;

namespace Solvarin::VolumeCooker {
namespace {

constexpr const char* kUsage = "Usage: SolvarinVolumeCooker --input file.vdb|directory --output effect.svol "
                               "[--fps 30 --resolution 128 --up-axis Y --unit-scale 1]";
// The most frames one import may select: `discover` accepts 16384 and fails on the next one.
constexpr size_t kMaxFrames = 16384;
// The largest finite 16-bit float. `resample` caps values here, because anything much larger would
// turn into infinity when converted to half.
constexpr float kMaxHalf = 65504.0f;

// The source file read last, which a memory limit met while cooking is reported against.
fs::path s_lastRead;

// Ends the import by exception. `main` catches it, prints the message as one line on standard
// error and exits with 1, so callers need no error return and code after a call can rely on the
// condition it tested.
[[noreturn]] void cookerFail(const std::string& message)
{
    throw std::runtime_error(message);
}

int32_t cookerParseInteger(const std::string& option, const std::string& text)
{
    // `strtoll` reports overflow only through errno and never clears it, so a stale ERANGE from an
    // earlier call would reject a good number.
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    if (end == text.c_str())
        cookerFail("Invalid integer for " + option + ": " + text);
    // The value is parsed as 64 bits and narrowed only after this test: 3000000000 parses without
    // ERANGE but does not fit the 32-bit option, so it fails here instead of wrapping to a
    // negative number.
    if (errno == ERANGE || value < std::numeric_limits<int32_t>::min()
        || value > std::numeric_limits<int32_t>::max())
        cookerFail("Integer out of range for " + option + ": " + text);
    return static_cast<int32_t>(value);
}

// Works like `cookerParseInteger`. `strtof` also accepts "inf" and "nan"; these pass here and are
// refused later by the `isfinite` tests of `validateOptions`.
float cookerParseFloat(const std::string& option, const std::string& text)
{
    errno = 0;
    char* end = nullptr;
    const float value = std::strtof(text.c_str(), &end);
    if (end == text.c_str())
        cookerFail("Invalid number for " + option + ": " + text);
    if (errno == ERANGE)
        cookerFail("Number out of range for " + option + ": " + text);
    return value;
}

bool cookerHasGrid(const openvdb::io::File& file, const std::string& name)
{
    return !name.empty() && file.hasGrid(name);
}

// Returns null when the name is empty or the file has no such grid, which lets a channel be
// absent; `read` decides whether what remains is enough. A grid that exists with another value
// type, such as a vector grid, fails instead of counting as absent.
openvdb::FloatGrid::ConstPtr cookerReadChannel(
    openvdb::io::File& file, const std::string& name, const fs::path& path)
{
    if (!cookerHasGrid(file, name))
        return {};
    openvdb::GridBase::Ptr base = file.readGrid(name);
    openvdb::FloatGrid::Ptr grid = openvdb::gridPtrCast<openvdb::FloatGrid>(base);
    if (!grid)
        cookerFail("Channel '" + name + "' must be a scalar FloatGrid: " + path.string());
    // The bounds pass of `cookerRun` transforms just the eight corners of a box, which encloses
    // the whole box only under a linear transform.
    if (!grid->transform().isLinear())
        cookerFail("Nonlinear VDB transforms are not supported");
    return grid;
}

// Turns a Z-up point into a Y-up one by a quarter turn about X, not by swapping two axes, so
// handedness is kept: (1, 2, 3) becomes (1, 3, -2). `cookerFromYUp` is its exact inverse and takes
// (1, 3, -2) back to (1, 2, 3); the two must change together, since bounds use one and sampling
// the other.
openvdb::Vec3d cookerToYUp(const openvdb::Vec3d& p, bool upAxisZ)
{
    return upAxisZ ? openvdb::Vec3d(p.x(), p.z(), -p.y()) : p;
}

openvdb::Vec3d cookerFromYUp(const openvdb::Vec3d& p, bool upAxisZ)
{
    return upAxisZ ? openvdb::Vec3d(p.x(), -p.z(), p.y()) : p;
}

// Grows the box to hold `p`. The caller starts with low at +infinity and high at -infinity, so the
// first point sets both corners.
void cookerExpand(openvdb::Vec3d& low, openvdb::Vec3d& high, const openvdb::Vec3d& p)
{
    for (int a = 0; a < 3; ++a) {
        low[a] = std::min(low[a], p[a]);
        high[a] = std::max(high[a], p[a]);
    }
}

// max(value, 0) times the voxels each active value covers, over every level of the tree.
double cookerEmission(const openvdb::FloatGrid::ConstPtr& flame)
{
    if (!flame)
        return 0.0;
    double sum = 0.0;
    for (auto it = flame->tree().cbeginValueOn(); it; ++it) {
        const float value = *it;
        if (!std::isfinite(value))
            continue;
        // An active value may be a tile that stands for a whole block of voxels, so it is weighted
        // by its voxel count: a tile of value 0.5 over 512 voxels adds 256, the same as 512 single
        // voxels would.
        sum += double(std::max(value, 0.0f)) * double(it.getVoxelCount());
    }
    return sum;
}

// Prints a JSON report on standard output. For a folder it describes the first selected frame; a
// file is taken as it is, without looking for its sequence. Only `main` calls this and
// `cookerRun`, and `main` can be compiled out, hence the attribute on both.
[[maybe_unused]] int cookerInspect(const Options& options)
{
    fs::path path = options.input;
    if (fs::is_directory(options.input))
        path = discover(options).front();
    openvdb::io::File file(path.string());
    // False turns delayed loading off, so the voxel data is in memory and the grids stay usable
    // after the file is closed.
    file.open(false);
    openvdb::GridPtrVecPtr grids = file.getGrids();
    file.close();
    nlohmann::json list = nlohmann::json::array();
    for (const openvdb::GridBase::Ptr& grid : *grids) {
        const openvdb::CoordBBox box = grid->evalActiveVoxelBoundingBox();
        const openvdb::Vec3d voxel = grid->voxelSize();
        nlohmann::json entry = {
            {"name", grid->getName()},
            {"type", grid->type()},
            {"activeVoxels", static_cast<uint64_t>(grid->activeVoxelCount())},
            {"indexMin", {box.min().x(), box.min().y(), box.min().z()}},
            {"indexMax", {box.max().x(), box.max().y(), box.max().z()}},
            {"voxelSize", {voxel.x(), voxel.y(), voxel.z()}},
        };
        // The cast gives null for a grid of another type, which is then listed without a range.
        if (const auto floats = openvdb::gridConstPtrCast<openvdb::FloatGrid>(grid)) {
            float low = std::numeric_limits<float>::max();
            float high = -std::numeric_limits<float>::max();
            for (auto it = floats->tree().cbeginValueOn(); it; ++it) {
                low = std::min(low, *it);
                high = std::max(high, *it);
            }
            entry["range"] = {low, high};
        }
        list.push_back(std::move(entry));
    }
    const nlohmann::json report = {{"file", path.string()}, {"grids", list}};
    std::printf("%s\n", report.dump(2).c_str());
    std::fflush(stdout);
    return 0;
}

// Cooks in two passes over the frames. The first finds one box around the whole sequence, the
// second samples each frame into that box, so all frames share bounds and resolution and playback
// does not shift or rescale between them. Each frame is read twice, but the grids of just one
// frame are held at a time.
[[maybe_unused]] void cookerRun(const Options& options)
{
    // Tested here and not in `validateOptions`, because an `--inspect` run needs no output.
    if (options.output.extension() != ".svol")
        cookerFail("Output must be a .svol manifest");
    const std::vector<fs::path> frames = discover(options);
    const size_t total = frames.size();
    const bool upAxisZ = options.upAxis == "Z";

    openvdb::Vec3d low(std::numeric_limits<double>::infinity());
    openvdb::Vec3d high(-std::numeric_limits<double>::infinity());
    double smallestVoxel = std::numeric_limits<double>::infinity();
    bool contributed = false;
    for (size_t k = 0; k < total; ++k) {
        const Fields fields = read(frames[k], options);
        // Temperature does not widen the box: active voxels that carry temperature alone may lie
        // outside it and are then not sampled.
        for (const openvdb::FloatGrid::ConstPtr& grid : {fields.density, fields.flame}) {
            if (!grid || grid->activeVoxelCount() == 0)
                continue;
            contributed = true;
            const openvdb::CoordBBox box = grid->evalActiveVoxelBoundingBox();
            // Index coordinates name voxel centres, so half a voxel reaches the outer face and one
            // more leaves room for the interpolation to fade to the background. Active indices 0
            // to 9 give -1.5 to 10.5, which is 12 voxels wide.
            const openvdb::Vec3d lo = box.min().asVec3d() - openvdb::Vec3d(1.5);
            const openvdb::Vec3d hi = box.max().asVec3d() + openvdb::Vec3d(1.5);
            const openvdb::Vec3d voxel = grid->voxelSize() * double(options.unitScale);
            smallestVoxel = std::min({smallestVoxel, voxel.x(), voxel.y(), voxel.z()});
            // Bits 0, 1 and 2 of `corner` choose the high side in x, y and z. All eight corners
            // are needed because a grid's transform may rotate the box, and then its two extreme
            // corners no longer bound it.
            for (int corner = 0; corner < 8; ++corner) {
                const openvdb::Vec3d index(
                    corner & 1 ? hi.x() : lo.x(), corner & 2 ? hi.y() : lo.y(), corner & 4 ? hi.z() : lo.z());
                const openvdb::Vec3d world = grid->transform().indexToWorld(index);
                cookerExpand(low, high, cookerToYUp(world, upAxisZ) * double(options.unitScale));
            }
        }
        std::fprintf(stderr, "Bounds %zu/%zu\n", k + 1, total);
        std::fflush(stderr);
    }
    if (!contributed)
        cookerFail("The sequence has no active density or flame voxels");
    const openvdb::Vec3d extent = high - low;
    const double largest = std::max({extent.x(), extent.y(), extent.z()});
    // Infinite and NaN extents fail the first test; `!(largest > 0.0)` also refuses a box without
    // size, which the divisions by `largest` below depend on.
    if (!std::isfinite(largest) || !(largest > 0.0) || largest > 100000.0)
        cookerFail("Invalid VDB world bounds or unit scale");
    uint32_t resolution[3];
    for (int a = 0; a < 3; ++a) {
        // Resolution 0 keeps the source's detail, with one voxel per smallest source voxel.
        // Otherwise the longest axis gets the requested count and the others follow in proportion:
        // an extent of 4 x 2 x 1 at 128 gives 128 x 64 x 32.
        const double voxels = options.resolution == 0 ? extent[a] / smallestVoxel
                                                      : extent[a] / largest * double(options.resolution);
        if (!std::isfinite(voxels) || voxels > 512.00001)
            cookerFail("Source resolution exceeds 512 voxels; choose an explicit import resolution or crop the "
                       "source");
        // A count just above 512 (within the tolerance) still rounds up to 513: the format's limit wins.
        const double rounded = std::ceil(voxels - 0.000001);
        // The small subtraction before `ceil` (above) keeps rounding noise from adding a voxel:
        // 64.0000001 stays 64, while 64.2 becomes 65. Very thin axes still get 2 voxels.
        resolution[a] = static_cast<uint32_t>(std::clamp(rounded, 2.0, 512.0));
    }
    openvdb::Vec3d origin(0.0);
    // The origin is the middle of the box in x and z and its bottom in y, so the effect stands on
    // y = 0. A box from (2, 1, 4) to (6, 5, 8) has origin (4, 1, 6) and is stored as (-2, 0, -2)
    // to (2, 4, 2).
    if (options.recenter)
        origin = openvdb::Vec3d((low.x() + high.x()) * 0.5, low.y(), (low.z() + high.z()) * 0.5);

    const fs::path manifest = fs::absolute(options.output);
    const fs::path folder = manifest.parent_path();
    fs::create_directories(folder);
    // The frames go into a new folder for each run, and the manifest that names it is written
    // last. A run that fails while cooking therefore leaves an earlier manifest and the frames it
    // refers to as they were. The clock value only makes the name unlikely to be taken.
    uint64_t token = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::steady_clock::now().time_since_epoch())
                                               .count());
    const std::string stem = manifest.stem().string();
    std::string framesName;
    // A folder of that name already there (another run in the same nanosecond) is never shared.
    for (;; ++token) {
        framesName = stem + "_frames_" + std::to_string(token);
        // `create_directory` returns false when the folder exists already, which moves on to the
        // next token; any other failure throws and ends the import.
        if (fs::create_directory(folder / framesName))
            break;
    }
    const fs::path framesFolder = folder / framesName;

    // Skipping frames must not speed the effect up: 30 frames a second with stride 2 is stored as
    // 15, which keeps the duration.
    const float fps = options.fps / static_cast<float>(options.stride);
    nlohmann::json record = {
        {"format", "SolvarinVolume"},
        {"version", 1},
        {"fps", fps},
        {"boundsMin", {low.x() - origin.x(), low.y() - origin.y(), low.z() - origin.z()}},
        {"boundsMax", {high.x() - origin.x(), high.y() - origin.y(), high.z() - origin.z()}},
        {"resolution", {resolution[0], resolution[1], resolution[2]}},
        {"sourceOrigin", {origin.x(), origin.y(), origin.z()}},
        {"sourceUpAxis", options.upAxis},
        {"unitScale", options.unitScale},
        {"channels",
            {{"density", options.densityGrid}, {"flame", options.flameGrid},
                {"temperature", options.temperatureGrid}}},
        {"frames", nlohmann::json::array()},
    };

    Layout layout;
    // The layout keeps the box before recentring, because `resample` must map its points back to
    // where the source grids are. The origin is subtracted only in the manifest's bounds.
    layout.low = low;
    layout.high = high;
    layout.nx = resolution[0];
    layout.ny = resolution[1];
    layout.nz = resolution[2];
    layout.upAxisZ = upAxisZ;
    layout.unitScale = options.unitScale;
    std::vector<double> emissions;
    for (size_t k = 0; k < total; ++k) {
        char name[32];
        // Files are numbered by position in the selection, not by the number in the source name:
        // with first 10 and stride 5, the first file is still frame_000000.svf.
        std::snprintf(name, sizeof name, "frame_%06zu.svf", k);
        const fs::path framePath = framesFolder / name;
        CookedFrame cooked;
        {
            // The block releases the source grids before the frame is encoded and written, so they
            // do not add to the memory those steps need.
            const Fields fields = read(frames[k], options);
            cooked = cookFrame(fields, layout, options.threshold);
        }
        std::vector<uint8_t> bytes(VolumeFormat::kHeaderBytes + cooked.compressed.size());
        VolumeFormat::encodeHeader(cooked.header, bytes.data());
        std::copy(cooked.compressed.begin(), cooked.compressed.end(), bytes.begin() + VolumeFormat::kHeaderBytes);
        if (!AtomicFile::write(framePath, std::span<const uint8_t>(bytes)))
            cookerFail("Cannot write cooked volume frame: " + framePath.string());
        emissions.push_back(cooked.emission);
        record["frames"].push_back({
            {"file", framesName + "/" + name},
            {"emission", cooked.emission},
            {"bytes", static_cast<uint64_t>(bytes.size())},
            {"residentBytes", cooked.header.payloadBytes},
            {"bricks", cooked.header.activeBrickCount},
        });
        std::fprintf(stderr, "Cooked %zu/%zu bricks=%u\n", k + 1, total, cooked.header.activeBrickCount);
        std::fflush(stderr);
    }
    // Emission becomes relative to the brightest frame, which is known only after all are cooked,
    // so the raw sums recorded in the loop are replaced here: 2, 8, 4 becomes 0.25, 1, 0.5. A
    // sequence without flame gets 0 throughout and avoids dividing by zero.
    const double brightest = emissions.empty() ? 0.0 : *std::max_element(emissions.begin(), emissions.end());
    for (size_t k = 0; k < emissions.size(); ++k)
        record["frames"][k]["emission"] = brightest > 0.0 ? emissions[k] / brightest : 0.0;

    AtomicFile::Options publish;
    publish.temporary = manifest.string() + ".tmp";
    publish.reuseTemporary = true;
    const std::string text = record.dump(2) + "\n";
    if (!AtomicFile::write(manifest,
            std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()), publish, nullptr))
        cookerFail("Cannot write volume manifest");
    // The summary is one line of JSON on standard output. Progress goes to standard error, so a
    // caller can parse the output without filtering it.
    const nlohmann::json summary = {{"frames", total}, {"manifest", manifest.string()},
        {"resolution", {resolution[0], resolution[1], resolution[2]}}};
    std::printf("%s\n", summary.dump().c_str());
    std::fflush(stdout);
}

} // namespace

// Reads the command line into `Options` and checks only its form; ranges are left to
// `validateOptions`. A repeated option takes its last value.
Options parseOptions(int argc, char** argv)
{
    if (argc < 2)
        cookerFail(kUsage);
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--single") {
            o.sequence = false;
            continue;
        }
        if (arg == "--keep-origin") {
            o.recenter = false;
            continue;
        }
        if (arg == "--inspect") {
            o.inspect = true;
            continue;
        }
        static const char* const valued[] = {"--input", "--output", "--density", "--flame", "--temperature",
            "--up-axis", "--resolution", "--stride", "--first", "--count", "--fps", "--unit-scale", "--threshold",
            "--memory-limit-mb"};
        // The name is checked before the value is fetched, so a misspelt last option is reported
        // as unknown and not as missing its value.
        if (std::find_if(std::begin(valued), std::end(valued), [&](const char* n) { return arg == n; })
            == std::end(valued))
            cookerFail("Unknown option: " + arg);
        if (i + 1 >= argc)
            cookerFail("Missing value for " + arg);
        // The next argument is taken whatever it looks like, so a value may begin with a dash; a
        // negative number gets through to the range checks.
        const std::string value = argv[++i];
        if (arg == "--input")
            o.input = value;
        else if (arg == "--output")
            o.output = value;
        else if (arg == "--density")
            o.densityGrid = value;
        else if (arg == "--flame")
            o.flameGrid = value;
        else if (arg == "--temperature")
            o.temperatureGrid = value;
        else if (arg == "--up-axis")
            o.upAxis = value;
        else if (arg == "--resolution")
            o.resolution = cookerParseInteger(arg, value);
        else if (arg == "--stride")
            o.stride = cookerParseInteger(arg, value);
        else if (arg == "--first")
            o.first = cookerParseInteger(arg, value);
        else if (arg == "--count")
            o.count = cookerParseInteger(arg, value);
        else if (arg == "--fps")
            o.fps = cookerParseFloat(arg, value);
        else if (arg == "--unit-scale")
            o.unitScale = cookerParseFloat(arg, value);
        else if (arg == "--memory-limit-mb")
            o.memoryLimitMB = cookerParseInteger(arg, value);
        else
            o.threshold = cookerParseFloat(arg, value);
    }
    if (o.input.empty())
        cookerFail(kUsage);
    return o;
}

// Resolution is 0 for the source's own or 16 to 512, and count 0 means no limit. The rate after
// the stride must be at least 1: 30 fps allows stride 30 but not 31. The threshold may not be
// negative, because `cookFrame` compares it with samples as unsigned half bits.
void validateOptions(const Options& o)
{
    const bool invalid = (o.resolution != 0 && (o.resolution < 16 || o.resolution > 512)) || o.stride < 1
        || o.first < 0 || o.count < 0 || !std::isfinite(o.fps) || o.fps > 240.0f
        || !(o.fps / static_cast<float>(o.stride) >= 1.0f) || !std::isfinite(o.unitScale) || !(o.unitScale > 0.0f)
        || o.unitScale > 1000.0f || !std::isfinite(o.threshold) || o.threshold < 0.0f
        || (o.upAxis != "Y" && o.upAxis != "Z") || o.memoryLimitMB < 0;
    if (invalid)
        cookerFail("Invalid volume import settings");
}

// Lists the source files, sorts them, then picks frames by first, stride and count. `first` is a
// position in the sorted list, not a frame number: first 2 with stride 3 over ten files picks
// positions 2, 5 and 8.
std::vector<fs::path> discover(const Options& options)
{
    std::vector<fs::path> list;
    std::error_code ec;
    const auto isVdbFile = [](const fs::directory_entry& entry) {
        // Taking the error code makes an entry whose status cannot be read count as no match,
        // where the throwing form would end the search.
        std::error_code statError;
        return entry.is_regular_file(statError) && entry.path().extension() == ".vdb";
    };
    // With the error code, an input that does not exist is simply no folder and is handled as a
    // file name below.
    if (fs::is_directory(options.input, ec)) {
        for (const fs::directory_entry& entry : fs::directory_iterator(options.input)) {
            if (isVdbFile(entry))
                list.push_back(entry.path());
        }
    } else if (options.sequence) {
        // The prefix is matched lazily, so the second group takes all the trailing digits:
        // "smoke_0012" splits into "smoke_" and "0012".
        static const std::regex numbered("^(.*?)([0-9]+)$");
        const std::string stem = options.input.stem().string();
        std::smatch match;
        if (std::regex_match(stem, match, numbered)) {
            const std::string prefix = match[1].str();
            const size_t digits = match[2].length();
            // Made absolute first, because a bare file name has an empty parent path, which cannot
            // be listed.
            const fs::path folder = fs::absolute(options.input).parent_path();
            for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
                if (!isVdbFile(entry))
                    continue;
                const std::string otherStem = entry.path().stem().string();
                std::smatch other;
                // Only names with the same prefix and the same number of digits belong to the
                // sequence. Equal width makes sorting by name the same as sorting by number; with
                // mixed widths "fire_10" would come before "fire_9". The named file supplies the
                // pattern and does not set the start, so lower-numbered files are included too.
                if (std::regex_match(otherStem, other, numbered) && other[1].str() == prefix
                    && size_t(other[2].length()) == digits)
                    list.push_back(entry.path());
            }
        } else {
            list.push_back(options.input);
        }
    } else {
        list.push_back(options.input);
    }
    // Directory iteration has no defined order, so sorting is what puts the frames in playback
    // order.
    std::sort(list.begin(), list.end());
    if (list.empty())
        cookerFail("No VDB frames found");
    if (static_cast<size_t>(options.first) >= list.size())
        cookerFail("Invalid selected frame range");
    std::vector<fs::path> selected;
    for (size_t position = static_cast<size_t>(options.first); position < list.size();
         position += static_cast<size_t>(options.stride)) {
        if (options.count > 0 && selected.size() == static_cast<size_t>(options.count))
            break;
        selected.push_back(list[position]);
        if (selected.size() > kMaxFrames)
            cookerFail("Invalid selected frame range");
    }
    return selected;
}

// A fault of the source file itself. Its message is complete and names the file, so `main` prints
// it unchanged, while other errors get a prefix and, where needed, the source path.
VolumeFileFault::VolumeFileFault(const fs::path& path, const std::string& reason)
    : std::runtime_error("the volume file could not be read: " + path.string() + ": " + reason)
{
}

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer reserves a huge range of addresses for its shadow memory, so an address-space
// limit would break such a build; `limitMemory` then leaves the limit alone. `__has_feature` is
// tested in a nested `#if`, since a preprocessor without it could not parse the call.
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

// Lowers the process's address-space limit and returns the one in force in MiB, 0 for none, or
// nothing when the system refuses. The result is the smaller of the request and what was
// inherited: asking for 4096 under a soft limit of 2048 returns 2048. Under AddressSanitizer the
// figure is returned without being applied, so later checks still use it.
std::optional<int32_t> limitMemory(int32_t megabytes)
{
    rlimit inherited {};
    if (::getrlimit(RLIMIT_AS, &inherited) != 0)
        return std::nullopt;
    // A shift by 20 turns MiB into bytes. A request of 0 becomes "unlimited", the largest value,
    // so `min` below keeps whatever was inherited.
    const rlim_t own = megabytes > 0 ? static_cast<rlim_t>(megabytes) << 20 : RLIM_INFINITY;
    // Shells and batch systems set both values; raising the hard one is refused, lowering either is not.
    const rlimit limit {std::min(own, inherited.rlim_cur), std::min(own, inherited.rlim_max)};
    if (!kAddressSanitizer && (limit.rlim_cur != inherited.rlim_cur || limit.rlim_max != inherited.rlim_max)
        && ::setrlimit(RLIMIT_AS, &limit) != 0)
        return std::nullopt;
    if (limit.rlim_cur == RLIM_INFINITY)
        return 0;
    return static_cast<int32_t>(std::min<rlim_t>(limit.rlim_cur >> 20, std::numeric_limits<int32_t>::max()));
}

// Loads the three channels of one frame. The file is checked before OpenVDB opens it, against the
// same memory limit; problems with the file become `VolumeFileFault`, while unsupported content
// and missing channels go through `cookerFail`. At least one of density and flame is present in
// the result.
Fields read(const fs::path& path, const Options& options)
{
    // Progress names the file, so that a crash or a limit met inside OpenVDB is reported against it.
    std::fprintf(stderr, "Reading %s\n", path.c_str());
    std::fflush(stderr);
    s_lastRead = path;
    VdbFileLimits limits;
    if (options.memoryLimitMB > 0)
        limits.memoryBytes = uint64_t(options.memoryLimitMB) << 20;
    if (const std::optional<VdbFileProblem> problem = VdbFileCheck::check(
            path.string(), {options.densityGrid, options.flameGrid, options.temperatureGrid}, limits)) {
        if (!problem->unsupported)
            throw VolumeFileFault(path, problem->reason);
        // Reasons about a channel do not get their path from the checker, so it is added here in
        // the form `cookerReadChannel` uses.
        cookerFail(problem->reason.starts_with("Channel '") ? problem->reason + ": " + path.string() : problem->reason);
    }
    Fields fields;
    try {
        openvdb::io::File file(path.string());
        // Without delayed loading the voxels are read inside this `try`, so a damaged file or lack
        // of memory shows up here with the file's name and not later during sampling.
        file.open(false);
        fields.density = cookerReadChannel(file, options.densityGrid, path);
        fields.flame = cookerReadChannel(file, options.flameGrid, path);
        fields.temperature = cookerReadChannel(file, options.temperatureGrid, path);
        file.close();
    } catch (const std::bad_alloc&) {
        // The figure is the limit actually in force, since `main` stores the result of
        // `limitMemory` back into the options before any frame is read.
        throw VolumeFileFault(path, "it needs more than the import's " + std::to_string(options.memoryLimitMB)
                + " MiB of memory");
    } catch (const openvdb::Exception& e) {
        throw VolumeFileFault(path, e.what());
    }
    if (!fields.density && !fields.flame)
        cookerFail("No density or flame grid found in " + path.string()
            + "; inspect grid names and select the correct channels");
    return fields;
}

// Fills `dense` with four halves per voxel: density, flame, temperature and a zero, with x running
// fastest, then y, then z. Each task writes its own z slices, so the threads never touch the same
// values and need no lock. A missing channel is written as zero, because the buffer arrives
// uninitialised.
void resample(const Fields& fields, const Layout& layout, uint16_t* dense)
{
    const uint32_t nx = layout.nx, ny = layout.ny, nz = layout.nz;
    const openvdb::Vec3d extent = layout.high - layout.low;
    const openvdb::FloatGrid* grids[3] = {fields.density.get(), fields.flame.get(), fields.temperature.get()};
    tbb::parallel_for(tbb::blocked_range<uint32_t>(0, nz, 1), [&](const tbb::blocked_range<uint32_t>& range) {
        // Accessors cache tree nodes, so each task has its own.
        std::optional<openvdb::FloatGrid::ConstAccessor> accessors[3];
        for (int c = 0; c < 3; ++c) {
            if (grids[c])
                accessors[c].emplace(grids[c]->getConstAccessor());
        }
        for (uint32_t k = range.begin(); k != range.end(); ++k) {
            // Samples sit at voxel centres: with low 0, extent 8 and 4 voxels they fall at 1, 3, 5
            // and 7. The y and x lines below do the same.
            const double z = layout.low.z() + (k + 0.5) * extent.z() / nz;
            for (uint32_t j = 0; j < ny; ++j) {
                const double y = layout.low.y() + (j + 0.5) * extent.y() / ny;
                uint16_t* row = dense + size_t(4) * nx * (j + size_t(ny) * k);
                for (uint32_t i = 0; i < nx; ++i) {
                    const double x = layout.low.x() + (i + 0.5) * extent.x() / nx;
                    // Undoes the bounds pass: the scale is divided out, then the point is turned
                    // back to the source's up axis, which gives the world space that the grid's
                    // own transform expects. The order does not matter, as the scale is uniform.
                    const openvdb::Vec3d source
                        = cookerFromYUp(openvdb::Vec3d(x, y, z) / double(layout.unitScale), layout.upAxisZ);
                    row[4 * i + 3] = 0;
                    for (int c = 0; c < 3; ++c) {
                        if (!grids[c]) {
                            row[4 * i + c] = 0;
                            continue;
                        }
                        float value = 0.0f;
                        openvdb::tools::BoxSampler::sample(
                            *accessors[c], grids[c]->transform().worldToIndex(source), value);
                        // NaN, negative and negative-zero results all become +0.
                        if (!(value > 0.0f) || !std::isfinite(value))
                            value = 0.0f;
                        row[4 * i + c] = VolumeFormat::floatToHalf(std::min(value, kMaxHalf));
                    }
                }
            }
        }
    });
}

// Cooks one frame: samples it densely, keeps the 8 x 8 x 8 bricks that hold something, packs them
// with a one-voxel border into an atlas behind a brick index, and compresses the result. The
// header describes that payload and is validated before the frame is returned.
CookedFrame cookFrame(const Fields& fields, const Layout& layout, float threshold)
{
    const uint32_t nx = layout.nx, ny = layout.ny, nz = layout.nz;
    // Left uninitialised: the resampling writes every value, and touches the pages on its own threads.
    const std::unique_ptr<uint16_t[]> denseBuffer(new uint16_t[size_t(4) * nx * ny * nz]);
    uint16_t* const dense = denseBuffer.get();
    resample(fields, layout, dense);
    // Halves that are not negative sort the same as their bit patterns, so voxels can be compared
    // with the threshold as plain integers. `resample` writes no negative values, which this
    // depends on.
    const uint16_t limit = VolumeFormat::floatToHalf(threshold);
    // Rounded up, so a partly filled brick at the far edge counts: 130 voxels need 17 bricks.
    const uint32_t bcx = (nx + 7) / 8, bcy = (ny + 7) / 8, bcz = (nz + 7) / 8;
    const uint64_t brickCount = uint64_t(bcx) * bcy * bcz;
    const auto voxel = [&](uint32_t x, uint32_t y, uint32_t z) {
        return dense + size_t(4) * (x + size_t(nx) * (y + size_t(ny) * z));
    };
    // True when any density or flame value of the clipped window [lo, lo + size) per axis passes `test`.
    const auto windowAny = [&](int64_t x0, int64_t y0, int64_t z0, int64_t size, auto test) {
        const int64_t xa = std::max<int64_t>(0, x0), xb = std::min<int64_t>(nx, x0 + size);
        const int64_t ya = std::max<int64_t>(0, y0), yb = std::min<int64_t>(ny, y0 + size);
        const int64_t za = std::max<int64_t>(0, z0), zb = std::min<int64_t>(nz, z0 + size);
        for (int64_t z = za; z < zb; ++z)
            for (int64_t y = ya; y < yb; ++y) {
                const uint16_t* v = voxel(uint32_t(xa), uint32_t(y), uint32_t(z));
                for (int64_t x = xa; x < xb; ++x, v += 4) {
                    if (test(v[0]) || test(v[1]))
                        return true;
                }
            }
        return false;
    };
    std::vector<uint32_t> index(brickCount, 0);
    std::vector<std::array<uint32_t, 3>> active;
    for (uint32_t bz = 0; bz < bcz; ++bz)
        for (uint32_t by = 0; by < bcy; ++by)
            for (uint32_t bx = 0; bx < bcx; ++bx) {
                // The window is the brick plus one voxel on each side, as stored in the atlas:
                // brick 1 looks at voxels 7 to 16. A brick that is empty but touches a bright
                // neighbour is therefore kept, and interpolation across the shared face does not
                // stop abruptly.
                if (!windowAny(int64_t(8) * bx - 1, int64_t(8) * by - 1, int64_t(8) * bz - 1, 10,
                        [limit](uint16_t h) { return h > limit; }))
                    continue;
                uint32_t mask = 0;
                // One bit for each 4 x 4 x 4 octant, with bit 0 of `m` choosing the far half in x,
                // bit 1 in y and bit 2 in z: octant 5 starts at (+4, 0, +4). Each is tested with
                // its own one-voxel border, hence 6. The test is for nonzero and not the
                // threshold, because a kept brick stores its faint voxels too.
                for (uint32_t m = 0; m < 8; ++m) {
                    const int64_t x0 = int64_t(8) * bx + 4 * (m & 1);
                    const int64_t y0 = int64_t(8) * by + 4 * ((m >> 1) & 1);
                    const int64_t z0 = int64_t(8) * bz + 4 * (m >> 2);
                    if (windowAny(x0 - 1, y0 - 1, z0 - 1, 6, [](uint16_t h) { return h != 0; }))
                        mask |= 1u << m;
                }
                const uint32_t slot = static_cast<uint32_t>(active.size());
                active.push_back({bx, by, bz});
                // The low 24 bits hold the slot plus one, so that 0 can mean an empty brick; the
                // high 8 hold the octant mask. Slot 4 with mask 3 is 0x03000005. At 512 voxels an
                // axis there are at most 64 x 64 x 64 = 262144 bricks, which fits in 24 bits.
                index[bx + size_t(bcx) * (by + size_t(bcy) * bz)] = (slot + 1) | (mask << 24);
            }
    const uint64_t n = active.size();
    // The atlas is close to a cube: the side is the cube root rounded up, and the depth is as many
    // layers as the bricks need. Ten bricks give 3 x 3 x 2. An empty frame still gets one slot,
    // which stays zero, so no atlas dimension is 0.
    const uint32_t sx = std::max<uint32_t>(1, static_cast<uint32_t>(std::ceil(std::cbrt(double(std::max<uint64_t>(n, 1))))));
    const uint32_t sy = sx;
    const uint32_t sz = std::max<uint32_t>(1, static_cast<uint32_t>((n + uint64_t(sx) * sy - 1) / (uint64_t(sx) * sy)));
    // Four bytes of index per brick, then 10 x 10 x 10 voxels of 8 bytes per slot, unused slots
    // included. A 3 x 3 x 2 atlas takes 30 x 30 x 20 x 8 = 144000 bytes. The size is tested before
    // allocating and before it is narrowed to 32 bits for the header and zlib.
    const uint64_t payloadBytes = 4 * brickCount + uint64_t(10 * sx) * (10 * sy) * (10 * sz) * 8;
    if (payloadBytes > VolumeFormat::kMaxPayloadBytes)
        cookerFail("Sparse frame exceeds 128 MiB; lower --resolution");

    // calloc: a large block comes from the system already zeroed, so the empty atlas costs no clearing pass.
    const std::unique_ptr<uint8_t, decltype(&std::free)> payloadBuffer(
        static_cast<uint8_t*>(std::calloc(payloadBytes, 1)), &std::free);
    if (!payloadBuffer)
        throw std::bad_alloc();
    uint8_t* const payload = payloadBuffer.get();
    std::memcpy(payload, index.data(), 4 * brickCount);
    uint8_t* atlas = payload + 4 * brickCount;
    const size_t ax = size_t(10) * sx, ay = size_t(10) * sy;
    for (uint64_t s = 0; s < n; ++s) {
        const auto [bx, by, bz] = active[s];
        // Slots fill x first, then y, then z, in steps of 10 voxels: with `sx` and `sy` of 3, slot
        // 10 starts at (10, 0, 10). This must agree with the slot numbers already written into the
        // index.
        const size_t px = 10 * (s % sx), py = 10 * ((s / sx) % sy), pz = 10 * (s / (uint64_t(sx) * sy));
        const int64_t x0 = int64_t(8) * bx - 1;
        // The row is clipped to the volume, and what falls outside stays zero from `calloc`. For a
        // brick at x = 0 the window starts at -1, so copying starts at voxel 0 and `target` moves
        // one voxel in, leaving the border column empty.
        const int64_t xa = std::max<int64_t>(0, x0), xb = std::min<int64_t>(nx, x0 + 10);
        for (int64_t v = 0; v < 10; ++v) {
            const int64_t z = int64_t(8) * bz - 1 + v;
            if (z < 0 || z >= nz)
                continue;
            for (int64_t u = 0; u < 10; ++u) {
                const int64_t y = int64_t(8) * by - 1 + u;
                if (y < 0 || y >= ny || xb <= xa)
                    continue;
                uint8_t* target = atlas + 8 * (px + size_t(xa - x0) + ax * (py + size_t(u) + ay * (pz + size_t(v))));
                std::memcpy(target, voxel(uint32_t(xa), uint32_t(y), uint32_t(z)), size_t(8) * size_t(xb - xa));
            }
        }
    }

    CookedFrame cooked;
    // Summed over the source grid and not the sampled voxels, so neither the chosen resolution nor
    // the threshold changes it.
    cooked.emission = cookerEmission(fields.flame);
    VolumeFormat::Header& h = cooked.header;
    h.resolutionX = nx;
    h.resolutionY = ny;
    h.resolutionZ = nz;
    h.brickCountX = bcx;
    h.brickCountY = bcy;
    h.brickCountZ = bcz;
    h.atlasBricksX = sx;
    h.atlasBricksY = sy;
    h.atlasBricksZ = sz;
    h.activeBrickCount = static_cast<uint32_t>(n);
    h.brickIndexCount = static_cast<uint32_t>(brickCount);
    h.payloadBytes = static_cast<uint32_t>(payloadBytes);
    h.flags = VolumeFormat::kFlagOccupancyMasks | (fields.temperature ? VolumeFormat::kFlagTemperature : 0u);
    // The checksum covers the payload before compression, so a reader has to decompress before it
    // can compare.
    h.payloadCrc32 = static_cast<uint32_t>(::crc32(0L, payload, static_cast<uInt>(payloadBytes)));
    // `compressBound` gives the worst-case size, so the buffer cannot be too small. `compress2`
    // then replaces the variable with the real size, to which the vector is cut. Level 1 favours
    // speed over size.
    uLongf compressedSize = ::compressBound(static_cast<uLong>(payloadBytes));
    cooked.compressed.resize(compressedSize);
    if (::compress2(cooked.compressed.data(), &compressedSize, payload, static_cast<uLong>(payloadBytes), 1)
        != Z_OK)
        cookerFail("Volume compression failed");
    cooked.compressed.resize(compressedSize);
    // The header field saturates where a plain cast would wrap. The test below uses the full size,
    // so a saturated value is not returned.
    h.compressedBytes = static_cast<uint32_t>(std::min<uint64_t>(compressedSize, 0xffffffffu));
    std::string error;
    if (compressedSize > VolumeFormat::kMaxPayloadBytes
        || !VolumeFormat::validate(h, VolumeFormat::kHeaderBytes + uint64_t(compressedSize), error))
        cookerFail(error.empty() ? "Invalid or excessive volume frame payload" : error);
    return cooked;
}

} // namespace Solvarin::VolumeCooker

#ifndef SOLVARIN_VOLUME_COOKER_NO_MAIN
// The line of a failure, naming the source file where the message does not already.
static std::string cookerFailureLine(const Solvarin::VolumeCooker::Options& options, const std::string& message)
{
    using namespace Solvarin::VolumeCooker;
    // Until a frame has been read, the input option is the best name for the source; when parsing
    // failed it may be empty, and then no source is added.
    const std::filesystem::path source = s_lastRead.empty() ? options.input : s_lastRead;
    std::string line = "Volume import failed: " + message;
    if (!source.empty() && message.find(source.string()) == std::string::npos)
        line += " (source " + source.string() + ")";
    return line;
}

int main(int argc, char** argv)
{
    using namespace Solvarin::VolumeCooker;
    // Declared outside the `try`, because the handlers need the input path and the memory limit
    // for their messages.
    Options options;
    try {
        options = parseOptions(argc, argv);
        validateOptions(options);
        // Under less, every import would fail inside OpenVDB with a message that blames the file.
        const std::string least
            = " is below the " + std::to_string(Solvarin::kLeastVolumeCookerMemoryMB) + " MiB the volume cooker needs";
        if (options.memoryLimitMB > 0 && options.memoryLimitMB < Solvarin::kLeastVolumeCookerMemoryMB)
            throw std::runtime_error("--memory-limit-mb " + std::to_string(options.memoryLimitMB) + least);
        // The limit is set before OpenVDB is initialised and before any worker thread starts, so
        // their memory counts against it.
        const std::optional<int32_t> limit = limitMemory(options.memoryLimitMB);
        if (!limit)
            throw std::runtime_error("Cannot set the memory limit");
        if (*limit > 0 && *limit < Solvarin::kLeastVolumeCookerMemoryMB)
            throw std::runtime_error("the inherited address-space limit of " + std::to_string(*limit) + " MiB" + least);
        // An inherited limit below the cooker's own is the one every memory check and message uses.
        options.memoryLimitMB = *limit;
        // Worker threads' stacks count against the address-space limit, and a thread that cannot be made
        // ends the process from inside the thread pool: under a limit, a few threads with small stacks.
        std::optional<tbb::global_control> threads, stacks;
        if (options.memoryLimitMB > 0) {
            threads.emplace(tbb::global_control::max_allowed_parallelism, 2);
            stacks.emplace(tbb::global_control::thread_stack_size, size_t(1) << 20);
        }
        // OpenVDB must be initialised before a file is opened, since this registers the grid types
        // it can read. The two thread controls above stay in scope for the whole run, as they act
        // only while they exist.
        openvdb::initialize();
        if (options.inspect)
            return cookerInspect(options);
        cookerRun(options);
        return 0;
    } catch (const VolumeFileFault& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    } catch (const std::bad_alloc&) {
        // Memory can also run out while a frame is sampled or packed, outside the handler in
        // `read`. It is reported in the same words, against the file read last.
        std::fprintf(stderr, "%s\n",
            VolumeFileFault(s_lastRead.empty() ? options.input : s_lastRead,
                "it needs more than the import's " + std::to_string(options.memoryLimitMB) + " MiB of memory")
                .what());
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", cookerFailureLine(options, e.what()).c_str());
        return 1;
    }
}
#endif
