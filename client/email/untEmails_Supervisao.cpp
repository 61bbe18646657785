/*
 * Adds supervision and SPAM/trash handling to the e-mail screen through a helper object that the
 * screen owns. Actions, shortcuts and clicks come in here, the rows are turned into plain data for
 * Supervisao and SpamLixeira, and what those return is written back to the list model, the folder
 * counters and the panel. Rows are handled as model rows, not view rows, and are found again by ID
 * after any call that may have changed the list. The panel is built first, then the actions are
 * connected, and the first refresh comes last.
 */
#include "client/email/untEmails_Supervisao.h"

#include "client/cases/untDialogosCasos.h"
#include "client/email/untEmails.h"
#include "common/untFuncoesGerais.h"
#include "platform/widgets/FolderBar.h"
#include "platform/widgets/Glyphs.h"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QSortFilterProxyModel>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

// Muitas linhas de uma vez: a pasta é lida de novo em vez de tirar linha a linha.
constexpr int kLinhasParaReler = 300;

// Gives the #rrggbb form without alpha, which style sheets accept.
QString CorCss(const QColor& c) {
    return c.name(QColor::HexRgb);
}

} // namespace

// The pointer is not kept: the constructor makes the screen its QObject parent, so the screen
// deletes it and SupervisaoDaTela finds it among the direct children. Call this once per screen,
// since a second object would connect to the same actions and handle each click again.
void TfrmEmails::LigaSupervisaoSpam() {
    new TSupervisaoEmails(*this, sessao_);
}

// Null until LigaSupervisaoSpam has run, so callers must test the result as
// EmailEditadoPelaAuditoria does.
TSupervisaoEmails* SupervisaoDaTela(TfrmEmails& Tela) {
    return Tela.findChild<TSupervisaoEmails*>(QString(), Qt::FindDirectChildrenOnly);
}

void VaiPraCaixaDeSaida(TfrmEmails& Tela) {
    const int saida = Tela.Visao().Arvore().SaidaIndex;
    // A negative index means there is no outbox to go to; when the outbox is already on screen,
    // the folder is not loaded again.
    if (saida >= 0 && saida != Tela.Visao().PastaAtual())
        Tela.MostraPasta(saida);
}

bool EmailEditadoPelaAuditoria(TfrmEmails& Tela) {
    TSupervisaoEmails* s = SupervisaoDaTela(Tela);
    TVisaoEmails& v = Tela.Visao();
    // The first test matters when no folder is open and there is no outbox: both indexes could be
    // -1, and equality alone would then report the outbox as shown.
    const bool saida = v.PastaAtual() >= 0 && v.PastaAtual() == v.Arvore().SaidaIndex;
    return s && s->Supervisao.EmailEditadoPelaAuditoria(saida);
}

TSupervisaoEmails::TSupervisaoEmails(TfrmEmails& Tela, TSessaoCliente& Sessao)
    : QObject(&Tela), Supervisao(Sessao), SpamLixeira(Sessao), tela_(Tela), sessao_(Sessao) {
    setObjectName(QStringLiteral("SupervisaoSpam"));
    Supervisao.PedeMotivo = [this](qint64 IDItem, TTicketHistoricoTipo Tipo) {
        return PedeComentario(sessao_, IDItem, Tipo, &tela_);
    };
    // Called with true before a long operation and with false after it. The label is centred at
    // each call because no layout places it and the screen may have been resized meanwhile.
    SpamLixeira.Aguarde = [this](bool Liga) {
        tela_.setEnabled(!Liga);
        pnlAguarde->setVisible(Liga);
        if (Liga) {
            pnlAguarde->raise();
            pnlAguarde->move((tela_.width() - pnlAguarde->width()) / 2,
                             (tela_.height() - pnlAguarde->height()) / 2);
            // Lets the label paint before the work blocks the event loop. User input is left out
            // so that a click or key cannot start another action from inside this one.
            QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        }
    };
    // The order counts: ligaAcoes connects actions that montaPainel creates, and
    // MostraPainelAuditoria fills widgets made there too.
    montaPainel();
    ligaAcoes();
    MostraPainelAuditoria();
}

