#include "secretmask.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#include "base64.h"
#include "textutil.h"

namespace {

constexpr char cHexLower[] = "0123456789abcdef";
constexpr char cHexUpper[] = "0123456789ABCDEF";
constexpr uint32_t cNoEdge = std::numeric_limits<uint32_t>::max();

bool IsWordByte(char pChar)
{
    const auto lByte = static_cast<unsigned char>(pChar);
    return (lByte >= '0' && lByte <= '9') || (lByte >= 'a' && lByte <= 'z') ||
           (lByte >= 'A' && lByte <= 'Z') || lByte == '_' || lByte >= 0x80;
}

// True when pText[pStart, pEnd) is not the inside of a longer word: an edge
// of the value that is a word character must not touch another one.
bool IsWholeValue(std::string_view pText, size_t pStart, size_t pEnd)
{
    const bool lStartFree =
        pStart == 0 || !IsWordByte(pText[pStart]) || !IsWordByte(pText[pStart - 1]);
    const bool lEndFree =
        pEnd == pText.size() || !IsWordByte(pText[pEnd - 1]) || !IsWordByte(pText[pEnd]);
    return lStartFree && lEndFree;
}

// The value of the four hex digits at pText[pPos], or -1.
long Hex4(std::string_view pText, size_t pPos)
{
    if (pPos + 4 > pText.size())
        return -1;
    long lValue = 0;
    for (size_t i = pPos; i < pPos + 4; ++i) {
        const int lDigit = HexValue(pText[i]);
        if (lDigit < 0)
            return -1;
        lValue = lValue * 16 + lDigit;
    }
    return lValue;
}

void AppendUtf8(std::string& pOut, char32_t pCode)
{
    if (pCode < 0x80) {
        pOut += static_cast<char>(pCode);
    } else if (pCode < 0x800) {
        pOut += static_cast<char>(0xC0 | (pCode >> 6));
        pOut += static_cast<char>(0x80 | (pCode & 0x3F));
    } else if (pCode < 0x10000) {
        pOut += static_cast<char>(0xE0 | (pCode >> 12));
        pOut += static_cast<char>(0x80 | ((pCode >> 6) & 0x3F));
        pOut += static_cast<char>(0x80 | (pCode & 0x3F));
    } else {
        pOut += static_cast<char>(0xF0 | (pCode >> 18));
        pOut += static_cast<char>(0x80 | ((pCode >> 12) & 0x3F));
        pOut += static_cast<char>(0x80 | ((pCode >> 6) & 0x3F));
        pOut += static_cast<char>(0x80 | (pCode & 0x3F));
    }
}

// The UTF-16 code units of UTF-8 text, or nothing when it is not UTF-8.
std::vector<char16_t> Utf16Units(std::string_view pText)
{
    std::vector<char16_t> lUnits;
    for (size_t i = 0; i < pText.size();) {
        const auto lLead = static_cast<unsigned char>(pText[i]);
        const size_t lCount = lLead < 0x80         ? 1
                              : (lLead >> 5) == 6  ? 2
                              : (lLead >> 4) == 14 ? 3
                              : (lLead >> 3) == 30 ? 4
                                                   : 0;
        if (lCount == 0 || i + lCount > pText.size())
            return {};
        char32_t lCode = lCount == 1 ? lLead : lLead & (0x7F >> lCount);
        for (size_t k = 1; k < lCount; ++k) {
            const auto lNext = static_cast<unsigned char>(pText[i + k]);
            if ((lNext & 0xC0) != 0x80)
                return {};
            lCode = lCode << 6 | (lNext & 0x3F);
        }
        if (lCode > 0x10FFFF || (lCode >= 0xD800 && lCode <= 0xDFFF))
            return {};
        if (lCode >= 0x10000) {
            lUnits.push_back(static_cast<char16_t>(0xD800 + ((lCode - 0x10000) >> 10)));
            lUnits.push_back(static_cast<char16_t>(0xDC00 + ((lCode - 0x10000) & 0x3FF)));
        } else {
            lUnits.push_back(static_cast<char16_t>(lCode));
        }
        i += lCount;
    }
    return lUnits;
}

std::string JsonEscaped(std::string_view pText, bool pSlash)
{
    std::string lOut;
    for (const char lChar : pText) {
        const auto lByte = static_cast<unsigned char>(lChar);
        if (lChar == '"' || lChar == '\\' || (pSlash && lChar == '/')) {
            lOut += '\\';
            lOut += lChar;
        } else if (lByte < 0x20) {
            lOut += "\\u00";
            lOut += cHexLower[lByte >> 4];
            lOut += cHexLower[lByte & 15];
        } else {
            lOut += lChar;
        }
    }
    return lOut;
}

std::string JsonAllEscaped(const std::vector<char16_t>& pUnits, const char* pHex)
{
    std::string lOut;
    for (const char16_t lUnit : pUnits) {
        lOut += "\\u";
        for (int lShift = 12; lShift >= 0; lShift -= 4)
            lOut += pHex[(lUnit >> lShift) & 15];
    }
    return lOut;
}

// Every byte as %XX: lower or upper case digits, or the two by turns.
std::string PercentAll(std::string_view pText, int pCase)
{
    std::string lOut;
    for (size_t i = 0; i < pText.size(); ++i) {
        const auto lByte = static_cast<unsigned char>(pText[i]);
        const char* lHex = pCase == 0   ? cHexLower
                           : pCase == 1 ? cHexUpper
                                        : (i % 2 ? cHexLower : cHexUpper);
        lOut += '%';
        lOut += lHex[lByte >> 4];
        lOut += lHex[lByte & 15];
    }
    return lOut;
}

// application/x-www-form-urlencoded: letters, digits and -._~ as they are,
// a blank as +, the rest as %XX.
std::string FormEncoded(std::string_view pText)
{
    std::string lOut;
    for (const char lChar : pText) {
        const auto lByte = static_cast<unsigned char>(lChar);
        if ((lByte >= '0' && lByte <= '9') || (lByte >= 'a' && lByte <= 'z') ||
            (lByte >= 'A' && lByte <= 'Z') || lChar == '-' || lChar == '.' || lChar == '_' ||
            lChar == '~') {
            lOut += lChar;
        } else if (lChar == ' ') {
            lOut += '+';
        } else {
            lOut += '%';
            lOut += cHexUpper[lByte >> 4];
            lOut += cHexUpper[lByte & 15];
        }
    }
    return lOut;
}

std::string Base64(std::string_view pBytes, bool pUrl)
{
    std::string lOut;
    AppendBase64(lOut, pBytes);
    if (pUrl) {
        std::replace(lOut.begin(), lOut.end(), '+', '-');
        std::replace(lOut.begin(), lOut.end(), '/', '_');
    }
    return lOut;
}

// The characters of a base64 text that pSecret alone decides when pAlign
// bytes (modulo 3) come before it: those whose six bits all fall inside it.
std::string Base64Inner(std::string_view pSecret, size_t pAlign, bool pUrl)
{
    std::string lPadded(pAlign, '\0');
    lPadded.append(pSecret);
    lPadded.append(2, '\0');
    const std::string lEncoded = Base64(lPadded, pUrl);
    const size_t lFirst = (8 * pAlign + 5) / 6;
    const size_t lEnd = 8 * (pAlign + pSecret.size()) / 6;
    return lEnd > lFirst ? lEncoded.substr(lFirst, lEnd - lFirst) : std::string();
}

// What a peer that took the UTF-8 secret for Latin-1 or Windows-1252 sends
// back: the UTF-8 of those characters, or (read the other way) the
// secret's characters as single Latin-1 bytes.
std::vector<std::string> MisreadForms(std::string_view pSecret)
{
    if (std::all_of(pSecret.begin(), pSecret.end(),
                    [](char pChar) { return static_cast<unsigned char>(pChar) < 0x80; }))
        return {};
    std::vector<std::string> lForms;
    std::string lLatin1Read;
    for (const char lChar : pSecret)
        AppendUtf8(lLatin1Read, static_cast<unsigned char>(lChar));
    lForms.push_back(std::move(lLatin1Read));
    lForms.push_back(Windows1252ToUtf8(pSecret));
    std::string lLatin1;
    for (const char16_t lUnit : Utf16Units(pSecret)) {
        if (lUnit > 0xFF)
            return lForms;
        lLatin1 += static_cast<char>(lUnit);
    }
    if (!lLatin1.empty())
        lForms.push_back(std::move(lLatin1));
    return lForms;
}

void AddOnce(std::vector<std::string>& pForms, std::string pForm)
{
    if (!pForm.empty() && std::find(pForms.begin(), pForms.end(), pForm) == pForms.end())
        pForms.push_back(std::move(pForm));
}

// The base64 forms: the secret alone (padded and not), and its inner parts.
void AddBase64Forms(std::vector<std::string>& pForms, std::string_view pSecret, bool pInner)
{
    for (const bool lUrl : {false, true}) {
        std::string lAlone = Base64(pSecret, lUrl);
        AddOnce(pForms, lAlone);
        AddOnce(pForms, lAlone.substr(0, lAlone.find('=')));
        for (size_t lAlign = 0; pInner && lAlign < 3; ++lAlign)
            AddOnce(pForms, Base64Inner(pSecret, lAlign, lUrl));
    }
}

} // namespace

