// Reading the service's JSON answers into records.
//
// A plain read of a member succeeds when the member is there and holds the
// kind asked for (an integer from an integral JSON number within 32 bits, a
// Boolean from true/false, a text from a string, or from null as an empty
// text); a failed plain read leaves the destination as it was. The Parse*
// routines set a default first. The Require* routines fail the whole read
// with EJsonReadError.
#pragma once

#include <simdjson.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <deque>
#include <initializer_list>
#include <limits>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "common/textarena.h"
#include "records/restrecords.h"
#include "rest/resterrors.h"

using TJsonElement = simdjson::dom::element;
using TJsonObject = simdjson::dom::object;
using TJsonArray = simdjson::dom::array;

// What a whole answer turned out to be, once it was parsed and checked.
enum class TJsonAnswerKind { Empty, Invalid, Array, Object, Other };

// Parses the whole answer before anything is read from it. Root is valid when
// the kind is Array, Object or Other, until the parser parses again. A
// leading byte-order mark is left out, and each broken UTF-8 sequence read
// as U+FFFD (with a warning giving their count), so that such bytes cost no
// more than the texts they are in.
TJsonAnswerKind ParseJsonAnswer(simdjson::dom::parser& pParser, const std::string& pContent,
                                TJsonElement& pRoot);

// Gives back the parser's room after an answer larger than a few megabytes
// (some ten times the answer: its copy, and the parsed document): a worker
// must not keep the largest answer it ever read in memory. Whatever was parsed
// is gone: call it once the answer's values are read.
void ReleaseLargeParser(simdjson::dom::parser& pParser);

// The reading of one answer, from its parse to its last value. Answers larger
// than a few megabytes are read one at a time in the whole program (each
// costs some ten times its size while it is read, and the workers must not
// all pay that at once), and the parser gives their room back at the end.
// Between answers no more than two parsers of the program keep their room
// (some ten times the last answer): the workers spend most of their time
// waiting for the network, so the others make theirs again at their next
// answer rather than all of them keeping it for the whole run.
class TAnswerReading {
public:
    TAnswerReading(simdjson::dom::parser& pParser, size_t pAnswerBytes);
    ~TAnswerReading();
    TAnswerReading(const TAnswerReading&) = delete;
    TAnswerReading& operator=(const TAnswerReading&) = delete;

private:
    // Goes last, once the room is back. Recursive: window events let through
    // while a page is read must never lock their own thread out.
    std::unique_lock<std::recursive_mutex> FTurn;
    simdjson::dom::parser& FParser;
};

// The owner of a parser read with TAnswerReading calls this before the
// parser goes, so that it no longer counts among those keeping their room.
void ForgetParserRoom(const simdjson::dom::parser& pParser);

// pText without a leading byte-order mark, each maximal part of a broken
// UTF-8 sequence replaced by U+FFFD, into pRepaired; gives the number of
// replacements.
size_t RepairUtf8(std::string_view pText, std::string& pRepaired);

// The trace texts of an answer that cannot be read.
constexpr const char* cEmptyAnswer = "Réponse API vide.";
constexpr const char* cInvalidJson = "Réponse JSON invalide.";
constexpr const char* cArrayExpected = "Format JSON incorrect, tableau attendu.";
constexpr const char* cObjectExpected = "Format JSON incorrect, objet attendu.";
constexpr const char* cEmptyArray = "Le tableau JSON est vide.";

// True when an answer of kind pKind is of the kind pExpected (Array or
// Object); otherwise traces the error that goes with it (empty answer, not
// JSON, or the expected kind) and gives false.
bool AnswerIs(TJsonAnswerKind pKind, TJsonAnswerKind pExpected);

// True when the text holds nothing but blanks and control characters.
bool IsBlankText(std::string_view pText);
// The text without leading and trailing blanks and control characters.
std::string_view TrimText(std::string_view pText);

