// O serviço de relatórios do VDesk_Servidor pela rede, contra o processo de verdade: a porta
// própria, a entrada com a conta do serviço, as listas, ListaRelatorios.txt, a renderização por ID
// com os valores de cada pedido, a recusa de "/reset" e o reinício pelo serviço principal.
#include "server/servidor_teste.h"

#include "common/untSenhas.h"
#include "model/dbClientes.h"
#include "model/dbGruposAcesso.h"
#include "model/dbRelatorios.h"
#include "model/dbUsuarios.h"
#include "platform/report/Devices.h"
#include "reports/untClienteRelatorios.h"
#include "server/untRelatorios_Servidor.h"

#include <QTcpSocket>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <atomic>
#include <thread>

namespace {

// Joins the texts of all pages into one list. Callers use contains on the list, which compares
// whole entries: looking for "Ana" is not satisfied by a longer text that has "Ana" inside it.
QStringList TextosDe(const report::PageList& p) {
    QStringList t;
    for (int i = 0; i < p.pageCount(); ++i)
        t << p.pageTexts(i);
    return t;
}

// Os eventos dos logs XML da pasta (todos os dias), cada um com os seus atributos; um documento
// mal formado falha o teste.
std::vector<QMap<QString, QString>> EventosDoLog(const QString& pastaPrograma) {
    std::vector<QMap<QString, QString>> eventos;
    const QDir pasta(pastaPrograma + QStringLiteral("/LogFiles"));
    for (const QString& nome :
         pasta.entryList({QStringLiteral("Relatorios_*.xml")}, QDir::Files, QDir::Name)) {
        // A new reader is made for each file, since every log is a document of its own. Names are
        // sorted, so events come out in file name order and, inside a file, in the order written.
        QXmlStreamReader x(LeArquivo(pasta.filePath(nome)));
        while (!x.atEnd()) {
            // atEnd also becomes true after a parse error, so a broken document ends the loop
            // instead of hanging it; hasError then reports it. Events read before the error are
            // kept.
            if (x.readNext() == QXmlStreamReader::StartElement && x.name() == QLatin1String("Evento")) {
                QMap<QString, QString> e;
                for (const QXmlStreamAttribute& a : x.attributes())
                    e.insert(a.name().toString(), a.value().toString());
                eventos.push_back(e);
            }
        }
        EXPECT_FALSE(x.hasError()) << nome.toStdString() << ": " << x.errorString().toStdString();
    }
    return eventos;
}

} // namespace

