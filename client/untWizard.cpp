#include "client/untWizard.h"

#include "common/untFuncoesGerais.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

QLabel* Texto(const QString& t, QWidget* dono, bool negrito = false) {
    auto* l = new QLabel(t, dono);
    l->setWordWrap(true);
    if (negrito) {
        QFont f = l->font();
        f.setBold(true);
        f.setPointSizeF(f.pointSizeF() * 1.2);
        l->setFont(f);
    }
    return l;
}

QLineEdit* Campo(QWidget* dono, const QString& nome, bool senha = false) {
    auto* e = new QLineEdit(dono);
    e->setObjectName(nome);
    if (senha)
        e->setEchoMode(QLineEdit::Password);
    return e;
}

} // namespace

TfrmWizard::TfrmWizard(TSessaoCliente& Sessao, QWidget* Dono) : TfrmBaseModal(Dono), logica_(Sessao) {
    setObjectName(QStringLiteral("frmWizard"));
    setWindowTitle(QStringLiteral("Assistente de Configuração do Vexor Desk"));
    resize(640, 440);
    auto* topo = new QHBoxLayout;
    lbTitulo = Texto(QString(), pnlBaseFundo, true);
    topo->addWidget(lbTitulo, 1);
    for (int i = 0; i < 4; ++i) {
        auto* img = new QLabel(pnlBaseFundo);
        img->setFixedSize(14, 14);
        imgPassos << img;
        topo->addWidget(img);
    }
    LayoutControl_Base->addLayout(topo);
    passos = new QStackedWidget(pnlBaseFundo);
    passos->addWidget(montaBemVindo());
    passos->addWidget(montaUsuario());
    passos->addWidget(montaCaixa());
    passos->addWidget(montaFinal());
    LayoutControl_Base->addWidget(passos, 1);
    btnAvancar = new QPushButton(pnlBaseBottom);
    btnAvancar->setDefault(true);
    LayoutBotoes->addWidget(btnAvancar);
    connect(btnAvancar, &QPushButton::clicked, this, [this] { btnAvancarClick(); });
    MostraPosicao(TPosicaoWizard::pwBemVindo);
}

QWidget* TfrmWizard::montaBemVindo() {
    auto* w = new QWidget;
    auto* l = new QVBoxLayout(w);
    l->addWidget(Texto(QStringLiteral("Bem-vindo ao Assistente de Configuração do Vexor Desk! "), w, true));
    l->addWidget(Texto(
        QStringLiteral("Antes de iniciar o uso do Vexor Desk algumas configurações são necessárias:"), w));
    lbSenhaPadrao = Texto(QStringLiteral("•  Trocar a senha padrão do usuário ADMIN;"), w);
    lbUmaCaixa = Texto(QStringLiteral("•  Configurar uma caixa para recebimento de e-mails;"), w);
    l->addWidget(lbSenhaPadrao);
    l->addWidget(lbUmaCaixa);
    l->addWidget(Texto(
        QStringLiteral("•  Se você tiver dúvidas sobre o uso, assista nossas videoaulas gratuitamente;"), w));
    l->addStretch(1);
    return w;
}

QWidget* TfrmWizard::montaUsuario() {
    auto* w = new QWidget;
    auto* l = new QVBoxLayout(w);
    l->addWidget(Texto(QStringLiteral("Altere a senha padrão do usuário ADMIN"), w, true));
    l->addWidget(
        Texto(QStringLiteral(
                  "Para sua segurança sugerimos que a senha padrão do usuário Administrador seja alterada."),
              w));
    auto* f = new QFormLayout;
    edtU_SenhaPadrao = Campo(w, QStringLiteral("edtU_SenhaPadrao"), true);
    edtU_NovaSenha = Campo(w, QStringLiteral("edtU_NovaSenha"), true);
    edtU_ConfirmaSenha = Campo(w, QStringLiteral("edtU_ConfirmaSenha"), true);
    f->addRow(QStringLiteral("Senha Padrão"), edtU_SenhaPadrao);
    f->addRow(QStringLiteral("Nova Senha"), edtU_NovaSenha);
    f->addRow(QStringLiteral("Confirme a Senha"), edtU_ConfirmaSenha);
    l->addLayout(f);
    lciSenhaIncorreta = Texto(QStringLiteral("As senhas não conferem ou são iguais à senha padrão."), w);
    lciSenhaIncorreta->setStyleSheet(QStringLiteral("color: #B00020;"));
    lciSenhaIncorreta->hide();
    l->addWidget(lciSenhaIncorreta);
    l->addStretch(1);
    for (QLineEdit* e : {edtU_NovaSenha, edtU_ConfirmaSenha}) {
        connect(e, &QLineEdit::editingFinished, this, [this] { ValidaSenhasExit(); });
        connect(e, &QLineEdit::textEdited, lciSenhaIncorreta, &QWidget::hide);
    }
    return w;
}

