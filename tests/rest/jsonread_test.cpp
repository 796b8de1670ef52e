// The JSON reading rules and the encodings of what the client sends.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "common/trace.h"
#include "rest/jsonread.h"
#include "rest/textencode.h"

namespace {

// A parsed document for the tests. Object points into memory owned by Parser, so both are kept
// together, and nothing taken from Object may be used after the tyDoc is gone.
struct tyDoc {
    simdjson::dom::parser Parser;
    TJsonObject Object;
    explicit tyDoc(const std::string& pJson)
    {
        TJsonElement lRoot;
        // ASSERT_ macros return from the function and cannot be used in a constructor, hence
        // EXPECT_.
        EXPECT_EQ(ParseJsonAnswer(Parser, pJson, lRoot), TJsonAnswerKind::Object) << pJson;
        // value_unsafe() does not check for an error, so pJson has to be a JSON object; the line
        // above reports any other kind.
        Object = lRoot.get_object().value_unsafe();
    }
};

} // namespace

TEST(JsonRead, AnswerIsParsedAndClassifiedBeforeReading)
{
    // Blanks alone count as Empty, not as Invalid, and a valid value followed by more text is
    // Invalid. Scalars, null among them, are well-formed JSON but come out as Other.
    const struct {
        const char* Content;
        TJsonAnswerKind Kind;
    } cCases[] = {
        {"", TJsonAnswerKind::Empty},
        {" \r\n\t ", TJsonAnswerKind::Empty},
        {"{not json", TJsonAnswerKind::Invalid},
        {"[1,2", TJsonAnswerKind::Invalid},
        {"[1] trailing", TJsonAnswerKind::Invalid},
        {"[]", TJsonAnswerKind::Array},
        {" {\"a\":1} ", TJsonAnswerKind::Object},
        {"42", TJsonAnswerKind::Other},
        {"null", TJsonAnswerKind::Other},
        {"\"text\"", TJsonAnswerKind::Other},
    };
    // One parser serves all rows. Each parse reuses its memory and ends the life of the elements
    // from the one before, so lRoot is declared inside the loop.
    simdjson::dom::parser lParser;
    for (const auto& lCase : cCases) {
        TJsonElement lRoot;
        EXPECT_EQ(ParseJsonAnswer(lParser, lCase.Content, lRoot), lCase.Kind) << lCase.Content;
    }
}

TEST(JsonRead, PlainReadsKeepTheFieldWhenTheKindDoesNotMatch)
{
    tyDoc lDoc(R"({"i":7,"neg":-3,"big":4000000000,"f":1.5,"s":"x","n":null,"b":true,
                   "si":"12","o":{"id":1},"a":[1]})");
    // 99 is a marker that no member holds: finding it again proves the field was not touched.
    // "big" is 4000000000, above the 2147483647 that fits in 32 bits, and is refused rather than
    // cut down.
    const struct {
        const char* Key;
        bool IntRead;
        int IntValue;
    } cInts[] = {{"i", true, 7},   {"neg", true, -3},     {"big", false, 99}, {"f", false, 99},
                 {"s", false, 99}, {"n", false, 99},      {"b", false, 99},   {"si", false, 99},
                 {"o", false, 99}, {"missing", false, 99}};
    for (const auto& lCase : cInts) {
        std::int32_t lValue = 99;
        EXPECT_EQ(ReadInteger(lDoc.Object, lCase.Key, lValue), lCase.IntRead) << lCase.Key;
        EXPECT_EQ(lValue, lCase.IntValue) << lCase.Key;
    }

    // Text treats null differently from numbers and booleans: it counts as read and empties the
    // field, where ReadInteger and ReadBoolean return false and keep the old value.
    const struct {
        const char* Key;
        bool Read;
        const char* Value;
    } cTexts[] = {{"s", true, "x"},     {"n", true, ""},      {"i", false, "keep"},
                  {"b", false, "keep"}, {"o", false, "keep"}, {"missing", false, "keep"}};
    for (const auto& lCase : cTexts) {
        std::string lValue = "keep";
        EXPECT_EQ(ReadText(lDoc.Object, lCase.Key, lValue), lCase.Read) << lCase.Key;
        EXPECT_EQ(lValue, lCase.Value) << lCase.Key;
    }

    bool lFlag = false;
    EXPECT_TRUE(ReadBoolean(lDoc.Object, "b", lFlag));
    EXPECT_TRUE(lFlag);
    for (const char* lKey : {"n", "s", "i", "missing"}) {
        bool lKept = true;
        EXPECT_FALSE(ReadBoolean(lDoc.Object, lKey, lKept)) << lKey;
        EXPECT_TRUE(lKept) << lKey;
    }
}

