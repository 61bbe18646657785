#include "server/untSessaoUsuario.h"

#include "common/untFuncoesGerais.h"
#include "common/untSenhas.h"
#include "model/dbAssinaturas.h"
#include "model/dbCaixas.h"
#include "model/dbCategorias.h"
#include "model/dbClientes.h"
#include "model/dbConfigGlobal.h"
#include "model/dbGruposAcesso.h"
#include "model/dbRespostasProntas.h"
#include "model/dbTarefas.h"
#include "model/dbUsuarios.h"
#include "model/untRegrasAdministracao.h"
#include "platform/orm/ResultTable.h"

#include <QHostAddress>
#include <QNetworkInterface>
#include <QRegularExpression>

namespace {

using TPolitica = rest::Server::Options::Policy;
using TGravacao = TPolitica::Write;

// Os direitos do grupo que as telas pedem para gravar as linhas das suas tabelas (Inclui, Altera,
// Exclui da tela): os cadastros de caixas (tela 3), de assinaturas (4), de usuários (5), de grupos
// de acesso (6), de respostas prontas (11) e de categorias (13), e a exclusão de clientes (7), que
// as outras telas também incluem e alteram.
struct TDireitoDeTabela {
    const orm::TableDef& Tabela;
    int IDTela;
    bool Inclui, Altera, Apaga; // as gravações que pedem o direito
};

const std::vector<TDireitoDeTabela>& DireitosDeTabelas() {
    static const std::vector<TDireitoDeTabela> direitos{
        {TSQLCaixas::Def(), 3, true, true, true},
        {TSQLAssinaturas::Def(), 4, true, true, true},
        {TSQLUsuarios::Def(), 5, true, true, true},
        {TSQLGruposAcesso::Def(), 6, true, true, true},
        {TSQLRespostasProntas::Def(), 11, true, true, true},
        {TSQLCategorias::Def(), 13, true, true, true},
        {TSQLClientes::Def(), 7, false, false, true},
    };
    return direitos;
}

bool MesmaTabela(const orm::TableDef& A, const orm::TableDef& B) {
    return A.tableName.compare(B.tableName, Qt::CaseInsensitive) == 0;
}

// A linha como a gravação a deixa: a guardada (ou uma nova, na inclusão e quando ela não existe
// mais) com os campos que a gravação escreve. Nada na exclusão.
std::unique_ptr<orm::Record> LinhaGravada(const TPolitica::WriteOp& G, const orm::Record* Guardada) {
    if (!G.row)
        return nullptr;
    std::unique_ptr<orm::Record> linha(G.table->create());
    if (G.kind == TGravacao::Update && !G.fields.isEmpty()) {
        if (Guardada)
            linha->copyFieldsFrom(*Guardada);
        for (const QString& nome : G.fields)
            if (const orm::FieldDef* f = G.table->field(nome))
                linha->setValue(*f, G.row->value(*f));
    } else {
        linha->copyFieldsFrom(*G.row);
    }
    linha->ID = G.id;
    return linha;
}

// As regras de quem não é administrador nos cadastros de usuários e de grupos de acesso e nas
// configurações globais (untRegrasAdministracao), sobre a linha guardada e a que fica.
QString RecusaDaRegra(orm::Database& Banco, const TQuemGrava& Quem, const TPolitica::WriteOp& G) {
    const orm::TableDef& tabela = *G.table;
    const bool usuarios = MesmaTabela(tabela, TSQLUsuarios::Def());
    const bool grupos = MesmaTabela(tabela, TSQLGruposAcesso::Def());
    std::optional<TRecusaRegra> recusa;
    if (MesmaTabela(tabela, TSQLConfigGlobal::Def())) {
        recusa = RecusaGravacaoConfigGlobal(Quem, G.kind == TGravacao::Insert   ? TGravacaoCadastro::Inclui
                                                  : G.kind == TGravacao::Update ? TGravacaoCadastro::Altera
                                                                                : TGravacaoCadastro::Apaga);
        return recusa ? recusa->Texto : QString();
    }
    if (!usuarios && !grupos)
        return QString();
    // Um campo que outra inclusão do lote preenche não é o valor conferido: fica para o administrador.
    if (!G.fromBatchIds.isEmpty())
        return QStringLiteral("%1: só um administrador grava esta tabela com IDs de outras linhas do lote.")
            .arg(tabela.tableName);
    std::unique_ptr<orm::Record> guardada;
    if (G.kind != TGravacao::Insert && G.id > 0) {
        guardada.reset(tabela.create());
        if (!Banco.retrieve(*guardada, G.id))
            guardada.reset();
    }
    const std::unique_ptr<orm::Record> nova = LinhaGravada(G, guardada.get());
    if (usuarios)
        recusa =
            RecusaGravacaoUsuario(Quem, static_cast<const TSQLUsuarios*>(guardada.get()),
                                  static_cast<const TSQLUsuarios*>(nova.get()),
                                  [&Banco](qint64 ID, TSQLGruposAcesso& G) { return Banco.retrieve(G, ID); });
    else
        recusa = RecusaGravacaoGrupo(Quem, static_cast<const TSQLGruposAcesso*>(guardada.get()),
                                     static_cast<const TSQLGruposAcesso*>(nova.get()));
    return recusa ? recusa->Texto : QString();
}

QString RecusaDeGravacao(orm::Database& Banco, const rest::Request& Pedido, const TPolitica::WriteOp& G) {
    const orm::TableDef& Tabela = *G.table;
    const TGravacao Tipo = G.kind;
    const bool tarefa = MesmaTabela(Tabela, TSQLTarefas::Def()) && Tipo == TGravacao::Delete;
    const bool regra = MesmaTabela(Tabela, TSQLUsuarios::Def()) ||
                       MesmaTabela(Tabela, TSQLGruposAcesso::Def()) ||
                       MesmaTabela(Tabela, TSQLConfigGlobal::Def());
    const TDireitoDeTabela* direito = nullptr;
    for (const TDireitoDeTabela& d : DireitosDeTabelas())
        if (MesmaTabela(d.Tabela, Tabela) &&
            ((Tipo == TGravacao::Insert && d.Inclui) || (Tipo == TGravacao::Update && d.Altera) ||
             (Tipo == TGravacao::Delete && d.Apaga)))
            direito = &d;
    if (!tarefa && !direito && !regra)
        return QString();
    const auto usuario = Banco.readOnlyQuery(
        QStringLiteral(
            "select ID, Administrador, IDGrupo from Usuarios where Login=? and coalesce(Inativo,0)=0"),
        {Pedido.user.trimmed().toUpper()});
    if (!usuario || usuario->rowCount() != 1)
        return QStringLiteral("%1: usuário inativo ou inexistente.").arg(Tabela.tableName);
    if (tarefa) {
        // Só quem cadastrou a tarefa a apaga.
        const auto dona =
            Banco.readOnlyQuery(QStringLiteral("select IDUsuario from Tarefas where ID=?"), {G.id});
        if (dona && dona->rowCount() == 1 &&
            dona->value(0, 0).toLongLong() != usuario->value(0, 0).toLongLong())
            return QStringLiteral("Você não tem permissão para apagar essa tarefa!");
        return QString();
    }
    if (usuario->value(0, 1).toBool())
        return QString();
    // O grupo guardado de quem grava (não o que o cliente diz).
    TSQLGruposAcesso grupo;
    const qint64 idGrupo = usuario->value(0, 2).toLongLong();
    const bool temGrupo = idGrupo > 0 && Banco.retrieve(grupo, idGrupo);
    if (direito) {
        const TAcessos acessos = temGrupo ? grupo.AcessosATela(direito->IDTela) : TAcessos();
        switch (Tipo) {
        case TGravacao::Insert:
            if (!acessos.contains(acInclui))
                return QStringLiteral("Seu usuário não tem permissão para incluir registros!");
            break;
        case TGravacao::Update:
            if (!acessos.contains(acAltera))
                return QStringLiteral("Seu usuário não tem permissão para editar os registros!");
            break;
        case TGravacao::Delete:
            if (!acessos.contains(acApaga))
                return QStringLiteral("Seu usuário não tem permissão para apagar registros!");
            break;
        }
    }
    if (!regra)
        return QString();
    TQuemGrava quem;
    quem.ID = usuario->value(0, 0).toLongLong();
    quem.Grupo = temGrupo ? &grupo : nullptr;
    return RecusaDaRegra(Banco, quem, G);
}

// A tabela de política das sessões de usuário: tudo o que as rotas de registros, consultas e lotes
// deixam passar está aqui.
rest::Server::Options::Policy PoliticaDeAcesso(orm::Database& Banco) {
    rest::Server::Options::Policy p;
    const auto minusculas = [](const orm::TableDef& t) { return t.tableName.toLower(); };
    p.withheld = ColunasRetidas();
    // Quem lê as caixas vê que uma senha está definida (a marca no campo), nunca a senha: no
    // registro lido pelo ID e nas listas.
    p.setMark = MarcaSenhaDefinida;
    p.markedTables = {minusculas(TSQLCaixas::Def())};
    // Gravações: os direitos das telas e as regras da administração (RecusaDeGravacao).
    orm::Database* banco = &Banco;
    p.checkWrite = [banco](const rest::Request& Pedido, const TPolitica::WriteOp& G) {
        return RecusaDeGravacao(*banco, Pedido, G);
    };
    return p;
}

} // namespace