// ---- plain reads of a value (true when it holds the kind asked for); the
// short ones inline, as a ticket makes some 45 of them.
inline bool ValueInteger(const TJsonElement& pValue, std::int32_t& pField)
{
    std::int64_t lValue;
    if (pValue.get_int64().get(lValue) != simdjson::SUCCESS)
        return false;
    if (lValue < std::numeric_limits<std::int32_t>::min() ||
        lValue > std::numeric_limits<std::int32_t>::max())
        return false;
    pField = static_cast<std::int32_t>(lValue);
    return true;
}
inline bool ValueBoolean(const TJsonElement& pValue, bool& pField)
{
    return pValue.get_bool().get(pField) == simdjson::SUCCESS;
}

// The rule of a text, whatever holds it: a string gives its text to
// pAssign, null an empty one; anything else leaves the destination alone.
template <typename TAssign> inline bool ValueTextWith(const TJsonElement& pValue, TAssign&& pAssign)
{
    std::string_view lText;
    if (pValue.get_string().get(lText) == simdjson::SUCCESS) {
        pAssign(lText);
        return true;
    }
    if (pValue.is_null()) {
        pAssign(std::string_view());
        return true;
    }
    return false;
}
bool ValueText(const TJsonElement& pValue, std::string& pField);
// A text of its own.
bool ValueText(const TJsonElement& pValue, TText& pField);
// A text in pArena's blocks.
inline bool ValueText(const TJsonElement& pValue, TText& pField, TTextArena& pArena)
{
    return ValueTextWith(pValue, [&](std::string_view pText) { pField = pArena.Add(pText); });
}
inline bool ValueObject(const TJsonElement& pValue, TJsonObject& pObject)
{
    return pValue.get_object().get(pObject) == simdjson::SUCCESS;
}
inline bool ValueArray(const TJsonElement& pValue, TJsonArray& pArray)
{
    return pValue.get_array().get(pArray) == simdjson::SUCCESS;
}

// ---- plain reads of a member (true when the member was read)
bool ReadInteger(const TJsonObject& pObject, std::string_view pKey, std::int32_t& pField);
bool ReadBoolean(const TJsonObject& pObject, std::string_view pKey, bool& pField);
bool ReadText(const TJsonObject& pObject, std::string_view pKey, std::string& pField);
bool ReadText(const TJsonObject& pObject, std::string_view pKey, TText& pField);
bool ReadObject(const TJsonObject& pObject, std::string_view pKey, TJsonObject& pValue);
bool ReadArray(const TJsonObject& pObject, std::string_view pKey, TJsonArray& pValue);

// Member names are short: comparing them inline beats a call to memcmp, and
// words that overlap at the end beat a loop over the last bytes.
inline bool SameJsonKey(std::string_view pA, std::string_view pB)
{
    const size_t lLength = pA.size();
    if (lLength != pB.size())
        return false;
    const char* a = pA.data();
    const char* b = pB.data();
    const auto Same = [&](size_t pAt, auto pWord) {
        decltype(pWord) lA;
        decltype(pWord) lB;
        std::memcpy(&lA, a + pAt, sizeof lA);
        std::memcpy(&lB, b + pAt, sizeof lB);
        return lA == lB;
    };
    if (lLength >= 8) {
        for (size_t i = 0; i + 8 < lLength; i += 8)
            if (!Same(i, std::uint64_t()))
                return false;
        return Same(lLength - 8, std::uint64_t());
    }
    if (lLength >= 4)
        return Same(0, std::uint32_t()) && Same(lLength - 4, std::uint32_t());
    if (lLength >= 2)
        return Same(0, std::uint16_t()) && Same(lLength - 2, std::uint16_t());
    return lLength == 0 || a[0] == b[0];
}

