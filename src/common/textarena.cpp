/*
 * Makes, counts and frees the reference-counted blocks behind the texts, and moves an arena on to
 * a fresh block when the current one has no room.
 */
#include "common/textarena.h"

#include <limits>
#include <new>
#include <ostream>
#include <stdexcept>

namespace {

std::atomic<std::size_t> gBlocksInUse{0};

} // namespace

TText::TBlock* TText::NewBlock(std::size_t pBytes, std::size_t pCount)
{
    // Header and bytes share one raw allocation, which is why FreeBlock runs the destructor by
    // hand and then frees the memory.
    void* lMemory = ::operator new(sizeof(TBlock) + pBytes);
    gBlocksInUse.fetch_add(1, std::memory_order_relaxed);
    return new (lMemory) TBlock{pCount};
}

void TText::FreeBlock(TBlock* pBlock) noexcept
{
    pBlock->~TBlock();
    ::operator delete(pBlock);
    gBlocksInUse.fetch_sub(1, std::memory_order_relaxed);
}

std::size_t TText::BlocksInUse() noexcept
{
    return gBlocksInUse.load(std::memory_order_relaxed);
}

TText::TText(std::string_view pText)
{
    if (pText.empty())
        return;
    if (pText.size() >= std::numeric_limits<std::uint32_t>::max())
        throw std::length_error("text of 4 GB or more");
    FBlock = NewBlock(pText.size() + 1, 1);
    std::memcpy(FBlock->Bytes(), pText.data(), pText.size());
    FBlock->Bytes()[pText.size()] = '\0';
    FSize = static_cast<std::uint32_t>(pText.size());
}

std::ostream& operator<<(std::ostream& pOut, const TText& pText)
{
    return pOut << pText.view();
}

void TTextArena::Renew()
{
    // The fields are zeroed before NewBlock, which may throw: the destructor then finds no block
    // to release twice, and the next Set sees no room and calls Renew again.
    LetGo();
    FBlock = nullptr;
    FUsed = 0;
    FRoom = 0;
    FUnused = 0;
    FBlock = TText::NewBlock(cBlockBytes, cBlockBytes / 2);
    FRoom = cBlockBytes;
    FUnused = cBlockBytes / 2;
}

void TTextArena::LetGo() noexcept
{
    // With every reference handed out, the block may be gone already.
    if (FBlock && FUnused > 0)
        TText::Release(FBlock, FUnused);
}
