// norvale_dump <file>: prints a compiled script (.pex) or a game plugin file (.esp) as text,
// telling the two apart by their first bytes. Exit 0 listed, 1 not readable, 2 damaged or of
// neither kind; a damaged file gives one line saying where and what, and no listing.
#include "companion/readers/esp.h"
#include "companion/readers/pex.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

const unsigned char kScriptMagic[4] = {0xFA, 0x57, 0xC0, 0xDE};
const unsigned char kPluginType[4] = {0x54, 0x45, 0x53, 0x34};

bool ReadWhole(const char* path, std::vector<unsigned char>& bytes) {
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        return false;
    }
    unsigned char chunk[65536];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    bool failed = std::ferror(file) != 0;
    int error = errno;
    (void)std::fclose(file); // read only: nothing is lost if closing fails
    errno = error;
    return !failed;
}

// Whether the file begins with these four bytes; a file shorter than four that matches as far
// as it goes counts too, so that its reader names it cut short.
bool Begins(const std::vector<unsigned char>& bytes, const unsigned char (&magic)[4]) {
    std::size_t n = bytes.size() < 4 ? bytes.size() : 4;
    return n > 0 && std::memcmp(bytes.data(), magic, n) == 0;
}

int Damaged(const char* path, std::size_t offset, const std::string& what) {
    (void)std::fprintf(stderr, "%s: damaged at offset %zu (0x%zX): %s\n", path, offset, offset,
                       what.c_str());
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        (void)std::fprintf(stderr, "usage: norvale_dump <file.pex or file.esp>\n");
        return 1;
    }
    const char* path = argv[1];
    std::vector<unsigned char> bytes;
    if (!ReadWhole(path, bytes)) {
        (void)std::fprintf(stderr, "%s: cannot read: %s\n", path, std::strerror(errno));
        return 1;
    }
    std::string listing;
    if (Begins(bytes, kScriptMagic)) {
        companion::pex::Script script;
        companion::pex::Damage damage;
        if (!companion::pex::Read(bytes.data(), bytes.size(), script, damage)) {
            return Damaged(path, damage.offset, damage.what);
        }
        listing = companion::pex::Listing(script);
    } else if (Begins(bytes, kPluginType)) {
        companion::esp::File file;
        companion::esp::Damage damage;
        if (!companion::esp::Read(bytes.data(), bytes.size(), file, damage)) {
            return Damaged(path, damage.offset, damage.what);
        }
        listing = companion::esp::Listing(file);
    } else {
        (void)std::fprintf(stderr,
                           "%s: neither a compiled script (FA 57 C0 DE) nor a game plugin file "
                           "(54 45 53 34)%s\n",
                           path, bytes.empty() ? ": the file is empty" : "");
        return 2;
    }
    // A listing cut short by a full disk or a closed pipe is a failure, not a listing.
    bool written = std::fwrite(listing.data(), 1, listing.size(), stdout) == listing.size();
    return written && std::fflush(stdout) == 0 ? 0 : 1;
}
