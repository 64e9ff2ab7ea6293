#pragma once
#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "server/session.h"
#include "server/testing/page_model.h"

// A session without a browser, for screen tests: it sends the events a browser would send,
// through the same path (Session::submit, the forms layer's safety checks, the handlers), and
// keeps what a browser would show from the replies.
namespace ui::testing {

using Json = nlohmann::json;

// A message box, question or error alert the user saw.
struct Message {
    std::string id;  // set for a question waiting for its answer
    std::string text, title, icon;  // icon: info, question, warning, error (an alert)
    std::vector<std::string> buttons;
};

struct DriverSetup {
    // The session module (nothing: the platform's plain one).
    std::function<std::unique_ptr<server::SessionModule>()> module;
    // Run on the session's thread when the page has loaded: the login screen, then the main one.
    std::function<void()> loginForm;
    std::function<void()> mainForm;
    // The program's folder (backup/, relatorio/); empty: a fresh one of the driver's own.
    std::filesystem::path appFolder;
    // The browser's address (empty: a session without one) and its cookies.
    std::string address;
    std::map<std::string, std::string> cookies;
};

class Driver {
public:
    explicit Driver(DriverSetup setup = {});
    ~Driver();
    Driver(const Driver&) = delete;
    Driver& operator=(const Driver&) = delete;

    // Runs `f` on the session's thread as an event of its own (to set up or show a screen);
    // returns once the session waits for the user again. Exceptions of `f` reach the caller; once
    // the caller has gone on (`f` waited on a screen and resumed when it closed), they are shown
    // as the platform shows a handler's.
    void run(std::function<void()> f);
    // Runs `f` there and returns its value; `f` must not wait for the user.
    template <class R>
    R get(std::function<R()> f) {
        std::optional<R> out;
        run([&] { out = f(); });
        if (!out) throw std::logic_error("Driver::get: a função esperou pelo usuário");
        return std::move(*out);
    }

    // ---- Finding, as a person sees the page ----

    // A control by name, on the topmost form that has one; throws when none is shown.
    const ControlView& control(const std::string& name) const;
    const ControlView* find(const std::string& name) const;
    // A control by its accessible name (label, hint, title).
    const ControlView& byLabel(const std::string& label) const;
    bool exists(const std::string& name) const { return find(name) != nullptr; }
    std::string text(const std::string& name) const;
    std::string caption(const std::string& name) const;
    bool checked(const std::string& name) const;
    // Visible and enabled, together with everything it stands in.
    bool visible(const std::string& name) const;
    bool enabled(const std::string& name) const;
    Json prop(const std::string& name, const std::string& key) const;
    // Shown forms by class name, bottom to top.
    std::vector<std::string> forms() const;
    std::string topForm() const;
    bool showing(const std::string& formName) const;
    // The control that got the focus last, and whether its text was selected.
    std::string focused() const;
    bool selectedAll() const { return selectAll_; }

    // ---- Acting: each call is one request, as the browser sends it ----

    // Types into a box: the value goes with the next event, as the browser sends what was touched.
    void type(const std::string& name, const std::string& text);
    void check(const std::string& name, bool on);
    void click(const std::string& name);
    void dblclick(const std::string& name);
    void enter(const std::string& name);  // the focus arrives
    void exit(const std::string& name);   // the focus leaves
    // A key pressed in the control (13 Enter, 27 Escape); the form sees it first when it asks.
    // Enter moves the focus to the next control where the form asks, as the browser does.
    void key(const std::string& name, int key);
    // The box's text changed and the browser says so (Enter, or leaving it).
    void change(const std::string& name);
    // One tick of a timer control, as the page sends it.
    void timer(const std::string& name);
    void mouseEnter(const std::string& name);
    void mouseLeave(const std::string& name);
    void selectTab(const std::string& pageControl, int index);
    void selectItem(const std::string& combo, int index);
    // Picks the entry of a lookup box by its key, or by the text it shows.
    void selectKey(const std::string& lookup, const Json& key);
    void selectText(const std::string& lookup, const std::string& text);
    // Sends whatever was typed without another event (an empty round-trip).
    void flush();
    // Answers the open question: 6 Yes, 7 No.
    void answer(int result);
    void yes() { answer(6); }
    void no() { answer(7); }
    // Chooses a file in the upload dialog the screen opened.
    void upload(const std::string& name, const std::string& fileName, const std::string& bytes);

