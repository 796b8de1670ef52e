// The configuration-backed part of colors.h: stored colours and short
// priority codes.
#include <QString>

#include "colors.h"
#include "common/textutil.h"
#include "common/trace.h"
#include "config/inifile.h"

namespace {

// GetSavedColor uses its pType directly as the section name, so the first two must stay the same
// words as the types its callers pass.
const std::string cSectionStatus = "Status";
const std::string cSectionPriority = "Priority";
const std::string cSectionPriorityLong = "PriorityLong";

// A character takes at most 4 bytes in UTF-8: a longer text is refused
// without being looked at, however large.
constexpr std::size_t cMaxColorNameBytes = 4 * cMaxColorNameChars;

// Counts the bytes that are not continuation bytes (10xxxxxx): "é", stored as C3 A9, counts as
// one. This is right only for valid UTF-8, which Store checks beforehand.
std::size_t Utf8Characters(std::string_view pText)
{
    std::size_t lCount = 0;
    for (const char lByte : pText)
        if ((static_cast<unsigned char>(lByte) & 0xC0) != 0x80)
            ++lCount;
    return lCount;
}

} // namespace

TColorSettings::TColorSettings(const std::string& pFichINI)
    : FIni(std::make_unique<TIniFile>(pFichINI))
{}

// Drops a round left open, as when an exception skips Commit.
TColorSettings::~TColorSettings()
{
    FIni->CancelUpdate();
}

TIniFile& TColorSettings::Ini()
{
    // The file is read once per round; reads and writes then stay in memory.
    if (!FIni->Updating())
        FIni->BeginUpdate();
    return *FIni;
}

// The section's keys are listed once per round, then the count is kept up by hand. The reference
// stays valid while other sections are added, as std::map does not move its elements.
std::size_t& TColorSettings::KeyCount(const std::string& pSection)
{
    const auto lFound = FKeyCounts.find(pSection);
    if (lFound != FKeyCounts.end())
        return lFound->second;
    return FKeyCounts.emplace(pSection, Ini().ReadSectionKeys(pSection).size()).first->second;
}

void TColorSettings::Store(const std::string& pSection, const std::string& pKey,
                           const std::string& pValue)
{
    // rfCount stands for "not refused".
    TRefusal lRefusal = rfCount;
    // Key and value face the same limits, the cheap size test first. The loop stops at the first
    // refusal, so one call adds one to the counters at most.
    for (const std::string* lText : {&pKey, &pValue}) {
        if (lRefusal != rfCount)
            break;
        if (lText->size() > cMaxColorNameBytes)
            lRefusal = rfTooLong;
        else if (!IsValidUtf8(*lText))
            lRefusal = rfNotText;
        else if (Utf8Characters(*lText) > cMaxColorNameChars)
            lRefusal = rfTooLong;
    }
    // The INI store keeps no blank name; nothing to count either.
    if (lRefusal == rfCount && Trimmed(pKey).empty())
        return;
    // Only a key not yet in the section counts against the limit: a section with 1000 names still
    // takes new values for those, but refuses a 1001st name.
    const bool lNew = lRefusal == rfCount && !Ini().ValueExists(pSection, pKey);
    if (lNew && KeyCount(pSection) >= cMaxColorNames)
        lRefusal = rfTooMany;
    if (lRefusal != rfCount) {
        ++FRefused[lRefusal];
        return;
    }
    Ini().WriteString(pSection, pKey, pValue);
    // For a new key, the limit test above has already loaded the count, before the write. Loaded
    // only now, it would include the key and count it twice.
    if (lNew)
        ++KeyCount(pSection);
}

void TColorSettings::EraseSection(const std::string& pSection)
{
    Ini().EraseSection(pSection);
    FKeyCounts[pSection] = 0;
}

TColor TColorSettings::GetSavedColor(const std::string& pType, const std::string& pValue)
{
    // An empty value is treated like a missing one, so the default replaces it.
    if (!Ini().ReadString(pType, pValue, {}).empty())
        return Ini().ReadInteger(pType, pValue, clWhite);
    const TColor lDefault = DefaultColor(pType, pValue);
    if (!pValue.empty())
        Store(pType, pValue, std::to_string(lDefault));
    return lDefault;
}

