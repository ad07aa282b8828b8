#pragma once

#include <string_view>

namespace tarvalis {

class WindowSystem;

// Grows MainWindow by amount pixels ("down"), or shrinks it to the closed height and then
// destroys every panel control ("up"), one pixel a step, slowing down over the last stretch.
void SlidePanel(WindowSystem& windows, std::u16string_view direction, int amount);

}  // namespace tarvalis
