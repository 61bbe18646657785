/*
 * Fetches the list of reports and generates reports through the report service, and keeps the
 * account used to enter it. The account starts from the settings or from the logged-in user, and
 * ComPortaDoServidor fills in a missing port by asking the main server. LeLista and GeraRelatorio
 * work only on what they are given, so they can run inside a job; busca passes copies to the job
 * and stores the results when it returns. GeraRelatorio can reuse clients that are already logged
 * in, kept by TSessoesRelatorios.
 */
#include "client/logic/dmRelatorios.h"

#include "client/logic/dmDados_Cliente.h"
#include "client/logic/untConfigCliente.h"
#include "common/untFuncoesGerais.h"
#include "model/dbModelo.h"
#include "model/dbUsuarios.h"
#include "platform/orm/Rest.h"
#include "reports/untClienteRelatorios.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <mutex>
#include <vector>

namespace {

// O motivo de uma falha do serviço de relatórios em palavras de gente.
QString MotivoRelatorios(const QString& Erro) {
    if (Erro.isEmpty())
        return QStringLiteral("erro desconhecido");
    if (Erro.contains(QLatin1String(orm::kCannotConnectText)))
        return QStringLiteral("o servidor de relatórios não está no ar ou não pode ser alcançado (%1)")
            .arg(Erro);
    // Both conditions are needed: the request left and the wait ran out. "imeout" without its
    // first letter matches "Timeout" as well as "timeout".
    if (Erro.startsWith(QLatin1String("request sent, no answer")) &&
        (Erro.contains(QLatin1String("imeout")) || Erro.contains(QLatin1String("timed out"))))
        return QStringLiteral("o servidor de relatórios não respondeu a tempo (%1)").arg(Erro);
    if (Erro.contains(QLatin1String(orm::kForbiddenText)))
        return QStringLiteral("o servidor de relatórios recusou a entrada deste programa");
    // An unrecognised error is passed on unchanged, so its detail still reaches the message.
    return Erro;
}

std::unique_ptr<TClienteRelatorios> NovoCliente(const orm::Model& Modelo, const TContaRelatorios& Conta,
                                                int TotalMs) {
    auto c = std::make_unique<TClienteRelatorios>(Modelo, Conta.Servidor, Conta.Porta);
    c->DefineConta(Conta.Usuario, Conta.Senha);
    // The callers differ only in the total time: TempoListaMs for the list, the longer-lived
    // TempoRelatorioMs for a report, which then stays with the client.
    c->DefineTempos(Conta.TempoConexaoMs, TotalMs);
    return c;
}

// A sessão guardada caiu (serviço reiniciado, ligação fechada): vale entrar de novo.
bool SessaoCaiu(const QString& Erro) {
    return Erro.contains(QLatin1String(orm::kForbiddenText)) ||
           Erro.contains(QLatin1String(orm::kCannotConnectText)) ||
           Erro.startsWith(QLatin1String("request sent, no answer"));
}

} // namespace

// A small store of idle, logged-in clients, all for the same account. A client is either in the
// store or owned by one caller, because unique_ptr moves it in and out under the mutex; two jobs
// therefore don't share a session.
class TSessoesRelatorios {
public:
    // Um cliente já com sessão para a conta, ou nulo.
    std::unique_ptr<TClienteRelatorios> Pega(const TContaRelatorios& Conta) {
        std::scoped_lock trava(trava_);
        if (livres_.empty() || !mesma(Conta))
            return nullptr;
        std::unique_ptr<TClienteRelatorios> c = std::move(livres_.back());
        livres_.pop_back();
        return c;
    }
    void Devolve(std::unique_ptr<TClienteRelatorios> Cliente, const TContaRelatorios& Conta) {
        std::scoped_lock trava(trava_);
        // A client returned for another account empties the store and makes that account the
        // current one, so sessions of the earlier user or password are not handed out again.
        if (!mesma(Conta)) {
            livres_.clear();
            conta_ = Conta;
        }
        // At most four stay idle. A fifth is not stored and is destroyed with the parameter, which
        // closes nothing that a caller still uses.
        if (livres_.size() < 4)
            livres_.push_back(std::move(Cliente));
    }

private:
    bool mesma(const TContaRelatorios& C) const {
        // TempoRelatorioMs takes part in the match because a client receives its time limit when
        // it is created; a reused one would keep the old limit.
        return C.Servidor == conta_.Servidor && C.Porta == conta_.Porta && C.Usuario == conta_.Usuario &&
               C.Senha == conta_.Senha && C.TempoRelatorioMs == conta_.TempoRelatorioMs;
    }

