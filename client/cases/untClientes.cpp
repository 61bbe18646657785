/*
 * Runs the client record window: name, attendance options, e-mail and phone lists, other data and
 * a summary with a chart. The base class and Cadastro() hold the record being edited, while tela_
 * fetches the lists, summary and attendants through jobs and announces them by signals. Moving to
 * another record leads to CarregaEditores, which fills the fields and requests the details;
 * MostraDetalhes paints them when they arrive. Since details can lag behind the record, idListas_
 * remembers which client was requested, and the lists are disabled while the two differ.
 * Cadastro().Navegando marks values set by the code rather than by the user.
 */
#include "client/cases/untClientes.h"

#include "client/cases/untClientes_EditaOutros.h"
#include "client/cases/untClientes_Mesclar.h"
#include "client/cases/untTarefas_Edita.h"
#include "client/logic/untNavegacao.h"
#include "client/untPesquisa.h"
#include "common/untFuncoesGerais.h"
#include "platform/widgets/DateEdit.h"

#include <QAction>
#include <QApplication>
#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QValueAxis>

namespace {

// Stands for an empty date in the editor: a stored 0.0 is shown as this day, and this day is
// written back as 0.0.
const QDate kDataVazia(1899, 12, 30);

QTreeWidget* CriaLista(QWidget* Dono, const QString& Nome, const QStringList& Colunas) {
    auto* l = new QTreeWidget(Dono);
    l->setObjectName(Nome);
    l->setHeaderLabels(Colunas);
    l->setRootIsDecorated(false);
    l->setAlternatingRowColors(true);
    l->setSelectionMode(QAbstractItemView::SingleSelection);
    return l;
}

QPushButton* Botao(QWidget* Dono, const QString& Texto, const QString& Nome) {
    auto* b = new QPushButton(Texto, Dono);
    b->setObjectName(Nome);
    return b;
}

// The search icon sits inside the line edit as a trailing action. Alvo is the context of the
// connection, so Clique is no longer called once Alvo is destroyed.
QLineEdit* EditorComPesquisa(QWidget* Dono, const QString& Nome, QObject* Alvo,
                             std::function<void()> Clique) {
    auto* e = new QLineEdit(Dono);
    e->setObjectName(Nome);
    auto* a = e->addAction(Dono->style()->standardIcon(QStyle::SP_FileDialogContentsView),
                           QLineEdit::TrailingPosition);
    a->setToolTip(QStringLiteral("Pesquisar"));
    QObject::connect(a, &QAction::triggered, Alvo, std::move(Clique));
    return e;
}

} // namespace

