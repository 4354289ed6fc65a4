/*
 * Lets tests drive an `EditorState` without a real engine, dialogs, settings store or clock.
 * `ModelFixture` owns one fake of each and `make` builds the model over them; the calls it makes
 * then land in the fakes, which log them and answer from public fields that a test fills
 * beforehand. Work posted to the scheduler waits there until the test thread runs it, through
 * calls such as `runMain`, `drain`, `advance` or `pumpUntil`. The bridge keeps its call log behind
 * a lock because calls can arrive from other threads. The helpers near the end supply a plain text
 * collation and a scoped change of an environment variable.
 */
#pragma once

#include "Bridge/BridgeProgress.h"
#include "Core/Result.h"
#include "UI/Assets/AssetFilter.h"
#include "UI/State/EditorServices.h"
#include "UI/State/EditorState.h"

#include "Support/HangGuard.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <type_traits>
#include <variant>
#include <algorithm>
#include <cctype>
#include <numeric>
#include <vector>
#include <cstdio>

namespace Solvarin::Testing {

/// Main queue, background queue, timers and wall clock moved by hand. Posting is thread-safe (task runner
/// readers post from their threads); everything else runs on the test thread.
class ManualEditorScheduler final : public EditorScheduler, public EditorClock {
public:
    // Blocks run in the order they were posted. The notify wakes a test thread that sleeps in
    // `pumpUntil` or `pumpFor`.
    void postMain(std::function<void()> block) override
    {
        std::lock_guard<std::mutex> g(m_mutex);
        m_main.push_back(std::move(block));
        m_posted.notify_all();
    }
    void postMainAfter(double seconds, std::function<void()> block) override
    {
        std::lock_guard<std::mutex> g(m_mutex);
        // The key is the due time plus a running number, so blocks due at the same instant keep
        // separate entries and run in posting order. Two posts of 1 second at time 100 get the
        // keys (101, 1) and (101, 2).
        m_delayed.emplace(std::make_pair(m_now + seconds, ++m_sequence), std::move(block));
    }
    // The priority is stored beside the block but does not change the order: `runBackground` runs
    // blocks as they were posted. There is no notify, since the pump calls run main blocks only.
    void postBackground(QueuePriority priority, std::function<void()> block) override
    {
        std::lock_guard<std::mutex> g(m_mutex);
        m_background.push_back({priority, std::move(block)});
    }
    // The first tick comes one full interval after the start, not at once. The interval must be
    // greater than zero, because `advance` steps from due time to due time and relies on each tick
    // moving its timer forward.
    TimerId startTimer(double interval, std::function<void()> tick) override
    {
        const TimerId id = ++m_lastTimer;
        m_timers[id] = {interval, m_now + interval, std::move(tick)};
        return id;
    }
    // May be called from inside a tick: `fireDue` looks each id up again before it uses the timer.
    // An unknown id changes nothing.
    void stopTimer(TimerId id) override { m_timers.erase(id); }
    // Hand-moved time in seconds. `advance` is the one method that moves it, so running blocks
    // takes no time on this clock.
    double now() const override { return m_now; }
    bool mouseButtonHeld() const override { return mouseHeld; }

    /// Runs main-queue blocks until the queue is empty.
    size_t runMain()
    {
        size_t count = 0;
        // Blocks posted by the blocks that run here are run and counted in the same call, so a
        // block that keeps reposting itself would keep this loop going.
        for (;;) {
            // Taken out under the lock but run after it is released. `m_mutex` is not recursive,
            // so a block that posts more work would deadlock if the lock were still held.
            std::function<void()> block;
            {
                std::lock_guard<std::mutex> g(m_mutex);
                if (m_main.empty())
                    return count;
                block = std::move(m_main.front());
                m_main.pop_front();
            }
            block();
            ++count;
        }
    }
    /// Runs the queued background blocks (not those they queue).
    size_t runBackground()
    {
        std::deque<std::pair<QueuePriority, std::function<void()>>> blocks;
        {
            std::lock_guard<std::mutex> g(m_mutex);
            // The swap empties the queue in one step. A block queued by one of these goes into the
            // emptied queue and waits for the next call.
            blocks.swap(m_background);
        }
        for (auto& b : blocks)
            b.second();
        return blocks.size();
    }
    size_t backgroundCount()
    {
        std::lock_guard<std::mutex> g(m_mutex);
        return m_background.size();
    }
    /// Background and main until both are idle.
    void drain()
    {
        // The `+` makes both calls happen on each turn, where `||` would skip the second as soon
        // as the first had run something. Work that one queue posts to the other is picked up on a
        // later turn. The clock stands still, so timers and delayed blocks are left alone.
        while (runBackground() + runMain() > 0) {
        }
    }
    /// Moves the clock, firing timers and delayed blocks on the way (without draining).
    void advance(double seconds)
    {
        // The clock jumps from one due time to the next, so a callback that reads `now` sees its
        // own due time and not the end. From 100 with a 2-second timer, `advance(5)` ticks at 102
        // and 104 and stops at 105, with the next tick due at 106.
        const double end = m_now + seconds;
        for (;;) {
            double next = end;
            for (auto& [id, t] : m_timers)
                next = std::min(next, t.due);
            {
                std::lock_guard<std::mutex> g(m_mutex);
                if (!m_delayed.empty())
                    next = std::min(next, m_delayed.begin()->first.first);
            }
            // `next` cannot exceed `end`, so this leaves the loop once nothing is due up to and
            // including `end`. The `hasDue` test keeps work due exactly at the end: from 100, a
            // 5-second timer does tick in `advance(5)`, at 105.
            if (next >= end && !(next == end && hasDue(end)))
                break;
            m_now = next;
            fireDue();
            // The end gets a single round. A tick that posts a delayed block for that same instant
            // leaves it to the next `advance`.
            if (next == end)
                break;
        }
        // Needed for the first exit above, where the clock still stands at the last due time or at
        // the start.
        m_now = end;
    }
    /// Waits (really) until the predicate holds, running main blocks meanwhile. The default limit is only a
    /// hang guard; a shorter one suits waits that expect nothing to happen.
    bool pumpUntil(const std::function<bool()>& done, std::chrono::duration<double> timeout = HangGuard)
    {
        // Measured on the real clock, because the wait is for other threads and the hand-moved
        // clock does not follow them.
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!done()) {
            if (runMain() == 0) {
                std::unique_lock<std::mutex> lock(m_mutex);
                // This wait has no predicate, so a post that slips in between the empty `runMain`
                // and the lock gives no further signal; the 5 ms limit bounds that delay. It also
                // gets `done` asked again when it changes without a post.
                m_posted.wait_for(lock, std::chrono::milliseconds(5));
            }
            if (std::chrono::steady_clock::now() > deadline)
                return false;
        }
        return true;
    }
    /// Runs main blocks until `done` holds, for at most `pumps` turns of the main queue; a turn that finds it
    /// empty waits up to 5 ms for a post (a thread or a child process posts its end). A wait that never ends
    /// fails after its turns instead of at a deadline, and the caller's message names what never happened.
    bool pumpFor(size_t pumps, const std::function<bool()>& done)
    {
        // One turn may run many blocks, since `runMain` empties the queue. With nothing posted,
        // 200 turns wait about 1 second in total, 200 times 5 ms.
        for (size_t pump = 0; pump < pumps && !done(); ++pump) {
            if (runMain() == 0) {
                std::unique_lock<std::mutex> lock(m_mutex);
                // The predicate is checked before sleeping, so a post made since `runMain`
                // returned ends the wait at once, and a spurious wake-up does not use up the turn.
                m_posted.wait_for(lock, std::chrono::milliseconds(5), [&] { return !m_main.empty(); });
            }
        }
        // Asked once more because the last turn may have made it true. With `pumps` at 0 this is
        // the only check.
        return done();
    }
    // Blocks from `postMainAfter` are kept apart from the timers and are not counted.
    size_t timerCount() const { return m_timers.size(); }

