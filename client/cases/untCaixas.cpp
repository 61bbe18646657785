/*
 * Edits the mailboxes: builds the form, ties each editor to a field of the current row and passes
 * the commands to logica_. Plain editors are tied by Liga, choice lists by TLigaCombo objects
 * gathered in combos_, and the weekdays by code of their own. CarregaEditores brings all of them
 * to the row on screen. Code that fills a list or the weekdays raises Cadastro().Navegando
 * meanwhile and then restores it, so that filling is not taken for an edit by the user.
 */
#include "client/cases/untCaixas.h"

#include "client/cases/untAdmEditores.h"
#include "client/cases/untCaixas_AlteracaoEmLote.h"
#include "client/email/untInsereAssinaturas.h"
#include "model/untIntervaloCaixas.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// The position is the stored value: both security lists pair these texts with 0, 1 and 2, so "SSL
// Implícita" stores 1. A change of order here would change the meaning of saved rows.
const QStringList kSSL{QStringLiteral("Nenhuma"), QStringLiteral("SSL Implícita"),
                       QStringLiteral("SSL Explícita")};

} // namespace

// The order matters: the editors exist before SetaTestes touches the test buttons, and
// GruposCarregados is connected before the groups are requested. The table is set last, when all
// the editors are ready to receive a row.
TfrmCaixas::TfrmCaixas(TSessaoCliente& Sessao, QWidget* Dono)
    : TfrmBaseCadastros(Sessao, IDTelaCaixas, Dono), logica_(Sessao, Cadastro()) {
    setObjectName(QStringLiteral("frmCaixas"));
    setWindowTitle(QStringLiteral("Caixas de E-mail"));
    LayoutCampos->addRow(montaTopo());
    LayoutCampos->addRow(montaPesquisa());
    tabs = new QTabWidget(LayoutControlBase);
    tabs->setObjectName(QStringLiteral("tabs"));
    tabs->addTab(montaPOP3(), QStringLiteral("POP3"));
    tabs->addTab(montaSMTP(), QStringLiteral("SMTP"));
    tabs->addTab(montaAutoResposta(), QStringLiteral("Auto-Resposta"));
    tabs->addTab(montaChat(), QStringLiteral("Chat On-line"));
    LayoutCampos->addRow(tabs);
    LayoutCampos->addRow(montaRodape());

    // Lets logica_ ask for the signatures without knowing any window: the dialog opens over this
    // one and its answer comes back through the two references.
    logica_.EscolheAssinaturas = [this](QString& Cabecalho, QString& Rodape) {
        return SelecionaAssinaturas(sessao_, Cabecalho, Rodape, this);
    };
    // Sem os diálogos de teste, os botões "Testar" ficam escondidos.
    SetaTestes({}, {});
    // A linha e os grupos vêm por trabalhos: a janela nunca espera o servidor.
    UsaTrabalhos(logica_.Trabalhos());
    // The list is redrawn even after a failure, with whatever logica_.Grupos() holds; the function
    // given to MostraResultado asks for the groups again.
    connect(&logica_, &TCaixasLogica::GruposCarregados, this, [this](const TResultado& r) {
        MostraGrupos();
        MostraResultado(r, [this] { logica_.CarregaGruposAsync(); });
    });
    logica_.CarregaGruposAsync();
    SetaTabela(QStringLiteral("Caixas"));
}

// Creates a check box tied to the field, names it after the field ("POP3_Ativo" gives
// "cboxPOP3_Ativo") and files it in marcas_, where Marcado finds it. A second mark for the same
// field would replace the first in that index.
QCheckBox* TfrmCaixas::Marca(const QString& Texto, const QString& Campo, QWidget* Dono) {
    auto* c = new QCheckBox(Texto, Dono);
    c->setObjectName(QStringLiteral("cbox") + Campo);
    Liga(c, Campo);
    marcas_.insert(Campo, c);
    return c;
}

// Reads the check box on screen, which may hold a value not saved yet. A field without a mark
// gives false.
bool TfrmCaixas::Marcado(const QString& Campo) const {
    const QCheckBox* c = marcas_.value(Campo);
    return c && c->isChecked();
}

