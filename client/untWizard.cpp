/*
 * Leads the administrator through four pages: welcome, ADMIN password, mailbox and contacts. The
 * advance button hands the typed fields to logica_.AvancaAsync; while a step is being saved the
 * pages and the button are disabled and a panel shows the wait. The answer arrives in avancou,
 * which either shows the position the logic now holds or keeps the page and focuses the field
 * named in CampoComErro. The result of the dialog carries the last choice: accepted when the video
 * lessons were asked for, rejected otherwise.
 */
#include "client/untWizard.h"

#include "client/logic/untSobreLogica.h"
#include "client/untOcupado.h"
#include "common/untFuncoesGerais.h"

#include <QDesktopServices>
#include <QUrl>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// Bold text is also enlarged by a fifth, so a 10-point font becomes 12 points. Word wrap lets the
// long sentences follow the width of the page.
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

// O passo atual é um círculo cheio (imgPreenchido), os outros, vazios (imgVazio).
QPixmap ImagemPasso(bool Preenchido) {
    // On a screen with ratio 2 the image has 28 x 28 real pixels, yet the drawing below still uses
    // 14 x 14 coordinates, because the ratio is set on the pixmap before the painter opens it.
    const qreal escala = qApp ? qApp->devicePixelRatio() : 1.0;
    QPixmap img(QSize(14, 14) * escala);
    img.setDevicePixelRatio(escala);
    // A new pixmap has undefined contents; without this fill the area around the circle could show
    // garbage.
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor verde(0x2E, 0x7D, 0x32);
    p.setPen(QPen(verde, 2));
    p.setBrush(Preenchido ? QBrush(verde) : QBrush(Qt::NoBrush));
    // The pen is 2 wide, so it goes 1 beyond the ellipse on each side: from 0.5 to 13.5, inside
    // the 14 of the image.
    p.drawEllipse(QRectF(1.5, 1.5, 11, 11));
    return img;
}

QLineEdit* Campo(QWidget* dono, const QString& nome, bool senha = false) {
    auto* e = new QLineEdit(dono);
    e->setObjectName(nome);
    if (senha)
        e->setEchoMode(QLineEdit::Password);
    return e;
}

} // namespace

// MostraPosicao comes last because it touches the title, the step circles, the pages and the
// button, which must all exist by then.
TfrmWizard::TfrmWizard(TSessaoCliente& Sessao, QWidget* Dono) : TfrmBaseModal(Dono), logica_(Sessao) {
    setObjectName(QStringLiteral("frmWizard"));
    setWindowTitle(QStringLiteral("Assistente de Configuração do Vexor Desk"));
    resize(640, 440);
    AbreEndereco = [](const QUrl& Endereco) { QDesktopServices::openUrl(Endereco); };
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
    // The order of these pages is a contract with TPosicaoWizard: MostraPosicao uses the numeric
    // value of the position as the page index, so a page inserted or moved here needs the same
    // change in the enumeration.
    passos->addWidget(montaBemVindo());
    passos->addWidget(montaUsuario());
    passos->addWidget(montaCaixa());
    passos->addWidget(montaFinal());
    LayoutControl_Base->addWidget(passos, 1);
    btnAvancar = new QPushButton(pnlBaseBottom);
    btnAvancar->setDefault(true);
    LayoutBotoes->addWidget(btnAvancar);
    connect(btnAvancar, &QPushButton::clicked, this, [this] { btnAvancarClick(); });
    // Um passo grava num trabalho: a janela mostra que espera e não avança duas vezes.
    LigaOcupado(this, logica_.Trabalhos());
    Painel = new TPainelOcupado(this);
    MostraPosicao(TPosicaoWizard::pwBemVindo);
}

