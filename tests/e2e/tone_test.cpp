// The beep in the real viewer: the 440 Hz tone through a private sound
// server (recorded from its null sink), the bell where no server answers,
// silence with the beep's time kept under --sound off, and a server that
// goes away or never answers.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/wait.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/sound_server.h"
#include "tests/e2e/terminal_harness.h"
#include "tests/e2e/viewer_screen.h"

namespace {

namespace fs = std::filesystem;

constexpr std::uint8_t NO_TILE = 1; // a code that no tile table has
constexpr int BEEP_MS = 200;
constexpr double LENGTH_TOLERANCE_MS = 15;
constexpr const char *NOT_INSTALLED = "pulseaudio, pactl and parec are not installed";

// Three levels: one code without a tile, three of them side by side, none.
class ToneTest : public testing::Test {
protected:
    void SetUp() override
    {
        directory = MakeTemporaryDirectory();
        LevelRecord one = BlankLevel(), three = BlankLevel(), none = BlankLevel();
        SetTile(one, 5, 5, NO_TILE);
        for (int column = 10; column <= 12; ++column) SetTile(three, 5, column, NO_TILE);
        WriteLevelFile(directory + "/beeps.lvl", {one, three, none});
    }
    void TearDown() override
    {
        if (server.pid > 0) StopSoundServer(&server);
        RemoveDirectory(directory);
    }

    void StartServer()
    {
        std::string why;
        ASSERT_TRUE(StartSoundServer(&server, &why)) << why;
    }

    // The server started with a recording of what it plays, so that its
    // sink plays at once (or as late as latencyMs asks) and a beep is a
    // tone.
    void StartRecordedServer(Recording *recording, int latencyMs = RECORDING_LATENCY_MS)
    {
        ASSERT_NO_FATAL_FAILURE(StartServer());
        std::string why;
        ASSERT_TRUE(StartRecording(server, recording, &why, latencyMs)) << why;
    }

    // endless.lvl: every cell a code without a tile, minutes of beeps.
    void WriteEndlessLevel() const
    {
        LevelRecord endless = BlankLevel();
        for (int row = 1; row <= 23; ++row)
            for (int column = 1; column <= 64; ++column) SetTile(endless, row, column, NO_TILE);
        WriteLevelFile(directory + "/endless.lvl", {endless});
    }

    RunOptions Viewer(std::vector<std::string> options = {}, std::string soundServer = "") const
    {
        RunOptions run;
        run.directory = directory;
        run.arguments = {"beeps.lvl"};
        run.arguments.insert(run.arguments.end(), options.begin(), options.end());
        if (!soundServer.empty()) run.environment = {{"PULSE_SERVER", soundServer}};
        return run;
    }