const QHash<QString, QStringList>& ColunasRetidas() {
    // Segredos: nunca saem do servidor.
    static const QHash<QString, QStringList> colunas{
        {TSQLUsuarios::Def().tableName.toLower(), {QStringLiteral("senha")}},
        {TSQLCaixas::Def().tableName.toLower(),
         {QStringLiteral("pop3_senha"), QStringLiteral("smtp_senha")}}};
    return colunas;
}

std::optional<rest::auth::StoredKey> ContaDoUsuario(orm::Database& Banco, const QString& Login) {
    if (Login == ContaServicoHttp)
        return std::nullopt;
    const auto linhas = Banco.readOnlyQuery(
        QStringLiteral("select Senha from Usuarios where Login=? and coalesce(Inativo,0)=0"),
        {Login.trimmed().toUpper()});
    if (!linhas || linhas->rowCount() != 1)
        return std::nullopt;
    const QString senha = linhas->value(0, 0).toString();
    if (!SenhaEmResumo(senha)) {
        // Uma senha ainda guardada como digitada (uma cópia antiga restaurada) vira resumo na
        // primeira entrada: o agente entra só com a sua senha.
        const QString resumo = GeraHashSenha(senha);
        if (!Banco.execute(QStringLiteral("update Usuarios set Senha=? where Login=? and Senha=?"),
                           {resumo, Login.trimmed().toUpper(), senha}))
            return std::nullopt;
        return rest::auth::storedKeyOfArgon2idDigest(resumo);
    }
    return rest::auth::storedKeyOfArgon2idDigest(senha);
}

