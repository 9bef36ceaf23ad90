// The scene reader's input and parser: RapidJSON's SAX reader (iterative, so nesting costs no
// stack; numbers handed over as text and converted exactly) over a file streamed in chunks or a
// text parsed in place, driving the state machine of sim/formats/json/json_handler.h. No document
// of the file is ever built; the work is linear in the input.
#include "sim/formats/json/json_reader.h"

#include <algorithm>
#include <cstdint>

#if defined(__unix__) || defined(__APPLE__)
#include <sys/mman.h>
#include <unistd.h>
#endif

#include "sim/formats/json/json_handler.h"

namespace sim {

namespace {

using reading::Cursor;
using reading::Handler;

class StreamCursor : public Cursor {
  public:
    explicit StreamCursor(JsonStream& stream) : stream_(stream) {}
    char peek() override { return stream_.Peek(); }
    size_t tell() override { return stream_.Tell(); }
    std::string where(size_t offset) override { return stream_.where(offset); }
    std::string numberAt(size_t offset) override { return stream_.numberAt(offset); }
    bool atEnd() override { return stream_.atEnd(); }
    bool atNul() override { return stream_.atNul(); }

  private:
    JsonStream& stream_;
};

class InPlaceCursor : public Cursor {
  public:
    InPlaceCursor(rapidjson::InsituStringStream& stream, size_t size, const OriginalText& original)
        : stream_(stream), size_(size), original_(original) {}
    char peek() override { return stream_.Peek(); }
    size_t tell() override { return stream_.Tell(); }
    std::string where(size_t offset) override { return original_.where(offset); }
    std::string numberAt(size_t offset) override { return original_.numberAt(offset); }
    bool atEnd() override { return stream_.Tell() >= size_; }
    bool atNul() override { return stream_.Tell() < size_ && stream_.Peek() == '\0'; }