// The spin box holds values to the range 0 to Maximo. The object name is "edt" plus the field, as
// in "edtLimiteEspera".
QSpinBox* TfrmCaixas::Numero(const QString& Campo, QWidget* Dono, int Maximo) {
    auto* s = new QSpinBox(Dono);
    s->setObjectName(QStringLiteral("edt") + Campo);
    s->setRange(0, Maximo);
    s->setMinimumWidth(90);
    s->setMaximumWidth(160);
    Liga(s, Campo);
    return s;
}

// The object name is given apart from the field because the two do not always match:
// "Email_Resposta" is edited by "edtEmailResposta".
QLineEdit* TfrmCaixas::Texto(const QString& Campo, QWidget* Dono, const QString& Nome) {
    auto* e = new QLineEdit(Dono);
    e->setObjectName(Nome);
    Liga(e, Campo);
    return e;
}

// Builds the identification block. Editors made here are stored in members, as other methods need
// them, and ComLegenda then puts each one under its caption.
QWidget* TfrmCaixas::montaTopo() {
    auto* w = new QWidget(LayoutControlBase);
    auto* g = new QGridLayout(w);
    g->setContentsMargins(0, 0, 0, 0);
    edtID = CriaEditorID();
    cbbGrupo = new QComboBox(w);
    cbbGrupo->setObjectName(QStringLiteral("cbbGrupo"));
    cbbGrupo->setEditable(true);
    // A group typed by hand goes to the field as text but is not added to the list; the items come
    // from logica_.Grupos() through MostraGrupos.
    cbbGrupo->setInsertPolicy(QComboBox::NoInsert);
    // No values are given, so the field receives the text itself. That is what allows a group that
    // is not in the list yet.
    ligaGrupo_ = new TLigaCombo(*this, cbbGrupo, QStringLiteral("Grupo"));
    combos_ << ligaGrupo_;
    edtNome = Texto(QStringLiteral("Nome"), w, QStringLiteral("edtNome"));
    auto* pesquisa = edtNome->addAction(style()->standardIcon(QStyle::SP_FileDialogContentsView),
                                        QLineEdit::TrailingPosition);
    pesquisa->setToolTip(QStringLiteral("Pesquisar"));
    connect(pesquisa, &QAction::triggered, this, [this] { edtNomePropertiesButtonClick(); });
    g->addWidget(ComLegenda(QStringLiteral("ID"), edtID, w), 0, 0);
    g->addWidget(ComLegenda(QStringLiteral("Grupo"), cbbGrupo, w), 0, 1);
    g->addWidget(ComLegenda(QStringLiteral("Nome"), edtNome, w), 0, 2, 1, 2);

    edtEmail = Texto(QStringLiteral("Email"), w, QStringLiteral("edtEmail"));
    edtEmailResposta = Texto(QStringLiteral("Email_Resposta"), w, QStringLiteral("edtEmailResposta"));
    cbbDistribuicao = new QComboBox(w);
    cbbDistribuicao->setObjectName(QStringLiteral("cbbDistribuicao"));
    cbbDistribuicao->addItems(
        {QStringLiteral("Nenhuma"), QStringLiteral("Balanceada"), QStringLiteral("Fila")});
    // Captions and values are paired by position: "Balanceada", at index 1, stores "tdBalanceada".
    // A new type needs an entry in both lists, at the same place.
    combos_ << new TLigaCombo(
        *this, cbbDistribuicao, QStringLiteral("TipoDistribuicao"),
        {QStringLiteral("tdNenhuma"), QStringLiteral("tdBalanceada"), QStringLiteral("tdFila")});
    edtLimiteEspera = Numero(QStringLiteral("LimiteEspera"), w);
    g->addWidget(ComLegenda(QStringLiteral("E-mail"), edtEmail, w), 1, 0, 1, 2);
    g->addWidget(ComLegenda(QStringLiteral("E-mail para resposta"), edtEmailResposta, w), 1, 2);
    auto* dist = new QWidget(w);
    auto* hd = new QHBoxLayout(dist);
    hd->setContentsMargins(0, 0, 0, 0);
    hd->addWidget(ComLegenda(QStringLiteral("Tipo de Distribuição"), cbbDistribuicao, dist));
    hd->addWidget(ComLegenda(QStringLiteral("Limite de Espera"), edtLimiteEspera, dist));
    g->addWidget(dist, 1, 3);
    edtAssunto = Texto(QStringLiteral("AssuntoPadrao"), w, QStringLiteral("edtAssuntoPadrao"));
    g->addWidget(ComLegenda(QStringLiteral("Assunto padrão para novos e-mails"), edtAssunto, w), 2, 0, 1, 4);
    g->setColumnStretch(1, 1);
    g->setColumnStretch(2, 2);
    g->setColumnStretch(3, 1);
    return w;
}

