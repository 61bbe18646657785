/*
 * Carries out the actions on the rows of the e-mail list, from the ribbon, the priority menu and
 * the list's context menu. LigaAcoesItem creates a TLigacao for the screen and connects the
 * actions to its methods. A handler takes the focused or selected rows, checks the state of its
 * button and hands the work to TAcoesEmail; where rows may change, the result goes through Aplica,
 * which updates the model, the list and the buttons. Opening a client or tickets and refreshing
 * the follow-up leave through the hooks of GanchosAcoesItem. The actions, the priority menu and
 * Grid must exist before LigaAcoesItem runs.
 */
#include "client/email/untEmails_AcoesItem.h"

#include "client/cases/untDialogosCasos.h"
#include "client/email/logic/untAcoesEmailLogica.h"
#include "client/email/untEmails.h"
#include "common/untFuncoesGerais.h"

#include <QAbstractProxyModel>
#include <QAction>
#include <QApplication>
#include <QItemSelectionModel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTreeView>

#include <algorithm>
#include <memory>

// One instance for the whole process, built on the first call and returned by reference, so
// setting a hook affects every screen. A hook may stay empty: the handlers test it before calling.
TGanchosAcoesItem& GanchosAcoesItem() {
    static TGanchosAcoesItem g;
    return g;
}

namespace {

// O estado da ligação: a tela, o núcleo das ações e a sessão.
struct TLigacao {
    TfrmEmails& Tela;
    TSessaoCliente& Sessao;
    TAcoesEmail Acoes;

    TLigacao(TfrmEmails& T, TSessaoCliente& S) : Tela(T), Sessao(S), Acoes(S) {
        // The two callbacks capture this, so the object must stay at one address; a copy's
        // callbacks would still point to the original.
        Acoes.PedeDesignacao = [this](qint64 Caixa, qint64 Usuario) {
            return DesignaTicket(Sessao, Caixa, Usuario, &Tela);
        };
        // Without an item (ID 0 or less) the category manager opens instead, and the answer is the
        // value 0, which is distinct from an empty optional.
        Acoes.PedeCategoria = [this](qint64 IDItem) -> std::optional<qint64> {
            if (IDItem <= 0) {
                GerenciaCategorias(Sessao, &Tela);
                return qint64(0);
            }
            return EscolheCategoriaItem(Sessao, IDItem, &Tela);
        };
    }

    TModeloEmails& Modelo() { return Tela.Visao().Modelo(); }

    // As linhas selecionadas (do modelo), na ordem da seleção.
    QList<TLinhaEmail> Selecionadas() {
        QList<TLinhaEmail> linhas;
        // The selection holds view rows and the model wants its own: with sorting or filtering,
        // view row 0 may be model row 7. Without a proxy the result is an empty list.
        auto* proxy = qobject_cast<QAbstractProxyModel*>(Tela.Grid->model());
        if (!proxy || !Tela.Grid->selectionModel())
            return linhas;
        for (const QModelIndex& i : Tela.Grid->selectionModel()->selectedRows()) {
            const int l = proxy->mapToSource(i).row();
            // An index that maps to nothing gives row -1 and is dropped here.
            if (l >= 0 && l < Modelo().rowCount())
                linhas << Modelo().Linha(l);
        }
        return linhas;
    }
    std::optional<TLinhaEmail> Focada() {
        const int l = Tela.LinhaFocada();
        if (l < 0)
            return std::nullopt;
        // Returns a copy, so the caller's data stays stable if the row moves or leaves during a
        // dialog.
        return Modelo().Linha(l);
    }
    TTipoPasta Pasta() {
        const int p = Tela.Visao().PastaAtual();
        return Tela.Visao().Arvore().Valido(p) ? Tela.Visao().Arvore().Pasta(p).Tipo() : TTipoPasta::Caixa;
    }
    int IDPasta() {
        const int p = Tela.Visao().PastaAtual();
        return Tela.Visao().Arvore().Valido(p) ? Tela.Visao().Arvore().Pasta(p).IDCaixa : 0;
    }

    // Um atalho (ou um clique atrasado) só age enquanto o botão está habilitado pelo estado de agora.
    bool Habilitado(const char* Nome) {
        Tela.AtualizaBotoes();
        QAction* a = Tela.Acao(QString::fromLatin1(Nome));
        // A hidden action counts as disabled, and so does a name missing from the action table.
        return a && a->isEnabled() && a->isVisible();
    }

