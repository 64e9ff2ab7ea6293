#pragma once
#include <string_view>

#include "server/ui/controls.h"

namespace ui {

// How a screen's title bar differs from the usual one.
struct TitleBarLook {
    int height = 65;
    std::string_view heading = "h2";  // "h3" in dialogs
    int marginTop = 10;
    bool framed = true;               // the title between " :: " and " ::"
    const char* labelName = "UniLabel12";
    const char* closeName = nullptr;  // the red Fechar at the bar's right, under this name; none when null
    int closeWidth = 110;
};

// The green bar on top of a screen (container "UniContainerPanel1", CSS class "header-custom")
// with its white, centred title and, when asked for, the Fechar button.
struct TitleBar {
    TUniContainerPanel* panel = nullptr;
    TUniLabel* label = nullptr;
    TUniButton* close = nullptr;
};

// An empty title leaves the label blank for the screen to fill.
TitleBar titleBar(TUniControl* form, std::string_view title, const TitleBarLook& look = {});

}  // namespace ui