    // The answer of `mouseButtonHeld`. The test sets it; no method here changes it.
    bool mouseHeld = false;

private:
    struct Timer {
        double interval;
        // Absolute time of the next tick on the hand-moved clock, while `interval` is a length in
        // seconds.
        double due;
        std::function<void()> tick;
    };
    // Takes the mutex itself, so the caller must not hold it. `m_delayed` is ordered by due time,
    // which makes a look at its first entry enough.
    bool hasDue(double t)
    {
        for (auto& [id, timer] : m_timers)
            if (timer.due <= t)
                return true;
        std::lock_guard<std::mutex> g(m_mutex);
        return !m_delayed.empty() && m_delayed.begin()->first.first <= t;
    }
    // Runs what is due at `m_now`: delayed blocks first, the earliest due in front, then at most
    // one tick per timer. The delayed entries are looked up afresh on each turn, so a block that a
    // delayed block adds with no delay still runs in this call.
    void fireDue()
    {
        for (;;) {
            std::function<void()> block;
            {
                std::lock_guard<std::mutex> g(m_mutex);
                if (!m_delayed.empty() && m_delayed.begin()->first.first <= m_now) {
                    // Moved out and erased before it runs, so the block runs once and is free to
                    // change `m_delayed` by posting again.
                    block = std::move(m_delayed.begin()->second);
                    m_delayed.erase(m_delayed.begin());
                }
            }
            if (!block)
                break;
            block();
        }
        // The ids are collected first because a tick may start or stop timers, and erasing an
        // entry while walking the map could invalidate the iterator.
        std::vector<TimerId> due;
        for (auto& [id, t] : m_timers)
            if (t.due <= m_now)
                due.push_back(id);
        for (TimerId id : due) {
            auto it = m_timers.find(id);
            // An earlier tick of this round may have stopped this timer.
            if (it == m_timers.end())
                continue;
            // Counted from the old due time and not from `m_now`, so ticks keep their spacing: a
            // 2-second timer started at 100 is due at 102, 104 and 106.
            it->second.due += it->second.interval;
            // The copy keeps the function alive while it runs. A tick that stops its own timer
            // destroys the stored one.
            auto tick = it->second.tick;
            tick();
        }
    }

    // Guards `m_main`, `m_background`, `m_delayed` and `m_sequence`. `m_timers` and `m_lastTimer`
    // are used without it and so belong to the test thread. It must be released before any posted
    // block or tick is called.
    std::mutex m_mutex;
    std::condition_variable_any m_posted;
    std::deque<std::function<void()>> m_main;
    std::deque<std::pair<QueuePriority, std::function<void()>>> m_background;
    std::map<std::pair<double, uint64_t>, std::function<void()>> m_delayed;
    uint64_t m_sequence = 0;
    std::map<TimerId, Timer> m_timers;
    TimerId m_lastTimer = 0;
    double m_now = 1.7e9;
};

/// Dialogs answered from a script; every request is recorded.
class FakeDialogs final : public EditorDialogs {
public:
    size_t runAlert(const AlertRequest& request) override
    {
        alerts.push_back(request);
        // Runs after the request is stored and before an answer is taken, so the callback can
        // inspect `alerts` and still queue the answer for this very alert.
        if (onAlert)
            onAlert();
        // Without a scripted answer the last button is chosen, index 2 of three, which needs a
        // request with at least one button. A scripted index is returned as it stands, without a
        // check against the buttons.
        if (alertAnswers.empty())
            return request.buttons.size() - 1;
        const size_t answer = alertAnswers.front();
        alertAnswers.pop_front();
        return answer;
    }
    // Open and save panels draw on the same `panelAnswers` queue, so a test must queue the paths
    // in the order in which the two kinds of panel will appear.
    std::optional<std::string> runOpenPanel(const OpenPanelRequest& request) override
    {
        openPanels.push_back(request);
        return takePath();
    }
    std::optional<std::string> runSavePanel(const SavePanelRequest& request) override
    {
        savePanels.push_back(request);
        return takePath();
    }
    // Logged in `openPanels` like the single-path panel, but answered from its own queue, so the
    // two do not use up each other's answers.
    std::vector<std::string> runOpenPanelItems(const OpenPanelRequest& request) override
    {
        openPanels.push_back(request);
        if (itemAnswers.empty())
            return {};
        auto answer = itemAnswers.front();
        itemAnswers.pop_front();
        return answer;
    }
    // An empty queue and a queued `nullopt` give the same result. Queuing `nullopt` lets a test
    // leave one prompt unanswered between two answered ones.
    std::optional<std::string> runTextPrompt(const TextPromptRequest& request) override
    {
        prompts.push_back(request);
        if (promptAnswers.empty())
            return std::nullopt;
        auto answer = promptAnswers.front();
        promptAnswers.pop_front();
        return answer;
    }
    // Set by the test. Running an alert or a panel does not raise it.
    bool isShowingModal() const override { return modal; }
    // Colour panels answer from `colorAnswers`, none when it is empty.
    std::optional<std::array<float, 4>> runColorPanel(const ColorPanelRequest& request) override
    {
        colorPanels.push_back(request);
        if (colorAnswers.empty())
            return std::nullopt;
        auto answer = colorAnswers.front();
        colorAnswers.pop_front();
        return answer;
    }
    std::deque<std::optional<std::array<float, 4>>> colorAnswers;
    std::vector<ColorPanelRequest> colorPanels;

