#include "core/render/html/ParseArena.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define CORVANE_ARENA_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CORVANE_ARENA_ASAN 1
#endif
#endif

#ifdef CORVANE_ARENA_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace corvane::html {
namespace {

constexpr std::size_t chunkBytes = std::size_t{1} << 16;
// Empty chunks a thread keeps for the documents it parses next: 8 MiB of address space, more than
// ordinary mail's tree takes.
constexpr std::size_t pooledChunks = 128;
// Empty chunks a live document keeps for its next blocks: one that comes and goes (the parser's
// buffer for each token) must not map and unmap a chunk each time, and a document that frees as
// it goes (the copy of gumbo's tree) must not hold what it freed.
constexpr int sparesKept = 8;
constexpr std::size_t largest = 4096;
constexpr std::uint32_t large = ~std::uint32_t{0};
constexpr std::uint32_t lasting = large - 1;

// The address sanitizer cannot see blocks inside a chunk: it is told which are free, so that a
// block used after it was freed, or freed twice, is still caught in tests.
void poison([[maybe_unused]] void* at, [[maybe_unused]] std::size_t bytes) {
#ifdef CORVANE_ARENA_ASAN
    ASAN_POISON_MEMORY_REGION(at, bytes);
#endif
}

void unpoison([[maybe_unused]] void* at, [[maybe_unused]] std::size_t bytes) {
#ifdef CORVANE_ARENA_ASAN
    ASAN_UNPOISON_MEMORY_REGION(at, bytes);
#endif
}

void checkLive([[maybe_unused]] void* block) {
#ifdef CORVANE_ARENA_ASAN
    if (__asan_address_is_poisoned(block))
        std::abort(); // freed twice
#endif
}

std::size_t sizeOfClass(std::size_t sizeClass) {
    if (sizeClass < 16)
        return (sizeClass + 1) * 8;
    if (sizeClass < 24)
        return 128 + (sizeClass - 15) * 16;
    // Four classes for each doubling from 256 to 4096.
    const std::size_t step = sizeClass - 24;
    const std::size_t base = std::size_t{256} << (step / 4);
    return base + base / 4 * (step % 4 + 1);
}

// Maps `bytes` (a multiple of the chunk size) at an address aligned to the chunk size, so that a
// block finds its chunk from its own address; null when the system has no memory left.
void* mapAligned(std::size_t bytes) {
    const std::size_t mapped = bytes + chunkBytes;
    void* at = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (at == MAP_FAILED)
        return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(at);
    const std::uintptr_t aligned = (start + chunkBytes - 1) & ~(chunkBytes - 1);
    if (aligned > start)
        ::munmap(at, aligned - start);
    if (const std::uintptr_t end = aligned + bytes; end < start + mapped)
        ::munmap(reinterpret_cast<void*>(end), start + mapped - end);
    return reinterpret_cast<void*>(aligned);
}

// The empty chunks of the thread's documents, for its next ones: mapping a chunk for each block
// class and unmapping it as the tree is freed cost ordinary mail more than building its tree.
// A chunk kept gives its pages back (they come back zeroed as they are touched): a chunk a block
// class fills only in part then costs no more than a new one, and the pool itself costs nothing.
class ChunkPool {
public:
    ChunkPool() { chunks_.reserve(pooledChunks); }
    ChunkPool(const ChunkPool&) = delete;
    ChunkPool& operator=(const ChunkPool&) = delete;

    ~ChunkPool() {
        for (void* chunk : chunks_) {
            // Or the next mapping at this address (another thread's stack, say) reads as freed.
            unpoison(chunk, chunkBytes);
            ::munmap(chunk, chunkBytes);
        }
    }

    void* take() {
        if (chunks_.empty())
            return nullptr;
        void* chunk = chunks_.back();
        chunks_.pop_back();
        return chunk;
    }

    // False when the pool is full, and the chunk is the caller's to give back to the system.
    bool keep(void* chunk) {
        if (chunks_.size() == pooledChunks)
            return false;
        ::madvise(chunk, chunkBytes, MADV_DONTNEED);
        chunks_.push_back(chunk);
        return true;
    }

private:
    std::vector<void*> chunks_;
};

thread_local ChunkPool pool;

} // namespace

struct alignas(16) ParseArena::Chunk {
    Chunk* previous;
    Chunk* next;
    Chunk* previousWithRoom;
    Chunk* nextWithRoom;
    std::size_t bytes;
    void* freeBlocks;
    std::uint32_t sizeClass;
    std::uint32_t blockSize;
    std::uint32_t used;
    std::uint32_t capacity;
    std::uint32_t handedOut; // blocks taken from the untouched end

    char* blocks() { return reinterpret_cast<char*>(this) + sizeof(Chunk); }
};

ParseArena::~ParseArena() {
    while (chunks_)
        release(chunks_, true);
}

std::size_t ParseArena::classOf(std::size_t size) {
    if (size <= 128)
        return (size + 7) / 8 - 1;
    if (size <= 256)
        return 15 + (size - 128 + 15) / 16;
    std::size_t sizeClass = 24;
    while (sizeOfClass(sizeClass) < size)
        ++sizeClass;
    return sizeClass;
}

