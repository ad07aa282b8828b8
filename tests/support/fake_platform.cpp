#include "support/fake_platform.h"

#include <algorithm>
#include <chrono>

namespace tarvalis::test {

FakeWindowSystem::FakeWindowSystem() : uiThread_(std::this_thread::get_id()) {}

bool FakeWindowSystem::OpenMainWindow(std::u16string_view title, int width, int height) {
    mainOpen = true;
    mainTitle = title;
    clientWidth = width;
    clientHeight = height;
    current_ = WindowId::Main;
    return true;
}

bool FakeWindowSystem::OpenHistoryWindow(std::u16string_view title, int, int) {
    historyOpen = true;
    mainEnabled = false;
    ++historyOpenings;
    historyTitle = title;
    current_ = WindowId::History;
    return true;
}

void FakeWindowSystem::CloseHistoryWindow() {
    std::erase_if(controls_, [](const auto& c) { return c.second.window == WindowId::History; });
    historyOpen = false;
    mainEnabled = true;
    current_ = WindowId::Main;
}

void FakeWindowSystem::CreateControl(const ControlSpec& spec) {
    FakeControl control;
    control.spec = spec;
    control.window = current_;
    control.text = spec.kind == ControlKind::RichEdit ? std::u16string{} : spec.caption;
    controls_[spec.id] = std::move(control);
    heightAtCreation[spec.id] = clientHeight;
}

void FakeWindowSystem::FreeControl(int id) {
    if (controls_.erase(id) != 0) freed.push_back(id);
}

bool FakeWindowSystem::ControlExists(int id) {
    return controls_.count(id) != 0;
}

FakeControl* FakeWindowSystem::Get(int id) {
    auto it = controls_.find(id);
    return it == controls_.end() ? nullptr : &it->second;
}

void FakeWindowSystem::EnableControl(int id, bool enabled) {
    if (auto* c = Get(id)) c->enabled = enabled;
}

void FakeWindowSystem::SetControlText(int id, std::u16string_view text) {
    if (auto* c = Get(id)) c->text = text;
}

bool FakeWindowSystem::IsChecked(int id) {
    auto* c = Get(id);
    return c && c->checked;
}

void FakeWindowSystem::SetChecked(int id, bool checked) {
    if (auto* c = Get(id)) c->checked = checked;
}

int FakeWindowSystem::ListCount(int id) {
    auto* c = Get(id);
    return c ? static_cast<int>(c->items.size()) : 0;
}

std::u16string FakeWindowSystem::ListItem(int id, int index) {
    std::u16string result;
    OnUi([&] {
        auto* c = Get(id);
        if (c && index >= 0 && index < static_cast<int>(c->items.size()))
            result = c->items[static_cast<std::size_t>(index)];
    });
    return result;
}

void FakeWindowSystem::ListAppend(int id, std::u16string_view text) {
    if (auto* c = Get(id)) c->items.emplace_back(text);
}

void FakeWindowSystem::ListRemove(int id, int index) {
    auto* c = Get(id);
    if (!c || index < 0 || index >= static_cast<int>(c->items.size())) return;
    c->items.erase(c->items.begin() + index);
    // As a list box does: the selected item going takes the selection with it.
    if (c->selection == index)
        c->selection = -1;
    else if (c->selection > index)
        --c->selection;
}

int FakeWindowSystem::ListSelection(int id) {
    int result = -1;
    OnUi([&] {
        if (auto* c = Get(id)) result = c->selection;
    });
    return result;
}

void FakeWindowSystem::SetRichText(int id, std::string_view rtf) {
    if (auto* c = Get(id)) {
        c->rtf = rtf;
        c->text.clear();
    }
}

void FakeWindowSystem::ClearText(int id) {
    OnUi([&] {
        if (auto* c = Get(id)) c->text.clear();
    });
}

void FakeWindowSystem::AppendText(int id, std::u16string_view text) {
    OnUi([&] {
        if (auto* c = Get(id)) c->text += text;
    });
}

std::u16string FakeWindowSystem::GetText(int id) {
    auto* c = Get(id);
    return c ? c->text : std::u16string{};
}

void FakeWindowSystem::SetPicture(int id, const Image& image) {
    OnUi([&] {
        if (auto* c = Get(id)) {
            c->picture = image;
            c->spec.width = image.width;
            c->spec.height = image.height;
            ++c->pictureChanges;
        }
    });
}

void FakeWindowSystem::SetClientHeight(int height) {
    heightsSet.push_back(height);
    clientHeight = height;
}

void FakeWindowSystem::Repaint() {
    OnUi([&] {
        ++repaints;
        if (onRepaint) onRepaint();
    });
}

void FakeWindowSystem::StartTimer(int id, int periodMs) {
    timers[id] = periodMs;
    timerDue_[id] = nowMs + periodMs;
}

void FakeWindowSystem::StopTimer(int id) {
    timers.erase(id);
    timerDue_.erase(id);
}

void FakeWindowSystem::Arrive() {
    while (!scheduled_.empty() && scheduled_.begin()->first <= nowMs) {
        items_.push_back(scheduled_.begin()->second);
        scheduled_.erase(scheduled_.begin());
    }
}

FakeControl* FakeWindowSystem::TakesInput(int id) {
    FakeControl* c = Get(id);
    if (!c || !c->enabled) return nullptr;
    if (c->window == WindowId::Main && !mainEnabled) return nullptr;
    return c;
}

Event FakeWindowSystem::WaitEvent(int timeoutMs) {
    ++waits;
    waitTimeouts.push_back(timeoutMs);
    const std::int64_t deadline = nowMs + timeoutMs;
    bool idleCalled = false;
    constexpr int kMaxServingRounds = 64;
    int servingRounds = 0;
    for (;;) {
        ServiceCalls();
        Arrive();
        while (!items_.empty()) {
            Item item = items_.front();
            items_.pop_front();
            if (auto* m = std::get_if<WindowMessage>(&item)) {
                if (hook_) hook_(*m);
                continue;
            }
            if (auto* click = std::get_if<Click>(&item)) {
                FakeControl* c = TakesInput(click->id);
                if (!c) continue;
                if (c->spec.kind == ControlKind::CheckBox) c->checked = !c->checked;
                return {EventKind::Control, click->id, c->window};
            }
            if (auto* pick = std::get_if<Pick>(&item)) {
                FakeControl* c = TakesInput(pick->listId);
                if (!c || pick->index < 0 || pick->index >= static_cast<int>(c->items.size()))
                    continue;
                c->selection = pick->index;
                return {EventKind::Control, pick->listId, c->window};
            }
            return std::get<Event>(item);
        }
        // The earliest of the timers and the scheduled input within this wait comes first.
        int dueId = 0;
        std::int64_t due = deadline + 1;
        for (auto& [id, when] : timerDue_) {
            if (when < due) {
                due = when;
                dueId = id;
            }
        }
        if (!scheduled_.empty() && scheduled_.begin()->first < due) {
            nowMs = std::max(nowMs, scheduled_.begin()->first);
            continue;
        }
        if (dueId != 0) {
            nowMs = std::max(nowMs, due);
            timerDue_[dueId] = nowMs + std::max(1, timers[dueId]);
            return {EventKind::Timer, dueId, WindowId::Main};
        }
        if (!idleCalled && onIdle) {
            idleCalled = true;
            onIdle(*this);
            if (!items_.empty() || !scheduled_.empty()) continue;
        }
        // Give other threads' calls a moment of real time, then let the virtual time run out.
        // A thread that calls without pause must not hold the wait forever: a real wait ends at
        // its time-out however many sent messages it handled meanwhile.
        WaitForCalls(std::chrono::milliseconds(realWaitMs));
        if (++servingRounds <= kMaxServingRounds && ServiceCalls()) continue;
        nowMs = deadline;
        return {};
    }
}

void FakeWindowSystem::SetMessageHook(std::function<void(const WindowMessage&)> hook) {
    hook_ = std::move(hook);
}

void FakeWindowSystem::PumpUntil(const std::function<bool()>& done) {
    for (;;) {
        ServiceCalls();
        if (done()) return;
        // The thread waited for needs the processor too: a short sleep at the least.
        WaitForCalls(realWaitMs > 0 ? std::chrono::microseconds(realWaitMs * 1000)
                                    : std::chrono::microseconds(50));
    }
}

void FakeWindowSystem::Pause(int ms) {
    pauses.push_back(ms);
    nowMs += ms;
}

const FakeControl* FakeWindowSystem::Find(int id) const {
    auto it = controls_.find(id);
    return it == controls_.end() ? nullptr : &it->second;
}

std::vector<std::u16string> FakeWindowSystem::Lines(int id) const {
    std::vector<std::u16string> lines;
    auto* c = Find(id);
    if (!c || c->text.empty()) return lines;
    std::size_t start = 0;
    for (;;) {
        auto end = c->text.find(u'\n', start);
        lines.push_back(c->text.substr(start, end == std::u16string::npos ? end : end - start));
        if (end == std::u16string::npos) break;
        start = end + 1;
    }
    return lines;
}

std::vector<int> FakeWindowSystem::ControlIds() const {
    std::vector<int> ids;
    for (auto& [id, control] : controls_) ids.push_back(id);
    return ids;
}

void FakeWindowSystem::Select(int listId, int index) {
    if (auto* c = Get(listId)) {
        c->selection = index;
        items_.push_back(Event{EventKind::Control, listId, c->window});
    }
}

void FakeWindowSystem::PushEvent(Event event) {
    items_.push_back(event);
}
void FakeWindowSystem::PushClick(int id) {
    items_.push_back(Click{id});
}
void FakeWindowSystem::PushSelect(int listId, int index) {
    items_.push_back(Pick{listId, index});
}
void FakeWindowSystem::ClickAt(std::int64_t atMs, int id) {
    scheduled_.emplace(atMs, Click{id});
}
void FakeWindowSystem::SelectAt(std::int64_t atMs, int listId, int index) {
    scheduled_.emplace(atMs, Pick{listId, index});
}
void FakeWindowSystem::CloseAt(std::int64_t atMs, WindowId window) {
    scheduled_.emplace(atMs, Event{EventKind::Close, 0, window});
}
void FakeWindowSystem::MessageAt(std::int64_t atMs, WindowMessage message) {
    scheduled_.emplace(atMs, message);
}
void FakeWindowSystem::EventAt(std::int64_t atMs, Event event) {
    scheduled_.emplace(atMs, event);
}
void FakeWindowSystem::PushClose(WindowId window) {
    items_.push_back(Event{EventKind::Close, 0, window});
}
void FakeWindowSystem::PushMessage(WindowMessage message) {
    items_.push_back(message);
}

void FakeWindowSystem::OnUi(const std::function<void()>& f) {
    if (OnUiThread()) {
        f();
        return;
    }
    Call call{&f};
    std::unique_lock lock(callMutex_);
    calls_.push_back(&call);
    callCv_.notify_all();
    callCv_.wait(lock, [&] { return call.done; });
}

std::size_t FakeWindowSystem::PendingCalls() {
    std::lock_guard lock(callMutex_);
    return calls_.size();
}

bool FakeWindowSystem::ServiceCalls() {
    bool any = false;
    std::unique_lock lock(callMutex_);
    while (!calls_.empty()) {
        Call* call = calls_.front();
        calls_.pop_front();
        lock.unlock();
        (*call->f)();
        lock.lock();
        call->done = true;
        any = true;
        callCv_.notify_all();
    }
    return any;
}

void FakeWindowSystem::WaitForCalls(std::chrono::microseconds real) {
    // Never a yield in a loop: on a busy machine a thread that yields each time round gets
    // almost no processor time at all.
    if (real <= std::chrono::microseconds::zero()) return;
    std::unique_lock lock(callMutex_);
    callCv_.wait_for(lock, real, [&] { return !calls_.empty(); });
}

void FakeVolumes::Set(char16_t letter, int type, bool media, std::u16string label,
                      std::uint32_t serial) {
    drives_[letter] = {type, media, std::move(label), serial};
}

void FakeVolumes::Remove(char16_t letter) {
    drives_.erase(letter);
}

int FakeVolumes::RealDriveType(int driveNumber, bool) {
    ++typeQueries;
    auto it = drives_.find(static_cast<char16_t>(u'A' + driveNumber));
    return it == drives_.end() ? kDriveNoRootDir : it->second.type;
}

std::optional<VolumeInfo> FakeVolumes::GetVolumeInformation(std::u16string_view rootPath) {
    ++volumeQueries;
    if (rootPath.empty()) return std::nullopt;
    // Drive letters are case-insensitive, as on Windows.
    char16_t letter = rootPath[0];
    if (letter >= u'a' && letter <= u'z') letter = static_cast<char16_t>(letter - 32);
    auto it = drives_.find(letter);
    if (it == drives_.end() || !it->second.media) return std::nullopt;
    return VolumeInfo{it->second.label, it->second.serial};
}

}  // namespace tarvalis::test
