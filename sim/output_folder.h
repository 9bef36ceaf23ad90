// The system's side of writing outputs: the folder an output goes in, held open from the check
// of the path to the rename, and the new files made in it.
//
// Every step after the check works in the folder that was checked, by its open handle, even
// when its path is changed meanwhile (a folder replaced by a symbolic link to another one):
// on Linux by a directory descriptor (openat, renameat, ...), on Windows by a handle that
// keeps the folder from being renamed or removed while it is open, with every path in the
// long form (\\?\), so that paths past 260 characters work. Errors carry the system's own
// reason (strerror, or GetLastError's message on Windows).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace sim {

// What the outputs' writer needs to know of one entry of a folder.
struct FileState {
    bool exists = false;
    bool regular = false;   // a regular file (not a folder, device, link, ...)
    bool readOnly = false;  // mode without write bits, not writable by this user, or the
                            // read-only attribute
    uint32_t links = 0;     // names of the file (hard links)
    // Identity and version: equal while nobody replaced or changed the file.
    uint64_t device = 0;
    uint64_t index = 0;
    uint64_t size = 0;
    int64_t modified = 0;  // nanoseconds (Linux) or 100-nanosecond ticks (Windows)

    bool sameVersion(const FileState& other) const {
        return exists == other.exists && device == other.device && index == other.index &&
               size == other.size && modified == other.modified;
    }
};

// A new file being written; closed (and, unless kept, nothing more) when it goes.
class NewFile {
  public:
    NewFile() = default;
    ~NewFile();
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;

    bool write(const char* data, size_t size, std::string& reason);
    // Flushes the bytes to the disk and closes the file.
    bool finish(std::string& reason);
    void close();

  private:
    friend class OutputFolder;
    intptr_t handle_ = -1;  // a descriptor (Linux) or a HANDLE (Windows); -1 when closed
};

class OutputFolder {
  public:
    // Opens the folder at `path` ("." for the current one). False with the reason.
    static std::shared_ptr<OutputFolder> open(const std::string& path, std::string& reason);
    ~OutputFolder();
    OutputFolder(const OutputFolder&) = delete;
    OutputFolder& operator=(const OutputFolder&) = delete;

    const std::string& path() const { return path_; }
    // Whether new files can be made in the folder.
    bool writable(std::string& reason) const;
    // The entry `name` of the folder, a link not followed. False only when it cannot be
    // looked at (an entry that is not there is state.exists == false).
    bool state(const std::string& name, FileState& state, std::string& reason) const;
    // Makes a new file "<prefix><random>" (only this program may read it until it is renamed),
    // with the permission bits (and owner) of the entry `like` when it exists, else those of
    // a new file; its name goes into `made`.
    bool create(const std::string& prefix, const std::string& like, std::string& made,
                NewFile& file, std::string& reason) const;
    // Renames `from` over `to` in one step. With `force` a read-only `to` is replaced as well,
    // and the new file read-only in turn (on Windows the attribute is taken off and put back).
    bool replace(const std::string& from, const std::string& to, bool force,
                 std::string& reason) const;
    // Keeps the file `name` as it is under a new name "<prefix><random>" (a second hard link,
    // or a copy where the folder has none), so that replace(kept, name) can put it back.
    bool keep(const std::string& name, const std::string& prefix, std::string& kept,
              std::string& reason) const;
    // Has the entry `name` removed if the program is interrupted (sim/interrupt_cleanup.h);
    // the slot to release once it is renamed or removed.
    int watch(const std::string& name) const;
    bool remove(const std::string& name) const;
    // Makes the folder's changes (renames) durable.
    void sync() const;

  private:
    OutputFolder() = default;
    std::string path_;
    intptr_t handle_ = -1;
#ifdef _WIN32
    std::wstring long_;  // the folder's long form, ending in a backslash
#endif
};

}  // namespace sim
