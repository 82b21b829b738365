// norvale_bench: what a skill gain costs with the plugin in the way, beside what the log line
// that the plugin must write costs alone. Not a test: it prints medians and a ratio.
//
//   norvale_bench [--rounds <n>] [--calls <n>] [--runs <n>] [--dll <Norvale.dll>] [--dir <folder>]
//
// --runs repeats the whole measurement, each time on a freshly loaded plugin, and ends with the
// median of the runs' figures and ratios: one run's ratio moves with the machine's load.
// --dir keeps the log, the line alone's file and standard output's file in that folder; by
// default they are written to a temporary folder that is removed at the end.
//
// The real Norvale.dll is loaded into the substitute host and game as the tests load it. Every
// timed round runs with standard output in a file, as Wine's null device costs a thousand times
// more than a file and a game process has no console to wait for.
#include "substitute/host/allocations.h"
#include "substitute/host/process.h"
#include "substitute/host/substitute.h"

#include <windows.h>

#include <share.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using norvale::u32;

constexpr const char* kLine = "AdvanceSkill_Hooked end";
constexpr u32 kSkill = 10;

double Now() {
    static const double perSecond = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return static_cast<double>(f.QuadPart);
    }();
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return static_cast<double>(t.QuadPart) / perSecond * 1e9;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
}

// ---- the measured calls: each returns nanoseconds per call

struct Bench {
    substitute::Substitute host;
    norvale::Actor* player = nullptr;
    norvale::Actor* other = nullptr;
    norvale::AdvanceSkillEntry direct = nullptr;
    std::FILE* lineFile = nullptr;

    double Direct(int calls) {
        const double start = Now();
        for (int i = 0; i < calls; ++i) {
            direct(player, kSkill, 1.0f, 0, 0);
        }
        return (Now() - start) / calls;
    }
    double Hooked(int calls) { return Gains(player, calls); }
    double PassWhole(int calls) { return Gains(other, calls); }
    double Gains(norvale::Actor* actor, int calls) {
        const double start = Now();
        for (int i = 0; i < calls; ++i) {
            host.GainSkill(actor, kSkill, 1.0f);
        }
        return (Now() - start) / calls;
    }
    // The mandated line as the log writes it: to a file opened as the log opens its file, with
    // two flushes, then the echo to standard output.
    double LineAlone(int calls) {
        const double start = Now();
        for (int i = 0; i < calls; ++i) {
            std::fputs(kLine, lineFile);
            std::fflush(lineFile);
            std::fputc('\n', lineFile);
            std::fflush(lineFile);
            std::printf("%s\n", kLine);
        }
        return (Now() - start) / calls;
    }
    // Each release is timed alone, after its untimed fill of the 18 slots; the figure is their
    // total over their count, so that the clock's 100 ns tick under Wine averages out.
    double Releases(int count) {
        double total = 0.0;
        for (int i = 0; i < count; ++i) {
            for (u32 skill = 6; skill <= 23; ++skill) {
                host.GainSkill(player, skill, 1.0f);
            }
            const double start = Now();
            host.Flush(1.0f, false);
            total += Now() - start;
        }
        return total / count;
    }
    double MenuQueries(int calls) {
        using IsMenuOpenFn = bool (*)(void*, const norvale::GameString*);
        const substitute::GameLayout& game = *substitute::Substitute::Layout();
        const auto query =
            reinterpret_cast<IsMenuOpenFn>(substitute::Substitute::GameBase() + game.isMenuOpen);
        void* manager =
            *reinterpret_cast<void**>(substitute::Substitute::GameBase() + game.menuManager);
        const norvale::GameString console{"Console"};
        const norvale::GameString native{"Console Native UI Menu"};
        const double start = Now();
        for (int i = 0; i < calls; ++i) {
            if (!query(manager, &console)) {
                query(manager, &native);
            }
        }
        return (Now() - start) / calls;
    }
};

struct Options {
    int rounds = 15;
    int calls = 20000;
    int runs = 1;
    int releases = 200;
    std::string dll;
    std::string folder;
    bool keep = false; // the folder was given: leave its files
};

constexpr std::size_t kRows = 6;
const char* const kRowNames[kRows] = {
    "the game's AdvanceSkill, called directly",
    "a qualifying gain through AdvanceSkill_Hooked",
    "a gain that passes whole (another actor)",
    "the log line alone (fputs, fflush, '\\n', fflush, printf)",
    "a release of 18 full slots (FlushBufferedExperience)",
    "  the substitute game's two menu queries, called directly",
};

struct Results {
    double median[kRows] = {};
    std::string hooked; // the allocating imports counted
    long pluginAllocations = 0;
    int gameHeapAllocations = 0;
    long crtBlocksBefore = 0;
    long crtBlocksAfter = 0;
};

using substitute::BesideThisProgram;
using substitute::CountPluginAllocations;
using substitute::CrtBlocksInUse;
using substitute::FullPath;
using substitute::PluginAllocations;
using substitute::ResetPluginAllocations;

