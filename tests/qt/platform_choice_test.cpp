#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/qt/qt_platform_choice.h"

namespace tarvalis {
namespace {

TEST(QtPlatformChoice, XWaylandWhenThereUnlessTheUserChose) {
    struct Case {
        const char* wayland;
        const char* display;
        const char* qpa;
        std::vector<std::string> args;
        const char* expected;
    };
    const Case cases[] = {
        // A Wayland session with XWayland: through X, Wayland if X does not answer.
        {"wayland-0", ":0", nullptr, {}, "xcb;wayland"},
        {"wayland-0", ":0", "", {}, "xcb;wayland"},
        // Pure Wayland, or X alone: Qt's own choice.
        {"wayland-0", nullptr, nullptr, {}, ""},
        {"wayland-0", "", nullptr, {}, ""},
        {nullptr, ":0", nullptr, {}, ""},
        {"", ":0", nullptr, {}, ""},
        // What the user named stands.
        {"wayland-0", ":0", "wayland", {}, ""},
        {"wayland-0", ":0", "offscreen", {}, ""},
        {"wayland-0", ":0", nullptr, {"-platform", "wayland"}, ""},
        {"wayland-0", ":0", nullptr, {"--platform", "wayland"}, ""},
        // The program's name and other arguments are not a choice.
        {"wayland-0", ":0", nullptr, {"-platformtheme", "gtk3"}, "xcb;wayland"},
        {"wayland-0", ":0", nullptr, {"platform"}, "xcb;wayland"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> storage{"tarvalis"};
        storage.insert(storage.end(), c.args.begin(), c.args.end());
        std::vector<char*> argv;
        for (std::string& arg : storage) argv.push_back(arg.data());
        SCOPED_TRACE(std::string(c.wayland ? c.wayland : "(unset)") + " " +
                     (c.display ? c.display : "(unset)") + " " + (c.qpa ? c.qpa : "(unset)") +
                     " args " + std::to_string(c.args.size()));
        EXPECT_EQ(ChosenQtPlatform(c.wayland, c.display, c.qpa, argv), c.expected);
    }
}

TEST(QtPlatformChoice, TheProgramNameIsNotAnOption) {
    std::string name = "-platform";
    std::vector<char*> argv{name.data()};
    EXPECT_EQ(ChosenQtPlatform("wayland-0", ":0", nullptr, argv), "xcb;wayland");
}

}  // namespace
}  // namespace tarvalis
