#pragma once
#include <cstddef>
#include <string>

#include "registers/register_form.h"

namespace registers {

// The bus models register: description, number of seats and the seat-map picture, searched and
// edited in the grid; "Vincular imagem" uploads a picture into the current model.
class TformModeloOnibus : public RegisterForm {
public:
    TformModeloOnibus();

    TUniButton* btupload;
    TUniDBGrid* gridModelo;
    TUniDBImage* UniDBImage1;
    TUniFileUpload* UniFileUpload1;

    void UniFormShow();
    void btnFiltrarClick() override;
    void btuploadClick();
    void UniFileUpload1Completed(const std::string& FileName, const std::string& Bytes);
    void gridModeloDblClick();
};

// The session's bus models screen, made on first use.
TformModeloOnibus* formModeloOnibus();

// The largest picture taken.
constexpr std::size_t kMaxPictureBytes = 5 * 1024 * 1024;

}  // namespace registers
