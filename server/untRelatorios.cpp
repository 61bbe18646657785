/*
 * Dialogs that manage the server's reports: a tree of folders and reports, the queries of the
 * selected report, the links between those queries, and the export and import of report packages.
 * TfrmRelatorios is the centre: the current tree item decides which buttons work and which queries
 * are listed, and the click handlers store changes through logica_ or FDados and usually reload
 * the view afterwards. Generating a report goes from the parameter dialog through SetaParametros
 * to a background job, whose result opens in the designer. InstalaRelatorios hooks the whole
 * screen to the main window.
 */
#include "server/untRelatorios.h"

#include "common/untFuncoesGerais.h"
#include "common/untTrabalhos.h"
#include "model/dbRelatorios.h"
#include "platform/widgets/DateEdit.h"
#include "reports/designer/untDesigner.h"
#include "reports/dmRelatorio.h"
#include "reports/untSqlBuilder_Query.h"
#include "server/dmDados_Servidor.h"
#include "server/untPrincipal_Servidor.h"
#include "server/untRelatorios_Pacote.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// Left margin, in pixels, of the contents of a parameter row.
constexpr int iInd = 22;
constexpr int MargemDireita = 4; // das linhas do diálogo de parâmetros
// Item data role shared by several lists: the report ID in the tree (0 marks a folder), the query
// ID in treeConsultas, the report ID in the export list and the position in the package in the
// import list.
constexpr int PapelID = Qt::UserRole;
constexpr int PapelChave = Qt::UserRole + 1;

void Erro(const QString& Texto) {
    Mensagem(Texto, QStringLiteral("Erro"), MB_ICONERROR);
}

// Consent is the Yes answer and nothing else, so closing the box counts as a refusal.
bool Confirma(const QString& Texto) {
    return Mensagem(Texto, QStringLiteral("Atenção"), MB_YESNO | MB_ICONQUESTION) == IDYES;
}

// Pergunta até vir um texto não vazio; nullopt quando cancelada.
std::optional<QString> PedeNaoVazio(const QString& Titulo, const QString& Pergunta,
                                    const QString& Padrao = {}) {
    // The limit keeps a prompt that is answered with blanks every time from looping forever; after
    // 100 blank answers the result is the same as a cancel.
    for (int i = 0; i < 100; ++i) {
        const std::optional<QString> r = PedeTexto(Titulo, Pergunta, Padrao);
        if (!r)
            return std::nullopt;
        // Trimming is just for the test. The text goes back as typed, so " A " keeps its spaces.
        if (!r->trimmed().isEmpty())
            return r;
    }
    return std::nullopt;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Parametros do Relatório

TfrmRelatorios_Parametros::TfrmRelatorios_Parametros(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Parametros do Relatório"));
    auto* layout = new QVBoxLayout(this);
    pnlTopo = new QWidget;
    linhas_ = new QVBoxLayout(pnlTopo);
    linhas_->setContentsMargins(0, 0, 0, 0);
    linhas_->setSpacing(0);
    layout->addWidget(pnlTopo);
    // The stretch below pnlTopo takes the spare height, so the rows stay together at the top.
    layout->addStretch();
    auto* botoes = new QHBoxLayout;
    btnOk = new QPushButton(QStringLiteral("&Ok"));
    btnCancela = new QPushButton(QStringLiteral("&Cancela"));
    botoes->addStretch();
    botoes->addWidget(btnOk);
    botoes->addWidget(btnCancela);
    layout->addLayout(botoes);
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancela, &QPushButton::clicked, this, &QDialog::reject);
    resize(360, 120);
}

// Rebuilds the rows from scratch, because the same dialog serves successive reports. paineis_ and
// dados_ stay parallel: index i is the same row in both, and Entradas() relies on that. Entries
// carry the fixed object names CON01 and CON02, which are unique just within their own panel, so
// lookups must start from the panel and not from the dialog.
void TfrmRelatorios_Parametros::CriaPaineis(const std::vector<TLinhaParametro>& Linhas) {
    // Deleting a panel also deletes its label and entries and takes it out of the layout. The
    // vector must be cleared right after, since PosOrAnd and AchaCON follow its pointers.
    for (QWidget* p : paineis_)
        delete p;
    paineis_.clear();
    dados_ = Linhas;
    // iPosOrAnd: a borda direita da última entrada da linha mais longa + 2, em coordenadas do
    // diálogo (a linha não estica: a borda é a da sua largura natural menos a margem direita).
    int iPosOrAnd = 0;
    const int margemEsquerda = layout()->contentsMargins().left();
    for (const TLinhaParametro& l : Linhas) {
        auto* painel = new QWidget;
        painel->setFixedHeight(23 + 6);
        painel->setToolTip(l.Tipo + u':' + l.Operador);
        auto* h = new QHBoxLayout(painel);
        h->setContentsMargins(iInd, 0, MargemDireita, 0);
        h->setSpacing(2);
        // The label is rich text, so both values are escaped: an operator such as "<=" would
        // otherwise be parsed as the start of a tag. The two-argument arg() replaces in one pass,
        // so a "%2" inside the friendly name stays as it is.
        auto* rotulo = new QLabel(QStringLiteral("<b></b><FONT color=\"#004080\">%1</FONT> %2")
                                      .arg(l.NomeAmigavel.toHtmlEscaped(), l.Operador.toHtmlEscaped()));
        // A RowID of "1.2" gives the name lbCond_Con_1_2. The temporary copy is needed because
        // replace() edits in place and l is const.
        rotulo->setObjectName(QStringLiteral("lbCond_Con_") + QString(l.RowID).replace(u'.', u'_'));
        h->addWidget(rotulo);
        // Creates one entry whose widget depends on the row's Tipo and adds it to the row. The
        // initial text reaches the plain text entry alone: a date starts at today and a boolean at
        // "Verdadeiro", the first item of its combo.
        auto entrada = [&](const QString& Nome, const QString& Inicial, const QString& Param) -> QWidget* {
            QWidget* w = nullptr;
            if (l.Tipo == QLatin1String("DATA")) {
                auto* d = new widgets::DateEdit(QDate::currentDate());
                d->setCalendarPopup(true);
                d->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
                d->setFixedWidth(105);
                w = d;
            } else if (l.Tipo == QLatin1String("BOOLEAN")) {
                auto* c = new QComboBox;
                c->addItems({QStringLiteral("Verdadeiro"), QStringLiteral("Falso")});
                c->setFixedWidth(90);
                w = c;
            } else {
                auto* e = new QLineEdit(Inicial);
                e->setFixedWidth(90);
                w = e;
            }
            w->setObjectName(Nome);
            w->setToolTip(Param);
            h->addWidget(w);
            return w;
        };
        entrada(QStringLiteral("CON01"), l.Inicial1, l.Nome1);
        // A range gets a second entry after a slash. A boolean has no range, so it keeps a single
        // entry even when Entre is set.
        if (l.Entre && l.Tipo != QLatin1String("BOOLEAN")) {
            h->addWidget(new QLabel(QStringLiteral("/")));
            entrada(QStringLiteral("CON02"), l.Inicial2, l.Nome2);
        }
        h->addStretch();
        linhas_->addWidget(painel);
        paineis_.push_back(painel);
        // With a left margin of 9 and a natural panel width of 300, the edge is 9 + 300 - 4 + 2 =
        // 307. The size hint is used because the new panels have not been laid out yet.
        iPosOrAnd = std::max(iPosOrAnd, margemEsquerda + painel->sizeHint().width() - MargemDireita + 2);
    }
    // Alarga o diálogo quando a linha mais longa e um "OU" não cabem nele: até eles + 30.
    const int ou = fontMetrics().horizontalAdvance(QStringLiteral("OU"));
    // With a width of 360, an edge at 350 and an "OU" 18 pixels wide, 368 does not fit and the
    // dialog grows to 398. When it does fit, the present width is kept, so a dialog widened for
    // one report does not shrink for the next.
    int largura = width();
    if (largura < iPosOrAnd + ou)
        largura = iPosOrAnd + ou + 30;
    // The height is taken from the layout again, so it follows the number of rows in both
    // directions.
    resize(largura, sizeHint().height());
}

