/*
 * Screen for maintaining the system's users, built on the generic record screen of
 * TfrmBaseCadastros. Editors are tied to fields of the current record, and CarregaEditores
 * refreshes the two combos and the customer list along with them. Groups and customers are read in
 * the background by logica_, whose signals bring them to the screen, so a reply can arrive after
 * the user has moved to another record and is checked against the current ID. Saving is also
 * asynchronous: Gravou reports the end, and a refused field receives the focus.
 */
#include "client/cases/untUsuarios.h"

#include "client/cases/untAdmEditores.h"
#include "client/email/untInsereAssinaturas.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QStandardItemModel>
#include <QStyle>
#include <QTreeView>

// The order matters: the ID row is added first to stand on top, montaCampos creates ligaGrupo_,
// which MostraGrupos uses, and the table is set only when the editors, the grid and the signals
// are ready.
TfrmUsuarios::TfrmUsuarios(TSessaoCliente& Sessao, QWidget* Dono)
    : TfrmBaseCadastros(Sessao, IDTelaUsuarios, Dono), logica_(Sessao, Cadastro()) {
    setObjectName(QStringLiteral("frmUsuarios"));
    setWindowTitle(QStringLiteral("Usuários do Sistema"));
    edtID = CriaEditorID();
    LayoutCampos->addRow(QStringLiteral("ID"), edtID);
    montaCampos();
    montaGradeClientes();
    ligaLogica();
    MostraGrupos();
    SetaTabela(QStringLiteral("Usuarios"));
}

void TfrmUsuarios::montaCampos() {
    // Builds an editor with a search button inside it and ties it to Campo. PeloNome is captured
    // by value because the click comes long after this call has ended.
    const auto comPesquisa = [this](const QString& Nome, const QString& Campo, bool PeloNome) {
        auto* e = new QLineEdit(LayoutControlBase);
        e->setObjectName(Nome);
        e->setMaxLength(50);
        auto* a = e->addAction(style()->standardIcon(QStyle::SP_FileDialogContentsView),
                               QLineEdit::TrailingPosition);
        a->setToolTip(QStringLiteral("Pesquisar"));
        connect(a, &QAction::triggered, this, [this, PeloNome] { edtLoginPropertiesButtonClick(PeloNome); });
        Liga(e, Campo);
        return e;
    };
    edtLogin = comPesquisa(QStringLiteral("edtLogin"), QStringLiteral("Login"), false);
    LayoutCampos->addRow(QStringLiteral("Login"), edtLogin);
    edtNome = comPesquisa(QStringLiteral("edtNome"), QStringLiteral("Nome"), true);
    LayoutCampos->addRow(QStringLiteral("Nome"), edtNome);
    edtSenha = CriaEditSenha(LayoutControlBase, QStringLiteral("edtSenha"));
    // An empty field is shown as "no change"; the editor is emptied after each successful save,
    // which brings this text back.
    edtSenha->setPlaceholderText(QStringLiteral("(sem mudança)"));
    edtSenha->setMaximumWidth(320);
    Liga(edtSenha, QStringLiteral("Senha"));
    LayoutCampos->addRow(QStringLiteral("Senha"), edtSenha);
    cboxAdministrador =
        new QCheckBox(QStringLiteral("Esse usuário é administrador do sistema"), LayoutControlBase);
    cboxAdministrador->setObjectName(QStringLiteral("cboxAdministrador"));
    Liga(cboxAdministrador, QStringLiteral("Administrador"));
    LayoutCampos->addRow(QString(), cboxAdministrador);
    cbbGrupo = new QComboBox(LayoutControlBase);
    cbbGrupo->setObjectName(QStringLiteral("cbbGrupo"));
    // The list holds the value of each combo item by position. It starts with a single 0 and
    // MostraGrupos replaces it when it fills the combo.
    ligaGrupo_ = new TLigaCombo(*this, cbbGrupo, QStringLiteral("IDGrupo"), {qint64(0)});
    LayoutCampos->addRow(QStringLiteral("Grupo de Acesso"), cbbGrupo);
    cboxInativo = new QCheckBox(QStringLiteral("Este usuário está inativo (não poderá mais ser usado)"),
                                LayoutControlBase);
    cboxInativo->setObjectName(QStringLiteral("cboxInativo"));
    Liga(cboxInativo, QStringLiteral("Inativo"));
    LayoutCampos->addRow(QString(), cboxInativo);
    cbbAuditoria = new QComboBox(LayoutControlBase);
    cbbAuditoria->setObjectName(QStringLiteral("cbbAuditoria"));
    cbbAuditoria->addItems({QStringLiteral("Não participa"), QStringLiteral("É supervisor de e-mails"),
                            QStringLiteral("Tem e-mails supervisionados")});
    // Values and texts are paired by position: choosing the second text, index 1, stands for
    // uaAuditor. Insert or move an entry in both lists together.
    ligaAuditoria_ = new TLigaCombo(
        *this, cbbAuditoria, QStringLiteral("Auditoria"),
        {QStringLiteral("uaNenhum"), QStringLiteral("uaAuditor"), QStringLiteral("uaEhAuditado")});
    LayoutCampos->addRow(QStringLiteral("Supervisão"), cbbAuditoria);
    btnAssinatura = new QPushButton(QStringLiteral("Editar Assinatura"), LayoutControlBase);
    btnAssinatura->setObjectName(QStringLiteral("btnAssinatura"));
    connect(btnAssinatura, &QPushButton::clicked, this, [this] { logica_.EditaAssinaturas(); });
    auto* linha = new QHBoxLayout;
    linha->addWidget(btnAssinatura);
    linha->addStretch(1);
    LayoutCampos->addRow(QString(), linha);
}