// The first member of each of a few names, found in one pass over a small
// object: a lookup by key scans the object again for each name.
template <size_t N> class TJsonFewMembers {
public:
    TJsonFewMembers(const TJsonObject& pObject, const std::array<std::string_view, N>& pKeys)
    {
        static_assert(N > 0 && N < 32);
        constexpr std::uint32_t cAll = (1u << N) - 1u;
        for (const auto lField : pObject) {
            for (size_t i = 0; i < N; ++i)
                if (!(FFound >> i & 1u) && SameJsonKey(pKeys[i], lField.key)) {
                    FValues[i] = lField.value;
                    FFound |= 1u << i;
                    break;
                }
            if (FFound == cAll)
                break;
        }
    }
    // Plain reads of the member at pSlot in the key list.
    bool Integer(size_t pSlot, std::int32_t& pField) const
    {
        return Has(pSlot) && ValueInteger(FValues[pSlot], pField);
    }
    // pInto: the field, and the arena when it is a TText of an arena.
    template <typename... TInto> bool Text(size_t pSlot, TInto&... pInto) const
    {
        return Has(pSlot) && ValueText(FValues[pSlot], pInto...);
    }
    bool Object(size_t pSlot, TJsonObject& pObject) const
    {
        return Has(pSlot) && ValueObject(FValues[pSlot], pObject);
    }

private:
    bool Has(size_t pSlot) const { return FFound >> pSlot & 1u; }
    std::array<TJsonElement, N> FValues;
    std::uint32_t FFound = 0;
};

// Plain reads of a sub-object's "id" and of its text member pTextKey into
// pText (the field, and the arena when it is a TText of an arena).
template <typename... TInto>
void ReadSubMembers(const TJsonObject& pSub, std::int32_t& pId, std::string_view pTextKey,
                    TInto&... pText)
{
    const TJsonFewMembers<2> lMembers(pSub, {"id", pTextKey});
    lMembers.Integer(0, pId);
    lMembers.Text(1, pText...);
}

// ---- reads with a default first
void ParseString(const TJsonObject& pObject, std::string_view pKey, std::string& pField);
void ParseInteger(const TJsonObject& pObject, std::string_view pKey, std::int32_t& pField);
void ParseBoolean(const TJsonObject& pObject, std::string_view pKey, bool& pField);
// name/description/reference := empty; when the key holds an object, plain
// reads of its "id" and of its text member ("id" absent: id unchanged).
void ParseSubName(const TJsonObject& pObject, std::string_view pKey, tyRestSubName& pField);
void ParseSubDesc(const TJsonObject& pObject, std::string_view pKey, tyRestSubDescription& pField);
void ParseSubRef(const TJsonObject& pObject, std::string_view pKey, tyRestSubReference& pField);

// ---- reads straight from the parsed answer's tape, for answers read in bulk
// (ticket pages): a value is its place on the tape, and walking the tape
// costs no element objects. The plain reads follow the rules of ValueInteger,
// ValueBoolean and ValueTextWith above (a test holds the two to the same
// results). Places are valid until the parser parses again.
// The tape reads run some hundred times per ticket: always inlined.
#define PEL_TAPE_INLINE [[gnu::always_inline]] inline

class TJsonTape {
public:
    explicit TJsonTape(const simdjson::dom::parser& pParser)
        : FTape(pParser.doc.tape.get())
        , FStrings(pParser.doc.string_buf.get())
    {}
    // The place of the answer's root value.
    static constexpr size_t cRoot = 1;