// tela_ comes first because montaResumo already reads its details, and its signals are connected
// before CarregaAtendentes asks for anything.
TfrmClientes::TfrmClientes(TSessaoCliente& Sessao, QWidget* Dono)
    : TfrmBaseCadastros(Sessao, IDTelaClientes, Dono) {
    setObjectName(QStringLiteral("frmClientes"));
    setWindowTitle(QStringLiteral("Clientes"));
    // A linha, os detalhes e os atendentes vêm por trabalhos: a janela nunca espera o servidor.
    tela_ = new TClientesTela(Sessao, this);
    UsaTrabalhos(tela_->Trabalhos());
    // Whatever details tela_ holds are painted before the result is reported. The function handed
    // over with the result requests the details again, for the client that is current when it
    // runs.
    connect(tela_, &TClientesTela::DetalhesCarregados, this, [this](const TResultado& r) {
        MostraDetalhes();
        MostraResultado(r, [this] { tela_->CarregaDetalhes(Cadastro().IDAtual()); });
    });
    connect(tela_, &TClientesTela::AtendentesCarregados, this, [this](const TResultado& r) {
        MostraAtendentes();
        MostraResultado(r, [this] { tela_->CarregaAtendentes(); });
    });
    tmrNavegaDelayed = new QTimer(this);
    tmrNavegaDelayed->setSingleShot(true);
    // A zero interval fires as soon as control returns to the event loop, so the navigation starts
    // after the handler that asked for it has finished.
    tmrNavegaDelayed->setInterval(0);
    connect(tmrNavegaDelayed, &QTimer::timeout, this, [this] {
        // The pending ID is copied and cleared before navigating, so a new request made during
        // Navega is not wiped out afterwards.
        const qint64 id = navegaPendente_;
        navegaPendente_ = 0;
        if (id > 0)
            Cadastro().Navega(id);
    });
    montaCabecalho();
    montaAtendimento();
    lcgPageControl = new QTabWidget(LayoutControlBase);
    lcgPageControl->setObjectName(QStringLiteral("lcgPageControl"));
    auto* abaEmails = new QWidget;
    auto* abaOutros = new QWidget;
    auto* abaResumo = new QWidget;
    montaEmailsFones(abaEmails);
    montaOutrosDados(abaOutros);
    montaResumo(abaResumo);
    lcgPageControl->addTab(abaEmails, QStringLiteral("E-mails e Telefones"));
    lcgPageControl->addTab(abaOutros, QStringLiteral("Outros Dados"));
    lcgPageControl->addTab(abaResumo, QStringLiteral("Resumo"));
    lcgPageControl->setCurrentIndex(0);
    LayoutCampos->addRow(lcgPageControl);
    // Fills the combo with what tela_ has so far; AtendentesCarregados fills it again when the job
    // ends.
    MostraAtendentes();
    tela_->CarregaAtendentes();
    // Para quem não é administrador, o atendimento só com o direito do grupo.
    if (!Sessao.Administrador())
        lcgAtendimento->setVisible(Sessao.GrupoAcessoAtivo &&
                                   Sessao.GrupoAcessoAtivo->Clientes_AcessaAtendimento);
    // Set last because CarregaEditores uses the date field, the attendant combo and the lists
    // without checking for null.
    SetaTabela(QStringLiteral("Clientes"));
}

void TfrmClientes::montaCabecalho() {
    edtID = CriaEditorID();
    edtNome = EditorComPesquisa(LayoutControlBase, QStringLiteral("edtNome"), this,
                                [this] { edtNomeButtonClick(); });
    edtNome->setMaxLength(100);
    Liga(edtNome, QStringLiteral("Nome"));
    btnMesclar = Botao(LayoutControlBase, QStringLiteral("Mesclar Clientes"), QStringLiteral("btnMesclar"));
    // Without a focus policy, a click here does not take the focus away from the field being
    // edited, and Tab skips the button.
    btnMesclar->setFocusPolicy(Qt::NoFocus);
    connect(btnMesclar, &QPushButton::clicked, this, [this] { btnMesclarClick(); });
    LayoutCampos->addRow(QStringLiteral("ID"), edtID);
    auto* linhaNome = new QHBoxLayout;
    linhaNome->addWidget(edtNome, 1);
    linhaNome->addWidget(btnMesclar);
    LayoutCampos->addRow(QStringLiteral("Nome"), linhaNome);
}

void TfrmClientes::montaAtendimento() {
    lcgAtendimento = new QGroupBox(QStringLiteral("Atendimento"), LayoutControlBase);
    lcgAtendimento->setObjectName(QStringLiteral("lcgAtendimento"));
    auto* f = new QFormLayout(lcgAtendimento);
    cboxAcompanhar = new QCheckBox(QStringLiteral("Acompanhar este cliente?"), lcgAtendimento);
    cboxAcompanhar->setObjectName(QStringLiteral("cboxAcompanhar"));
    Liga(cboxAcompanhar, QStringLiteral("Acompanhar"));
    cbbAtendente = new QComboBox(lcgAtendimento);
    cbbAtendente->setObjectName(QStringLiteral("cbbAtendente"));
    cbbAtendente->installEventFilter(this);
    // The activated signal comes only from a user choice, not from setCurrentIndex, so filling the
    // combo does not edit the record. If SetaValor refuses the change, CarregaEditores puts the
    // record's own attendant back on screen.
    connect(cbbAtendente, &QComboBox::activated, this, [this] {
        if (!Cadastro().SetaValor(QStringLiteral("ID_AtendentePadrao"),
                                  cbbAtendente->currentData().toLongLong()))
            CarregaEditores();
    });
    f->addRow(cboxAcompanhar);
    f->addRow(QStringLiteral("Sempre designar e-mails deste cliente para o atendente"), cbbAtendente);
    LayoutCampos->addRow(lcgAtendimento);
}

