/*
 * Reads and writes the record of a root, mid and end bone with its target, and guesses those three
 * bones from their names. IKInfo::fromInfo turns JSON into fields, and record turns the fields
 * back into JSON around the names it is given. Detection runs from detectIKChain through
 * findBoneName to findMatch, with pattern and marker lists picked by chain and side. It yields
 * names only; the caller passes them to record.
 */
#include "UI/Animation/TwoBoneIK.h"

#include "UI/Animation/SequenceEvent.h"

#include <algorithm>

namespace Solvarin {

namespace {

std::string tbiLower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
        [](unsigned char c) { return char(c < 0x80 ? std::tolower(c) : c); });
    return text;
}

// Plain substring test. The text is expected in lower case already and the patterns must be lower
// case too, since neither is converted here.
bool tbiHoldsAny(const std::string& lower, const std::vector<std::string>& patterns)
{
    for (const std::string& p : patterns)
        if (lower.find(p) != std::string::npos)
            return true;
    return false;
}

// Reads three numbers, with booleans as 1 or 0: [1, true, 2.5] gives 1, 1, 2.5. The result is all
// or nothing, so a short array or one wrong element gives zeros instead of a half-filled vector.
std::array<float, 3> tbiVector(const nlohmann::json& info, const char* key)
{
    const auto it = info.find(key);
    if (it == info.end() || !it->is_array() || it->size() < 3)
        return {0.0f, 0.0f, 0.0f};
    // Checks the elements past the third as well: [1, 2, 3, "x"] gives zeros, whereas [1, 2, 3, 4]
    // gives 1, 2, 3.
    for (const nlohmann::json& v : *it)
        if (!v.is_number() && !v.is_boolean())
            return {0.0f, 0.0f, 0.0f};
    std::array<float, 3> out {};
    for (size_t i = 0; i < 3; ++i) {
        const nlohmann::json& v = (*it)[i];
        out[i] = v.is_boolean() ? (v.get<bool>() ? 1.0f : 0.0f) : float(v.get<double>());
    }
    return out;
}

// The comparison is exact, including case. When names repeat, the first row wins; -1 means that no
// row has the name.
int64_t tbiIndexOf(const std::vector<BoneEntry>& bones, const std::string& name)
{
    for (const BoneEntry& bone : bones)
        if (bone.name == name)
            return bone.index;
    return -1;
}

nlohmann::json tbiArray(const std::array<float, 3>& v)
{
    return nlohmann::json::array({sequenceEventNumber(v[0]), sequenceEventNumber(v[1]), sequenceEventNumber(v[2])});
}

} // namespace

IKInfo IKInfo::fromInfo(const nlohmann::json& info, const std::vector<BoneEntry>& bones)
{
    IKInfo ik;
    if (!info.is_object())
        return ik;
    // Writes the field only when the key holds text, which is how the defaults of a fresh IKInfo
    // survive incomplete input.
    const auto text = [&](const char* key, std::string& field) {
        const auto it = info.find(key);
        if (it != info.end() && it->is_string())
            field = it->get<std::string>();
    };
    text("root", ik.rootName);
    text("mid", ik.midName);
    text("end", ik.endName);
    text("targetEntityUUID", ik.targetEntityUUID);
    // The indices are derived from the names just read, so this must follow the text calls.
    ik.rootIndex = tbiIndexOf(bones, ik.rootName);
    ik.midIndex = tbiIndexOf(bones, ik.midName);
    ik.endIndex = tbiIndexOf(bones, ik.endName);
    ik.target = tbiVector(info, "target");
    ik.targetOffset = tbiVector(info, "targetOffset");
    // Accepts a number as a flag: 0 is false and any other value true.
    if (const auto it = info.find("world"); it != info.end() && (it->is_boolean() || it->is_number()))
        ik.targetInWorld = it->is_boolean() ? it->get<bool>() : it->get<double>() != 0.0;
    if (const auto it = info.find("weight"); it != info.end() && (it->is_boolean() || it->is_number()))
        ik.weight = it->is_boolean() ? (it->get<bool>() ? 1.0f : 0.0f) : float(it->get<double>());
    return ik;
}

nlohmann::json IKInfo::record(const std::string& root, const std::string& mid, const std::string& end) const
{
    // nlohmann turns this nested list into an object because each element is a pair that starts
    // with a string. An element of another shape would make the whole value an array.
    return {{"root", root}, {"mid", mid}, {"end", end}, {"target", tbiArray(target)},
        {"targetEntityUUID", targetEntityUUID}, {"targetOffset", tbiArray(targetOffset)}, {"world", targetInWorld},
        {"weight", sequenceEventNumber(weight)}};
}