// A count from the command line: at least 1, and 1 for a text that is not a number.
int Count(const char* text) {
    const long n = std::strtol(text, nullptr, 10);
    return n < 1 ? 1 : (n > 100000000 ? 100000000 : static_cast<int>(n));
}

Options ReadOptions(int argc, char** argv) {
    Options o;
    o.dll = BesideThisProgram("Norvale.dll");
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string arg = argv[i];
        if (arg == "--rounds") {
            o.rounds = Count(argv[i + 1]);
        } else if (arg == "--calls") {
            o.calls = Count(argv[i + 1]);
        } else if (arg == "--runs") {
            o.runs = Count(argv[i + 1]);
        } else if (arg == "--dll") {
            o.dll = FullPath(argv[i + 1]);
        } else if (arg == "--dir") {
            o.folder = FullPath(argv[i + 1]);
        }
    }
    o.keep = !o.folder.empty();
    if (!o.keep) {
        o.folder = substitute::FreshTemporaryFolder("bench");
    }
    return o;
}

bool StartPlaying(Bench& b, const std::string& dll, std::FILE* report) {
    if (!b.host.LoadPlugin(dll.c_str()) || !b.host.Query() || !b.host.Load()) {
        std::fprintf(report, "norvale_bench: cannot start %s: %s\n", dll.c_str(),
                     b.host.LastError().c_str());
        return false;
    }
    b.host.SetLoadedPlugins({"Norvale.esp"});
    b.host.DataLoaded();
    b.host.RegisterPapyrus();
    b.host.SetRecordGains(false);
    b.player = b.host.Player();
    b.other = b.host.OtherActor();
    b.direct = b.host.GameAdvanceSkill();
    b.lineFile = _fsopen("line-alone.log", "w", _SH_DENYWR);
    if (b.lineFile == nullptr) {
        std::fprintf(report, "norvale_bench: cannot open line-alone.log\n");
        return false;
    }
    return true;
}

// Every round runs each measurement once, so that a slow stretch of the machine touches all
// of them alike; a figure is the median of its rounds.
Results Measure(Bench& b, const Options& o) {
    // The first gain builds the interception's statics; from here on nothing may allocate.
    b.Hooked(1);
    b.LineAlone(1);
    b.Releases(1);
    // The substitute records nothing from here on: its records are not the plugin's cost.
    b.host.SetRecordCalls(false);
    Results results;
    results.hooked = CountPluginAllocations(b.host);
    ResetPluginAllocations();
    const int gameHeapBefore = b.host.Allocations();

    double (Bench::*const runs[kRows])(int) = {&Bench::Direct,    &Bench::Hooked,
                                               &Bench::PassWhole, &Bench::LineAlone,
                                               &Bench::Releases,  &Bench::MenuQueries};
    std::vector<double> ns[kRows];
    for (int r = 0; r < o.rounds; ++r) {
        for (std::size_t k = 0; k < kRows; ++k) {
            ns[k].push_back((b.*runs[k])(runs[k] == &Bench::Releases ? o.releases : o.calls));
        }
        if (r == 0) {
            results.crtBlocksBefore = CrtBlocksInUse(); // after one warm round of everything
        }
    }
    results.crtBlocksAfter = CrtBlocksInUse();
    results.pluginAllocations = PluginAllocations();
    results.gameHeapAllocations = b.host.Allocations() - gameHeapBefore;
    for (std::size_t k = 0; k < kRows; ++k) {
        results.median[k] = Median(ns[k]);
    }
    return results;
}

constexpr double kTarget = 1.06;

double Ratio(const double (&m)[kRows]) {
    return (m[1] - m[0]) / m[3];
}

double RatioWithoutQueries(const double (&m)[kRows]) {
    return (m[1] - m[0] - m[5]) / m[3];
}

void ReportHeader(std::FILE* out, const Options& o) {
    std::fprintf(out, "norvale_bench: %s in the substitute host and game\n", o.dll.c_str());
    std::fprintf(out, "%d rounds of %d calls (releases: %d a round), median ns per call\n",
                 o.rounds, o.calls, o.releases);
    std::fprintf(out, "standard output: a file during every timed round (stdout.txt)\n");
    std::fprintf(out, "files: Norvale.log, line-alone.log and stdout.txt in %s%s\n",
                 o.folder.c_str(), o.keep ? "" : " (removed at the end; --dir keeps them)");
}

void ReportFigures(std::FILE* out, const double (&m)[kRows]) {
    for (std::size_t k = 0; k < kRows; ++k) {
        std::fprintf(out, "  %-60s %10.1f ns\n", kRowNames[k], m[k]);
    }
    const double ratio = Ratio(m);
    std::fprintf(out, "\n  (hooked - direct) / (log line alone) = %.3f   target <= %.2f: %s\n",
                 ratio, kTarget, ratio <= kTarget ? "met" : "NOT met");
    std::fprintf(out,
                 "  without the substitute's menu queries: (hooked - direct - queries) / line "
                 "= %.3f\n",
                 RatioWithoutQueries(m));
}