    std::string directory;
    SoundServer server;
};

std::string DescribeTones(const std::vector<RecordedTone> &tones)
{
    std::string text;
    char line[120];
    for (const RecordedTone &tone : tones) {
        std::snprintf(line, sizeof line, "at %.1f ms: %.1f ms of %.1f Hz, peak %d\n", tone.startMs, tone.lengthMs,
                      tone.frequency, tone.peak);
        text += line;
    }
    return text;
}

// The level line reads "N / 3".
bool OnLevel(TerminalRun &run, int level)
{
    return LevelLine(run) == std::string(level < 10 ? " " : "") + std::to_string(level) + " /  3";
}

// The first picture, then a redraw of level 1 (X) half a second later,
// then level 2 (Right), then the quit, whose last redraw draws level 2
// once more; each waited for until drawn, so that every beep is over.
// Returns when the run has ended after the quit. Beeps: 1, 1, 3 and 3.
void PlayTheBeeps(TerminalRun &run)
{
    ASSERT_TRUE(PassBanner(run)) << DescribeScreen(run);
    ASSERT_TRUE(WaitUntil(run, [&] { return PictureShown(run) && OnLevel(run, 1); })) << DescribeScreen(run);
    WaitUntil(run, [] { return false; }, 500);
    TypeCharacter(run, U'x');
    ASSERT_TRUE(WaitUntil(run, [&] { return OptionValue(run, X_TILES_ROW).find("ON") != std::string::npos; }))
        << DescribeScreen(run);
    WaitUntil(run, [] { return false; }, 500);
    PressKey(run, VTERM_KEY_RIGHT);
    ASSERT_TRUE(WaitUntil(run, [&] { return OnLevel(run, 2); })) << DescribeScreen(run);
    WaitUntil(run, [] { return false; }, 300);
    TypeCharacter(run, U'q');
    TypeCharacter(run, U'Y');
    ASSERT_TRUE(WaitUntil(run, [&] { return ScreenContains(run, KEY_PROMPT_LINE) && !run.altScreen; }))
        << DescribeScreen(run);
    ASSERT_TRUE(WaitForKeyModes(run));
    TypeCharacter(run, U' ');
    ASSERT_TRUE(WaitForEnd(run)) << DescribeScreen(run);
    EXPECT_TRUE(ExitedWith(run.waitStatus, 0)) << DescribeStatus(run.waitStatus);
}

// The viewer's lead of silence: a thread kept from running longer than
// this breaks any sound it writes into gaps.
constexpr long LEAD_MS = 40;

// How starved the machine left threads while the beeps played: how late,
// at most, a thread of this process woke from 2 ms sleeps, and how long,
// at least, one of the viewer's own threads waited at once for a processor
// (from the kernel's count of each thread's time spent runnable but not
// running, /proc/PID/task/TID/schedstat, read every 10 ms: a count that
// grew by more than the time between two readings grew by one wait at
// least that much longer).
struct StarvationProbe {
    explicit StarvationProbe(pid_t viewer)
        : thread([this, viewer] {
              std::map<std::string, long long> waited; // nanoseconds, by thread
              long lastRead = MonotonicMs();
              while (!done) {
                  long before = MonotonicMs();
                  std::this_thread::sleep_for(std::chrono::milliseconds(2));
                  long now = MonotonicMs();
                  worstMs = std::max(worstMs.load(), now - before - 2);
                  if (now - lastRead < 10) continue;
                  std::error_code gone;
                  for (const auto &task : fs::directory_iterator("/proc/" + std::to_string(viewer) + "/task", gone)) {
                      long long run = 0, wait = 0;
                      std::ifstream(task.path() / "schedstat") >> run >> wait;
                      std::string id = task.path().filename().string();
                      if (waited.contains(id) && wait > waited[id])
                          viewerWaitMs = std::max(viewerWaitMs.load(), static_cast<long>((wait - waited[id]) / 1000000) - (now - lastRead));
                      waited[id] = wait;
                  }
                  lastRead = now;
              }
          })
    {
    }
    ~StarvationProbe() { Stop(); }
    std::string Stop()
    {
        done = true;
        if (thread.joinable()) thread.join();
        return "the test's own threads woke up to " + std::to_string(worstMs.load()) +
               " ms late meanwhile, and one of the viewer's threads waited at least " +
               std::to_string(viewerWaitMs.load()) + " ms at once for a processor";
    }
    // The viewer was kept from running for about its lead of silence: the
    // machine's doing, whatever the sound.
    bool Starved() const { return viewerWaitMs >= LEAD_MS - 10; }
    std::atomic<bool> done{false};
    std::atomic<long> worstMs{0};
    std::atomic<long> viewerWaitMs{0};
    std::thread thread;
};

TEST_F(ToneTest, EachBeepIsTwoHundredMillisecondsOf440HzAndNoBell)
{
    if (!SoundServerInstalled()) GTEST_SKIP() << NOT_INSTALLED;
    Recording recording;
    ASSERT_NO_FATAL_FAILURE(StartRecordedServer(&recording));
    TerminalRunHandle run = StartInTerminal(Viewer({}, server.address));
    StarvationProbe probe(run->programPid);
    ASSERT_NO_FATAL_FAILURE(PlayTheBeeps(*run));
    std::this_thread::sleep_for(std::chrono::milliseconds(200)); // the last tone's way to the recording
    std::vector<RecordedTone> tones = FindTones(StopRecording(&recording));
    std::string starvation = probe.Stop();
    SCOPED_TRACE(starvation);
    // Whether the tones are whole is not for a viewer that could not run.
    if (probe.Starved()) GTEST_SKIP() << "the machine starved the viewer: " << starvation << "\n" << DescribeTones(tones);

    EXPECT_EQ(run->bells, 0);
    // The first picture and the redraw: a beep each. Each drawing of level
    // 2 has three beeps that follow one another at once: one tone, three
    // beeps long, unbroken.
    const double expected[] = {BEEP_MS, BEEP_MS, 3 * BEEP_MS, 3 * BEEP_MS};
    ASSERT_EQ(tones.size(), 4u) << DescribeTones(tones);
    for (std::size_t i = 0; i < tones.size(); ++i) {
        const RecordedTone &tone = tones[i];
        EXPECT_NEAR(tone.lengthMs, expected[i], LENGTH_TOLERANCE_MS) << "tone " << i;
        EXPECT_NEAR(tone.frequency, 440, 4.4) << "tone " << i;
        EXPECT_LE(tone.halfPeriodDeviation, 1.5) << "tone " << i << ": a click or a gap inside";
        // A moderate level: about a quarter of full scale.
        EXPECT_GE(tone.peak, 4000) << "tone " << i;
        EXPECT_LE(tone.peak, 12000) << "tone " << i;
    }
    if (tones.size() == 4) {
        // Half a second and more apart, as the keys were.
        EXPECT_GE(tones[1].startMs - tones[0].startMs, BEEP_MS + 400);
        EXPECT_GE(tones[2].startMs - tones[1].startMs, BEEP_MS + 400);
    }
}

TEST_F(ToneTest, SoundOffIsSilentAndKeepsTheBeepsTime)
{
    if (!SoundServerInstalled()) GTEST_SKIP() << NOT_INSTALLED;
    Recording recording;
    ASSERT_NO_FATAL_FAILURE(StartRecordedServer(&recording));
    TerminalRunHandle run = StartInTerminal(Viewer({"--sound", "off"}, server.address));
    ASSERT_TRUE(PassBanner(*run)) << DescribeScreen(*run);
    ASSERT_TRUE(WaitUntil(*run, [&] { return PictureShown(*run) && OnLevel(*run, 1); })) << DescribeScreen(*run);
    // Level 2 holds three beeps: its panel comes after them.
    long sent = MonotonicMs();
    PressKey(*run, VTERM_KEY_RIGHT);
    ASSERT_TRUE(WaitUntil(*run, [&] { return OnLevel(*run, 2); })) << DescribeScreen(*run);
    EXPECT_GE(MonotonicMs() - sent, 3 * BEEP_MS - 10);
    SignalProgram(*run, SIGTERM);
    ASSERT_TRUE(WaitForEnd(*run));
    std::vector<RecordedTone> tones = FindTones(StopRecording(&recording));
    EXPECT_EQ(tones.size(), 0u) << DescribeTones(tones);
    EXPECT_EQ(run->bells, 0);
}

TEST_F(ToneTest, WithoutAServerEachBeepRingsTheBell)
{
    struct Case {
        const char *name;
        std::vector<std::string> options;
        std::string server; // empty: the harness's none
    };
    const Case cases[] = {
        {"no server", {}, ""},
        {"a host that is not there", {}, "tcp:10.255.255.1"},
        {"--sound bell", {"--sound", "bell"}, ""},
        {"DUZAZIDA_SOUND=bell", {}, ""},
    };
    for (const Case &c : cases) {
        RunOptions options = Viewer(c.options, c.server);
        if (std::string(c.name).starts_with("DUZAZIDA")) options.environment.push_back({"DUZAZIDA_SOUND", "bell"});
        TerminalRunHandle run = StartInTerminal(options);
        ASSERT_NO_FATAL_FAILURE(PlayTheBeeps(*run));
        EXPECT_EQ(run->bells, 8) << c.name;
    }
}

// A unix socket that takes connections and never says a word: the sound
// server that hangs.
struct SilentServer {
    explicit SilentServer(const std::string &path)
    {
        descriptor = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        listening = bind(descriptor, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
                    listen(descriptor, 16) == 0;
    }
    ~SilentServer() { close(descriptor); }
    SilentServer(const SilentServer &) = delete;
    SilentServer &operator=(const SilentServer &) = delete;
    int descriptor;
    bool listening;
};

// From the start to the banner, and from the banner's key to the picture.
struct StartTimes {
    long bannerMs = -1;
    long pictureMs = -1;
};

StartTimes TimeTheStart(const RunOptions &options)
{
    StartTimes times;
    long started = MonotonicMs();
    TerminalRunHandle run = StartInTerminal(options);
    if (!WaitUntil(*run, [&] { return ScreenContains(*run, KEY_PROMPT_LINE); }) || !WaitForKeyModes(*run))
        return times;
    times.bannerMs = MonotonicMs() - started;
    long key = MonotonicMs();
    TypeCharacter(*run, U' ');
    if (!WaitUntil(*run, [&] { return PictureShown(*run) && OnLevel(*run, 3); })) return times;
    times.pictureMs = MonotonicMs() - key;
    return times;
}

TEST_F(ToneTest, TheStartIsNoSlowerWhateverTheServerDoes)
{
    SilentServer silent(directory + "/silent");
    ASSERT_TRUE(silent.listening);
    StartTimes bell = TimeTheStart(Viewer({"--level", "3", "--sound", "bell"}));
    ASSERT_GE(bell.pictureMs, 0);
    // A connection that hangs holds up neither the banner nor the picture:
    // the generous bound is far below the half minute such a connection
    // takes to give up.
    for (const std::string &address : {std::string(NO_SOUND_SERVER), "unix:" + directory + "/silent"}) {
        StartTimes tone = TimeTheStart(Viewer({"--level", "3"}, address));
        ASSERT_GE(tone.pictureMs, 0) << address;
        EXPECT_LT(tone.bannerMs, bell.bannerMs + 1000) << address;
        EXPECT_LT(tone.pictureMs, bell.pictureMs + 1000) << address;
    }
}

TEST_F(ToneTest, AServerThatNeverAnswersGivesTheBellAndTheViewerEndsAtOnce)
{
    SilentServer silent(directory + "/silent");
    ASSERT_TRUE(silent.listening);
    TerminalRunHandle run = StartInTerminal(Viewer({}, "unix:" + directory + "/silent"));
    ASSERT_NO_FATAL_FAILURE(PlayTheBeeps(*run)); // ends at the quit: the connection still hanging holds nothing up
    EXPECT_EQ(run->bells, 8);
}

// An address the sound library would end the process on, refused before
// it sees it: every beep is the bell.
TEST_F(ToneTest, AServerAddressOf16KBGivesTheBell)
{
    TerminalRunHandle run = StartInTerminal(Viewer({}, std::string(16384, 'a')));
    ASSERT_NO_FATAL_FAILURE(PlayTheBeeps(*run));
    EXPECT_EQ(run->bells, 8);
}

TEST_F(ToneTest, AServerThatGoesAwayGivesTheBellWithoutAHang)
{
    if (!SoundServerInstalled()) GTEST_SKIP() << NOT_INSTALLED;
    // Recorded, so that the sink plays at once and the first beep is a tone.
    Recording recording;
    ASSERT_NO_FATAL_FAILURE(StartRecordedServer(&recording));
    TerminalRunHandle run = StartInTerminal(Viewer({}, server.address));
    ASSERT_TRUE(PassBanner(*run)) << DescribeScreen(*run);
    ASSERT_TRUE(WaitUntil(*run, [&] { return PictureShown(*run) && OnLevel(*run, 1); })) << DescribeScreen(*run);
    EXPECT_EQ(run->bells, 0) << "the first beep was not the tone";
    StopRecording(&recording);
    kill(server.pid, SIGKILL);
    StopSoundServer(&server);
    // The viewer's connection learns of the loss as the socket closes; a
    // moment for that, as between a server's end and the next key.
    WaitUntil(*run, [] { return false; }, 200);
    // Each X redraws level 1 and beeps: the bell, the first time too.
    for (int press = 0; press < 4; ++press) {
        TypeCharacter(*run, U'x');
        bool on = press % 2 == 0;
        ASSERT_TRUE(WaitUntil(*run, [&] {
            return (OptionValue(*run, X_TILES_ROW).find("ON") != std::string::npos) == on;
        })) << "press " << press << ": " << DescribeScreen(*run);
    }
    EXPECT_EQ(run->bells, 4);
    SignalProgram(*run, SIGTERM);
    ASSERT_TRUE(WaitForEnd(*run, 2000));
    EXPECT_TRUE(EndedBySignal(run->waitStatus, SIGTERM))
        << DescribeStatus(run->waitStatus);
}

TEST_F(ToneTest, CtrlCEndsTheViewerAtOnceInTheMiddleOfATone)
{
    if (!SoundServerInstalled()) GTEST_SKIP() << NOT_INSTALLED;
    WriteEndlessLevel();
    Recording recording;
    ASSERT_NO_FATAL_FAILURE(StartRecordedServer(&recording));
    RunOptions options = Viewer({}, server.address);
    options.arguments = {"endless.lvl"};
    TerminalRunHandle run = StartInTerminal(options);
    ASSERT_TRUE(PassBanner(*run)) << DescribeScreen(*run);
    WaitUntil(*run, [] { return false; }, 700);
    long sent = MonotonicMs();
    TypeCharacter(*run, 3);
    ASSERT_TRUE(WaitForEnd(*run)) << DescribeScreen(*run);
    EXPECT_LT(MonotonicMs() - sent, 1000); // generous; the benchmark has the real figure
    EXPECT_TRUE(EndedBySignal(run->waitStatus, SIGINT)) << DescribeStatus(run->waitStatus);
    EXPECT_EQ(run->bells, 0);
    EXPECT_EQ(TerminalLeftovers(*run), "");
    EXPECT_FALSE(FindTones(StopRecording(&recording)).empty());
}

// The first picture's three beeps, the banner's key pressed at once: a
// sink that plays at once gives one unbroken tone; one that wakes only
// every two seconds (a recording that asks for that latency) takes the
// connection but plays late, and each beep is then the tone or the bell,
// never silence.
TEST_F(ToneTest, TheFirstPicturesBeepsAreTonesOrBells)
{
    if (!SoundServerInstalled()) GTEST_SKIP() << NOT_INSTALLED;
    struct Case {
        const char *name;
        int recordingLatencyMs;
        bool allTones;
    };
    const Case cases[] = {{"a sink that plays at once", 10, true}, {"a sink that wakes every 2 s", 2000, false}};
    for (const Case &c : cases) {
        Recording recording;
        ASSERT_NO_FATAL_FAILURE(StartRecordedServer(&recording, c.recordingLatencyMs));
        RunOptions options = Viewer({"--level", "2"}, server.address);
        TerminalRunHandle run = StartInTerminal(options);
        ASSERT_TRUE(PassBanner(*run)) << DescribeScreen(*run);
        ASSERT_TRUE(WaitUntil(*run, [&] { return PictureShown(*run) && OnLevel(*run, 2); })) << DescribeScreen(*run);
        // What was played reaches the recording as late as it asked.
        WaitUntil(*run, [] { return false; }, 2 * c.recordingLatencyMs + 500);
        std::vector<RecordedTone> tones = FindTones(StopRecording(&recording));
        double heardMs = 0;
        for (const RecordedTone &tone : tones) heardMs += tone.lengthMs;
        if (c.allTones) {
            EXPECT_EQ(run->bells, 0) << c.name;
            EXPECT_NEAR(heardMs, 3 * BEEP_MS, LENGTH_TOLERANCE_MS) << c.name << "\n" << DescribeTones(tones);
        } else {
            // Whole beeps only: a beep cut short is silence for the rest.
            EXPECT_NEAR(heardMs + run->bells * BEEP_MS, 3 * BEEP_MS, LENGTH_TOLERANCE_MS)
                << c.name << ": " << run->bells << " bells\n" << DescribeTones(tones);
        }
        SignalProgram(*run, SIGTERM);
        ASSERT_TRUE(WaitForEnd(*run));
        StopSoundServer(&server);
    }
}

// A server that stops taking sound in the middle of a tone (stopped, as a
// server that hangs), while beeps follow one another without a pause:
// the beeps from then on are the bell, not silence.
TEST_F(ToneTest, AServerThatStallsMidToneGivesTheBell)
{
    if (!SoundServerInstalled()) GTEST_SKIP() << NOT_INSTALLED;
    Recording recording;
    ASSERT_NO_FATAL_FAILURE(StartRecordedServer(&recording));
    WriteEndlessLevel();
    RunOptions options = Viewer({}, server.address);
    options.arguments = {"endless.lvl"};
    TerminalRunHandle run = StartInTerminal(options);
    ASSERT_TRUE(PassBanner(*run)) << DescribeScreen(*run);
    WaitUntil(*run, [] { return false; }, 700);
    ASSERT_EQ(run->bells, 0) << "the beeps were not tones to begin with";
    kill(server.pid, SIGSTOP);
    bool belled = WaitUntil(*run, [&] { return run->bells >= 3; });
    kill(server.pid, SIGCONT);
    EXPECT_TRUE(belled) << run->bells << " bells";
    TypeCharacter(*run, 3);
    ASSERT_TRUE(WaitForEnd(*run));
    EXPECT_FALSE(FindTones(StopRecording(&recording)).empty());
}

// A fault on the tone thread, in the sound server's library: the terminal
// is put back as for a fault on the main thread, and the viewer dies of it.
TEST_F(ToneTest, AFaultOnTheToneThreadLeavesTheTerminalRestored)
{
    if (!SoundServerInstalled()) GTEST_SKIP() << NOT_INSTALLED;
    struct Case {
        const char *name;
        const char *faultAt;
        bool atPicture; // the fault comes with the first tone, else at the banner
    };
    const Case cases[] = {{"the fourth write", "4", false}, {"the first tone's write", "tone", true}};
    for (const Case &c : cases) {
        Recording recording; // so that the sink plays and the beep is a tone
        ASSERT_NO_FATAL_FAILURE(StartRecordedServer(&recording));
        RunOptions options = Viewer({}, server.address);
        const char *sanitizer = std::getenv("ASAN_OPTIONS");
        options.environment.push_back({"LD_PRELOAD", TONE_FAULT_SHIM});
        options.environment.push_back({"TONE_FAULT_AT", c.faultAt});
        // A sanitizer build would refuse a library preloaded before its own.
        options.environment.push_back(
            {"ASAN_OPTIONS", std::string(sanitizer != nullptr ? sanitizer : "") + ":verify_asan_link_order=0"});
        TerminalRunHandle run = StartInTerminal(options);
        if (c.atPicture) {
            ASSERT_TRUE(PassBanner(*run)) << c.name << "\n" << DescribeScreen(*run);
        }
        ASSERT_TRUE(WaitForEnd(*run)) << c.name << "\n" << DescribeScreen(*run);
        EXPECT_TRUE(WIFSIGNALED(run->waitStatus) && WTERMSIG(run->waitStatus) == SIGSEGV)
            << c.name << ": " << DescribeStatus(run->waitStatus);
        EXPECT_EQ(TerminalLeftovers(*run), "") << c.name;
        if (c.atPicture) {
            EXPECT_TRUE(run->everAltScreen) << c.name;
        }
        StopRecording(&recording);
        StopSoundServer(&server);
    }
}

// The last scroll region a terminal was given in bytes (ESC [ top ; bottom r).
std::string LastScrollRegion(const std::string &bytes)
{
    std::string last;
    for (std::size_t at = bytes.find("\x1b["); at != std::string::npos; at = bytes.find("\x1b[", at + 1)) {
        std::size_t end = bytes.find_first_not_of("0123456789;", at + 2);
        if (end != std::string::npos && end > at + 2 && bytes[end] == 'r') last = bytes.substr(at, end + 1 - at);
    }
    return last;
}

// The sound server's library reads the environment on the tone thread
// while it connects and at every write of sound once connected: the start
// of the full-screen picture, which sets the terminal's size in the
// environment for its start, leaves the environment alone while a
// connection is made or stands (a setenv there frees what the getenv
// reads), and the picture still comes at once, centred in the terminal's
// own size.
TEST_F(ToneTest, LeavingTheBannerLeavesTheEnvironmentToTheSoundLibrary)
{
    struct Case {
        const char *name;
        const char *shimSetting;
        bool server; // connected to a server that plays, else none answers
    };
    for (const Case &c : {Case{"while it connects", "TONE_SLOW_CONNECT", false},
                          Case{"once connected, at every write", "TONE_WATCH_ENVIRONMENT", true}}) {
        SCOPED_TRACE(c.name);
        if (c.server && !SoundServerInstalled()) GTEST_SKIP() << NOT_INSTALLED;
        Recording recording;
        if (c.server) {
            ASSERT_NO_FATAL_FAILURE(StartRecordedServer(&recording));
        }
        RunOptions options = Viewer({}, c.server ? server.address : "");
        options.rows = 31;
        options.columns = 100;
        const char *sanitizer = std::getenv("ASAN_OPTIONS");
        options.environment.push_back({"LD_PRELOAD", TONE_FAULT_SHIM});
        options.environment.push_back({c.shimSetting, "1"});
        options.environment.push_back(
            {"ASAN_OPTIONS", std::string(sanitizer != nullptr ? sanitizer : "") + ":verify_asan_link_order=0"});
        TerminalRunHandle run = StartInTerminal(options);
        ASSERT_TRUE(PassBanner(*run)) << DescribeScreen(*run) << DescribeStatus(run->waitStatus);
        EXPECT_TRUE(WaitUntil(*run, [&] { return PictureShown(*run, 10, 3); })) << DescribeScreen(*run)
                                                                                << DescribeStatus(run->waitStatus);
        // Started without the size in the environment, at terminfo's
        // height, the screen still scrolls as a whole: a picture in
        // pixels that reaches below that height moves no row above it.
        EXPECT_EQ(LastScrollRegion(run->received), "\x1b[1;31r");
        TypeCharacter(*run, U'q');
        TypeCharacter(*run, U'y');
        ASSERT_TRUE(WaitUntil(*run, [&] { return !run->altScreen && ScreenContains(*run, KEY_PROMPT_LINE); }))
            << DescribeScreen(*run) << DescribeStatus(run->waitStatus);
        ASSERT_TRUE(WaitForKeyModes(*run));
        TypeCharacter(*run, U'k');
        ASSERT_TRUE(WaitForEnd(*run)) << DescribeScreen(*run);
        EXPECT_TRUE(ExitedWith(run->waitStatus, 0)) << DescribeStatus(run->waitStatus);
        if (c.server) {
            StopRecording(&recording);
            StopSoundServer(&server);
        }
    }
}

} // namespace