// Runs one server process for the whole suite, because starting it and filling its database is
// slow compared with the tests. Database, log and sessions are therefore shared: a test that
// changes a user or a report must put it back, and a check on the log must look for its own event.
class VDesk_Servidor_Relatorios : public testing::Test {
protected:
    // The order matters: port and styles first, then the settings, then the data written straight
    // to the database, and only then the server. It ends by waiting until the report service
    // accepts connections, so the tests need no waiting of their own.
    static void SetUpTestSuite() {
        raiz = new QTemporaryDir;
        servidor = new ServidorTeste(raiz->path(), QStringLiteral("srv"));
        // The port is picked before the settings file is written, because the server reads it from
        // there and the clients of the tests use the same value.
        portaRelatorios = PortaLivre();
        // Os estilos que acompanham o servidor.
        const QString origem = QStringLiteral(VD_BINARY_DIR "/server/Templates");
        QDir().mkpath(servidor->pastaPrograma + QStringLiteral("/Templates"));
        for (const QString& f : QDir(origem).entryList({QStringLiteral("*.rtm")}, QDir::Files))
            QFile::copy(origem + u'/' + f, servidor->pastaPrograma + QStringLiteral("/Templates/") + f);
        servidor->gravaIniPadrao(
            QStringLiteral("SenhaAdminInicial=x\nPortaRelatorios=%1\n").arg(portaRelatorios));
        {
            // This block fills the database directly, with no server running. The connection is
            // closed at the closing brace, before the server process opens the same database.
            auto db = servidor->abreBanco();
            db->createMissingTables();
            // Six names begin with A and one does not, and the insertion order fixes the IDs: Ana
            // is 1, Alberto 2, Bruno 4 in the new table. The tests with Param1 and Param2 rely on
            // both facts.
            for (const char* nome : {"Ana", "Alberto", "Amélia", "Bruno", "Alice", "Antônio", "Artur"}) {
                TSQLClientes c;
                c.Nome = QString::fromUtf8(nome);
                ASSERT_GT(db->add(c, true, false), 0);
            }
            TSQLRelatorios r;
            // The "|" in the name and the line break in the description are the characters that
            // would break a list line, where "|" separates fields and each report takes one line.
            // The listing test checks what becomes of them.
            r.Nome = QStringLiteral("Clientes | por nome");
            r.Pasta = QStringLiteral("Cadastros@");
            r.Descricao = QStringLiteral("Clientes\ncom filtro");
            r.AlteradoEm = orm::toDayCount(QDate(2026, 3, 29));
            idClientes = db->add(r, true, false);
            ASSERT_GT(idClientes, 0);
            TSQLConsultas q;
            q.ID_Relatorio = int(idClientes);
            q.Nome = QStringLiteral("Os Clientes");
            // Covers two points of parameter handling: a marker inside a comment, for which no
            // request sends a value, and :PARAM2 in capitals, which must be matched by the value
            // sent as Param2.
            q.SQL_Texto = QStringLiteral("select ID, Nome from Clientes\n-- filtro :Param9\n"
                                         "where Nome like :Param1 and ID > :PARAM2 order by ID");
            ASSERT_GT(db->add(q, true, false), 0);
            TSQLRelatorios r2;
            // Only the name is set: no folder, no description and no layout. This report shows how
            // empty fields look in the list and that a report without a layout can still be
            // rendered.
            r2.Nome = QStringLiteral("Todos");
            idTodos = db->add(r2, true, false);
            TSQLConsultas q2;
            q2.ID_Relatorio = int(idTodos);
            q2.Nome = QStringLiteral("Todos");
            q2.SQL_Texto = QStringLiteral("select ID, Nome from Clientes order by ID");
            ASSERT_GT(db->add(q2, true, false), 0);
            // Um desenho cujo script falha no resumo, depois das páginas dos clientes.
            TSQLRelatorios r3;
            r3.Nome = QStringLiteral("Quebrado no fim");
            r3.Template = QStringLiteral(R"({"format": "vdesk-report-layout", "version": 1,
              "page": {"width": 210, "height": 297},
              "report": {"pipeline": "dbTodos", "bands": [
                {"type": "detail", "height": 10, "components": [
                  {"type": "dataText", "name": "dbNome", "field": "Nome", "width": 80, "height": 5}]},
                {"type": "summary", "height": 10, "components": [
                  {"type": "label", "name": "lbFim", "onPrint": "naoExiste();", "width": 80, "height": 5}]}]}})");
            idQuebrado = db->add(r3, true, false);
            TSQLConsultas q3;
            q3.ID_Relatorio = int(idQuebrado);
            q3.Nome = QStringLiteral("Todos");
            q3.SQL_Texto = QStringLiteral("select ID, Nome from Clientes order by ID");
            ASSERT_GT(db->add(q3, true, false), 0);
            // Um grupo que libera só "Todos" (e um ID que não existe), um agente dele, um
            // administrador sem grupo e um agente inativo.
            TSQLGruposAcesso g;
            g.Nome = QStringLiteral("Atendimento");
            // The allowed reports are stored as IDs between dots, with a dot at each end; with
            // idTodos = 2 the text is ".2.999.". The unknown 999 must simply have no effect.
            g.Relatorios = QStringLiteral(".%1.999.").arg(idTodos);
            idGrupo = db->add(g, true, false);
            ASSERT_GT(idGrupo, 0);
            // The password follows from the login, as in JOAO and "joao-senha", and is stored only
            // as a hash. ClienteDoUsuario builds the same text, so the two must change together.
            auto usuario = [&db](const char* login, bool admin, qint64 grupo, bool inativo) {
                TSQLUsuarios u;
                u.Login = QString::fromLatin1(login);
                u.Nome = u.Login.toLower();
                u.Senha = GeraHashSenha(u.Login.toLower() + QStringLiteral("-senha"));
                u.Administrador = admin;
                u.IDGrupo = int(grupo);
                u.Inativo = inativo;
                return db->add(u, true, false);
            };
            idJoao = usuario("JOAO", false, idGrupo, false);
            idChefe = usuario("CHEFE", true, 0, false);
            ASSERT_GT(idJoao, 0);
            ASSERT_GT(idChefe, 0);
            // SAIU is in the group that has rights and has a valid password, so being inactive is
            // the only thing that can keep this user out.
            ASSERT_GT(usuario("SAIU", false, idGrupo, true), 0);
        }
        ASSERT_TRUE(servidor->inicia()) << servidor->log().toStdString();
        // The raw pointer takes over ownership because the object has to live until
        // TearDownTestSuite, which deletes it.
        cliente = servidor->cliente().release();
        ASSERT_TRUE(cliente->connect()) << cliente->lastErrorText().toStdString();
        // A lista aparece pouco depois do início.
        const QString lista = servidor->pastaPrograma + QStringLiteral("/ListaRelatorios.txt");
        // Waits up to 500 times 20 ms, about 10 seconds, and goes on as soon as the file exists;
        // the ASSERT after the loop separates success from running out of time.
        for (int i = 0; i < 500 && !QFile::exists(lista); ++i)
            QThread::msleep(20);
        ASSERT_TRUE(QFile::exists(lista));
        // The lists are written just before the service listens.
        bool ouve = false;
        // Each try uses a new socket, because the state of a failed connection should not reach
        // the next one. With 200 ms to connect and 50 ms of pause, 100 tries take 25 seconds at
        // most.
        for (int i = 0; i < 100 && !ouve; ++i) {
            QTcpSocket t;
            t.connectToHost(QStringLiteral("127.0.0.1"), portaRelatorios);
            ouve = t.waitForConnected(200);
            if (!ouve)
                QThread::msleep(50);
        }
        ASSERT_TRUE(ouve);
    }
    // The client goes first, while the server it talks to still exists, and the folder last, since
    // the server's files are in it. Deleting null is harmless, so a setup that stopped early is
    // covered too.
    static void TearDownTestSuite() {
        delete cliente;
        delete servidor;
        delete raiz;
    }

    // Returns a client set up with the service's account but not connected; the test calls Conecta
    // and decides what the answer should be. Another password can be given to check the refusal.
    static std::unique_ptr<TClienteRelatorios> NovoCliente(const QString& senha = kSenhaServicoTeste) {
        auto c = std::make_unique<TClienteRelatorios>(*servidor->modelo, QStringLiteral("127.0.0.1"),
                                                      portaRelatorios);
        c->DefineConta(QStringLiteral("Admin"), senha);
        c->DefineTempos(2000, 60000);
        return c;
    }

    // Fills a request as a client would, with the ID as text. The description contains the title,
    // so a test can check that both texts in the pages came from its own request. sUsuario,
    // sTemplate and sOrdem stay empty unless the test sets them.
    static TValoresRelatorio Valores(qint64 id, const QString& titulo, const QString& parametros) {
        TValoresRelatorio v;
        v.sIdRel = QString::number(id);
        v.sTitulo = titulo;
        v.sParametros = parametros;
        v.sParametros_Descricao = QStringLiteral("Condições de ") + titulo;
        return v;
    }

    // These are set by SetUpTestSuite and are static because gtest creates a new fixture object
    // for each test. The IDs are kept because the database chooses them.
    static inline QTemporaryDir* raiz = nullptr;
    static inline ServidorTeste* servidor = nullptr;
    static inline rest::Client* cliente = nullptr;
    static inline quint16 portaRelatorios = 0;
    static inline qint64 idClientes = 0, idTodos = 0, idQuebrado = 0;
    static inline qint64 idGrupo = 0, idJoao = 0, idChefe = 0;

    // Um cliente com a conta de um usuário (a senha dos usuários da suíte: login em minúsculas +
    // "-senha").
    static std::unique_ptr<TClienteRelatorios> ClienteDoUsuario(const QString& login) {
        // Starts from a service client and then replaces the account. This has to happen before
        // Conecta, which is when the account is used to enter.
        auto c = NovoCliente();
        c->DefineConta(login, login.toLower() + QStringLiteral("-senha"));
        return c;
    }
    static QStringList IdsDaLista(const QStringList& lista) {
        QStringList ids;
        for (const QString& l : lista)
            ids << l.section(u'=', 0, 0);
        return ids;
    }
};

