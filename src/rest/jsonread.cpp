/*
 * Parses a whole JSON answer with simdjson, sorts it into a kind, and copies typed values out of
 * the result. ParseJsonAnswer yields the root element; the Read routines look a member up and
 * convert it, while the Parse and Require routines build on them with a default or an exception.
 * TAnswerReading brackets the work on one answer and decides in its destructor whether the parser
 * keeps its memory, using a small mutex-guarded list shared by the whole program. TJsonKeyIndex
 * serves bulk reading: built once from a key list, it maps each object's members to slots in one
 * pass. Values must be read before the parser parses again or is reset.
 */
#include "jsonread.h"

#include "common/trace.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

namespace {

// The cast matters where char is signed: the bytes of accented letters would be negative there,
// hence below 32, and would be trimmed as blanks.
inline bool IsBlankChar(char pChar)
{
    return static_cast<unsigned char>(pChar) <= 32;
}

std::string QuotedKey(std::string_view pKey)
{
    std::string lText = "\"";
    lText.append(pKey);
    lText += '"';
    return lText;
}

// The member, or a null element when absent.
inline bool Member(const TJsonObject& pObject, std::string_view pKey, TJsonElement& pValue)
{
    return pObject.at_key(pKey).get(pValue) == simdjson::SUCCESS;
}

} // namespace

bool ValueText(const TJsonElement& pValue, std::string& pField)
{
    return ValueTextWith(pValue, [&](std::string_view pText) {
        // A text that does not fit is made at its own size and moved in:
        // growing the field in place would round its room up (up to twice
        // the text) and go through the general replace.
        if (pText.size() <= pField.capacity())
            pField.assign(pText.data(), pText.size());
        else
            pField = std::string(pText.data(), pText.size());
    });
}

bool ValueText(const TJsonElement& pValue, TText& pField)
{
    return ValueTextWith(pValue, [&](std::string_view pText) { pField = TText(pText); });
}

namespace {

// pText is expected to be the text member of pField. It is emptied before the lookup, so a missing
// key or a value that is not an object leaves no text from an earlier record; the id is not reset
// and keeps its old value in those cases.
template <typename TSub, typename TField>
inline void ParseSub(const TJsonObject& pObject, std::string_view pKey, TSub& pField,
                     std::string_view pTextKey, TField& pText)
{
    pText.clear();
    TJsonObject lSub;
    if (ReadObject(pObject, pKey, lSub))
        ReadSubMembers(lSub, pField.id, pTextKey, pText);
}

} // namespace

