// The last report sent as the data folder keeps it: its file name, its form,
// what counts as no previous report, and the once-a-day resend.
#include <gtest/gtest.h>

#include <QDateTime>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include "common/atomicfile.h"
#include "common/trace.h"
#include "report/lastreport.h"
#include "support/tempdir.h"
#include "support/tracetexts.h"

namespace {

tySMTPserver Receivers(const std::string& pTo, const std::string& pCc)
{
    tySMTPserver lSmtp;
    lSmtp.DefaultTo = pTo;
    lSmtp.DefaultCC = pCc;
    return lSmtp;
}

tyReportTickets Sample()
{
    tyReportTickets lTickets;
    lTickets.Unassigned = {3, 17, 2147483647};
    lTickets.WithoutUpdate = {};
    lTickets.Gt10Exch = {-5, 17};
    lTickets.SentAt = 1798790400;
    return lTickets;
}

void ExpectSame(const tyReportTickets& pActual, const tyReportTickets& pExpected)
{
    EXPECT_EQ(pActual.Unassigned, pExpected.Unassigned);
    EXPECT_EQ(pActual.WithoutUpdate, pExpected.WithoutUpdate);
    EXPECT_EQ(pActual.Gt10Exch, pExpected.Gt10Exch);
    EXPECT_EQ(pActual.SentAt, pExpected.SentAt);
}

} // namespace

// One file per set of default receivers, whatever the order, letter case or
// display names they are typed with; the name shows no address.
TEST(LastReport, OneFilePerSetOfDefaultReceiversNamedByADigest)
{
    const std::string lFolder = "/data/";
    const std::string lBase = LastReportPath(
        lFolder, Receivers("desk@corp.example, boss@corp.example", "lead@corp.example"));
    EXPECT_TRUE(lBase.starts_with(lFolder + "lastreport_")) << lBase;
    for (const char* lPart : {"desk", "boss", "lead", "corp", "@"})
        EXPECT_EQ(lBase.find(lPart), std::string::npos) << lPart << " in " << lBase;
    const struct {
        const char* To;
        const char* Cc;
        bool Same;
    } cCases[] = {
        {"boss@corp.example; Desk <DESK@corp.example>", "lead@corp.example", true},
        {" desk@corp.example ,boss@corp.example,desk@corp.example", "Lead@Corp.example", true},
        {"desk@corp.example", "lead@corp.example", false},                      // one fewer
        {"desk@corp.example, boss@corp.example", "", false},                    // no Cc
        {"desk@corp.example, boss@corp.example, lead@corp.example", "", false}, // Cc moved to To
        {"desk@corp.example, boss@corp.example", "lead2@corp.example", false},
    };
    for (const auto& lCase : cCases) {
        SCOPED_TRACE(std::string(lCase.To) + " / " + lCase.Cc);
        EXPECT_EQ(LastReportPath(lFolder, Receivers(lCase.To, lCase.Cc)) == lBase, lCase.Same);
    }
}

// What WriteLastReport stores reads back as it was, in a file of the user's alone.
TEST(LastReport, WrittenThenReadBack)
{
    TTempDir lDir;
    const std::string lPath = lDir.File("lastreport_x.txt");
    EXPECT_FALSE(ReadLastReport(lPath).has_value()); // none yet
    WriteLastReport(lPath, Sample());
    const std::optional<tyReportTickets> lRead = ReadLastReport(lPath);
    ASSERT_TRUE(lRead.has_value());
    ExpectSame(*lRead, Sample());
    struct stat lStat {};
    ASSERT_EQ(::stat(lPath.c_str(), &lStat), 0);
    EXPECT_EQ(lStat.st_mode & 0777, 0600u);
    // Replaced by the next one.
    tyReportTickets lNext;
    lNext.WithoutUpdate = {9};
    WriteLastReport(lPath, lNext);
    ExpectSame(ReadLastReport(lPath).value(), lNext);
}

