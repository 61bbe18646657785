/*
 * Runs the report screen: a filterable tree picks a report, condition boxes are built for it, and
 * a destination and style start its generation. The work is done by logica_, which answers through
 * signals: ListaPronta refills the styles and reapplies the filter, CondicoesProntas rebuilds the
 * condition boxes, PaginasChegaram and RelatorioTerminou update the progress text and the preview.
 * What is typed goes straight into logica_->Paineis(), so Gera needs no collecting step. The
 * preview draws from the page list owned by logica_, so it must be emptied before a new generation
 * starts. A separate output class writes finished pages to a printer or a file.
 */
#include "client/cases/untRelatoriosCliente.h"

#include "client/untPesquisa.h"
#include "platform/report/Devices.h"
#include "platform/widgets/ButtonEdit.h"
#include "platform/widgets/DateEdit.h"

#include <QComboBox>
#include <QDateEdit>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPaintEvent>
#include <QPainter>
#include <QPrinter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

// ---------------------------------------------------------------------------------------------
// Saída

TResultado TSaidaRelatorioPlataforma::Grava(const report::PageList& Paginas, TDestino Destino,
                                            const QString& Arquivo, const QString& Impressora) {
    // A std::exception thrown while printing or writing becomes a TResultado::Falha carrying its
    // text, read as UTF-8, so callers test the result instead of catching.
    try {
        switch (Destino) {
        // Nothing is written for the screen: the preview window paints the pages itself, so this
        // counts as success.
        case TDestino::Video:
            return {};
        case TDestino::Impressora: {
            QPrinter printer(QPrinter::HighResolution);
            // ArquivoImpressora wins over the printer name: when it is set the job becomes a PDF
            // and Impressora is ignored. With both empty, QPrinter keeps the system's default
            // printer.
            if (!ArquivoImpressora.isEmpty()) {
                printer.setOutputFormat(QPrinter::PdfFormat);
                printer.setOutputFileName(ArquivoImpressora);
            } else if (!Impressora.isEmpty()) {
                printer.setPrinterName(Impressora);
            }
            printer.setDocName(Paginas.title);
            report::printPages(Paginas, printer);
            return {};
        }
        case TDestino::Excel:
            report::writeXlsx(Paginas, Arquivo);
            return {};
        case TDestino::Bitmap:
            report::writeImages(Paginas, Arquivo, "BMP");
            return {};
        case TDestino::Jpeg:
            report::writeImages(Paginas, Arquivo, "JPEG");
            return {};
        case TDestino::Html:
            report::writeHtml(Paginas, Arquivo);
            return {};
        case TDestino::Rtf:
        case TDestino::Doc: // o processador de textos lê o RTF com o nome .doc
            report::writeRtf(Paginas, Arquivo);
            return {};
        case TDestino::Pdf:
            report::writePdf(Paginas, Arquivo);
            return {};
        case TDestino::Texto:
            report::writeText(Paginas, Arquivo);
            return {};
        }
    } catch (const std::exception& e) {
        return TResultado::Falha(
            QStringLiteral("Não foi possível gravar o relatório: %1").arg(QString::fromUtf8(e.what())));
    }
    return {};
}

// ---------------------------------------------------------------------------------------------
// Visualização

TfrmVisualizacao::TfrmVisualizacao(QWidget* Dono) : QWidget(Dono, Qt::Window) {
    // Qt::Window in the base call keeps this a separate window even when it has an owner; the
    // owner still destroys it.
    setObjectName(QStringLiteral("frmVisualizacao"));
    auto* v = new QVBoxLayout(this);
    lbPaginas_ = new QLabel(this);
    lbPaginas_->setObjectName(QStringLiteral("lbPaginas"));
    v->addWidget(lbPaginas_);
    area_ = new QScrollArea(this);
    // The sheet follows the size its layout asks for, so pages added later extend the scrolling
    // range without a manual resize.
    area_->setWidgetResizable(true);
    area_->setBackgroundRole(QPalette::Dark);
    auto* folha = new QWidget(area_);
    paginas_ = new QVBoxLayout(folha);
    paginas_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    area_->setWidget(folha);
    v->addWidget(area_);
    resize(900, 700);
}