// Builds the satisfaction survey line: the mark, the weekdays, the interval and the signature
// button. The weekdays have no Liga; they go through SetaDias and Dias of logica_.
QWidget* TfrmCaixas::montaPesquisa() {
    auto* w = new QWidget(LayoutControlBase);
    auto* h = new QHBoxLayout(w);
    h->setContentsMargins(0, 0, 0, 0);
    cboxEnviaAuditoria =
        Marca(QStringLiteral("Envia Pesquisa de Satisfação"), QStringLiteral("EnviaAuditoria"), w);
    h->addWidget(cboxEnviaAuditoria, 0, Qt::AlignTop);
    lst1 = new QListWidget(w);
    lst1->setObjectName(QStringLiteral("lst1"));
    lst1->setFlow(QListView::LeftToRight);
    lst1->setWrapping(false);
    lst1->setSpacing(2);
    lst1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The height fits one line of text plus 14 pixels. Together with the left to right flow and no
    // wrapping, the days stay in a single row.
    lst1->setFixedHeight(lst1->fontMetrics().height() + 14);
    for (const QString& d : DiasDaSemana()) {
        auto* item = new QListWidgetItem(d, lst1);
        // Without the selectable flag a day can be checked but not highlighted.
        item->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
        item->setCheckState(Qt::Unchecked);
    }
    // Connected after the items are made, so building the list sends nothing. Any click sends the
    // whole week, one bool per item in the order of DiasDaSemana(). If logica_ refuses, MostraDias
    // puts the checks back as the row has them.
    connect(lst1, &QListWidget::itemChanged, this, [this] {
        if (Cadastro().Navegando)
            return;
        QList<bool> dias;
        for (int i = 0; i < lst1->count(); ++i)
            dias << (lst1->item(i)->checkState() == Qt::Checked);
        if (!logica_.SetaDias(dias))
            MostraDias();
    });
    h->addWidget(ComLegenda(QStringLiteral("Dias para Envio"), lst1, w), 3);
    edtIntervalo = Numero(QStringLiteral("Auditoria_Intervalo"), w, 365);
    h->addWidget(ComLegenda(QStringLiteral("Intervalo  (em dias)"), edtIntervalo, w), 0, Qt::AlignTop);
    auto* assinaturas = new QVBoxLayout;
    btnAssinaturas = new QPushButton(QStringLiteral("Editar Assinatura"), w);
    btnAssinaturas->setObjectName(QStringLiteral("btnAssinaturas"));
    connect(btnAssinaturas, &QPushButton::clicked, this, [this] { btnAssinaturasClick(); });
    auto* nota =
        new QLabel(QStringLiteral("As assinaturas configuradas nos cadastros de Usuário e Grupos de Acesso "
                                  "tem prioridade sobre essa."),
                   w);
    nota->setWordWrap(true);
    assinaturas->addWidget(btnAssinaturas);
    assinaturas->addWidget(nota);
    h->addLayout(assinaturas, 2);
    return w;
}

