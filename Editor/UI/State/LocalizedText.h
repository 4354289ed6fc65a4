#pragma once

#include "Core/Utf8.h"

#include <langinfo.h>
#include <locale.h>
#include <wctype.h>

#include <cstring>
#include <locale>
#include <stdexcept>
#include <string>
#include <string_view>

namespace Solvarin {

/// Appends `cp` (a scalar value) to `out` as UTF-8.
inline void appendUtf8(char32_t cp, std::string& out)
{
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

/// The character rules of the user's locale (its LC_CTYPE), or C.UTF-8 when that locale is not UTF-8; null
/// when neither exists, and then only ASCII letters have a case. Made once, kept for the process, any thread.
inline locale_t localizedCharacterRules()
{
    static const locale_t rules = [] {
        if (locale_t user = newlocale(LC_CTYPE_MASK, "", locale_t(nullptr))) {
            if (std::strcmp(nl_langinfo_l(CODESET, user), "UTF-8") == 0)
                return user;
            freelocale(user);
        }
        return newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(nullptr));
    }();
    return rules;
}

/// The number rules (decimal and grouping separators) of the user's locale; the classic ones when the
/// environment names a locale that is not installed.
inline const std::locale& localizedNumberRules()
{
    static const std::locale rules = [] {
        try {
            return std::locale(std::locale::classic(), std::locale(""), std::locale::numeric);
        } catch (const std::runtime_error&) {
            return std::locale::classic();
        }
    }();
    return rules;
}

/// `text` with letter case folded under the user's locale, code point by code point, so two texts that differ
/// only in case fold alike ("Éclairage" and "éCLAIRAGE"; "ß" and "SS" both fold to "ss"). Bytes that are not
/// well-formed UTF-8 are kept as they are.
inline std::string localizedCaseFolded(std::string_view text)
{
    const locale_t rules = localizedCharacterRules();
    std::string out;
    out.reserve(text.size());
    for (size_t pos = 0; pos < text.size();) {
        const size_t start = pos;
        char32_t cp = decodeUtf8(text, pos);
        if (cp == U'\uFFFD') {
            out.append(text.substr(start, pos - start));
            continue;
        }
        if (rules) {
            // Upper then lower: also joins the forms that lower alone leaves apart (final sigma, long s).
            cp = char32_t(towlower_l(towupper_l(wint_t(cp), rules), rules));
        } else if (cp < 0x80) {
            cp = (cp >= 'A' && cp <= 'Z') ? cp + 32 : cp;
        }
        if (cp == U'\u00DF' || cp == U'\u1E9E') {
            out += "ss";
            continue;
        }
        appendUtf8(cp, out);
    }
    return out;
}

/// Whether `text` holds `query` when letter case is ignored under the user's locale; an empty query is in
/// every text.
inline bool localizedCaseInsensitiveContains(std::string_view text, std::string_view query)
{
    return localizedCaseFolded(text).find(localizedCaseFolded(query)) != std::string::npos;
}

/// `text` with each word (separated by white space) upper-case at its first letter and lower-case after it,
/// under the user's locale.
inline std::string localizedCapitalized(std::string_view text)
{
    const locale_t rules = localizedCharacterRules();
    std::string out;
    out.reserve(text.size());
    bool start = true;
    for (size_t pos = 0; pos < text.size();) {
        const size_t begin = pos;
        char32_t cp = decodeUtf8(text, pos);
        if (cp == U'\uFFFD') {
            out.append(text.substr(begin, pos - begin));
            start = false;
            continue;
        }
        const bool space = rules ? iswspace_l(wint_t(cp), rules) != 0 : (cp == ' ' || (cp >= '\t' && cp <= '\r'));
        if (!space) {
            if (rules)
                cp = char32_t(start ? towupper_l(wint_t(cp), rules) : towlower_l(wint_t(cp), rules));
            else if (cp >= 'a' && cp <= 'z' && start)
                cp -= 32;
            else if (cp >= 'A' && cp <= 'Z' && !start)
                cp += 32;
        }
        start = space;
        appendUtf8(cp, out);
    }
    return out;
}

} // namespace Solvarin