void TSecretMask::Decode(std::string_view pText, const tyView* pUnder, size_t pBase,
                         unsigned pKinds, tyView& pView)
{
    const bool lPercent = (pKinds & cPercent) != 0;
    const bool lPlus = (pKinds & cPlus) != 0;
    const bool lJson = (pKinds & cJson) != 0;
    const bool lBreaks = (pKinds & cBreaks) != 0;
    // No escape decodes to more bytes than it takes.
    pView.Text.resize(pText.size());
    pView.From.resize(pText.size());
    pView.Until.resize(pText.size());
    size_t lCount = 0;
    const auto lEmit = [&](size_t pStart, size_t pEnd, char pByte) {
        pView.Text[lCount] = pByte;
        pView.From[lCount] = pUnder ? pUnder->From[pStart] : static_cast<uint32_t>(pBase + pStart);
        pView.Until[lCount++] =
            pUnder ? pUnder->Until[pEnd - 1] : static_cast<uint32_t>(pBase + pEnd);
    };
    const size_t lSize = pText.size();
    for (size_t i = 0; i < lSize;) {
        const size_t lStart = i;
        const char lChar = pText[i];
        if (lPercent && lChar == '%' && i + 2 < lSize && HexValue(pText[i + 1]) >= 0 &&
            HexValue(pText[i + 2]) >= 0) {
            i += 3;
            lEmit(lStart, i,
                  static_cast<char>(HexValue(pText[i - 2]) * 16 + HexValue(pText[i - 1])));
        } else if (lPlus && lChar == '+') {
            lEmit(lStart, ++i, ' ');
        } else if (lBreaks && (lChar == '\r' || lChar == '\n')) {
            ++i; // a line break inside a wrapped text stands for nothing
        } else if (lJson && lChar == '\\' && i + 1 < lSize) {
            static constexpr std::string_view cFrom = "\"\\/bfnrt";
            static constexpr std::string_view cTo = "\"\\/\b\f\n\r\t";
            const char lNext = pText[i + 1];
            const long lUnit = lNext == 'u' ? Hex4(pText, i + 2) : -1;
            char32_t lCode = 0;
            if (const size_t lAt = cFrom.find(lNext); lAt != std::string_view::npos) {
                i += 2;
                lEmit(lStart, i, cTo[lAt]);
                continue;
            } else if (lUnit >= 0 && (lUnit < 0xD800 || lUnit > 0xDFFF)) {
                lCode = static_cast<char32_t>(lUnit);
                i += 6;
            } else if (lUnit >= 0xD800 && lUnit <= 0xDBFF && i + 7 < lSize &&
                       pText[i + 6] == '\\' && pText[i + 7] == 'u' &&
                       Hex4(pText, i + 8) >= 0xDC00 && Hex4(pText, i + 8) <= 0xDFFF) {
                lCode = static_cast<char32_t>(0x10000 + ((lUnit - 0xD800) << 10) +
                                              (Hex4(pText, i + 8) - 0xDC00));
                i += 12;
            } else {
                lEmit(lStart, ++i, lChar); // a lone surrogate or no escape: the byte itself
                continue;
            }
            std::string lBytes;
            AppendUtf8(lBytes, lCode);
            for (const char lByte : lBytes)
                lEmit(lStart, i, lByte);
        } else {
            lEmit(lStart, ++i, lChar);
        }
    }
    pView.Text.resize(lCount);
    pView.From.resize(lCount);
    pView.Until.resize(lCount);
}

