// tarvalis.exe cleaning a small stick a hundred times over: its GDI objects, its windows and its
// kernel handles stand where the early cleans left them.
//
// Wine's GetGuiResources is a stub that answers 0, so the driver counts from outside what it
// can: the GDI objects in the program's own GDI handle table (which Wine keeps per process,
// reached through the process's PEB as on Windows), the windows of the process (top-level,
// child and message-only) and its kernel handles as the system lists them. Icons, cursors,
// menus and timers have no count that another process can read under Wine.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "core/controls.h"
#include "platform/win32/windows_api.h"
#include "support/text_print.h"
#include "win32/e2e/tarvalis_exe.h"
#include "win32/wine_drives.h"

#include <winternl.h>

namespace tarvalis {
namespace {

using namespace e2e;
namespace wine = test::wine;
using test::U;

static_assert(sizeof(void*) == 8, "the PEB and GDI table layouts below are the 64-bit ones");

// Where the 64-bit PEB keeps the address of the GDI handle table, and one entry of the table.
constexpr std::size_t kPebGdiSharedHandleTable = 0xF8;
constexpr std::size_t kGdiTableEntries = 0x10000;
struct GdiTableEntry {
    std::uint64_t object;
    std::uint32_t owner;
    std::uint16_t unique;
    std::uint8_t type;  // 0 for a free entry
    std::uint8_t flags;
    std::uint64_t userPointer;
};
static_assert(sizeof(GdiTableEntry) == 24);

constexpr ULONG kSystemHandleInformation = 16;
struct SystemHandleEntry {
    ULONG processId;
    UCHAR objectType;
    UCHAR flags;
    USHORT handle;
    PVOID object;
    ACCESS_MASK access;
};
struct SystemHandles {
    ULONG count;
    SystemHandleEntry handles[1];
};

// What a lock or a condition asks the system for, an event or a semaphore with all access.
constexpr ACCESS_MASK kWaitObjectAccess = 0x1F0003;

struct ObjectCounts {
    DWORD guiGdi = 0;  // GetGuiResources, where the system counts
    DWORD guiUser = 0;
    DWORD guiError = 0;
    std::map<int, int> gdiByType;
    int gdi = -1;
    int windows = -1;
    int handles = -1;
    int waitObjects = -1;  // of the handles

