/*
 * Turns the names of ticket statuses and priorities into display lists with ids, texts and
 * colours. The names read from the service are first sorted and freed of duplicates, then each
 * becomes an entry whose colour comes from TColorSettings. The loader shares one TColorSettings
 * between both lists and commits it after the last lookup.
 */
#include "statuspriorities.h"

#include <QCollator>
#include <QString>
#include <algorithm>

#include "followup/colors.h"
#include "rest/ensuretoken.h"
#include "rest/serviceclient.h"

// Builds the result by sorted insertion. With "New", "closed", "NEW" the first two end up as
// "closed", "New"; "NEW" then meets "New" as its equal and is dropped.
std::vector<std::string> SortedDistinctIgnoringCase(const std::vector<std::string>& pValues,
                                                    const QLocale& pLocale)
{
    QCollator lCollator(pLocale);
    lCollator.setCaseSensitivity(Qt::CaseInsensitive);
    struct tyEntry {
        QString Key;
        std::string Value;
    };
    std::vector<tyEntry> lSorted;
    for (const auto& lValue : pValues) {
        // The key serves comparison only; the result gets back the original string, not one
        // converted from the key.
        tyEntry lEntry{QString::fromStdString(lValue), lValue};
        const auto lPlace =
            std::lower_bound(lSorted.begin(), lSorted.end(), lEntry,
                             [&lCollator](const tyEntry& pLeft, const tyEntry& pRight) {
                                 return lCollator.compare(pLeft.Key, pRight.Key) < 0;
                             });
        // lower_bound gives the first entry that is not less than the new one, so an equal entry
        // can only be at this place and one comparison is enough.
        if (lPlace != lSorted.end() && lCollator.compare(lPlace->Key, lEntry.Key) == 0)
            continue; // the same text in another letter case is already there
        // Inserting at the found place keeps lSorted in order, which the next binary search relies
        // on.
        lSorted.insert(lPlace, std::move(lEntry));
    }
    std::vector<std::string> lResult;
    lResult.reserve(lSorted.size());
    for (auto& lEntry : lSorted)
        lResult.push_back(std::move(lEntry.Value));
    return lResult;
}

tyRestObjects StatusDisplayList(const std::vector<std::string>& pReferences,
                                TColorSettings& pColors)
{
    tyRestObjects lList;
    for (const auto& lReference : pReferences) {
        tyRestObject lEntry;
        // Taken before the entry is added, so ids start at 0 and match the index in the list.
        lEntry.id = static_cast<std::int32_t>(lList.size());
        lEntry._reference = lReference;
        lEntry.Text = lReference;
        lEntry.BgColor = pColors.GetSavedColor("Status", lReference);
        lList.push_back(std::move(lEntry));
    }
    return lList;
}

tyRestObjects PrioritiesDisplayList(const std::vector<std::string>& pLongTexts,
                                    TColorSettings& pColors)
{
    tyRestObjects lList;
    for (const auto& lLongText : pLongTexts) {
        tyRestObject lEntry;
        lEntry.id = static_cast<std::int32_t>(lList.size());
        lEntry._reference = lLongText;
        // Text has to be set before the colour is looked up, because the short code is the key:
        // long texts with the same code ask for the same colour.
        lEntry.Text = pColors.GetPriorityText(lLongText);
        lEntry.BgColor = pColors.GetSavedColor("Priority", lEntry.Text);
        lList.push_back(std::move(lEntry));
    }
    return lList;
}

tyRestObjects StatusDisplayList(const std::vector<std::string>& pReferences,
                                const std::string& pFichINI)
{
    // These settings live for this one list, so the commit has to follow the last colour lookup.
    TColorSettings lColors(pFichINI);
    tyRestObjects lList = StatusDisplayList(pReferences, lColors);
    lColors.Commit();
    return lList;
}

tyRestObjects PrioritiesDisplayList(const std::vector<std::string>& pLongTexts,
                                    const std::string& pFichINI)
{
    TColorSettings lColors(pFichINI);
    tyRestObjects lList = PrioritiesDisplayList(pLongTexts, lColors);
    lColors.Commit();
    return lList;
}

bool LoadStatusAndPriorities(TdmRest& pRest, tyStatusPrioritiesData& pData,
                             const std::function<void()>& pSaveConfigITSM, const QLocale& pLocale)
{
    // The names met for the first time are added to the file once, at the end.
    TColorSettings lColors(pData.FFichINI);
    // Either list asked for needs a token (the cached one while it is valid):
    // priorities left empty by an earlier failure are asked for with one too.
    if ((pData.FStatus.empty() || pData.FPriorities.empty()) &&
        !EnsureToken(pRest, pData.FICI, pSaveConfigITSM))
        return false;
    // A query that brings nothing leaves the list empty and the function still returns true; the
    // next call then asks again.
    if (pData.FStatus.empty()) {
        std::vector<std::string> lReferences;
        for (const auto& lObject : pRest.GET_Objects(pData.FICI, "TICKETING", "TICKET_STATUS"))
            lReferences.push_back(lObject._reference);
        pData.FStatus =
            StatusDisplayList(SortedDistinctIgnoringCase(lReferences, pLocale), lColors);
    }
    if (pData.FPriorities.empty()) {
        std::vector<std::string> lLongTexts;
        // The long text joins both fields: subType "A" and _reference "B" give "A - B".
        for (const auto& lObject : pRest.GET_Objects(pData.FICI, "TICKETING", "TICKET_PRIORITY"))
            lLongTexts.push_back(lObject.subType + " - " + lObject._reference);
        pData.FPriorities =
            PrioritiesDisplayList(SortedDistinctIgnoringCase(lLongTexts, pLocale), lColors);
    }
    lColors.Commit();
    return true;
}