// Measures the same edge that CriaPaineis estimates, but from the real position of the entries, so
// it is meaningful once the dialog has been laid out. Without rows it returns 0.
int TfrmRelatorios_Parametros::PosOrAnd() const {
    int pos = 0;
    for (QWidget* p : paineis_) {
        const auto entradas = p->findChildren<QWidget*>(QRegularExpression(QStringLiteral("^CON0[12]$")));
        for (QWidget* e : entradas)
            pos = std::max(pos, e->mapTo(this, QPoint(e->width(), 0)).x() + 2);
    }
    return pos;
}

// Finds an entry by zero-based row and by value number, where 2 means the second entry and any
// other number the first. Returns null for a row out of range and for a row that has no second
// entry, so callers must test the result.
QWidget* TfrmRelatorios_Parametros::AchaCON(int Linha, int Valor) const {
    if (Linha < 0 || size_t(Linha) >= paineis_.size())
        return nullptr;
    return paineis_[size_t(Linha)]->findChild<QWidget*>(Valor == 2 ? QStringLiteral("CON02")
                                                                   : QStringLiteral("CON01"));
}

// Gives one result per row, in row order. Type, operator and names come from the dados_ copy kept
// by CriaPaineis, and the values from the widgets as they stand now, so it must be read before the
// rows are rebuilt.
std::vector<TEntradaParametro> TfrmRelatorios_Parametros::Entradas() const {
    std::vector<TEntradaParametro> entradas;
    for (size_t i = 0; i < dados_.size(); ++i) {
        const TLinhaParametro& l = dados_[i];
        TEntradaParametro e;
        e.Tipo = l.Tipo;
        e.Operador = l.Operador;
        e.Nome1 = l.Nome1;
        e.Nome2 = l.Nome2;
        for (int v = 1; v <= 2; ++v) {
            QWidget* w = AchaCON(int(i), v);
            if (!w)
                continue;
            // Both variables start empty for each entry and both are stored below, so a date
            // leaves its text empty and a text or combo leaves its date null.
            QString texto;
            QDate data;
            if (auto* d = qobject_cast<QDateEdit*>(w))
                data = d->date();
            else if (auto* c = qobject_cast<QComboBox*>(w))
                texto = c->currentText();
            else if (auto* t = qobject_cast<QLineEdit*>(w))
                texto = t->text();
            (v == 1 ? e.Texto1 : e.Texto2) = texto;
            (v == 1 ? e.Data1 : e.Data2) = data;
        }
        entradas.push_back(e);
    }
    return entradas;
}

// ---------------------------------------------------------------------------------------------
// Ligações entre SQL

TfrmLigacoesSQL::TfrmLigacoesSQL(const QStringList& Campos, const QStringList& Consultas,
                                 const QStringList& Ligacoes, QWidget* parent)
    : QDialog(parent), FCampos(Campos) {
    setWindowTitle(QStringLiteral("Ligações entre SQL"));
    auto* layout = new QVBoxLayout(this);
    auto* linha = new QHBoxLayout;
    cbbSqlUm = new QComboBox;
    cbbCampoUm = new QComboBox;
    cbbSqlDois = new QComboBox;
    cbbCampoDois = new QComboBox;
    // The query combos are filled before any signal is connected, which is why the field combos
    // need an explicit first fill further down.
    cbbSqlUm->addItems(Consultas);
    cbbSqlDois->addItems(Consultas);
    linha->addWidget(cbbSqlUm);
    linha->addWidget(cbbCampoUm);
    linha->addWidget(new QLabel(QStringLiteral("=")));
    linha->addWidget(cbbSqlDois);
    linha->addWidget(cbbCampoDois);
    layout->addLayout(linha);
    auto* linha2 = new QHBoxLayout;
    chkSkipWhenNoRecords = new QCheckBox(QStringLiteral("Ignora qdo vazio"));
    chkSkipWhenNoRecords->setChecked(true);
    btnAdiciona = new QPushButton(QStringLiteral("Adiciona"));
    btnRemove = new QPushButton(QStringLiteral("Remove"));
    linha2->addWidget(chkSkipWhenNoRecords);
    linha2->addStretch();
    linha2->addWidget(btnAdiciona);
    linha2->addWidget(btnRemove);
    layout->addLayout(linha2);
    lstLigacoes = new QListWidget;
    // Several links can be selected and removed in one go.
    lstLigacoes->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lstLigacoes->addItems(Ligacoes);
    layout->addWidget(lstLigacoes);
    auto* botoes = new QHBoxLayout;
    auto* ok = new QPushButton(QStringLiteral("&Ok"));
    auto* cancela = new QPushButton(QStringLiteral("&Cancelar"));
    botoes->addStretch();
    botoes->addWidget(ok);
    botoes->addWidget(cancela);
    layout->addLayout(botoes);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancela, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnAdiciona, &QPushButton::clicked, this, &TfrmLigacoesSQL::btnAdicionaClick);
    connect(btnRemove, &QPushButton::clicked, this, &TfrmLigacoesSQL::btnRemoveClick);
    // Replaces the contents of a field combo with the fields of the query now shown in its
    // partner, so a field of the previous query cannot stay selected.
    auto campos = [this](QComboBox* Consulta, QComboBox* Campo) {
        Campo->clear();
        Campo->addItems(CamposDaConsulta(FCampos, Consulta->currentText()));
    };
    // The helper is captured by value because it is a local of the constructor and would be gone
    // by the time the signal fires.
    connect(cbbSqlUm, &QComboBox::currentTextChanged, this, [=, this] { campos(cbbSqlUm, cbbCampoUm); });
    connect(cbbSqlDois, &QComboBox::currentTextChanged, this,
            [=, this] { campos(cbbSqlDois, cbbCampoDois); });
    // First fill by hand: the initial selection of the query combos happened before the
    // connections existed.
    campos(cbbSqlUm, cbbCampoUm);
    campos(cbbSqlDois, cbbCampoDois);
    resize(560, 320);
}