    // ---- Grids and navigators ----

    // The rows of the grid's current page as shown (display texts).
    std::vector<std::vector<std::string>> rows(const std::string& grid) const;
    // A column's shown texts on the current page.
    std::vector<std::string> column(const std::string& grid, const std::string& field) const;
    std::vector<std::string> titles(const std::string& grid) const;
    int total(const std::string& grid) const;
    int page(const std::string& grid) const;
    int currentRow(const std::string& grid) const;  // absolute row index, -1 when none
    std::string fontColor(const std::string& grid, int rowOnPage, const std::string& field) const;
    void selectRow(const std::string& grid, int row);
    void dblclickRow(const std::string& grid, int row);
    void sort(const std::string& grid, const std::string& field, bool ascending);
    void gotoPage(const std::string& grid, int page);
    void clickCheck(const std::string& grid, int row, const std::string& field);
    void resizeColumn(const std::string& grid, const std::string& field, int width);
    // The row editor: whether it is open, what it shows, typing into it, confirming, cancelling.
    bool editing(const std::string& grid) const;
    std::string editorText(const std::string& grid, const std::string& field) const;
    void editCell(const std::string& grid, const std::string& field, const std::string& text);
    void editCheck(const std::string& grid, const std::string& field, bool on);  // a check box column
    void postRow(const std::string& grid);
    void cancelRow(const std::string& grid);
    // A navigator button: insert, edit, post, cancel, refresh.
    void navigate(const std::string& navigator, const std::string& button);
    bool navEnabled(const std::string& navigator, const std::string& button) const;

    // ---- What the user saw ----

    const std::vector<Message>& messages() const { return messages_; }
    std::vector<std::string> messageTexts() const;
    std::string lastMessage() const;
    void clearMessages() { messages_.clear(); }
    // The open question (the newest one not yet answered), if any.
    const Message* question() const;
    const std::vector<std::string>& opened() const { return opened_; }  // window.open addresses
    const std::vector<std::string>& copied() const { return copied_; }  // texts put on the clipboard
    struct Download {
        std::string url, name;
    };
    const std::vector<Download>& downloads() const { return downloads_; }
    // The page left the application for this address (end, error or invalid-session page).
    const std::string& left() const { return left_; }
    // The operations of the last reply.
    const Json& lastOps() const { return lastOps_; }

    // A request made by hand, with any event and values: what a crafted request does.
    Json send(const Json& event, const Json& values = Json::object());
    server::Session& session() { return *session_; }
    // The browser's cookies besides the session's: sent with every event, set by the replies.
    std::map<std::string, std::string>& cookies() { return cookies_; }
    const std::filesystem::path& cacheFolder() const { return cacheFolder_; }
    const std::filesystem::path& appFolder() const { return hooks_->appFolder; }

private:
    Json submit(server::Event e);
    void apply(const Json& ops);
    Json event(const std::string& type, const ControlView& c, Json extra = Json::object()) const;
    const ControlView& grid(const std::string& name) const;
    int fieldIndex(const ControlView& grid, const std::string& field) const;
    bool visibleView(const ControlView& c) const;
    bool enabledView(const ControlView& c) const;

    std::shared_ptr<server::SessionHooks> hooks_;
    std::filesystem::path cacheFolder_;
    bool ownAppFolder_ = false;
    std::shared_ptr<server::Session> session_;
    std::int64_t seq_ = 0;
    std::function<void()> pending_;
    std::exception_ptr error_;
    std::atomic<bool> runWaiting_{false};

    PageModel page_;
    Json values_ = Json::object();
    std::map<std::string, Json> editors_;  // what was typed into each open row editor
    std::vector<Message> messages_;
    std::vector<std::string> questions_;  // ids of questions not yet answered
    std::vector<std::string> opened_;
    std::vector<std::string> copied_;
    std::vector<Download> downloads_;
    std::vector<std::string> uploads_;  // upload controls whose dialog is open
    std::string focused_, left_;
    bool selectAll_ = false;
    Json lastOps_ = Json::array();
    std::map<std::string, std::string> cookies_;
};

}  // namespace ui::testing
