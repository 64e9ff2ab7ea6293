#pragma once
#include <string>
#include <string_view>

// Small text helpers of the forms layer.
namespace ui {

// Every letter in capitals, accents kept (db/text.h): as the text boxes in capitals keep what is typed.
std::string upperCase(std::string_view text);
std::string lowerCase(std::string_view text);
// The first `chars` characters of a UTF-8 text.
std::string utf8Prefix(std::string_view text, std::size_t chars);
// The text of an HTML caption without its tags (for an accessible name).
std::string plainText(std::string_view html);
// What an operating-system error number means, as a Portuguese phrase for a message box
// ("não há espaço livre no disco").
std::string systemErrorText(int errnum);
// "jpg", "png", "gif", "webp" or "bmp" by the picture's own signature; "bin" when unknown.
std::string pictureExtension(std::string_view bytes);

}  // namespace ui
