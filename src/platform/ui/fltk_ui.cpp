// The window layer on FLTK 1.3 (see fltk_ui.h). The only file of the program that includes FLTK and
// X11 headers.
#include "platform/ui/fltk_ui.h"

#include "platform/ui/post.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Menu_Item.H>
#include <FL/Fl_Return_Button.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include <X11/Xlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace qrv::ui {

namespace {

// A drop-down list shows one line; the height the program gives is that of its open list.
constexpr int kComboHeight = 21;
constexpr Fl_Fontsize kControlTextSize = 12;
// At this size every label fits the room its row leaves it before the next control or text.
constexpr Fl_Fontsize kPaintTextSize = 12;
// The window's one font (fonts-dejavu-core), named so that its widths do not depend on what the
// font configuration of a machine takes for "sans"; set when the display is opened.
constexpr const char* kFontName = " DejaVu Sans"; // the leading blank: neither bold nor italic
// Each widget copies this in its constructor, so open() has to set it before the first one is
// made; a later change would not reach the widgets that exist.
Fl_Font g_font = FL_HELVETICA;
// The loop also looks at its queue this often, in case a wake-up could not be sent.
constexpr double kLoopWaitSeconds = 0.25;

Fl_Color lf_colour(Rgb c)
{
    return fl_rgb_color(c.red, c.green, c.blue);
}

// FLTK reads '@' as the start of a symbol and '&' as a shortcut mark; the program's texts mean them
// literally.
std::string lf_literal(const std::string& text)
{
    // Both marks are doubled, which FLTK draws as one: "R&D @ 5" goes out as "R&&D @@ 5". Texts
    // drawn without label parsing, such as a window title or what the canvas paints, must not pass
    // through here or they would show the doubled marks.
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (c == '@' || c == '&')
            out.push_back(c);
        out.push_back(c);
    }
    return out;
}

// What a painted text shows: a line break or tab becomes one blank, every other control character
// (C0, DEL, C1) is left out, so that no box glyph stands in for it.
std::string lf_printable(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Compared as unsigned: where char is signed, the bytes of a multi-byte UTF-8 character
        // would be negative, count as less than 0x20 and be dropped.
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\n' || c == '\r' || c == '\t') {
            // A break right after a blank adds nothing, so "a\r\n\tb" becomes "a b". Ordinary
            // blanks in the text are all kept.
            if (out.empty() || out.back() != ' ')
                out.push_back(' ');
        } else if (c < 0x20 || c == 0x7f) {
            continue;
        } else if (c == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9f) {
            // The pair 0xC2 0x85 is skipped as a whole, while 0xC2 0xA9 keeps both bytes because
            // its second byte is above 0x9F.
            ++i; // U+0080 to U+009F
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out;
}

// The way back to the program for the toolkit's plain function callbacks, of which the X and fatal
// error handlers carry no data of their own. open() sets it and the destructor clears it; the
// callbacks test it for null first.
FltkUi::Impl* g_impl = nullptr;

// Xlib ends the process when this returns; the program closes down first.
int lf_onIoError(Display*);
void lf_onFatal(const char* format, ...);

void lf_onControl(Fl_Widget* widget, void* data);
void lf_onWindowClose(Fl_Widget* widget, void* data);

// A plain check box: a click or the space bar reports the click; the program sets the tick.
class CheckBoxWidget final : public Fl_Widget {
public:
    CheckBoxWidget(int x, int y, int w, int h) : Fl_Widget(x, y, w, h) {}
    bool checked = false;

    void draw() override
    {
        const bool on = active_r();
        fl_color(on ? FL_WHITE : fl_rgb_color(224, 224, 224));
        fl_rectf(x(), y(), w(), h());
        fl_color(on ? fl_rgb_color(64, 64, 64) : fl_rgb_color(160, 160, 160));
        fl_rect(x(), y(), w(), h());
        if (Fl::focus() == this)
            fl_rect(x() + 1, y() + 1, w() - 2, h() - 2);
        if (checked) {
            fl_color(on ? FL_BLACK : fl_rgb_color(160, 160, 160));
            // The tick is two strokes drawn twice, one pixel apart, to make it two pixels thick.
            // In a box of 13 by 13 at 0,0, l and t are 2 and s is 9: the first pass runs from 2,5
            // down to 5,9 and up to 10,2.
            const int l = x() + 2, t = y() + 2, s = std::min(w(), h()) - 4;
            for (int d = 0; d < 2; ++d) {
                fl_line(l, t + s / 2 + d - 1, l + s / 3, t + s - 1 + d - 1);
                fl_line(l + s / 3, t + s - 1 + d - 1, l + s - 1, t + d);
            }
        }
    }

    int handle(int event) override
    {
        switch (event) {
        case FL_PUSH:
            if (Fl::visible_focus())
                Fl::focus(this);
            // Taking the press is what makes FLTK send the drag and the release here as well; with
            // 0 the click would never be completed.
            return 1;
        case FL_DRAG:
            return 1;
        case FL_RELEASE:
            // A press that is dragged off the box and let go elsewhere reports nothing. The tick
            // itself is left alone here: it changes when the program calls setChecked.
            if (Fl::event_inside(this))
                do_callback();
            return 1;
        case FL_FOCUS:
        case FL_UNFOCUS:
            // A 0 refuses the focus, so with visible focus switched off the box takes no keys.
            if (!Fl::visible_focus())
                return 0;
            redraw();
            return 1;
        case FL_KEYBOARD:
            if (Fl::focus() == this && Fl::event_key() == ' ') {
                do_callback();
                return 1;
            }
            return 0;
        default:
            return Fl_Widget::handle(event);
        }
    }
};

// A single-line edit box; Enter reports the box's text.
class EditWidget final : public Fl_Input {
public:
    EditWidget(int x, int y, int w, int h) : Fl_Input(x, y, w, h)
    {
        textfont(g_font);
        textsize(kControlTextSize);
        // Enter is reported even when the text has not changed since the last report. Typing and
        // leaving the box report nothing, so the program reads the text with text() when it needs
        // it.
        when(FL_WHEN_ENTER_KEY_ALWAYS);
    }
};

// A drop-down list that shows a text of its own: the chosen item's, or any text the program sets.
class ChoiceWidget final : public Fl_Choice {
public:
    ChoiceWidget(int x, int y, int w, int h) : Fl_Choice(x, y, w, h)
    {
        textfont(g_font);
        textsize(kControlTextSize);
        down_box(FL_NO_BOX);
    }
    // The program's own texts, without doubled marks. labels_ and menu_ are derived from them, so
    // a change here reaches the list only through syncMenu.
    std::vector<std::string> itemTexts;
    std::string shown;
    // Either -1 or an index into itemTexts. setText changes shown alone, so the text on display
    // need not be that of the selected item.
    int selection = -1;

    // The menu array points into labels_; it is rebuilt only while no list is open on it.
    void syncMenu()
    {
        // A change made meanwhile stays in itemTexts, and openList calls this again once the list
        // is down. Rebuilding now would free the strings and entries the open list is reading.
        if (popupOpen_)
            return;
        labels_.clear();
        menu_.clear();
        for (const auto& t : itemTexts)
            labels_.push_back(lf_literal(t));
        // The pointers are taken in a second pass, when labels_ has stopped growing.
        for (const auto& l : labels_) {
            Fl_Menu_Item item{};
            item.text = l.c_str();
            menu_.push_back(item);
        }
        // An entry without text ends an FLTK menu. menu_ therefore holds one more than the items:
        // three items give four entries, and fewer than two means there is nothing to open.
        menu_.push_back(Fl_Menu_Item{});
        // FLTK keeps the pointer and makes no copy, so it has to be set anew after each rebuild,
        // which may have moved the vector's storage.
        menu(menu_.data());
        redraw();
    }

