/*
 * Builds the developer's test window, whose buttons start bulk operations on the block list
 * through logica_. A click starts its action and then reads Ocupado() again to set the buttons;
 * the shared Acabou signal does the same at the end and shows the outcome. AbreTelaTestes is the
 * way in and returns at once when Depurando is false.
 */
#include "client/untTestesMormot.h"

#include "common/untFuncoesGerais.h"

#include <QFormLayout>
#include <QGridLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <functional>
#include <utility>

TfrmTestesMormot::TfrmTestesMormot(TSessaoCliente& Sessao, QWidget* Dono) : QDialog(Dono), logica_(Sessao) {
    setObjectName(QStringLiteral("frmTestesMormot"));
    setWindowTitle(QStringLiteral("Testes da conexão"));
    auto* v = new QVBoxLayout(this);
    auto* aviso = new QLabel(QStringLiteral("Linhas de teste da lista negra: endereços @") +
                                 TTestesMormot::DominioTeste() +
                                 QStringLiteral(". \"Batch UPD\" e \"Parallel Delete\" mexem só nelas."),
                             this);
    aviso->setWordWrap(true);
    v->addWidget(aviso);
    auto* f = new QFormLayout;
    edtInclui = new QLineEdit(QStringLiteral("10"), this);
    edtInclui->setObjectName(QStringLiteral("edtInclui"));
    edtInclui->setValidator(new QIntValidator(0, 100000, edtInclui));
    f->addRow(QStringLiteral("Quantidade"), edtInclui);
    v->addLayout(f);
    auto* grade = new QGridLayout;
    const auto botao = [this, grade](const QString& Nome, const QString& Texto, int Linha, int Coluna) {
        auto* b = new QPushButton(Texto, this);
        b->setObjectName(Nome);
        // Push buttons in a QDialog are automatic defaults, so without this Enter in the quantity
        // field could start one of the operations.
        b->setAutoDefault(false);
        grade->addWidget(b, Linha, Coluna);
        return b;
    };
    btnInclui = botao(QStringLiteral("btnInclui"), QStringLiteral("Batch ADD"), 0, 0);
    btn1 = botao(QStringLiteral("btn1"), QStringLiteral("Transaction ADD"), 0, 1);
    btnBatchUPD = botao(QStringLiteral("btnBatchUPD"), QStringLiteral("Batch UPD"), 1, 0);
    btnParallel = botao(QStringLiteral("btnParallel"), QStringLiteral("Parallel Delete"), 1, 1);
    btn2 = botao(QStringLiteral("btn2"), QStringLiteral("Corrigir e-mails sem cliente"), 2, 0);
    btnCorrigiClienteEmBranco =
        botao(QStringLiteral("btnCorrigiClienteEmBranco"), QStringLiteral("Cliente em branco"), 2, 1);
    btnCorrigiClienteEmBranco->setEnabled(false); // sem ação
    v->addLayout(grade);

    // Os botões e as suas ações; cada ação roda num trabalho da lógica e o fim de todas chega por
    // um só sinal (Acabou).
    const std::pair<QPushButton*, std::function<void()>> acoes[] = {
        {btnInclui, [this] { logica_.BatchAdd(Quantidade()); }},
        {btnBatchUPD, [this] { logica_.BatchUpd(); }},
        {btn1, [this] { logica_.TransactionAdd(Quantidade()); }},
        {btnParallel, [this] { logica_.ParallelDelete(); }},
        {btn2, [this] { logica_.CorrigeClientesEmBranco(); }},
    };
    for (const auto& botaoEAcao : acoes) {
        // The click handler needs its own copy of the function, because the acoes array is local
        // and disappears when the constructor returns.
        const std::function<void()> acao = botaoEAcao.second;
        connect(botaoEAcao.first, &QPushButton::clicked, this, [this, acao] {
            acao();
            // Runs after the action and asks the logic for its state, so an action that did not
            // leave it busy does not lock the buttons.
            Habilita();
        });
    }
    connect(&logica_, &TTestesMormot::Acabou, this,
            [this](const TResultado& Resultado, const QString& Aviso) {
                Habilita();
                // The notice is shown only when MostraResultado returns true for this result.
                if (MostraResultado(Resultado))
                    Mensagem(Aviso, QStringLiteral("Informação"), MB_OK | MB_ICONINFORMATION);
            });
    resize(460, 220);
}

int TfrmTestesMormot::Quantidade() const {
    // The validator limits typing but the field can still be empty; toInt then gives 0.
    return edtInclui->text().toInt();
}

// btnCorrigiClienteEmBranco is left out on purpose: it has no action, and enabling it here would
// undo the constructor.
void TfrmTestesMormot::Habilita() {
    const bool livre = !logica_.Ocupado();
    btn1->setEnabled(livre);
    btnParallel->setEnabled(livre);
    btnInclui->setEnabled(livre);
    btnBatchUPD->setEnabled(livre);
    btn2->setEnabled(livre);
}

void AbreTelaTestes(TSessaoCliente& Sessao, QWidget* Dono, bool Depurando) {
    if (!Depurando)
        return;
    // QPointer becomes null if the owner destroys the window, and the next call builds another.
    // While the window lives, later calls reuse it and their Sessao and Dono have no effect.
    static QPointer<TfrmTestesMormot> tela;
    if (!tela)
        tela = new TfrmTestesMormot(Sessao, Dono);
    tela->exec();
}