// Destroys the page widgets and zeroes vistas_, so the next Mostra starts again at page 0. Call it
// before the shown PageList is replaced, because each page widget keeps a reference to that list.
void TfrmVisualizacao::Limpa(const QString& Titulo) {
    setWindowTitle(Titulo);
    // takeAt only detaches the item: the widget and the layout item are separate objects and both
    // need deleting. It returns null once the layout is empty, which ends the loop.
    while (QLayoutItem* i = paginas_->takeAt(0)) {
        delete i->widget();
        delete i;
    }
    vistas_ = 0;
    lbPaginas_->setText(QStringLiteral("Gerando o relatório..."));
}

namespace {

// Uma página da visualização, desenhada do relatório a cada pintura (só a parte exposta).
class TPaginaVisualizacao : public QWidget {
public:
    // The paper size is in millimetres, turned into pixels through 25.4 mm per inch, plus 2 for a
    // one-pixel border on each side. A 210 x 297 mm page at 96 dpi gives 794 + 2 by 1123 + 2, so
    // 796 x 1125.
    TPaginaVisualizacao(const report::PageList& Paginas, int Indice, double Dpi)
        : paginas_(Paginas), indice_(Indice), dpi_(Dpi) {
        setObjectName(QStringLiteral("pagina%1").arg(Indice + 1));
        // Promises Qt that paintEvent covers each exposed pixel, so the background is not erased
        // first. The white fill at the start of paintEvent keeps that promise; removing it would
        // leave garbage on screen.
        setAttribute(Qt::WA_OpaquePaintEvent);
        // A página no tamanho do papel, com a borda em volta.
        setFixedSize(int(std::lround(Paginas.width / 25.4 * Dpi)) + 2,
                     int(std::lround(Paginas.height / 25.4 * Dpi)) + 2);
    }

protected:
    void paintEvent(QPaintEvent* Evento) override {
        QPainter p(this);
        p.fillRect(Evento->rect(), Qt::white);
        p.setPen(palette().color(QPalette::Shadow));
        // With a one-pixel pen drawRect reaches one pixel past the given width and height, so the
        // rectangle is shrunk by 1 to keep the right and bottom edges inside the widget.
        p.drawRect(rect().adjusted(0, 0, -1, -1));
        // The list may hold fewer pages than when this widget was made; then just the blank framed
        // sheet is drawn.
        if (indice_ >= paginas_.pageCount())
            return;
        // The clip is set in widget coordinates, so it must come before the translate. It keeps
        // the page content off the border; the translate then puts the page origin just inside it.
        p.setClipRect(Evento->rect().intersected(rect().adjusted(1, 1, -1, -1)));
        p.translate(1, 1);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        report::paintPage(p, paginas_, indice_, dpi_);
    }

private:
    // A reference, not a copy: the list must outlive this widget. Since each paint reads the
    // current content, an update() is enough to show texts that changed.
    const report::PageList& paginas_;
    int indice_;
    double dpi_;
};

} // namespace

void TfrmVisualizacao::Mostra(const report::PageList& Paginas, bool Fim) {
    // 100 %: a página no tamanho do papel na tela.
    const double dpi = logicalDpiX() > 0 ? logicalDpiX() : 96;
    // Only pages not yet shown get a widget, so repeated calls are cheap and never duplicate. With
    // vistas_ at 3 and 5 pages in the list, indices 3 and 4 are added.
    for (int i = vistas_; i < Paginas.pageCount(); ++i)
        paginas_->addWidget(new TPaginaVisualizacao(Paginas, i, dpi));
    // As páginas já à vista que mudaram no fim (os textos do total de páginas) são pintadas de novo.
    if (Fim)
        for (int i = 0; i < std::min(vistas_, paginas_->count()); ++i)
            if (QWidget* w = paginas_->itemAt(i)->widget())
                w->update();
    // Updated only after the repaint loop, which relies on the old count to touch just the pages
    // that were already there.
    vistas_ = Paginas.pageCount();
    lbPaginas_->setText(Fim ? QStringLiteral("%1 página(s)").arg(vistas_)
                            : QStringLiteral("Gerando o relatório... %1 página(s)").arg(vistas_));
}

// ---------------------------------------------------------------------------------------------
// A tela