TEST_F(VDesk_Servidor_Relatorios, ListasDiretorioEArquivoDaLista) {
    auto c = NovoCliente();
    ASSERT_TRUE(c->Conecta()) << c->UltimoErro().toStdString();
    QStringList lista, templates;
    ASSERT_TRUE(c->ParametrosSessao(lista, templates)) << c->UltimoErro().toStdString();
    ASSERT_EQ(lista.size(), 3);
    // The "|" becomes a space between the two already there, hence three spaces in "Clientes   por
    // nome", and the line break in the description becomes one space. The date is written day
    // first.
    EXPECT_EQ(lista[0],
              QStringLiteral("%1=Clientes   por nome|Cadastros@|Clientes com filtro|29/03/2026|ORDEM")
                  .arg(idClientes));
    // The "=" is part of the prefix so that ID 2 is not confused with 20. The ending "||ORDEM"
    // shows that description and date stay as empty fields, keeping the number of separators
    // fixed.
    EXPECT_TRUE(lista[1].startsWith(QString::number(idTodos) + u'=')) << lista[1].toStdString();
    EXPECT_TRUE(lista[1].endsWith(QStringLiteral("||ORDEM"))) << lista[1].toStdString();
    EXPECT_TRUE(lista[2].startsWith(QString::number(idQuebrado) + u'=')) << lista[2].toStdString();
    EXPECT_EQ(templates, (QStringList{QStringLiteral("Empresarial"), QStringLiteral("Padrao")}));
    const auto dir = c->Diretorio();
    ASSERT_TRUE(dir);
    EXPECT_EQ(*dir, (QStringList{QString::number(idClientes), QString::number(idTodos),
                                 QString::number(idQuebrado)}));

    // O arquivo da lista tem as mesmas linhas; apagado com o servidor rodando, a lista segue.
    const QString arquivo = servidor->pastaPrograma + QStringLiteral("/ListaRelatorios.txt");
    const QStringList doArquivo =
        QString::fromUtf8(LeArquivo(arquivo)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    EXPECT_EQ(doArquivo, lista);
    // Removing the file shows that the service answers from its own lists and that the text file
    // is only a product of them.
    ASSERT_TRUE(QFile::remove(arquivo));
    QStringList denovo, t2;
    ASSERT_TRUE(c->ParametrosSessao(denovo, t2));
    EXPECT_EQ(denovo, lista);
}

TEST_F(VDesk_Servidor_Relatorios, SemSessaoOuComSenhaErradaNadaSai) {
    auto errado = NovoCliente(QStringLiteral("outra senha"));
    EXPECT_FALSE(errado->Conecta());
    QStringList l, t;
    EXPECT_FALSE(errado->ParametrosSessao(l, t));
    // Valid values are sent on purpose, so the missing session is the only reason for the refusal.
    EXPECT_FALSE(errado->GeraRelatorio(Valores(idTodos, QStringLiteral("x"), QString())));
    // These requests are written by hand because the client class would not send one without a
    // session. Content-Length 2 matches the body "{}", so the request is complete and the 403 is
    // about access, not about its form.
    for (const char* metodo : {"ParametrosSessao", "Diretorio", "Relatorio"}) {
        SCOPED_TRACE(metodo);
        const QByteArray pedido =
            QByteArray("POST /root/") + metodo +
            " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Length: 2\r\n\r\n{}";
        EXPECT_EQ(StatusHttpCru(portaRelatorios, pedido), 403);
    }
}

TEST_F(VDesk_Servidor_Relatorios, RenderizaPorIdComOsParametrosEGravaPdf) {
    auto c = NovoCliente();
    ASSERT_TRUE(c->Conecta());
    // Param1 texto entre aspas com "%", Param2 número; o Param9 do comentário não conta.
    const auto p = c->GeraRelatorio(
        Valores(idClientes, QStringLiteral("Começam com A"), QStringLiteral("Param1=\"A%\"\nParam2=2")));
    ASSERT_TRUE(p) << c->UltimoErro().toStdString();
    // "A%" keeps the six names that begin with A, and ID > 2 then drops Ana and Alberto, leaving
    // four. Bruno passes the ID condition but not the pattern, so each of the two parameters is
    // needed for the expected result.
    const QStringList textos = TextosDe(*p);
    EXPECT_TRUE(textos.contains(QStringLiteral("Começam com A")));
    EXPECT_TRUE(textos.contains(QStringLiteral("Condições de Começam com A")));
    for (const char* nome : {"Amélia", "Alice", "Antônio", "Artur"})
        EXPECT_TRUE(textos.contains(QString::fromUtf8(nome))) << nome;
    for (const char* nome : {"Ana", "Alberto", "Bruno"})
        EXPECT_FALSE(textos.contains(QString::fromUtf8(nome))) << nome;

    QTemporaryDir pasta;
    const QString pdf = pasta.filePath(QStringLiteral("rel.pdf"));
    // The PDF is written by the test from the pages it received, so this also shows that what
    // travels over the network is enough to draw the report without the server.
    report::writePdf(*p, pdf);
    EXPECT_TRUE(LeArquivo(pdf).startsWith("%PDF"));

    // Uma aspa dentro do valor fica no texto procurado; a instrução não muda.
    const auto aspas = c->GeraRelatorio(Valores(
        idClientes, QStringLiteral("Aspas"), QStringLiteral("Param1=\"x' or '1'='1\" or \"\"=\"\nParam2=0")));
    ASSERT_TRUE(aspas) << c->UltimoErro().toStdString();
    EXPECT_FALSE(TextosDe(*aspas).contains(QStringLiteral("Ana")));

    // Sem IdRel: aceito, nada renderizado.
    TValoresRelatorio vazio;
    const auto nada = c->GeraRelatorio(vazio);
    ASSERT_TRUE(nada) << c->UltimoErro().toStdString();
    EXPECT_EQ(nada->pageCount(), 0);
}

TEST_F(VDesk_Servidor_Relatorios, PedidosRecusadosComOTextoDoServidor) {
    auto c = NovoCliente();
    ASSERT_TRUE(c->Conecta());
    struct Caso {
        const char* nome;
        TValoresRelatorio v;
        const char* erro;
    };
    // Each of the next requests starts from a report that this account can render and changes a
    // single field, so the text of the refusal can be tied to that field.
    TValoresRelatorio reset = Valores(idTodos, QString(), QString());
    reset.sTemplate = QStringLiteral("/reset,ADMIN,qualquer");
    TValoresRelatorio estilo = Valores(idTodos, QString(), QString());
    estilo.sTemplate = QStringLiteral("../../etc/passwd");
    TValoresRelatorio ordem = Valores(idTodos, QString(), QString());
    ordem.sOrdem = QStringLiteral("Nome; drop table Clientes");
    const Caso casos[] = {
        {"reset", reset, "Senha incorreta ou usuário não é administrador !!"},
        {"estilo fora da lista", estilo, "Estilo desconhecido"},
        {"ordem que não é campo", ordem, "Ordem inválida"},
        {"relatório inexistente", Valores(999999, QString(), QString()), "não encontrado"},
        // Este falha depois de a resposta começar a sair: o erro chega no lugar das páginas.
        {"script que falha no fim", Valores(idQuebrado, QString(), QString()),
         "ReferenceError: naoExiste is not defined"},
    };
    // All cases use the same session, and the valid request after the loop uses it too: a refusal,
    // even one that comes after the answer has begun, must leave the connection ready for the next
    // request.
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        EXPECT_FALSE(c->GeraRelatorio(caso.v));
        EXPECT_TRUE(c->UltimoErro().contains(QString::fromUtf8(caso.erro))) << c->UltimoErro().toStdString();
    }
    // A ordem por um campo do pipeline principal vale.
    TValoresRelatorio porNome = Valores(idTodos, QStringLiteral("Por nome"), QString());
    porNome.sOrdem = QStringLiteral("Nome");
    const auto p = c->GeraRelatorio(porNome);
    ASSERT_TRUE(p) << c->UltimoErro().toStdString();
    const QStringList t = TextosDe(*p);
    EXPECT_LT(t.indexOf(QStringLiteral("Alberto")), t.indexOf(QStringLiteral("Bruno")));
}

