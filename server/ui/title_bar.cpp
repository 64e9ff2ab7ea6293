/*
 * Builds a form's title bar: a panel along the top, holding an optional close button at the right
 * and a label in the remaining space, and returns the controls to the caller.
 */
#include "server/ui/title_bar.h"

#include <string>

namespace ui {

TitleBar titleBar(TUniControl* form, std::string_view title, const TitleBarLook& look) {
    TitleBar bar;
    bar.panel = make<TUniContainerPanel>(form, "UniContainerPanel1")->align(alTop)->height(look.height)
                    ->color(clTitleBar)->cls("header-custom");
    // A null closeName means no button.
    if (look.closeName)
        bar.close = make<TUniButton>(bar.panel, look.closeName)->align(alRight)->width(look.closeWidth)->margins(3)
                        ->caption(iconCaption("fa fa-sign-out fa-2x", " Fechar"))->fontColor(clWhite)
                        ->cls("BotaoVermelho");
    bar.label = make<TUniLabel>(bar.panel, look.labelName)->align(alClient)->alignment(taCenter)
                    ->font("Verdana", 21, true);
    // An empty title sets no caption. With framed, "Clientes" becomes " :: Clientes ::".
    if (!title.empty())
        bar.label->SetHtmlCaption(
            titleHtml(look.framed ? " :: " + std::string(title) + " ::" : std::string(title), look.heading, look.marginTop));
    return bar;
}

}  // namespace ui
