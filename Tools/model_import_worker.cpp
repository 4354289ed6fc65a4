// Reads one model file with Assimp for the runtime and writes the scene to standard output in the model
// reply format; the runtime starts it from Resources/ so a reader that hangs or crashes takes only this
// process with it. Exit 0 with a reply (which may carry Assimp's error), 2 for bad arguments, 1 when the
// reply cannot be written or the program that started it has ended.
#include "Import/ModelSceneReader.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// The program that started the worker holds the only read end of the reply pipe, and poll reports POLLERR on
// a pipe's write end once no reader is left: a reader that hangs would otherwise outlive its parent. A
// thread waits for that and ends the process, since the read itself cannot be interrupted.
void endWithTheReader()
{
    struct stat reply {};
    if (fstat(STDOUT_FILENO, &reply) != 0 || !S_ISFIFO(reply.st_mode))
        return;
    std::thread([] {
        pollfd watched {STDOUT_FILENO, 0, 0};
        int ready;
        do
            ready = poll(&watched, 1, -1);
        while (ready < 0 && errno == EINTR);
        if (ready <= 0)
            return;
        static const char line[] = "[model_import_worker] stopped: the program that started it has ended\n";
        [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, line, sizeof line - 1);
        _exit(1);
    }).detach();
}

} // namespace

int main(int argc, char** argv)
{
    using namespace Solvarin;
    // With no reader left a write fails with EPIPE and the worker says so, instead of dying of the signal.
    std::signal(SIGPIPE, SIG_IGN);
    endWithTheReader();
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