// A file that is not the form WriteLastReport gives, too large, not a regular
// file or not the user's is no previous report, and the trace says why.
TEST(LastReport, AnyOtherFileIsNoPreviousReport)
{
    const std::string lGood =
        "pelVarnelITSM last report sent 1\nsent 1798790400\nunassigned 3 17\nwithoutupdate\n"
        "gt10exch 5\n";
    const struct {
        const char* Name;
        std::string Bytes;
    } cCases[] = {
        {"another header", "pelVarnelITSM last report sent 2" + lGood.substr(32)},
        {"CR LF lines", "pelVarnelITSM last report sent 1\r\nsent "
                        "1\r\nunassigned\r\nwithoutupdate\r\ngt10exch\r\n"},
        {"no final line end", lGood.substr(0, lGood.size() - 1)},
        {"a list missing", lGood.substr(0, lGood.find("gt10exch"))},
        {"a line too many", lGood + "gt10exch 6\n"},
        {"lists in another order",
         "pelVarnelITSM last report sent 1\nsent 1\nwithoutupdate\nunassigned\ngt10exch\n"},
        {"a word for a number",
         "pelVarnelITSM last report sent 1\nsent 1\nunassigned 3 x\nwithoutupdate\ngt10exch\n"},
        {"two blanks",
         "pelVarnelITSM last report sent 1\nsent 1\nunassigned 3  4\nwithoutupdate\ngt10exch\n"},
        {"a trailing blank",
         "pelVarnelITSM last report sent 1\nsent 1\nunassigned 3 \nwithoutupdate\ngt10exch\n"},
        {"a number beyond 32 bits", "pelVarnelITSM last report sent 1\nsent 1\nunassigned "
                                    "2147483648\nwithoutupdate\ngt10exch\n"},
        {"no time of sending",
         "pelVarnelITSM last report sent 1\nsent\nunassigned\nwithoutupdate\ngt10exch\n"},
        {"empty", ""},
        {"binary", std::string("\0\xff\xfe\n", 4)},
        {"over the limit", lGood + std::string(cMaxLastReportBytes, '\n')},
    };
    TTempDir lDir;
    const std::string lPath = lDir.File("lastreport_x.txt");
    WriteFileBytes(lPath, lGood);
    ASSERT_TRUE(ReadLastReport(lPath).has_value()); // the good one reads
    for (const auto& lCase : cCases) {
        SCOPED_TRACE(lCase.Name);
        WriteFileBytes(lPath, lCase.Bytes);
        SendDebugClear();
        EXPECT_FALSE(ReadLastReport(lPath).has_value());
        ASSERT_EQ(TraceWarnings().size(), 1u);
        EXPECT_NE(TraceWarnings()[0].find("taken as no previous report"), std::string::npos);
    }

    // The good content, reached in ways that are not the user's own file.
    const std::string lTarget = lDir.File("elsewhere.txt");
    WriteFileBytes(lTarget, lGood);
    ::unlink(lPath.c_str());
    ASSERT_EQ(::symlink(lTarget.c_str(), lPath.c_str()), 0);
    SendDebugClear();
    EXPECT_FALSE(ReadLastReport(lPath).has_value()) << "a link";
    EXPECT_EQ(TraceWarnings().size(), 1u);
    ::unlink(lPath.c_str());
    ASSERT_EQ(::mkfifo(lPath.c_str(), 0600), 0);
    SendDebugClear();
    EXPECT_FALSE(ReadLastReport(lPath).has_value()) << "a FIFO, not waited on";
    EXPECT_EQ(TraceWarnings().size(), 1u);
    ::unlink(lPath.c_str());
    if (::geteuid() != 0)
        GTEST_SKIP() << "another user's file needs root to make";
    WriteFileBytes(lPath, lGood);
    ASSERT_EQ(::chown(lPath.c_str(), 65534, 65534), 0);
    SendDebugClear();
    EXPECT_FALSE(ReadLastReport(lPath).has_value()) << "another user's file";
    ASSERT_EQ(TraceWarnings().size(), 1u);
    EXPECT_NE(TraceWarnings()[0].find("another user"), std::string::npos);
}

