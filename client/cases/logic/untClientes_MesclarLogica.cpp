#include "client/cases/logic/untClientes_MesclarLogica.h"

#include "client/logic/dmDados_Cliente.h"
#include "client/logic/untTransacaoSessao.h"
#include "common/untFuncoesGerais.h"
#include "model/dbClientes.h"
#include "model/dbTarefas.h"
#include "model/dbTickets.h"

#include <QSet>

#include <stdexcept>

namespace {

// As linhas da tabela pela condição, cada uma com o campo trocado, num lote.
template <class R>
void TrocaCampo(orm::Batch& Lote, const QString& Where, const QVariantList& Params, int R::*Campo,
                int Valor) {
    auto linhas = ModuloDados().Dados().select(R::Def(), {}, Where, Params);
    ConfereDados(linhas != nullptr, R::Def().tableName);
    R reg;
    reg.setFillTable(std::move(linhas));
    while (reg.fillOne()) {
        reg.*Campo = Valor;
        Lote.update(reg);
    }
}

} // namespace

bool TOpcoesMescla::AdicionaOpcao(const QString& Texto) {
    const QString t = Texto.trimmed();
    if (t.isEmpty() || Opcoes.contains(t))
        return false;
    Opcoes << t;
    if (Escolhida < 0)
        Escolhida = 0;
    return true;
}

TMesclaClientes::TMesclaClientes(TSessaoCliente& Sessao) : sessao_(Sessao) {}

void TMesclaClientes::SetCliente(int Posicao, qint64 ID) {
    if (Posicao < 1 || Posicao > 2)
        return;
    const int i = Posicao - 1;
    cliente_[i] = ID;
    nome_[i].clear();
    emails_[i].clear();
    if (ID < 1)
        return;
    TEscopoSessao escopo(sessao_);
    auto c = TSQLClientes::CriaEPopula(QStringLiteral("ID=?"), {ID});
    if (c->fillOne()) {
        nome_[i] = c->Nome;
        nome.AdicionaOpcao(c->Nome);
        razao.AdicionaOpcao(c->RazaoSocial);
    }
    auto e = TSQLClientesEmails::CriaEPopula(QStringLiteral("ID_Cliente=? order by ID"), {ID});
    while (e->fillOne())
        emails_[i] << e->Email;
}

QString TMesclaClientes::Mescla() {
    const qint64 c1 = cliente_[0], c2 = cliente_[1];
    if (c1 < 1 || c2 < 1)
        return QStringLiteral("É necessário selecionar dois clientes!");
    if (c1 == c2)
        return QStringLiteral("É necessário selecionar dois clientes diferentes!");
    TAmpulheta ampulheta;
    TEscopoSessao escopo(sessao_);
    TTransacaoSessao tr(sessao_);
    orm::Rest& dados = tr.Dados();
    if (!tr.Iniciada())
        return QStringLiteral("Não foi possível mesclar os clientes: %1").arg(dados.lastErrorText());
    int passo = 0;
    const auto proximo = [&] {
        if (AntesDoPasso)
            AntesDoPasso(++passo);
    };
    try {
        // 1. Os itens dos tickets do cliente 2 (antes que os tickets mudem), os tickets, os
        // telefones e as tarefas passam ao cliente 1.
        proximo();
        {
            orm::Batch lote;
            TrocaCampo<TSQLTicketsItem>(
                lote, QStringLiteral("ID_Ticket in (select ID from Tickets where ID_Cliente=?)"), {c2},
                &TSQLTicketsItem::ID_Cliente, int(c1));
            ConfereDados(lote.empty() || dados.sendBatch(lote, nullptr), QStringLiteral("TicketsItem"));
        }
        proximo();
        {
            orm::Batch lote;
            TrocaCampo<TSQLTickets>(lote, QStringLiteral("ID_Cliente=?"), {c2}, &TSQLTickets::ID_Cliente,
                                    int(c1));
            ConfereDados(lote.empty() || dados.sendBatch(lote, nullptr), QStringLiteral("Tickets"));
        }
        proximo();
        {
            orm::Batch lote;
            TrocaCampo<TSQLClientesFones>(lote, QStringLiteral("IDCliente=?"), {c2},
                                          &TSQLClientesFones::IDCliente, int(c1));
            TrocaCampo<TSQLTarefas>(lote, QStringLiteral("IDCliente=?"), {c2}, &TSQLTarefas::IDCliente,
                                    int(c1));
            ConfereDados(lote.empty() || dados.sendBatch(lote, nullptr),
                         QStringLiteral("ClientesFones/Tarefas"));
        }
        // 2. Os endereços do cliente 2 que o 1 não tem (lidos de novo, dentro da transação).
        proximo();
        {
            QSet<QString> tem;
            auto e1 = dados.select(TSQLClientesEmails::Def(), {QStringLiteral("Email")},
                                   QStringLiteral("ID_Cliente=?"), {c1});
            ConfereDados(e1 != nullptr, QStringLiteral("ClientesEmails"));
            for (int r = 0; r < e1->rowCount(); ++r)
                tem.insert(e1->value(r, 1).toString().trimmed().toLower());
            auto e2 = dados.select(TSQLClientesEmails::Def(), {QStringLiteral("Email")},
                                   QStringLiteral("ID_Cliente=? order by ID"), {c2});
            ConfereDados(e2 != nullptr, QStringLiteral("ClientesEmails"));
            for (int r = 0; r < e2->rowCount(); ++r) {
                const QString email = e2->value(r, 1).toString().trimmed();
                if (email.isEmpty() || tem.contains(email.toLower()))
                    continue;
                tem.insert(email.toLower());
                TSQLClientesEmails novo;
                novo.ID_Cliente = int(c1);
                novo.Email = email;
                ConfereDados(dados.add(novo, true, false) > 0, QStringLiteral("ClientesEmails"));
                TSQLClientesEmailsPivot p;
                p.Source = c1;
                p.Dest = novo.ID;
                ConfereDados(dados.add(p, true, false) > 0, QStringLiteral("ClientesEmailsPivot"));
            }
        }
        // 3. O nome e a razão social escolhidos.
        proximo();
        {
            TSQLClientes cli;
            ConfereDados(dados.retrieve(cli, c1), QStringLiteral("Clientes"));
            if (nome.Escolhida >= 0)
                cli.Nome = nome.Texto();
            if (razao.Escolhida >= 0)
                cli.RazaoSocial = razao.Texto();
            ConfereDados(dados.update(cli), QStringLiteral("Clientes"));
        }
        // 4. O cliente 2 sai (o servidor apaga os endereços dele e as ligações).
        proximo();
        ConfereDados(dados.remove(TSQLClientes::Def(), c2), QStringLiteral("Clientes"));
        proximo();
        tr.ConfirmaOuLanca();
    } catch (const std::exception& e) {
        tr.Desfaz();
        return QStringLiteral("Não foi possível mesclar os clientes: %1").arg(QString::fromUtf8(e.what()));
    }
    return QString();
}
