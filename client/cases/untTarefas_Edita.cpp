/*
 * Edits one task in a modal form backed by editor_. carregaEditores copies editor_ into the fields
 * and leEditores copies them back just before saving; colour, client and responsible user skip
 * that return trip, because they reach editor_ as soon as they are chosen. The options, the task,
 * the client's name and the save are requested through trabalhos_ and come back in callbacks, so
 * fields can be refilled while the window is open. Confirma validates, locks the form with
 * poeGravando and closes it only when the save succeeds.
 */
#include "client/cases/untTarefas_Edita.h"

#include "client/cases/untTickets_NovoCaso.h"
#include "client/untOcupado.h"
#include "client/untPesquisa.h"
#include "common/untCores.h"
#include "common/untFuncoesGerais.h"
#include "model/dbClientes.h"
#include "platform/ui/message_box.h"
#include "platform/widgets/DateEdit.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>

namespace {

// Dono must be the form itself: it is installed as the event filter, and its eventFilter is what
// handles Tab in these fields.
QDateTimeEdit* EditorDataHora(QWidget* Dono, const QString& Nome) {
    auto* e = new widgets::DateTimeEdit(Dono);
    e->installEventFilter(Dono);
    e->setObjectName(Nome);
    e->setDisplayFormat(QStringLiteral("dd/MM/yyyy HH:mm"));
    e->setCalendarPopup(true);
    e->setMinimumWidth(150);
    return e;
}

} // namespace

// montaCampos has to come before carregaEditores, which writes to the widgets it creates.
// trabalhos_ is created before PedeOpcoes and the setters that callers use after construction, as
// they all need it.
TfrmTarefas_Edita::TfrmTarefas_Edita(TSessaoCliente& Sessao, QWidget* Dono)
    : TfrmBaseModal(Dono), sessao_(Sessao), editor_(Sessao) {
    setObjectName(QStringLiteral("frmTarefas_Edita"));
    montaCampos();
    setWindowTitle(editor_.Titulo());
    carregaEditores();
    trabalhos_ = new TTrabalhos(Sessao, this);
    trabalhos_->Oque = QStringLiteral("Não foi possível carregar a tarefa");
    LigaOcupado(this, *trabalhos_);
    painel_ = new TPainelOcupado(this);
    resize(560, 480);
    // Os grupos já usados e os usuários chegam num trabalho.
    TEditorTarefa::PedeOpcoes(
        *trabalhos_, Sessao, [this](TResultadoDe<std::pair<QStringList, QList<TUsuarioLista>>> r) {
            if (!MostraResultado(r))
                return;
            // Adding items to an empty combo box selects the first one and overwrites the text.
            // What was typed or loaded meanwhile is therefore kept and put back.
            const QString grupo = cbbGrupo->currentText();
            cbbGrupo->addItems(r.Valor().first);
            cbbGrupo->setCurrentText(grupo);
            // The first user added becomes the current item, and the currentIndexChanged handler
            // would store that user in editor_. The flag keeps the handler quiet until the right
            // one is selected.
            escrevendoResponsavel_ = true;
            for (const TUsuarioLista& u : r.Valor().second)
                cbbResponsavel->addItem(u.Nome, u.ID);
            // An ID that isn't in the list gives -1 and selects nothing, while editor_ keeps the
            // ID.
            cbbResponsavel->setCurrentIndex(cbbResponsavel->findData(editor_.IDResponsavel));
            escrevendoResponsavel_ = false;
        });
}

// Esc and the window's close button arrive here as well, so disabling btnCancelar during a save
// would not be enough.
void TfrmTarefas_Edita::reject() {
    if (gravando_)
        return; // a gravação pedida vai até o fim
    TfrmBaseModal::reject();
}