TEST_F(VDesk_Servidor_Relatorios, DoisClientesAoMesmoTempoCadaUmComOsSeus) {
    // Each thread adds one only after its five reports were right, and leaves without counting at
    // the first mismatch. The result is checked in the main thread, with 2 as the only value that
    // means both finished.
    std::atomic<int> certos{0};
    auto roda = [&](const QString& titulo, const QString& parametros, const QString& esperado,
                    const QString& ausente) {
        auto c = NovoCliente();
        if (!c->Conecta())
            return;
        for (int i = 0; i < 5; ++i) {
            // Both threads ask for the same report, so the title, the description and the rows are
            // the only things that tell the requests apart. A value shared between requests would
            // show up as the other thread's customer or title.
            const auto p = c->GeraRelatorio(Valores(idClientes, titulo, parametros));
            if (!p)
                return;
            const QStringList t = TextosDe(*p);
            if (!t.contains(titulo) || !t.contains(QStringLiteral("Condições de ") + titulo) ||
                !t.contains(esperado) || t.contains(ausente))
                return;
        }
        ++certos;
    };
    // "B%" can give only Bruno and "Ana", having no wildcard, only Ana, so each thread's expected
    // name is the one that must be absent in the other.
    std::thread a(roda, QStringLiteral("Relatório A"), QStringLiteral("Param1=\"B%\"\nParam2=0"),
                  QStringLiteral("Bruno"), QStringLiteral("Ana"));
    std::thread b(roda, QStringLiteral("Relatório B"), QStringLiteral("Param1=\"Ana\"\nParam2=0"),
                  QStringLiteral("Ana"), QStringLiteral("Bruno"));
    // Both joins come before the counter is read and before roda and certos go out of scope, since
    // the threads refer to the counter.
    a.join();
    b.join();
    EXPECT_EQ(certos.load(), 2);
}