    bool operator==(const ObjectCounts&) const = default;
};

// GDI objects by type in the handle table of a process; -1 when the table cannot be read.
int GdiObjects(HANDLE process, std::map<int, int>& byType) {
    byType.clear();
    PROCESS_BASIC_INFORMATION basic{};
    ULONG length = 0;
    if (NtQueryInformationProcess(process, ProcessBasicInformation, &basic, sizeof(basic),
                                  &length) != 0) {
        return -1;
    }
    std::uint64_t table = 0;
    SIZE_T got = 0;
    if (!ReadProcessMemory(
            process,
            static_cast<const char*>(static_cast<const void*>(basic.PebBaseAddress)) +
                kPebGdiSharedHandleTable,
            &table, sizeof(table), &got) ||
        table == 0) {
        return -1;
    }
    std::vector<GdiTableEntry> entries(kGdiTableEntries);
    if (!ReadProcessMemory(process, reinterpret_cast<const void*>(table), entries.data(),
                           entries.size() * sizeof(GdiTableEntry), &got)) {
        return -1;
    }
    int count = 0;
    for (const GdiTableEntry& entry : entries) {
        if (entry.type == 0) continue;
        ++count;
        ++byType[entry.type];
    }
    return count;
}

struct WindowTally {
    DWORD processId;
    int count;
};

BOOL CALLBACK CountChild(HWND hwnd, LPARAM tally) {
    auto* t = reinterpret_cast<WindowTally*>(tally);
    DWORD owner = 0;
    GetWindowThreadProcessId(hwnd, &owner);
    if (owner == t->processId) ++t->count;
    return TRUE;
}

BOOL CALLBACK CountTopLevel(HWND hwnd, LPARAM tally) {
    auto* t = reinterpret_cast<WindowTally*>(tally);
    DWORD owner = 0;
    GetWindowThreadProcessId(hwnd, &owner);
    if (owner != t->processId) return TRUE;
    ++t->count;
    EnumChildWindows(hwnd, CountChild, tally);  // all descendants, not only the children
    return TRUE;
}

// Every window of a process, hidden and message-only ones included.
int WindowsOf(DWORD processId) {
    WindowTally tally{processId, 0};
    EnumWindows(CountTopLevel, reinterpret_cast<LPARAM>(&tally));
    for (HWND w = FindWindowExW(HWND_MESSAGE, nullptr, nullptr, nullptr); w != nullptr;
         w = FindWindowExW(HWND_MESSAGE, w, nullptr, nullptr)) {
        CountTopLevel(w, reinterpret_cast<LPARAM>(&tally));
    }
    return tally.count;
}

// The kernel handles a process holds, as the system's handle list gives them, and how many of
// them are wait objects; -1 without the list.
int KernelHandlesOf(DWORD processId, int& waitObjects) {
    waitObjects = -1;
    std::vector<char> buffer(1 << 20);
    ULONG length = 0;
    NTSTATUS status;
    while ((status = NtQuerySystemInformation(
                static_cast<SYSTEM_INFORMATION_CLASS>(kSystemHandleInformation), buffer.data(),
                static_cast<ULONG>(buffer.size()), &length)) ==
           static_cast<NTSTATUS>(0xC0000004L)) {  // the list grew: a larger buffer
        buffer.resize(buffer.size() * 2);
    }
    if (status != 0) return -1;
    const auto* list = reinterpret_cast<const SystemHandles*>(buffer.data());
    int count = 0;
    waitObjects = 0;
    for (ULONG i = 0; i < list->count; ++i) {
        if (list->handles[i].processId != processId) continue;
        ++count;
        if (list->handles[i].access == kWaitObjectAccess) ++waitObjects;
    }
    return count;
}

ObjectCounts CountObjects(HANDLE process, DWORD processId) {
    ObjectCounts counts;
    counts.guiGdi = GetGuiResources(process, GR_GDIOBJECTS);
    counts.guiUser = GetGuiResources(process, GR_USEROBJECTS);
    counts.guiError = GetLastError();
    counts.gdi = GdiObjects(process, counts.gdiByType);
    counts.windows = WindowsOf(processId);
    counts.handles = KernelHandlesOf(processId, counts.waitObjects);
    return counts;
}

// Counts once nothing is being painted any more: two readings a little apart that agree.
ObjectCounts SettledCounts(HANDLE process, DWORD processId) {
    ObjectCounts counts = CountObjects(process, processId);
    for (int attempt = 0; attempt < 20; ++attempt) {
        Sleep(100);
        const ObjectCounts again = CountObjects(process, processId);
        if (again == counts) break;
        counts = again;
    }
    return counts;
}

std::string Describe(const ObjectCounts& counts) {
    std::string text = std::to_string(counts.gdi) + " GDI objects (";
    bool first = true;
    for (const auto& [type, count] : counts.gdiByType) {
        // The types as Wine's table numbers them, where the number is known.
        const char* name = type == 0x01   ? "DC"
                           : type == 0x04 ? "region"
                           : type == 0x08 ? "palette"
                           : type == 0x09 ? "bitmap"
                           : type == 0x0a ? "font"
                           : type == 0x10 ? "brush or pen"
                                          : nullptr;
        char item[48];
        if (name != nullptr) {
            std::snprintf(item, sizeof(item), "%s%s %d", first ? "" : ", ", name, count);
        } else {
            std::snprintf(item, sizeof(item), "%stype %02x %d", first ? "" : ", ", type, count);
        }
        text += item;
        first = false;
    }
    text += "), " + std::to_string(counts.windows) + " windows, " + std::to_string(counts.handles) +
            " kernel handles (" + std::to_string(counts.waitObjects) +
            " wait objects); GetGuiResources " + std::to_string(counts.guiGdi) + " GDI, " +
            std::to_string(counts.guiUser) + " USER";
    return text;
}

// The counts must see an object of each kind come and go, or the comparison below says nothing.
TEST(ObjectCounts, SeeABrushWindowsAndAnEventComeAndGo) {
    HANDLE self =
        OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, GetCurrentProcessId());
    ASSERT_NE(self, nullptr);
    const DWORD id = GetCurrentProcessId();
    struct Round {
        ObjectCounts with;
        ObjectCounts after;
    };
    const auto round = [&] {
        HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
        HWND window = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                      nullptr, nullptr);
        HWND child = CreateWindowExW(0, L"STATIC", L"", WS_CHILD, 0, 0, 5, 5, window, nullptr,
                                     nullptr, nullptr);
        HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        Round r;
        r.with = CountObjects(self, id);
        EXPECT_NE(brush, nullptr);
        EXPECT_NE(child, nullptr);
        EXPECT_NE(event, nullptr);
        DeleteObject(brush);
        DestroyWindow(window);
        CloseHandle(event);
        r.after = CountObjects(self, id);
        return r;
    };
    // The first window of a thread brings the thread's own objects with it, for good, and Wine
    // gives a thread with top-level windows one of its own for input: a window kept open and a
    // first round keep those out of the count.
    HWND keeper = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                  nullptr, nullptr);
    ASSERT_NE(keeper, nullptr);
    round();
    const ObjectCounts before = CountObjects(self, id);
    ASSERT_GT(before.gdi, 0);
    ASSERT_GT(before.handles, 0);
    const Round second = round();
    EXPECT_EQ(second.with.gdi, before.gdi + 1);
    EXPECT_EQ(second.with.windows, before.windows + 2);
    EXPECT_EQ(second.with.handles, before.handles + 1);
    EXPECT_EQ(second.with.waitObjects, before.waitObjects + 1);
    EXPECT_EQ(second.after.gdiByType, before.gdiByType);
    EXPECT_EQ(second.after.windows, before.windows);
    EXPECT_EQ(second.after.handles, before.handles);
    DestroyWindow(keeper);
    CloseHandle(self);
}