nlohmann::json IKInfo::recordWithBone(IKRole role, const std::string& bone) const
{
    // Exactly one of the three names is replaced; the other two go out as last read.
    return record(role == IKRole::Root ? bone : rootName, role == IKRole::Mid ? bone : midName,
        role == IKRole::End ? bone : endName);
}

std::string IKInfo::badge(int64_t index) const
{
    // The order of the tests matters when one bone fills two roles: if rootIndex and midIndex are
    // both 4, row 4 shows "Root".
    if (index == rootIndex)
        return "Root";
    if (index == midIndex)
        return "Mid";
    if (index == endIndex)
        return "End";
    return "";
}

const std::vector<std::string>& ikRootPatterns(IKChain chain)
{
    // "arm" also occurs in "forearm" and "lowerarm", as "leg" does in "lowerleg". The root search
    // therefore depends on bones being listed parent first, so that the upper bone is met before
    // the lower one. The lists are static, which keeps the returned references valid.
    static const std::vector<std::string> arm {"upperarm", "arm", "shoulder"};
    static const std::vector<std::string> leg {"thigh", "upleg", "leg"};
    return chain == IKChain::Arm ? arm : leg;
}

const std::vector<std::string>& ikMidPatterns(IKChain chain)
{
    static const std::vector<std::string> arm {"lowerarm", "forearm", "elbow"};
    static const std::vector<std::string> leg {"calf", "lowerleg", "knee"};
    return chain == IKChain::Arm ? arm : leg;
}

const std::vector<std::string>& ikEndPatterns(IKChain chain)
{
    static const std::vector<std::string> arm {"hand", "wrist"};
    static const std::vector<std::string> leg {"foot", "ankle"};
    return chain == IKChain::Arm ? arm : leg;
}

const std::vector<std::string>& ikSideMarkers(IKSide side)
{
    // The markers cover several naming styles once the name is lowered: "_l" fits "hand_l", "l_"
    // fits "l_hand", and " l" fits "bip01 l hand".
    static const std::vector<std::string> left {"left", "_l", ".l", "l_", " l"};
    static const std::vector<std::string> right {"right", "_r", ".r", "r_", " r"};
    return side == IKSide::Left ? left : right;
}

std::optional<std::string> findMatch(const std::vector<std::string>& names, const std::vector<std::string>& patterns)
{
    // The names form the outer loop, so the earliest bone that holds any of the patterns wins, not
    // the earliest pattern.
    for (const std::string& name : names)
        if (tbiHoldsAny(tbiLower(name), patterns))
            return name;
    return std::nullopt;
}

std::optional<std::string> findBoneName(
    const std::vector<std::string>& names, IKSide side, const std::vector<std::string>& patterns)
{
    std::vector<std::string> candidates;
    for (const std::string& name : names)
        if (tbiHoldsAny(tbiLower(name), ikSideMarkers(side)))
            candidates.push_back(name);
    if (std::optional<std::string> found = findMatch(candidates, patterns))
        return found;
    // Lets skeletons without side markers still resolve: for a left leg in "Hip", "Thigh" there
    // are no candidates, and this second search returns "Thigh".
    return findMatch(names, patterns);
}

std::optional<std::array<std::string, 3>> detectIKChain(const std::vector<BoneEntry>& bones, IKSide side, IKChain chain)
{
    if (bones.empty())
        return std::nullopt;
    std::vector<std::string> names;
    names.reserve(bones.size());
    for (const BoneEntry& bone : bones)
        names.push_back(bone.name);
    // Each role is searched on its own, by name and list order; parent links play no part. With
    // pelvis, thigh_l, calf_l, foot_l, thigh_r, calf_r, foot_r, the right leg gives thigh_r,
    // calf_r, foot_r.
    std::optional<std::string> root = findBoneName(names, side, ikRootPatterns(chain));
    std::optional<std::string> mid = findBoneName(names, side, ikMidPatterns(chain));
    std::optional<std::string> end = findBoneName(names, side, ikEndPatterns(chain));
    if (!root || !mid || !end)
        return std::nullopt;
    return std::array<std::string, 3> {*root, *mid, *end};
}

} // namespace Solvarin
