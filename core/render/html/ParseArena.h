#pragma once

// The memory of one document: the parser's blocks while it parses, and the document's nodes.
// Blocks come in size classes from 64 KiB chunks that each serve one class, with no header per
// block; a chunk whose last block is freed is kept for the next class that needs one, or goes
// back to the system once a few are kept. So the document's nodes, made while gumbo's tree is freed
// node by node, take the place of that tree rather than adding to it, and nothing is freed by
// walking a tree. A document's chunks, once it is freed, go to the thread's pool of empty chunks,
// which the chunks of the next documents the thread parses come from (up to 8 MiB of them are
// kept, their pages given back): a document costs the system no mapping once the thread has parsed
// one as large.

#include <cstddef>

namespace corvane::html {

class ParseArena {
public:
    ParseArena() = default;
    ParseArena(const ParseArena&) = delete;
    ParseArena& operator=(const ParseArena&) = delete;
    ~ParseArena();

    // A block of at least `size` bytes, aligned for any object of that size; null when the system
    // has no memory left.
    void* allocate(std::size_t size);
    // Frees a block from `allocate`; null is ignored.
    void deallocate(void* block);

    // A block for an object of `size` bytes (the same each time) that lives as long as the arena,
    // in chunks of its own; null when the system has no memory left.
    void* allocateLasting(std::size_t size);
    // Calls `visit` with each of those blocks, in the order they were made.
    void forEachLasting(void (*visit)(void*)) const;

private:
    struct Chunk;

    static std::size_t classOf(std::size_t size);
    Chunk* newChunk(std::size_t bytes);
    // A chunk emptied while the document lives: kept as a spare, or given back to the system.
    void retire(Chunk* chunk);
    // To the thread's pool (`pooled`, as the document is freed) or back to the system.
    void release(Chunk* chunk, bool pooled);

    // Per size class, the chunks with room left; empty chunks kept; every chunk, to free them all
    // at the end.
    Chunk* withRoom_[40] = {};
    Chunk* spare_ = nullptr;
    int spareCount_ = 0;
    Chunk* firstLasting_ = nullptr;
    Chunk* lastLasting_ = nullptr;
    Chunk* chunks_ = nullptr;
};

} // namespace corvane::html
