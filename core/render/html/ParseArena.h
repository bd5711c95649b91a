#pragma once

// The memory of one document: the parser's blocks while it parses, and the document's nodes.
// Blocks come in size classes from 64 KiB chunks that each serve one class, with no header per
// block; a chunk whose last block is freed goes to the thread's pool of empty chunks, which the
// next chunk of any document the thread parses comes from (up to 8 MiB of them are kept). So the
// document's nodes, made while gumbo's tree is freed node by node, take the place of that tree
// rather than adding to it, nothing is freed by walking a tree, and a document costs the system
// no mapping once the thread has parsed one as large.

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

    // Gives the calling thread's pooled chunks back to the system (for measuring a parse's
    // memory from nothing).
    static void releasePooledChunks();

private:
    struct Chunk;

    static std::size_t classOf(std::size_t size);
    Chunk* newChunk(std::size_t bytes);
    void release(Chunk* chunk);

    // Per size class, the chunks with room left; every chunk, to free them all at the end.
    Chunk* withRoom_[40] = {};
    Chunk* firstLasting_ = nullptr;
    Chunk* lastLasting_ = nullptr;
    Chunk* chunks_ = nullptr;
};

} // namespace corvane::html
