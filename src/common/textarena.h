// The texts of records that are read in bulk (tickets): 16 bytes each,
// immutable, and sharing the blocks they are in. A reader copies the texts of
// an answer into a few large blocks (TTextArena), where each text refers to
// its block by a count of references: reading makes one allocation for many
// texts, copying a record copies no text, and a block goes with its last
// text, on whatever thread that happens.
#pragma once

#include <atomic>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <utility>

class TTextArena;

class TText {
public:
    TText() noexcept = default;
    // A text of its own, in a block for it alone; a null pointer gives an empty text.
    TText(std::string_view pText);
    TText(const char* pText)
        : TText(pText ? std::string_view(pText) : std::string_view())
    {}
    TText(const std::string& pText)
        : TText(std::string_view(pText))
    {}

    TText(const TText& pOther) noexcept
        : FBlock(pOther.FBlock)
        , FOffset(pOther.FOffset)
        , FSize(pOther.FSize)
    {
        if (FBlock)
            FBlock->Count.fetch_add(1, std::memory_order_relaxed);
    }
    TText(TText&& pOther) noexcept
        : FBlock(pOther.FBlock)
        , FOffset(pOther.FOffset)
        , FSize(pOther.FSize)
    {
        pOther.FBlock = nullptr;
        pOther.FOffset = 0;
        pOther.FSize = 0;
    }
    TText& operator=(const TText& pOther) noexcept
    {
        if (pOther.FBlock)
            pOther.FBlock->Count.fetch_add(1, std::memory_order_relaxed);
        Drop();
        FBlock = pOther.FBlock;
        FOffset = pOther.FOffset;
        FSize = pOther.FSize;
        return *this;
    }
    TText& operator=(TText&& pOther) noexcept
    {
        if (this != &pOther) {
            Drop();
            FBlock = pOther.FBlock;
            FOffset = pOther.FOffset;
            FSize = pOther.FSize;
            pOther.FBlock = nullptr;
            pOther.FOffset = 0;
            pOther.FSize = 0;
        }
        return *this;
    }
    ~TText() { Drop(); }

    std::size_t size() const noexcept { return FSize; }
    bool empty() const noexcept { return FSize == 0; }
    // The bytes, followed by '\0'.
    const char* data() const noexcept { return FBlock ? FBlock->Bytes() + FOffset : ""; }
    const char* c_str() const noexcept { return data(); }
    std::string_view view() const noexcept { return {data(), FSize}; }
    operator std::string_view() const noexcept { return view(); }
    std::string str() const { return std::string(data(), FSize); }
    explicit operator std::string() const { return str(); }
    // The blocks that exist, of every text (to check that none is lost or
    // freed twice).
    static std::size_t BlocksInUse() noexcept;

    void clear() noexcept
    {
        if (!FBlock)
            return;
        Drop();
        FBlock = nullptr;
        FOffset = 0;
        FSize = 0;
    }

    friend bool operator==(const TText& pA, const TText& pB) noexcept
    {
        return pA.view() == pB.view();
    }
    friend bool operator==(const TText& pA, std::string_view pB) noexcept
    {
        return pA.view() == pB;
    }
    friend bool operator==(const TText& pA, const std::string& pB) noexcept
    {
        return pA.view() == std::string_view(pB);
    }
    friend bool operator==(const TText& pA, const char* pB) noexcept
    {
        return pA.view() == (pB ? std::string_view(pB) : std::string_view());
    }
    friend std::strong_ordering operator<=>(const TText& pA, const TText& pB) noexcept
    {
        return pA.view() <=> pB.view();
    }
    friend std::strong_ordering operator<=>(const TText& pA, std::string_view pB) noexcept
    {
        return pA.view() <=> pB;
    }

