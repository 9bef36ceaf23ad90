/*
 * Turns narrow paths into absolute wide ones with the long-path prefix, and system error codes
 * into UTF-8 text. longPath builds on widen, and lastErrorText hands the thread's last error to
 * errorText, so call it before another system call replaces that error.
 */
#ifdef _WIN32

#include "sim/windows_path.h"

#include <windows.h>

#include <vector>

namespace sim {

std::wstring widen(const std::string& text) {
    // MultiByteToWideChar treats a length of 0 as an error.
    if (text.empty()) {
        return {};
    }
    const int size = static_cast<int>(text.size());
    const int wide = MultiByteToWideChar(CP_ACP, 0, text.data(), size, nullptr, 0);
    std::wstring result(static_cast<size_t>(wide), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), size, result.data(), wide);
    return result;
}

std::wstring longPath(const std::string& path) {
    const std::wstring wide = widen(path);
    if (wide.rfind(L"\\\\?\\", 0) == 0) {
        return wide;
    }
    // Made absolute before the prefix is added, because Windows no longer resolves relative parts
    // behind it. This call returns the size including the terminator, the second one the length
    // without it.
    const DWORD needed = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (needed == 0) {
        return wide;
    }
    std::vector<wchar_t> full(needed + 1);
    const DWORD length = GetFullPathNameW(wide.c_str(), needed + 1, full.data(), nullptr);
    const std::wstring absolute(full.data(), length);
    if (absolute.rfind(L"\\\\", 0) == 0) {
        return L"\\\\?\\UNC\\" + absolute.substr(2);  // \\server\share\...
    }
    return L"\\\\?\\" + absolute;
}

std::string errorText(unsigned long code) {
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring message = length > 0 && text != nullptr ? std::wstring(text, length) : L"";
    // The system allocated this buffer; the text has been copied out by now.
    LocalFree(text);
    // "Access is denied.\r\n" becomes "Access is denied". If nothing is left, the code's number is
    // given instead.
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' ||
                                message.back() == L'.' || message.back() == L' ')) {
        message.pop_back();
    }
    if (message.empty()) {
        return "system error " + std::to_string(code);
    }
    const int size = static_cast<int>(message.size());
    const int bytes =
        WideCharToMultiByte(CP_UTF8, 0, message.data(), size, nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, message.data(), size, result.data(), bytes, nullptr, nullptr);
    return result;
}

std::string lastErrorText() {
    return errorText(GetLastError());
}

}  // namespace sim

#endif
