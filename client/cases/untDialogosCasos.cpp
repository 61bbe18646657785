/*
 * Runs the modal dialogs of a case: moving a ticket to another box and attendant, adding a
 * comment, choosing or managing categories. The designation and comment dialogs start a read job
 * in their constructors, and the lambda given to it fills the widgets when the answer arrives. The
 * category dialogs share one TCategoriasLogica, owned by TfrmCategorias_Gerenciar and lent to
 * TfrmCategorias; they also write in jobs, and gravando_ keeps them open until the answer comes.
 * The functions that return an optional run a dialog with exec() and turn a cancel into
 * std::nullopt. An item ID has to be set before exec(), as FormShow() loads the list with it.
 */
#include "client/cases/untDialogosCasos.h"

#include "client/untOcupado.h"
#include "common/untFuncoesGerais.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QTreeWidget>

// ---------------------------------------------------------------------------------------------
// Designação

TfrmDesignarTicket::TfrmDesignarTicket(TSessaoCliente& Sessao, qint64 CaixaAtual, qint64 UsuarioAtual,
                                       QWidget* Dono)
    : TfrmBaseModal(Dono), logica_(CaixaAtual, UsuarioAtual) {
    setObjectName(QStringLiteral("frmDesignarTicket"));
    setWindowTitle(QStringLiteral("Designar Ticket"));
    setWindowFlags(windowFlags() | Qt::Tool);
    auto* form = new QFormLayout;
    LayoutControl_Base->addLayout(form);
    cbbCaixas = new QComboBox(pnlBaseFundo);
    cbbCaixas->setObjectName(QStringLiteral("cbbCaixas"));
    form->addRow(QStringLiteral("Mover para a seguinte caixa"), cbbCaixas);
    cbbUsuarios = new QComboBox(pnlBaseFundo);
    cbbUsuarios->setObjectName(QStringLiteral("cbbUsuarios"));
    form->addRow(QStringLiteral("Designar para o seguinte atendente"), cbbUsuarios);
    mmoComentarios = new QPlainTextEdit(pnlBaseFundo);
    mmoComentarios->setObjectName(QStringLiteral("mmoComentarios"));
    mmoComentarios->setTabChangesFocus(true);
    mmoComentarios->setEnabled(false);
    form->addRow(QStringLiteral("Comentários"), mmoComentarios);
    btn1 = AdicionaBotao(QStringLiteral("&Ok"), "btn1");
    btn1->setDefault(true);
    btn2 = AdicionaBotao(QStringLiteral("&Cancelar"), "btn2");
    connect(btn1, &QPushButton::clicked, this, [this] {
        // A choice that takes no comment disables the editor but doesn't empty it, so text typed
        // earlier may still be there. Emptying it before accept() keeps that text out of
        // resultado(), which reads the editor whether it is enabled or not.
        if (!mmoComentarios->isEnabled())
            mmoComentarios->clear();
        accept();
    });
    connect(btn2, &QPushButton::clicked, this, &QDialog::reject);
    connect(cbbCaixas, &QComboBox::currentIndexChanged, this, [this] { MudouEscolha(); });
    connect(cbbUsuarios, &QComboBox::currentIndexChanged, this, [this] { MudouEscolha(); });
    resize(460, 260);
    // As escolhas chegam num trabalho; até lá, Ok mantém a caixa e o atendente atuais.
    trabalhos_ = new TTrabalhos(Sessao, this);
    LigaOcupado(this, *trabalhos_);
    PedeOpcoesDesignacao(*trabalhos_, Sessao, [this](TResultadoDe<TOpcoesDesignacao> r) {
        // After a failed read both combos stay empty with currentIndex() at -1, and that is what
        // resultado() hands to logica_ if the user still presses Ok.
        if (!MostraResultado(r))
            return;
        logica_.Aplica(r.Valor());
        mostraOpcoes();
    });
}

