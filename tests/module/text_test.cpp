// Locale-free number text: the module's formatting must equal printf's in the C locale, and its
// parsing must read what atoi and strtod read there, without overflow on any input.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
    // Cut to the buffer: each case's buffer of `size` bytes is followed by a guard byte that
    // must stay as it was.
    struct Cut {
        size_t size;
        const char* text;
    };
    const Cut cuts[] = {{4, "-60"}, {3, "-6"}, {1, ""}};
    for (const Cut& c : cuts) {
        char buffer[8];
        std::memset(buffer, 0x5A, sizeof buffer);
        EXPECT_EQ(fennrake::formatGeneral(-60.0, 8, buffer, c.size), std::strlen(c.text)) << c.size;
        EXPECT_STREQ(buffer, c.text);
        EXPECT_EQ(buffer[c.size], 0x5A) << "written past a buffer of " << c.size;
    }
}

TEST(ParseLeadingInteger, ReadsLikeAtoiAndSaturates) {
    struct Case {
        const char* text;
        int32_t value;
    };
    const Case cases[] = {
        {"42", 42},
        {"--5", 0},
        {"+-5", 0},
        {"- 5", 0},
        {" \t\n+7x", 7},
        {"0x10", 0},
        {"  -17abc", -17},
        {"+8", 8},
        {"abc", 0},
        {"", 0},
        {"-", 0},
        {"12.9", 12},
        {"99999999999999999999", std::numeric_limits<int32_t>::max()},
        {"-99999999999999999999", std::numeric_limits<int32_t>::min()},
        {"2147483647", std::numeric_limits<int32_t>::max()},
        {"-2147483648", std::numeric_limits<int32_t>::min()},
        {"2147483648", std::numeric_limits<int32_t>::max()},
        {"-2147483649", std::numeric_limits<int32_t>::min()},
        {"-21474836470", std::numeric_limits<int32_t>::min()},  // one digit past the bound
        {"21474836470", std::numeric_limits<int32_t>::max()},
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

// ---- Hostile texts, compared with the C library ---------------------------------------------

namespace {

// The same double, NaNs included (by sign and NaN-ness rather than by payload).
bool sameDouble(double a, double b) {
    if (std::isnan(a) || std::isnan(b)) {
        return std::isnan(a) && std::isnan(b) && std::signbit(a) == std::signbit(b);
    }
    return a == b && std::signbit(a) == std::signbit(b);
}

}  // namespace

TEST(ParseLeadingDouble, MatchesStrtodOnHostileTexts) {
    const std::string manyDigits(10000, '7');
    const std::string manyZeros(10000, '0');
    const std::string texts[] = {
        // Signs: strtod takes one; a second one leaves no number.
        "--0.5",
        "+-0.25",
        "-+1",
        "++1",
        "- 1",
        "+",
        "-",
        "-.",
        "-0",
        "+0.0",
        "-0e5",
        // Blanks before the number, and after the sign (not allowed).
        " \t\n\v\f\r2.5",
        "   -3",
        "- 3",
        "\x01"
        "5",
        // Points and exponents without digits.
        ".",
        "..5",
        ".5",
        "5.",
        "-.5e1",
        ".e1",
        "1e",
        "1e+",
        "1e-",
        "1E2",
        "1e+2x",
        "1.5e-3.7",
        "1ee2",
        "e5",
        // Infinity and not-a-number, in any case, with and without the rest of the word.
        "inf",
        "-INF",
        "Infinity",
        "-infinityx",
        "infin",
        "nan",
        "-NaN",
        "nan(123)",
        "nan(",
        "nanx",
        "in",
        "na",
        // Out of range, also where the exponent and the digits pull apart.
        "1e999",
        "-1e999",
        "1e-999",
        "4.9e-324",
        "2e-324",
        "1e99999999999999999999",
        "1e-99999999999999999999",
        "0e99999",
        manyDigits,
        "-" + manyDigits,
        manyDigits + "e-9990",
        manyDigits + "e-5",
        "0." + manyZeros + "1e+5",
        manyDigits + "e-20100",
        "0." + manyZeros + "1",
        "0." + manyZeros + "1e10005",
        "1" + manyZeros + "e-10001",
        "1" + manyZeros + "e-9950",
        "0." + manyDigits,
    };
    for (const std::string& text : texts) {
        char* end = nullptr;
        double expected = std::strtod(text.c_str(), &end);
        if (end == text.c_str()) {
            expected = 0.0;  // no number; Windows' C library gives -0.0 after a lone '-'
        }
        bool found = false;
        const double value = fennrake::parseLeadingDouble(text.c_str(), &found);
        const std::string shown = text.size() > 40 ? text.substr(0, 40) + "..." : text;
        EXPECT_TRUE(sameDouble(value, expected)) << shown << ": " << value << " vs " << expected;
        EXPECT_EQ(found, end != text.c_str()) << shown;
    }
}

// strtod also reads hexadecimal numbers; the module reads decimal ones only, so a hex prefix is
// the number 0 followed by other text.
TEST(ParseLeadingDouble, ReadsNoHexadecimalForm) {
    const char* const texts[] = {"0x1p3", "0X10", "-0x1.8p1", " +0x"};
    for (const char* text : texts) {
        bool found = false;
        const double value = fennrake::parseLeadingDouble(text, &found);
        EXPECT_TRUE(sameDouble(value, text[1] == '-' || text[0] == '-' ? -0.0 : 0.0)) << text;
        EXPECT_TRUE(found) << text;
    }
}