    void draw() override
    {
        const bool on = active_r();
        const int dx = Fl::box_dx(FL_DOWN_BOX), dy = Fl::box_dy(FL_DOWN_BOX);
        draw_box(FL_DOWN_BOX, on ? FL_BACKGROUND2_COLOR : FL_BACKGROUND_COLOR);
        // The arrow button is a square at the right, inside the frame. With a frame of 2 pixels
        // and a box of 100 by 21, bw is 17 and bx is x + 81; the text then gets 76 pixels from x +
        // 4, which leaves one free before the button.
        const int bw = h() - 2 * dy;
        const int bx = x() + w() - dx - bw;
        draw_box(FL_UP_BOX, bx, y() + dy, bw, h() - 2 * dy, FL_BACKGROUND_COLOR);
        fl_color(on ? FL_FOREGROUND_COLOR : fl_inactive(FL_FOREGROUND_COLOR));
        const int cx = bx + bw / 2, cy = y() + h() / 2;
        fl_polygon(cx - 4, cy - 2, cx + 4, cy - 2, cx, cy + 2);
        fl_push_clip(x() + dx + 2, y() + dy, bx - x() - dx - 3, h() - 2 * dy);
        fl_font(textfont(), textsize());
        // The last argument turns symbols off, so shown goes in as it is and not through
        // lf_literal. A text that is too long is cut by the clip.
        fl_draw(shown.c_str(), x() + dx + 2, y() + dy, bx - x() - dx - 3, h() - 2 * dy, FL_ALIGN_LEFT, nullptr, 0);
        fl_pop_clip();
        if (Fl::focus() == this)
            draw_focus(FL_DOWN_BOX, x(), y(), bx - x(), h());
    }

    int handle(int event) override
    {
        switch (event) {
        case FL_PUSH:
            if (Fl::visible_focus())
                Fl::focus(this);
            openList();
            return 1;
        case FL_KEYBOARD:
            if (Fl::focus() == this && (Fl::event_key() == ' ' || Fl::event_key() == FL_Down)) {
                openList();
                return 1;
            }
            return 0;
        // The base class would match the key against the menu's shortcuts and pick an item by
        // itself, leaving selection and shown behind.
        case FL_SHORTCUT:
            return 0;
        default:
            return Fl_Choice::handle(event);
        }
    }

private:
    // Runs the list and takes over what was picked. The program is told last, when selection,
    // shown and the menu agree again, so its handler may read or change the items freely. Picking
    // the item that is already selected reports a change too.
    void openList()
    {
        if (itemTexts.empty() || menu_.size() < 2)
            return;
        const Fl_Menu_Item* first = menu_.data();
        // With nothing selected the list opens without a marked item. The test leaves out the
        // closing entry: with three items menu_ has four entries, and selection 2 is the last that
        // passes.
        const Fl_Menu_Item* initial =
            selection >= 0 && static_cast<std::size_t>(selection) + 1 < menu_.size() ? first + selection : nullptr;
        // The list runs its own loop, in which the program may change the items: those changes wait.
        popupOpen_ = true;
        const Fl_Menu_Item* chosen = first->pulldown(x(), y(), w(), h(), initial, this);
        popupOpen_ = false;
        // Text and index are taken before syncMenu runs, since it clears the arrays that chosen
        // points into. A list dismissed without a choice gives null and so the index -1.
        const std::string label = chosen ? std::string(chosen->text ? chosen->text : "") : std::string();
        const long index = chosen ? static_cast<long>(chosen - first) : -1;
        // The items may have been replaced while the list was up. If item 2 was picked but index 2
        // is now gone or has another text, the choice is dropped rather than given to the wrong
        // item.
        const bool stillThere = index >= 0 && static_cast<std::size_t>(index) < itemTexts.size() &&
                                lf_literal(itemTexts[static_cast<std::size_t>(index)]) == label;
        syncMenu();
        if (!stillThere)
            return;
        selection = static_cast<int>(index);
        shown = itemTexts[static_cast<std::size_t>(index)];
        redraw();
        do_callback();
    }

    bool popupOpen_ = false;
    std::deque<std::string> labels_;
    std::vector<Fl_Menu_Item> menu_;
};

// A push button; the default one has a dark frame.
class ButtonWidget final : public Fl_Button {
public:
    ButtonWidget(int x, int y, int w, int h, bool isDefault) : Fl_Button(x, y, w, h), default_(isDefault)
    {
        labelfont(g_font);
        labelsize(kControlTextSize);
    }
    void draw() override
    {
        Fl_Button::draw();
        if (default_) {
            fl_color(active_r() ? FL_BLACK : fl_inactive(FL_BLACK));
            // Drawn over the button's outermost pixels, so the default button takes no more room
            // than another of the same size.
            fl_rect(x(), y(), w(), h());
        }
    }

private:
    bool default_;
};

// Keeps no state: each call draws at once into whatever FLTK is drawing at that moment.
// Impl::paint therefore makes one for the length of a single window draw.
class FltkCanvas final : public Canvas {
public:
    void fillRect(const Rect& r, Rgb colour) override
    {
        fl_color(lf_colour(colour));
        fl_rectf(r.x, r.y, r.width, r.height);
    }
    void line(int x1, int y1, int x2, int y2, Rgb colour) override
    {
        fl_color(lf_colour(colour));
        fl_line(x1, y1, x2, y2);
    }
    void text(int x, int y, const std::string& utf8, Rgb colour) override
    {
        const std::string shown = lf_printable(utf8);
        fl_color(lf_colour(colour));
        fl_font(g_font, kPaintTextSize);
        // y is the top of the line, while fl_draw wants the baseline: with a height of 14 and a
        // descent of 3 the text is drawn at y + 11. This form of fl_draw takes '@' and '&' as they
        // are, so nothing is doubled.
        fl_draw(shown.c_str(), static_cast<int>(shown.size()), x, y + fl_height() - fl_descent());
    }
};

class WindowWidget;

} // namespace

// Holds the windows by handle and the queue that leads to the window thread. The entries,
// procedures, boxes and mainWindow belong to that thread and are used without a lock; the tasks,
// the damage and closed are guarded by mutex. Other threads reach the first group through
// runThere, call, post or invalidateLater.
struct FltkUi::Impl {
    // A message box: its window lives on the window thread; closed is read under mutex by its waiter.
    struct MessageBox {
        Fl_Window* window = nullptr;
        // Like window, null until showBox has run and again after closeBox.
        Fl_Widget* ok = nullptr;
        std::string text;
        bool closed = false;
    };
    struct Entry {
        ControlKind kind = ControlKind::TopWindow;
        Handle parent = kNoWindow;
        // The rectangle stays the one asked for at creation, even after moveWindow or where the
        // widget got another height, as a drop-down list does. The text follows setText.
        ControlSpec spec;
        // Freed through destroy(): a top window takes the widgets of its controls with it, so
        // their entries have to go at the same time.
        Fl_Widget* widget = nullptr;
        // What the program wants, kept also while the window is hidden; showWindow passes it on.
        bool topmost = false;
    };
    // Shared between the queue and the thread that waits for it, so neither has to outlive the
    // other. finished is read and written under mutex.
    struct Task {
        std::function<void()> run;
        bool finished = false;
    };

    std::thread::id windowThread;
    // Numbers are not used again, so a handle kept after destroy() finds nothing instead of a
    // newer window.
    Handle next = 1;
    std::map<Handle, Entry> entries; // window thread only
    std::map<Handle, WindowProcedure> procedures;
    Handle mainWindow = kNoWindow;

    // Hand-over to the window thread.
    std::mutex mutex;
    // One condition for all waiters: finished tasks, closed boxes and the end of the loop. Each
    // change needs notify_all, and each waiter tests its own state after waking.
    std::condition_variable finished;
    std::deque<std::shared_ptr<Task>> tasks;
    bool wakePending = false;
    bool closed = false; // the message loop has ended
    std::map<Handle, std::optional<Rect>> damage; // none: the whole client area
    bool damageQueued = false;
    std::vector<std::shared_ptr<MessageBox>> boxes; // open ones, window thread only
    std::atomic<bool> statusRepaintPending{false};
    std::atomic<bool> quitRequested{false};
    std::atomic<int> exitCode{0};
    std::atomic<bool> displayLost{false}; // no toolkit call may be made any more
    std::mutex lostMutex;
    std::function<void(const std::string&)> onDisplayLost;

