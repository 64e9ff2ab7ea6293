#pragma once
#include <functional>
#include <memory>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "server/ui/control.h"

#include "server/session_listener.h"

namespace server {
class Session;
struct Event;
}  // namespace server

namespace ui {

enum TFormBorderStyle { bsSizeable, bsDialog, bsNone };
enum TPosition { poDesigned, poScreenCenter };
enum TWindowState { wsNormal, wsMaximized };

// A screen: a tree of controls shown in the browser as a window over the page (or as the page
// itself). Forms are made through their accessor (`instance<T>()`), one per session; a closed
// form is freed once no handler can still read it, so the next access makes a fresh one.
class TUniForm : public With<TUniForm, TUniControl> {
public:
    TUniForm();
    ~TUniForm() override;
    const char* kind() const override { return "form"; }

    std::string Caption() const { return getStr("caption"); }
    void SetCaption(std::string c) { set("caption", std::move(c)); }
    void SetClientSize(int width, int height);
    void SetBorderStyle(TFormBorderStyle b) { set("border", b != bsNone); }
    void SetPosition(TPosition p) { set("center", p == poScreenCenter); }
    void SetWindowState(TWindowState s) { set("maximized", s == wsMaximized); }
    bool Maximized() const { return getBool("maximized"); }
    // The main screen fills the page instead of standing over it.
    void SetFullPage(bool v) { set("fullPage", v); }
    // The form sees every key first (Enter and Escape reach OnKeyDown).
    void SetKeyPreview(bool v) { set("keyPreview", v); }
    // Enter moves the focus to the next control.
    void SetEnterMovesFocus(bool v) { set("enterNext", v); }
    // The control that has the focus when the form shows.
    void SetActiveControl(TUniControl* c);

    // Shows the form over the others and waits until it has closed; returns its modal result.
    int ShowModal();
    // Shows the form over the others and goes on at once; `onClose` gets the form (still
    // readable) and its modal result however it closes.
    void ShowModal(std::function<void(TUniForm* sender, int result)> onClose);
    // Shows the form without making it modal (the main screen).
    void Show();
    // Closes the form: runs OnClose, takes it off the page, runs the close callback.
    void Close();
    int ModalResult() const { return modalResult_; }
    // A result other than mrNone closes the form.
    void SetModalResult(int result);
    bool Showing() const { return showing_; }
    bool Closed() const { return closed_; }

    // OnKeyDown (inherited) sees the keys first when KeyPreview is set: 13 Enter, 27 Escape;
    // setting Key to 0 stops the key there.
    TNotifyEvent OnShow, OnClose;

    void handleEvent(const std::string& type, const Json& event) override;

private:
    friend class UiState;
    void showCommon(bool modal);
    void events(std::vector<std::string>& list) const override;

    int modalResult_ = mrNone;
    bool showing_ = false;
    bool closed_ = false;
    bool modal_ = false;
    int showDepth_ = 0;
    int busy_ = 0;
    std::function<void(TUniForm*, int)> closeCallback_;
    std::string activeControl_;
};

// The forms of one session: control ids, the stack of shown forms and open questions, the
// controls waiting to send their changes, and the accessor instances.
class UiState : public server::SessionListener {
public:
    UiState();
    ~UiState() override;
    UiState(const UiState&) = delete;
    UiState& operator=(const UiState&) = delete;

    // The current session's forms state (one made outside a session serves tests without one).
    static UiState& current();

    std::string newId(char prefix);
    void registerControl(TUniControl* c);
    void unregisterControl(TUniControl* c);
    TUniControl* find(const std::string& id) const;
    void queueDirty(TUniControl* c);

    // Adds an operation for the browser after the property changes made before it.
    void emit(Json op);
    // Sends every pending property change.
    void flush();
    // Operations collected while no session runs (tests of the layer alone).
    std::vector<Json> takeLocalOps();

    // The stack of what takes input: forms and open questions, newest last.
    struct Layer {
        TUniForm* form = nullptr;
        std::string dialog;  // an open Yes/No question
    };
    const std::vector<Layer>& layers() const { return layers_; }
    TUniForm* topForm() const;
    bool isTopmost(const TUniForm* f) const;
    void pushForm(TUniForm* f);
    void removeForm(TUniForm* f);

    // Yes/No questions: one waiting for the answer, or one answered through a callback.
    int ask(const Json& op);
    void ask(const Json& op, std::function<void(int)> callback);

    // Accessor instances, one per class; closed ones are freed at the end of the event that
    // can no longer read them.
    template <class T>
    T* instance() {
        auto& slot = instances_[std::type_index(typeid(T))];
        if (!slot) slot = std::make_unique<T>();
        return static_cast<T*>(slot.get());
    }
    // A form made for one use, owned here and freed like the accessor instances.
    template <class T>
    T* create() {
        auto p = std::make_unique<T>();
        T* raw = p.get();
        owned_.push_back(std::move(p));
        return raw;
    }

    // The event path: values the user typed, then the event, with the safety checks.
    void dispatch(const server::Event& event);
    // Frees the closed forms that the event just ended could still read.
    void frameEnded(int depth) override;
    void beforeReply() override { flush(); }
    int depth() const;
    server::Session* session() const { return session_; }
    // The file whose upload event is being handled: its size, and its bytes (read from the
    // file it was streamed into only when asked for).
    std::size_t uploadSize() const;
    std::string uploadBytes() const;
    // While a request's typed values are applied: the event they came with (null otherwise).
    const Json* pendingEvent() const { return pendingEvent_; }

private:
    struct Question {
        std::string id;
        bool answered = false;
        int result = mrNone;
        std::function<void(int)> callback;
    };
    void answer(const Json& event);
    void freeClosed(int depth);

    server::Session* session_ = nullptr;
    std::uint64_t nextId_ = 0;
    std::unordered_map<std::string, TUniControl*> controls_;
    std::vector<TUniControl*> dirty_;
    std::vector<Json> localOps_;
    std::vector<Layer> layers_;
    std::vector<std::shared_ptr<Question>> questions_;
    std::unordered_map<std::type_index, std::unique_ptr<TUniForm>> instances_;
    std::vector<std::unique_ptr<TUniForm>> owned_;
    int localDepth_ = 0;
    const server::Event* uploadEvent_ = nullptr;
    const Json* pendingEvent_ = nullptr;
    bool flushing_ = false;
};

// The session's instance of a screen, made on first use (the screens' accessors).
template <class T>
T* instance() {
    return UiState::current().template instance<T>();
}

// The forms layer's handling of a browser event (registered with the server module).
void dispatchEvent(server::Session& session, const server::Event& event);

}  // namespace ui