TEST(JsonRead, ParseRoutinesSetTheirDefaultFirst)
{
    tyDoc lDoc(R"({"i":5,"s":"t","b":true,"sub":{"id":4,"name":"N","description":"D",
                   "reference":"R"},"noid":{"name":"only"},"notobj":3})");
    // The start values 9, "old" and true differ from the defaults -1, "" and false, so the test
    // sees that the default is written even when the member is missing or of another kind.
    std::int32_t lInt = 9;
    ParseInteger(lDoc.Object, "missing", lInt);
    EXPECT_EQ(lInt, -1);
    ParseInteger(lDoc.Object, "i", lInt);
    EXPECT_EQ(lInt, 5);
    std::string lText = "old";
    ParseString(lDoc.Object, "missing", lText);
    EXPECT_EQ(lText, "");
    bool lFlag = true;
    ParseBoolean(lDoc.Object, "s", lFlag);
    EXPECT_FALSE(lFlag);

    // The three routines share the reading of "id" and differ in the member that gives the text:
    // "name", "description" or "reference".
    tyRestSubName lName{3, "old"};
    ParseSubName(lDoc.Object, "sub", lName);
    EXPECT_EQ(lName.id, 4);
    EXPECT_EQ(lName.name, "N");
    tyRestSubDescription lDesc{3, "old"};
    ParseSubDesc(lDoc.Object, "sub", lDesc);
    EXPECT_EQ(lDesc.description, "D");
    tyRestSubReference lRef{3, "old"};
    ParseSubRef(lDoc.Object, "sub", lRef);
    EXPECT_EQ(lRef.reference, "R");

    // An object without "id" keeps the id; a member that is no object only
    // empties the text.
    tyRestSubName lNoId{8, "old"};
    ParseSubName(lDoc.Object, "noid", lNoId);
    // Here the id is not reset, unlike ParseInteger, which would give -1. A caller that wants a
    // default has to set it before the call.
    EXPECT_EQ(lNoId.id, 8);
    EXPECT_EQ(lNoId.name, "only");
    tyRestSubName lNotObject{8, "old"};
    ParseSubName(lDoc.Object, "notobj", lNotObject);
    EXPECT_EQ(lNotObject.id, 8);
    EXPECT_EQ(lNotObject.name, "");
}

TEST(JsonRead, RequiredReadsFailWithTheMemberNamed)
{
    tyDoc lDoc(R"({"name":null,"flag":null,"id":"1"})");
    // A null text is accepted as empty, but a null boolean is an error, and so is a text member
    // that is missing.
    EXPECT_EQ(RequireText(lDoc.Object, "name"), "");
    EXPECT_THROW(RequireText(lDoc.Object, "other"), EJsonReadError);
    EXPECT_THROW(RequireBoolean(lDoc.Object, "flag"), EJsonReadError);
    // A plain EXPECT_THROW could not look at the message, which has to name the member in quotes
    // so that a bad answer can be traced to its cause.
    try {
        RequireInteger(lDoc.Object, "id");
        FAIL() << "a string is not an integer";
    } catch (const EJsonReadError& lError) {
        EXPECT_NE(std::string(lError.what()).find("\"id\""), std::string::npos);
    }
}