    // As linhas mudadas ficam com os valores novos; as que saem deixam a lista (e os contadores).
    void Aplica(const TResultadoAcaoEmail& R) {
        for (const TLinhaEmail& l : R.Linhas) {
            // Rows are found by ID because their positions may have changed since the action
            // began; an item no longer in the list is skipped.
            const int i = Modelo().LinhaDoID(l.ID);
            if (i >= 0) {
                // Assigning through the reference signals nothing by itself, hence the LinhaMudou
                // call that follows.
                Modelo().Linha(i) = l;
                Modelo().LinhaMudou(i);
            }
        }
        if (!R.Saem.isEmpty()) {
            Tela.LimpaVisualizacao();
            Tela.Grid->setUpdatesEnabled(false);
            for (const qint64 id : R.Saem) {
                // Looked up again on each pass, since a removal shifts the rows below it: after
                // row 2 goes, the item that was at row 5 is at row 4.
                const int i = Modelo().LinhaDoID(id);
                if (i >= 0)
                    Tela.Visao().RemoveLinha(i);
            }
            Tela.Grid->setUpdatesEnabled(true);
            // A linha que ficou com o foco fica também selecionada, como depois de um clique.
            QItemSelectionModel* selecao = Tela.Grid->selectionModel();
            const QModelIndex atual = Tela.Grid->currentIndex();
            // Runs only when no selection survived, so remaining selected rows are kept. The Rows
            // flag matters: selectedRows(), used by Selecionadas, returns only fully selected
            // rows.
            if (selecao && atual.isValid() && !selecao->hasSelection())
                selecao->select(atual, QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
        Tela.AtualizaBotoes();
    }

    void FecharCaso() {
        if (Habilitado("btnFecharCaso"))
            Aplica(Acoes.FechaCasos(Selecionadas()));
    }
    void Apagar() {
        if (Habilitado("btnApagar"))
            Aplica(Acoes.Apaga(Pasta(), Selecionadas()));
    }
    void Designar() {
        const auto f = Focada();
        // Acts on the focused row alone, whereas closing and deleting take the whole selection.
        if (f && Habilitado("btnDesignar"))
            Aplica(Acoes.Designa(*f, IDPasta()));
    }
    void Comentarios() {
        const auto f = Focada();
        // The order counts: Comenta runs only with a focused row and an enabled button, and when
        // it returns false the panel stays as it was.
        if (!f || !Habilitado("btnComentarios") || !Acoes.Comenta(f->ID))
            return;
        // O painel de comentários mostra o novo na hora.
        const QStringList c = CarregaComentarios(Sessao, f->ID);
        Tela.mmoComentarios->setPlainText(c.join(u'\n'));
        Tela.pnlComentarios->setVisible(!c.isEmpty());
    }
    void Prioridade(const QString& Legenda) {
        if (!Habilitado("btnPrioridade"))
            return;
        auto linhas = Selecionadas();
        // The focused row is only a fallback: with two rows selected and a third focused, just the
        // two change.
        if (linhas.isEmpty())
            if (const auto f = Focada())
                linhas << *f;
        Aplica(Acoes.DefinePrioridade(linhas, Legenda));
    }
    void Categorias() {
        // Only visibility is required here, not the enabled state, because the action also works
        // with no focused row; Categoriza then receives null.
        QAction* a = Tela.Acao(QStringLiteral("btnCategorias"));
        if (!a || !a->isVisible())
            return;
        const auto f = Focada();
        const TResultadoAcaoEmail r = Acoes.Categoriza(f ? &*f : nullptr);
        if (!r.Feito)
            return;
        Tela.Visao().CarregaCategorias();
        Aplica(r);
        // Aplica announces only the rows in the result; repainting the viewport lets the other
        // visible rows pick up the reloaded categories.
        Tela.Grid->viewport()->update();
    }
    void EnviarAgora() {
        const auto f = Focada();
        // With no valid folder Pasta() answers Caixa, so nothing is sent then either.
        if (f && Pasta() == TTipoPasta::Saida && Habilitado("btnEnviarAgora"))
            Acoes.EnviaAgora(*f);
    }
    void AbrirCliente() {
        const auto f = Focada();
        if (!f || !Habilitado("btnAbrirCliente"))
            return;
        TAmpulheta ampulheta;
        // Zero or a negative value means there is no client to open, and the method ends silently.
        const qint64 c = Acoes.ClienteDoItem(f->ID);
        if (c > 0 && GanchosAcoesItem().AbreCliente)
            GanchosAcoesItem().AbreCliente(c);
    }
    void AbrirTickets() {
        const auto f = Focada();
        if (!f || !Habilitado("btnAbrirTickets"))
            return;
        TAmpulheta ampulheta;
        const qint64 c = Acoes.ClienteDoItem(f->ID);
        // The hook receives the protocol in braces: 123 is passed as "{123}".
        if (c > 0 && GanchosAcoesItem().AbreTicketsCliente)
            GanchosAcoesItem().AbreTicketsCliente(c,
                                                  QStringLiteral("{") + f->Protocolo + QStringLiteral("}"));
    }
    void Acompanhar() {
        const auto f = Focada();
        // Evaluated left to right: the hook is called only after AcompanhaCliente has returned
        // true.
        if (f && Habilitado("btnAcompanhar") && Acoes.AcompanhaCliente(*f) &&
            GanchosAcoesItem().AtualizaAcompanhamento)
            GanchosAcoesItem().AtualizaAcompanhamento();
    }

    // mnuEmailFocado: o menu da lista.
    void Menu(const QPoint& Onde) {
        if (!Tela.Grid->indexAt(Onde).isValid())
            return;
        // Must come before the entries are built, as poe copies the visible and enabled states at
        // that moment.
        Tela.AtualizaBotoes();
        QMenu mnuEmailFocado(&Tela);
        mnuEmailFocado.setObjectName(QStringLiteral("mnuEmailFocado"));
        // Mirrors a ribbon action: a hidden one gets no entry, and a click triggers the original
        // action, so the same handler and checks apply.
        auto poe = [&](const char* nome, const QString& texto) {
            QAction* a = Tela.Acao(QString::fromLatin1(nome));
            if (!a || !a->isVisible())
                return;
            QAction* item = mnuEmailFocado.addAction(a->icon(), texto);
            item->setEnabled(a->isEnabled());
            QObject::connect(item, &QAction::triggered, a, &QAction::trigger);
        };
        // Keeps only the first word of the button's text. The text is read before poe runs, so
        // this action must exist.
        poe("btnResponder", Tela.Acao(QStringLiteral("btnResponder"))->text().section(u' ', 0, 0));
        poe("btnEnviarAgora", QStringLiteral("Enviar Agora"));
        poe("btnFecharCaso", QStringLiteral("Fechar Caso"));
        mnuEmailFocado.addSeparator();
        // Cuts from " [" on, dropping the shortcut but keeping labels of several words: a text
        // like "Rejeitar [F2]" would become "Rejeitar".
        poe("btnApagar", Tela.Acao(QStringLiteral("btnApagar"))->text().section(QStringLiteral(" ["), 0, 0));
        poe("btnMarcarSPAM",
            Tela.Acao(QStringLiteral("btnMarcarSPAM"))->text().section(QStringLiteral(" ["), 0, 0));
        mnuEmailFocado.addSeparator();
        poe("btnDesignar", QStringLiteral("Designar"));
        poe("btnComentarios", QStringLiteral("Comentários"));
        poe("btnCategorias", QStringLiteral("Categorias"));
        // exec blocks until the menu closes, which keeps the local menu alive while it is used.
        // Onde is in viewport coordinates, as in the indexAt test.
        mnuEmailFocado.exec(Tela.Grid->viewport()->mapToGlobal(Onde));
    }
};

} // namespace

void LigaAcoesItem(TfrmEmails& Tela, TSessaoCliente& Sessao) {
    // Lives as long as the screen and is freed by its destroyed signal. Call this function once
    // per screen: a second call would connect everything again and run each action twice.
    auto* l = new TLigacao(Tela, Sessao);
    QObject::connect(&Tela, &QObject::destroyed, [l] { delete l; });
    auto liga = [&Tela, l](const char* nome, void (TLigacao::*Metodo)()) {
        if (QAction* a = Tela.Acao(QString::fromLatin1(nome)))
            QObject::connect(a, &QAction::triggered, &Tela, [l, Metodo] { (l->*Metodo)(); });
    };
    liga("btnFecharCaso", &TLigacao::FecharCaso);
    liga("btnApagar", &TLigacao::Apagar);
    liga("btnDesignar", &TLigacao::Designar);
    liga("btnComentarios", &TLigacao::Comentarios);
    liga("btnCategorias", &TLigacao::Categorias);
    liga("btnEnviarAgora", &TLigacao::EnviarAgora);
    liga("btnAbrirCliente", &TLigacao::AbrirCliente);
    liga("btnAbrirTickets", &TLigacao::AbrirTickets);
    liga("btnAcompanhar", &TLigacao::Acompanhar);
    // "Definir Prioridade": as entradas do menu do botão ("Normal", "Urgente", "Crítico").
    if (QAction* p = Tela.Acao(QStringLiteral("btnPrioridade")); p && p->menu()) {
        // Object names are given by position to the first three entries; further entries keep
        // theirs but are still connected.
        const QStringList nomes{QStringLiteral("btn3"), QStringLiteral("btn4"), QStringLiteral("btn5")};
        const auto entradas = p->menu()->actions();
        for (int i = 0; i < entradas.size(); ++i) {
            QAction* e = entradas[i];
            if (i < nomes.size())
                e->setObjectName(nomes[i]);
            // The entry's text is what identifies the priority, so changing a label changes what
            // DefinePrioridade receives.
            QObject::connect(e, &QAction::triggered, &Tela, [l, e] { l->Prioridade(e->text()); });
        }
    }
    // Without this policy Qt does not emit customContextMenuRequested and the menu would not open.
    Tela.Grid->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(Tela.Grid, &QWidget::customContextMenuRequested, &Tela,
                     [l](const QPoint& Onde) { l->Menu(Onde); });
}
