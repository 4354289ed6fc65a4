// The spatial library's scene files, through its exported functions only.
#include "FuzzTargets.h"

#include <SolvarinSpatial.h>

namespace Solvarin::Fuzz {
namespace {

int spatialScene(const uint8_t* data, size_t size)
{
    const auto file = scratch() / "fuzz.spatial.json";
    if (!writeBytes(file, data, size))
        return 0;
    // The structs handed to the library carry their own size and a version in front; the feedback
    // and the view below follow the same pattern.
    SVSpatialSimConfig config {sizeof(SVSpatialSimConfig), 1, 1.0f / 60.0f, 4};
    SVSpatialSimInstance* sim = sv_spatial_sim_create(file.c_str(), &config);
    // A null handle is a refusal, with nothing to destroy on this path.
    if (!sim) {
        require(sv_spatial_last_error() != nullptr, "spatial_scene", "a refused scene gives no reason");
        return 0;
    }
    // A scene that loads must run: an episode start and a few substeps.
    require(sv_spatial_sim_reset(sim, 7) == SV_SPATIAL_OK, "spatial_scene", "a loaded scene does not reset");
    SVSpatialStepFeedback feedback {sizeof(SVSpatialStepFeedback), 1, 0.0f, 0, 0, 0, 0};
    // An episode may end within these substeps, so the terminal code is as good as OK; any other
    // code is printed in the report.
    const int32_t step = sv_spatial_sim_step(sim, 2, 0, &feedback);
    require(step == SV_SPATIAL_OK || step == SV_SPATIAL_TERMINAL_EPISODE, "spatial_scene",
        "a loaded scene does not step: " + std::to_string(step));
    SVSpatialEntityView view {};
    view.size = sizeof(view);
    view.version = 1;
    require(sv_spatial_sim_read_entities(sim, &view) == SV_SPATIAL_OK, "spatial_scene",
        "a loaded scene does not list its entities");
    uint32_t count = 0;
    // No output buffer is passed, only a place for the count. The && reads count after the query
    // has filled it: with three entities in the view, cell 0 must also report three.
    require(sv_spatial_sim_query_cell_entities(sim, 0, nullptr, 0, &count) == SV_SPATIAL_OK && count == view.count,
        "spatial_scene", "cell 0 does not hold every entity");
    sv_spatial_sim_destroy(sim);
    return 0;
}

SOLVARIN_FUZZ_TARGET("spatial_scene", spatialScene);

} // namespace
} // namespace Solvarin::Fuzz
