// Small text helpers that the compiler, the readers, the dump and the substitute game all need:
// names compared as the game compares them, text quoted for a listing, little-endian numbers.
// Header-only, so that the native build tools and the cross build share the one definition.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace companion::text {

// ASCII letters only: the game's names are 8-bit text, and a locale must not change a name.
constexpr char LowerLetter(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The game's names are not case-sensitive: a table of names is keyed by this.
inline std::string LowerCase(std::string_view name) {
    std::string lower(name);
    for (char& c : lower) {
        c = LowerLetter(c);
    }
    return lower;
}

// Two names the game takes for one, compared without copying either.
constexpr bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (LowerLetter(a[i]) != LowerLetter(b[i])) {
            return false;
        }
    }
    return true;
}

// Text as a listing shows it between quotes: printable ASCII as it is, and a quote, a backslash
// or any other byte as \xHH, so that no text in a file can print what looks like the listing's
// own lines.
inline std::string Quoted(std::string_view text) {
    std::string quoted = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte >= 0x7F || c == '"' || c == '\\') {
            char escaped[5];
            (void)std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned>(byte));
            quoted += escaped;
        } else {
            quoted += c;
        }
    }
    return quoted + "\"";
}

// A name as the listings show it: as it is when it is plain printable text without a space, as
// the game's names are, so that a listing reads as the source does; otherwise (empty, or holding
// a space, a quote, a backslash or any byte that is not printable) quoted as Quoted quotes text.
// Every name that comes from a file is shown so, wherever a line of one program shows it.
inline std::string ShownName(std::string_view name) {
    bool plain = !name.empty();
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        plain = plain && byte > 0x20 && byte < 0x7F && c != '"' && c != '\\';
    }
    return plain ? std::string(name) : Quoted(name);
}

// Little-endian numbers at `p`, which the caller has checked holds enough bytes.
constexpr std::uint16_t LittleEndian16(const unsigned char* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
constexpr std::uint32_t LittleEndian32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
constexpr std::uint64_t LittleEndian64(const unsigned char* p) {
    return static_cast<std::uint64_t>(LittleEndian32(p)) |
           (static_cast<std::uint64_t>(LittleEndian32(p + 4)) << 32);
}

} // namespace companion::text