// The allocations of every run together; the heap's blocks run by run, after its first round
// and at its end.
void ReportAllocations(std::FILE* out, const std::vector<Results>& runs) {
    int gameHeap = 0;
    long plugin = 0;
    std::string blocks;
    for (const Results& r : runs) {
        gameHeap += r.gameHeapAllocations;
        plugin += r.pluginAllocations;
        blocks += (blocks.empty() ? "" : ", ") + std::to_string(r.crtBlocksBefore) +
                  (runs.size() == 1 ? " after the first round, " : " then ") +
                  std::to_string(r.crtBlocksAfter) + (runs.size() == 1 ? " at the end" : "");
    }
    std::fprintf(out,
                 "\n  allocations after the first gain, over every timed gain and release%s:\n",
                 runs.size() == 1 ? "" : " of every run");
    std::fprintf(out, "    game heap: %d\n", gameHeap);
    std::fprintf(out, "    the plugin's C runtime and Windows heap calls (%s): %ld\n",
                 runs[0].hooked.c_str(), plugin);
    std::fprintf(out, "    C runtime heap blocks in use, whole process%s: %s\n",
                 runs.size() == 1 ? "" : " (each run: after its first round, then at its end)",
                 blocks.c_str());
    std::fprintf(out, "  no allocation after the first gain: %s\n",
                 gameHeap == 0 && plugin == 0 ? "yes" : "NO");
}

// One run: its figures and its allocations. Several: each run's ratios, then the median of
// each figure and of each ratio over the runs, and the allocations of every run together.
void Report(std::FILE* out, const Options& o, const std::vector<Results>& runs) {
    ReportHeader(out, o);
    if (runs.size() == 1) {
        std::fprintf(out, "\n");
        ReportFigures(out, runs[0].median);
        ReportAllocations(out, runs);
        return;
    }
    std::fprintf(out, "%zu runs, each on a freshly loaded plugin\n\n", runs.size());
    std::vector<double> ratios;
    std::vector<double> withoutQueries;
    ratios.reserve(runs.size());
    withoutQueries.reserve(runs.size());
    for (std::size_t i = 0; i < runs.size(); ++i) {
        ratios.push_back(Ratio(runs[i].median));
        withoutQueries.push_back(RatioWithoutQueries(runs[i].median));
        std::fprintf(out, "  run %zu: (hooked - direct) / line = %.3f, without the queries %.3f\n",
                     i + 1, ratios.back(), withoutQueries.back());
    }
    double median[kRows] = {};
    for (std::size_t k = 0; k < kRows; ++k) {
        std::vector<double> figures;
        figures.reserve(runs.size());
        for (const Results& r : runs) {
            figures.push_back(r.median[k]);
        }
        median[k] = Median(figures);
    }
    std::fprintf(out, "\nthe median of the %zu runs, figure by figure:\n", runs.size());
    for (std::size_t k = 0; k < kRows; ++k) {
        std::fprintf(out, "  %-60s %10.1f ns\n", kRowNames[k], median[k]);
    }
    const double ratio = Median(ratios);
    std::fprintf(out,
                 "\n  the median of the runs' (hooked - direct) / (log line alone) = %.3f   "
                 "target <= %.2f: %s\n",
                 ratio, kTarget, ratio <= kTarget ? "met" : "NOT met");
    std::fprintf(out,
                 "  the median of the runs' ratios without the substitute's menu queries = %.3f\n",
                 Median(withoutQueries));
    ReportAllocations(out, runs);
}

} // namespace

int main(int argc, char** argv) {
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    const Options options = ReadOptions(argc, argv);
    std::error_code failed;
    std::filesystem::create_directories(options.folder, failed);
    if (!SetCurrentDirectoryA(options.folder.c_str())) {
        std::fprintf(stderr, "norvale_bench: cannot work in %s\n", options.folder.c_str());
        return 1;
    }
    // The report keeps the caller's standard output; descriptor 1, which the plugin's echo and
    // the line alone write to, goes to a file for the whole run.
    substitute::StdoutToFile echo("stdout.txt");
    std::FILE* const report = echo.Report();
    if (!echo.Started()) {
        std::fprintf(stderr, "norvale_bench: cannot send standard output to a file\n");
        return 1;
    }
    Bench b;
    std::vector<Results> runs;
    runs.reserve(static_cast<std::size_t>(options.runs));
    for (int run = 0; run < options.runs; ++run) {
        if (!StartPlaying(b, options.dll, report)) {
            return 1;
        }
        runs.push_back(Measure(b, options));
        std::fflush(stdout);
        std::fclose(b.lineFile);
        b.host.UnloadPlugin();
    }
    Report(report, options, runs);
    std::fflush(report);
    if (!options.keep) {
        SetCurrentDirectoryA("..");
        echo.Restore(); // stdout.txt must be closed before its folder goes
        std::filesystem::remove_all(options.folder, failed);
    }
    return 0;
}