void TfrmTarefas_Edita::montaCampos() {
    auto* form = new QFormLayout;
    LayoutControl_Base->addLayout(form, 1);
    edtDescricao = new QLineEdit(this);
    edtDescricao->setObjectName(QStringLiteral("edtDescricao"));
    form->addRow(QStringLiteral("Descrição"), edtDescricao);

    edtInicio = EditorDataHora(this, QStringLiteral("edtInicio"));
    edtTermino = EditorDataHora(this, QStringLiteral("edtTermino"));
    auto* datas = new QHBoxLayout;
    datas->addWidget(edtInicio);
    datas->addSpacing(12);
    auto* rotTermino = new QLabel(QStringLiteral("Data de Término"), this);
    rotTermino->setBuddy(edtTermino);
    datas->addWidget(rotTermino);
    datas->addWidget(edtTermino);
    datas->addStretch(1);
    form->addRow(QStringLiteral("Data de Início"), datas);

    cbbGrupo = new QComboBox(this);
    cbbGrupo->setObjectName(QStringLiteral("cbbGrupo"));
    cbbGrupo->setEditable(true);
    cbbGrupo->setCurrentText(QString());
    form->addRow(QStringLiteral("Grupo"), cbbGrupo);

    cboxAvisar = new QCheckBox(QStringLiteral("Avisar Tarefa?"), this);
    cboxAvisar->setObjectName(QStringLiteral("cboxAvisar"));
    edtAvisarEm = EditorDataHora(this, QStringLiteral("edtAvisarEm"));
    // The box starts unchecked and toggled fires only on a change, so the first state has to be
    // set by hand.
    edtAvisarEm->setEnabled(false);
    auto* aviso = new QHBoxLayout;
    aviso->addWidget(cboxAvisar);
    aviso->addSpacing(12);
    auto* rotAvisar = new QLabel(QStringLiteral("Avisar Em"), this);
    rotAvisar->setBuddy(edtAvisarEm);
    aviso->addWidget(rotAvisar);
    aviso->addWidget(edtAvisarEm);
    aviso->addStretch(1);
    form->addRow(QString(), aviso);
    connect(cboxAvisar, &QCheckBox::toggled, edtAvisarEm, &QWidget::setEnabled);

    montaCliente(form);

    montaCorEStatus(form);

    cbbResponsavel = new QComboBox(this);
    cbbResponsavel->setObjectName(QStringLiteral("cbbResponsavel"));
    lciResponsavel = cbbResponsavel;
    form->addRow(QStringLiteral("Usuário Responsável"), cbbResponsavel);
    const bool escolhe = editor_.EscolheResponsavel();
    cbbResponsavel->setVisible(escolhe);
    // The label is a separate widget that the form layout created; hiding only the combo box would
    // leave it alone on the row.
    if (auto* rotulo = form->labelForField(cbbResponsavel))
        rotulo->setVisible(escolhe);
    // Only a choice made by the user may change editor_. The flag shuts out changes made by code,
    // and the index test stops an empty selection from being stored as ID 0.
    connect(cbbResponsavel, &QComboBox::currentIndexChanged, this, [this](int) {
        if (!escrevendoResponsavel_ && cbbResponsavel->currentIndex() >= 0)
            editor_.IDResponsavel = cbbResponsavel->currentData().toLongLong();
    });

    mmoObs = new QPlainTextEdit(this);
    mmoObs->setObjectName(QStringLiteral("mmoObs"));
    form->addRow(QStringLiteral("Observações"), mmoObs);

    btnOk = AdicionaBotao(QStringLiteral("&Ok"), "btnOk");
    btnOk->setDefault(true);
    btnCancelar = AdicionaBotao(QStringLiteral("Cancelar"), "btnCancelar");
    connect(btnOk, &QPushButton::clicked, this, [this] { Confirma(); });
    connect(btnCancelar, &QPushButton::clicked, this, &QDialog::reject);
}

