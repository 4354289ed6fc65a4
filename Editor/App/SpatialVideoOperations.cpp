#include "App/SpatialOperationCLI.h"

#include "Spatial/SpatialDecisionRecording.h"
#include "Spatial/VideoWriter.h"

#include <cstdio>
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
    char duration[32];
    std::snprintf(duration, sizeof duration, "%.3f", info->durationSeconds);
    out << "video " << info->width << "x" << info->height << " frames " << info->frames << " duration " << duration
        << " s\n";
    return 0;
}

} // namespace Solvarin::SpatialOperationCLI
