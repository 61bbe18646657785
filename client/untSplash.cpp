/*
 * Runs the two frameless start-up windows: the wait for the connection and the login dialog.
 * ConectaComEspera keeps a modal loop alive until TConexaoInicial announces its end, then returns
 * whether it connected. ValidacaoAcesso shows the login dialog, whose Ok button hands the typed
 * pair to ValidaUsuario and closes with Accepted only on an Ok result; any other ending leads to
 * KillApplication. Both windows paint their own background and, lacking a title bar, are dragged
 * by means of an offset stored when the mouse is pressed.
 */
#include "client/untSplash.h"

#include "client/logic/dmDados_Cliente.h"
#include "client/logic/untConexaoInicial.h"
#include "common/untFuncoesGerais.h"

#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QVBoxLayout>

namespace {

// Deixa o login sempre em maiúsculas enquanto é digitado.
class TMaiusculas : public QValidator {
public:
    using QValidator::QValidator;
    // QLineEdit takes back the text the validator changed through the reference, so typing "ana"
    // leaves "ANA" in the field. Answering Acceptable for every input means that nothing is
    // refused and the cursor position is left alone.
    State validate(QString& texto, int&) const override {
        texto = texto.toUpper();
        return Acceptable;
    }
};

} // namespace

// montaMarca has to run before montaCampos: it installs the horizontal layout that montaCampos
// later fetches with layout(). The session is held by reference and must outlive the dialog,
// whereas the automatic logon data is copied.
TfrmSplash::TfrmSplash(TSessaoCliente& Sessao, const TAutoLogon& AutoLogon, QWidget* Dono)
    : QDialog(Dono, Qt::Window | Qt::FramelessWindowHint), sessao_(Sessao), autoLogon_(AutoLogon) {
    setObjectName(QStringLiteral("frmSplash"));
    setWindowTitle(QStringLiteral("Vexor Desk"));
    setFixedSize(650, 400);
    montaMarca();
    montaCampos();
}

void TfrmSplash::montaMarca() {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* marca = new QWidget(this);
    // Has to agree with the 290 pixels of gradient drawn in paintEvent; if only one of them
    // changes, the white text runs onto the light background or the gradient slides under the
    // form.
    marca->setFixedWidth(290);
    auto* v = new QVBoxLayout(marca);
    v->setContentsMargins(32, 40, 24, 28);
    auto* nome = new QLabel(QStringLiteral("Vexor Desk"), marca);
    nome->setStyleSheet(QStringLiteral("color: white; font-size: 30pt; font-weight: 300;"));
    auto* sub = new QLabel(QStringLiteral("Central de atendimento"), marca);
    sub->setStyleSheet(QStringLiteral("color: rgba(255,255,255,210); font-size: 12pt;"));
    v->addWidget(nome);
    v->addWidget(sub);
    v->addStretch(1);
    auto* conexao = new QWidget(marca);
    auto* grade = new QGridLayout(conexao);
    grade->setContentsMargins(0, 0, 0, 0);
    grade->setHorizontalSpacing(8);
    const QString estilo = QStringLiteral("color: rgba(255,255,255,225); font-size: 9pt;");
    auto* rotServidor = new QLabel(QStringLiteral("Servidor:"), conexao);
    auto* rotPorta = new QLabel(QStringLiteral("Porta:"), conexao);
    lbServidor = new QLabel(conexao);
    lbServidor->setObjectName(QStringLiteral("lbServidor"));
    lbPorta = new QLabel(conexao);
    lbPorta->setObjectName(QStringLiteral("lbPorta"));
    for (QLabel* l : {rotServidor, rotPorta, lbServidor, lbPorta})
        l->setStyleSheet(estilo);
    // setStyleSheet replaces the previous style instead of adding to it, so the base style is
    // repeated before the bold part. The semicolon that ends estilo keeps the joined text valid.
    lbServidor->setStyleSheet(estilo + QStringLiteral("font-weight: bold;"));
    lbPorta->setStyleSheet(estilo + QStringLiteral("font-weight: bold;"));
    grade->addWidget(rotServidor, 0, 0);
    grade->addWidget(lbServidor, 0, 1);
    grade->addWidget(rotPorta, 1, 0);
    grade->addWidget(lbPorta, 1, 1);
    grade->setColumnStretch(1, 1);
    v->addWidget(conexao);
    layout->addWidget(marca);
}