    bool onWindowThread() const { return std::this_thread::get_id() == windowThread; }

    // On the thread that met the lost display (the window thread): the waiters go on, the calls
    // that come do nothing, then the program's handler.
    [[noreturn]] void lose(const std::string& why)
    {
        if (displayLost.exchange(true))
            std::_Exit(1); // met again while the handler runs
        {
            std::lock_guard lock(mutex);
            // This lets the threads waiting in runThere go: their tasks are dropped unrun, and
            // without it they would wait for ever.
            closed = true;
            tasks.clear();
            damage.clear();
            damageQueued = false;
        }
        finished.notify_all();
        setMessageSink({});
        std::function<void(const std::string&)> handler;
        {
            std::lock_guard lock(lostMutex);
            // Copied, then called without the lock, so that the handler may itself call
            // setDisplayLostHandler; the mutex is not recursive.
            handler = onDisplayLost;
        }
        if (handler) {
            try {
                handler(why);
            } catch (...) {
                // Nothing more can be done about it: the process ends below.
            }
        }
        // Leaves without destructors or exit handlers, which could still call the toolkit over the
        // dead connection.
        std::_Exit(1);
    }

    static void drainCallback(void* self) { static_cast<Impl*>(self)->drain(); }

    // With mutex held.
    void wakeLocked()
    {
        // One wake-up serves all tasks queued before drain runs, as drain empties the queue.
        if (wakePending)
            return;
        wakePending = true;
        // After a failure the flag goes back, so that the next task tries a new wake-up instead of
        // counting on one that was never sent.
        if (Fl::awake(&Impl::drainCallback, this) != 0)
            wakePending = false; // the loop's own look at the queue takes it
    }

    // Runs the tasks in the order they were queued until none is left, on the window thread. The
    // mutex is held to take a task and to mark it, not while it runs, because tasks post others
    // and lock it themselves. An open drop-down list runs a loop of its own, so this can be
    // entered again from inside a task.
    void drain()
    {
        {
            std::lock_guard lock(mutex);
            // Cleared before the queue is emptied: a task that arrives after the last look below
            // then sends its own wake-up. Cleared afterwards, such a task could be left without
            // one.
            wakePending = false;
        }
        for (;;) {
            std::shared_ptr<Task> task;
            {
                std::lock_guard lock(mutex);
                if (tasks.empty())
                    return;
                task = tasks.front();
                tasks.pop_front();
            }
            try {
                task->run();
            } catch (...) {
                // A handler's failure must not end the window thread.
            }
            {
                std::lock_guard lock(mutex);
                // Set after a failure as well, or the waiter would hang. To runThere such a task
                // counts as run; call notices that no result came and returns its fallback.
                task->finished = true;
            }
            finished.notify_all();
        }
    }

    // Runs f on the window thread and waits for it; false when the loop has ended (f did not run).
    bool runThere(const std::function<void()>& f)
    {
        if (displayLost)
            return false;
        // Waiting here would block the very thread that has to run the task. On this path f also
        // runs after the loop has ended, and what it throws goes straight to the caller.
        if (onWindowThread()) {
            f();
            return true;
        }
        auto task = std::make_shared<Task>();
        task->run = f;
        std::unique_lock lock(mutex);
        if (closed)
            return false;
        tasks.push_back(task);
        wakeLocked();
        // The wait gives up the mutex, which drain needs to take the task. A caller that comes
        // before the loop has started waits here until it does.
        finished.wait(lock, [&] { return task->finished || closed; });
        return task->finished;
    }

    // The same as runThere for calls with a result. The fallback comes back when the display is
    // lost, when the loop has ended before f ran, or when f threw while running from the queue and
    // so left result empty.
    template <typename R>
    R call(const std::function<R()>& f, R fallback)
    {
        if (displayLost)
            return fallback;
        if (onWindowThread())
            return f();
        std::optional<R> result;
        if (!runThere([&] { result = f(); }) || !result)
            return fallback;
        return std::move(*result);
    }

    // Runs f on the window thread later, without waiting.
    void post(std::function<void()> f)
    {
        // Queued on the window thread too, so the work starts only after the handler that asked
        // for it has returned. Once the loop has ended it is dropped without a word.
        auto task = std::make_shared<Task>();
        task->run = std::move(f);
        std::lock_guard lock(mutex);
        if (closed)
            return;
        tasks.push_back(std::move(task));
        wakeLocked();
    }

    void postMessage(std::uint32_t message, std::intptr_t wParam, std::intptr_t lParam)
    {
        const bool repaint = message == kStatusRepaintMessage;
        if (repaint && statusRepaintPending.exchange(true))
            return; // one repaint is on its way already
        post([this, message, wParam, lParam, repaint] {
            // Cleared before the procedure is called, so that a change of status during the
            // repaint can ask for another one.
            if (repaint)
                statusRepaintPending = false;
            // Looked up on delivery, not when the message was sent. If the window has been
            // destroyed since, no procedure is found and the message is dropped.
            const Handle window = mainWindow;
            const auto it = procedures.find(window);
            if (it != procedures.end() && it->second.message)
                it->second.message(window, message, wParam, lParam);
        });
    }

    // Collects the damage of other threads, one entry per window, and has a single task apply it,
    // so that many calls in a row cost one repaint. The caller does not wait.
    void invalidateLater(Handle window, const Rect& rect)
    {
        std::lock_guard lock(mutex);
        if (closed)
            return;
        auto [it, added] = damage.try_emplace(window, rect);
        if (!added) {
            if (!it->second || rect.width <= 0 || rect.height <= 0) {
                // The whole area swallows all else: once the entry is none, later rectangles do
                // not narrow it again.
                it->second.reset();
            } else {
                Rect& r = *it->second;
                // The smallest rectangle around both: 0,0 with 10 by 10 and 20,5 with 10 by 10
                // become 0,0 with 30 by 15. The far edges are worked out first, as they need r.x
                // and r.y before these move.
                const int right = std::max(r.x + r.width, rect.x + rect.width);
                const int bottom = std::max(r.y + r.height, rect.y + rect.height);
                r.x = std::min(r.x, rect.x);
                r.y = std::min(r.y, rect.y);
                r.width = right - r.x;
                r.height = bottom - r.y;
            }
        } else if (rect.width <= 0 || rect.height <= 0) {
            it->second.reset();
        }
        if (damageQueued)
            return;
        damageQueued = true;
        auto task = std::make_shared<Task>();
        task->run = [this] {
            std::map<Handle, std::optional<Rect>> due;
            {
                std::lock_guard l(mutex);
                // Taken out under the lock and applied after it. Damage that comes in the meantime
                // starts a new map and, with damageQueued cleared, a new task.
                due.swap(damage);
                damageQueued = false;
            }
            for (const auto& [w, r] : due)
                invalidateNow(w, r ? *r : Rect{});
        };
        tasks.push_back(std::move(task));
        wakeLocked();
    }

    // For the window thread. The pointer stays good while other entries come and go and ends when
    // forget erases this one, so look it up again after calling a handler.
    Entry* find(Handle h)
    {
        const auto it = entries.find(h);
        return it == entries.end() ? nullptr : &it->second;
    }
    // The check of the kind is what makes the cast valid, so W has to be the class that creation
    // used for that kind: WindowWidget for TopWindow, ChoiceWidget for ComboBox and so on. A wrong
    // kind gives null, like an unknown handle.
    template <typename W>
    W* widgetOf(Handle h, ControlKind kind)
    {
        Entry* e = find(h);
        return e && e->kind == kind ? static_cast<W*>(e->widget) : nullptr;
    }
    Handle handleOf(const Fl_Widget* w) const
    {
        for (const auto& [h, e] : entries)
            if (e.widget == w)
                return h;
        return kNoWindow;
    }