void TSupervisaoEmails::montaPainel() {
    // Born without a parent; insertion in the layout of pnl2 further down gives it one.
    pnlAuditoria = new QWidget;
    pnlAuditoria->setObjectName(QStringLiteral("pnlAuditoria"));
    auto* v = new QVBoxLayout(pnlAuditoria);
    v->setContentsMargins(0, 0, 0, 4);
    v->setSpacing(0);

    pnlAuditor = new QWidget;
    pnlAuditor->setObjectName(QStringLiteral("pnlAuditor"));
    pnlAuditor->setAutoFillBackground(true);
    pnlAuditor->setStyleSheet(
        QStringLiteral("#pnlAuditor { background: %1; }").arg(CorCss(sessao_.Cores.Amarelo)));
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
    actAuditRejeitar = new QAction(QStringLiteral("Rejeitar [F2]"), &tela_);
    actAuditRejeitar->setObjectName(QStringLiteral("actAuditRejeitar"));
    actAuditRejeitar->setIcon(widgets::fontGlyphIcon(fa, 0xf00d, QColor(0xc0, 0x20, 0x20)));
    actAuditRejeitar->setShortcut(QKeySequence(Qt::Key_F2));
    actAuditAceitar = new QAction(QStringLiteral("Aceitar [F3]"), &tela_);
    actAuditAceitar->setObjectName(QStringLiteral("actAuditAceitar"));
    actAuditAceitar->setIcon(widgets::fontGlyphIcon(fa, 0xf00c, QColor(0x20, 0x90, 0x20)));
    actAuditAceitar->setShortcut(QKeySequence(Qt::Key_F3));
    for (QAction* a : {actAuditRejeitar, actAuditAceitar}) {
        // O atalho só age com o botão habilitado: a ação desabilitada não dispara.
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        a->setEnabled(false);
        // Being a child of the screen is not enough for the shortcut: the action must be added to
        // a widget, and with this context F2 and F3 then act while the focus is on the screen or
        // inside it.
        tela_.addAction(a);
    }
    btnAuditRejeitar = new QToolButton;
    btnAuditRejeitar->setObjectName(QStringLiteral("btnAuditRejeitar"));
    // The button takes text, icon and enabled state from the action, so the rest of the code needs
    // to enable or disable just the action.
    btnAuditRejeitar->setDefaultAction(actAuditRejeitar);
    btnAuditAceitar = new QToolButton;
    btnAuditAceitar->setObjectName(QStringLiteral("btnAuditAceitar"));
    btnAuditAceitar->setDefaultAction(actAuditAceitar);
    for (QToolButton* b : {btnAuditRejeitar, btnAuditAceitar}) {
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        b->setAutoRaise(true);
        h->addWidget(b);
    }
    v->addWidget(pnlAuditor);

    pnlAuditado = new QWidget;
    pnlAuditado->setObjectName(QStringLiteral("pnlAuditado"));
    pnlAuditado->setStyleSheet(QStringLiteral("#pnlAuditado { background: %1; } QLabel { color: white; }")
                                   .arg(CorCss(sessao_.Cores.Vermelho)));
    auto* r = new QVBoxLayout(pnlAuditado);
    r->setContentsMargins(6, 3, 6, 3);
    r->setSpacing(2);
    lbAuditor = new QLabel;
    lbAuditor->setObjectName(QStringLiteral("lbAuditor"));
    lbAuditor->setFont(f);
    r->addWidget(lbAuditor);
    mmoMotivoRejeicao = new QTextEdit;
    mmoMotivoRejeicao->setObjectName(QStringLiteral("mmoMotivoRejeicao"));
    mmoMotivoRejeicao->setReadOnly(true);
    mmoMotivoRejeicao->setAcceptRichText(false);
    mmoMotivoRejeicao->setFrameShape(QFrame::NoFrame);
    mmoMotivoRejeicao->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    mmoMotivoRejeicao->setStyleSheet(
        QStringLiteral("QTextEdit { background: %1; color: white; }").arg(CorCss(sessao_.Cores.Vermelho)));
    r->addWidget(mmoMotivoRejeicao, 1);
    v->addWidget(pnlAuditado, 1);
    // Hidden explicitly before it has a parent, so it neither appears as a window of its own nor
    // pops up when inserted in a visible layout.
    pnlAuditoria->hide();

    // No alto do painel de leitura, acima do assunto.
    if (QWidget* pnl2 = tela_.findChild<QWidget*>(QStringLiteral("pnl2")))
        if (auto* l = qobject_cast<QVBoxLayout*>(pnl2->layout()))
            l->insertWidget(0, pnlAuditoria);

    // As cores do painel de leitura: comentários em verde claro.
    tela_.pnlComentarios->setStyleSheet(QStringLiteral("#pnlComentarios, QPlainTextEdit { background: %1; }")
                                            .arg(CorCss(sessao_.Cores.VerdeClaro)));

    // A direct child of the screen outside any layout, so it can float over the other widgets once
    // raised.
    pnlAguarde = new QLabel(QStringLiteral("Aguarde..."), &tela_);
    pnlAguarde->setObjectName(QStringLiteral("pnlAguarde"));
    pnlAguarde->setAlignment(Qt::AlignCenter);
    pnlAguarde->setStyleSheet(QStringLiteral(
        "QLabel { font-weight: bold; font-size: 16px; background: white; border: 1px solid #2b579a; }"));
    pnlAguarde->resize(220, 70);
    pnlAguarde->hide();
}

