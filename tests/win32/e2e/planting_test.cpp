// Libraries planted beside tarvalis.exe on the stick it is started from: the image imports
// nothing outside the known DLLs, carries the system-folder-only mark for its static imports,
// and no fake of any DLL the running process loads ever runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/controls.h"
#include "platform/win32/wide.h"
#include "support/text_print.h"
#include "win32/e2e/tarvalis_exe.h"
#include "win32/wine_drives.h"

#include <tlhelp32.h>

namespace tarvalis {
namespace {

using namespace e2e;
namespace wine = test::wine;
using test::U;

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::wstring Widen(const std::string& ascii) {
    return std::wstring(ascii.begin(), ascii.end());
}

std::string Narrow(std::wstring_view text) {
    std::string out;
    for (wchar_t c : text) out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

// What a PE file says about its imports and its load configuration; every read checked
// against the file's end.
struct PeFacts {
    bool readable = false;
    std::vector<std::string> imports;  // lower case
    std::optional<std::uint32_t> loadConfigSize;
    std::optional<std::uint16_t> dependentLoadFlags;
};

PeFacts ReadPe(const std::wstring& path) {
    PeFacts facts;
    std::ifstream file(path.c_str(), std::ios::binary);
    const std::vector<unsigned char> data{std::istreambuf_iterator<char>(file), {}};
    auto has = [&](std::uint64_t offset, std::uint64_t size) {
        return offset <= data.size() && size <= data.size() - offset;
    };
    auto number = [&](std::uint64_t offset, int size) -> std::uint64_t {
        std::uint64_t value = 0;
        for (int i = size - 1; i >= 0; --i) value = value << 8 | data[offset + i];
        return value;
    };
    if (!has(0x3C, 4)) return facts;
    const std::uint64_t pe = number(0x3C, 4);
    if (!has(pe, 24) || number(pe, 4) != 0x4550) return facts;
    const std::uint64_t sections = number(pe + 6, 2);
    const std::uint64_t optional = pe + 24;
    const std::uint64_t table = optional + number(pe + 20, 2);
    if (!has(optional, 2)) return facts;
    const std::uint64_t magic = number(optional, 2);
    const std::uint64_t directories = optional + (magic == 0x20B ? 112 : 96);
    auto offsetOf = [&](std::uint64_t rva) -> std::optional<std::uint64_t> {
        for (std::uint64_t i = 0; i < sections; ++i) {
            const std::uint64_t header = table + i * 40;
            if (!has(header, 40)) return std::nullopt;
            const std::uint64_t start = number(header + 12, 4);
            const std::uint64_t size = std::max(number(header + 8, 4), number(header + 16, 4));
            if (rva >= start && rva < start + size) return number(header + 20, 4) + rva - start;
        }
        return std::nullopt;
    };
    auto directory = [&](int entry) -> std::pair<std::uint64_t, std::uint64_t> {
        const std::uint64_t at = directories + static_cast<std::uint64_t>(entry) * 8;
        if (!has(at, 8)) return {0, 0};
        return {number(at, 4), number(at + 4, 4)};
    };
    if (!has(directories, 16 * 8)) return facts;
    facts.readable = true;

    if (const auto [rva, size] = directory(1); rva != 0 && size != 0) {
        const auto at = offsetOf(rva);
        for (std::uint64_t d = at.value_or(data.size()); has(d, 20); d += 20) {
            const std::uint64_t nameRva = number(d + 12, 4);
            if (nameRva == 0) break;
            const auto name = offsetOf(nameRva);
            if (!name || !has(*name, 1)) break;
            std::string text;
            for (std::uint64_t i = *name; i < data.size() && data[i] != 0; ++i) {
                text += static_cast<char>(data[i]);
            }
            facts.imports.push_back(Lower(text));
        }
    }
    if (const auto [rva, size] = directory(10); rva != 0 && size != 0) {
        const auto at = offsetOf(rva);
        if (at && has(*at, 4)) facts.loadConfigSize = static_cast<std::uint32_t>(number(*at, 4));
        if (at && facts.loadConfigSize >= 0x50 && has(*at, 0x50)) {
            facts.dependentLoadFlags = static_cast<std::uint16_t>(number(*at + 0x4E, 2));
        }
    }
    return facts;
}

// Windows 10's KnownDLLs (HKLM\System\CurrentControlSet\Control\Session Manager\KnownDLLs),
// which the loader never looks for in the program's folder, and comctl32, which the manifest
// binds to the side-by-side common controls 6 before any folder is searched.
const std::set<std::string> kSafeImports = {
    "advapi32.dll", "clbcatq.dll",  "combase.dll",  "comdlg32.dll", "coml2.dll",    "difxapi.dll",
    "gdi32.dll",    "gdiplus.dll",  "imagehlp.dll", "imm32.dll",    "kernel32.dll", "msctf.dll",
    "msvcrt.dll",   "normaliz.dll", "nsi.dll",      "ole32.dll",    "oleaut32.dll", "psapi.dll",
    "rpcrt4.dll",   "sechost.dll",  "setupapi.dll", "shcore.dll",   "shell32.dll",  "shlwapi.dll",
    "user32.dll",   "wldap32.dll",  "ws2_32.dll",   "comctl32.dll",
};

TEST(TarvalisExeImage, ImportsOnlyKnownLibrariesAndResolvesThemFromTheSystemFolder) {
    // The window program and the console program are both started from sticks.
    for (const char* program : {"TARVALIS_EXE", "TARVALIS_CLI_EXE"}) {
        SCOPED_TRACE(program);
        const PeFacts facts = ReadPe(wine::WindowsPathOf(Env(program)));
        ASSERT_TRUE(facts.readable);
        ASSERT_FALSE(facts.imports.empty());
        for (const std::string& name : facts.imports) {
            EXPECT_EQ(kSafeImports.count(name), 1u) << name << " is no known DLL";
        }
        ASSERT_TRUE(facts.loadConfigSize.has_value())
            << "the Load Configuration directory is empty";
        EXPECT_GE(*facts.loadConfigSize, 0x50u);
        ASSERT_TRUE(facts.dependentLoadFlags.has_value());
        EXPECT_EQ(*facts.dependentLoadFlags, LOAD_LIBRARY_SEARCH_SYSTEM32);
    }
}

struct Module {
    std::string name;  // lower case
    std::wstring path;
};

std::vector<Module> ModulesOf(DWORD processId) {
    std::vector<Module> modules;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, processId);
    if (snapshot == INVALID_HANDLE_VALUE) return modules;
    MODULEENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Module32FirstW(snapshot, &entry); more;
         more = Module32NextW(snapshot, &entry)) {
        modules.push_back({Lower(Narrow(entry.szModule)), entry.szExePath});
    }
    CloseHandle(snapshot);
    return modules;
}

class Planting : public TarvalisExe {
  protected:
    void TearDown() override {
        TarvalisExe::TearDown();
        wine::EmptyFolder(wine::kLabelledDrive);
    }