// The name field is read-only, so a client is changed here only through SetaIDCliente, which keeps
// the ID and the displayed name together.
void TfrmTarefas_Edita::montaCliente(QFormLayout* Form) {
    edtCliente = new QLineEdit(this);
    edtCliente->setObjectName(QStringLiteral("edtCliente"));
    edtCliente->setReadOnly(true);
    btnPesquisaCliente = new QToolButton(this);
    btnPesquisaCliente->setObjectName(QStringLiteral("btnPesquisaCliente"));
    btnPesquisaCliente->setText(QStringLiteral("..."));
    btnPesquisaCliente->setToolTip(QStringLiteral("Pesquisar cliente"));
    btnNovoCliente = new QPushButton(QStringLiteral("Novo Cliente"), this);
    btnNovoCliente->setObjectName(QStringLiteral("btnNovoCliente"));
    auto* cliente = new QHBoxLayout;
    cliente->addWidget(edtCliente, 1);
    cliente->addWidget(btnPesquisaCliente);
    cliente->addWidget(btnNovoCliente);
    Form->addRow(QStringLiteral("Cliente"), cliente);
    // O cliente pela pesquisa de clientes, ou um cliente novo cadastrado na hora.
    connect(btnPesquisaCliente, &QToolButton::clicked, this, [this] {
        const qint64 id = AbrePesquisa(sessao_, TSQLClientes::Def().tableName, QStringLiteral("Nome"),
                                       QStringLiteral("ID"), QStringLiteral("RazaoSocial"), QString(), this)
                              .toLongLong();
        // toLongLong gives 0 for anything that isn't a number, so only a real ID replaces the
        // current client.
        if (id > 0)
            SetaIDCliente(id);
    });
    connect(btnNovoCliente, &QPushButton::clicked, this, [this] {
        TfrmNovoCliente dialogo(sessao_, this);
        if (dialogo.exec() == QDialog::Accepted && dialogo.Retorno > 0)
            SetaIDCliente(dialogo.Retorno);
    });
}

void TfrmTarefas_Edita::montaCorEStatus(QFormLayout* Form) {
    edtCor = new QPushButton(this);
    edtCor->setObjectName(QStringLiteral("edtCor"));
    edtCor->setMinimumWidth(120);
    connect(edtCor, &QPushButton::clicked, this, [this] {
        const QColor c = QColorDialog::getColor(CorDoWindows(editor_.Cor, Qt::white), this,
                                                QStringLiteral("Cor do Compromisso"));
        // QColorDialog returns an invalid colour when cancelled, which leaves the old one. An
        // accepted colour goes straight to editor_, since leEditores doesn't read it.
        if (c.isValid()) {
            editor_.Cor = CorParaWindows(c);
            mostraCor();
        }
    });
    cbbStatus = new QComboBox(this);
    cbbStatus->setObjectName(QStringLiteral("cbbStatus"));
    // The item's index equals the status number, which lets leEditores store currentIndex
    // directly.
    for (int i = 0; i < TextosStatusTarefa().size(); ++i)
        cbbStatus->addItem(TextosStatusTarefa()[i], i);
    auto* corStatus = new QHBoxLayout;
    corStatus->addWidget(edtCor);
    corStatus->addSpacing(12);
    auto* rotStatus = new QLabel(QStringLiteral("Status"), this);
    rotStatus->setBuddy(cbbStatus);
    corStatus->addWidget(rotStatus);
    corStatus->addWidget(cbbStatus);
    corStatus->addStretch(1);
    Form->addRow(QStringLiteral("Cor do Compromisso"), corStatus);
}

// A date editor would use Tab to step through day, month and year. The filter sees the key first,
// moves the focus and returns true so the editor never receives it.
bool TfrmTarefas_Edita::eventFilter(QObject* Objeto, QEvent* Evento) {
    if (Evento->type() == QEvent::KeyPress && qobject_cast<QDateTimeEdit*>(Objeto)) {
        const auto* tecla = static_cast<QKeyEvent*>(Evento);
        if (tecla->key() == Qt::Key_Tab || tecla->key() == Qt::Key_Backtab) {
            // Shift+Tab normally arrives as Key_Backtab, which gives false and moves back; the
            // modifier test covers a Tab that is reported together with Shift.
            focusNextPrevChild(tecla->key() == Qt::Key_Tab && !(tecla->modifiers() & Qt::ShiftModifier));
            return true;
        }
    }
    return TfrmBaseModal::eventFilter(Objeto, Evento);
}

