/*
 * Compares the text-to-HTML helpers with tables of input and expected output, the escaping both as
 * a returned string and as an append.
 */
#include <gtest/gtest.h>

#include "report/htmlhelpers.h"

namespace {

// Each special once, side by side, and an entity's own "&": escaped once, never twice.
TEST(ReportHelpers, HtmlEscapeWritesTheFourSpecialsAsEntities)
{
    struct tyCase {
        const char* In;
        const char* Out;
    };
    for (const tyCase& lCase :
         {tyCase{"", ""}, tyCase{"plain 'text'", "plain 'text'"},
          tyCase{"<a href=\"x\">&</a>", "&lt;a href=&quot;x&quot;&gt;&amp;&lt;/a&gt;"},
          tyCase{"&amp;", "&amp;amp;"}, tyCase{"\xC3\xA9<", "\xC3\xA9&lt;"}}) {
        EXPECT_EQ(HtmlEscape(lCase.In), lCase.Out) << lCase.In;
        // Starts non-empty, so an append that overwrote its target would lose "kept" and fail.
        std::string lAppended = "kept";
        AppendHtmlEscaped(lAppended, lCase.In);
        EXPECT_EQ(lAppended, std::string("kept") + lCase.Out) << lCase.In;
    }
}

TEST(ReportHelpers, Str2HtmlAndNumStr)
{
    struct tyCase {
        const char* In;
        const char* Out;
    };
    // White space alone gives one &nbsp; whatever its length; beside other text each blank gives
    // its own, so " a  b " has four, and a tab stays.
    for (const tyCase& lCase :
         {tyCase{"", "&nbsp;"}, tyCase{"   ", "&nbsp;"}, tyCase{" \t\r\n", "&nbsp;"},
          tyCase{"John Doe", "John&nbsp;Doe"}, tyCase{" a  b ", "&nbsp;a&nbsp;&nbsp;b&nbsp;"},
          tyCase{"a\tb", "a\tb"}})
        EXPECT_EQ(Str2Html(lCase.In), lCase.Out) << '"' << lCase.In << '"';
    EXPECT_EQ(NumStr(7, 2), "07");
    // The width is a minimum: longer numbers are not cut.
    EXPECT_EQ(NumStr(2025, 2), "2025");
    EXPECT_EQ(NumStr(5, 4), "0005");
    EXPECT_EQ(NumStr(0, 0), "0");
}

} // namespace
