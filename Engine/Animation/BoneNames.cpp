/*
 * Finds bones from loosely written names by lower-casing both sides and, outside the token search,
 * dropping separators too. The scans walk the bones in index order and return the first match, so
 * list order settles ties. The forgiving search tries the skeleton's exact name index first and
 * widens only when that fails.
 */
#include "Animation/BoneNames.h"

#include "Animation/Skeleton.h"

#include <cctype>

namespace Solvarin {

namespace {

char lowerAscii(char c)
{
    return char(std::tolower(static_cast<unsigned char>(c)));
}

} // namespace

std::string NormalizeBoneName(const std::string& text)
{
    std::string key;
    key.reserve(text.size());
    for (const char c : text)
        if (std::isalnum(static_cast<unsigned char>(c)))
            key.push_back(lowerAscii(c));
    return key;
}

// The query "LeftLeg" becomes "leftleg" and matches "mixamorig:LeftLeg", but not "LeftUpLeg",
// whose key ends in "upleg".
int32_t FindBoneBySuffix(const std::vector<Bone>& bones, const std::string& name)
{
    const std::string query = NormalizeBoneName(name);
    if (query.empty())
        return -1;
    for (size_t i = 0; i < bones.size(); ++i) {
        const std::string key = NormalizeBoneName(bones[i].name);
        if (key.size() >= query.size() && key.compare(key.size() - query.size(), query.size(), query) == 0)
            return int32_t(i);
    }
    return -1;
}

int32_t FindBoneByTokens(
    const std::vector<Bone>& bones, const std::vector<std::string>& tokens, int32_t parentIndex)
{
    for (size_t i = 0; i < bones.size(); ++i) {
        if (parentIndex >= 0 && bones[i].parentIndex != parentIndex)
            continue;
        std::string lower = bones[i].name;
        for (char& c : lower)
            c = lowerAscii(c);
        // Only the bone name was lower-cased, so tokens must arrive in lower case. Bone order
        // outranks token order.
        for (const std::string& token : tokens)
            if (!token.empty() && lower.find(token) != std::string::npos)
                return int32_t(i);
    }
    return -1;
}

std::string NormalizeBoneNameAscii(const std::string& text)
{
    std::string key;
    key.reserve(text.size());
    for (const char raw : text) {
        const char c = (raw >= 'A' && raw <= 'Z') ? char(raw - 'A' + 'a') : raw;
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
            key.push_back(c);
    }
    return key;
}

int32_t FindBoneForgiving(const Skeleton& skeleton, const std::string& name)
{
    const int32_t exact = skeleton.getBoneIndex(name);
    if (exact >= 0)
        return exact;
    std::string lower = name;
    for (char& c : lower)
        c = lowerAscii(c);
    const std::string key = NormalizeBoneNameAscii(name);
    for (size_t i = 0; i < skeleton.bones.size(); ++i) {
        std::string boneLower = skeleton.bones[i].name;
        for (char& c : boneLower)
            c = lowerAscii(c);
        // Without the empty-key test, a name made only of punctuation would match the first bone
        // whose own key is empty.
        if (boneLower == lower || (!key.empty() && NormalizeBoneNameAscii(skeleton.bones[i].name) == key))
            return int32_t(i);
    }
    // "Left Hand" gives "lefthand", which is found inside "mixamoriglefthand". Other names get no
    // substring search, as a short one could hit an unrelated bone.
    if (key == "lefthand" || key == "righthand")
        for (size_t i = 0; i < skeleton.bones.size(); ++i)
            if (NormalizeBoneNameAscii(skeleton.bones[i].name).find(key) != std::string::npos)
                return int32_t(i);
    return -1;
}

} // namespace Solvarin
