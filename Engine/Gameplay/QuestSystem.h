#pragma once

#include <cstddef>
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

    /// Increases on every change; readers compare it to notice updates.
    unsigned long long getRevision() const { return m_revision; }

    QuestSystem(const QuestSystem&) = delete;
    QuestSystem& operator=(const QuestSystem&) = delete;

private:
    QuestSystem() = default;
    ~QuestSystem() = default;

    std::vector<QuestDefinition> m_quests;
    unsigned long long m_revision = 0;
};

} // namespace Solvarin
