// Reads one model file with Assimp for the runtime and writes the scene to standard output in the model
// reply format; the runtime starts it from Resources/ so a reader that hangs or crashes takes only this
// process with it. Exit 0 with a reply (which may carry Assimp's error), 2 for bad arguments.
#include "Import/ModelSceneReader.h"

#include <cerrno>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

int main(int argc, char** argv)
{
    using namespace Solvarin;
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    ModelReadRequest request;
    std::string problem;
    if (!ModelReadRequest::fromArguments(arguments, request, problem)) {
        std::fprintf(stderr, "[model_import_worker] %s\n", problem.c_str());
        return 2;
    }
    const ModelWireMessage message = ModelSceneReader::readInProcess(request);
    const std::string reply = ModelSceneWire::encode(message.touchedFiles, message.scene.get(), message.error);
    size_t written = 0;
    while (written < reply.size()) {
        const ssize_t n = ::write(STDOUT_FILENO, reply.data() + written, reply.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            std::fprintf(stderr, "[model_import_worker] cannot write the reply\n");
            return 1;
        }
        written += static_cast<size_t>(n);
    }
    return 0;
}
