// astc_native_transcoder: turns KTX2 textures whose levels hold Basis
// Universal payloads (ETC1S with BasisLZ, UASTC raw or with Zstandard) into
// native ASTC 4x4 KTX2 files, one Zstandard frame per level, on a pool of
// worker threads. Any other source (one already native, an HDR payload, a
// file whose descriptor and vkFormat disagree) is refused as unsupported.
//
//   astc_native_transcoder --jobs N input output [input output ...]

#include "Assets/Textures/BasisTranscoder.h"
#include "Assets/Textures/Ktx2File.h"
#include "Assets/Textures/Ktx2Writer.h"
#include "Core/Files/AtomicFile.h"
#include "Core/Files/FileBytes.h"
#include "Core/Log.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

using namespace Solvarin;
namespace fs = std::filesystem;

namespace {

// Converts a list of input and output pairs, each independently of the others. main checks the
// whole command line and fills the shared run state before it starts a thread; the workers then
// draw pair indexes from one atomic counter until the list runs out. A failed pair adds a line to
// a shared list and the rest still run. After joining the workers, main prints those lines and
// derives the exit code from them.
struct Job {
    std::string input;
    std::string output;
};

// Shared by the workers for the whole run. jobs must not change once a thread has started, because
// it is read without a lock; errors is guarded by errorsMutex until the threads are joined.
struct RunState {
    std::vector<Job> jobs;
    std::atomic<uint64_t> next{0};
    std::atomic<bool> failed{false};
    std::mutex errorsMutex;
    std::vector<std::string> errors;
};

constexpr uint64_t s_TranscoderMaxInput = 4294967295ull;

// Returns true with error untouched, or false with one complete message in it. It uses no shared
// state, which lets several workers run it at once. The refusals come before the transcoding, so
// an unsuitable source costs little and leaves its output alone.
bool Convert(const Job& job, std::string& error)
{
    std::vector<uint8_t> bytes;
    const std::string unsupported = "unsupported source " + job.input;
    const FileReadStatus read = ReadDiskFileBytes(job.input, bytes, s_TranscoderMaxInput);
    // An empty file passes here and is left to the format checks, so it is not reported as
    // unreadable.
    if (read != FileReadStatus::Read && read != FileReadStatus::Empty) {
        error = "cannot read " + job.input;
        return false;
    }
    const auto source = Ktx2File::open(bytes);
    if (!source) {
        error = unsupported + ": " + Ktx2File::basisRefusal(bytes);
        return false;
    }
    const Ktx2Header& h = source->header();
    // Only Basis payloads are transcoded: a native file would only be rewritten.
    if (const std::string mismatch = source->descriptorMismatch(); !mismatch.empty()) {
        error = unsupported + ": " + mismatch;
        return false;
    }
    if (source->payloadKind() != Ktx2PayloadKind::Basis) {
        error = unsupported + ": vkFormat " + std::to_string(h.vkFormat) + " is already native";
        return false;
    }
    if (source->isBasisHdr()) {
        error = unsupported + ": HDR payloads are not supported";
        return false;
    }
    // An empty string means no objection. This runs after the checks above so that their more
    // specific messages are given first.
    if (const std::string refusal = Ktx2File::basisRefusal(bytes); !refusal.empty()) {
        error = unsupported + ": " + refusal;
        return false;
    }
    const auto basis = BasisTranscoder::open(bytes);
    if (!basis) {
        error = unsupported + ": " + basis.error();
        return false;
    }
    if (basis->faceCount() != 1 || basis->layerCount() != 1) {
        error = unsupported + (basis->faceCount() != 1 ? ": cube maps" : ": texture arrays") + " are not supported";
        return false;
    }
    // The colour space comes from the source, so sRGB data stays marked as sRGB in the new file.
    const uint32_t vkFormat = basis->srgb() ? Ktx2VkFormat::Astc4x4Srgb : Ktx2VkFormat::Astc4x4Unorm;
    std::vector<std::vector<uint8_t>> levels;
    levels.reserve(basis->levelCount());
    // Blocks are stored at the index of their level, and one failed level gives up the whole file,
    // so no partial mip chain is written.
    for (uint32_t level = 0; level < basis->levelCount(); ++level) {
        auto blocks = basis->transcodeAstc4x4(level);
        if (!blocks) {
            error = "ASTC transcode failed " + job.input + ": " + blocks.error();
            return false;
        }
        levels.push_back(std::move(blocks.value()));
    }

    Ktx2WriteDescription description;
    description.vkFormat = vkFormat;
    description.width = h.pixelWidth;
    description.height = h.pixelHeight;
    description.supercompression = Ktx2Supercompression::Zstandard;
    description.zstdLevel = 6;
    description.layout = Ktx2Layout::NativeAstc;
    const auto file = Ktx2Writer::build(description, levels, nullptr);
    if (!file) {
        error = "Zstd compression failed " + job.input;
        return false;
    }
    // source, h and basis were all opened on these bytes, so nothing below this point may use
    // them.
    levels.clear();
    bytes.clear();

    std::error_code ec;
    const fs::path output(job.output);
    // The result in ec is not examined; if the directory is still missing, the write below is what
    // reports it.
    if (output.has_parent_path())
        fs::create_directories(output.parent_path(), ec);
    // Renamed over the output once: any failure keeps the old output and removes the temporary.
    AtomicFile::Options options;
    options.temporary = job.output + ".tmp";
    options.reuseTemporary = true;
    AtomicFile::Failure failure;
    if (AtomicFile::write(output, *file, options, &failure))
        return true;
    // The message names the path the failed step worked on: the temporary for creating and
    // writing, the final output for the rename.
    switch (failure.step) {
    case AtomicFile::Step::Create:
        error = "cannot write " + options.temporary.string();
        break;
    case AtomicFile::Step::Rename:
        error = "rename failed " + job.output;
        break;
    default:
        error = "write failed " + options.temporary.string();
        break;
    }
    return false;
}

void worker(RunState& state)
{
    for (;;) {
        // fetch_add hands each index to exactly one worker. With 3 jobs and 2 workers, 0, 1 and 2
        // are converted, then 3 and 4 each end a worker.
        const uint64_t index = state.next.fetch_add(1);
        if (index >= state.jobs.size())
            return;
        std::string error;
        if (!Convert(state.jobs[index], error)) {
            state.failed.store(true);
            // Taken only after the conversion, so workers never wait on each other's files. The
            // messages therefore appear in the order the failures happened, not in job order.
            std::lock_guard lock(state.errorsMutex);
            state.errors.push_back(error);
        }
    }
}

// Where an output lands, so that "a" and "./a" count as one.
std::string outputIdentity(const std::string& path)
{
    std::error_code ec;
    // weakly_canonical accepts a path whose last parts do not exist yet, as is usual for an
    // output. If it fails, the path is only tidied as text.
    const fs::path canonical = fs::weakly_canonical(fs::absolute(path, ec), ec);
    return ec ? fs::path(path).lexically_normal().string() : canonical.string();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4 || std::strcmp(argv[1], "--jobs") != 0) {
        std::fputs("usage: astc_native_transcoder --jobs N input output [input output ...]\n", stderr);
        return 2;
    }
    const int asked = std::atoi(argv[2]);
    // Paths must come in pairs. Together with argc being at least 4, this guarantees at least one
    // job below.
    if ((argc - 3) % 2 != 0)
        return 2;

