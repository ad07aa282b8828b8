#pragma once

#include "platform/win32/windows_api.h"

#include <cstdint>
#include <set>
#include <string>
#include <string_view>

// What the Windows tests need of the Wine prefix that tools/wine-run/wine-run.sh prepares:
// the test drives, Unix commands for what only the host can do, and small file helpers.
namespace tarvalis::test::wine {

// The drives mapped for every run: E: labelled, F: plain (empty label).
inline constexpr wchar_t kLabelledDrive[] = L"E:";
inline constexpr wchar_t kPlainDrive[] = L"F:";
inline constexpr char16_t kLabelledDriveLabel[] = u"TESTSTICK";
inline constexpr std::uint32_t kLabelledDriveSerial = 0x1234abcd;

// The Unix folder behind a test drive letter ('e', 'f', 'g').
std::string DriveFolder(char letter);
// The Windows path of a Unix path, through Wine's Z: drive.
std::wstring WindowsPathOf(std::string_view unixPath);

// Runs a Unix shell command line on the host and waits; its exit status, or -1.
int RunShell(const std::string& command);
// The same, with what the command wrote to its standard output.
int RunShellOutput(const std::string& command, std::string& output);
// Runs a Windows command line and waits; its exit code, or -1 when it could not start.
int RunProgram(const std::wstring& commandLine, DWORD timeoutMs = 60000);

// Runs a Windows command line, waits, and gives what it wrote to its standard output.
int RunProgramOutput(const std::wstring& commandLine, std::string& output, DWORD timeoutMs = 60000);

// Removes everything inside a folder (attributes forced), the folder itself stays.
void EmptyFolder(const std::wstring& folder);
// Writes a file with the given bytes; creates missing folders on the way.
bool WriteFile(const std::wstring& path, std::string_view bytes);
bool MakeFolder(const std::wstring& path);
bool Exists(const std::wstring& path);
DWORD Attributes(const std::wstring& path);

// The ids of the explorer.exe processes running now.
std::set<DWORD> ExplorerProcesses();

// A file that carries the infection mark: size bytes, "dungcoi" at offset 12480.
std::string InfectedExecutable(std::size_t size = 12488);

// Moves a test drive in Wine's mount manager at run time: mapped to its folder as a
// removable drive, or unmapped. The mount manager is Wine's; winecfg uses the same request.
bool MapRemovableDrive(char letter, const std::string& unixFolder);
bool UnmapDrive(char letter);

}  // namespace tarvalis::test::wine