    std::deque<std::vector<std::string>> itemAnswers;
    std::deque<std::optional<std::string>> promptAnswers;
    std::vector<TextPromptRequest> prompts;
    std::deque<size_t> alertAnswers;
    std::deque<std::optional<std::string>> panelAnswers;
    std::vector<AlertRequest> alerts;
    std::vector<OpenPanelRequest> openPanels;
    std::vector<SavePanelRequest> savePanels;
    std::function<void()> onAlert;
    bool modal = false;

private:
    std::optional<std::string> takePath()
    {
        if (panelAnswers.empty())
            return std::nullopt;
        auto answer = panelAnswers.front();
        panelAnswers.pop_front();
        return answer;
    }
};

/// User defaults in memory; values keep their stored kind, and a read of another kind gives none.
class MemorySettings final : public EditorSettingsStore {
public:
    using Value = std::variant<bool, std::string, std::vector<char>, double>;
    std::optional<bool> boolValue(const std::string& key) const override
    {
        auto it = values.find(key);
        if (it == values.end() || !std::holds_alternative<bool>(it->second))
            return std::nullopt;
        return std::get<bool>(it->second);
    }
    std::optional<std::string> stringValue(const std::string& key) const override
    {
        auto it = values.find(key);
        if (it == values.end() || !std::holds_alternative<std::string>(it->second))
            return std::nullopt;
        return std::get<std::string>(it->second);
    }
    // Text and bytes both travel as `std::string` but are stored as different kinds. What
    // `setBytes` wrote is therefore not visible to `stringValue`, and what `setString` wrote is
    // not visible here.
    std::optional<std::string> bytesValue(const std::string& key) const override
    {
        auto it = values.find(key);
        if (it == values.end() || !std::holds_alternative<std::vector<char>>(it->second))
            return std::nullopt;
        const auto& bytes = std::get<std::vector<char>>(it->second);
        return std::string(bytes.begin(), bytes.end());
    }
    // A write replaces the old value together with its kind: after `setString` on a key that held
    // a bool, `boolValue` gives none.
    void setBool(const std::string& key, bool value) override { values[key] = value; }
    void setString(const std::string& key, const std::string& value) override { values[key] = value; }
    void setBytes(const std::string& key, const std::string& value) override
    {
        values[key] = std::vector<char>(value.begin(), value.end());
    }
    // Public, so a test can seed or inspect entries directly. No setter here stores a double, and
    // the three readers give none for one.
    std::map<std::string, Value> values;
};