// Walks the text byte by byte, copying whole valid sequences and replacing the rest. The result
// can be longer than the input, since a single bad byte becomes three.
size_t RepairUtf8(std::string_view pText, std::string& pRepaired)
{
    constexpr std::string_view cBom = "\xEF\xBB\xBF";
    constexpr std::string_view cReplacement = "\xEF\xBF\xBD"; // U+FFFD
    if (pText.substr(0, cBom.size()) == cBom)
        pText.remove_prefix(cBom.size());
    pRepaired.clear();
    // The extra room is for simdjson, which needs padding after the text and can otherwise have to
    // copy it before parsing.
    pRepaired.reserve(pText.size() + simdjson::SIMDJSON_PADDING);
    size_t lReplaced = 0;
    const auto lByte = [&](size_t pAt) { return static_cast<unsigned char>(pText[pAt]); };
    size_t i = 0;
    while (i < pText.size()) {
        const unsigned char c = lByte(i);
        if (c < 0x80) {
            pRepaired += static_cast<char>(c);
            ++i;
            continue;
        }
        // The length of the sequence c starts and the range of its second
        // byte (overlong forms and surrogates excluded).
        size_t lLength = 0;
        // Only the second byte has a narrowed range; later ones run from 0x80 to 0xBF. E0 80 is
        // refused as overlong, ED A0 as a surrogate, and F4 90 as beyond U+10FFFF.
        unsigned char lLow = 0x80;
        unsigned char lHigh = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            lLength = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            lLength = 3;
            lLow = c == 0xE0 ? 0xA0 : 0x80;
            lHigh = c == 0xED ? 0x9F : 0xBF;
        } else if (c >= 0xF0 && c <= 0xF4) {
            lLength = 4;
            lLow = c == 0xF0 ? 0x90 : 0x80;
            lHigh = c == 0xF4 ? 0x8F : 0xBF;
        }
        // Each maximal part of a broken sequence becomes one U+FFFD.
        size_t lValid = lLength == 0 ? 0 : 1;
        // lValid counts the good bytes so far, lead byte included, and stays 0 when c cannot start
        // a sequence. With E2 82 41 it stops at 2: E2 82 gives one U+FFFD, and 41 is then read on
        // its own as "A". With C0 80 neither byte can start a sequence, so two U+FFFD come out.
        while (lValid > 0 && lValid < lLength && i + lValid < pText.size()) {
            const unsigned char lNext = lByte(i + lValid);
            const bool lInRange =
                lValid == 1 ? lNext >= lLow && lNext <= lHigh : lNext >= 0x80 && lNext <= 0xBF;
            if (!lInRange)
                break;
            ++lValid;
        }
        if (lLength != 0 && lValid == lLength) {
            pRepaired.append(pText.substr(i, lLength));
            i += lLength;
        } else {
            pRepaired.append(cReplacement);
            ++lReplaced;
            // At least one byte is skipped, otherwise a byte that starts no sequence (lValid 0)
            // would loop forever.
            i += std::max<size_t>(lValid, 1);
        }
    }
    return lReplaced;
}

TJsonAnswerKind ParseJsonAnswer(simdjson::dom::parser& pParser, const std::string& pContent,
                                TJsonElement& pRoot)
{
    if (IsBlankText(pContent))
        return TJsonAnswerKind::Empty;
    // The room of an earlier, much larger answer goes before this one is parsed.
    if (pParser.capacity() > 2 * pContent.size() + simdjson::SIMDJSON_PADDING)
        ReleaseLargeParser(pParser);
    if (pParser.parse(pContent).get(pRoot) != simdjson::SUCCESS) {
        // A byte-order mark or bytes that are not UTF-8 must not cost the
        // whole answer: they are mended and the answer parsed again (only
        // answers that failed pay for the check).
        const bool lBom = pContent.starts_with("\xEF\xBB\xBF");
        // Without a mark and with valid UTF-8, mending would change nothing, so the fault is in
        // the JSON itself and a second parse would fail too.
        if (!lBom && simdjson::validate_utf8(pContent.data(), pContent.size()))
            return TJsonAnswerKind::Invalid;
        std::string lRepaired;
        const size_t lReplaced = RepairUtf8(pContent, lRepaired);
        if (lReplaced > 0)
            SendDebugWarning("Réponse en UTF-8 invalide : " + std::to_string(lReplaced) +
                             " séquence(s) remplacée(s) par U+FFFD");
        if (IsBlankText(lRepaired))
            return TJsonAnswerKind::Empty;
        // The parsed document keeps its own copy of every text.
        if (pParser.parse(lRepaired).get(pRoot) != simdjson::SUCCESS)
            return TJsonAnswerKind::Invalid;
    }
    // A bare string, number, Boolean or null is valid JSON but ends up as Other, which AnswerIs
    // reports as the wrong format.
    switch (pRoot.type()) {
    case simdjson::dom::element_type::ARRAY:
        return TJsonAnswerKind::Array;
    case simdjson::dom::element_type::OBJECT:
        return TJsonAnswerKind::Object;
    default:
        return TJsonAnswerKind::Other;
    }
}

namespace {

// Above this an answer is large (see LargeAnswerTurn, ReleaseLargeParser).
constexpr size_t cLargeAnswer = 8u << 20;

} // namespace