// The list widget is the one place where the links live while the dialog is open, so the result is
// read from the item texts in the order shown.
QStringList TfrmLigacoesSQL::Ligacoes() const {
    QStringList l;
    for (int i = 0; i < lstLigacoes->count(); ++i)
        l << lstLigacoes->item(i)->text();
    return l;
}

// Tries the new link on a copy of the current list. If AdicionaLigacao refuses it, the message is
// shown and the visible list has not been touched.
void TfrmLigacoesSQL::btnAdicionaClick() {
    QStringList atuais = Ligacoes();
    QString erro;
    if (!AdicionaLigacao(atuais,
                         LinhaLigacao(cbbSqlUm->currentText(), cbbCampoUm->currentText(),
                                      cbbSqlDois->currentText(), cbbCampoDois->currentText(),
                                      chkSkipWhenNoRecords->isChecked()),
                         &erro)) {
        Erro(erro);
        return;
    }
    // The last line of the copy is taken as the link just accepted, and that line alone is added,
    // which leaves the existing items and their selection alone.
    lstLigacoes->addItem(atuais.last());
    // The option goes back to its default, so clearing it affects one link and not the following
    // ones.
    chkSkipWhenNoRecords->setChecked(true);
}

void TfrmLigacoesSQL::btnRemoveClick() {
    // Destroying a QListWidgetItem also takes it out of its list. selectedItems() returns a
    // separate list of pointers, so deleting while walking it is fine, and an empty selection does
    // nothing.
    qDeleteAll(lstLigacoes->selectedItems());
}

// ---------------------------------------------------------------------------------------------
// Relatórios

TfrmRelatorios::TfrmRelatorios(orm::Database& Dados, std::function<void()> AoMudar, QString PastaTemplates,
                               QWidget* parent)
    : QDialog(parent), FDados(Dados), logica_(Dados, std::move(AoMudar)),
      FPastaTemplates(std::move(PastaTemplates)) {
    setWindowTitle(QStringLiteral("Relatórios"));
    auto* layout = new QHBoxLayout(this);
    tvRelatorios = new QTreeWidget;
    tvRelatorios->setHeaderHidden(true);
    layout->addWidget(tvRelatorios, 1);

    auto* direita = new QVBoxLayout;
    lbNome = new QLabel;
    QFont f = lbNome->font();
    f.setBold(true);
    // One and a half times the default size: 10 points become 15.
    f.setPointSizeF(f.pointSizeF() * 1.5);
    lbNome->setFont(f);
    lbDescricao = new QLabel;
    lbDescricao->setWordWrap(true);
    auto* filtro = new QHBoxLayout;
    lbFiltro = new QLabel(QStringLiteral("Filtro"));
    edtFiltro = new QLineEdit;
    filtro->addWidget(lbFiltro);
    filtro->addWidget(edtFiltro, 1);
    direita->addLayout(filtro);
    // O duplo clique no rótulo "Filtro" reinicia o serviço de relatórios.
    lbFiltro->installEventFilter(this);
    direita->addWidget(lbNome);
    direita->addWidget(lbDescricao);
    direita->addWidget(new QLabel(QStringLiteral("Consultas")));
    treeConsultas = new QListWidget;
    direita->addWidget(treeConsultas, 1);
    auto* consultas = new QHBoxLayout;
    btnNovaConsulta = new QPushButton(QStringLiteral("&Nova Consulta"));
    btnEditaConsulta = new QPushButton(QStringLiteral("&Editar Consulta"));
    btnApagaConsulta = new QPushButton(QStringLiteral("Apaga Consulta"));
    btnLigacoes = new QPushButton(QStringLiteral("&Ligações"));
    for (QPushButton* b : {btnNovaConsulta, btnEditaConsulta, btnApagaConsulta, btnLigacoes})
        consultas->addWidget(b);
    direita->addLayout(consultas);
    layout->addLayout(direita, 1);

    auto* botoes = new QVBoxLayout;
    btnNovaPasta = new QPushButton(QStringLiteral("&Nova Pasta"));
    btnRenomeiaPasta = new QPushButton(QStringLiteral("&Renomeia Pasta"));
    btnNovoRelatorio = new QPushButton(QStringLiteral("&Novo Relatório"));
    btnApagaRelatorio = new QPushButton(QStringLiteral("&Apaga Relatório"));
    btnRenomeiaRelatorio = new QPushButton(QStringLiteral("&Renomeia Relatório"));
    btnExporta = new QPushButton(QStringLiteral("Exportar"));
    btnImporta = new QPushButton(QStringLiteral("Importar"));
    btnGerar = new QPushButton(QStringLiteral("&Gerar"));
    btnFechar = new QPushButton(QStringLiteral("&Fechar"));
    for (QPushButton* b : {btnNovaPasta, btnRenomeiaPasta, btnNovoRelatorio, btnApagaRelatorio,
                           btnRenomeiaRelatorio, btnExporta, btnImporta, btnGerar})
        botoes->addWidget(b);
    botoes->addStretch();
    botoes->addWidget(btnFechar);
    layout->addLayout(botoes);

    connect(btnNovaPasta, &QPushButton::clicked, this, &TfrmRelatorios::btnNovaPastaClick);
    connect(btnRenomeiaPasta, &QPushButton::clicked, this, &TfrmRelatorios::btnRenomeiaPastaClick);
    connect(btnNovoRelatorio, &QPushButton::clicked, this, &TfrmRelatorios::btnNovoRelatorioClick);
    connect(btnApagaRelatorio, &QPushButton::clicked, this, &TfrmRelatorios::btnApagaRelatorioClick);
    connect(btnRenomeiaRelatorio, &QPushButton::clicked, this, &TfrmRelatorios::btnRenomeiaRelatorioClick);
    connect(btnExporta, &QPushButton::clicked, this, &TfrmRelatorios::btnExportaClick);
    connect(btnImporta, &QPushButton::clicked, this, &TfrmRelatorios::btnImportaClick);
    connect(btnGerar, &QPushButton::clicked, this, &TfrmRelatorios::btnGerarClick);
    connect(btnFechar, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnLigacoes, &QPushButton::clicked, this, &TfrmRelatorios::btnLigacoesClick);
    connect(btnNovaConsulta, &QPushButton::clicked, this, &TfrmRelatorios::btnNovaConsultaClick);
    connect(btnEditaConsulta, &QPushButton::clicked, this, &TfrmRelatorios::btnEditaConsultaClick);
    connect(btnApagaConsulta, &QPushButton::clicked, this, &TfrmRelatorios::btnApagaConsultaClick);
    // The slot takes no arguments and reads the current item itself, which lets
    // MontaGridRelatorios call it directly too.
    connect(tvRelatorios, &QTreeWidget::currentItemChanged, this, &TfrmRelatorios::tvRelatoriosChange);
    // Deleting needs both a report and a chosen query. The row becomes -1 when the list is
    // cleared, which switches the button off again.
    connect(treeConsultas, &QListWidget::currentRowChanged, this,
            [this](int r) { btnApagaConsulta->setEnabled(RelatorioAtual() > 0 && r >= 0); });

    // One dialog is kept for the whole life of the screen, and btnGerarClick refills it with
    // CriaPaineis before each use.
    frmParametros = new TfrmRelatorios_Parametros(this);
    // The modal dialogs are opened through these function members, so a caller can replace them
    // and answer without showing a window. For the first two, true means the user accepted.
    MostraParametros = [](TfrmRelatorios_Parametros& d) { return d.exec() == QDialog::Accepted; };
    MostraLigacoes = [](TfrmLigacoesSQL& d) { return d.exec() == QDialog::Accepted; };
    MostraDesigner = [](TfrmDesigner& d) { d.exec(); };
    // "&Gerar" e o reinício do serviço em trabalhos: a tela segue viva, com o cursor de espera, e
    // um segundo pedido não sai enquanto o primeiro não voltou.
    trabalhos_ = new TTrabalhos(this);
    connect(trabalhos_, &TTrabalhos::OcupadoMudou, this, [this](bool Ocupado) {
        btnGerar->setEnabled(!Ocupado);
        if (Ocupado)
            setCursor(Qt::BusyCursor);
        else
            unsetCursor();
    });
    resize(900, 560);
    // Must come after the widgets have been created, since loading the tree ends in
    // tvRelatoriosChange, which touches the buttons, the labels and the query list.
    MontaGridRelatorios();
}

