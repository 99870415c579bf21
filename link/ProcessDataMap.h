// Where every reading and command of the heating controller lies: area number,
// byte offset and value type. Every reader and writer of controller data takes
// them from here, and so do the driver's tests and the simulated heating node.
#pragma once

#include <array>
#include <cstdint>

namespace kalvix::datamap {

// Variant type codes as they cross the driver boundary.
inline constexpr std::int32_t typeI4 = 3;  // VT_I4
inline constexpr std::int32_t typeR4 = 4;  // VT_R4
inline constexpr std::int32_t typeUI4 = 19; // VT_UI4

inline constexpr std::int32_t valueArea = 1; // 32-bit singles, one every 4 bytes
inline constexpr std::int32_t flagArea = 0;  // 32-bit words, 0 is off

struct Block
{
    std::int32_t area;
    std::int32_t start;
    std::int32_t length;
};

inline constexpr Block valueBlock{valueArea, 0, 44};
inline constexpr Block flagBlock{flagArea, 0, 36};

// A value read from a block, and the object name of the control that shows it.
struct Reading
{
    std::int32_t offset;
    const char* control;
};

// Value area readings shown by readingText, in the order they are fetched.
inline constexpr std::array<Reading, 7> valueReadings{{
    {0, "venkTeplota"},
    {4, "pozTUV"},
    {8, "TUV"},
    {12, "RVa"},
    {16, "utlum"},
    {20, "posuv"},
    {24, "sklon"},
}};

// The controller's clock: time from 28 and 36, date from 32 and 40.
inline constexpr std::int32_t hoursMinutesOffset = 28;
inline constexpr std::int32_t dayMonthOffset = 32;
inline constexpr std::int32_t secondsOffset = 36;
inline constexpr std::int32_t yearOffset = 40;
inline constexpr const char* timeControl = "time";
inline constexpr const char* dateControl = "date";

// Flag area lamps, in the order they are fetched.
inline constexpr std::array<Reading, 9> flagReadings{{
    {0, "T1"},
    {4, "S1"},
    {8, "M1"},
    {12, "RVbmin"},
    {16, "RVbplus"},
    {20, "errorVal"},
    {24, "UT90"},
    {28, "UT95"},
    {32, "zavriHU"},
}};

// Setpoints, each written as one single to the value area.
inline constexpr std::int32_t utlumSetpointOffset = 64;
inline constexpr std::int32_t posuvSetpointOffset = 68;
inline constexpr std::int32_t sklonSetpointOffset = 72;

// Mode switches, each written as an array of two 32-bit words to the flag area.
inline constexpr std::int32_t pumpModeOffset = 76; // element 0 automatic, 1 manual run
inline constexpr std::int32_t setbackOffset = 84;  // element 0 asks for on, 1 for off

struct ElementPair
{
    std::int32_t offset;
    std::uint32_t element0;
    std::uint32_t element1;
};

inline constexpr ElementPair cerpAutPair{pumpModeOffset, 1, 0};
inline constexpr ElementPair cerpManOnPair{pumpModeOffset, 0, 1};
inline constexpr ElementPair cerpManOffPair{pumpModeOffset, 0, 0};
inline constexpr ElementPair utlumOnPair{setbackOffset, 1, 0};
inline constexpr ElementPair utlumOffPair{setbackOffset, 0, 1};

} // namespace kalvix::datamap
