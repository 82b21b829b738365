// norvale_espwrite [--without-menu] --output <file>: writes Norvale.esp as the build ships it, with
// the configuration menu's quest, or with --without-menu the file of the releases before the menu
// (the sleep quest alone, no master). The file is written whole to a temporary name and renamed,
// so a failed write leaves no half file behind.
#include "companion/plugin_writer/plugin_writer.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

int main(int argc, char** argv) {
    const char* output = nullptr;
    bool withoutMenu = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--output") == 0 && i + 1 < argc && output == nullptr) {
            output = argv[++i];
        } else if (std::strcmp(argv[i], "--without-menu") == 0 && !withoutMenu) {
            withoutMenu = true;
        } else {
            output = nullptr;
            break;
        }
    }
    if (output == nullptr) {
        (void)std::fprintf(stderr,
                           "usage: norvale_espwrite [--without-menu] --output <file.esp>\n");
        return 2;
    }
    namespace writer = companion::plugin_writer;
    std::vector<unsigned char> bytes;
    try {
        bytes = writer::Write(withoutMenu ? writer::NorvaleEsp() : writer::NorvaleEspWithMenu());
    } catch (const std::exception& refused) {
        (void)std::fprintf(stderr, "norvale_espwrite: %s\n", refused.what());
        return 1;
    }
    std::string partial = std::string(output) + ".partial";
    std::FILE* file = std::fopen(partial.c_str(), "wb");
    bool written =
        file != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    if (file != nullptr && std::fclose(file) != 0) {
        written = false;
    }
    if (!written || std::rename(partial.c_str(), output) != 0) {
        (void)std::fprintf(stderr, "norvale_espwrite: cannot write %s: %s\n", output,
                           std::strerror(errno));
        (void)std::remove(partial.c_str()); // it may never have been made
        return 1;
    }
    return 0;
}
