#pragma once
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "server/user_error.h"

// Message boxes, questions and what a handler asks of the browser.
namespace ui {

// Thrown by a handler to refuse what the user did with a Portuguese message: shown, not logged.
using server::UserError;

enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };
enum TMsgDlgButtons { mbOK, mbYesNo };

// Shows the text with an OK button; the handler goes on at once.
void ShowMessage(const std::string& text);
// Asks a Yes/No question and waits for the answer: mrYes (6) or mrNo (7).
int MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons);
// The same with a title on the box.
int MessageDlgTitle(const std::string& title, const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons);
// Asks and goes on at once; the answer (6 or 7) arrives in `callback`.
void MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons, std::function<void(int)> callback);

// Runs a script in the browser. The page allows no script from the server, so this knows the
// scripts the screens send: window.open("address") opens the address in a new window.
void RunScript(const std::string& script);
// A JavaScript string literal of `text`, safe inside a script: "window.open(" + jsString(url) + ")".
std::string jsString(std::string_view text);
// Opens an http(s) address in a new browser window.
void OpenWindow(const std::string& url);
// Puts a text on the browser's clipboard (a PIX code to paste into a message).
void CopyToClipboard(const std::string& text);
// Sends a file of the server to the browser as a download under `name` (its own name when empty).
void SendFile(const std::filesystem::path& path, const std::string& name = {});

struct CacheFile {
    std::filesystem::path path;  // where to write it
    std::string url;             // where the session's browser fetches it
};
// A new file in the session's own cache folder.
CacheFile NewCacheFile(const std::string& extension);

// The program's folder, the one the server was started for: the screens keep the files they
// leave on the server (backup/, relatorio/) inside it.
std::filesystem::path AppFolder();

}  // namespace ui
