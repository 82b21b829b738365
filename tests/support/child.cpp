// The registry of child functions, the command line that names one, and starting one as a
// process of its own.
#include "support/child.h"

#include "support/fixture.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <map>

namespace norvale_test {
namespace {

// How often a child that ended at its start is started before the test is told it failed.
constexpr int kStartAttempts = 3;

constexpr char kFlag[] = "--norvale-child=";

// A function-local registry: the children register from other files' static initialisers,
// whose order against this file's is not defined.
std::map<std::string, ChildMain>& Children() {
    static std::map<std::string, ChildMain> children;
    return children;
}

std::string ReturnedLine(const std::string& name) {
    return "norvale child " + name + " returned ";
}

// One argument as the C runtime's parser reads it back: quoted, with each run of backslashes
// before a quote (or the closing quote) doubled.
std::string Quoted(const std::string& arg) {
    std::string out = "\"";
    std::size_t backslashes = 0;
    for (const char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        out.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        out += c;
        backslashes = 0;
    }
    out.append(2 * backslashes, '\\');
    return out + "\"";
}

} // namespace

Child::Child(const char* name, ChildMain run) : name_(name) {
    Children()[name_] = run;
}

std::optional<int> RunChildIfNamed(int argc, char** argv) {
    if (argc < 2 || std::strncmp(argv[1], kFlag, sizeof kFlag - 1) != 0) {
        return std::nullopt;
    }
    const std::string name = argv[1] + sizeof kFlag - 1;
    const auto found = Children().find(name);
    if (found == Children().end()) {
        std::printf("no child named \"%s\" in this executable\n", name.c_str());
        return 2;
    }
    const int code = found->second(std::vector<std::string>(argv + 2, argv + argc));
    std::printf("%s%d\n", ReturnedLine(name).c_str(), code);
    std::fflush(stdout);
    return code;
}

ChildProcess::~ChildProcess() {
    if (process_ != nullptr) {
        if (!Wait(0)) {
            End(1);
        }
        CloseHandle(process_);
        CloseHandle(thread_);
    }
}

bool ChildProcess::Start(const Child& child, const std::vector<std::string>& args,
                         const std::string& directory, const std::string& outputFile,
                         std::string* why) {
    char exe[MAX_PATH] = {};
    if (GetModuleFileNameA(nullptr, exe, sizeof exe) == 0) {
        *why = "GetModuleFileNameA failed, error " + std::to_string(GetLastError());
        return false;
    }
    std::vector<std::string> all{kFlag + child.Name()};
    all.insert(all.end(), args.begin(), args.end());
    if (!StartProgram(exe, all, directory, outputFile, why)) {
        return false;
    }
    name_ = child.Name();
    return true;
}

bool ChildProcess::StartProgram(const std::string& exe, const std::vector<std::string>& args,
                                const std::string& directory, const std::string& outputFile,
                                std::string* why) {
    std::string command = Quoted(exe);
    for (const std::string& arg : args) {
        command += " " + Quoted(arg);
    }

    // The child's output goes to a file: the plugin echoes every log line to standard output.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE output = CreateFileA(outputFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                                CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (output == INVALID_HANDLE_VALUE) {
        *why = "cannot create " + outputFile + ", error " + std::to_string(GetLastError());
        return false;
    }
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nullptr;
    startup.hStdOutput = output;
    startup.hStdError = output;
    PROCESS_INFORMATION info{};
    BOOL created = FALSE;
    DWORD error = 0;
    // Under Wine a new process now and then ends at its very start when the machine is loaded,
    // and CreateProcessA then fails with ERROR_INTERNAL_ERROR: the machinery's fault, not the
    // program's, which never ran. That one failure is tried again, a few times, and said.
    for (int attempt = 1; attempt <= kStartAttempts; ++attempt) {
        created = CreateProcessA(exe.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                 directory.c_str(), &startup, &info);
        error = GetLastError();
        if (created || error != ERROR_INTERNAL_ERROR || attempt == kStartAttempts) {
            break;
        }
        std::fprintf(stderr,
                     "norvale test: %s ended at its start (CreateProcessA error %lu); "
                     "starting it again\n",
                     exe.c_str(), static_cast<unsigned long>(error));
        Sleep(100);
    }
    CloseHandle(output);
    if (!created) {
        *why = "CreateProcessA failed, error " + std::to_string(error);
        return false;
    }
    process_ = info.hProcess;
    thread_ = info.hThread;
    outputFile_ = outputFile;
    return true;
}

bool ChildProcess::Wait(unsigned milliseconds) {
    return process_ != nullptr && WaitForSingleObject(process_, milliseconds) == WAIT_OBJECT_0;
}

void ChildProcess::End(unsigned exitCode) {
    if (process_ != nullptr) {
        TerminateProcess(process_, exitCode);
        WaitForSingleObject(process_, 30000);
    }
}

unsigned long ChildProcess::ExitCode() const {
    DWORD code = STILL_ACTIVE;
    if (process_ != nullptr) {
        GetExitCodeProcess(process_, &code);
    }
    return code;
}

std::string ChildProcess::Output(std::size_t most) const {
    const std::string bytes = ReadWhole(outputFile_);
    return bytes.size() > most ? bytes.substr(bytes.size() - most) : bytes;
}

bool ChildProcess::Returned() const {
    return ReadWhole(outputFile_).find(ReturnedLine(name_)) != std::string::npos;
}

} // namespace norvale_test
