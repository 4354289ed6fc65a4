// Writes small OpenVDB sequences for the volume cooker's tests and checks; a development helper, not a
// deliverable. usage: make_test_vdb <folder> <variant> <frames>, writing <variant>_0001.vdb onwards.

#include "Assets/Volumes/VolumeFormat.h"

#include <openvdb/openvdb.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

constexpr double kVoxel = 0.1;

openvdb::FloatGrid::Ptr makeGrid(const std::string& name)
{
    openvdb::FloatGrid::Ptr grid = openvdb::FloatGrid::create(0.0f);
    grid->setName(name);
    grid->setTransform(openvdb::math::Transform::createLinearTransform(kVoxel));
    grid->setGridClass(openvdb::GRID_FOG_VOLUME);
    return grid;
}

// A ball of `radius` voxels around `centre` (index space): strength at the centre falling to 0 at the edge.
void addBall(openvdb::FloatGrid& grid, const openvdb::Vec3d& centre, double radius, float strength)
{
    auto accessor = grid.getAccessor();
    const int r = static_cast<int>(std::ceil(radius));
    for (int z = -r; z <= r; ++z)
        for (int y = -r; y <= r; ++y)
            for (int x = -r; x <= r; ++x) {
                const openvdb::Coord c(int(std::lround(centre.x())) + x, int(std::lround(centre.y())) + y,
                    int(std::lround(centre.z())) + z);
                const double d = (c.asVec3d() - centre).length();
                if (d < radius)
                    accessor.setValue(c, strength * float(1.0 - d / radius));
            }
}

void fillBox(openvdb::FloatGrid& grid, int x, int y, int z, float value)
{
    grid.tree().fill(openvdb::CoordBBox(openvdb::Coord(0), openvdb::Coord(x - 1, y - 1, z - 1)), value, true);
}

openvdb::GridPtrVec makeFrame(const std::string& variant, int frame, int frames)
{
    openvdb::GridPtrVec grids;
    if (variant == "plume") {
        // A density ball drifting along X, a flame core growing by frame, temperature on odd frames.
        const openvdb::Vec3d centre(20.0 + 3.0 * frame, 12.0, 0.0);
        auto density = makeGrid("density");
        addBall(*density, centre, 10.0, 1.0f);
        auto flame = makeGrid("flames");
        addBall(*flame, centre, 5.0, float(frame));
        grids = {density, flame};
        if (frame % 2 == 1) {
            auto temperature = makeGrid("temperature");
            addBall(*temperature, centre, 8.0, 300.0f);
            grids.push_back(temperature);
        }
    } else if (variant == "zup") {
        // Tall along source Z: 10 x 10 x 40 voxels.
        auto density = makeGrid("density");
        fillBox(*density, 10, 10, 40, 1.0f);
        grids = {density};
    } else if (variant == "vector") {
        auto density = openvdb::Vec3SGrid::create();
        density->setName("density");
        density->tree().setValue(openvdb::Coord(1, 2, 3), openvdb::Vec3s(1.0f, 0.0f, 0.0f));
        auto flame = makeGrid("flames");
        addBall(*flame, openvdb::Vec3d(0.0), 4.0, 1.0f);
        grids = {density, flame};
    } else if (variant == "frustum") {
        auto density = makeGrid("density");
        addBall(*density, openvdb::Vec3d(8.0), 4.0, 1.0f);
        density->setTransform(openvdb::math::Transform::createFrustumTransform(
            openvdb::BBoxd(openvdb::Vec3d(0.0), openvdb::Vec3d(16.0)), 0.5, 2.0, kVoxel));
        grids = {density};
    } else if (variant == "box") {
        // 100 x 50 x 20 active voxels of 0.1.
        auto density = makeGrid("density");
        fillBox(*density, 100, 50, 20, 1.0f);
        grids = {density};
    } else if (variant == "slab") {
        auto density = makeGrid("density");
        fillBox(*density, 100, 50, 1, 1.0f);
        grids = {density};
    } else if (variant == "threshold") {
        // A voxel whose value converts exactly to the default threshold's binary16, and one a step above.
        // Cooked at the source voxel size, cooked voxel x holds source voxel x - 1.
        namespace VF = Solvarin::VolumeFormat;
        const uint16_t limit = VF::floatToHalf(0.0001f);
        auto density = makeGrid("density");
        density->tree().setValue(openvdb::Coord(0, 0, 0), VF::halfToFloat(limit));
        density->tree().setValue(openvdb::Coord(39, 0, 0), VF::halfToFloat(static_cast<uint16_t>(limit + 1)));
        grids = {density};
    } else if (variant == "fade") {
        // The middle frame holds only values below the default threshold.
        auto density = makeGrid("density");
        addBall(*density, openvdb::Vec3d(10.0), 6.0, frame == (frames + 1) / 2 ? 1e-6f : 1.0f);
        grids = {density};
    } else if (variant == "burst") {
        // A small ball in a 100^3 box; frame 6 fills the whole box, so it activates every brick.
        auto density = makeGrid("density");
        if (frame == 6) {
            fillBox(*density, 100, 100, 100, 1.0f);
        } else {
            density->tree().setValue(openvdb::Coord(0), 1.0f);
            density->tree().setValue(openvdb::Coord(99), 1.0f);
            addBall(*density, openvdb::Vec3d(50.0), 5.0, 1.0f);
        }
        grids = {density};
    }
    return grids;
}

} // namespace

int main(int argc, char** argv)
{
    const char* usage = "usage: make_test_vdb <folder> plume|zup|vector|frustum|box|slab|threshold|fade|burst <frames>\n";
    if (argc != 4) {
        std::fputs(usage, stderr);
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    const std::string variant = argv[2];
    const int frames = std::atoi(argv[3]);
    openvdb::initialize();
    if (frames < 1 || frames > 9999 || makeFrame(variant, 1, 1).empty()) {
        std::fputs(usage, stderr);
        return 2;
    }
    try {
        std::filesystem::create_directories(folder);
        for (int f = 1; f <= frames; ++f) {
            char name[64];
            std::snprintf(name, sizeof name, "%s_%04d.vdb", variant.c_str(), f);
            openvdb::io::File file((folder / name).string());
            file.write(makeFrame(variant, f, frames));
            file.close();
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_test_vdb: %s\n", e.what());
        return 1;
    }
    return 0;
}
