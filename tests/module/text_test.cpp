// Locale-free number text: the module's formatting must equal printf's in the C locale, and its
// parsing must read what atoi and strtod read there, without overflow on any input.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "module/text.h"

namespace {

std::string printfGeneral(double value, int precision) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*g", precision, value);
    return text;
}

std::string moduleGeneral(double value, int precision) {
    char text[64];
    fennrake::formatGeneral(value, precision, text, sizeof text);
    return text;
}

TEST(FormatGeneral, MatchesPrintfInTheCLocale) {
    const double inf = std::numeric_limits<double>::infinity();
    const double values[] = {0.0,  -0.0,     0.5,       -60.0,     90.00000762939453, 1e-5, 1.25e-7,
                             1e20, -1.5e300, 123456789, 1.0 / 3.0, 2.5e-310,          inf,  -inf};
    for (double v : values) {
        for (int precision : {6, 8}) {
            EXPECT_EQ(moduleGeneral(v, precision), printfGeneral(v, precision)) << v;
        }
    }
    char tiny[4];
    EXPECT_EQ(fennrake::formatGeneral(-60.0, 8, tiny, sizeof tiny), 3u);
    EXPECT_STREQ(tiny, "-60");
}

TEST(ParseLeadingInteger, ReadsLikeAtoiAndSaturates) {
    struct Case {
        const char* text;
        int32_t value;
    };
    const Case cases[] = {
        {"42", 42},
        {"  -17abc", -17},
        {"+8", 8},
        {"abc", 0},
        {"", 0},
        {"-", 0},
        {"12.9", 12},
        {"99999999999999999999", std::numeric_limits<int32_t>::max()},
        {"-99999999999999999999", std::numeric_limits<int32_t>::min()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fennrake::parseLeadingInteger(c.text), c.value) << c.text;
    }
    EXPECT_EQ(fennrake::parseLeadingInteger(nullptr), 0);
    const std::string huge(10000, '7');
    EXPECT_EQ(fennrake::parseLeadingInteger(huge.c_str()), std::numeric_limits<int32_t>::max());
}

TEST(ParseLeadingDouble, ReadsLikeStrtod) {
    struct Case {
        const char* text;
        double value;
        bool found;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {"0.0", 0.0, true},     {" -1.5e2x", -150.0, true}, {"+.25", 0.25, true},
        {"abc", 0.0, false},    {"", 0.0, false},           {"1e999", inf, true},
        {"-1e999", -inf, true}, {"1e-999", 0.0, true},      {"0.000001e-400", 0.0, true},
    };
    for (const Case& c : cases) {
        bool found = !c.found;
        EXPECT_EQ(fennrake::parseLeadingDouble(c.text, &found), c.value) << c.text;
        EXPECT_EQ(found, c.found) << c.text;
    }
}

}  // namespace
