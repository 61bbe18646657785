/*
 * Builds the signature form and lets the user put placeholders into its text. The constructor
 * binds the description and text editors to their columns by name, fills the menu of variables,
 * and puts the background jobs in place before it names the table. Moves between rows and the
 * switch to editing go through the inherited Cadastro().
 */
#include "client/email/untAssinaturas.h"

#include "platform/widgets/ButtonEdit.h"

#include <QAction>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QTextCursor>
#include <QToolButton>

TfrmAssinaturas::TfrmAssinaturas(TSessaoCliente& Sessao, QWidget* Dono)
    : TfrmBaseCadastros(Sessao, IDTelaAssinaturas, Dono) {
    setObjectName(QStringLiteral("frmAssinaturas"));
    setWindowTitle(QStringLiteral("Assinaturas"));
    edtID = CriaEditorID();
    LayoutCampos->addRow(QStringLiteral("ID"), edtID);

    // "Descrição" é um editor de pesquisa: o botão (ou Alt+Baixo) procura as assinaturas.
    edtDescricao =
        CriaEditorPesquisa(QStringLiteral("edtDescricao"), [this] { edtDescricaoPropertiesButtonClick(); });
    edtDescricao->setMaxLength(50);
    Liga(edtDescricao, QStringLiteral("Descricao"));
    LayoutCampos->addRow(QStringLiteral("Descrição"), edtDescricao);

    mmoTexto = new QPlainTextEdit(LayoutControlBase);
    mmoTexto->setObjectName(QStringLiteral("mmoTexto"));
    // Tab moves on to the next field, so it does not type a tab character into the signature.
    mmoTexto->setTabChangesFocus(true);
    Liga(mmoTexto, QStringLiteral("Texto"));
    LayoutCampos->addRow(QStringLiteral("Texto"), mmoTexto);

    btnVariaveis = new QPushButton(QStringLiteral("Inserir Variáveis"), LayoutControlBase);
    btnVariaveis->setObjectName(QStringLiteral("btnVariaveis"));
    // The button takes no focus on a click, so the keyboard focus stays where it was.
    btnVariaveis->setFocusPolicy(Qt::NoFocus);
    auto* menu = new QMenu(btnVariaveis);
    const auto item = [this, menu](const QString& Texto, const QString& Variavel) {
        QAction* a = menu->addAction(Texto);
        a->setToolTip(Variavel);
        a->setStatusTip(Variavel);
        // Variavel is captured by value because the string given to the helper is gone by the time
        // the item is clicked.
        connect(a, &QAction::triggered, this, [this, Variavel] { InsereVariavel(Variavel); });
    };
    item(QStringLiteral("Primeiro Nome do Usuário"), QStringLiteral("<PrimeiroNomeUsuario>"));
    item(QStringLiteral("Nome Completo do Usuário"), QStringLiteral("<NomeUsuario>"));
    btnVariaveis->setMenu(menu);
    auto* linhaVariaveis = new QHBoxLayout;
    linhaVariaveis->addWidget(btnVariaveis);
    linhaVariaveis->addStretch(1);
    LayoutCampos->addRow(QString(), linhaVariaveis);

    // A linha vem e vai por trabalhos: a janela nunca espera o servidor.
    trabalhos_ = new TTrabalhos(Sessao, this);
    trabalhos_->Oque = QStringLiteral("Não foi possível carregar a assinatura");
    UsaTrabalhos(*trabalhos_);
    // Comes last, when the editors are bound and the jobs are already in use.
    SetaTabela(QStringLiteral("Assinaturas"));
}

bool TfrmAssinaturas::InsereVariavel(const QString& Variavel) {
    // Editing is requested only when there is a row; a refusal leaves the text untouched.
    if (!Cadastro().TemLinha() || !Cadastro().Edita())
        return false;
    // A variável entra no cursor; o texto muda pelo editor (e a ligação leva-o à linha).
    mmoTexto->textCursor().insertText(Variavel);
    // insertText replaces a selection if there is one; the focus then returns to the text so that
    // typing can go on.
    mmoTexto->setFocus();
    return true;
}

void TfrmAssinaturas::edtDescricaoPropertiesButtonClick() {
    if (PesquisaDescricao) {
        // An empty answer means nothing was chosen: the current row stays, and the ID is not asked
        // for instead.
        const QString r = PesquisaDescricao();
        if (!r.isEmpty())
            Cadastro().NavegaPara(r);
        return;
    }
    Cadastro().Navega(0);
}
