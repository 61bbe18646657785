// untDadosConsulta: o diálogo "Dados da Consulta" do gerador de consultas (declarado em
// untSqlBuilder_Query.h), sobre TDadosConsultaLogica.
#include "reports/untSqlBuilder_Query.h"

#include "common/untFuncoesGerais.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

// The controls are loaded from dados_ and write back to it as soon as they change. Picking a
// parameter runs escolheParametro, which fills the panel; each later edit goes through
// gravaParametro into the TCondicaoAux. OK therefore has only the name left to check.
TfrmDadosConsulta::TfrmDadosConsulta(TDadosConsultaLogica& Dados, QWidget* parent)
    : QDialog(parent), dados_(Dados) {
    setWindowTitle(QStringLiteral("Dados da Consulta"));
    edtNome = new QLineEdit;
    mmoDescricao = new QPlainTextEdit;
    mmoDescricao->setMaximumHeight(70);
    cbbParametros = new QComboBox;
    cbbParametros->addItems(dados_.Itens());
    // addItems on an empty combo selects the first item. Going back to -1 leaves no parameter
    // chosen, and makes picking the first one a real change that runs escolheParametro.
    cbbParametros->setCurrentIndex(-1);
    pnlParametro = new QWidget;
    edtNomeAmigavel = new QLineEdit;
    edtAgrupamento = new QLineEdit;
    cbbTipo = new QComboBox;
    cbbTipo->addItems(
        {QStringLiteral("Texto"), QStringLiteral("Data"), QStringLiteral("Inteiro"), QStringLiteral("Real")});
    cbbBuscarTabela = new QComboBox;
    // Index 0 is the blank entry, meaning no lookup table; escolheParametro falls back to it.
    cbbBuscarTabela->addItem(QString());
    cbbBuscarTabela->addItems(dados_.Tabelas());
    cbbCampoUsado = new QComboBox;
    cbbCampoProcurado = new QComboBox;
    auto* fp = new QFormLayout(pnlParametro);
    fp->addRow(QStringLiteral("Nome Amigável"), edtNomeAmigavel);
    fp->addRow(QStringLiteral("Agrupamento"), edtAgrupamento);
    fp->addRow(QStringLiteral("Tipo"), cbbTipo);
    fp->addRow(QStringLiteral("Buscar na tabela"), cbbBuscarTabela);
    fp->addRow(QStringLiteral("Campo do Valor a ser usado"), cbbCampoUsado);
    fp->addRow(QStringLiteral("Campo do Valor a ser procurado"), cbbCampoProcurado);
    // Stays disabled until escolheParametro finds a parameter to edit.
    pnlParametro->setEnabled(false);

    btnOK = new QPushButton(QStringLiteral("&OK"));
    btnCancela = new QPushButton(QStringLiteral("&Cancela"));
    btnOK->setDefault(true);
    auto* botoes = new QHBoxLayout;
    botoes->addStretch();
    botoes->addWidget(btnOK);
    botoes->addWidget(btnCancela);

    auto* f = new QFormLayout;
    f->addRow(QStringLiteral("Nome da Consulta"), edtNome);
    f->addRow(QStringLiteral("Descrição da Consulta"), mmoDescricao);
    f->addRow(QStringLiteral("Parâmetros da Consulta"), cbbParametros);
    auto* l = new QVBoxLayout(this);
    l->addLayout(f);
    l->addWidget(pnlParametro);
    l->addLayout(botoes);

    connect(btnOK, &QPushButton::clicked, this, &TfrmDadosConsulta::accept);
    connect(btnCancela, &QPushButton::clicked, this, &QDialog::reject);
    // The connections come after the lists are filled, so that no slot runs while the dialog is
    // being built.
    connect(cbbParametros, &QComboBox::currentIndexChanged, this, &TfrmDadosConsulta::escolheParametro);
    connect(cbbBuscarTabela, &QComboBox::currentTextChanged, this, [this](const QString& t) {
        if (bIgnoraChange)
            return;
        // The field lists depend on the table, so they are reloaded before saving. The save then
        // stores the new table with the fields now selected, not those of the previous table.
        preencheCampos(t);
        gravaParametro();
    });
    for (QLineEdit* e : {edtNomeAmigavel, edtAgrupamento})
        connect(e, &QLineEdit::textChanged, this, &TfrmDadosConsulta::gravaParametro);
    for (QComboBox* c : {cbbCampoUsado, cbbCampoProcurado})
        connect(c, &QComboBox::currentIndexChanged, this, &TfrmDadosConsulta::gravaParametro);
    // O tipo só muda quando a pessoa o escolhe: um tipo fora da lista (data e hora) mostra a escolha
    // anterior, que não pode ir para o parâmetro quando outro campo muda.
    connect(cbbTipo, &QComboBox::currentIndexChanged, this, [this] {
        if (bIgnoraChange)
            return;
        TCondicaoAux* c = dados_.Item(cbbParametros->currentIndex());
        const int tipo = TDadosConsultaLogica::TipoDoTexto(cbbTipo->currentText());
        // A text that gives no positive type leaves the parameter as it was.
        if (c && tipo > 0) {
            c->Param1_TipoCampo = tipo;
            c->Modificado = true;
        }
    });
}

