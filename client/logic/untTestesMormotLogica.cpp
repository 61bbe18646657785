#include "client/logic/untTestesMormotLogica.h"

#include "client/logic/dmDados_Cliente.h"
#include "common/untFuncoesGerais.h"
#include "model/dbClientes.h"
#include "model/dbListaNegra.h"
#include "model/dbModeloRemoto.h"

#include <QDateTime>
#include <QPointer>
#include <QThreadPool>

#include <memory>
#include <stdexcept>

namespace {

// Uma conexão nova com o servidor da sessão (a conta do serviço, como a do programa).
std::unique_ptr<rest::Client> NovaConexao(TSessaoCliente& Sessao) {
    Tdm* dm = Sessao.dm;
    if (!dm || !dm->ModeloDB)
        throw std::runtime_error("sem módulo de dados");
    bool ok = false;
    const int porta = dm->Porta.toInt(&ok);
    auto c = std::make_unique<rest::Client>(*dm->ModeloDB, dm->Servidor, quint16(ok ? porta : 0));
    if (dm->TempoConexaoMs > 0 && dm->TempoTotalMs > 0)
        c->setTimeouts(dm->TempoConexaoMs, dm->TempoTotalMs);
    c->setCredentials(QStringLiteral("Admin"), LeSenhaServicoCliente());
    if (!c->connect())
        throw std::runtime_error(c->lastErrorText().toStdString());
    return c;
}

} // namespace

TTestesMormot::TTestesMormot(TSessaoCliente& Sessao, QObject* Dono) : QObject(Dono), sessao_(Sessao) {}

TTestesMormot::~TTestesMormot() {
    // Uma ação em segundo plano ainda correndo termina antes (ela não chama mais este objeto).
    QThreadPool::globalInstance()->waitForDone();
}

QString TTestesMormot::DominioTeste() {
    return QStringLiteral("testes-desenvolvedor.vexordesk.invalid");
}

QString TTestesMormot::CondicaoTeste() {
    return QStringLiteral("Email like ?");
}

QString TTestesMormot::EmailTeste() {
    qint64 tick = QDateTime::currentMSecsSinceEpoch();
    if (tick <= ultimoTick_)
        tick = ultimoTick_ + 1;
    ultimoTick_ = tick;
    return QString::number(tick) + QLatin1Char('@') + DominioTeste();
}

std::vector<qint64> TTestesMormot::IDsTeste() {
    std::vector<qint64> ids;
    TEscopoSessao escopo(sessao_);
    auto linhas = TSQLListaNegra::CriaEPopula(CondicaoTeste(), {QStringLiteral("%@") + DominioTeste()},
                                              QStringLiteral("ID"));
    while (linhas->fillOne())
        ids.push_back(linhas->ID);
    return ids;
}

int TTestesMormot::BatchAdd(int N) {
    if (N <= 0)
        return 0;
    orm::Batch lote;
    TSQLListaNegra linha;
    for (int i = 0; i < N; ++i) {
        linha.Email = EmailTeste();
        linha.IncluidoEm = orm::nowDayCount();
        lote.add(linha);
    }
    TEscopoSessao escopo(sessao_);
    std::vector<qint64> ids;
    if (!ModuloDados().Dados().sendBatch(lote, &ids))
        return -1;
    return int(ids.size());
}

int TTestesMormot::BatchUpd() {
    TEscopoSessao escopo(sessao_);
    auto linhas = TSQLListaNegra::CriaEPopula(CondicaoTeste(), {QStringLiteral("%@") + DominioTeste()});
    orm::Batch lote;
    int n = 0;
    while (linhas->fillOne()) {
        linhas->Email = EmailTeste();
        linhas->IncluidoEm = orm::nowDayCount();
        lote.update(*linhas);
        ++n;
    }
    if (n == 0)
        return 0;
    return ModuloDados().Dados().sendBatch(lote, nullptr) ? n : -1;
}

bool TTestesMormot::EmSegundoPlano(const QString& TextoFim, std::function<QString()> Trabalho) {
    bool livre = false;
    if (!ocupado_.compare_exchange_strong(livre, true))
        return false;
    QPointer<TTestesMormot> eu(this);
    QThreadPool::globalInstance()->start([this, eu, TextoFim, Trabalho = std::move(Trabalho)] {
        QString erro;
        try {
            erro = Trabalho();
        } catch (const std::exception& e) {
            erro = QString::fromUtf8(e.what());
        }
        // O fim é dado na thread da interface.
        QMetaObject::invokeMethod(
            this,
            [this, eu, TextoFim, erro] {
                if (!eu)
                    return;
                ocupado_ = false;
                Q_EMIT Terminou(TextoFim, erro.isEmpty(), erro);
            },
            Qt::QueuedConnection);
    });
    return true;
}

bool TTestesMormot::TransactionAdd(int N) {
    std::vector<QString> emails;
    for (int i = 0; i < N; ++i)
        emails.push_back(EmailTeste());
    return EmSegundoPlano(QStringLiteral("acabou transaction"), [this, emails] {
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
                const QString erro = dados.lastErrorText();
                dados.rollback();
                return QStringLiteral("add: ") + erro;
            }
        }
        return dados.commit() ? QString() : QStringLiteral("commit: ") + dados.lastErrorText();
    });
}

bool TTestesMormot::ParallelDelete() {
    if (ocupado_.load())
        return false;
    const std::vector<qint64> ids = IDsTeste();
    return EmSegundoPlano(QStringLiteral("acabou"), [this, ids] {
        auto conexao = NovaConexao(sessao_);
        TModuloDadosRemoto modulo(*conexao);
        TModuloDadosDaThread escopo(modulo);
        orm::Rest& dados = ModuloDados().Dados();
        if (!dados.transactionBegin())
            return QStringLiteral("transactionBegin: ") + dados.lastErrorText();
        for (qint64 id : ids)
            if (!dados.remove(TSQLListaNegra::Def(), id)) {
                const QString erro = dados.lastErrorText();
                dados.rollback();
                return QStringLiteral("remove: ") + erro;
            }
        return dados.commit() ? QString() : QStringLiteral("commit: ") + dados.lastErrorText();
    });
}

int TTestesMormot::CorrigeClientesEmBranco() {
    TEscopoSessao escopo(sessao_);
    auto emails = TSQLClientesEmails::CriaEPopula(QStringLiteral("id_cliente=?"), {0});
    int n = 0;
    while (emails->fillOne()) {
        TSQLClientes cliente;
        cliente.Nome = emails->Email.section(QLatin1Char('@'), 0, 0);
        cliente.DataCadastro = orm::nowDayCount();
        const qint64 id = cliente.Insere(true, false);
        if (id <= 0)
            continue;
        emails->ID_Cliente = int(id);
        if (emails->Salva())
            ++n;
    }
    return n;
}