void TfrmSplash::montaCampos() {
    auto* campos = new QWidget(this);
    campos->setObjectName(QStringLiteral("pnlCampos"));
    auto* v = new QVBoxLayout(campos);
    v->setContentsMargins(40, 48, 40, 32);
    v->setSpacing(6);
    auto* titulo = new QLabel(QStringLiteral("Entrar"), campos);
    titulo->setStyleSheet(QStringLiteral("font-size: 18pt; color: #1F3A5F;"));
    v->addWidget(titulo);
    v->addSpacing(18);

    auto* lbUsuario = new QLabel(QStringLiteral("Usuário"), campos);
    edtLogin = new QLineEdit(campos);
    edtLogin->setObjectName(QStringLiteral("edtLogin"));
    // The validator is a child of the field and is destroyed with it.
    edtLogin->setValidator(new TMaiusculas(edtLogin));
    edtLogin->setMinimumHeight(30);
    auto* lbSenha = new QLabel(QStringLiteral("Senha"), campos);
    edtSenha = new QLineEdit(campos);
    edtSenha->setObjectName(QStringLiteral("edtSenha"));
    edtSenha->setEchoMode(QLineEdit::Password);
    edtSenha->setMinimumHeight(30);
    lbUsuario->setBuddy(edtLogin);
    lbSenha->setBuddy(edtSenha);
    v->addWidget(lbUsuario);
    v->addWidget(edtLogin);
    v->addSpacing(8);
    v->addWidget(lbSenha);
    v->addWidget(edtSenha);
    v->addStretch(1);

    auto* botoes = new QHBoxLayout;
    botoes->addStretch(1);
    btnCancelar = new QPushButton(QStringLiteral("Cancelar"), campos);
    btnCancelar->setObjectName(QStringLiteral("btnCancelar"));
    btnOk = new QPushButton(QStringLiteral("&Ok"), campos);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setDefault(true);
    for (QPushButton* b : {btnCancelar, btnOk})
        b->setMinimumSize(96, 30);
    botoes->addWidget(btnCancelar);
    botoes->addWidget(btnOk);
    v->addLayout(botoes);
    // The cast holds because montaMarca created this layout as a QHBoxLayout. The stretch of 1
    // gives the form what the fixed brand panel leaves: 650 - 290 = 360 pixels.
    static_cast<QHBoxLayout*>(layout())->addWidget(campos, 1);

    connect(btnOk, &QPushButton::clicked, this, &TfrmSplash::btnOkClick);
    connect(btnCancelar, &QPushButton::clicked, this, &QDialog::reject);
    // Enter em qualquer campo aciona o botão padrão (btnOk) uma vez só.
}

// Each step paints over the one before: light background, gradient on the left band, then the
// border, which the fills would cover if it came earlier. The border rectangle is one pixel
// smaller because a one-pixel pen also draws the far edge: at a width of 650 it falls on x = 649,
// the last visible column.
void TfrmSplash::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor(0xF7, 0xF9, 0xFC));
    QLinearGradient g(0, 0, 290, height());
    g.setColorAt(0, QColor(0x1F, 0x5F, 0xA8));
    g.setColorAt(1, QColor(0x14, 0x3A, 0x6B));
    p.fillRect(QRect(0, 0, 290, height()), g);
    p.setPen(QColor(0xC8, 0xD3, 0xE0));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

// The texts are read when the window is shown, not when it is built. A session with no dm leaves
// the server and port blank. The focus comes last because it depends on the login filled in above:
// an empty login gets it, otherwise the password does.
void TfrmSplash::showEvent(QShowEvent* Evento) {
    QDialog::showEvent(Evento);
    Tdm* dm = sessao_.dm;
    lbServidor->setText((dm ? dm->Servidor : QString()).toUpper());
    lbPorta->setText(dm ? dm->Porta : QString());
    // The data is only filled in, so the person still has to confirm it. The login is put in
    // capitals here to match what the validator does with typed text.
    if (autoLogon_.Presente) {
        edtLogin->setText(autoLogon_.Login.toUpper());
        edtSenha->setText(autoLogon_.Senha);
    }
    if (QScreen* tela = screen())
        move(tela->availableGeometry().center() - rect().center());
    (edtLogin->text().isEmpty() ? edtLogin : edtSenha)->setFocus();
}

void TfrmSplash::keyPressEvent(QKeyEvent* Evento) {
    // A repetição de uma tecla Enter segurada desde outra janela não confirma esta.
    if ((Evento->key() == Qt::Key_Return || Evento->key() == Qt::Key_Enter) && Evento->isAutoRepeat()) {
        // Accepting the event and returning keeps it from QDialog, whose handler would click the
        // default button.
        Evento->accept();
        return;
    }
    QDialog::keyPressEvent(Evento);
}

void TfrmSplash::mousePressEvent(QMouseEvent* Evento) {
    // Keeps the distance from the frame corner to the cursor. With the frame at (100, 50) and a
    // press at (130, 70) it is (30, 20); moving the cursor to (200, 100) then puts the frame at
    // (170, 80).
    arrasto_ = Evento->globalPosition().toPoint() - frameGeometry().topLeft();
}

