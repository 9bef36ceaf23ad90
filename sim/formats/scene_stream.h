// The input side of the scene reader: bytes in chunks from a file or from memory, handed to
// the JSON parser one character at a time, with the line and column of the position kept for
// error messages and a bound on how much is read at all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

// Reports how far a long read or write has come. `total` is 0 when it is not known.
class SceneProgress {
  public:
    virtual ~SceneProgress() = default;
    virtual void advance(uint64_t done, uint64_t total) = 0;
    // The read or write ended (either way).
    virtual void finish() = 0;
};

// Hands out the bytes of one input in chunks.
class ChunkSource {
  public:
    virtual ~ChunkSource() = default;
    // The next chunk; false at the end of the input or on a read error (see failed()).
    virtual bool next(const char*& data, size_t& size) = 0;
    virtual bool failed() const { return false; }
};

// The whole input is one text in memory.
class TextSource : public ChunkSource {
  public:
    explicit TextSource(const std::string& text) : text_(text) {}
    bool next(const char*& data, size_t& size) override {
        if (done_) {
            return false;
        }
        done_ = true;
        data = text_.data();
        size = text_.size();
        return size > 0;
    }

  private:
    const std::string& text_;
    bool done_ = false;
};

// An open file read in chunks of a fixed size (a pipe or a device too: whatever its reported
// size, the stream stops at its bound).
class FileSource : public ChunkSource {
  public:
    explicit FileSource(std::FILE* file) : file_(file), buffer_(kChunkBytes) {}
    bool next(const char*& data, size_t& size) override;
    bool failed() const override { return failed_; }

  private:
    static constexpr size_t kChunkBytes = size_t{1} << 20;
    std::FILE* file_;
    std::vector<char> buffer_;
    bool failed_ = false;
};

// A RapidJSON input stream over a ChunkSource. Peek() and Take() give '\0' at the end; a NUL
// byte inside the input also reads as the end, so atEnd() tells the two apart afterwards.
class JsonStream {
  public:
    using Ch = char;

    JsonStream(ChunkSource& source, uint64_t limit, uint64_t expected, SceneProgress* progress)
        : source_(source), limit_(limit), expected_(expected), progress_(progress) {}

    Ch Peek() {
        if (cur_ == end_ && !refill()) {
            return '\0';
        }
        return *cur_;
    }
    Ch Take() {
        if (cur_ == end_ && !refill()) {
            return '\0';
        }
        const char c = *cur_++;
        if (c == '\n') {
            ++line_;
            lineStart_ = Tell();
        }
        return c;
    }
    size_t Tell() const {
        return static_cast<size_t>(base_ + static_cast<uint64_t>(cur_ - begin_));
    }

    // Not used: the parser reads, it never writes into the input.
    Ch* PutBegin() { return nullptr; }
    void Put(Ch) {}
    void Flush() {}
    size_t PutEnd(Ch*) { return 0; }

    // "line L, column C" of a byte offset at or before the current position, on its line.
    std::string where(size_t offset) const;
    // "line L, column C" of the current position minus `back` bytes on the current line.
    std::string whereBefore(size_t back) const;
    // The number that starts at `offset`, when it lies in the chunk at hand ("" otherwise).
    std::string numberAt(size_t offset) const;
    // Everything was read.
    bool atEnd() { return Peek() == '\0' && cur_ == end_; }
    // The parser stopped at a NUL byte of the input (which it takes for the end).
    bool atNul() { return Peek() == '\0' && cur_ != end_; }
    // More than `limit` bytes were offered: reading stopped there.
    bool overLimit() const { return overLimit_; }
    bool readFailed() const { return source_.failed(); }
    // The first bytes of the input while the chunk at hand is the first ("" after it).
    std::string_view start() const {
        return base_ == 0 && begin_ != nullptr
                   ? std::string_view(begin_, static_cast<size_t>(end_ - begin_))
                   : std::string_view();
    }

  private:
    bool refill();

    ChunkSource& source_;
    uint64_t limit_;
    uint64_t expected_;
    SceneProgress* progress_;
    const char* begin_ = nullptr;
    const char* cur_ = nullptr;
    const char* end_ = nullptr;
    uint64_t base_ = 0;  // offset of begin_ in the input
    uint64_t line_ = 1;
    uint64_t lineStart_ = 0;
    bool ended_ = false;
    bool overLimit_ = false;
};

}  // namespace sim
