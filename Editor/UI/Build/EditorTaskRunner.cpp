#include "UI/Build/EditorTaskRunner.h"

#include "Core/Process.h"
#include "UI/State/EditorServices.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <mutex>
#include <system_error>
#include <thread>

extern char** environ;

namespace Solvarin {

/// One accepted run: what the main thread and the reader share. `cancelled` is read and written under
/// `lock`; the process signals through its pidfd, so it is safe from both sides.
struct EditorTaskRunner::Run {
    std::mutex lock;
    bool cancelled = false;
    /// Set by the runner's destructor; the reader posts only while it is false, under `lock`.
    bool ownerGone = false;
    std::shared_ptr<Process> process = std::make_shared<Process>();

    /// Posts `block` to the main queue unless the runner is gone. Reader thread.
    void post(EditorScheduler& scheduler, std::function<void()> block)
    {
        std::lock_guard<std::mutex> guard(lock);
        postLocked(scheduler, std::move(block));
    }
    /// As `post`, with `lock` held by the caller.
    void postLocked(EditorScheduler& scheduler, std::function<void()> block)
    {
        if (!ownerGone)
            scheduler.postMain(std::move(block));
    }
};

namespace {

// Extra folders a task may need on its PATH, appended when present.
constexpr const char* kExtraPathFolders[] = {
    "/opt/homebrew/bin", "/usr/local/bin", "/Library/Frameworks/Python.framework/Versions/Current/bin"};

size_t sequenceLength(unsigned char lead)
{
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return 0;
}

bool continuationValid(unsigned char lead, size_t index, unsigned char byte)
{
    if ((byte & 0xC0) != 0x80)
        return false;
    if (index != 1)
        return true;
    // Overlong forms, surrogates and values past U+10FFFF are cut at their second byte.
    if (lead == 0xE0)
        return byte >= 0xA0;
    if (lead == 0xED)
        return byte <= 0x9F;
    if (lead == 0xF0)
        return byte >= 0x90;
    if (lead == 0xF4)
        return byte <= 0x8F;
    return true;
}

// A cancelled run's end has no text; one object rather than a temporary, whose destruction g++ 12 takes
// for a read of an uninitialised string when the call is inlined.
const std::optional<std::string> kTaskRunNoText;

} // namespace

EditorTaskRunner::EditorTaskRunner(EditorScheduler& scheduler, std::filesystem::path taskHost)
    : m_scheduler(scheduler), m_taskHost(std::move(taskHost)), m_alive(std::make_shared<bool>(true))
{
}

EditorTaskRunner::~EditorTaskRunner()
{
    const std::shared_ptr<Run> run = m_readerRun;
    if (run) {
        {
            std::lock_guard<std::mutex> guard(run->lock);
            run->ownerGone = true;
            run->cancelled = true;
        }
        // The task host forwards the termination to the task's group; a host that hangs is killed.
        if (run->process->sendSignal(SIGTERM)
            && !run->process->waitUntilExited(std::chrono::milliseconds(int(kTerminateDelaySeconds * 1000))))
            run->process->sendSignal(SIGKILL);
        // A descendant of the task may still hold the output pipe.
        run->process->interruptReads();
    }
    if (m_reader.joinable())
        m_reader.join();
}

std::string EditorTaskRunner::decodeTail(const std::string& bytes)
{
    static const char kReplacement[] = "\xEF\xBF\xBD";
    std::string text;
    text.reserve(bytes.size());
    size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        const size_t length = sequenceLength(lead);
        if (length == 1) {
            text.push_back(static_cast<char>(lead));
            ++i;
            continue;
        }
        if (length == 0) {
            text += kReplacement;
            ++i;
            continue;
        }
        size_t valid = 1;
        while (valid < length && i + valid < bytes.size()
            && continuationValid(lead, valid, static_cast<unsigned char>(bytes[i + valid])))
            ++valid;
        if (valid == length)
            text.append(bytes, i, length);
        else
            text += kReplacement;
        i += valid;
    }
    return text;
}

