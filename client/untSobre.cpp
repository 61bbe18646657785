/*
 * Builds the modal "about" box: maker's contacts, version, legal line and buttons for news and
 * video lessons. The constructor lays everything out in the panels inherited from TfrmBaseModal,
 * and FormShow fills in the version and refreshes the texts at display time. Links and buttons do
 * not act directly: they go through the AbreEndereco, AbreNovidades and AbreAulas callbacks, which
 * the constructor sets to the real actions.
 */
#include "client/untSobre.h"

#include "client/logic/untIntegracaoBNM.h"
#include "client/logic/untSobreLogica.h"
#include "client/untVideoAulas.h"
#include "platform/widgets/Glyphs.h"

#include <QDesktopServices>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

TfrmSobre::TfrmSobre(QWidget* Dono) : TfrmBaseModal(Dono) {
    setObjectName(QStringLiteral("frmSobre"));
    setWindowTitle(TituloSobre());
    // These three callbacks are looked up at each click, not copied into the connections, so one
    // replaced later takes effect at once.
    AbreEndereco = [](const QUrl& Endereco) { QDesktopServices::openUrl(Endereco); };
    AbreNovidades = [this] { ExecutaIntegracaoBNM(TFuncaoBNM::fnAbrirUltima, qint64(winId())); };
    AbreAulas = [this] { AbreVideoAulas(this); };
    const TContatosFabricante& c = ContatosFabricante();

    auto* linha = new QHBoxLayout;
    linha->setSpacing(18);
    auto* logo = new QLabel(pnlBaseFundo);
    logo->setPixmap(widgets::fontGlyphIcon(QStringLiteral("FontAwesome"), 0xf0e0, QColor(0x1F, 0x3A, 0x5F))
                        .pixmap(72, 72));
    logo->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    linha->addWidget(logo);

    auto* coluna = new QVBoxLayout;
    coluna->setSpacing(4);
    auto* desenvolvido = new QLabel(QStringLiteral("Desenvolvido por:"), pnlBaseFundo);
    coluna->addWidget(desenvolvido);
    lbFabricante = new QLabel(c.Nome, pnlBaseFundo);
    lbFabricante->setObjectName(QStringLiteral("lbFabricante"));
    QFont f = lbFabricante->font();
    f.setBold(true);
    // Scales from the inherited font instead of fixing a size: a 10 pt base gives 14 pt.
    f.setPointSizeF(f.pointSizeF() * 1.4);
    lbFabricante->setFont(f);
    coluna->addWidget(lbFabricante);
    coluna->addSpacing(6);
    lbTelefone = new QLabel(QStringLiteral("Telefone: ") + c.Telefone, pnlBaseFundo);
    lbTelefone->setObjectName(QStringLiteral("lbTelefone"));
    coluna->addWidget(lbTelefone);

    auto* contas = new QGridLayout;
    contas->setHorizontalSpacing(16);
    // Fills two columns row by row: i = 3 lands in row 1, column 1 and is named lbConta4, because
    // the names count from 1.
    for (int i = 0; i < c.ContasChamada.size(); ++i) {
        QLabel* l = Link(c.ContasChamada[i], EnderecoChamada(c.ContasChamada[i]));
        l->setObjectName(QStringLiteral("lbConta%1").arg(i + 1));
        lbContas << l;
        contas->addWidget(l, i / 2, i % 2);
    }
    coluna->addLayout(contas);
    lbEmail = Link(c.EmailVendas, EnderecoEmail(c.EmailVendas));
    lbEmail->setObjectName(QStringLiteral("lbEmail"));
    coluna->addWidget(lbEmail);
    coluna->addSpacing(10);
    // Stays empty until FormShow sets the text. It is selectable so the user can copy the version.
    lbVersao = new QLabel(pnlBaseFundo);
    lbVersao->setObjectName(QStringLiteral("lbVersao"));
    lbVersao->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont fv = lbVersao->font();
    fv.setBold(true);
    lbVersao->setFont(fv);
    coluna->addWidget(lbVersao);
    lbLegal = new QLabel(c.LinhaLegal, pnlBaseFundo);
    lbLegal->setObjectName(QStringLiteral("lbLegal"));
    lbLegal->setWordWrap(true);
    coluna->addWidget(lbLegal);
    coluna->addStretch(1);
    linha->addLayout(coluna, 1);
    LayoutControl_Base->addLayout(linha, 1);

    btn2 = new QPushButton(QStringLiteral("Novidades do Vexor"), pnlBaseBottom);
    btn2->setObjectName(QStringLiteral("btn2"));
    btn1 = new QPushButton(QStringLiteral("Videoaulas"), pnlBaseBottom);
    btn1->setObjectName(QStringLiteral("btn1"));
    btnFechar = new QPushButton(QStringLiteral("&Fechar"), pnlBaseBottom);
    btnFechar->setObjectName(QStringLiteral("btnFechar"));
    btnFechar->setDefault(true);
    // Os dois botões à esquerda, "Fechar" à direita.
    LayoutBotoes->insertWidget(0, btn2);
    // Index 1 keeps btn1 right after btn2 and ahead of whatever the layout already held.
    LayoutBotoes->insertWidget(1, btn1);
    LayoutBotoes->addWidget(btnFechar);
    connect(btn2, &QPushButton::clicked, this, [this] { btn2Click(); });
    connect(btn1, &QPushButton::clicked, this, [this] { btn1Click(); });
    connect(btnFechar, &QPushButton::clicked, this, &QDialog::accept);
    // The size is fixed, so a longer legal line has to fit by wrapping within the 560 by 300 box.
    setFixedSize(560, 300);
}

// Both parts are escaped, so an & or a quote cannot break the anchor. Passing them in a single
// arg() call keeps percent sequences in the address from being taken for place markers.
QLabel* TfrmSobre::Link(const QString& Texto, const QUrl& Endereco) {
    auto* l = new QLabel(QStringLiteral("<a href=\"%1\">%2</a>")
                             .arg(Endereco.toString().toHtmlEscaped(), Texto.toHtmlEscaped()),
                         pnlBaseFundo);
    l->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    l->setCursor(Qt::PointingHandCursor);
    // QLabel emits linkActivated because opening external links by itself is left off, which is
    // what routes the click through AbreEndereco. An empty callback makes the click do nothing.
    connect(l, &QLabel::linkActivated, this, [this](const QString& Link) {
        if (AbreEndereco)
            AbreEndereco(QUrl(Link));
    });
    return l;
}

// The base step runs first and the focus is set last, so Enter or Space closes the box right away.
void TfrmSobre::FormShow() {
    TfrmBaseModal::FormShow();
    setWindowTitle(TituloSobre());
    lbVersao->setText(TextoVersao());
    lbLegal->setText(ContatosFabricante().LinhaLegal);
    btnFechar->setFocus();
}

// An empty callback makes the button do nothing; btn1Click follows the same rule.
void TfrmSobre::btn2Click() {
    if (AbreNovidades)
        AbreNovidades();
}

void TfrmSobre::btn1Click() {
    if (AbreAulas)
        AbreAulas();
}
