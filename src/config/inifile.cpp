/*
 * Reads and changes an INI file through the parsed documents of the shared cache. Outside an
 * update, a write is at once a full cycle: load the current file, change a copy, replace the file,
 * store the copy in the cache. Between BeginUpdate and the outermost EndUpdate, changes are
 * applied to a private working copy, which reads then use, and are also recorded. The last step
 * replays that record on the file as it is by then, so edits made meanwhile by others to other
 * keys are kept.
 */
#include "inifile.h"

#include <functional>
#include <memory>
#include <vector>

#include "inicache.h"
#include "inidocument.h"
#include "initext.h"
#include "inivalueforms.h"

using inistore::TCachedFile;
using inistore::TFileStamp;
using inistore::TIniCache;
using inistore::TIniDocument;
using inistore::TIniEntry;
using inistore::TIniSection;

using TChange = std::function<void(TIniDocument&)>;

// Exists only while an update is open; a null FPending is what sends reads to the cache and writes
// straight to the file.
struct TIniFile::TPending {
    TIniDocument Working;         // the file as it will be: what reads see
    std::vector<TChange> Changes; // replayed on the file as it is at the end
};

namespace {

// Hold keeps a cached document alive while Doc is in use, even if another thread replaces the
// cache entry. It is null when Doc points to the working copy, which the TIniFile owns.
struct TDocumentView {
    std::shared_ptr<const TIniDocument> Hold;
    const TIniDocument* Doc = nullptr;
};

TDocumentView View(const std::string& pPath, const TIniDocument* pWorking)
{
    if (pWorking)
        return TDocumentView{nullptr, pWorking};
    TDocumentView lView{TIniCache::Instance().Load(pPath).Document, nullptr};
    lView.Doc = lView.Hold.get();
    return lView;
}

// Applies the changes to the file as it is now and replaces it in one step.
void CommitChanges(const std::string& pPath, const std::vector<TChange>& pChanges)
{
    // Loaded anew for each commit, also at the end of an update, where the file may have changed
    // since BeginUpdate.
    const TCachedFile lCurrent = TIniCache::Instance().Load(pPath);
    // A file that is there but cannot be read would lose every other setting.
    if (lCurrent.Stamp.State == TFileStamp::TState::Unreadable)
        throw TIniWriteError(pPath);
    // A copy, because the cached document is shared with readers; if a change or the write throws,
    // the cache still holds the old one.
    auto lDoc = std::make_shared<TIniDocument>(*lCurrent.Document);
    for (const auto& lChange : pChanges)
        lChange(*lDoc);
    try {
        // Through the user's own link (kept a link), the target kept 0600.
        WriteFileAtomicallyThroughLink(pPath, lDoc->Serialize(), 0600, TLinkWrite::lwPrivate);
    } catch (const EFileWriteError&) {
        // Turned into the type that the header promises to callers of the write methods.
        throw TIniWriteError(pPath);
    }
    // Comes after the write has succeeded, so the cache does not show settings that never reached
    // the disk.
    TIniCache::Instance().Store(pPath, std::move(lDoc));
}

// pWorking and pChanges are both set or both null, as both come from FPending.
void ApplyChange(const std::string& pPath, TIniDocument* pWorking, std::vector<TChange>* pChanges,
                 TChange pChange)
{
    if (pWorking) {
        // Applied before it is recorded, since the move leaves pChange without a function to call.
        pChange(*pWorking);
        pChanges->push_back(std::move(pChange));
        return;
    }
    CommitChanges(pPath, {std::move(pChange)});
}

} // namespace

TIniFile::TIniFile(std::string pPath)
    : FPath(std::move(pPath))
{}

// Defined here, where TPending is complete, as the unique_ptr needs its full type to delete it.
TIniFile::~TIniFile() = default;

std::string TIniFile::ReadString(const std::string& pSection, const std::string& pKey,
                                 const std::string& pDefault) const
{
    const auto lView = View(FPath, FPending ? &FPending->Working : nullptr);
    const TIniEntry* lEntry = lView.Doc->Find(pSection, pKey);
    return lEntry ? lEntry->Value : pDefault;
}

int TIniFile::ReadInteger(const std::string& pSection, const std::string& pKey, int pDefault) const
{
    int lValue = pDefault;
    // A missing key comes back as empty text, which does not parse and so ends in pDefault like
    // any other text that is no integer.
    return inistore::ParseInteger(ReadString(pSection, pKey, {}), lValue) ? lValue : pDefault;
}

bool TIniFile::ReadBool(const std::string& pSection, const std::string& pKey, bool pDefault) const
{
    // The default takes the way through 1 or 0 and back. A stored "2" is true, while a word such
    // as "yes" is no integer and gives the default.
    return ReadInteger(pSection, pKey, pDefault ? 1 : 0) != 0;
}

TDateTime TIniFile::ReadDateTime(const std::string& pSection, const std::string& pKey,
                                 TDateTime pDefault) const
{
    double lValue = pDefault;
    return inistore::ParseRegionalFloat(ReadString(pSection, pKey, {}), lValue) ? lValue : pDefault;
}

std::string TIniFile::ReadError() const
{
    // Asks about the file itself, even inside an update, where the other reads see the working
    // copy.
    const TFileStamp lStamp = TIniCache::Instance().Load(FPath).Stamp;
    if (lStamp.State != TFileStamp::TState::Unreadable)
        return {};
    return lStamp.Reason.empty() ? "cannot be read" : lStamp.Reason;
}

