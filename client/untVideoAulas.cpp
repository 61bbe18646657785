/*
 * Shows a modal window with a welcome text, a link to the video lessons and a grid of six flat
 * buttons. The address comes from ContatosFabricante, and a click on the link passes through the
 * replaceable AbreEndereco function.
 */
#include "client/untVideoAulas.h"

#include "client/logic/untSobreLogica.h"

#include <QDesktopServices>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QUrl>

TfrmVideoAulas::TfrmVideoAulas(QWidget* Dono) : TfrmBaseModal(Dono) {
    setObjectName(QStringLiteral("frmVideoAulas"));
    setWindowTitle(QStringLiteral("Videoaulas"));
    setFixedSize(629, 401);
    // The link handler reads this member at click time, so a replacement made after construction
    // takes effect, and an empty function turns the click into nothing.
    AbreEndereco = [](const QUrl& Endereco) { QDesktopServices::openUrl(Endereco); };

    auto* titulo = new QLabel(QStringLiteral("Bem-vindo ao Vexor Desk"), pnlBaseFundo);
    QFont f = titulo->font();
    f.setBold(true);
    // Relative to the current font, so a 10-point font gives a 15-point title.
    f.setPointSizeF(f.pointSizeF() * 1.5);
    titulo->setFont(f);
    titulo->setAlignment(Qt::AlignCenter);
    LayoutControl_Base->addWidget(titulo);
    auto* texto =
        new QLabel(QStringLiteral("Para melhorar sua experiência de uso sugerimos que você assista essas "
                                  "videoaulas antes de iniciar o uso do Vexor Desk."),
                   pnlBaseFundo);
    texto->setWordWrap(true);
    texto->setAlignment(Qt::AlignCenter);
    LayoutControl_Base->addWidget(texto);

    const QString endereco = ContatosFabricante().EnderecoVideoAulas;
    // A single arg call fills both %1 marks, the target and the visible text. Escaping keeps
    // characters such as & from being read as HTML.
    lbURL = new QLabel(QStringLiteral("<a href=\"%1\">%1</a>").arg(endereco.toHtmlEscaped()), pnlBaseFundo);
    lbURL->setObjectName(QStringLiteral("lbURL"));
    lbURL->setAlignment(Qt::AlignCenter);
    lbURL->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    lbURL->setCursor(Qt::PointingHandCursor);
    connect(lbURL, &QLabel::linkActivated, this, [this](const QString& Link) {
        if (AbreEndereco)
            AbreEndereco(QUrl(Link));
    });
    LayoutControl_Base->addWidget(lbURL);

    // Os seis vídeos (as figuras ainda não têm ação).
    auto* grade = new QGridLayout;
    grade->setSpacing(10);
    for (int i = 0; i < 6; ++i) {
        auto* b = new QPushButton(style()->standardIcon(QStyle::SP_MediaPlay),
                                  QStringLiteral("Video %1").arg(i + 1), pnlBaseFundo);
        b->setObjectName(QStringLiteral("btnVideo%1").arg(i + 1));
        b->setFlat(true);
        b->setIconSize(QSize(32, 32));
        b->setMinimumHeight(64);
        // These buttons have no action, so Tab and the arrow keys should pass them by.
        b->setFocusPolicy(Qt::NoFocus);
        btnVideos << b;
        // Fills rows of three: i = 4 goes to row 1, column 1.
        grade->addWidget(b, i / 3, i % 3);
    }
    LayoutControl_Base->addLayout(grade, 1);

    btnFechar = new QPushButton(QStringLiteral("&Fechar"), pnlBaseBottom);
    btnFechar->setObjectName(QStringLiteral("btnFechar"));
    btnFechar->setDefault(true);
    LayoutBotoes->addWidget(btnFechar);
    connect(btnFechar, &QPushButton::clicked, this, &QDialog::accept);
}

void AbreVideoAulas(QWidget* Dono) {
    // The window lives on the stack and exec blocks until it closes; its result is not used.
    TfrmVideoAulas janela(Dono);
    janela.exec();
}