TfrmRelatorios::TfrmRelatorios(TSessaoCliente& Sessao, QWidget* Dono)
    : TfrmBase(Sessao, IDTelaRelatorios, Dono), saida_(std::make_shared<TSaidaRelatorioPlataforma>()) {
    setObjectName(QStringLiteral("frmRelatorios"));
    setWindowTitle(QStringLiteral("Relatórios"));
    TdmRel* dm = Sessao.dmRel;
    // The session's data module is used when there is one; otherwise the screen makes its own and
    // holds it in dmProprio_, because logica_ receives it by reference.
    if (!dm) {
        dmProprio_ = std::make_unique<TdmRel>(Sessao);
        dm = dmProprio_.get();
    }
    logica_ = new TRelatoriosCliente(Sessao, *dm, this);
    // The same object is shared with logica_, so an ArquivoImpressora set through Saida() applies
    // to what logica_ prints.
    logica_->Saida = saida_;
    EscolheArquivo = [this](const TDefDestino& d) {
        return QFileDialog::getSaveFileName(this, QStringLiteral("Salvar como"),
                                            QStringLiteral("*") + d.Extensao, d.Filtro);
    };

    auto* h = new QHBoxLayout(pnlBaseFundo);
    auto* divisor = new QSplitter(pnlBaseFundo);
    // logica_ must already exist here: montaLista gives its Arvore model to the grid.
    divisor->addWidget(montaLista());
    divisor->addWidget(montaEscolhas());
    divisor->setStretchFactor(1, 1);
    h->addWidget(divisor);

    connect(logica_, &TRelatoriosCliente::ListaPronta, this, [this] {
        setWindowTitle(logica_->Titulo());
        // Read before clear(), which would empty it. The style is then looked up again in the new
        // list; if it is gone, findText gives -1 and max turns that into 0, the first style.
        const QString estilo = cbbEstilo->currentText();
        cbbEstilo->clear();
        cbbEstilo->addItems(logica_->Estilos());
        if (cbbEstilo->count() > 0)
            cbbEstilo->setCurrentIndex(std::max(0, cbbEstilo->findText(estilo)));
        // The filter text may have been typed before the list arrived, so it is applied again to
        // the new tree.
        aoFiltrar(edtFiltro->text());
    });
    connect(logica_, &TRelatoriosCliente::CondicoesProntas, this, &TfrmRelatorios::montaCondicoes);
    // Pages reach the preview only while it is visible. Skipping some signals loses nothing, since
    // Mostra catches up from the last page it showed.
    connect(logica_, &TRelatoriosCliente::PaginasChegaram, this, [this](int n) {
        lbProgresso->setText(QStringLiteral("%1 página(s) recebida(s)").arg(n));
        if (visualizacao_ && visualizacao_->isVisible())
            visualizacao_->Mostra(logica_->Paginas(), false);
    });
    connect(logica_, &TRelatoriosCliente::RelatorioTerminou, this, [this](bool Ok, const QString&) {
        lbProgresso->setText(
            Ok ? QStringLiteral("Relatório gerado (%1 página(s))").arg(logica_->Paginas().pageCount())
               : QStringLiteral("O relatório não foi gerado"));
        // The final call passes true so that pages already on screen are repainted and the label
        // shows the final count.
        if (Ok && visualizacao_ && visualizacao_->isVisible())
            visualizacao_->Mostra(logica_->Paginas(), true);
        poeEstado();
    });
    poeEstado();
}

TfrmRelatorios::~TfrmRelatorios() = default;

QWidget* TfrmRelatorios::montaLista() {
    auto* w = new QWidget(this);
    auto* v = new QVBoxLayout(w);
    v->setContentsMargins(0, 0, 0, 0);
    edtFiltro = new QLineEdit(w);
    edtFiltro->setObjectName(QStringLiteral("edtFiltro"));
    edtFiltro->setPlaceholderText(QStringLiteral("Filtrar relatórios"));
    edtFiltro->setClearButtonEnabled(true);
    v->addWidget(edtFiltro);
    gridRelatorios = new QTreeView(w);
    gridRelatorios->setObjectName(QStringLiteral("gridRelatorios"));
    gridRelatorios->setModel(&logica_->Arvore());
    gridRelatorios->setEditTriggers(QAbstractItemView::NoEditTriggers);
    gridRelatorios->setMinimumWidth(280);
    v->addWidget(gridRelatorios);
    connect(edtFiltro, &QLineEdit::textChanged, this, &TfrmRelatorios::aoFiltrar);
    // The view gets its selection model in setModel, so this connection has to come after it.
    connect(gridRelatorios->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &TfrmRelatorios::aoFocar);
    connect(&logica_->Arvore(), &QAbstractItemModel::modelReset, this, [this] {
        // O modelo novo: o foco volta a nenhum relatório.
        connect(gridRelatorios->selectionModel(), &QItemSelectionModel::currentChanged, this,
                &TfrmRelatorios::aoFocar, Qt::UniqueConnection);
    });
    return w;
}

