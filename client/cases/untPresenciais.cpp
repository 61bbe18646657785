/*
 * Runs the screen for phone and in-person cases: a client is chosen, the cases are loaded by a job
 * for the selected kind and period, and the text of the focused row can be corrected. logica_ owns
 * the rows, the focus and the edit state. Its signals FocoMudou and EdicaoMudou drive MostraFoco
 * and ModoEdicao, which bring the widgets in line. Two flags guard the flow: mudando_ marks a
 * focus change made by the code, and gravando_ marks a save in progress. Buttons and shortcuts
 * share the same methods, so those methods test for themselves whether the action is allowed.
 */
#include "client/cases/untPresenciais.h"

#include "client/cases/untCasosJanela.h"
#include "client/cases/untDialogosCasos.h"
#include "client/cases/untSeletorPeriodo.h"
#include "client/untOcupado.h"

#include "client/cases/logic/untDialogosCasosLogica.h"
#include "client/cases/logic/untNovoCasoLogica.h"
#include "common/untFuncoesGerais.h"
#include "common/untFuncoesSQL.h"

#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QTextCursor>
#include <QTreeView>
#include <QVBoxLayout>

// The widgets are built first, because ligaAcoes and the handlers dereference them. trabalhos_
// must exist before anything can reach CarregaCasos, which passes it on by reference, so it is
// created ahead of SetaEscolha and the first load.
TfrmPresenciais::TfrmPresenciais(TSessaoCliente& Sessao, QWidget* Dono)
    : TfrmBase(Sessao, IDTelaPresenciais, Dono), logica_(Sessao) {
    setObjectName(QStringLiteral("frmPresenciais"));
    setWindowTitle(QStringLiteral("Atendimentos Telefônicos e Presenciais"));
    auto* layout = new QVBoxLayout(pnlBaseFundo);
    layout->setContentsMargins(8, 8, 8, 8);
    montaTopo(layout);
    montaAvisos(layout);
    auto* meio = new QHBoxLayout;
    layout->addLayout(meio, 1);
    montaLateral(meio);
    montaCentro(meio);
    ligaAcoes();

    connect(seletorPeriodo, &TSeletorPeriodo::Mudou, this, [this] { CarregaCasos(); });
    trabalhos_ = TrabalhosDaTela(Sessao, this, QStringLiteral("Não foi possível carregar os casos"));
    painel_ = new TPainelOcupado(this);
    seletorPeriodo->SetaEscolha(seletorPeriodo->Escolha());
    CarregaCasos();
}

void TfrmPresenciais::montaTopo(QVBoxLayout* Layout) {
    // Barra de cima: cliente, visualizar e período.
    LCgTopo = new QGroupBox(pnlBaseFundo);
    LCgTopo->setObjectName(QStringLiteral("LCgTopo"));
    auto* topo = new QHBoxLayout(LCgTopo);
    lbCliente = new QLabel(QStringLiteral("(Nenhum cliente selecionado)"), LCgTopo);
    lbCliente->setObjectName(QStringLiteral("lbCliente"));
    QFont f = lbCliente->font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() * 1.3);
    lbCliente->setFont(f);
    topo->addWidget(lbCliente, 1);
    auto* visualizar = new QGroupBox(QStringLiteral("Visualizar"), LCgTopo);
    auto* v = new QHBoxLayout(visualizar);
    rbTelefones = new QRadioButton(QStringLiteral("&1. Telefonemas"), visualizar);
    rbTelefones->setObjectName(QStringLiteral("rbTelefones"));
    rbPresenciais = new QRadioButton(QStringLiteral("&2. Atendimentos Presenciais"), visualizar);
    rbPresenciais->setObjectName(QStringLiteral("rbPresenciais"));
    rbTodos = new QRadioButton(QStringLiteral("&3. Ambos"), visualizar);
    rbTodos->setObjectName(QStringLiteral("rbTodos"));
    v->addWidget(Quadrado(visualizar, sessao_.corVerde));
    v->addWidget(rbTelefones);
    v->addWidget(Quadrado(visualizar, sessao_.corAmarelo));
    v->addWidget(rbPresenciais);
    v->addWidget(Quadrado(visualizar, sessao_.corVerde));
    v->addWidget(Quadrado(visualizar, sessao_.corAmarelo));
    v->addWidget(rbTodos);
    // The default is checked before the signals are connected; the other way round it would call
    // CarregaCasos while the grid, the progress bar and trabalhos_ do not exist yet.
    rbTodos->setChecked(true);
    for (QRadioButton* r : {rbTelefones, rbPresenciais, rbTodos})
        connect(r, &QRadioButton::toggled, this, [this](bool marcado) {
            // Switching from one radio button to another emits toggled twice, once for the button
            // that goes off and once for the one that goes on. Acting only on the latter gives one
            // load per choice.
            if (marcado)
                CarregaCasos();
        });
    topo->addWidget(visualizar);
    auto* periodo = new QWidget(LCgTopo);
    auto* lp = new QVBoxLayout(periodo);
    lp->setContentsMargins(0, 0, 0, 0);
    seletorPeriodo = SeletorDaTela(logica_, periodo, cbbPeriodo, edtDataI, edtDataF);
    lp->addWidget(seletorPeriodo);
    topo->addWidget(periodo);
    Layout->addWidget(LCgTopo);
}