/// An engine of lists and flags that records every call; reads answer from its fields. Thread-safe.
class FakeEditorBridge final : public EditorBridge {
public:
    // The lambda returns by value, so the caller gets a copy made under the lock, which later
    // edits to `entities` do not touch.
    nlohmann::json getAllEntityInfo() override { return locked([&] { ++entityReads; return entities; }); }
    std::vector<std::string> getAllSelectedEntityUUIDs() override { return locked([&] { return selection; }); }
    void setSelectionByUUID(const std::vector<std::string>& uuids) override
    {
        // The uuids are taken as given, without a comparison with `entities`. They go to
        // `sentSelections` and not to `calls`, so `takeCalls` does not show them.
        locked([&] { sentSelections.push_back(uuids); selection = uuids; return 0; });
    }
    void clearSelection() override { locked([&] { ++clears; selection.clear(); return 0; }); }
    // Logs the request only. The rows and the selection stay as they were, so a test that wants
    // the entities gone must edit `entities` itself.
    void deleteEntitiesByUUID(const std::vector<std::string>& uuids) override
    {
        locked([&] { deleted.push_back(uuids); return 0; });
    }
    // Answers the prepared list whatever uuids are passed, and logs nothing.
    std::vector<std::string> duplicateEntitiesByUUID(const std::vector<std::string>&) override
    {
        return locked([&] { return duplicates; });
    }
    /// Moves the listed entity unless `refusedParents` names it; false for an unlisted one.
    bool setEntityParent(const std::string& uuid, const std::string& parentUUID) override
    {
        return locked([&] {
            // Logged before the refusal check, so a refused move also appears in `calls`.
            calls.push_back("parent " + uuid + " -> " + parentUUID);
            if (refusedParents.count(uuid))
                return false;
            // Rows are edited in place, so the next `getAllEntityInfo` shows the new parent.
            // `value` needs each row to be an object and gives "" for one without a uuid. The
            // parent's uuid is not looked up.
            for (nlohmann::json& row : entities)
                if (row.value("uuid", "") == uuid) {
                    row["parent"] = parentUUID;
                    return true;
                }
            return false;
        });
    }
    // Changes the row in place as `setEntityParent` does. A name for an unlisted uuid is logged
    // and answered with false.
    bool setEntityName(const std::string& uuid, const std::string& name) override
    {
        return locked([&] {
            calls.push_back("name " + uuid + " = " + name);
            for (nlohmann::json& row : entities)
                if (row.value("uuid", "") == uuid) {
                    row["name"] = name;
                    return true;
                }
            return false;
        });
    }
    bool previewCameraFromEntity(const std::string& uuid) override
    {
        record("previewCamera " + uuid);
        return false;
    }
    std::string createVisibilityCell() override
    {
        record("visibilityCell");
        return "";
    }
    std::string createVisibilityPortal() override
    {
        record("visibilityPortal");
        return "";
    }
    nlohmann::json getEditorHistoryState() override { return locked([&] { return history; }); }
    // Undo and redo share `undoResult`. Neither is logged or changes `history`, so a test sets the
    // state it wants to be read afterwards.
    bool undoEditorTransform() override { return locked([&] { return undoResult; }); }
    bool redoEditorTransform() override { return locked([&] { return undoResult; }); }
    void setGizmoSpace(int32_t space) override { locked([&] { calls.push_back("gizmoSpace " + std::to_string(space)); return 0; }); }
    void setGizmoSnapEnabled(bool enabled) override
    {
        locked([&] { calls.push_back(std::string("gizmoSnap ") + (enabled ? "1" : "0")); return 0; });
    }
    void setColliderGizmoEnabled(bool enabled) override
    {
        locked([&] { calls.push_back(std::string("colliderGizmo ") + (enabled ? "1" : "0")); return 0; });
    }
    void cancelRampColliderFit() override { locked([&] { calls.push_back("cancelRampFit"); return 0; }); }
    bool initialize() override { return locked([&] { return initializeResult; }); }
    // The path is logged whether the open succeeds or not, and nothing is read from disk. A
    // failure carries `openFailure` as given.
    Result<void> openProjectAtPath(const std::string& path) override
    {
        return locked([&] {
            calls.push_back("openProject " + path);
            return openResult ? Result<void>() : Result<void>::failure(openFailure);
        });
    }
    nlohmann::json getProjectInfo() override { return locked([&] { return projectInfo; }); }
    void setAssetRootPath(const std::string& path) override { locked([&] { calls.push_back("assetRoot " + path); return 0; }); }
    bool newSceneNamed(const std::string& name) override { return locked([&] { calls.push_back("newScene " + name); return newSceneResult; }); }
    bool loadSceneAtPath(const std::string& path) override
    {
        // Runs outside the lock and before the load is logged, so bridge calls made by the
        // callback come ahead of the "load" entry in `calls`.
        if (duringLoad)
            duringLoad(path);
        return locked([&] { calls.push_back("load " + path); return loadResult; });
    }
    // A successful save really writes `sceneText` to the path and then clears the dirty flag. With
    // `saveResult` false the disk is not touched. A file that cannot be opened also gives false
    // and leaves the flag as it was; the folder must exist, since `fopen` does not create it.
    bool saveSceneAtPath(const std::string& path) override
    {
        return locked([&] {
            calls.push_back("save " + path);
            if (saveResult) {
                std::FILE* f = std::fopen(path.c_str(), "wb");
                if (!f)
                    return false;
                std::fputs(sceneText.c_str(), f);
                std::fclose(f);
                history["dirty"] = false;
            }
            return saveResult;
        });
    }
    // Writes the same text as a save but leaves `history["dirty"]` alone, because a recovery copy
    // does not count as saving the scene.
    bool saveEditorRecoverySnapshotAtPath(const std::string& path, const std::string& scenePath) override
    {
        return locked([&] {
            calls.push_back("recovery " + path + " | " + scenePath);
            if (!recoveryResult)
                return false;
            std::FILE* f = std::fopen(path.c_str(), "wb");
            if (!f)
                return false;
            std::fputs(sceneText.c_str(), f);
            std::fclose(f);
            return true;
        });
    }
    void markEditorSceneRecovered() override { locked([&] { calls.push_back("recovered"); return 0; }); }
    void setPhysicsDebugDraw(bool enabled) override
    {
        locked([&] { calls.push_back(std::string("physicsDebugDraw ") + (enabled ? "1" : "0")); return 0; });
    }
    /// Answers `importedPaths[path]` when set, else the path itself for a file under `registryRoot`, else "".
    std::string importAssetAtPath(const std::string& path, const std::string& type) override
    {
        return locked([&] {
            calls.push_back("importAsset " + path + " " + type);
            // An entry wins over the root test below, so one that holds "" gives that answer even
            // for a path under `registryRoot`.
            if (auto it = importedPaths.find(path); it != importedPaths.end())
                return it->second;
            // The slash added to the root keeps a sibling folder from matching. With the root
            // "/p/Assets", "/p/Assets/a.png" is answered with itself and "/p/Assets2/a.png" with
            // "".
            return !registryRoot.empty() && path.rfind(registryRoot + "/", 0) == 0 ? path : std::string();
        });
    }
    /// Runs `duringImport` (outside the lock) after recording the call; answers `importModelResult` and
    /// `importModelProblem`.
    bool importModelAtPath(const std::string& path, const nlohmann::json& options, std::string& problem,
        std::stop_token stop) override
    {
        record("importModel " + path + " " + options.dump());
        // With the lock free, the callback can block on the stop token while other threads go on
        // using the bridge. The token is not consulted elsewhere here, so after a stop the answer
        // is still `importModelResult`.
        if (duringImport)
            duringImport(stop);
        // `problem` is overwritten on success as well, so the caller's earlier text does not
        // survive the call.
        return locked([&] { problem = importModelProblem; return importModelResult; });
    }
    /// Renames the file and its ".meta" beside it unless `moveResult` is false.
    bool moveAssetAtPath(const std::string& from, const std::string& to, bool overwrite) override
    {
        return locked([&] {
            // The overwrite flag only reaches the log; the rename below does not depend on it.
            calls.push_back("moveAsset " + from + " -> " + to + (overwrite ? " overwrite" : ""));
            if (!moveResult)
                return false;
            std::error_code ec;
            std::filesystem::rename(from, to, ec);
            if (ec)
                return false;
            // The ".meta" follows only once the file itself has moved, so a failed move leaves
            // both in place.
            if (std::filesystem::exists(from + ".meta"))
                std::filesystem::rename(from + ".meta", to + ".meta", ec);
            return true;
        });
    }
    // `metaReads` takes these reads, so they do not mix with the operations in `calls`.
    nlohmann::json getAssetMetaAtPath(const std::string& path) override
    {
        return locked([&] {
            metaReads.push_back(path);
            if (auto it = metas.find(path); it != metas.end())
                return it->second;
            // The `count` test keeps `guids[path]` from inserting an empty entry for an unknown
            // path. A path found in neither map answers with an empty object.
            return guids.count(path) ? nlohmann::json {{"guid", guids[path]}} : nlohmann::json::object();
        });
    }
    bool updateModelImportSettings(const std::string& guid, const nlohmann::json& settings) override
    {
        return settingsUpdate("model", guid, settings);
    }
    bool updateTextureImportSettings(const std::string& guid, const nlohmann::json& settings) override
    {
        return settingsUpdate("texture", guid, settings);
    }
    bool updateHdriImportSettings(const std::string& guid, const nlohmann::json& settings) override
    {
        return settingsUpdate("hdri", guid, settings);
    }
    bool reimportModelAsset(const std::string& guid) override { return reimport("model", guid); }
    bool reimportTextureAsset(const std::string& guid) override { return reimport("texture", guid); }
    bool reimportHdriAsset(const std::string& guid) override { return reimport("hdri", guid); }

    void enterPlayMode() override { record("enterPlay"); }
    void exitPlayMode() override { record("exitPlay"); }
    void setPaused(bool paused) override { record(std::string("paused ") + (paused ? "1" : "0")); }
    // The six decimals of `to_string` are cut to four characters, not rounded: 0.5 logs as "0.50",
    // 1.999 as "1.99" and 12.5 as "12.5".
    void setTimeScale(float scale) override { record("timeScale " + std::to_string(scale).substr(0, 4)); }
    void setViewMode(int32_t mode) override { record("viewMode " + std::to_string(mode)); }
    void endTerrainPaint() override { record("endTerrainPaint"); }
    void endFoliagePaint() override { record("endFoliagePaint"); }
    void setGizmoMode(int32_t mode) override { record("gizmoMode " + std::to_string(mode)); }
    void focusSceneCameraOnEntity(const std::string& uuid) override { record("focus " + uuid); }
    std::string buildHLODFromSelection(const std::vector<std::string>& uuids) override
    {
        std::string joined;
        // Each uuid brings its own leading space, so "a" and "b" log as "hlod a b" and an empty
        // list logs as plain "hlod".
        for (const std::string& u : uuids)
            joined += " " + u;
        record("hlod" + joined);
        return locked([&] { return hlodName; });
    }
    void handleKeyDown(uint16_t code) override { record("keyDown " + std::to_string(code)); }
    void handleKeyUp(uint16_t code) override { record("keyUp " + std::to_string(code)); }
    void handleTextInput(const std::string& text) override { record("text " + text); }
    // The log holds the enumerator's number, so expected texts depend on the values in
    // `EditorCreateKind`.
    void create(EditorCreateKind kind) override { record("create " + std::to_string(static_cast<int>(kind))); }
    std::string createPhysicsProxyWithShape(const std::string& shape) override
    {
        record("proxy " + shape);
        return "";
    }
    void setProjectSettings(const nlohmann::json& settings) override { record("projectSettings " + settings.dump()); }