    bool IsObject(size_t pAt) const { return Kind(pAt) == '{'; }
    bool IsArray(size_t pAt) const { return Kind(pAt) == '['; }
    // The place after the value at pAt.
    PEL_TAPE_INLINE size_t After(size_t pAt) const
    {
        const std::uint64_t lWord = FTape[pAt];
        switch (static_cast<char>(lWord >> 56)) {
        case '{':
        case '[':
            return static_cast<std::uint32_t>(lWord);
        case 'l':
        case 'u':
        case 'd':
            return pAt + 2;
        default:
            return pAt + 1;
        }
    }
    // pEach(name, place of the value) for each member of the object at pAt.
    template <typename TEach> PEL_TAPE_INLINE void Members(size_t pObject, TEach&& pEach) const
    {
        const size_t lEnd = static_cast<std::uint32_t>(FTape[pObject]) - 1;
        for (size_t lAt = pObject + 1; lAt < lEnd; lAt = After(lAt + 1))
            pEach(String(lAt), lAt + 1);
    }
    // pEach(place) for each element of the array at pAt.
    template <typename TEach> PEL_TAPE_INLINE void Elements(size_t pArray, TEach&& pEach) const
    {
        const size_t lEnd = static_cast<std::uint32_t>(FTape[pArray]) - 1;
        for (size_t lAt = pArray + 1; lAt < lEnd; lAt = After(lAt))
            pEach(lAt);
    }
    // Where the texts of the object at pObject begin in the parser's string
    // room (the object's first name), or 0 for an empty object: objects
    // follow each other there as on the tape.
    size_t TextsAt(size_t pObject) const
    {
        const std::uint64_t lFirst = FTape[pObject + 1];
        return static_cast<char>(lFirst >> 56) == '"' ? lFirst & simdjson::internal::JSON_VALUE_MASK
                                                      : 0;
    }
    // Asks the processor for pBytes of texts from pAt (a TextsAt place) ahead
    // of their reading: names and texts are far apart from one another, and
    // each would wait for memory on its own. Only a hint; any range is safe.
    void PrefetchTexts(size_t pAt, size_t pBytes) const
    {
        for (size_t i = 0; i < pBytes; i += 64)
            __builtin_prefetch(FStrings + pAt + i);
    }
    // The number of elements of the array at pArray, up to some 16 million.
    size_t Count(size_t pArray) const
    {
        return static_cast<size_t>((FTape[pArray] >> 32) & simdjson::internal::JSON_COUNT_MASK);
    }
    // The place of the first member named pKey of the object at pObject
    // (0 when there is none), as a lookup by key finds it.
    size_t Member(size_t pObject, std::string_view pKey) const
    {
        size_t lFound = 0;
        Members(pObject, [&](std::string_view pName, size_t pValue) {
            if (lFound == 0 && SameJsonKey(pName, pKey))
                lFound = pValue;
        });
        return lFound;
    }

    // ---- plain reads of the value at pAt (true when it holds the kind asked for)
    PEL_TAPE_INLINE bool Integer(size_t pAt, std::int32_t& pField) const
    {
        // Integers beyond 63 bits are kept unsigned: none fits 32 bits.
        if (FTape[pAt] != Word('l'))
            return false;
        std::int64_t lValue;
        std::memcpy(&lValue, &FTape[pAt + 1], sizeof lValue);
        if (lValue < std::numeric_limits<std::int32_t>::min() ||
            lValue > std::numeric_limits<std::int32_t>::max())
            return false;
        pField = static_cast<std::int32_t>(lValue);
        return true;
    }
    PEL_TAPE_INLINE bool Boolean(size_t pAt, bool& pField) const
    {
        const std::uint64_t lWord = FTape[pAt];
        if (lWord != Word('t') && lWord != Word('f'))
            return false;
        pField = lWord == Word('t');
        return true;
    }
    template <typename TAssign> PEL_TAPE_INLINE bool TextWith(size_t pAt, TAssign&& pAssign) const
    {
        const std::uint64_t lWord = FTape[pAt];
        if (static_cast<char>(lWord >> 56) == '"') {
            pAssign(String(pAt));
            return true;
        }
        if (lWord == Word('n')) {
            pAssign(std::string_view());
            return true;
        }
        return false;
    }
    // A text in pArena's blocks.
    PEL_TAPE_INLINE bool Text(size_t pAt, TText& pField, TTextArena& pArena) const
    {
        return TextWith(pAt, [&](std::string_view pText) { pArena.Set(pField, pText); });
    }

private:
    static constexpr std::uint64_t Word(char pKind)
    {
        return static_cast<std::uint64_t>(static_cast<unsigned char>(pKind)) << 56;
    }
    char Kind(size_t pAt) const { return static_cast<char>(FTape[pAt] >> 56); }
    // The string (or member name) at pAt: its length, then its bytes.
    PEL_TAPE_INLINE std::string_view String(size_t pAt) const
    {
        const std::uint8_t* lAt = FStrings + (FTape[pAt] & simdjson::internal::JSON_VALUE_MASK);
        std::uint32_t lLength;
        std::memcpy(&lLength, lAt, sizeof lLength);
        return {reinterpret_cast<const char*>(lAt + sizeof lLength), lLength};
    }
    const std::uint64_t* FTape;
    const std::uint8_t* FStrings;
};