// Builds the POP3 tab. The marks, numbers and texts are tied as they are created, so the ones
// nobody else needs are not kept in members.
QWidget* TfrmCaixas::montaPOP3() {
    auto* w = new QWidget(tabs);
    auto* f = new QGridLayout(w);
    auto* ativo = Marca(QStringLiteral("POP3 Ativo"), QStringLiteral("POP3_Ativo"), w);
    btnTestarPOP3 = new QPushButton(QStringLiteral("Testar"), w);
    btnTestarPOP3->setObjectName(QStringLiteral("btnTestarPOP3"));
    // The function is looked up at the moment of the click, so SetaTestes can set or replace it
    // after the button was built.
    connect(btnTestarPOP3, &QPushButton::clicked, this, [this] {
        if (testaPOP3_)
            testaPOP3_(*this);
    });
    cbbPOP3_SSL = new QComboBox(w);
    cbbPOP3_SSL->setObjectName(QStringLiteral("cbbPOP3_SSLTipo"));
    cbbPOP3_SSL->addItems(kSSL);
    combos_ << new TLigaCombo(*this, cbbPOP3_SSL, QStringLiteral("POP3_SSLTipo"), {0, 1, 2});
    edtPOP3_Host = Texto(QStringLiteral("POP3_Host"), w, QStringLiteral("edtPOP3_Host"));
    edtPOP3_Porta = Texto(QStringLiteral("POP3_Porta"), w, QStringLiteral("edtPOP3_Porta"));
    edtPOP3_Usuario = Texto(QStringLiteral("POP3_Usuario"), w, QStringLiteral("edtPOP3_Usuario"));
    edtPOP3_Senha = CriaEditSenha(w, QStringLiteral("edtPOP3_Senha"));
    // Tied by hand because Texto would create an ordinary line, with the password readable on
    // screen.
    Liga(edtPOP3_Senha, QStringLiteral("POP3_Senha"));
    f->addWidget(ativo, 0, 0);
    f->addWidget(btnTestarPOP3, 0, 1, Qt::AlignLeft);
    f->addWidget(ComLegenda(QStringLiteral("Conexão Segura"), cbbPOP3_SSL, w), 0, 2);
    f->addWidget(ComLegenda(QStringLiteral("Endereço POP3"), edtPOP3_Host, w), 1, 0, 1, 2);
    f->addWidget(ComLegenda(QStringLiteral("Porta"), edtPOP3_Porta, w), 1, 2);
    f->addWidget(ComLegenda(QStringLiteral("Usuário"), edtPOP3_Usuario, w), 2, 0, 1, 2);
    f->addWidget(ComLegenda(QStringLiteral("Senha"), edtPOP3_Senha, w), 2, 2);
    auto* marcas = new QGridLayout;
    marcas->addWidget(Marca(QStringLiteral("Salvar em HTML"), QStringLiteral("POP3_SalvaHTML"), w), 0, 0);
    marcas->addWidget(Marca(QStringLiteral("Salvar em EML"), QStringLiteral("POP3_SalvaEML"), w), 0, 1);
    marcas->addWidget(
        Marca(QStringLiteral("Não Baixar Repetidos"), QStringLiteral("POP3_NaoBaixaRepetidos"), w), 0, 2);
    marcas->addWidget(Marca(QStringLiteral("Logon Seguro"), QStringLiteral("POP3_LogonSeguro"), w), 1, 0);
    marcas->addWidget(
        Marca(QStringLiteral("Deixar Cópia no Servidor"), QStringLiteral("POP3_DeixaCopiaEmailServidor"), w),
        1, 1);
    edtPOP3_ApagaAposNDias =
        Texto(QStringLiteral("POP3_ApagaAposNDias"), w, QStringLiteral("edtPOP3_ApagaAposNDias"));
    // The field is a line of text, so the validator holds the typing to whole numbers from 0 to
    // 99999.
    edtPOP3_ApagaAposNDias->setValidator(new QIntValidator(0, 99999, edtPOP3_ApagaAposNDias));
    edtPOP3_ApagaAposNDias->setMaximumWidth(80);
    auto* apaga = new QHBoxLayout;
    apaga->addWidget(new QLabel(QStringLiteral("Apaga após N dias"), w));
    apaga->addWidget(edtPOP3_ApagaAposNDias);
    apaga->addStretch(1);
    marcas->addLayout(apaga, 1, 2);
    marcas->setColumnStretch(3, 1);
    f->addLayout(marcas, 3, 0, 1, 3);
    f->addWidget(ComLegenda(QStringLiteral("Tamanho Máximo E-mail"),
                            Numero(QStringLiteral("POP3_TamanhoMaximoEmail"), w), w),
                 4, 0);
    mmoTamanhoMaximoTexto = new QPlainTextEdit(w);
    mmoTamanhoMaximoTexto->setObjectName(QStringLiteral("mmoTamanhoMaximoTexto"));
    // Tab moves on to the next editor instead of entering a tab character in the text.
    mmoTamanhoMaximoTexto->setTabChangesFocus(true);
    Liga(mmoTamanhoMaximoTexto, QStringLiteral("POP3_TamanhoMaximoTexto"));
    f->addWidget(ComLegenda(QStringLiteral("Texto de retorno quando excede Tamanho Máximo "),
                            mmoTamanhoMaximoTexto, w),
                 4, 1, 1, 2);
    // De quanto em quanto tempo o monitor busca os e-mails desta caixa.
    lbIntervaloPOP3 = new QLabel(TextoIntervaloPOP3(), w);
    lbIntervaloPOP3->setObjectName(QStringLiteral("lbIntervaloPOP3"));
    lbIntervaloPOP3->setWordWrap(true);
    f->addWidget(lbIntervaloPOP3, 5, 0, 1, 3);
    f->setColumnStretch(0, 2);
    f->setColumnStretch(2, 1);
    return w;
}

