/*
 * Keeps a control's properties in a JSON object and tells the browser what changed. Setters go
 * through set(), which stores the value, notes its key as dirty and puts the control in the queue
 * of its UiState. spec() describes a whole subtree when the browser first gets it, while
 * takeDirty() yields just the noted keys; both record the event names sent, so a handler added
 * later is noticed. A control made with adopt() gets its id there, and without an id it is not
 * queued. What the browser sends arrives through applyValue() and handleEvent().
 */
#include "server/ui/control.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "server/ui/controls.h"
#include "server/ui/form.h"
#include "server/ui/text.h"

namespace ui {

TColor rgb(int r, int g, int b) {
    char buf[8];
    // Each part keeps its low 8 bits, so it takes exactly two digits: rgb(0, 157, 79) gives
    // "#009D4F", and 256 would give 00. Seven characters and the terminator fill the buffer.
    std::snprintf(buf, sizeof buf, "#%02X%02X%02X", r & 255, g & 255, b & 255);
    return buf;
}

std::string iconCaption(std::string_view iconClasses, std::string_view label, bool lineBreak) {
    std::string s = "<i class=\"";
    s += iconClasses;
    s += "\"></i>";
    s += lineBreak ? "<br>" : " ";
    s += label;
    return s;
}

std::string titleHtml(std::string_view text, std::string_view heading, int marginTop) {
    std::string s = "<p class=\"";
    s += heading;
    s += " text-center\" style=\"margin-top: " + std::to_string(marginTop) +
         "px; color: #fff; text-shadow: 0.1em 0.1em 0.05em #5A6268;\"><b>";
    s += text;
    s += "</b></p>";
    return s;
}

namespace {
const char* alignName(TAlign a) {
    switch (a) {
    case alTop: return "top";
    case alBottom: return "bottom";
    case alLeft: return "left";
    case alRight: return "right";
    case alClient: return "client";
    default: return "none";
    }
}
}  // namespace

// The forms state is taken once, here, so a control must be made while its own session's state is
// the current one.
TUniControl::TUniControl() : ui_(&UiState::current()) {}

TUniControl::~TUniControl() {
    // Children first, while this one is still registered as their parent.
    children_.clear();
    // adopt() gives the id and registers in one go, so a control that never got an id has no entry
    // to take out.
    if (!id_.empty()) ui_->unregisterControl(this);
}

// Climbs to the root of the tree. The result is null when that root is not a form, as in a subtree
// not yet attached to one.
TUniForm* TUniControl::form() const {
    const TUniControl* c = this;
    while (c->parent_) c = c->parent_;
    return dynamic_cast<TUniForm*>(const_cast<TUniControl*>(c));
}

// Looks at the control itself first, then goes down depth first; with duplicate names the first
// one met wins.
TUniControl* TUniControl::findByName(std::string_view name) {
    if (name_ == name) return this;
    for (auto& c : children_)
        if (auto* found = c->findByName(name)) return found;
    return nullptr;
}

std::vector<TUniControl*> TUniControl::Components() const {
    std::vector<TUniControl*> out;
    for (const auto& c : children_) {
        out.push_back(c.get());
        for (TUniControl* d : c->Components()) out.push_back(d);
    }
    return out;
}

void TUniControl::adopt(std::unique_ptr<TUniControl> child, std::string name) {
    TUniControl* raw = child.get();
    raw->parent_ = this;
    raw->name_ = std::move(name);
    // The id must come before registration and before any touch(). Properties set in the child's
    // constructor are already noted as dirty, but could not queue the control without an id.
    raw->id_ = ui_->newId('c');
    ui_->registerControl(raw);
    children_.push_back(std::move(child));
    if (inBrowser()) {
        // spec() carries all properties set so far and records the handlers present now;
        // takeDirty() later compares against that record.
        Json op{{"op", "add"}, {"parent", id_}, {"control", raw->spec()}};
        ui_->emit(std::move(op));
        // What the builder sets next (handlers included) goes with the next reply.
        raw->touch();
    }
}

void TUniControl::destroyChild(TUniControl* child) {
    auto it = std::find_if(children_.begin(), children_.end(), [&](auto& c) { return c.get() == child; });
    if (it == children_.end()) return;
    // Sent before the erase, which destroys the child and its id. One operation names the child
    // alone, though its whole subtree goes with it.
    if (inBrowser()) ui_->emit({{"op", "remove"}, {"id", child->id()}});
    children_.erase(it);
}

void TUniControl::SetBounds(int left, int top, int width, int height) {
    SetLeft(left);
    SetTop(top);
    SetWidth(width);
    SetHeight(height);
}

TAlign TUniControl::Align() const {
    const std::string a = getStr("align", "none");
    if (a == "top") return alTop;
    if (a == "bottom") return alBottom;
    if (a == "left") return alLeft;
    if (a == "right") return alRight;
    if (a == "client") return alClient;
    return alNone;
}

void TUniControl::SetAlign(TAlign a) { set("align", alignName(a)); }

void TUniControl::SetMargins(int left, int top, int right, int bottom) {
    set("margins", Json::array({left, top, right, bottom}));
}

bool TUniControl::FontBold() const {
    const Json f = get("font");
    return f.is_object() && f.value("bold", false);
}

TColor TUniControl::FontColor() const {
    const Json f = get("font");
    return f.is_object() ? f.value("color", std::string()) : std::string();
}

// The font is a single property holding an object, so changing one part, say the size, sends the
// whole font again. An unchanged part returns early and marks nothing.
void TUniControl::setFont(const std::string& key, Json value) {
    Json f = get("font");
    if (!f.is_object()) f = Json::object();
    if (f.contains(key) && f[key] == value) return;
    f[key] = std::move(value);
    set("font", std::move(f));
}

void TUniControl::JSAddClass(const std::string& cls) {
    if (cls.empty() || HasClass(cls)) return;
    std::string all = getStr("cls");
    set("cls", all.empty() ? cls : all + " " + cls);
}

// Rebuilds the list word by word, which drops repeats too: removing "a" from "a b a" leaves "b".
void TUniControl::JSRemoveClass(const std::string& cls) {
    std::istringstream in(getStr("cls"));
    std::string word, out;
    while (in >> word)
        if (word != cls) out += (out.empty() ? "" : " ") + word;
    set("cls", out);
}

bool TUniControl::HasClass(const std::string& cls) const {
    std::istringstream in(getStr("cls"));
    std::string word;
    while (in >> word)
        if (word == cls) return true;
    return false;
}

void TUniControl::SetFocus() {
    // Before the form is shown the browser has no element to focus, so the form keeps the control
    // as its active one instead.
    if (TUniForm* f = form(); f && !f->Showing()) {
        f->SetActiveControl(this);
        return;
    }
    ui_->emit({{"op", "focus"}, {"id", id_}});
}

bool TUniControl::effectivelyVisible() const {
    for (const TUniControl* c = this; c; c = c->parent_) {
        if (!c->Visible()) return false;
        // A tab sheet shows only while it is the active page of its page control.
        if (auto* pc = dynamic_cast<const PageControlBase*>(c->parent_); pc && pc->ActivePage() != c) return false;
    }
    return true;
}

// A disabled container blocks all it holds, although the inner controls still report Enabled() as
// true.
bool TUniControl::effectivelyEnabled() const {
    for (const TUniControl* c = this; c; c = c->parent_)
        if (!c->Enabled()) return false;
    return true;
}

bool TUniControl::inBrowser() const {
    const TUniForm* f = form();
    return f && f->Showing();
}

bool TUniControl::acceptsValues() const {
    const TUniForm* f = form();
    if (!f || !f->Showing() || !ui_->isTopmost(f)) return false;
    // Visibility and enabled state are taken from the ancestors too, whereas readOnly is read from
    // this control alone.
    return effectivelyVisible() && effectivelyEnabled() && !getBool("readOnly");
}

// The name a person reads for an input the screen did not name: the label just before it.
std::string TUniControl::implicitLabel() const {
    static const std::string_view inputs[] = {"edit", "number", "date", "memo", "combo", "lookup"};
    if (std::find(std::begin(inputs), std::end(inputs), std::string_view(kind())) == std::end(inputs) || !parent_) return {};
    const TUniControl* before = nullptr;
    // The order is that of creation, not of position on screen. Only the direct predecessor
    // counts: after a label and two edits, the second edit gets no implicit name.
    for (const auto& c : parent_->children_) {
        if (c.get() == this) break;
        before = c.get();
    }
    if (!before || std::string_view(before->kind()) != "label") return {};
    const std::string caption = before->getStr("caption");
    return before->getBool("html") ? plainText(caption) : caption;
}

Json TUniControl::spec() {
    Json props = props_;
    // The implicit name goes into the copy, so AccessibleName() stays empty. A label that was set,
    // even to empty text, prevents it.
    if (!props.contains("label"))
        if (std::string implicit = implicitLabel(); !implicit.empty()) props["label"] = implicit;
    render(props, true);
    std::vector<std::string> ev;
    events(ev);
    if (!ev.empty()) props["ev"] = ev;
    sentEvents_ = std::move(ev);
    Json children = Json::array();
    for (auto& c : children_) children.push_back(c->spec());
    // The full description already carried these values; left in the list, they would be sent a
    // second time by takeDirty().
    releaseDirtyKeys();
    return Json{{"id", id_}, {"type", kind()}, {"name", name_}, {"props", std::move(props)}, {"children", std::move(children)}};
}

Json TUniControl::takeDirty() {
    Json out = Json::object();
    for (const auto& k : dirtyKeys_)
        if (props_.contains(k)) out[k] = props_[k];
    // Released before render(), so a key marked while rendering is not dropped with the old ones.
    releaseDirtyKeys();
    render(out, false);
    // A handler given after the control reached the page.
    std::vector<std::string> ev;
    events(ev);
    // Unlike spec(), this also sends an empty list, which is how the page learns that the last
    // handler was removed.
    if (ev != sentEvents_) {
        out["ev"] = ev;
        sentEvents_ = std::move(ev);
    }
    return out;
}

void TUniControl::render(Json&, bool) {}

void TUniControl::events(std::vector<std::string>& list) const {
    if (OnClick) list.push_back("click");
    if (OnDblClick) list.push_back("dblclick");
    if (OnEnter) list.push_back("enter");
    if (OnExit) list.push_back("exit");
    if (OnChange) list.push_back("change");
    if (OnMouseEnter) list.push_back("mouseenter");
    if (OnMouseLeave) list.push_back("mouseleave");
    if (OnKeyDown) list.push_back("keydown");
}

void TUniControl::applyValue(const Json&) {}

void TUniControl::handleEvent(const std::string& type, const Json& event) {
    // Calling an empty std::function throws, hence the test: the browser may report an event whose
    // handler has since been cleared.
    const auto run = [](const TNotifyEvent& f) {
        if (f) f();
    };
    if (type == "click") return run(OnClick);
    if (type == "dblclick") return run(OnDblClick);
    if (type == "enter") return run(OnEnter);
    if (type == "exit") return run(OnExit);
    if (type == "change") return run(OnChange);
    if (type == "mouseenter") return run(OnMouseEnter);
    if (type == "mouseleave") return run(OnMouseLeave);
    if (type == "keydown" && OnKeyDown) {
        int key = event.value("key", 0);
        OnKeyDown(key);
    }
}

void TUniControl::set(const std::string& key, Json value) {
    auto it = props_.find(key);
    // Setting the value already held marks nothing, so screens can repeat their setters without
    // adding to the reply.
    if (it != props_.end() && *it == value) return;
    props_[key] = std::move(value);
    markDirty(key);
}

// Does not mark the key, but does not unmark it either: a key already dirty is still sent, with
// this new value.
void TUniControl::setQuiet(const std::string& key, Json value) { props_[key] = std::move(value); }

Json TUniControl::get(const std::string& key) const {
    auto it = props_.find(key);
    return it == props_.end() ? Json() : *it;
}

// A value of another JSON type counts as absent and gives the default.
std::string TUniControl::getStr(const std::string& key, const std::string& def) const {
    auto it = props_.find(key);
    return it != props_.end() && it->is_string() ? it->get<std::string>() : def;
}

int TUniControl::getInt(const std::string& key, int def) const {
    auto it = props_.find(key);
    return it != props_.end() && it->is_number() ? it->get<int>() : def;
}

bool TUniControl::getBool(const std::string& key, bool def) const {
    auto it = props_.find(key);
    return it != props_.end() && it->is_boolean() ? it->get<bool>() : def;
}

void TUniControl::releaseDirtyKeys() {
    // Cleared, the list would keep its room for as long as the control lives; a screen shown once
    // (a login screen, by the thousand in a flood of pages) then holds it for nothing.
    std::vector<std::string>().swap(dirtyKeys_);
}

void TUniControl::markDirty(const std::string& key) {
    if (std::find(dirtyKeys_.begin(), dirtyKeys_.end(), key) == dirtyKeys_.end()) dirtyKeys_.push_back(key);
    touch();
}

void TUniControl::touch() {
    // queued_ keeps the control from entering the queue twice, however many properties change
    // before the reply.
    if (queued_ || id_.empty()) return;
    queued_ = true;
    ui_->queueDirty(this);
}

}  // namespace ui
