#include "client/email/logic/untSpamLixeiraLogica.h"

#include "common/untComInt_Comum.h"
#include "common/untFuncoesGerais.h"
#include "common/untFuncoesSQL.h"
#include "model/dbClientes.h"
#include "model/dbGruposAcesso.h"
#include "model/dbListaNegra.h"
#include "model/dbUsuarios.h"

#include <QDateTime>

#include <stdexcept>

namespace {

// O direito lido do servidor na hora da ação (administrador ou o campo do grupo).
bool TemDireito(TSessaoCliente& Sessao, bool TSQLGruposAcesso::*Campo) {
    if (!Sessao.UsuarioAtivo)
        return false;
    auto u = TSQLUsuarios::CriaEPopula(Sessao.IDUsuario());
    if (u->ID != Sessao.IDUsuario() || u->Inativo)
        return false;
    if (u->Administrador)
        return true;
    if (u->IDGrupo <= 0)
        return false;
    auto g = TSQLGruposAcesso::CriaEPopula(u->IDGrupo);
    return g->ID == u->IDGrupo && (*g).*Campo;
}

bool EhSpam(const TSQLTicketsItem& i) {
    return i.Definicao == tidSPAM;
}

void ErroGravacao(const QString& Texto) {
    Mensagem(QStringLiteral("Não foi possível gravar: ") + Texto, QStringLiteral("Erro"), MB_ICONERROR);
}

} // namespace

TSpamLixeira::TSpamLixeira(TSessaoCliente& Sessao) : sessao_(Sessao) {}

QString TSpamLixeira::EnderecoListaNegra(const QString& Texto) {
    QString a = Texto.trimmed();
    const qsizetype menor = a.indexOf(u'<');
    if (menor >= 0) {
        a.remove(0, menor + 1);
        const qsizetype maior = a.indexOf(u'>');
        if (maior >= 0)
            a.truncate(maior);
        a = a.trimmed();
    }
    for (QChar& c : a)
        if (c >= u'A' && c <= u'Z')
            c = QChar(c.unicode() + 32);
    return a;
}

bool TSpamLixeira::PodeLimparSPAM() const {
    TEscopoSessao escopo(sessao_);
    return TemDireito(sessao_, &TSQLGruposAcesso::Emails_PodeLimparSPAM);
}

bool TSpamLixeira::PodeLimparLixeira() const {
    TEscopoSessao escopo(sessao_);
    return TemDireito(sessao_, &TSQLGruposAcesso::Emails_PodeLimparLixeira);
}

// ---------------------------------------------------------------------------------------------
// Marcar e desmarcar

bool TSpamLixeira::MarcaSPAM(TLinhaSpam& Linha) {
    const QString legenda =
        Linha.Spam ? QStringLiteral("Desmarcar como SPAM") : QStringLiteral("Marcar como SPAM");
    // Uma linha só: sem a pergunta do lote.
    const auto feitas = MarcaSelecionados({Linha}, legenda, false);
    if (!feitas.isEmpty())
        Linha.Spam = feitas.first().Spam;
    return Linha.Spam;
}

