/*
 * Builds the reading pane for one e-mail and fills it on request. The constructor stacks the audit
 * panel, subject, attachments, body and comments in one vertical layout. Mostra empties the pane,
 * loads the row's content and keeps its attachments in anexos_ until MostraAnexos is called, while
 * CarregaComentarios starts a read whose answer comes back through the ComentariosLidos signal.
 * The shared idItem_ is set by Mostra and zeroed by Limpa, and an answer for another ID is
 * dropped, so Mostra must run before CarregaComentarios for the same item. MostraAuditoria drives
 * the audit panel separately.
 */
#include "client/email/untEmails_Leitura.h"

#include "client/untFaixaAnexos.h"
#include "common/untFuncoesGerais.h"
#include "platform/ui/message_box.h"
#include "platform/widgets/Glyphs.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Gives the "#rrggbb" form that style sheets accept and drops the alpha channel: QColor(0xc0,
// 0x20, 0x20) becomes "#c02020".
QString CorCss(const QColor& c) {
    return c.name(QColor::HexRgb);
}

} // namespace

TPainelLeitura::TPainelLeitura(TSessaoCliente& Sessao, TTrabalhos& Trabalhos, QWidget* Dono)
    : QWidget(Dono), sessao_(Sessao), leitura_(Sessao, Trabalhos) {
    setObjectName(QStringLiteral("pnl2"));
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(4, 4, 4, 4);
    // The order from here to the last addWidget is the order on screen. montaCorpo adds its own
    // widgets to the layout, whereas the audit and comments builders just create their panel, so
    // those two are added here after being built.
    montaAuditoria();
    v->addWidget(pnlAuditoria);
    montaCorpo();
    montaComentarios();
    v->addWidget(pnlComentarios);
    connect(&leitura_, &TLeituraEmail::ComentariosLidos, this,
            [this](qint64 ID, const TResultadoDe<QStringList>& r) {
                // Só o item ainda no painel recebe os seus comentários.
                if (ID != idItem_)
                    return;
                if (!r.Ok()) {
                    // The retry lambda asks again for the ID of the failed read, not for whatever
                    // idItem_ holds by the time it runs.
                    MostraResultado(r, [this, ID] { CarregaComentarios(ID); });
                    return;
                }
                MostraComentarios(r.Valor());
            });
}

void TPainelLeitura::montaCorpo() {
    // The cast holds because the constructor has already installed a QVBoxLayout on this widget;
    // calling this earlier would yield a null layout.
    auto* v = static_cast<QVBoxLayout*>(layout());
    lbAssunto = new QLabel;
    lbAssunto->setObjectName(QStringLiteral("lbAssunto"));
    QFont f = lbAssunto->font();
    f.setBold(true);
    // Scales from the default font, so a 9 pt default gives a subject of 11.25 pt.
    f.setPointSizeF(f.pointSizeF() * 1.25);
    lbAssunto->setFont(f);
    lbAssunto->setTextInteractionFlags(Qt::TextSelectableByMouse);
    v->addWidget(lbAssunto);
    pnlAnexos = new TFaixaAnexos;
    v->addWidget(pnlAnexos);
    mmoEmail = new QPlainTextEdit;
    mmoEmail->setObjectName(QStringLiteral("mmoEmail"));
    mmoEmail->setReadOnly(true);
    // The stretch of 1 hands the spare height to the body. As a plain text editor, it shows any
    // markup in the text literally.
    v->addWidget(mmoEmail, 1);
}

void TPainelLeitura::montaComentarios() {
    pnlComentarios = new QWidget;
    pnlComentarios->setObjectName(QStringLiteral("pnlComentarios"));
    auto* c = new QVBoxLayout(pnlComentarios);
    c->setContentsMargins(0, 0, 0, 0);
    auto* barra = new QHBoxLayout;
    barra->addWidget(new QLabel(QStringLiteral("Comentários")));
    barra->addStretch();
    auto* esconder = new QToolButton;
    esconder->setText(QStringLiteral("Esconder comentários"));
    // Hiding keeps the text; the panel comes back when MostraComentarios next receives a list that
    // is not empty.
    connect(esconder, &QToolButton::clicked, pnlComentarios, &QWidget::hide);
    barra->addWidget(esconder);
    auto* abre = new QToolButton;
    abre->setObjectName(QStringLiteral("btnAbreHistorico2"));
    abre->setText(QStringLiteral("Abrir Comentários"));
    connect(abre, &QToolButton::clicked, this, &TPainelLeitura::AbrirComentarios);
    barra->addWidget(abre);
    c->addLayout(barra);
    mmoComentarios = new QPlainTextEdit;
    mmoComentarios->setReadOnly(true);
    mmoComentarios->setMaximumHeight(90);
    c->addWidget(mmoComentarios);
    // As cores do painel de leitura: comentários em verde claro.
    pnlComentarios->setStyleSheet(QStringLiteral("#pnlComentarios, QPlainTextEdit { background: %1; }")
                                      .arg(CorCss(sessao_.Cores.VerdeClaro)));
}

