/*
 * Exports video files from recorded trials and confirms the result by reading the written file
 * back, so the printed size and frame count come from the file itself. One path is synchronous and
 * returns its exit status. The other drives the presentation sheet's state without a window: it
 * loads the run, settles seed and controllers, starts the export and polls until the sheet stops
 * running. Refusals on both paths print a status line and end with 1.
 */
#include "App/SpatialOperationCLI.h"

#include "Spatial/Runs/SpatialDecisionRecording.h"
#include "Spatial/Presentation/SpatialPresentationSheetState.h"
#include "Spatial/Workbench/SpatialWorkbenchModel.h"
#include "Spatial/Presentation/VideoWriter.h"
#include "UI/Build/EditorTaskRunner.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <ostream>

namespace Solvarin::SpatialOperationCLI {

namespace fs = std::filesystem;

int exportRecording(const Request& request, std::ostream& out)
{
    SpatialDecisionRecordingError error;
    const auto recording = SpatialDecisionRecording::read(fromWorkingFolder(request.arguments[0]), error);
    if (!recording) {
        out << "status " << error.description() << "\n";
        return 1;
    }
    const fs::path destination = fromWorkingFolder(request.arguments[1]);
    // The returned optional holds the failure, so an empty one means the video was written.
    if (const auto failure = recording->exportVideo(destination)) {
        out << "status " << failure->description() << "\n";
        return 1;
    }
    std::string probeError;
    const auto info = probeVideoFile(destination, probeError);
    if (!info) {
        out << "status " << probeError << "\n";
        return 1;
    }
    // Fixed to three decimals, so 2.5 seconds prints as 2.500.
    char duration[32];
    std::snprintf(duration, sizeof duration, "%.3f", info->durationSeconds);
    out << "video " << info->width << "x" << info->height << " frames " << info->frames << " duration " << duration
        << " s\n";
    return 0;
}

std::optional<std::string> presentationArgumentError(const Request& request)
{
    const auto& arguments = request.arguments;
    // Four arguments mean one controller and five mean two, as the last is the video file in both
    // forms.
    if (arguments.size() != 4 && arguments.size() != 5)
        return std::string("export-presentation needs a run folder, a seed, one or two controllers and a video file");
    if (!SpatialPresentationSheetState::parseSeed(arguments[1]))
        return std::string("export-presentation needs the seed as an unsigned 64-bit decimal");
    // Checked for five arguments alone, since with four the item at index 3 is the file and not a
    // second controller.
    if (arguments.size() == 5 && arguments[2] == arguments[3])
        return std::string("export-presentation needs two different controllers");
    return std::nullopt;
}

void startExportPresentation(const Request& request, SpatialWorkbenchModel& model, std::ostream& out,
    std::function<void(int)> finish)
{
    const auto& arguments = request.arguments;
    // Shared ownership keeps the sheet alive after this function returns: both polling callbacks
    // hold it until the export has ended.
    auto sheet = std::make_shared<SpatialPresentationSheetState>(model, std::nullopt, std::nullopt, nullptr);
    // Borrows finish by reference, so it may be used only before finish is moved into the polling
    // callback below.
    auto refuse = [&out, &finish](const std::string& text) {
        out << "status " << text << "\n";
        finish(1);
    };
    sheet->load(fromWorkingFolder(arguments[0]));
    if (!sheet->report())
        return refuse(sheet->status());
    // The seed is matched by value, so "+7" finds the run's "7".
    const auto wanted = SpatialPresentationSheetState::parseSeed(arguments[1]);
    // Falls back to the text as typed when no listed seed has the same value.
    std::string seed = arguments[1];
    for (const auto& listed : sheet->seeds())
        if (SpatialPresentationSheetState::parseSeed(listed) == wanted)
            seed = listed;
    sheet->setSeed(seed);
    // Drops the run folder, the seed and the trailing file: run, 7, A, B, out.mp4 leaves A and B.
    const std::vector<std::string> chosen(arguments.begin() + 2, arguments.end() - 1);
    const auto offered = sheet->controllers();
    for (const auto& controller : chosen)
        if (std::find(offered.begin(), offered.end(), controller) == offered.end())
            return refuse("The run has no trial of " + controller + " with seed " + seed + ".");
    sheet->setLeft(chosen[0]);
    // An empty right side stands for a single-controller video.
    sheet->setRight(chosen.size() == 2 ? chosen[1] : std::string());
    const fs::path destination = fromWorkingFolder(arguments.back());
    // Naming the file on the command line is choosing it in the save panel: a file there is replaced.
    sheet->beginExport(destination, true);
    // The poll's own result is ignored; whether the sheet reports an export decides between the
    // log lines and the read-back.
    pollOnMain(model.scheduler(), [sheet] { return !sheet->running(); },
        [sheet, &out, finish = std::move(finish), destination](bool) mutable {
            if (!sheet->exported()) {
                printKeyedLines(out, "log", sheet->runner().output.get());
                out << "status " << sheet->status() << "\n";
                finish(1);
                return;
            }
            std::string probeError;
            const auto info = probeVideoFile(destination, probeError);
            if (!info) {
                out << "status " << probeError << "\n";
                finish(1);
                return;
            }
            char fps[32];
            // The shortest form is printed, so 30.0 becomes 30 while 29.97 stays 29.97.
            std::snprintf(fps, sizeof fps, "%g", info->framesPerSecond);
            out << "video " << info->width << "x" << info->height << " fps " << fps << " frames " << info->frames << "\n";
            finish(0);
        });
}

} // namespace Solvarin::SpatialOperationCLI