std::vector<std::string> EditorTaskRunner::childEnvironment(const std::vector<std::string>& parent,
    const std::map<std::string, std::string>& overrides)
{
    std::map<std::string, std::string> merged;
    for (const std::string& entry : parent) {
        const size_t eq = entry.find('=');
        if (eq != std::string::npos && eq > 0)
            merged[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (const auto& [key, value] : overrides)
        merged[key] = value;

    const auto path = merged.find("PATH");
    const std::string base = path != merged.end() ? path->second : "/usr/bin:/bin:/usr/sbin:/sbin";
    std::vector<std::string> pieces;
    size_t start = 0;
    while (start <= base.size()) {
        const size_t colon = base.find(':', start);
        const size_t end = colon == std::string::npos ? base.size() : colon;
        if (end > start)
            pieces.push_back(base.substr(start, end - start));
        if (colon == std::string::npos)
            break;
        start = colon + 1;
    }
    for (const char* folder : kExtraPathFolders) {
        std::error_code ec;
        if (std::filesystem::exists(folder, ec) && std::find(pieces.begin(), pieces.end(), folder) == pieces.end())
            pieces.emplace_back(folder);
    }
    std::string joined;
    for (size_t i = 0; i < pieces.size(); ++i)
        joined += (i ? ":" : "") + pieces[i];
    merged["PATH"] = joined;
    merged["PYTHONDONTWRITEBYTECODE"] = "1";
    merged["PYTHONUNBUFFERED"] = "1";

    std::vector<std::string> environment;
    environment.reserve(merged.size());
    for (const auto& [key, value] : merged)
        environment.push_back(key + "=" + value);
    return environment;
}

void EditorTaskRunner::run(const std::vector<std::string>& arguments, const std::filesystem::path& directory,
    const std::map<std::string, std::string>& environmentOverrides, std::function<void(int32_t)> completion)
{
    if (isRunning.get())
        return;
    isRunning.set(true);
    output.set(std::string());
    exitStatus.set(std::nullopt);

    std::vector<std::string> parent;
    for (char** e = environ; e && *e; ++e)
        parent.emplace_back(*e);
    ProcessOptions options;
    options.workingDirectory = directory;
    options.standardOutput = ProcessStream::Capture;
    options.mergeErrorIntoOutput = true;
    options.environment = childEnvironment(parent, environmentOverrides);
    std::vector<std::string> argv {"python3", m_taskHost.string(), "--"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());

    // The last reader has posted its end and is returning.
    if (m_reader.joinable()) {
        if (m_reader.get_id() == std::this_thread::get_id())
            m_reader.detach();
        else
            m_reader.join();
    }
    auto run = std::make_shared<Run>();
    m_run = run;
    m_readerRun = run;
    std::weak_ptr<bool> alive = m_alive;
    EditorScheduler* scheduler = &m_scheduler;

    // The end of a run, on the main thread: idle first, then the completion, which may start the next task.
    // The text by reference: g++ 12 warns of a moved-from disengaged optional that is never read.
    auto finish = [this, alive, run, completion](const std::optional<std::string>& text, int32_t status) {
        if (alive.expired())
            return;
        if (text)
            output.set(*text);
        exitStatus.set(status);
        isRunning.set(false);
        if (m_run == run)
            m_run.reset();
        if (completion)
            completion(status);
    };

    m_reader = std::thread([scheduler, run, argv = std::move(argv), options = std::move(options), finish, alive, this]() mutable {
        {
            // Held across the launch, so a cancel or the destructor sees either no child or a running one.
            std::unique_lock<std::mutex> guard(run->lock);
            if (run->cancelled) {
                run->postLocked(*scheduler, [finish] { finish(kTaskRunNoText, 130); });
                return;
            }
            std::string error;
            if (!run->process->start("/usr/bin/env", argv, options, &error)) {
                run->postLocked(*scheduler, [finish, error] { finish(error, -1); });
                return;
            }
        }
        std::string buffer;
        auto lastPublish = std::chrono::steady_clock::time_point::min();
        std::string chunk;
        while (run->process->readOutput(chunk)) {
            buffer += chunk;
            chunk.clear();
            if (buffer.size() > kOutputLimitBytes)
                buffer.erase(0, buffer.size() - kOutputLimitBytes);
            const auto now = std::chrono::steady_clock::now();
            if (lastPublish == std::chrono::steady_clock::time_point::min()
                || now - lastPublish > std::chrono::duration<double>(kPublishIntervalSeconds)) {
                lastPublish = now;
                run->post(*scheduler, [this, alive, text = decodeTail(buffer)]() mutable {
                    if (!alive.expired())
                        output.set(std::move(text));
                });
            }
        }
        const ProcessResult result = run->process->wait();
        const int32_t status = result.signal ? 128 + result.signal : result.exitCode;
        run->post(*scheduler, [finish, text = decodeTail(buffer), status] { finish(text, status); });
    });
}

void EditorTaskRunner::cancel()
{
    const std::shared_ptr<Run> run = m_run;
    if (!run)
        return;
    {
        std::lock_guard<std::mutex> guard(run->lock);
        run->cancelled = true;
    }
    if (!run->process->isRunning())
        return;
    run->process->sendSignal(SIGINT);
    // Bound to this run's process through its pidfd, never to a pid that may have been reused.
    m_scheduler.postMainAfter(kTerminateDelaySeconds, [process = run->process] {
        if (process->isRunning())
            process->sendSignal(SIGTERM);
    });
}

} // namespace Solvarin