    void invalidateNow(Handle window, const Rect& rect)
    {
        Entry* e = find(window);
        if (!e)
            return;
        // Controls are redrawn whole; a rectangle counts for top windows alone. A width or height
        // of zero or less means the whole window, which is how invalidateLater passes on an entry
        // of none.
        if (e->kind != ControlKind::TopWindow || rect.width <= 0 || rect.height <= 0)
            e->widget->redraw();
        else
            e->widget->damage(FL_DAMAGE_ALL, rect.x, rect.y, rect.width, rect.height);
    }

    void close(Handle window)
    {
        // With a close procedure the program decides: the window stays up unless that procedure
        // takes it down.
        const auto it = procedures.find(window);
        if (it != procedures.end() && it->second.close) {
            it->second.close(window);
            return;
        }
        // Without one the window is just hidden; its handle and controls remain until destroy().
        if (Entry* e = find(window); e && e->kind == ControlKind::TopWindow)
            static_cast<Fl_Window*>(e->widget)->hide();
    }

    void paint(Handle window, int width, int height)
    {
        FltkCanvas canvas;
        const auto it = procedures.find(window);
        if (it != procedures.end() && it->second.paint) {
            try {
                it->second.paint(window, canvas);
                return;
            } catch (...) {
                // What was drawn stays; the children are drawn over it.
                return;
            }
        }
        // The window's draw does not call its base class, which would have cleared the area, so
        // without a paint procedure it is filled here.
        canvas.fillRect(Rect{0, 0, width, height}, Rgb{0, 0, 0});
    }

    void applyTopmost(Handle window)
    {
        // On X11 the stacking of a shown window belongs to the window manager. This sends the root
        // window the message agreed on for such requests (EWMH), so the effect depends on a window
        // manager that follows it.
        Entry* e = find(window);
        if (!e || e->kind != ControlKind::TopWindow)
            return;
        auto* win = static_cast<Fl_Window*>(e->widget);
        if (!win->shown())
            return; // applied when it is shown
        Display* display = fl_display;
        const Window xid = fl_xid(win);
        if (!display || !xid)
            return;
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = xid;
        event.xclient.message_type = XInternAtom(display, "_NET_WM_STATE", False);
        // Xlib keeps the data of this format in longs, whatever their size on the machine.
        event.xclient.format = 32;
        event.xclient.data.l[0] = e->topmost ? 1 : 0; // add or remove
        event.xclient.data.l[1] = static_cast<long>(XInternAtom(display, "_NET_WM_STATE_ABOVE", False));
        event.xclient.data.l[2] = 0;
        event.xclient.data.l[3] = 1; // an ordinary application asks
        // The message is about this window but goes to the root window; with this mask the window
        // manager receives it.
        XSendEvent(display, RootWindow(display, fl_screen), False, SubstructureRedirectMask | SubstructureNotifyMask,
                   &event);
        XFlush(display);
    }

    Handle add(Entry entry)
    {
        const Handle h = next++;
        // The toolkit hands this value to lf_onControl and lf_onWindowClose as data. They are set
        // with the one-argument callback(), since the form with data would overwrite the handle.
        entry.widget->user_data(reinterpret_cast<void*>(h));
        entries.emplace(h, std::move(entry));
        return h;
    }

    static void boxCallback(Fl_Widget* widget, void* data)
    {
        // The OK button or the box's own close (also Escape).
        (void)widget;
        if (g_impl)
            g_impl->closeBox(static_cast<MessageBox*>(data));
    }

    // Window thread: a box beside the main window, not modal, so that the windows stay usable.
    void showBox(const std::string& caption, const std::string& text, MessageBoxIcon icon,
                 const std::shared_ptr<MessageBox>& box)
    {
        constexpr int kMargin = 10, kIcon = 50, kButtonW = 80, kButtonH = 25, kMaxTextW = 560;
        const std::string label = lf_literal(text);
        fl_font(g_font, kControlTextSize + 2);
        // A width of 0 measures without wrapping. Text wider than 560 is measured again with that
        // limit, which gives its height once wrapped.
        int tw = 0, th = 0;
        fl_measure(label.c_str(), tw, th, 0);
        if (tw > kMaxTextW) {
            tw = kMaxTextW;
            th = 0;
            fl_measure(label.c_str(), tw, th, 0);
        }
        const int textH = std::max(kIcon, th);
        // For a text of 400 by 34 the sign's 50 pixels set the height of the row, so the box
        // becomes 490 by 105. The text field is then 410 wide, 10 more than measured, which keeps
        // the label from wrapping early.
        const int w = std::max(300, kMargin + kIcon + kMargin + tw + 2 * kMargin);
        const int h = kMargin + textH + kMargin + kButtonH + kMargin;
        // The constructor opens the window as the current group: what is created up to win->end()
        // becomes its child and is deleted with it.
        auto* win = new Fl_Window(w, h);
        win->copy_label(caption.c_str());
        auto* sign = new Fl_Box(kMargin, kMargin, kIcon, kIcon, icon == MessageBoxIcon::Information ? "i" : "!");
        sign->box(FL_THIN_UP_BOX);
        sign->labelfont(FL_TIMES_BOLD);
        sign->labelsize(34);
        sign->color(FL_WHITE);
        sign->labelcolor(icon == MessageBoxIcon::Error ? FL_RED : FL_BLUE);
        auto* message = new Fl_Box(2 * kMargin + kIcon, kMargin, w - 3 * kMargin - kIcon, textH);
        message->copy_label(label.c_str());
        message->labelfont(g_font);
        message->labelsize(kControlTextSize + 2);
        message->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_WRAP);
        auto* ok = new Fl_Return_Button(w - kMargin - kButtonW, h - kMargin - kButtonH, kButtonW, kButtonH, "OK");
        ok->labelfont(g_font);
        ok->labelsize(kControlTextSize);
        // A bare pointer: boxes holds the owning one until closeBox takes it out.
        ok->callback(boxCallback, box.get());
        win->end();
        win->callback(boxCallback, box.get());
        win->set_non_modal(); // above the main window, without taking its events
        // Centred on the main window: over one at 100,100 with 800 by 600, a box of 490 by 105
        // goes to 255,347.
        if (const Entry* main = find(mainWindow); main && main->widget->visible()) {
            const Fl_Widget* m = main->widget;
            win->position(m->x() + (m->w() - w) / 2, m->y() + (m->h() - h) / 2);
        }
        box->window = win;
        box->ok = ok;
        box->text = text;
        boxes.push_back(box);
        win->show();
    }

    // Window thread: takes the box down and lets its waiter go on.
    void closeBox(const MessageBox* which)
    {
        // The pointer is compared before it is followed, so closing a box a second time, say by
        // its waiter just after the user pressed OK, does nothing.
        const auto it = std::find_if(boxes.begin(), boxes.end(), [&](const auto& b) { return b.get() == which; });
        if (it == boxes.end())
            return;
        // Keeps the box alive past the erase, which may drop the last owner: a box raised on the
        // window thread has no waiter holding it.
        const std::shared_ptr<MessageBox> box = *it;
        boxes.erase(it);
        box->window->hide();
        // Deletion is put off until the toolkit is done with the event, because this usually runs
        // inside the callback of the box's own button.
        Fl::delete_widget(box->window);
        box->window = nullptr;
        box->ok = nullptr;
        {
            std::lock_guard lock(mutex);
            box->closed = true;
        }
        finished.notify_all();
    }

    void forget(Handle h)
    {
        // The list grows while it is walked: window 1 with controls 2 and 3 turns {1} into {1, 2,
        // 3}. It is walked by index because growing may move its storage, and entries stays
        // unchanged until the walk is over.
        std::vector<Handle> doomed{h};
        for (std::size_t i = 0; i < doomed.size(); ++i)
            for (const auto& [child, e] : entries)
                if (e.parent == doomed[i])
                    doomed.push_back(child);
        for (const Handle d : doomed) {
            entries.erase(d);
            procedures.erase(d);
        }
        // From here on messages find no main window and are dropped.
        if (std::find(doomed.begin(), doomed.end(), mainWindow) != doomed.end())
            mainWindow = kNoWindow;
    }
};