// Refills both combos with their signals blocked. QComboBox moves its index by itself, to -1 on
// clear() and to 0 when the first entry goes into an empty list, and those moves would run
// MudouEscolha() on half-filled lists.
void TfrmDesignarTicket::mostraOpcoes() {
    for (QComboBox* c : {cbbCaixas, cbbUsuarios}) {
        c->blockSignals(true);
        c->clear();
    }
    // Entries go in list order, because logica_ is later given the combo index and not the ID
    // stored with the entry; sorting or filtering a combo would break that match.
    for (const TOpcaoDesignacao& c : logica_.Caixas)
        cbbCaixas->addItem(c.Nome, c.ID);
    cbbCaixas->setCurrentIndex(logica_.IndiceCaixaAtual);
    for (const TOpcaoDesignacao& u : logica_.Usuarios)
        cbbUsuarios->addItem(u.Nome, u.ID);
    cbbUsuarios->setCurrentIndex(logica_.IndiceUsuarioAtual);
    for (QComboBox* c : {cbbCaixas, cbbUsuarios})
        c->blockSignals(false);
    // No signal came out during the fill, so the comment editor is brought into line here, once,
    // with both final indexes.
    MudouEscolha();
}

void TfrmDesignarTicket::MudouEscolha() {
    mmoComentarios->setEnabled(
        logica_.ComentarioHabilitado(cbbCaixas->currentIndex(), cbbUsuarios->currentIndex()));
}

TResultadoDesignacao TfrmDesignarTicket::resultado() const {
    return logica_.Resultado(cbbCaixas->currentIndex(), cbbUsuarios->currentIndex(),
                             mmoComentarios->toPlainText());
}

std::optional<TResultadoDesignacao> DesignaTicket(TSessaoCliente& Sessao, qint64 CaixaAtual,
                                                  qint64 UsuarioAtual, QWidget* Dono) {
    // The dialog lives on the stack: exec() runs the event loop in which the job's answer arrives,
    // and resultado() has to be taken before d goes out of scope, since it reads the widgets.
    TfrmDesignarTicket d(Sessao, CaixaAtual, UsuarioAtual, Dono);
    if (d.exec() != QDialog::Accepted)
        return std::nullopt;
    return d.resultado();
}

std::optional<TResultadoDesignacao> DesignaItem(TSessaoCliente& Sessao, qint64 IDItem, QWidget* Dono) {
    qint64 caixa = 0, usuario = 0;
    // A failed lookup gives the same std::nullopt as a cancel, so the caller can't tell them
    // apart; the dialog isn't opened.
    if (!CaixaEUsuarioDoItem(Sessao, IDItem, &caixa, &usuario))
        return std::nullopt;
    return DesignaTicket(Sessao, caixa, usuario, Dono);
}

// ---------------------------------------------------------------------------------------------
// Comentários

TfrmAdicionaComentarios::TfrmAdicionaComentarios(TSessaoCliente& Sessao, qint64 ID_Item,
                                                 TTicketHistoricoTipo TipoHistorico, QWidget* Dono)
    : TfrmBaseModal(Dono) {
    setObjectName(QStringLiteral("frmAdicionaComentarios"));
    setWindowTitle(QStringLiteral("Adiciona comentários"));
    setWindowFlags(windowFlags() | Qt::Tool);
    LayoutControl_Base->addWidget(new QLabel(QStringLiteral("Comentários anteriores"), pnlBaseFundo));
    mmoAnteriores = new QPlainTextEdit(pnlBaseFundo);
    mmoAnteriores->setObjectName(QStringLiteral("mmoAnteriores"));
    mmoAnteriores->setReadOnly(true);
    LayoutControl_Base->addWidget(mmoAnteriores, 2);
    auto* rotulo = new QLabel(QStringLiteral("Novo comentário"), pnlBaseFundo);
    LayoutControl_Base->addWidget(rotulo);
    mmoNovo = new QPlainTextEdit(pnlBaseFundo);
    mmoNovo->setObjectName(QStringLiteral("mmoNovo"));
    mmoNovo->setTabChangesFocus(true);
    rotulo->setBuddy(mmoNovo);
    LayoutControl_Base->addWidget(mmoNovo, 1);
    btn1 = AdicionaBotao(QStringLiteral("&Ok"), "btn1");
    btn2 = AdicionaBotao(QStringLiteral("&Cancelar"), "btn2");
    connect(btn1, &QPushButton::clicked, this, &QDialog::accept);
    connect(btn2, &QPushButton::clicked, this, &QDialog::reject);
    mmoNovo->setFocus();
    resize(520, 420);
    // Os comentários anteriores chegam num trabalho; o novo já pode ser digitado.
    trabalhos_ = new TTrabalhos(Sessao, this);
    LigaOcupado(mmoAnteriores, *trabalhos_);
    PedeComentariosAnteriores(*trabalhos_, Sessao, ID_Item, TipoHistorico, [this](TResultadoDe<QString> r) {
        // If the read fails the upper pane stays empty, but the dialog remains and a new comment
        // can still be confirmed.
        if (MostraResultado(r))
            mmoAnteriores->setPlainText(r.Valor());
    });
}