void TSupervisaoEmails::ligaAcoes() {
    connect(actAuditRejeitar, &QAction::triggered, this,
            [this] { AuditaEmail(TDecisaoAuditoria::Rejeitar); });
    connect(actAuditAceitar, &QAction::triggered, this, [this] { AuditaEmail(TDecisaoAuditoria::Aceitar); });
    // The ribbon actions are looked up by name, and one that the screen does not have is just left
    // unconnected.
    if (QAction* a = tela_.Acao(QStringLiteral("btnMarcarSPAM")))
        connect(a, &QAction::triggered, this, &TSupervisaoEmails::MarcarSPAM);
    if (QAction* a = tela_.Acao(QStringLiteral("btnApagarSPAM")))
        connect(a, &QAction::triggered, this, &TSupervisaoEmails::ApagarSPAM);
    if (QAction* a = tela_.Acao(QStringLiteral("btnLimparLixeira")))
        connect(a, &QAction::triggered, this, &TSupervisaoEmails::LimparLixeira);

    // O painel acompanha a linha em foco e as mudanças da lista (pasta nova, linha mudada).
    const auto agenda = [this] { QTimer::singleShot(0, this, &TSupervisaoEmails::MostraPainelAuditoria); };
    // This binds to the selection model the grid has now. Giving the grid another model replaces
    // its selection model, so the grid must have its final model before this runs.
    connect(tela_.Grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this] { MostraPainelAuditoria(); });
    TModeloEmails& m = tela_.Visao().Modelo();
    // The list's own signals refresh the panel through a zero timer, not directly: the proxy and
    // the selection react to the same signals, and the focused row can be trusted just after they
    // have finished.
    connect(&m, &QAbstractItemModel::modelReset, this, agenda);
    connect(&m, &QAbstractItemModel::rowsRemoved, this, agenda);
    connect(&m, &QAbstractItemModel::dataChanged, this, agenda);
    // Mouse events of an item view arrive at its viewport, so a filter on the grid itself would
    // not see the clicks.
    tela_.Grid->viewport()->installEventFilter(this);
}