namespace {

// The window under the program's painting and its controls. When the window itself is damaged it
// calls the paint procedure and then draws all controls on top; the order matters, as the painting
// covers the whole client area.
class WindowWidget final : public Fl_Double_Window {
public:
    WindowWidget(FltkUi::Impl& impl, int x, int y, int w, int h) : Fl_Double_Window(x, y, w, h), impl_(impl) {}
    // Filled in after the constructor, when add has given the handle; paint finds the window's
    // procedure by it.
    Handle self = kNoWindow;

    void draw() override
    {
        if (damage() & ~FL_DAMAGE_CHILD) {
            impl_.paint(self, w(), h());
            for (int i = 0; i < children(); ++i)
                draw_child(*child(i));
        } else {
            // When just controls have changed, those with damage are redrawn and the painting
            // stays, so a new tick costs no paint call.
            for (int i = 0; i < children(); ++i)
                update_child(*child(i));
        }
    }

private:
    FltkUi::Impl& impl_;
};

void lf_onControl(Fl_Widget* widget, void* data)
{
    if (!g_impl)
        return;
    const auto h = reinterpret_cast<Handle>(data);
    const auto* e = g_impl->find(h);
    // The handle must still lead to this very widget; otherwise the event is dropped.
    if (!e || e->widget != widget)
        return;
    UserAction action = UserAction::Clicked;
    if (e->kind == ControlKind::EditBox)
        action = UserAction::EnterPressed;
    else if (e->kind == ControlKind::ComboBox)
        action = UserAction::SelectionChanged;
    // Nothing of e or widget is used after this call, since the handler may destroy the control.
    dispatchCommand(e->parent, e->spec.id, action);
}

int lf_onIoError(Display*)
{
    if (g_impl)
        g_impl->lose("the connection to the X display was lost");
    std::_Exit(1);
}

void lf_onFatal(const char* format, ...)
{
    // Longer messages are cut at 511 characters; vsnprintf ends the text in either case.
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (g_impl)
        g_impl->lose(text);
    std::_Exit(1);
}

void lf_onWindowClose(Fl_Widget* widget, void* data)
{
    // Escape also reaches a window's callback; only the close box closes this window.
    if (Fl::event() == FL_SHORTCUT && Fl::event_key() == FL_Escape)
        return;
    if (g_impl && g_impl->find(reinterpret_cast<Handle>(data)) && widget)
        g_impl->close(reinterpret_cast<Handle>(data));
}

} // namespace

Rgb Image::pixel(int x, int y) const
{
    if (x < 0 || y < 0 || x >= width || y >= height)
        return Rgb{};
    // Rows lie one after the other, top first, with three bytes per pixel and no padding: in an
    // image 4 wide, pixel 1,2 starts at (2 * 4 + 1) * 3 = 27. The casts come before the product so
    // that it is not computed in int.
    const std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3;
    return Rgb{rgb[i], rgb[i + 1], rgb[i + 2]};
}

FltkUi::FltkUi() : impl_(std::make_unique<Impl>()) {}

FltkUi::~FltkUi()
{
    if (g_impl == impl_.get())
        g_impl = nullptr;
}

std::shared_ptr<FltkUi> FltkUi::open(std::string& why)
{
    // FLTK is one per process: the first caller's thread stays the window thread for good, and the
    // backend lives until the process ends.
    static FltkUi* instance = nullptr;
    static std::mutex openMutex;
    // Two threads may ask at the same time; the second waits and then gets the same backend.
    std::lock_guard lock(openMutex);
    if (!instance) {
        const char* name = std::getenv("DISPLAY");
        if (!name || !*name) {
            why = "no display ($DISPLAY is not set)";
            return nullptr;
        }
        // FLTK ends the process when it cannot open the display, so try first.
        Display* probe = XOpenDisplay(name);
        if (!probe) {
            why = std::string("the display ") + name + " cannot be opened";
            return nullptr;
        }
        auto* ui = new FltkUi();
        ui->impl_->windowThread = std::this_thread::get_id();
        g_impl = ui->impl_.get();
        Fl::lock(); // switches on FLTK's wake-ups from other threads
        // Has to come before XSetIOErrorHandler, since FLTK installs a handler of its own while it
        // opens the display and would replace ours.
        fl_open_display();
        // The toolkit's own handlers end the process at once, under the threads of the run.
        XSetIOErrorHandler(lf_onIoError);
        Fl::fatal = lf_onFatal;
        // The first slot FLTK leaves to applications, so the built-in fonts keep theirs, such as
        // the FL_TIMES_BOLD of the message boxes.
        Fl::set_font(FL_FREE_FONT, kFontName);
        g_font = FL_FREE_FONT;
        // Closed only now: a server that ends with its last client must not end in between.
        XCloseDisplay(probe);
        instance = ui;
    }
    // The deleter does nothing, so callers may drop their pointers in any order and open() can be
    // called again later.
    return std::shared_ptr<FltkUi>(instance, [](FltkUi*) {});
}

Handle FltkUi::createTopWindow(const std::string& title, const Rect& rect)
{
    return impl_->call<Handle>(
        [&] {
            // X refuses a window without area, hence at least 1 by 1.
            auto* win = new WindowWidget(*impl_, rect.x, rect.y, std::max(rect.width, 1), std::max(rect.height, 1));
            // The constructor made this the current group; left open, it would take in the next
            // widget created anywhere.
            win->end();
            win->copy_label(title.c_str());
            // No procedure is stored for a window made here, so its close box hides it and it is
            // painted black.
            win->callback(lf_onWindowClose);
            Impl::Entry e;
            e.kind = ControlKind::TopWindow;
            e.spec.kind = ControlKind::TopWindow;
            e.spec.rect = rect;
            e.spec.text = title;
            e.widget = win;
            const Handle h = impl_->add(std::move(e));
            win->self = h;
            return h;
        },
        kNoWindow);
}

Handle FltkUi::createControl(Handle parent, const ControlSpec& spec)
{
    return impl_->call<Handle>(
        [&]() -> Handle {
            auto* win = impl_->widgetOf<WindowWidget>(parent, ControlKind::TopWindow);
            if (!win)
                return kNoWindow;
            const Rect& r = spec.rect;
            win->begin();
            Fl_Widget* widget = nullptr;
            switch (spec.kind) {
            case ControlKind::CheckBox:
                widget = new CheckBoxWidget(r.x, r.y, r.width, r.height);
                break;
            case ControlKind::EditBox:
                widget = new EditWidget(r.x, r.y, r.width, r.height);
                break;
            case ControlKind::ComboBox:
                // The height asked for is that of the open list and is not used for the widget; it
                // stays readable in the entry's spec.
                widget = new ChoiceWidget(r.x, r.y, r.width, kComboHeight);
                break;
            case ControlKind::PushButton: {
                auto* button = new ButtonWidget(r.x, r.y, r.width, r.height, spec.defaultButton);
                button->copy_label(lf_literal(spec.text).c_str());
                widget = button;
                break;
            }
            case ControlKind::TopWindow:
                break;
            }
            // Ends the group before the early return below, so that a kind that makes no widget
            // does not leave the window open for later ones.
            win->end();
            if (!widget)
                return kNoWindow;
            widget->callback(lf_onControl);
            Impl::Entry e;
            e.kind = spec.kind;
            e.parent = parent;
            e.spec = spec;
            e.widget = widget;
            const Handle h = impl_->add(std::move(e));
            return h;
        },
        kNoWindow);
}

