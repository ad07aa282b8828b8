// tarvalis.exe asked for its help or version from a script or a console: it prints and exits,
// and opens no window.
#include "platform/win32/windows_api.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/win32/win32_console.h"
#include "win32/wine_drives.h"

namespace tarvalis {
namespace {

namespace wine = test::wine;

std::wstring WindowExe() {
    const char* path = std::getenv("TARVALIS_EXE");
    return path ? wine::WindowsPathOf(path) : L"tarvalis.exe";
}

struct Started {
    DWORD code = STILL_ACTIVE;
    std::string output;
};

// The program with its output into a pipe; one still running after the time limit (a window
// opened) is ended and reported so, where reading its pipe would wait for ever.
Started StartWithPipe(const std::wstring& args) {
    Started run;
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 1 << 16)) return run;
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    std::wstring line = L"\"" + WindowExe() + L"\" " + args;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    PROCESS_INFORMATION process{};
    const BOOL started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                        nullptr, &startup, &process);
    CloseHandle(writeEnd);
    if (started) {
        if (WaitForSingleObject(process.hProcess, 30000) != WAIT_OBJECT_0) {
            TerminateProcess(process.hProcess, 99);
            WaitForSingleObject(process.hProcess, 5000);
        } else {
            GetExitCodeProcess(process.hProcess, &run.code);
        }
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        char chunk[4096];
        DWORD read = 0;
        DWORD available = 0;
        while (PeekNamedPipe(readEnd, nullptr, 0, nullptr, &available, nullptr) && available > 0 &&
               ReadFile(readEnd, chunk, sizeof(chunk), &read, nullptr) && read > 0)
            run.output.append(chunk, read);
    }
    CloseHandle(readEnd);
    return run;
}

TEST(WindowProgram, HelpAndVersionPrintIntoTheOutputGivenAndExit) {
    // Wine's UI language comes from LC_ALL, as this test's entry sets it.
    const bool russian = win32::UserInterfaceIsRussian();
    const std::string usage = russian ? "Использование: tarvalis [--help | --version]\n"
                                      : "Usage: tarvalis [--help | --version]\n";
    for (const wchar_t* help : {L"--help", L"-h", L"--bogus --help"}) {
        SCOPED_TRACE(testing::Message() << "tarvalis.exe " << help);
        const Started run = StartWithPipe(help);
        EXPECT_EQ(run.code, 0u) << "still running means a window opened";
        EXPECT_EQ(run.output.substr(0, usage.size()), usage) << run.output;
        EXPECT_NE(run.output.find("tarvalis-cli --help"), std::string::npos) << run.output;
    }
    for (const wchar_t* version : {L"--version", L"-V"}) {
        const Started run = StartWithPipe(version);
        EXPECT_EQ(run.code, 0u);
        EXPECT_EQ(run.output, "tarvalis 1.93\n");
    }
}

// Started from a console with no output of its own, as cmd.exe starts a window program: the
// text appears in that console.
TEST(WindowProgram, HelpGoesToTheConsoleItWasStartedFrom) {
    // A console of this test's own for the while, and its standard handles back afterwards: the
    // other tests start their programs with them.
    const DWORD streams[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    HANDLE saved[3];
    for (int i = 0; i < 3; ++i) saved[i] = GetStdHandle(streams[i]);
    struct Restore {
        const DWORD* streams;
        HANDLE* saved;
        ~Restore() {
            FreeConsole();
            for (int i = 0; i < 3; ++i) SetStdHandle(streams[i], saved[i]);
        }
    } restore{streams, saved};
    FreeConsole();
    ASSERT_TRUE(AllocConsole());
    HANDLE screen =
        CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(screen, INVALID_HANDLE_VALUE);
    std::wstring line = L"\"" + WindowExe() + L"\" --version";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &startup, &process));
    DWORD code = STILL_ACTIVE;
    if (WaitForSingleObject(process.hProcess, 30000) != WAIT_OBJECT_0)
        TerminateProcess(process.hProcess, 99);
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    EXPECT_EQ(code, 0u);

    CONSOLE_SCREEN_BUFFER_INFO info{};
    ASSERT_TRUE(GetConsoleScreenBufferInfo(screen, &info));
    std::wstring text;
    for (SHORT row = 0; row <= info.dwCursorPosition.Y; ++row) {
        std::wstring cells(static_cast<std::size_t>(info.dwSize.X), L' ');
        DWORD read = 0;
        ReadConsoleOutputCharacterW(screen, cells.data(), info.dwSize.X, COORD{0, row}, &read);
        text += cells.substr(0, read);
    }
    CloseHandle(screen);
    EXPECT_NE(text.find(L"tarvalis 1.93"), std::wstring::npos) << "console: " << text.size();
}

}  // namespace
}  // namespace tarvalis
