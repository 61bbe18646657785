// Person-like check of the reports screen (scripts/person-check-relatorios.sh): the database the
// server starts over. Five customers, the report "Clientes por nome" (folder Cadastros, a condition
// "Nome começa com") that the group "Atendimento" may run, the report "Folha de pagamento" that
// it may not, and the agent "agente1" of that group, who sees only the reports tile.
//   vd_pessoa_relatorios_base <database file>
#include "model/dbClientes.h"
#include "model/dbGruposAcesso.h"
#include "model/dbModelo.h"
#include "model/dbRelatorios.h"
#include "model/dbUsuarios.h"
#include "platform/orm/Database.h"
#include "reports/logic/untConsulta.h"
#include "reports/untParametrosRelatorio.h"

#include <QCoreApplication>

#include <cstdio>
#include <memory>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: vd_pessoa_relatorios_base <database file>\n");
        return 2;
    }
    std::unique_ptr<orm::Model> modelo(CriaModeloDB());
    orm::Database db(QString::fromLocal8Bit(argv[1]), *modelo);
    db.open();
    db.createMissingTables();
    for (const char* nome : {"Ana Souza", "Alberto Lima", "Alice Prado", "Bruno Dias", "Carla Reis"}) {
        TSQLClientes c;
        c.Nome = QString::fromUtf8(nome);
        db.add(c, true, false);
    }
    TSQLRelatorios r;
    r.Nome = QStringLiteral("Clientes por nome");
    r.Pasta = QStringLiteral("Cadastros@");
    r.Descricao = QStringLiteral("Os clientes cujo nome começa com o texto dado");
    const qint64 idClientes = db.add(r, true, false);
    TSQLConsultas q;
    q.ID_Relatorio = int(idClientes);
    q.Nome = QStringLiteral("Clientes");
    q.SQL_Texto = QStringLiteral("select ID, Nome from Clientes where Nome like :Param1 order by Nome");
    TConsulta consulta;
    const QString row = consulta.NovaCondicao(QStringLiteral("0"), QStringLiteral("Clientes"),
                                              QStringLiteral("Nome"), TOperador::ComecaCom);
    consulta.Acha(row)->Valor1.Parametro = true;
    q.Query_Texto = QString::fromUtf8(consulta.Grava());
    TCondicaoAux b;
    b.IdRow = row;
    b.TemParam1 = true;
    b.Param1_Nome = QStringLiteral("Param1");
    b.Param1_NomeCampo = QStringLiteral("Clientes.Nome");
    b.Param1_TipoCampo = tcTexto;
    b.NomeAmigavel = QStringLiteral("Nome do cliente");
    q.Parametros = EscreveBloco(b);
    db.add(q, true, false);
    TSQLRelatorios r2;
    r2.Nome = QStringLiteral("Folha de pagamento");
    r2.Pasta = QStringLiteral("Financeiro@Pessoal@");
    const qint64 idFolha = db.add(r2, true, false);
    TSQLConsultas q2;
    q2.ID_Relatorio = int(idFolha);
    q2.Nome = QStringLiteral("Folha");
    q2.SQL_Texto = QStringLiteral("select ID, Nome from Clientes order by ID");
    db.add(q2, true, false);

    TSQLGruposAcesso g;
    g.Nome = QStringLiteral("Atendimento");
    g.AcessaTelas = QStringLiteral("<15@1000>");
    g.Relatorios = QStringLiteral(".%1.").arg(idClientes);
    const qint64 idGrupo = db.add(g, true, false);
    TSQLUsuarios u;
    u.Login = QStringLiteral("agente1");
    u.Nome = QStringLiteral("Agente Um");
    u.Senha = QStringLiteral("Senha Agente 1"); // trocada pela forma segura na primeira entrada
    u.IDGrupo = int(idGrupo);
    db.add(u, true, false);
    std::printf("reports %lld (granted) and %lld (not granted)\n", idClientes, idFolha);
    return 0;
}