    std::mutex trava_;
    TContaRelatorios conta_;
    std::vector<std::unique_ptr<TClienteRelatorios>> livres_;
};

TContaRelatorios ContaRelatoriosPadrao() {
    TContaRelatorios c;
    c.Servidor = LeConfigCliente(QStringLiteral("Servidor"), QString());
    // PortaRelatorios em cfg_cliente.ini vale por cima da porta que o servidor diz.
    bool ok = false;
    const int porta = LeConfigCliente(QStringLiteral("PortaRelatorios"), QString()).trimmed().toInt(&ok);
    // Port 0 means "not known yet" and makes ComPortaDoServidor ask. An absent setting, "abc" and
    // "70000" all give 0, while " 9000 " is trimmed and gives 9000.
    c.Porta = ok && porta > 0 && porta < 65536 ? quint16(porta) : quint16(0);
    // A mesma conta do serviço principal.
    c.Usuario = QStringLiteral("Admin");
    c.Senha = LeSenhaServicoCliente();
    return c;
}

TContaRelatorios ComPortaDoServidor(TContaRelatorios Conta) {
    if (Conta.Porta != 0)
        return Conta;
    // Set before the question, so each return below carries a usable port even when there is no
    // REST client or no answer.
    Conta.Porta = 15265;
    auto* cliente = dynamic_cast<rest::Client*>(&ModuloDados().Dados());
    if (!cliente)
        return Conta;
    const std::optional<QByteArray> resposta =
        cliente->callMethod(QStringLiteral("PortaRelatorios"), QByteArray());
    // A missing answer, invalid JSON or a "result" that is not a number all end as 0, which the
    // range test below rejects.
    const int porta =
        resposta ? QJsonDocument::fromJson(*resposta).object().value(QStringLiteral("result")).toInt() : 0;
    if (porta > 0 && porta < 65536)
        Conta.Porta = quint16(porta);
    else
        Loga(QStringLiteral("O servidor não disse a porta do serviço de relatórios; usando 15265"));
    return Conta;
}

TContaRelatorios ContaRelatoriosDaSessao(const TSessaoCliente& Sessao) {
    TContaRelatorios c = ContaRelatoriosPadrao();
    // Login and password are replaced together or not at all; with either missing, the Admin
    // account stays.
    if (Sessao.UsuarioAtivo && !Sessao.SenhaAtiva.isEmpty()) {
        c.Usuario = Sessao.UsuarioAtivo->Login;
        c.Senha = Sessao.SenhaAtiva;
    }
    return c;
}

void SenhaDoUsuarioGravada(TSessaoCliente& Sessao, const QString& Login, const QString& Nova) {
    if (!Sessao.UsuarioAtivo || Nova.isEmpty() ||
        Login.compare(Sessao.UsuarioAtivo->Login, Qt::CaseInsensitive) != 0)
        return;
    // The password lives in up to three places: the session, the main connection and the report
    // account. The last is changed only if it belongs to this login, since it may still be Admin.
    Sessao.SenhaAtiva = Nova;
    if (Sessao.dm)
        Sessao.dm->SenhaDoAgenteMudou(Login, Nova);
    if (Sessao.dmRel && Sessao.dmRel->Conta.Usuario.compare(Login, Qt::CaseInsensitive) == 0)
        Sessao.dmRel->Conta.Senha = Nova;
}