void TfrmDadosConsulta::preencheCampos(const QString& Tabela) {
    // Keeps the earlier flag instead of ending with false: escolheParametro calls this with the
    // flag already on, and clearing it here would let the rest of its loading trigger saves.
    const bool antes = bIgnoraChange;
    bIgnoraChange = true;
    cbbCampoUsado->clear();
    cbbCampoProcurado->clear();
    cbbCampoUsado->addItems(dados_.CamposDaTabela(Tabela));
    cbbCampoProcurado->addItems(dados_.CamposDaTabela(Tabela));
    bIgnoraChange = antes;
}

void TfrmDadosConsulta::escolheParametro(int Indice) {
    const TCondicaoAux* c = dados_.Item(Indice);
    pnlParametro->setEnabled(c != nullptr);
    if (!c)
        return;
    // Each setter below emits a change signal. Without the flag, gravaParametro would run after
    // the first one and overwrite the parameter with values still shown from the previous
    // parameter.
    bIgnoraChange = true;
    edtNomeAmigavel->setText(c->NomeAmigavel);
    edtAgrupamento->setText(c->Conector);
    const int tipo = cbbTipo->findText(TDadosConsultaLogica::TextoDoTipo(c->Param1_TipoCampo));
    if (tipo >= 0)
        cbbTipo->setCurrentIndex(tipo);
    // A table that is empty or not in the list selects the blank entry.
    cbbBuscarTabela->setCurrentIndex(std::max(0, cbbBuscarTabela->findText(c->Procura_Tabela)));
    // The table's own signal is muted here, so the fields are loaded by hand, and before the two
    // findText calls that search them. A field not found gives -1, no selection.
    preencheCampos(c->Procura_Tabela);
    cbbCampoUsado->setCurrentIndex(cbbCampoUsado->findText(c->Procura_UsaCampo));
    cbbCampoProcurado->setCurrentIndex(cbbCampoProcurado->findText(c->Procura_MostraCampo));
    bIgnoraChange = false;
}

// Copies the five values together, whichever control changed. The type is left out because cbbTipo
// has its own handler.
void TfrmDadosConsulta::gravaParametro() {
    if (bIgnoraChange)
        return;
    TCondicaoAux* c = dados_.Item(cbbParametros->currentIndex());
    if (!c)
        return;
    c->NomeAmigavel = edtNomeAmigavel->text();
    c->Conector = edtAgrupamento->text();
    c->Procura_Tabela = cbbBuscarTabela->currentText();
    c->Procura_UsaCampo = cbbCampoUsado->currentText();
    c->Procura_MostraCampo = cbbCampoProcurado->currentText();
    c->Modificado = true;
}

void TfrmDadosConsulta::accept() {
    QString nome, erro;
    // On a refused name the message is shown and the dialog stays open with what was typed.
    if (!TDadosConsultaLogica::ConfereNome(edtNome->text(), &nome, &erro)) {
        MostraResultado(TResultado::Falha(erro));
        return;
    }
    // Leaves in the field the name as ConfereNome returned it, for whoever reads it after the
    // dialog closes.
    edtNome->setText(nome);
    QDialog::accept();
}