void DefineContasDeUsuarios(rest::Server::Options& Opcoes, orm::Database& Banco) {
    orm::Database* banco = &Banco;
    Opcoes.hostAccounts = [banco](const QString& Login) { return ContaDoUsuario(*banco, Login); };
    Opcoes.policy = PoliticaDeAcesso(Banco);
}

namespace {

// Um endereço IPv4 escrito como IPv6 (::ffff:a.b.c.d) vira o IPv4; o escopo de um IPv6 sai.
QHostAddress Normalizado(QHostAddress Endereco) {
    bool v4 = false;
    const quint32 ipv4 = Endereco.toIPv4Address(&v4);
    if (v4)
        return QHostAddress(ipv4);
    Endereco.setScopeId(QString());
    return Endereco;
}

// O par é o laço local, um dos endereços configurados ou, sem nenhum configurado, um endereço desta
// máquina (lidos a cada pedido: uma interface que sobe depois também vale).
bool EnderecoDaContaServico(const QByteArray& Endereco, const QList<QHostAddress>& Configurados) {
    const QHostAddress par = Normalizado(QHostAddress(QString::fromLatin1(Endereco)));
    if (par.isNull())
        return false;
    if (par.isLoopback())
        return true;
    const QList<QHostAddress> permitidos =
        Configurados.isEmpty() ? QNetworkInterface::allAddresses() : Configurados;
    for (const QHostAddress& p : permitidos)
        if (Normalizado(p) == par)
            return true;
    return false;
}

} // namespace