// Both widgets take no space until needed: ModoEdicao shows the warning, and CarregaCasos shows
// the bar while a load runs.
void TfrmPresenciais::montaAvisos(QVBoxLayout* Layout) {
    // O aviso do modo de edição e a barra de progresso, escondidos.
    lbEdicao = new QLabel(
        QStringLiteral("Caso em modo de edição! Para navegar Salve ou Cancele as alterações!"), pnlBaseFundo);
    lbEdicao->setObjectName(QStringLiteral("lbEdicao"));
    lbEdicao->setAlignment(Qt::AlignCenter);
    lbEdicao->setStyleSheet(QStringLiteral("background:%1;color:%2;font-weight:bold;padding:4px;")
                                .arg(sessao_.Cores.Vermelho.name(), sessao_.Cores.Branco.name()));
    lbEdicao->hide();
    Layout->addWidget(lbEdicao);
    pb = new QProgressBar(pnlBaseFundo);
    pb->setObjectName(QStringLiteral("pb"));
    pb->hide();
    Layout->addWidget(pb);
}

void TfrmPresenciais::montaLateral(QHBoxLayout* Meio) {
    // Os botões do cliente e dos casos novos.
    LCgLateral = new QWidget(pnlBaseFundo);
    LCgLateral->setObjectName(QStringLiteral("LCgLateral"));
    auto* lateral = new QVBoxLayout(LCgLateral);
    lateral->setContentsMargins(0, 0, 0, 0);
    btnAbrirCliente = BotaoTela(LCgLateral, QStringLiteral("Abrir Cliente [Ctrl + F]"), "btnAbrirCliente");
    btnNovoCaso = BotaoTela(LCgLateral, QStringLiteral("Novo Caso [F5]"), "btnNovoCaso");
    btnNovoDesdobramento =
        BotaoTela(LCgLateral, QStringLiteral("(nenhum caso selecionado)"), "btnNovoDesdobramento");
    // Disabled until a row has the focus. MostraFoco updates both text and state, and NovoCaso
    // reads isEnabled() as its test for whether a follow-up is possible.
    btnNovoDesdobramento->setEnabled(false);
    lateral->addWidget(btnAbrirCliente);
    lateral->addWidget(btnNovoCaso);
    lateral->addWidget(btnNovoDesdobramento);
    lateral->addStretch(1);
    LCgLateral->setFixedWidth(300);
    Meio->addWidget(LCgLateral);
}

