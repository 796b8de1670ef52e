// Finding secrets in the forms a peer can echo them in, and masking them.
//
// A peer that quotes a secret back may send it as it was sent, decoded,
// JSON-escaped (\" \\ \/ \uXXXX, any hex case, any choice of characters),
// %XX-encoded (any case, any choice of characters), form-encoded (+ for a
// blank), misread as Latin-1, wrapped over lines, or base64-encoded in either
// alphabet: the secret alone, or inside a longer base64 text (an AUTH PLAIN
// string). Escapes are undone in a few decoded views of the pieces of text
// around them, so any mixture of them is found; base64, which depends on the
// position, is found by the part of the encoding that the secret alone
// decides, at each of the three alignments. Every form is looked for in one
// pass per view, with one automaton built when a secret is added.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The marker that stands for a masked secret.
inline constexpr std::string_view cSecretMarker = "***";

// Secrets shorter than this are masked only where they stand as a whole value
// (not the inside of a longer word): a one- to three-character secret masked
// anywhere would blank every such letter group of every trace line, and its
// base64 pieces would be two or three characters of noise, so those pieces are
// not looked for at all.
inline constexpr size_t cSecretMinAnywhere = 4;

// A longer secret is looked for by its first cSecretMaxLength bytes in every
// form, and by the rest in pieces of that length as they stand (found in the
// decoded views too, so escaped as well, not base64), up to
// cSecretMostMasked bytes in all: the automaton's size stays bounded, and a
// token of a few kilobytes is masked whole.
inline constexpr size_t cSecretMaxLength = 512;
inline constexpr size_t cSecretMostMasked = 16 * 1024;

// Concrete forms of pSecret that masking must catch, each as a whole: as is,
// JSON-escaped (minimal, with \/, all \u lower and upper case), %XX-encoded
// (lower, upper, mixed case), form-encoded, misread as Latin-1 or
// Windows-1252 (and sent back in UTF-8, or as Latin-1 bytes), and base64
// (both alphabets, padded and not; and the inner parts at the three
// alignments). The scanner of the tests' output files lists the same forms.
std::vector<std::string> SecretEchoForms(std::string_view pSecret);

class TSecretMask {
public:
    // Adds a secret and its forms, and rebuilds the automaton.
    void Add(std::string_view pSecret);
    bool Empty() const { return FPatterns.empty(); }
    // pText with every form of every secret replaced by cSecretMarker;
    // overlapping finds are masked as one.
    std::string Apply(std::string_view pText) const;

private:
    struct tyPattern {
        std::string Text;
        bool WholeOnly = false;
    };
    struct tyFound {
        size_t Start;
        size_t End;
    };
    struct tyView {
        std::string Text;
        // Per byte of Text, where its unit starts and ends in the original.
        std::vector<uint32_t> From;
        std::vector<uint32_t> Until;
    };
    // The most characters of the original that one byte of a decoded view
    // comes from: a JSON \u escape of each character of a %XX escape.
    static constexpr size_t cMaxEscapeWidth = 18;
    static constexpr size_t cPieceSize = 64 * 1024;
    enum : unsigned { cPercent = 1, cPlus = 2, cJson = 4, cBreaks = 8 };
    // pText (which starts at pBase in the original) with its escapes of
    // pKinds undone into pView: %XX, + for a blank, JSON's backslash escapes,
    // line breaks left out. When pText is itself a view, pUnder maps it to
    // the original instead.
    static void Decode(std::string_view pText, const tyView* pUnder, size_t pBase, unsigned pKinds,
                       tyView& pView);
    void Build();
    // Every find in pView (a decoded view of pOriginal mapped by pMap, or
    // pOriginal itself when pMap is null), as ranges of pOriginal.
    void Scan(std::string_view pOriginal, std::string_view pView, const tyView* pMap,
              std::vector<tyFound>& pFound) const;
    // The finds in the decoded views of pText[pStart, pEnd).
    void ScanViews(std::string_view pText, size_t pStart, size_t pEnd, tyView& pFirst,
                   tyView& pSecond, std::vector<tyFound>& pFound) const;
    static std::string Masked(std::string_view pText, std::vector<tyFound>& pFound);

    std::vector<tyPattern> FPatterns;
    std::vector<std::string> FSecrets;
    // The automaton: byte classes, transitions per state and class, and per
    // state the longest pattern that may stand anywhere and the whole-value
    // ones ending there.
    uint16_t FClass[256] = {};
    uint32_t FClasses = 1;
    size_t FMaxPattern = 0;
    std::vector<uint32_t> FNext;
    std::vector<uint32_t> FLongest;
    std::vector<std::vector<uint32_t>> FWhole;
    std::vector<uint8_t> FHasOutput;
};