QWidget* TfrmRelatorios::montaEscolhas() {
    auto* w = new QWidget(this);
    auto* v = new QVBoxLayout(w);
    lbNome = new QLabel(w);
    lbNome->setObjectName(QStringLiteral("lbNome"));
    lbNome->setStyleSheet(QStringLiteral("font-size: 14pt; font-weight: bold; color: #1F3A5F;"));
    lbDescricao = new QLabel(w);
    lbDescricao->setObjectName(QStringLiteral("lbDescricao"));
    lbDescricao->setWordWrap(true);
    v->addWidget(lbNome);
    v->addWidget(lbDescricao);

    grpCondicoes = new QGroupBox(QStringLiteral("Condições"), w);
    grpCondicoes->setObjectName(QStringLiteral("grpCondicoes"));
    layoutCondicoes_ = new QVBoxLayout(grpCondicoes);
    layoutCondicoes_->setAlignment(Qt::AlignTop);
    // Stays hidden until montaCondicoes finds a chosen report with at least one panel.
    grpCondicoes->setVisible(false);
    v->addWidget(grpCondicoes);

    auto* linha = new QHBoxLayout;
    linha->addWidget(new QLabel(QStringLiteral("Destino:"), w));
    cbbDestino = new QComboBox(w);
    cbbDestino->setObjectName(QStringLiteral("cbbDestino"));
    // The TDestino value travels as item data, and btnGerarClick reads it back from there, so the
    // order and names of the entries can change freely.
    for (const TDefDestino& d : Destinos())
        cbbDestino->addItem(d.Nome, int(d.Destino));
    linha->addWidget(cbbDestino);
    linha->addWidget(new QLabel(QStringLiteral("Estilo:"), w));
    cbbEstilo = new QComboBox(w);
    cbbEstilo->setObjectName(QStringLiteral("cbbEstilo"));
    cbbEstilo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    cbbEstilo->setMinimumWidth(140);
    linha->addWidget(cbbEstilo);
    linha->addStretch();
    btnGerar = new QPushButton(QStringLiteral("&Gerar"), w);
    btnGerar->setObjectName(QStringLiteral("btnGerar"));
    btnGerar->setToolTip(QStringLiteral("Clique para gerar o relatório selecionado"));
    linha->addWidget(btnGerar);
    v->addLayout(linha);

    auto* progresso = new QHBoxLayout;
    pbProgresso = new QProgressBar(w);
    pbProgresso->setObjectName(QStringLiteral("pbProgresso"));
    // An equal minimum and maximum of 0 makes the bar a moving busy indicator, with no percentage.
    pbProgresso->setRange(0, 0);
    pbProgresso->setMaximumWidth(160);
    pbProgresso->setVisible(false);
    lbProgresso = new QLabel(w);
    lbProgresso->setObjectName(QStringLiteral("lbProgresso"));
    progresso->addWidget(pbProgresso);
    progresso->addWidget(lbProgresso, 1);
    v->addLayout(progresso);
    v->addStretch();

    connect(btnGerar, &QPushButton::clicked, this, &TfrmRelatorios::btnGerarClick);
    // Connected after the list is filled, so adding the items does not trigger it. If the focused
    // report is already the chosen one, aoFocar returns at once and the typed conditions stay.
    connect(cbbDestino, &QComboBox::currentIndexChanged, this, [this] { aoFocar(); });
    return w;
}

void TfrmRelatorios::FormShow() {
    TfrmBase::FormShow();
    // Only starts the loading; the tree and styles are refreshed when ListaPronta is emitted.
    logica_->Abre();
}

void TfrmRelatorios::aoFiltrar(const QString& Texto) {
    // Taken before filtering, because the filter can change the current row and with it the chosen
    // report.
    const QString id = logica_->IDRelatorio();
    logica_->Arvore().Filtra(Texto);
    if (Texto.isEmpty())
        gridRelatorios->collapseAll();
    else
        gridRelatorios->expandAll();
    // O relatório em foco continua nele (com as condições digitadas) quando o filtro o mostra.
    const QModelIndex i = id.isEmpty() ? QModelIndex() : logica_->Arvore().IndiceDoRelatorio(id);
    if (i.isValid()) {
        // scrollTo also opens collapsed parents, so the report is visible even after collapseAll.
        gridRelatorios->scrollTo(i);
        gridRelatorios->setCurrentIndex(i);
        return;
    }
    // The chosen report is filtered out, or there was none: take whatever the grid now has as
    // current, possibly nothing.
    aoFocar();
}