// The number comes from IntervaloPOP3Ms, so the sentence follows that constant. The division is
// between integers: 90500 ms would read as 90 seconds.
QString TfrmCaixas::TextoIntervaloPOP3() {
    return QStringLiteral("Com o POP3 ativo, o monitor baixa os e-mails desta caixa logo depois de salvá-la "
                          "e, depois, a cada %1 segundos.")
        .arg(IntervaloPOP3Ms / 1000);
}

// Builds the SMTP tab along the lines of the POP3 one, over the SMTP fields. The security list
// uses the same kSSL texts, and so the same stored numbers.
QWidget* TfrmCaixas::montaSMTP() {
    auto* w = new QWidget(tabs);
    auto* f = new QGridLayout(w);
    auto* ativo = Marca(QStringLiteral("SMTP Ativo"), QStringLiteral("SMTP_Ativo"), w);
    btnTestaSMTP = new QPushButton(QStringLiteral("Testar"), w);
    btnTestaSMTP->setObjectName(QStringLiteral("btnTestaSMTP"));
    // As with POP3, an empty function makes the click do nothing.
    connect(btnTestaSMTP, &QPushButton::clicked, this, [this] {
        if (testaSMTP_)
            testaSMTP_(*this);
    });
    cbbSMTP_SSL = new QComboBox(w);
    cbbSMTP_SSL->setObjectName(QStringLiteral("cbbSMTP_SSLTipo"));
    cbbSMTP_SSL->addItems(kSSL);
    combos_ << new TLigaCombo(*this, cbbSMTP_SSL, QStringLiteral("SMTP_SSLTipo"), {0, 1, 2});
    edtSMTP_Host = Texto(QStringLiteral("SMTP_Host"), w, QStringLiteral("edtSMTP_Host"));
    edtSMTP_Porta = Texto(QStringLiteral("SMTP_Porta"), w, QStringLiteral("edtSMTP_Porta"));
    edtSMTP_Usuario = Texto(QStringLiteral("SMTP_Usuario"), w, QStringLiteral("edtSMTP_Usuario"));
    edtSMTP_Senha = CriaEditSenha(w, QStringLiteral("edtSMTP_Senha"));
    Liga(edtSMTP_Senha, QStringLiteral("SMTP_Senha"));
    f->addWidget(ativo, 0, 0);
    f->addWidget(btnTestaSMTP, 0, 1, Qt::AlignLeft);
    f->addWidget(ComLegenda(QStringLiteral("Conexão Segura"), cbbSMTP_SSL, w), 0, 2);
    f->addWidget(ComLegenda(QStringLiteral("Endereço SMTP"), edtSMTP_Host, w), 1, 0, 1, 2);
    f->addWidget(ComLegenda(QStringLiteral("Porta"), edtSMTP_Porta, w), 1, 2);
    f->addWidget(ComLegenda(QStringLiteral("Usuário"), edtSMTP_Usuario, w), 2, 0, 1, 2);
    f->addWidget(ComLegenda(QStringLiteral("Senha"), edtSMTP_Senha, w), 2, 2);
    auto* marcas = new QGridLayout;
    marcas->addWidget(Marca(QStringLiteral("SMTP Requer Autenticação"), QStringLiteral("SMTP_RequerAuth"), w),
                      0, 0);
    marcas->addWidget(Marca(QStringLiteral("Logon Seguro"), QStringLiteral("SMTP_LogonSeguro"), w), 0, 1);
    marcas->addWidget(Marca(QStringLiteral("Valida com POP3"), QStringLiteral("SMTP_Pop3Before"), w), 1, 0);
    marcas->addWidget(
        Marca(QStringLiteral("Usa Dados do POP3 para validar"), QStringLiteral("SMTP_P3BUsaCfgPOP"), w), 1,
        1);
    f->addLayout(marcas, 3, 0, 1, 3);
    f->addWidget(ComLegenda(QStringLiteral("Tamanho Máximo do E-mail"),
                            Numero(QStringLiteral("SMTP_TamanhoMaximoEmail"), w), w),
                 4, 0);
    f->setRowStretch(5, 1);
    f->setColumnStretch(0, 2);
    f->setColumnStretch(2, 1);
    return w;
}