void FltkUi::destroy(Handle window)
{
    impl_->runThere([&] {
        Impl::Entry* e = impl_->find(window);
        if (!e)
            return;
        Fl_Widget* widget = e->widget;
        // Taken out of its window first, so that the window no longer draws it or sends it events.
        if (Fl_Group* parent = widget->parent())
            parent->remove(widget);
        // The handles of the window and its controls go before the widgets do, so no lookup can
        // lead to a deleted one.
        impl_->forget(window);
        delete widget;
    });
}

bool FltkUi::isWindow(Handle window) const
{
    return impl_->call<bool>([&] { return impl_->find(window) != nullptr; }, false);
}

Handle FltkUi::controlById(Handle parent, std::uint16_t id) const
{
    return impl_->call<Handle>(
        [&] {
            // Handles rise with creation and the map is sorted by them, so among controls with the
            // same id the oldest is found.
            for (const auto& [h, e] : impl_->entries)
                if (e.parent == parent && e.spec.id == id && e.kind != ControlKind::TopWindow)
                    return h;
            return kNoWindow;
        },
        kNoWindow);
}

void FltkUi::setText(Handle window, const std::string& text)
{
    impl_->runThere([&] {
        Impl::Entry* e = impl_->find(window);
        if (!e)
            return;
        switch (e->kind) {
        case ControlKind::TopWindow:
            // A title goes to the window manager, which knows no symbols or shortcut marks, so
            // nothing is doubled.
            e->widget->copy_label(text.c_str());
            break;
        case ControlKind::PushButton:
            e->widget->copy_label(lf_literal(text).c_str());
            break;
        case ControlKind::EditBox:
            static_cast<EditWidget*>(e->widget)->value(text.c_str());
            break;
        case ControlKind::ComboBox: {
            auto* combo = static_cast<ChoiceWidget*>(e->widget);
            // The selected index is kept and no change is reported; a text that is not among the
            // items is allowed.
            combo->shown = text;
            combo->redraw();
            break;
        }
        case ControlKind::CheckBox:
            break; // the label is painted beside it
        }
        e->spec.text = text;
    });
}

std::string FltkUi::text(Handle window) const
{
    return impl_->call<std::string>(
        [&]() -> std::string {
            Impl::Entry* e = impl_->find(window);
            if (!e)
                return {};
            switch (e->kind) {
            case ControlKind::EditBox:
                return static_cast<EditWidget*>(e->widget)->value();
            case ControlKind::ComboBox:
                return static_cast<ChoiceWidget*>(e->widget)->shown;
            case ControlKind::CheckBox:
                return {};
            default:
                // Taken from the spec, because the label of a button has its '@' and '&' doubled.
                return e->spec.text;
            }
        },
        std::string());
}

void FltkUi::setChecked(Handle window, bool checked)
{
    impl_->runThere([&] {
        // Setting the tick does not call the control's callback, so a click handler may use this
        // without being called again.
        if (auto* box = impl_->widgetOf<CheckBoxWidget>(window, ControlKind::CheckBox); box && box->checked != checked) {
            box->checked = checked;
            box->redraw();
        }
    });
}

bool FltkUi::isChecked(Handle window) const
{
    return impl_->call<bool>(
        [&] {
            const auto* box = impl_->widgetOf<CheckBoxWidget>(window, ControlKind::CheckBox);
            return box && box->checked;
        },
        false);
}

void FltkUi::setEnabled(Handle window, bool enabled)
{
    impl_->runThere([&] {
        Impl::Entry* e = impl_->find(window);
        if (!e)
            return;
        if (enabled)
            e->widget->activate();
        else
            e->widget->deactivate();
    });
}

bool FltkUi::isEnabled(Handle window) const
{
    return impl_->call<bool>(
        [&] {
            const Impl::Entry* e = impl_->find(window);
            // The control's own state: it stays true for an enabled control in a disabled window,
            // whereas clickAsUser also looks at the parents.
            return e && e->widget->active();
        },
        false);
}

void FltkUi::clearItems(Handle combo)
{
    impl_->runThere([&] {
        if (auto* c = impl_->widgetOf<ChoiceWidget>(combo, ControlKind::ComboBox)) {
            c->itemTexts.clear();
            c->selection = -1;
            c->shown.clear();
            c->syncMenu();
        }
    });
}

void FltkUi::addItem(Handle combo, const std::string& item)
{
    impl_->runThere([&] {
        if (auto* c = impl_->widgetOf<ChoiceWidget>(combo, ControlKind::ComboBox)) {
            c->itemTexts.push_back(item);
            // Rebuilds the whole menu for each item added. The selection stays valid, since items
            // are added at the end.
            c->syncMenu();
        }
    });
}

std::vector<std::string> FltkUi::items(Handle combo) const
{
    return impl_->call<std::vector<std::string>>(
        [&] {
            const auto* c = impl_->widgetOf<ChoiceWidget>(combo, ControlKind::ComboBox);
            return c ? c->itemTexts : std::vector<std::string>();
        },
        {});
}

void FltkUi::selectItem(Handle combo, int index)
{
    impl_->runThere([&] {
        auto* c = impl_->widgetOf<ChoiceWidget>(combo, ControlKind::ComboBox);
        if (!c)
            return;
        // An index out of range, -1 included, clears the selection. Unlike a choice by the user,
        // this is not reported to the program.
        if (index >= 0 && static_cast<std::size_t>(index) < c->itemTexts.size()) {
            c->selection = index;
            c->shown = c->itemTexts[static_cast<std::size_t>(index)];
        } else {
            c->selection = -1;
            c->shown.clear();
        }
        c->redraw();
    });
}

int FltkUi::selectedItem(Handle combo) const
{
    return impl_->call<int>(
        [&] {
            const auto* c = impl_->widgetOf<ChoiceWidget>(combo, ControlKind::ComboBox);
            return c ? c->selection : -1;
        },
        -1);
}

void FltkUi::setDisplayLostHandler(std::function<void(const std::string& why)> handler)
{
    std::lock_guard lock(impl_->lostMutex);
    impl_->onDisplayLost = std::move(handler);
}

void FltkUi::invalidate(Handle window, const Rect& rect, bool)
{
    if (impl_->displayLost)
        return;
    // The paint covers the whole client area, so there is nothing to erase first.
    if (impl_->onWindowThread())
        impl_->invalidateNow(window, rect);
    else
        impl_->invalidateLater(window, rect);
}

void FltkUi::messageBox(const std::string& caption, const std::string& text, MessageBoxIcon icon)
{
    auto box = std::make_shared<Impl::MessageBox>();
    // The window thread cannot wait for an answer, since its own loop has to bring the click; it
    // returns while the box is still up.
    if (impl_->onWindowThread()) {
        impl_->showBox(caption, text, icon, box);
        return;
    }
    if (!impl_->runThere([&] { impl_->showBox(caption, text, icon, box); }))
        return;
    // An answer wakes the waiter at once; the stop test has no such signal and is looked at ten
    // times a second.
    constexpr auto kStopLook = std::chrono::milliseconds(100);
    std::unique_lock lock(impl_->mutex);
    while (!box->closed && !impl_->closed) {
        impl_->finished.wait_for(lock, kStopLook);
        if (box->closed || impl_->closed)
            return;
        // The test is the program's code and may come back into this class, which takes the same
        // mutex.
        lock.unlock();
        if (messageBoxStopTest()) {
            Impl* impl = impl_.get();
            // keep holds the box until the task has run, so its address cannot be taken by a newer
            // box that would then be closed by mistake. The caller does not wait for that.
            impl->post([impl, which = box.get(), keep = box] { impl->closeBox(which); });
            return;
        }
        lock.lock();
    }
}

