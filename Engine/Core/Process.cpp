/*
 * Starts a child process with posix_spawn, captures its output through pipes when asked, and reaps
 * it. A successful start stores the pid, the read ends of the pipes, a pidfd for signals and exit
 * checks, and an eventfd that wakes blocked readers. The caller may stream output with readOutput;
 * wait then drains what is left and collects the exit status. Signalling and exit checks leave the
 * child unreaped, so wait or the destructor still has to follow.
 */
#include "Core/Process.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

// Handed to the child when the options give no environment of their own.
extern char** environ;

namespace Solvarin {

namespace {

// Resetting to -1 makes a second call harmless and keeps a reused descriptor number from being
// closed by mistake.
void closeFd(int& fd)
{
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

// Sets up one of the child's streams; `parentEnd` receives the read end of a
// capture pipe.
bool connectStream(posix_spawn_file_actions_t& actions, ProcessStream mode, int childFd,
                   int& parentEnd, int& childEnd, std::string& error, const std::filesystem::path& file = {})
{
    // With no action recorded, the child keeps the parent's stream.
    if (mode == ProcessStream::Inherit)
        return true;
    if (mode == ProcessStream::Discard)
        return posix_spawn_file_actions_addopen(&actions, childFd, "/dev/null", O_WRONLY, 0) == 0;
    if (mode == ProcessStream::File) {
        if (childFd != STDOUT_FILENO || file.empty()) {
            error = "a file stream needs standard output and a file";
            return false;
        }
        // Opened here rather than in the child, so a file that cannot be made fails the start with its reason.
        childEnd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (childEnd < 0) {
            error = "cannot open " + file.string() + ": " + std::strerror(errno);
            return false;
        }
        return posix_spawn_file_actions_adddup2(&actions, childEnd, childFd) == 0;
    }
    int fds[2];
    // Close-on-exec keeps the original ends out of the child. A stray write end held open
    // elsewhere would keep the reader from seeing end of file.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        error = std::string("pipe failed: ") + std::strerror(errno);
        return false;
    }
    parentEnd = fds[0];
    childEnd = fds[1];
    // dup2 clears close-on-exec on the child's copy.
    return posix_spawn_file_actions_adddup2(&actions, childEnd, childFd) == 0;
}

// Returns a descriptor tied to this one process, or -1 on failure.
int openPidFd(pid_t pid)
{
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

} // namespace

Process::~Process()
{
    // A positive m_Pid means the child is not reaped yet. It is killed first so that the wait
    // ends, then reaped so that no zombie stays behind.
    if (m_Pid > 0) {
        ::kill(m_Pid, SIGKILL);
        int status = 0;
        while (::waitpid(m_Pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    closeFd(m_OutFd);
    closeFd(m_ErrFd);
    int pidFd = m_PidFd.exchange(-1);
    closeFd(pidFd);
    int wakeFd = m_WakeFd.exchange(-1);
    closeFd(wakeFd);
}

bool Process::start(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                    const ProcessOptions& options, std::string* error)
{
    std::string reason;
    // Gives every early exit the same form: fill the optional error text and return false.
    auto fail = [&](const std::string& text) {
        if (error)
            *error = text;
        return false;
    };
    // wait sets m_Pid back to -1, after which the same object can start another child.
    if (m_Pid > 0)
        return fail("a child is already running");
    // posix_spawn does not search PATH, so the location has to be complete.
    if (program.empty() || !program.is_absolute())
        return fail("program path is not absolute: " + program.string());
    if (::access(program.c_str(), X_OK) != 0)
        return fail("program is not executable: " + program.string() + " (" + std::strerror(errno) + ")");

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int outChild = -1;
    int errChild = -1;
    bool ok = connectStream(actions, options.standardOutput, STDOUT_FILENO, m_OutFd, outChild, reason,
        options.outputFile);
    if (ok && options.mergeErrorIntoOutput) {
        // This has to follow the setup of standard output, because it duplicates outChild, which
        // stays -1 unless that stream is a pipe or a file.
        ok = outChild >= 0 && posix_spawn_file_actions_adddup2(&actions, outChild, STDERR_FILENO) == 0;
        if (!ok && reason.empty())
            reason = "merging standard error needs a captured or file standard output";
    } else if (ok) {
        ok = connectStream(actions, options.standardError, STDERR_FILENO, m_ErrFd, errChild, reason);
    }
    // The directory changes in the child alone; the parent keeps its own.
    if (ok && !options.workingDirectory.empty())
        ok = posix_spawn_file_actions_addchdir_np(&actions, options.workingDirectory.c_str()) == 0;

    // argv points into these strings, so the vector is complete before the first pointer is taken;
    // growing it later could move them.
    std::vector<std::string> argvStorage;
    argvStorage.reserve(arguments.size() + 1);
    argvStorage.push_back(program.string());
    argvStorage.insert(argvStorage.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& a : argvStorage)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    std::vector<std::string> envStorage;
    std::vector<char*> envp;
    // A given but empty list starts the child with no variables at all.
    if (options.environment) {
        envStorage = *options.environment;
        for (std::string& e : envStorage)
            envp.push_back(e.data());
        envp.push_back(nullptr);
    }

    // A parent started from a shell without job control ignores SIGINT and SIGQUIT, and a thread may block
    // signals; the child would inherit both, so an interrupt sent before it installs handlers of its own
    // (a cancel while it starts) would be lost. The signals that stop a child start at their defaults.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int stopSignal : {SIGINT, SIGQUIT, SIGTERM})
        sigaddset(&defaults, stopSignal);
    sigset_t noneBlocked;
    sigemptyset(&noneBlocked);
    if (ok && !(posix_spawnattr_setsigdefault(&attributes, &defaults) == 0
                  && posix_spawnattr_setsigmask(&attributes, &noneBlocked) == 0
                  && posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK) == 0)) {
        reason = "cannot reset the child's signals";
        ok = false;
    }

    pid_t pid = -1;
    if (ok) {
        const int rc = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(),
            options.environment ? envp.data() : environ);
        // posix_spawn returns the error number itself instead of setting errno.
        if (rc != 0) {
            reason = std::string("posix_spawn failed: ") + std::strerror(rc);
            ok = false;
        }
    } else if (reason.empty()) {
        reason = "cannot prepare the child's streams";
    }
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // The parent drops its write ends on success too; while one stayed open, reading would never
    // reach end of file.
    closeFd(outChild);
    closeFd(errChild);
    if (!ok) {
        closeFd(m_OutFd);
        closeFd(m_ErrFd);
        return fail(reason);
    }
    m_Pid = pid;
    int oldPidFd = m_PidFd.exchange(openPidFd(pid));
    closeFd(oldPidFd);
    // A new eventfd starts at 0, so an interrupt meant for an earlier child does not carry over.
    int oldWakeFd = m_WakeFd.exchange(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    closeFd(oldWakeFd);
    return true;
}

bool Process::sendSignal(int signal)
{
    // A pidfd cannot come to mean another process that later receives the same pid.
    const int pidFd = m_PidFd.load();
    if (pidFd >= 0)
        return ::syscall(SYS_pidfd_send_signal, pidFd, signal, nullptr, 0) == 0;
    return false;
}

bool Process::isRunning() const
{
    const int pidFd = m_PidFd.load();
    if (pidFd < 0)
        return false;
    // A pidfd turns readable once its process has exited, whether or not it was reaped.
    pollfd fd {pidFd, POLLIN, 0};
    // A timeout of 0 makes this a check that does not wait.
    while (::poll(&fd, 1, 0) < 0) {
        if (errno != EINTR)
            return false;
    }
    return !(fd.revents & POLLIN);
}

// Blocks until one piece of at most 65536 bytes is appended to chunk, whose earlier content is
// kept. False means end of file, an interrupt or an error, and also that the pipe is now closed.
bool Process::readOutput(std::string& chunk)
{
    if (m_OutFd < 0)
        return false;
    const int wakeFd = m_WakeFd.load();
    char buffer[65536];
    for (;;) {
        pollfd fds[2] = {{m_OutFd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
        if (::poll(fds, wakeFd >= 0 ? 2 : 1, -1) < 0) {
            if (errno == EINTR)
                continue;
            closeFd(m_OutFd);
            return false;
        }
        // Tested before the pipe, so an interrupt wins over waiting output. The counter is not
        // read back, so it stays readable and a later wait stops draining too.
        if (wakeFd >= 0 && (fds[1].revents & POLLIN)) {
            closeFd(m_OutFd);
            return false;
        }
        const ssize_t n = ::read(m_OutFd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            closeFd(m_OutFd);
            return false;
        }
        chunk.append(buffer, static_cast<size_t>(n));
        return true;
    }
}

void Process::interruptReads()
{
    const int wakeFd = m_WakeFd.load();
    if (wakeFd >= 0) {
        const uint64_t one = 1;
        // The result can be ignored: a counter too full to accept the write is already readable.
        [[maybe_unused]] const ssize_t n = ::write(wakeFd, &one, sizeof one);
    }
}

bool Process::waitUntilExited(std::chrono::milliseconds timeout) const
{
    const int pidFd = m_PidFd.load();
    if (pidFd < 0)
        return true;
    pollfd fd {pidFd, POLLIN, 0};
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // The time left is worked out again after each signal, so a 100 ms timeout interrupted
        // after 30 ms continues with at most 70. The clamp matters because poll takes a negative
        // timeout as no limit.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        const int rc = ::poll(&fd, 1, static_cast<int>(std::max<int64_t>(0, left.count())));
        if (rc >= 0 || errno != EINTR)
            return rc > 0 && (fd.revents & POLLIN);
    }
}

ProcessResult Process::wait()
{
    ProcessResult result;
    if (m_Pid <= 0) {
        result.startError = "no child";
        return result;
    }
    result.started = true;
    // Drain both pipes together so a child filling one cannot block on it.
    const int wakeFd = m_WakeFd.load();
    while (m_OutFd >= 0 || m_ErrFd >= 0) {
        pollfd fds[3];
        nfds_t count = 0;
        if (m_OutFd >= 0)
            fds[count++] = {m_OutFd, POLLIN, 0};
        if (m_ErrFd >= 0)
            fds[count++] = {m_ErrFd, POLLIN, 0};
        // Pipe entries come first, so when a wake entry exists its index equals pipes.
        const nfds_t pipes = count;
        if (wakeFd >= 0)
            fds[count++] = {wakeFd, POLLIN, 0};
        if (::poll(fds, count, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        // An interrupt ends the draining but not the wait for exit below; output collected so far
        // is kept.
        if (count > pipes && (fds[pipes].revents & POLLIN))
            break;
        for (nfds_t i = 0; i < pipes; ++i) {
            // A closed pipe may report POLLHUP without POLLIN. Ignoring it would make the loop
            // spin, as the read that finds end of file would never happen.
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char buffer[4096];
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            // Decided before closeFd, which sets the member to -1.
            const bool isOut = fds[i].fd == m_OutFd;
            if (n <= 0) {
                closeFd(isOut ? m_OutFd : m_ErrFd);
                continue;
            }
            (isOut ? result.output : result.errors).append(buffer, static_cast<size_t>(n));
        }
    }
    closeFd(m_OutFd);
    closeFd(m_ErrFd);
    int status = 0;
    pid_t rc;
    // This waits for the exit with no time limit and repeats only when a signal interrupts it.
    while ((rc = ::waitpid(m_Pid, &status, 0)) < 0 && errno == EINTR) {
    }
    // Cleared even when waitpid failed, so the destructor does not signal a pid that is no longer
    // this child's.
    m_Pid = -1;
    if (rc < 0) {
        result.startError = std::string("waitpid failed: ") + std::strerror(errno);
        return result;
    }
    // The raw status is kept beside the decoded one: exit(3) sets exitCode to 3, while a child
    // ended by SIGKILL sets signal to 9.
    result.waitStatus = status;
    if (WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.signal = WTERMSIG(status);
    return result;
}

ProcessResult Process::run(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                           const ProcessOptions& options)
{
    Process process;
    std::string error;
    if (!process.start(program, arguments, options, &error)) {
        ProcessResult result;
        result.startError = error;
        return result;
    }
    // The child is reaped here, so the destructor has nothing left to kill and just closes
    // descriptors.
    return process.wait();
}

} // namespace Solvarin
