// Scene files: the public entry points, and the steps between a path and the reader or the
// writer (what may be read, and writing a file whole or not at all).
#include "sim/scene_json.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <system_error>

#include "sim/scene_reader.h"
#include "sim/scene_rules.h"
#include "sim/scene_writer.h"

namespace sim {

namespace {

// Carries scenes between memory, text and files, and reads or writes plain text files whole. Both
// ways into readScene, from a string and from a path, differ in the source and the byte limit they
// hand it. Reads by path go through openBounded, which refuses folders and oversized regular files
// before any byte is taken. Writing formats the complete text first and only then touches the
// disk, through a temporary file renamed over the target. Failures return false, with a reason
// stored only if the caller passed an error string.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePointer = std::unique_ptr<std::FILE, FileCloser>;

// Whole multiples of 2^30 print in GiB, others as plain bytes: 2147483648 gives "2 GiB", 1500
// gives "1500 bytes".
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
    // A failed status query is not reported here: both checks are skipped and fopen below supplies
    // the reason.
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
    // The C standard does not require fopen to set errno, so a stale value must not pass for its
    // reason.
    errno = 0;
    FilePointer file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        // Copied first, because building the message may itself change errno.
        const int reason = errno;
        return fail(std::string("cannot read the file") +
                    (reason != 0 ? std::string(": ") + std::strerror(reason) : std::string()));
    }
    return file;
}

}  // namespace

bool parseScene(const std::string& text, Scene& scene, std::string* error) {
    TextSource source(text);
    return readScene(source, UINT64_MAX, text.size(), scene, error, nullptr);
}

bool formatScene(const Scene& scene, std::string& text, std::string* error,
                 SceneProgress* progress) {
    std::string out;
    if (!writeScene(scene, out, error, progress)) {
        return false;
    }
    text = std::move(out);
    return true;
}

bool loadSceneFile(const std::string& path, Scene& scene, std::string* error,
                   SceneProgress* progress) {
    uint64_t size = 0;
    // openBounded already puts the path before its message, so error goes in directly; readScene's
    // reason gets the path added below.
    const FilePointer file = openBounded(path, scene_rules::kMaxFileBytes, size, error);
    if (!file) {
        return false;
    }
    // Works on the raw handle, so file must be declared first and outlive it.
    FileSource source(file.get());
    std::string reason;
    if (!readScene(source, scene_rules::kMaxFileBytes, size, scene, &reason, progress)) {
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
        // Zero means either end of file or a read error; ferror after the loop tells them apart.
        if (got == 0) {
            break;
        }
        // Checked per chunk because size is 0 for a pipe and a file can grow after opening. With a
        // limit of 100000, chunks of 65536 and 34464 bytes pass, and one more byte is refused.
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

bool writeFileAtomically(const std::string& path, const std::string& text, std::string* error) {
    namespace fs = std::filesystem;
    const fs::path target(path);
    std::random_device entropy;
    // Kept in the target's folder so that the rename stays within one file system.
    const fs::path temporary = target.parent_path() / (target.filename().string() + ".tmp-" +
                                                       std::to_string(entropy() % 1000000000u));
    auto fail = [&](const std::string& reason) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        if (error != nullptr) {
            *error = path + ": " + reason;
        }
        return false;
    };
    if (fs::exists(temporary)) {
        return fail("cannot make a temporary file beside it");
    }
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) {
            return fail("cannot write in its folder");
        }
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        // Pushes buffered bytes out now, so that a full disk shows in the check below, before the
        // rename.
        out.flush();
        if (!out) {
            return fail("writing failed");
        }
    }
    std::error_code renamed;
    fs::rename(temporary, target, renamed);
    if (renamed) {
        return fail("cannot replace it: " + renamed.message());
    }
    return true;
}

bool writeSceneFile(const std::string& path, const Scene& scene, std::string* error,
                    SceneProgress* progress) {
    std::string text;
    std::string reason;
    if (!formatScene(scene, text, &reason, progress)) {
        if (error != nullptr) {
            *error = path + ": " + reason;
        }
        return false;
    }
    return writeFileAtomically(path, text, error);
}

}  // namespace sim