// Replacing the parser frees its buffers and brings its capacity to 0, which the destructor of
// TAnswerReading relies on.
void ReleaseLargeParser(simdjson::dom::parser& pParser)
{
    if (pParser.capacity() > cLargeAnswer)
        pParser = simdjson::dom::parser();
}

TAnswerReading::TAnswerReading(simdjson::dom::parser& pParser, size_t pAnswerBytes)
    : FParser(pParser)
{
    // One mutex for the whole program, as the static is shared by all readings. Answers of up to
    // cLargeAnswer bytes never wait for it: their FTurn stays empty and unlocks nothing.
    static std::recursive_mutex sTurn;
    if (pAnswerBytes > cLargeAnswer)
        FTurn = std::unique_lock(sTurn);
}

namespace {

// The parsers that keep their room between answers (see TAnswerReading).
constexpr size_t cKeptRooms = 2;
// Guards gKeptRooms. The addresses stored there are only compared, never followed.
std::mutex gKeptRoomsMutex;
std::array<const simdjson::dom::parser*, cKeptRooms> gKeptRooms{};

} // namespace

TAnswerReading::~TAnswerReading()
{
    // Must come before the capacity test below, so that a parser just reset also gives up its
    // place in the list.
    ReleaseLargeParser(FParser);
    const std::lock_guard lLock(gKeptRoomsMutex);
    const auto lMine = std::find(gKeptRooms.begin(), gKeptRooms.end(), &FParser);
    // A parser without room needs no place; leaving its address in the list would deny the place
    // to another.
    if (FParser.capacity() == 0) {
        if (lMine != gKeptRooms.end())
            *lMine = nullptr;
        return;
    }
    if (lMine != gKeptRooms.end())
        return;
    // A parser not yet listed takes a free place if there is one; otherwise it loses its room,
    // however small the answer was.
    const auto lFree = std::find(gKeptRooms.begin(), gKeptRooms.end(), nullptr);
    if (lFree != gKeptRooms.end())
        *lFree = &FParser;
    else
        FParser = simdjson::dom::parser();
}

// Without this call the address of a destroyed parser would hold its place, and a new parser
// created at the same address would pass for the listed one.
void ForgetParserRoom(const simdjson::dom::parser& pParser)
{
    const std::lock_guard lLock(gKeptRoomsMutex);
    std::replace(gKeptRooms.begin(), gKeptRooms.end(), &pParser,
                 static_cast<const simdjson::dom::parser*>(nullptr));
}

bool IsBlankText(std::string_view pText)
{
    return TrimText(pText).empty();
}

// Only narrows the view: the result points into the caller's text and lives no longer than it.
std::string_view TrimText(std::string_view pText)
{
    while (!pText.empty() && IsBlankChar(pText.front()))
        pText.remove_prefix(1);
    while (!pText.empty() && IsBlankChar(pText.back()))
        pText.remove_suffix(1);
    return pText;
}

// The && stops at a missing member, so pField is written only by a successful conversion. The
// other Read routines follow the same pattern.
bool ReadInteger(const TJsonObject& pObject, std::string_view pKey, std::int32_t& pField)
{
    TJsonElement lValue;
    return Member(pObject, pKey, lValue) && ValueInteger(lValue, pField);
}

bool ReadBoolean(const TJsonObject& pObject, std::string_view pKey, bool& pField)
{
    TJsonElement lValue;
    return Member(pObject, pKey, lValue) && ValueBoolean(lValue, pField);
}

bool ReadText(const TJsonObject& pObject, std::string_view pKey, std::string& pField)
{
    TJsonElement lValue;
    return Member(pObject, pKey, lValue) && ValueText(lValue, pField);
}

bool ReadText(const TJsonObject& pObject, std::string_view pKey, TText& pField)
{
    TJsonElement lValue;
    return Member(pObject, pKey, lValue) && ValueText(lValue, pField);
}