  private:
    rapidjson::InsituStringStream& stream_;
    size_t size_;
    const OriginalText& original_;
};

std::string sizeText(uint64_t bytes) {
    if (bytes % (uint64_t{1} << 30) == 0) {
        return std::to_string(bytes >> 30) + " GiB";
    }
    if (bytes % (uint64_t{1} << 20) == 0) {
        return std::to_string(bytes >> 20) + " MiB";
    }
    return std::to_string(bytes) + " bytes";
}

std::string syntaxError(rapidjson::ParseErrorCode code) {
    switch (code) {
        case rapidjson::kParseErrorDocumentEmpty:
            return "syntax error: unexpected end of input; expected a JSON object";
        case rapidjson::kParseErrorDocumentRootNotSingular:
            return "syntax error: unexpected text after the scene's object";
        case rapidjson::kParseErrorValueInvalid:
            return "syntax error: invalid value";
        case rapidjson::kParseErrorObjectMissName:
            return "syntax error: expected a member name in quotes";
        case rapidjson::kParseErrorObjectMissColon:
            return "syntax error: expected ':' after a member name";
        case rapidjson::kParseErrorObjectMissCommaOrCurlyBracket:
            return "syntax error: expected ',' or '}'";
        case rapidjson::kParseErrorArrayMissCommaOrSquareBracket:
            return "syntax error: expected ',' or ']'";
        case rapidjson::kParseErrorStringUnicodeEscapeInvalidHex:
            return "syntax error: invalid \\u escape";
        case rapidjson::kParseErrorStringUnicodeSurrogateInvalid:
            return "syntax error: invalid UTF-16 surrogate pair in a \\u escape";
        case rapidjson::kParseErrorStringEscapeInvalid:
            return "syntax error: invalid escape or control character in a text";
        case rapidjson::kParseErrorStringMissQuotationMark:
            return "syntax error: unexpected end of input in a text";
        case rapidjson::kParseErrorStringInvalidEncoding:
            return "syntax error: a text that is not valid UTF-8";
        case rapidjson::kParseErrorNumberMissFraction:
        case rapidjson::kParseErrorNumberMissExponent:
            return "syntax error: invalid number";
        default:
            return "syntax error";
    }
}

// What a file that is no JSON text at all is, from its first bytes: a byte order mark, UTF-16,
// or a kind of binary file a scene is mistaken for. "" when it may be JSON.
std::string whatTheFileIs(std::string_view start) {
    const auto begins = [&](std::string_view head) { return start.substr(0, head.size()) == head; };
    if (begins("\xEF\xBB\xBF")) {
        return "the file begins with a UTF-8 byte order mark (BOM): a scene file is UTF-8 without "
               "one (save it without the BOM)";
    }
    if (begins("\xFF\xFE") || begins("\xFE\xFF") ||
        (start.size() >= 2 && (start[0] == '\0') != (start[1] == '\0'))) {
        return "the file is UTF-16 (or UTF-32) text: a scene file is UTF-8";
    }
    static const struct {
        std::string_view magic;
        const char* what;
    } kKinds[] = {{"\x89PNG", "a PNG image"},
                  {"\xFF\xD8\xFF", "a JPEG image"},
                  {"GIF8", "a GIF image"},
                  {"%PDF", "a PDF document"},
                  {"PK\x03\x04", "a zip archive"},
                  {"\x1F\x8B", "a gzip-compressed file"},
                  {"\x7F"
                   "ELF",
                   "a program"},
                  {"MZ", "a Windows program or DLL"},
                  {"LWSC", "a LightWave scene (.lws)"}};
    for (const auto& kind : kKinds) {
        if (begins(kind.magic)) {
            return std::string("the file is ") + kind.what + ", not a JSON scene file";
        }
    }
    return {};
}

constexpr size_t kUtf8Slack = 8;

// Gives the pages of a text parsed in place back to the system once the parser is well past
// them, while it goes on: the values of the text are taken out of it as they are read (names
// copied, numbers converted), and the place of an error is read from the original, so nothing
// looks back at what lies behind. A big scene's text and the scene built from it are then never
// in memory whole at once. Where pages cannot be handed back, it only passes the progress on.
class ParsedTextRelease : public SceneProgress {
  public:
    ParsedTextRelease(char* text, size_t size, SceneProgress* next)
        : text_(reinterpret_cast<uintptr_t>(text)), size_(size), next_(next) {}
    void advance(uint64_t done, uint64_t total) override {
        if (next_ != nullptr) {
            next_->advance(done, total);
        }
        release(done);
    }
    void finish() override {
        if (next_ != nullptr) {
            next_->finish();
        }
    }

  private:
    // What stays behind the parser's position, and the least that is handed back at once.
    static constexpr uint64_t kMargin = uint64_t{1} << 20;
    static constexpr uint64_t kStep = uint64_t{4} << 20;

    void release(uint64_t done) {
#if defined(__unix__) || defined(__APPLE__)
        if (done < kMargin + kStep || done > size_) {
            return;
        }
        const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
        if (page == 0 || (page & (page - 1)) != 0) {
            return;
        }
        // Whole pages inside the text only, from the first page boundary after its start.
        const uintptr_t begin = std::max(released_, (text_ + page - 1) & ~(page - 1));
        const uintptr_t end = (text_ + static_cast<uintptr_t>(done - kMargin)) & ~(page - 1);
        if (end >= begin + kStep) {
            madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
            released_ = end;
        }
#else
        (void)done;
        (void)size_;
        (void)text_;
#endif
    }