Handle FltkUi::createMainWindow(const std::string& title, int x, int y, int clientWidth, int clientHeight,
                                WindowProcedure procedure)
{
    return impl_->call<Handle>(
        [&] {
            auto* win = new WindowWidget(*impl_, x, y, clientWidth, clientHeight);
            win->end();
            win->copy_label(title.c_str());
            win->xclass(title.c_str());
            // The same least and greatest size fixes the window at its client size.
            win->size_range(clientWidth, clientHeight, clientWidth, clientHeight);
            win->callback(lf_onWindowClose);
            Impl::Entry e;
            e.kind = ControlKind::TopWindow;
            e.spec.kind = ControlKind::TopWindow;
            e.spec.rect = Rect{x, y, clientWidth, clientHeight};
            e.spec.text = title;
            e.widget = win;
            const Handle h = impl_->add(std::move(e));
            win->self = h;
            // Copied out before procedure is moved into the map.
            const auto created = procedure.created;
            impl_->procedures[h] = std::move(procedure);
            impl_->mainWindow = h;
            {
                std::lock_guard lock(impl_->mutex);
                // Opens the queue again for a new loop. After an earlier loop has ended only the
                // window thread gets this far, because calls from other threads are turned away
                // while closed is set.
                impl_->closed = false;
            }
            impl_->quitRequested = false;
            impl_->exitCode = 0;
            Impl* impl = impl_.get();
            // From here until the loop ends, messages from any thread are queued for this window.
            setMessageSink([impl](std::uint32_t message, std::intptr_t wParam, std::intptr_t lParam) {
                impl->postMessage(message, wParam, lParam);
            });
            // Called last, when the handle, the procedures and the main window are in place, so it
            // can create controls and already be sent commands.
            if (created)
                created(h);
            return h;
        },
        kNoWindow);
}

void FltkUi::showWindow(Handle window)
{
    impl_->runThere([&] {
        auto* win = impl_->widgetOf<WindowWidget>(window, ControlKind::TopWindow);
        if (!win)
            return;
        // Read before show(), which may change them.
        const int x = win->x(), y = win->y();
        win->show();
        // FLTK pulls a new window wholly onto the screen; the program keeps its own position (which
        // may lie partly off the screen) and moves it back there.
        if (fl_display && fl_xid(win))
            XMoveWindow(fl_display, fl_xid(win), x, y);
        // applyTopmost does nothing for a hidden window, so a wish set earlier is sent now.
        if (impl_->find(window)->topmost)
            impl_->applyTopmost(window);
    });
}

Rect FltkUi::windowRect(Handle window) const
{
    return impl_->call<Rect>(
        [&] {
            auto* win = impl_->widgetOf<WindowWidget>(window, ControlKind::TopWindow);
            if (!win)
                return Rect{};
            // A window not yet shown has no frame, so its plain size is given; once shown, the
            // title bar and borders count as well and the rectangle may grow.
            if (!win->shown())
                return Rect{win->x(), win->y(), win->w(), win->h()};
            return Rect{win->x(), win->y(), win->decorated_w(), win->decorated_h()};
        },
        Rect{});
}

void FltkUi::moveWindow(Handle window, int x, int y)
{
    impl_->runThere([&] {
        if (auto* win = impl_->widgetOf<WindowWidget>(window, ControlKind::TopWindow))
            win->position(x, y);
    });
}

std::vector<Rect> FltkUi::workAreas() const
{
    return impl_->call<std::vector<Rect>>(
        [] {
            std::vector<Rect> areas;
            for (int n = 0; n < Fl::screen_count(); ++n) {
                int x = 0, y = 0, w = 0, h = 0;
                Fl::screen_work_area(x, y, w, h, n);
                areas.push_back(Rect{x, y, w, h});
            }
            return areas;
        },
        {});
}

void FltkUi::setTopmost(Handle window, bool onTop)
{
    impl_->runThere([&] {
        Impl::Entry* e = impl_->find(window);
        if (!e || e->kind != ControlKind::TopWindow)
            return;
        e->topmost = onTop;
        impl_->applyTopmost(window);
    });
}

bool FltkUi::isTopmost(Handle window) const
{
    return impl_->call<bool>(
        [&] {
            const Impl::Entry* e = impl_->find(window);
            // Reports what setTopmost asked for, not what the window manager made of it.
            return e && e->topmost;
        },
        false);
}

int FltkUi::runMessageLoop()
{
    if (!impl_->onWindowThread())
        return -1;
    while (!impl_->quitRequested) {
        // Returns after an event, a wake-up or a quarter of a second; the drain that follows also
        // takes tasks whose wake-up failed.
        Fl::wait(kLoopWaitSeconds);
        impl_->drain();
    }
    {
        std::lock_guard lock(impl_->mutex);
        // Set in the same locked step that drops the tasks: a thread either queued before it and
        // is let go by the notify below, or sees closed and queues nothing.
        impl_->closed = true;
        impl_->tasks.clear();
        impl_->damage.clear();
        impl_->damageQueued = false;
    }
    impl_->finished.notify_all();
    setMessageSink({});
    // Boxes still up go with the window (their waiters were let go above), and so do the ones closed
    // since the last wait.
    while (!impl_->boxes.empty())
        impl_->closeBox(impl_->boxes.front().get());
    Fl::do_widget_deletion();
    // The window goes at once, while the program waits for its last threads.
    if (auto* win = impl_->widgetOf<WindowWidget>(impl_->mainWindow, ControlKind::TopWindow))
        win->hide();
    // Nothing else sends the hiding on to the server now that the loop is over.
    Fl::flush();
    return impl_->exitCode;
}

void FltkUi::quitMessageLoop(int exitCode)
{
    // The first call decides the exit code; later ones change nothing.
    if (!impl_->quitRequested.exchange(true))
        impl_->exitCode = exitCode;
    // Carries no work, it just ends the wait in the loop; without it the loop would notice up to a
    // quarter of a second later. It may come from any thread.
    if (!impl_->displayLost)
        Fl::awake(static_cast<void*>(nullptr));
}

void FltkUi::requestClose(Handle window)
{
    // Queued even on the window thread, so the close procedure does not run inside the handler
    // that asked for it.
    impl_->post([this, window] { impl_->close(window); });
}

std::optional<WidgetInfo> FltkUi::describe(Handle window) const
{
    return impl_->call<std::optional<WidgetInfo>>(
        [&]() -> std::optional<WidgetInfo> {
            const Impl::Entry* e = impl_->find(window);
            if (!e)
                return std::nullopt;
            Fl_Widget* w = e->widget;
            WidgetInfo info;
            info.kind = e->kind;
            info.parent = e->parent;
            info.id = e->spec.id;
            // The rectangle asked for, while widget gives the real one: a list asked for with a
            // height of 200 has 200 here and 21 there.
            info.rect = e->spec.rect;
            info.widget = Rect{w->x(), w->y(), w->w(), w->h()};
            info.enabled = w->active() != 0;
            info.visible = w->visible_r() != 0;
            info.focusable = w->visible_focus() != 0;
            info.defaultButton = e->spec.defaultButton;
            info.topmost = e->topmost;
            switch (e->kind) {
            case ControlKind::CheckBox:
                info.checked = static_cast<const CheckBoxWidget*>(w)->checked;
                break;
            case ControlKind::EditBox:
                info.text = static_cast<const EditWidget*>(w)->value();
                break;
            case ControlKind::ComboBox: {
                const auto* c = static_cast<const ChoiceWidget*>(w);
                info.text = c->shown;
                info.items = c->itemTexts;
                info.selection = c->selection;
                break;
            }
            default:
                info.text = e->spec.text;
                break;
            }
            return info;
        },
        std::nullopt);
}

std::vector<Handle> FltkUi::children(Handle window) const
{
    return impl_->call<std::vector<Handle>>(
        [&] {
            std::vector<Handle> out;
            const auto* win = impl_->widgetOf<WindowWidget>(window, ControlKind::TopWindow);
            if (!win)
                return out;
            for (int i = 0; i < win->children(); ++i)
                out.push_back(impl_->handleOf(win->child(i)));
            return out;
        },
        {});
}

