/*
 * Lets a person pick the header and footer signatures of an e-mail in a modal dialog, with
 * available and chosen lists for each part and a second tab that previews the result. The choices
 * live in logica_ and the widgets are redrawn from it after a change, so a row number doubles as
 * an index into the logic's list. SelecionaAssinaturas runs the whole cycle: it builds the dialog,
 * requests the signatures with Seta, waits in exec and copies both texts back on Ok. The lists are
 * filled when the Carregou signal arrives.
 */
#include "client/email/untInsereAssinaturas.h"

#include "client/untOcupado.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

TfrmInsereAssinaturas::TfrmInsereAssinaturas(TSessaoCliente& Sessao, QWidget* Dono)
    : TfrmBaseModal(Dono), logica_(Sessao) {
    setObjectName(QStringLiteral("frmInsereAssinaturas"));
    setWindowTitle(QStringLiteral("Insere Assinaturas"));
    LayoutControl_BaseGroup_Root = new QTabWidget(pnlBaseFundo);
    LayoutControl_Base->addWidget(LayoutControl_BaseGroup_Root);

    auto* definir = new QWidget;
    auto* colunas = new QVBoxLayout(definir);
    auto* nota =
        new QLabel(QStringLiteral("A prioridade para uso das assinaturas é: Usuários, Grupos e Caixas."));
    colunas->addWidget(nota);
    colunas->addWidget(montaGrupo(TParteEmail::Cabecalho));
    colunas->addWidget(montaGrupo(TParteEmail::Rodape));
    LayoutControl_BaseGroup_Root->addTab(definir, QStringLiteral("Definir Assinaturas"));

    mmoExemplo = new QPlainTextEdit;
    mmoExemplo->setObjectName(QStringLiteral("mmoExemplo"));
    mmoExemplo->setReadOnly(true);
    LayoutControl_BaseGroup_Root->addTab(mmoExemplo, QStringLiteral("Exemplo"));
    // The preview is rebuilt when its tab comes forward; comparing the widget instead of the index
    // keeps this right if tabs are reordered.
    connect(LayoutControl_BaseGroup_Root, &QTabWidget::currentChanged, this, [this](int Indice) {
        if (LayoutControl_BaseGroup_Root->widget(Indice) == mmoExemplo)
            MontaExemplo();
    });

    btnOk = new QPushButton(QStringLiteral("&Ok"), pnlBaseBottom);
    btnCancelar = new QPushButton(QStringLiteral("Cancelar"), pnlBaseBottom);
    btnOk->setDefault(true);
    LayoutBotoes->addWidget(btnOk);
    LayoutBotoes->addWidget(btnCancelar);
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancelar, &QPushButton::clicked, this, &QDialog::reject);
    resize(620, 560);
    // As assinaturas vêm num trabalho: o diálogo nunca espera o servidor.
    LigaOcupado(this, logica_.Trabalhos());
    connect(&logica_, &TInsereAssinaturas::Carregou, this, [this](const TResultado& r) {
        // Sem a lista, o diálogo fica com as escolhas recebidas (um Ok as devolve como vieram).
        MostraListas();
        MostraResultado(r);
    });
}

QListWidget* TfrmInsereAssinaturas::disponiveis(TParteEmail Parte) const {
    return Parte == TParteEmail::Cabecalho ? lboxCab_Disponiveis : lboxRod_Disponiveis;
}

QListWidget* TfrmInsereAssinaturas::escolhidas(TParteEmail Parte) const {
    return Parte == TParteEmail::Cabecalho ? lboxCab_Escolhidas : lboxRod_Escolhidas;
}