void TfrmClientes::montaEmailsFones(QWidget* Aba) {
    auto* h = new QHBoxLayout(Aba);
    auto* colEmails = new QVBoxLayout;
    GridEmails = CriaLista(Aba, QStringLiteral("GridEmails"), {QStringLiteral("Endereço")});
    // The custom policy makes the list report the right click instead of opening a menu itself.
    // The position arrives in viewport coordinates, so it is mapped to the screen through the
    // viewport.
    GridEmails->setContextMenuPolicy(Qt::CustomContextMenu);
    auto* pmEmails = new QMenu(GridEmails);
    pmEmails->setObjectName(QStringLiteral("pmEmails"));
    QAction* copiar = pmEmails->addAction(QStringLiteral("Copiar E-mail"));
    connect(copiar, &QAction::triggered, this, [this] { CopiarEmailClick(); });
    connect(GridEmails, &QTreeWidget::customContextMenuRequested, this,
            [this, pmEmails, copiar](const QPoint& p) {
                // Checked at each opening, because the focused address may have changed or gone
                // since the last one.
                copiar->setEnabled(!EmailFocado().isEmpty());
                pmEmails->popup(GridEmails->viewport()->mapToGlobal(p));
            });
    connect(GridEmails, &QTreeWidget::currentItemChanged, this, [this] { AtualizaBotoesEmail(); });
    colEmails->addWidget(GridEmails, 1);
    auto* botoesEmails = new QHBoxLayout;
    btnEditarEmails = Botao(Aba, QStringLiteral("Editar E-mails"), QStringLiteral("btnEditarEmails"));
    btnProcuraPorEmail =
        Botao(Aba, QStringLiteral("Procurar por E-mail"), QStringLiteral("btnProcuraPorEmail"));
    btnNovoEmail = Botao(Aba, QStringLiteral("Enviar um E-mail"), QStringLiteral("btnNovoEmail"));
    // Starts disabled since no address is focused yet; AtualizaBotoesEmail decides from then on.
    btnNovoEmail->setEnabled(false);
    btnNovaTarefa = Botao(Aba, QStringLiteral("Nova Tarefa"), QStringLiteral("btnNovaTarefa"));
    for (QPushButton* b : {btnEditarEmails, btnProcuraPorEmail, btnNovoEmail, btnNovaTarefa})
        botoesEmails->addWidget(b);
    botoesEmails->addStretch(1);
    colEmails->addLayout(botoesEmails);
    h->addLayout(colEmails, 3);

    auto* colFones = new QVBoxLayout;
    GridFones = CriaLista(Aba, QStringLiteral("GridFones"), {QStringLiteral("Número")});
    colFones->addWidget(GridFones, 1);
    auto* botoesFones = new QHBoxLayout;
    btnEditarFones = Botao(Aba, QStringLiteral("Editar Telefones"), QStringLiteral("btnEditarFones"));
    btnProcurarPorFone =
        Botao(Aba, QStringLiteral("Procurar por Telefone"), QStringLiteral("btnProcurarPorFone"));
    botoesFones->addWidget(btnEditarFones);
    botoesFones->addWidget(btnProcurarPorFone);
    botoesFones->addStretch(1);
    colFones->addLayout(botoesFones);
    h->addLayout(colFones, 2);

    connect(btnEditarEmails, &QPushButton::clicked, this, [this] { btnEditarEmailsClick(); });
    connect(btnProcuraPorEmail, &QPushButton::clicked, this, [this] { btnProcuraPorEmailClick(); });
    connect(btnNovoEmail, &QPushButton::clicked, this, [this] { btnNovoEmailClick(); });
    connect(btnNovaTarefa, &QPushButton::clicked, this, [this] { btnNovaTarefaClick(); });
    connect(btnEditarFones, &QPushButton::clicked, this, [this] { btnEditarFonesClick(); });
    connect(btnProcurarPorFone, &QPushButton::clicked, this, [this] { btnProcurarPorFoneClick(); });
}

