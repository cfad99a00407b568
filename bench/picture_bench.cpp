// The picture benchmark: duzazida-level render --all of a 1000-level file
// and atlas of a large file, run as a user runs them. It prints levels a
// second, the CPU time a level costs, the two parts of a PNG export apart
// (drawing the VGA pixels, and packing and encoding them, measured on the
// same screens in this process), the size of a screen's PNG for the
// bundled samples, and for the atlas the total time and bytes written at
// two sizes, per level, to show that nothing grows faster than the number
// of levels. Every time is a median over repeated runs; no figure is
// checked against a limit.
//
// Usage: duzazida_picture_bench DUZAZIDA_LEVEL SAMPLE_LEVELS [--runs N]
//        [--atlas-levels N]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sched.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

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
RunTimes RunTool(const std::string &tool, const std::vector<std::string> &arguments, bool oneCpu)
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
};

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
        CellPicture field{64, 23, {}};
        for (int row = 1; row <= 23; ++row)
            field.cells.insert(field.cells.end(), screen.cells.begin() + row * SCREEN_COLUMNS + 1,
                               screen.cells.begin() + row * SCREEN_COLUMNS + 65);
        if (!PictureThumbnailPng(field, 288, 184, &png, &error)) {
            std::fprintf(stderr, "duzazida_picture_bench: %s\n", error.c_str());
            std::exit(1);
        }
    }
    double thumbnailed = ThreadCpuSeconds();
    double count = static_cast<double>(screens.size());
    return {(rastered - start) / count, (encoded - rastered) / count, (thumbnailed - encoded) / count};
}

} // namespace

int main(int argumentCount, char **arguments)
{
    if (argumentCount < 3) {
        std::fprintf(stderr, "usage: duzazida_picture_bench DUZAZIDA_LEVEL SAMPLE_LEVELS [--runs N] [--atlas-levels N]\n");
        return 2;
    }
    std::string tool = arguments[1];
    std::string samples = ReadFile(arguments[2]);
    int runs = 5, atlasLevels = 32767;
    for (int index = 3; index + 1 < argumentCount; index += 2) {
        if (std::strcmp(arguments[index], "--runs") == 0) runs = std::max(1, std::atoi(arguments[index + 1]));
        if (std::strcmp(arguments[index], "--atlas-levels") == 0)
            atlasLevels = std::clamp(std::atoi(arguments[index + 1]), 10, 32767);
    }
    if (samples.empty() || samples.size() % 2048 != 0) {
        std::fprintf(stderr, "duzazida_picture_bench: %s holds no levels\n", arguments[2]);
        return 1;
    }

    char pattern[] = "/tmp/duzazida-picture-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return 1;
    fs::path work = pattern;
    constexpr int LEVELS = 1000;
    MakeLevelFile(work / "levels.lvl", samples, LEVELS);

    std::printf("duzazida-level render --all, %d levels, median of %d runs\n", LEVELS, runs);
    std::printf("%-28s %10s %12s %14s\n", "", "levels/s", "wall ms/lvl", "CPU ms/level");
    double oneCpuPerLevel = 0; // CPU seconds a level with one encoder
    for (bool oneCpu : {false, true}) {
        std::vector<double> walls, cpus;
        for (int run = 0; run < runs; ++run) {
            fs::remove_all(work / "png");
            RunTimes times = RunTool(tool, {"render", (work / "levels.lvl").string(), "--all", "-o",
                                            (work / "png").string()}, oneCpu);
            walls.push_back(times.wallSeconds);
            cpus.push_back(times.cpuSeconds);
        }
        double wall = Median(walls), cpu = Median(cpus);
        std::printf("%-28s %10.0f %12.2f %14.2f\n", oneCpu ? "png, one processor" : "png, all encoders",
                    LEVELS / wall, 1000 * wall / LEVELS, 1000 * cpu / LEVELS);
        if (oneCpu) oneCpuPerLevel = cpu / LEVELS;
    }
    std::vector<double> binWalls;
    for (int run = 0; run < runs; ++run) {
        fs::remove_all(work / "bin");
        binWalls.push_back(RunTool(tool, {"render", (work / "levels.lvl").string(), "--all", "--format", "bin", "-o",
                                          (work / "bin").string()}, false).wallSeconds);
    }
    std::printf("%-28s %10.0f %12.2f\n", "bin (no pixels)", LEVELS / Median(binWalls),
                1000 * Median(binWalls) / LEVELS);

    std::vector<CellPicture> screens = ReadScreens(work / "bin");
    std::vector<double> rasters, pngs, thumbnails;
    for (int run = 0; run < runs; ++run) {
        ExportCost cost = MeasureExport(screens);
        rasters.push_back(cost.raster);
        pngs.push_back(cost.png);
        thumbnails.push_back(cost.thumbnail);
    }
    double raster = Median(rasters), png = Median(pngs);
    std::printf("a screen's PNG on one thread: %.3f CPU ms, of which the VGA pixels %.3f and packing and encoding "
                "%.3f; outside it, one processor: %.2f CPU ms a level\n",
                1000 * png, 1000 * raster, 1000 * (png - raster), 1000 * (oneCpuPerLevel - png));
    std::printf("a playfield's 288x184 thumbnail on one thread: %.3f CPU ms\n", 1000 * Median(thumbnails));

    fs::remove_all(work / "samples");
    fs::create_directory(work / "samples");
    std::ofstream(work / "samples" / "samples.lvl", std::ios::binary) << samples;
    RunTool(tool, {"render", (work / "samples" / "samples.lvl").string(), "--all", "-o", (work / "samples" / "png").string()},
            false);
    FolderSize sampleSize = MeasureFolder(work / "samples" / "png");
    std::printf("PNG of a screen of the bundled samples: %.0f bytes on average (%zu screens)\n",
                static_cast<double>(sampleSize.bytes) / static_cast<double>(sampleSize.files), sampleSize.files);
    std::printf("\nduzazida-level atlas (3 pictures a level), one run each\n");
    std::printf("%8s %10s %12s %12s %10s %14s %12s\n", "levels", "wall s", "wall ms/lvl", "MB written", "files",
                "bytes/level", "largest page");
    for (int levels : {atlasLevels / 10, atlasLevels}) {
        fs::path file = work / ("atlas-" + std::to_string(levels) + ".lvl");
        MakeLevelFile(file, samples, levels);
        fs::path folder = work / ("atlas-" + std::to_string(levels));
        RunTimes times = RunTool(tool, {"atlas", file.string(), "-o", folder.string()}, false);
        FolderSize size = MeasureFolder(folder);
        std::printf("%8d %10.1f %12.2f %12.1f %10zu %14.0f %12ju\n", levels, times.wallSeconds,
                    1000 * times.wallSeconds / levels, static_cast<double>(size.bytes) / 1e6, size.files,
                    static_cast<double>(size.bytes) / levels, size.largestPage);
        fs::remove_all(folder);
        fs::remove(file);
    }
    fs::remove_all(work);
    return 0;
}
