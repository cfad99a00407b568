// The picture benchmark: duzazida-level render --all and atlas, run as a
// user runs them, each beside what deflate alone costs on the pixels of
// the very pictures it wrote, measured in the same run (bench/deflate_cost:
// zlib's level 6 on the files' scanlines, one z_stream reset between
// pictures). The works: 1000 random levels on one processor and a file of
// ATLAS_LEVELS levels like the samples (the bundled samples over and over)
// on every processor, render --all and atlas each, with the CPU time, the
// wall time and the files' total bytes; with --before, the same works by
// another build of the tool in the same run. Then the parts of a PNG
// export apart on the same screens in this process (the VGA pixels, the
// packing and encoding, deflate alone), and the size of a sample screen's
// PNG. Every time is a median over the runs; no figure is checked against
// a limit.
//
// Usage: duzazida_picture_bench DUZAZIDA_LEVEL SAMPLE_LEVELS [--runs N]
//        [--atlas-levels N] [--before OTHER_DUZAZIDA_LEVEL]
// Its level files and folders go into a new folder in TMPDIR, else /tmp.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sched.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "bench/deflate_cost.h"
#include "console/vga/vga_raster.h"
#include "tools/pictures/png_pictures.h"

namespace {

namespace fs = std::filesystem;

struct RunTimes {
    double wallSeconds;
    double cpuSeconds; // user and system time of the program
};

// Runs the tool with its output thrown away; with oneCpu it may use only
// the first processor it is allowed, and so encodes on one thread.
RunTimes RunTool(const std::string &tool, const std::vector<std::string> &arguments, bool oneCpu = false)
{
    auto start = std::chrono::steady_clock::now();
    pid_t child = fork();
    if (child == 0) {
        if (oneCpu) {
            cpu_set_t allowed, one;
            sched_getaffinity(0, sizeof allowed, &allowed);
            CPU_ZERO(&one);
            for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
                if (CPU_ISSET(cpu, &allowed)) {
                    CPU_SET(cpu, &one);
                    break;
                }
            sched_setaffinity(0, sizeof one, &one);
        }
        std::vector<char *> argv{const_cast<char *>(tool.c_str())};
        for (const std::string &argument : arguments) argv.push_back(const_cast<char *>(argument.c_str()));
        argv.push_back(nullptr);
        execv(tool.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    struct rusage usage;
    wait4(child, &status, 0, &usage);
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "duzazida_picture_bench: %s %s failed\n", tool.c_str(), arguments[0].c_str());
        std::exit(1);
    }
    double cpu = static_cast<double>(usage.ru_utime.tv_sec) + static_cast<double>(usage.ru_utime.tv_usec) / 1e6 +
                 static_cast<double>(usage.ru_stime.tv_sec) + static_cast<double>(usage.ru_stime.tv_usec) / 1e6;
    return {wall, cpu};
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

std::string ReadFile(const fs::path &path)
{
    std::ifstream stream(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

// A level file of count levels: the sample levels over and over.
void MakeLevelFile(const fs::path &path, const std::string &samples, int count)
{
    std::ofstream file(path, std::ios::binary);
    std::size_t levels = samples.size() / 2048;
    for (int level = 0; level < count; ++level)
        file.write(samples.data() + (level % levels) * 2048, 2048);
}

struct FolderSize {
    std::uintmax_t bytes;
    std::size_t files;
    std::uintmax_t largestPage;
};

FolderSize MeasureFolder(const fs::path &folder)
{
    FolderSize size{0, 0, 0};
    for (const auto &entry : fs::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        size.bytes += entry.file_size();
        ++size.files;
        if (entry.path().extension() == ".html") size.largestPage = std::max(size.largestPage, entry.file_size());
    }
    return size;
}

double ThreadCpuSeconds()
{
    timespec now;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// The screens of a folder of .bin files.
std::vector<CellPicture> ReadScreens(const fs::path &folder)
{
    std::vector<CellPicture> screens;
    for (const auto &entry : fs::directory_iterator(folder)) {
        std::string bytes = ReadFile(entry.path());
        CellPicture screen{SCREEN_COLUMNS, SCREEN_ROWS, {}};
        for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
            screen.cells.push_back({static_cast<std::uint8_t>(bytes[i]), static_cast<std::uint8_t>(bytes[i + 1])});
        screens.push_back(screen);
    }
    return screens;
}

// CPU seconds a screen costs, on this thread: drawing its VGA pixels alone,
// the whole PNG export (drawing, packing, encoding), and the atlas's
// thumbnail of its playfield (64x23 cells at half size, 288x184).
struct ExportCost {
    double raster;
    double png;
    double thumbnail;
    double deflate;          // the screens' scanlines, deflate alone
    double thumbnailDeflate; // the same for the thumbnails
};

// The playfield of a screen: 64x23 cells from column and row 1.
CellPicture Playfield(const CellPicture &screen)
{
    CellPicture field{64, 23, {}};
    for (int row = 1; row <= 23; ++row)
        field.cells.insert(field.cells.end(), screen.cells.begin() + row * SCREEN_COLUMNS + 1,
                           screen.cells.begin() + row * SCREEN_COLUMNS + 65);
    return field;
}

// Deflate alone on the scanlines of each picture's PNG, made untimed.
double DeflateCost(const std::vector<CellPicture> &screens, bool thumbnails)
{
    std::vector<std::uint8_t> png, scanlines;
    std::string error;
    double seconds = 0;
    for (const CellPicture &screen : screens) {
        bool made = thumbnails ? PictureThumbnailPng(Playfield(screen), 288, 184, &png, &error)
                               : PicturePng(screen, 1, &png, &error);
        if (made && PngScanlines(png, &scanlines)) seconds += DeflateSeconds(scanlines);
    }
    return seconds / static_cast<double>(screens.size());
}

ExportCost MeasureExport(const std::vector<CellPicture> &screens)
{
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(VGA_WIDTH) * VGA_HEIGHT);
    double start = ThreadCpuSeconds();
    for (const CellPicture &screen : screens)
        RasterColourNumbers(screen.cells.data(), screen.columns, screen.rows, true, pixels.data());
    double rastered = ThreadCpuSeconds();
    std::vector<std::uint8_t> png;
    std::string error;
    for (const CellPicture &screen : screens)
        if (!PicturePng(screen, 1, &png, &error)) {
            std::fprintf(stderr, "duzazida_picture_bench: %s\n", error.c_str());
            std::exit(1);
        }
    double encoded = ThreadCpuSeconds();
    for (const CellPicture &screen : screens) {
        if (!PictureThumbnailPng(Playfield(screen), 288, 184, &png, &error)) {
            std::fprintf(stderr, "duzazida_picture_bench: %s\n", error.c_str());
            std::exit(1);
        }
    }
    double thumbnailed = ThreadCpuSeconds();
    double count = static_cast<double>(screens.size());
    return {(rastered - start) / count, (encoded - rastered) / count, (thumbnailed - encoded) / count,
            DeflateCost(screens, false), DeflateCost(screens, true)};
}

// A level file of count random levels, the same ones every run.
void MakeRandomLevelFile(const fs::path &path, int count)
{
    std::mt19937 random(33);
    std::string bytes(static_cast<std::size_t>(count) * 2048, '\0');
    for (char &byte : bytes) byte = static_cast<char>(random() & 0xFF);
    std::ofstream(path, std::ios::binary) << bytes;
}

struct Work {
    const char *name;
    const char *command; // render (--all) or atlas
    fs::path levels;
    bool oneCpu;
};

struct WorkFigures {
    double wall, cpu; // medians
    FolderSize size;
};

// The work run by the tool, runs times, into folder (left there).
WorkFigures RunWork(const std::string &tool, const Work &work, const fs::path &folder, int runs)
{
    std::vector<double> walls, cpus;
    for (int run = 0; run < runs; ++run) {
        fs::remove_all(folder);
        std::vector<std::string> arguments = {work.command, work.levels.string()};
        if (std::strcmp(work.command, "render") == 0) arguments.push_back("--all");
        arguments.insert(arguments.end(), {"-o", folder.string()});
        RunTimes times = RunTool(tool, arguments, work.oneCpu);
        walls.push_back(times.wallSeconds);
        cpus.push_back(times.cpuSeconds);
    }
    return {Median(walls), Median(cpus), MeasureFolder(folder)};
}

void PrintExportCost(const char *what, const ExportCost &cost)
{
    std::printf("%s: a screen's PNG on one thread %.3f CPU ms, of which the VGA pixels %.3f and packing and "
                "encoding %.3f; deflate alone on its scanlines %.3f (the PNG %.2f times it); a playfield's 288x184 "
                "thumbnail %.3f CPU ms, deflate alone %.3f\n",
                what, 1000 * cost.png, 1000 * cost.raster, 1000 * (cost.png - cost.raster), 1000 * cost.deflate,
                cost.png / cost.deflate, 1000 * cost.thumbnail, 1000 * cost.thumbnailDeflate);
}

} // namespace

int main(int argumentCount, char **arguments)
{
    if (argumentCount < 3) {
        std::fprintf(stderr, "usage: duzazida_picture_bench DUZAZIDA_LEVEL SAMPLE_LEVELS [--runs N] [--atlas-levels N] "
                             "[--before OTHER_DUZAZIDA_LEVEL]\n");
        return 2;
    }
    std::string tool = arguments[1], before;
    std::string samples = ReadFile(arguments[2]);
    int runs = 5, atlasLevels = 32767;
    for (int index = 3; index + 1 < argumentCount; index += 2) {
        if (std::strcmp(arguments[index], "--runs") == 0) runs = std::max(1, std::atoi(arguments[index + 1]));
        if (std::strcmp(arguments[index], "--atlas-levels") == 0)
            atlasLevels = std::clamp(std::atoi(arguments[index + 1]), 10, 32767);
        if (std::strcmp(arguments[index], "--before") == 0) before = arguments[index + 1];
    }
    if (samples.empty() || samples.size() % 2048 != 0) {
        std::fprintf(stderr, "duzazida_picture_bench: %s holds no levels\n", arguments[2]);
        return 1;
    }

    // In TMPDIR where set: removing a folder of 100000 files takes
    // minutes on a file system that discards every freed block.
    const char *temporary = std::getenv("TMPDIR");
    std::string pattern = std::string(temporary != nullptr && *temporary ? temporary : "/tmp") +
                          "/duzazida-picture-bench-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        std::perror(pattern.c_str());
        return 1;
    }
    fs::path work = pattern;
    constexpr int RANDOM_LEVELS = 1000;
    MakeRandomLevelFile(work / "random.lvl", RANDOM_LEVELS);
    MakeLevelFile(work / "samples.lvl", samples, atlasLevels);
    std::string random = std::to_string(RANDOM_LEVELS) + " random levels, one processor";
    std::string like = std::to_string(atlasLevels) + " sample-like levels, every processor";
    std::string renderRandom = "render --all, " + random, atlasRandom = "atlas, " + random;
    std::string renderLike = "render --all, " + like, atlasLike = "atlas, " + like;
    const Work works[] = {{renderRandom.c_str(), "render", work / "random.lvl", true},
                          {atlasRandom.c_str(), "atlas", work / "random.lvl", true},
                          {renderLike.c_str(), "render", work / "samples.lvl", false},
                          {atlasLike.c_str(), "atlas", work / "samples.lvl", false}};

    std::printf("duzazida-level beside deflate alone on the same pictures (zlib level 6 on their scanlines, one "
                "thread), median of %d runs\n", runs);
    std::printf("%-58s %-7s %8s %8s %8s %12s %10s %9s\n", "work", "tool", "wall s", "CPU s", "files", "bytes",
                "deflate s", "CPU/defl");
    for (const Work &each : works) {
        WorkFigures before_ = {0, 0, {0, 0, 0}};
        if (!before.empty()) before_ = RunWork(before, each, work / "out", runs);
        WorkFigures after = RunWork(tool, each, work / "out", runs);
        // The pixels are the same for both builds: deflate alone is
        // measured once, on this build's files.
        FolderDeflate deflate = DeflateFolder(work / "out");
        for (bool isBefore : {true, false}) {
            if (isBefore && before.empty()) continue;
            const WorkFigures &figures = isBefore ? before_ : after;
            std::printf("%-58s %-7s %8.2f %8.2f %8zu %12ju %10.2f %9.2f\n", each.name, isBefore ? "before" : "this",
                        figures.wall, figures.cpu, figures.size.files, figures.size.bytes, deflate.cpuSeconds,
                        figures.cpu / deflate.cpuSeconds);
        }
        fs::remove_all(work / "out");
    }

    // The parts of an export apart, on the screens of the first 1000 of
    // the sample-like levels and of the random ones.
    std::printf("\n");
    MakeLevelFile(work / "samples-1000.lvl", samples, 1000);
    for (const auto &[what, levels] : {std::pair{"sample-like levels", work / "samples-1000.lvl"},
                                       std::pair{"random levels", work / "random.lvl"}}) {
        fs::remove_all(work / "bin");
        RunTool(tool, {"render", levels.string(), "--all", "--format", "bin", "-o", (work / "bin").string()});
        std::vector<CellPicture> screens = ReadScreens(work / "bin");
        std::vector<ExportCost> costs;
        for (int run = 0; run < runs; ++run) costs.push_back(MeasureExport(screens));
        auto median = [&](double ExportCost::*part) {
            std::vector<double> values;
            for (const ExportCost &cost : costs) values.push_back(cost.*part);
            return Median(values);
        };
        PrintExportCost(what, {median(&ExportCost::raster), median(&ExportCost::png), median(&ExportCost::thumbnail),
                               median(&ExportCost::deflate), median(&ExportCost::thumbnailDeflate)});
    }

    fs::remove_all(work / "samples");
    fs::create_directory(work / "samples");
    std::ofstream(work / "samples" / "samples.lvl", std::ios::binary) << samples;
    RunTool(tool, {"render", (work / "samples" / "samples.lvl").string(), "--all", "-o", (work / "samples" / "png").string()});
    FolderSize sampleSize = MeasureFolder(work / "samples" / "png");
    std::printf("PNG of a screen of the bundled samples: %.0f bytes on average (%zu screens)\n",
                static_cast<double>(sampleSize.bytes) / static_cast<double>(sampleSize.files), sampleSize.files);
    fs::remove_all(work);
    return 0;
}