void TfrmClientes::montaOutrosDados(QWidget* Aba) {
    auto* f = new QFormLayout(Aba);
    f->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    edtRazaoSocial = EditorComPesquisa(Aba, QStringLiteral("edtRazaoSocial"), this,
                                       [this] { edtRazaoSocialButtonClick(); });
    edtRazaoSocial->setMaxLength(100);
    Liga(edtRazaoSocial, QStringLiteral("RazaoSocial"));
    edtDocumento = new QLineEdit(Aba);
    edtDocumento->setObjectName(QStringLiteral("edtDocumento"));
    edtDocumento->setMaxLength(50);
    edtDocumento->setMaximumWidth(240);
    Liga(edtDocumento, QStringLiteral("Documento"));
    // The document is formatted when editing ends, not at each key, so the text does not change
    // under the cursor.
    connect(edtDocumento, &QLineEdit::editingFinished, this, [this] { edtDocumentoExit(); });
    edt1 = new QLineEdit(Aba);
    edt1->setObjectName(QStringLiteral("edt1"));
    edt1->setMaxLength(100);
    Liga(edt1, QStringLiteral("Responsavel"));
    edtDataCadastro = new widgets::DateEdit(Aba);
    edtDataCadastro->setObjectName(QStringLiteral("edtDataCadastro"));
    edtDataCadastro->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    edtDataCadastro->setCalendarPopup(true);
    // Qt shows the special text in place of the minimum date, so making the empty date the minimum
    // displays it as blank. The text is one space because an empty string would turn this feature
    // off.
    edtDataCadastro->setMinimumDate(kDataVazia);
    edtDataCadastro->setSpecialValueText(QStringLiteral(" "));
    edtDataCadastro->setMaximumWidth(160);
    edtDataCadastro->installEventFilter(this);
    connect(edtDataCadastro, &QDateEdit::dateChanged, this, [this](const QDate& d) {
        // CarregaEditores also sets this date and fires the signal; without this test, merely
        // opening a client would write to the record.
        if (Cadastro().Navegando)
            return;
        const double v = d <= kDataVazia ? 0.0 : orm::toDayCount(d);
        if (!Cadastro().SetaValor(QStringLiteral("DataCadastro"), v))
            CarregaEditores();
    });
    cbox1 = new QCheckBox(QStringLiteral("Este cliente está inativo?"), Aba);
    cbox1->setObjectName(QStringLiteral("cbox1"));
    Liga(cbox1, QStringLiteral("Inativo"));
    cboxNaoEnviaAuditoria = new QCheckBox(QStringLiteral("Não enviar auditoria para este cliente"), Aba);
    cboxNaoEnviaAuditoria->setObjectName(QStringLiteral("cboxNaoEnviaAuditoria"));
    Liga(cboxNaoEnviaAuditoria, QStringLiteral("NaoEnviaAuditoria"));
    mmo1 = new QPlainTextEdit(Aba);
    mmo1->setObjectName(QStringLiteral("mmo1"));
    mmo1->setTabChangesFocus(true);
    Liga(mmo1, QStringLiteral("Observacoes"));
    f->addRow(QStringLiteral("Razão Social"), edtRazaoSocial);
    f->addRow(QStringLiteral("CPF / CNPJ"), edtDocumento);
    f->addRow(QStringLiteral("Responsável"), edt1);
    f->addRow(QStringLiteral("Data de Cadastro"), edtDataCadastro);
    f->addRow(cbox1);
    f->addRow(cboxNaoEnviaAuditoria);
    f->addRow(QStringLiteral("Observações"), mmo1);
}

