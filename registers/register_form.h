#pragma once
#include <cstdint>
#include <initializer_list>
#include <string>

#include "server/ui/ui.h"

namespace registers {

using namespace ui;

// What the clients, users and bus models screens share: a green header, a search bar (search
// box, Pesquisar, the screen's own controls, Fechar at the right end), the grid of a session
// dataset edited in its row editor, and the record navigator (insert, edit, post, cancel,
// refresh); Escape and Fechar close; in picker mode a double click hands back a row.
class RegisterForm : public TUniForm {
public:
    // Picker mode, set by the opener; a double click then hands back the row's code and name.
    bool _pesquisando = false;
    std::int32_t _codigo = 0;
    std::string _nome;

    TDataSource DataSource1;
    TUniContainerPanel* UniContainerPanel1;
    TUniLabel* UniLabel12;
    TUniSimplePanel* UniSimplePanel1;
    TUniEdit* edtpesquisa;
    TUniButton* btnFiltrar;
    TUniButton* UniButton1;
    TUniDBNavigator* UniDBNavigator3;

    virtual void btnFiltrarClick() = 0;
    void UniButton1Click();
    void UniFormKeyDown(int& Key);

protected:
    struct Column {
        const char* field;
        const char* title;
        int width;
        bool sortable;
    };

    // The header titled " :: `title` ::" over a form of this size, centred and borderless; Enter
    // moves on, the form sees every key first, Escape closes.
    RegisterForm(db::Dataset& data, const std::string& title, int width, int height);

    // The search bar's box (as typed, or forced to upper case) and Pesquisar.
    void addSearch(int searchWidth, bool upperCase, bool tabStop);
    // A grey button of the search bar after the ones already there.
    TUniButton* addBarButton(const std::string& name, const std::string& icon, const std::string& caption, int width);
    // Fechar at the right end of the search bar; then the navigator and the grid, which fills
    // the rest. Columns are titled for the dataset's messages too.
    TUniDBGrid* addGrid(const std::string& name, std::initializer_list<Column> columns);
    // A flag column: a click writes the other value at once.
    static void flagColumn(TUniDBGrid* grid, const std::string& field, const std::string& shownYes,
                           const std::string& shownNo);

    // For a screen that searches at every opening: closing it closes its dataset (OnClose).
    void closeDataOnClose();
    // In picker mode: the current row's codigo and `nameField` become the result, and the form
    // closes with OK. Nothing when there is no row.
    void pickCurrentRow(const std::string& nameField);

    db::Dataset& data_;
};

}  // namespace registers