QList<TLinhaSpam> TSpamLixeira::MarcaSelecionados(QList<TLinhaSpam> Selecionadas, const QString& Legenda,
                                                  bool PastaSpamNaTela) {
    QList<TLinhaSpam> feitas;
    if (Selecionadas.isEmpty())
        return feitas;
    const bool desmarcar = Legenda.startsWith(u'D') || PastaSpamNaTela;
    const QString verbo = desmarcar ? QStringLiteral("desmarcar") : QStringLiteral("marcar");
    if (Selecionadas.size() > 1 && Mensagem(QStringLiteral("Deseja ") + verbo +
                                                QStringLiteral(" todos os itens selecionados como SPAM ?"),
                                            QStringLiteral("Atenção"), MB_YESNO | MB_ICONQUESTION) != IDYES)
        return feitas;

    TEscopoSessao escopo(sessao_);
    orm::Rest& dados = ModuloDados().Dados();
    if (!dados.transactionBegin()) {
        ErroGravacao(dados.lastErrorText());
        return feitas;
    }
    QList<TLinhaSpam> alteradas;
    QList<int> ticketsHistorico;
    try {
        orm::Batch lote;
        std::vector<int> posHistorico;
        for (TLinhaSpam l : Selecionadas) {
            TSQLTicketsItem i;
            if (l.ID <= 0 || !dados.retrieve(i, l.ID))
                continue;
            // O verbo vale para todas: uma linha que já está no estado pedido fica como está.
            if (EhSpam(i) == !desmarcar)
                continue;
            if (!desmarcar && !ClienteSemRespostas(i.ID_Ticket)) {
                Mensagem(QStringLiteral("Existem respostas de e-mail para o endereço \"") +
                             l.EmailParaResposta + QStringLiteral("\", não é possível marcá-lo como SPAM!"),
                         QStringLiteral("Informação"), MB_ICONINFORMATION);
                continue;
            }
            if (desmarcar) {
                i.Definicao = tidNormal;
                TiraDaListaNegra(EnderecoListaNegra(l.EmailParaResposta));
                if (i.Localizacao == tilSPAM)
                    i.Localizacao = tilEntrada;
            } else {
                i.Definicao = tidSPAM;
            }
            lote.update(i);
            TSQLTicketsHistorico h;
            MontaHistorico(h, i.ID_Ticket, int(i.ID), desmarcar ? thtDesmarcouSPAM : thtMarcouSPAM, QString(),
                           0, 0, 0, 0);
            h.ID_Usuario = int(sessao_.IDUsuario());
            posHistorico.push_back(int(lote.ops().size()));
            lote.add(h);
            l.Spam = !desmarcar;
            alteradas << l;
            ticketsHistorico << i.ID_Ticket;
        }
        if (!lote.empty()) {
            std::vector<qint64> ids;
            ConfereDados(dados.sendBatch(lote, &ids), QStringLiteral("TicketsItem"));
            orm::Batch ligacao;
            TSQLTickets t;
            for (int k = 0; k < ticketsHistorico.size(); ++k)
                if (ticketsHistorico[k] > 0)
                    t.AssociaNoLote(ligacao, QStringLiteral("Historico"), ticketsHistorico[k],
                                    ids[posHistorico[k]]);
            if (!ligacao.empty())
                ConfereDados(dados.sendBatch(ligacao, nullptr), QStringLiteral("TicketsHistoricoPivot"));
        }
        ConfereDados(dados.commit(), QStringLiteral("commit"));
    } catch (const std::exception& e) {
        dados.rollback();
        ErroGravacao(QString::fromUtf8(e.what()));
        return feitas;
    }
    for (const TLinhaSpam& l : std::as_const(alteradas)) {
        EnviaMensagemInterna(QStringLiteral("MARCOU_SPAM"), QString::number(l.ID) + (l.Spam ? "=1" : "=0"),
                             l.Caixa, sessao_.IDUsuario(), 0);
        for (TLinhaSpam& s : Selecionadas)
            if (s.ID == l.ID)
                s.Spam = l.Spam;
    }
    return alteradas;
}

// ---------------------------------------------------------------------------------------------
// Apagar SPAMs

QList<qint64> TSpamLixeira::ApagaSPAMs(const QList<TLinhaSpam>& Selecionadas) {
    QList<qint64> apagados;
    if (Selecionadas.isEmpty() || Mensagem(QStringLiteral("Deseja realmente apagar os SPAMs selecionados?"),
                                           QStringLiteral("Aviso"), MB_YESNO | MB_ICONQUESTION) != IDYES)
        return apagados;
    if (!PodeLimparSPAM()) {
        Mensagem(QStringLiteral("Seu usuário não tem permissão para limpar a Caixa de SPAMs!!"),
                 QStringLiteral("Informação"), MB_ICONINFORMATION);
        return apagados;
    }
    TAmpulheta ampulheta;
    TEscopoSessao escopo(sessao_);
    orm::Rest& dados = ModuloDados().Dados();
    if (!dados.transactionBegin()) {
        ErroGravacao(dados.lastErrorText());
        return apagados;
    }
    try {
        QList<qint64> tickets;
        QStringList enderecos;
        for (auto l = Selecionadas.crbegin(); l != Selecionadas.crend(); ++l) {
            TSQLTicketsItem i;
            // Só o que ainda é SPAM agora: um item restaurado por outro agente fica.
            if (l->ID <= 0 || !dados.retrieve(i, l->ID) || !EhSpam(i) || i.Localizacao != tilSPAM)
                continue;
            ConfereDados(dados.remove(TSQLTicketsItem::Def(), i.ID), QStringLiteral("TicketsItem"));
            apagados << i.ID;
            if (i.ID_Ticket > 0 && !tickets.contains(i.ID_Ticket))
                tickets << i.ID_Ticket;
            const QString endereco = EnderecoListaNegra(l->EmailParaResposta);
            if (endereco.isEmpty() || enderecos.contains(endereco))
                continue;
            enderecos << endereco;
            const auto ja = dados.count(TSQLListaNegra::Def(), QStringLiteral("Email=?"), {endereco});
            ConfereDados(ja.has_value(), QStringLiteral("ListaNegra"));
            if (*ja == 0) {
                TSQLListaNegra n;
                n.Email = endereco;
                n.IncluidoEm = orm::toDayCount(QDateTime::currentDateTime());
                ConfereDados(dados.add(n, true, false) > 0, QStringLiteral("ListaNegra"));
            }
        }
        // Órfãos: tickets sem item e, depois, clientes sem ticket, na mesma transação.
        QList<qint64> clientes;
        for (const qint64 t : std::as_const(tickets)) {
            const auto n = dados.count(TSQLTicketsItem::Def(), QStringLiteral("ID_Ticket=?"), {t});
            ConfereDados(n.has_value(), QStringLiteral("TicketsItem"));
            if (*n > 0)
                continue;
            TSQLTickets tk;
            if (!dados.retrieve(tk, t))
                continue;
            if (tk.ID_Cliente > 0 && !clientes.contains(tk.ID_Cliente))
                clientes << tk.ID_Cliente;
            ConfereDados(dados.remove(TSQLTickets::Def(), t), QStringLiteral("Tickets"));
        }
        for (const qint64 c : std::as_const(clientes)) {
            const auto n = dados.count(TSQLTickets::Def(), QStringLiteral("ID_Cliente=?"), {c});
            ConfereDados(n.has_value(), QStringLiteral("Tickets"));
            if (*n == 0)
                ConfereDados(dados.remove(TSQLClientes::Def(), c), QStringLiteral("Clientes"));
        }
        ConfereDados(dados.commit(), QStringLiteral("commit"));
    } catch (const std::exception& e) {
        dados.rollback();
        ErroGravacao(QString::fromUtf8(e.what()));
        return {};
    }
    EnviaMensagemInterna(QStringLiteral("LIMPOU_PASTA_SPAM"), QString(), 0, sessao_.IDUsuario(), 0);
    return apagados;
}

