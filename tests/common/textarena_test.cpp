// TText and TTextArena: the bytes, the sharing, and when blocks go.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "common/textarena.h"

namespace {

// The blocks made in a scope are all gone when it ends.
class TBlocksBack {
public:
    ~TBlocksBack() { EXPECT_EQ(TText::BlocksInUse(), FBefore); }
    std::size_t Made() const { return TText::BlocksInUse() - FBefore; }

private:
    std::size_t FBefore = TText::BlocksInUse();
};

void ExpectText(const TText& pText, std::string_view pExpected, const std::string& pWhat)
{
    EXPECT_EQ(pText.view(), pExpected) << pWhat;
    EXPECT_EQ(pText.size(), pExpected.size()) << pWhat;
    EXPECT_EQ(pText.empty(), pExpected.empty()) << pWhat;
    ASSERT_NE(pText.c_str(), nullptr) << pWhat;
    EXPECT_EQ(pText.c_str()[pText.size()], '\0') << pWhat;
    EXPECT_EQ(pText.str(), std::string(pExpected)) << pWhat;
}

} // namespace

TEST(SharedText, EveryWayToNothingIsAnEmptyTextWithoutBlock)
{
    const TBlocksBack lBlocks;
    TTextArena lArena;
    TText lMovedFrom = "moved away";
    TText lTaker = std::move(lMovedFrom);
    TText lCleared = "cleared";
    lCleared.clear();
    const char* cNull = nullptr;
    const struct {
        const char* Name;
        TText Text;
    } cCases[] = {
        {"default", TText()},
        {"empty literal", TText("")},
        {"null pointer", TText(cNull)},
        {"empty std::string", TText(std::string())},
        {"empty view", TText(std::string_view())},
        {"empty from an arena", lArena.Add("")},
        {"moved from", std::move(lMovedFrom)},
        {"cleared", std::move(lCleared)},
    };
    for (const auto& lCase : cCases) {
        ExpectText(lCase.Text, "", lCase.Name);
        EXPECT_EQ(lCase.Text, "") << lCase.Name;
        EXPECT_EQ(lCase.Text, cNull) << lCase.Name;
        EXPECT_EQ(lCase.Text, TText()) << lCase.Name;
    }
    EXPECT_EQ(lBlocks.Made(), 1u); // lTaker's, none for the empty ones
    EXPECT_EQ(lTaker, "moved away");
}

TEST(SharedText, OutsideTextsAreCopiedIntoABlockOfTheirOwn)
{
    const TBlocksBack lBlocks;
    std::string lSource = "a source that changes afterwards";
    const std::string cWithNul("nul\0inside", 10);
    const std::string_view cPart = std::string_view("prefix-PART-suffix").substr(7, 4);
    TText lFromString = lSource;
    TText lFromPointer = lSource.c_str();
    TText lFromView = cPart; // not followed by a '\0' in its source
    TText lWithNul = cWithNul;
    lSource.assign(lSource.size(), 'x');
    ExpectText(lFromString, "a source that changes afterwards", "std::string");
    ExpectText(lFromPointer, "a source that changes afterwards", "const char*");
    ExpectText(lFromView, "PART", "part of a view");
    ExpectText(lWithNul, cWithNul, "'\\0' inside");
    EXPECT_EQ(lBlocks.Made(), 4u);

    // Assigned over a text: its former block goes.
    lFromString = std::string("new");
    lFromPointer = "new";
    lFromView = std::string_view("new");
    lWithNul = lFromView;
    for (const TText* lText : {&lFromString, &lFromPointer, &lFromView, &lWithNul})
        ExpectText(*lText, "new", "assigned");
    EXPECT_EQ(lBlocks.Made(), 3u);
}

TEST(SharedText, ComparesAsItsBytes)
{
    const struct {
        std::string A;
        std::string B;
        int Order; // sign of A compared with B
    } cCases[] = {
        {"abc", "abc", 0},
        {"abc", "abd", -1},
        {"abd", "abc", 1},
        {"ab", "abc", -1},
        {"", "a", -1},
        {"", "", 0},
        {"Z", "a", -1},
        {"\xC3\xA9", "e", 1}, // bytes compare unsigned, as std::string
        {std::string("a\0b", 3), std::string("a\0c", 3), -1},
    };
    for (const auto& lCase : cCases) {
        const std::string lName = "\"" + lCase.A + "\" vs \"" + lCase.B + "\"";
        const TText lA = lCase.A;
        const TText lB = lCase.B;
        const std::string_view lViewB = lCase.B;
        const bool lSame = lCase.Order == 0;
        EXPECT_EQ(lA == lB, lSame) << lName;
        EXPECT_EQ(lA != lB, !lSame) << lName;
        EXPECT_EQ(lA == lCase.B, lSame) << lName;
        EXPECT_EQ(lCase.B == lA, lSame) << lName;
        EXPECT_EQ(lA == lViewB, lSame) << lName;
        EXPECT_EQ(lViewB == lA, lSame) << lName;
        EXPECT_EQ(lA < lB, lCase.Order < 0) << lName;
        EXPECT_EQ(lA > lViewB, lCase.Order > 0) << lName;
        EXPECT_EQ(lViewB > lA, lCase.Order < 0) << lName;
        EXPECT_EQ(std::hash<TText>()(lA), std::hash<std::string_view>()(lCase.A)) << lName;
        std::ostringstream lOut;
        lOut << lA;
        EXPECT_EQ(lOut.str(), lCase.A) << lName;
    }
    // A pointer's text ends at its first '\0'.
    const TText lWithNul = std::string("a\0b", 3);
    EXPECT_NE(lWithNul, "a");
    EXPECT_EQ(TText("a"), "a");
    EXPECT_EQ("a", TText("a"));
    EXPECT_NE(TText("a"), "ab");
    // Joined to std::string texts.
    EXPECT_EQ(std::string("x") + TText("y"), "xy");
    EXPECT_EQ("x" + TText("y") + "z", "xyz");
    EXPECT_EQ(TText("y") + std::string("z"), "yz");
}