    RunState state;
    std::set<std::string> outputs;
    for (int i = 3; i + 1 < argc; i += 2) {
        state.jobs.push_back({argv[i], argv[i + 1]});
        // Two jobs writing one output would share its temporary file.
        if (!outputs.insert(outputIdentity(argv[i + 1])).second) {
            std::fprintf(stderr, "duplicate output %s\n", argv[i + 1]);
            return 2;
        }
    }
    // Detached before any worker starts, so log lines do not mix with the messages printed here.
    Log::removeSink(Log::standardStreams());

    // Text that is no number reads as 0 and is raised to 1. Asking for 8 threads with 3 jobs
    // starts 3.
    const size_t threads = std::min<size_t>(size_t(std::max(asked, 1)), state.jobs.size());
    std::vector<std::thread> pool;
    std::string startError;
    for (size_t t = 0; t < threads; ++t) {
        // A thread that cannot start ends the launching, not the program: those already running
        // must still be joined, since destroying a joinable std::thread terminates the process.
        // They work through the whole list, but the run still counts as failed.
        try {
            pool.emplace_back(worker, std::ref(state));
        } catch (const std::system_error& e) {
            startError = std::string("cannot start worker thread: ") + e.what();
            break;
        }
    }
    for (std::thread& t : pool)
        t.join();
    // No lock is needed from here on, because every worker has been joined.
    if (!startError.empty()) {
        state.failed.store(true);
        state.errors.push_back(startError);
    }

    for (const std::string& line : state.errors)
        std::fprintf(stderr, "%s\n", line.c_str());
    if (state.failed.load())
        return 1;
    std::printf("Transcoded %zu legacy KTX2 texture(s) to native ASTC.\n", state.jobs.size());
    return 0;
}
