/*
 * Keeps one spelling checker for the whole application and runs the correction dialog on an
 * editor. CriaVerificadorOrtografico registers the checker and installs its watcher as an
 * application-wide event filter; the watcher's callbacks lead back to the logic and to
 * VerificaOrtografia. The dialog works on the same Verificador() as the watcher, and both add
 * words through AdicionaPalavra().
 */
#include "client/untOrtografia.h"

#include "client/logic/untNavegacao.h"
#include "common/untFuncoesGerais.h"
#include "platform/spell/EditorWatcher.h"
#include "platform/spell/SpellDialog.h"
#include "platform/ui/message_box.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTimer>

namespace {
// The QPointer turns null by itself when the checker is destroyed, so VerificadorOrtografico()
// returns null before creation and after destruction.
QPointer<TVerificadorOrtografico>& Principal() {
    static QPointer<TVerificadorOrtografico> verificador;
    return verificador;
}
// "Gerenciar Corretor Ortográfico".
constexpr int TelaDicionario = 16;
} // namespace

TVerificadorOrtografico::TVerificadorOrtografico(TSessaoCliente& Sessao, TDicionarioCompleto* Dicionario,
                                                 QObject* Dono)
    : QObject(Dono), sessao_(Sessao), logica_(new TOrtografia(Sessao, Dicionario, this)),
      observador_(new spell::EditorWatcher(&logica_->Verificador(), EditoresComCorretor(), this)) {
    setObjectName(QStringLiteral("SpellChecker"));
    observador_->addWord = [this](const QString& Palavra) { logica_->AdicionaPalavra(Palavra); };
    observador_->openDialog = [](QPlainTextEdit* Editor) { VerificaOrtografia(Editor); };
    logica_->Verificador().setLanguage(Linguagem());
}

TVerificadorOrtografico::~TVerificadorOrtografico() {
    // observador_ is a child and still exists here, since QObject's destructor deletes children
    // later. qApp is null once the application object is gone.
    if (qApp)
        qApp->removeEventFilter(observador_);
}

TVerificadorOrtografico* VerificadorOrtografico() {
    return Principal().data();
}

TVerificadorOrtografico* CriaVerificadorOrtografico(TSessaoCliente& Sessao, QObject* Dono) {
    auto* v = new TVerificadorOrtografico(Sessao, DicionarioCompleto(), Dono);
    Principal() = v;
    qApp->installEventFilter(&v->Observador());
    v->Logica().CarregaDicionarioUsuario();
    return v;
}

bool VerificaOrtografia(QPlainTextEdit* Editor) {
    TVerificadorOrtografico* v = VerificadorOrtografico();
    if (!Editor || !v)
        return false;
    spell::SpellDialog dialogo(Editor, v->Logica().Verificador(), Editor->window());
    dialogo.addWord = [v](const QString& Palavra) { v->Logica().AdicionaPalavra(Palavra); };
    dialogo.notify = [](const QString& Texto) {
        Mensagem(Texto, QStringLiteral("Corretor"), ui::MB_OK | ui::MB_ICONINFORMATION);
    };
    dialogo.languages = {TVerificadorOrtografico::Linguagem()};
    // A weak pointer, because the delayed call below runs from the event loop, when the checker
    // may already be destroyed.
    QPointer<TVerificadorOrtografico> verificador(v);
    dialogo.editDictionary = [&dialogo, verificador] {
        dialogo.reject();
        // A tela abre depois que os diálogos modais fecham.
        QTimer::singleShot(0, qApp, [verificador] {
            if (verificador)
                verificador->Sessao().Navega().AbreTela(TelaDicionario);
        });
    };
    // The dialog runs only when start() returns true; the focus goes back to the editor in both
    // cases.
    if (dialogo.start())
        dialogo.exec();
    // O foco volta ao texto verificado: os atalhos da tela (Ctrl+Enter, "Enviar") seguem valendo.
    Editor->activateWindow();
    Editor->setFocus(Qt::OtherFocusReason);
    return false;
}