TEST(TextEncode, FormEncodingKeepsTheMembersApart)
{
    // A blank becomes "+", so a real plus must become %2B to stay distinct. "&" and "=" are
    // escaped because they separate the members of a form. Bytes are encoded one by one: "é" is
    // two bytes in UTF-8 and gives %C3%A9.
    const struct {
        const char* Text;
        const char* Encoded;
    } cCases[] = {
        {"abcXYZ019", "abcXYZ019"},
        {"a&b=c+d e", "a%26b%3Dc%2Bd+e"},
        {"*-._~", "*-._%7E"},
        {"%/?#", "%25%2F%3F%23"},
        {"é", "%C3%A9"},
        {"", ""},
    };
    for (const auto& lCase : cCases)
        EXPECT_EQ(FormUrlEncode(lCase.Text), lCase.Encoded) << lCase.Text;
}

TEST(TextEncode, JsonStringEscapesOutsidePrintableAscii)
{
    const struct {
        const char* Text;
        const char* Json;
    } cCases[] = {
        {"plain ~\x7f", "\"plain ~\x7f\""},
        {"é", "\"\\u00e9\""},
        {"échanges ajoutés", "\"\\u00e9changes ajout\\u00e9s\""},
        {"line\nbreak\ttab", "\"line\\u000abreak\\u0009tab\""},
        {"quote \" back \\", "\"quote \\\" back \\\\\""},
        {"€", "\"\\u20ac\""},
        {"\xF0\x9F\x98\x80", "\"\\ud83d\\ude00\""}, // U+1F600 as a surrogate pair
        {"bad \xC3 byte", "\"bad \\ufffd byte\""},
    };
    for (const auto& lCase : cCases)
        EXPECT_EQ(JsonString(lCase.Text), lCase.Json) << lCase.Text;
}

TEST(JsonRead, KeyIndexFindsMembersWhateverTheirOrder)
{
    const TJsonKeyIndex lIndex{"id", "title", "status", "x"};
    TJsonKeyIndex::TMembers lMembers;
    const struct {
        const char* Json;
        int Id;            // -1: absent
        const char* Title; // nullptr: absent
    } cCases[] = {
        {R"({"id":1,"other":0,"title":"a"})", 1, "a"},
        {R"({"title":"b","id":2})", 2, "b"}, // another order than the object before
        {R"({"other":0,"more":1})", -1, nullptr},
        {R"({"id":3,"id":4,"title":"c"})", 3, "c"}, // the first of a name counts
        {R"({"other":0,"title":"d","id":5,"extra":1})", 5, "d"},
        {R"({})", -1, nullptr},
    };
    for (const auto& lCase : cCases) {
        tyDoc lDoc(lCase.Json);
        const TJsonTape lTape(lDoc.Parser);
        lIndex.Collect(lTape, TJsonTape::cRoot, lMembers);
        const size_t lId = lMembers.Find(0);
        const size_t lTitle = lMembers.Find(1);
        ASSERT_EQ(lId != 0, lCase.Id >= 0) << lCase.Json;
        ASSERT_EQ(lTitle != 0, lCase.Title != nullptr) << lCase.Json;
        if (lId) {
            std::int32_t lValue = 0;
            EXPECT_TRUE(lTape.Integer(lId, lValue));
            EXPECT_EQ(lValue, lCase.Id) << lCase.Json;
        }
        if (lTitle) {
            TTextArena lArena;
            TText lValue;
            EXPECT_TRUE(lTape.Text(lTitle, lValue, lArena));
            EXPECT_EQ(lValue, lCase.Title) << lCase.Json;
        }
        EXPECT_EQ(lMembers.Find(2), 0u);
    }
}

