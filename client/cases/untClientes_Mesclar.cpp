/*
 * Lets the user pick two clients, choose which name and company name survive, and merge them. Each
 * slot is filled by an asynchronous load: SetCliente1 or SetCliente2 asks logica_, and Carregou
 * brings back the position that CarregaCliente then paints. The radio buttons write the choice
 * straight into the option objects of logica_, so btnOkClick has nothing to collect before it
 * checks and starts the merge. While mesclando_ is set the dialog can't be closed; Mesclou clears
 * it and accepts on success.
 */
#include "client/cases/untClientes_Mesclar.h"

#include "client/untOcupado.h"
#include "client/untPesquisa.h"
#include "common/untFuncoesGerais.h"

#include <QButtonGroup>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

TfrmClientes_Mesclar::TfrmClientes_Mesclar(TSessaoCliente& Sessao, QWidget* Dono)
    : TfrmBaseModal(Dono), logica_(Sessao) {
    setObjectName(QStringLiteral("frmClientes_Mesclar"));
    setWindowTitle(QStringLiteral("Mesclar Clientes"));
    auto* slots = new QHBoxLayout;
    slots->addWidget(montaSlot(1, QStringLiteral("Mesclar Cliente")));
    slots->addWidget(montaSlot(2, QStringLiteral("Com Cliente")));
    LayoutControl_Base->addLayout(slots, 1);
    auto* opcoes = new QHBoxLayout;
    rgpNome = new QGroupBox(QStringLiteral("Qual Nome manter?"), pnlBaseFundo);
    rgpNome->setObjectName(QStringLiteral("rgpNome"));
    // MostraOpcoes adds its radio buttons through Grupo->layout(), so each group needs a layout
    // from the start.
    new QVBoxLayout(rgpNome);
    rgpRazaoSocial = new QGroupBox(QStringLiteral("Qual Razão Social manter?"), pnlBaseFundo);
    rgpRazaoSocial->setObjectName(QStringLiteral("rgpRazaoSocial"));
    new QVBoxLayout(rgpRazaoSocial);
    // The groups stay hidden until a loaded client lets MostraOpcoes decide whether there is a
    // choice to show.
    rgpNome->hide();
    rgpRazaoSocial->hide();
    opcoes->addWidget(rgpNome, 1);
    opcoes->addWidget(rgpRazaoSocial, 1);
    LayoutControl_Base->addLayout(opcoes);
    btnOk = AdicionaBotao(QStringLiteral("&Ok"), "btnOk", false);
    btnCancelar = AdicionaBotao(QStringLiteral("Cancelar"), "btnCancelar", false);
    connect(btnOk, &QPushButton::clicked, this, [this] { btnOkClick(); });
    connect(btnCancelar, &QPushButton::clicked, this, &QDialog::reject);
    // Os clientes e a mescla vêm por trabalhos. A mescla vai até o fim (sem cancelar): o painel
    // de espera fica sobre o diálogo e Esc espera por ela.
    LigaOcupado(this, logica_.Trabalhos());
    // Follows the loads as well as the merge: "&Ok" is off while a client is still on its way. The
    // mesclando_ test keeps this handler from enabling the button in the middle of a merge.
    connect(&logica_.Trabalhos(), &TTrabalhos::OcupadoMudou, this,
            [this](bool Ocupado) { btnOk->setEnabled(!Ocupado && !mesclando_); });
    Painel = new TPainelOcupado(this);
    // A failed load leaves the fields of that slot as they were.
    connect(&logica_, &TMesclaClientes::Carregou, this, [this](int Posicao, const TResultado& r) {
        if (r.Ok())
            CarregaCliente(Posicao);
        else
            MostraResultado(r);
    });
    // The controls come back whatever the result, so after a failure the user can try again or
    // cancel with both clients still on screen.
    connect(&logica_, &TMesclaClientes::Mesclou, this, [this](const TResultado& r) {
        Painel->Esconde();
        mesclando_ = false;
        for (QWidget* w : {static_cast<QWidget*>(btnOk), static_cast<QWidget*>(btnCancelar),
                           static_cast<QWidget*>(pnlBaseFundo)})
            w->setEnabled(true);
        if (MostraResultado(r))
            accept();
    });
    resize(720, 440);
}

void TfrmClientes_Mesclar::reject() {
    if (mesclando_)
        return; // a mescla pedida não para pela metade
    TfrmBaseModal::reject();
}

// Builds one slot and stores its widgets in the members for that position; Posicao 2 gives
// edtCliente2, mmoEmails2 and btnPesquisa2. Any value other than 1 lands in the second set, so
// only 1 and 2 make sense.
QGroupBox* TfrmClientes_Mesclar::montaSlot(int Posicao, const QString& Titulo) {
    auto* g = new QGroupBox(Titulo, pnlBaseFundo);
    auto* f = new QFormLayout(g);
    auto* nome = new QLineEdit(g);
    nome->setObjectName(QStringLiteral("edtCliente%1").arg(Posicao));
    nome->setReadOnly(true);
    auto* emails = new QPlainTextEdit(g);
    emails->setObjectName(QStringLiteral("mmoEmails%1").arg(Posicao));
    emails->setReadOnly(true);
    emails->setTabChangesFocus(true);
    auto* pesquisa = new QPushButton(QStringLiteral("Pesquisar"), g);
    pesquisa->setObjectName(QStringLiteral("btnPesquisa%1").arg(Posicao));
    // Push buttons in a QDialog are auto-default, and Enter could otherwise open the search.
    pesquisa->setAutoDefault(false);
    f->addRow(QStringLiteral("Nome do Cliente"), nome);
    f->addRow(QStringLiteral("E-mails"), emails);
    auto* linha = new QHBoxLayout;
    linha->addStretch(1);
    linha->addWidget(pesquisa);
    f->addRow(linha);
    connect(pesquisa, &QPushButton::clicked, this, [this, Posicao] { btnPesquisaClick(Posicao); });
    if (Posicao == 1) {
        edtCliente1 = nome;
        mmoEmails1 = emails;
        btnPesquisa1 = pesquisa;
    } else {
        edtCliente2 = nome;
        mmoEmails2 = emails;
        btnPesquisa2 = pesquisa;
    }
    return g;
}

