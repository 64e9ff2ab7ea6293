#pragma once
#include <optional>
#include <string>
#include <vector>

#include "db/values.h"
#include "server/ui/control.h"

// The plain controls of the screens.
namespace ui {

// A container; with docking its children fill it as the desktop forms do.
class PanelBase : public TUniControl {
public:
    const char* kind() const override { return "panel"; }
    std::string Caption() const { return getStr("caption"); }
    void SetCaption(std::string c) { set("caption", std::move(c)); }
    void SetBorder(bool b) { set("border", b); }
    // Children taller than the panel scroll inside it (a long list on a small screen).
    void SetAutoScroll(bool s) { set("autoScroll", s); }
};
class TUniPanel : public With<TUniPanel, PanelBase> {};
class TUniContainerPanel : public With<TUniContainerPanel, PanelBase> {};
class TUniSimplePanel : public With<TUniSimplePanel, PanelBase> {};

// A framed box; without a caption it serves as a separator line.
class GroupBoxBase : public TUniControl {
public:
    const char* kind() const override { return "groupbox"; }
    std::string Caption() const { return getStr("caption"); }
    void SetCaption(std::string c) { set("caption", std::move(c)); }
    // A frameless box only groups its controls.
    void SetBorder(bool b) { set("border", b); }
};
class TUniGroupBox : public With<TUniGroupBox, GroupBoxBase> {};

// Text, or HTML when the code says so (TextConversion txtHTML): data shows as text.
class LabelBase : public TUniControl {
public:
    const char* kind() const override { return "label"; }
    std::string Caption() const { return getStr("caption"); }
    void SetCaption(std::string c);
    // An HTML caption written by the code (a header's markup).
    void SetHtmlCaption(std::string html);
    void SetAlignment(TAlignment a);
    // The input this label names: it becomes the input's accessible name.
    void SetFocusControl(TUniControl* c);

private:
    TUniControl* focusControl_ = nullptr;
};
class TUniLabel : public With<TUniLabel, LabelBase> {};

// A push button; its caption is HTML written by the code (icon, <br>, label).
class ButtonBase : public TUniControl {
public:
    const char* kind() const override { return "button"; }
    std::string Caption() const { return getStr("caption"); }
    void SetCaption(std::string html) { set("caption", std::move(html)); }
    // A picture-only button (Font Awesome classes); its hint names it for people and tests.
    void SetGlyph(std::string iconClasses) { set("glyph", std::move(iconClasses)); }
    // The modal result it gives its form when clicked.
    void SetModalResult(int r) { modalResult_ = r; }
    // A click on it covers the page at once with this message until its handler has finished
    // (for actions that take seconds); empty: the platform's usual mask for slow replies.
    void SetScreenMask(std::string message) { set("screenMask", std::move(message)); }
    std::string ScreenMask() const { return getStr("screenMask"); }
    void handleEvent(const std::string& type, const Json& event) override;

protected:
    void events(std::vector<std::string>& list) const override;

private:
    int modalResult_ = 0;
};
class TUniButton : public With<TUniButton, ButtonBase> {};
class TUniBitBtn : public With<TUniBitBtn, ButtonBase> {};
class TUniSpeedButton : public With<TUniSpeedButton, ButtonBase> {
public:
    TUniSpeedButton* glyph(std::string iconClasses) { SetGlyph(std::move(iconClasses)); return this; }
};

// A one-line text box.
class EditBase : public TUniControl {
public:
    const char* kind() const override { return "edit"; }
    std::string Text() const { return getStr("text"); }
    virtual void SetText(std::string t);
    void Clear() { SetText(""); }
    void SelectAll();
    void SetEmptyText(std::string t) { set("placeholder", std::move(t)); }
    // Every character shown as this one (0: shown as typed).
    void SetPasswordChar(char c) { set("password", c != 0); }
    void SetCharCase(TCharCase c) { set("charCase", c == ecUpperCase ? "upper" : c == ecLowerCase ? "lower" : "normal"); }
    void SetMaxLength(int n) { set("maxLength", n); }
    int MaxLength() const { return getInt("maxLength"); }
    bool ReadOnly() const { return getBool("readOnly"); }
    void SetReadOnly(bool r) { set("readOnly", r); }
    // Input mask in the "999\.999\.999\-99;1;_" notation.
    void SetInputMask(std::string m) { set("mask", std::move(m)); }
    void SetAlignment(TAlignment a) { set("alignment", a == taRightJustify ? "right" : a == taCenter ? "center" : "left"); }
    void applyValue(const Json& value) override;
    // The longest text the server takes for the box, in characters: its MaxLength, else (bound
    // boxes) its field's width, else 2000, the widest text column (a number box: 64). A longer
    // value from the browser is refused with a message before the control keeps it.
    virtual std::size_t textLimit() const;
    static constexpr std::size_t kTextLimit = 2000;
    static constexpr std::size_t kNumberLimit = 64;  // no number or date is written longer

protected:
    // The typed text as the control keeps it: case; a text past textLimit() throws UserError.
    std::string normalise(std::string text) const;
    // Throws UserError naming the box when `text` is longer than textLimit().
    void checkLength(std::string_view text) const;
};
class TUniEdit : public With<TUniEdit, EditBase> {};

// A number box: decimals, the "," and "." separators, right alignment.
class NumberEditBase : public EditBase {
public:
    NumberEditBase();
    const char* kind() const override { return "number"; }
    void SetDecimalPrecision(int n) { set("decimals", n); }
    int DecimalPrecision() const { return getInt("decimals", 2); }
    void SetDecimalSeparator(char c) { set("decimalSep", std::string(1, c)); }
    void SetThousandSeparator(char c) { set("thousandSep", c ? std::string(1, c) : std::string()); }
    bool IsBlank() const;
    // The number typed; 0 when blank. A text that is not a number throws InvalidValue.
    double Value() const;
    db::Decimal DecimalValue() const;
    void SetValue(double v);
    void SetDecimalValue(const db::Decimal& v);
    void applyValue(const Json& value) override;

protected:
    std::string format(const db::Decimal& v) const;
    // The number `text` stands for in this box (its decimal point, at most its places).
    std::optional<db::Decimal> typedNumber(std::string_view text) const;
};
class TUniNumberEdit : public With<TUniNumberEdit, NumberEditBase> {};
class TUniFormattedNumberEdit : public With<TUniFormattedNumberEdit, NumberEditBase> {
public:
    TUniFormattedNumberEdit() { SetThousandSeparator('.'); }
};

// A date box "dd/mm/yyyy"; empty, its text is "  /  /    ".
class DateEditBase : public TUniControl {
public:
    DateEditBase();
    const char* kind() const override { return "date"; }
    static constexpr const char* kEmpty = "  /  /    ";
    std::string Text() const;
    void SetText(std::string t);
    // The date; the zero date (30/12/1899) when empty.
    db::Date DateTime() const;
    void SetDateTime(db::Date d);
    bool ReadOnly() const { return getBool("readOnly"); }
    void SetReadOnly(bool r) { set("readOnly", r); }
    void applyValue(const Json& value) override;
};
class TUniDateTimePicker : public With<TUniDateTimePicker, DateEditBase> {};

class CheckBoxBase : public TUniControl {
public:
    const char* kind() const override { return "check"; }
    std::string Caption() const { return getStr("caption"); }
    void SetCaption(std::string c) { set("caption", std::move(c)); }
    bool Checked() const { return getBool("checked"); }
    void SetChecked(bool c) { set("checked", c); }
    void applyValue(const Json& value) override;
};
class TUniCheckBox : public With<TUniCheckBox, CheckBoxBase> {};

// A multi-line text box.
class MemoBase : public EditBase {
public:
    const char* kind() const override { return "memo"; }
};
class TUniMemo : public With<TUniMemo, MemoBase> {};

// A drop-down list of texts.
class ComboBoxBase : public TUniControl {
public:
    const char* kind() const override { return "combo"; }
    void SetItems(std::vector<std::string> items);
    const std::vector<std::string>& Items() const { return items_; }
    int ItemIndex() const { return getInt("itemIndex", -1); }
    void SetItemIndex(int i);
    std::string Text() const;
    void applyValue(const Json& value) override;

private:
    std::vector<std::string> items_;
};
class TUniComboBox : public With<TUniComboBox, ComboBoxBase> {};

// Pages with tabs (visible or hidden); the screen may switch pages itself.
class TUniTabSheet;
class PageControlBase : public TUniControl {
public:
    const char* kind() const override { return "pagecontrol"; }
    int PageCount() const;
    TUniTabSheet* Pages(int index) const;
    TUniTabSheet* ActivePage() const;
    int ActivePageIndex() const;
    void SetActivePage(TUniTabSheet* page);
    void SetActivePageIndex(int index);
    void handleEvent(const std::string& type, const Json& event) override;

protected:
    void events(std::vector<std::string>& list) const override;
};
class TUniPageControl : public With<TUniPageControl, PageControlBase> {};

class TabSheetBase : public TUniControl {
public:
    const char* kind() const override { return "tabsheet"; }
    std::string Caption() const { return getStr("caption"); }
    void SetCaption(std::string c) { set("caption", std::move(c)); }
    void SetTabVisible(bool v) { set("tabVisible", v); }
    bool TabVisible() const { return getBool("tabVisible", true); }
};
class TUniTabSheet : public With<TUniTabSheet, TabSheetBase> {};

// A picture from a URL (a static file) or from bytes (a database picture).
class ImageBase : public TUniControl {
public:
    const char* kind() const override { return "image"; }
    std::string Url() const { return getStr("url"); }
    void SetUrl(std::string u) { set("url", std::move(u)); }
    void SetStretch(bool s) { set("stretch", s); }
    void SetCenter(bool c) { set("center", c); }
    void SetTransparent(bool t) { set("transparent", t); }
    // Shows these bytes (JPEG, PNG, GIF, WebP, BMP), served with their own type; empty bytes
    // show nothing.
    void LoadFromBytes(const std::string& bytes);
};
class TUniImage : public With<TUniImage, ImageBase> {};

// Another page shown inside the screen (a PDF from the cache folder, say).
class URLFrameBase : public TUniControl {
public:
    const char* kind() const override { return "frame"; }
    std::string URL() const { return getStr("url"); }
    void SetURL(std::string u) { set("url", std::move(u)); }
    void SetUrl(std::string u) { SetURL(std::move(u)); }
};
class TUniURLFrame : public With<TUniURLFrame, URLFrameBase> {};

// The browser's file chooser in a dialog; the file arrives in OnCompleted.
class FileUploadBase : public TUniControl {
public:
    FileUploadBase();
    ~FileUploadBase() override;
    const char* kind() const override { return "upload"; }
    // The dialog's title; the platform's English default ("Upload") shows in Portuguese.
    void SetTitle(std::string t);
    // The dialog's texts, in the order: uploading, please wait, cancel, processing, upload
    // error, upload, please select a file, browse. A text left as the platform's English
    // default shows in Portuguese.
    void SetMessages(std::vector<std::string> texts);
    // The largest file taken, in bytes (0: only the server's own limit). The dialog refuses a
    // bigger file before sending it; one that arrives all the same is refused with a message
    // and never reaches OnCompleted.
    void SetMaxAllowedSize(std::size_t bytes) { set("maxSize", bytes); }
    std::size_t MaxAllowedSize() const;
    // Opens the dialog in the browser.
    void Execute();
    std::function<void(const std::string& fileName, const std::string& bytes)> OnCompleted;
    void handleEvent(const std::string& type, const Json& event) override;

private:
    void disarm();
    bool armed_ = false;
};
class TUniFileUpload : public With<TUniFileUpload, FileUploadBase> {};

// A timer: every Interval milliseconds while it is enabled and its form is the topmost one, the
// page sends an ordinary "timer" event and OnTimer runs (a screen keeps up with what other
// sessions write). A tick is skipped while another request of the page is under way.
class TimerBase : public TUniControl {
public:
    TimerBase() { SetInterval(1000); }
    const char* kind() const override { return "timer"; }
    int Interval() const { return getInt("interval", 1000); }
    void SetInterval(int ms) { set("interval", ms); }
    TNotifyEvent OnTimer;
    void handleEvent(const std::string& type, const Json& event) override;

protected:
    void events(std::vector<std::string>& list) const override;
};
class TUniTimer : public With<TUniTimer, TimerBase> {
public:
    TUniTimer* interval(int ms) { SetInterval(ms); return this; }
    TUniTimer* onTimer(TNotifyEvent f) { OnTimer = std::move(f); return this; }
};

}  // namespace ui
