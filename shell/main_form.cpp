/*
 * Builds the main screen and opens the other screens from its button bar. UniFormShow matches six
 * buttons to the session's supervisor flag, both when the form shows and when the session module
 * reports a change of that right. The handlers behind those six buttons also call supervisor()
 * before doing anything, so a button still enabled on the page is not enough. The notice about
 * unfinished agency data is refreshed with the buttons and again after the agency screen closes.
 */
#include "shell/main_form.h"

#include "contracts/contas_receber_form.h"
#include "contracts/contrato_form.h"
#include "contracts/painel_form.h"
#include "packages/pacote_form.h"
#include "registers/agencia_form.h"
#include "registers/cliente_form.h"
#include "registers/clausula_form.h"
#include "registers/modelo_onibus_form.h"
#include "registers/usuario_form.h"
#include "session/agencia.h"
#include "server/session_module.h"
#include "session/main_module.h"
#include "shell/backup.h"

namespace shell {

using session::UniMainModule;

TMainForm* MainForm() { return instance<TMainForm>(); }

TMainForm::TMainForm() {
    SetCaption(" :: Controle de venda de pacotes  ::");
    SetColor(rgb(235, 235, 235));
    SetFullPage(true);
    // The page itself: no window frame around it.
    SetBorderStyle(bsNone);

    const TitleBar bar = titleBar(this, "CONTROLE DE CONTRATOS E PACOTES");
    UniContainerPanel1 = bar.panel;
    UniLabel12 = bar.label;

    UniContainerPanel2 = make<TUniContainerPanel>(this, "UniContainerPanel2")->align(alTop)->height(96)->margins(3)
                             ->color(clWhite);
    // Gives the bar's buttons their common size and look and returns the button, so that each
    // caller can chain its own onClick. It reads UniContainerPanel2 when called, so the panel has
    // to be made first.
    const auto button = [this](const char* name, const char* icon, const char* label, const char* colour) {
        return make<TUniButton>(UniContainerPanel2, name)->align(alLeft)->width(90)->margins(3)
            ->caption(iconCaption(icon, label))->fontSize(13)->fontColor(clWhite)->cls(colour);
    };
    // Nothing is placed inside this box; at 190 wide it takes up room on the bar, as the 58 wide
    // UniGroupBox1 does further on.
    UniGroupBox3 = make<TUniGroupBox>(UniContainerPanel2, "UniGroupBox3")->align(alLeft)->width(190)->margins(3);
    clausulas = button("clausulas", "fa fa-pencil fa-2x", " Clausulas", "BotaoVerde")
                    ->onClick([this] { clausulasClick(); });
    usuarios = button("usuarios", "fa fa-cog fa-2x", " Usuários", "BotaoVerde")
                   ->onClick([this] { usuariosClick(); });
    clientes = button("clientes", "fa fa-user fa-2x", " Clientes", "BotaoAmarelo")
                   ->onClick([this] { clientesClick(); });
    Modeloonibus = button("Modeloonibus", "fa fa-bus fa-2x", " Ônibus", "BotaoLaranja")
                       ->onClick([this] { ModeloonibusClick(); });
    UniGroupBox1 = make<TUniGroupBox>(UniContainerPanel2, "UniGroupBox1")->align(alLeft)->width(58)->margins(3);
    pacotes = button("pacotes", "fa fa-globe fa-2x", " Pacotes", "BotaoVermelho")
                  ->onClick([this] { pacotesClick(); });
    contratos = button("contratos", "fa fa-file-text-o fa-2x", " Contratos", "BotaoAzul")
                    ->onClick([this] { contratosClick(); });
    contasreceber = button("contasreceber", "fa fa-usd fa-2x", " Contas a receber", "BotaoAzulEscuro")
                        ->onClick([this] { contasreceberClick(); });
    painel = button("painel", "fa fa-bar-chart fa-2x", " Painel", "BotaoVerde")->onClick([this] { painelClick(); });
    // A dump may take long (BackupJob allows 30 minutes by default), hence the waiting text, which
    // the other buttons do not have.
    backup = button("backup", "fa fa-floppy-o fa-2x", " Backup", "BotaoCinza")
                 ->screenMask("Gerando backup, aguarde...")->onClick([this] { backupClick(); });
    agencia = button("agencia", "fa fa-building fa-2x", " Dados da agência", "BotaoAzulEscuro")
                  ->onClick([this] { agenciaClick(); });
    UniGroupBox2 = make<TUniGroupBox>(UniContainerPanel2, "UniGroupBox2")->align(alClient)->margins(3);
    // Starts hidden; avisaAgencia shows it once there is a text to read.
    lbagencia = make<TUniLabel>(this, "lbagencia")->align(alTop)->height(40)->margins(10, 4, 10, 0)->bold()
                    ->fontColor(rgb(170, 0, 0))->visible(false);

    UniImage1 = make<TUniImage>(this, "UniImage1")->align(alClient)->margins(200, 50, 200, 50)->stretch()
                    ->url("/files/vialuna.jpeg");
    UniImage1->SetTransparent(true);

    OnShow = [this] { UniFormShow(); };
    // Made a supervisor or no longer one, here or on another server: the buttons follow at the
    // event where the rights are read again.
    avisoDireitos_ = UniMainModule().aoMudarSupervisor([this] { UniFormShow(); });
}

// The callback registered in the constructor holds this form's pointer, so it is withdrawn before
// the form is gone; otherwise a later change of rights would call into a destroyed object. With no
// current session module, or one of another type, the cast gives null and there is nothing to
// withdraw.
TMainForm::~TMainForm() {
    if (auto* mm = dynamic_cast<session::TUniMainModule*>(server::currentSessionModule())) mm->semAviso(avisoDireitos_);
}

// Runs on show and on each reported change of the right, so it sets both states and can be
// repeated. Clientes, contratos, contasreceber and painel are left alone because they are open to
// every user.
void TMainForm::UniFormShow() {
    const bool supervisor = UniMainModule()._supervisor;
    usuarios->SetEnabled(supervisor);
    pacotes->SetEnabled(supervisor);
    backup->SetEnabled(supervisor);
    Modeloonibus->SetEnabled(supervisor);
    clausulas->SetEnabled(supervisor);
    agencia->SetEnabled(supervisor);
    avisaAgencia();
}

// While the agency's data hold the installation's placeholders, supervisors are told.
void TMainForm::avisaAgencia() {
    const bool supervisor = UniMainModule()._supervisor;
    // The agency's data are read from the database only for a supervisor; for anyone else the text
    // is empty, which hides the label below.
    const std::string aviso =
        supervisor ? session::agencia::avisoPendencias(session::agencia::ler(*UniMainModule().conexao)) : "";
    lbagencia->SetCaption(aviso);
    lbagencia->SetVisible(!aviso.empty());
}

// Each screen, when it is built, opens from its handler below: the register screens first
// leave picker mode (_pesquisando := false, through their accessor), then show modally and wait.

bool TMainForm::supervisor() {
    // The buttons are disabled for the others (the platform drops their clicks); the right of
    // one whose page has them enabled is read now (taken away, the buttons follow).
    if (UniMainModule()._supervisor && UniMainModule().supervisorAgora()) return true;
    // Reached when the session's flag is already false, in which case supervisorAgora() is not
    // called, or when the flag is true but the fresh reading says no.
    ShowMessage("Atenção! Esta função é só para supervisores.");
    return false;
}

void TMainForm::clausulasClick() {
    if (!supervisor()) return;
    // tela lives until the handler returns, so it covers the whole time the modal screen is open.
    // The other supervisor screens follow the same pattern.
    session::TUniMainModule::TelaDeSupervisor tela(registers::FormClausula());
    registers::FormClausula()->ShowModal();
}

void TMainForm::usuariosClick() {
    if (!supervisor()) return;
    // Set only after the check, so a refused click leaves the form untouched. The accessor must
    // return the same form at each call here, since the flag is set through one call and the
    // screen shown through another.
    registers::formUsuario()->_pesquisando = false;
    session::TUniMainModule::TelaDeSupervisor tela(registers::formUsuario());
    registers::formUsuario()->ShowModal();
}

// Open to every user: no check of the right and no TelaDeSupervisor.
void TMainForm::clientesClick() {
    registers::formCliente()->_pesquisando = false;
    registers::formCliente()->ShowModal();
}

void TMainForm::ModeloonibusClick() {
    if (!supervisor()) return;
    registers::formModeloOnibus()->_pesquisando = false;
    session::TUniMainModule::TelaDeSupervisor tela(registers::formModeloOnibus());
    registers::formModeloOnibus()->ShowModal();
}

void TMainForm::pacotesClick() {
    if (!supervisor()) return;
    packages::formPacote()->_pesquisando = false;
    session::TUniMainModule::TelaDeSupervisor tela(packages::formPacote());
    packages::formPacote()->ShowModal();
}

void TMainForm::contratosClick() { contracts::FormContrato()->ShowModal(); }

void TMainForm::contasreceberClick() { contracts::FormContasReceber()->ShowModal(); }

void TMainForm::painelClick() { contracts::FormPainel()->ShowModal(); }

// The right is checked here, before the backup starts; runBackup itself reports a failure to the
// user.
void TMainForm::backupClick() {
    if (supervisor()) runBackup();
}

void TMainForm::agenciaClick() {
    if (!supervisor()) return;
    {
        // The inner block ends tela's life when the screen closes, before the notice is worked out
        // again.
        session::TUniMainModule::TelaDeSupervisor tela(registers::FormAgencia());
        registers::FormAgencia()->ShowModal();
    }
    // Reads the data just edited, so the notice goes away as soon as nothing is pending, without
    // waiting for the next show.
    avisaAgencia();
}

}  // namespace shell