QWidget* TfrmWizard::montaBemVindo() {
    // Created without a parent, like the other pages; the QStackedWidget takes ownership when the
    // constructor adds it.
    auto* w = new QWidget;
    auto* l = new QVBoxLayout(w);
    l->addWidget(Texto(QStringLiteral("Bem-vindo ao Assistente de Configuração do Vexor Desk! "), w, true));
    l->addWidget(Texto(
        QStringLiteral("Antes de iniciar o uso do Vexor Desk algumas configurações são necessárias:"), w));
    // These two lines are kept as members because PrecisaMostrar strikes out whichever is already
    // done.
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
    // The check runs when a field is left or Enter is pressed, not at each key. textEdited reacts
    // only to the person's typing and hides the warning until the next check.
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
    // LinhaServidor creates the port field and the security list and stores them in the members
    // passed by reference. They are null until this call, so the tab order below must be set after
    // both rows.
    f->addRow(QStringLiteral("Endereço Pop3"),
              LinhaServidor(edtC_Pop3, edtC_Pop3Porta, cbbC_Pop3SSL, QStringLiteral("Pop3"),
                            QStringLiteral("110"), w));
    f->addRow(QStringLiteral("Endereço SMTP"),
              LinhaServidor(edtC_SMTP, edtC_SMTPPorta, cbbC_SMTPSSL, QStringLiteral("SMTP"),
                            QStringLiteral("587"), w));
    f->addRow(QStringLiteral("Usuário"), edtC_Usuario);
    f->addRow(QStringLiteral("Senha"), edtC_Senha);
    l->addLayout(f);
    // Tab segue a leitura: cada servidor com a sua porta e a conexão segura, depois o usuário.
    const QList<QWidget*> ordem{edtC_Email,     edtC_Pop3,    edtC_Pop3Porta, cbbC_Pop3SSL, edtC_SMTP,
                                edtC_SMTPPorta, cbbC_SMTPSSL, edtC_Usuario,   edtC_Senha};
    for (qsizetype i = 1; i < ordem.size(); ++i)
        QWidget::setTabOrder(ordem[i - 1], ordem[i]);
    l->addWidget(
        Texto(QStringLiteral("* Se o cadastro do seu e-mail precisar de mais informações, informe-as no "
                             "Cadastro de Caixas."),
              w));
    l->addStretch(1);
    return w;
}

// O endereço do servidor com a sua porta e a "Conexão Segura", numa linha.
QWidget* TfrmWizard::LinhaServidor(QLineEdit* Host, QLineEdit*& Porta, QComboBox*& SSL, const QString& Nome,
                                   const QString& PortaPadrao, QWidget* Dono) {
    // Nome forms the object names: "Pop3" gives edtC_Pop3Porta and cbbC_Pop3SSL. Host already
    // exists and moves from the page into this row.
    auto* linha = new QWidget(Dono);
    auto* l = new QHBoxLayout(linha);
    l->setContentsMargins(0, 0, 0, 0);
    Host->setParent(linha);
    l->addWidget(Host, 1);
    Porta = Campo(linha, QStringLiteral("edtC_%1Porta").arg(Nome));
    Porta->setText(PortaPadrao);
    Porta->setValidator(new QIntValidator(1, 65535, Porta));
    // Room for six digits plus 16 pixels for the frame, one digit more than the largest port,
    // 65535, needs.
    Porta->setMaximumWidth(Porta->fontMetrics().horizontalAdvance(QStringLiteral("000000")) + 16);
    auto* rPorta = new QLabel(QStringLiteral("Porta"), linha);
    rPorta->setBuddy(Porta);
    l->addWidget(rPorta);
    l->addWidget(Porta);
    SSL = new QComboBox(linha);
    SSL->setObjectName(QStringLiteral("cbbC_%1SSL").arg(Nome));
    // The order is part of the data: DadosCaixa sends the index, so Nenhuma is 0, SSL Implícita 1
    // and SSL Explícita 2. Reordering the list would change the meaning of what is sent.
    SSL->addItems(
        {QStringLiteral("Nenhuma"), QStringLiteral("SSL Implícita"), QStringLiteral("SSL Explícita")});
    auto* rSSL = new QLabel(QStringLiteral("Conexão Segura"), linha);
    rSSL->setBuddy(SSL);
    l->addWidget(rSSL);
    l->addWidget(SSL);
    return linha;
}

