// What the report screen's tests share: the real server process with its report service on a free
// port, the styles it ships with, and a small database of customers with two reports (one with
// conditions from the query builder's text and its parameter blocks, one in a nested folder).
#pragma once

#include "client/cliente_teste.h"

#include "client/cases/logic/untRelatoriosClienteLogica.h"
#include "model/dbClientes.h"
#include "model/dbRelatorios.h"
#include "reports/logic/untConsulta.h"
#include "reports/untParametrosRelatorio.h"

#include <QTcpSocket>

// Has a report service accepting connections before a test body runs. SetUp fills the program
// folder and the ini file, writes customers, reports and their queries through a direct database
// handle, and starts the server only after the block holding that handle ends. It then waits for
// the report list and for the port. Tests reach the rows through idClientes and idTodos, and
// NovoDmRel points an agent's report module at the same port.
class RelatoriosTeste : public ClienteTeste {
protected:
    void SetUp() override {
        ClienteTeste::SetUp();
        portaRelatorios = PortaLivre();
        const QString origem = QStringLiteral(VD_BINARY_DIR "/server/Templates");
        // QFile::copy does not create folders, so the target must exist before the loop.
        QDir().mkpath(s->pastaPrograma + QStringLiteral("/Templates"));
        for (const QString& f : QDir(origem).entryList({QStringLiteral("*.rtm")}, QDir::Files))
            QFile::copy(origem + u'/' + f, s->pastaPrograma + QStringLiteral("/Templates/") + f);
        // The probe at the end of SetUp and NovoDmRel connect to this same number, so all of them
        // must keep using portaRelatorios.
        s->gravaIniPadrao(QStringLiteral("SenhaAdminInicial=x\nPortaRelatorios=%1\n").arg(portaRelatorios));
        senhaAdmin = QStringLiteral("x");
        {
            auto db = s->abreBanco();
            db->createMissingTables();
            // The insertion order is not alphabetical, so ordering by ID and by name give
            // different lists. The prefix "Al" matches Alberto and Alice, and Bruno is the one
            // name outside "A". "Amélia" is why the text goes through fromUtf8.
            for (const char* nome : {"Ana", "Alberto", "Amélia", "Bruno", "Alice"}) {
                TSQLClientes c;
                c.Nome = QString::fromUtf8(nome);
                ASSERT_GT(db->add(c, true, false), 0);
            }
            TSQLRelatorios r;
            r.Nome = QStringLiteral("Clientes por nome");
            r.Pasta = QStringLiteral("Cadastros@Clientes@");
            r.Descricao = QStringLiteral("Os clientes cujo nome começa com o texto");
            idClientes = db->add(r, true, false);
            ASSERT_GT(idClientes, 0);
            TSQLConsultas q;
            // The query points at its report by ID, so the report has to be added first.
            q.ID_Relatorio = int(idClientes);
            q.Nome = QStringLiteral("Os Clientes");
            q.SQL_Texto = QStringLiteral("select ID, Nome from Clientes where Nome like :Param1 order by ID");
            TConsulta consulta;
            const QString row = consulta.NovaCondicao(QStringLiteral("0"), QStringLiteral("Clientes"),
                                                      QStringLiteral("Nome"), TOperador::ComecaCom);
            consulta.Acha(row)->Valor1.Parametro = true;
            q.Query_Texto = QString::fromUtf8(consulta.Grava());
            TCondicaoAux b;
            // The block and the condition share this row ID; it ties Param1 to the condition whose
            // first value was marked as a parameter above.
            b.IdRow = row;
            b.TemParam1 = true;
            b.Param1_Nome = QStringLiteral("Param1");
            b.Param1_NomeCampo = QStringLiteral("Clientes.Nome");
            b.Param1_TipoCampo = tcTexto;
            b.NomeAmigavel = QStringLiteral("Nome");
            q.Parametros = EscreveBloco(b);
            ASSERT_GT(db->add(q, true, false), 0);
            TSQLRelatorios r2;
            r2.Nome = QStringLiteral("Todos os clientes");
            r2.Pasta = QStringLiteral("Gerencial");
            idTodos = db->add(r2, true, false);
            TSQLConsultas q2;
            q2.ID_Relatorio = int(idTodos);
            q2.Nome = QStringLiteral("Todos");
            q2.SQL_Texto = QStringLiteral("select ID, Nome from Clientes order by ID");
            ASSERT_GT(db->add(q2, true, false), 0);
        }
        IniciaServidor();
        // The service builds its list shortly after the start.
        const QString lista = s->pastaPrograma + QStringLiteral("/ListaRelatorios.txt");
        ASSERT_TRUE(Espera([&] { return QFile::exists(lista); }));
        // The lists are written just before the service listens.
        ASSERT_TRUE(Espera([&] {
            // Each attempt uses a fresh socket and waits at most 200 ms, so one refused connection
            // does not affect the next try.
            QTcpSocket t;
            t.connectToHost(QStringLiteral("127.0.0.1"), quint16(portaRelatorios));
            return t.waitForConnected(200);
        }));
    }

    // The agent's report module on the test's service.
    std::unique_ptr<TdmRel> NovoDmRel(Agente& a) {
        auto dm = std::make_unique<TdmRel>(a.sessao);
        dm->Conta.Servidor = QStringLiteral("127.0.0.1");
        dm->Conta.Porta = portaRelatorios;
        dm->Conta.Usuario = QStringLiteral("Admin");
        dm->Conta.Senha = kSenhaServicoTeste;
        // The session gets a plain pointer while the caller receives ownership, so the returned
        // module must be kept alive for as long as the session may use it.
        a.sessao.dmRel = dm.get();
        return dm;
    }

    quint16 portaRelatorios = 0;
    qint64 idClientes = 0, idTodos = 0;
};