void TfrmClientes::montaResumo(QWidget* Aba) {
    auto* h = new QHBoxLayout(Aba);
    auto* col = new QVBoxLayout;
    GridResumo = CriaLista(Aba, QStringLiteral("GridResumo"),
                           {QStringLiteral("Tipo"), QStringLiteral("Abertos"), QStringLiteral("Total")});
    GridResumo->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    // Column 0 takes the spare width. The last column must not stretch as well, or the Total
    // column would not keep its 70 pixels.
    GridResumo->header()->setStretchLastSection(false);
    GridResumo->setColumnWidth(1, 70);
    GridResumo->setColumnWidth(2, 70);
    GridResumo->setMinimumWidth(320);
    col->addWidget(GridResumo, 1);
    btnAbrirTickets = Botao(Aba, QStringLiteral("Abrir Tickets"), QStringLiteral("btnAbrirTickets"));
    connect(btnAbrirTickets, &QPushButton::clicked, this, [this] { btnAbrirTicketsClick(); });
    auto* linha = new QHBoxLayout;
    linha->addWidget(btnAbrirTickets);
    linha->addStretch(1);
    col->addLayout(linha);
    h->addLayout(col, 2);

    auto* chart = new QChart;
    chart->setObjectName(QStringLiteral("Grafico"));
    chart->legend()->setAlignment(Qt::AlignBottom);
    chart->setMargins(QMargins(4, 4, 4, 4));
    SeriesGrafico = new QBarSeries(chart);
    // Colours are picked by series position, so this array needs an entry for each series that
    // SeriesResumo returns.
    const QColor cores[] = {sessao_.corAzulEscuro, sessao_.corVerde, sessao_.corVermelho, sessao_.corAmarelo};
    // The summary held at this point still supplies the series names, so the bar sets are created
    // once here. MostraDetalhes later replaces only their values.
    const QList<TSerieGrafico> vazias = SeriesResumo(tela_->Detalhes().Resumo);
    for (int i = 0; i < vazias.size(); ++i) {
        auto* set = new QBarSet(vazias.at(i).Nome);
        set->setColor(cores[i]);
        set->append(vazias.at(i).Valores);
        SeriesGrafico->append(set);
    }
    chart->addSeries(SeriesGrafico);
    auto* eixoX = new QBarCategoryAxis(chart);
    eixoX->append(CategoriasResumo());
    // An axis has to belong to the chart before a series can be attached to it, and so does the
    // series; keep the add calls ahead of attachAxis.
    chart->addAxis(eixoX, Qt::AlignBottom);
    SeriesGrafico->attachAxis(eixoX);
    auto* eixoY = new QValueAxis(chart);
    eixoY->setLabelFormat(QStringLiteral("%d"));
    // Gives the chart a valid scale before any data, the same 0 to 1 that MostraDetalhes uses when
    // all totals are zero.
    eixoY->setRange(0, 1);
    chart->addAxis(eixoY, Qt::AlignLeft);
    SeriesGrafico->attachAxis(eixoY);
    // The view takes ownership of the chart, and with it of the series and axes added above.
    Grafico = new QChartView(chart, Aba);
    Grafico->setObjectName(QStringLiteral("Grafico"));
    Grafico->setRenderHint(QPainter::Antialiasing);
    Grafico->setMinimumSize(360, 240);
    h->addWidget(Grafico, 3);
}

void TfrmClientes::MostraAtendentes() {
    {
        // Clearing and refilling moves the current index several times; the blocker keeps those
        // steps from reaching any listener.
        const QSignalBlocker b(cbbAtendente);
        cbbAtendente->clear();
        for (const auto& a : tela_->Atendentes())
            cbbAtendente->addItem(a.first, a.second);
    }
    // The old flag value is restored at the end instead of false, so a call made during a
    // navigation does not end that state early.
    const bool antes = Cadastro().Navegando;
    Cadastro().Navegando = true;
    const int i = cbbAtendente->findData(Cadastro().Valor(QStringLiteral("ID_AtendentePadrao")).toLongLong());
    // An attendant missing from the list, for example while the list is still loading, gives
    // findData -1 and shows entry 0. Only the display changes; the record keeps its value.
    cbbAtendente->setCurrentIndex(i >= 0 ? i : 0);
    Cadastro().Navegando = antes;
}