ParseArena::Chunk* ParseArena::newChunk(std::size_t bytes) {
    if (bytes == chunkBytes && spare_) {
        Chunk* chunk = spare_;
        spare_ = chunk->nextWithRoom;
        --spareCount_;
        chunk->previousWithRoom = chunk->nextWithRoom = nullptr;
        chunk->freeBlocks = nullptr;
        chunk->used = chunk->capacity = chunk->handedOut = 0;
        return chunk;
    }
    void* at = bytes == chunkBytes ? pool.take() : nullptr;
    if (!at)
        at = mapAligned(bytes);
    if (!at)
        return nullptr;
    auto* chunk = static_cast<Chunk*>(at);
    *chunk = Chunk{nullptr, chunks_, nullptr, nullptr, bytes, nullptr, 0, 0, 0, 0, 0};
    if (chunks_)
        chunks_->previous = chunk;
    chunks_ = chunk;
    poison(chunk->blocks(), bytes - sizeof(Chunk));
    return chunk;
}

void ParseArena::retire(Chunk* chunk) {
    if (spareCount_ == sparesKept)
        return release(chunk, false);
    poison(chunk->blocks(), chunk->bytes - sizeof(Chunk));
    chunk->nextWithRoom = spare_;
    spare_ = chunk;
    ++spareCount_;
}

void ParseArena::release(Chunk* chunk, bool pooled) {
    (chunk->previous ? chunk->previous->next : chunks_) = chunk->next;
    if (chunk->next)
        chunk->next->previous = chunk->previous;
    const std::size_t bytes = chunk->bytes;
    if (pooled && bytes == chunkBytes) {
        poison(chunk->blocks(), bytes - sizeof(Chunk));
        if (pool.keep(chunk))
            return;
    }
    unpoison(chunk, bytes);
    ::munmap(chunk, bytes);
}

void* ParseArena::allocate(std::size_t size) {
    if (size > largest) {
        Chunk* chunk = newChunk((sizeof(Chunk) + size + chunkBytes - 1) & ~(chunkBytes - 1));
        if (!chunk)
            return nullptr;
        chunk->sizeClass = large;
        unpoison(chunk->blocks(), size);
        return chunk->blocks();
    }
    const std::size_t sizeClass = classOf(size == 0 ? 1 : size);
    Chunk* chunk = withRoom_[sizeClass];
    if (!chunk) {
        chunk = newChunk(chunkBytes);
        if (!chunk)
            return nullptr;
        chunk->sizeClass = static_cast<std::uint32_t>(sizeClass);
        chunk->blockSize = static_cast<std::uint32_t>(sizeOfClass(sizeClass));
        chunk->capacity = static_cast<std::uint32_t>((chunkBytes - sizeof(Chunk)) / chunk->blockSize);
        withRoom_[sizeClass] = chunk;
    }
    void* block;
    if (chunk->freeBlocks) {
        block = chunk->freeBlocks;
        unpoison(block, chunk->blockSize);
        chunk->freeBlocks = *static_cast<void**>(block);
    } else {
        block = chunk->blocks() + std::size_t{chunk->handedOut++} * chunk->blockSize;
        unpoison(block, chunk->blockSize);
    }
    if (++chunk->used == chunk->capacity) {
        withRoom_[sizeClass] = chunk->nextWithRoom;
        if (chunk->nextWithRoom)
            chunk->nextWithRoom->previousWithRoom = nullptr;
        chunk->nextWithRoom = nullptr;
    }
    return block;
}

void* ParseArena::allocateLasting(std::size_t size) {
    Chunk* chunk = lastLasting_;
    if (!chunk || chunk->handedOut == chunk->capacity) {
        chunk = newChunk(chunkBytes);
        if (!chunk)
            return nullptr;
        chunk->sizeClass = lasting;
        chunk->blockSize = static_cast<std::uint32_t>((size + 7) & ~std::size_t{7});
        chunk->capacity = static_cast<std::uint32_t>((chunkBytes - sizeof(Chunk)) / chunk->blockSize);
        (lastLasting_ ? lastLasting_->nextWithRoom : firstLasting_) = chunk;
        lastLasting_ = chunk;
    }
    void* block = chunk->blocks() + std::size_t{chunk->handedOut++} * chunk->blockSize;
    unpoison(block, chunk->blockSize);
    return block;
}

void ParseArena::forEachLasting(void (*visit)(void*)) const {
    for (Chunk* chunk = firstLasting_; chunk; chunk = chunk->nextWithRoom)
        for (std::uint32_t i = 0; i < chunk->handedOut; ++i)
            visit(chunk->blocks() + std::size_t{i} * chunk->blockSize);
}

void ParseArena::deallocate(void* block) {
    if (!block)
        return;
    auto* chunk = reinterpret_cast<Chunk*>(reinterpret_cast<std::uintptr_t>(block) & ~(chunkBytes - 1));
    if (chunk->sizeClass == large)
        return release(chunk, false);
    checkLive(block);
    const bool wasFull = chunk->used == chunk->capacity;
    Chunk*& withRoom = withRoom_[chunk->sizeClass];
    *static_cast<void**>(block) = chunk->freeBlocks;
    chunk->freeBlocks = block;
    poison(block, chunk->blockSize);
    --chunk->used;
    if (wasFull) {
        chunk->previousWithRoom = nullptr;
        chunk->nextWithRoom = withRoom;
        if (withRoom)
            withRoom->previousWithRoom = chunk;
        withRoom = chunk;
    }
    // Empty, and not its class's only chunk with room: kept or given back.
    if (chunk->used == 0 && (chunk != withRoom || chunk->nextWithRoom)) {
        (chunk->previousWithRoom ? chunk->previousWithRoom->nextWithRoom : withRoom) = chunk->nextWithRoom;
        if (chunk->nextWithRoom)
            chunk->nextWithRoom->previousWithRoom = chunk->previousWithRoom;
        retire(chunk);
    }
}

} // namespace corvane::html
