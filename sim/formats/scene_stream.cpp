/*
 * Feeds the parser chunk by chunk. Peek and Take call refill when the current chunk is used up,
 * and refill asks the source for the next one while keeping byte offsets continuous. A read error,
 * the size limit and the real end all look like the end of input to the parser; readFailed and
 * overLimit tell them apart afterwards.
 */
#include "sim/formats/scene_stream.h"

namespace sim {

bool FileSource::next(const char*& data, size_t& size) {
    if (failed_) {
        return false;
    }
    const size_t got = std::fread(buffer_.data(), 1, buffer_.size(), file_);
    if (got == 0) {
        failed_ = std::ferror(file_) != 0;
        return false;
    }
    data = buffer_.data();
    size = got;
    return true;
}

bool JsonStream::refill() {
    if (ended_) {
        return false;
    }
    // Tell() is base_ plus the distance into the chunk, so the finished chunk's length is added
    // before the pointers are cleared.
    base_ += static_cast<uint64_t>(end_ - begin_);
    begin_ = cur_ = end_ = nullptr;
    const char* data = nullptr;
    size_t size = 0;
    if (!source_.next(data, size)) {
        ended_ = true;
        return false;
    }
    if (base_ + size > limit_) {
        // Past the bound nothing more is read; what is beyond it counts as missing.
        overLimit_ = true;
        // With a limit of 1000, base_ at 900 and a chunk of 300 bytes, the first 100 are still
        // parsed.
        size = static_cast<size_t>(limit_ - base_);
        ended_ = true;
    }
    begin_ = cur_ = data;
    end_ = data + size;
    if (progress_ != nullptr) {
        progress_->advance(base_, expected_);
    }
    return size > 0;
}

std::string JsonStream::where(size_t offset) const {
    const uint64_t column = offset >= lineStart_ ? offset - lineStart_ + 1 : 1;
    return "line " + std::to_string(line_) + ", column " + std::to_string(column);
}

std::string JsonStream::numberAt(size_t offset) const {
    if (offset < base_ || begin_ == nullptr) {
        return {};
    }
    std::string text;
    for (const char* p = begin_ + (offset - base_); p < end_ && text.size() < 64; ++p) {
        const char c = *p;
        if (!((c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E')) {
            break;
        }
        text += c;
    }
    return text;
}

std::string JsonStream::whereBefore(size_t back) const {
    const size_t here = Tell();
    return where(back <= here ? here - back : 0);
}

}  // namespace sim