TEST(JsonRead, KeyIndexRemembersNamesPositionByPosition)
{
    // Each object puts other names where the one before had the keys, so a
    // remembered name that no longer matches must be looked up again.
    const TJsonKeyIndex lIndex{"id", "title"};
    TJsonKeyIndex::TMembers lMembers;
    const struct {
        const char* Json;
        int Id; // -1: absent
    } cCases[] = {
        {R"({"":7,"id":1})", 1},
        {R"({"id":2,"":7})", 2},
        {R"({"idx":0,"id":3})", 3},
        {R"({"ix":0,"i":1,"title":"t","id":4})", 4},
        {R"({"ix":0,"i":1,"title":"t"})", -1},
        {R"({"i\u0064":5})", 5}, // names compare unescaped
    };
    for (const auto& lCase : cCases) {
        tyDoc lDoc(lCase.Json);
        const TJsonTape lTape(lDoc.Parser);
        lIndex.Collect(lTape, TJsonTape::cRoot, lMembers);
        const size_t lId = lMembers.Find(0);
        ASSERT_EQ(lId != 0, lCase.Id >= 0) << lCase.Json;
        std::int32_t lValue = -1;
        if (lId) {
            EXPECT_TRUE(lTape.Integer(lId, lValue));
        }
        EXPECT_EQ(lValue, lCase.Id) << lCase.Json;
    }
}

TEST(JsonRead, OnePassReadsOfASmallObjectAgreeWithLookupsByKey)
{
    const char* cObjects[] = {
        R"({"id":4,"name":"N"})",
        R"({"name":"N","id":4})",
        R"({"id":4,"id":5,"name":"first","name":"second"})", // the first of a name counts
        R"({"id":"4","name":3})",                            // kinds that do not match
        R"({"id":4.5,"name":null})",
        R"({"id":3000000000,"other":"x"})",
        R"({"other":1})",
        R"({"\u0069d":6,"n\u0061me":"escaped names"})",
        R"({})",
    };
    for (const char* lJson : cObjects) {
        tyDoc lDoc(lJson);
        std::int32_t lId = 8;
        std::string lName = "a text longer than the room of a short string";
        ReadSubMembers(lDoc.Object, lId, "name", lName);
        std::int32_t lIdByKey = 8;
        std::string lNameByKey = "a text longer than the room of a short string";
        ReadInteger(lDoc.Object, "id", lIdByKey);
        ReadText(lDoc.Object, "name", lNameByKey);
        EXPECT_EQ(lId, lIdByKey) << lJson;
        EXPECT_EQ(lName, lNameByKey) << lJson;
        // The same from the tape.
        const TJsonTape lTape(lDoc.Parser);
        TTextArena lArena;
        std::int32_t lTapeId = 8;
        TText lTapeName("a text longer than the room of a short string");
        ReadTapeSubMembers(lTape, TJsonTape::cRoot, lTapeId, "name", lTapeName, lArena);
        EXPECT_EQ(lTapeId, lIdByKey) << lJson;
        EXPECT_EQ(lTapeName, lNameByKey) << lJson;
    }
}

// Names of every length up to some words compare equal only when every byte
// is, wherever the difference is.
TEST(JsonRead, MemberNamesCompareByteByByte)
{
    const std::string lName = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (size_t lLength = 0; lLength <= lName.size(); ++lLength) {
        const std::string lKey = lName.substr(0, lLength);
        EXPECT_TRUE(SameJsonKey(lKey, std::string(lKey))) << lLength;
        EXPECT_FALSE(SameJsonKey(lKey, lKey + "x")) << lLength;
        for (size_t i = 0; i < lLength; ++i) {
            std::string lOther = lKey;
            lOther[i] = static_cast<char>(lOther[i] ^ 0x20);
            EXPECT_FALSE(SameJsonKey(lKey, lOther)) << lLength << " at " << i;
        }
    }
}

