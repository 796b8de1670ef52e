/*
 * Turns the simulator's JSON record of received requests into plain structs, in the order of the
 * array.
 */
#include "simrequests.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "varnelsim.h"

std::vector<tySimRequest> SimRequests(const TVarnelSim& pSim)
{
    // A key that is missing or holds no string gives an empty text.
    const auto Text = [](const QJsonObject& pObject, const char* pKey) {
        return pObject[QLatin1String(pKey)].toString().toStdString();
    };
    std::vector<tySimRequest> lList;
    // Text that is not valid JSON gives a null document, whose array is empty, so the result is an
    // empty list and not an error.
    const QJsonDocument lDocument =
        QJsonDocument::fromJson(QByteArray::fromStdString(pSim.Requests()));
    for (const auto& lValue : lDocument.array()) {
        const QJsonObject lObject = lValue.toObject();
        tySimRequest& lRequest = lList.emplace_back();
        lRequest.Method = Text(lObject, "method");
        lRequest.Path = Text(lObject, "path");
        lRequest.Query = Text(lObject, "query");
        lRequest.Body = Text(lObject, "body");
        const QJsonObject lHeaders = lObject[QLatin1String("headers")].toObject();
        // Headers with a non-string value are left out.
        for (auto lHeader = lHeaders.begin(); lHeader != lHeaders.end(); ++lHeader)
            if (lHeader.value().isString())
                lRequest.Headers[lHeader.key().toStdString()] =
                    lHeader.value().toString().toStdString();
    }
    return lList;
}
