// Terminal citizenship: every way out leaves the terminal as the viewer
// found it (tty modes, main screen, visible cursor, normal cursor keys,
// default colours), with the status each way gives; Ctrl-Z suspends with
// the terminal restored and continuing repaints the whole picture; a job
// in the background leaves the terminal to the shell. (The confirmed quit
// and the start-up failures are checked the same way where they are
// tested, in quit_test.cpp and text_phases_test.cpp.)
#include <gtest/gtest.h>

#include <csignal>

#include "tests/e2e/terminal_harness.h"
#include "tests/e2e/viewer_screen.h"

namespace {

enum class Moment { Banner, Picture, QuitPrompt, FinalKeyWait };
enum class Action { TypeCtrlC, Signal };
enum class Expect { SignalEnd, DiedOfSignal };

struct ExitCase {
    const char *name;
    Moment moment;
    Action action;
    int signal; // sent, or expected for a typed key
    Expect expect;
};

// SignalEnd accepts either way of taking a signal, killed by it or exit
// status 128 + its number; a crash signal must kill the process itself
// once the terminal is restored.
const ExitCase EXIT_CASES[] = {
    {"CtrlCTypedWhileViewing", Moment::Picture, Action::TypeCtrlC, SIGINT, Expect::SignalEnd},
    {"CtrlCTypedAtTheQuitPrompt", Moment::QuitPrompt, Action::TypeCtrlC, SIGINT, Expect::SignalEnd},
    {"SigintWhileViewing", Moment::Picture, Action::Signal, SIGINT, Expect::SignalEnd},
    {"SigtermWhileViewing", Moment::Picture, Action::Signal, SIGTERM, Expect::SignalEnd},
    {"SighupWhileViewing", Moment::Picture, Action::Signal, SIGHUP, Expect::SignalEnd},
    {"CtrlCTypedAtTheBanner", Moment::Banner, Action::TypeCtrlC, SIGINT, Expect::SignalEnd},
    {"SigtermAtTheBannerKeyWait", Moment::Banner, Action::Signal, SIGTERM, Expect::SignalEnd},
    {"SigtermAtTheFinalKeyWait", Moment::FinalKeyWait, Action::Signal, SIGTERM, Expect::SignalEnd},
    {"SigsegvWhileViewing", Moment::Picture, Action::Signal, SIGSEGV, Expect::DiedOfSignal},
    {"SigabrtWhileViewing", Moment::Picture, Action::Signal, SIGABRT, Expect::DiedOfSignal},
    // The other signals whose default ends the process: restored, then
    // ended by the signal itself.
    {"Sigusr1WhileViewing", Moment::Picture, Action::Signal, SIGUSR1, Expect::DiedOfSignal},
    {"Sigusr2WhileViewing", Moment::Picture, Action::Signal, SIGUSR2, Expect::DiedOfSignal},
    {"SigalrmWhileViewing", Moment::Picture, Action::Signal, SIGALRM, Expect::DiedOfSignal},
    {"SigvtalrmWhileViewing", Moment::Picture, Action::Signal, SIGVTALRM, Expect::DiedOfSignal},
    {"SigprofWhileViewing", Moment::Picture, Action::Signal, SIGPROF, Expect::DiedOfSignal},
    {"SigxcpuWhileViewing", Moment::Picture, Action::Signal, SIGXCPU, Expect::DiedOfSignal},
    {"SigxfszWhileViewing", Moment::Picture, Action::Signal, SIGXFSZ, Expect::DiedOfSignal},
    {"SigsysWhileViewing", Moment::Picture, Action::Signal, SIGSYS, Expect::DiedOfSignal},
    {"Sigusr1AtTheBannerKeyWait", Moment::Banner, Action::Signal, SIGUSR1, Expect::DiedOfSignal},
    {"FirstRealTimeSignalWhileViewing", Moment::Picture, Action::Signal, SIGRTMIN, Expect::DiedOfSignal},
};

class WayOut : public testing::TestWithParam<ExitCase> {};

TEST_P(WayOut, RestoresTheTerminal)
{
    const ExitCase &c = GetParam();
    TerminalRunHandle run = StartInTerminal(ViewerOptions());
    if (c.moment == Moment::Banner) {
        ASSERT_TRUE(WaitUntil(*run, [&] { return ScreenContains(*run, KEY_PROMPT_LINE); })) << DescribeScreen(*run);
        ASSERT_TRUE(WaitForKeyModes(*run));
    } else {
        ASSERT_TRUE(PassBanner(*run)) << DescribeScreen(*run);
        ASSERT_TRUE(WaitUntil(*run, [&] { return PictureShown(*run); })) << DescribeScreen(*run);
    }
    if (c.moment == Moment::QuitPrompt || c.moment == Moment::FinalKeyWait) {
        TypeCharacter(*run, U'q');
        ASSERT_TRUE(WaitUntil(*run, [&] { return QuitPromptText(*run) == QUIT_PROMPT; })) << DescribeScreen(*run);
    }
    if (c.moment == Moment::FinalKeyWait) {
        TypeCharacter(*run, U'y');
        ASSERT_TRUE(WaitUntil(*run, [&] { return !run->altScreen && ScreenContains(*run, KEY_PROMPT_LINE); }))
            << DescribeScreen(*run);
        ASSERT_TRUE(WaitForKeyModes(*run));
    }
    if (c.action == Action::TypeCtrlC) {
        SendBytes(*run, "\x03");
    } else {
        SignalProgram(*run, c.signal);
    }
    // No key follows: the run must end by itself.
    ASSERT_TRUE(WaitForEnd(*run)) << DescribeScreen(*run);
    if (c.expect == Expect::SignalEnd) {
        EXPECT_TRUE(EndedBySignal(run->waitStatus, c.signal)) << DescribeStatus(run->waitStatus);
    } else {
        EXPECT_TRUE(WIFSIGNALED(run->waitStatus) && WTERMSIG(run->waitStatus) == c.signal)
            << DescribeStatus(run->waitStatus);
    }
    EXPECT_EQ(TerminalLeftovers(*run), "") << DescribeScreen(*run);
}

INSTANTIATE_TEST_SUITE_P(TerminalState, WayOut, testing::ValuesIn(EXIT_CASES),
                         [](const testing::TestParamInfo<ExitCase> &row) { return row.param.name; });

// The terminal's window closed: no terminal is left to restore, but the
// viewer must end rather than spin on a terminal that is gone.
TEST(TerminalState, HangUpEndsTheViewer)
{
    TerminalRunHandle run = StartViewerAtPicture();
    ASSERT_TRUE(PictureShown(*run)) << DescribeScreen(*run);
    HangUp(*run);
    ASSERT_TRUE(WaitUntil(*run, [&] { return run->ended; })) << "still running after the hang-up";
    EXPECT_TRUE(EndedBySignal(run->waitStatus, SIGHUP)) << DescribeStatus(run->waitStatus);
}

struct SuspendCase {
    const char *name;
    bool typed; // Ctrl-Z typed, else SIGTSTP sent
    bool atQuitPrompt;
};

const SuspendCase SUSPEND_CASES[] = {
    {"CtrlZTyped", true, false},
    {"SigtstpSent", false, false},
    {"CtrlZAtTheQuitPrompt", true, true},
};

class Suspend : public testing::TestWithParam<SuspendCase> {};

// At the banner's key wait the terminal is in ordinary text: Ctrl-Z stops
// the viewer with the modes as found, and the key wait goes on after fg.
TEST(TerminalState, CtrlZAtTheBannerSuspendsTheKeyWait)
{
    TerminalRunHandle run = StartInTerminal(ViewerOptions());
    ASSERT_TRUE(WaitUntil(*run, [&] { return ScreenContains(*run, KEY_PROMPT_LINE); })) << DescribeScreen(*run);
    ASSERT_TRUE(WaitForKeyModes(*run));
    SendBytes(*run, "\x1a");
    ASSERT_TRUE(WaitForStop(*run)) << DescribeScreen(*run);
    EXPECT_EQ(AwaitNoLeftovers(*run), "");
    ForegroundProgram(*run);
    ASSERT_TRUE(WaitForKeyModes(*run)) << "no key wait after continuing";
    TypeCharacter(*run, U'k');
    EXPECT_TRUE(WaitUntil(*run, [&] { return PictureShown(*run); })) << DescribeScreen(*run);
}

TEST_P(Suspend, RestoresTheTerminalAndRepaintsOnContinue)
{
    const SuspendCase &c = GetParam();
    TerminalRunHandle run = StartViewerAtPicture();
    ASSERT_TRUE(PictureShown(*run)) << DescribeScreen(*run);
    if (c.atQuitPrompt) {
        TypeCharacter(*run, U'q');
        ASSERT_TRUE(WaitUntil(*run, [&] { return QuitPromptText(*run) == QUIT_PROMPT; })) << DescribeScreen(*run);
    }
    BringSignal(*run, c.typed, SIGTSTP);
    ASSERT_TRUE(WaitForStop(*run)) << DescribeScreen(*run);
    EXPECT_EQ(AwaitNoLeftovers(*run), "");

    ForgetAlternateScreen(*run);
    ForegroundProgram(*run);
    ViewState before;
    before.quitPrompt = c.atQuitPrompt;
    ASSERT_EQ(AwaitPicture(*run, before), "") << DescribeScreen(*run);
    EXPECT_FALSE(run->cursorVisible);
    if (c.atQuitPrompt) {
        EXPECT_TRUE(WaitUntil(*run, [&] { return QuitPromptText(*run) == QUIT_PROMPT; })) << DescribeScreen(*run);
        TypeCharacter(*run, U'n');
    }
    // Keys work again.
    PressKey(*run, VTERM_KEY_RIGHT);
    ViewState second;
    second.level = 1;
    EXPECT_EQ(AwaitPicture(*run, second), "") << DescribeScreen(*run);
    EXPECT_EQ(run->stopCount, 1);
}

INSTANTIATE_TEST_SUITE_P(TerminalState, Suspend, testing::ValuesIn(SUSPEND_CASES),
                         [](const testing::TestParamInfo<SuspendCase> &row) { return row.param.name; });


// Started as a background job ("duzazida FILE &"), the viewer must not
// take the terminal from the shell in the foreground. A key typed then
// makes its read stop it (SIGTTIN), as job control does to any background
// reader; until then, and while it is stopped, the shell's tty modes must
// be as they were. fg gives it the terminal and the typed key.
TEST(TerminalState, StartedInTheBackgroundLeavesTheShellsModesAlone)
{
    RunOptions options = ViewerOptions();
    options.background = true;
    TerminalRunHandle run = StartInTerminal(options);
    ASSERT_TRUE(WaitUntil(*run, [&] { return run->stopped || ScreenContains(*run, KEY_PROMPT_LINE); }))
        << DescribeScreen(*run);
    // A whole line, so that a viewer which left canonical input alone gets it too.
    SendBytes(*run, "k\r");
    ASSERT_TRUE(WaitForStop(*run)) << DescribeScreen(*run);
    EXPECT_EQ(ModeDifferences(run->startModes, CurrentModes(*run)), "")
        << "a background job changed the shell's terminal modes";
    ForegroundProgram(*run);
    ASSERT_TRUE(WaitUntil(*run, [&] { return ScreenContains(*run, KEY_PROMPT_LINE); })) << DescribeScreen(*run);
    if (!PictureShown(*run) && !WaitUntil(*run, [&] { return PictureShown(*run); }, 500)) {
        // A viewer stopped before it showed its key prompt waits for a key now.
        ASSERT_TRUE(WaitForKeyModes(*run));
        TypeCharacter(*run, U'k');
    }
    EXPECT_TRUE(WaitUntil(*run, [&] { return PictureShown(*run); })) << DescribeScreen(*run);
}

// Ctrl-Z, then bg: the viewer runs on without the terminal, which the
// shell has taken back. It must neither draw on it nor change its modes;
// when it reaches for a key, job control stops it (SIGTTIN). fg brings the
// whole picture back.
TEST(TerminalState, SuspendedThenBackgroundLeavesTheShellsTerminalAlone)
{
    TerminalRunHandle run = StartViewerAtPicture();
    ASSERT_TRUE(PictureShown(*run)) << DescribeScreen(*run);
    SendBytes(*run, "\x1a");
    ASSERT_TRUE(WaitForStop(*run)) << DescribeScreen(*run);
    ASSERT_EQ(AwaitNoLeftovers(*run), "");

    ContinueInBackground(*run);
    SendBytes(*run, "k\r"); // typed at the shell's prompt
    ASSERT_TRUE(WaitUntil(*run, [&] { return run->stopCount == 2; })) << "not stopped again: " << DescribeScreen(*run);
    EXPECT_EQ(ModeDifferences(run->startModes, CurrentModes(*run)), "") << "a background job changed the tty modes";
    EXPECT_FALSE(run->altScreen || ScreenContains(*run, "\u2593")) << "a background job drew on the terminal";

    ForgetAlternateScreen(*run);
    ForegroundProgram(*run);
    EXPECT_EQ(AwaitPicture(*run, ViewState{}), "") << DescribeScreen(*run);
}

} // namespace