// The button shows the colour's code on the colour itself, so the text has to contrast: #000080
// has lightness 64 and gets white, #C0C0C0 has 192 and gets black.
void TfrmTarefas_Edita::mostraCor() {
    const QColor c = CorDoWindows(editor_.Cor, Qt::white);
    edtCor->setText(c.name().toUpper());
    edtCor->setStyleSheet(
        QStringLiteral("background-color: %1; color: %2;")
            .arg(c.name(), c.lightness() < 128 ? QStringLiteral("white") : QStringLiteral("black")));
}

void TfrmTarefas_Edita::carregaEditores() {
    edtDescricao->setText(editor_.Descricao);
    edtInicio->setDateTime(editor_.Inicio);
    edtTermino->setDateTime(editor_.Termino);
    cbbGrupo->setCurrentText(editor_.Grupo);
    cboxAvisar->setChecked(editor_.Avisar);
    // setChecked emits toggled only if the state changes, so the field is enabled or disabled
    // explicitly.
    edtAvisarEm->setEnabled(editor_.Avisar);
    // With no valid alert time the start time is offered, so checking the box begins from a
    // sensible value.
    edtAvisarEm->setDateTime(editor_.AvisarEm.isValid() ? editor_.AvisarEm : editor_.Inicio);
    edtCliente->setText(editor_.NomeCliente());
    mmoObs->setPlainText(editor_.Observacoes);
    // An index outside the list would select nothing, and leEditores would then read -1. A value
    // such as 7 is shown as 3.
    cbbStatus->setCurrentIndex(std::clamp(editor_.Status, 0, 3));
    mostraCor();
    // Carregar uma tarefa põe o responsável dela na escolha (e nele).
    const int i = cbbResponsavel->findData(editor_.IDResponsavel);
    // Until the users arrive the list is empty and the search gives -1. Nothing is lost: the
    // constructor's callback selects from editor_.IDResponsavel later.
    if (i >= 0)
        cbbResponsavel->setCurrentIndex(i);
}

// Colour, client and responsible user are left out on purpose, as editor_ already has them.
void TfrmTarefas_Edita::leEditores() {
    editor_.Descricao = edtDescricao->text();
    editor_.Inicio = edtInicio->dateTime();
    editor_.Termino = edtTermino->dateTime();
    editor_.Grupo = cbbGrupo->currentText();
    editor_.Avisar = cboxAvisar->isChecked();
    editor_.AvisarEm = edtAvisarEm->dateTime();
    editor_.Observacoes = mmoObs->toPlainText();
    editor_.Status = cbbStatus->currentIndex();
}

void TfrmTarefas_Edita::SetaIDTarefa(qint64 ID) {
    if (ID <= 0) {
        // A new task needs no reading, so editor_ is reset at once and no job is started.
        editor_.SetaIDTarefa(0);
        setWindowTitle(editor_.Titulo());
        return;
    }
    // A tarefa é lida numa cópia do editor, num trabalho; os campos mudam quando ela chega.
    editor_.PedeTarefa(*trabalhos_, ID, [this](const TResultado& r) {
        // On failure the title and the fields stay as they were.
        if (!MostraResultado(r))
            return;
        setWindowTitle(editor_.Titulo());
        carregaEditores();
    });
}