bool TIniFile::SectionExists(const std::string& pSection) const
{
    const auto lView = View(FPath, FPending ? &FPending->Working : nullptr);
    return lView.Doc->Find(pSection) != nullptr;
}

bool TIniFile::ValueExists(const std::string& pSection, const std::string& pKey) const
{
    const auto lView = View(FPath, FPending ? &FPending->Working : nullptr);
    // True also for a key with an empty value, which ReadString alone cannot tell from a missing
    // key with an empty default.
    return lView.Doc->Find(pSection, pKey) != nullptr;
}

std::vector<std::string> TIniFile::ReadSectionKeys(const std::string& pSection) const
{
    const auto lView = View(FPath, FPending ? &FPending->Working : nullptr);
    std::vector<std::string> lKeys;
    const TIniSection* lSection = lView.Doc->Find(pSection);
    if (!lSection)
        return lKeys;
    for (size_t i = 0; i < lSection->Entries.size(); ++i) {
        // With "A=1" and "a=2" the index holds "a" at 0, so only "A" is listed. The at() finds its
        // entry because Reindex covers every key line.
        const TIniEntry& lEntry = lSection->Entries[i];
        // A key repeated further down is not a key of its own.
        if (lEntry.IsKey && lSection->KeyIndex.at(inistore::Folded(lEntry.Key)) == i)
            lKeys.push_back(lEntry.Key);
    }
    return lKeys;
}

std::vector<std::string> TIniFile::ReadSections() const
{
    const auto lView = View(FPath, FPending ? &FPending->Working : nullptr);
    std::vector<std::string> lNames;
    // Starts at 1 to pass over the lines before the first header. A section name that occurs twice
    // is listed twice.
    for (size_t i = 1; i < lView.Doc->Sections.size(); ++i)
        lNames.push_back(lView.Doc->Sections[i].Name);
    return lNames;
}

void TIniFile::WriteString(const std::string& pSection, const std::string& pKey,
                           const std::string& pValue)
{
    // The strings are captured by value: inside an update the function runs a second time in
    // EndUpdate, when the caller's arguments may be gone.
    ApplyChange(
        FPath, FPending ? &FPending->Working : nullptr, FPending ? &FPending->Changes : nullptr,
        [pSection, pKey, pValue](TIniDocument& pDoc) { pDoc.Write(pSection, pKey, pValue); });
}

void TIniFile::WriteInteger(const std::string& pSection, const std::string& pKey, int pValue)
{
    WriteString(pSection, pKey, std::to_string(pValue));
}

void TIniFile::WriteBool(const std::string& pSection, const std::string& pKey, bool pValue)
{
    WriteString(pSection, pKey, pValue ? "1" : "0");
}

void TIniFile::WriteDateTime(const std::string& pSection, const std::string& pKey, TDateTime pValue)
{
    WriteString(pSection, pKey, inistore::FormatRegionalFloat(pValue));
}

void TIniFile::EraseSection(const std::string& pSection)
{
    ApplyChange(FPath, FPending ? &FPending->Working : nullptr,
                FPending ? &FPending->Changes : nullptr,
                [pSection](TIniDocument& pDoc) { pDoc.EraseSection(pSection); });
}

void TIniFile::DeleteKey(const std::string& pSection, const std::string& pKey)
{
    ApplyChange(FPath, FPending ? &FPending->Working : nullptr,
                FPending ? &FPending->Changes : nullptr,
                [pSection, pKey](TIniDocument& pDoc) { pDoc.DeleteKey(pSection, pKey); });
}

void TIniFile::BeginUpdate()
{
    // An inner call only raises the depth and goes on with the same pending changes.
    if (FUpdateDepth++ > 0)
        return;
    FPending = std::make_unique<TPending>();
    FPending->Working = *TIniCache::Instance().Load(FPath).Document;
}

void TIniFile::EndUpdate()
{
    // Without an open update, for instance after CancelUpdate, this does nothing; an inner call
    // only lowers the depth.
    if (FUpdateDepth == 0 || --FUpdateDepth > 0)
        return;
    // Taken out of the object first, so that the update is over even when CommitChanges throws.
    // With no changes recorded the file is not touched.
    const std::unique_ptr<TPending> lPending = std::move(FPending);
    if (!lPending->Changes.empty())
        CommitChanges(FPath, lPending->Changes);
}

void TIniFile::CancelUpdate()
{
    FPending.reset();
    FUpdateDepth = 0;
}

bool TIniFile::Updating() const
{
    return FUpdateDepth > 0;
}

TIniFile::TBatch::TBatch(TIniFile& pIni)
    : FIni(pIni)
{
    FIni.BeginUpdate();
}

TIniFile::TBatch::~TBatch()
{
    // Reached without Commit, this ends the update at all levels, so a nested batch left early
    // also drops the changes of the outer one.
    if (FOpen)
        FIni.CancelUpdate();
}

void TIniFile::TBatch::Commit()
{
    if (!FOpen)
        return;
    // Cleared before EndUpdate, which may throw; the destructor then has nothing left to cancel,
    // and a second Commit does nothing.
    FOpen = false;
    FIni.EndUpdate();
}
