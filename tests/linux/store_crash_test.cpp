#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <thread>

#include "settings/registry.h"
#include "settings/settings.h"
#include "support/store_fixture.h"
#include "support/watchdog.h"
#include "text/text.h"

namespace tarvalis::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kValues = 5;

std::u16string ValueName(int j) {
    return u"Value" + FormatDecimal(j);
}

// The text of write number c of generation g, padded to the 126 characters a read can return.
std::u16string WriteText(int generation, int c) {
    std::u16string text = u"g" + FormatDecimal(generation) + u"c" + FormatDecimal(c) + u"-";
    text.resize(126, u'x');
    return text;
}

// The write number in a text of the generation, or 0 when it is not one.
int WriteNumber(std::u16string_view text, int generation) {
    const std::u16string prefix = u"g" + FormatDecimal(generation) + u"c";
    if (text.substr(0, prefix.size()) != prefix) return 0;
    const int c = ParseDecimal(text.substr(prefix.size()));
    return text == WriteText(generation, c) ? c : 0;
}

// Runs in a forked child: value c % 5 gets text c, for c = 1, 2, ... until the child is killed.
[[noreturn]] void WriteUntilKilled(const fs::path& folder, int generation, int readyFd) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    RegistryFileStore store(folder);
    const char ready = 1;
    if (::write(readyFd, &ready, 1) != 1) ::_exit(2);
    for (int c = 1; c < 1000000; ++c)
        RegistryWriteValue(store, SettingsKey, ValueName(c % kValues), WriteText(generation, c), 1,
                           u".");
    ::_exit(0);
}

class StoreCrashTest : public StoreTest {};

// Each kill leaves the store exactly as some number of completed writes made it: every value
// holds its old text or the text of the last completed write to it.
TEST_F(StoreCrashTest, AKillAtAnyMomentLeavesEveryValueOldOrNew) {
    const Watchdog watchdog(120s, "kill loop");
    std::u16string old[kValues];
    for (int j = 0; j < kValues; ++j) {
        old[j] = u"seed";
        ASSERT_EQ(RegistryWriteValue(store, SettingsKey, ValueName(j), old[j], 1, u"."), 1);
    }
    // Kills spread over about four writes' time, as long as a write takes on this build.
    const auto timing = std::chrono::steady_clock::now();
    for (int i = 0; i < 20; ++i)
        RegistryWriteValue(store, SettingsKey, u"Timing", FormatDecimal(i), 1, u".");
    const auto writeMicroseconds = std::chrono::duration_cast<std::chrono::microseconds>(
                                       std::chrono::steady_clock::now() - timing)
                                       .count() /
                                   20;
    std::mt19937 random(12345);
    std::uniform_int_distribution<long> delayMicroseconds(0, 4 * writeMicroseconds + 100);
    int progressed = 0;
    int midWrite = 0;
    const int kills = 1000;
    const auto started = std::chrono::steady_clock::now();
    for (int generation = 1; generation <= kills; ++generation) {
        SCOPED_TRACE("kill " + std::to_string(generation));
        int pipeFds[2];
        ASSERT_EQ(::pipe(pipeFds), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(pipeFds[0]);
            WriteUntilKilled(folder, generation, pipeFds[1]);
        }
        ::close(pipeFds[1]);
        char ready = 0;
        const bool started_ = ::read(pipeFds[0], &ready, 1) == 1;
        ::close(pipeFds[0]);
        std::this_thread::sleep_for(std::chrono::microseconds(delayMicroseconds(random)));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(started_);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended on its own";
        if (fs::exists(StoreFile().string() + ".new")) ++midWrite;

        RegistryFileStore reader(folder);
        std::u16string now[kValues];
        int completed = 0;
        for (int j = 0; j < kValues; ++j) {
            now[j] = RegistryReadValue(reader, SettingsKey, ValueName(j), u"");
            ASSERT_FALSE(now[j].empty()) << "value " << j << " lost";
            const int c = WriteNumber(now[j], generation);
            if (now[j] != old[j]) {
                ASSERT_NE(c, 0) << "value " << j
                                << " is neither old nor new: " << N(now[j].substr(0, 40));
                ASSERT_EQ(c % kValues, j);
            }
            completed = std::max(completed, c);
        }
        // After writes 1..completed, value j holds the last of them that went to it.
        for (int j = 0; j < kValues; ++j) {
            int last = completed;
            while (last > 0 && last % kValues != j) --last;
            const std::u16string expected = last > 0 ? WriteText(generation, last) : old[j];
            ASSERT_EQ(now[j], expected) << "value " << j << " after " << completed << " writes";
            old[j] = now[j];
        }
        if (completed > 0) ++progressed;
    }
    const auto seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf(
        "%d kills in %.1f s (a write takes %ld us): %d after some write completed, %d "
        "during a write\n",
        kills, seconds, static_cast<long>(writeMicroseconds), progressed, midWrite);
    EXPECT_TRUE(DamagedCopies().empty());
    // The kills must land both between and inside writes for the test to mean anything.
    EXPECT_GT(progressed, kills / 10);
    EXPECT_GT(midWrite, kills / 10);
}