// Copies the fields as they stand, without trimming or checking. The ports travel as text, so an
// erased port reaches the logic as an empty string rather than as zero.
TDadosCaixaWizard TfrmWizard::DadosCaixa() const {
    TDadosCaixaWizard c;
    c.Email = edtC_Email->text();
    c.Pop3 = edtC_Pop3->text();
    c.SMTP = edtC_SMTP->text();
    c.Usuario = edtC_Usuario->text();
    c.Senha = edtC_Senha->text();
    c.Pop3Porta = edtC_Pop3Porta->text();
    c.Pop3SSLTipo = cbbC_Pop3SSL->currentIndex();
    c.SMTPPorta = edtC_SMTPPorta->text();
    c.SMTPSSLTipo = cbbC_SMTPSSL->currentIndex();
    return c;
}

QWidget* TfrmWizard::montaFinal() {
    auto* w = new QWidget;
    auto* l = new QVBoxLayout(w);
    l->addWidget(Texto(QStringLiteral("Em caso de dúvidas..."), w, true));
    l->addWidget(Texto(QStringLiteral("Você pode entrar em contato conosco usando um dos meios abaixo:"), w));
    // The contact data is shared with the other windows through ContatosFabricante, so only the
    // layout is decided here.
    const TContatosFabricante& c = ContatosFabricante();
    auto* contatos = new QFormLayout;
    auto* nome = Texto(c.Nome, w);
    QFont fn = nome->font();
    fn.setBold(true);
    nome->setFont(fn);
    contatos->addRow(nome);
    contatos->addRow(QStringLiteral("Telefone:"), Texto(c.Telefone, w));
    contatos->addRow(QStringLiteral("E-mail:"), Link(c.EmailVendas, EnderecoEmail(c.EmailVendas), w));
    // As contas de chamada: um clique chama pelo programa do sistema.
    auto* contas = new QHBoxLayout;
    // One link per account, side by side; the stretch that follows keeps them together on the
    // left.
    for (const QString& conta : c.ContasChamada)
        contas->addWidget(Link(conta, EnderecoChamada(conta), w));
    contas->addStretch(1);
    contatos->addRow(QStringLiteral("Chamada:"), contas);
    l->addLayout(contatos);
    l->addStretch(1);
    cboxVideoAulas = new QCheckBox(QStringLiteral("Deseja ir para a tela de videoaulas?"), w);
    l->addWidget(cboxVideoAulas);
    return w;
}

QLabel* TfrmWizard::Link(const QString& Texto, const QUrl& Endereco, QWidget* Dono) {
    // The two-argument form of arg replaces both marks in a single pass, so a percent sequence
    // inside the address, such as %20, is not taken for a mark. The Texto parameter hides the
    // helper of the same name, which is why the label is built directly.
    auto* l = new QLabel(QStringLiteral("<a href=\"%1\">%2</a>")
                             .arg(Endereco.toString().toHtmlEscaped(), Texto.toHtmlEscaped()),
                         Dono);
    l->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    l->setCursor(Qt::PointingHandCursor);
    connect(l, &QLabel::linkActivated, this, [this](const QString& Link) {
        if (AbreEndereco)
            AbreEndereco(QUrl(Link));
    });
    return l;
}

// The answer arrives only through Pronto, which may be empty. The welcome lines are updated first,
// so they are right before the caller reacts: with PrecisaUsuario false, the password line appears
// struck out.
void TfrmWizard::PrecisaMostrar(std::function<void(bool)> Pronto) {
    logica_.PrecisaMostrarAsync([this, Pronto = std::move(Pronto)](bool Precisa) {
        for (auto [label, feito] : {std::pair{lbSenhaPadrao, !logica_.PrecisaUsuario},
                                    std::pair{lbUmaCaixa, !logica_.PrecisaCaixa}}) {
            QFont f = label->font();
            f.setStrikeOut(feito);
            label->setFont(f);
        }
        if (Pronto)
            Pronto(Precisa);
    });
}

