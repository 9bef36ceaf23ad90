// OutputFolder on Windows: a handle that keeps the folder in place, and the wide file
// functions on long-form paths (\\?\), whose errors are read with GetLastError.
#ifdef _WIN32

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <random>

#include "sim/interrupt_cleanup.h"
#include "sim/output_folder.h"
#include "sim/windows_path.h"

namespace sim {

namespace {

// The class keeps its handles as intptr_t so that the shared header needs no Windows types; this
// turns one back for a system call.
HANDLE handleOf(intptr_t handle) {
    return reinterpret_cast<HANDLE>(handle);
}

std::string randomPart() {
    static std::mt19937_64 random(std::random_device{}() ^ GetCurrentProcessId());
    // Small letters and digits only, 36 characters: Windows file names normally ignore case, so
    // capitals would add no new names.
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string part;
    for (int i = 0; i < 6; ++i) {
        part += kLetters[random() % (sizeof kLetters - 1)];
    }
    return part;
}

// The names Windows keeps for its devices (CON, NUL, COM1, ...), with any extension: in the
// long form they would make a file no other program can open.
bool isDeviceName(const std::string& name) {
    // The part before the first dot decides: "nul.txt" gives "nul". Without a dot find() returns
    // npos and the whole name is taken.
    std::string stem = name.substr(0, name.find('.'));
    // Spaces before the dot don't count either: "con .txt" is still CON.
    while (!stem.empty() && (stem.back() == ' ')) {
        stem.pop_back();
    }
    std::transform(stem.begin(), stem.end(), stem.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL" || stem == "CONIN$" ||
        stem == "CONOUT$") {
        return true;
    }
    // Exactly four characters, ending in a digit from 1 to 9: COM1 and LPT9 match, COM0 and COM10
    // don't.
    return stem.size() == 4 && (stem.rfind("COM", 0) == 0 || stem.rfind("LPT", 0) == 0) &&
           stem[3] >= '1' && stem[3] <= '9';
}

}  // namespace

NewFile::~NewFile() {
    close();
}

void NewFile::close() {
    // -1 is also the value of INVALID_HANDLE_VALUE, so it can't be mistaken for an open handle.
    if (handle_ != -1) {
        CloseHandle(handleOf(handle_));
        handle_ = -1;
    }
}

bool NewFile::write(const char* data, size_t size, std::string& reason) {
    size_t done = 0;
    while (done < size) {
        // WriteFile takes a 32-bit count, which a size_t may exceed, so large blocks go in pieces
        // of at most 0x40000000 bytes (1 GiB). A block of 3 GiB takes three calls.
        const DWORD piece = static_cast<DWORD>(std::min<size_t>(size - done, 0x40000000u));
        DWORD written = 0;
        if (!WriteFile(handleOf(handle_), data + done, piece, &written, nullptr)) {
            reason = lastErrorText();
            return false;
        }
        // Advances by what was really written, not by what was asked for.
        done += written;
    }
    return true;
}

bool NewFile::finish(std::string& reason) {
    if (!FlushFileBuffers(handleOf(handle_))) {
        // The error text is read before close(), since CloseHandle may replace the last error.
        reason = lastErrorText();
        close();
        return false;
    }
    const bool closed = CloseHandle(handleOf(handle_)) != 0;
    // Cleared whatever CloseHandle answered, so that the destructor doesn't close the handle a
    // second time.
    handle_ = -1;
    if (!closed) {
        reason = lastErrorText();
    }
    return closed;
}

std::shared_ptr<OutputFolder> OutputFolder::open(const std::string& path, std::string& reason) {
    std::wstring folder = longPath(path);
    // Without delete sharing: the folder cannot be renamed, moved or removed while it is open.
    const HANDLE handle =
        CreateFileW(folder.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        reason = lastErrorText();
        return nullptr;
    }
    // FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open a folder, but it opens an ordinary
    // file as well. The attributes have to tell the two apart.
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(handle, &information) ||
        (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        reason = "not a folder";
        CloseHandle(handle);
        return nullptr;
    }
    std::shared_ptr<OutputFolder> result(new OutputFolder());
    result->path_ = path;
    result->handle_ = reinterpret_cast<intptr_t>(handle);
    // The other methods append a name directly to long_, so it must end in a backslash. A drive's
    // root may have one already, hence the test.
    if (folder.back() != L'\\') {
        folder += L'\\';
    }
    result->long_ = folder;
    return result;
}

OutputFolder::~OutputFolder() {
    if (handle_ != -1) {
        CloseHandle(handleOf(handle_));
    }
}

bool OutputFolder::writable(std::string& reason) const {
    // Windows tells whether a folder takes new files only by trying: a file that goes when it
    // is closed, so that nothing is left, whatever happens.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::wstring probe = long_ + widen(".fennrake-probe-" + randomPart());
        const HANDLE file =
            CreateFileW(probe.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                        FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            // Closing the handle is also what deletes the probe file.
            CloseHandle(file);
            return true;
        }
        // A name already taken says nothing about the folder, so another is tried; a different
        // error is the answer sought.
        if (GetLastError() != ERROR_FILE_EXISTS) {
            break;
        }
    }
    reason = lastErrorText();
    return false;
}

