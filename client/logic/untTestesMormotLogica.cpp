/*
 * Runs test writes on the TSQLListaNegra table (batch inserts and updates, inserts and deletes in
 * a transaction) and also creates clients for e-mail rows that have none. Each action hands
 * trabalhos_ a work function and a finishing function that emits the signals; it returns false and
 * starts nothing while another is running. Test rows are recognised only by the domain of their
 * address, so every step that writes or searches them depends on DominioTeste. The transaction
 * actions open a connection of their own, while the others go through the current data module.
 */
#include "client/logic/untTestesMormotLogica.h"

#include "client/logic/dmDados_Cliente.h"
#include "common/untFuncoesGerais.h"
#include "model/dbClientes.h"
#include "model/dbListaNegra.h"
#include "model/dbModeloRemoto.h"

#include <QDateTime>

#include <memory>
#include <stdexcept>

namespace {

// Uma conexão nova com o servidor da sessão, com a conta do agente que entrou (a do programa).
std::unique_ptr<rest::Client> NovaConexao(TSessaoCliente& Sessao) {
    Tdm* dm = Sessao.dm;
    if (!dm || !dm->ModeloDB)
        throw std::runtime_error("sem módulo de dados");
    // Port text that is not a number leaves ok false, and the client is then built with port 0.
    bool ok = false;
    const int porta = dm->Porta.toInt(&ok);
    auto c = std::make_unique<rest::Client>(*dm->ModeloDB, dm->Servidor, quint16(ok ? porta : 0));
    // Timeouts are applied only when both are positive; otherwise the client keeps the ones it was
    // created with.
    if (dm->TempoConexaoMs > 0 && dm->TempoTotalMs > 0)
        c->setTimeouts(dm->TempoConexaoMs, dm->TempoTotalMs);
    // The credentials go in before connect(), so that the connection is opened with the session's
    // account. A failed connect throws, and EmSegundoPlano turns the exception into the error text
    // of the action.
    dm->CopiaCredenciais(*c);
    if (!c->connect())
        throw std::runtime_error(c->lastErrorText().toStdString());
    return c;
}

} // namespace

TTestesMormot::TTestesMormot(TSessaoCliente& Sessao, QObject* Dono)
    : QObject(Dono), sessao_(Sessao), trabalhos_(Sessao) {}

// Uma ação ainda correndo termina na sua thread e o seu fim é jogado fora (TTrabalhos).
TTestesMormot::~TTestesMormot() = default;

// The .invalid ending is reserved and never resolves, so test addresses cannot belong to a real
// mailbox.
QString TTestesMormot::DominioTeste() {
    return QStringLiteral("testes-desenvolvedor.vexordesk.invalid");
}

QString TTestesMormot::CondicaoTeste() {
    return QStringLiteral("Email like ?");
}

// The local part is the clock in milliseconds, pushed forward when it has not advanced: with
// ultimoTick_ at 1000 and the clock still at 1000, the result uses 1001. Addresses from one object
// therefore do not repeat, even in a tight loop or when the clock goes back.
QString TTestesMormot::EmailTeste() {
    qint64 tick = QDateTime::currentMSecsSinceEpoch();
    if (tick <= ultimoTick_)
        tick = ultimoTick_ + 1;
    ultimoTick_ = tick;
    return QString::number(tick) + QLatin1Char('@') + DominioTeste();
}

std::vector<qint64> TTestesMormot::IDsTeste() {
    std::vector<qint64> ids;
    // The % stands for any local part, so the search finds every row of the test domain; only the
    // ID column is requested.
    auto linhas = TSQLListaNegra::CriaEPopula(CondicaoTeste(), {QStringLiteral("%@") + DominioTeste()},
                                              QStringLiteral("ID"));
    while (linhas->fillOne())
        ids.push_back(linhas->ID);
    return ids;
}

// Trabalho returns the number of rows handled, or a negative number for failure. Zero is a success
// with nothing to do. On failure LoteTerminou carries -1 together with the error.
bool TTestesMormot::Lote(std::function<int()> Trabalho) {
    if (trabalhos_.Ocupado())
        return false;
    trabalhos_.Roda<int>(
        QString(),
        [Trabalho = std::move(Trabalho)]() -> TResultadoDe<int> {
            const int n = Trabalho();
            if (n < 0)
                return FalhaDoServidor(QStringLiteral("O lote falhou"));
            return n;
        },
        [this](TResultadoDe<int> r) {
            Q_EMIT LoteTerminou(r.Ok() ? r.Valor() : -1, r);
            Q_EMIT Acabou(r, QStringLiteral("acabou batch"));
        });
    return true;
}

bool TTestesMormot::BatchAdd(int N) {
    // The addresses are made before the work is handed over, because EmailTeste changes
    // ultimoTick_ without a lock.
    std::vector<QString> emails;
    for (int i = 0; i < N; ++i)
        emails.push_back(EmailTeste());
    return Lote([emails] {
        if (emails.empty())
            return 0;
        orm::Batch lote;
        TSQLListaNegra linha;
        for (const QString& email : emails) {
            linha.Email = email;
            linha.IncluidoEm = orm::nowDayCount();
            lote.add(linha);
        }
        std::vector<qint64> ids;
        // The result counts the IDs that came back from the server, not the N that was asked for.
        if (!ModuloDados().Dados().sendBatch(lote, &ids))
            return -1;
        return int(ids.size());
    });
}