std::optional<QString> PedeComentario(TSessaoCliente& Sessao, qint64 IDItem, TTicketHistoricoTipo Tipo,
                                      QWidget* Dono) {
    TfrmAdicionaComentarios d(Sessao, IDItem, Tipo, Dono);
    if (d.exec() != QDialog::Accepted)
        return std::nullopt;
    // The text is returned as typed, with no trimming and no check for an empty one. An accepted
    // dialog can therefore yield an empty string, which is not the same as std::nullopt.
    return d.mmoNovo->toPlainText();
}

// ---------------------------------------------------------------------------------------------
// Categoria

TfrmCategorias::TfrmCategorias(TCategoriasLogica& Logica, QWidget* Dono)
    : TfrmBaseModal(Dono), logica_(Logica) {
    setObjectName(QStringLiteral("frmCategorias"));
    setWindowTitle(QStringLiteral("Categoria"));
    auto* form = new QFormLayout;
    LayoutControl_Base->addLayout(form);
    edtDescricao = new QLineEdit(pnlBaseFundo);
    edtDescricao->setObjectName(QStringLiteral("edtDescricao"));
    form->addRow(QStringLiteral("Categoria"), edtDescricao);
    ColorGallery = new QWidget(pnlBaseFundo);
    ColorGallery->setObjectName(QStringLiteral("ColorGallery"));
    auto* linha = new QHBoxLayout(ColorGallery);
    linha->setContentsMargins(0, 0, 0, 0);
    linha->setSpacing(2);
    cores_ = new QButtonGroup(this);
    const QList<QColor> paleta{QColor(128, 0, 0),     QColor(220, 20, 60), QColor(255, 140, 0),
                               QColor(255, 215, 0),   QColor(34, 139, 34), QColor(0, 128, 128),
                               QColor(30, 144, 255),  QColor(0, 0, 139),   QColor(128, 0, 128),
                               QColor(255, 105, 180), QColor(139, 69, 19), QColor(105, 105, 105)};
    for (const QColor& c : paleta) {
        auto* b = new QToolButton(ColorGallery);
        b->setCheckable(true);
        b->setFixedSize(22, 22);
        b->setToolTip(c.name());
        b->setStyleSheet(QStringLiteral("QToolButton{background:%1;border:1px solid #888;}"
                                        "QToolButton:checked{border:3px solid black;}")
                             .arg(c.name()));
        b->setProperty("cor", c);
        cores_->addButton(b);
        linha->addWidget(b);
        // c is captured by value, because the loop variable is a reference that ends with the
        // loop. clicked comes from a click and not from setChecked(), so SetaCor() doesn't come
        // back through here.
        connect(b, &QToolButton::clicked, this, [this, c] { cor_ = c; });
    }
    form->addRow(QStringLiteral("Cor"), ColorGallery);
    btnOk = AdicionaBotao(QStringLiteral("&Ok"), "btnOk");
    btnOk->setDefault(true);
    btnCancelar = AdicionaBotao(QStringLiteral("Cancelar"), "btnCancelar");
    connect(btnOk, &QPushButton::clicked, this, [this] { Ok(); });
    connect(btnCancelar, &QPushButton::clicked, this, &QDialog::reject);
    // The colour of a new category; AbreCategoria() replaces it when an existing one is edited.
    // The palette buttons must already exist, as SetaCor() walks through them.
    SetaCor(CorDoNumero(kCorPadraoCategoria));
    trabalhos_ = new TTrabalhos(Logica.Sessao(), this);
    LigaOcupado(this, *trabalhos_);
    painel_ = new TPainelOcupado(this);
    setFixedSize(sizeHint().expandedTo(QSize(380, 140)));
}