bool TfrmRelatorios::Espera(int ms) {
    return trabalhos_->Espera(ms);
}

TfrmRelatorios::~TfrmRelatorios() = default;

// Consumes the double click on the filter label and hands everything else to QDialog. A plain
// QLabel has no double-click signal, hence the event filter.
bool TfrmRelatorios::eventFilter(QObject* Objeto, QEvent* Evento) {
    if (Objeto == lbFiltro && Evento->type() == QEvent::MouseButtonDblClick) {
        lbFiltroDblClick();
        return true;
    }
    return QDialog::eventFilter(Objeto, Evento);
}

// ReiniciaServico is assigned from outside, as InstalaRelatorios does. While it is empty, or while
// a job is running, the double click has no effect.
void TfrmRelatorios::lbFiltroDblClick() {
    // Só com o serviço de relatórios de pé. O reinício espera as renderizações em curso: roda
    // numa linha de trabalho e a tela segue viva.
    if (!ReiniciaServico || trabalhos_->Ocupado())
        return;
    TRelatoriosLogica::PedeReinicio(*trabalhos_, ReiniciaServico, [] {});
}

void TfrmRelatorios::PreparaGerador(TfrmSQLBuilder_Query& Gerador) const {
    // O editor do modelo oferece todas as tabelas do banco e grava o arquivo que Modelo() lê.
    Gerador.DefineModeloCompleto(TModeloDados::DoBanco(FDados.model(), orm::Database::protectedTables()),
                                 PathExe() + QStringLiteral("Modelo Padrao.dbs"));
    // "&Active": pela rota só de leitura do banco (com o seu tempo limite) e com um limite de
    // linhas, numa linha de trabalho.
    orm::Database* dados = &FDados;
    // The lower of the two limits applies: 50000 becomes 10000, while 500 stays 500.
    const qint64 limite = std::min<qint64>(LimiteLinhas, 10000);
    Gerador.DefineExecucao([dados, limite](const QString& Sql, const QVariantList& Parametros,
                                           QString* Erro) -> std::shared_ptr<orm::ResultTable> {
        // The scope needs a name so that it lives until the end of the lambda. An unnamed
        // temporary would be destroyed before the query below ran.
        const orm::Database::RowLimitScope linhas(
            limite, QStringLiteral("A consulta passa do limite de %1 linhas").arg(limite));
        // A null result means failure. The error text is then fetched at once, before another call
        // on the same database can replace it, and just when the caller supplied somewhere to put
        // it.
        std::shared_ptr<orm::ResultTable> t = dados->readOnlyQuery(Sql, Parametros);
        if (!t && Erro)
            *Erro = dados->lastErrorText();
        return t;
    });
}

// The path must stay the same as the one given to the model editor in PreparaGerador, otherwise
// edits to the model would not be picked up here.
TModeloDados TfrmRelatorios::Modelo() const {
    return TModeloDados::Padrao(PathExe() + QStringLiteral("Modelo Padrao.dbs"), FDados.model(),
                                orm::Database::protectedTables());
}

// Reloads the whole tree and puts the selection back by report ID. A selected folder has ID 0 and
// so is not reselected, and a folder that was added to the tree alone disappears unless
// MontaArvore returns it.
void TfrmRelatorios::MontaGridRelatorios() {
    // Read before clear(), which destroys the current item along with the rest.
    const qint64 atual = RelatorioAtual();
    tvRelatorios->clear();
    int n = 0;
    const std::vector<TNoRelatorio> arvore = logica_.MontaArvore(&n);
    // A std::function is used because the lambda calls itself for the children. A null parent
    // means a top-level item.
    std::function<void(QTreeWidgetItem*, const std::vector<TNoRelatorio>&)> poe =
        [&](QTreeWidgetItem* Pai, const std::vector<TNoRelatorio>& Nos) {
            for (const TNoRelatorio& no : Nos) {
                auto* item = Pai ? new QTreeWidgetItem(Pai) : new QTreeWidgetItem(tvRelatorios);
                item->setText(0, no.Texto);
                item->setData(0, PapelID, no.ID);
                item->setData(0, PapelChave, no.Chave);
                item->setToolTip(0, no.Descricao);
                item->setIcon(0,
                              style()->standardIcon(no.Pasta() ? QStyle::SP_DirIcon : QStyle::SP_FileIcon));
                poe(item, no.Filhos);
            }
        };
    poe(nullptr, arvore);
    tvRelatorios->expandAll();
    setWindowTitle(TRelatoriosLogica::Legenda(n));
    Seleciona(atual);
    // Called explicitly because Seleciona may change nothing, for instance with ID 0 or after the
    // report was deleted, and the buttons and labels must still match the new tree.
    tvRelatoriosChange();
}