// Position, page, button, title and circles change together here, so a step should be shown
// through this method. The logic receives the position first because TextoBotao and Titulo are
// asked for without naming one. At index 2 the third circle is the filled one.
void TfrmWizard::MostraPosicao(TPosicaoWizard Posicao) {
    logica_.Posicao = Posicao;
    const int i = static_cast<int>(Posicao);
    passos->setCurrentIndex(i);
    btnAvancar->setText(logica_.TextoBotao());
    lbTitulo->setText(logica_.Titulo());
    for (int p = 0; p < imgPassos.size(); ++p)
        imgPassos[p]->setPixmap(ImagemPasso(p == i));
    if (Posicao == TPosicaoWizard::pwUsuario)
        edtU_SenhaPadrao->setFocus();
    else if (Posicao == TPosicaoWizard::pwCaixa)
        edtC_Email->setFocus();
}

// The warning is recomputed as a whole, so a corrected pair also hides it. The default password
// takes part because the new one may not repeat it.
void TfrmWizard::ValidaSenhasExit() {
    lciSenhaIncorreta->setVisible(!logica_.SenhasConferem(edtU_NovaSenha->text(), edtU_ConfirmaSenha->text(),
                                                          edtU_SenhaPadrao->text()));
}

void TfrmWizard::btnAvancarClick() {
    // The last page saves nothing: the check box alone decides between accept and reject, and that
    // is how the caller learns whether to open the video lessons.
    if (logica_.Posicao == TPosicaoWizard::pwFinal) {
        if (cboxVideoAulas->isChecked())
            accept();
        else
            reject();
        return;
    }
    if (logica_.Gravando())
        return;
    // False means the step was refused without being started, so the only thing left is to take
    // the person to the field. True does not mean that a save is still running, which is why
    // Gravando is asked again below.
    const bool pediu =
        logica_.AvancaAsync(edtU_SenhaPadrao->text(), edtU_NovaSenha->text(), edtU_ConfirmaSenha->text(),
                            DadosCaixa(), [this](const TResultado& r) { avancou(r); });
    if (!pediu) {
        focaCampoComErro();
        return;
    }
    // A step may have finished inside the call, with avancou already run. Showing the panel then
    // would leave it on screen with nothing left to hide it.
    if (logica_.Gravando()) {
        atualizaEstado();
        Painel->Mostra(logica_.Posicao == TPosicaoWizard::pwUsuario
                           ? QStringLiteral("Gravando a nova senha...")
                           : QStringLiteral("Cadastrando a caixa..."));
    }
}

void TfrmWizard::avancou(const TResultado& Resultado) {
    // The page is enabled again before any field gets the focus, since a disabled field cannot
    // take it.
    Painel->Esconde();
    atualizaEstado();
    if (Resultado.Ok()) {
        // The logic holds the position to be shown; this window does not work out the next step
        // itself.
        MostraPosicao(logica_.Posicao);
        return;
    }
    // O passo fica, com o que a pessoa digitou: a recusa já foi avisada; a falha do servidor, não.
    if (logica_.CampoComErro.isEmpty())
        MostraResultado(Resultado);
    // Does nothing when the failure names no field, so the focus is then left alone.
    focaCampoComErro();
}

// Disabling the stack blocks every field of the current page at once and keeps what was typed. It
// is called after a save starts and after it ends, and takes the state from the logic both times.
void TfrmWizard::atualizaEstado() {
    const bool gravando = logica_.Gravando();
    btnAvancar->setEnabled(!gravando);
    passos->setEnabled(!gravando);
}

void TfrmWizard::reject() {
    // Um passo que grava vai até o fim: Esc espera por ele.
    if (logica_.Gravando())
        return;
    // The last page also gets here when the check box is off, so the caller sees the same result
    // as for Esc.
    TfrmBaseModal::reject();
}

// Matches the name given by the logic with its field. The password names are plain keys, while
// those of the mailbox equal the captions on the form, so a text changed on one side alone stops
// matching and the focus silently stays put. The accented names use QStringLiteral because
// QLatin1String would misread their UTF-8 bytes.
void TfrmWizard::focaCampoComErro() {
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
