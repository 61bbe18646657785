#include "client/email/untEmails.h"

#include "client/cases/untDialogosCasos.h"
#include "client/email/untEmails_Leitura.h"
#include "client/logic/untBaseLogica.h"
#include "client/logic/untNavegacao.h"
#include "client/untOcupado.h"
#include "common/untFuncoesGerais.h"
#include "platform/ui/message_box.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <QToolButton>

#include <algorithm>

// As ações sobre as linhas da lista (a faixa "Pastas" e o menu da linha focada), a supervisão, o
// SPAM e a lixeira. As regras de cada uma estão na sua lógica; aqui, o que vai e o que volta.

namespace {

// Muitas linhas de uma vez: a pasta é lida de novo em vez de tirar linha a linha.
constexpr int kLinhasParaReler = 300;

} // namespace

void TfrmEmails::ligaAcoesItem() {
    // A gravação de uma ação roda fora da thread da janela; enquanto ela espera, os botões que
    // agiriam sobre as mesmas linhas ficam desabilitados.
    AcoesItem.UsaTrabalhos();
    LigaOcupado(this, *AcoesItem.Trabalhos());
    connect(AcoesItem.Trabalhos(), &TTrabalhos::OcupadoMudou, this, [this] { AtualizaBotoes(); });
    AcoesItem.PedeDesignacao = [this](qint64 Caixa, qint64 Usuario) {
        return DesignaTicket(sessao_, Caixa, Usuario, this);
    };
    AcoesItem.PedeCategoria = [this](qint64 IDItem) -> std::optional<qint64> {
        if (IDItem <= 0) {
            GerenciaCategorias(sessao_, this);
            return qint64(0);
        }
        return EscolheCategoriaItem(sessao_, IDItem, this);
    };
    ligaAcoesItemFaixa();
}

QList<TLinhaEmail> TfrmEmails::selecionadas() const {
    QList<TLinhaEmail> linhas;
    for (const int l : LinhasSelecionadas())
        linhas << visao_->Modelo().Linha(l);
    return linhas;
}

std::optional<TLinhaEmail> TfrmEmails::focada() const {
    const int l = LinhaFocada();
    if (l < 0)
        return std::nullopt;
    return visao_->Modelo().Linha(l);
}

int TfrmEmails::idPasta() const {
    const int p = visao_->PastaAtual();
    return visao_->Arvore().Valido(p) ? visao_->Arvore().Pasta(p).IDCaixa : 0;
}

bool TfrmEmails::habilitado(const char* Nome) {
    AtualizaBotoes();
    QAction* a = acoes_.value(QString::fromLatin1(Nome));
    return a && a->isEnabled() && a->isVisible();
}

void TfrmEmails::aplica(const TResultadoAcaoEmail& R) {
    for (const TLinhaEmail& l : R.Linhas) {
        const int i = visao_->Modelo().LinhaDoID(l.ID);
        if (i >= 0) {
            visao_->Modelo().Troca(i, l);
        }
    }
    if (!R.Saem.isEmpty()) {
        LimpaVisualizacao();
        Grid->setUpdatesEnabled(false);
        for (const qint64 id : R.Saem) {
            const int i = visao_->Modelo().LinhaDoID(id);
            if (i >= 0)
                visao_->RemoveLinha(i);
        }
        Grid->setUpdatesEnabled(true);
        // A linha que ficou com o foco fica também selecionada, como depois de um clique.
        Grid->SelecionaFocada();
    }
    AtualizaBotoes();
}

// O resultado de uma ação, aplicado só se a tela ainda mostra a pasta em que ela foi pedida (em
// outra pasta as linhas já são outras; a próxima leitura traz a pasta como ficou).
TAcoesEmail::TAplica TfrmEmails::naPasta() {
    const int pasta = visao_->PastaAtual();
    QPointer<TfrmEmails> eu(this);
    return [eu, pasta](const TResultadoAcaoEmail& R) {
        if (!eu)
            return;
        if (R.Categorias)
            eu->visao_->Modelo().SetaCategorias(*R.Categorias);
        if (eu->visao_->PastaAtual() == pasta)
            eu->aplica(R);
        eu->Grid->viewport()->update();
    };
}

void TfrmEmails::FecharCaso() {
    if (habilitado("btnFecharCaso"))
        AcoesItem.FechaCasos(selecionadas(), naPasta());
}