// Builds the automatic reply tab. Every editor here is tied by Marca, Numero or Liga, so the tab
// needs no code of its own when the row changes. The interval between replies goes up to 365 days.
QWidget* TfrmCaixas::montaAutoResposta() {
    auto* w = new QWidget(tabs);
    auto* f = new QGridLayout(w);
    f->addWidget(Marca(QStringLiteral("Enviar Auto-Resposta"), QStringLiteral("AutoResposta_Envia"), w), 0,
                 0);
    f->addWidget(ComLegenda(QStringLiteral("Dias Entre Envio"),
                            Numero(QStringLiteral("AutoResposta_DiasEntreEnvio"), w, 365), w),
                 1, 0);
    f->addWidget(Marca(QStringLiteral("Apaga Após Envio"), QStringLiteral("AutoResposta_ApagaAposEnvio"), w),
                 1, 1);
    f->addWidget(
        Marca(QStringLiteral("Inclui Resposta Original"), QStringLiteral("AutoResposta_IncluiOriginal"), w),
        1, 2);
    mmoAutoResposta = new QPlainTextEdit(w);
    mmoAutoResposta->setObjectName(QStringLiteral("mmoAutoResposta"));
    mmoAutoResposta->setTabChangesFocus(true);
    Liga(mmoAutoResposta, QStringLiteral("AutoResposta_Texto"));
    f->addWidget(ComLegenda(QStringLiteral("Texto"), mmoAutoResposta, w), 2, 0, 1, 4);
    f->setColumnStretch(3, 1);
    f->setRowStretch(2, 1);
    return w;
}

