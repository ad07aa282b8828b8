// tarvalis-cli.exe: the command-line program over the Win32 platform layer.
#include "platform/win32/windows_api.h"

#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/messages.h"
#include "platform/win32/system_library.h"
#include "platform/win32/wide.h"
#include "platform/win32/win32_console.h"
#include "platform/win32/win32_file_system.h"
#include "platform/win32/win32_host_files.h"
#include "platform/win32/win32_registry.h"
#include "platform/win32/win32_system.h"
#include "platform/win32/win32_volumes.h"

int wmain(int argc, wchar_t** argv) {
    tarvalis::win32::RestrictDllSearchToSystemFolder();
    // An empty card reader slot must not raise the system's "insert a disk" box on a probe.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);

    tarvalis::SetLanguage(tarvalis::win32::UserInterfaceIsRussian() ? tarvalis::Language::Russian
                                                                    : tarvalis::Language::English);
    std::vector<std::u16string> args;
    for (int i = 1; i < argc; ++i) args.push_back(tarvalis::win32::Utf16(argv[i]));
    auto parsed = tarvalis::ParseCommandLine(args);

    tarvalis::win32::Win32Console console;
    if (!parsed.line) {
        tarvalis::ReportError(console, parsed.error);
        return tarvalis::kExitUsage;
    }
    tarvalis::win32::Win32Volumes volumes;
    tarvalis::win32::Win32FileSystem files;
    tarvalis::win32::Win32Registry registry;
    tarvalis::win32::Win32System system;
    tarvalis::win32::Win32HostFiles host;
    tarvalis::CliPlatform cli{volumes, files, registry, system, console, host};
    return tarvalis::RunCommandLine(*parsed.line, cli);
}