// Reads from the tape follow the rules of the reads of an element, value
// kind by value kind, and step over every kind of value to the next member.
TEST(JsonRead, TapeReadsAgreeWithElementReads)
{
    const char* cValues[] = {
        "7",
        "-3",
        "0",
        "2147483647",
        "-2147483648",
        "2147483648",
        "-2147483649",
        "9223372036854775807",
        "18446744073709551615",
        "-9223372036854775808",
        "1.5",
        "1e3",
        "-0.0",
        R"("x")",
        R"("")",
        R"("\u00e9\"\\\n")",
        R"("12")",
        "null",
        "true",
        "false",
        "{}",
        "[]",
        R"({"a":{"b":[1,{"c":2}]},"d":"e"})",
        R"([1,[2,[3]],{"x":null}])",
    };
    for (const char* lValue : cValues) {
        SCOPED_TRACE(lValue);
        tyDoc lDoc(std::string(R"({"v":)") + lValue + R"(,"w":5,"v":"second"})");
        TJsonElement lElement;
        ASSERT_EQ(lDoc.Object.at_key("v").get(lElement), simdjson::SUCCESS);
        const TJsonTape lTape(lDoc.Parser);
        const size_t lAt = lTape.Member(TJsonTape::cRoot, "v");
        ASSERT_NE(lAt, 0u);
        // The member after any value is found, and the first of a name counts.
        std::int32_t lNext = 0;
        EXPECT_TRUE(lTape.Integer(lTape.Member(TJsonTape::cRoot, "w"), lNext));
        EXPECT_EQ(lNext, 5);
        EXPECT_EQ(lTape.Member(TJsonTape::cRoot, "missing"), 0u);

        std::int32_t lInt = 99;
        std::int32_t lTapeInt = 99;
        EXPECT_EQ(lTape.Integer(lAt, lTapeInt), ValueInteger(lElement, lInt));
        EXPECT_EQ(lTapeInt, lInt);
        bool lBool = true;
        bool lTapeBool = true;
        EXPECT_EQ(lTape.Boolean(lAt, lTapeBool), ValueBoolean(lElement, lBool));
        EXPECT_EQ(lTapeBool, lBool);
        std::string lText = "keep";
        TTextArena lArena;
        TText lTapeText("keep");
        EXPECT_EQ(lTape.Text(lAt, lTapeText, lArena), ValueText(lElement, lText));
        EXPECT_EQ(lTapeText, lText);
        TJsonObject lObject;
        TJsonArray lArray;
        EXPECT_EQ(lTape.IsObject(lAt), ValueObject(lElement, lObject));
        EXPECT_EQ(lTape.IsArray(lAt), ValueArray(lElement, lArray));
        if (lTape.IsArray(lAt)) {
            size_t lCount = 0;
            lTape.Elements(lAt, [&](size_t) { ++lCount; });
            EXPECT_EQ(lCount, lArray.size());
        }
        if (lTape.IsObject(lAt)) {
            std::vector<std::string> lNames;
            lTape.Members(lAt, [&](std::string_view pName, size_t) { lNames.emplace_back(pName); });
            std::vector<std::string> lByElement;
            for (const auto lField : lObject)
                lByElement.emplace_back(lField.key);
            EXPECT_EQ(lNames, lByElement);
        }
    }
}

TEST(JsonRead, TextReadsReplaceTheFieldWhateverItsRoom)
{
    tyDoc lDoc(R"({"short":"s","long":"a text that does not fit in a short string"})");
    const std::string cLong = "a text that does not fit in a short string";
    // Longer than the text read later, so after "s" is stored the string can keep enough room for
    // the long one. No rest of the old text may show after a shorter read.
    std::string lField = "a former text, longer than the one read after it";
    EXPECT_TRUE(ReadText(lDoc.Object, "short", lField));
    EXPECT_EQ(lField, "s");
    EXPECT_TRUE(ReadText(lDoc.Object, "long", lField)); // fits in the room left
    EXPECT_EQ(lField, cLong);
    // A one-letter string starts without room for the long text, so this read has to make the
    // string grow.
    std::string lSmall = "x";
    EXPECT_TRUE(ReadText(lDoc.Object, "long", lSmall)); // does not fit
    EXPECT_EQ(lSmall, cLong);
}

