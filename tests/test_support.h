// Shared helpers of the logic tests: a fixture that gives every test the
// state of a fresh process over the in-memory device, level files in a
// private temporary directory, and readers for the cell memory and the
// device's record of events.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include <fcntl.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "app/viewer.h"
#include "console/console.h"
#include "tests/support/memory_device.h"
#include "level/level.h"
#include "render/panel.h"
#include "render/screen.h"
#include "render/tiles.h"

namespace test_support {

// A cell no part of the viewer ever writes: glyph 238 in an attribute that no
// tile, panel item or prompt uses.
inline constexpr ScreenCell SENTINEL = {0xEE, 0x5A};

// One level record, every grid cell and every unused byte given.
inline std::vector<std::uint8_t> MakeRecord(std::uint8_t gridCode, std::uint8_t gapCode = 32)
{
    std::vector<std::uint8_t> record(LEVEL_RECORD_SIZE, gapCode);
    for (int row = 1; row <= LEVEL_GRID_ROWS; ++row)
        for (int column = 1; column <= LEVEL_GRID_COLUMNS; ++column)
            record[GridOffset(row - 1, column - 1)] = gridCode;
    return record;
}

// The byte of grid row 1..23, column 1..64 within a record, at the offset
// the file format gives, written out here so that the tests check the
// layout that level/record.h says rather than repeat it.
inline std::uint8_t &GridByte(std::vector<std::uint8_t> &record, int row, int column)
{
    return record.at(static_cast<std::size_t>(23 + 78 * (row - 1) + (column - 1)));
}

inline ScreenCell Cell(int x, int y)
{
    return screenCells[y * SCREEN_COLUMNS + x];
}

inline bool SameCell(ScreenCell a, ScreenCell b)
{
    return a.glyph == b.glyph && a.attribute == b.attribute;
}

inline void FillScreen(ScreenCell cell)
{
    for (ScreenCell &each : screenCells) each = cell;
}

// The glyphs of `length` cells from 0-based column x of row y.
inline std::string ReadGlyphs(int x, int y, int length)
{
    std::string text;
    for (int i = 0; i < length; ++i) text += static_cast<char>(Cell(x + i, y).glyph);
    return text;
}

inline bool InFrame(int x, int y)
{
    return ((y == 0 || y == 24) && x <= 65) || ((x == 0 || x == 65) && y >= 1 && y <= 23);
}

inline bool InPlayfield(int x, int y)
{
    return x >= 1 && x <= 64 && y >= 1 && y <= 23;
}

// The device's events as short words, in order, for comparing sequences:
// "out:TEXT", "key:N", "tone:440", "delay:200", "toneoff", "enter", "leave",
// "cursor:0/1", "exit:N".
inline std::vector<std::string> EventTrace()
{
    std::vector<std::string> trace;
    for (const DeviceEvent &event : DeviceEvents()) {
        switch (event.kind) {
        case DeviceEventKind::EnterFullScreen: trace.push_back("enter"); break;
        case DeviceEventKind::LeaveFullScreen: trace.push_back("leave"); break;
        case DeviceEventKind::CursorVisible: trace.push_back("cursor:" + std::to_string(event.value)); break;
        case DeviceEventKind::KeyTaken: trace.push_back("key:" + std::to_string(event.value)); break;
        case DeviceEventKind::ToneOn: trace.push_back("tone:" + std::to_string(event.value)); break;
        case DeviceEventKind::ToneOff: trace.push_back("toneoff"); break;
        case DeviceEventKind::Delay: trace.push_back("delay:" + std::to_string(event.value)); break;
        case DeviceEventKind::Output: trace.push_back("out:" + event.text); break;
        case DeviceEventKind::Exit: trace.push_back("exit:" + std::to_string(event.value)); break;
        }
    }
    return trace;
}

// Only the events of the given kinds, in order.
inline std::vector<std::string> EventTrace(std::initializer_list<DeviceEventKind> kinds)
{
    std::vector<std::string> all = EventTrace();
    std::vector<std::string> kept;
    const std::vector<DeviceEvent> &events = DeviceEvents();
    for (std::size_t i = 0; i < events.size(); ++i)
        for (DeviceEventKind kind : kinds)
            if (events[i].kind == kind) kept.push_back(all[i]);
    return kept;
}

inline PcKey Character(char character)
{
    return {static_cast<std::uint8_t>(character), 0};
}

inline PcKey Extended(int scan)
{
    return {0, static_cast<std::uint8_t>(scan)};
}

inline void ScriptKeys(const std::vector<PcKey> &keys, long atMs = 0)
{
    for (PcKey key : keys) ScriptKey(key, atMs);
}

// Runs the rest of a scope as user nobody when the tests run as root, who
// may open every file; back to root at the end of the scope.
struct OrdinaryUser {
    OrdinaryUser()
    {
        if (geteuid() != 0) {
            active = true;
            return;
        }
        const passwd *nobody = getpwnam("nobody");
        dropped = nobody != nullptr && seteuid(nobody->pw_uid) == 0;
        active = dropped;
    }
    ~OrdinaryUser()
    {
        if (dropped && seteuid(0) != 0) std::abort();
    }
    OrdinaryUser(const OrdinaryUser &) = delete;
    OrdinaryUser &operator=(const OrdinaryUser &) = delete;