// The ID goes to editor_ first because the user list may not have arrived; the index is then -1,
// and the constructor's callback makes the selection from the stored ID. The flag marks the change
// as made by code.
void TfrmTarefas_Edita::SetaIDResponsavel(qint64 ID) {
    editor_.IDResponsavel = ID;
    escrevendoResponsavel_ = true;
    const int i = cbbResponsavel->findData(ID);
    cbbResponsavel->setCurrentIndex(i);
    escrevendoResponsavel_ = false;
}

void TfrmTarefas_Edita::SetaIDCliente(qint64 ID) {
    // O nome do cliente chega num trabalho.
    edtCliente->clear();
    // The field was cleared first so that the previous client's name isn't shown while the new one
    // is on its way.
    editor_.PedeCliente(*trabalhos_, ID, [this] { edtCliente->setText(editor_.NomeCliente()); });
}

// True means that a save was requested, not that it has finished: the result arrives in the
// callback, which closes the window.
bool TfrmTarefas_Edita::Confirma() {
    // Stops a second save from being requested while the first is still running.
    if (gravando_)
        return false;
    if (!ValidaCampo(edtDescricao, QStringLiteral("Descrição")) ||
        !ValidaCampo(edtInicio, QStringLiteral("Data de Início")) ||
        !ValidaCampo(edtTermino, QStringLiteral("Data de Término")))
        return false;
    // Until here only the widgets were checked; Valida works on editor_, so the fields must be
    // copied into it first.
    leEditores();
    QString campo;
    const QString erro = editor_.Valida(&campo);
    if (!erro.isEmpty()) {
        Mensagem(erro, QStringLiteral("Erro"), MB_OK | MB_ICONERROR);
        edtTermino->setFocus();
        return false;
    }
    // A gravação numa cópia, num trabalho (a espera sem cancelar); uma falha deixa o editor aberto
    // com os valores. O aviso ao responsável vai pelo elo de eventos, na thread da janela.
    poeGravando(true);
    editor_.PedeGravacao(*trabalhos_, [this](const TResultado& r) {
        // The form is unlocked before the result is tested, so after a failure the fields can be
        // corrected and saved again.
        poeGravando(false);
        if (!MostraResultado(r))
            return;
        if (sessao_.Eventos)
            AvisaNovaTarefa(sessao_, *editor_.Gravada());
        // Comes last, once the saved task has been announced, because accept ends the exec call
        // that keeps the dialog open.
        accept();
    });
    return true;
}

// Keeps three things in step: the flag that Confirma and reject consult, the enabled state of the
// fields and buttons, and the waiting panel.
void TfrmTarefas_Edita::poeGravando(bool Gravando) {
    gravando_ = Gravando;
    // The casts give the braced list a single element type; with mixed pointer types it could not
    // be deduced.
    for (QWidget* w : {static_cast<QWidget*>(pnlBaseFundo), static_cast<QWidget*>(btnOk),
                       static_cast<QWidget*>(btnCancelar)})
        w->setEnabled(!Gravando);
    if (Gravando)
        painel_->Mostra(QStringLiteral("Gravando a tarefa..."));
    else
        painel_->Esconde();
}

// SetaIDTarefa isn't called, since an editor just built already stands for a new task. The
// client's name may still be arriving when the window opens.
bool AbreNovaTarefaCliente(TSessaoCliente& Sessao, qint64 IDCliente, QWidget* Dono) {
    TfrmTarefas_Edita editor(Sessao, Dono);
    editor.SetaIDResponsavel(Sessao.IDUsuario());
    editor.SetaIDCliente(IDCliente);
    return editor.exec() == QDialog::Accepted;
}

// The session's user is only a starting value; loading the task brings in its own responsible
// user. An ID of 0 or less opens the editor on a new task instead.
bool AbreEditorTarefa(TSessaoCliente& Sessao, qint64 IDTarefa, QWidget* Dono) {
    TfrmTarefas_Edita editor(Sessao, Dono);
    editor.SetaIDResponsavel(Sessao.IDUsuario());
    editor.SetaIDTarefa(IDTarefa);
    return editor.exec() == QDialog::Accepted;
}