    // Inspector reads answer from `inspectorAnswers` (section → answer) at once, or wait in `heldReads`
    // while `holdReads` is set.
    void readInspectorForEntity(const std::string& uuid, const std::string& section,
        std::function<void(nlohmann::json)> completion) override
    {
        record("readInspector " + uuid + "/" + section);
        // The two base fields are set first and `update` lays the section's answer over them, so
        // an entry can replace either. A section without an entry still answers with these two.
        nlohmann::json answer = {{"entityUUID", uuid}, {"readMs", 0.0}};
        if (const auto it = inspectorAnswers.find(section); it != inspectorAnswers.end())
            answer.update(it->second);
        // The held block owns a copy of the answer, so later changes to `inspectorAnswers` do not
        // reach it. When nothing is held, the completion runs before this method returns.
        if (holdReads)
            heldReads.push_back([completion, answer] { completion(answer); });
        else
            completion(answer);
    }
    void setSceneSettings(const nlohmann::json& settings) override { record("sceneSettings " + settings.dump()); }
    bool setLightInfo(const std::string& uuid, const nlohmann::json& info) override
    {
        record("setLightInfo " + uuid + " " + info.dump());
        return true;
    }
    /// A snapshot only for the uuids of `transformEntities`.
    nlohmann::json getEntityTransformSnapshot(const std::string& uuid) override
    {
        record("transformSnapshot " + uuid);
        return locked([&] {
            return transformEntities.count(uuid) ? nlohmann::json {{"uuid", uuid}} : nlohmann::json::object();
        });
    }
    std::set<std::string> transformEntities;
    std::vector<std::string> getFMODStudioEventPaths() override { return {}; }
    bool reloadFMODStudioBanks() override
    {
        record("reloadFMODStudioBanks");
        return false;
    }
    // Authoring requests answer `authorAnswer` at once, or wait in `heldAuthors` while `holdAuthors` is set.
    void authorSpatialTask(const std::string& request, std::function<void(nlohmann::json)> completion) override
    {
        record("author " + request);
        // The copy fixes the answer at request time, both for a held completion and for one that
        // changes `authorAnswer` while it runs.
        const nlohmann::json answer = authorAnswer;
        if (holdAuthors)
            heldAuthors.push_back([completion, answer] { completion(answer); });
        else
            completion(answer);
    }
    nlohmann::json authorAnswer = nlohmann::json::object();
    bool holdAuthors = false;
    std::deque<std::function<void()>> heldAuthors;
    std::map<std::string, nlohmann::json> inspectorAnswers;
    bool holdReads = false;
    // The test runs these itself, in any order it wants to try. Clearing `holdReads` affects later
    // reads and does not release the ones already here.
    std::deque<std::function<void()>> heldReads;
    // Counted in `cameraBasisReads` instead of being logged, so repeated reads do not fill
    // `calls`.
    nlohmann::json getSceneCameraBasis() override { return locked([&] { ++cameraBasisReads; return cameraBasis; }); }
    nlohmann::json getRenderStats() override { return locked([&] { ++renderStatsReads; return renderStats; }); }
    bool loadEnvironmentMap(const std::string& path) override
    {
        return locked([&] { calls.push_back("loadEnvironmentMap " + path); return loadEnvironmentResult; });
    }
    nlohmann::json getViewportSettings() override { return locked([&] { return viewportSettings; }); }
    void setCameraMoveSpeed(float speed) override { record("cameraSpeed " + std::to_string(speed).substr(0, 4)); }
    void record(const std::string& call)
    {
        locked([&] { calls.push_back(call); return 0; });
    }
    /// The calls recorded since the last `takeCalls`.
    std::vector<std::string> takeCalls()
    {
        // A moved-from vector has unspecified content, so `clear` is what makes the log surely
        // empty. Both steps share one lock, so a call from another thread lands either in this
        // batch or in the next.
        return locked([&] { auto out = std::move(calls); calls.clear(); return out; });
    }

    // Runs `f` with the mutex held. The lambdas passed here return by value, so the result is
    // copied before the lock is released and no reference to guarded data gets out.
    template <typename F>
    std::invoke_result_t<F> locked(F f)
    {
        std::lock_guard<std::recursive_mutex> g(mutex);
        return f();
    }

    // Recursive, so code that runs inside `locked` can call `record` or another locking method on
    // the same thread without a deadlock.
    std::recursive_mutex mutex;
    nlohmann::json entities = nlohmann::json::array();
    std::vector<std::string> selection;
    // `saveSceneAtPath` is the only method that changes this, and only its "dirty" entry. Edits
    // made through the bridge do not raise "mutationSerial"; a test does that by hand.
    nlohmann::json history = {{"canUndo", false}, {"canRedo", false}, {"dirty", false}, {"mutationSerial", 0},
        {"undoLabel", ""}, {"redoLabel", ""}};
    nlohmann::json projectInfo = nlohmann::json::object();
    std::vector<std::string> duplicates;
    /// Entities whose reparenting fails.
    std::set<std::string> refusedParents;
    std::map<std::string, std::string> guids;
    /// Whole meta dictionaries by path; they win over `guids`.
    std::map<std::string, nlohmann::json> metas;
    std::map<std::string, std::string> importedPaths;
    std::string registryRoot;
    bool importModelResult = true, moveResult = true, settingsResult = true, reimportResult = true;
    std::string sceneText = "{}";
    std::string hlodName;
    /// Why an open with `openResult` false failed; empty says nothing.
    std::string openFailure;
    bool undoResult = true, initializeResult = true, openResult = true, newSceneResult = true, loadResult = true,
         saveResult = true, recoveryResult = true;
    std::function<void(const std::string&)> duringLoad;
    std::function<void(std::stop_token)> duringImport;
    std::string importModelProblem;

    nlohmann::json cameraBasis = nlohmann::json::object();
    nlohmann::json renderStats = nlohmann::json::object();
    nlohmann::json viewportSettings = nlohmann::json::object();
    bool loadEnvironmentResult = true;
    int cameraBasisReads = 0;
    int renderStatsReads = 0;
    int entityReads = 0;
    int clears = 0;
    std::vector<std::vector<std::string>> sentSelections;
    std::vector<std::vector<std::string>> deleted;
    // Entries stand in the order in which the lock was taken. `takeCalls` empties this list alone,
    // while the counters and the other logs keep growing.
    std::vector<std::string> calls;
    std::vector<std::string> reimports;
    std::vector<std::string> metaReads;

