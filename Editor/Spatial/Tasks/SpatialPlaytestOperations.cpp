#include "Spatial/Workbench/SpatialWorkbenchModel.h"

#include "Spatial/Replay/SpatialTaskActionPreview.h"
#include "Spatial/Tools/SpatialToolLaunch.h"

#include "Core/Files/AtomicFile.h"

#include <memory>

namespace Solvarin {

void SpatialWorkbenchModel::previewCustomTask(const Path& bundle, uint64_t seed, const std::string& actions)
{
    if (isBusy())
        return;
    // Dropping the last preview here lets its folder go before the next one is made.
    customTaskPreview.set(std::nullopt);
    std::error_code error;
    std::shared_ptr<const SpatialTaskPlaytestFiles> files = SpatialTaskPlaytestFiles::make(error);
    if (!files || !AtomicFile::write(files->directory() / "actions.json", actions)) {
        benchmarkStatus.set("The playtest input could not be saved.");
        return;
    }
    const Path preview = files->directory() / "preview";
    Published<std::optional<SpatialTaskPreviewResult>>* target = &customTaskPreview;
    // The reader holds the folder until the run completes; a published result holds it from then on.
    m_launch->launchBenchmark<SpatialTaskPreviewResult>("spatial_custom_task.py", {bundle},
        {"--validate", bundle.string(), "--seed", std::to_string(seed), "--sequence",
            (files->directory() / "actions.json").string(), "--output", preview.string()},
        {}, false, "Replaying the action sequence…", "Actions and observations matched on replay.", std::nullopt,
        [files, bundle]() -> std::optional<SpatialTaskPreviewResult> {
            auto read = SpatialTaskPreviewResult::read(files, bundle);
            if (!read)
                return std::nullopt;
            return std::move(read).value();
        },
        [target](SpatialTaskPreviewResult result) { target->set(std::move(result)); });
}

} // namespace Solvarin