TEST_F(VDesk_Servidor_Relatorios, ResetaServidorRelatoriosReiniciaOServico) {
    auto c = NovoCliente();
    ASSERT_TRUE(c->Conecta());
    // Um pedido em curso durante o reinício termina (com as páginas ou com um erro) e o seguinte
    // funciona numa sessão nova.
    std::thread durante([&] {
        // The thread makes its own client instead of sharing c, and its result is ignored:
        // depending on the moment, the request may be finished, cut off or refused at the door.
        // What matters is that it returns.
        auto outro = NovoCliente();
        if (outro->Conecta())
            outro->GeraRelatorio(Valores(idTodos, QStringLiteral("Durante"), QString()));
    });
    const auto r = cliente->callMethod(QStringLiteral("ResetaServidorRelatorios"), QByteArray());
    // The join comes before the ASSERT because a failed ASSERT returns from the test, and
    // destroying a thread that is still joinable ends the whole process.
    durante.join();
    ASSERT_TRUE(r) << cliente->lastErrorText().toStdString();
    // A sessão anterior ao reinício se perdeu.
    QStringList l, t;
    // The old client fails although its account is still good, because its session belonged to the
    // service before the restart. The main service's client, by contrast, stays in use by later
    // tests.
    EXPECT_FALSE(c->ParametrosSessao(l, t));
    auto novo = NovoCliente();
    ASSERT_TRUE(novo->Conecta()) << novo->UltimoErro().toStdString();
    const auto p = novo->GeraRelatorio(Valores(idTodos, QStringLiteral("Depois"), QString()));
    ASSERT_TRUE(p) << novo->UltimoErro().toStdString();
    EXPECT_TRUE(TextosDe(*p).contains(QStringLiteral("Depois")));
}

