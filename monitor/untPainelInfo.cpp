#include "monitor/untPainelInfo.h"

#include "common/untFuncoesGerais.h"

#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QTimer>

namespace {

// A function-local static is built on first use, so the factory can be installed even during
// static initialisation of another source file.
TFabricaSessoes& Fabrica() {
    static TFabricaSessoes fabrica;
    return fabrica;
}

QLabel* Icone(QWidget* pai, QStyle::StandardPixmap qual) {
    auto* l = new QLabel(pai);
    l->setPixmap(QApplication::style()->standardIcon(qual).pixmap(14, 14));
    l->setGeometry(0, 0, 16, 16);
    l->hide();
    return l;
}

} // namespace

// Affects later Inicializa calls; panels that already made their sessions keep them.
void DefineFabricaSessoes(TFabricaSessoes Fabrica_) {
    Fabrica() = std::move(Fabrica_);
}

void TSessaoReservadaPOP3::Conecta() {
    // The time is taken before the early return, so UltimaAtividade moves on repeated requests
    // that log nothing.
    ultima_ = TickCount();
    if (avisou_)
        return;
    avisou_ = true;
    Loga(titulo_ + QStringLiteral(": sessão pedida; este monitor ainda não baixa e-mails"));
}

// IDItem 0 asks for a general send and is logged once; other values are logged each time and leave
// avisou_ alone. Conecta(0), Conecta(7), Conecta(0) gives two log lines.
void TSessaoReservadaSMTP::Conecta(int IDItem) {
    if (IDItem == 0 && avisou_)
        return;
    if (IDItem == 0) {
        avisou_ = true;
        Loga(titulo_ + QStringLiteral(": sessão pedida; este monitor ainda não envia e-mails"));
    } else {
        Loga(titulo_ +
             QStringLiteral(": envio do item %1 pedido; este monitor ainda não envia e-mails").arg(IDItem));
    }
}

TfrmPainelInfo::TfrmPainelInfo() {
    pnlBase = new QFrame;
    pnlBase->setAutoFillBackground(true);
    QPalette paleta = pnlBase->palette();
    paleta.setColor(QPalette::Window, QColor(0xDD, 0xEE, 0xFF));
    pnlBase->setPalette(paleta);
    pnlBase->setFrameShape(QFrame::StyledPanel);
    // At height 19 the rows at y 22 and 45 are clipped away; at 70 the second row, ending at 66,
    // fits.
    pnlBase->setFixedHeight(AlturaRecolhido);
    pnlBase->installEventFilter(this);

    lbNome = new QLabel(pnlBase);
    QFont negrito = lbNome->font();
    negrito.setBold(true);
    lbNome->setFont(negrito);
    lbNome->setGeometry(4, 1, 320, 16);
    lbNome->setCursor(Qt::PointingHandCursor);
    lbNome->installEventFilter(this);

    // The pointers come in by reference, so the lambda fills the members themselves. The label and
    // buttons start disabled until Inicializa finds that side active.
    const auto linha = [&](int topo, const QString& rotulo, QLabel*& lb, QProgressBar*& pb, QPushButton*& ver,
                           QPushButton*& acao, const QString& textoAcao) {
        lb = new QLabel(rotulo, pnlBase);
        lb->setGeometry(6, topo + 2, 50, 16);
        lb->setEnabled(false);
        pb = new QProgressBar(pnlBase);
        pb->setGeometry(58, topo + 3, 200, 14);
        pb->setTextVisible(false);
        ver = new QPushButton(QStringLiteral("Ver"), pnlBase);
        ver->setGeometry(262, topo, 40, 21);
        ver->setEnabled(false);
        acao = new QPushButton(textoAcao, pnlBase);
        acao->setGeometry(304, topo, 56, 21);
        acao->setEnabled(false);
    };
    linha(22, QStringLiteral("[POP3]"), lbPOP3, pbPOP3, btnPOP3, btnPOP3_Baixar, QStringLiteral("Baixar"));
    linha(45, QStringLiteral("[SMTP]"), lbSMTP, pbSMTP, btnSMTP, btnSMTP_Enviar, QStringLiteral("Enviar"));

    imgPOP3 = Icone(pnlBase, QStyle::SP_ArrowDown);
    imgSMTP = Icone(pnlBase, QStyle::SP_ArrowUp);
    imgErro = Icone(pnlBase, QStyle::SP_MessageBoxCritical);
    imgErro->move(364, 1);
    PosicionaIcones();

    tmrPOP3 = new QTimer(this);
    tmrPOP3->setInterval(500);
    connect(tmrPOP3, &QTimer::timeout, this, [this] { imgPOP3->setVisible(!imgPOP3->isVisible()); });
    tmrSMTP = new QTimer(this);
    tmrSMTP->setInterval(500);
    connect(tmrSMTP, &QTimer::timeout, this, [this] { imgSMTP->setVisible(!imgSMTP->isVisible()); });

    connect(btnPOP3, &QPushButton::clicked, this, &TfrmPainelInfo::VerPOP3);
    connect(btnSMTP, &QPushButton::clicked, this, &TfrmPainelInfo::VerSMTP);
    // The session is looked up at click time, because it does not exist yet when this connection
    // is made.
    connect(btnPOP3_Baixar, &QPushButton::clicked, this, [this] {
        if (MeuPOP3)
            MeuPOP3->Conecta();
    });
    connect(btnSMTP_Enviar, &QPushButton::clicked, this, [this] {
        if (MeuSMTP)
            MeuSMTP->Conecta(0);
    });
}