    // Joined to std::string texts, as std::string joins.
    friend std::string operator+(std::string pA, const TText& pB)
    {
        return std::move(pA.append(pB.view()));
    }
    friend std::string operator+(const char* pA, const TText& pB)
    {
        return std::string(pA).append(pB.view());
    }
    friend std::string operator+(const TText& pA, std::string_view pB)
    {
        return pA.str().append(pB);
    }

private:
    friend class TTextArena;
    // The count of references, then the bytes of its texts.
    struct TBlock {
        std::atomic<std::size_t> Count;
        char* Bytes() noexcept { return reinterpret_cast<char*>(this + 1); }
    };
    static TBlock* NewBlock(std::size_t pBytes, std::size_t pCount);
    static void FreeBlock(TBlock* pBlock) noexcept;
    // Lets go of pCount references to pBlock, and frees it when they were the last.
    static void Release(TBlock* pBlock, std::size_t pCount) noexcept
    {
        if (pBlock->Count.fetch_sub(pCount, std::memory_order_acq_rel) == pCount)
            FreeBlock(pBlock);
    }
    // A text in pBlock whose reference was counted already.
    TText(TBlock* pBlock, std::uint32_t pOffset, std::uint32_t pSize) noexcept
        : FBlock(pBlock)
        , FOffset(pOffset)
        , FSize(pSize)
    {}
    void Drop() noexcept
    {
        if (FBlock)
            Release(FBlock, 1);
    }

    TBlock* FBlock = nullptr; // none for an empty text
    std::uint32_t FOffset = 0;
    std::uint32_t FSize = 0;
};
static_assert(sizeof(TText) == 16);

std::ostream& operator<<(std::ostream& pOut, const TText& pText);

// Copies texts into shared blocks of some 64 KB, one after the other; a long
// text gets a block of its own. The arena keeps the block it fills until it
// moves to the next one or ends; its texts keep their blocks for as long as
// they need them. One thread at a time uses an arena; its texts go anywhere.
class TTextArena {
public:
    TTextArena() = default;
    TTextArena(const TTextArena&) = delete;
    TTextArena& operator=(const TTextArena&) = delete;
    ~TTextArena() { LetGo(); }

    TText Add(std::string_view pText)
    {
        TText lText;
        Set(lText, pText);
        return lText;
    }
    // pField := a copy of pText in the arena (what Add gives), without a
    // text made and moved in: readers in bulk fill fresh fields this way.
    void Set(TText& pField, std::string_view pText)
    {
        if (pField.FBlock)
            pField.clear();
        const std::size_t lSize = pText.size();
        if (lSize == 0)
            return;
        if (lSize >= FRoom - FUsed) {
            if (lSize >= cLongText) {
                pField = TText(pText);
                return;
            }
            Renew();
        }
        const std::uint32_t lOffset = FUsed;
        char* lAt = FBlock->Bytes() + lOffset;
        std::memcpy(lAt, pText.data(), lSize);
        lAt[lSize] = '\0';
        FUsed += static_cast<std::uint32_t>(lSize) + 1;
        --FUnused;
        pField.FBlock = FBlock;
        pField.FOffset = lOffset;
        pField.FSize = static_cast<std::uint32_t>(lSize);
    }

private:
    static constexpr std::uint32_t cBlockBytes = 64 * 1024 - 64; // the heap's own header fits
    static constexpr std::size_t cLongText = cBlockBytes / 8;
    void Renew();
    void LetGo() noexcept;

    // A block is made with a reference for each of the most texts it can
    // hold (each takes 2 bytes at least), and the ones not handed out are
    // given back at the end: a text costs no atomic operation. Once all are
    // handed out the block is full, and its texts alone hold it.
    TText::TBlock* FBlock = nullptr;
    std::uint32_t FUsed = 0;
    std::uint32_t FRoom = 0;
    std::size_t FUnused = 0; // references held and not handed out
};

// Hashed as its text, as std::string is.
template <> struct std::hash<TText> {
    std::size_t operator()(const TText& pText) const noexcept
    {
        return std::hash<std::string_view>()(pText.view());
    }
};