// Builds the chat tab. The sample text belongs to no field: it is derived from the chosen pattern
// by MostraExemploChat.
QWidget* TfrmCaixas::montaChat() {
    auto* w = new QWidget(tabs);
    auto* f = new QVBoxLayout(w);
    f->addWidget(Marca(QStringLiteral("Esta conta de e-mail é um retorno de chat on-line?"),
                       QStringLiteral("EhRetornoDeChat"), w));
    cbbChat_PadraoEmail = new QComboBox(w);
    cbbChat_PadraoEmail->setObjectName(QStringLiteral("cbbChat_PadraoEmail"));
    cbbChat_PadraoEmail->addItem(QStringLiteral("Padrão LiveZilla"));
    // One value for the one item. Another pattern needs an item, a value at the same position and
    // a case in MostraExemploChat.
    combos_ << new TLigaCombo(*this, cbbChat_PadraoEmail, QStringLiteral("Chat_PadraoDoEmail"),
                              {QStringLiteral("cheLiveZilla")});
    // currentIndexChanged also fires when Carrega moves the list, so the sample follows the row
    // and not just the user. The connection comes after addItem because the first item moves the
    // index to 0, which would call MostraExemploChat before mmoExemploChat exists.
    connect(cbbChat_PadraoEmail, &QComboBox::currentIndexChanged, this, [this] { MostraExemploChat(); });
    f->addWidget(ComLegenda(QStringLiteral("Selecione o padrão do e-mail recebido"), cbbChat_PadraoEmail, w));
    mmoExemploChat = new QPlainTextEdit(w);
    mmoExemploChat->setObjectName(QStringLiteral("mmoExemploChat"));
    mmoExemploChat->setReadOnly(true);
    mmoExemploChat->setTabChangesFocus(true);
    f->addWidget(ComLegenda(QStringLiteral("O e-mail recebido se parece com este?"), mmoExemploChat, w), 1);
    return w;
}

QWidget* TfrmCaixas::montaRodape() {
    auto* w = new QWidget(LayoutControlBase);
    auto* h = new QHBoxLayout(w);
    h->setContentsMargins(0, 0, 0, 0);
    cboxPreDefinidos = new QComboBox(w);
    cboxPreDefinidos->setObjectName(QStringLiteral("cboxPreDefinidos"));
    for (const TPadraoCaixa& p : PadroesCaixa())
        cboxPreDefinidos->addItem(p.Nome);
    // Adding the first item selects it; -1 undoes that, so no pattern seems to have been applied.
    cboxPreDefinidos->setCurrentIndex(-1);
    // activated answers to the user alone, so setting the index by code applies no pattern. If
    // AplicaPadrao refuses, the list goes back to empty and does not show a pattern that was not
    // applied.
    connect(cboxPreDefinidos, &QComboBox::activated, this, [this](int i) {
        if (i >= 0 && logica_.AplicaPadrao(cboxPreDefinidos->itemText(i)))
            return;
        cboxPreDefinidos->setCurrentIndex(-1);
    });
    auto* rotulo = new QLabel(QStringLiteral("Carregar padrões pré-definidos"), w);
    rotulo->setBuddy(cboxPreDefinidos);
    h->addWidget(rotulo);
    h->addWidget(cboxPreDefinidos);
    h->addStretch(1);
    btnDuplicar = new QPushButton(QStringLiteral("Duplicar"), w);
    btnDuplicar->setObjectName(QStringLiteral("btnDuplicar"));
    connect(btnDuplicar, &QPushButton::clicked, this, [this] { btnDuplicarClick(); });
    btnAlteracaoLote = new QPushButton(QStringLiteral("Alteração em Lote"), w);
    btnAlteracaoLote->setObjectName(QStringLiteral("btnAlteracaoLote"));
    connect(btnAlteracaoLote, &QPushButton::clicked, this, [this] { btnAlteracaoLoteClick(); });
    h->addWidget(btnDuplicar);
    h->addWidget(btnAlteracaoLote);
    return w;
}

// Sets what the two "Testar" buttons run; an empty function hides its button. Call it only after
// montaPOP3 and montaSMTP, which create the buttons.
void TfrmCaixas::SetaTestes(std::function<void(TfrmCaixas&)> TestaPOP3,
                            std::function<void(TfrmCaixas&)> TestaSMTP) {
    testaPOP3_ = std::move(TestaPOP3);
    testaSMTP_ = std::move(TestaSMTP);
    // The members are checked, not the parameters, which were emptied by the move.
    btnTestarPOP3->setVisible(bool(testaPOP3_));
    btnTestaSMTP->setVisible(bool(testaSMTP_));
}