void TfrmRelatorios::Seleciona(qint64 ID) {
    // Folders store 0, so searching for 0 would select the first folder found. An ID that is not
    // in the tree leaves the selection as it was.
    if (ID <= 0)
        return;
    for (QTreeWidgetItemIterator it(tvRelatorios); *it; ++it)
        if ((*it)->data(0, PapelID).toLongLong() == ID) {
            tvRelatorios->setCurrentItem(*it);
            return;
        }
}

// Walks from the node up to the root and prepends folder names, so the outermost folder comes
// first. Report nodes are skipped: for a report "Vendas" inside "Mensal" inside "Fiscal" the names
// are "Fiscal", "Mensal", the same as for the folder "Mensal" itself. A null node gives an empty
// list.
QString TfrmRelatorios::MontaNomePasta(const QTreeWidgetItem* No) {
    QStringList nomes;
    for (const QTreeWidgetItem* i = No; i; i = i->parent())
        if (i->data(0, PapelID).toLongLong() == 0)
            nomes.prepend(i->text(0));
    return TRelatoriosLogica::Caminho(nomes);
}

// Returns 0 both for a folder and for no selection, so code that needs a folder must also check
// that there is a current item.
qint64 TfrmRelatorios::RelatorioAtual() const {
    const QTreeWidgetItem* i = tvRelatorios ? tvRelatorios->currentItem() : nullptr;
    return i ? i->data(0, PapelID).toLongLong() : 0;
}

// Brings the whole right-hand side into line with the current item. Report buttons need a report,
// and the rename-folder button needs an item that is not a report.
void TfrmRelatorios::tvRelatoriosChange() {
    const QTreeWidgetItem* i = tvRelatorios->currentItem();
    const qint64 id = RelatorioAtual();
    const bool relatorio = id > 0;
    for (QPushButton* b :
         {btnApagaRelatorio, btnRenomeiaRelatorio, btnGerar, btnLigacoes, btnNovaConsulta, btnEditaConsulta})
        b->setEnabled(relatorio);
    // The list is refilled below without choosing a row. The currentRowChanged handler enables
    // this button once the user picks one.
    btnApagaConsulta->setEnabled(false);
    btnRenomeiaPasta->setEnabled(i && !relatorio);
    btnNovaPasta->setText(i && !relatorio ? QStringLiteral("Nova Sub-Pasta") : QStringLiteral("&Nova Pasta"));
    treeConsultas->clear();
    if (relatorio) {
        lbNome->setText(i->text(0));
        // The description has no data role of its own. It is read back from the tooltip, and
        // btnGerarClick later takes it from this label.
        lbDescricao->setText(i->toolTip(0));
        MostraDadosRelatorio(id);
    } else {
        lbNome->clear();
        lbDescricao->clear();
    }
}

// Also called after a query is added, edited or deleted, so it clears the list itself instead of
// relying on tvRelatoriosChange. The current row is lost in the reload.
void TfrmRelatorios::MostraDadosRelatorio(qint64 ID) {
    treeConsultas->clear();
    for (const TConsultaRelatorio& c : logica_.Consultas(ID)) {
        // Passing the list to the constructor appends the item and gives the list its ownership.
        auto* item = new QListWidgetItem(c.Nome, treeConsultas);
        item->setData(PapelID, c.ID);
    }
}

void TfrmRelatorios::btnNovaPastaClick() {
    QTreeWidgetItem* atual = tvRelatorios->currentItem();
    // Testing the ID alone is not enough, since it is 0 without a selection as well. With a report
    // selected the new folder goes to the top level, not beside the report.
    const bool sub = atual && RelatorioAtual() == 0;
    const std::optional<QString> nome =
        sub ? PedeTexto(QStringLiteral("Nova Sub-Pasta"), QStringLiteral("Digite o nome da nova sub-pasta:"))
            : PedeTexto(QStringLiteral("Nova Pasta"), QStringLiteral("Digite o nome da nova pasta:"));
    if (!nome || nome->isEmpty())
        return;
    const QString erro = TRelatoriosLogica::ValidaNome(*nome);
    if (!erro.isEmpty()) {
        Erro(erro);
        return;
    }
    // Só na árvore: a pasta passa a existir quando um relatório é criado nela.
    auto* item = sub ? new QTreeWidgetItem(atual) : new QTreeWidgetItem(tvRelatorios);
    item->setText(0, *nome);
    item->setData(0, PapelID, 0);
    item->setIcon(0, style()->standardIcon(QStyle::SP_DirIcon));
    // Selecting the new folder makes it the destination of the next report, because
    // btnNovoRelatorioClick takes the path from the current item.
    tvRelatorios->setCurrentItem(item);
}

void TfrmRelatorios::btnRenomeiaPastaClick() {
    QTreeWidgetItem* atual = tvRelatorios->currentItem();
    if (!atual || RelatorioAtual() != 0)
        return;
    const std::optional<QString> nome = PedeNaoVazio(
        QStringLiteral("Renomear Pasta"), QStringLiteral("Digite o novo nome da pasta:"), atual->text(0));
    if (!nome)
        return;
    // The path is built from the item texts, so it has to be computed while the item still shows
    // the old name.
    const QString erro = logica_.RenomeiaPasta(MontaNomePasta(atual), *nome);
    if (!erro.isEmpty()) {
        Erro(erro);
        return;
    }
    atual->setText(0, *nome);
    MontaGridRelatorios();
}

void TfrmRelatorios::btnNovoRelatorioClick() {
    // A report needs a folder to live in, and an empty tree has none to offer.
    if (tvRelatorios->topLevelItemCount() == 0) {
        Erro(TRelatoriosLogica::MsgSemPasta);
        return;
    }
    const std::optional<QString> nome =
        PedeTexto(QStringLiteral("Novo Relatório"), QStringLiteral("Digite o nome do Novo Relatório:"));
    if (!nome || nome->isEmpty())
        return;
    // Without a selection the report goes to the first top-level folder. With a report selected,
    // MontaNomePasta gives the folder that contains it.
    if (!tvRelatorios->currentItem())
        tvRelatorios->setCurrentItem(tvRelatorios->topLevelItem(0));
    QString erro;
    const qint64 id = logica_.NovoRelatorio(*nome, MontaNomePasta(tvRelatorios->currentItem()), &erro);
    if (id <= 0) {
        Erro(erro);
        return;
    }
    MontaGridRelatorios();
    // The reload restores the previous selection, so the new report is selected in a second step,
    // which also fills the right-hand side.
    Seleciona(id);
}

void TfrmRelatorios::btnApagaRelatorioClick() {
    const qint64 id = RelatorioAtual();
    if (id <= 0 || !Confirma(QStringLiteral("Confirma a exclusão deste relatório ?")))
        return;
    const QString erro = logica_.ApagaRelatorio(id);
    if (!erro.isEmpty())
        Erro(erro);
    // The tree is reloaded after an error too. After a deletion the old ID is no longer found, so
    // nothing is reselected.
    MontaGridRelatorios();
}