bool ReadObject(const TJsonObject& pObject, std::string_view pKey, TJsonObject& pValue)
{
    TJsonElement lValue;
    return Member(pObject, pKey, lValue) && ValueObject(lValue, pValue);
}

bool ReadArray(const TJsonObject& pObject, std::string_view pKey, TJsonArray& pValue)
{
    TJsonElement lValue;
    return Member(pObject, pKey, lValue) && ValueArray(lValue, pValue);
}

void ParseString(const TJsonObject& pObject, std::string_view pKey, std::string& pField)
{
    // clear() keeps the string's capacity, which ValueText reuses when the new text fits.
    pField.clear();
    ReadText(pObject, pKey, pField);
}

void ParseInteger(const TJsonObject& pObject, std::string_view pKey, std::int32_t& pField)
{
    // -1 stands for missing, null, not an integer or out of range alike: 3000000000 gives -1, and
    // so does 5.0, which is parsed as a floating-point number. A real -1 in the answer cannot be
    // told apart.
    pField = -1;
    ReadInteger(pObject, pKey, pField);
}

void ParseBoolean(const TJsonObject& pObject, std::string_view pKey, bool& pField)
{
    pField = false;
    ReadBoolean(pObject, pKey, pField);
}

void ParseSubName(const TJsonObject& pObject, std::string_view pKey, tyRestSubName& pField)
{
    ParseSub(pObject, pKey, pField, "name", pField.name);
}

void ParseSubDesc(const TJsonObject& pObject, std::string_view pKey, tyRestSubDescription& pField)
{
    ParseSub(pObject, pKey, pField, "description", pField.description);
}

void ParseSubRef(const TJsonObject& pObject, std::string_view pKey, tyRestSubReference& pField)
{
    ParseSub(pObject, pKey, pField, "reference", pField.reference);
}

// The initial 0 is never returned after a failed read. A number outside 32 bits throws the same
// message as a missing member.
std::int32_t RequireInteger(const TJsonObject& pObject, std::string_view pKey)
{
    std::int32_t lValue = 0;
    if (!ReadInteger(pObject, pKey, lValue))
        throw EJsonReadError("JSON member " + QuotedKey(pKey) + " missing or not an integer");
    return lValue;
}

bool RequireBoolean(const TJsonObject& pObject, std::string_view pKey)
{
    bool lValue = false;
    if (!ReadBoolean(pObject, pKey, lValue))
        throw EJsonReadError("JSON member " + QuotedKey(pKey) + " missing or not a Boolean");
    return lValue;
}

std::string RequireText(const TJsonObject& pObject, std::string_view pKey)
{
    std::string lValue;
    if (!ReadText(pObject, pKey, lValue))
        throw EJsonReadError("JSON member " + QuotedKey(pKey) + " missing or not a string");
    return lValue;
}

TJsonObject RequireObject(const TJsonElement& pElement, size_t pIndex)
{
    TJsonObject lObject;
    if (pElement.get_object().get(lObject) != simdjson::SUCCESS)
        throw EJsonReadError("JSON array element " + std::to_string(pIndex) + " is not an object");
    return lObject;
}

// Builds an open-addressing table. FKeys holds views, so the key texts must outlive the index. If
// a name is listed twice, Lookup stops at the first and the later slot is never filled.
TJsonKeyIndex::TJsonKeyIndex(std::initializer_list<std::string_view> pKeys)
    : FKeys(pKeys)
{
    std::uint32_t lSize = 16;
    // The size is a power of two so that FMask can replace a modulo, and at least four times the
    // number of keys, so free entries always remain to end a probe. With 45 keys it doubles from
    // 16 to 256 (4 * 45 = 180), and FMask is 255.
    while (lSize < 4 * FKeys.size())
        lSize *= 2;
    FTable.assign(lSize, 0);
    FMask = lSize - 1;
    for (size_t i = 0; i < FKeys.size(); ++i) {
        std::uint32_t lPos = Hash(FKeys[i]) & FMask;
        while (FTable[lPos] != 0)
            lPos = (lPos + 1) & FMask;
        FTable[lPos] = static_cast<std::uint16_t>(i + 1);
    }
}