// Esc and the window's close button reach QDialog::reject() without btnCancelar, so disabling that
// button wouldn't be enough to hold the dialog open. It has to stay because the lambda in Ok()
// still works on it when the answer comes.
void TfrmCategorias::reject() {
    if (gravando_)
        return; // a gravação pedida vai até o fim
    TfrmBaseModal::reject();
}

// cor_ is the value that Ok() sends; the buttons just show it. A button matches on exact colour
// equality, and cor_ also keeps a colour that isn't in the palette.
void TfrmCategorias::SetaCor(const QColor& Cor) {
    cor_ = Cor;
    for (QAbstractButton* b : cores_->buttons())
        b->setChecked(b->property("cor").value<QColor>() == Cor);
}

// Turns the dialog from creating into editing, so call it before exec(). Without it idCategoria_
// stays 0, which is how Nova() asks for a new category.
void TfrmCategorias::AbreCategoria(qint64 ID, const QString& Descricao, int Cor) {
    idCategoria_ = ID;
    edtDescricao->setText(Descricao);
    SetaCor(CorDoNumero(Cor));
}

// Asks for the save and returns at once; the dialog closes later, in the lambda. The gravando_
// test comes first, so a second call during a save neither validates nor asks again.
void TfrmCategorias::Ok() {
    if (gravando_ || !ValidaCampo(edtDescricao, QStringLiteral("Descrição")))
        return;
    // A gravação num trabalho; uma falha deixa o diálogo aberto com os valores.
    poeGravando(true);
    logica_.PedeSalva(*trabalhos_, idCategoria_, edtDescricao->text(), NumeroDaCor(cor_),
                      [this](TResultadoDe<qint64> r) {
                          poeGravando(false);
                          if (!r.Ok()) {
                              MostraResultado(r, {}, QStringLiteral("Atenção"), MB_ICONWARNING);
                              return;
                          }
                          accept();
                      });
}

void TfrmCategorias::poeGravando(bool Gravando) {
    gravando_ = Gravando;
    for (QWidget* w : {static_cast<QWidget*>(pnlBaseFundo), static_cast<QWidget*>(btnOk),
                       static_cast<QWidget*>(btnCancelar)})
        w->setEnabled(!Gravando);
    if (Gravando)
        painel_->Mostra(QStringLiteral("Gravando a categoria..."));
    else
        painel_->Esconde();
}

// ---------------------------------------------------------------------------------------------
// Gerenciar categorias

TfrmCategorias_Gerenciar::TfrmCategorias_Gerenciar(TSessaoCliente& Sessao, QWidget* Dono)
    : TfrmBaseModal(Dono), logica_(Sessao) {
    setObjectName(QStringLiteral("frmCategorias_Gerenciar"));
    setWindowTitle(QStringLiteral("Gerenciar Categorias"));
    auto* corpo = new QHBoxLayout;
    LayoutControl_Base->addLayout(corpo);
    Grid = new QTreeWidget(pnlBaseFundo);
    Grid->setObjectName(QStringLiteral("Grid"));
    Grid->setColumnCount(3);
    Grid->setHeaderLabels({QStringLiteral("Cor"), QStringLiteral("Descrição"), QStringLiteral("ID")});
    Grid->setRootIsDecorated(false);
    // The hidden column carries the category ID as text, and IDFocado() reads it back from there.
    Grid->hideColumn(2);
    Grid->header()->resizeSection(0, 40);
    corpo->addWidget(Grid, 1);
    auto* lateral = new QVBoxLayout;
    corpo->addLayout(lateral);
    const auto lado = [&](const QString& t, const char* n) {
        auto* b = new QPushButton(t, pnlBaseFundo);
        b->setObjectName(QString::fromLatin1(n));
        lateral->addWidget(b);
        return b;
    };
    btnNova = lado(QStringLiteral("&Nova"), "btnNova");
    btnEditar = lado(QStringLiteral("&Editar"), "btnEditar");
    btnApagar = lado(QStringLiteral("Apa&gar"), "btnApagar");
    lateral->addStretch(1);
    btnOk = AdicionaBotao(QStringLiteral("&Ok"), "btnOk");
    btnOk->setEnabled(false);
    btnCancelar = AdicionaBotao(QStringLiteral("&Fechar"), "btnCancelar");
    btnOk->setVisible(false);
    connect(btnNova, &QPushButton::clicked, this, [this] { Nova(); });
    connect(btnEditar, &QPushButton::clicked, this, [this] { Editar(); });
    connect(btnApagar, &QPushButton::clicked, this, [this] { Apagar(); });
    connect(btnOk, &QPushButton::clicked, this, [this] { Ok(); });
    connect(btnCancelar, &QPushButton::clicked, this, &QDialog::reject);
    connect(Grid, &QTreeWidget::currentItemChanged, this, [this] { MudouFoco(); });
    // A double click confirms when Ok is shown, that is, when choosing for an item; while just
    // managing the list it does nothing.
    connect(Grid, &QTreeWidget::itemDoubleClicked, this, [this] {
        if (btnOk->isVisible())
            Ok();
    });
    trabalhos_ = new TTrabalhos(Sessao, this);
    LigaOcupado(this, *trabalhos_);
    painel_ = new TPainelOcupado(this);
    resize(460, 340);
}