// Forces fresh details even for the client already on screen. With client 12 open idListas_ is 12
// and would match; set to -1 it differs, so CarregaEditores requests them again.
void TfrmClientes::RecarregaCliente(qint64 IDCliente) {
    idListas_ = -1;
    Cadastro().Navega(IDCliente);
}

// Several calls before the timer fires end in one navigation, to the last ID given. An ID of zero
// or less cancels the pending one, as the timer ignores it.
void TfrmClientes::NavegaDelayed(qint64 IDCliente) {
    navegaPendente_ = IDCliente;
    tmrNavegaDelayed->start();
}

// The base class fills the fields bound with Liga; the date and the attendant are not bound that
// way and are loaded here.
void TfrmClientes::CarregaEditores() {
    TfrmBaseCadastros::CarregaEditores();
    const bool antes = Cadastro().Navegando;
    Cadastro().Navegando = true;
    const double data = Cadastro().Valor(QStringLiteral("DataCadastro")).toDouble();
    edtDataCadastro->setDate(data == 0.0 ? kDataVazia : orm::fromDayCount(data).date());
    const qint64 atendente = Cadastro().Valor(QStringLiteral("ID_AtendentePadrao")).toLongLong();
    const int i = cbbAtendente->findData(atendente);
    cbbAtendente->setCurrentIndex(i >= 0 ? i : 0);
    Cadastro().Navegando = antes;
    // As listas e o resumo só mudam com outra linha (não a cada edição), ou quando pedido.
    const qint64 id = Cadastro().IDAtual();
    // Editing client 12 leaves both IDs at 12 and requests nothing; moving to 15 does. ID 0 is
    // requested on every call, because two records without an ID cannot be told apart by it.
    if (idListas_ != id || id == 0) {
        idListas_ = id;
        tela_->CarregaDetalhes(id);
    }
    // Only the enabled state is updated here, since the requested details may not be in yet;
    // DetalhesCarregados triggers the full repaint.
    MostraDetalhes(false);
}

// The null tests let this run before the build steps have created the buttons.
void TfrmClientes::dsPrincipalStateChange() {
    TfrmBaseCadastros::dsPrincipalStateChange();
    // Merging, opening tickets and creating tasks all need a client with an ID and no edit in
    // progress.
    const bool gravado = Cadastro().IDAtual() > 0 && !Cadastro().EmEdicao();
    if (btnMesclar)
        btnMesclar->setEnabled(gravado);
    if (btnAbrirTickets)
        btnAbrirTickets->setEnabled(gravado && sessao_.Navegacao);
    if (btnNovaTarefa)
        btnNovaTarefa->setEnabled(gravado);
}

