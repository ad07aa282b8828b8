#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

#include "core/controls.h"
#include "core/program.h"
#include "drives/drive_list.h"
#include "support/fake_platform.h"
#include "support/text_print.h"

namespace tarvalis::test {
namespace {

// What the drive list must hold, kept by the rules alone: a volume per letter, and the list,
// the pending drive and the count they produce.
struct ReferenceModel {
    struct Volume {
        int type;
        bool readable;
        std::u16string label;
        std::uint32_t serial;
    };
    std::map<char16_t, Volume> volumes;
    std::vector<std::u16string> list;
    std::u16string pending;
    std::size_t counted = 0;
    int showHdd = 0;

    int Type(char16_t l) const { return volumes.count(l) ? volumes.at(l).type : 1; }
    bool Readable(char16_t l) const { return volumes.count(l) && volumes.at(l).readable; }
    bool Media(char16_t l) const { return Readable(l) && volumes.at(l).serial != 0; }
    std::u16string Label(char16_t l) const {
        return Readable(l) ? volumes.at(l).label : std::u16string(100, u' ');
    }
    void Add(char16_t l) {
        std::u16string label = Label(l);
        if (label.empty()) label = U("Без названия");
        const std::u16string text = label + u" - " + l + u":";
        for (std::size_t i = 0; i < std::min(counted, list.size()); ++i)
            if (list[i] == text) return;
        list.push_back(text);
    }
    void Arrival() {
        counted = list.size();
        for (char16_t l = u'D'; l <= u'Z'; ++l) {
            if (Type(l) == 3 && showHdd != 0) Add(l);
            if (Type(l) == 2) {
                if (Media(l))
                    Add(l);
                else
                    pending = std::u16string{l, u':'};
            }
        }
    }
    void Removal() {
        counted = list.size();
        for (char16_t l = u'D'; l <= u'Z'; ++l) {
            if ((Type(l) == 3 && showHdd == 0) || !Media(l)) {
                const std::u16string drive{l, u':'};
                std::erase_if(list, [&](const std::u16string& e) {
                    return e.size() >= 2 && e.substr(e.size() - 2) == drive;
                });
            }
        }
    }
    void Other() { counted = list.size(); }
    void Poll() {
        if (pending.empty() || !Readable(pending[0])) return;
        counted = list.size();
        Add(pending[0]);
        pending.clear();
    }
};

TEST(DriveListStorm, TenThousandRandomMessagesAgreeWithTheReferenceModel) {
    TestPlatform tp;
    Program program(tp.Bundle());
    tp.windows.OpenMainWindow(u"", 310, 100);
    tp.windows.CreateControl(ControlSpecOf(DriveList));
    ReferenceModel model;
    std::mt19937 random(20121616);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    const std::u16string labels[] = {u"", u"FLASH", U("Флешка"), u"A", u"FLASH"};

    for (int step = 0; step < 10000; ++step) {
        SCOPED_TRACE(step);
        // The world changes: a few letters get a new volume, lose theirs, or change.
        for (int k = pick(3); k > 0; --k) {
            const auto letter = static_cast<char16_t>(u'A' + pick(26));
            if (pick(4) == 0) {
                tp.volumes.Remove(letter);
                model.volumes.erase(letter);
                continue;
            }
            const int type = pick(3) == 0 ? pick(7) : 2 + pick(2);
            const bool readable = pick(4) != 0;
            const std::u16string& label = labels[pick(5)];
            const std::uint32_t serial = pick(6) == 0 ? 0u : static_cast<std::uint32_t>(random());
            tp.volumes.Set(letter, type, readable, label, serial);
            model.volumes[letter] = {type, readable, label, serial};
        }
        switch (pick(6)) {
            case 0:
            case 1:
                DeviceChangeHandler(program, {WindowId::Main, 537, 0x8000, 0});
                model.Arrival();
                break;
            case 2:
            case 3:
                DeviceChangeHandler(program, {WindowId::Main, 537, 0x8004, 0});
                model.Removal();
                break;
            case 4:
                DeviceChangeHandler(program, {WindowId::Main, 537, 0x0007, 0});
                model.Other();
                DeviceChangeHandler(program, {WindowId::Main, 15, 0x8000, 0});
                break;
            default:
                program.settings.ShowHDD = model.showHdd = pick(3);
                break;
        }
        // The event loop polls on every pass while a drive is pending.
        if (!GetPendingMediaDrive(program).empty()) PollPendingMedia(program);
        model.Poll();

        ASSERT_EQ(tp.windows.Find(DriveList)->items, model.list);
        ASSERT_EQ(GetPendingMediaDrive(program), model.pending);
        ASSERT_EQ(static_cast<std::size_t>(program.driveListCount), model.counted);
    }
}

}  // namespace
}  // namespace tarvalis::test