std::vector<std::string> SecretEchoForms(std::string_view pSecret)
{
    std::vector<std::string> lForms;
    if (pSecret.empty())
        return lForms;
    AddOnce(lForms, std::string(pSecret));
    AddOnce(lForms, JsonEscaped(pSecret, false));
    AddOnce(lForms, JsonEscaped(pSecret, true));
    if (const std::vector<char16_t> lUnits = Utf16Units(pSecret); !lUnits.empty()) {
        AddOnce(lForms, JsonAllEscaped(lUnits, cHexLower));
        AddOnce(lForms, JsonAllEscaped(lUnits, cHexUpper));
    }
    for (int lCase = 0; lCase < 3; ++lCase)
        AddOnce(lForms, PercentAll(pSecret, lCase));
    AddOnce(lForms, FormEncoded(pSecret));
    for (std::string& lMisread : MisreadForms(pSecret))
        AddOnce(lForms, std::move(lMisread));
    AddBase64Forms(lForms, pSecret, pSecret.size() >= cSecretMinAnywhere);
    return lForms;
}

void TSecretMask::Add(std::string_view pSecret)
{
    const std::string_view lWhole = pSecret.substr(0, cSecretMostMasked);
    pSecret = pSecret.substr(0, cSecretMaxLength);
    if (pSecret.empty() || std::find(FSecrets.begin(), FSecrets.end(), pSecret) != FSecrets.end())
        return;
    FSecrets.emplace_back(pSecret);
    // The rest of a long secret, piece by piece; the last piece ends where
    // the secret ends, so that no tail shorter than a piece is left.
    for (size_t lAt = cSecretMaxLength; lAt < lWhole.size(); lAt += cSecretMaxLength) {
        const size_t lStart = std::min(lAt, lWhole.size() - cSecretMaxLength);
        std::string lPiece(lWhole.substr(lStart, cSecretMaxLength));
        if (std::none_of(FPatterns.begin(), FPatterns.end(),
                         [&](const tyPattern& p) { return p.Text == lPiece; }))
            FPatterns.push_back({std::move(lPiece), false});
    }
    // The escaped forms are found through the decoded views; the secret, its
    // misread forms and its base64 forms are what the automaton looks for.
    std::vector<std::string> lTexts = MisreadForms(pSecret);
    lTexts.insert(lTexts.begin(), std::string(pSecret));
    const bool lAnywhere = pSecret.size() >= cSecretMinAnywhere;
    AddBase64Forms(lTexts, pSecret, lAnywhere);
    for (std::string& lText : lTexts) {
        if (lAnywhere && lText.size() < cSecretMinAnywhere)
            continue; // an inner part of a few characters is noise
        const auto lKnown = std::find_if(FPatterns.begin(), FPatterns.end(),
                                         [&](const tyPattern& p) { return p.Text == lText; });
        if (lKnown == FPatterns.end())
            FPatterns.push_back({std::move(lText), !lAnywhere});
        else if (lAnywhere)
            lKnown->WholeOnly = false;
    }
    Build();
}