std::uint32_t TJsonKeyIndex::Hash(std::string_view pKey)
{
    // Length and three letters tell the service's member names apart well
    // enough; the probe compares whole names anyway.
    const size_t lLength = pKey.size();
    // An empty name has no letters to index below.
    if (lLength == 0)
        return 0;
    const auto lAt = [&](size_t pIndex) { return static_cast<unsigned char>(pKey[pIndex]); };
    // For "id": 2 * 131 + 105 * 31 + 100 * 7 + 100 * 3 = 4517, which lands on position 5 of a
    // 16-entry table.
    return static_cast<std::uint32_t>(lLength * 131u + lAt(0) * 31u + lAt(lLength / 2) * 7u +
                                      lAt(lLength - 1) * 3u);
}

// Probes from the hashed position in the same steps as the constructor, until the name matches or
// a free entry proves it is not a key.
std::uint16_t TJsonKeyIndex::Lookup(std::string_view pKey) const
{
    std::uint32_t lPos = Hash(pKey) & FMask;
    while (const std::uint16_t lEntry = FTable[lPos]) {
        if (SameJsonKey(FKeys[lEntry - 1u], pKey))
            return lEntry;
        lPos = (lPos + 1) & FMask;
    }
    return 0;
}

// FAt is reset for each object while FSeen carries over. After {"id":1,"x":2}, the object
// {"id":3,"y":4} reuses the slot of "id" and looks up only "y". The remembered slots and names
// belong to this index, so pMembers must not be shared with another one.
void TJsonKeyIndex::Collect(const TJsonTape& pTape, size_t pObject, TMembers& pMembers) const
{
    pMembers.FAt.assign(FKeys.size(), 0);
    size_t lPosition = 0;
    pTape.Members(pObject, [&](std::string_view pName, size_t pValue) {
        if (lPosition == pMembers.FSeen.size()) {
            // A new entry starts with the empty name and that name's true slot, so a member really
            // named "" matches it correctly.
            pMembers.FSeen.push_back({std::string_view(), Lookup(std::string_view())});
            pMembers.FSeenOther.emplace_back();
        }
        TMembers::TSeen& lSeen = pMembers.FSeen[lPosition];
        if (!SameJsonKey(lSeen.Name, pName)) {
            lSeen.Slot = Lookup(pName);
            if (lSeen.Slot != 0) {
                // The name is taken from FKeys rather than from pName, which points into the
                // parser's buffer and would not survive the next parse. Names that are not keys
                // are copied for the same reason.
                lSeen.Name = FKeys[lSeen.Slot - 1u];
            } else {
                std::string& lOther = pMembers.FSeenOther[lPosition];
                lOther.assign(pName.data(), pName.size());
                lSeen.Name = lOther;
            }
        }
        ++lPosition;
        if (lSeen.Slot != 0) {
            std::uint32_t& lAt = pMembers.FAt[lSeen.Slot - 1u];
            // Keeps the first of repeated names. 0 can mark a free place because a member's value
            // always lies beyond the root on the tape.
            if (lAt == 0)
                lAt = static_cast<std::uint32_t>(pValue);
        }
    });
}

bool AnswerIs(TJsonAnswerKind pKind, TJsonAnswerKind pExpected)
{
    if (pKind == pExpected)
        return true;
    if (pKind == TJsonAnswerKind::Empty)
        SendDebugError(cEmptyAnswer);
    else if (pKind == TJsonAnswerKind::Invalid)
        SendDebugError(cInvalidJson);
    else
        SendDebugError(pExpected == TJsonAnswerKind::Array ? cArrayExpected : cObjectExpected);
    return false;
}
