// Without a usable terminal the viewer says so in one line on standard
// error and ends with status 1 at once, writing no escape sequences.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/e2e/terminal_harness.h"
#include "tests/e2e/viewer_screen.h"

namespace {

// One non-empty line, plain text.
void ExpectOneLineMessage(const std::string &text)
{
    EXPECT_FALSE(text.empty());
    // The first newline must also be the last character: "no\n" has it at 2 with size 3. A missing
    // newline gives npos and fails, but for empty text size() - 1 wraps round to npos and passes,
    // so the emptiness check above is needed.
    EXPECT_EQ(text.find('\n'), text.size() - 1) << "not one line: " << text;
    EXPECT_EQ(text.find('\x1b'), std::string::npos) << text;
}

struct TermCase {
    // Ends up in the test's name, so it must be unique in the table and made of letters, digits or
    // underscores.
    const char *name;
    // No value is a different case from an empty string; the table has both.
    std::optional<std::string> term;
};

const TermCase TERM_CASES[] = {
    {"Dumb", std::string("dumb")},
    {"Unset", std::nullopt},
    {"Unknown", std::string("unknown-xyz")},
    {"Empty", std::string("")},
};

class UnusableTerm : public testing::TestWithParam<TermCase> {};

TEST_P(UnusableTerm, OneLineOnStandardErrorAndStatusOne)
{
    RunOptions options = ViewerOptions();
    options.environment = {{"TERM", GetParam().term}};
    options.captureStandardError = true;
    TerminalRunHandle run = StartInTerminal(options);
    // Nothing is typed before this wait, so a viewer that paused for a key would fail here.
    ASSERT_TRUE(WaitForEnd(*run)) << "no end without a key: " << DescribeScreen(*run);
    EXPECT_TRUE(ExitedWith(run->waitStatus, 1)) << DescribeStatus(run->waitStatus);
    ExpectOneLineMessage(run->standardError);
    EXPECT_EQ(run->received.find('\x1b'), std::string::npos) << "escape sequences sent to the terminal";
    EXPECT_FALSE(run->everAltScreen);
    EXPECT_EQ(TerminalLeftovers(*run), "");
}

INSTANTIATE_TEST_SUITE_P(NoTerminal, UnusableTerm, testing::ValuesIn(TERM_CASES),
                         [](const testing::TestParamInfo<TermCase> &row) { return row.param.name; });

TEST(NoTerminal, NoControllingTerminal)
{
    DetachedResult result = RunWithoutTerminal(ViewerOptions());
    // Stops here on a timeout, since the status below means something only after an end.
    ASSERT_TRUE(result.ended) << "still running at the deadline";
    EXPECT_TRUE(ExitedWith(result.waitStatus, 1)) << DescribeStatus(result.waitStatus);
    ExpectOneLineMessage(result.standardError);
    EXPECT_EQ(result.standardOutput.find('\x1b'), std::string::npos) << result.standardOutput;
}

} // namespace