void TSecretMask::Build()
{
    std::memset(FClass, 0, sizeof FClass);
    FClasses = 1;
    for (const tyPattern& lPattern : FPatterns)
        for (const char lChar : lPattern.Text)
            if (uint16_t& lClass = FClass[static_cast<unsigned char>(lChar)]; lClass == 0)
                lClass = static_cast<uint16_t>(FClasses++);
    // Class 0 is every byte that is in no pattern.
    const size_t lWidth = FClasses;
    FNext.assign(lWidth, cNoEdge);
    std::vector<uint32_t> lOwnLongest{0};
    std::vector<std::vector<uint32_t>> lOwnWhole{{}};
    for (const tyPattern& lPattern : FPatterns) {
        uint32_t lState = 0;
        for (const char lChar : lPattern.Text) {
            uint32_t& lEdge = FNext[lState * lWidth + FClass[static_cast<unsigned char>(lChar)]];
            if (lEdge == cNoEdge) {
                lEdge = static_cast<uint32_t>(lOwnLongest.size());
                FNext.resize(FNext.size() + lWidth, cNoEdge);
                lOwnLongest.push_back(0);
                lOwnWhole.emplace_back();
            }
            lState = FNext[lState * lWidth + FClass[static_cast<unsigned char>(lChar)]];
        }
        const auto lLength = static_cast<uint32_t>(lPattern.Text.size());
        if (lPattern.WholeOnly)
            lOwnWhole[lState].push_back(lLength);
        else
            lOwnLongest[lState] = std::max(lOwnLongest[lState], lLength);
    }
    const size_t lStates = lOwnLongest.size();
    FHasOutput.assign(lStates, 0);
    FMaxPattern = 0;
    for (const tyPattern& lPattern : FPatterns)
        FMaxPattern = std::max(FMaxPattern, lPattern.Text.size());
    FLongest = lOwnLongest;
    FWhole = lOwnWhole;
    std::vector<uint32_t> lFail(lStates, 0);
    std::vector<uint32_t> lQueue;
    lQueue.reserve(lStates);
    for (size_t c = 0; c < lWidth; ++c) {
        if (FNext[c] == cNoEdge)
            FNext[c] = 0;
        else
            lQueue.push_back(FNext[c]);
    }
    // Breadth first: a state's fail state is done before it.
    for (size_t lHead = 0; lHead < lQueue.size(); ++lHead) {
        const uint32_t lState = lQueue[lHead];
        const uint32_t lFailState = lFail[lState];
        FLongest[lState] = std::max(FLongest[lState], FLongest[lFailState]);
        FWhole[lState].insert(FWhole[lState].end(), FWhole[lFailState].begin(),
                              FWhole[lFailState].end());
        for (size_t c = 0; c < lWidth; ++c) {
            uint32_t& lEdge = FNext[lState * lWidth + c];
            const uint32_t lViaFail = FNext[lFailState * lWidth + c];
            if (lEdge == cNoEdge) {
                lEdge = lViaFail;
            } else {
                lFail[lEdge] = lViaFail;
                lQueue.push_back(lEdge);
            }
        }
    }
    for (size_t lState = 0; lState < lStates; ++lState)
        FHasOutput[lState] = FLongest[lState] != 0 || !FWhole[lState].empty();
}