// Lists too large to keep leave no file: the next report counts as the first
// rather than being compared with an older one.
TEST(LastReport, ListsOverTheLimitRemoveTheOlderFile)
{
    TTempDir lDir;
    const std::string lPath = lDir.File("lastreport_x.txt");
    WriteLastReport(lPath, Sample());
    tyReportTickets lHuge;
    for (std::int32_t i = 0; i < static_cast<std::int32_t>(cMaxLastReportBytes / 10) + 1; ++i)
        lHuge.Unassigned.push_back(1000000000 + i);
    SendDebugClear();
    WriteLastReport(lPath, lHuge);
    EXPECT_FALSE(ReadLastReport(lPath).has_value());
    EXPECT_EQ(::access(lPath.c_str(), F_OK), -1);
    EXPECT_EQ(TraceWarnings().size(), 1u);
}

// The lists compare each on its own: a ticket that moved to another list
// makes another report.
TEST(LastReport, SameTicketsListByList)
{
    const tyReportTickets lBase = Sample();
    tyReportTickets lLater = lBase;
    lLater.SentAt += 900;
    EXPECT_TRUE(lLater.SameTickets(lBase)); // when it went is no difference
    tyReportTickets lMoved = lBase;
    lMoved.Unassigned = {3, 2147483647};
    lMoved.WithoutUpdate = {17};
    EXPECT_FALSE(lMoved.SameTickets(lBase));
    EXPECT_TRUE(lMoved.Lists(17));
    EXPECT_FALSE(lMoved.Lists(4));
    tyReportTickets lOneMore = lBase;
    lOneMore.Gt10Exch.push_back(40);
    EXPECT_FALSE(lOneMore.SameTickets(lBase));
    EXPECT_FALSE(lBase.SameTickets(lOneMore));
}

// Once a day, at the first run after the hour: when the latest such moment
// came after the last sending.
TEST(LastReport, UnchangedReportGoesAgainOnceADayAfterTheHour)
{
    const QDate lDay(2027, 3, 10);
    auto lAt = [&](int pDays, int pHour, int pMinute) {
        return QDateTime(lDay.addDays(pDays), QTime(pHour, pMinute)).toSecsSinceEpoch();
    };
    const struct {
        const char* Name;
        std::int64_t LastSent;
        QDateTime Now;
        int ResendMinute;
        bool Resends;
    } cCases[] = {
        {"sent after the hour today", lAt(0, 8, 10), QDateTime(lDay, QTime(8, 30)), 480, false},
        {"first run after the hour", lAt(0, 7, 50), QDateTime(lDay, QTime(8, 5)), 480, true},
        {"at the hour itself", lAt(0, 7, 59), QDateTime(lDay, QTime(8, 0)), 480, true},
        {"before the hour, sent after yesterday's", lAt(-1, 8, 15), QDateTime(lDay, QTime(7, 30)),
         480, false},
        {"before the hour, nothing since yesterday's", lAt(-1, 7, 45),
         QDateTime(lDay, QTime(7, 30)), 480, true},
        {"days of silence", lAt(-5, 9, 0), QDateTime(lDay, QTime(7, 0)), 480, true},
        {"midnight", lAt(-1, 23, 50), QDateTime(lDay, QTime(0, 5)), 0, true},
        {"midnight, sent since", lAt(0, 0, 1), QDateTime(lDay, QTime(0, 5)), 0, false},
        {"late hour not yet", lAt(-1, 23, 59), QDateTime(lDay, QTime(23, 58)), 23 * 60 + 59, false},
        {"late hour reached", lAt(-1, 23, 59), QDateTime(lDay, QTime(23, 59)), 23 * 60 + 59, true},
    };
    for (const auto& lCase : cCases) {
        SCOPED_TRACE(lCase.Name);
        EXPECT_EQ(ResendsUnchanged(lCase.LastSent, lCase.Now, lCase.ResendMinute), lCase.Resends);
    }
}