void TfrmRelatorios::btnRenomeiaRelatorioClick() {
    const qint64 id = RelatorioAtual();
    if (id <= 0)
        return;
    const std::optional<QString> nome =
        PedeNaoVazio(QStringLiteral("Renomear Relatório"), QStringLiteral("Digite o novo nome do Relatório:"),
                     lbNome->text());
    if (!nome)
        return;
    const QString erro = logica_.RenomeiaRelatorio(id, *nome);
    if (!erro.isEmpty()) {
        Erro(erro);
        return;
    }
    MontaGridRelatorios();
}

void TfrmRelatorios::btnNovaConsultaClick() {
    const qint64 id = RelatorioAtual();
    if (id <= 0)
        return;
    TfrmSQLBuilder_Query gerador(Modelo(), this);
    PreparaGerador(gerador);
    if (gerador.exec() != QDialog::Accepted)
        return;
    // A reference into the editor, valid just while gerador exists, so the values are copied into
    // the record before the method ends.
    const TSqlBuilderQueryLogica& g = gerador.Logica();
    TSQLConsultas q;
    q.ID_Relatorio = int(id);
    q.Nome = g.sNomeAmigavel;
    q.Descricao = g.sDescricao;
    q.Parametros = g.sParametros;
    q.SQL_Texto = g.sSQL_Texto;
    q.Query_Texto = g.sQuery_Texto;
    // An ID of zero or less is treated as a failure. The list is reloaded in both cases.
    if (FDados.add(q, true, false) <= 0)
        Erro(FDados.lastErrorText());
    MostraDadosRelatorio(id);
}

void TfrmRelatorios::btnEditaConsultaClick() {
    const QListWidgetItem* item = treeConsultas->currentItem();
    if (!item) {
        Erro(QStringLiteral("Selecione uma consulta para editar !!"));
        return;
    }
    TSQLConsultas q;
    // A record that cannot be read ends the edit without opening the editor.
    if (!FDados.retrieve(q, item->data(PapelID).toLongLong()))
        return;
    TfrmSQLBuilder_Query gerador(Modelo(), this);
    PreparaGerador(gerador);
    // The saved query is loaded first and the name, description and parameters are set afterwards,
    // so the values of the record are the ones the editor starts with.
    gerador.CarregaRelatorio(q.Query_Texto);
    gerador.Logica().sNomeAmigavel = q.Nome;
    gerador.Logica().sDescricao = q.Descricao;
    gerador.Logica().sParametros = q.Parametros;
    if (gerador.exec() != QDialog::Accepted)
        return;
    const TSqlBuilderQueryLogica& g = gerador.Logica();
    // q still carries the ID from retrieve(), so the update writes to the same row. SQL_Texto is
    // the text that btnLigacoesClick runs, while Query_Texto is what CarregaRelatorio needs to
    // reopen the query.
    q.Nome = g.sNomeAmigavel;
    q.Descricao = g.sDescricao;
    q.Parametros = g.sParametros;
    q.SQL_Texto = g.sSQL_Texto;
    q.Query_Texto = g.sQuery_Texto;
    if (!FDados.update(q))
        Erro(FDados.lastErrorText());
    MostraDadosRelatorio(RelatorioAtual());
}

void TfrmRelatorios::btnApagaConsultaClick() {
    const QListWidgetItem* item = treeConsultas->currentItem();
    if (!item) {
        Erro(QStringLiteral("Selecione uma consulta para apagar !!"));
        return;
    }
    // Só o "Sim" apaga; fechar a pergunta guarda a consulta.
    if (!Confirma(QStringLiteral("Deseja realmente apagar a consulta selecionada ?")))
        return;
    const QString erro = logica_.ApagaConsulta(item->data(PapelID).toLongLong());
    if (!erro.isEmpty())
        Erro(erro);
    MostraDadosRelatorio(RelatorioAtual());
}

// Edits the links stored in the report record. The field list offered to the editor is found by
// running each query in a form made by SqlSemLinhas and reading the column names.
void TfrmRelatorios::btnLigacoesClick() {
    const qint64 id = RelatorioAtual();
    TSQLRelatorios r;
    if (id <= 0 || !FDados.retrieve(r, id))
        return;
    QStringList campos, consultas;
    const auto t = FDados.query(
        QStringLiteral("select Nome, SQL_Texto from Consultas where ID_Relatorio=? order by ID"), {id});
    // One query that throws is enough to stop here: the message is shown, the editor does not open
    // and the stored links stay as they are.
    try {
        for (int i = 0; t && i < t->rowCount(); ++i) {
            const QString nome = t->value(i, 0).toString();
            // The columns of a query "Vendas" become lines such as "0.Vendas=ID" and
            // "1.Vendas=Total", with the number starting again at 0 for the next query. A null
            // result adds no fields, but the query name is still listed.
            const auto vazio = GeraDados(FDados, QString(), SqlSemLinhas(t->value(i, 1).toString()));
            for (size_t c = 0; vazio && c < vazio->columns().size(); ++c)
                campos << QStringLiteral("%1.%2=%3").arg(c).arg(nome, vazio->columns()[c].name);
            consultas << nome;
        }
    } catch (const std::exception& e) {
        Erro(QString::fromUtf8(e.what()));
        return;
    }
    // The links are kept in one text field, separated by CR LF. Skipping empty parts makes an
    // empty field an empty list instead of one blank link. The save below must join with the same
    // separator.
    TfrmLigacoesSQL editor(campos, consultas, r.Ligacoes.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts),
                           this);
    if (!MostraLigacoes(editor))
        return;
    r.Ligacoes = editor.Ligacoes().join(QStringLiteral("\r\n"));
    if (!FDados.update(r))
        Erro(FDados.lastErrorText());
}

