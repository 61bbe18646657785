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

QString MesclaNoServidor(TSessaoCliente& Sessao, qint64 c1, qint64 c2, const TOpcoesMescla& nome,
                         const TOpcoesMescla& razao, const std::function<void(int)>& AntesDoPasso);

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

TMesclaClientes::TMesclaClientes(TSessaoCliente& Sessao, QObject* Dono)
    : QObject(Dono), sessao_(Sessao), trabalhos_(Sessao, this) {
    trabalhos_.Oque = QStringLiteral("Não foi possível mesclar os clientes");
}

void TMesclaClientes::aplicaCliente(int Posicao, qint64 ID, const TCliente& Cliente) {
    const int i = Posicao - 1;
    cliente_[i] = ID;
    nome_[i].clear();
    emails_[i] = Cliente.Emails;
    if (Cliente.Achou) {
        nome_[i] = Cliente.Nome;
        nome.AdicionaOpcao(Cliente.Nome);
        razao.AdicionaOpcao(Cliente.RazaoSocial);
    }
}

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

void TMesclaClientes::SetClienteAsync(int Posicao, qint64 ID) {
    if (Posicao < 1 || Posicao > 2)
        return;
    if (ID < 1) {
        trabalhos_.Descarta(QStringLiteral("cliente%1").arg(Posicao));
        aplicaCliente(Posicao, ID, TCliente());
        Q_EMIT Carregou(Posicao, TResultado());
        return;
    }
    TSessaoCliente* sessao = &sessao_;
    trabalhos_.Roda<TCliente>(
        QStringLiteral("cliente%1").arg(Posicao),
        [sessao, ID]() -> TResultadoDe<TCliente> {
            TEscopoSessao escopo(*sessao);
            orm::Rest& dados = ModuloDados().Dados();
            TCliente c;
            auto linha =
                dados.select(TSQLClientes::Def(), {QStringLiteral("Nome"), QStringLiteral("RazaoSocial")},
                             QStringLiteral("ID=?"), {ID});
            auto emails = linha ? dados.select(TSQLClientesEmails::Def(), {QStringLiteral("Email")},
                                               QStringLiteral("ID_Cliente=? order by ID"), {ID})
                                : nullptr;
            if (!linha || !emails)
                return FalhaDoServidor(QStringLiteral("Não foi possível ler o cliente"),
                                       dados.lastErrorText());
            if (linha->rowCount() > 0) {
                c.Achou = true;
                c.Nome = linha->value(0, linha->columnIndex(QStringLiteral("Nome"))).toString();
                c.RazaoSocial = linha->value(0, linha->columnIndex(QStringLiteral("RazaoSocial"))).toString();
            }
            const int ce = emails->columnIndex(QStringLiteral("Email"));
            for (int r = 0; r < emails->rowCount(); ++r)
                c.Emails << emails->value(r, ce).toString();
            return c;
        },
        [this, Posicao, ID](TResultadoDe<TCliente> r) {
            if (r.Ok())
                aplicaCliente(Posicao, ID, r.Valor());
            Q_EMIT Carregou(Posicao, r);
        });
}

QString TMesclaClientes::Confere() const {
    const qint64 c1 = cliente_[0], c2 = cliente_[1];
    if (c1 < 1 || c2 < 1)
        return QStringLiteral("É necessário selecionar dois clientes!");
    if (c1 == c2)
        return QStringLiteral("É necessário selecionar dois clientes diferentes!");
    return QString();
}

void TMesclaClientes::MesclaAsync() {
    if (const QString aviso = Confere(); !aviso.isEmpty()) {
        Q_EMIT Mesclou(TResultado::Falha(aviso));
        return;
    }
    // As escolhas do momento, por valor: a janela pode mudar as suas enquanto o trabalho roda.
    TSessaoCliente* sessao = &sessao_;
    const qint64 c1 = cliente_[0], c2 = cliente_[1];
    const TOpcoesMescla n = nome, rs = razao;
    const std::function<void(int)> antes = AntesDoPasso;
    trabalhos_.Roda<bool>(
        QString(),
        [sessao, c1, c2, n, rs, antes]() -> TResultadoDe<bool> {
            const QString erro = MesclaNoServidor(*sessao, c1, c2, n, rs, antes);
            if (!erro.isEmpty())
                return TResultado::Falha(erro);
            return true;
        },
        [this](TResultadoDe<bool> r) { Q_EMIT Mesclou(r); });
}

namespace {

// A mescla numa transação (ver no início do arquivo); vazio quando mesclou. Só lê o que recebe:
// roda também numa thread de trabalho.
QString MesclaNoServidor(TSessaoCliente& Sessao, qint64 c1, qint64 c2, const TOpcoesMescla& nome,
                         const TOpcoesMescla& razao, const std::function<void(int)>& AntesDoPasso) {
    TEscopoSessao escopo(Sessao);
    TTransacaoSessao tr(Sessao);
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

} // namespace

QString TMesclaClientes::Mescla() {
    if (const QString aviso = Confere(); !aviso.isEmpty())
        return aviso;
    TAmpulheta ampulheta;
    return MesclaNoServidor(sessao_, cliente_[0], cliente_[1], nome, razao, AntesDoPasso);
}
