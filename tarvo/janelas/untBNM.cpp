/*
 * Shows one message at a time on one of two stacked pages: a browser for news and a plain text
 * view for the rest. TBNMLogica finds and unpacks the message and keeps its type, page path and
 * text; mostra then copies that state to the screen. The buttons follow the same path, so mostra
 * runs only after the logic has reported success. The browser asks Permitido about each resource
 * before it reads it.
 */
#include "tarvo/janelas/untBNM.h"

#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace tarvo {

TNavegadorLocal::TNavegadorLocal(QWidget* pai) : QTextBrowser(pai) {
    // With both switched off, a click on a link only emits anchorClicked and the page stays where
    // it is.
    setOpenExternalLinks(false);
    setOpenLinks(false);
}

bool TNavegadorLocal::Permitido(const QUrl& url) const {
    // Until DefinePasta has been called nothing can be loaded.
    if (pasta_.isEmpty())
        return false;
    // A relative name, such as an image inside the page, is resolved against the current source
    // before it is tested.
    QUrl completa = url;
    if (url.isRelative())
        completa = source().resolved(url);
    if (!completa.isLocalFile())
        return false;
    // canonicalFilePath resolves links and ".." and gives an empty string for a path that does not
    // exist, hence the two isEmpty tests. With the root /t/extraido, the file /t/extraido/../x.png
    // becomes /t/x.png and is refused; the added slash also keeps /t/extraido2/x.png from
    // matching.
    const QString raiz = QFileInfo(pasta_).canonicalFilePath();
    const QString arquivo = QFileInfo(completa.toLocalFile()).canonicalFilePath();
    return !raiz.isEmpty() && !arquivo.isEmpty() && arquivo.startsWith(raiz + QLatin1Char('/'));
}

QVariant TNavegadorLocal::loadResource(int tipo, const QUrl& nome) {
    if (!Permitido(nome))
        return {};
    return QTextBrowser::loadResource(tipo, nome);
}

TfrmBNM::TfrmBNM(QWidget* dono, TConexaoBancoDados& bancoDados, const QString& pastaTemporaria)
    : QDialog(dono), logica_(bancoDados, pastaTemporaria) {
    setObjectName(QStringLiteral("frmBNM"));
    setWindowTitle(QStringLiteral("Atenção!"));
    resize(646, 497);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // montaFundo creates pnlFundo, so it has to run before the panel is added; montaBotoes relies
    // on the vertical layout already being installed, because it casts layout() to that type.
    montaFundo();
    layout->addWidget(pnlFundo, 1);
    montaBotoes();
}

void TfrmBNM::montaFundo() {
    pnlFundo = new QFrame(this);
    pnlFundo->setObjectName(QStringLiteral("pnlFundo"));
    pilha_ = new QStackedLayout(pnlFundo);
    mmo = new QTextBrowser(pnlFundo);
    mmo->setObjectName(QStringLiteral("mmo"));
    mmo->setReadOnly(true);
    mmo->setOpenLinks(false);
    mmo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    navegador = new TNavegadorLocal(pnlFundo);
    navegador->setObjectName(QStringLiteral("navegador"));
    pilha_->addWidget(mmo);
    pilha_->addWidget(navegador);
}

void TfrmBNM::montaBotoes() {
    auto* faixa = new QHBoxLayout;
    faixa->setContentsMargins(8, 6, 8, 8);
    btnAnterior = new QPushButton(QStringLiteral("Mensagem Anterior"), this);
    btnAnterior->setObjectName(QStringLiteral("btnAnterior"));
    btnProximo = new QPushButton(QStringLiteral("Próxima Mensagem"), this);
    btnProximo->setObjectName(QStringLiteral("btnProximo"));
    btnFechar = new QPushButton(QStringLiteral("&Fechar"), this);
    btnFechar->setObjectName(QStringLiteral("btnFechar"));
    faixa->addWidget(btnAnterior);
    faixa->addWidget(btnProximo);
    faixa->addStretch(1);
    faixa->addWidget(btnFechar);
    static_cast<QVBoxLayout*>(layout())->addLayout(faixa);
    connect(btnAnterior, &QPushButton::clicked, this, [this] { btnAnteriorClick(); });
    connect(btnProximo, &QPushButton::clicked, this, [this] { btnProximoClick(); });
    connect(btnFechar, &QPushButton::clicked, this, &QDialog::accept);
}

// On false the screen keeps what it showed before; an exception from the logic passes through to
// the caller.
bool TfrmBNM::AbreRegistro(int id) {
    const bool aberta = logica_.AbreRegistro(id);
    if (aberta)
        mostra();
    return aberta;
}

void TfrmBNM::mostra() {
    if (logica_.Tipo() == tmNews) {
        // O navegador de uma mensagem anterior não guarda nada desta.
        navegador->clear();
        navegador->clearHistory();
        // The folder is set before setSource, which loads the page at once through loadResource;
        // on the first message pasta_ would still be empty and the page refused.
        navegador->DefinePasta(logica_.PastaExtraida());
        if (logica_.Pagina().isEmpty())
            navegador->setHtml(QStringLiteral("<h3>Página não encontrada</h3>"));
        else
            navegador->setSource(QUrl::fromLocalFile(logica_.Pagina()));
        pilha_->setCurrentWidget(navegador);
    } else {
        mmo->setPlainText(logica_.Texto());
        pilha_->setCurrentWidget(mmo);
    }
    mmo->setVisible(logica_.Tipo() == tmTexto);
}

void TfrmBNM::btnAnteriorClick() {
    if (logica_.Anterior())
        mostra();
}

void TfrmBNM::btnProximoClick() {
    if (logica_.Proximo())
        mostra();
}

} // namespace tarvo
