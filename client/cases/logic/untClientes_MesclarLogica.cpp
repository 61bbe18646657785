/*
 * Loads two clients into positions 1 and 2, gathers their names as options, and asks the server to
 * merge them. SetClienteAsync reads a client in a job, and only the job's completion step writes
 * the object's state, through aplicaCliente. Confere then checks the two stored IDs before either
 * merge path, Mescla or MesclaAsync, builds its request in MesclaNoServidor. Both positions feed
 * the same two option lists, so the choices sent depend on what has been loaded so far.
 */
#include "client/cases/logic/untClientes_MesclarLogica.h"

#include "client/cases/logic/untClientesLogica.h"
#include "client/logic/dmDados_Cliente.h"
#include "common/untFuncoesGerais.h"
#include "model/dbClientes.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Declared ahead because MesclaAsync calls it before its definition; the unnamed namespace
// reopened below is the same one within this source.
TResultado MesclaNoServidor(TSessaoCliente& Sessao, qint64 c1, qint64 c2, const TOpcoesMescla& nome,
                            const TOpcoesMescla& razao);

} // namespace

bool TOpcoesMescla::AdicionaOpcao(const QString& Texto) {
    const QString t = Texto.trimmed();
    // The comparison is case-sensitive: after "Ana", the text " Ana " is refused but "ANA" becomes
    // a second option.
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

// Posicao must be 1 or 2, since it is turned into index 0 or 1 unchecked. An ID that was not found
// is still stored, with an empty name and no new options.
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

void TMesclaClientes::SetClienteAsync(int Posicao, qint64 ID) {
    if (Posicao < 1 || Posicao > 2)
        return;
    if (ID < 1) {
        // Drops a read still pending for this position; otherwise its late reply would put the old
        // client back over the cleared one.
        trabalhos_.Descarta(QStringLiteral("cliente%1").arg(Posicao));
        aplicaCliente(Posicao, ID, TCliente());
        Q_EMIT Carregou(Posicao, TResultado());
        return;
    }
    // The subject carries the position, "cliente1" or "cliente2", so a newer request replaces only
    // the one for the same position and both clients can load side by side.
    trabalhos_.Roda<TCliente>(
        QStringLiteral("cliente%1").arg(Posicao),
        [ID]() -> TResultadoDe<TCliente> {
            orm::Rest& dados = ModuloDados().Dados();
            TCliente c;
            auto linha =
                dados.select(TSQLClientes::Def(), {QStringLiteral("Nome"), QStringLiteral("RazaoSocial")},
                             QStringLiteral("ID=?"), {ID});
            // Skipped when the first read failed, so lastErrorText below still describes that
            // failure.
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

// The missing-client test comes first: 0 and 0 asks for two clients, while 5 and 5 asks for
// different ones. During a load it still sees the previous ID.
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
    // With no subject, a later job does not supersede the merge.
    trabalhos_.Roda<bool>(
        QString(),
        [sessao, c1, c2, n, rs]() -> TResultadoDe<bool> {
            const TResultado r = MesclaNoServidor(*sessao, c1, c2, n, rs);
            if (!r.Ok())
                return r;
            return true;
        },
        [this](TResultadoDe<bool> r) { Q_EMIT Mesclou(r); });
}

namespace {

// A mescla num pedido ao serviço MesclaClientes, que faz tudo numa transação curta do servidor e
// confere ali o direito de quem mescla. Só lê o que recebe: roda também numa thread de trabalho.
TResultado MesclaNoServidor(TSessaoCliente& Sessao, qint64 c1, qint64 c2, const TOpcoesMescla& nome,
                            const TOpcoesMescla& razao) {
    QJsonObject corpo{{QStringLiteral("Cliente1"), c1},
                      {QStringLiteral("Cliente2"), c2},
                      {QStringLiteral("IDUsuario"), Sessao.IDUsuario()}};
    // With Escolhida at -1 the key is left out of the request altogether.
    if (nome.Escolhida >= 0)
        corpo.insert(QStringLiteral("Nome"), nome.Texto());
    if (razao.Escolhida >= 0)
        corpo.insert(QStringLiteral("RazaoSocial"), razao.Texto());
    return ChamaServicoClientes(Sessao, QStringLiteral("MesclaClientes"),
                                QJsonDocument(corpo).toJson(QJsonDocument::Compact),
                                QStringLiteral("Não foi possível mesclar os clientes"));
}

} // namespace

QString TMesclaClientes::Mescla() {
    if (const QString aviso = Confere(); !aviso.isEmpty())
        return aviso;
    // Lives until the return expression is evaluated, so it covers the whole service call.
    TEscopoSessao escopo(sessao_);
    return MesclaNoServidor(sessao_, cliente_[0], cliente_[1], nome, razao).Erro();
}