// With Repinta false only the enabled state and the e-mail button change; with true the lists,
// summary and chart are rebuilt from tela_ too.
void TfrmClientes::MostraDetalhes(bool Repinta) {
    // As listas de outro cliente (a leitura dos detalhes dele ainda não voltou, ou falhou) ficam
    // apagadas: nada de mandar e-mail ao endereço de um cliente com a linha de outro na tela.
    const bool doCliente = tela_->IDDetalhes() == Cadastro().IDAtual() ||
                           (tela_->IDDetalhes() <= 0 && Cadastro().IDAtual() <= 0);
    for (QTreeWidget* l : {GridEmails, GridFones, GridResumo})
        l->setEnabled(doCliente);
    if (!Repinta) {
        AtualizaBotoesEmail();
        return;
    }
    const TDetalhesCliente& d = tela_->Detalhes();
    const auto preenche = [](QTreeWidget* Lista, const QList<QPair<qint64, QString>>& Linhas) {
        Lista->clear();
        for (const auto& l : Linhas) {
            auto* item = new QTreeWidgetItem(Lista, {l.second});
            // The row's ID travels with the item as user data, while the visible text stays the
            // address or number alone.
            item->setData(0, Qt::UserRole, l.first);
        }
    };
    preenche(GridEmails, d.Emails);
    preenche(GridFones, d.Fones);
    // Focusing the first address lets the e-mail actions work without a click in the list.
    if (GridEmails->topLevelItemCount() > 0)
        GridEmails->setCurrentItem(GridEmails->topLevelItem(0));

    GridResumo->clear();
    // Starts at 1 so that a summary with only zeros does not give the axis an empty range.
    int maximo = 1;
    for (const TLinhaResumo& l : d.Resumo) {
        auto* item =
            new QTreeWidgetItem(GridResumo, {l.Tipo, QString::number(l.Abertos), QString::number(l.Total)});
        item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
        item->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
        maximo = qMax(maximo, l.Total);
    }
    const QList<TSerieGrafico> series = SeriesResumo(d.Resumo);
    const QList<QBarSet*> sets = SeriesGrafico->barSets();
    for (int i = 0; i < sets.size() && i < series.size(); ++i) {
        // The values are swapped inside the existing sets, which keeps their names and colours.
        // The loop stops at the shorter of the two lists.
        sets.at(i)->remove(0, sets.at(i)->count());
        sets.at(i)->append(series.at(i).Valores);
    }
    for (QAbstractAxis* eixo : Grafico->chart()->axes(Qt::Vertical))
        if (auto* v = qobject_cast<QValueAxis*>(eixo)) {
            v->setRange(0, maximo);
            // Caps the axis at 11 ticks. A maximum of 3 gives 4 ticks, at 0, 1, 2 and 3; a maximum
            // of 25 gives 11.
            v->setTickCount(qMin(maximo, 10) + 1);
        }
    AtualizaBotoesEmail();
    dsPrincipalStateChange();
}

// A disabled list may still have a focused row from the previous client, so its enabled state
// counts as well as the address.
void TfrmClientes::AtualizaBotoesEmail() {
    const bool tem = !EmailFocado().isEmpty() && GridEmails->isEnabled();
    btnNovoEmail->setEnabled(tem && sessao_.Navegacao);
}

QString TfrmClientes::EmailFocado() const {
    QTreeWidgetItem* i = GridEmails->currentItem();
    return i ? i->text(0) : QString();
}

// Acts only while the record is being edited and the field has text, so leaving the field while
// just browsing changes nothing. An invalid document brings up a message but does not stop the
// steps below.
void TfrmClientes::edtDocumentoExit() {
    if (!Cadastro().EmEdicao() || edtDocumento->text().isEmpty())
        return;
    bool valido = false;
    const QString texto = FormataDocumento(edtDocumento->text(), &valido);
    if (!valido)
        Mensagem(QStringLiteral("O documento digitado não é válido!"), QStringLiteral("Erro"),
                 MB_OK | MB_ICONERROR);
    // The record is written only if formatting changed the text. It is done explicitly because
    // setText does not count as typing and emits no textEdited.
    if (texto != edtDocumento->text()) {
        edtDocumento->setText(texto);
        Cadastro().SetaValor(QStringLiteral("Documento"), texto);
    }
}

// Pesquisa, when set, answers in place of the search window; both take the same table, field,
// return column and extra column.
QString TfrmClientes::AbrePesquisaCliente(const QString& Tabela, const QString& Campo, const QString& Retorno,
                                          const QString& Mostrar) {
    if (Pesquisa)
        return Pesquisa(Tabela, Campo, Retorno, Mostrar);
    return AbrePesquisa(sessao_, Tabela, Campo, Retorno, Mostrar, QString(), this);
}

void TfrmClientes::edtNomeButtonClick() {
    const QString r = AbrePesquisaCliente(QStringLiteral("Clientes"), QStringLiteral("nome"),
                                          QStringLiteral("ID"), QStringLiteral("razaoSocial"));
    // The result is compared as text, not as a number: an empty string and "0" do not pass, and
    // neither does "-1", as the minus sign sorts before the digits. An ID such as "152" does.
    if (QString::compare(r, QStringLiteral("0")) > 0)
        Cadastro().NavegaPara(r);
}