// The strip is returned without a parent and becomes owned once montaAuditoria adds it to its
// layout. The two actions are children of the reading pane instead.
QWidget* TPainelLeitura::montaAuditor() {
    pnlAuditor = new QWidget;
    pnlAuditor->setObjectName(QStringLiteral("pnlAuditor"));
    pnlAuditor->setAutoFillBackground(true);
    pnlAuditor->setStyleSheet(
        QStringLiteral("#pnlAuditor { background: %1; }").arg(CorCss(sessao_.Cores.Amarelo)));
    // MostraAuditoria reads this height back to size the whole audit panel, so changing it here is
    // enough.
    pnlAuditor->setFixedHeight(30);
    auto* h = new QHBoxLayout(pnlAuditor);
    h->setContentsMargins(6, 2, 4, 2);
    auto* lb1 = new QLabel(QStringLiteral("Este e-mails está aguardando liberação para envio (Supervisão)"));
    lb1->setObjectName(QStringLiteral("lb1"));
    QFont f = lb1->font();
    f.setBold(true);
    lb1->setFont(f);
    h->addWidget(lb1, 1);
    const QString fa = QStringLiteral("FontAwesome");
    actAuditRejeitar = new QAction(QStringLiteral("Rejeitar [F2]"), this);
    actAuditRejeitar->setObjectName(QStringLiteral("actAuditRejeitar"));
    actAuditRejeitar->setIcon(widgets::fontGlyphIcon(fa, 0xf00d, QColor(0xc0, 0x20, 0x20)));
    actAuditRejeitar->setShortcut(QKeySequence(Qt::Key_F2));
    actAuditAceitar = new QAction(QStringLiteral("Aceitar [F3]"), this);
    actAuditAceitar->setObjectName(QStringLiteral("actAuditAceitar"));
    actAuditAceitar->setIcon(widgets::fontGlyphIcon(fa, 0xf00c, QColor(0x20, 0x90, 0x20)));
    actAuditAceitar->setShortcut(QKeySequence(Qt::Key_F3));
    for (QAction* a : {actAuditRejeitar, actAuditAceitar}) {
        // O atalho só age com o botão habilitado: a ação desabilitada não dispara.
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        a->setEnabled(false);
    }
    btnAuditRejeitar = new QToolButton;
    btnAuditRejeitar->setObjectName(QStringLiteral("btnAuditRejeitar"));
    // The button takes its text, icon and enabled state from the default action, so code that
    // blocks a decision needs to touch the action alone.
    btnAuditRejeitar->setDefaultAction(actAuditRejeitar);
    btnAuditAceitar = new QToolButton;
    btnAuditAceitar->setObjectName(QStringLiteral("btnAuditAceitar"));
    btnAuditAceitar->setDefaultAction(actAuditAceitar);
    for (QToolButton* b : {btnAuditRejeitar, btnAuditAceitar}) {
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        b->setAutoRaise(true);
        h->addWidget(b);
    }
    return pnlAuditor;
}