void TfrmRelatorios::aoFocar() {
    const QModelIndex i = gridRelatorios->currentIndex();
    const TNoRelatorio* n = logica_->Arvore().No(i);
    const QString arquivo = n ? n->Arquivo : QString();
    // Choosing the same report again would rebuild its panels and lose what was typed. An empty
    // name does go on, so that leaving a report clears the choice.
    if (arquivo == logica_->IDRelatorio() && !arquivo.isEmpty())
        return;
    logica_->EscolheRelatorio(arquivo);
    poeEstado();
}

void TfrmRelatorios::montaCondicoes() {
    // Old panels go first: their signal handlers carry indices into the previous Paineis and must
    // not act on the new ones.
    qDeleteAll(strPaineis);
    strPaineis.clear();
    lbNome->setText(logica_->lbNome());
    lbDescricao->setText(logica_->lbDescricao());
    for (int i = 0; i < int(logica_->Paineis().size()); ++i) {
        QWidget* p = montaPainel(i);
        layoutCondicoes_->addWidget(p);
        strPaineis << p;
    }
    grpCondicoes->setVisible(!logica_->IDRelatorio().isEmpty() && !strPaineis.isEmpty());
    poeEstado();
}

// Builds the row for one condition: a label and one input, or two separated by "/" when Entre is
// set. Current values are loaded before the signals are connected, so building a row writes
// nothing back.
QWidget* TfrmRelatorios::montaPainel(int Indice) {
    TPainelCondicao& c = logica_->Paineis()[size_t(Indice)];
    auto* p = new QWidget(grpCondicoes);
    p->setObjectName(c.Nome);
    p->setToolTip(c.Dica());
    // A hidden condition still gets its widget, so strPaineis keeps one entry per item of Paineis,
    // in the same order.
    p->setVisible(!c.Oculto);
    auto* h = new QHBoxLayout(p);
    h->setContentsMargins(0, 0, 0, 0);
    auto* rotulo = new QLabel(c.Rotulo, p);
    // mid(5) drops the first five characters of Nome, so "ABCDEFG" gives "lbCond_FG".
    rotulo->setObjectName(QStringLiteral("lbCond_") + c.Nome.mid(5));
    rotulo->setTextFormat(Qt::RichText);
    h->addWidget(rotulo);
    const int entradas = c.Entre ? 2 : 1;
    for (int k = 0; k < entradas; ++k) {
        if (k == 1)
            h->addWidget(new QLabel(QStringLiteral("/"), p));
        // These names repeat in each panel; to find an input, search inside its own panel.
        const QString nome = k == 0 ? QStringLiteral("CON01") : QStringLiteral("CON02");
        const QString dica = k == 0 ? c.Nome1 : c.Nome2;
        QWidget* e = nullptr;
        if (c.Tipo == QLatin1String("BOOLEAN")) {
            auto* cb = new QComboBox(p);
            cb->addItems({QStringLiteral("Verdadeiro"), QStringLiteral("Falso")});
            cb->setCurrentText(c.Texto1);
            // The handlers capture the index and fetch the panel again on each change, instead of
            // keeping the reference c, which would dangle if the list were reallocated.
            connect(cb, &QComboBox::currentTextChanged, this,
                    [this, Indice](const QString& t) { logica_->Paineis()[size_t(Indice)].Texto1 = t; });
            e = cb;
        } else if (c.Tipo == QLatin1String("DATA")) {
            auto* d = new widgets::DateEdit(k == 0 ? c.Data1 : c.Data2, p);
            d->setCalendarPopup(true);
            d->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
            // Do tamanho da data no formato (a caixa mede pelo formato e pela fonte).
            d->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
            connect(d, &QDateEdit::dateChanged, this, [this, Indice, k](const QDate& v) {
                TPainelCondicao& pc = logica_->Paineis()[size_t(Indice)];
                (k == 0 ? pc.Data1 : pc.Data2) = v;
            });
            e = d;
        } else {
            QLineEdit* l = nullptr;
            // A condition with a lookup table gets a search button inside the box; otherwise it is
            // a plain line edit. Both are handled as QLineEdit from here on.
            if (!c.ProcuraTabela.isEmpty()) {
                auto* b = new widgets::ButtonEdit(p);
                b->addButton(GlyphPadrao(tgPesquisa), QStringLiteral("Pesquisar"));
                connect(b, &widgets::ButtonEdit::buttonClicked, this, [this, b, Indice] {
                    const TPainelCondicao& pc = logica_->Paineis()[size_t(Indice)];
                    TfrmPesquisa pesquisa(sessao_, this);
                    pesquisa.SetaPesquisa(pc.ProcuraTabela, pc.ProcuraMostraCampo, pc.ProcuraUsaCampo,
                                          pc.ProcuraMostraCampo, QString());
                    // Cancelling the search leaves the text alone. An accepted value goes through
                    // setText, whose textChanged signal both stores it in the panel and resizes
                    // the box.
                    if (pesquisa.exec() == QDialog::Accepted)
                        b->setText(pesquisa.Retorno());
                });
                l = b;
            } else {
                l = new QLineEdit(p);
            }
            l->setText(k == 0 ? c.Texto1 : c.Texto2);
            // A caixa acompanha o texto (nunca menos que dez algarismos): o que se digita ou o que a
            // pesquisa devolve aparece inteiro. A borda, as margens e o botão vêm da própria caixa.
            auto ajusta = [l] {
                const QFontMetrics fm = l->fontMetrics();
                // QLineEdit's size hint allows for 17 "x" characters, so subtracting them leaves
                // the frame, margins and button. With "x" 7 px wide, digits 8 px and a hint of
                // 135, the frame is 16 and an empty box is 16 + 80 = 96 px. A 120 px text makes it
                // 16 + 120 + 7 = 143, the extra 7 being one average character.
                const int moldura = l->sizeHint().width() - fm.horizontalAdvance(QLatin1Char('x')) * 17;
                const int texto = std::max(fm.horizontalAdvance(QStringLiteral("0000000000")),
                                           fm.horizontalAdvance(l->text()) + fm.averageCharWidth());
                l->setFixedWidth(moldura + texto);
            };
            // Needed once by hand, because the initial setText ran before the signal was
            // connected.
            ajusta();
            connect(l, &QLineEdit::textChanged, l, ajusta);
            connect(l, &QLineEdit::textChanged, this, [this, Indice, k](const QString& t) {
                TPainelCondicao& pc = logica_->Paineis()[size_t(Indice)];
                (k == 0 ? pc.Texto1 : pc.Texto2) = t;
            });
            e = l;
        }
        e->setObjectName(nome);
        e->setToolTip(dica);
        h->addWidget(e);
    }
    h->addStretch();
    return p;
}