    uintptr_t text_;
    size_t size_;
    SceneProgress* next_;
    uintptr_t released_ = 0;
};

constexpr unsigned kParseFlags = rapidjson::kParseIterativeFlag |
                                 rapidjson::kParseNumbersAsStringsFlag |
                                 rapidjson::kParseValidateEncodingFlag;

// The one line of a failed read ("" when it succeeded).
std::string failureText(const rapidjson::ParseResult& result, const Handler& handler,
                        Cursor& cursor) {
    if (handler.failed()) {
        return handler.failure().where + ": " + handler.failure().what;
    }
    if (cursor.atNul()) {
        // A NUL byte reads as the end of the input to the parser: say what it really is.
        return cursor.where(cursor.tell()) + ": syntax error: a NUL byte in the file";
    }
    if (result.Code() == rapidjson::kParseErrorNumberTooBig) {
        const std::string number = cursor.numberAt(result.Offset());
        return cursor.where(result.Offset()) + ": number is not finite (" +
               (number.empty() ? std::string("too large for a double") : number) + ")";
    }
    if (result.IsError()) {
        return cursor.where(result.Offset()) + ": " +
               (cursor.atEnd() ? "syntax error: unexpected end of input"
                               : syntaxError(result.Code()));
    }
    return {};
}

bool finishRead(const std::string& message, Scene& parsed, Scene& scene, std::string* error) {
    if (!message.empty()) {
        if (error != nullptr) {
            *error = scene_rules::oneLine(message);
        }
        return false;
    }
    scene = std::move(parsed);
    return true;
}

}  // namespace

bool readScene(ChunkSource& source, uint64_t limit, uint64_t expected, Scene& scene,
               std::string* error, SceneProgress* progress) {
    JsonStream stream(source, limit, expected, progress);
    StreamCursor cursor(stream);
    Scene parsed;
    Handler handler(cursor, parsed);
    rapidjson::Reader reader;
    const rapidjson::ParseResult result = reader.Parse<kParseFlags>(stream, handler);
    if (progress != nullptr) {
        progress->finish();
    }
    std::string message;
    if (stream.readFailed()) {
        message = "cannot read the file";
    } else if (stream.overLimit()) {
        message = "larger than " + sizeText(limit) + ": not read";
    } else {
        message = failureText(result, handler, cursor);
        const std::string what = message.empty() ? "" : whatTheFileIs(stream.start());
        if (!what.empty()) {
            message = "line 1, column 1: " + what;
        }
    }
    return finishRead(message, parsed, scene, error);
}

bool readSceneInPlace(std::string& text, const OriginalText& original, Scene& scene,
                      std::string* error, SceneProgress* progress) {
    // RapidJSON's check of a UTF-8 sequence takes its continuation bytes without looking for
    // the end, so a sequence cut short at the end reads up to three bytes past it: the text
    // gets that many NUL bytes more (they read as the end like its own terminator).
    const size_t size = text.size();
    // Looked at before the parse, which rewrites the text in place.
    const std::string what = whatTheFileIs(text);
    text.append(kUtf8Slack, '\0');
    rapidjson::InsituStringStream stream(text.data());
    InPlaceCursor cursor(stream, size, original);
    Scene parsed;
    Handler handler(cursor, parsed);
    ParsedTextRelease release(text.data(), size, progress);
    handler.reportTo(&release, size);
    rapidjson::Reader reader;
    const rapidjson::ParseResult result =
        reader.Parse<kParseFlags | rapidjson::kParseInsituFlag>(stream, handler);
    std::string message = failureText(result, handler, cursor);
    if (!message.empty() && !what.empty()) {
        message = "line 1, column 1: " + what;
    }
    return finishRead(message, parsed, scene, error);
}

std::string lineAndColumn(std::string_view text, size_t offset) {
    offset = std::min(offset, text.size());
    size_t line = 1;
    size_t lineStart = 0;
    for (size_t at = text.find('\n'); at != std::string_view::npos && at < offset;
         at = text.find('\n', at + 1)) {
        ++line;
        lineStart = at + 1;
    }
    return "line " + std::to_string(line) + ", column " + std::to_string(offset - lineStart + 1);
}

std::string numberIn(std::string_view text, size_t offset) {
    std::string number;
    for (size_t i = offset; i < text.size() && number.size() < 64; ++i) {
        const char c = text[i];
        if (!((c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E')) {
            break;
        }
        number += c;
    }
    return number;
}

}  // namespace sim