void LimitaContaServico(rest::Server::Options& Opcoes, const QStringList& RotasDeFora,
                        const QString& Configurados) {
    QList<QHostAddress> configurados;
    for (const QString& nome :
         Configurados.split(QRegularExpression(QStringLiteral("[,;\\s]+")), Qt::SkipEmptyParts)) {
        const QHostAddress a(nome);
        if (a.isNull())
            Loga(QStringLiteral("EnderecosContaServico: endereço inválido ignorado: ") + nome);
        else
            configurados.append(a);
    }
    QStringList rotas;
    for (const QString& r : RotasDeFora)
        rotas.append(r.toLower());
    Opcoes.checkServiceSession = [configurados, rotas](const rest::Request& Pedido,
                                                       const QStringList& Trechos) {
        if (rotas.contains(Trechos.value(0)) || EnderecoDaContaServico(Pedido.clientAddress, configurados))
            return QString();
        return QStringLiteral("Fora da máquina do servidor, a conta do serviço só confere a versão e baixa a "
                              "atualização do cliente. Atualize o cliente e entre com o seu usuário.");
    };
}

qint64 IDUsuarioDaSessao(orm::Database& Banco, const rest::Request& Pedido) {
    if (!Pedido.hostAccount)
        return 0;
    const auto linhas =
        Banco.readOnlyQuery(QStringLiteral("select ID from Usuarios where Login=? and coalesce(Inativo,0)=0"),
                            {Pedido.user.trimmed().toUpper()});
    return linhas && linhas->rowCount() == 1 ? linhas->value(0, 0).toLongLong() : 0;
}

std::optional<qint64> AutorDoPedido(orm::Database& Banco, const rest::Request& Pedido, qint64 IDDoCorpo,
                                    const QString& Servico, rest::Response* Recusa) {
    if (!Pedido.hostAccount)
        return IDDoCorpo;
    const qint64 id = IDUsuarioDaSessao(Banco, Pedido);
    if (id <= 0) {
        *Recusa = rest::Response::error(409, Servico + QStringLiteral(": usuário inativo ou inexistente."));
        return std::nullopt;
    }
    if (IDDoCorpo > 0 && IDDoCorpo != id) {
        *Recusa = rest::Response::error(
            409, Servico + QStringLiteral(": o pedido nomeia outro usuário que não o da sessão."));
        return std::nullopt;
    }
    return id;
}

int ConverteSenhasAntigas(orm::Database& Banco) {
    const auto linhas = Banco.query(QStringLiteral("select ID, Senha from Usuarios"));
    if (!linhas)
        return -1;
    int mudaram = 0;
    for (int r = 0; r < linhas->rowCount(); ++r) {
        const QString senha = linhas->value(r, 1).toString();
        if (SenhaEmResumo(senha))
            continue;
        // Só troca a linha que ainda tem a mesma senha (uma troca feita no meio fica).
        if (!Banco.execute(QStringLiteral("update Usuarios set Senha=? where ID=? and Senha=?"),
                           {GeraHashSenha(senha), linhas->value(r, 0), senha}))
            return -1;
        ++mudaram;
    }
    return mudaram;
}