void TfrmEmails::Apagar() {
    if (habilitado("btnApagar"))
        AcoesItem.Apaga(TipoPastaAtual(), selecionadas(), naPasta());
}

void TfrmEmails::Designar() {
    const auto f = focada();
    if (f && habilitado("btnDesignar"))
        AcoesItem.Designa(*f, idPasta(), naPasta());
}

void TfrmEmails::Comentarios() {
    const auto f = focada();
    if (!f || !habilitado("btnComentarios"))
        return;
    const qint64 id = f->ID;
    AcoesItem.Comenta(*f, [this, id](const QStringList& c) {
        // O painel de comentários mostra o novo na hora, se o item ainda é o da linha focada.
        const auto agora = focada();
        if (!agora || agora->ID != id)
            return;
        pnl2->MostraComentarios(c);
    });
}

void TfrmEmails::Prioridade(const QString& Legenda) {
    if (!habilitado("btnPrioridade"))
        return;
    auto linhas = selecionadas();
    if (linhas.isEmpty())
        if (const auto f = focada())
            linhas << *f;
    AcoesItem.DefinePrioridade(linhas, Legenda, naPasta());
}

void TfrmEmails::Categorias() {
    QAction* a = acoes_.value(QStringLiteral("btnCategorias"));
    if (!a || !a->isVisible() || AcoesItem.Ocupado())
        return;
    const auto f = focada();
    AcoesItem.Categoriza(f ? &*f : nullptr, naPasta());
}

void TfrmEmails::EnviarAgora() {
    const auto f = focada();
    if (f && TipoPastaAtual() == TTipoPasta::Saida && habilitado("btnEnviarAgora"))
        AcoesItem.EnviaAgora(*f);
}

void TfrmEmails::AbrirCliente() {
    const auto f = focada();
    if (!f || !habilitado("btnAbrirCliente"))
        return;
    TSessaoCliente* sessao = &sessao_;
    AcoesItem.ClienteDaLinha(*f, [sessao](qint64 c) { sessao->Navega().AbreCliente(c); });
}

void TfrmEmails::AbrirTickets() {
    const auto f = focada();
    if (!f || !habilitado("btnAbrirTickets"))
        return;
    TSessaoCliente* sessao = &sessao_;
    const QString protocolo = QStringLiteral("{") + f->Protocolo + QStringLiteral("}");
    AcoesItem.ClienteDaLinha(
        *f, [sessao, protocolo](qint64 c) { sessao->Navega().AbreTicketsCliente(c, {protocolo}); });
}

void TfrmEmails::Acompanhar() {
    const auto f = focada();
    if (!f || !habilitado("btnAcompanhar"))
        return;
    TSessaoCliente* sessao = &sessao_;
    AcoesItem.AcompanhaCliente(*f, [sessao](bool) { sessao->Navega().AtualizaAcompanhamento(); });
}

void TfrmEmails::MenuEmailFocado(const QPoint& Onde) {
    if (!Grid->indexAt(Onde).isValid())
        return;
    AtualizaBotoes();
    QMenu mnuEmailFocado(this);
    mnuEmailFocado.setObjectName(QStringLiteral("mnuEmailFocado"));
    auto poe = [&](const char* nome, const QString& texto) {
        QAction* a = acoes_.value(QString::fromLatin1(nome));
        if (!a || !a->isVisible())
            return;
        QAction* item = mnuEmailFocado.addAction(a->icon(), texto);
        item->setEnabled(a->isEnabled());
        QObject::connect(item, &QAction::triggered, a, &QAction::trigger);
    };
    poe("btnResponder", acoes_.value(QStringLiteral("btnResponder"))->text().section(u' ', 0, 0));
    poe("btnEnviarAgora", QStringLiteral("Enviar Agora"));
    poe("btnFecharCaso", QStringLiteral("Fechar Caso"));
    mnuEmailFocado.addSeparator();
    poe("btnApagar", acoes_.value(QStringLiteral("btnApagar"))->text().section(QStringLiteral(" ["), 0, 0));
    poe("btnMarcarSPAM",
        acoes_.value(QStringLiteral("btnMarcarSPAM"))->text().section(QStringLiteral(" ["), 0, 0));
    mnuEmailFocado.addSeparator();
    poe("btnDesignar", QStringLiteral("Designar"));
    poe("btnComentarios", QStringLiteral("Comentários"));
    poe("btnCategorias", QStringLiteral("Categorias"));
    mnuEmailFocado.exec(Grid->viewport()->mapToGlobal(Onde));
}