TEST_F(VDesk_Servidor_Relatorios, OLogXmlGuardaCadaPedidoAtendido) {
    auto c = NovoCliente();
    ASSERT_TRUE(c->Conecta());
    QStringList lista, estilos;
    ASSERT_TRUE(c->ParametrosSessao(lista, estilos));
    // Combines the characters that XML must escape with a control character that XML 1.0 does not
    // allow even escaped. The log has to keep the former and replace the latter.
    const QString titulo = QStringLiteral("Título <com> & \"aspas\"\x01");
    const auto p = c->GeraRelatorio(Valores(idTodos, titulo, QStringLiteral("Param1=\"segredo-do-filtro\"")));
    ASSERT_TRUE(p) << c->UltimoErro().toStdString();
    TValoresRelatorio reset = Valores(idTodos, QString(), QString());
    reset.sTemplate = QStringLiteral("/reset,ADMIN,senha-que-nao-vai-ao-log");
    // The two refused requests are made so that the log can be checked for failures as well as for
    // reports that were rendered.
    EXPECT_FALSE(c->GeraRelatorio(reset));
    EXPECT_FALSE(c->GeraRelatorio(Valores(999999, QString(), QString())));

    auto eventos = EventosDoLog(servidor->pastaPrograma);
    // Returns the first event with this type and this attribute value, or an empty map. It looks
    // at eventos by reference, so after the log is read again the same lambda searches the new
    // events.
    auto acha = [&](const QString& tipo, const QString& chave, const QString& valor) {
        for (const auto& e : eventos)
            if (e.value(QStringLiteral("Tipo")) == tipo && e.value(chave) == valor)
                return e;
        return QMap<QString, QString>();
    };
    // A rendered report is logged just after its answer has gone.
    // (The earlier tests of the suite log reports too: this one is found by its title.)
    const QString tituloNoLog = QStringLiteral("Título <com> & \"aspas\" ");
    // Reads the log again up to 100 times with 20 ms between tries, about 2 seconds. The attribute
    // Paginas is the sign that the event of the finished report is there.
    for (int i = 0; i < 100 && !acha(QStringLiteral("Relatorio"), QStringLiteral("Titulo"), tituloNoLog)
                                    .contains(QStringLiteral("Paginas"));
         ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        eventos = EventosDoLog(servidor->pastaPrograma);
    }
    EXPECT_FALSE(
        acha(QStringLiteral("Inicio"), QStringLiteral("Porta"), QString::number(portaRelatorios)).isEmpty());
    const auto parametros =
        acha(QStringLiteral("ParametrosSessao"), QStringLiteral("Usuario"), QStringLiteral("Admin"));
    ASSERT_FALSE(parametros.isEmpty());
    EXPECT_EQ(parametros.value(QStringLiteral("Endereco")), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(parametros.value(QStringLiteral("Relatorios")), QString::number(lista.size()));
    const auto feito = acha(QStringLiteral("Relatorio"), QStringLiteral("Titulo"), tituloNoLog);
    ASSERT_FALSE(feito.isEmpty());
    EXPECT_EQ(feito.value(QStringLiteral("Paginas")), QString::number(p->pageCount()));
    EXPECT_EQ(feito.value(QStringLiteral("IdRel")), QString::number(idTodos));
    EXPECT_TRUE(feito.contains(QStringLiteral("Ms")));
    EXPECT_FALSE(feito.contains(QStringLiteral("Erro")));
    // The event is found under "/reset" alone: the template is logged without the user and the
    // password that followed it in the request.
    EXPECT_EQ(acha(QStringLiteral("Relatorio"), QStringLiteral("Template"), QStringLiteral("/reset"))
                  .value(QStringLiteral("Erro")),
              TRelatorios_Servidor::TextoReset);
    EXPECT_TRUE(acha(QStringLiteral("Relatorio"), QStringLiteral("IdRel"), QStringLiteral("999999"))
                    .value(QStringLiteral("Erro"))
                    .contains(QStringLiteral("não encontrado")));
    // Nem a senha de "/reset" nem os valores dos parâmetros vão ao log.
    for (const QString& nome :
         QDir(servidor->pastaPrograma + QStringLiteral("/LogFiles")).entryList(QDir::Files)) {
        // Reads the raw bytes of each file in the folder, not the parsed events, so a secret would
        // be noticed in any attribute or file type.
        const QByteArray texto = LeArquivo(servidor->pastaPrograma + QStringLiteral("/LogFiles/") + nome);
        EXPECT_FALSE(texto.contains("senha-que-nao-vai-ao-log"));
        EXPECT_FALSE(texto.contains("segredo-do-filtro"));
    }
}

TEST(RelatoriosServidor, OLogXmlContinuaBemFormadoEUmArquivoCortadoNaoPerdeNada) {
    QTemporaryDir pasta;
    std::unique_ptr<orm::Model> modelo(CriaModeloDB());
    orm::Database db(pasta.filePath(QStringLiteral("V2.db3")), *modelo);
    db.open();
    db.createMissingTables();
    TRelatorios_Servidor::Opcoes o;
    // Port 0 lets the system choose a free port, so the service can run inside the test process
    // without a fixed number that might be in use.
    o.Porta = 0;
    o.Endereco = QStringLiteral("127.0.0.1");
    o.PastaPrograma = pasta.path();
    TRelatorios_Servidor servico(db, o);
    ASSERT_TRUE(servico.Inicia());
    ASSERT_TRUE(servico.Reinicia());
    // Reads the files again at every call, so the list reflects what is on disk at that moment.
    // EventosDoLog also fails the test if a document is not well formed.
    auto tipos = [&] {
        QStringList t;
        for (const auto& e : EventosDoLog(pasta.path()))
            t << e.value(QStringLiteral("Tipo"));
        return t;
    };
    EXPECT_EQ(tipos(), (QStringList{QStringLiteral("Inicio"), QStringLiteral("Reinicio")}));
    // Um arquivo cortado no meio do fechamento (queda durante a gravação): o próximo evento entra no
    // fim e os anteriores continuam lá.
    const QStringList arquivos = QDir(pasta.filePath(QStringLiteral("LogFiles")))
                                     .entryList({QStringLiteral("*.xml")}, QDir::Files, QDir::Name);
    ASSERT_FALSE(arquivos.isEmpty());
    const QString ultimo = pasta.filePath(QStringLiteral("LogFiles/") + arquivos.last());
    QByteArray texto = LeArquivo(ultimo);
    // Takes five bytes off the end, which with the ending checked below are "ios>" and the line
    // break. The closing tag is left incomplete, so the service cannot find it whole when it
    // writes the next event.
    texto.chop(5);
    GravaArquivo(ultimo, texto);
    ASSERT_TRUE(servico.Reinicia());
    const QByteArray depois = LeArquivo(ultimo);
    // The bytes from before the cut must be unchanged at the start of the file. Events are counted
    // as text, one Inicio and two Reinicio, and the file must again end with a full closing tag.
    EXPECT_TRUE(depois.startsWith(texto));
    EXPECT_EQ(depois.count("<Evento "), 3);
    EXPECT_TRUE(depois.endsWith("</LogServidorRelatorios>\n"));
}

TEST(RelatoriosServidor, MontarAsListasDuasVezesNaoDuplica) {
    QTemporaryDir pasta;
    std::unique_ptr<orm::Model> modelo(CriaModeloDB());
    orm::Database db(pasta.filePath(QStringLiteral("V2.db3")), *modelo);
    db.open();
    db.createMissingTables();
    for (const char* nome : {"Um", "Dois"}) {
        TSQLRelatorios r;
        r.Nome = QString::fromUtf8(nome);
        ASSERT_GT(db.add(r, true, false), 0);
    }
    GravaArquivo(pasta.filePath(QStringLiteral("Templates/Azul.rtm")), "COR_SUBTITULOS=clBlue\n");
    // A second file in the folder shows that only the .rtm files become styles; the style's name
    // is the file name without the extension, so Azul.rtm is listed as "Azul".
    GravaArquivo(pasta.filePath(QStringLiteral("Templates/leia-me.txt")), "não é estilo");
    TRelatorios_Servidor::Opcoes o;
    o.Porta = 0;
    o.Endereco = QStringLiteral("127.0.0.1");
    o.PastaPrograma = pasta.path();
    TRelatorios_Servidor servico(db, o);
    ASSERT_TRUE(servico.Inicia());
    EXPECT_NE(servico.Porta(), 0);
    // The lists are there as soon as the service answers (no event loop ran since the start).
    EXPECT_EQ(servico.Relatorios().size(), 2);
    EXPECT_EQ(servico.Templates(), QStringList{QStringLiteral("Azul")});
    // Called twice on top of the lists made at the start. Each call has to start from empty lists:
    // if it added to them, there would be 6 reports instead of 2.
    servico.MontaListaRelatorios();
    servico.MontaListaRelatorios();
    EXPECT_EQ(servico.Relatorios().size(), 2);
    EXPECT_EQ(servico.Templates(), QStringList{QStringLiteral("Azul")});
    EXPECT_EQ(QString::fromUtf8(LeArquivo(pasta.filePath(QStringLiteral("ListaRelatorios.txt"))))
                  .split(QStringLiteral("\r\n"), Qt::SkipEmptyParts),
              servico.Relatorios());
    // O reinício mantém a porta.
    const quint16 porta = servico.Porta();
    ASSERT_TRUE(servico.Reinicia());
    EXPECT_EQ(servico.Porta(), porta);
}

// Cada usuário entra com a sua própria conta; quem não é administrador só vê e gera os relatórios
// que o grupo dele libera, e o serviço recusa os outros com um texto claro.
TEST_F(VDesk_Servidor_Relatorios, UsuarioSoVeEGeraOQueOGrupoLibera) {
    auto joao = ClienteDoUsuario(QStringLiteral("JOAO"));
    ASSERT_TRUE(joao->Conecta()) << joao->UltimoErro().toStdString();
    QStringList lista, templates;
    ASSERT_TRUE(joao->ParametrosSessao(lista, templates)) << joao->UltimoErro().toStdString();
    // The group text also names 999, which is no report, so the list has one line. The styles are
    // not limited by the group: both are still offered.
    EXPECT_EQ(IdsDaLista(lista), QStringList{QString::number(idTodos)});
    EXPECT_EQ(templates.size(), 2);
    const auto dir = joao->Diretorio();
    ASSERT_TRUE(dir) << joao->UltimoErro().toStdString();
    EXPECT_EQ(*dir, QStringList{QString::number(idTodos)});

    TValoresRelatorio liberado = Valores(idTodos, QStringLiteral("Liberado"), QString());
    // This is the accepted form of sUsuario: the ID, as text, of the same user who opened the
    // session.
    liberado.sUsuario = QString::number(idJoao);
    const auto p = joao->GeraRelatorio(liberado);
    ASSERT_TRUE(p) << joao->UltimoErro().toStdString();
    EXPECT_TRUE(TextosDe(*p).contains(QStringLiteral("Bruno")));

    // Two reports exist without being allowed, 998 is unknown, "abc" is no number and the last is
    // a real ID between spaces. They all get the same text, so the answer does not tell a user
    // which reports exist.
    for (const QString& id : {QString::number(idClientes), QString::number(idQuebrado), QStringLiteral("998"),
                              QStringLiteral("abc"), QStringLiteral(" %1 ").arg(idClientes)}) {
        SCOPED_TRACE(id.toStdString());
        // Valores takes a number, so the ID is set afterwards to be able to send text that is not
        // one.
        TValoresRelatorio v = Valores(0, QStringLiteral("Sem direito"), QString());
        v.sIdRel = id;
        EXPECT_FALSE(joao->GeraRelatorio(v));
        EXPECT_TRUE(joao->UltimoErro().contains(TRelatorios_Servidor::TextoSemDireito))
            << joao->UltimoErro().toStdString();
    }
}

TEST_F(VDesk_Servidor_Relatorios, AdministradorEContaDoServicoVeemTodos) {
    const QStringList todos{QString::number(idClientes), QString::number(idTodos),
                            QString::number(idQuebrado)};
    for (const bool doServico : {false, true}) {
        SCOPED_TRACE(doServico ? "conta do serviço" : "administrador");
        // The login goes in lower case although it is stored as CHEFE, so entering must not depend
        // on the case; the password is the same, since it is built from the lower-case login.
        auto c = doServico ? NovoCliente() : ClienteDoUsuario(QStringLiteral("chefe"));
        ASSERT_TRUE(c->Conecta()) << c->UltimoErro().toStdString();
        QStringList lista, templates;
        ASSERT_TRUE(c->ParametrosSessao(lista, templates));
        EXPECT_EQ(IdsDaLista(lista), todos);
        EXPECT_EQ(c->Diretorio().value_or(QStringList()), todos);
        TValoresRelatorio v =
            Valores(idClientes, QStringLiteral("Tudo"), QStringLiteral("Param1=\"A%\"\nParam2=0"));
        // The service's account is not a user and has no ID to send, so sUsuario stays empty in
        // that round.
        if (!doServico)
            v.sUsuario = QString::number(idChefe);
        const auto p = c->GeraRelatorio(v);
        ASSERT_TRUE(p) << c->UltimoErro().toStdString();
        EXPECT_TRUE(TextosDe(*p).contains(QStringLiteral("Ana")));
    }
}

// O usuário do pedido, quando vem, tem de ser o da sessão; na sessão da conta do serviço nenhum
// usuário vale.
TEST_F(VDesk_Servidor_Relatorios, UsuarioDoPedidoDiferenteDoDaSessaoERecusado) {
    auto joao = ClienteDoUsuario(QStringLiteral("JOAO"));
    auto chefe = ClienteDoUsuario(QStringLiteral("CHEFE"));
    auto servico = NovoCliente();
    for (TClienteRelatorios* c : {joao.get(), chefe.get(), servico.get()})
        ASSERT_TRUE(c->Conecta()) << c->UltimoErro().toStdString();
    // The table holds plain pointers to the clients above, which remain the owners and outlive the
    // loop. JOAO's login is refused even in his own session, since the field takes an ID, and an
    // administrator cannot ask in another user's name either.
    const struct {
        const char* nome;
        TClienteRelatorios* c;
        QString usuario;
    } casos[] = {
        {"outro usuário", joao.get(), QString::number(idChefe)},
        {"texto", joao.get(), QStringLiteral("JOAO")},
        {"administrador como outro", chefe.get(), QString::number(idJoao)},
        {"conta do serviço com usuário", servico.get(), QString::number(idJoao)},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nome);
        // Each of the three sessions may render this report, so the user sent in the request is
        // the only possible reason for the refusal.
        TValoresRelatorio v = Valores(idTodos, QStringLiteral("Outro"), QString());
        v.sUsuario = caso.usuario;
        EXPECT_FALSE(caso.c->GeraRelatorio(v));
        EXPECT_TRUE(caso.c->UltimoErro().contains(TRelatorios_Servidor::TextoOutroUsuario))
            << caso.c->UltimoErro().toStdString();
    }
}

