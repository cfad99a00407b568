// Ctrl-C, Ctrl-Z and the ending signals act at once wherever the viewer
// stands: behind thousands of keys typed ahead, and while the terminal has
// stopped reading what the viewer writes (a stalled ssh link).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include "tests/e2e/terminal_harness.h"
#include "tests/e2e/viewer_screen.h"

namespace {

// Generous for a loaded machine; the benchmark measures the real figure,
// which is meant to stay below 100 ms.
constexpr int PROMPT_END_MS = 2000;

// What may arrive after the end was asked for: the restoring bytes and a
// redraw or two. A redraw of a key costs about a hundred bytes here (the
// character set changes a row of tiles and the panel), so drawing through
// the 3000 keys before the end would send some hundreds of kilobytes.
constexpr std::size_t MOST_BYTES_AFTER = 32 * 1024;

const SignalCase QUEUED_CASES[] = {
    {"CtrlC", true, SIGINT},
    {"Sigterm", false, SIGTERM},
};

class BehindQueuedKeys : public testing::TestWithParam<SignalCase> {};

// 3000 option keys (a paste of "12"), then the end: the viewer must not
// draw its way through the keys before it.
TEST_P(BehindQueuedKeys, EndsAtOnce)
{
    const SignalCase &c = GetParam();
    TerminalRunHandle run = StartViewerAtPicture();
    ASSERT_TRUE(PictureShown(*run)) << DescribeScreen(*run);
    std::string keys;
    for (int i = 0; i < 1500; ++i) keys += "12";
    SendBytes(*run, keys);
    BringSignal(*run, c.typed, c.signal);
    long sentMs = MonotonicMs();
    std::size_t mark = run->received.size();
    ASSERT_TRUE(WaitForEnd(*run, PROMPT_END_MS)) << "still running " << MonotonicMs() - sentMs << " ms later";
    EXPECT_TRUE(EndedBySignal(run->waitStatus, c.signal)) << DescribeStatus(run->waitStatus);
    EXPECT_LT(run->received.size() - mark, MOST_BYTES_AFTER) << "the keys before the end were drawn";
    EXPECT_EQ(TerminalLeftovers(*run), "");
}

INSTANTIATE_TEST_SUITE_P(NeverWait, BehindQueuedKeys, testing::ValuesIn(QUEUED_CASES),
                         [](const testing::TestParamInfo<SignalCase> &row) { return row.param.name; });

const SignalCase STALLED_CASES[] = {
    {"CtrlC", true, SIGINT},
    {"Sigterm", false, SIGTERM},
    {"Sighup", false, SIGHUP},
};

class WhileOutputStalls : public testing::TestWithParam<SignalCase> {};

// The terminal takes nothing more: the viewer still ends with its status
// and, once the terminal reads again, has left it as it was found (what it
// had not taken of the picture was given up for the restoring bytes).
TEST_P(WhileOutputStalls, EndsAtOnceAndRestoresTheTerminal)
{
    const SignalCase &c = GetParam();
    TerminalRunHandle run = StartViewerAtPicture();
    ASSERT_TRUE(PictureShown(*run)) << DescribeScreen(*run);
    ASSERT_TRUE(StallOutput(*run)) << DescribeStatus(run->waitStatus);
    long sentMs = MonotonicMs();
    BringSignal(*run, c.typed, c.signal);
    ASSERT_TRUE(WaitForEnd(*run, PROMPT_END_MS)) << "still running " << MonotonicMs() - sentMs << " ms later";
    EXPECT_TRUE(EndedBySignal(run->waitStatus, c.signal)) << DescribeStatus(run->waitStatus);
    ResumeReading(*run);
    ASSERT_TRUE(WaitForEnd(*run));
    EXPECT_EQ(TerminalLeftovers(*run), "");
}

INSTANTIATE_TEST_SUITE_P(NeverWait, WhileOutputStalls, testing::ValuesIn(STALLED_CASES),
                         [](const testing::TestParamInfo<SignalCase> &row) { return row.param.name; });

// Ctrl-Z while the terminal takes nothing stops the viewer all the same,
// with the terminal given back once it reads again, and fg brings the
// whole picture back.
TEST(NeverWait, CtrlZWhileOutputStallsStopsAndFgRepaints)
{
    TerminalRunHandle run = StartViewerAtPicture();
    ASSERT_TRUE(PictureShown(*run)) << DescribeScreen(*run);
    ASSERT_TRUE(StallOutput(*run)) << DescribeStatus(run->waitStatus);
    SendBytes(*run, "\x1a");
    ASSERT_TRUE(WaitForStop(*run, PROMPT_END_MS)) << DescribeStatus(run->waitStatus);
    ResumeReading(*run);
    EXPECT_EQ(AwaitNoLeftovers(*run), "");
    ForgetAlternateScreen(*run);
    ForegroundProgram(*run);
    EXPECT_EQ(AwaitPicture(*run, ViewState{}), "") << DescribeScreen(*run);
}

// Standard output into a pipe that is full and that nobody reads: the
// banner's write waits, and SIGTERM must end the viewer all the same.
TEST(NeverWait, SigtermWhileStandardOutputWaitsOnAFullPipe)
{
    std::string directory = MakeTemporaryDirectory();
    std::string fifo = directory + "/out";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    ASSERT_GE(writer, 0);
    const std::string filler(4096, '.');
    while (write(writer, filler.data(), filler.size()) > 0) {
    }
    RunOptions options = ViewerOptions();
    options.standardOutputPath = fifo;
    TerminalRunHandle run = StartInTerminal(options);
    // Asleep in the write, or in the wait that watches the signals with it.
    auto waiting = [&] {
        std::string wchan = ReadFileBytes("/proc/" + std::to_string(run->programPid) + "/wchan");
        return wchan.find("pipe_write") != std::string::npos || wchan.find("poll") != std::string::npos;
    };
    EXPECT_TRUE(WaitUntil(*run, waiting)) << DescribeScreen(*run);
    SignalProgram(*run, SIGTERM);
    EXPECT_TRUE(WaitForEnd(*run, PROMPT_END_MS)) << DescribeScreen(*run);
    EXPECT_TRUE(EndedBySignal(run->waitStatus, SIGTERM)) << DescribeStatus(run->waitStatus);
    EXPECT_EQ(TerminalLeftovers(*run), "");
    close(writer);
    close(reader);
    RemoveDirectory(directory);
}

} // namespace