void TfrmUsuarios::montaGradeClientes() {
    // Os clientes de que o usuário é responsável pelo atendimento.
    Grid = new QTreeView(LayoutControlBase);
    Grid->setObjectName(QStringLiteral("Grid"));
    // The model is a child of the grid and goes away with it. Its rows are written only by
    // CarregaClientesUsuario, and the user cannot edit them.
    modeloClientes = new QStandardItemModel(0, 2, Grid);
    modeloClientes->setHorizontalHeaderLabels({QStringLiteral("Código"), QStringLiteral("Nome")});
    Grid->setModel(modeloClientes);
    Grid->setRootIsDecorated(false);
    Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Grid->header()->setSectionResizeMode(1, QHeaderView::Stretch);
    LayoutCampos->addRow(QStringLiteral("Responsável pelo atendimento dos clientes"), Grid);
}

void TfrmUsuarios::ligaLogica() {
    logica_.EscolheAssinaturas = [this](QString& Cabecalho, QString& Rodape) {
        return SelecionaAssinaturas(sessao_, Cabecalho, Rodape, this);
    };
    // A linha, os grupos e os clientes do usuário vêm por trabalhos: a janela nunca espera o servidor.
    UsaTrabalhos(logica_.Trabalhos());
    // The list is redrawn on failure too, from whatever logica_ holds, and then the result is
    // shown with a function that repeats the request.
    connect(&logica_, &TUsuariosLogica::GruposCarregados, this, [this](const TResultado& r) {
        MostraGrupos();
        MostraResultado(r, [this] { logica_.CarregaGruposAsync(); });
    });
    connect(&logica_, &TUsuariosLogica::ClientesCarregados, this, [this](const TResultado& r) {
        CarregaClientesUsuario();
        // The repeat asks for the user who is current at that moment. It calls logica_ directly
        // because CarregaEditores does not ask again for an ID it has already requested.
        MostraResultado(r, [this] { logica_.CarregaClientesAsync(Cadastro().IDAtual()); });
    });
    connect(&Cadastro(), &TCadastro::Gravou, this, [this](const TResultado& r) {
        if (r.Ok()) {
            // The typed password must not remain in the editor after it has been saved.
            edtSenha->clear();
            return;
        }
        if (QWidget* e = Editor(logica_.CampoRecusado))
            e->setFocus();
    });
}

// Spontaneous events come from the window system, for example when a minimized window is restored,
// and do not reload the groups.
void TfrmUsuarios::showEvent(QShowEvent* Evento) {
    // A lista de grupos é pedida de novo a cada vez que a tela aparece.
    if (!Evento->spontaneous())
        logica_.CarregaGruposAsync();
    TfrmBaseCadastros::showEvent(Evento);
}

