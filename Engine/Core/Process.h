#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace Solvarin {

/// How a child's standard output or error stream is connected.
enum class ProcessStream {
    Inherit, ///< the parent's stream
    Discard, ///< /dev/null
    Capture, ///< a pipe the parent reads; the text is in the result
    File,    ///< `ProcessOptions::outputFile`, created or truncated with mode 0600 (standard output only)
};

/// Options of `Process::start`.
struct ProcessOptions {
    /// Working folder of the child; empty keeps the parent's.
    std::filesystem::path workingDirectory;
    ProcessStream standardOutput = ProcessStream::Inherit;
    ProcessStream standardError = ProcessStream::Inherit;
    /// Standard error goes where standard output goes (which must be `Capture` or `File`): one merged stream.
    bool mergeErrorIntoOutput = false;
    /// The file a `File` standard output writes to.
    std::filesystem::path outputFile;
    /// The child's whole environment as "KEY=VALUE" entries; none inherits the parent's.
    std::optional<std::vector<std::string>> environment;
};

/// Outcome of a child process.
struct ProcessResult {
    bool started = false;  ///< false when the program could not be started
    int exitCode = -1;     ///< exit code when it exited normally, else -1
    int signal = 0;        ///< the signal that ended it, else 0
    int waitStatus = -1;   ///< raw wait status (as `system` reports it); -1 when not started
    std::string output;    ///< captured standard output
    std::string errors;    ///< captured standard error
    std::string startError; ///< why it could not be started

    /// True when the program ran and exited with status 0.
    bool succeeded() const { return started && signal == 0 && exitCode == 0; }
};

/// One child process started with posix_spawn from an argument list: no shell
/// ever sees the arguments, and the program is never searched for (neither in
/// PATH nor in the working folder), so it must be given as an absolute path.
/// Owned by one thread at a time; the destructor kills and reaps a child that
/// is still running.
class Process {
public:
    Process() = default;
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    /// Starts `program` with `arguments` (argv[1..]; argv[0] is the program
    /// path). Returns false and fills `error` when the program is not an
    /// absolute path, is not executable, or cannot be spawned.
    bool start(const std::filesystem::path& program, const std::vector<std::string>& arguments,
               const ProcessOptions& options = {}, std::string* error = nullptr);

    /// Process id of the running child, or -1.
    int pid() const { return m_Pid; }

    /// Sends `signal` to the child through its pidfd, so a reaped child's reused pid is never hit;
    /// false when there is no child or it has ended. Safe from another thread while one waits.
    bool sendSignal(int signal);

    /// True while the started child has not exited (reaped or not). Safe from another thread.
    bool isRunning() const;

    /// Blocks until the captured standard output delivers bytes and appends them to `chunk`; false at
    /// end of file, on a read error, or once reads are interrupted.
    bool readOutput(std::string& chunk);

    /// Makes a blocked `readOutput` or the reading part of `wait` return, and every later read end at
    /// once, even while a descendant of the child still holds the pipes. Safe from another thread.
    void interruptReads();

    /// Blocks until the child has exited or `timeout` has passed; true when it has exited (or there is
    /// no child). Safe from another thread while one reads.
    bool waitUntilExited(std::chrono::milliseconds timeout) const;

    /// Reads captured streams to their end and waits for the child to exit.
    /// Blocks the calling thread.
    ProcessResult wait();

    /// start + wait in one call; a failed start gives `started` false.
    static ProcessResult run(const std::filesystem::path& program,
                             const std::vector<std::string>& arguments,
                             const ProcessOptions& options = {});

private:
    int m_Pid = -1;
    int m_OutFd = -1;
    int m_ErrFd = -1;
    /// Kept open until destruction so signals and running checks stay bound to this child.
    std::atomic<int> m_PidFd {-1};
    /// Readable once reads are interrupted; made with the child, closed on destruction.
    std::atomic<int> m_WakeFd {-1};
};

} // namespace Solvarin