QWidget* TPainelLeitura::montaAuditado() {
    pnlAuditado = new QWidget;
    pnlAuditado->setObjectName(QStringLiteral("pnlAuditado"));
    pnlAuditado->setStyleSheet(QStringLiteral("#pnlAuditado { background: %1; } QLabel { color: white; }")
                                   .arg(CorCss(sessao_.Cores.Vermelho)));
    auto* r = new QVBoxLayout(pnlAuditado);
    r->setContentsMargins(6, 3, 6, 3);
    r->setSpacing(2);
    lbAuditor = new QLabel;
    lbAuditor->setObjectName(QStringLiteral("lbAuditor"));
    QFont f = lbAuditor->font();
    f.setBold(true);
    lbAuditor->setFont(f);
    r->addWidget(lbAuditor);
    mmoMotivoRejeicao = new QTextEdit;
    mmoMotivoRejeicao->setObjectName(QStringLiteral("mmoMotivoRejeicao"));
    mmoMotivoRejeicao->setReadOnly(true);
    mmoMotivoRejeicao->setAcceptRichText(false);
    mmoMotivoRejeicao->setFrameShape(QFrame::NoFrame);
    mmoMotivoRejeicao->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The panel's sheet above colours the panel itself and its labels, so the text box needs its
    // own red background and white text.
    mmoMotivoRejeicao->setStyleSheet(
        QStringLiteral("QTextEdit { background: %1; color: white; }").arg(CorCss(sessao_.Cores.Vermelho)));
    r->addWidget(mmoMotivoRejeicao, 1);
    return pnlAuditado;
}

void TPainelLeitura::montaAuditoria() {
    // No alto do painel de leitura, acima do assunto.
    pnlAuditoria = new QWidget;
    pnlAuditoria->setObjectName(QStringLiteral("pnlAuditoria"));
    auto* v = new QVBoxLayout(pnlAuditoria);
    v->setContentsMargins(0, 0, 0, 4);
    v->setSpacing(0);
    v->addWidget(montaAuditor());
    v->addWidget(montaAuditado(), 1);
    pnlAuditoria->hide();
}

// Descarta comes along with the reset of idItem_ to 0, so a comments answer still on its way finds
// no matching item. The audit panel is left as it is; MostraAuditoria is what changes it.
void TPainelLeitura::Limpa() {
    lbAssunto->clear();
    pnlAnexos->Limpa();
    pnlComentarios->hide();
    leitura_.Descarta();
    mmoEmail->clear();
    anexos_.clear();
    idItem_ = 0;
}

void TPainelLeitura::Mostra(const TLinhaEmail& Linha) {
    Limpa();
    // Set after Limpa, which would zero it again.
    idItem_ = Linha.ID;
    // The content is loaded within this call, so the caller waits for it; just the comments are
    // read in the background.
    const TConteudoItem c = CarregaConteudo(sessao_, Linha, false);
    // An error is reported but does not stop the method: the subject still appears, with whatever
    // body and attachments the result carries.
    if (!c.Erro.isEmpty())
        Mensagem(c.Erro, QStringLiteral("Erro"), MB_OK | MB_ICONERROR);
    mmoEmail->setPlainText(c.Corpo);
    lbAssunto->setText(Linha.Assunto);
    anexos_ = c.Anexos;
}

// With no attachments the strip is left alone, since Limpa has already emptied it.
void TPainelLeitura::MostraAnexos() {
    if (!anexos_.isEmpty())
        pnlAnexos->Mostra(anexos_);
}

// Does not change idItem_. If IDItem differs from the item on display, the answer is discarded by
// the handler in the constructor.
void TPainelLeitura::CarregaComentarios(qint64 IDItem) {
    leitura_.LeComentarios(IDItem);
}

// Puts one comment after another, separated by line breaks; an empty list clears the text and
// hides the panel.
void TPainelLeitura::MostraComentarios(const QStringList& Comentarios) {
    mmoComentarios->setPlainText(Comentarios.join(u'\n'));
    pnlComentarios->setVisible(!Comentarios.isEmpty());
}

void TPainelLeitura::MostraAuditoria(const TPainelAuditoria& p, bool Ocupado) {
    pnlAuditor->setVisible(p.AuditorVisivel);
    pnlAuditado->setVisible(p.AuditadoVisivel);
    // While Ocupado is true the strip stays visible but both actions are disabled, so neither F2
    // nor F3 can trigger a second decision.
    actAuditRejeitar->setEnabled(p.Visivel && p.AuditorVisivel && !Ocupado);
    actAuditAceitar->setEnabled(p.Visivel && p.AuditorVisivel && !Ocupado);
    lbAuditor->setText(p.Cabecalho);
    mmoMotivoRejeicao->setPlainText(p.Motivo);
    // With the auditor strip the height is 30 + 4 = 34, the 4 being the bottom margin set in
    // montaAuditoria. Otherwise it is 70, which leaves 66 for the rejection text and its heading.
    pnlAuditoria->setFixedHeight(p.AuditorVisivel ? pnlAuditor->height() + 4 : 70);
    pnlAuditoria->setVisible(p.Visivel);
}