TEST_F(VDesk_Servidor_Relatorios, ContasDeUsuarioInativoOuComSenhaErradaNaoEntram) {
    // "ADMIN" com a senha do serviço: o nome de um usuário não é a conta do serviço ("Admin").
    const std::pair<QString, QString> casos[] = {{QStringLiteral("SAIU"), QStringLiteral("saiu-senha")},
                                                 {QStringLiteral("JOAO"), QStringLiteral("chefe-senha")},
                                                 {QStringLiteral("NINGUEM"), QStringLiteral("ninguem-senha")},
                                                 {QStringLiteral("ADMIN"), kSenhaServicoTeste}};
    for (const auto& [login, senha] : casos) {
        SCOPED_TRACE(login.toStdString());
        auto c = NovoCliente();
        c->DefineConta(login, senha);
        EXPECT_FALSE(c->Conecta());
    }
    // Desativado com a sessão aberta, o usuário a perde na hora e não vê mais nada.
    auto joao = ClienteDoUsuario(QStringLiteral("JOAO"));
    ASSERT_TRUE(joao->Conecta());
    TSQLUsuarios u;
    // The change goes through the main service and not straight to the database file, so the
    // running server takes part in it, and the open report session has to notice it at once.
    ASSERT_TRUE(cliente->retrieve(u, idJoao)) << cliente->lastErrorText().toStdString();
    u.Inativo = true;
    ASSERT_TRUE(cliente->update(u)) << cliente->lastErrorText().toStdString();
    QStringList lista, templates;
    EXPECT_FALSE(joao->ParametrosSessao(lista, templates));
    EXPECT_FALSE(joao->GeraRelatorio(Valores(idTodos, QStringLiteral("x"), QString())));
    // Besides losing the open session, the user cannot open a new one while inactive, even with
    // the same client and password.
    EXPECT_FALSE(joao->Conecta());
    // Makes the user active again, which the other tests of the suite need because they share this
    // database. The lost session does not come back by itself: Conecta has to be called again
    // before the list is available.
    u.Inativo = false;
    ASSERT_TRUE(cliente->update(u)) << cliente->lastErrorText().toStdString();
    ASSERT_TRUE(joao->Conecta());
    EXPECT_TRUE(joao->ParametrosSessao(lista, templates)) << joao->UltimoErro().toStdString();
}
