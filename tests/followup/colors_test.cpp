/*
 * The tests pin down the conversions between six-digit HTML colours and TColor, whose red sits in
 * the lowest byte, and the choices built on them: a readable text colour for a background and the
 * default colour of a status or priority. Most checks are tables of input and expected output run
 * in a loop, with the input streamed on failure to identify the row. The contrast tests build
 * their backgrounds with HtmlToColor and the default table is compared through ColorToHtml1, so a
 * broken conversion makes those tests fail too.
 */
#include <gtest/gtest.h>

#include "followup/colors.h"

namespace {

TEST(HtmlToColor, SwapsRedAndBlue)
{
    // "9FA8DA" becomes 0xDAA89F, that is 218 * 65536 + 168 * 256 + 159 = 14330015. "-12345" has
    // six characters and would pass a signed number parser, so it checks that each character must
    // be a hexadecimal digit.
    const std::vector<std::pair<std::string, TColor>> lCases = {{"9FA8DA", 14330015},
                                                                {"F4511E", 1987060},
                                                                {"FFFFFF", 16777215},
                                                                {"000000", 0},
                                                                {"ff0000", 0x0000FF},
                                                                {"0000FF", 0xFF0000},
                                                                // not six hexadecimal digits: white
                                                                {"", clWhite},
                                                                {"12345", clWhite},
                                                                {"GGGGGG", clWhite},
                                                                {"1234567", clWhite},
                                                                {"-12345", clWhite}};
    for (const auto& [lText, lExpected] : lCases)
        EXPECT_EQ(HtmlToColor(lText), lExpected) << lText;
}

TEST(ColorToHtml1, WritesRedGreenBlueUpperCase)
{
    // System colours must be resolved before the value is cut to 24 bits, otherwise their raw
    // value would be written as if it were a colour. The expected results are fixed, so they do
    // not follow the desktop theme.
    const std::vector<std::pair<TColor, std::string>> lCases = {
        {0x1E51F4, "#F4511E"},
        {0xDAA89F, "#9FA8DA"},
        {0, "#000000"},
        {0xFFFFFF, "#FFFFFF"},
        {0x0A0B0C, "#0C0B0A"},
        // only the low 24 bits make the colour
        {0x011E51F4, "#F4511E"},
        // system colours resolve to their RGB value (highlight: 0, 120, 215)
        {clHighlight, "#0078D7"},
        {clWindow, "#FFFFFF"},
        {clWindowText, "#000000"}};
    for (const auto& [lColor, lExpected] : lCases)
        EXPECT_EQ(ColorToHtml1(lColor), lExpected) << lColor;
}

TEST(ExtractRGB, SplitsComponents)
{
    std::uint8_t lRed = 0, lGreen = 0, lBlue = 0;
    // Three different bytes, so any swap of components shows: red is the low byte F4, green the
    // middle 51, blue the high 1E.
    ExtractRGB(0x1E51F4, lRed, lGreen, lBlue);
    EXPECT_EQ(lRed, 0xF4);
    EXPECT_EQ(lGreen, 0x51);
    EXPECT_EQ(lBlue, 0x1E);
    const tyRGBTriple lTriple = ColorToRGBTriple(0x1E51F4);
    EXPECT_EQ(lTriple.rgbtRed, 0xF4);
    EXPECT_EQ(lTriple.rgbtGreen, 0x51);
    EXPECT_EQ(lTriple.rgbtBlue, 0x1E);
}

TEST(GetContrastedColor, BlackOnLightWhiteOnDark)
{
    // Brightness is 0.3 red + 0.59 green + 0.11 blue, and black needs more than 127.5. "F4511E"
    // gives 73.2 + 47.79 + 3.3 = 124.29, so white; "E57373" gives 68.7 + 67.85 + 12.65 = 149.2, so
    // black.
    const std::vector<std::pair<std::string, TColor>> lCases = {
        {"5C6BC0", clWhite},
        {"F4511E", clWhite},
        {"64B5F6", clBlack},
        {"E57373", clBlack},
        {"FFFFFF", clBlack},
        {"000000", clWhite},
        // pure green 0.59 * 255 = 150.45 > 127.5; pure red 76.5 and blue 28.05 are dark
        {"00FF00", clBlack},
        {"FF0000", clWhite},
        {"0000FF", clWhite},
        // grey 127 and 128 straddle the limit
        {"7F7F7F", clWhite},
        {"808080", clBlack}};
    for (const auto& [lHtml, lExpected] : lCases)
        EXPECT_EQ(GetContrastedColor(HtmlToColor(lHtml)), lExpected) << lHtml;
}

TEST(GetContrastedColor, ExactlyHalfwayGivesWhite)
{
    // 0.3 * 0 + 0.59 * 179 + 0.11 * 199 is exactly 127.5 in double arithmetic.
    ASSERT_EQ(0.3 * 0 + 0.59 * 179 + 0.11 * 199, 127.5);
    // Hexadecimal B3 is 179 and C7 is 199, the values of the assertion above. A comparison with
    // "at least" instead of "more than" would turn this result black.
    EXPECT_EQ(GetContrastedColor(HtmlToColor("00B3C7")), clWhite);
    EXPECT_EQ(GetContrastedColor(HtmlToColor("00B3C8")), clBlack); // 127.61
}

TEST(DefaultColor, BuiltInTable)
{
    struct tyCase {
        const char* Type;
        const char* Value;
        const char* Html;
    };
    // Type and value are both compared exactly, and a pair that matches nothing gives white. A row
    // expecting #FFFFFF therefore cannot tell a listed white entry from an absent one.
    const std::vector<tyCase> lCases = {
        {"Status", "Acknowledged", "#ECEFF1"},
        {"Status", "Autocompleted", "#FFFFFF"},
        {"Status", "Canceled", "#EF9A9A"},
        {"Status", "Completed", "#81C784"},
        {"Status", "Estimated - To be validated", "#FFFFFF"},
        {"Status", "In progress", "#9FA8DA"},
        {"Status", "New", "#E57373"},
        {"Status", "Planned (without SLA)", "#5C6BC0"},
        {"Status", "Resolved", "#C8E6C9"},
        {"Status", "Solved", "#81C784"},
        {"Status", "To do", "#80DEEA"},
        {"Status", "To validate", "#FFB74D"},
        {"Status", "Waiting", "#E6EE9C"},
        {"Status", "in progress", "#FFFFFF"}, // exact comparison, letter case included
        {"Status", "On hold", "#FFFFFF"},
        {"Priority", "P1", "#F4511E"},
        {"Priority", "R1", "#F4511E"},
        {"Priority", "O1", "#F4511E"},
        {"Priority", "O2", "#FFA726"},
        {"Priority", "R3", "#FFE082"},
        {"Priority", "P4", "#C5E1A5"},
        {"Priority", "P5", "#64B5F6"},
        {"Priority", "NC", "#64B5F6"},
        {"Priority", "p1", "#FFFFFF"},
        {"Priority", "New", "#FFFFFF"},
        {"Other", "P1", "#FFFFFF"},
        {"status", "New", "#FFFFFF"},
    };
    for (const auto& lCase : lCases)
        EXPECT_EQ(ColorToHtml1(DefaultColor(lCase.Type, lCase.Value)), lCase.Html)
            << lCase.Type << " / " << lCase.Value;
}

} // namespace