bool OutputFolder::state(const std::string& name, FileState& state, std::string& reason) const {
    state = FileState{};
    // Device names are answered without being opened. With exists true and regular false the
    // caller sees that something other than a file has the name.
    if (isDeviceName(name)) {
        state.exists = true;  // a device, not a regular file
        return true;
    }
    // Asks for the attributes alone and shares everything, so a file in use by another program can
    // still be looked at. The two flags allow folders to be opened and show a link itself instead
    // of its target.
    const HANDLE file =
        CreateFileW((long_ + widen(name)).c_str(), FILE_READ_ATTRIBUTES,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        // Not found is a valid answer: the call succeeds and the state keeps exists == false.
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) {
            return true;
        }
        reason = errorText(code);
        return false;
    }
    BY_HANDLE_FILE_INFORMATION information{};
    const bool known = GetFileInformationByHandle(file, &information) != 0;
    if (!known) {
        // Read before CloseHandle, which could overwrite the error.
        reason = lastErrorText();
    }
    CloseHandle(file);
    if (!known) {
        return false;
    }
    const DWORD attributes = information.dwFileAttributes;
    state.exists = true;
    state.regular = (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT |
                                   FILE_ATTRIBUTE_DEVICE)) == 0;
    state.readOnly = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
    state.links = information.nNumberOfLinks;
    state.device = information.dwVolumeSerialNumber;
    // Windows gives the 64-bit number in two halves of 32 bits; high 1 and low 2 make 4294967298.
    // The cast comes before the shift, which would otherwise lose the high half.
    state.index =
        (static_cast<uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
    state.size =
        (static_cast<uint64_t>(information.nFileSizeHigh) << 32) | information.nFileSizeLow;
    state.modified = static_cast<int64_t>(
        (static_cast<uint64_t>(information.ftLastWriteTime.dwHighDateTime) << 32) |
        information.ftLastWriteTime.dwLowDateTime);
    return true;
}

// The entry to imitate isn't used here: a target's read-only attribute is carried over by
// replace() instead.
bool OutputFolder::create(const std::string& prefix, const std::string&, std::string& made,
                          NewFile& file, std::string& reason) const {
    // Delete sharing, so that an interruption can remove it while it is still open.
    for (int attempt = 0; attempt < 100; ++attempt) {
        made = prefix + randomPart();
        // CREATE_NEW fails when the name exists, so an existing file is neither opened nor
        // emptied; such a clash leads to another random name.
        const HANDLE handle = CreateFileW((long_ + widen(made)).c_str(), GENERIC_WRITE,
                                          FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                          FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            file.handle_ = reinterpret_cast<intptr_t>(handle);
            return true;
        }
        if (GetLastError() != ERROR_FILE_EXISTS) {
            break;
        }
    }
    reason = lastErrorText();
    return false;
}

bool OutputFolder::replace(const std::string& from, const std::string& to, bool force,
                           std::string& reason) const {
    const std::wstring source = long_ + widen(from);
    const std::wstring target = long_ + widen(to);
    // A read-only target is replaced only when forced: the attribute comes off for the
    // rename and goes on the new file, as Linux keeps the mode.
    const DWORD attributes = GetFileAttributesW(target.c_str());
    // INVALID_FILE_ATTRIBUTES has all its bits set, so a missing target would look read-only
    // without the first test.
    const bool readOnly =
        attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
    if (readOnly && force) {
        SetFileAttributesW(target.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    }
    if (!MoveFileExW(source.c_str(), target.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        // The reason is saved first, because restoring the attribute can change the last error.
        reason = lastErrorText();
        if (readOnly && force) {
            SetFileAttributesW(target.c_str(), attributes);
        }
        return false;
    }
    if (readOnly && force) {
        // The name now belongs to the new file, so its attributes are read afresh and the
        // read-only one is added to them.
        const DWORD now = GetFileAttributesW(target.c_str());
        if (now != INVALID_FILE_ATTRIBUTES) {
            SetFileAttributesW(target.c_str(), now | FILE_ATTRIBUTE_READONLY);
        }
    }
    return true;
}

bool OutputFolder::keep(const std::string& name, const std::string& prefix, std::string& kept,
                        std::string& reason) const {
    const std::wstring source = long_ + widen(name);
    for (int attempt = 0; attempt < 100; ++attempt) {
        kept = prefix + randomPart();
        const std::wstring copy = long_ + widen(kept);
        // A second name for the same file where the volume has hard links, a copy elsewhere.
        if (CreateHardLinkW(copy.c_str(), source.c_str(), nullptr) ||
            CopyFileW(source.c_str(), copy.c_str(), TRUE)) {
            return true;
        }
        // The error is that of CopyFileW, the later of the two calls. When the name is taken, the
        // link fails and so does the copy, whose TRUE forbids overwriting; then another name is
        // tried.
        if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) {
            break;
        }
    }
    reason = lastErrorText();
    return false;
}

int OutputFolder::watch(const std::string& name) const {
    // Passes the full long-form path, so the entry can be found without this object's folder
    // handle.
    return registerTemporary(long_ + widen(name));
}

bool OutputFolder::remove(const std::string& name) const {
    return DeleteFileW((long_ + widen(name)).c_str()) != 0;
}

// Nothing to do here: replace() asks for each rename to be written through to the disk.
void OutputFolder::sync() const {}

}  // namespace sim

#endif