void TfrmSplash::mouseMoveEvent(QMouseEvent* Evento) {
    if (Evento->buttons() & Qt::LeftButton)
        move(Evento->globalPosition().toPoint() - arrasto_);
}

// Only an Ok result closes the dialog. An Invalido result selects the password so that the next
// typing replaces it, and any other result leaves the window and both fields as they are for a new
// attempt.
void TfrmSplash::btnOkClick() {
    // Sem usuário digitado não há o que conferir (o Enter que confirmou a janela anterior, ou a
    // repetição dele, chega aqui antes de a pessoa digitar): nada de "senha incorreta".
    if (edtLogin->text().trimmed().isEmpty()) {
        edtLogin->setFocus();
        return;
    }
    PoeCursor(true);
    const TResultadoLogin r = ValidaUsuario(sessao_, edtLogin->text(), edtSenha->text());
    PoeCursor(false);
    if (r == TResultadoLogin::Ok)
        accept();
    else if (r == TResultadoLogin::Invalido)
        edtSenha->selectAll();
}

void ValidacaoAcesso(TSessaoCliente& Sessao, const TAutoLogon& AutoLogon) {
    int resultado = QDialog::Rejected;
    {
        // The inner block destroys the dialog before KillApplication is called, so the window is
        // already gone when the program is told to end.
        TfrmSplash splash(Sessao, AutoLogon);
        resultado = splash.exec();
    }
    if (resultado != QDialog::Accepted)
        KillApplication(false);
}

// ---------------------------------------------------------------------------------------------
// Espera da conexão

TfrmEsperaConexao::TfrmEsperaConexao(QWidget* Dono) : QDialog(Dono, Qt::Window | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("frmEsperaConexao"));
    setWindowTitle(QStringLiteral("Vexor Desk"));
    setFixedSize(420, 160);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(28, 24, 28, 24);
    auto* nome = new QLabel(QStringLiteral("Vexor Desk"), this);
    nome->setStyleSheet(QStringLiteral("color: white; font-size: 20pt; font-weight: 300;"));
    lbTexto = new QLabel(QStringLiteral("Conectando ao servidor do Vexor Desk..."), this);
    lbTexto->setObjectName(QStringLiteral("lbTexto"));
    lbTexto->setStyleSheet(QStringLiteral("color: rgba(255,255,255,220);"));
    Barra = new QProgressBar(this);
    Barra->setRange(0, 0); // sem fim: o servidor não diz quanto falta
    Barra->setTextVisible(false);
    Barra->setFixedHeight(8);
    v->addWidget(nome);
    v->addStretch(1);
    v->addWidget(lbTexto);
    v->addWidget(Barra);
}

// Uses the same two colours as the brand band of the login window, here over the whole area, since
// all the labels are light.
void TfrmEsperaConexao::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QLinearGradient g(0, 0, width(), height());
    g.setColorAt(0, QColor(0x1F, 0x5F, 0xA8));
    g.setColorAt(1, QColor(0x14, 0x3A, 0x6B));
    p.fillRect(rect(), g);
}

// QDialog would turn Esc into reject, which ends exec; ConectaComEspera would then ask for the
// result of a connection still in progress.
void TfrmEsperaConexao::keyPressEvent(QKeyEvent* Evento) {
    if (Evento->key() == Qt::Key_Escape)
        return;
    QDialog::keyPressEvent(Evento);
}

void TfrmEsperaConexao::mousePressEvent(QMouseEvent* Evento) {
    arrasto_ = Evento->globalPosition().toPoint() - frameGeometry().topLeft();
}

void TfrmEsperaConexao::mouseMoveEvent(QMouseEvent* Evento) {
    if (Evento->buttons() & Qt::LeftButton)
        move(Evento->globalPosition().toPoint() - arrasto_);
}

bool ConectaComEspera(Tdm& Dm) {
    // Declared before conexao and therefore destroyed after it, so the window that receives the
    // signal outlives its sender.
    TfrmEsperaConexao espera;
    TConexaoInicial conexao(Dm);
    QObject::connect(&conexao, &TConexaoInicial::Terminada, &espera, &QDialog::accept);
    if (QScreen* tela = espera.screen())
        espera.move(tela->availableGeometry().center() - espera.rect().center());
    // The signal is connected before the start so that a quick end is not missed. If the work has
    // already ended by the test below, exec is skipped: the signal that closes the window would
    // have been spent and the loop might never finish.
    conexao.Inicia();
    // O laço da janela roda até a conexão terminar (um fim pedido antes disso encerra o programa
    // pela ponte, como sempre).
    if (!conexao.Terminou())
        espera.exec();
    return conexao.Conectou();
}