QList<TDadosRelatorio> MontaRelatorios(const QStringList& Lista, const QStringList& Diretorio) {
    QHash<QString, QString> linhas;
    for (const QString& l : Lista) {
        // Splits at the first "=", so the value may contain others. A line without "=" or with
        // nothing before it is dropped, and for a repeated name the last line wins.
        const qsizetype igual = l.indexOf(u'=');
        if (igual > 0)
            linhas.insert(l.left(igual), l.mid(igual + 1));
    }
    QList<TDadosRelatorio> r;
    // The directory sets the order and decides what exists: a name without a line is skipped, and
    // a line without a directory entry is not shown.
    for (const QString& nome : Diretorio) {
        const auto it = linhas.constFind(nome);
        if (it == linhas.constEnd())
            continue;
        // The line "12=Vendas|Geral|Resumo" gives ID 12, Nome "Vendas", Grupo "Geral" and
        // Descricao "Resumo". value() returns an empty string for the missing parts, so short
        // lines are accepted.
        const QStringList partes = it.value().split(u'|');
        TDadosRelatorio d;
        // A name that is not a number gives ID 0; Arquivo keeps the name itself.
        d.ID = nome.toLongLong();
        d.Arquivo = nome;
        d.Nome = partes.value(0);
        d.Grupo = partes.value(1);
        d.Descricao = partes.value(2);
        d.Modificado_Em = partes.value(3);
        d.Ordem = partes.value(4);
        r.append(d);
    }
    return r;
}

QString TFalhaLista::Texto() const {
    return QStringLiteral("Não foi possível conectar ao servidor de relatórios. Motivo(%1): %2")
        .arg(Passo, MotivoRelatorios(Erro));
}

bool TFalhaLista::PedeReinicio() const {
    const QString e = Erro.toLower();
    return e.contains(QLatin1String("timeout")) || e.contains(QLatin1String("timed out")) ||
           e.contains(QLatin1String(orm::kCannotConnectText)) ||
           e == QLatin1String("unable to connect to server");
}

// ---------------------------------------------------------------------------------------------

TdmRel::TdmRel(TSessaoCliente& Sessao, QObject* Dono)
    : QObject(Dono), Conta(ContaRelatoriosDaSessao(Sessao)), sessao_(Sessao), modelo_(CriaModeloDB()),
      sessoes_(std::make_shared<TSessoesRelatorios>()), trabalhos_(Sessao, this) {
    trabalhos_.Oque = QStringLiteral("Não foi possível obter a lista de relatórios");
}

TdmRel::~TdmRel() = default;

// The pointer leads into relatorios_, so it must not be kept across a new search, which clears
// that list. An unknown ID gives null.
const TDadosRelatorio* TdmRel::Relatorio(qint64 ID) const {
    for (const TDadosRelatorio& r : relatorios_)
        if (r.ID == ID)
            return &r;
    return nullptr;
}

TResultadoDe<TListaRelatorios> TdmRel::LeLista(const orm::Model& Modelo, const TContaRelatorios& ContaDada,
                                               TFalhaLista* Falha) {
    // Returns at once when the port is already filled in, as it is when busca calls, so the server
    // is not asked twice.
    const TContaRelatorios Conta = ComPortaDoServidor(ContaDada);
    auto c = NovoCliente(Modelo, Conta, Conta.TempoListaMs);
    const auto falha = [&](const char* Passo) {
        // The error is read from the client at the moment of failure. The caller's copy keeps the
        // raw text, which PedeReinicio examines later; the result carries only the message.
        TFalhaLista f{QString::fromLatin1(Passo), c->UltimoErro()};
        if (Falha)
            *Falha = f;
        return TResultadoDe<TListaRelatorios>(TResultado::Falha(f.Texto()));
    };
    if (!c->Conecta())
        return falha("0001");
    TListaRelatorios l;
    QStringList lista;
    if (!c->ParametrosSessao(lista, l.Estilos))
        return falha("0004");
    const std::optional<QStringList> diretorio = c->Diretorio();
    if (!diretorio)
        return falha("0005");
    l.Relatorios = MontaRelatorios(lista, *diretorio);
    return l;
}

