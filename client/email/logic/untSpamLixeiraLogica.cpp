#include "client/email/logic/untSpamLixeiraLogica.h"

#include "client/logic/untTransacaoSessao.h"

#include "common/untComInt_Comum.h"
#include "common/untFuncoesGerais.h"
#include "common/untFuncoesSQL.h"
#include "model/dbClientes.h"
#include "model/dbGruposAcesso.h"
#include "model/dbListaNegra.h"
#include "model/dbUsuarios.h"

#include <QDateTime>
#include <QHash>
#include <QSet>

#include <functional>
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

// Uma consulta de leitura na conexão da transação; lança na falha.
std::unique_ptr<orm::ResultTable> Consulta(orm::Rest& Dados, const QString& Sql, const QVariantList& Params) {
    auto r = Dados.readOnlyQuery(Sql, Params);
    if (!r)
        throw orm::Error(Dados.lastErrorText());
    return r;
}

// Valores de uma lista por consulta: uma lista do tamanho de uma pasta cheia sai numa consulta só.
constexpr qsizetype kBlocoLista = 10000;

// Roda Sql com "{IN}" trocado pelos marcadores de um bloco da lista, os Fixos ligados antes dos
// valores do bloco; cada linha do resultado vai para Linha.
template <class T>
void ConsultaLista(orm::Rest& Dados, const QString& Sql, const QVariantList& Fixos, const QList<T>& Lista,
                   const std::function<void(const orm::ResultTable&, int)>& Linha) {
    for (qsizetype i = 0; i < Lista.size(); i += kBlocoLista) {
        const QList<T> parte = Lista.mid(i, kBlocoLista);
        QVariantList p = Fixos;
        for (const T& v : parte)
            p << v;
        QString sql = Sql;
        const auto r = Consulta(Dados, sql.replace(QStringLiteral("{IN}"), Marcadores(int(parte.size()))), p);
        for (int l = 0; l < r->rowCount(); ++l)
            Linha(*r, l);
    }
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
    TTransacaoSessao tr(sessao_);
    orm::Rest& dados = tr.Dados();
    if (!tr.Iniciada()) {
        ErroGravacao(dados.lastErrorText());
        return feitas;
    }
    QList<TLinhaSpam> alteradas;
    // Os avisos de recusa saem depois da transação: nenhuma pergunta segura os outros agentes.
    QStringList recusadas;
    const auto avisaRecusadas = [&recusadas] {
        for (const QString& e : std::as_const(recusadas))
            Mensagem(QStringLiteral("Existem respostas de e-mail para o endereço \"") + e +
                         QStringLiteral("\", não é possível marcá-lo como SPAM!"),
                     QStringLiteral("Informação"), MB_ICONINFORMATION);
    };
    try {
        TLoteHistorico lote;
        for (TLinhaSpam l : Selecionadas) {
            TSQLTicketsItem i;
            if (l.ID <= 0 || !dados.retrieve(i, l.ID))
                continue;
            // O verbo vale para todas: uma linha que já está no estado pedido fica como está.
            if (EhSpam(i) == !desmarcar)
                continue;
            if (!desmarcar && !ClienteSemRespostas(i.ID_Ticket)) {
                recusadas << l.EmailParaResposta;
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
            lote.Lote.update(i);
            TSQLTicketsHistorico h;
            MontaHistorico(h, i.ID_Ticket, int(i.ID), desmarcar ? thtDesmarcouSPAM : thtMarcouSPAM, QString(),
                           0, 0, 0, 0);
            h.ID_Usuario = int(sessao_.IDUsuario());
            lote.AdicionaHistorico(h);
            l.Spam = !desmarcar;
            alteradas << l;
        }
        lote.Envia(dados);
        tr.ConfirmaOuLanca();
    } catch (const std::exception& e) {
        tr.Desfaz();
        ErroGravacao(QString::fromUtf8(e.what()));
        return feitas;
    }
    avisaRecusadas();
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
    // "Aguarde..." até o fim, também numa falha.
    struct TAguarde {
        const std::function<void(bool)>& f;
        explicit TAguarde(const std::function<void(bool)>& F) : f(F) {
            if (f)
                f(true);
        }
        ~TAguarde() {
            if (f)
                f(false);
        }
    } aguarde(Aguarde);
    TEscopoSessao escopo(sessao_);
    TTransacaoSessao tr(sessao_);
    orm::Rest& dados = tr.Dados();
    if (!tr.Iniciada()) {
        ErroGravacao(dados.lastErrorText());
        return apagados;
    }
    try {
        // O endereço de cada linha, pelo item (a última seleção primeiro, como na lista).
        QHash<qint64, QString> enderecoDoItem;
        QList<qint64> pedidos;
        for (auto l = Selecionadas.crbegin(); l != Selecionadas.crend(); ++l)
            if (l->ID > 0 && !enderecoDoItem.contains(l->ID)) {
                enderecoDoItem.insert(l->ID, EnderecoListaNegra(l->EmailParaResposta));
                pedidos << l->ID;
            }
        // Só o que ainda é SPAM agora (uma consulta): um item restaurado por outro agente fica.
        QHash<qint64, qint64> ticketDoItem;
        ConsultaLista(
            dados,
            QStringLiteral("select ID, ID_Ticket from %1 where Definicao=? and Localizacao=? and ID in "
                           "({IN})")
                .arg(TSQLTicketsItem::Def().tableName),
            {int(tidSPAM), int(tilSPAM)}, pedidos, [&](const orm::ResultTable& r, int l) {
                ticketDoItem.insert(r.value(l, 0).toLongLong(), r.value(l, 1).toLongLong());
            });
        orm::Batch lote;
        QList<qint64> tickets;
        QHash<qint64, int> apagadosDoTicket;
        QStringList enderecos;
        QSet<QString> enderecosVistos;
        for (const qint64 id : std::as_const(pedidos)) {
            if (!ticketDoItem.contains(id))
                continue;
            lote.remove(TSQLTicketsItem::Def(), id);
            apagados << id;
            const qint64 t = ticketDoItem.value(id);
            if (t > 0 && apagadosDoTicket[t]++ == 0)
                tickets << t;
            const QString endereco = enderecoDoItem.value(id);
            if (!endereco.isEmpty() && !enderecosVistos.contains(endereco)) {
                enderecosVistos.insert(endereco);
                enderecos << endereco;
            }
        }
        // A lista negra: só os endereços que ainda não estão nela (uma consulta).
        QSet<QString> naLista;
        ConsultaLista(
            dados,
            QStringLiteral("select Email from %1 where Email in ({IN})").arg(TSQLListaNegra::Def().tableName),
            {}, enderecos,
            [&](const orm::ResultTable& r, int l) { naLista.insert(r.value(l, 0).toString()); });
        const double agora = orm::toDayCount(QDateTime::currentDateTime());
        for (const QString& e : std::as_const(enderecos)) {
            if (naLista.contains(e))
                continue;
            naLista.insert(e);
            TSQLListaNegra n;
            n.Email = e;
            n.IncluidoEm = agora;
            lote.add(n);
        }
        // Órfãos: os tickets cujos itens são todos apagados agora e, deles, os clientes cujos
        // tickets são todos apagados agora (uma consulta cada); tudo no mesmo lote dos itens.
        QList<qint64> clientes;
        QHash<qint64, int> orfaosDoCliente;
        ConsultaLista(
            dados,
            QStringLiteral("select t.ID, t.ID_Cliente, (select count(*) from %2 i where i.ID_Ticket = "
                           "t.ID) from %1 t where t.ID in ({IN})")
                .arg(TSQLTickets::Def().tableName, TSQLTicketsItem::Def().tableName),
            {}, tickets, [&](const orm::ResultTable& r, int l) {
                const qint64 t = r.value(l, 0).toLongLong();
                if (r.value(l, 2).toLongLong() > apagadosDoTicket.value(t))
                    return;
                lote.remove(TSQLTickets::Def(), t);
                const qint64 c = r.value(l, 1).toLongLong();
                if (c > 0 && orfaosDoCliente[c]++ == 0)
                    clientes << c;
            });
        ConsultaLista(
            dados,
            QStringLiteral("select c.ID, (select count(*) from %2 t where t.ID_Cliente = c.ID) from %1 c "
                           "where c.ID in ({IN})")
                .arg(TSQLClientes::Def().tableName, TSQLTickets::Def().tableName),
            {}, clientes, [&](const orm::ResultTable& r, int l) {
                const qint64 c = r.value(l, 0).toLongLong();
                if (r.value(l, 1).toLongLong() <= orfaosDoCliente.value(c))
                    lote.remove(TSQLClientes::Def(), c);
            });
        if (!lote.empty())
            ConfereDados(dados.sendBatch(lote, nullptr), QStringLiteral("TicketsItem"));
        tr.ConfirmaOuLanca();
    } catch (const std::exception& e) {
        tr.Desfaz();
        ErroGravacao(QString::fromUtf8(e.what()));
        return {};
    }
    EnviaMensagemInterna(QStringLiteral("LIMPOU_PASTA_SPAM"), QString(), 0, sessao_.IDUsuario(), 0);
    return apagados;
}

QList<qint64> TSpamLixeira::MoveSPAMs(const QList<TLinhaSpam>& Todas) {
    QList<qint64> saem;
    if (Todas.isEmpty() || Mensagem(QStringLiteral("Deseja realmente apagar os SPAMs selecionados?"),
                                    QStringLiteral("Aviso"), MB_YESNO | MB_ICONQUESTION) != IDYES)
        return saem;
    QList<QPair<qint64, qint64>> movidos; // item e caixa
    TEscopoSessao escopo(sessao_);
    TTransacaoSessao tr(sessao_);
    orm::Rest& dados = tr.Dados();
    if (!tr.Iniciada()) {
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
        tr.ConfirmaOuLanca();
    } catch (const std::exception& e) {
        tr.Desfaz();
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
    TTransacaoSessao tr(sessao_);
    orm::Rest& dados = tr.Dados();
    if (!tr.Iniciada()) {
        ErroGravacao(dados.lastErrorText());
        return apagados;
    }
    try {
        // Só o que ainda está na lixeira agora (uma consulta).
        QSet<qint64> naLixeira;
        ConsultaLista(dados,
                      QStringLiteral("select ID from %1 where Localizacao=? and ID in ({IN})")
                          .arg(TSQLTicketsItem::Def().tableName),
                      {int(tilLixeira)}, Itens, [&](const orm::ResultTable& r, int l) {
                          naLixeira.insert(r.value(l, 0).toLongLong());
                      });
        orm::Batch lote;
        for (const qint64 id : Itens) {
            if (!naLixeira.contains(id))
                continue;
            naLixeira.remove(id);
            lote.remove(TSQLTicketsItem::Def(), id);
            apagados << id;
        }
        if (!lote.empty())
            ConfereDados(dados.sendBatch(lote, nullptr), QStringLiteral("TicketsItem"));
        tr.ConfirmaOuLanca();
    } catch (const std::exception& e) {
        tr.Desfaz();
        ErroGravacao(QString::fromUtf8(e.what()));
        return {};
    }
    EnviaMensagemInterna(QStringLiteral("LIMPOU_LIXEIRA"), QString(), 0, sessao_.IDUsuario(), 0);
    return apagados;
}
