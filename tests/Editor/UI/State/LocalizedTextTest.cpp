/*
 * Checks caseless substring search and word capitalisation on text beyond ASCII, with a table of
 * inputs and expected results for each.
 */
#include "UI/State/LocalizedText.h"

#include <gtest/gtest.h>

using namespace Solvarin;

TEST(LocalizedText, SearchesIgnoreLetterCaseBeyondASCIIButNotAccents)
{
    struct Case {
        const char* text;
        const char* query;
        bool found;
    };
    const Case cases[] = {
        {"Éclairage Bureau", "éclairage", true},
        {"Caisse Étroite", "étroite", true},
        {"caisse étroite", "ÉTROITE", true},
        {"Caisse Étroite", "etroite", false}, // an accent is not a case
        {"ПРОЖЕКТОР", "прожектор", true},
        {"ΦΩΣ ΣΚΗΝΗΣ", "σκηνη\u03C2", true}, // a final sigma folds with the capital
        {"Straße", "STRASSE", true},
        {"Desk LAMP", "lamp", true},
        {"Crate", "", true},
        {"a\xFF" "b", "\xFF", true}, // broken bytes are kept and still match themselves
        {"Crate", "crates", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + c.query);
        // Folding can change the length: ß counts as ss, so "STRASSE" is found in "Straße". An
        // empty query is found too.
        EXPECT_EQ(localizedCaseInsensitiveContains(c.text, c.query), c.found);
    }
}

TEST(LocalizedText, CapitalizedRaisesTheFirstLetterOfEachWordAndLowersTheRest)
{
    // Capitals after the first letter are lowered, accented ones included, so "ÉTÉ" gives "Été".
    // Empty text stays empty.
    const std::pair<const char*, const char*> cases[] = {
        {"depth", "Depth"}, {"NORMAL map", "Normal Map"}, {"élan vital", "Élan Vital"}, {"ÉTÉ", "Été"}, {"", ""}};
    for (const auto& [text, shown] : cases)
        EXPECT_EQ(localizedCapitalized(text), shown) << text;
}