TEST(SharedText, CopiesShareTheBytesAndOutliveTheOriginal)
{
    const TBlocksBack lBlocks;
    TTextArena lArena;
    TText lOwn = "a text of its own";
    TText lShared = lArena.Add("a text in an arena");
    for (TText* lOriginal : {&lOwn, &lShared}) {
        const std::string lExpected = lOriginal->str();
        const std::size_t lMade = lBlocks.Made();
        TText lCopy = *lOriginal;
        TText lAssigned;
        lAssigned = *lOriginal;
        EXPECT_EQ(lCopy.data(), lOriginal->data()) << lExpected;
        EXPECT_EQ(lAssigned.data(), lOriginal->data()) << lExpected;
        EXPECT_EQ(lBlocks.Made(), lMade) << lExpected;
        *lOriginal = TText();
        ExpectText(lCopy, lExpected, "copy");
        ExpectText(lAssigned, lExpected, "assigned copy");
        // Onto itself and onto a text of the same block.
        lCopy = *&lCopy;
        lCopy = std::move(*&lCopy);
        lAssigned = lCopy;
        ExpectText(lCopy, lExpected, "assigned to itself");
        ExpectText(lAssigned, lExpected, "assigned its sharer");
        TText lMoved = std::move(lCopy);
        ExpectText(lMoved, lExpected, "moved");
    }
    EXPECT_EQ(lBlocks.Made(), 1u); // the arena's, which it holds
}

TEST(SharedTextArena, ManyTextsShareFewBlocksThatGoWithTheirLastText)
{
    // Sizes around a block's end, and long texts that take blocks of their own.
    std::vector<std::string> lExpected;
    for (int i = 0; i < 6000; ++i)
        lExpected.push_back(std::string(static_cast<std::size_t>(1 + i * 7 % 97), 'a' + i % 26));
    const struct {
        std::size_t At;
        std::size_t Size;
    } cLong[] = {{10, 8000}, {1500, 20000}, {1501, 70000}, {4000, 200000}};
    for (const auto& lLong : cLong)
        lExpected.insert(lExpected.begin() + static_cast<std::ptrdiff_t>(lLong.At),
                         std::string(lLong.Size, 'L'));
    const TBlocksBack lBlocks;
    std::vector<TText> lTexts;
    {
        TTextArena lArena;
        // Texts dropped at once, a few blocks' worth of the shortest ones,
        // which fill a block to its last byte: the blocks go with their last
        // text, before the arena moves on, and their memory may serve again.
        for (int i = 0; i < 100000; ++i)
            lArena.Add("x");
        for (const std::string& lText : lExpected)
            lTexts.push_back(lArena.Add(lText));
    }
    EXPECT_LT(lBlocks.Made(), 20u); // some 6000 texts of 50 bytes in 64 KB blocks
    // Dropped out of order: every third first, then the others back to front.
    for (std::size_t i = 0; i < lTexts.size(); i += 3) {
        lTexts[i] = TText();
        lExpected[i].clear();
    }
    for (std::size_t i = 0; i < lTexts.size(); ++i)
        ExpectText(lTexts[i], lExpected[i], std::to_string(i));
    while (!lTexts.empty())
        lTexts.pop_back();
}

TEST(SharedTextArena, CopiesOnManyThreadsFreeEachBlockOnce)
{
    const TBlocksBack lBlocks;
    std::vector<std::string> lExpected;
    for (int i = 0; i < 3000; ++i)
        lExpected.push_back("text " + std::to_string(i) + std::string(i % 40, '.'));
    std::vector<std::vector<TText>> lPerThread(4);
    {
        TTextArena lArena;
        std::vector<TText> lTexts;
        for (const std::string& lText : lExpected)
            lTexts.push_back(lArena.Add(lText));
        for (auto& lCopies : lPerThread)
            lCopies = lTexts;
    } // the arena and the first texts go: the threads hold the last references
    std::vector<std::thread> lThreads;
    std::vector<int> lWrong(lPerThread.size(), 0);
    for (std::size_t t = 0; t < lPerThread.size(); ++t)
        lThreads.emplace_back([&, t] {
            std::vector<TText>& lMine = lPerThread[t];
            for (int lRound = 0; lRound < 50; ++lRound) {
                std::vector<TText> lCopies = lMine;
                for (std::size_t i = 0; i < lCopies.size(); ++i)
                    lWrong[t] += lCopies[i] != lExpected[i];
            }
            std::vector<TText>().swap(lMine);
        });
    for (auto& lThread : lThreads)
        lThread.join();
    for (std::size_t t = 0; t < lWrong.size(); ++t)
        EXPECT_EQ(lWrong[t], 0) << "thread " << t;
}