// Two processes, each changing values of its own at the same time: neither change is lost.
TEST_F(StoreCrashTest, TwoProcessesWritingAtOnceLoseNeitherChange) {
    const Watchdog watchdog(120s, "two writers");
    const int kWrites = 60;
    int startFds[2];
    ASSERT_EQ(::pipe(startFds), 0);
    pid_t children[2];
    for (int i = 0; i < 2; ++i) {
        children[i] = ::fork();
        ASSERT_GE(children[i], 0);
        if (children[i] == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            ::close(startFds[1]);
            char byte;
            if (::read(startFds[0], &byte, 1) != 0) ::_exit(3);  // all start when it closes
            RegistryFileStore writer(folder);
            bool ok = true;
            const std::u16string own = u"P" + FormatDecimal(i) + u"_";
            for (int k = 0; k < kWrites; ++k) {
                ok &= RegistryWriteValue(writer, SettingsKey, own + FormatDecimal(k),
                                         u"v" + FormatDecimal(k), 1, u".") == 1;
                ok &= RegistryWriteValue(writer, SettingsKey, own + u"Counter", FormatDecimal(k), 1,
                                         u".") == 1;
            }
            ::_exit(ok ? 0 : 1);
        }
    }
    ::close(startFds[0]);
    ::close(startFds[1]);
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "a write reported failure";
    }
    for (int i = 0; i < 2; ++i) {
        const std::u16string own = u"P" + FormatDecimal(i) + u"_";
        EXPECT_EQ(RegistryReadValue(store, SettingsKey, own + u"Counter", u""),
                  FormatDecimal(kWrites - 1));
        for (int k = 0; k < kWrites; ++k)
            EXPECT_EQ(RegistryReadValue(store, SettingsKey, own + FormatDecimal(k), u""),
                      u"v" + FormatDecimal(k))
                << N(own) << k;
    }
    EXPECT_TRUE(DamagedCopies().empty());
}

// Threads sharing one store: writers lose nothing and a reader never sees a store in between.
TEST_F(StoreCrashTest, ThreadsSharingOneStoreLoseNothingAndReadWholeFiles) {
    const Watchdog watchdog(120s, "threads");
    ASSERT_EQ(RegistryWriteValue(store, SettingsKey, u"Seed", u"seed", 1, u"."), 1);
    const int kWrites = 40;
    std::atomic<bool> writing{true};
    std::atomic<int> failures{0};
    std::atomic<int> reads{0};
    std::thread reader([&] {
        RegistryFileStore other(folder);
        while (writing) {
            if (RegistryReadValue(other, SettingsKey, u"Seed", u"") != u"seed") ++failures;
            ++reads;
        }
    });
    std::thread writers[2];
    for (int i = 0; i < 2; ++i)
        writers[i] = std::thread([&, i] {
            for (int k = 0; k < kWrites; ++k)
                if (RegistryWriteValue(store, SettingsKey,
                                       u"T" + FormatDecimal(i) + u"_" + FormatDecimal(k),
                                       FormatDecimal(k), 1, u".") != 1)
                    ++failures;
        });
    for (auto& writer : writers) writer.join();
    writing = false;
    reader.join();
    EXPECT_EQ(failures, 0);
    EXPECT_GT(reads, 0);
    for (int i = 0; i < 2; ++i)
        for (int k = 0; k < kWrites; ++k)
            EXPECT_EQ(RegistryReadValue(store, SettingsKey,
                                        u"T" + FormatDecimal(i) + u"_" + FormatDecimal(k), u""),
                      FormatDecimal(k));
}

}  // namespace
}  // namespace tarvalis::test