    // What a user does in one session: the help and options panels, a clean of F:. The DLLs
    // loaded at each step are collected, since some come and go.
    void Session(std::map<std::string, std::wstring>& loaded) {
        auto collect = [&] {
            for (const Module& m : ModulesOf(processId_)) loaded.emplace(m.name, m.path);
        };
        collect();
        // Each panel by its own controls, not by heights a slide passes: a loaded machine
        // slides slowly.
        for (const auto& [button, control] : {std::pair{HelpButton, HelpText},
                                              std::pair{OptionsButton, RemoveOfficeTempCheckBox}}) {
            Press(button);
            ASSERT_TRUE(WaitFor([&] { return Control(control) != nullptr; }, 60000)) << button;
            collect();
            Press(button);
            ASSERT_TRUE(WaitFor([&] { return Control(control) == nullptr; }, 60000)) << button;
            ASSERT_TRUE(WaitHeight(kClosedHeight));
        }
        SelectDrive(U("Без названия - F:"));
        Press(CureButton);
        ASSERT_TRUE(WaitFor([&] { return Control(OpenDriveButton) != nullptr; }, 60000));
        collect();
        Close();
    }

    // The DLLs that the loader resolves before the program runs: the exe's static imports and
    // theirs, as the loaded files' own import tables say.
    static std::set<std::string> StaticClosure(const std::map<std::string, std::wstring>& loaded) {
        std::set<std::string> closure;
        std::vector<std::string> pending = ReadPe(wine::WindowsPathOf(Env("TARVALIS_EXE"))).imports;
        while (!pending.empty()) {
            const std::string name = pending.back();
            pending.pop_back();
            if (!closure.insert(name).second) continue;
            const auto it = loaded.find(name);
            if (it == loaded.end()) continue;
            for (const std::string& next : ReadPe(it->second).imports) pending.push_back(next);
        }
        return closure;
    }

