// The Windows program: the Win32 platform under the shared core.
#include "platform/win32/windows_api.h"

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "cli/cli.h"
#include "cli/messages.h"
#include "platform/platform.h"
#include "platform/win32/system_library.h"
#include "platform/win32/wide.h"
#include "platform/win32/win32_console.h"
#include "platform/win32/win32_file_system.h"
#include "platform/win32/win32_registry.h"
#include "platform/win32/win32_system.h"
#include "platform/win32/win32_volumes.h"
#include "platform/win32/win32_window_system.h"

namespace {

// --help and --version go to the output the program was given, or else to the console it was
// started from, and no window opens. A window program has no console of its own: with neither
// there is nowhere to print, and a message box would stop a script, so it just fails.
std::optional<int> AnswerFromConsole() {
    std::vector<std::u16string> args;
    for (int i = 1; i < __argc; ++i) args.push_back(tarvalis::win32::Utf16(__wargv[i]));
    tarvalis::SetLanguage(tarvalis::win32::UserInterfaceIsRussian() ? tarvalis::Language::Russian
                                                                    : tarvalis::Language::English);
    const auto answer = tarvalis::WindowProgramAnswer(u"tarvalis", args);
    if (!answer) return std::nullopt;
    if (!tarvalis::win32::AttachParentConsoleOutput()) return 1;
    tarvalis::win32::Win32Console console;
    return console.WriteOut(*answer) ? 0 : 1;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    tarvalis::win32::RestrictDllSearchToSystemFolder();
    if (const auto code = AnswerFromConsole()) return *code;
    // An empty card reader slot must not raise the system's "insert a disk" box on a probe.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);

    tarvalis::win32::InitCommonControlsFromSystem(ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES);

    tarvalis::win32::Win32WindowSystem windows(instance);
    tarvalis::win32::Win32Volumes volumes;
    tarvalis::win32::Win32FileSystem files;
    tarvalis::win32::Win32Registry registry;
    tarvalis::win32::Win32System system;
    tarvalis::Platform platform{windows, volumes, files, registry, system};
    return tarvalis::RunProgram(platform);
}