void TfrmEmails::ligaAcoesItemFaixa() {
    auto liga = [this](const char* nome, void (TfrmEmails::*Metodo)()) {
        if (QAction* a = acoes_.value(QString::fromLatin1(nome)))
            connect(a, &QAction::triggered, this, [this, Metodo] { (this->*Metodo)(); });
    };
    liga("btnFecharCaso", &TfrmEmails::FecharCaso);
    liga("btnApagar", &TfrmEmails::Apagar);
    liga("btnDesignar", &TfrmEmails::Designar);
    liga("btnComentarios", &TfrmEmails::Comentarios);
    liga("btnCategorias", &TfrmEmails::Categorias);
    liga("btnEnviarAgora", &TfrmEmails::EnviarAgora);
    liga("btnAbrirCliente", &TfrmEmails::AbrirCliente);
    liga("btnAbrirTickets", &TfrmEmails::AbrirTickets);
    liga("btnAcompanhar", &TfrmEmails::Acompanhar);
    // "Definir Prioridade": as entradas do menu do botão ("Normal", "Urgente", "Crítico").
    if (QAction* p = acoes_.value(QStringLiteral("btnPrioridade")); p && p->menu()) {
        const QStringList nomes{QStringLiteral("btn3"), QStringLiteral("btn4"), QStringLiteral("btn5")};
        const auto entradas = p->menu()->actions();
        for (int i = 0; i < entradas.size(); ++i) {
            QAction* e = entradas[i];
            if (i < nomes.size())
                e->setObjectName(nomes[i]);
            connect(e, &QAction::triggered, this, [this, e] { Prioridade(e->text()); });
        }
    }
    Grid->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Grid, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& Onde) { MenuEmailFocado(Onde); });
}

void TfrmEmails::ligaSupervisao() {
    SpamLixeira.UsaTrabalhos();
    LigaOcupado(this, *SpamLixeira.Trabalhos());
    Supervisao.UsaTrabalhos();
    LigaOcupado(this, *Supervisao.Trabalhos());
    connect(Supervisao.Trabalhos(), &TTrabalhos::OcupadoMudou, this, [this] { AtualizaBotoes(); });
    connect(SpamLixeira.Trabalhos(), &TTrabalhos::OcupadoMudou, this, [this] { AtualizaBotoes(); });
    Supervisao.PedeMotivo = [this](qint64 IDItem, TTicketHistoricoTipo Tipo) {
        return PedeComentario(sessao_, IDItem, Tipo, this);
    };
    SpamLixeira.Aguarde = [this](bool Liga) {
        setEnabled(!Liga);
        pnlAguarde->setVisible(Liga);
        if (Liga) {
            pnlAguarde->raise();
            pnlAguarde->move((width() - pnlAguarde->width()) / 2, (height() - pnlAguarde->height()) / 2);
            QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        }
    };
    ligaSupervisaoFaixa();
    MostraPainelAuditoria();
}

void TfrmEmails::montaAguarde() {
    pnlAguarde = new QLabel(QStringLiteral("Aguarde..."), this);
    pnlAguarde->setObjectName(QStringLiteral("pnlAguarde"));
    pnlAguarde->setAlignment(Qt::AlignCenter);
    pnlAguarde->setStyleSheet(QStringLiteral(
        "QLabel { font-weight: bold; font-size: 16px; background: white; border: 1px solid #2b579a; }"));
    pnlAguarde->resize(220, 70);
    pnlAguarde->hide();
}