// Each setCheckState can emit itemChanged, whose handler would write a half-filled week back to
// the row; Navegando holds it off. The loop ends at the shorter of the two lists.
void TfrmCaixas::MostraDias() {
    const bool antes = Cadastro().Navegando;
    Cadastro().Navegando = true;
    const QList<bool> dias = logica_.Dias();
    for (int i = 0; i < lst1->count() && i < dias.size(); ++i)
        lst1->item(i)->setCheckState(dias[i] ? Qt::Checked : Qt::Unchecked);
    Cadastro().Navegando = antes;
}

// Index 0 shows the sample dated today. Any other index, such as the -1 left by a value outside
// the list, clears the text.
void TfrmCaixas::MostraExemploChat() {
    mmoExemploChat->setPlainText(cbbChat_PadraoEmail->currentIndex() == 0
                                     ? ExemploChat(cheLiveZilla, QDate::currentDate())
                                     : QString());
}

// Brings the editors to the current row after the base class has done its part. The groups come
// before the loop over combos_, so that the Grupo text is set on a list already filled.
void TfrmCaixas::CarregaEditores() {
    TfrmBaseCadastros::CarregaEditores();
    // Compares just the sizes, which avoids refilling the list at each change of row.
    if (cbbGrupo->count() != logica_.Grupos().size())
        MostraGrupos();
    const bool antes = Cadastro().Navegando;
    Cadastro().Navegando = true;
    for (TLigaCombo* c : std::as_const(combos_))
        c->Carrega();
    // A troca da linha limpa a escolha do padrão (sem aplicar nada).
    cboxPreDefinidos->setCurrentIndex(-1);
    Cadastro().Navegando = antes;
    // Runs after the flag is restored because MostraDias raises and restores it by itself.
    MostraDias();
    MostraExemploChat();
    // A row not saved yet has no ID above 0, so there is nothing to duplicate.
    const bool gravada = Cadastro().Valor(QStringLiteral("ID")).toLongLong() > 0;
    btnDuplicar->setEnabled(gravada);
}

// clear and addItems change the text of an editable list: it goes empty and then takes the first
// group. The text is therefore saved and put back, and Navegando keeps these passing values from
// reaching the Grupo field.
void TfrmCaixas::MostraGrupos() {
    const bool antes = Cadastro().Navegando;
    Cadastro().Navegando = true;
    const QString texto = cbbGrupo->currentText();
    cbbGrupo->clear();
    cbbGrupo->addItems(logica_.Grupos());
    cbbGrupo->setCurrentText(texto);
    Cadastro().Navegando = antes;
}

// The focus moves only if logica_ accepted the insertion; otherwise it stays where the user was.
void TfrmCaixas::InsereExecute() {
    if (logica_.Insere())
        FocaPrimeiroEditor();
}

void TfrmCaixas::SalvaExecute() {
    logica_.Salva();
}

void TfrmCaixas::ApagaExecute() {
    logica_.Apaga();
}

// After an accepted duplication the focus goes to the name, ready to be changed in the copy.
void TfrmCaixas::btnDuplicarClick() {
    if (logica_.Duplica())
        edtNome->setFocus();
}

void TfrmCaixas::btnAssinaturasClick() {
    logica_.EditaAssinaturas();
}

void TfrmCaixas::btnAlteracaoLoteClick() {
    {
        // The inner block destroys the dialog before the row is read again. The reading is skipped
        // while the row is being edited, which leaves the typed values alone, and when there is no
        // saved row on screen.
        TfrmCaixas_AlteracaoEmLote lote(sessao_, this);
        lote.exec();
    }
    // A linha na tela pode ter mudado.
    if (!Cadastro().EmEdicao() && Cadastro().IDAtual() > 0)
        Cadastro().Navega(Cadastro().IDAtual());
}

// When PesquisaNome is set, its answer chooses the row through NavegaPara and the normal path,
// Navega(0), is not taken.
void TfrmCaixas::edtNomePropertiesButtonClick() {
    if (PesquisaNome) {
        Cadastro().NavegaPara(PesquisaNome());
        return;
    }
    Cadastro().Navega(0);
}
