// Scene files: the public entry points, and the steps between a path and the reader or the
// writer (what may be read, and writing a file whole or not at all).
#include "sim/formats/scene_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

#include "sim/formats/json/json_reader.h"
#include "sim/formats/json/json_writer.h"
#include "sim/formats/lws/lws_document.h"
#include "sim/formats/lws/lws_reader.h"
#include "sim/formats/lws/lws_writer.h"
#include "sim/formats/scene_rules.h"

namespace sim {

namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePointer = std::unique_ptr<std::FILE, FileCloser>;

std::string sizeText(uint64_t bytes) {
    return bytes % (uint64_t{1} << 30) == 0 ? std::to_string(bytes >> 30) + " GiB"
                                            : std::to_string(bytes) + " bytes";
}

// Opens a file for reading, refusing a folder and a regular file larger than `limit`.
// `size` is the file's size when it is a regular file, 0 otherwise (a pipe or a device, whose
// reader must bound what it takes).
FilePointer openBounded(const std::string& path, uint64_t limit, uint64_t& size,
                        std::string* error) {
    namespace fs = std::filesystem;
    const auto fail = [&](const std::string& reason) {
        if (error != nullptr) {
            *error = path + ": " + reason;
        }
        return FilePointer();
    };
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (!ec && fs::is_directory(status)) {
        return fail("is a folder, not a file");
    }
    size = 0;
    if (!ec && fs::is_regular_file(status)) {
        size = fs::file_size(path, ec);
        if (!ec && size > limit) {
            return fail("the file is larger than " + sizeText(limit) + ": not read");
        }
    }
    errno = 0;
    FilePointer file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        const int reason = errno;
        return fail(std::string("cannot read the file") +
                    (reason != 0 ? std::string(": ") + std::strerror(reason) : std::string()));
    }
    return file;
}

class TextOrigin : public OriginalText {
  public:
    explicit TextOrigin(const std::string& text) : text_(text) {}
    std::string where(size_t offset) const override { return lineAndColumn(text_, offset); }
    std::string numberAt(size_t offset) const override { return numberIn(text_, offset); }

  private:
    const std::string& text_;
};

// A file's text as it is on disk, read again for the place of an error.
class FileOrigin : public OriginalText {
  public:
    explicit FileOrigin(const std::string& path) : path_(path) {}
    std::string where(size_t offset) const override {
        return lineAndColumn(prefix(offset), offset);
    }
    std::string numberAt(size_t offset) const override {
        const std::string text = prefix(offset + 64);
        return numberIn(text, offset);
    }

  private:
    std::string prefix(size_t bytes) const {
        std::string text(bytes, '\0');
        const FilePointer file(std::fopen(path_.c_str(), "rb"));
        text.resize(file ? std::fread(text.data(), 1, bytes, file.get()) : 0);
        return text;
    }
    std::string path_;
};

// Shows a part of a longer work as its share of the whole: the parse of a file after its read.
class PartProgress : public SceneProgress {
  public:
    PartProgress(SceneProgress* whole, uint64_t before, uint64_t total)
        : whole_(whole), before_(before), total_(total) {}
    void advance(uint64_t done, uint64_t) override {
        if (whole_ != nullptr) {
            whole_->advance(before_ + done, total_);
        }
    }
    void finish() override {}

  private:
    SceneProgress* whole_;
    uint64_t before_;
    uint64_t total_;
};

// Reads a whole regular file of `size` bytes (as its folder entry said) into `text`, with
// progress; false when reading fails or the file has grown past `limit` since.
bool readWhole(std::FILE* file, uint64_t size, uint64_t limit, std::string& text,
               SceneProgress* progress) {
    constexpr size_t kChunk = size_t{4} << 20;
    // Room for the file, the byte that finds its end, and the reader's padding
    // (readSceneInPlace adds a few NUL bytes): the text is never moved while it is read, nor
    // when it is parsed, as long as the file does not grow meanwhile.
    constexpr size_t kSlack = 16;
    text.reserve(static_cast<size_t>(size) + kSlack);
    while (true) {
        const size_t at = text.size();
        const size_t room =
            at <= size ? static_cast<size_t>(std::min<uint64_t>(kChunk, size - at + 1)) : kChunk;
        text.resize(at + room);
        const size_t got = std::fread(text.data() + at, 1, room, file);
        text.resize(at + got);
        if (text.size() > limit) {
            return false;
        }
        if (got == 0) {
            return std::ferror(file) == 0;
        }
        if (progress != nullptr) {
            progress->advance(text.size(), size);
        }
    }
}

// The first chunk of a stream, looked at for the format, then the rest of the stream.
class PrefixSource : public ChunkSource {
  public:
    PrefixSource(std::string prefix, ChunkSource& rest) : prefix_(std::move(prefix)), rest_(rest) {}
    bool next(const char*& data, size_t& size) override {
        if (!prefixGiven_) {
            prefixGiven_ = true;
            if (!prefix_.empty()) {
                data = prefix_.data();
                size = prefix_.size();
                return true;
            }
        }
        return rest_.next(data, size);
    }
    bool failed() const override { return rest_.failed(); }

  private:
    std::string prefix_;
    ChunkSource& rest_;
    bool prefixGiven_ = false;
};

bool hasExtension(const std::string& path, const char* extension) {
    const size_t length = std::strlen(extension);
    if (path.size() < length) {
        return false;
    }
    for (size_t i = 0; i < length; ++i) {
        const char c = path[path.size() - length + i];
        if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != extension[i]) {
            return false;
        }
    }
    return true;
}

}  // namespace

