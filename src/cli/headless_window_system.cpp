/*
 * Keeps the state of controls in a map by id, so code written for a window can run without one.
 * Each control method holds mutex_ for its whole body, so a single call is atomic, but the state
 * can change between two calls. Calls on an unknown id do nothing or return an empty value, -1 for
 * a selection. Deliver runs the hook directly on the calling thread.
 */
#include "cli/headless_window_system.h"

#include <chrono>

namespace tarvalis {

void HeadlessWindowSystem::CreateControl(const ControlSpec& spec) {
    std::lock_guard guard(mutex_);
    Control control;
    control.text = spec.caption;
    // An id already in use gets a fresh control, losing its items, check and selection.
    controls_[spec.id] = std::move(control);
}

void HeadlessWindowSystem::FreeControl(int id) {
    std::lock_guard guard(mutex_);
    controls_.erase(id);
}

bool HeadlessWindowSystem::ControlExists(int id) {
    std::lock_guard guard(mutex_);
    return controls_.count(id) != 0;
}

void HeadlessWindowSystem::SetControlText(int id, std::u16string_view text) {
    std::lock_guard guard(mutex_);
    if (auto it = controls_.find(id); it != controls_.end()) it->second.text = text;
}

bool HeadlessWindowSystem::IsChecked(int id) {
    std::lock_guard guard(mutex_);
    auto it = controls_.find(id);
    return it != controls_.end() && it->second.checked;
}

void HeadlessWindowSystem::SetChecked(int id, bool checked) {
    std::lock_guard guard(mutex_);
    if (auto it = controls_.find(id); it != controls_.end()) it->second.checked = checked;
}

int HeadlessWindowSystem::ListCount(int id) {
    std::lock_guard guard(mutex_);
    auto it = controls_.find(id);
    return it == controls_.end() ? 0 : static_cast<int>(it->second.items.size());
}

std::u16string HeadlessWindowSystem::ListItem(int id, int index) {
    std::lock_guard guard(mutex_);
    auto it = controls_.find(id);
    // A bad index gives the same empty text as an empty item, so only ListCount tells them apart.
    if (it == controls_.end() || index < 0 || index >= static_cast<int>(it->second.items.size()))
        return {};
    return it->second.items[static_cast<std::size_t>(index)];
}

void HeadlessWindowSystem::ListAppend(int id, std::u16string_view text) {
    std::lock_guard guard(mutex_);
    if (auto it = controls_.find(id); it != controls_.end()) it->second.items.emplace_back(text);
}

void HeadlessWindowSystem::ListRemove(int id, int index) {
    std::lock_guard guard(mutex_);
    auto it = controls_.find(id);
    if (it == controls_.end() || index < 0 || index >= static_cast<int>(it->second.items.size()))
        return;
    Control& list = it->second;
    // With item 3 selected, removing item 1 leaves the selection at 2, on the same text.
    list.items.erase(list.items.begin() + index);
    // As a list box does: the selected item gone leaves none selected, later ones move up.
    if (list.selection == index)
        list.selection = -1;
    else if (list.selection > index)
        --list.selection;
}

int HeadlessWindowSystem::ListSelection(int id) {
    std::lock_guard guard(mutex_);
    auto it = controls_.find(id);
    return it == controls_.end() ? -1 : it->second.selection;
}

void HeadlessWindowSystem::SetListSelection(int id, int index) {
    std::lock_guard guard(mutex_);
    auto it = controls_.find(id);
    if (it == controls_.end()) return;
    const int count = static_cast<int>(it->second.items.size());
    // An index out of range, -1 included, clears the selection instead of keeping the old one.
    it->second.selection = index >= 0 && index < count ? index : -1;
}

void HeadlessWindowSystem::ClearText(int id) {
    std::lock_guard guard(mutex_);
    if (auto it = controls_.find(id); it != controls_.end()) it->second.text.clear();
}

void HeadlessWindowSystem::AppendText(int id, std::u16string_view text) {
    std::lock_guard guard(mutex_);
    if (auto it = controls_.find(id); it != controls_.end()) it->second.text += text;
}

std::u16string HeadlessWindowSystem::GetText(int id) {
    std::lock_guard guard(mutex_);
    auto it = controls_.find(id);
    return it == controls_.end() ? std::u16string{} : it->second.text;
}

void HeadlessWindowSystem::Repaint() {
    // Runs without taking mutex_, so the callback can read the controls.
    if (onRepaint) onRepaint();
}

Event HeadlessWindowSystem::WaitEvent(int timeoutMs) {
    std::unique_lock lock(mutex_);
    // The lock is given up during the wait. A wake-up, even a spurious one, ends it early, and the
    // event returned is a default one either way.
    wake_.wait_for(lock, std::chrono::milliseconds(timeoutMs));
    return {};
}

void HeadlessWindowSystem::SetMessageHook(std::function<void(const WindowMessage&)> hook) {
    std::lock_guard guard(mutex_);
    hook_ = std::move(hook);
}

void HeadlessWindowSystem::Deliver(const WindowMessage& message) {
    std::function<void(const WindowMessage&)> hook;
    {
        std::lock_guard guard(mutex_);
        // The hook is copied out and run unlocked, so it can call this class without deadlock, and
        // a SetMessageHook meanwhile doesn't destroy the function being run.
        hook = hook_;
    }
    if (hook) hook(message);
}

void HeadlessWindowSystem::PumpUntil(const std::function<bool()>& done) {
    // Nothing here waits for this thread, so a short sleep between looks is all it takes.
    while (!done()) {
        // Taken only after done() has run, so the condition can query the controls; one that
        // already holds returns without a sleep.
        std::unique_lock lock(mutex_);
        wake_.wait_for(lock, std::chrono::milliseconds(5));
    }
}

}  // namespace tarvalis