void TfrmPresenciais::montaCentro(QHBoxLayout* Meio) {
    // A lista dos desdobramentos, o texto do focado e os botões da correção.
    auto* centro = new QVBoxLayout;
    Meio->addLayout(centro, 1);
    // The pairs name columns 0, 1, 2, 4 and 7, the ones that stay visible; the loop below hides 3,
    // 5 and 6. A new column in the model means revisiting both lists.
    Grid = GradeCasos(pnlBaseFundo, logica_.Modelo(), {{0, 110}, {1, 300}, {2, 140}, {4, 28}, {7, 140}});
    for (int c : {3, 5, 6})
        Grid->hideColumn(c);
    centro->addWidget(Grid, 1);
    // The selection model belongs to the model set on the view, so this connection must be made
    // again if the grid ever gets another model.
    connect(Grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& i) {
                // MostraFoco moves the current row itself. Without this test that move would come
                // back here and call SetaFoco again.
                if (mudando_)
                    return;
                if (!logica_.SetaFoco(i.row()))
                    MostraFoco(); // em edição: o foco volta à linha editada
            });
    mmoTexto = new QPlainTextEdit(pnlBaseFundo);
    mmoTexto->setObjectName(QStringLiteral("mmoTexto"));
    mmoTexto->setReadOnly(true);
    centro->addWidget(mmoTexto, 1);
    LCgBotoes = new QWidget(pnlBaseFundo);
    LCgBotoes->setObjectName(QStringLiteral("LCgBotoes"));
    auto* botoes = new QHBoxLayout(LCgBotoes);
    botoes->setContentsMargins(0, 0, 0, 0);
    btnAlterar = BotaoTela(LCgBotoes, QStringLiteral("Alterar [F6]"), "btnAlterar");
    btnSalvar = BotaoTela(LCgBotoes, QStringLiteral("Salvar [F7]"), "btnSalvar");
    btnCancelar = BotaoTela(LCgBotoes, QStringLiteral("Cancelar [F8]"), "btnCancelar");
    btnComentarios = BotaoTela(LCgBotoes, QStringLiteral("Comentários"), "btnComentarios");
    for (QPushButton* b : {btnAlterar, btnSalvar, btnCancelar, btnComentarios})
        botoes->addWidget(b);
    botoes->addStretch(1);
    btnSalvar->hide();
    btnCancelar->hide();
    // The whole strip is hidden until MostraFoco finds a focused row. Salvar and Cancelar have
    // their own visibility on top of that, set by ModoEdicao.
    LCgBotoes->hide();
    centro->addWidget(LCgBotoes);
}

// A shortcut belongs to the form and still fires when its button is hidden or disabled. The click
// methods therefore begin with their own tests of visibility, edit state or gravando_.
void TfrmPresenciais::ligaAcoes() {
    connect(btnAbrirCliente, &QPushButton::clicked, this, [this] { btnAbrirClienteClick(); });
    connect(btnNovoCaso, &QPushButton::clicked, this, [this] { NovoCaso(false); });
    connect(btnNovoDesdobramento, &QPushButton::clicked, this, [this] { NovoCaso(true); });
    connect(btnAlterar, &QPushButton::clicked, this, [this] { btnAlterarClick(); });
    connect(btnSalvar, &QPushButton::clicked, this, [this] { btnSalvarClick(); });
    connect(btnCancelar, &QPushButton::clicked, this, [this] { btnCancelarClick(); });
    connect(btnComentarios, &QPushButton::clicked, this, [this] { btnComentariosClick(); });
    connect(&logica_, &TPresenciaisLogica::FocoMudou, this, [this] { MostraFoco(); });
    connect(&logica_, &TPresenciaisLogica::EdicaoMudou, this, [this](bool e) { ModoEdicao(e); });
    const auto atalho = [this](const QKeySequence& k, std::function<void()> f) {
        auto* s = new QShortcut(k, this);
        // The keys work only while the focus is in this form or one of its children, so F5 to F8
        // stay free for other windows.
        s->setContext(Qt::WidgetWithChildrenShortcut);
        connect(s, &QShortcut::activated, this, std::move(f));
    };
    atalho(QKeySequence(Qt::CTRL | Qt::Key_F), [this] { btnAbrirClienteClick(); });
    atalho(QKeySequence(Qt::Key_F5), [this] { NovoCaso(false); });
    atalho(QKeySequence(Qt::Key_F6), [this] { btnAlterarClick(); });
    atalho(QKeySequence(Qt::Key_F7), [this] { btnSalvarClick(); });
    atalho(QKeySequence(Qt::Key_F8), [this] { btnCancelarClick(); });
}