TEST_F(TarvalisExe, AHundredCleansLeaveTheObjectCountsWhereTheEarlyOnesLeftThem) {
    constexpr int kCycles = 100;
    // The first clean starts from the idle window and slides it open; the second is the first
    // to start from the finished one. Wine keeps the display DCs it hands out for reuse (three
    // table entries each: the DC, its region and one more), and its cache takes one more DC in
    // the second clean, a DC that no window holds afterwards. From there on nothing may grow.
    constexpr int kBaselineCycle = 2;
    // A lock or a condition gets its wait object from the system the first time two threads
    // meet at it, at whichever clean that happens, and keeps it: the program has three (the
    // state lock, and the mutex and condition of the animation's wake-up). A leak adds one a
    // clean.
    constexpr int kLateWaitObjects = 3;
    SeenVersion();
    Start();
    // What GetGuiResources needs, and the table read besides.
    HANDLE query = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, processId_);
    ASSERT_NE(query, nullptr);

    int wrongReports = 0;
    const DWORD start = GetTickCount();
    ObjectCounts first;
    ObjectCounts baseline;
    for (int cycle = 1; cycle <= kCycles; ++cycle) {
        // A small stick with something to do each time: a worm, a decoy and a hidden folder.
        ASSERT_TRUE(wine::WriteFile(F(L"autorun.inf"), "[autorun]\r\nopen=recycle.exe\r\n"));
        ASSERT_TRUE(wine::WriteFile(F(L"Фото.lnk"), "L"));
        ASSERT_TRUE(wine::WriteFile(F(L"Фото\\лето.jpg"), "jpg"));
        SetFileAttributesW(F(L"Фото").c_str(), FILE_ATTRIBUTE_HIDDEN);

        SelectDrive(U("Без названия - F:"));
        HWND previous = Control(OpenDriveButton);
        Press(CureButton);
        ASSERT_TRUE(WaitFor([&] {
            return (previous == nullptr || !IsWindow(previous)) &&
                   Control(OpenDriveButton) != nullptr;
        })) << "clean "
            << cycle;
        const auto lines = Lines(Log());
        if (lines.size() != 8 || lines[2] != U(">>> 1 папок восстановлено.") ||
            lines[4] != U(">>> 2 вирусных элементов удалено.") ||
            lines[7] != U("Готово! Ваши файлы возродились из пепла! :)")) {
            ++wrongReports;
        }
        if (cycle == 1) first = SettledCounts(query, processId_);
        if (cycle == kBaselineCycle) baseline = SettledCounts(query, processId_);
    }
    const DWORD cyclesMs = GetTickCount() - start;
    const ObjectCounts after = SettledCounts(query, processId_);
    EXPECT_EQ(wrongReports, 0);
    std::printf("after the first clean:  %s\n", Describe(first).c_str());
    std::printf("after the second clean: %s\n", Describe(baseline).c_str());
    std::printf("after %d cleans:       %s\n", kCycles, Describe(after).c_str());
    std::printf("%d cleans in %lu ms\n", kCycles, cyclesMs);

    ASSERT_GT(baseline.gdi, 0);
    ASSERT_GT(baseline.windows, 0);
    ASSERT_GT(baseline.handles, 0);
    EXPECT_EQ(after.gdiByType, baseline.gdiByType);
    EXPECT_EQ(after.gdi, baseline.gdi);
    EXPECT_EQ(first.windows, baseline.windows);
    EXPECT_EQ(after.windows, baseline.windows);
    EXPECT_EQ(after.handles - after.waitObjects, baseline.handles - baseline.waitObjects);
    EXPECT_LE(after.waitObjects, baseline.waitObjects + kLateWaitObjects);
    if (first.guiGdi != 0 || first.guiUser != 0) {
        EXPECT_EQ(after.guiGdi, baseline.guiGdi);
        EXPECT_EQ(after.guiUser, baseline.guiUser);
    } else {
        std::printf("GetGuiResources counts nothing here (error %lu)\n", first.guiError);
    }
    CloseHandle(query);
    Close();
}

}  // namespace
}  // namespace tarvalis