void TfrmEmails::ligaSupervisaoFaixa() {
    connect(pnl2->actAuditRejeitar, &QAction::triggered, this,
            [this] { AuditaEmail(TDecisaoAuditoria::Rejeitar); });
    connect(pnl2->actAuditAceitar, &QAction::triggered, this,
            [this] { AuditaEmail(TDecisaoAuditoria::Aceitar); });
    if (QAction* a = acoes_.value(QStringLiteral("btnMarcarSPAM")))
        connect(a, &QAction::triggered, this, &TfrmEmails::MarcarSPAM);
    if (QAction* a = acoes_.value(QStringLiteral("btnApagarSPAM")))
        connect(a, &QAction::triggered, this, &TfrmEmails::ApagarSPAM);
    if (QAction* a = acoes_.value(QStringLiteral("btnLimparLixeira")))
        connect(a, &QAction::triggered, this, &TfrmEmails::LimparLixeira);

    // O painel acompanha a linha em foco e as mudanças da lista (pasta nova, linha mudada).
    const auto agenda = [this] { QTimer::singleShot(0, this, &TfrmEmails::MostraPainelAuditoria); };
    connect(Grid, &TListaEmails::FocoMudou, this, [this] { MostraPainelAuditoria(); });
    TModeloEmails& m = visao_->Modelo();
    connect(&m, &QAbstractItemModel::modelReset, this, agenda);
    connect(&m, &QAbstractItemModel::rowsRemoved, this, agenda);
    connect(&m, &QAbstractItemModel::dataChanged, this, agenda);
}

bool TfrmEmails::pastaNaTela(TTipoPasta Tipo) const {
    return visao_->Arvore().Valido(visao_->PastaAtual()) && TipoPastaAtual() == Tipo;
}

void TfrmEmails::MostraPainelAuditoria() {
    const int l = LinhaFocada();
    auto mostra = [this](const TPainelAuditoria& p) { pnl2->MostraAuditoria(p, Supervisao.Ocupado()); };
    if (l < 0) {
        mostra(TPainelAuditoria{});
        return;
    }
    const TLinhaEmail& linha = visao_->Modelo().Linha(l);
    const qint64 id = linha.ID;
    // O motivo de uma rejeição chega depois: só vale se a linha focada ainda é a do item.
    Supervisao.MostraPainelAuditoria(linha.ID, linha.Status, linha.SituacaoAuditoria,
                                     pastaNaTela(TTipoPasta::Saida),
                                     [this, id, mostra](const TPainelAuditoria& p) {
                                         const int agora = LinhaFocada();
                                         if (agora >= 0 && visao_->Modelo().Linha(agora).ID == id)
                                             mostra(p);
                                     });
}

void TfrmEmails::AuditaEmail(TDecisaoAuditoria Decisao) {
    // Só com o painel do supervisor à vista e uma linha em foco.
    // (outra aba da tela na frente esconde o painel: a tecla não age).
    const int l = LinhaFocada();
    if (l < 0 || !pnl2->actAuditAceitar->isEnabled() || !pnl2->pnlAuditor->isVisible() ||
        Supervisao.Ocupado())
        return;
    const qint64 id = visao_->Modelo().Linha(l).ID;
    Supervisao.AuditaEmail(id, Decisao, true, nullptr, [this, id](TResultadoAuditoria, int Nova) {
        // A linha pode ter mudado enquanto a janela do motivo estava aberta ou a decisão ia ao
        // servidor: só a linha do item, se ainda está na lista, recebe a nova situação.
        const int agora = visao_->Modelo().LinhaDoID(id);
        if (Nova >= 0 && agora >= 0) {
            const int status = Nova == tisaLiberado ? int(tisNormal) : visao_->Modelo().Linha(agora).Status;
            visao_->Modelo().MudaAuditoria(agora, Nova, status);
        }
        MostraPainelAuditoria();
    });
}

TLinhaSpam TfrmEmails::linhaSpam(int Linha) const {
    const TLinhaEmail& e = visao_->Modelo().Linha(Linha);
    TLinhaSpam l;
    l.ID = e.ID;
    l.IDTicket = e.IDTicket;
    l.Caixa = e.IDCaixa;
    l.EmailParaResposta = e.Cliente;
    l.Spam = e.Spam();
    l.Apagado = e.Apagado;
    return l;
}

QList<int> TfrmEmails::linhasEmOrdem() const {
    QList<int> linhas = LinhasSelecionadas();
    std::sort(linhas.begin(), linhas.end());
    return linhas;
}

void TfrmEmails::tiraLinhas(const QList<qint64>& IDs) {
    TVisaoEmails& v = *visao_;
    if (IDs.size() > kLinhasParaReler) {
        // A pasta lida de novo e a recontagem (num trabalho), em vez de milhares de linhas uma a uma.
        v.AtualizaTudo();
    } else {
        for (const qint64 id : IDs)
            v.RemoveLinha(v.Modelo().LinhaDoID(id));
    }
    LimpaVisualizacao();
    AtualizaBotoes();
}