void TfrmRelatorios::poeEstado() {
    // Call this after anything that changes the chosen report or starts or ends a generation; the
    // button and the busy bar are not refreshed otherwise.
    btnGerar->setEnabled(logica_->PodeGerar());
    pbProgresso->setVisible(logica_->Gerando());
    edtFiltro->setEnabled(true);
}

void TfrmRelatorios::btnGerarClick() {
    // The method is public and can be called without the button, so the condition is tested here
    // too.
    if (!logica_->PodeGerar())
        return;
    const auto destino = TDestino(cbbDestino->currentData().toInt());
    const TDefDestino& def = DefDestino(destino);
    QString arquivo;
    if (def.Arquivo()) {
        // Um diálogo cancelado não gera nada.
        arquivo = EscolheArquivo ? EscolheArquivo(def) : QString();
        if (arquivo.isEmpty())
            return;
        // The extension is added only when the name has none: with ".pdf", "vendas" becomes
        // "vendas.pdf", while "vendas.txt" is kept as typed.
        if (QFileInfo(arquivo).suffix().isEmpty())
            arquivo += def.Extensao;
    }
    if (destino == TDestino::Video) {
        if (!visualizacao_) {
            visualizacao_ = new TfrmVisualizacao(this);
            // Closing only hides the window, so visualizacao_ stays valid and the same window
            // serves the next report.
            visualizacao_->setAttribute(Qt::WA_DeleteOnClose, false);
        }
        // Must come before Gera: the old page widgets still point at the page list in logica_ that
        // the new generation uses.
        visualizacao_->Limpa(logica_->lbNome());
    }
    // When the generation does not start, the preview is not brought up and the progress text
    // stays as it was.
    if (!logica_->Gera(destino, cbbEstilo->currentText(), arquivo))
        return;
    if (destino == TDestino::Video) {
        // Shown as soon as generation starts, not at its end: the page handler feeds only a
        // visible preview, so pages appear while the rest is still being produced.
        visualizacao_->showMaximized();
        visualizacao_->raise();
    }
    lbProgresso->setText(QStringLiteral("Gerando o relatório..."));
    poeEstado();
}
