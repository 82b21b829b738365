// norvale_inspect: shows a player what a saved game's co-save holds for Norvale, the held-back
// experience of each skill, without changing the file.
//
//   norvale_inspect <save>.skse
//
// Exit code: 0 a sound save whose Norvale section is as the plugin writes it, or that has none;
// 1 no file named, or it cannot be opened or read; 2 the file is empty or damaged; 3 Norvale's
// sections hold what the plugin does not write, two sections share its unique ID, or a slot is
// not finite.
#include "tools/inspect/reader.h"

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string SystemMessage(DWORD error) {
    char text[256] = {};
    const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, error, 0, text, sizeof text, nullptr);
    std::string message(text, n);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                message.back() == ' ' || message.back() == '.')) {
        message.pop_back();
    }
    return (message.empty() ? "Windows error" : message) + " (error " + std::to_string(error) + ")";
}

// The whole file, opened for reading only and shared with any writer: the game may hold it.
bool ReadFileBytes(const char* path, std::vector<unsigned char>& bytes, std::string& why) {
    HANDLE file =
        CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        why = "cannot open " + std::string(path) + ": " + SystemMessage(GetLastError());
        return false;
    }
    unsigned char chunk[65536];
    DWORD got = 0;
    bool ok = true;
    while ((ok = ReadFile(file, chunk, sizeof chunk, &got, nullptr) != 0) && got > 0) {
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    if (!ok) {
        why = "cannot read " + std::string(path) + ": " + SystemMessage(GetLastError());
    }
    CloseHandle(file);
    return ok;
}

// Started by dropping a save on the program, the console window is ours alone and would close
// with the last line: the player is given the time to read it. From a command prompt the
// console has other processes on it, or the input is not a console, and nothing waits.
void WaitIfOwnWindow() {
    DWORD processes[2];
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    if (GetConsoleProcessList(processes, 2) != 1 || !GetConsoleMode(in, &mode)) {
        return;
    }
    std::printf("\npress any key to close this window\n");
    std::fflush(stdout);
    FlushConsoleInputBuffer(in);
    INPUT_RECORD input;
    DWORD read = 0;
    while (ReadConsoleInputA(in, &input, 1, &read) && read == 1) {
        if (input.EventType == KEY_EVENT && input.Event.KeyEvent.bKeyDown) {
            return;
        }
    }
}

int Inspect(int argc, char** argv) {
    std::printf("norvale_inspect %s: the held-back experience in a saved game's co-save\n",
                NORVALE_VERSION);
    if (argc != 2) {
        std::printf("usage: norvale_inspect <save>.skse\n"
                    "(or drop the .skse file that lies beside a save onto this program)\n");
        return 1;
    }
    std::printf("file: %s\n", argv[1]);
    std::vector<unsigned char> bytes;
    std::string why;
    if (!ReadFileBytes(argv[1], bytes, why)) {
        std::printf("%s\n", why.c_str());
        return 1;
    }
    const norvale_inspect::Reading reading = norvale_inspect::Read(bytes);
    norvale_inspect::Print(reading, stdout);
    return norvale_inspect::ExitCode(reading);
}

} // namespace

int main(int argc, char** argv) {
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    const int code = Inspect(argc, argv);
    std::fflush(stdout);
    WaitIfOwnWindow();
    return code;
}