    // The JSON-text writes record their call and answer through the matching function (accepted when it is
    // unset); while `holdWrites` is set their completions wait in `heldWrites`.
    void applySceneProperty(const std::string& group, const std::string& field, const std::string& json,
        std::function<void(nlohmann::json)> completion) override
    {
        record("sceneProperty " + group + "." + field + " " + json);
        // The handler runs at once even while writes are held; only the completion waits. A
        // handler replaced later therefore does not alter an answer already held.
        answerWrite(sceneProperty ? sceneProperty(group, field, json) : nlohmann::json {{"ok", true}}, std::move(completion));
    }
    void changeNativeComponentForEntity(const std::string& uuid, const std::string& type, const std::string& action,
        std::function<void(nlohmann::json)> completion) override
    {
        // The log puts the action before the type, while the handler receives the type first.
        record("nativeComponent " + uuid + " " + action + " " + type);
        answerWrite(nativeComponent ? nativeComponent(uuid, type, action) : nlohmann::json {{"ok", true}}, std::move(completion));
    }
    void setNativePropertyForEntity(const std::string& uuid, const std::string& component, const std::string& field,
        const std::string& json, std::function<void(nlohmann::json)> completion) override
    {
        record("nativeProperty " + uuid + " " + component + "." + field + " " + json);
        answerWrite(nativeProperty ? nativeProperty(uuid, component, field, json) : nlohmann::json {{"ok", true}},
            std::move(completion));
    }
    // With nothing held, the completion runs inside the write call itself, so the caller has to be
    // ready for it before that call returns. Held completions keep their result and queue in
    // request order.
    void answerWrite(nlohmann::json result, std::function<void(nlohmann::json)> completion)
    {
        if (holdWrites)
            heldWrites.push_back([completion, result] { completion(result); });
        else
            completion(result);
    }
    std::function<nlohmann::json(const std::string&, const std::string&, const std::string&)> sceneProperty;
    std::function<nlohmann::json(const std::string&, const std::string&, const std::string&)> nativeComponent;
    std::function<nlohmann::json(const std::string&, const std::string&, const std::string&, const std::string&)> nativeProperty;
    bool holdWrites = false;
    std::deque<std::function<void()>> heldWrites;
    // The physics inspector's operations: each records "<operation> <uuid>[ <dictionary>]".
    bool setRigidbodyInfo(const std::string& uuid, const nlohmann::json& info) override { return write("setRigidbodyInfo", uuid, info); }
    bool setColliderInfo(const std::string& uuid, const nlohmann::json& info) override { return write("setColliderInfo", uuid, info); }
    bool setHealthInfo(const std::string& uuid, const nlohmann::json& info) override { return write("setHealthInfo", uuid, info); }
    bool setCharacterControllerInfo(const std::string& uuid, const nlohmann::json& info) override { return write("setCharacterControllerInfo", uuid, info); }
    bool setBoneAttachmentInfo(const std::string& uuid, const nlohmann::json& info) override { return write("setBoneAttachmentInfo", uuid, info); }
    void removeRigidbody(const std::string& uuid) override { write("removeRigidbody", uuid); }
    void removeCollider(const std::string& uuid) override { write("removeCollider", uuid); }
    void removeHealth(const std::string& uuid) override { write("removeHealth", uuid); }
    void removeCharacterController(const std::string& uuid) override { write("removeCharacterController", uuid); }
    void removeBoneAttachment(const std::string& uuid) override { write("removeBoneAttachment", uuid); }
    // `write` answers true in all cases, so its answer is dropped here and `fitResult` decides.
    bool fitColliderToMeshBounds(const std::string& uuid) override { write("fitColliderToMeshBounds", uuid); return fitResult; }
    bool beginRampColliderFit(const std::string& uuid) override { write("beginRampColliderFit", uuid); return rampFitResult; }
    // Each read uses up one stage: with 1 and 2 queued, three reads give 1, 2 and 0, and it stays
    // 0 until the test queues more.
    int32_t getRampColliderFitStage() override
    {
        return locked([&] {
            calls.push_back("getRampColliderFitStage");
            if (rampFitStages.empty())
                return 0;
            const int32_t stage = rampFitStages.front();
            rampFitStages.pop_front();
            return stage;
        });
    }
    // Beginning and applying share `boneFittingResult`. To let the first succeed and the second
    // fail, a test must change the flag between the two calls.
    bool beginBoneAttachmentAuthoring(const std::string& uuid) override { write("beginBoneAttachmentAuthoring", uuid); return boneFittingResult; }
    bool applyBoneAttachmentAuthoring(const std::string& uuid) override { write("applyBoneAttachmentAuthoring", uuid); return boneFittingResult; }
    void cancelBoneAttachmentAuthoring(const std::string& uuid) override { write("cancelBoneAttachmentAuthoring", uuid); }
    // The gameplay inspectors' operations, recorded the same way.
    bool setFirstPersonControllerInfo(const std::string& uuid, const nlohmann::json& info) override { return write("setFirstPersonControllerInfo", uuid, info); }
    void removeFirstPersonController(const std::string& uuid) override { write("removeFirstPersonController", uuid); }
    bool setThirdPersonControllerInfo(const std::string& uuid, const nlohmann::json& info) override { return write("setThirdPersonControllerInfo", uuid, info); }
    void removeThirdPersonController(const std::string& uuid) override { write("removeThirdPersonController", uuid); }
    bool setEnemyControllerInfo(const std::string& uuid, const nlohmann::json& info) override { return write("setEnemyControllerInfo", uuid, info); }
    bool addEnemyController(const std::string& uuid) override { return added("EnemyController", uuid); }
    void removeEnemyController(const std::string& uuid) override { write("removeEnemyController", uuid); }
    bool setInventoryInfo(const std::string& uuid, const nlohmann::json& info) override { return write("setInventoryInfo", uuid, info); }
    void removeInventory(const std::string& uuid) override { write("removeInventory", uuid); }
    bool setInteractionControllerInfo(const std::string& uuid, const nlohmann::json& info) override { return write("setInteractionControllerInfo", uuid, info); }
    void removeInteractionController(const std::string& uuid) override { write("removeInteractionController", uuid); }
    bool setDoorInfo(const std::string& uuid, const nlohmann::json& info) override { return write("setDoorInfo", uuid, info); }
    void removeDoor(const std::string& uuid) override { write("removeDoor", uuid); }
    // The type is turned into a JSON string and so is logged in quotes, as in: addProjectComponent
    // u1 "Door".
    bool addProjectComponent(const std::string& uuid, const std::string& type) override { write("addProjectComponent", uuid, type); return addResult; }
    bool removeProjectComponent(const std::string& uuid, const std::string& type) override { return write("removeProjectComponent", uuid, type); }
    bool setProjectComponentField(const std::string& uuid, const std::string& type, const std::string& field, const std::string& text) override
    {
        // The three braced strings become one JSON array, so an entry reads:
        // setProjectComponentField u1 ["Door","speed","2"].
        write("setProjectComponentField", uuid, {type, field, text});
        return fieldResult;
    }
    bool fieldResult = true;
    // The null default separates an operation that has no dictionary from one that was given an
    // empty one: "removeDoor u1" against "setDoorInfo u1 {}".
    bool write(const char* op, const std::string& uuid, const nlohmann::json& info = nullptr)
    {
        record(std::string(op) + " " + uuid + (info.is_null() ? "" : " " + info.dump()));
        return true;
    }
    bool fitResult = true, rampFitResult = true, boneFittingResult = true;
    std::deque<int32_t> rampFitStages;

