// A stand-in for the network in the REST client's unit tests: it answers the
// requests of a TdmRest from a queue of canned answers and keeps what was sent.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "common/trace.h"
#include "rest/serviceclient.h"
#include "support/tracetexts.h"

struct tyCannedAnswer {
    std::string Body;
    long Status = 200;
    std::string StatusText = "OK";
    std::string FailText; // not empty: the transport fails with this message
};

inline tyCannedAnswer Canned(std::string pBody, long pStatus = 200, std::string pText = "OK")
{
    return {std::move(pBody), pStatus, std::move(pText), {}};
}
inline tyCannedAnswer TransportFailure(std::string pText)
{
    return {{}, 0, {}, std::move(pText)};
}

class TFakeService {
public:
    // Answers in the order given; once they are used up, every request gets
    // an empty 200 answer.
    std::deque<tyCannedAnswer> Answers;
    std::vector<tyRestExchange> Requests;

    void Attach(TdmRest& pRest)
    {
        pRest.SetTransport([this](const tyRestExchange& pExchange, TRESTResponse& pResponse) {
            Requests.push_back(pExchange);
            tyCannedAnswer lAnswer;
            if (!Answers.empty()) {
                lAnswer = std::move(Answers.front());
                Answers.pop_front();
            }
            if (!lAnswer.FailText.empty())
                throw ERestError(lAnswer.FailText);
            pResponse.FContent = lAnswer.Body;
            pResponse.FStatusCode = lAnswer.Status;
            pResponse.FStatusText = lAnswer.StatusText;
        });
    }

    // "GET https://host/path?query" of request i.
    std::string Line(size_t pIndex) const
    {
        const tyRestExchange& lExchange = Requests.at(pIndex);
        return (lExchange.Method == TRESTRequestMethod::rmGET ? "GET " : "POST ") + lExchange.URL;
    }
    std::string Header(size_t pIndex, const std::string& pName) const
    {
        for (const auto& lHeader : Requests.at(pIndex).Headers)
            if (lHeader.Name == pName)
                return lHeader.Value;
        return "<none>";
    }
};

inline tyVarnelITSM TestInstance()
{
    tyVarnelITSM lICI;
    lICI.SaaS = false;
    lICI.Instance = "itsm.test";
    // The password and secret are masked wherever they appear in the trace:
    // none is a piece of the words the trace is written in.
    lICI.API = {"client", "secret", "user", "pa55", 0, 24, ""};
    return lICI;
}

// The fixture of the query tests: a client that holds a token, for the test
// instance, answered by a TFakeService; the trace empty at the start.
class TFakeServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SendDebugClear();
        FService.Attach(FRest);
        FRest.FToken = "tok";
    }
    TdmRest FRest;
    TFakeService FService;
    tyVarnelITSM FICI = TestInstance();
};

// A failure as one line: subject / query / page / pages / kind / reason.
inline std::string FailureLine(const tyFailure& pFailure)
{
    return pFailure.Subject + " / " + pFailure.Query + " / " + std::to_string(pFailure.Page) +
           " / " + std::to_string(pFailure.Pages) + " / " +
           std::to_string(static_cast<int>(pFailure.Kind)) + " / " + pFailure.Reason;
}

inline std::vector<std::string> FailureLines(const tyFailures& pFailures)
{
    std::vector<std::string> lLines;
    for (const auto& lFailure : pFailures)
        lLines.push_back(FailureLine(lFailure));
    return lLines;
}

inline std::string Kind(TFailureKind pKind)
{
    return std::to_string(static_cast<int>(pKind));
}