// RepairUtf8 writes the mended text to its second argument and returns how many marks it put in.
// The count is of replacements, not of bytes: "\xE2\x82" cut short is the valid start of one
// character and gives 1, while in "\xED\xA0\x80" no byte can continue the one before, which gives
// 3.
TEST(JsonRead, BrokenUtf8IsMendedSequenceBySequence)
{
    const std::string cR = "\xEF\xBF\xBD"; // U+FFFD
    const struct {
        const char* Name;
        std::string Text;
        std::string Repaired;
        size_t Replaced;
    } cCases[] = {
        {"valid text is kept", "a\xC3\xA9z \xE2\x82\xAC \xF0\x9F\x98\x80",
         "a\xC3\xA9z \xE2\x82\xAC \xF0\x9F\x98\x80", 0},
        {"byte-order mark left out", "\xEF\xBB\xBF{}", "{}", 0},
        {"a mark further on is text", "{}\xEF\xBB\xBF", "{}\xEF\xBB\xBF", 0},
        {"lone continuation byte", "a\x80z", "a" + cR + "z", 1},
        {"Windows-1252 letter", "caf\xE9!", "caf" + cR + "!", 1},
        {"truncated sequence is one part", "a\xE2\x82z", "a" + cR + "z", 1},
        {"truncated at the end", "a\xF0\x9F\x98", "a" + cR, 1},
        {"overlong form", "\xC0\xAF", cR + cR, 2},
        {"surrogate", "\xED\xA0\x80", cR + cR + cR, 3},
        {"above U+10FFFF", "\xF4\x90\x80\x80", cR + cR + cR + cR, 4},
        {"invalid lead bytes", "\xF8\xFF", cR + cR, 2},
    };
    for (const auto& lCase : cCases) {
        SCOPED_TRACE(lCase.Name);
        std::string lRepaired;
        // 0 does not mean that the text is unchanged: a leading byte-order mark is dropped without
        // being counted.
        EXPECT_EQ(RepairUtf8(lCase.Text, lRepaired), lCase.Replaced);
        EXPECT_EQ(lRepaired, lCase.Repaired);
        // Whatever the input, the result must be valid UTF-8, since the JSON parser refuses a
        // document that is not.
        EXPECT_TRUE(simdjson::validate_utf8(lRepaired.data(), lRepaired.size()));
    }
}

TEST(JsonRead, AnswersWithAMarkOrBrokenBytesAreReadWhole)
{
    const struct {
        const char* Name;
        std::string Content;
        std::string Title;
        // A byte-order mark is dropped silently. Broken bytes give one warning per answer with the
        // number of replacements in it, not one warning per replacement.
        std::vector<std::string> Warnings;
    } cCases[] = {
        {"byte-order mark",
         "\xEF\xBB\xBF{\"title\":\"\xC3\xA9t\xC3\xA9\",\"id\":3}",
         "\xC3\xA9t\xC3\xA9",
         {}},
        {"two broken sequences",
         "{\"title\":\"\xE9t\xE9\",\"id\":3}",
         "\xEF\xBF\xBDt\xEF\xBF\xBD",
         {"Réponse en UTF-8 invalide : 2 séquence(s) remplacée(s) par U+FFFD"}},
        {"both",
         "\xEF\xBB\xBF{\"title\":\"x\x80\",\"id\":3}",
         "x\xEF\xBF\xBD",
         {"Réponse en UTF-8 invalide : 1 séquence(s) remplacée(s) par U+FFFD"}},
    };
    for (const auto& lCase : cCases) {
        SCOPED_TRACE(lCase.Name);
        SendDebugClear();
        // The constructor parses the text, so the mending and its warning happen here, after the
        // trace was cleared. The repaired copy is longer than the input, as one bad byte becomes
        // three.
        const tyDoc lDoc(lCase.Content);
        std::string lTitle;
        std::int32_t lId = 0;
        EXPECT_TRUE(ReadText(lDoc.Object, "title", lTitle));
        // The id stands behind the broken text, so reading it shows that the rest of the answer
        // survived the repair.
        EXPECT_TRUE(ReadInteger(lDoc.Object, "id", lId));
        EXPECT_EQ(lTitle, lCase.Title);
        EXPECT_EQ(lId, 3);
        std::vector<std::string> lWarnings;
        for (const auto& lMessage : TraceMessages())
            if (lMessage.Kind == TTraceKind::Warning)
                lWarnings.push_back(lMessage.Text);
        EXPECT_EQ(lWarnings, lCase.Warnings);
    }
    // Still not JSON once mended: no more than that.
    simdjson::dom::parser lParser;
    TJsonElement lRoot;
    // The mark is removed before the answer is classified: what is left decides, "{oops" as
    // Invalid and two blanks as Empty.
    EXPECT_EQ(ParseJsonAnswer(lParser, "\xEF\xBB\xBF{oops", lRoot), TJsonAnswerKind::Invalid);
    EXPECT_EQ(ParseJsonAnswer(lParser, "\xEF\xBB\xBF  ", lRoot), TJsonAnswerKind::Empty);
}

