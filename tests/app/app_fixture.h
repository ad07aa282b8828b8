#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

#include "app/main_window.h"
#include "core/controls.h"
#include "core/program.h"
#include "platform/linux/registry_file_store.h"
#include "settings/registry.h"
#include "support/fake_platform.h"
#include "support/temp_dir.h"
#include "support/text_print.h"

namespace tarvalis::test {

// The shell on the in-memory window system, with a real settings store in a temporary folder.
class AppTest : public ::testing::Test {
  protected:
    AppTest() : store(dir.path()) {
        program = std::make_unique<Program>(tp.Bundle(tp.nullFiles, store));
    }
    // A test that failed half-way must not leave a thread of a clean behind.
    ~AppTest() override {
        release = true;
        program->stopRequested = true;
        program->animationTick.Raise();
        W().PumpUntil([&] { return program->animator.ended && program->cleaner.ended; });
        if (program->animator.thread.joinable()) program->animator.thread.join();
        if (program->cleaner.thread.joinable()) program->cleaner.thread.join();
    }

    void SeedVersion(std::u16string_view version) {
        RegistryWriteValue(store, SettingsKey, u"Version", version, 1, u".");
    }
    void Seed(std::u16string_view name, std::u16string_view value) {
        RegistryWriteValue(store, SettingsKey, name, value, 1, u".");
    }
    std::u16string Stored(std::u16string_view name) {
        return RegistryReadValue(store, SettingsKey, name, u"");
    }

    // Start-up with the change history already seen.
    void Start() {
        SeedVersion(VersionCode);
        StartUp(*program);
    }

    bool Pass() { return EventLoopPass(*program); }
    // Runs passes until cond holds; a generous bound turns a hang into a failure.
    void PassUntil(const std::function<bool()>& cond) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!cond() && std::chrono::steady_clock::now() < deadline) Pass();
        ASSERT_TRUE(cond()) << "condition not reached within 30 s";
    }
    void Click(int id) {
        tp.windows.PushClick(id);
        Pass();
    }
    std::u16string State() { return GetUiState(*program); }
    FakeWindowSystem& W() { return tp.windows; }
    bool Has(int id) { return W().Find(id) != nullptr; }
    bool Enabled(int id) { return W().Find(id) && W().Find(id)->enabled; }
    std::u16string Caption(int id) { return W().Find(id) ? W().Find(id)->text : u"<none>"; }

    // A drive and its selection, so that CureButton becomes enabled.
    void AddSelectedDrive() {
        W().ListAppend(DriveList, u"FLASH - E:");
        W().Select(DriveList, 0);
        Pass();
    }

    std::atomic<bool> release{false};  // lets a test's clean body finish
    TempDir dir;
    TestPlatform tp;
    RegistryFileStore store;
    std::unique_ptr<Program> program;
};

}  // namespace tarvalis::test