// Does nothing until a client is chosen, so the signals of the filters may call it at any time.
// Depois runs only after a successful load; it is dropped when the load fails or does not start.
void TfrmPresenciais::CarregaCasos(std::function<void()> Depois) {
    if (logica_.IDCliente <= 0)
        return;
    logica_.Visualizar = rbTelefones->isChecked()     ? vpTelefones
                         : rbPresenciais->isChecked() ? vpPresenciais
                                                      : vpAmbos;
    // A false return means that no load was started, so the bar is not shown. The callback must
    // run after this call has returned: if it ran inside it, hide() would come before the show()
    // below and the bar would stay on screen.
    if (!logica_.CarregaCasos(*trabalhos_, [this, Depois = std::move(Depois)](const TResultado& r) {
            pb->hide();
            if (!MostraCarga(r))
                return;
            Grid->setFocus();
            if (Depois)
                Depois();
        }))
        return;
    // A range from 0 to 0 turns the bar into a busy indicator, as the number of steps is not
    // known.
    pb->setRange(0, 0);
    pb->show();
}

// Copies the focus of logica_ to the grid, the text and the buttons. A negative Foco() means no
// row: the grid gets an invalid index, the button strip disappears and the follow-up button is
// disabled.
void TfrmPresenciais::MostraFoco() {
    mudando_ = true;
    const int f = logica_.Foco();
    Grid->setCurrentIndex(f >= 0 ? logica_.Modelo()->index(f, 0) : QModelIndex());
    mudando_ = false;
    const bool linha = logica_.LinhaFocada() != nullptr;
    LCgBotoes->setVisible(linha);
    mmoTexto->setPlainText(logica_.Texto);
    btnNovoDesdobramento->setText(logica_.TextoBotaoDesdobramento());
    btnNovoDesdobramento->setEnabled(linha);
    btnAlterar->setEnabled(logica_.PodeAlterar());
}

// The top and side panels are locked during an edit so that client, period and filter cannot
// replace the list under the edited row. The grid stays enabled; there SetaFoco refuses the move
// and MostraFoco restores the row.
void TfrmPresenciais::ModoEdicao(bool Editando) {
    lbEdicao->setVisible(Editando);
    LCgTopo->setEnabled(!Editando);
    LCgLateral->setEnabled(!Editando);
    btnAlterar->setVisible(!Editando);
    btnSalvar->setVisible(Editando);
    btnCancelar->setVisible(Editando);
    mmoTexto->setReadOnly(!Editando);
}

void TfrmPresenciais::btnAbrirClienteClick() {
    if (logica_.EmEdicao() || gravando_)
        return;
    // PedeCliente is a hook that replaces the search dialog when set. Either way an empty optional
    // means that nothing was chosen, and the current client stays.
    std::optional<TClienteEscolhido> c = PedeCliente ? PedeCliente() : PesquisaCliente(sessao_, true, this);
    if (!c)
        return;
    logica_.IDCliente = c->IDCliente;
    logica_.NomeCliente = c->Nome;
    lbCliente->setText(c->Nome);
    const QString protocolo = c->Protocolo;
    if (protocolo.isEmpty()) {
        CarregaCasos();
        return;
    }
    // Escolhido por protocolo: o período vai ao dia em que o caso mudou (lido num trabalho) e a
    // lista foca o protocolo.
    const qint64 cliente = c->IDCliente;
    PedeDiaAtualizacaoProtocolo(*trabalhos_, sessao_, QStringLiteral("casos"), protocolo,
                                [this, cliente, protocolo](std::optional<QDate> Dia) {
                                    // The user may pick another client while the job is looking up
                                    // the day. An answer that belongs to the former client is then
                                    // discarded, so it neither moves the period nor loads the
                                    // list.
                                    if (cliente != logica_.IDCliente)
                                        return;
                                    // Without a day the period stays as it is, but the list is
                                    // still loaded and the protocol is still searched for in it.
                                    if (Dia)
                                        seletorPeriodo->PoeNoDia(*Dia);
                                    CarregaCasos([this, protocolo] { logica_.FocaProtocolo(protocolo); });
                                });
}

void TfrmPresenciais::NovoCaso(bool Desdobramento) {
    if (gravando_ || (Desdobramento && !btnNovoDesdobramento->isEnabled()))
        return;
    // With no client yet, the search opens first. The same test follows again because the user may
    // leave that search without choosing.
    if (logica_.IDCliente <= 0)
        btnAbrirClienteClick();
    if (logica_.IDCliente <= 0) {
        Mensagem(QStringLiteral("É necessário selecionar um cliente antes de lançar um novo caso!"),
                 QStringLiteral("Informação"), MB_ICONINFORMATION);
        return;
    }
    TfrmTickets_NovoCaso d(sessao_, this);
    d.SetIDCliente(logica_.IDCliente);
    // Only a follow-up passes the ticket of the focused row; without it the dialog knows just the
    // client and starts a new case.
    if (Desdobramento && logica_.LinhaFocada())
        d.SetIDTicket(logica_.LinhaFocada()->IDTicket);
    if (d.exec() == QDialog::Accepted)
        CarregaCasos();
}

