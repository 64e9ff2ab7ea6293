/*
 * Keeps a session's shown forms and open questions on one stack and routes browser events to them.
 * dispatch applies the typed values first, then hands the event to a control of the topmost form,
 * or to answer when it replies to a question. Controls queued as dirty are turned into operations
 * by flush, which emit calls first so that operations keep their order. ShowModal and the waiting
 * ask run an event loop inside a handler, so events nest; busy_ and showDepth_ record which frames
 * may still use a form, and freeClosed destroys it only after those have ended.
 */
#include "server/ui/form.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include <cxxabi.h>

#include <algorithm>
#include <stdexcept>

#include "server/session.h"

namespace ui {

namespace {

// The class name without namespaces ("TformCliente"), the name a form is found by.
std::string className(const std::type_info& type) {
    int status = 0;
    char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::string name = status == 0 && demangled ? demangled : type.name();
    // The demangler allocates with malloc, so the buffer goes back through free, after name has
    // copied it.
    std::free(demangled);
    const auto colon = name.rfind("::");
    // For "ui::TformCliente" the last "::" is at 2, and the text from 4 on is "TformCliente".
    return colon == std::string::npos ? name : name.substr(colon + 2);
}

thread_local UiState* standalone = nullptr;

}  // namespace

// ---------------------------------------------------------------------------------------------
// TUniForm

TUniForm::TUniForm() {
    UiState& st = ui();
    // The id comes before registration because registerControl uses it as the map key.
    id_ = st.newId('f');
    st.registerControl(this);
    set("border", true);
    set("center", true);
}

TUniForm::~TUniForm() {
    // A form destroyed while shown must leave the stack, or layers_ would keep a dangling pointer.
    if (showing_) ui().removeForm(this);
}

void TUniForm::SetClientSize(int width, int height) {
    SetWidth(width);
    SetHeight(height);
}

// Keeps the id and not the pointer, so nothing dangles if the control goes before the form is
// shown. Null clears the choice.
void TUniForm::SetActiveControl(TUniControl* c) { activeControl_ = c ? c->id() : std::string(); }

void TUniForm::showCommon(bool modal) {
    if (showing_) throw std::logic_error("O formulário " + Name() + " já está sendo exibido.");
    // typeid gives the derived class here; in this class's constructor it would still give
    // TUniForm.
    if (Name().empty()) name_ = className(typeid(*this));
    UiState& st = ui();
    // The flags are reset because a form that has closed but is not yet freed can be shown again.
    showing_ = true;
    closed_ = false;
    modal_ = modal;
    modalResult_ = mrNone;
    showDepth_ = st.depth();
    // Pushed before OnShow runs, so a form or question opened by that handler lands above this
    // one.
    st.pushForm(this);
    st.emit({{"op", "form"}, {"form", spec()}, {"modal", modal}});
    if (OnShow) OnShow();
    // OnShow may already have closed the form, and then there is nothing to focus.
    if (!closed_ && !activeControl_.empty()) st.emit({{"op", "focus"}, {"id", activeControl_}});
}

int TUniForm::ShowModal() {
    // Checked before any state changes, so a throw here leaves the form unshown and busy_ as it
    // was.
    server::Session::requireNoTransaction();
    // Held for the whole wait: events handled inside the loop end their own frames, and freeClosed
    // would otherwise destroy the form before its result is read below. The guard also lowers the
    // count when an exception passes through.
    ++busy_;
    struct Release {
        int& b;
        ~Release() { --b; }
    } release{busy_};
    showCommon(true);
    server::Session* s = ui().session();
    if (!s) throw std::logic_error("ShowModal fora de uma sessão");
    s->runEventLoop([this] { return closed_; });
    return modalResult_;
}

void TUniForm::ShowModal(std::function<void(TUniForm*, int)> onClose) {
    // Stored before showing because OnShow can close the form at once, and Close is what runs the
    // callback.
    closeCallback_ = std::move(onClose);
    showCommon(true);
}

void TUniForm::Show() { showCommon(false); }

void TUniForm::Close() {
    if (!showing_) return;
    // OnClose and the callback may open a nested event loop; the count keeps the form alive until
    // this method has finished with it.
    ++busy_;
    struct Release {
        int& b;
        ~Release() { --b; }
    } release{busy_};
    if (OnClose) OnClose();
    showing_ = false;
    // Set only after OnClose has returned; this is the flag that ends the wait in ShowModal.
    closed_ = true;
    UiState& st = ui();
    // Off the stack before the callback runs, so the callback finds the layer beneath on top.
    st.removeForm(this);
    st.emit({{"op", "close"}, {"id", id_}});
    // Moved out before the call, so the callback may show this form again with a new callback
    // without losing it. The member is then emptied explicitly, since a moved-from std::function
    // has no specified content.
    if (auto cb = std::move(closeCallback_)) {
        closeCallback_ = nullptr;
        cb(this, modalResult_);
    }
}

void TUniForm::SetModalResult(int result) {
    // Stored before Close so that OnClose and the close callback read the new result.
    modalResult_ = result;
    if (result != mrNone) Close();
}

void TUniForm::events(std::vector<std::string>& list) const {
    if (OnKeyDown && getBool("keyPreview")) list.push_back("keydown");
}

void TUniForm::handleEvent(const std::string& type, const Json& event) {
    if (type != "keydown") return;
    int key = event.value("key", 0);
    // The form sees the key first; then the control it was pressed in, unless stopped.
    if (getBool("keyPreview") && OnKeyDown) OnKeyDown(key);
    // Zero means that the form's handler stopped the key or the event carried none.
    if (key == 0 || closed_) return;
    TUniControl* target = ui().find(event.value("target", std::string()));
    // The target id comes from the browser, so it must name a control of this form that takes
    // input. The form itself is excluded because its handler has had its turn.
    if (target && target != this && target->form() == this && target->OnKeyDown && target->acceptsValues()) {
        target->OnKeyDown(key);
    }
}

// ---------------------------------------------------------------------------------------------
// UiState

UiState::UiState() : session_(server::Session::currentOrNull()) {
    if (session_) session_->setListener(this);
}

UiState::~UiState() {
    if (session_) session_->setListener(nullptr);
    // Forms go before the registry they unregister from.
    layers_.clear();
    owned_.clear();
    instances_.clear();
}

UiState& UiState::current() {
    if (server::Session* s = server::Session::currentOrNull()) return s->local<UiState>();
    if (!standalone) standalone = new UiState();  // one per thread, for tests without a session
    return *standalone;
}

// One counter serves all prefixes: after "f1" the next question is "q2".
std::string UiState::newId(char prefix) { return std::string(1, prefix) + std::to_string(++nextId_); }

void UiState::registerControl(TUniControl* c) { controls_[c->id()] = c; }

void UiState::unregisterControl(TUniControl* c) {
    controls_.erase(c->id());
    // Without this, flush would follow a pointer to a destroyed control.
    std::erase(dirty_, c);
}

TUniControl* UiState::find(const std::string& id) const {
    auto it = controls_.find(id);
    return it == controls_.end() ? nullptr : it->second;
}

void UiState::queueDirty(TUniControl* c) { dirty_.push_back(c); }

void UiState::emit(Json op) {
    flush();
    if (session_) session_->addOp(std::move(op));
    else localOps_.push_back(std::move(op));
}

void UiState::flush() {
    // Rendering can lead back here; the pass already running takes whatever is queued.
    if (flushing_) return;
    flushing_ = true;
    struct Done {
        bool& f;
        ~Done() { f = false; }
    } done{flushing_};
    // Rendering (a grid's draw handler) may mark more controls; take them in the same pass.
    for (std::size_t i = 0; i < dirty_.size(); ++i) {
        // Read by index because rendering may append to dirty_ and move its storage, which would
        // break iterators.
        TUniControl* c = dirty_[i];
        c->queued_ = false;
        if (!c->inBrowser()) continue;
        Json props = c->takeDirty();
        if (props.empty()) continue;
        Json op{{"op", "set"}, {"id", c->id()}, {"props", std::move(props)}};
        if (session_) session_->addOp(std::move(op));
        else localOps_.push_back(std::move(op));
    }
    dirty_.clear();
}

std::vector<Json> UiState::takeLocalOps() {
    flush();
    return std::exchange(localOps_, {});
}

// Looks past open questions, unlike isTopmost: with a question over a form, this returns the form
// while isTopmost says false for it.
TUniForm* UiState::topForm() const {
    for (auto it = layers_.rbegin(); it != layers_.rend(); ++it)
        if (it->form) return it->form;
    return nullptr;
}

bool UiState::isTopmost(const TUniForm* f) const { return !layers_.empty() && layers_.back().form == f; }

void UiState::pushForm(TUniForm* f) { layers_.push_back(Layer{f, {}}); }

void UiState::removeForm(TUniForm* f) {
    std::erase_if(layers_, [f](const Layer& l) { return l.form == f; });
}

int UiState::depth() const { return session_ ? session_->dispatchDepth() : localDepth_; }

int UiState::ask(const Json& op) {
    server::Session::requireNoTransaction();
    auto q = std::make_shared<Question>();
    q->id = newId('q');
    // With the question on top, isTopmost is false for the forms below, so dispatch drops their
    // events until the answer comes.
    layers_.push_back(Layer{nullptr, q->id});
    questions_.push_back(q);
    Json msg = op;
    msg["id"] = q->id;
    msg["wait"] = true;
    emit(std::move(msg));
    if (!session_) throw std::logic_error("pergunta que espera fora de uma sessão");
    // The lambda shares ownership of the question because answer takes it out of questions_ before
    // this wait ends.
    session_->runEventLoop([q] { return q->answered; });
    return q->result;
}

void UiState::ask(const Json& op, std::function<void(int)> callback) {
    auto q = std::make_shared<Question>();
    q->id = newId('q');
    q->callback = std::move(callback);
    layers_.push_back(Layer{nullptr, q->id});
    questions_.push_back(q);
    Json msg = op;
    msg["id"] = q->id;
    emit(std::move(msg));
}

void UiState::answer(const Json& event) {
    const std::string id = event.value("dialog", std::string());
    // Only the question on top can be answered, so a repeated or late reply is ignored. The empty
    // id needs its own test, since form layers have an empty dialog and would match it.
    if (layers_.empty() || layers_.back().dialog != id || id.empty()) return;
    const int result = event.value("result", 0);
    auto it = std::find_if(questions_.begin(), questions_.end(), [&](auto& q) { return q->id == id; });
    if (it == questions_.end()) return;
    auto q = *it;
    // The question leaves both lists before its callback runs, so the callback can open another
    // one; q keeps it alive meanwhile.
    questions_.erase(it);
    layers_.pop_back();
    q->answered = true;
    // A missing or unknown result counts as No.
    q->result = result == mrYes ? mrYes : result == mrOk ? mrOk : result == mrCancel ? mrCancel : mrNo;
    if (q->callback) q->callback(q->result);
}

void UiState::dispatch(const server::Event& event) {
    // What the user typed reaches the controls that may take it; the rest is dropped.
    if (event.values.is_object()) {
        pendingEvent_ = &event.event;
        struct Clear {
            const Json*& p;
            ~Clear() { p = nullptr; }
        } clear{pendingEvent_};
        for (const auto& [id, value] : event.values.items()) {
            TUniControl* c = find(id);
            // Ids that no longer exist and controls that refuse values are skipped without an
            // error.
            if (c && c->acceptsValues()) c->applyValue(value);
        }
    }
    if (!event.event.is_object()) return;
    const std::string type = event.event.value("type", std::string());
    if (type == "answer") return answer(event.event);
    std::string id = type == "upload" ? event.event.value("control", std::string()) : event.event.value("id", std::string());
    TUniControl* c = find(id);
    if (!c) return;
    TUniForm* f = c->form();
    // Safety: only the topmost form takes input, and only through visible, enabled controls.
    // The upload control is invisible by nature; it takes a file only after it asked for one.
    if (!f || !f->Showing() || !isTopmost(f)) return;
    if (type != "upload" && !(c->effectivelyVisible() && c->effectivelyEnabled())) return;
    // The handler may close its own form and then wait in a nested loop; the count keeps form and
    // control alive until it returns.
    ++f->busy_;
    struct Release {
        int& b;
        ~Release() { --b; }
    } release{f->busy_};
    if (type == "upload") {
        Json e = event.event;
        // The handler gets a copy without the content, which it reads through uploadSize and
        // uploadBytes while uploadEvent_ is set.
        e["data"] = nullptr;
        uploadEvent_ = &event;
        struct Clear {
            const server::Event*& p;
            ~Clear() { p = nullptr; }
        } clear{uploadEvent_};
        return c->handleEvent(type, e);
    }
    c->handleEvent(type, event.event);
}

std::size_t UiState::uploadSize() const {
    if (!uploadEvent_) return 0;
    if (uploadEvent_->file.empty()) return uploadEvent_->data.size();
    std::error_code ec;
    const auto size = std::filesystem::file_size(uploadEvent_->file, ec);
    return ec ? 0 : static_cast<std::size_t>(size);
}

// The content is in memory when the event names no file. A file that can't be opened gives an
// empty string.
std::string UiState::uploadBytes() const {
    if (!uploadEvent_) return {};
    if (uploadEvent_->file.empty()) return uploadEvent_->data;
    std::ifstream in(uploadEvent_->file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void UiState::frameEnded(int depth) { freeClosed(depth); }

void UiState::freeClosed(int depth) {
    // A form shown at depth 1 and closed in a nested frame of depth 2 stays when that frame ends
    // (1 >= 2 fails) and goes when the outer one does. A form not yet shown has closed_ false and
    // is kept.
    const auto freeable = [depth](const TUniForm* f) { return f && f->closed_ && !f->showing_ && f->busy_ == 0 && f->showDepth_ >= depth; };
    for (auto it = instances_.begin(); it != instances_.end();) {
        if (freeable(it->second.get())) it = instances_.erase(it);
        else ++it;
    }
    std::erase_if(owned_, [&](auto& f) { return freeable(f.get()); });
}

void dispatchEvent(server::Session& session, const server::Event& event) { session.local<UiState>().dispatch(event); }

}  // namespace ui
