#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>
#include <vector>

namespace Solvarin {

/// One fact threshold: holds when the fact of (`event`, `target`) reaches `requiredCount`.
struct QuestFactCondition {
    std::string event;
    /// Empty means any target.
    std::string target;
    int32_t requiredCount = 1;
    /// `QuestSystem::factKey(event, target)`, kept so lookups build no string.
    std::string key;
};

/// One step of a quest.
struct QuestObjectiveDefinition {
    /// An alternative presentation of the objective, chosen by facts.
    struct Variant {
        std::vector<QuestFactCondition> conditions;
        std::string event;
        std::string target;
        /// Empty keeps the objective's title.
        std::string title;
        /// Empty keeps the objective's description.
        std::string description;
        std::vector<std::string> mapLocations;
        int32_t requiredCount = 1;
        std::string key;
    };

    std::string id;
    std::string title;
    std::string description;
    std::string event;
    std::string target;
    std::vector<std::string> mapLocations;
    int32_t requiredCount = 1;
    bool hidden = false;
    bool notifyOnComplete = false;
    std::vector<Variant> variants;
    std::string key;
};

/// One quest as loaded from the definitions file.
struct QuestDefinition {
    std::string id;
    std::string title;
    std::string description;
    bool autoStart = false;
    bool notifyOnStart = true;
    bool notifyOnComplete = false;
    std::vector<std::string> prerequisites;
    /// Positions of `prerequisites` among the loaded quests (`QuestSystem::npos` for unknown ids), set at load.
    std::vector<size_t> prerequisiteIndices;
    /// Any one holding starts the quest once its prerequisites are complete.
    std::vector<QuestFactCondition> startConditions;
    std::vector<QuestObjectiveDefinition> objectives;
};

/// A named axis-aligned box of the world; its boundary counts as inside.
struct QuestMapLocationDefinition {
    std::string id;
    float center[3] = {0, 0, 0};
    float halfExtents[3] = {0, 0, 0};
};

/// A sphere that emits one quest event when the player first comes within it.
struct QuestDiscoveryTrigger {
    std::string event;
    std::string target;
    float center[3] = {0, 0, 0};
    float radius = 1.0f;
};

/// Play state of one quest; the values cross the module boundary.
enum class QuestStatus : int32_t { Locked = 0, Active = 1, Completed = 2 };

struct QuestObjectiveRuntime {
    int32_t progress = 0;
    bool completed = false;
};

struct QuestRuntime {
    QuestStatus status = QuestStatus::Locked;
    std::vector<QuestObjectiveRuntime> objectives;
};

struct QuestNotification {
    enum Kind : int32_t { NewObjective = 0, ObjectiveComplete = 1, QuestComplete = 2 };
    int32_t kind = NewObjective;
    std::string questId;
    /// "NEW OBJECTIVE", "OBJECTIVE COMPLETE" or "QUEST COMPLETE".
    std::string heading;
    /// The quest's title, or the objective's for `ObjectiveComplete`.
    std::string text;
};

/// What the HUD shows: the first visible objective of the first active quest.
struct QuestHUDState {
    bool active = false;
    std::string questId;
    std::string questTitle;
    std::string objectiveId;
    std::string objectiveTitle;
    std::string objectiveDescription;
    int32_t progress = 0;
    int32_t requiredCount = 1;
    std::vector<std::string> mapLocations;
};

/// Process-wide quest engine fed by a project's `Quests.json`: definitions,
/// facts (event counters per target), quest runtimes, notifications and the
/// player's map location. Used on the scene execution thread only.
class QuestSystem {
public:
    using ObjectiveDefinition = ::Solvarin::QuestObjectiveDefinition;
    using ObjectiveRuntime = ::Solvarin::QuestObjectiveRuntime;

    /// The single instance, created on first use and destroyed at exit.
    static QuestSystem& getInstance();

    /// Resets, then loads the definitions of the file at `path` and restarts
    /// the runtime. True when at least one quest was loaded. A missing or empty
    /// file gives false without a message; an invalid file (not an object, no
    /// "quests" array, a key of the wrong type) gives false with a "[Quest] "
    /// line and leaves the system reset.
    bool loadDefinitions(const std::string& path);
    /// The project's definitions: `loadDefinitions` of the folder's `Quests.json`, found through
    /// `ResolveInsideFolder`. A name that leads outside the folder (a link to a file elsewhere) is not
    /// read: false with "[Quest] <folder>/Quests.json leads outside the project; not read", and the system
    /// is left reset.
    bool loadProjectDefinitions(const std::string& projectRoot);

    /// Drops every definition and all quest state.
    void reset();