bool TTestesMormot::BatchUpd() {
    // Um endereço reservado aqui (o relógio de EmailTeste é desta thread) dá a base dos novos.
    const QString base = EmailTeste().section(QLatin1Char('@'), 0, 0);
    return Lote([base] {
        auto linhas = TSQLListaNegra::CriaEPopula(CondicaoTeste(), {QStringLiteral("%@") + DominioTeste()});
        orm::Batch lote;
        int n = 0;
        while (linhas->fillOne()) {
            // The counter keeps the new addresses distinct: with base 1700 the third row gets
            // local part "1700.2". The domain stays the same, so later searches still find the
            // row.
            linhas->Email = QStringLiteral("%1.%2@%3").arg(base).arg(n).arg(DominioTeste());
            linhas->IncluidoEm = orm::nowDayCount();
            lote.update(*linhas);
            ++n;
        }
        if (n == 0)
            return 0;
        // Updates create no IDs, so none are collected and the rows counted in the loop are
        // returned.
        return ModuloDados().Dados().sendBatch(lote, nullptr) ? n : -1;
    });
}

// Trabalho returns an empty string for success and the error text otherwise; the finishing
// function decides between the two by that alone.
bool TTestesMormot::EmSegundoPlano(const QString& TextoFim, std::function<QString()> Trabalho) {
    if (trabalhos_.Ocupado())
        return false;
    trabalhos_.Roda<QString>(
        QString(),
        [Trabalho = std::move(Trabalho)]() -> TResultadoDe<QString> {
            // O erro da ação (também o de uma conexão que não se fez) volta no valor: esta tela de
            // desenvolvedor mostra o que deu, sem a pergunta de reconexão.
            try {
                return Trabalho();
            } catch (const std::exception& e) {
                return QString::fromUtf8(e.what());
            }
        },
        [this, TextoFim](TResultadoDe<QString> r) {
            const QString erro = r.Ok() ? r.Valor() : r.Erro();
            Q_EMIT Terminou(TextoFim, erro.isEmpty(), erro);
            Q_EMIT Acabou(erro.isEmpty() ? TResultado()
                                         : TResultado::Falha(TextoFim + QStringLiteral(" com erro: ") + erro),
                          TextoFim);
        });
    return true;
}

bool TTestesMormot::TransactionAdd(int N) {
    std::vector<QString> emails;
    for (int i = 0; i < N; ++i)
        emails.push_back(EmailTeste());
    return EmSegundoPlano(QStringLiteral("acabou transaction"), [this, emails] {
        // The order of these three matters: each is built on the one before, and they are
        // destroyed in reverse, so none outlives what it refers to.
        auto conexao = NovaConexao(sessao_);
        TModuloDadosRemoto modulo(*conexao);
        TModuloDadosDaThread escopo(modulo);
        orm::Rest& dados = ModuloDados().Dados();
        if (!dados.transactionBegin())
            return QStringLiteral("transactionBegin: ") + dados.lastErrorText();
        for (const QString& email : emails) {
            TSQLListaNegra linha;
            linha.Email = email;
            linha.IncluidoEm = orm::nowDayCount();
            if (dados.add(linha, true, false) <= 0) {
                // The error text is read before rollback(), which is itself a call on the same
                // object and could replace it.
                const QString erro = dados.lastErrorText();
                dados.rollback();
                return QStringLiteral("add: ") + erro;
            }
        }
        return dados.commit() ? QString() : QStringLiteral("commit: ") + dados.lastErrorText();
    });
}

bool TTestesMormot::ParallelDelete() {
    return EmSegundoPlano(QStringLiteral("acabou"), [this] {
        // The IDs are read before the new connection and the transaction exist, so rows added
        // after this point are not deleted.
        const std::vector<qint64> ids = IDsTeste();
        auto conexao = NovaConexao(sessao_);
        TModuloDadosRemoto modulo(*conexao);
        TModuloDadosDaThread escopo(modulo);
        orm::Rest& dados = ModuloDados().Dados();
        if (!dados.transactionBegin())
            return QStringLiteral("transactionBegin: ") + dados.lastErrorText();
        // Rows are removed one at a time in a single transaction: if the third of five fails, the
        // first two are restored by the rollback.
        for (qint64 id : ids)
            if (!dados.remove(TSQLListaNegra::Def(), id)) {
                const QString erro = dados.lastErrorText();
                dados.rollback();
                return QStringLiteral("remove: ") + erro;
            }
        return dados.commit() ? QString() : QStringLiteral("commit: ") + dados.lastErrorText();
    });
}

bool TTestesMormot::CorrigeClientesEmBranco() {
    if (trabalhos_.Ocupado())
        return false;
    trabalhos_.Roda<int>(
        QString(), []() -> TResultadoDe<int> { return Corrige(); },
        [this](TResultadoDe<int> r) {
            const int n = r.Ok() ? r.Valor() : 0;
            Q_EMIT CorrecaoTerminou(n);
            Q_EMIT Acabou(TResultado(), QStringLiteral("%1 e-mail(s) corrigido(s).").arg(n));
        });
    return true;
}

int TTestesMormot::Corrige() {
    // An id_cliente of 0 marks an e-mail row with no client; each one found gets a new client
    // named after the part before the at sign.
    auto emails = TSQLClientesEmails::CriaEPopula(QStringLiteral("id_cliente=?"), {0});
    int n = 0;
    while (emails->fillOne()) {
        TSQLClientes cliente;
        cliente.Nome = emails->Email.section(QLatin1Char('@'), 0, 0);
        cliente.DataCadastro = orm::nowDayCount();
        const qint64 id = cliente.Insere(true, false);
        // When the insert fails the row keeps its 0, so the next run selects it again.
        if (id <= 0)
            continue;
        emails->ID_Cliente = int(id);
        // A row counts as corrected only once its link to the new client has been saved.
        if (emails->Salva())
            ++n;
    }
    return n;
}