    // The inspector's edits: recorded ("add<Component> <uuid>" for the adds); each add answers `addResult`.
    void applyTransformDelta(const std::vector<std::string>& uuids, const std::string& kind, int32_t axis,
        float delta) override
    {
        std::string joined;
        // A comma follows each uuid, the last one included. For "a" and "b", kind "move", axis 1
        // and 0.5, the entry is "delta a,b, move 1 0.5".
        for (const std::string& u : uuids)
            joined += u + ",";
        char amount[32];
        // `%g` keeps six significant digits, which hides the float's rounding: 0.1f becomes a
        // double slightly above 0.1 and still prints as "0.1".
        std::snprintf(amount, sizeof amount, "%g", double(delta));
        record("delta " + joined + " " + kind + " " + std::to_string(axis) + " " + amount);
    }
    bool addRigidbody(const std::string& uuid) override { return added("Rigidbody", uuid); }
    bool addCollider(const std::string& uuid) override { return added("Collider", uuid); }
    bool addHealth(const std::string& uuid) override { return added("Health", uuid); }
    bool addDoor(const std::string& uuid) override { return added("Door", uuid); }
    bool addInventory(const std::string& uuid) override { return added("Inventory", uuid); }
    bool addInteractionController(const std::string& uuid) override { return added("InteractionController", uuid); }
    bool addCharacterController(const std::string& uuid) override { return added("CharacterController", uuid); }
    bool addFirstPersonController(const std::string& uuid) override { return added("FirstPersonController", uuid); }
    bool addThirdPersonController(const std::string& uuid) override { return added("ThirdPersonController", uuid); }
    bool addBoneAttachment(const std::string& uuid) override { return added("BoneAttachment", uuid); }
    bool addAudioSource(const std::string& uuid) override { return added("AudioSource", uuid); }
    bool addVolumeEffect(const std::string& uuid) override { return added("VolumeEffect", uuid); }
    // Logged whether or not `addResult` accepts the add. No component is stored, so a later read
    // shows it only if the test prepares that answer.
    bool added(const std::string& what, const std::string& uuid)
    {
        record("add" + what + " " + uuid);
        return locked([&] { return addResult; });
    }
    bool addResult = true;

    // Volume effects and the volume import: recorded; an import's completion waits in `volumeImports`
    // until a test hands it its result.
    void setVolumeEffect(const std::string& uuid, const nlohmann::json& settings) override
    {
        record("setVolumeEffect " + uuid + " " + settings.dump());
    }
    void controlVolumeEffect(const std::string& uuid, const std::string& action, float seconds) override
    {
        char amount[32];
        std::snprintf(amount, sizeof amount, "%g", double(seconds));
        record("controlVolumeEffect " + uuid + " " + action + " " + amount);
    }
    void removeVolumeEffect(const std::string& uuid) override { record("removeVolumeEffect " + uuid); }
    // The uuid is the same for each call and no row joins `entities`. A test that needs the new
    // entity to be listed must add its row.
    std::string createVolumeEffectAtPath(const std::string& path, bool fireLight) override
    {
        record("createVolumeEffect " + path + (fireLight ? " light" : " nolight"));
        return "created-uuid";
    }
    // What a test needs to finish an import by hand: the request as it came and the completion to
    // call with a result. `progress` is the same object that the caller received.
    struct VolumeImport {
        std::string source;
        nlohmann::json options;
        std::function<void(nlohmann::json)> completion;
        std::shared_ptr<BridgeProgress> progress;
    };
    std::shared_ptr<BridgeProgress> importVolumeAtPath(const std::string& source, const nlohmann::json& options,
        std::function<void(nlohmann::json)> completion) override
    {
        record("importVolume " + source);
        // The callback holds a plain pointer to the bridge, so the bridge must outlive any
        // progress object that may still run it. Running it adds a log entry and does not call the
        // import's completion.
        auto progress = std::make_shared<BridgeProgress>(1, true, [this] { record("cancelVolumeImport"); });
        volumeImports.push_back({source, options, std::move(completion), progress});
        return progress;
    }
    std::vector<VolumeImport> volumeImports;
    // The animation operations are recorded as "<operation> <uuid> <arguments>".
    bool setSkinnedMeshInfo(const std::string& uuid, const nlohmann::json& info) override
    {
        record("setSkinnedMeshInfo " + uuid + " " + info.dump());
        return true;
    }
    bool setAnimatorParameter(const std::string& uuid, const std::string& name, const std::string& type,
        const nlohmann::json& value) override
    {
        record("setAnimatorParameter " + uuid + " " + name + " " + type + " " + value.dump());
        return true;
    }
    bool fireAnimatorTrigger(const std::string& uuid, const std::string& name) override
    {
        record("fireAnimatorTrigger " + uuid + " " + name);
        return true;
    }
    bool setAnimatorRootMotion(const std::string& uuid, bool enabled, bool position, bool rotation) override
    {
        // Each bool prints as 1 or 0 and the three are joined in the order enabled, position,
        // rotation: true, false, true logs as "101".
        record("setAnimatorRootMotion " + uuid + " " + std::to_string(enabled) + std::to_string(position)
            + std::to_string(rotation));
        return true;
    }
    bool setAnimationEvents(const std::string& uuid, int32_t clip, const nlohmann::json& events) override
    {
        record("setAnimationEvents " + uuid + " " + std::to_string(clip) + " " + events.dump());
        return true;
    }
    bool addAnimationSource(const std::string& uuid, const std::string& path) override
    {
        record("addAnimationSource " + uuid + " " + path);
        return true;
    }
    bool removeAnimationSource(const std::string& uuid, int32_t index) override
    {
        record("removeAnimationSource " + uuid + " " + std::to_string(index));
        return true;
    }
    bool setAnimatorGraph(const std::string& uuid, const nlohmann::json& graph) override
    {
        // The graph is logged even when `animatorGraphAccepted` is false and the call is refused.
        record("setAnimatorGraph " + uuid + " " + graph.dump());
        return animatorGraphAccepted;
    }
    bool setIKConstraintInfo(const std::string& uuid, const nlohmann::json& info) override
    {
        record("setIKConstraintInfo " + uuid + " " + info.dump());
        return true;
    }
    /// Answers from `ikTargetAnswer` and `rightHandPoseAnswer` ("" unless set).
    std::string beginIKTargetAuthoring(const std::string& uuid) override
    {
        record("beginIKTargetAuthoring " + uuid);
        return ikTargetAnswer;
    }
    std::string beginRightHandPoseAuthoring(const std::string& uuid) override
    {
        record("beginRightHandPoseAuthoring " + uuid);
        return rightHandPoseAnswer;
    }
    std::string ikTargetAnswer;
    std::string rightHandPoseAnswer;
    void setAnimationPreviewTargetUUID(const std::string& uuid) override { record("previewTarget " + uuid); }
    void setAnimationPreviewPlaybackState(const nlohmann::json& state) override
    {
        record("previewState " + state.dump());
    }
    bool playPreviewAudioClip(const std::string& path, float volume, float pitch) override
    {
        char text[64];
        // The text starts with its own space. Volume 1 and pitch 0.5 for "a.wav" log as "playAudio
        // a.wav 1.000 0.500".
        std::snprintf(text, sizeof text, " %.3f %.3f", double(volume), double(pitch));
        record("playAudio " + path + text);
        return false;
    }
    /// From `audioDurations` (0 for a path it does not hold).
    float getPreviewAudioClipDuration(const std::string& path) override
    {
        record("audioDuration " + path);
        return locked([&] {
            // `find` is used because `[]` would add an entry for an unknown path.
            const auto it = audioDurations.find(path);
            return it == audioDurations.end() ? 0.0f : it->second;
        });
    }
    std::map<std::string, float> audioDurations;
    bool animatorGraphAccepted = true;

private:
    // Goes to `reimports` as, for example, "model g1", and not to `calls`. One `reimportResult`
    // serves the three kinds.
    bool reimport(const char* kind, const std::string& guid)
    {
        return locked([&] { reimports.push_back(std::string(kind) + " " + guid); return reimportResult; });
    }
    // Logged as "settings", the kind, the guid and the JSON text, also when the update is refused.
    // One `settingsResult` serves the three kinds.
    bool settingsUpdate(const char* kind, const std::string& guid, const nlohmann::json& settings)
    {
        return locked([&] {
            calls.push_back(std::string("settings ") + kind + " " + guid + " " + settings.dump());
            return settingsResult;
        });
    }
};