    /// Starts the play state over for the loaded definitions: quests locked,
    /// facts and notifications cleared, then quests that may start do so.
    void restartRuntime();

    /// Quests loaded by the last `loadDefinitions`, in file order.
    const std::vector<QuestDefinition>& getQuests() const { return m_quests; }
    const std::vector<QuestMapLocationDefinition>& getMapLocations() const { return m_mapLocations; }
    const std::vector<QuestDiscoveryTrigger>& getDiscoveryTriggers() const { return m_triggers; }
    /// Play state parallel to `getQuests()`.
    const std::vector<QuestRuntime>& getRuntime() const { return m_runtime; }
    /// The runtime of the quest `id`; null when no loaded quest has it.
    const QuestRuntime* getRuntime(const std::string& id) const;
    const std::string& getCurrentMapLocation() const { return m_currentMapLocation; }

    /// The event name, byte 0x1F, then the target.
    static std::string factKey(const std::string& event, const std::string& target);
    /// Count of a fact, 0 when absent.
    int32_t factCount(const std::string& event, const std::string& target) const;
    int32_t factCount(const QuestObjectiveDefinition& objective) const;
    bool conditionMet(const QuestFactCondition& condition) const;
    bool variantMatches(const QuestObjectiveDefinition::Variant& variant) const;

    /// Adds `count` (saturating) to the fact of (`event`, `target`) and to the
    /// event's any-target fact, then refreshes active quests and unlocks. A
    /// count below 1 or an empty event changes nothing.
    void emit(const std::string& event, const std::string& target, int32_t count);
    /// Recomputes an active quest's objectives from the facts; true when anything changed.
    bool refreshQuest(size_t index, bool notify);
    /// Starts every locked quest that may start, pass after pass in file order until none does; after
    /// the first pass only the quests that name one that just completed can start, so only those are
    /// examined again.
    void evaluateUnlocks(bool notify);
    /// The quest's index, or `npos` when no loaded quest has the id.
    size_t definitionIndex(const std::string& id) const;
    static constexpr size_t npos = static_cast<size_t>(-1);
    /// Every prerequisite names a loaded, completed quest.
    bool prerequisitesComplete(const QuestDefinition& definition) const;
    bool activateQuest(size_t index, bool notify);
    /// Starts a locked quest whose prerequisites are complete, whatever its start rules.
    bool startQuest(const std::string& id);

    QuestHUDState getHUDState() const;
    /// Moves the player: map location changes and discovery triggers.
    void updatePlayerPosition(float x, float y, float z);

    /// Queues a notification; the queue keeps the last 32.
    void pushNotification(QuestNotification notification);
    /// Takes the oldest notification; false (out unchanged) when none is queued.
    bool consumeNotification(QuestNotification& out);
    static constexpr size_t kMaxNotifications = 32;

    /// Compact JSON text of the play state, members in byte order.
    std::string serializeState() const;
    /// Replaces the play state by a `serializeState` text, matching quests by
    /// id. False, with nothing changed, when the text is not a JSON object;
    /// members of another type are skipped like missing ones.
    bool restoreState(const std::string& text);

    /// Increases on every change; readers compare it to notice updates.
    unsigned long long getRevision() const { return m_revision; }
    /// Locked quests the unlock evaluations examined since the last reset: what they cost, for tests and
    /// benchmarks.
    unsigned long long getUnlockVisits() const { return m_unlockVisits; }

    QuestSystem(const QuestSystem&) = delete;
    QuestSystem& operator=(const QuestSystem&) = delete;

private:
    QuestSystem() = default;
    ~QuestSystem() = default;

    // The standard string hash: small tables are searched without hashing.
    using FactTable = std::unordered_map<std::string, int32_t>;

    int32_t count(const std::string& key) const;
    void addToFact(const std::string& key, int32_t count);
    void resetRuntimes();

    std::vector<QuestDefinition> m_quests;
    std::vector<QuestMapLocationDefinition> m_mapLocations;
    std::vector<QuestDiscoveryTrigger> m_triggers;
    std::vector<QuestRuntime> m_runtime;
    std::unordered_map<std::string, size_t> m_index;
    /// The quests naming quest i as a prerequisite are m_dependants[m_dependantStart[i] ..
    /// m_dependantStart[i + 1]), in file order (a quest naming it twice is there twice).
    std::vector<size_t> m_dependantStart;
    std::vector<size_t> m_dependants;
    FactTable m_facts;
    std::deque<QuestNotification> m_notifications;
    std::string m_currentMapLocation;
    unsigned long long m_revision = 0;
    unsigned long long m_unlockVisits = 0;
};

} // namespace Solvarin