SceneFormat formatOf(const Scene& scene) {
    return lws::documentOf(scene) != nullptr ? SceneFormat::Lws : SceneFormat::Json;
}

SceneFormat formatForPath(const std::string& path, SceneFormat otherwise) {
    if (hasExtension(path, ".lws")) {
        return SceneFormat::Lws;
    }
    if (hasExtension(path, ".json")) {
        return SceneFormat::Json;
    }
    return otherwise;
}

SceneFormat formatOfText(std::string_view text) {
    return lws::looksLikeLws(text) ? SceneFormat::Lws : SceneFormat::Json;
}

const char* formatName(SceneFormat format) {
    return format == SceneFormat::Lws ? ".lws" : "JSON";
}

bool parseScene(const std::string& text, Scene& scene, std::string* error) {
    std::string work = text;
    if (formatOfText(text) == SceneFormat::Lws) {
        return lws::readLws(std::move(work), scene, error);
    }
    return readSceneInPlace(work, TextOrigin(text), scene, error);
}

bool formatScene(const Scene& scene, SceneFormat format, std::string& text, std::string* error,
                 SceneProgress* progress) {
    std::string out;
    if (format == SceneFormat::Lws) {
        if (!lws::writeLws(
                scene,
                [&out](std::string_view bytes) {
                    out += bytes;
                    return true;
                },
                error, progress)) {
            return false;
        }
    } else if (!writeScene(scene, out, error, progress)) {
        return false;
    }
    text = std::move(out);
    return true;
}

bool formatScene(const Scene& scene, SceneFormat format, const ChunkSink& sink, std::string* error,
                 SceneProgress* progress) {
    return format == SceneFormat::Lws ? lws::writeLws(scene, sink, error, progress)
                                      : writeScene(scene, sink, error, progress);
}

bool formatScene(const Scene& scene, std::string& text, std::string* error,
                 SceneProgress* progress) {
    return formatScene(scene, formatOf(scene), text, error, progress);
}

bool formatScene(const Scene& scene, const ChunkSink& sink, std::string* error,
                 SceneProgress* progress) {
    return formatScene(scene, formatOf(scene), sink, error, progress);
}

bool loadSceneFile(const std::string& path, Scene& scene, std::string* error,
                   SceneProgress* progress) {
    uint64_t size = 0;
    const FilePointer file = openBounded(path, scene_rules::kMaxFileBytes, size, error);
    if (!file) {
        return false;
    }
    std::string reason;
    bool read = false;
    if (size > 0) {
        // A regular file: read whole (its size is known and bounded) and parsed in place.
        std::string text;
        // Reading the bytes counts as the first half of the work, parsing them as the second.
        PartProgress readPart(progress, 0, 2 * size);
        PartProgress parsePart(progress, size, 2 * size);
        const bool whole = readWhole(file.get(), size, scene_rules::kMaxFileBytes, text, &readPart);
        if (!whole) {
            reason = text.size() > scene_rules::kMaxFileBytes
                         ? "the file is larger than " + sizeText(scene_rules::kMaxFileBytes) +
                               ": not read"
                         : "cannot read the file";
        } else if (formatOfText(text) == SceneFormat::Lws) {
            read = lws::readLws(std::move(text), scene, &reason, &parsePart);
        } else {
            read = readSceneInPlace(text, FileOrigin(path), scene, &reason, &parsePart);
        }
        if (progress != nullptr) {
            progress->finish();
        }
    } else {
        // A pipe or a device: never more than the bound. Its first chunk tells the format: a
        // .lws file is gathered whole (its writer needs the text), JSON is streamed.
        FileSource source(file.get());
        const char* data = nullptr;
        size_t got = 0;
        std::string prefix;
        if (source.next(data, got)) {
            prefix.assign(data, got);
        }
        if (formatOfText(prefix) == SceneFormat::Lws) {
            std::string text = std::move(prefix);
            while (text.size() <= scene_rules::kMaxFileBytes && source.next(data, got)) {
                text.append(data, got);
            }
            if (source.failed()) {
                reason = "cannot read the file";
            } else if (text.size() > scene_rules::kMaxFileBytes) {
                reason = "larger than " + sizeText(scene_rules::kMaxFileBytes) + ": not read";
            } else {
                read = lws::readLws(std::move(text), scene, &reason, progress);
            }
        } else {
            PrefixSource whole(std::move(prefix), source);
            read = readScene(whole, scene_rules::kMaxFileBytes, 0, scene, &reason, progress);
        }
    }
    if (!read) {
        if (error != nullptr) {
            *error = path + ": " + reason;
        }
        return false;
    }
    return true;
}

bool readTextFile(const std::string& path, uint64_t limit, std::string& text, std::string* error) {
    uint64_t size = 0;
    const FilePointer file = openBounded(path, limit, size, error);
    if (!file) {
        return false;
    }
    std::string content;
    char buffer[1 << 16];
    while (true) {
        const size_t got = std::fread(buffer, 1, sizeof buffer, file.get());
        if (got == 0) {
            break;
        }
        if (content.size() + got > limit) {
            if (error != nullptr) {
                *error = path + ": larger than " + sizeText(limit) + ": not read";
            }
            return false;
        }
        content.append(buffer, got);
    }
    if (std::ferror(file.get()) != 0) {
        if (error != nullptr) {
            *error = path + ": cannot read the file";
        }
        return false;
    }
    text = std::move(content);
    return true;
}

}  // namespace sim