TfrmPainelInfo::~TfrmPainelInfo() {
    // The sessions go first: the factory gave them a reference to this panel, so its widgets must
    // still exist while they are destroyed.
    MeuPOP3.reset();
    MeuSMTP.reset();
    delete pnlBase;
}

void TfrmPainelInfo::Inicializa(const TSQLCaixas& Caixa, QWidget* Base) {
    nomeComGrupo_ = Caixa.NomeComGrupo();
    idCaixa_ = Caixa.ID;
    const QString nome = nomeComGrupo_ + QStringLiteral(" (") + Caixa.Email + u')';
    lbNome->setText(nome);
    if (Caixa.POP3_Ativo) {
        const QString titulo = QStringLiteral("[POP3]  ") + nome;
        MeuPOP3 = Fabrica().POP3 ? Fabrica().POP3(Caixa, *this, titulo) : nullptr;
        if (!MeuPOP3)
            MeuPOP3 = std::make_unique<TSessaoReservadaPOP3>(titulo);
        lbPOP3->setEnabled(true);
        // "Ver" needs a session that is itself a widget. The reserved session is not one, so "Ver"
        // stays disabled while "Baixar" works.
        btnPOP3->setEnabled(dynamic_cast<QWidget*>(MeuPOP3.get()) != nullptr);
        btnPOP3_Baixar->setEnabled(true);
    }
    if (Caixa.SMTP_Ativo) {
        const QString titulo = QStringLiteral("[SMTP]  ") + nome;
        MeuSMTP = Fabrica().SMTP ? Fabrica().SMTP(Caixa, *this, titulo) : nullptr;
        if (!MeuSMTP)
            MeuSMTP = std::make_unique<TSessaoReservadaSMTP>(titulo);
        lbSMTP->setEnabled(true);
        btnSMTP->setEnabled(dynamic_cast<QWidget*>(MeuSMTP.get()) != nullptr);
        btnSMTP_Enviar->setEnabled(true);
    }
    if (Base) {
        if (QLayout* layout = Base->layout())
            layout->addWidget(pnlBase);
        else
            pnlBase->setParent(Base);
        // setParent hides a widget, so it has to be shown explicitly. Without a Base the frame
        // stays parentless and hidden.
        pnlBase->show();
    }
}

void TfrmPainelInfo::AlternaTamanho() {
    expandido_ = !expandido_;
    pnlBase->setFixedHeight(expandido_ ? AlturaExpandido : AlturaRecolhido);
    PosicionaIcones();
}

void TfrmPainelInfo::PosicionaIcones() {
    if (expandido_) {
        // right() is x + width - 1, so the extra 1 reaches the true edge and 2 is the gap: 304 +
        // 56 - 1 = 359, giving x 362.
        imgPOP3->move(btnPOP3_Baixar->geometry().right() + 1 + 2, btnPOP3_Baixar->y() + 2);
        imgSMTP->move(btnSMTP_Enviar->geometry().right() + 1 + 2, btnSMTP_Enviar->y() + 2);
    } else {
        imgPOP3->move(330, 1);
        imgSMTP->move(347, 1);
    }
}

void TfrmPainelInfo::VerPOP3() {
    imgErro->hide();
    if (auto* janela = dynamic_cast<QWidget*>(MeuPOP3.get()))
        janela->show();
}

void TfrmPainelInfo::VerSMTP() {
    if (auto* janela = dynamic_cast<QWidget*>(MeuSMTP.get()))
        janela->show();
}

void TfrmPainelInfo::IndicaAtividadePOP3(bool Conectado) {
    if (Conectado) {
        tmrPOP3->start();
    } else {
        tmrPOP3->stop();
        // Stopping the timer may catch the icon in its visible half, so it is hidden explicitly.
        imgPOP3->hide();
    }
}

void TfrmPainelInfo::IndicaAtividadeSMTP(bool Conectado) {
    if (Conectado) {
        tmrSMTP->start();
    } else {
        tmrSMTP->stop();
        imgSMTP->hide();
    }
}

void TfrmPainelInfo::IndicaErro() {
    imgErro->show();
}

void TfrmPainelInfo::EnviarPendentes() {
    // Inicializa enables this button for an active SMTP side, so on other panels the call does
    // nothing.
    if (btnSMTP_Enviar->isEnabled())
        btnSMTP_Enviar->click();
}

bool TfrmPainelInfo::eventFilter(QObject* Objeto, QEvent* Evento) {
    // Releasing the mouse on the name, or double-clicking the frame, toggles the size; returning
    // true consumes the event.
    if ((Objeto == lbNome && Evento->type() == QEvent::MouseButtonRelease) ||
        (Objeto == pnlBase && Evento->type() == QEvent::MouseButtonDblClick)) {
        AlternaTamanho();
        return true;
    }
    return QObject::eventFilter(Objeto, Evento);
}