    bool active = false;  // the scope runs without root's rights
    bool dropped = false; // and root's must be restored
};

inline constexpr int SCAN_LEFT = 75;
inline constexpr int SCAN_RIGHT = 77;
inline constexpr int SCAN_F1 = 59;

// Things a name can stand for other than a regular file; None makes nothing.
enum class NodeKind { None, Directory, DanglingLink, LoopingLink, Fifo, Socket };

// What a run of ViewerMain ended with: the status it returned or the
// process ended with, and whether it ended through ExitProcess.
struct RunResult {
    int status;
    bool exited;
};

// Every test starts as a new process would: the memory device reset and
// every program-wide word at its initial value; level files live in a
// private directory that is removed afterwards.
class ViewerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetMemoryDevice();
        ResetViewOptions();
        levelFile = nullptr;
        levelCount = 0;
        currentLevel = 0;
        char pattern[] = "/tmp/duzazida-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        directory = pattern;
        startDirectory = std::filesystem::current_path();
    }

    void TearDown() override
    {
        if (boundSocket >= 0) close(boundSocket);
        boundSocket = -1;
        if (levelFile != nullptr) std::fclose(levelFile);
        levelFile = nullptr;
        std::filesystem::current_path(startDirectory);
        std::error_code ignored;
        std::filesystem::remove_all(directory, ignored);
    }

    // A fresh start inside one test, for tables of whole runs.
    void Restart()
    {
        TearDown();
        SetUp();
    }

    std::string PathOf(const std::string &name) const
    {
        return directory + "/" + name;
    }

    // Writes the records one after the other; returns the path.
    std::string MakeLevelFile(const std::string &name,
                              const std::vector<std::vector<std::uint8_t>> &records)
    {
        std::vector<std::uint8_t> bytes;
        for (const auto &record : records) bytes.insert(bytes.end(), record.begin(), record.end());
        return MakeFileOfBytes(name, bytes);
    }

    std::string MakeFileOfBytes(const std::string &name, const std::vector<std::uint8_t> &bytes)
    {
        std::string path = PathOf(name);
        std::FILE *file = std::fopen(path.c_str(), "wb");
        EXPECT_NE(file, nullptr) << path;
        if (file == nullptr) return path;
        if (!bytes.empty()) {
            EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
        }
        std::fclose(file);
        return path;
    }

    // A file of the given length that takes no disk space: all zero bytes.
    std::string MakeSparseFile(const std::string &name, std::int64_t length)
    {
        std::string path = PathOf(name);
        int descriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        EXPECT_GE(descriptor, 0) << path;
        if (descriptor < 0) return path;
        EXPECT_EQ(ftruncate(descriptor, static_cast<off_t>(length)), 0) << path;
        close(descriptor);
        return path;
    }

    // Makes the thing at the path; a socket stays bound until TearDown.
    void MakeNode(const std::string &path, NodeKind kind)
    {
        switch (kind) {
        case NodeKind::None:
            break;
        case NodeKind::Directory:
            EXPECT_EQ(mkdir(path.c_str(), 0755), 0) << path;
            break;
        case NodeKind::DanglingLink:
            EXPECT_EQ(symlink(PathOf("nowhere").c_str(), path.c_str()), 0) << path;
            break;
        case NodeKind::LoopingLink:
            EXPECT_EQ(symlink(path.c_str(), path.c_str()), 0) << path;
            break;
        case NodeKind::Fifo:
            EXPECT_EQ(mkfifo(path.c_str(), 0644), 0) << path;
            break;
        case NodeKind::Socket: {
            if (boundSocket >= 0) close(boundSocket);
            boundSocket = socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
            EXPECT_EQ(bind(boundSocket, reinterpret_cast<sockaddr *>(&address), sizeof address), 0) << path;
            EXPECT_EQ(listen(boundSocket, 1), 0) << path;
            break;
        }
        }
    }

    // Opens the file as the viewer does and sets the level state for it.
    void OpenAsViewer(const std::string &path)
    {
        ASSERT_NE(OpenLevels(path.c_str()), LevelFileStatus::CannotOpen) << path;
    }

    // Runs the viewer with these arguments after the program name.
    RunResult RunViewer(const std::vector<std::string> &arguments)
    {
        std::vector<std::string> words = {"duzazida"};
        words.insert(words.end(), arguments.begin(), arguments.end());
        std::vector<char *> argv;
        for (std::string &word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        StartOptions options;
        std::string error;
        EXPECT_TRUE(ReadStartOptions(static_cast<int>(words.size()), argv.data(), &options, &error)) << error;
        try {
            return {ViewerMain(options), false};
        } catch (const ProcessExit &exit) {
            return {exit.status, true};
        }
    }

    std::string directory;
    std::filesystem::path startDirectory;
    int boundSocket = -1;
};

} // namespace test_support