void TfrmCategorias_Gerenciar::reject() {
    if (gravando_)
        return; // a gravação pedida vai até o fim
    TfrmBaseModal::reject();
}

void TfrmCategorias_Gerenciar::poeGravando(bool Gravando, const QString& Texto) {
    gravando_ = Gravando;
    for (QWidget* w : {static_cast<QWidget*>(pnlBaseFundo), static_cast<QWidget*>(btnOk),
                       static_cast<QWidget*>(btnCancelar)})
        w->setEnabled(!Gravando);
    if (Gravando)
        painel_->Mostra(Texto);
    else
        painel_->Esconde();
}

// Picks the mode: an ID above 0 means choosing a category for that item, with Ok and Cancelar;
// otherwise the dialog manages the list and Ok is hidden.
void TfrmCategorias_Gerenciar::SetIDTicketItem(qint64 ID) {
    logica_.IDTicketItem = ID;
    btnOk->setVisible(ID > 0);
    btnCancelar->setText(ID > 0 ? QStringLiteral("Cancelar") : QStringLiteral("&Fechar"));
}

void TfrmCategorias_Gerenciar::FormShow() {
    btnNova->setVisible(logica_.Acessos.contains(acInclui));
    btnEditar->setVisible(logica_.Acessos.contains(acAltera));
    btnApagar->setVisible(logica_.Acessos.contains(acApaga));
    MudouFoco();
    CarregaListaCategorias(true);
}

void TfrmCategorias_Gerenciar::CarregaListaCategorias(bool FocaDoItem) {
    // A lista (e a categoria do item) num trabalho; a grade fica como estava até a resposta.
    const qint64 item = logica_.IDTicketItem;
    TCategoriasLogica::PedeLeitura(
        *trabalhos_, logica_.Sessao(), item,
        [this, item, FocaDoItem](TResultadoDe<TCategoriasLogica::TLeitura> r) {
            // The answer is dropped when it failed or when IDTicketItem changed while it was on
            // its way, as it would then describe another item. The lambda given to
            // MostraResultado() repeats the load with the same FocaDoItem.
            if (!MostraResultado(r, [this, FocaDoItem] { CarregaListaCategorias(FocaDoItem); }) ||
                item != logica_.IDTicketItem)
                return;
            // Aplica() has to run before Linhas() is read. Grid and list end up in the same order,
            // which Editar() needs in order to use a grid row as a list index.
            logica_.Aplica(std::move(r.Valor()));
            Grid->clear();
            for (const TLinhaCategoria& c : logica_.Linhas()) {
                auto* linha = new QTreeWidgetItem(Grid, {QString(), c.Descricao, QString::number(c.ID)});
                const QColor cor = CorDoNumero(c.Cor);
                if (cor.isValid())
                    linha->setBackground(0, cor);
            }
            // The item's category is focused on the load made by FormShow(); the reloads after a
            // change leave FocaDoItem at false.
            if (FocaDoItem && logica_.IDTicketItem > 0 && Grid->topLevelItemCount() > 0)
                Grid->setCurrentItem(Grid->topLevelItem(logica_.IndiceLido()));
            // Clearing the tree resets its model, which drops the current item without a
            // currentItemChanged, so the buttons are updated by hand.
            MudouFoco();
        });
}

