#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace Solvarin {

/// Process-wide quest engine fed by a project's `Quests.json`. Used on the
/// scene execution thread.
class QuestSystem {
public:
    /// One objective of a quest definition.
    struct ObjectiveDefinition {
        std::string id;
        std::string title;
        std::string event;
    };

    /// One quest definition as loaded from the definitions file.
    struct QuestDefinition {
        std::string id;
        std::string title;
        std::vector<ObjectiveDefinition> objectives;
    };

    /// The single instance, created on first use and destroyed at exit.
    static QuestSystem& getInstance();

    /// Resets, then loads the definitions of the file at `path`. True when at
    /// least one quest was loaded. A missing or empty file gives false without
    /// a message; an invalid file gives false with a "[Quest] " line and leaves
    /// the system empty.
    bool loadDefinitions(const std::string& path);

    /// Drops every quest definition and all quest state.
    void reset();

    /// Starts the running game's quests over: progress and facts cleared,
    /// definitions kept. Called when play mode starts.
    void restartRuntime();

    /// Quests loaded by the last `loadDefinitions`, in file order.
    const std::vector<QuestDefinition>& getQuests() const { return m_quests; }

    /// Play state of one quest.
    enum class QuestStatus : int32_t { Locked = 0, Active = 1, Completed = 2 };
    /// Progress of one objective.
    struct ObjectiveRuntime {
        int32_t progress = 0;
        bool completed = false;
    };
    /// Play state of one quest, parallel to `getQuests()`.
    struct QuestRuntime {
        QuestStatus status = QuestStatus::Locked;
        std::vector<ObjectiveRuntime> objectives;
    };
    const std::vector<QuestRuntime>& getRuntime() const { return m_runtime; }
    /// Fact counts by key (event name, byte 0x1F, target), in byte order.
    const std::map<std::string, int32_t>& getFacts() const { return m_facts; }
    const std::string& getCurrentMapLocation() const { return m_currentMapLocation; }

    /// Compact JSON text of the play state: "currentMapLocation", "facts",
    /// "quests" (each "id", "objectives" with "completed" and "progress",
    /// "status") and "version" 1, members in byte order.
    std::string serializeState() const;

    /// Increases on every change; readers compare it to notice updates.
    unsigned long long getRevision() const { return m_revision; }

    QuestSystem(const QuestSystem&) = delete;
    QuestSystem& operator=(const QuestSystem&) = delete;

private:
    QuestSystem() = default;
    ~QuestSystem() = default;

    void resetRuntime();

    std::vector<QuestDefinition> m_quests;
    std::vector<QuestRuntime> m_runtime;
    std::map<std::string, int32_t> m_facts;
    std::string m_currentMapLocation;
    unsigned long long m_revision = 0;
};

} // namespace Solvarin