std::string TColorSettings::GetPriorityText(const std::string& pLongText)
{
    if (!pLongText.empty()) {
        // Measured as a QString, because size() of the UTF-8 text would count bytes. A stored
        // value of another length is passed over, and a code found below overwrites it.
        const QString lStored =
            QString::fromStdString(Trimmed(Ini().ReadString(cSectionPriorityLong, pLongText, {})));
        if (lStored.size() == 2)
            return lStored.toStdString();
    }

    // "[P2] High" gives "P2". The code in brackets may have any length, even none, and is not
    // checked against the recognised codes; it also wins over the ending. When the first "]" comes
    // before the first "[", the ending decides.
    const std::size_t lOpen = pLongText.find('[');
    const std::size_t lClose = pLongText.find(']');
    if (lOpen != std::string::npos && lClose != std::string::npos && lOpen < lClose) {
        const std::string lCode = Trimmed(pLongText.substr(lOpen + 1, lClose - lOpen - 1));
        Store(cSectionPriorityLong, pLongText, lCode);
        return lCode;
    }

    // Upper case makes "Incident p3" give "P3"; the text is trimmed first so that trailing blanks
    // do not hide the code.
    const QString lUpper = QString::fromStdString(Trimmed(pLongText)).toUpper();
    const std::string lCode = lUpper.right(2).toStdString();
    if (!IsRecognisedPriorityCode(lCode))
        return {};
    Store(cSectionPriorityLong, pLongText, lCode);
    return lCode;
}

void TColorSettings::SaveStatus(const tyRestObjects& pStatus)
{
    // Erasing first removes the statuses no longer in the list. When a reference occurs twice, the
    // last entry's colour stays.
    EraseSection(cSectionStatus);
    for (const auto& lEntry : pStatus)
        Store(cSectionStatus, lEntry._reference, std::to_string(lEntry.BgColor));
}

void TColorSettings::SavePriorities(const tyRestObjects& pPriorities)
{
    EraseSection(cSectionPriorityLong);
    for (const auto& lEntry : pPriorities)
        Store(cSectionPriorityLong, lEntry._reference, lEntry.Text);
    // Colours are kept by short code, not by long text, hence a second pass. An entry with a blank
    // Text gets no colour line, as Store drops blank keys.
    EraseSection(cSectionPriority);
    for (const auto& lEntry : pPriorities)
        Store(cSectionPriority, lEntry.Text, std::to_string(lEntry.BgColor));
}

void TColorSettings::Commit()
{
    const std::string lChars = std::to_string(cMaxColorNameChars);
    // In the order of TRefusal, whose values index this array.
    const std::string lReasons[rfCount] = {
        "longer than " + lChars + " characters",
        "not UTF-8 text",
        "beyond the " + std::to_string(cMaxColorNames) + " names a section keeps",
    };
    for (int i = 0; i < rfCount; ++i)
        if (FRefused[i] > 0)
            SendDebugWarning("Colours: " + std::to_string(FRefused[i]) + " name(s) " + lReasons[i] +
                             " not stored, default colour used");
    // Reset before the write, which may throw: the next round then starts from zero and counts the
    // keys of the file as it is by then.
    FRefused = {};
    FKeyCounts.clear();
    // Nothing is written when the round added nothing; on a refused write
    // the round is over as well, the file keeping its previous version.
    if (FIni->Updating())
        FIni->EndUpdate();
}

// Even this lookup may write the file, since a value not stored yet is added with its default.
TColor GetSavedColor(const std::string& pFichINI, const std::string& pType,
                     const std::string& pValue)
{
    TColorSettings lSettings(pFichINI);
    const TColor lColor = lSettings.GetSavedColor(pType, pValue);
    lSettings.Commit();
    return lColor;
}

std::string GetPriorityText(const std::string& pFichINI, const std::string& pLongText)
{
    TColorSettings lSettings(pFichINI);
    std::string lCode = lSettings.GetPriorityText(pLongText);
    lSettings.Commit();
    return lCode;
}

void SaveStatus(const std::string& pFichINI, const tyRestObjects& pStatus)
{
    // One replacement of the file: the section is never seen half rewritten.
    TColorSettings lSettings(pFichINI);
    lSettings.SaveStatus(pStatus);
    lSettings.Commit();
}

void SavePriorities(const std::string& pFichINI, const tyRestObjects& pPriorities)
{
    TColorSettings lSettings(pFichINI);
    lSettings.SavePriorities(pPriorities);
    lSettings.Commit();
}