// Large answers are read one at a time, small ones never wait, and a large
// one's room goes back with its reading; a much smaller answer after a large
// one also starts from a fresh parser.
TEST(AnswerReading, LargeAnswersTakeTurnsAndGiveTheirRoomBack)
{
    const std::string lLarge = "[" + std::string(9u << 20, ' ') + "1]";
    simdjson::dom::parser lParser;
    TJsonElement lRoot;
    std::atomic<bool> lSmallRead{false};
    std::atomic<bool> lLargeRead{false};
    std::thread lSmall;
    std::thread lSecondLarge;
    {
        const TAnswerReading lReading(lParser, lLarge.size());
        ASSERT_EQ(ParseJsonAnswer(lParser, lLarge, lRoot), TJsonAnswerKind::Array);
        EXPECT_GE(lParser.capacity(), lLarge.size());
        lSmall = std::thread([&] {
            simdjson::dom::parser lOther;
            const TAnswerReading lOtherReading(lOther, 100);
            lSmallRead = true;
        });
        lSmall.join();
        EXPECT_TRUE(lSmallRead);
        lSecondLarge = std::thread([&] {
            simdjson::dom::parser lOther;
            const TAnswerReading lOtherReading(lOther, lLarge.size());
            lLargeRead = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_FALSE(lLargeRead); // it waits for this reading's end
    }
    lSecondLarge.join();
    EXPECT_TRUE(lLargeRead);
    EXPECT_EQ(lParser.capacity(), 0u);

    ASSERT_EQ(ParseJsonAnswer(lParser, lLarge, lRoot), TJsonAnswerKind::Array);
    ASSERT_GE(lParser.capacity(), lLarge.size());
    ASSERT_EQ(ParseJsonAnswer(lParser, "[1,2]", lRoot), TJsonAnswerKind::Array);
    EXPECT_LT(lParser.capacity(), 1u << 20);
    EXPECT_EQ(lRoot.get_array().size(), 2u);
}

TEST(AnswerReading, NoMoreThanTwoParsersKeepTheirRoomBetweenAnswers)
{
    // An answer of some hundred kilobytes, far below a large one.
    std::string lAnswer = "[";
    for (int i = 0; i < 20000; ++i)
        lAnswer += (i ? ",{\"id\":" : "{\"id\":") + std::to_string(i) + "}";
    lAnswer += "]";
    std::vector<simdjson::dom::parser> lParsers(4);
    const auto Read = [&](simdjson::dom::parser& pParser) {
        const TAnswerReading lReading(pParser, lAnswer.size());
        TJsonElement lRoot;
        ASSERT_EQ(ParseJsonAnswer(pParser, lAnswer, lRoot), TJsonAnswerKind::Array);
        EXPECT_EQ(lRoot.get_array().size(), 20000u);
    };
    const auto WithRoom = [&] {
        return std::count_if(lParsers.begin(), lParsers.end(),
                             [](const simdjson::dom::parser& p) { return p.capacity() > 0; });
    };
    for (int lRound = 0; lRound < 2; ++lRound) {
        for (auto& lParser : lParsers)
            Read(lParser);
        EXPECT_EQ(WithRoom(), 2) << lRound; // the first two keep it, round after round
        EXPECT_GT(lParsers[0].capacity(), 0u);
    }
    // A parser that goes no longer holds its place: another one keeps its room.
    ForgetParserRoom(lParsers[0]);
    ForgetParserRoom(lParsers[1]);
    lParsers[0] = simdjson::dom::parser();
    Read(lParsers[3]);
    EXPECT_GT(lParsers[3].capacity(), 0u);
    for (const auto& lParser : lParsers)
        ForgetParserRoom(lParser);
}
