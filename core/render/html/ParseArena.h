#pragma once

// The memory of one document: the parser's blocks while it parses, and the document's nodes.
// Blocks come in size classes from 64 KiB chunks that each serve one class, with no header per
// block; a chunk goes back to the system as soon as its last block is freed. So the document's
// nodes, made while the parser's tree is freed node by node, take the place of that tree rather
// than adding to it, and nothing is freed by walking a tree.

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

private:
    struct Chunk;

    static std::size_t classOf(std::size_t size);
    Chunk* newChunk(std::size_t bytes);
    void release(Chunk* chunk);

    // Per size class, the chunks with room left; every chunk, to free them all at the end.
    Chunk* withRoom_[40] = {};
    Chunk* chunks_ = nullptr;
};

} // namespace corvane::html
