/*
 * Checks switches held as one process-wide value, apart from the environment variables they can be
 * read from. The tests change that shared value through static calls, so the fixture copies it
 * before each body, along with the one variable that a test rewrites, and puts both back
 * afterwards. Without that, the outcome of one test could depend on which ran before it.
 */
#include "Core/EnvironmentSwitches.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

using Solvarin::EnvironmentSwitches;

namespace {

// Restores the switches in force and the variable the test touches.
class EnvironmentSwitchesTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_saved = EnvironmentSwitches::current();
        // The text is copied into a string because a later setenv may invalidate the pointer that
        // getenv returned.
        if (const char* value = std::getenv("SOLVARIN_TEX_MEM_DEBUG"))
            m_variable = value;
    }
    void TearDown() override
    {
        EnvironmentSwitches::set(m_saved);
        // An unset variable is unset again, not given an empty text, which would leave it defined.
        if (m_variable)
            ::setenv("SOLVARIN_TEX_MEM_DEBUG", m_variable->c_str(), 1);
        else
            ::unsetenv("SOLVARIN_TEX_MEM_DEBUG");
    }

private:
    EnvironmentSwitches m_saved;
    std::optional<std::string> m_variable;
};

TEST_F(EnvironmentSwitchesTest, ReadFromTheEnvironmentOnlyWhenAsked)
{
    ::setenv("SOLVARIN_TEX_MEM_DEBUG", "1", 1);
    EXPECT_EQ(EnvironmentSwitches::fromEnvironment().texMemDebug, "1");
    // The switches in force were read once; a later change of the variable
    // does not reach them.
    EnvironmentSwitches::setValue("SOLVARIN_TEX_MEM_DEBUG", std::nullopt);
    ::setenv("SOLVARIN_TEX_MEM_DEBUG", "2", 1);
    EXPECT_FALSE(EnvironmentSwitches::current().texMemDebug);
    // fromEnvironment only returns a value; the "2" comes into force through set.
    EnvironmentSwitches::set(EnvironmentSwitches::fromEnvironment());
    EXPECT_EQ(EnvironmentSwitches::current().texMemDebug, "2");
}

TEST_F(EnvironmentSwitchesTest, NamedValuesMapToTheirFields)
{
    EXPECT_TRUE(EnvironmentSwitches::setValue("SOLVARIN_KTX2_DEBUG", "yes"));
    EXPECT_TRUE(EnvironmentSwitches::setValue("SOLVARIN_SAVE_DIRECTORY", "/saves"));
    // An empty text still counts as given: the field then holds "", which differs from nullopt.
    EXPECT_TRUE(EnvironmentSwitches::setValue("SOLVARIN_DIRECT_RUNTIME_PLAY", ""));
    EXPECT_FALSE(EnvironmentSwitches::setValue("SOLVARIN_NOT_A_SWITCH", "1"));
    const EnvironmentSwitches now = EnvironmentSwitches::current();
    EXPECT_EQ(now.ktx2Debug, "yes");
    EXPECT_EQ(now.saveDirectory, "/saves");
    EXPECT_EQ(now.directRuntimePlay, "");
    EXPECT_EQ(EnvironmentSwitches::valueOf("SOLVARIN_SAVE_DIRECTORY"), "/saves");
    EXPECT_EQ(EnvironmentSwitches::get(&EnvironmentSwitches::saveDirectory), "/saves");
    EXPECT_FALSE(EnvironmentSwitches::valueOf("SOLVARIN_NOT_A_SWITCH"));
}

TEST_F(EnvironmentSwitchesTest, Readings)
{
    struct Case {
        std::optional<std::string> value;
        bool set, on;
    };
    // Any text, even an empty one, counts as set. To be on, it must also be neither empty nor
    // exactly "0". So "00" is on: the text is compared, not read as a number.
    const Case cases[] = {{std::nullopt, false, false}, {"", true, false}, {"0", true, false},
        {"1", true, true}, {"00", true, true}, {"yes", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.value_or("(unset)"));
        EXPECT_EQ(EnvironmentSwitches::isSet(c.value), c.set);
        EXPECT_EQ(EnvironmentSwitches::isOn(c.value), c.on);
    }
}

} // namespace
