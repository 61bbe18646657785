/*
 * Builds the borderless warning window with the reason of a rejected e-mail and ties it to the
 * main window. LigaAvisoRejeicoes creates the reminder object, feeds it through the AvisoRejeicao
 * callback and answers its MostraAviso signal by creating or reusing one window. That window
 * reports its closing back to the reminder through Fechado. It knows nothing of the session: the
 * way to the outbox is a callback that the wiring fills in.
 */
#include "client/email/untEmails_Rejeicao.h"

#include "client/logic/untNavegacao.h"
#include "client/untBase.h"
#include "client/untPrincipal_Cliente.h"
#include "platform/widgets/Glyphs.h"

#include <QCloseEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QStyle>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

// Fundo is used twice: PreparaAviso gets it for the window, and the style sheet repeats it for the
// text editor, which would otherwise paint its own base colour.
TfrmEmails_Rejeicao::TfrmEmails_Rejeicao(const QColor& Fundo, QWidget* Dono)
    : QWidget(Dono, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    PreparaAviso(*this, QStringLiteral("frmEmails_Rejeicao"), QStringLiteral("Rejeição de E-mails"), Fundo);

    auto* fora = new QVBoxLayout(this);
    fora->setContentsMargins(4, 2, 4, 4);
    auto* grupo = new QGroupBox(this);
    grupo->setObjectName(QStringLiteral("GroupBox1"));
    // Fundo e texto do aviso por folha de estilo: a do grupo vale para os filhos.
    grupo->setStyleSheet(QStringLiteral("QGroupBox { border: 1px solid #dc5551; margin: 0; }"
                                        "QLabel { color: white; }"
                                        "QTextEdit { background: %1; color: white; border: none; }")
                             .arg(Fundo.name(QColor::HexRgb)));
    fora->addWidget(grupo);
    auto* linha = new QHBoxLayout(grupo);
    linha->setContentsMargins(6, 6, 6, 6);
    auto* imagem = new QLabel(grupo);
    imagem->setObjectName(QStringLiteral("Image1"));
    // Um envelope com o aviso em vermelho; sem a fonte dos glifos, o ícone de aviso do estilo.
    const QIcon icone = widgets::fontGlyphIcon(QStringLiteral("FontAwesome"), 0xf071, QColor(220, 85, 81));
    imagem->setPixmap(
        (icone.isNull() ? style()->standardIcon(QStyle::SP_MessageBoxWarning) : icone).pixmap(96, 96));
    imagem->setFixedSize(110, 110);
    imagem->setAlignment(Qt::AlignCenter);
    linha->addWidget(imagem);
    auto* coluna = new QVBoxLayout;
    coluna->setSpacing(3);
    auto* titulo = new QLabel(QStringLiteral("Você teve um e-mail rejeitado pela Supervisão!"), grupo);
    titulo->setObjectName(QStringLiteral("Label1"));
    QFont f = titulo->font();
    f.setBold(true);
    titulo->setFont(f);
    coluna->addWidget(titulo);
    mmoRejeicao = new QTextEdit(grupo);
    mmoRejeicao->setObjectName(QStringLiteral("mmoRejeicao"));
    mmoRejeicao->setReadOnly(true);
    mmoRejeicao->setAcceptRichText(false);
    mmoRejeicao->setFrameShape(QFrame::NoFrame);
    mmoRejeicao->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The cursor is set on the viewport because that is the widget under the mouse; set on the
    // editor alone, the text cursor would still show over the text.
    mmoRejeicao->viewport()->setCursor(Qt::ArrowCursor);
    coluna->addWidget(mmoRejeicao, 1);
    linha->addLayout(coluna, 1);
    btnFechar = new QToolButton(grupo);
    btnFechar->setObjectName(QStringLiteral("btnFechar"));
    btnFechar->setText(QStringLiteral("Fechar"));
    btnFechar->setAutoRaise(true);
    btnFechar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    btnFechar->setIcon(widgets::fontGlyphIcon(QStringLiteral("FontAwesome"), 0xf00d, Qt::white));
    btnFechar->setIconSize(QSize(24, 24));
    btnFechar->setStyleSheet(QStringLiteral("QToolButton { color: white; padding: 4px 10px; }"));
    linha->addWidget(btnFechar, 0, Qt::AlignBottom);
    // The callback is optional and runs before close(), so the outbox is requested before Fechado
    // goes out.
    connect(btnFechar, &QToolButton::clicked, this, [this] {
        if (VaiPraCaixaDeSaida)
            VaiPraCaixaDeSaida();
        close();
    });
}

void TfrmEmails_Rejeicao::SetaRejeicao(const QString& Texto) {
    // Kept apart from the editor so that Rejeicao() returns the text as it came, not as the
    // editor's document holds it.
    FRejeicao = Texto;
    mmoRejeicao->setReadOnly(false);
    mmoRejeicao->setPlainText(Texto);
    mmoRejeicao->setReadOnly(true);
}

void TfrmEmails_Rejeicao::showEvent(QShowEvent* Evento) {
    // Placed on every show, not just at creation, because the same window is shown again for later
    // rejections.
    PoeAvisoNoCanto(*this);
    QWidget::showEvent(Evento);
}

void TfrmEmails_Rejeicao::closeEvent(QCloseEvent* Evento) {
    // Emitted here and not in the button's handler, so that a close by other means, such as the
    // keyboard, also tells the reminder.
    Q_EMIT Fechado();
    QWidget::closeEvent(Evento);
}

TLembreteRejeicoes* LigaAvisoRejeicoes(TfrmPrincipal_Cliente& Principal, TSessaoCliente& Sessao) {
    auto* lembrete = new TLembreteRejeicoes(Sessao, &Principal);
    // The shared holder lets the lambda below keep the window from one signal to the next, since
    // its own captures are constant. The QPointer inside turns null when the window is destroyed,
    // and the next signal then creates a new one.
    auto aviso = std::make_shared<QPointer<TfrmEmails_Rejeicao>>();
    QObject::connect(lembrete, &TLembreteRejeicoes::MostraAviso, &Principal,
                     [lembrete, aviso, &Principal, &Sessao](const QString& Motivo) {
                         if (!*aviso) {
                             auto* janela = new TfrmEmails_Rejeicao(Sessao.Cores.AzulEscuro, &Principal);
                             // The session is captured by reference here and in the lambda around
                             // it, so it must outlive the window and the connection.
                             janela->VaiPraCaixaDeSaida = [&Sessao] { Sessao.Navega().MostraCaixaDeSaida(); };
                             // Connected just when the window is created; doing it at each signal
                             // would make AvisoFechado run several times for one close.
                             QObject::connect(janela, &TfrmEmails_Rejeicao::Fechado, lembrete,
                                              &TLembreteRejeicoes::AvisoFechado);
                             *aviso = janela;
                         }
                         (*aviso)->SetaRejeicao(Motivo);
                         (*aviso)->show();
                         (*aviso)->raise();
                     });
    // The callback and the MostraAviso connection are both in place before Inicia, so a warning
    // raised right at the start finds its window.
    Principal.Logica().AvisoRejeicao = [lembrete](const QString& Motivo) { lembrete->Rejeitado(Motivo); };
    lembrete->Inicia();
    return lembrete;
}
