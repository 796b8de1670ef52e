// The configuration-backed part of colors.h: stored colours and short
// priority codes.
#include <QString>

#include "colors.h"
#include "common/textutil.h"
#include "config/inifile.h"

namespace {

// "Status" and "Priority" must match the types in the default colour table, since GetSavedColor
// uses pType both as section name and as table type.
const std::string cSectionStatus = "Status";
const std::string cSectionPriority = "Priority";
const std::string cSectionPriorityLong = "PriorityLong";

} // namespace

TColor GetSavedColor(const std::string& pFichINI, const std::string& pType,
                     const std::string& pValue)
{
    TIniFile lIni(pFichINI);
    // Read as text first, because a white result from ReadInteger could not tell a missing value
    // from a stored one. An empty stored value counts as missing.
    if (!lIni.ReadString(pType, pValue, {}).empty())
        return lIni.ReadInteger(pType, pValue, clWhite);
    const TColor lDefault = DefaultColor(pType, pValue);
    if (!pValue.empty())
        lIni.WriteInteger(pType, pValue, lDefault);
    return lDefault;
}

std::string GetPriorityText(const std::string& pFichINI, const std::string& pLongText)
{
    TIniFile lIni(pFichINI);
    if (!pLongText.empty()) {
        const QString lStored =
            QString::fromStdString(Trimmed(lIni.ReadString(cSectionPriorityLong, pLongText, {})));
        // A stored code of any other length is not used, and the code is worked out again from the
        // long text.
        if (lStored.size() == 2)
            return lStored.toStdString();
    }

    const std::size_t lOpen = pLongText.find('[');
    const std::size_t lClose = pLongText.find(']');
    // In "Urgent [P1]" the brackets are at 7 and 10, so two characters from 8 give "P1". The code
    // is not checked against the recognised ones and keeps its letter case. When the first "]"
    // precedes the first "[", the ending is tried instead.
    if (lOpen != std::string::npos && lClose != std::string::npos && lOpen < lClose) {
        const std::string lCode = Trimmed(pLongText.substr(lOpen + 1, lClose - lOpen - 1));
        lIni.WriteString(cSectionPriorityLong, pLongText, lCode);
        return lCode;
    }

    const QString lUpper = QString::fromStdString(Trimmed(pLongText)).toUpper();
    // "Level p2" gives "P2". An empty text fails the check below, so nothing is written under an
    // empty key.
    const std::string lCode = lUpper.right(2).toStdString();
    if (!IsRecognisedPriorityCode(lCode))
        return {};
    lIni.WriteString(cSectionPriorityLong, pLongText, lCode);
    return lCode;
}

void SaveStatus(const std::string& pFichINI, const tyRestObjects& pStatus)
{
    // One replacement of the file: the section is never seen half rewritten.
    TIniFile lIni(pFichINI);
    TIniFile::TBatch lBatch(lIni);
    // Erasing first drops entries that are no longer in the list.
    lIni.EraseSection(cSectionStatus);
    for (const auto& lEntry : pStatus)
        lIni.WriteInteger(cSectionStatus, lEntry._reference, lEntry.BgColor);
    lBatch.Commit();
}

void SavePriorities(const std::string& pFichINI, const tyRestObjects& pPriorities)
{
    TIniFile lIni(pFichINI);
    // Both sections change in one batch, so the codes and their colours stay in step. Long texts
    // sharing a code keep separate entries in the first section but share one colour in the
    // second.
    TIniFile::TBatch lBatch(lIni);
    lIni.EraseSection(cSectionPriorityLong);
    for (const auto& lEntry : pPriorities)
        lIni.WriteString(cSectionPriorityLong, lEntry._reference, lEntry.Text);
    lIni.EraseSection(cSectionPriority);
    for (const auto& lEntry : pPriorities)
        lIni.WriteInteger(cSectionPriority, lEntry.Text, lEntry.BgColor);
    lBatch.Commit();
}