void TSecretMask::Scan(std::string_view pOriginal, std::string_view pView, const tyView* pMap,
                       std::vector<tyFound>& pFound) const
{
    const size_t lWidth = FClasses;
    const auto lMap = [&](size_t pStart, size_t pEnd) -> tyFound {
        if (!pMap)
            return {pStart, pEnd};
        return {pMap->From[pStart], pMap->Until[pEnd - 1]};
    };
    uint32_t lState = 0;
    for (size_t i = 0; i < pView.size(); ++i) {
        lState = FNext[lState * lWidth + FClass[static_cast<unsigned char>(pView[i])]];
        if (!FHasOutput[lState])
            continue;
        if (const uint32_t lLength = FLongest[lState]; lLength != 0)
            pFound.push_back(lMap(i + 1 - lLength, i + 1));
        for (const uint32_t lLength : FWhole[lState]) {
            const tyFound lFound = lMap(i + 1 - lLength, i + 1);
            if (IsWholeValue(pOriginal, lFound.Start, lFound.End))
                pFound.push_back(lFound);
        }
    }
}

std::string TSecretMask::Apply(std::string_view pText) const
{
    if (FPatterns.empty() || pText.empty())
        return std::string(pText);
    std::vector<tyFound> lFound;
    Scan(pText, pText, nullptr, lFound);
    // Texts beyond 4 GiB are not traced; their raw form is still masked.
    if (pText.size() >= std::numeric_limits<uint32_t>::max())
        return Masked(pText, lFound);
    // Only the text around escapes is decoded. A find in a decoded view is
    // escapes (each holding a trigger character, and at most
    // cMaxEscapeWidth long) with at most FMaxPattern plain characters, and
    // as many line breaks (at most two characters each, as text wrapped over
    // lines has), between, before and after them: with a reach of lReach on
    // both sides of every trigger, the reaches of a find's triggers join
    // into one piece that holds it. A piece cut at about cPieceSize (to keep
    // the buffers, used again from piece to piece, small) is followed by one
    // that begins the longest find before the cut. Line breaks are triggers
    // of their own, so that a text of many lines is not decoded whole for
    // every escape.
    const size_t lReach = 3 * FMaxPattern + cMaxEscapeWidth;
    const size_t lLongestFind = FMaxPattern * cMaxEscapeWidth;
    const size_t lMaxPiece = std::max(cPieceSize, 4 * lLongestFind);
    tyView lFirst;
    tyView lSecond;
    for (const bool lBreaks : {false, true}) {
        std::array<bool, 256> lTriggers{};
        if (lBreaks)
            lTriggers['\r'] = lTriggers['\n'] = true;
        else
            lTriggers['%'] = lTriggers['+'] = lTriggers['\\'] = true;
        const auto lNextTrigger = [&](size_t pFrom) {
            while (pFrom < pText.size() && !lTriggers[static_cast<unsigned char>(pText[pFrom])])
                ++pFrom;
            return pFrom;
        };
        size_t lCutAt = 0;
        bool lCut = false;
        for (size_t lTrigger = lNextTrigger(0); lTrigger < pText.size();) {
            size_t lStart = lTrigger > lReach ? lTrigger - lReach : 0;
            if (lCut)
                lStart = std::min(lStart, lCutAt > lLongestFind ? lCutAt - lLongestFind : 0);
            lCut = false;
            // A backslash before the start would pair with the first one.
            for (size_t k = 0; lStart > 0 && pText[lStart - 1] == '\\' && k < lReach; ++k)
                --lStart;
            size_t lEnd = std::min(pText.size(), lTrigger + lReach + 1);
            for (;;) {
                lTrigger = lNextTrigger(lTrigger + 1);
                if (lTrigger >= lEnd)
                    break;
                if (lTrigger + lReach + 1 - lStart > lMaxPiece) {
                    lCut = true;
                    lCutAt = lEnd;
                    break;
                }
                lEnd = std::min(pText.size(), lTrigger + lReach + 1);
            }
            if (lBreaks) {
                Decode(pText.substr(lStart, lEnd - lStart), nullptr, lStart, cBreaks, lFirst);
                Scan(pText, lFirst.Text, &lFirst, lFound);
            } else {
                ScanViews(pText, lStart, lEnd, lFirst, lSecond, lFound);
            }
        }
    }
    return Masked(pText, lFound);
}

