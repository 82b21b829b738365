// Floats by their bits, shown with both, and the hostile values the randomised cases draw from.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>

namespace norvale_rules_test {

inline float FromBits(std::uint32_t bits) {
    float value = 0.0f;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

inline std::uint32_t Bits(float value) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// "0x40C00000 (6)": the bits decide equality, the value is for the reader.
inline std::string Show(float value) {
    char text[64];
    std::snprintf(text, sizeof text, "0x%08X (%.9g)", static_cast<unsigned>(Bits(value)),
                  static_cast<double>(value));
    return text;
}

constexpr float kInf = std::numeric_limits<float>::infinity();
inline const float kNaN = std::numeric_limits<float>::quiet_NaN();

// The seed of every randomised case: fixed, so that a failure comes back on the next run.
constexpr std::uint32_t kSeed = 0x4E72766C;

// Floats a damaged save, a bad script or a careless setting can hand the rules: any bit pattern
// (NaNs of every payload, infinities, subnormals, both zeros), the edges of the range, and
// ordinary amounts of experience.
class HostileFloats {
  public:
    explicit HostileFloats(std::uint32_t seed) : random_(seed) {}

    float Any() {
        switch (random_() % 4) {
        case 0:
            return FromBits(static_cast<std::uint32_t>(random_()));
        case 1:
            return Edge();
        default:
            return Ordinary();
        }
    }

    // An amount of experience a game might really pass: -1000 to 1000, sometimes whole.
    float Ordinary() {
        const float value = std::uniform_real_distribution<float>(-1000.0f, 1000.0f)(random_);
        return random_() % 4 == 0 ? std::round(value) : value;
    }

    float Edge() {
        static const float kEdges[] = {
            0.0f,     -0.0f,        1.0f,          -1.0f,
            0.5f,     FLT_MAX,      -FLT_MAX,      FLT_MIN,
            -FLT_MIN, FLT_TRUE_MIN, -FLT_TRUE_MIN, kInf,
            -kInf,    kNaN,         -kNaN,         3e38f,
            -3e38f,   1e-30f,       16777216.0f,   FromBits(0x7FA00000) /* a signalling NaN */,
        };
        return kEdges[random_() % (sizeof kEdges / sizeof kEdges[0])];
    }

    // A share or a factor as the settings can hold one: 0.0 to 1.0, the ends included.
    float Fraction() {
        switch (random_() % 8) {
        case 0:
            return 0.0f;
        case 1:
            return 1.0f;
        case 2:
            return FLT_TRUE_MIN;
        case 3:
            return std::nextafter(1.0f, 0.0f);
        default:
            return std::uniform_real_distribution<float>(0.0f, 1.0f)(random_);
        }
    }

    std::uint32_t Word() { return static_cast<std::uint32_t>(random_()); }
    bool Coin() { return (random_() & 1u) != 0; }
    std::mt19937& Engine() { return random_; }

  private:
    std::mt19937 random_;
};

// A randomised case reports its first few failures in full and then only counts them, so that
// one broken rule does not print a million lines.
class Failures {
  public:
    bool Report() { return ++count_ <= 5; }
    int Count() const { return count_; }

  private:
    int count_ = 0;
};

} // namespace norvale_rules_test
