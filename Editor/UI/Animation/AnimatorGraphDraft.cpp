/*
 * Turns an animator graph dictionary into editable records and back, and keeps the references
 * between those records right while rows come and go. States and blend trees are referred to by
 * their position in the list, parameters by name, and canvas positions by record id, so each kind
 * of removal needs its own care. load() fills the lists, the add and remove methods change them,
 * graph() writes them out, and signature() condenses them into bytes that can be compared to
 * detect an edit. The canvas methods place state boxes on a grid until a position is stored and
 * derive the transition curves from those points.
 */
#include "UI/Animation/AnimatorGraphDraft.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

namespace Solvarin {

using json = nlohmann::json;

namespace {

/// A number (booleans count) as a double; none for another kind.
std::optional<double> agdNumberValue(const json& value)
{
    if (value.is_number_float())
        return value.get<double>();
    // is_number_integer() holds for signed and unsigned values alike, so the unsigned case is told
    // apart to keep values above INT64_MAX from turning negative.
    if (value.is_number_integer())
        return value.is_number_unsigned() ? double(value.get<uint64_t>()) : double(value.get<int64_t>());
    if (value.is_boolean())
        return value.get<bool>() ? 1.0 : 0.0;
    return std::nullopt;
}

// Only a missing or non-text value takes the fallback; an empty text that is present stays empty.
std::string agdText(const json& entry, const char* key, const char* fallback = "")
{
    const auto it = entry.find(key);
    return it != entry.end() && it->is_string() ? it->get<std::string>() : std::string(fallback);
}

float agdFloat(const json& entry, const char* key, float fallback)
{
    const auto it = entry.find(key);
    const auto value = it != entry.end() ? agdNumberValue(*it) : std::nullopt;
    return value ? float(*value) : fallback;
}

// Integers are taken without a detour through double, which would lose digits above 2^53, and
// unsigned values are capped at INT64_MAX. Floats and booleans go through agdNumberValue() and are
// cut towards zero: 2.9 gives 2, -2.9 gives -2, true gives 1. NaN and infinity take the fallback.
int64_t agdInt(const json& entry, const char* key, int64_t fallback)
{
    const auto it = entry.find(key);
    if (it == entry.end())
        return fallback;
    if (it->is_number_integer())
        return it->is_number_unsigned() ? int64_t(std::min<uint64_t>(it->get<uint64_t>(), INT64_MAX)) : it->get<int64_t>();
    const auto value = agdNumberValue(*it);
    if (!value || !std::isfinite(*value))
        return fallback;
    // The bounds lie just inside the int64_t range. INT64_MAX itself would round up to 2^63 as a
    // double, and casting that back is undefined.
    return int64_t(std::clamp(std::trunc(*value), -9.0e18, 9.0e18));
}

// Any number other than zero counts as true, so 0.5 does too.
bool agdBool(const json& entry, const char* key, bool fallback)
{
    const auto it = entry.find(key);
    const auto value = it != entry.end() ? agdNumberValue(*it) : std::nullopt;
    return value ? *value != 0.0 : fallback;
}

/// The list under `key` when it is an array of dictionaries only.
const json* agdList(const json& graph, const char* key)
{
    const auto it = graph.find(key);
    if (it == graph.end() || !it->is_array())
        return nullptr;
    // One wrong entry rejects the whole list. Skipping it instead would shift the entries behind
    // it: in [A, 5, B] state B is number 2, and transitions that say 2 would miss it.
    for (const json& entry : *it)
        if (!entry.is_object())
            return nullptr;
    // The pointer leads into the caller's dictionary and is valid only while that stays alive and
    // unchanged.
    return &*it;
}

// The signature is a byte string: fixed-size fields by their bytes, texts after their length, so that no
// two drafts share one and no number is formatted.
template<typename T> void agdPutBytes(std::string& out, T value)
{
    // Copies the raw bits in the machine's byte order. Floats are thus compared by representation:
    // 0.0 and -0.0 give different signatures.
    char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    out.append(bytes, sizeof(T));
}

void agdPutFloat(std::string& out, float value)
{
    agdPutBytes(out, value);
}

void agdPutInt(std::string& out, int64_t value)
{
    agdPutBytes(out, value);
}

// Without the length, the texts "ab" and "c" would give the same bytes as "a" and "bc".
void agdPutText(std::string& out, const std::string& text)
{
    agdPutBytes(out, uint64_t(text.size()));
    out.append(text);
}

// The number is the current position, so an unnamed "State 2" becomes "State 1" once an earlier
// state is removed.
std::string agdStateLabel(const GraphState& state, size_t index)
{
    return state.name.empty() ? "State " + std::to_string(index) : state.name;
}

} // namespace

// This list and the three below are built on the first call and live until the program ends, so
// callers may keep the reference.
const std::vector<std::string>& AnimatorGraphDraft::paramTypes()
{
    static const std::vector<std::string> types {"Float", "Int", "Bool", "Trigger"};
    return types;
}

const std::vector<std::string>& AnimatorGraphDraft::stateTypes()
{
    static const std::vector<std::string> types {"Clip", "BlendTree"};
    return types;
}

const std::vector<std::string>& AnimatorGraphDraft::blendTreeTypes()
{
    static const std::vector<std::string> types {"Blend1D"};
    return types;
}

const std::vector<std::string>& AnimatorGraphDraft::conditionOps()
{
    static const std::vector<std::string> ops {
        "IfTrue", "IfFalse", "Greater", "Less", "GreaterEqual", "LessEqual", "Equal", "NotEqual"};
    return ops;
}

// One atomic counter serves all drafts in the process. The first id is 1, which leaves 0, the
// default in the structs, for a record that has not been numbered.
GraphRecordId AnimatorGraphDraft::newId()
{
    static std::atomic<GraphRecordId> next {0};
    return ++next;
}

// Each record gets a new id, so loading the same graph twice gives equal content but different
// signatures, and positions stored under the old ids no longer apply. A key added here also
// belongs in graph(), or it is lost on the way out, and in signature(), or edits to it go
// unnoticed.
void AnimatorGraphDraft::load(const json& graph)
{
    didInitPositions = false;
    parameters.clear();
    blendTrees.clear();
    states.clear();
    transitions.clear();
    if (const json* list = agdList(graph, "parameters")) {
        parameters.reserve(list->size());
        // The braces fill the record by position, so the values must follow the field order of the
        // struct.
        for (const json& entry : *list)
            parameters.push_back({newId(), agdText(entry, "name"), agdText(entry, "type", "Float"),
                agdFloat(entry, "float", 0.0f), agdInt(entry, "int", 0), agdBool(entry, "bool", false)});
    }
    if (const json* list = agdList(graph, "blendTrees")) {
        blendTrees.reserve(list->size());
        for (const json& entry : *list) {
            GraphBlendTree tree {newId(), agdText(entry, "name"), agdText(entry, "type", "Blend1D"),
                agdText(entry, "parameter"), {}};
            // A tree whose motion list is missing or ill-formed is still kept, without motions, so
            // that the numbers of later trees do not change.
            if (const json* motions = agdList(entry, "motions"))
                for (const json& motion : *motions)
                    tree.motions.push_back(
                        {newId(), agdInt(motion, "clipIndex", -1), agdFloat(motion, "threshold", 0.0f)});
            blendTrees.push_back(std::move(tree));
        }
    }
    if (const json* list = agdList(graph, "states")) {
        states.reserve(list->size());
        for (const json& entry : *list)
            states.push_back({newId(), agdText(entry, "name"), agdText(entry, "type", "Clip"),
                agdInt(entry, "clipIndex", -1), agdInt(entry, "blendTree", -1), agdFloat(entry, "speed", 1.0f),
                agdBool(entry, "loop", true)});
    }
    if (const json* list = agdList(graph, "transitions")) {
        transitions.reserve(list->size());
        for (const json& entry : *list) {
            GraphTransition transition {newId(), agdInt(entry, "from", -1), agdInt(entry, "to", -1),
                agdFloat(entry, "duration", 0.25f), agdBool(entry, "hasExitTime", false),
                agdFloat(entry, "exitTime", 0.9f), agdBool(entry, "fixedDuration", true), {}};
            if (const json* conditions = agdList(entry, "conditions"))
                for (const json& condition : *conditions)
                    transition.conditions.push_back({newId(), agdText(condition, "parameter"),
                        agdText(condition, "op", "IfTrue"), agdFloat(condition, "threshold", 0.0f),
                        agdInt(condition, "intThreshold", 0), agdBool(condition, "boolThreshold", false)});
            transitions.push_back(std::move(transition));
        }
    }
}

// Uses the same keys as load(), with blendTreeIndex under "blendTree", and leaves out the ids.
// Floats widen to double here and narrow back to the same value when loaded.
json AnimatorGraphDraft::graph() const
{
    // Starting from json::array() makes an empty list come out as an empty array; a
    // default-constructed json would be null.
    json parameterList = json::array();
    for (const GraphParameter& p : parameters)
        parameterList.push_back(
            {{"name", p.name}, {"type", p.type}, {"float", p.floatValue}, {"int", p.intValue}, {"bool", p.boolValue}});
    json treeList = json::array();
    for (const GraphBlendTree& tree : blendTrees) {
        json motions = json::array();
        for (const GraphBlendMotion& motion : tree.motions)
            motions.push_back({{"clipIndex", motion.clipIndex}, {"threshold", motion.threshold}});
        treeList.push_back(
            {{"name", tree.name}, {"type", tree.type}, {"parameter", tree.parameter}, {"motions", std::move(motions)}});
    }
    json stateList = json::array();
    for (const GraphState& s : states)
        stateList.push_back({{"name", s.name}, {"type", s.type}, {"clipIndex", s.clipIndex},
            {"blendTree", s.blendTreeIndex}, {"speed", s.speed}, {"loop", s.loop}});
    json transitionList = json::array();
    for (const GraphTransition& t : transitions) {
        json conditions = json::array();
        for (const GraphCondition& c : t.conditions)
            conditions.push_back({{"parameter", c.parameter}, {"op", c.op}, {"threshold", c.threshold},
                {"intThreshold", c.intThreshold}, {"boolThreshold", c.boolThreshold}});
        transitionList.push_back({{"from", t.fromState}, {"to", t.toState}, {"duration", t.duration},
            {"hasExitTime", t.hasExitTime}, {"exitTime", t.exitTime}, {"fixedDuration", t.fixedDuration},
            {"conditions", std::move(conditions)}});
    }
    return {{"parameters", std::move(parameterList)}, {"blendTrees", std::move(treeList)},
        {"states", std::move(stateList)}, {"transitions", std::move(transitionList)}};
}

// Each list starts with a letter and its count, and nested lists with their count, so a record
// cannot be mistaken for part of the next list. Because ids are included, removing a record and
// adding an identical one still changes the result.
std::string AnimatorGraphDraft::signature() const
{
    std::string out;
    // Only an estimate to save reallocations; long names or nested lists simply make the string
    // grow.
    out.reserve(64 * (parameters.size() + states.size() + transitions.size() + blendTrees.size()) + 16);
    out.append("P");
    agdPutInt(out, int64_t(parameters.size()));
    for (const GraphParameter& p : parameters) {
        agdPutInt(out, int64_t(p.id));
        agdPutText(out, p.name);
        agdPutText(out, p.type);
        agdPutFloat(out, p.floatValue);
        agdPutInt(out, p.intValue);
        agdPutInt(out, p.boolValue);
    }
    out.append("S");
    agdPutInt(out, int64_t(states.size()));
    for (const GraphState& s : states) {
        agdPutInt(out, int64_t(s.id));
        agdPutText(out, s.name);
        agdPutText(out, s.type);
        agdPutInt(out, s.clipIndex);
        agdPutInt(out, s.blendTreeIndex);
        agdPutFloat(out, s.speed);
        agdPutInt(out, s.loop);
    }
    out.append("B");
    agdPutInt(out, int64_t(blendTrees.size()));
    for (const GraphBlendTree& tree : blendTrees) {
        agdPutInt(out, int64_t(tree.id));
        agdPutText(out, tree.name);
        agdPutText(out, tree.type);
        agdPutText(out, tree.parameter);
        agdPutInt(out, int64_t(tree.motions.size()));
        for (const GraphBlendMotion& motion : tree.motions) {
            agdPutInt(out, int64_t(motion.id));
            agdPutInt(out, motion.clipIndex);
            agdPutFloat(out, motion.threshold);
        }
    }
    out.append("T");
    agdPutInt(out, int64_t(transitions.size()));
    for (const GraphTransition& t : transitions) {
        agdPutInt(out, int64_t(t.id));
        agdPutInt(out, t.fromState);
        agdPutInt(out, t.toState);
        agdPutFloat(out, t.duration);
        agdPutInt(out, t.hasExitTime);
        agdPutFloat(out, t.exitTime);
        agdPutInt(out, t.fixedDuration);
        agdPutInt(out, int64_t(t.conditions.size()));
        for (const GraphCondition& c : t.conditions) {
            agdPutInt(out, int64_t(c.id));
            agdPutText(out, c.parameter);
            agdPutText(out, c.op);
            agdPutFloat(out, c.threshold);
            agdPutInt(out, c.intThreshold);
            agdPutInt(out, c.boolThreshold);
        }
    }
    return out;
}

void AnimatorGraphDraft::addParameter()
{
    GraphParameter parameter;
    parameter.id = newId();
    parameters.push_back(std::move(parameter));
}

// Conditions and blend trees refer to a parameter by name, so no number has to be lowered here.
// Those that used the removed one keep its name, and parameterType() answers "Float" for it unless
// another parameter is called the same.
void AnimatorGraphDraft::removeParameter(size_t row)
{
    if (row < parameters.size())
        parameters.erase(parameters.begin() + std::ptrdiff_t(row));
}

// New states go to the end, so the numbers already held by transitions stay right.
void AnimatorGraphDraft::addState()
{
    GraphState state;
    state.id = newId();
    states.push_back(std::move(state));
}

// With states A, B, C, removing row 1 drops a transition 2 to 1, turns 0 to 2 into 0 to 1, and
// turns -1 to 2 into -1 to 1.
void AnimatorGraphDraft::removeState(size_t row)
{
    if (row >= states.size())
        return;
    states.erase(states.begin() + std::ptrdiff_t(row));
    const auto removed = int64_t(row);
    // A transition that started or ended at the removed state has nothing left to connect.
    std::erase_if(transitions,
        [&](const GraphTransition& t) { return t.fromState == removed || t.toState == removed; });
    // This must follow the erase. Lowered first, a reference to state 2 would read 1 and be erased
    // as if it had pointed at removed state 1. The -1 is below any row and is never touched.
    for (GraphTransition& t : transitions) {
        if (t.fromState > removed)
            --t.fromState;
        if (t.toState > removed)
            --t.toState;
    }
}

void AnimatorGraphDraft::addBlendTree()
{
    GraphBlendTree tree;
    tree.id = newId();
    blendTrees.push_back(std::move(tree));
}

void AnimatorGraphDraft::removeBlendTree(size_t row)
{
    if (row >= blendTrees.size())
        return;
    blendTrees.erase(blendTrees.begin() + std::ptrdiff_t(row));
    const auto removed = int64_t(row);
    // States are kept even when their tree goes. Removing tree 1 turns the references 0, 1, 2 into
    // 0, -1, 1.
    for (GraphState& state : states) {
        if (state.blendTreeIndex == removed)
            state.blendTreeIndex = -1;
        else if (state.blendTreeIndex > removed)
            --state.blendTreeIndex;
    }
}

void AnimatorGraphDraft::addMotion(size_t tree)
{
    if (tree < blendTrees.size())
        blendTrees[tree].motions.push_back({newId(), -1, 0.0f});
}

void AnimatorGraphDraft::removeMotion(size_t tree, size_t motion)
{
    if (tree < blendTrees.size() && motion < blendTrees[tree].motions.size())
        blendTrees[tree].motions.erase(blendTrees[tree].motions.begin() + std::ptrdiff_t(motion));
}

// The new transition starts from any state and leads to the first one.
void AnimatorGraphDraft::addTransition()
{
    GraphTransition transition;
    transition.id = newId();
    // toStateOptions() never returns an empty list, so front() is valid; without states it yields
    // -1.
    transition.toState = toStateOptions().front().index;
    transitions.push_back(std::move(transition));
}

void AnimatorGraphDraft::removeTransition(size_t row)
{
    if (row < transitions.size())
        transitions.erase(transitions.begin() + std::ptrdiff_t(row));
}

void AnimatorGraphDraft::addCondition(size_t transition)
{
    if (transition >= transitions.size())
        return;
    GraphCondition condition;
    condition.id = newId();
    // Starts on the first parameter, or on an empty name when there is none.
    condition.parameter = parameters.empty() ? std::string() : parameters.front().name;
    transitions[transition].conditions.push_back(std::move(condition));
}

void AnimatorGraphDraft::removeCondition(size_t transition, size_t condition)
{
    if (transition < transitions.size() && condition < transitions[transition].conditions.size())
        transitions[transition].conditions.erase(
            transitions[transition].conditions.begin() + std::ptrdiff_t(condition));
}

// Looking up by id keeps working after rows above have been added or removed. The callback gets a
// reference into the vector, so it must not add or remove conditions or transitions, which could
// leave that reference dangling.
bool AnimatorGraphDraft::updateCondition(GraphRecordId id, const std::function<void(GraphCondition&)>& update)
{
    for (GraphTransition& transition : transitions)
        for (GraphCondition& condition : transition.conditions)
            if (condition.id == id) {
                update(condition);
                return true;
            }
    return false;
}

std::string AnimatorGraphDraft::parameterType(const std::string& name) const
{
    for (const GraphParameter& parameter : parameters)
        if (parameter.name == name)
            return parameter.type;
    return "Float";
}

// The option index is the position in clipNames, the number a state or motion keeps as clipIndex;
// -1 is their default.
std::vector<GraphOption> AnimatorGraphDraft::clipOptions(const std::vector<std::string>& clipNames)
{
    std::vector<GraphOption> options {{-1, "None"}};
    for (size_t i = 0; i < clipNames.size(); ++i)
        options.push_back({int64_t(i), clipNames[i]});
    return options;
}

std::vector<GraphOption> AnimatorGraphDraft::blendTreeOptions() const
{
    std::vector<GraphOption> options {{-1, "None"}};
    for (size_t i = 0; i < blendTrees.size(); ++i)
        options.push_back(
            {int64_t(i), blendTrees[i].name.empty() ? "BlendTree " + std::to_string(i) : blendTrees[i].name});
    return options;
}

std::vector<GraphOption> AnimatorGraphDraft::fromStateOptions() const
{
    std::vector<GraphOption> options {{-1, "Any"}};
    for (size_t i = 0; i < states.size(); ++i)
        options.push_back({int64_t(i), agdStateLabel(states[i], i)});
    return options;
}

std::vector<GraphOption> AnimatorGraphDraft::toStateOptions() const
{
    if (states.empty())
        return {{-1, "None"}};
    std::vector<GraphOption> options;
    for (size_t i = 0; i < states.size(); ++i)
        options.push_back({int64_t(i), agdStateLabel(states[i], i)});
    return options;
}

// Cells are filled row by row in list order. At width 700 there are 3 columns, so state 4 lands in
// column 1, row 1: x = 340, y = 210. At height 400 the cap is 320, so row 2, at 330, and the rows
// after it all sit at 320.
GraphPoint AnimatorGraphDraft::defaultPosition(GraphRecordId state, double width, double height) const
{
    const auto it = std::find_if(states.begin(), states.end(), [&](const GraphState& s) { return s.id == state; });
    if (it == states.end())
        return {120.0, 100.0};
    const auto index = int64_t(it - states.begin());
    // At least one column, since the count is a divisor below: a width of 200 would give zero. A
    // zero, negative or non-finite width is caught before the cast.
    const auto columns = std::max<int64_t>(1, std::isfinite(width) && width > 0 ? int64_t(width / 220.0) : 1);
    const double x = double(index % columns) * 220.0 + 120.0;
    const double y = std::min(double(index / columns) * 120.0 + 90.0, height - 80.0);
    return {x, y};
}

std::optional<GraphPoint> AnimatorGraphDraft::nodePoint(int64_t index, double width, double height) const
{
    if (index < 0 || size_t(index) >= states.size())
        return std::nullopt;
    const GraphRecordId id = states[size_t(index)].id;
    if (const auto stored = nodePositions.find(id); stored != nodePositions.end())
        return stored->second;
    return defaultPosition(id, width, height);
}

// Storing the cells pins the boxes: from then on, resizing the canvas or removing an earlier state
// no longer moves them.
void AnimatorGraphDraft::initializePositionsIfNeeded(double width, double height)
{
    // An empty draft leaves the flag unset, so the first call that finds states still does the
    // work.
    if (didInitPositions || states.empty())
        return;
    for (const GraphState& state : states)
        if (!nodePositions.contains(state.id))
            nodePositions[state.id] = defaultPosition(state.id, width, height);
    didInitPositions = true;
}

std::vector<GraphCurve> AnimatorGraphDraft::curves(double width, double height) const
{
    std::vector<GraphCurve> drawn;
    for (const GraphTransition& transition : transitions) {
        const auto to = nodePoint(transition.toState, width, height);
        if (!to)
            continue;
        // A start of -1 has no box, so a stub is drawn from x = 24 at the height of the target.
        // Any other start outside the list draws nothing.
        if (const auto from = nodePoint(transition.fromState, width, height))
            drawn.push_back({*from, *to, false});
        else if (transition.fromState == -1)
            drawn.push_back({{24.0, to->y}, *to, true});
    }
    return drawn;
}

} // namespace Solvarin