bool TSupervisaoEmails::pastaNaTela(int Tipo) const {
    TVisaoEmails& v = tela_.Visao();
    // The index is validated before the folder is read, since there may be no current folder; the
    // answer is then false.
    return v.Arvore().Valido(v.PastaAtual()) && int(v.Arvore().Pasta(v.PastaAtual()).Tipo()) == Tipo;
}

bool TSupervisaoEmails::caixaDeSaidaNaTela() const {
    return pastaNaTela(int(TTipoPasta::Saida));
}

void TSupervisaoEmails::MostraPainelAuditoria() {
    const int l = tela_.LinhaFocada();
    TPainelAuditoria p;
    // With no focused row, p stays as constructed and goes through the same assignments below, so
    // text from the previous row does not linger.
    if (l >= 0) {
        const TLinhaEmail& linha = tela_.Visao().Modelo().Linha(l);
        p = Supervisao.MostraPainelAuditoria(linha.ID, linha.Status, linha.SituacaoAuditoria,
                                             caixaDeSaidaNaTela());
    }
    pnlAuditor->setVisible(p.AuditorVisivel);
    pnlAuditado->setVisible(p.AuditadoVisivel);
    // The enabled state is also the gate for F2 and F3, and AuditaEmail relies on it. Both actions
    // get the same value, so testing one of them is enough there.
    actAuditRejeitar->setEnabled(p.Visivel && p.AuditorVisivel);
    actAuditAceitar->setEnabled(p.Visivel && p.AuditorVisivel);
    lbAuditor->setText(p.Cabecalho);
    mmoMotivoRejeicao->setPlainText(p.Motivo);
    // For the supervisor this is 30 + 4 = 34 pixels, the 4 being the layout's bottom margin;
    // otherwise it is 70, which leaves room for the reason text.
    pnlAuditoria->setFixedHeight(p.AuditorVisivel ? pnlAuditor->height() + 4 : 70);
    pnlAuditoria->setVisible(p.Visivel);
}

void TSupervisaoEmails::AuditaEmail(TDecisaoAuditoria Decisao) {
    // Só com o painel do supervisor à vista e uma linha em foco.
    // (outra aba da tela na frente esconde o painel: a tecla não age).
    const int l = tela_.LinhaFocada();
    if (l < 0 || !actAuditAceitar->isEnabled() || !pnlAuditor->isVisible())
        return;
    // The ID is taken now because the row number may no longer be valid after the call below,
    // which can open the reason window.
    const qint64 id = tela_.Visao().Modelo().Linha(l).ID;
    int nova = -1;
    Supervisao.AuditaEmail(id, Decisao, true, &nova);
    // A linha pode ter mudado enquanto a janela do motivo estava aberta.
    const int agora = tela_.Visao().Modelo().LinhaDoID(id);
    // nova stays at -1 unless the call writes a new situation, and agora is negative when the item
    // has left the list; in either case the model is not touched.
    if (nova >= 0 && agora >= 0) {
        TLinhaEmail& linha = tela_.Visao().Modelo().Linha(agora);
        linha.SituacaoAuditoria = nova;
        // A released item also gets the normal status in the list at once, without reading the
        // folder again.
        if (nova == tisaLiberado)
            linha.Status = tisNormal;
        tela_.Visao().Modelo().LinhaMudou(agora);
    }
    MostraPainelAuditoria();
}

// ---------------------------------------------------------------------------------------------
// SPAM e lixeira

TLinhaSpam TSupervisaoEmails::linhaSpam(int Linha) const {
    const TLinhaEmail& e = tela_.Visao().Modelo().Linha(Linha);
    // A copy of the fields the SPAM rules need; changes to it reach the list just through
    // aplicaMarca.
    TLinhaSpam l;
    l.ID = e.ID;
    l.IDTicket = e.IDTicket;
    l.Caixa = e.IDCaixa;
    l.EmailParaResposta = e.Cliente;
    l.Spam = e.Spam();
    l.Apagado = e.Apagado;
    return l;
}