void TfrmEmails::aplicaMarca(const TLinhaSpam& Linha) {
    TVisaoEmails& v = *visao_;
    const int l = v.Modelo().LinhaDoID(Linha.ID);
    if (l < 0)
        return;
    const TLinhaEmail& e = v.Modelo().Linha(l);
    const bool lido = e.Lido;
    const int atendente = e.IDAtendente;
    const int local = !Linha.Spam && e.Localizacao == int(tilSPAM) ? int(tilEntrada) : e.Localizacao;
    v.Modelo().MudaDefinicao(l, Linha.Spam ? int(tidSPAM) : int(tidNormal), local);
    if (pastaNaTela(TTipoPasta::Spam) && !Linha.Spam) {
        // Desmarcado na pasta de SPAM: volta à entrada da sua caixa; a linha sai daqui.
        v.RemoveLinha(l);
        for (const int p :
             {v.Arvore().PegaIndexPeloIDCaixa(int(Linha.Caixa) + DeslocamentoEntrada),
              atendente == v.IDUsuario() ? v.Arvore().PegaIndexPeloIDCaixa(int(Linha.Caixa)) : -1})
            if (v.Arvore().Valido(p) && v.Arvore().Pasta(p).Adiciona(Linha.ID, lido) && v.PastaMudou)
                v.PastaMudou(p);
        Q_EMIT v.ContadoresMudaram();
    }
}

void TfrmEmails::MarcaSPAMLinha(int Linha) {
    if (Linha < 0 || Linha >= visao_->Modelo().rowCount() || visao_->Modelo().Linha(Linha).Apagado)
        return;
    TLinhaSpam l = linhaSpam(Linha);
    SpamLixeira.MarcaSPAM(l, [this](const QList<TLinhaSpam>& Feitas) { aplicaMarcas(Feitas); });
}

void TfrmEmails::MarcarSPAM() {
    QList<TLinhaSpam> selecionadas;
    for (const int l : linhasEmOrdem())
        if (!visao_->Modelo().Linha(l).Apagado)
            selecionadas << linhaSpam(l);
    if (selecionadas.isEmpty())
        return;
    QAction* botao = acoes_.value(QStringLiteral("btnMarcarSPAM"));
    SpamLixeira.MarcaSelecionados(selecionadas, botao ? botao->text() : QString(),
                                  pastaNaTela(TTipoPasta::Spam),
                                  [this](const QList<TLinhaSpam>& Feitas) { aplicaMarcas(Feitas); });
}

void TfrmEmails::aplicaMarcas(const QList<TLinhaSpam>& Feitas) {
    // As linhas que não estão mais na lista (outra pasta na tela) ficam de fora em aplicaMarca.
    for (const TLinhaSpam& l : Feitas)
        aplicaMarca(l);
    AtualizaBotoes();
}

void TfrmEmails::ApagarSPAM() {
    TVisaoEmails& v = *visao_;
    if (v.Modelo().rowCount() == 0)
        return;
    if (pastaNaTela(TTipoPasta::Spam)) {
        QList<TLinhaSpam> selecionadas;
        for (const int l : linhasEmOrdem())
            selecionadas << linhaSpam(l);
        SpamLixeira.ApagaSPAMs(selecionadas, saemDaPasta());
        return;
    }
    QList<TLinhaSpam> todas;
    for (int l = 0; l < v.Modelo().rowCount(); ++l)
        todas << linhaSpam(l);
    SpamLixeira.MoveSPAMs(todas, saemDaPasta());
}

void TfrmEmails::LimparLixeira() {
    if (!pastaNaTela(TTipoPasta::Lixeira))
        return;
    QList<qint64> itens;
    for (const qint64 id : visao_->Modelo().IDs())
        itens << id;
    SpamLixeira.LimpaLixeira(itens, saemDaPasta());
}

TSpamLixeira::TAplica TfrmEmails::saemDaPasta() {
    const int pasta = visao_->PastaAtual();
    return [this, pasta](const QList<qint64>& Saem) {
        // Em outra pasta as linhas já são outras: a próxima leitura traz a pasta como ficou.
        if (!Saem.isEmpty() && visao_->PastaAtual() == pasta)
            tiraLinhas(Saem);
    };
}