// Builds one part's group box and stores its four widgets in that part's members. The constructor
// has to call it once with Cabecalho and once with Rodape, because MostraListas and the
// disponiveis and escolhidas selectors rely on both sets of pointers.
QWidget* TfrmInsereAssinaturas::montaGrupo(TParteEmail Parte) {
    const bool cab = Parte == TParteEmail::Cabecalho;
    auto* grupo =
        new QGroupBox(cab ? QStringLiteral("Cabeçalho do E-mail") : QStringLiteral("Rodapé do E-mail"));
    auto* linha = new QHBoxLayout(grupo);
    // The list is the return value and its column goes out through Coluna, since the row receives
    // the columns only after the buttons exist.
    const auto lista = [grupo](const QString& Titulo, const QString& Nome, QVBoxLayout** Coluna) {
        auto* coluna = new QVBoxLayout;
        coluna->addWidget(new QLabel(Titulo, grupo));
        auto* l = new QListWidget(grupo);
        l->setObjectName(Nome);
        coluna->addWidget(l);
        *Coluna = coluna;
        return l;
    };
    QVBoxLayout *colDisp = nullptr, *colEsc = nullptr;
    QListWidget* disp =
        lista(QStringLiteral("Assinaturas Disponíveis"),
              cab ? QStringLiteral("lboxCab_Disponiveis") : QStringLiteral("lboxRod_Disponiveis"), &colDisp);
    QListWidget* esc =
        lista(QStringLiteral("Escolhidas"),
              cab ? QStringLiteral("lboxCab_Escolhidas") : QStringLiteral("lboxRod_Escolhidas"), &colEsc);
    auto* botoes = new QVBoxLayout;
    botoes->addStretch(1);
    auto* insere = new QToolButton(grupo);
    insere->setIcon(style()->standardIcon(QStyle::SP_ArrowRight));
    insere->setToolTip(QStringLiteral("Escolher"));
    auto* apaga = new QToolButton(grupo);
    apaga->setIcon(style()->standardIcon(QStyle::SP_ArrowLeft));
    apaga->setToolTip(QStringLiteral("Tirar"));
    botoes->addWidget(insere);
    botoes->addWidget(apaga);
    botoes->addStretch(1);
    // Equal stretch of 1 makes the two lists share the spare width, while the buttons keep their
    // natural width.
    linha->addLayout(colDisp, 1);
    linha->addLayout(botoes);
    linha->addLayout(colEsc, 1);
    (cab ? lboxCab_Disponiveis : lboxRod_Disponiveis) = disp;
    (cab ? lboxCab_Escolhidas : lboxRod_Escolhidas) = esc;
    (cab ? btnCab_Insere : btnRod_Insere) = insere;
    (cab ? btnCab_Apaga : btnRod_Apaga) = apaga;
    connect(insere, &QToolButton::clicked, this, [this, Parte] { Insere(Parte); });
    connect(apaga, &QToolButton::clicked, this, [this, Parte] { Apaga(Parte); });
    connect(disp, &QListWidget::itemDoubleClicked, this, [this, Parte] { Insere(Parte); });
    connect(esc, &QListWidget::itemDoubleClicked, this, [this, Parte] { Apaga(Parte); });
    return grupo;
}

void TfrmInsereAssinaturas::Seta(const QString& Cabecalho, const QString& Rodape) {
    logica_.SetaAsync(Cabecalho, Rodape);
}

void TfrmInsereAssinaturas::MostraListas() {
    // Both available lists show the same signatures in the logic's order, which Insere depends on
    // when it passes a row number.
    for (QListWidget* l : {lboxCab_Disponiveis, lboxRod_Disponiveis}) {
        l->clear();
        for (const TItemAssinatura& a : logica_.Disponiveis()) {
            auto* item = new QListWidgetItem(a.Descricao, l);
            item->setData(Qt::UserRole, a.ID);
        }
    }
    PoeEscolhidas(TParteEmail::Cabecalho);
    PoeEscolhidas(TParteEmail::Rodape);
    MontaExemplo();
}

void TfrmInsereAssinaturas::PoeEscolhidas(TParteEmail Parte) {
    QListWidget* l = escolhidas(Parte);
    l->clear();
    for (const TItemAssinatura& a : logica_.Escolhidas(Parte)) {
        auto* item = new QListWidgetItem(a.Descricao, l);
        item->setData(Qt::UserRole, a.ID);
    }
}

// With no row selected currentRow is -1, which is passed on as it is; when the logic answers false
// the lists stay untouched.
void TfrmInsereAssinaturas::Insere(TParteEmail Parte) {
    if (!logica_.Insere(Parte, disponiveis(Parte)->currentRow()))
        return;
    PoeEscolhidas(Parte);
    MontaExemplo();
}

void TfrmInsereAssinaturas::Apaga(TParteEmail Parte) {
    // The row is read before PoeEscolhidas, whose clear would lose it.
    const int linha = escolhidas(Parte)->currentRow();
    if (!logica_.Apaga(Parte, linha))
        return;
    PoeEscolhidas(Parte);
    // Keeps a selection near the removed entry so that repeated clicks go on removing. Taking row
    // 2 of three leaves a count of 2, and min(2, 1) selects row 1; taking the sole entry gives
    // min(0, -1) = -1, no selection.
    escolhidas(Parte)->setCurrentRow(std::min(linha, escolhidas(Parte)->count() - 1));
    MontaExemplo();
}

void TfrmInsereAssinaturas::MontaExemplo() {
    mmoExemplo->setPlainText(logica_.MontaExemplo());
}

bool SelecionaAssinaturas(TSessaoCliente& Sessao, QString& Cabecalho, QString& Rodape, QWidget* Dono) {
    TfrmInsereAssinaturas janela(Sessao, Dono);
    // Seta starts the read without waiting for it, so the dialog can open with its lists still
    // empty. The caller's two strings change only after Ok; on Cancelar they keep their values.
    janela.Seta(Cabecalho, Rodape);
    if (janela.exec() != QDialog::Accepted)
        return false;
    Cabecalho = janela.Cabecalho();
    Rodape = janela.Rodape();
    return true;
}