QList<int> TSupervisaoEmails::linhasSelecionadas() const {
    QList<int> linhas;
    auto* proxy = qobject_cast<QSortFilterProxyModel*>(tela_.Grid->model());
    for (const QModelIndex& i : tela_.Grid->selectionModel()->selectedRows())
        linhas << (proxy ? proxy->mapToSource(i).row() : i.row());
    // selectedRows comes in no promised order; sorting puts the rows in model order, so 7, 2, 5
    // becomes 2, 5, 7.
    std::sort(linhas.begin(), linhas.end());
    return linhas;
}

void TSupervisaoEmails::tiraLinhas(const QList<qint64>& IDs) {
    TVisaoEmails& v = tela_.Visao();
    // Up to 300 items go one by one; from 301 on the folder is read again.
    if (IDs.size() > kLinhasParaReler) {
        // Uma consulta da pasta e a recontagem, em vez de milhares de linhas uma a uma.
        const int pasta = v.PastaAtual();
        v.MostraPasta(pasta, true);
        v.Arvore().ContaTodas();
        // PastaMudou is an optional callback. After a full recount any folder may have new
        // numbers, so it is called for each of them, and the general counter signal follows once.
        if (v.PastaMudou)
            for (int p = 0; p < v.Arvore().Quantas(); ++p)
                v.PastaMudou(p);
        Q_EMIT v.ContadoresMudaram();
    } else {
        // The row is looked up again for each ID because a removal shifts those below it: once row
        // 3 is gone, the old row 4 is the new 3.
        for (const qint64 id : IDs)
            v.RemoveLinha(v.Modelo().LinhaDoID(id));
    }
    // The reading pane may still show an item that has just left, so it is cleared in both cases.
    tela_.LimpaVisualizacao();
    tela_.AtualizaBotoes();
}

void TSupervisaoEmails::aplicaMarca(const TLinhaSpam& Linha) {
    TVisaoEmails& v = tela_.Visao();
    const int l = v.Modelo().LinhaDoID(Linha.ID);
    // The item may no longer be in the list, and then there is no mark to update.
    if (l < 0)
        return;
    TLinhaEmail& e = v.Modelo().Linha(l);
    // Copied now because e refers to a row inside the model, and RemoveLinha below takes that row
    // away before these values are used.
    const bool lido = e.Lido;
    const int atendente = e.IDAtendente;
    e.Definicao = Linha.Spam ? int(tidSPAM) : int(tidNormal);
    // Just an item located in SPAM is moved to the inbox location; one unmarked elsewhere keeps
    // the location it had.
    if (!Linha.Spam && e.Localizacao == int(tilSPAM))
        e.Localizacao = tilEntrada;
    v.Modelo().LinhaMudou(l);
    if (pastaNaTela(int(TTipoPasta::Spam)) && !Linha.Spam) {
        // Desmarcado na pasta de SPAM: volta à entrada da sua caixa; a linha sai daqui.
        v.RemoveLinha(l);
        // Up to two folders receive the item. With Caixa 7, the first is the folder for 7 +
        // DeslocamentoEntrada, and the second is the folder for 7 itself, used just when the
        // item's attendant is the current user. A folder is reported as changed only when Adiciona
        // returns true.
        for (const int p :
             {v.Arvore().PegaIndexPeloIDCaixa(int(Linha.Caixa) + DeslocamentoEntrada),
              atendente == v.IDUsuario() ? v.Arvore().PegaIndexPeloIDCaixa(int(Linha.Caixa)) : -1})
            if (v.Arvore().Valido(p) && v.Arvore().Pasta(p).Adiciona(Linha.ID, lido) && v.PastaMudou)
                v.PastaMudou(p);
        Q_EMIT v.ContadoresMudaram();
    }
}

void TSupervisaoEmails::MarcaSPAMLinha(int Linha) {
    if (Linha < 0 || Linha >= tela_.Visao().Modelo().rowCount() ||
        tela_.Visao().Modelo().Linha(Linha).Apagado)
        return;
    TLinhaSpam l = linhaSpam(Linha);
    // The old mark is saved before the call, and the list is updated just when the returned mark
    // differs from it. aplicaMarca reads the new mark from l.
    const bool antes = l.Spam;
    if (SpamLixeira.MarcaSPAM(l) != antes)
        aplicaMarca(l);
    tela_.AtualizaBotoes();
}