TResultadoDe<report::PageList> TdmRel::GeraRelatorio(const orm::Model& Modelo,
                                                     const TContaRelatorios& ContaDada,
                                                     const TValoresRelatorio& Valores,
                                                     const TAoChegar& AoChegar,
                                                     const std::shared_ptr<TSessoesRelatorios>& Sessoes) {
    const TContaRelatorios Conta = ComPortaDoServidor(ContaDada);
    std::unique_ptr<TClienteRelatorios> c = Sessoes ? Sessoes->Pega(Conta) : nullptr;
    // Remembered now because entra replaces c; only a reused session justifies a second attempt.
    const bool guardado = c != nullptr;
    const auto entra = [&]() -> TResultado {
        c = NovoCliente(Modelo, Conta, Conta.TempoRelatorioMs);
        if (!c->Conecta())
            return TResultado::Falha(QStringLiteral("Não foi possível conectar ao servidor de relatórios: ") +
                                     MotivoRelatorios(c->UltimoErro()));
        return {};
    };
    if (!c) {
        if (TResultado r = entra(); !r)
            return r;
    }
    bool chegou = false;
    const TAoChegar aoChegar = [&](const report::PageList& Parcial) {
        // Once a part has been delivered, a second attempt would send the caller the same pages
        // again, so this flag rules it out.
        chegou = true;
        return !AoChegar || AoChegar(Parcial);
    };
    std::optional<report::PageList> p = c->GeraRelatorio(Valores, aoChegar);
    // A sessão guardada pode ter caído antes da primeira página: entra de novo uma vez.
    if (!p && guardado && !chegou && SessaoCaiu(c->UltimoErro())) {
        // A new login replaces the dropped client. It happens once: a failure of the second
        // generation is reported below.
        if (TResultado r = entra(); !r)
            return r;
        p = c->GeraRelatorio(Valores, aoChegar);
    }
    if (!p)
        return TResultado::Falha(QStringLiteral("Não foi possível gerar o relatório: ") +
                                 MotivoRelatorios(c->UltimoErro()));
    // Reached only on success, so a client whose generation failed is destroyed here and does not
    // return to the store.
    if (Sessoes)
        Sessoes->Devolve(std::move(c), Conta);
    return std::move(*p);
}

void TdmRel::BuscaRelatoriosServidor(bool Mostramensagem) {
    busca(Mostramensagem, false);
}

void TdmRel::busca(bool Mostramensagem, bool Reinicia) {
    // The old list goes before the request is made, so until the answer arrives Relatorio finds
    // nothing.
    relatorios_.clear();
    dicionario_.clear();
    // Shared with both lambdas: the job writes the failure and the port, and the return handler
    // reads them after the job has ended.
    auto falha = std::make_shared<TFalhaLista>();
    auto porta = std::make_shared<quint16>(0);
    const TContaRelatorios conta = Conta;
    const std::shared_ptr<const orm::Model> modelo = modelo_;
    Tdm* dm = sessao_.dm;
    trabalhos_.Roda<TListaRelatorios>(
        QStringLiteral("lista"),
        [modelo, conta, falha, dm, Reinicia, porta] {
            // Só depois do "Sim" de um administrador.
            if (Reinicia && dm)
                dm->ResetaServidorRelatorios();
            // Resolved here rather than left to LeLista, so that the port is kept even if the list
            // then fails.
            const TContaRelatorios resolvida = ComPortaDoServidor(conta);
            *porta = resolvida.Porta;
            return LeLista(*modelo, resolvida, falha.get());
        },
        [this, Mostramensagem, falha, porta](TResultadoDe<TListaRelatorios> r) {
            // A porta que o servidor disse fica para os relatórios seguintes.
            if (Conta.Porta == 0)
                Conta.Porta = *porta;
            if (r) {
                aplica(r.Valor());
                Q_EMIT BuscaTerminou(true);
                return;
            }
            Loga(QStringLiteral("Lista de relatórios: %1").arg(r.Erro()));
            if (Mostramensagem && Mensagem(r.Erro() + QStringLiteral("\r\n\r\nDeseja tentar novamente ?"),
                                           QStringLiteral("Erro"), MB_YESNO | MB_ICONERROR) == IDYES) {
                // A restart is requested only on this retry, and only for an administrator after a
                // failure that calls for it. BuscaTerminou is not emitted for this round; the new
                // search will report the end.
                busca(true, sessao_.Administrador() && falha->PedeReinicio());
                return;
            }
            Q_EMIT BuscaTerminou(false);
        });
}

void TdmRel::aplica(const TListaRelatorios& Lista) {
    relatorios_ = Lista.Relatorios;
    estilos_ = Lista.Estilos;
    dicionario_.clear();
    // The key is group, space and name: "Geral" and "Vendas" give "Geral Vendas". Reports with
    // equal keys all stay in relatorios_, but the dictionary keeps the last.
    for (const TDadosRelatorio& r : std::as_const(relatorios_))
        dicionario_[r.Grupo + u' ' + r.Nome] = r;
}
