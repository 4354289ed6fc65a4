#pragma once

// SolvarinVolumeCooker's stages, for its own main and for the cooking benchmark.

#include "Assets/Volumes/VolumeFormat.h"

#include <openvdb/openvdb.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace Solvarin::VolumeCooker {

/// The parsed command line.
struct Options {
    std::filesystem::path input;
    std::filesystem::path output;
    std::string densityGrid = "density";
    std::string flameGrid = "flames";
    std::string temperatureGrid = "temperature";
    std::string upAxis = "Y";
    int32_t resolution = 0;
    int32_t stride = 1;
    int32_t first = 0;
    int32_t count = 0;
    float fps = 30.0f;
    float unitScale = 1.0f;
    float threshold = 0.0001f;
    /// The process's address-space limit and the VDB check's memory limit, MiB; 0 sets none.
    int32_t memoryLimitMB = 0;
    bool sequence = true;
    bool inspect = false;
    bool recenter = true;
};

/// The grids of one source frame; at least one of density and flame is set once `read` returns.
struct Fields {
    openvdb::FloatGrid::ConstPtr density;
    openvdb::FloatGrid::ConstPtr flame;
    openvdb::FloatGrid::ConstPtr temperature;
};

/// The box and resolution every frame of a run is resampled into.
struct Layout {
    openvdb::Vec3d low {0.0};  ///< union box, scene units, Y up
    openvdb::Vec3d high {0.0};
    uint32_t nx = 2, ny = 2, nz = 2;
    bool upAxisZ = false;
    float unitScale = 1.0f;
};

/// One frame ready to be written.
struct CookedFrame {
    VolumeFormat::Header header;
    std::vector<uint8_t> compressed;
    double emission = 0.0;
};

/// Parses argv (failures throw with their message).
Options parseOptions(int argc, char** argv);
/// Range checks ("Invalid volume import settings").
void validateOptions(const Options& options);
/// The selected frame list of `options.input`.
std::vector<std::filesystem::path> discover(const Options& options);
/// The three channels of one VDB file, after `VdbFileCheck` passed it; a file that fails the check or
/// OpenVDB's read throws `VolumeFileFault`.
Fields read(const std::filesystem::path& path, const Options& options);

/// A source file that could not be read; its message is the whole line the importer reports.
struct VolumeFileFault : std::runtime_error {
    VolumeFileFault(const std::filesystem::path& path, const std::string& reason);
};

/// Caps the process's address space at `megabytes` (0: no cap of its own), never above a limit the process
/// inherited, which it cannot raise: the lower of the two holds. The limit in force, MiB (0 for none), which
/// the file check takes in every build; under the address sanitizer, whose shadow memory alone passes any
/// such cap, the address space itself is left alone. Nullopt when the system refuses.
std::optional<int32_t> limitMemory(int32_t megabytes);
/// Resamples, packs, checks and compresses one frame.
CookedFrame cookFrame(const Fields& fields, const Layout& layout, float threshold);
/// Resamples one frame into `dense`, nx x ny x nz voxels of 4 binary16 values, writing every value (the
/// buffer need not be cleared first).
void resample(const Fields& fields, const Layout& layout, uint16_t* dense);

} // namespace Solvarin::VolumeCooker