// The first member of each of a few names of the object at pObject, found in
// one pass (as TJsonFewMembers does for an element).
template <size_t N> class TJsonTapeFewMembers {
public:
    TJsonTapeFewMembers(const TJsonTape& pTape, size_t pObject,
                        const std::array<std::string_view, N>& pKeys)
        : FTape(pTape)
    {
        static_assert(N > 0 && N < 32);
        pTape.Members(pObject, [&](std::string_view pName, size_t pValue) {
            for (size_t i = 0; i < N; ++i)
                if (FAt[i] == 0 && SameJsonKey(pKeys[i], pName)) {
                    FAt[i] = pValue;
                    break;
                }
        });
    }
    // Plain reads of the member at pSlot in the key list.
    bool Integer(size_t pSlot, std::int32_t& pField) const
    {
        return FAt[pSlot] != 0 && FTape.Integer(FAt[pSlot], pField);
    }
    bool Text(size_t pSlot, TText& pField, TTextArena& pArena) const
    {
        return FAt[pSlot] != 0 && FTape.Text(FAt[pSlot], pField, pArena);
    }
    // The place of the member when it holds an object, else 0.
    size_t Object(size_t pSlot) const
    {
        return FAt[pSlot] != 0 && FTape.IsObject(FAt[pSlot]) ? FAt[pSlot] : 0;
    }

private:
    const TJsonTape& FTape;
    std::array<size_t, N> FAt{}; // 0: absent (the root's place is no member's)
};

// Plain reads of the "id" and of the text member pTextKey of the object at
// pSub (as ReadSubMembers does for an element).
inline void ReadTapeSubMembers(const TJsonTape& pTape, size_t pSub, std::int32_t& pId,
                               std::string_view pTextKey, TText& pText, TTextArena& pArena)
{
    const TJsonTapeFewMembers<2> lMembers(pTape, pSub, {"id", pTextKey});
    lMembers.Integer(0, pId);
    lMembers.Text(1, pText, pArena);
}

// Finds the members of objects with many members in one pass: looking each
// key up on its own scans the object again and again (a ticket has some 60
// members, of which 45 are read). The first member of a name counts, as in
// a lookup by key.
class TJsonKeyIndex {
public:
    explicit TJsonKeyIndex(std::initializer_list<std::string_view> pKeys);
    size_t Size() const { return FKeys.size(); }

    // The members found, by position in the key list.
    class TMembers {
    public:
        TMembers() = default;
        // The names seen point into the object itself.
        TMembers(const TMembers&) = delete;
        TMembers& operator=(const TMembers&) = delete;
        // The place of the member on the tape, 0 when absent.
        size_t Find(size_t pSlot) const { return FAt[pSlot]; }

    private:
        friend class TJsonKeyIndex;
        std::vector<std::uint32_t> FAt;
        // Name and slot of the member at each position in the last object:
        // objects of one answer list their members in the same order, so a
        // name that matches is not looked up again. The name of a member
        // that is none of the keys (slot 0) is kept in FSeenOther, where it
        // stays in place as the list grows.
        struct TSeen {
            std::string_view Name;
            std::uint16_t Slot = 0;
        };
        std::vector<TSeen> FSeen;
        std::deque<std::string> FSeenOther;
    };
    // The members of the object at pObject; pMembers is reused from one
    // object to the next.
    void Collect(const TJsonTape& pTape, size_t pObject, TMembers& pMembers) const;

private:
    static std::uint32_t Hash(std::string_view pKey);
    // Slot + 1 of the key, 0 when it is not one of the keys.
    std::uint16_t Lookup(std::string_view pKey) const;
    std::vector<std::string_view> FKeys;
    std::vector<std::uint16_t> FTable; // slot + 1, 0 when free
    std::uint32_t FMask = 0;
};

// ---- required reads
std::int32_t RequireInteger(const TJsonObject& pObject, std::string_view pKey);
bool RequireBoolean(const TJsonObject& pObject, std::string_view pKey);
// A null text gives an empty text.
std::string RequireText(const TJsonObject& pObject, std::string_view pKey);
// The element as an object; pIndex names it in the failure's message.
TJsonObject RequireObject(const TJsonElement& pElement, size_t pIndex);
