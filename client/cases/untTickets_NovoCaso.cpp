/*
 * Three modal dialogs that create a case, create a customer and search for customers, plus a
 * function that runs the search and hands back the choice. Requests to the server go through each
 * dialog's TTrabalhos and come back in callbacks, so the methods that start them return before the
 * result is known. The two dialogs that save raise gravando_ and disable their controls until the
 * reply: a second Ok or a reject is ignored meanwhile, and the dialog closes only on success. The
 * search dialog fills a tree, copies the chosen row to its public fields and then accepts, so
 * callers read those fields after exec().
 */
#include "client/cases/untTickets_NovoCaso.h"

#include "client/untOcupado.h"
#include "common/untFuncoesGerais.h"
#include "platform/widgets/DateEdit.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>

namespace {

// The object name goes through fromLatin1, so Nome must not hold UTF-8 text beyond ASCII.
QLineEdit* Linha(QWidget* Dono, const char* Nome, bool SoLeitura = false) {
    auto* e = new QLineEdit(Dono);
    e->setObjectName(QString::fromLatin1(Nome));
    e->setReadOnly(SoLeitura);
    return e;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Novo Ticket

TfrmTickets_NovoCaso::TfrmTickets_NovoCaso(TSessaoCliente& Sessao, QWidget* Dono)
    : TfrmBaseModal(Dono), sessao_(Sessao), logica_(Sessao) {
    setObjectName(QStringLiteral("frmTickets_NovoCaso"));
    setWindowTitle(QStringLiteral("Novo Ticket"));
    auto* form = new QFormLayout;
    LayoutControl_Base->addLayout(form);
    edtCliente = Linha(pnlBaseFundo, "edtCliente", true);
    // The customer is only shown here, so neither Tab nor a click stops at it.
    edtCliente->setFocusPolicy(Qt::NoFocus);
    form->addRow(QStringLiteral("Relacionado ao Cliente"), edtCliente);
    cbbCaixa = new QComboBox(pnlBaseFundo);
    cbbCaixa->setObjectName(QStringLiteral("cbbCaixa"));
    cbbCaixa->setCurrentIndex(-1);
    // The placeholder is visible only while the index is -1, that is, until a box is chosen or
    // filled in from the case.
    cbbCaixa->setPlaceholderText(QStringLiteral("(escolha a caixa)"));
    form->addRow(QStringLiteral("Caixa"), cbbCaixa);
    cbbTipo = new QComboBox(pnlBaseFundo);
    cbbTipo->setObjectName(QStringLiteral("cbbTipo"));
    cbbTipo->addItems({QStringLiteral("Telefone"), QStringLiteral("Presencial")});
    form->addRow(QStringLiteral("Tipo"), cbbTipo);
    edtAssunto = Linha(pnlBaseFundo, "edtAssunto");
    form->addRow(QStringLiteral("Assunto"), edtAssunto);
    edtData = new widgets::DateTimeEdit(QDateTime::currentDateTime(), pnlBaseFundo);
    edtData->setObjectName(QStringLiteral("edtData"));
    edtData->setDisplayFormat(QStringLiteral("dd/MM/yyyy HH:mm"));
    edtData->setCalendarPopup(true);
    form->addRow(QStringLiteral("Data de Cadastro"), edtData);

    lcgTicket = new QGroupBox(QStringLiteral("Relacionado ao Caso"), pnlBaseFundo);
    lcgTicket->setObjectName(QStringLiteral("lcgTicket"));
    auto* formCaso = new QFormLayout(lcgTicket);
    edtProtocolo = Linha(lcgTicket, "edtProtocolo", true);
    formCaso->addRow(QStringLiteral("Protocolo"), edtProtocolo);
    edtAssuntoCaso = Linha(lcgTicket, "edtAssuntoCaso", true);
    formCaso->addRow(QStringLiteral("Assunto"), edtAssuntoCaso);
    // Hidden for a plain new case; SetIDTicket shows the group when it gets a positive ID.
    lcgTicket->hide();
    LayoutControl_Base->addWidget(lcgTicket);

    auto* rotulo = new QLabel(QStringLiteral("Descrição do Caso"), pnlBaseFundo);
    LayoutControl_Base->addWidget(rotulo);
    mmoCorpo = new QPlainTextEdit(pnlBaseFundo);
    mmoCorpo->setObjectName(QStringLiteral("mmoCorpo"));
    // Tab leaves the text instead of writing a tab character; without this the tab order set below
    // would stop here.
    mmoCorpo->setTabChangesFocus(true);
    rotulo->setBuddy(mmoCorpo);
    LayoutControl_Base->addWidget(mmoCorpo, 1);

    btnOk = AdicionaBotao(QStringLiteral("&Ok"), "btnOk");
    btnCancelar = AdicionaBotao(QStringLiteral("Cancelar"), "btnCancelar");
    connect(btnOk, &QPushButton::clicked, this, [this] { Ok(); });
    // QDialog::reject is virtual, so the button reaches the override in this class and is ignored
    // during a save, like Esc.
    connect(btnCancelar, &QPushButton::clicked, this, &QDialog::reject);
    // Pelo teclado: caixa, tipo, assunto, descrição e só então a data (o Tab anda pelas partes dela).
    setTabOrder(cbbCaixa, cbbTipo);
    // Each pair starts with the widget that ended the pair before it. Keep that chain when
    // inserting a field, since each call places only its second widget after its first.
    setTabOrder(cbbTipo, edtAssunto);
    setTabOrder(edtAssunto, mmoCorpo);
    setTabOrder(mmoCorpo, edtData);
    setTabOrder(edtData, btnOk);
    setTabOrder(btnOk, btnCancelar);
    trabalhos_ = new TTrabalhos(Sessao, this);
    trabalhos_->Oque = QStringLiteral("Não foi possível gravar o caso");
    LigaOcupado(this, *trabalhos_);
    painel_ = new TPainelOcupado(this);
    resize(560, 480);
    // Comes last because it uses trabalhos_ and its reply writes to the widgets. It asks for the
    // boxes even before a customer or a case is set.
    pedeDados();
}

// Loads the names, the case data and, until they have been read once, the boxes, for the IDs held
// in logica_ at this moment. SetIDCliente and SetIDTicket call it again after changing an ID.
void TfrmTickets_NovoCaso::pedeDados() {
    // Um pedido mais novo (outro cliente, outro caso) torna o anterior velho: só o último é aplicado.
    const bool comCaixas = !caixasLidas_;
    // comCaixas is captured by value so that the reply knows whether it was asked to bring the
    // boxes. caixasLidas_ changes only when a reply is applied, so if this request is superseded
    // or fails, the next one asks for the boxes again.
    PedeDadosNovoCaso(*trabalhos_, sessao_, logica_.IDCliente(), logica_.IDTicket(), comCaixas,
                      [this, comCaixas](TResultadoDe<TDadosNovoCaso> r) {
                          // On failure the fields stay as they are. The function handed over
                          // repeats pedeDados, which reads the IDs afresh instead of reusing those
                          // of the failed request.
                          if (!MostraResultado(r, [this] { pedeDados(); }))
                              return;
                          logica_.AplicaDados(r.Valor());
                          if (comCaixas && !caixasLidas_) {
                              caixasLidas_ = true;
                              // The user may already have picked a box, so the choice is
                              // remembered by its ID, because positions can change when the list
                              // is refilled. If that ID is not in the new list, findData gives -1
                              // and the combo goes back to no choice.
                              const QVariant escolhida = cbbCaixa->currentData();
                              cbbCaixa->clear();
                              for (const auto& [nome, id] : r.Valor().Caixas)
                                  cbbCaixa->addItem(nome, id);
                              cbbCaixa->setCurrentIndex(escolhida.isValid() ? cbbCaixa->findData(escolhida)
                                                                            : -1);
                          }
                          // Must follow the filling of the combo, because it looks there for the
                          // case's box and would add a spare entry if the list were still empty.
                          mostraDados();
                      });
}

// Copies what logica_ holds to the fields. Without a case it stops after the customer's name,
// which leaves the box chosen by the user alone.
void TfrmTickets_NovoCaso::mostraDados() {
    edtCliente->setText(logica_.NomeCliente);
    if (logica_.IDTicket() <= 0)
        return;
    edtProtocolo->setText(logica_.ProtocoloCaso);
    edtAssuntoCaso->setText(logica_.AssuntoCaso);
    // With CaixaCaso 7 and a list of three boxes that lacks it, findData gives -1, "Caixa 7" is
    // added as the fourth item and i becomes 3. With CaixaCaso 0 and no such item, nothing is
    // added and i stays -1, so no box is selected.
    int i = cbbCaixa->findData(logica_.CaixaCaso);
    if (i < 0 && logica_.CaixaCaso > 0) {
        // A caixa do caso, mesmo quando o usuário não a vê na lista.
        cbbCaixa->addItem(QStringLiteral("Caixa %1").arg(logica_.CaixaCaso), logica_.CaixaCaso);
        i = cbbCaixa->count() - 1;
    }
    cbbCaixa->setCurrentIndex(i);
}

// Disabling the panel keeps the fields equal to what was sent while the save runs. Each call with
// true needs a later call with false on success and on failure alike, because reject does nothing
// while gravando_ is set and the dialog could not be left.
void TfrmTickets_NovoCaso::poeGravando(bool Gravando) {
    gravando_ = Gravando;
    for (QWidget* w : {static_cast<QWidget*>(pnlBaseFundo), static_cast<QWidget*>(btnOk),
                       static_cast<QWidget*>(btnCancelar)})
        w->setEnabled(!Gravando);
    if (Gravando)
        painel_->Mostra(QStringLiteral("Gravando o caso..."));
    else
        painel_->Esconde();
}

void TfrmTickets_NovoCaso::reject() {
    if (gravando_)
        return; // o caso pedido não fica pela metade: Esc espera o fim da gravação
    TfrmBaseModal::reject();
}

// Keeps the case ID and changes only the customer. The old name is cleared at once so that it is
// not shown for the new customer while the request is under way.
void TfrmTickets_NovoCaso::SetIDCliente(qint64 ID) {
    logica_.DefineIDs(ID, logica_.IDTicket());
    logica_.NomeCliente.clear();
    edtCliente->clear();
    pedeDados();
}

// Zero or less means a new case: -5 is stored as 0, the group is hidden, the box can be chosen and
// nothing is requested. A positive ID means an item under an existing case, whose box is shown but
// cannot be changed, so the combo is locked.
void TfrmTickets_NovoCaso::SetIDTicket(qint64 ID) {
    logica_.DefineIDs(logica_.IDCliente(), std::max<qint64>(ID, 0));
    lcgTicket->setVisible(ID > 0);
    cbbCaixa->setEnabled(ID <= 0);
    if (ID <= 0)
        return;
    // The data of the previous case must not stay on screen until the new reply arrives.
    edtProtocolo->clear();
    edtAssuntoCaso->clear();
    pedeDados();
}

// The combo is disabled when the item belongs to a case, so the focus goes to the subject instead.
// This works only if SetIDTicket was called before the dialog is shown.
void TfrmTickets_NovoCaso::FormShow() {
    if (cbbCaixa->isEnabled())
        cbbCaixa->setFocus();
    else
        edtAssunto->setFocus();
}

bool TfrmTickets_NovoCaso::Ok() {
    if (gravando_)
        return false;
    // The box is demanded only for a new case; under an existing case the combo is locked and the
    // user could not fill it in.
    if (logica_.IDTicket() <= 0 && !ValidaCampo(cbbCaixa, QStringLiteral("Caixa")))
        return false;
    logica_.DataCadastro = edtData->dateTime();
    logica_.Assunto = edtAssunto->text();
    logica_.Texto = mmoCorpo->toPlainText();
    logica_.Tipo = cbbTipo->currentText();
    // With nothing selected currentData is an invalid QVariant, and toLongLong turns it into 0.
    logica_.IDCaixa = cbbCaixa->currentData().toLongLong();
    // A gravação numa cópia, num trabalho: o diálogo não muda o que ela lê.
    poeGravando(true);
    // The controls are released before the result is examined, so after an error the user finds
    // the typed values and can try again or cancel.
    logica_.PedeGravacao(*trabalhos_, [this](const TResultado& r) {
        poeGravando(false);
        if (!r.Ok()) {
            MostraResultado(r, {}, QStringLiteral("Atenção"), MB_ICONWARNING);
            return;
        }
        accept();
    });
    // True means that the save was requested, not that it succeeded; success is known when the
    // dialog is accepted.
    return true;
}

// ---------------------------------------------------------------------------------------------
// Novo Cliente

TfrmNovoCliente::TfrmNovoCliente(TSessaoCliente& Sessao, QWidget* Dono)
    : TfrmBaseModal(Dono), sessao_(Sessao) {
    setObjectName(QStringLiteral("frmNovoCliente"));
    setWindowTitle(QStringLiteral("Novo Cliente"));
    auto* form = new QFormLayout;
    LayoutControl_Base->addLayout(form);
    edtNome = Linha(pnlBaseFundo, "edtNome");
    form->addRow(QStringLiteral("Nome"), edtNome);
    edtRazaoSocial = Linha(pnlBaseFundo, "edtRazaoSocial");
    form->addRow(QStringLiteral("Razão Social"), edtRazaoSocial);
    edtTelefone = Linha(pnlBaseFundo, "edtTelefone");
    form->addRow(QStringLiteral("Telefone"), edtTelefone);
    auto* rotulo = new QLabel(QStringLiteral("E-mails (separe-os usando Enter)"), pnlBaseFundo);
    LayoutControl_Base->addWidget(rotulo);
    mmoEmails = new QPlainTextEdit(pnlBaseFundo);
    mmoEmails->setObjectName(QStringLiteral("mmoEmails"));
    // Enter separates the addresses in this field, while Tab moves on to the next control.
    mmoEmails->setTabChangesFocus(true);
    rotulo->setBuddy(mmoEmails);
    LayoutControl_Base->addWidget(mmoEmails, 1);
    btnOk = AdicionaBotao(QStringLiteral("&Ok"), "btnOk");
    btnCancelar = AdicionaBotao(QStringLiteral("Cancelar"), "btnCancelar");
    connect(btnOk, &QPushButton::clicked, this, [this] { Ok(); });
    connect(btnCancelar, &QPushButton::clicked, this, &QDialog::reject);
    trabalhos_ = new TTrabalhos(Sessao, this);
    trabalhos_->Oque = QStringLiteral("Não foi possível gravar o cliente");
    LigaOcupado(this, *trabalhos_);
    painel_ = new TPainelOcupado(this);
    setFixedSize(440, 340);
}

void TfrmNovoCliente::reject() {
    if (gravando_)
        return; // o cliente pedido não fica pela metade: Esc espera o fim da gravação
    TfrmBaseModal::reject();
}

// Name and e-mails are required; company name and telephone are sent as typed, even when empty.
// The e-mails are checked only once the name has passed, so one missing field is dealt with at a
// time.
bool TfrmNovoCliente::Ok() {
    if (gravando_)
        return false;
    if (!ValidaCampo(edtNome, QStringLiteral("Nome")) || !ValidaCampo(mmoEmails, QStringLiteral("E-mails")))
        return false;
    // A gravação num trabalho; o diálogo fica com os valores até ela voltar (e depois de uma falha).
    gravando_ = true;
    for (QWidget* w : {static_cast<QWidget*>(pnlBaseFundo), static_cast<QWidget*>(btnOk),
                       static_cast<QWidget*>(btnCancelar)})
        w->setEnabled(false);
    painel_->Mostra(QStringLiteral("Gravando o cliente..."));
    // The texts are read from the fields here, when the request is made, and the address field
    // goes as one text with its line breaks.
    PedeNovoCliente(*trabalhos_, sessao_, edtNome->text(), edtRazaoSocial->text(), edtTelefone->text(),
                    mmoEmails->toPlainText(), [this](TResultadoDe<qint64> r) {
                        // The flag and the controls are restored for both outcomes, since
                        // otherwise a failed save would leave a dialog that ignores Ok and Esc.
                        gravando_ = false;
                        for (QWidget* w : {static_cast<QWidget*>(pnlBaseFundo), static_cast<QWidget*>(btnOk),
                                           static_cast<QWidget*>(btnCancelar)})
                            w->setEnabled(true);
                        painel_->Esconde();
                        if (!r.Ok()) {
                            MostraResultado(r, {}, QStringLiteral("Atenção"), MB_ICONWARNING);
                            return;
                        }
                        // Set before accept, because the caller reads it as soon as exec()
                        // returns. After a cancel it is still 0, which NovoClienteClick takes as
                        // no customer.
                        Retorno = r.Valor();
                        accept();
                    });
    return true;
}

// ---------------------------------------------------------------------------------------------
// Pesquisa Clientes

TfrmTickets_Pesquisa::TfrmTickets_Pesquisa(TSessaoCliente& Sessao, QWidget* Dono)
    : TfrmBaseModal(Dono), sessao_(Sessao) {
    setObjectName(QStringLiteral("frmTickets_Pesquisa"));
    setWindowTitle(QStringLiteral("Pesquisa Clientes"));
    auto* linha = new QHBoxLayout;
    LayoutControl_Base->addLayout(linha);
    auto* rCampo = new QLabel(QStringLiteral("Procurar Por"), pnlBaseFundo);
    linha->addWidget(rCampo);
    cbbCampo = new QComboBox(pnlBaseFundo);
    cbbCampo->setObjectName(QStringLiteral("cbbCampo"));
    // The position of each text is its TCampoPesquisaClientes value: Pesquisar casts the index to
    // that type, and cpNome and cpProtocolo are compared with it. Reorder the two together.
    cbbCampo->addItems({QStringLiteral("E-mail"), QStringLiteral("Nome"), QStringLiteral("Razão Social"),
                        QStringLiteral("Protocolo")});
    // Quem procura um cliente digita quase sempre o nome.
    cbbCampo->setCurrentIndex(cpNome);
    rCampo->setBuddy(cbbCampo);
    linha->addWidget(cbbCampo);
    auto* rValor = new QLabel(QStringLiteral("Valor"), pnlBaseFundo);
    linha->addWidget(rValor);
    edtValor = Linha(pnlBaseFundo, "edtValor");
    rValor->setBuddy(edtValor);
    linha->addWidget(edtValor, 1);
    btnPesquisar = new QPushButton(QStringLiteral("&Pesquisar"), pnlBaseFundo);
    btnPesquisar->setObjectName(QStringLiteral("btnPesquisar"));
    linha->addWidget(btnPesquisar);
    btnNovoCliente = new QPushButton(QStringLiteral("Novo Cliente"), pnlBaseFundo);
    btnNovoCliente->setObjectName(QStringLiteral("btnNovoCliente"));
    linha->addWidget(btnNovoCliente);

    GridLocalizados = new QTreeWidget(pnlBaseFundo);
    GridLocalizados->setObjectName(QStringLiteral("GridLocalizados"));
    // MostraClientes fills the columns in this order and Ok reads them back by number: 0 for the
    // name, 2 for the ID and 3 for the protocol.
    GridLocalizados->setHeaderLabels({QStringLiteral("Nome"), QStringLiteral("Razão Social"),
                                      QStringLiteral("ID"), QStringLiteral("Protocolo")});
    GridLocalizados->header()->resizeSection(0, 280);
    GridLocalizados->header()->resizeSection(1, 200);
    // The hidden state of this column is also data: RetornouProtocolo reads it to tell what kind
    // of search was made.
    GridLocalizados->hideColumn(3);
    LayoutControl_Base->addWidget(GridLocalizados, 1);
    // A pesquisa que não achou ninguém diz isso (a lista vazia sozinha não diz nada).
    lbNenhum = new QLabel(QStringLiteral("Nenhum cliente encontrado."), pnlBaseFundo);
    lbNenhum->setObjectName(QStringLiteral("lbNenhum"));
    lbNenhum->setVisible(false);
    LayoutControl_Base->addWidget(lbNenhum);

    btnOk = AdicionaBotao(QStringLiteral("&Ok"), "btnOk");
    btnCancelar = AdicionaBotao(QStringLiteral("Cancelar"), "btnCancelar");
    connect(btnOk, &QPushButton::clicked, this, [this] { Ok(); });
    connect(btnCancelar, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnPesquisar, &QPushButton::clicked, this, [this] { Pesquisar(); });
    connect(btnNovoCliente, &QPushButton::clicked, this, [this] { NovoClienteClick(); });
    connect(GridLocalizados, &QTreeWidget::itemDoubleClicked, this, [this] { Ok(); });
    // Text typed before the switch to Protocolo is converted here; the handler below sees only
    // later typing.
    connect(cbbCampo, &QComboBox::currentIndexChanged, this, [this](int i) {
        // Protocolo em maiúsculas.
        if (i == cpProtocolo)
            edtValor->setText(edtValor->text().toUpper());
    });
    // textEdited fires for typing but not for setText, so the correction does not call itself.
    // setText moves the cursor to the end, hence the saved position: typing x inside "AB" gives
    // "AxB" with the cursor at 2, and after the change to "AXB" it returns from 3 to 2.
    connect(edtValor, &QLineEdit::textEdited, this, [this](const QString& t) {
        if (cbbCampo->currentIndex() == cpProtocolo && t != t.toUpper()) {
            const int pos = edtValor->cursorPosition();
            edtValor->setText(t.toUpper());
            edtValor->setCursorPosition(pos);
        }
    });
    // eventFilter handles the keys of these two widgets only and receives them through these
    // calls.
    edtValor->installEventFilter(this);
    GridLocalizados->installEventFilter(this);
    // Enter no texto pesquisa (o filtro de eventos); nenhum botão responde a ele sozinho, nem o
    // "Novo Cliente".
    for (QPushButton* b : {btnOk, btnPesquisar, btnNovoCliente, btnCancelar})
        b->setAutoDefault(false);
    trabalhos_ = new TTrabalhos(Sessao, this);
    trabalhos_->Oque = QStringLiteral("Não foi possível pesquisar os clientes");
    LigaOcupado(GridLocalizados, *trabalhos_);
    resize(760, 440);
}

void TfrmTickets_Pesquisa::FormShow() {
    TfrmBaseModal::FormShow();
    // Quem abre a pesquisa digita logo o que procura.
    edtValor->setFocus();
}

// Lets the whole search be done by keyboard: Enter in the text searches, Down enters the list, Up
// on its first row goes back, and Enter in the list chooses. Returning true consumes the key, so
// the widget does not act on it as well.
bool TfrmTickets_Pesquisa::eventFilter(QObject* Objeto, QEvent* Evento) {
    if (Evento->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(Evento);
        if (Objeto == edtValor && (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter)) {
            Pesquisar();
            return true;
        }
        if (Objeto == edtValor && k->key() == Qt::Key_Down) {
            GridLocalizados->setFocus();
            // A row that is already current is kept; the first one is taken only when there is
            // none. An empty list just receives the focus.
            if (!GridLocalizados->currentItem() && GridLocalizados->topLevelItemCount() > 0)
                GridLocalizados->setCurrentItem(GridLocalizados->topLevelItem(0));
            return true;
        }
        // In an empty list both sides are null and therefore equal, so Up still leads back to the
        // text. On an e-mail row the current item is a child and the key moves through the list as
        // usual.
        if (Objeto == GridLocalizados && k->key() == Qt::Key_Up &&
            GridLocalizados->currentItem() == GridLocalizados->topLevelItem(0)) {
            edtValor->setFocus();
            return true;
        }
        if (Objeto == GridLocalizados && (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter)) {
            Ok();
            return true;
        }
    }
    return TfrmBaseModal::eventFilter(Objeto, Evento);
}

// Reflects the last search requested, not the field now selected in the combo: changing the combo
// without searching leaves the column as it was.
bool TfrmTickets_Pesquisa::RetornouProtocolo() const {
    return !GridLocalizados->isColumnHidden(3);
}

// Each customer becomes a top-level row and its addresses become child rows, so a customer with
// two e-mails takes three lines. The tree owns the items through their parent, and clear() deletes
// those of the previous search. Repainting is suspended meanwhile and must be turned on again at
// the end.
void TfrmTickets_Pesquisa::MostraClientes(const QVector<TClienteEncontrado>& Clientes) {
    GridLocalizados->setUpdatesEnabled(false);
    GridLocalizados->clear();
    for (const TClienteEncontrado& c : Clientes) {
        auto* linha =
            new QTreeWidgetItem(GridLocalizados, {c.Nome, c.RazaoSocial, QString::number(c.ID), c.Protocolo});
        for (const QString& e : c.Emails)
            new QTreeWidgetItem(linha, {e});
    }
    GridLocalizados->expandAll();
    lbNenhum->setVisible(Clientes.isEmpty());
    // A current row lets Ok or Enter work right after the search. With no results there is none,
    // and Ok returns false.
    if (GridLocalizados->topLevelItemCount() > 0)
        GridLocalizados->setCurrentItem(GridLocalizados->topLevelItem(0));
    GridLocalizados->setUpdatesEnabled(true);
}

void TfrmTickets_Pesquisa::Pesquisar() {
    const auto campo = static_cast<TCampoPesquisaClientes>(cbbCampo->currentIndex());
    // The column changes when the search is requested, while the rows change only when its reply
    // arrives.
    GridLocalizados->setColumnHidden(3, campo != cpProtocolo);
    // Uma pesquisa mais nova torna a anterior velha; a lista fica como estava até a resposta.
    PedePesquisaClientes(*trabalhos_, sessao_, campo, edtValor->text(), SomenteFonesEPresenciais,
                         [this](TResultadoDe<QVector<TClienteEncontrado>> r) {
                             if (!r.Ok()) {
                                 MostraResultado(r, {}, QStringLiteral("Atenção"), MB_ICONWARNING);
                                 return;
                             }
                             MostraClientes(r.Valor());
                         });
}

// Returns false and leaves the dialog open when no row is current. The fields are filled before
// accept because PesquisaCliente reads them once exec() returns.
bool TfrmTickets_Pesquisa::Ok() {
    QTreeWidgetItem* i = GridLocalizados->currentItem();
    if (!i)
        return false;
    // An e-mail row stands for its customer. The tree has only two levels, so one step up is
    // enough.
    if (i->parent())
        i = i->parent();
    IDCliente = i->text(2).toLongLong();
    Protocolo = i->text(3);
    Nome = i->text(0);
    accept();
    return true;
}

// Creates a customer through PedeNovoCliente when it is set, otherwise through the dialog, and
// then chooses that customer at once. An ID of zero or less means that none was created, and the
// current list and search are left untouched.
void TfrmTickets_Pesquisa::NovoClienteClick() {
    qint64 id = 0;
    if (PedeNovoCliente) {
        id = PedeNovoCliente();
    } else {
        TfrmNovoCliente d(sessao_, this);
        if (d.exec() == QDialog::Accepted)
            id = d.Retorno;
    }
    if (id <= 0)
        return;
    // O cliente novo com os seus endereços, lido num trabalho; a pesquisa em curso fica velha.
    trabalhos_->Descarta(QStringLiteral("pesquisa"));
    PedeClientePorID(*trabalhos_, sessao_, id, [this](TResultadoDe<std::optional<TClienteEncontrado>> r) {
        if (!MostraResultado(r))
            return;
        const auto& c = r.Valor();
        // Has to run before Ok, which takes the current row: MostraClientes makes the new
        // customer's row current. If the reply holds no customer the list is emptied, Ok finds no
        // row and the dialog stays open.
        MostraClientes(c ? QVector<TClienteEncontrado>{*c} : QVector<TClienteEncontrado>{});
        NovoCliente = true;
        Ok();
    });
}

// Blocks in exec() until the user chooses or cancels.
std::optional<TClienteEscolhido> PesquisaCliente(TSessaoCliente& Sessao, bool SomenteFonesEPresenciais,
                                                 QWidget* Dono) {
    TfrmTickets_Pesquisa p(Sessao, Dono);
    // Set before exec(), since each search reads it when it is requested.
    p.SomenteFonesEPresenciais = SomenteFonesEPresenciais;
    if (p.exec() != QDialog::Accepted)
        return std::nullopt;
    // Ok copies the protocol column even while it is hidden, so it is passed on only after a
    // search by protocol; otherwise the caller gets an empty text.
    return TClienteEscolhido{p.IDCliente, p.Nome, p.RetornouProtocolo() ? p.Protocolo : QString(),
                             p.NovoCliente};
}