void TfrmRelatorios::btnGerarClick() {
    const qint64 id = RelatorioAtual();
    // The busy state is tested here as well because changing the selection sets the button by
    // report alone, even during a job. In turn the end of a job enables the button without looking
    // at the selection, so the ID is tested too.
    if (id <= 0 || trabalhos_->Ocupado())
        return;
    frmParametros->CriaPaineis(logica_.LinhasParametros(id, Modelo()));
    if (!MostraParametros(*frmParametros))
        return;
    QString lista;
    // By now the parameter dialog is closed, so an invalid entry shows its message and ends the
    // request; the user starts again with the button.
    try {
        lista = SetaParametros(frmParametros->Entradas());
    } catch (const ErroParametros& e) {
        Erro(QString::fromUtf8(e.what()));
        return;
    }
    TValoresRelatorio v;
    v.sIdRel = QString::number(id);
    v.sParametros = lista;
    v.sTitulo = lbNome->text();
    v.sDescricao = lbDescricao->text();

    // As consultas correm num trabalho (logic: PedeRelatorio); o designer abre quando elas voltam.
    const QString titulo = lbNome->text();
    logica_.PedeRelatorio(*trabalhos_, v, FPastaTemplates, LimiteLinhas,
                          [this, id, titulo](TResultadoDe<std::shared_ptr<TRelatorioPronto>> r) {
                              if (!MostraResultado(r))
                                  return;
                              // Moves the prepared report out of the result, so r must not be used
                              // for its value after this line.
                              auto logica = std::make_unique<TDesignerLogica>(std::move(*r.Valor()), titulo);
                              // Saving uses the ID captured when the report was requested, not the
                              // current selection, so the template goes to the report that was
                              // generated.
                              logica->Salvar = [this, id](const QByteArray& Template) {
                                  return logica_.SalvaTemplate(id, Template);
                              };
                              // The designer takes ownership of the logic and lives on the stack,
                              // so by default both last until the modal dialog closes.
                              TfrmDesigner designer(std::move(logica), this);
                              MostraDesigner(designer);
                          });
}

// Loads the list of reports once, with nothing ticked. PastaPrograma just decides whether the
// installer button is shown, while PastaInstalador is the destination that button uses.
TfrmRelatorios_Exportacao::TfrmRelatorios_Exportacao(orm::Database& Dados, const QString& PastaPrograma,
                                                     QString PastaInstalador, QWidget* parent)
    : QDialog(parent), FDados(Dados), FPastaInstalador(std::move(PastaInstalador)) {
    setWindowTitle(QStringLiteral("Exportação de Relatórios"));
    auto* l = new QVBoxLayout(this);
    auto* destino = new QHBoxLayout;
    edtDestino = new QLineEdit;
    auto* localizar = new QPushButton(QStringLiteral("Localizar"));
    destino->addWidget(new QLabel(QStringLiteral("Destino")));
    destino->addWidget(edtDestino);
    destino->addWidget(localizar);
    l->addLayout(destino);
    l->addWidget(new QLabel(QStringLiteral("Relatórios disponíveis para exportação")));
    lstRelatorios = new QListWidget;
    const auto t = FDados.query(
        QStringLiteral("select ID, Nome, Pasta from Relatorios where ID>? order by Pasta, Nome"), {0});
    // A failed query returns null and leaves the list empty, in which case exporting reports that
    // nothing is selected.
    for (int i = 0; t && i < t->rowCount(); ++i) {
        auto* item = new QListWidgetItem(
            pacote_relatorios::TextoItem(t->value(i, 1).toString(), t->value(i, 2).toString()),
            lstRelatorios);
        item->setData(PapelID, t->value(i, 0));
        item->setCheckState(Qt::Unchecked);
    }
    l->addWidget(lstRelatorios);
    auto* botoes = new QHBoxLayout;
    auto* marcar = new QPushButton(QStringLiteral("Marcar Todos"));
    auto* desmarcar = new QPushButton(QStringLiteral("Desmarcar Todos"));
    btnExporta = new QPushButton(QStringLiteral("Exportar"));
    btn2 = new QPushButton(QStringLiteral("Exportar p/ o INSTALADOR"));
    auto* fechar = new QPushButton(QStringLiteral("Fechar"));
    for (QPushButton* b : {marcar, desmarcar, btnExporta, btn2, fechar})
        botoes->addWidget(b);
    l->addLayout(botoes);
    // O botão do instalador é das instalações de quem monta os pacotes de fábrica.
    btn2->setVisible(QFileInfo::exists(QDir(PastaPrograma).filePath(QStringLiteral("tressel.vex"))));
    // Replaceable like the other window openers; it may also be left empty, which is why
    // btnExportaClick tests it.
    AbrePasta = [](const QString& Pasta) { QDesktopServices::openUrl(QUrl::fromLocalFile(Pasta)); };
    connect(marcar, &QPushButton::clicked, this, [this] { MarcaTodos(true); });
    connect(desmarcar, &QPushButton::clicked, this, [this] { MarcaTodos(false); });
    connect(fechar, &QPushButton::clicked, this, &QDialog::reject);
    connect(localizar, &QPushButton::clicked, this, [this] {
        const QString p =
            QFileDialog::getExistingDirectory(this, QStringLiteral("Destino"), edtDestino->text());
        // Cancelling the folder dialog gives an empty string, and the destination already typed is
        // kept.
        if (!p.isEmpty())
            edtDestino->setText(p);
    });
    connect(btnExporta, &QPushButton::clicked, this, [this] { btnExportaClick(); });
    connect(btn2, &QPushButton::clicked, this, [this] { btn2Click(); });
    resize(620, 420);
}

void TfrmRelatorios_Exportacao::MarcaTodos(bool Marca) {
    for (int i = 0; i < lstRelatorios->count(); ++i)
        lstRelatorios->item(i)->setCheckState(Marca ? Qt::Checked : Qt::Unchecked);
}

// Checks the destination, then the selection, and then writes the package. Returns true when the
// file was written, whatever the user answers about opening the folder.
bool TfrmRelatorios_Exportacao::btnExportaClick() {
    const QString pasta = edtDestino->text();
    if (pasta.isEmpty()) {
        Erro(QStringLiteral("É preciso definir o destino do arquivo de exportação !!"));
        return false;
    }
    // Also refuses a path that does not exist: the folder is not created here.
    if (!QFileInfo(pasta).isDir()) {
        Erro(QStringLiteral("A pasta de destino do arquivo de exportação deve ser uma pasta válida !!"));
        return false;
    }
    std::vector<qint64> ids;
    for (int i = 0; i < lstRelatorios->count(); ++i)
        if (lstRelatorios->item(i)->checkState() == Qt::Checked)
            ids.push_back(lstRelatorios->item(i)->data(PapelID).toLongLong());
    if (ids.empty()) {
        Erro(QStringLiteral("Nenhum relatório selecionado para exportação !!"));
        return false;
    }
    try {
        // The file name is fixed, so the user chooses just the folder. The IDs go in the order of
        // the list, by folder and then by name.
        pacote_relatorios::Exporta(FDados, ids, QDir(pasta).filePath(pacote_relatorios::NomeArquivo));
    } catch (const std::exception& e) {
        Erro(QString::fromUtf8(e.what()));
        return false;
    }
    if (Mensagem(QStringLiteral("Arquivo \"%1\" criado com sucesso em %2")
                         .arg(pacote_relatorios::NomeArquivo, pasta) +
                     QStringLiteral("\nDeseja abrir a pasta de destino agora?"),
                 QStringLiteral("Aviso"), MB_YESNO | MB_ICONQUESTION) == IDYES &&
        AbrePasta)
        AbrePasta(QDir(pasta).absolutePath());
    return true;
}

