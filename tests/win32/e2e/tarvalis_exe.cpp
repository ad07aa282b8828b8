#include "win32/e2e/tarvalis_exe.h"

#include <cstdlib>

#include "platform/win32/wide.h"
#include "support/text_print.h"
#include "win32/wine_drives.h"

namespace tarvalis::e2e {

namespace wine = test::wine;
using test::U;
using win32::Utf16;
using win32::Wide;

namespace {
const wchar_t kSettingsKey[] = L"SOFTWARE\\Orvenic\\Vorlenta";
}  // namespace

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

bool WaitFor(const std::function<bool()>& condition, DWORD timeoutMs) {
    const DWORD start = GetTickCount();
    while (!condition()) {
        if (GetTickCount() - start > timeoutMs) return false;
        Sleep(20);
    }
    return true;
}

std::u16string WindowText(HWND hwnd) {
    const LRESULT length = SendMessageW(hwnd, WM_GETTEXTLENGTH, 0, 0);
    std::vector<wchar_t> text(static_cast<std::size_t>(length) + 64);
    const LRESULT got =
        SendMessageW(hwnd, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
    std::u16string out;
    for (LRESULT i = 0; i < got; ++i) {
        if (text[i] == L'\r') {
            out += u'\n';
            if (i + 1 < got && text[i + 1] == L'\n') ++i;
        } else {
            out += static_cast<char16_t>(text[i]);
        }
    }
    return out;
}

std::vector<std::u16string> Lines(const std::u16string& text) {
    std::vector<std::u16string> lines;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(u'\n', start);
        lines.push_back(text.substr(start, end - start));
        if (end == std::u16string::npos) return lines;
        start = end + 1;
    }
}

int ClientHeight(HWND hwnd) {
    RECT client{};
    GetClientRect(hwnd, &client);
    return client.bottom;
}

std::wstring Setting(const wchar_t* name) {
    wchar_t value[256] = {};
    DWORD size = sizeof(value);
    DWORD type = 0;
    if (RegGetValueW(HKEY_CURRENT_USER, kSettingsKey, name, RRF_RT_ANY, &type, value, &size) !=
            ERROR_SUCCESS ||
        type != REG_SZ) {
        return L"<none>";
    }
    return value;
}

std::wstring F(const std::wstring& name) {
    return std::wstring(wine::kPlainDrive) + L"\\" + name;
}

void TarvalisExe::SetUp() {
    wine::EmptyFolder(wine::kPlainDrive);
    RegDeleteTreeW(HKEY_CURRENT_USER, kSettingsKey);
}

void TarvalisExe::TearDown() {
    EndProcess();
    wine::EmptyFolder(wine::kPlainDrive);
}

void TarvalisExe::EndProcess() {
    if (process_ == nullptr) return;
    if (WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) {
        TerminateProcess(process_, 1);
        WaitForSingleObject(process_, 5000);
    }
    CloseHandle(process_);
    process_ = nullptr;
}

void StoreSetting(const wchar_t* name, const wchar_t* value) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kSettingsKey, 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                   static_cast<DWORD>((wcslen(value) + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
}

std::string Quoted(const std::string& path) {
    return "'" + path + "'";
}

int Counter(const std::vector<std::u16string>& lines, std::size_t line) {
    if (line >= lines.size() || lines[line].rfind(u">>> ", 0) != 0) return -1;
    int value = -1;
    for (std::size_t i = 4; i < lines[line].size(); ++i) {
        const char16_t c = lines[line][i];
        if (c < u'0' || c > u'9') break;
        value = (value < 0 ? 0 : value * 10) + (c - u'0');
    }
    return value;
}

void TarvalisExe::SeenVersion() {
    StoreSetting(L"Version", L"193");
}

void TarvalisExe::Start(const std::wstring& workingFolder, const std::wstring& exeCopy,
                        const std::wstring& variable) {
    const std::wstring exe = exeCopy.empty() ? wine::WindowsPathOf(Env("TARVALIS_EXE")) : exeCopy;
    std::wstring line = L"\"" + exe + L"\"";
    // The driver's environment with the one variable put first, so that it wins over the same
    // name further on.
    std::vector<wchar_t> environment;
    if (!variable.empty()) {
        environment.assign(variable.begin(), variable.end());
        environment.push_back(L'\0');
        const std::wstring name = variable.substr(0, variable.find(L'=') + 1);
        wchar_t* own = GetEnvironmentStringsW();
        for (const wchar_t* entry = own; *entry != L'\0'; entry += wcslen(entry) + 1) {
            if (_wcsnicmp(entry, name.c_str(), name.size()) == 0) continue;
            environment.insert(environment.end(), entry, entry + wcslen(entry) + 1);
        }
        FreeEnvironmentStringsW(own);
        environment.push_back(L'\0');
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    const DWORD before = GetTickCount();
    ASSERT_TRUE(CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, FALSE,
                               environment.empty() ? 0 : CREATE_UNICODE_ENVIRONMENT,
                               environment.empty() ? nullptr : environment.data(),
                               workingFolder.empty() ? nullptr : workingFolder.c_str(), &startup,
                               &info))
        << test::N(Utf16(exe));
    CloseHandle(info.hThread);
    process_ = info.hProcess;
    processId_ = info.dwProcessId;
    ASSERT_TRUE(WaitFor([&] { return (main_ = FindOwn(L"TarvalisMainWindow")) != nullptr; }));
    startMs_ = GetTickCount() - before;
    EXPECT_EQ(WindowText(main_), U("Тарвалис v1.93"));
}

HWND TarvalisExe::FindOwn(const wchar_t* windowClass) {
    for (HWND w = FindWindowExW(nullptr, nullptr, windowClass, nullptr); w != nullptr;
         w = FindWindowExW(nullptr, w, windowClass, nullptr)) {
        DWORD owner = 0;
        GetWindowThreadProcessId(w, &owner);
        if (owner == processId_ && IsWindowVisible(w)) return w;
    }
    return nullptr;
}

void TarvalisExe::Press(int id) {
    HWND button = Control(id);
    ASSERT_NE(button, nullptr) << id;
    PostMessageW(button, BM_CLICK, 0, 0);
}

void TarvalisExe::SelectDrive(const std::u16string& entry) {
    HWND list = Control(DriveList);
    ASSERT_TRUE(WaitFor([&] {
        return SendMessageW(list, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                            reinterpret_cast<LPARAM>(Wide(entry).c_str())) != LB_ERR;
    })) << test::N(entry);
    const LRESULT index = SendMessageW(list, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                       reinterpret_cast<LPARAM>(Wide(entry).c_str()));
    SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(index), 0);
    SendMessageW(main_, WM_COMMAND, MAKEWPARAM(DriveList, LBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(list));
    ASSERT_TRUE(WaitFor([&] { return IsWindowEnabled(Control(CureButton)) != FALSE; }));
}

bool TarvalisExe::WaitHeight(int height) {
    return WaitFor([&] { return ClientHeight(main_) == height; });
}

void TarvalisExe::Screenshot(const std::string& state) {
    const std::string folder = Env("TARVALIS_SHOTS");
    if (folder.empty()) return;
    Sleep(150);  // the last repaint reaches the display
    const std::string file = folder + "/" + Env("TARVALIS_SHOT_PREFIX") + state + ".png";
    EXPECT_EQ(wine::RunShell("mkdir -p '" + folder + "' && import -window root '" + file + "'"), 0)
        << file;
}

void TarvalisExe::Close() {
    PostMessageW(main_, WM_CLOSE, 0, 0);
    ASSERT_EQ(WaitForSingleObject(process_, 30000), WAIT_OBJECT_0);
    DWORD code = 1;
    GetExitCodeProcess(process_, &code);
    EXPECT_EQ(code, 0u);
}

}  // namespace tarvalis::e2e