std::optional<Image> FltkUi::screenshot(Handle window) const
{
    return impl_->call<std::optional<Image>>(
        [&]() -> std::optional<Image> {
            auto* win = impl_->widgetOf<WindowWidget>(window, ControlKind::TopWindow);
            if (!win || !win->shown())
                return std::nullopt;
            // Three steps bring the picture up to date: pending events are handled, damaged parts
            // are drawn, and XSync waits until the server has carried it all out. Without them an
            // older state could be read.
            Fl::check();
            Fl::flush();
            XSync(fl_display, False);
            // fl_read_image reads from the current window, with coordinates inside it.
            win->make_current();
            const int w = win->w(), h = win->h();
            // Without a buffer of ours FLTK allocates one with new[], three bytes per pixel as the
            // alpha argument is 0; it has to be freed with delete[].
            uchar* pixels = fl_read_image(nullptr, 0, 0, w, h);
            if (!pixels)
                return std::nullopt;
            Image image;
            image.width = w;
            image.height = h;
            image.rgb.assign(pixels, pixels + static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 3);
            delete[] pixels;
            return image;
        },
        std::nullopt);
}

bool FltkUi::clickAsUser(Handle control)
{
    return impl_->call<bool>(
        [&] {
            Impl::Entry* e = impl_->find(control);
            if (!e || e->kind == ControlKind::TopWindow || !e->widget->active_r())
                return false;
            Fl_Widget* w = e->widget;
            // Fills in the event state that the widgets ask the toolkit for, in window
            // coordinates; a check box tests on release whether the pointer is inside it. The
            // widget is then called directly, without the X server. For a drop-down list the press
            // returns only when its list has closed.
            Fl::e_x = w->x() + w->w() / 2;
            Fl::e_y = w->y() + w->h() / 2;
            Fl::e_keysym = FL_Button + FL_LEFT_MOUSE;
            Fl::e_state = FL_BUTTON1;
            Fl::e_number = FL_PUSH;
            w->handle(FL_PUSH);
            Fl::e_state = 0;
            Fl::e_number = FL_RELEASE;
            w->handle(FL_RELEASE);
            return true;
        },
        false);
}

bool FltkUi::typeAsUser(Handle control, const std::string& keys)
{
    return impl_->call<bool>(
        [&] {
            Impl::Entry* e = impl_->find(control);
            if (!e || e->kind == ControlKind::TopWindow || !e->widget->active_r())
                return false;
            Fl_Widget* w = e->widget;
            Fl::focus(w);
            for (const char c : keys) {
                char text[2] = {c == '\r' ? '\r' : c, 0};
                // A carriage return arrives as the Enter key, which an edit box reports as
                // EnterPressed.
                Fl::e_keysym = c == '\r' ? FL_Enter : static_cast<unsigned char>(c);
                Fl::e_text = text;
                Fl::e_length = 1;
                Fl::e_state = 0;
                Fl::e_number = FL_KEYBOARD;
                // As the toolkit delivers a key: to the focus first, then as a shortcut to the window.
                if (!w->handle(FL_KEYBOARD) && w->window())
                    w->window()->handle(FL_SHORTCUT);
            }
            // The toolkit's pointer still leads to the loop's local buffer, which is gone.
            Fl::e_text = const_cast<char*>("");
            Fl::e_length = 0;
            return true;
        },
        false);
}

bool FltkUi::clickThroughServer(Handle control)
{
    return impl_->call<bool>(
        [&] {
            Impl::Entry* e = impl_->find(control);
            if (!e || e->kind == ControlKind::TopWindow || !fl_display)
                return false;
            Fl_Widget* w = e->widget;
            Fl_Window* win = w->window();
            if (!win || !win->shown() || !fl_xid(win))
                return false;
            const Window xid = fl_xid(win);
            Window child = 0;
            int rootX = 0, rootY = 0;
            const int x = w->x() + w->w() / 2, y = w->y() + w->h() / 2;
            // A button event carries the position in the window and on the screen, so the centre
            // is translated for the second.
            XTranslateCoordinates(fl_display, xid, RootWindow(fl_display, fl_screen), x, y, &rootX, &rootY, &child);
            for (const int type : {ButtonPress, ButtonRelease}) {
                XEvent event{};
                event.xbutton.type = type;
                event.xbutton.display = fl_display;
                event.xbutton.window = xid;
                event.xbutton.root = RootWindow(fl_display, fl_screen);
                event.xbutton.time = CurrentTime;
                event.xbutton.x = x;
                event.xbutton.y = y;
                event.xbutton.x_root = rootX;
                event.xbutton.y_root = rootY;
                event.xbutton.same_screen = True;
                event.xbutton.button = Button1;
                // X gives the state just before the event: no button down at the press, the first
                // one down at the release.
                event.xbutton.state = type == ButtonRelease ? Button1Mask : 0;
                XSendEvent(fl_display, xid, True, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &event);
            }
            // The events come back from the server through the message loop, so the click has not
            // been handled yet when this returns.
            XFlush(fl_display);
            return true;
        },
        false);
}

bool FltkUi::closeThroughServer(Handle window)
{
    return impl_->call<bool>(
        [&] {
            auto* win = impl_->widgetOf<WindowWidget>(window, ControlKind::TopWindow);
            if (!win || !win->shown() || !fl_display || !fl_xid(win))
                return false;
            XEvent event{};
            event.xclient.type = ClientMessage;
            event.xclient.window = fl_xid(win);
            event.xclient.message_type = XInternAtom(fl_display, "WM_PROTOCOLS", False);
            event.xclient.format = 32;
            // The same message a window manager sends for the close box, so it takes the whole way
            // through the toolkit to lf_onWindowClose.
            event.xclient.data.l[0] = static_cast<long>(XInternAtom(fl_display, "WM_DELETE_WINDOW", False));
            event.xclient.data.l[1] = CurrentTime;
            XSendEvent(fl_display, fl_xid(win), False, NoEventMask, &event);
            XFlush(fl_display);
            return true;
        },
        false);
}

int FltkUi::textWidth(const std::string& utf8) const
{
    return impl_->call<int>(
        [&] {
            // The same font, size and cleaned text as the canvas draws with, or the measured width
            // would not match the painted one.
            fl_font(g_font, kPaintTextSize);
            const std::string shown = lf_printable(utf8);
            // Rounded up to whole pixels so that the text fits: 41.2 gives 42, while 41.0 stays
            // 41.
            return static_cast<int>(fl_width(shown.c_str(), static_cast<int>(shown.size())) + 0.999);
        },
        0);
}

int FltkUi::textHeight() const
{
    return impl_->call<int>(
        [&] {
            fl_font(g_font, kPaintTextSize);
            return fl_height();
        },
        0);
}

std::vector<std::string> FltkUi::messageBoxTexts() const
{
    return impl_->call<std::vector<std::string>>(
        [&] {
            std::vector<std::string> out;
            for (const auto& box : impl_->boxes)
                out.push_back(box->text);
            return out;
        },
        {});
}

bool FltkUi::answerMessageBox()
{
    return impl_->call<bool>(
        [&] {
            if (impl_->boxes.empty())
                return false;
            // The oldest open box is answered. The pointer is kept here because closeBox, reached
            // through the release, clears box->ok and takes the box off the list.
            Fl_Widget* ok = impl_->boxes.front()->ok;
            Fl::e_x = ok->x() + ok->w() / 2;
            Fl::e_y = ok->y() + ok->h() / 2;
            Fl::e_keysym = FL_Button + FL_LEFT_MOUSE;
            Fl::e_state = FL_BUTTON1;
            Fl::e_number = FL_PUSH;
            ok->handle(FL_PUSH);
            Fl::e_state = 0;
            Fl::e_number = FL_RELEASE;
            ok->handle(FL_RELEASE);
            return true;
        },
        false);
}

} // namespace qrv::ui