void TSecretMask::ScanViews(std::string_view pText, size_t pStart, size_t pEnd, tyView& pFirst,
                            tyView& pSecond, std::vector<tyFound>& pFound) const
{
    const std::string_view lPiece = pText.substr(pStart, pEnd - pStart);
    const auto lHas = [](std::string_view pIn, char pChar) {
        return std::memchr(pIn.data(), pChar, pIn.size()) != nullptr;
    };
    // The URL escapes that pIn may carry: %XX with + for a blank (a form),
    // %XX alone (+ as itself), + alone.
    const auto lUrlKinds = [&](std::string_view pIn) {
        const bool lPercent = lHas(pIn, '%');
        const bool lPlus = lHas(pIn, '+');
        std::vector<unsigned> lKinds;
        if (lPercent && lPlus)
            lKinds = {cPercent | cPlus, cPercent, cPlus};
        else if (lPercent || lPlus)
            lKinds = {lPercent ? cPercent : cPlus};
        return lKinds;
    };
    const auto lScan = [&](const tyView& pView) { Scan(pText, pView.Text, &pView, pFound); };
    const auto lHasBreak = [&](std::string_view pIn) { return lHas(pIn, '\r') || lHas(pIn, '\n'); };
    // Each escape alone, and one layer over the other: a JSON text that
    // quotes a form, or a URL that carries JSON; and a JSON-escaped text
    // wrapped over lines.
    for (const unsigned lKinds : lUrlKinds(lPiece)) {
        Decode(lPiece, nullptr, pStart, lKinds, pFirst);
        lScan(pFirst);
        if (lHas(pFirst.Text, '\\')) {
            Decode(pFirst.Text, &pFirst, 0, cJson, pSecond);
            lScan(pSecond);
        }
    }
    if (lHas(lPiece, '\\')) {
        Decode(lPiece, nullptr, pStart, cJson, pFirst);
        lScan(pFirst);
        for (const unsigned lKinds : lUrlKinds(pFirst.Text)) {
            Decode(pFirst.Text, &pFirst, 0, lKinds, pSecond);
            lScan(pSecond);
        }
        if (lHasBreak(pFirst.Text)) {
            Decode(pFirst.Text, &pFirst, 0, cBreaks, pSecond);
            lScan(pSecond);
        }
    }
}

std::string TSecretMask::Masked(std::string_view pText, std::vector<tyFound>& lFound)
{
    if (lFound.empty())
        return std::string(pText);
    std::sort(lFound.begin(), lFound.end(),
              [](const tyFound& a, const tyFound& b) { return a.Start < b.Start; });
    std::string lOut;
    lOut.reserve(pText.size());
    size_t lDone = 0;
    for (size_t i = 0; i < lFound.size();) {
        const size_t lStart = lFound[i].Start;
        size_t lEnd = lFound[i].End;
        for (++i; i < lFound.size() && lFound[i].Start < lEnd; ++i)
            lEnd = std::max(lEnd, lFound[i].End);
        lOut.append(pText.substr(lDone, lStart - lDone));
        lOut.append(cSecretMarker);
        lDone = lEnd;
    }
    lOut.append(pText.substr(lDone));
    return lOut;
}