void TfrmPresenciais::btnAlterarClick() {
    // F6 arrives here even with no row focused or during an edit, when the button or its strip is
    // hidden.
    if (!LCgBotoes->isVisible() || !btnAlterar->isVisible())
        return;
    if (!logica_.Alterar()) {
        // Alterar() can also fail because an edit is already open or no row is focused. Those two
        // are ruled out first, so the permission message does not appear for them.
        if (!logica_.EmEdicao() && logica_.LinhaFocada())
            Mensagem(QStringLiteral("Você não tem permissão para alterar os casos desta tela."),
                     QStringLiteral("Informação"), MB_ICONINFORMATION);
        return;
    }
    mmoTexto->setFocus();
    mmoTexto->moveCursor(QTextCursor::End);
}

void TfrmPresenciais::btnSalvarClick() {
    if (!btnSalvar->isVisible() || gravando_)
        return;
    if (Mensagem(QStringLiteral("Confirma a alteração do caso?"), QStringLiteral("Confirme"),
                 MB_YESNO | MB_ICONINFORMATION) != IDYES)
        return;
    // A gravação num trabalho: a espera sem cancelar; uma falha deixa a edição com o texto digitado.
    if (!logica_.Salvar(mmoTexto->toPlainText(), *trabalhos_, [this](const TResultado& r) {
            // The form is released before the result is examined, so after a failure the text box
            // is enabled again for another try.
            poeGravando(false);
            if (!r.Ok()) {
                MostraResultado(TResultado::Falha(
                                    QStringLiteral("Não foi possível gravar a alteração:\n%1").arg(r.Erro()),
                                    r.SemConexao()),
                                {}, QStringLiteral("Atenção"), MB_ICONWARNING);
                return;
            }
            Grid->setFocus();
        }))
        return;
    // Reached only when the save job was started. From here until the callback the form is locked,
    // and gravando_ keeps a second F7 from starting another save.
    poeGravando(true);
}

void TfrmPresenciais::poeGravando(bool Gravando) {
    gravando_ = Gravando;
    // The casts give the braced list a single element type; with two different pointer types the
    // loop would not compile.
    for (QWidget* w : {static_cast<QWidget*>(mmoTexto), static_cast<QWidget*>(LCgBotoes)})
        w->setEnabled(!Gravando);
    if (Gravando)
        painel_->Mostra(QStringLiteral("Gravando o caso..."));
    else
        painel_->Esconde();
}

void TfrmPresenciais::btnCancelarClick() {
    if (!btnCancelar->isVisible() || gravando_)
        return;
    // MB_DEFBUTTON2 makes No the default answer, so pressing Enter by reflex does not throw the
    // typed text away.
    if (Mensagem(QStringLiteral("Tem certeza que deseja cancelar as alterações?"), QStringLiteral("Confirme"),
                 MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES)
        return;
    logica_.Cancelar();
    Grid->setFocus();
}

void TfrmPresenciais::btnComentariosClick() {
    const TLinhaPresencial* l = logica_.LinhaFocada();
    if (!l || gravando_)
        return;
    // Both IDs are copied before the dialog opens, since l points into the rows of logica_ and may
    // no longer be valid if the list is reloaded meanwhile.
    const qint64 ticket = l->IDTicket, item = l->IDItem;
    // The member PedeComentario is a hook that hides the global function of the same name, hence
    // the :: in the fallback call.
    const std::optional<QString> comentario =
        PedeComentario ? PedeComentario(item) : ::PedeComentario(sessao_, item, thtAdicionouComentario, this);
    // A cancelled dialog gives no value and a confirmed empty one gives an empty text; in both
    // cases nothing is written.
    if (!comentario || comentario->isEmpty())
        return;
    // A linha de histórico e a sua ligação ao caso num trabalho.
    PedeGravaComentario(*trabalhos_, sessao_, ticket, item, *comentario,
                        [](const TResultado& r) { MostraResultado(r); });
}