inline std::string folded(std::string_view text)
{
    std::string out(text);
    // The `unsigned char` parameter is needed because `tolower` is undefined for negative values,
    // which bytes of non-ASCII text can be where `char` is signed.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

/// ASCII letter case ignored; the Qt collation has its own tests beside the widgets.
class PlainCollation final : public AssetCollation {
public:
    class PlainSearch final : public Search {
    public:
        // Expects a needle that is already folded, as `search` passes it. `foundIn` folds only the
        // text, so a needle with capitals given directly would not match.
        explicit PlainSearch(std::string needle) : m_needle(std::move(needle)) {}
        bool foundIn(std::string_view text) const override { return folded(text).find(m_needle) != std::string::npos; }

    private:
        std::string m_needle;
    };
    std::unique_ptr<Search> search(std::string_view needle) const override { return std::make_unique<PlainSearch>(folded(needle)); }
    // Returns indices into `names`, not the names. For "b", "A", "a" the result is 1, 2, 0: "A"
    // and "a" are equal once folded and keep their input order, which is why the sort has to be
    // stable.
    std::vector<size_t> stableOrder(std::span<const std::string_view> names) const override
    {
        std::vector<size_t> order(names.size());
        std::iota(order.begin(), order.end(), size_t {0});
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return folded(names[a]) < folded(names[b]); });
        return order;
    }
};

/// Sets or unsets an environment variable for one scope.
class EnvGuard {
public:
    // Changes the environment of the whole process. Only the pointer to the name is kept, so the
    // name must outlive the guard, as a literal does. Guards on the same variable must end in
    // reverse order, as nested scopes do, for the first value to come back.
    EnvGuard(const char* name, const char* value) : m_name(name)
    {
        // Copied into a string before the change, because the text behind the pointer from
        // `getenv` may not survive `setenv` or `unsetenv`.
        if (const char* old = std::getenv(name))
            m_old = old;
        // A null value removes the variable, which differs from an empty string, which sets it to
        // nothing.
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~EnvGuard()
    {
        // An empty `m_old` means the variable did not exist before, so it is removed again and not
        // left behind as an empty one.
        if (m_old)
            ::setenv(m_name, m_old->c_str(), 1);
        else
            ::unsetenv(m_name);
    }

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

/// A model over the fakes; the repository root is the source checkout (the task host lives there).
struct ModelFixture {
    FakeEditorBridge bridge;
    ManualEditorScheduler scheduler;
    FakeDialogs dialogs;
    MemorySettings settings;
    std::filesystem::path repositoryRoot = SOLVARIN_SOURCE_ROOT;
    // Declared last so that it is destroyed first, while the fakes it was built over still exist.
    // Null until `make` is called.
    std::unique_ptr<EditorState> editor;

    EditorState& make()
    {
        // The scheduler is passed twice because it serves as both scheduler and clock. On a second
        // call the new model is built before the old one is destroyed, over the same fakes, which
        // keep their logs and queues.
        editor = std::make_unique<EditorState>(
            EditorServices {bridge, scheduler, dialogs, settings, scheduler, repositoryRoot});
        return *editor;
    }
    // Needs a model, so `make` must come first.
    std::vector<std::string> messages() const
    {
        std::vector<std::string> lines;
        for (const ConsoleLog& log : editor->consoleLogs())
            lines.push_back(log.message);
        return lines;
    }
    /// Runs the main queue until every model import has handed its outcome over (they run on a thread).
    void awaitModelImports()
    {
        // `EXPECT_TRUE` reports a hang but lets the test go on, so checks after this call may fail
        // as well. Other main blocks that are queued run during the wait too.
        EXPECT_TRUE(scheduler.pumpUntil([&] { return !editor->modelImportsPending(); })) << "a model import hangs";
    }
    static nlohmann::json row(const std::string& uuid, const std::string& name)
    {
        // A row for `bridge.entities` with the keys that `setEntityParent` and `setEntityName`
        // look up and change. The parent starts empty.
        return {{"uuid", uuid}, {"name", name}, {"parent", ""}, {"skinned", false}, {"animator", false}, {"clipCount", 0}};
    }
};

} // namespace Solvarin::Testing
