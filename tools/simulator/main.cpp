// norvale_play: plays a scenario (format in scenario.h) against the built Norvale.dll, loaded
// into the substitute host and game as the tests load it, and shows what the settings do to a
// character's progress.
//
//   norvale_play [--dir <folder>] [--dll <Norvale.dll>] <scenario file>
//
// --dir is the game's working directory, where Norvale.log, Data\SKSE\Plugins\Norvale.ini and
// the saves land (created if missing; a fresh temporary folder by default). --dll defaults to
// the Norvale.dll beside this program.
#include "files.h"
#include "play.h"
#include "scenario.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

constexpr const char* kUsage =
    "usage: norvale_play [--dir <folder>] [--dll <Norvale.dll>] <scenario file>\n";

using substitute::BesideThisProgram;

std::string FreshFolder() {
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    return std::string(temp) + "norvale-play-" + std::to_string(GetCurrentProcessId());
}

// The report keeps the caller's standard output; descriptor 1, which the plugin's echo of its
// log uses (the plugin and this program share one C runtime), goes to stdout.txt as a game
// process's would go nowhere visible.
std::FILE* KeepReportAndRedirect(bool& redirected) {
    std::fflush(stdout);
    redirected = false;
    const int kept = _dup(1);
    std::FILE* report = kept >= 0 ? _fdopen(kept, "w") : nullptr;
    const int file =
        _open("stdout.txt", _O_WRONLY | _O_CREAT | _O_TRUNC | _O_TEXT, _S_IREAD | _S_IWRITE);
    if (report == nullptr || file < 0) {
        return stdout;
    }
    _dup2(file, 1);
    _close(file);
    redirected = true;
    return report;
}

} // namespace

int main(int argc, char** argv) {
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    std::string directory;
    std::string dll;
    std::string scenarioPath;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if ((arg == "--dir" || arg == "--dll") && i + 1 < argc) {
            (arg == "--dir" ? directory : dll) = argv[++i];
        } else if (arg.rfind("--", 0) != 0 && scenarioPath.empty()) {
            scenarioPath = arg;
        } else {
            std::fputs(kUsage, stderr);
            return 2;
        }
    }
    if (scenarioPath.empty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    directory = norvale_play::FullPath(directory.empty() ? FreshFolder() : directory);
    dll = norvale_play::FullPath(dll.empty() ? BesideThisProgram("Norvale.dll") : dll);

    const norvale_play::Scenario scenario =
        norvale_play::ReadScenario(scenarioPath, directory + "\\Saves");
    if (!scenario.error.empty()) {
        std::fprintf(stderr, "%s\n", scenario.error.c_str());
        return 1;
    }
    std::error_code failed;
    std::filesystem::create_directories(directory, failed);
    if (!SetCurrentDirectoryA(directory.c_str())) {
        std::fprintf(stderr, "norvale_play: cannot work in %s\n", directory.c_str());
        return 3;
    }
    norvale_play::PlayOptions options{dll, directory, nullptr, false};
    options.report = KeepReportAndRedirect(options.stdoutRedirected);
    std::fprintf(options.report, "norvale_play: %s, played in %s\n", scenarioPath.c_str(),
                 directory.c_str());
    std::fprintf(options.report,
                 "(\"log |\" lines are read from the plugin's log file after each line)\n");
    const int code = norvale_play::PlayScenario(scenario, options);
    std::fflush(options.report);
    return code;
}