void TfrmClientes_Mesclar::SetCliente1(qint64 ID) {
    logica_.SetClienteAsync(1, ID);
}

void TfrmClientes_Mesclar::SetCliente2(qint64 ID) {
    logica_.SetClienteAsync(2, ID);
}

void TfrmClientes_Mesclar::CarregaCliente(int Posicao) {
    // Os controles da posição, como o diálogo os criou.
    QLineEdit* nome = Posicao == 1 ? edtCliente1 : edtCliente2;
    QPlainTextEdit* emails = Posicao == 1 ? mmoEmails1 : mmoEmails2;
    nome->setText(logica_.Nome(Posicao));
    emails->setPlainText(logica_.Emails(Posicao).join(QLatin1Char('\n')));
    // The options are not tied to one position, so both groups are refreshed whichever client
    // arrived.
    MostraOpcoes(rgpNome, logica_.OpcoesNome());
    MostraOpcoes(rgpRazaoSocial, logica_.OpcoesRazaoSocial());
}

// Runs again after every successful load and only adds what is lacking: with one button present
// and two options, the loop starts at i = 1 and creates one more. Existing buttons keep their text
// and connection. The lambda holds Opcoes by reference, so the caller must pass an object that
// outlives the buttons, not a temporary.
void TfrmClientes_Mesclar::MostraOpcoes(QGroupBox* Grupo, TOpcoesMescla& Opcoes) {
    QList<QRadioButton*>& botoes = botoesOpcoes_[Grupo];
    for (int i = int(botoes.size()); i < Opcoes.Opcoes.size(); ++i) {
        auto* r = new QRadioButton(Opcoes.Opcoes.at(i), Grupo);
        Grupo->layout()->addWidget(r);
        botoes << r;
        // Radio buttons of one parent exclude each other, so a change emits toggled twice; only
        // the newly marked one may write its index.
        connect(r, &QRadioButton::toggled, this, [&Opcoes, i](bool Marcado) {
            if (Marcado)
                Opcoes.Escolhida = i;
        });
    }
    // An Escolhida outside the list marks nothing. Marking a button emits toggled, which just
    // writes the same index back.
    if (Opcoes.Escolhida >= 0 && Opcoes.Escolhida < botoes.size())
        botoes.at(Opcoes.Escolhida)->setChecked(true);
    Grupo->setVisible(Opcoes.Visivel());
}

void TfrmClientes_Mesclar::btnPesquisaClick(int Posicao) {
    const QString r =
        Pesquisa ? Pesquisa()
                 : AbrePesquisa(logica_.Sessao(), QStringLiteral("Clientes"), QStringLiteral("Nome"),
                                QStringLiteral("ID"), QStringLiteral("RazaoSocial"), QString(), this);
    // A text such as "12" loads client 12; one that isn't a number, or a number below 1, leaves
    // the slot alone.
    bool ok = false;
    const qint64 id = r.toLongLong(&ok);
    if (!ok || id < 1)
        return;
    if (Posicao == 1)
        SetCliente1(id);
    else
        SetCliente2(id);
}

void TfrmClientes_Mesclar::btnOkClick() {
    if (mesclando_ || logica_.Trabalhos().Ocupado())
        return; // "&Ok" só vale com os clientes pedidos na tela
    const QString aviso = logica_.Confere();
    if (!aviso.isEmpty()) {
        Mensagem(aviso, QStringLiteral("Informação"), MB_OK | MB_ICONINFORMATION);
        return;
    }
    // Set before MesclaAsync because the OcupadoMudou handler and reject both read it.
    mesclando_ = true;
    for (QWidget* w : {static_cast<QWidget*>(btnOk), static_cast<QWidget*>(btnCancelar),
                       static_cast<QWidget*>(pnlBaseFundo)})
        w->setEnabled(false);
    Painel->Mostra(QStringLiteral("Mesclando os clientes..."));
    logica_.MesclaAsync();
}

// The loads are only started here; exec then runs the event loop while their results arrive.
// Without a valid Cliente2 the second slot waits for the user's search. The result is read from
// the dialog rather than from the parameter, since a search may have put another client in slot 1:
// called with 10, it can return 15.
qint64 MesclaClientes(TSessaoCliente& Sessao, qint64 Cliente1, qint64 Cliente2, QWidget* Dono) {
    TfrmClientes_Mesclar dialogo(Sessao, Dono);
    dialogo.SetCliente1(Cliente1);
    if (Cliente2 > 0)
        dialogo.SetCliente2(Cliente2);
    if (dialogo.exec() != QDialog::Accepted)
        return 0;
    return dialogo.Cliente1();
}
