#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace Solvarin {

/// Row identity of a draft record: new for every record made, never sent to the engine.
using GraphRecordId = uint64_t;

struct GraphParameter {
    GraphRecordId id = 0;
    std::string name;
    std::string type = "Float";
    float floatValue = 0.0f;
    int64_t intValue = 0;
    bool boolValue = false;
};

struct GraphState {
    GraphRecordId id = 0;
    std::string name;
    std::string type = "Clip";
    int64_t clipIndex = -1;
    int64_t blendTreeIndex = -1;
    float speed = 1.0f;
    bool loop = true;
};

struct GraphBlendMotion {
    GraphRecordId id = 0;
    int64_t clipIndex = -1;
    float threshold = 0.0f;
};

struct GraphBlendTree {
    GraphRecordId id = 0;
    std::string name;
    std::string type = "Blend1D";
    std::string parameter;
    std::vector<GraphBlendMotion> motions;
};

struct GraphCondition {
    GraphRecordId id = 0;
    std::string parameter;
    std::string op = "IfTrue";
    float threshold = 0.0f;
    int64_t intThreshold = 0;
    bool boolThreshold = false;
};

struct GraphTransition {
    GraphRecordId id = 0;
    /// -1: from any state.
    int64_t fromState = -1;
    /// -1: none.
    int64_t toState = -1;
    float duration = 0.25f;
    bool hasExitTime = false;
    float exitTime = 0.9f;
    bool fixedDuration = true;
    std::vector<GraphCondition> conditions;
};

/// A canvas point in points, y downwards.
struct GraphPoint {
    double x = 0.0;
    double y = 0.0;
    bool operator==(const GraphPoint&) const = default;
};

/// One entry of a picker: the stored index and its label.
struct GraphOption {
    int64_t index = -1;
    std::string label;
    bool operator==(const GraphOption&) const = default;
};

/// One drawn transition: an S-curve between two box centres, or a stub entering the target from the left.
struct GraphCurve {
    GraphPoint from;
    GraphPoint to;
    bool stub = false;
};

/// The editable copy of an animator's state machine and the rules that change it: loading from and
/// building the graph dictionary, the signature, additions and removals, the picker lists and the canvas
/// geometry. Holds no engine state. Main thread.
///
/// Removing a state removes the transitions that start or end at it and lowers higher state numbers by one
/// (-1, "any", stays); removing a blend tree gives the states that played it -1 and lowers higher tree
/// numbers, so no reference silently moves to another record.
class AnimatorGraphDraft {
public:
    static const std::vector<std::string>& paramTypes();
    static const std::vector<std::string>& stateTypes();
    static const std::vector<std::string>& blendTreeTypes();
    static const std::vector<std::string>& conditionOps();
    /// A record id not given out before.
    static GraphRecordId newId();

    /// Replaces the draft by the graph dictionary: each list that is an array of dictionaries gives one
    /// record per entry (missing or ill-kinded keys take the record defaults), any other list is empty.
    /// Clears `didInitPositions`.
    void load(const nlohmann::json& graph);
    /// The graph dictionary of the draft, every field as it is.
    nlohmann::json graph() const;
    /// Every field of every record, ids included, in list order.
    std::string signature() const;

    void addParameter();
    void removeParameter(size_t row);
    void addState();
    void removeState(size_t row);
    void addBlendTree();
    void removeBlendTree(size_t row);
    void addMotion(size_t tree);
    void removeMotion(size_t tree, size_t motion);
    void addTransition();
    void removeTransition(size_t row);
    void addCondition(size_t transition);
    void removeCondition(size_t transition, size_t condition);
    /// Applies `update` to the first condition with that id; false (nothing changed) when none has it.
    bool updateCondition(GraphRecordId id, const std::function<void(GraphCondition&)>& update);

    /// The type of the first parameter of that name; "Float" when none.
    std::string parameterType(const std::string& name) const;
    /// (-1, "None") then one entry per clip name.
    static std::vector<GraphOption> clipOptions(const std::vector<std::string>& clipNames);
    /// (-1, "None") then one per tree ("BlendTree <i>" for an unnamed one).
    std::vector<GraphOption> blendTreeOptions() const;
    /// (-1, "Any") then one per state ("State <i>" for an unnamed one).
    std::vector<GraphOption> fromStateOptions() const;
    /// One per state; (-1, "None") alone without states.
    std::vector<GraphOption> toStateOptions() const;

    // Canvas geometry, for a canvas `width` by `height` points.
    /// Grid cell of a state: columns of 220 from x = 120, rows of 120 from y = 90 up to `height` - 80;
    /// (120, 100) for a state not in the list.
    GraphPoint defaultPosition(GraphRecordId state, double width, double height) const;
    /// The centre of state `index`'s box: its stored position, else its grid cell; none out of range.
    std::optional<GraphPoint> nodePoint(int64_t index, double width, double height) const;
    /// Once per load, with at least one state: stores grid cells for the states that have no position.
    void initializePositionsIfNeeded(double width, double height);
    /// The drawn transitions in list order; transitions without a drawable end are left out.
    std::vector<GraphCurve> curves(double width, double height) const;

    std::vector<GraphParameter> parameters;
    std::vector<GraphState> states;
    std::vector<GraphBlendTree> blendTrees;
    std::vector<GraphTransition> transitions;
    /// Box centres by state id; positions are neither sent nor part of the signature.
    std::map<GraphRecordId, GraphPoint> nodePositions;
    bool didInitPositions = false;
};

} // namespace Solvarin