QWidget* TfrmWizard::montaCaixa() {
    auto* w = new QWidget;
    auto* l = new QVBoxLayout(w);
    l->addWidget(Texto(QStringLiteral("Cadastre uma caixa para receber e enviar e-mails"), w, true));
    l->addWidget(Texto(
        QStringLiteral("Para usar o Vexor Desk é necessário ao menos uma caixa de e-mails cadastrada."), w));
    auto* f = new QFormLayout;
    edtC_Email = Campo(w, QStringLiteral("edtC_Email"));
    edtC_Pop3 = Campo(w, QStringLiteral("edtC_Pop3"));
    edtC_SMTP = Campo(w, QStringLiteral("edtC_SMTP"));
    edtC_Usuario = Campo(w, QStringLiteral("edtC_Usuario"));
    edtC_Senha = Campo(w, QStringLiteral("edtC_Senha"), true);
    f->addRow(QStringLiteral("Endereço de E-mail"), edtC_Email);
    f->addRow(QStringLiteral("Endereço Pop3"), edtC_Pop3);
    f->addRow(QStringLiteral("Endereço SMTP"), edtC_SMTP);
    f->addRow(QStringLiteral("Usuário"), edtC_Usuario);
    f->addRow(QStringLiteral("Senha"), edtC_Senha);
    l->addLayout(f);
    l->addWidget(
        Texto(QStringLiteral("* Se o cadastro do seu e-mail precisar de mais informações, informe-as no "
                             "Cadastro de Caixas."),
              w));
    l->addStretch(1);
    return w;
}

QWidget* TfrmWizard::montaFinal() {
    auto* w = new QWidget;
    auto* l = new QVBoxLayout(w);
    l->addWidget(Texto(QStringLiteral("Em caso de dúvidas..."), w, true));
    l->addWidget(Texto(QStringLiteral("Você pode entrar em contato conosco usando um dos meios abaixo:"), w));
    l->addWidget(Texto(
        QStringLiteral("Tressel Software: fale com o suporte pelo telefone ou pelo e-mail do seu contrato."),
        w));
    l->addStretch(1);
    cboxVideoAulas = new QCheckBox(QStringLiteral("Deseja ir para a tela de videoaulas?"), w);
    l->addWidget(cboxVideoAulas);
    return w;
}

bool TfrmWizard::PrecisaMostrar() {
    const bool precisa = logica_.PrecisaMostrar();
    for (auto [label, feito] :
         {std::pair{lbSenhaPadrao, !logica_.PrecisaUsuario}, std::pair{lbUmaCaixa, !logica_.PrecisaCaixa}}) {
        QFont f = label->font();
        f.setStrikeOut(feito);
        label->setFont(f);
    }
    return precisa;
}

void TfrmWizard::MostraPosicao(TPosicaoWizard Posicao) {
    logica_.Posicao = Posicao;
    const int i = static_cast<int>(Posicao);
    passos->setCurrentIndex(i);
    btnAvancar->setText(logica_.TextoBotao());
    lbTitulo->setText(logica_.Titulo());
    for (int p = 0; p < imgPassos.size(); ++p)
        imgPassos[p]->setStyleSheet(p == i
                                        ? QStringLiteral("background: #2E7D32; border-radius: 7px;")
                                        : QStringLiteral("border: 2px solid #2E7D32; border-radius: 7px;"));
    if (Posicao == TPosicaoWizard::pwUsuario)
        edtU_SenhaPadrao->setFocus();
    else if (Posicao == TPosicaoWizard::pwCaixa)
        edtC_Email->setFocus();
}

void TfrmWizard::ValidaSenhasExit() {
    lciSenhaIncorreta->setVisible(
        !logica_.SenhasConferem(edtU_NovaSenha->text(), edtU_ConfirmaSenha->text()));
}

void TfrmWizard::btnAvancarClick() {
    if (logica_.Posicao == TPosicaoWizard::pwFinal) {
        if (cboxVideoAulas->isChecked())
            accept();
        else
            reject();
        return;
    }
    PoeCursor(true);
    const bool ok = logica_.Avanca(
        edtU_SenhaPadrao->text(), edtU_NovaSenha->text(), edtU_ConfirmaSenha->text(),
        {edtC_Email->text(), edtC_Pop3->text(), edtC_SMTP->text(), edtC_Usuario->text(), edtC_Senha->text()});
    PoeCursor(false);
    if (ok) {
        MostraPosicao(logica_.Posicao);
        return;
    }
    const QString campo = logica_.CampoComErro;
    if (campo == QLatin1String("SenhaPadrao"))
        edtU_SenhaPadrao->setFocus();
    else if (campo == QLatin1String("NovaSenha"))
        edtU_NovaSenha->setFocus();
    else if (campo == QStringLiteral("Endereço de E-mail"))
        edtC_Email->setFocus();
    else if (campo == QStringLiteral("Endereço Pop3"))
        edtC_Pop3->setFocus();
    else if (campo == QStringLiteral("Endereço SMTP"))
        edtC_SMTP->setFocus();
    else if (campo == QStringLiteral("Usuário"))
        edtC_Usuario->setFocus();
    else if (campo == QStringLiteral("Senha"))
        edtC_Senha->setFocus();
}