    // Copies of tarvalis.exe and of the fake, under each name, in folder (the program's working
    // folder too), then one session from there with the loader told to prefer a DLL beside the
    // program; every fake that ran goes into ran, and none of them may be what the session
    // loaded.
    void RunPlanted(const std::wstring& folder, const std::vector<std::string>& names,
                    std::vector<std::string>& ran) {
        SCOPED_TRACE(test::N(win32::Utf16(folder)));
        const std::wstring exe = folder + L"\\tarvalis.exe";
        ASSERT_TRUE(
            CopyFileW(wine::WindowsPathOf(Env("TARVALIS_EXE")).c_str(), exe.c_str(), FALSE));
        std::wstring overrides = L"WINEDLLOVERRIDES=mscoree,mshtml=;";
        for (const std::string& name : names) {
            const std::wstring dll = folder + L"\\" + Widen(name);
            ASSERT_TRUE(
                CopyFileW(wine::WindowsPathOf(TARVALIS_PLANTED_DLL).c_str(), dll.c_str(), FALSE));
            overrides += Widen(name.substr(0, name.size() - 4)) + L",";
        }
        overrides.back() = L'=';
        overrides += L"n,b";
        std::map<std::string, std::wstring> loaded;
        ASSERT_TRUE(wine::WriteFile(F(L"autorun.inf"), "[autorun]"));
        Start(folder + L"\\", exe, overrides);
        if (!HasFatalFailure()) Session(loaded);
        for (const std::string& name : names) {
            if (wine::Exists(folder + L"\\" + Widen(name) + L".ran")) ran.push_back(name);
        }
        for (const auto& [name, path] : loaded) {
            if (std::find(names.begin(), names.end(), name) == names.end()) continue;
            EXPECT_NE(_wcsnicmp(path.c_str(), folder.c_str(), folder.size()), 0)
                << name << " came from beside the program";
        }
    }

    // The stick, and a folder of the host's as the program's own.
    static std::vector<std::wstring> PlantingFolders() {
        const std::string host = Env("TARVALIS_DRIVES") + "/program";
        wine::RunShell("rm -rf " + Quoted(host) + " && mkdir -p " + Quoted(host));
        return {std::wstring(wine::kLabelledDrive), wine::WindowsPathOf(host)};
    }
};

// Whether this loader keeps the image's mark: the probe imports version.dll statically, and
// a fake of it sits beside the probe.
bool LoaderHonoursTheMark() {
    const std::string folder = Env("TARVALIS_DRIVES") + "/probe";
    wine::RunShell("rm -rf " + Quoted(folder) + " && mkdir -p " + Quoted(folder) + " && cp " +
                   Quoted(TARVALIS_LOADER_PROBE) + " " + Quoted(folder) + " && cp " +
                   Quoted(TARVALIS_PLANTED_DLL) + " " + Quoted(folder + "/version.dll"));
    SetEnvironmentVariableW(L"WINEDLLOVERRIDES", L"mscoree,mshtml=;version=n,b");
    const int code =
        wine::RunProgram(L"\"" + wine::WindowsPathOf(folder + "/loader_probe.exe") + L"\"");
    SetEnvironmentVariableW(L"WINEDLLOVERRIDES", L"mscoree,mshtml=");
    wine::RunShell("rm -rf " + Quoted(folder));
    return code == 0;
}

TEST_F(Planting, NoFakeOfAnyLibraryTheProcessLoadsEverRuns) {
    SeenVersion();
    ASSERT_TRUE(wine::WriteFile(F(L"autorun.inf"), "[autorun]"));
    std::map<std::string, std::wstring> loaded;
    Start();
    Session(loaded);
    if (HasFatalFailure()) return;
    ASSERT_GT(loaded.size(), 5u);
    const std::set<std::string> closure = StaticClosure(loaded);

    // Those the program or the libraries it uses load while it runs: the search is the system
    // folder's alone by then. Windows never looks beside the program for a known DLL, at any
    // time, while Wine told to prefer native DLLs does: those are left out.
    std::vector<std::string> runTime, loadTime;
    for (const auto& [name, path] : loaded) {
        std::printf("loaded: %-22s %-10s %s\n", name.c_str(),
                    kSafeImports.count(name) != 0 && name != "comctl32.dll" ? "known"
                    : closure.count(name) != 0                              ? "load time"
                                                                            : "run time",
                    Narrow(path).c_str());
        // Wine's own user-mode display driver has no counterpart in a Windows process, and
        // Wine's graphics layer loads it by a search of its own.
        const bool wineDriver = name.size() > 4 && name.compare(name.size() - 4, 4, ".drv") == 0;
        if (name == "tarvalis.exe" || name == "ntdll.dll" || wineDriver) continue;
        const bool known = kSafeImports.count(name) != 0 && name != "comctl32.dll";
        if (known) continue;
        (closure.count(name) != 0 ? loadTime : runTime).push_back(name);
    }
    ASSERT_FALSE(runTime.empty());
    std::vector<std::string> ran;
    for (const std::wstring& folder : PlantingFolders()) RunPlanted(folder, runTime, ran);
    EXPECT_TRUE(ran.empty()) << "planted and run: " << ran.front();

    // Those the loader resolves before the first instruction: the image's mark keeps them to
    // the system folder on Windows 10 and later, where most are known DLLs besides.
    if (!LoaderHonoursTheMark()) {
        std::printf(
            "this loader ignores the image's DependentLoadFlags: the %zu load-time "
            "DLLs are left to the mark and the known-DLL list of Windows\n",
            loadTime.size());
        return;
    }
    ran.clear();
    for (const std::wstring& folder : PlantingFolders()) RunPlanted(folder, loadTime, ran);
    EXPECT_TRUE(ran.empty()) << "planted and run: " << ran.front();
}

}  // namespace
}  // namespace tarvalis