QList<qint64> TSpamLixeira::MoveSPAMs(const QList<TLinhaSpam>& Todas) {
    QList<qint64> saem;
    QList<QPair<qint64, qint64>> movidos; // item e caixa
    TEscopoSessao escopo(sessao_);
    orm::Rest& dados = ModuloDados().Dados();
    if (!dados.transactionBegin()) {
        ErroGravacao(dados.lastErrorText());
        return saem;
    }
    try {
        orm::Batch lote;
        for (auto l = Todas.crbegin(); l != Todas.crend(); ++l) {
            if (!l->Spam)
                continue;
            TSQLTicketsItem i;
            if (l->Apagado || l->ID <= 0 || !dados.retrieve(i, l->ID)) {
                saem << l->ID;
                continue;
            }
            // Desmarcado por outro agente no meio: fica onde está.
            if (!EhSpam(i))
                continue;
            i.Localizacao = tilSPAM;
            lote.update(i);
            movidos << qMakePair(i.ID, qint64(i.ID_Caixa));
            saem << l->ID;
        }
        if (!lote.empty())
            ConfereDados(dados.sendBatch(lote, nullptr), QStringLiteral("TicketsItem"));
        ConfereDados(dados.commit(), QStringLiteral("commit"));
    } catch (const std::exception& e) {
        dados.rollback();
        ErroGravacao(QString::fromUtf8(e.what()));
        return {};
    }
    for (const auto& [id, caixa] : std::as_const(movidos))
        EnviaMensagemInterna(QStringLiteral("APAGOU_SPAM"), QString::number(id), caixa, sessao_.IDUsuario(),
                             0);
    return saem;
}

// ---------------------------------------------------------------------------------------------
// Limpar Lixeira

QList<qint64> TSpamLixeira::LimpaLixeira(const QList<qint64>& Itens) {
    QList<qint64> apagados;
    if (Itens.isEmpty())
        return apagados;
    if (!PodeLimparLixeira())
        return apagados;
    if (Mensagem(QStringLiteral("Deseja apagar todos os itens da Lixeira ?"), QStringLiteral("Atenção"),
                 MB_YESNO | MB_ICONQUESTION) != IDYES)
        return apagados;
    TEscopoSessao escopo(sessao_);
    orm::Rest& dados = ModuloDados().Dados();
    if (!dados.transactionBegin()) {
        ErroGravacao(dados.lastErrorText());
        return apagados;
    }
    try {
        orm::Batch lote;
        for (const qint64 id : Itens) {
            TSQLTicketsItem i;
            // Só o que ainda está na lixeira agora.
            if (id <= 0 || !dados.retrieve(i, id) || i.Localizacao != tilLixeira)
                continue;
            lote.remove(TSQLTicketsItem::Def(), id);
            apagados << id;
        }
        if (!lote.empty())
            ConfereDados(dados.sendBatch(lote, nullptr), QStringLiteral("TicketsItem"));
        ConfereDados(dados.commit(), QStringLiteral("commit"));
    } catch (const std::exception& e) {
        dados.rollback();
        ErroGravacao(QString::fromUtf8(e.what()));
        return {};
    }
    EnviaMensagemInterna(QStringLiteral("LIMPOU_LIXEIRA"), QString(), 0, sessao_.IDUsuario(), 0);
    return apagados;
}
