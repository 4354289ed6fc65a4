/*
 * Turns the JSON list of a skeleton's bones into flat, indented rows for a list view and filters
 * those rows by text. skeletonBonesFromInfo parses the list through BoneInfo::fromDict,
 * flattenBones orders the result as a tree, and filterBones works on the finished rows. Nothing is
 * kept between calls. Malformed JSON leads to none or to defaults, since each value's kind is
 * checked before it is read.
 */
#include "UI/Animation/SkeletonBones.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace Solvarin {

namespace {

// Reads a number leniently: true counts as 1, 3.9 as 3 and -2.7 as -2. A missing key or a value
// such as text or null gives none, so the caller chooses the fallback.
std::optional<int64_t> skbInteger(const nlohmann::json& dict, const char* key)
{
    const auto it = dict.find(key);
    if (it == dict.end())
        return std::nullopt;
    if (it->is_boolean())
        return it->get<bool>() ? 1 : 0;
    // The unsigned test must come before the integer one, because nlohmann's is_number_integer is
    // true for unsigned values too. Values above INT64_MAX are capped instead of wrapping to a
    // negative index.
    if (it->is_number_unsigned())
        return int64_t(std::min<uint64_t>(it->get<uint64_t>(), uint64_t(INT64_MAX)));
    if (it->is_number_integer())
        return it->get<int64_t>();
    if (it->is_number_float()) {
        const double v = it->get<double>();
        if (std::isnan(v))
            return 0;
        // Both bounds fit in int64_t, so the cast is defined even for infinity or 1e30. NaN passes
        // through clamp unchanged and is therefore handled earlier.
        return int64_t(std::clamp(std::trunc(v), -9.2e18, 9.2e18));
    }
    return std::nullopt;
}

// Lowers ASCII letters only. Bytes from 0x80 up are copied, so UTF-8 sequences in bone names stay
// whole.
std::string skbLower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
        [](unsigned char c) { return char(c < 0x80 ? std::tolower(c) : c); });
    return text;
}

} // namespace

std::optional<BoneInfo> BoneInfo::fromDict(const nlohmann::json& dict)
{
    if (!dict.is_object())
        return std::nullopt;
    const std::optional<int64_t> index = skbInteger(dict, "index");
    if (!index)
        return std::nullopt;
    BoneInfo bone;
    bone.index = *index;
    const auto name = dict.find("name");
    bone.name = name != dict.end() && name->is_string() ? name->get<std::string>() : "Bone";
    bone.parent = skbInteger(dict, "parent").value_or(-1);
    return bone;
}

namespace {

// The walk over any index store: `children(index)` gives the group of a parent (or null) and
// `visit(index)` is true the first time an index is met.
template<typename Children, typename Visit>
std::vector<BoneEntry> skbWalk(const std::vector<BoneInfo>& bones, Children children, Visit visit)
{
    std::vector<BoneEntry> rows;
    rows.reserve(bones.size());
    // An explicit stack: a long chain must not exhaust the thread's stack.
    std::vector<std::pair<size_t, int64_t>> stack;
    // Only bones with a negative parent start a walk. The stack is empty again before the next
    // root, so the rows of two trees never mix.
    for (size_t r = 0; r < bones.size(); ++r) {
        if (bones[r].parent >= 0)
            continue;
        stack.emplace_back(r, 0);
        while (!stack.empty()) {
            // Copied, not referenced, because pop_back destroys the element.
            const auto [i, depth] = stack.back();
            stack.pop_back();
            if (!visit(bones[i].index))
                continue;
            // Children are pushed last to first, so the first sibling is popped next. With root 0
            // and children 1 and 2, the stack gets 2 then 1, and the rows come out as 0, 1, 2 with
            // depths 0, 1, 1.
            rows.push_back({bones[i].index, bones[i].name, depth});
            if (const std::vector<size_t>* group = children(bones[i].index))
                for (auto it = group->rbegin(); it != group->rend(); ++it)
                    stack.emplace_back(*it, depth + 1);
        }
    }
    return rows;
}

} // namespace

std::vector<BoneEntry> flattenBones(const std::vector<BoneInfo>& bones)
{
    // Engine skeletons number their bones 0 … n−1: plain arrays then; anything else goes through hashing.
    const int64_t limit = int64_t(bones.size()) * 2 + 16;
    bool dense = true;
    for (const BoneInfo& bone : bones)
        dense = dense && bone.index >= 0 && bone.index < limit;
    // For 3 bones the limit is 22, so indices 0 to 21 use the arrays. One index outside that range
    // sends the whole list to the hash version.
    if (dense) {
        // A parent at or beyond the limit can be dropped here: every bone's index is below it, so
        // no bone could be that parent.
        std::vector<std::vector<size_t>> children(static_cast<size_t>(limit));
        for (size_t i = 0; i < bones.size(); ++i)
            if (bones[i].parent >= 0 && bones[i].parent < limit)
                children[size_t(bones[i].parent)].push_back(i);
        std::vector<char> visited(static_cast<size_t>(limit), 0);
        return skbWalk(
            bones, [&](int64_t index) { return children[size_t(index)].empty() ? nullptr : &children[size_t(index)]; },
            [&](int64_t index) { return !std::exchange(visited[size_t(index)], char(1)); });
    }
    std::unordered_map<int64_t, std::vector<size_t>> children;
    children.reserve(bones.size());
    for (size_t i = 0; i < bones.size(); ++i)
        if (bones[i].parent >= 0)
            children[bones[i].parent].push_back(i);
    std::unordered_set<int64_t> visited;
    visited.reserve(bones.size());
    return skbWalk(
        bones,
        [&](int64_t index) -> const std::vector<size_t>* {
            const auto it = children.find(index);
            return it == children.end() ? nullptr : &it->second;
        },
        [&](int64_t index) { return visited.insert(index).second; });
}

std::optional<std::vector<BoneInfo>> skeletonBonesFromInfo(const nlohmann::json& info)
{
    if (!info.is_object() || info.empty())
        return std::nullopt;
    const auto list = info.find("bones");
    if (list == info.end() || !list->is_array())
        return std::nullopt;
    // One element that is not an object rejects the whole list, while an object without a usable
    // index is merely skipped below. An empty array gives an empty list, not none.
    for (const nlohmann::json& element : *list)
        if (!element.is_object())
            return std::nullopt;
    std::vector<BoneInfo> bones;
    bones.reserve(list->size());
    for (const nlohmann::json& element : *list)
        if (std::optional<BoneInfo> bone = BoneInfo::fromDict(element))
            bones.push_back(std::move(*bone));
    return bones;
}

std::vector<BoneEntry> filterBones(const std::vector<BoneEntry>& bones, const std::string& searchText)
{
    // Space and the control characters from tab to carriage return are trimmed, so " Arm "
    // searches for "arm" and a query of blanks returns all rows.
    const auto space = [](unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    size_t begin = 0;
    size_t end = searchText.size();
    while (begin < end && space(searchText[begin]))
        ++begin;
    while (end > begin && space(searchText[end - 1]))
        --end;
    if (begin == end)
        return bones;
    const std::string query = skbLower(searchText.substr(begin, end - begin));
    std::vector<BoneEntry> rows;
    for (const BoneEntry& bone : bones)
        if (skbLower(bone.name).find(query) != std::string::npos)
            rows.push_back(bone);
    return rows;
}

} // namespace Solvarin