// Rebuilding the combo changes its index and emits signals, so Navegando is raised meanwhile. The
// former value is put back instead of false, because the method may run when it is already true.
void TfrmUsuarios::MostraGrupos() {
    const bool antes = Cadastro().Navegando;
    Cadastro().Navegando = true;
    cbbGrupo->clear();
    QVariantList valores;
    for (const TItemLista& g : logica_.Grupos()) {
        cbbGrupo->addItem(g.Texto);
        valores << g.ID;
    }
    // Item and value share a position: groups with IDs 3 and 8 become rows 0 and 1 and the list
    // {3, 8}.
    ligaGrupo_->SetaValores(valores);
    Cadastro().Navegando = antes;
    // Clearing the combo lost the selection, so the record's group is loaded again, now against
    // the new values.
    ligaGrupo_->Carrega();
}

// Empties the grid first and fills it only if the list in logica_ belongs to the current user.
// With user 12 on screen and a list read for user 9, it stays empty until ClientesCarregados calls
// this again.
void TfrmUsuarios::CarregaClientesUsuario() {
    modeloClientes->removeRows(0, modeloClientes->rowCount());
    // Os clientes de outro usuário (a leitura dos deste ainda não voltou, ou falhou) não aparecem.
    const qint64 id = Cadastro().IDAtual();
    // IDs of zero or less all mean no saved user, so 0 and -1 count as a match although they
    // differ.
    if (logica_.IDClientes() != id && !(id <= 0 && logica_.IDClientes() <= 0))
        return;
    for (const TItemLista& c : logica_.Clientes())
        modeloClientes->appendRow({new QStandardItem(QString::number(c.ID)), new QStandardItem(c.Texto)});
}

void TfrmUsuarios::CarregaEditores() {
    TfrmBaseCadastros::CarregaEditores();
    ligaGrupo_->Carrega();
    ligaAuditoria_->Carrega();
    // A lista dos clientes só muda com outra linha (não a cada edição).
    const qint64 id = Cadastro().IDAtual();
    // Going from user 9 to 12 makes one request, and further calls for 12 make none. With an ID of
    // zero or less the request is made each time.
    if (id != idClientesPedidos_ || id <= 0) {
        idClientesPedidos_ = id;
        logica_.CarregaClientesAsync(id);
    }
    // Runs without waiting for the reply, so the previous user's customers leave the screen at
    // once.
    CarregaClientesUsuario();
}

// Finds the editor to focus when logica_ refuses a field. Names not listed here give nullptr, so
// callers test the result and leave the focus where it is.
QWidget* TfrmUsuarios::Editor(const QString& Campo) const {
    if (Campo == QLatin1String("Login"))
        return edtLogin;
    if (Campo == QLatin1String("IDGrupo"))
        return cbbGrupo;
    if (Campo == QLatin1String("Senha"))
        return edtSenha;
    if (Campo == QLatin1String("Administrador"))
        return cboxAdministrador;
    if (Campo == QLatin1String("Inativo"))
        return cboxInativo;
    return nullptr;
}

// The focus moves only if the insertion was accepted.
void TfrmUsuarios::InsereExecute() {
    if (logica_.Insere())
        FocaPrimeiroEditor();
}

void TfrmUsuarios::SalvaExecute() {
    // Pedida: o fim vem por Gravou. Recusada na hora: o editor do campo recebe o foco.
    if (logica_.Salva())
        return;
    if (QWidget* e = Editor(logica_.CampoRecusado))
        e->setFocus();
}

void TfrmUsuarios::ApagaExecute() {
    logica_.Apaga();
}

// Uses the search function for the chosen field when one is set and moves to the record it
// returns; without one it falls back to Navega(0).
void TfrmUsuarios::edtLoginPropertiesButtonClick(bool PeloNome) {
    const std::function<QString()>& pesquisa = PeloNome ? PesquisaNome : PesquisaLogin;
    if (pesquisa) {
        Cadastro().NavegaPara(pesquisa());
        return;
    }
    Cadastro().Navega(0);
}