// Runs the ordinary export with the destination and the selection filled in, so the same checks
// apply. What the user had typed or ticked is overwritten.
bool TfrmRelatorios_Exportacao::btn2Click() {
    // Sem a pasta configurada o destino fica vazio e a exportação diz que falta o destino.
    edtDestino->setText(FPastaInstalador);
    MarcaTodos(true);
    return btnExportaClick();
}

void TfrmRelatorios::btnExportaClick() {
    TfrmRelatorios_Exportacao d(FDados, PathExe(), GetCfgIni(QStringLiteral("PastaInstalador"), QString()),
                                this);
    d.exec();
}

// Reads a package, lets the user choose among its reports and imports the ticked ones. The import
// runs inside the dialog, which stays open afterwards so that more reports can be chosen.
void TfrmRelatorios::btnImportaClick() {
    const QString arquivo =
        QFileDialog::getOpenFileName(this, QStringLiteral("Localizar Arquivo de Exportação"), {},
                                     QStringLiteral("Relatórios (*.Vexor *.vexor)"));
    // The extension is checked again because a file dialog filter does not bind a name typed by
    // hand. Letter case does not matter, and another extension ends the action without a message.
    if (arquivo.isEmpty() || QFileInfo(arquivo).suffix().toLower() != QLatin1String("vexor"))
        return;
    std::vector<pacote_relatorios::TRelatorioPacote> pacote;
    // The package is read in full before the dialog is built, so an unreadable file shows its
    // message and opens nothing.
    try {
        pacote = pacote_relatorios::LePacote(arquivo);
    } catch (const std::exception& e) {
        Erro(QString::fromUtf8(e.what()));
        return;
    }
    QDialog d(this);
    d.setWindowTitle(QStringLiteral("Importação de Relatórios"));
    auto* l = new QVBoxLayout(&d);
    l->addWidget(new QLabel(QFileInfo(arquivo).fileName()));
    l->addWidget(new QLabel(QStringLiteral("Relatórios disponíveis para importação:")));
    auto* lista = new QListWidget;
    for (size_t i = 0; i < pacote.size(); ++i) {
        auto* item =
            new QListWidgetItem(pacote_relatorios::TextoItem(pacote[i].Nome, pacote[i].Pasta), lista);
        // Here the role holds the position in pacote and not a database ID. The vector must keep
        // its order and size while the dialog is open.
        item->setData(PapelID, qint64(i));
        item->setCheckState(Qt::Checked);
    }
    l->addWidget(lista);
    auto* caixa = new QDialogButtonBox;
    auto* importar = caixa->addButton(QStringLiteral("Importar"), QDialogButtonBox::AcceptRole);
    caixa->addButton(QStringLiteral("Fechar"), QDialogButtonBox::RejectRole);
    l->addWidget(caixa);
    connect(caixa, &QDialogButtonBox::rejected, &d, &QDialog::reject);
    // Capturing by reference works because exec() below blocks this method, so pacote, lista and d
    // outlive every click.
    connect(importar, &QPushButton::clicked, &d, [&] {
        std::vector<pacote_relatorios::TRelatorioPacote> escolhidos;
        for (int i = 0; i < lista->count(); ++i)
            if (lista->item(i)->checkState() == Qt::Checked)
                escolhidos.push_back(pacote[size_t(lista->item(i)->data(PapelID).toLongLong())]);
        if (escolhidos.empty())
            return Erro(QStringLiteral("Nenhum relatório selecionado para importação !!"));
        pacote_relatorios::TImportacao como;
        // Called for a report whose name already exists in the folder. Yes replaces, No renames,
        // and any other answer, Cancel included, skips that report.
        como.Decide = [&](const pacote_relatorios::TRelatorioPacote&, const pacote_relatorios::TConflito& c) {
            // Pela ponte da interface (os testes respondem): as três escolhas nos três botões.
            const int r = Mensagem(
                QStringLiteral("Já existe um relatório nesta pasta com o mesmo nome do relatório sendo "
                               "importado. O que deseja fazer? \n%1\nlocalizado na pasta %2\n%3\n\n"
                               "Sim: Substituir o relatório existente pelo novo relatório\n"
                               "Não: Renomear o relatório sendo importando\n"
                               "Cancelar: Ignorar este relatório e continuar a importação")
                    .arg(c.Nome, pacote_relatorios::PastaLegivel(c.Pasta),
                         orm::fromDayCount(c.AlteradoEm).toString(QStringLiteral("dd/MM/yyyy hh.mm.ss"))),
                QStringLiteral("Atenção!!"), MB_YESNOCANCEL | MB_ICONQUESTION);
            if (r == IDYES)
                return pacote_relatorios::TAcaoTomada::atSubstitui;
            if (r == IDNO)
                return pacote_relatorios::TAcaoTomada::atRenomeia;
            return pacote_relatorios::TAcaoTomada::atIgnora; // fechar a caixa ignora
        };
        // A non-empty erro is shown before the question is asked. Cancelling passes nullopt on to
        // the import.
        como.PedeNome = [](const pacote_relatorios::TConflito& c, const QString& erro) {
            if (!erro.isEmpty())
                Erro(erro);
            return PedeTexto(QStringLiteral("Renomeando relatório ") + c.Nome,
                             QStringLiteral("Digite o novo nome para o relatório sendo importado:"));
        };
        const auto r = pacote_relatorios::Importa(FDados, escolhidos, como);
        // The ticks are cleared even when there were errors, so a second click does not import the
        // same reports again unless the user ticks them.
        for (int i = 0; i < lista->count(); ++i)
            lista->item(i)->setCheckState(Qt::Unchecked);
        if (!r.Completo())
            Erro(r.Erros.join(u'\n'));
        else
            Mensagem(QStringLiteral("Operação de importação concluída !!"), QStringLiteral("Aviso"),
                     MB_ICONINFORMATION);
    });
    d.resize(520, 420);
    d.exec();
    // Done after the dialog closes, whether or not something was imported, since the handler above
    // does not record what changed.
    MontaGridRelatorios();
    // A lista do serviço muda com a importação.
    logica_.Avisa();
}

// Makes AbreRelatorios build a fresh screen on each call and destroy it when it closes. The stored
// function keeps bare pointers to the window and the database, so both must live for as long as it
// can be called.
void InstalaRelatorios(TfrmPrincipal_Servidor& Janela, TDB& Dados, std::function<void()> AoMudar) {
    TfrmPrincipal_Servidor* janela = &Janela;
    TDB* dados = &Dados;
    Janela.AbreRelatorios = [janela, dados, AoMudar] {
        TfrmRelatorios frm(*dados, AoMudar, PathExe() + QStringLiteral("Templates"), janela);
        // O mesmo reinício do serviço ResetaServidorRelatorios.
        frm.ReiniciaServico = [dados] { dados->ReiniciaServidorRelatorios(); };
        frm.exec();
    };
}