void TfrmClientes::edtRazaoSocialButtonClick() {
    const QString r = AbrePesquisaCliente(QStringLiteral("Clientes"), QStringLiteral("razaoSocial"),
                                          QStringLiteral("ID"), QStringLiteral("nome"));
    if (QString::compare(r, QStringLiteral("0")) > 0)
        Cadastro().NavegaPara(r);
}

void TfrmClientes::btnProcuraPorEmailClick() {
    // Searches the address table but returns the owner's column, so the navigation goes to the
    // client and not to the e-mail row.
    const QString r = AbrePesquisaCliente(TSQLClientesEmails::Def().tableName, QStringLiteral("Email"),
                                          QStringLiteral("ID_Cliente"), QString());
    Cadastro().NavegaPara(r);
}

void TfrmClientes::btnProcurarPorFoneClick() {
    // The owner's column is spelled IDCliente in this table, without the underscore used in the
    // e-mail table.
    const QString r = AbrePesquisaCliente(TSQLClientesFones::Def().tableName, QStringLiteral("Numero"),
                                          QStringLiteral("IDCliente"), QString());
    Cadastro().NavegaPara(r);
}

void TfrmClientes::btnMesclarClick() {
    if (Cadastro().IDAtual() < 1)
        return;
    // A positive result is the client to show after the merge. It goes through RecarregaCliente
    // because it may be the one already open, whose lists would otherwise not be requested again.
    const qint64 id = MesclaClientes(sessao_, Cadastro().IDAtual(), 0, this);
    if (id > 0)
        RecarregaCliente(id);
}

void TfrmClientes::btnEditarEmailsClick() {
    // The lists are stored under the client's ID, so a client not yet saved gets a message instead
    // of the editor.
    if (Cadastro().IDAtual() < 1) {
        Mensagem(QStringLiteral("Você precisa cadastrar o cliente antes de inserir novos e-mails!"),
                 QStringLiteral("Informação"), MB_OK | MB_ICONINFORMATION);
        return;
    }
    TfrmClientes_EditaOutros editor(sessao_, TListaCliente::Emails, this);
    editor.SetIDCliente(Cadastro().IDAtual());
    if (editor.exec() == QDialog::Accepted) {
        // The ID is the same as before the edit, so a plain navigation would keep the old
        // addresses on screen.
        RecarregaCliente(Cadastro().IDAtual());
    }
}

void TfrmClientes::btnEditarFonesClick() {
    if (Cadastro().IDAtual() < 1) {
        Mensagem(QStringLiteral("Você precisa cadastrar o cliente antes de inserir novos telefones!"),
                 QStringLiteral("Informação"), MB_OK | MB_ICONINFORMATION);
        return;
    }
    // The same dialog serves both lists; the second argument selects the phones.
    TfrmClientes_EditaOutros editor(sessao_, TListaCliente::Fones, this);
    editor.SetIDCliente(Cadastro().IDAtual());
    if (editor.exec() == QDialog::Accepted) {
        RecarregaCliente(Cadastro().IDAtual());
    }
}

void TfrmClientes::btnAbrirTicketsClick() {
    if (Cadastro().IDAtual() < 1)
        return;
    PoeCursor(true);
    // The wait cursor covers only this call and must be switched off after it. The button is
    // enabled only when the session has Navegacao.
    sessao_.Navega().AbreTicketsCliente(Cadastro().IDAtual());
    PoeCursor(false);
}

void TfrmClientes::btnNovaTarefaClick() {
    if (Cadastro().IDAtual() > 0)
        AbreNovaTarefaCliente(sessao_, Cadastro().IDAtual(), this);
}

void TfrmClientes::btnNovoEmailClick() {
    const QString email = EmailFocado();
    // Opens a message to the focused address; without one, nothing happens even if this is called
    // from elsewhere.
    if (!email.isEmpty())
        sessao_.Navega().NovoEmailPara(email);
}

void TfrmClientes::CopiarEmailClick() {
    const QString email = EmailFocado();
    // An empty address is not copied, so the clipboard keeps what it had.
    if (!email.isEmpty())
        QApplication::clipboard()->setText(email);
}