void TSupervisaoEmails::MarcarSPAM() {
    QList<TLinhaSpam> selecionadas;
    // Deleted items are dropped from the selection; if nothing else was selected, the action ends
    // without calling the rules.
    for (const int l : linhasSelecionadas())
        if (!tela_.Visao().Modelo().Linha(l).Apagado)
            selecionadas << linhaSpam(l);
    if (selecionadas.isEmpty())
        return;
    QAction* botao = tela_.Acao(QStringLiteral("btnMarcarSPAM"));
    const auto feitas = SpamLixeira.MarcaSelecionados(selecionadas, botao ? botao->text() : QString(),
                                                      pastaNaTela(int(TTipoPasta::Spam)));
    // Just the items handed back are updated. aplicaMarca finds each by ID, so rows removed by an
    // earlier turn do not upset the later ones.
    for (const TLinhaSpam& l : feitas)
        aplicaMarca(l);
    tela_.AtualizaBotoes();
}

void TSupervisaoEmails::ApagarSPAM() {
    TVisaoEmails& v = tela_.Visao();
    if (v.Modelo().rowCount() == 0)
        return;
    QList<qint64> saem;
    // The action has two meanings. In the SPAM folder it erases the selected rows; in another
    // folder it ignores the selection and offers the whole list to MoveSPAMs. Either way, the IDs
    // that come back are the ones to take out of the list.
    if (pastaNaTela(int(TTipoPasta::Spam))) {
        QList<TLinhaSpam> selecionadas;
        for (const int l : linhasSelecionadas())
            selecionadas << linhaSpam(l);
        saem = SpamLixeira.ApagaSPAMs(selecionadas);
    } else {
        QList<TLinhaSpam> todas;
        for (int l = 0; l < v.Modelo().rowCount(); ++l)
            todas << linhaSpam(l);
        saem = SpamLixeira.MoveSPAMs(todas);
    }
    if (!saem.isEmpty())
        tiraLinhas(saem);
}

void TSupervisaoEmails::LimparLixeira() {
    if (!pastaNaTela(int(TTipoPasta::Lixeira)))
        return;
    QList<qint64> itens;
    // The rows come from the model and not from the view, so neither the selection nor a filter in
    // the grid limits what is emptied.
    for (const TLinhaEmail& l : tela_.Visao().Modelo().Linhas())
        itens << l.ID;
    const QList<qint64> apagados = SpamLixeira.LimpaLixeira(itens);
    if (!apagados.isEmpty())
        tiraLinhas(apagados);
}

bool TSupervisaoEmails::eventFilter(QObject* Objeto, QEvent* Evento) {
    // Um clique no ícone de SPAM marca ou desmarca aquela linha sem mudar o foco.
    if (Objeto == tela_.Grid->viewport() && Evento->type() == QEvent::MouseButtonPress) {
        auto* m = static_cast<QMouseEvent*>(Evento);
        // The event was caught on the viewport, so its position is already in the coordinates
        // indexAt expects.
        const QModelIndex i = tela_.Grid->indexAt(m->position().toPoint());
        if (i.isValid() && i.column() == TModeloEmails::Grid_Spam && m->button() == Qt::LeftButton &&
            !tela_.Grid->isColumnHidden(TModeloEmails::Grid_Spam)) {
            auto* proxy = qobject_cast<QSortFilterProxyModel*>(tela_.Grid->model());
            MarcaSPAMLinha(proxy ? proxy->mapToSource(i).row() : i.row());
            // Consuming the press keeps the grid from moving focus or selection. The second press
            // of a double click arrives as another event type, so a double click toggles the mark
            // once.
            return true;
        }
    }
    return QObject::eventFilter(Objeto, Evento);
}