qint64 TfrmCategorias_Gerenciar::IDFocado() const {
    QTreeWidgetItem* i = Grid->currentItem();
    return i ? i->text(2).toLongLong() : -1;
}

// An ID of 7 turns all three buttons on. The ID 0, no category, can be chosen but not edited or
// deleted, so it leaves just Ok on; -1, no row, turns all three off.
void TfrmCategorias_Gerenciar::MudouFoco() {
    const qint64 id = IDFocado();
    btnEditar->setEnabled(id > 0);
    btnApagar->setEnabled(id > 0);
    btnOk->setEnabled(id >= 0);
}

void TfrmCategorias_Gerenciar::Nova() {
    TfrmCategorias c(logica_, this);
    if (c.exec() == QDialog::Accepted)
        CarregaListaCategorias();
}

void TfrmCategorias_Gerenciar::Editar() {
    // With no current row indexOfTopLevelItem() gives -1, so PodeEditar() has to be asked before
    // at(i) is reached.
    const int i = Grid->indexOfTopLevelItem(Grid->currentItem());
    if (!logica_.PodeEditar(i))
        return;
    const TLinhaCategoria linha = logica_.Linhas().at(i);
    TfrmCategorias c(logica_, this);
    c.AbreCategoria(linha.ID, linha.Descricao, linha.Cor);
    if (c.exec() == QDialog::Accepted)
        CarregaListaCategorias();
}

void TfrmCategorias_Gerenciar::Apagar() {
    const qint64 id = IDFocado();
    if (id <= 0)
        return;
    // MB_DEFBUTTON2 puts the default on No, so a stray Enter doesn't delete.
    if (Mensagem(QStringLiteral("Confirma a exclusão da categoria selecionada?"), QStringLiteral("Atenção"),
                 MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) != IDYES)
        return;
    poeGravando(true, QStringLiteral("Apagando a categoria..."));
    logica_.PedeApaga(*trabalhos_, id, [this](TResultadoDe<bool> r) {
        poeGravando(false);
        if (!r.Ok())
            MostraResultado(r, {}, QStringLiteral("Atenção"), MB_ICONWARNING);
        // Reloads after a failure as well, so the grid shows what is stored now and not what was
        // read before the attempt.
        CarregaListaCategorias();
    });
}

void TfrmCategorias_Gerenciar::Ok() {
    const qint64 id = IDFocado();
    // 0 passes here, unlike in Apagar(): it asks for the item to have no category.
    if (id < 0 || gravando_)
        return;
    // A categoria do item num trabalho; uma falha deixa o diálogo aberto com a escolha.
    poeGravando(true, QStringLiteral("Gravando a categoria..."));
    logica_.PedeDefineCategoriaItem(*trabalhos_, id, [this](TResultadoDe<bool> r) {
        poeGravando(false);
        if (!r.Ok()) {
            MostraResultado(r, {}, QStringLiteral("Atenção"), MB_ICONWARNING);
            return;
        }
        // Reached after a successful write, so an accepted dialog means the category is already
        // stored. EscolheCategoriaItem() can then return the ID without writing anything itself.
        accept();
    });
}

void GerenciaCategorias(TSessaoCliente& Sessao, QWidget* Dono) {
    TfrmCategorias_Gerenciar d(Sessao, Dono);
    d.exec();
}

std::optional<qint64> EscolheCategoriaItem(TSessaoCliente& Sessao, qint64 IDItem, QWidget* Dono) {
    TfrmCategorias_Gerenciar d(Sessao, Dono);
    d.SetIDTicketItem(IDItem);
    if (d.exec() != QDialog::Accepted)
        return std::nullopt;
    // The grid still holds the chosen row after accept(), so the ID is read from it. 0 is a real
    // answer here: a caller must test the optional, not the number.
    return d.IDFocado();
}
