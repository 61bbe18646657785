// Início do VDesk_Servidor como processo de verdade: banco novo e reinício, configurações
// ausentes, falhas de início e a instância única.
#include "servidor_teste.h"

#include "common/untSenhas.h"

#include "common/untFuncoesGerais.h"
#include "model/dbUsuarios.h"

#include <sodium.h>

namespace {

QStringList Coluna(orm::Database& db, const QString& sql, const QVariantList& params = {}) {
    QStringList valores;
    auto t = db.query(sql, params);
    if (t)
        for (int i = 0; i < t->rowCount(); ++i)
            valores << t->value(i, 0).toString();
    return valores;
}

// The server's own triggers (the e-mail folders' counters and the items' versions, kept by the
// model, aside).
QStringList Gatilhos(orm::Database& db) {
    return Coluna(
        db, QStringLiteral("SELECT name FROM sqlite_master WHERE type='trigger' AND name NOT LIKE 'CNT%' "
                           "AND name NOT LIKE 'VER%' ORDER BY name"));
}

const QStringList GatilhosAdministrador{QStringLiteral("Usuarios_UltimoAdministrador_Altera"),
                                        QStringLiteral("Usuarios_UltimoAdministrador_Apaga")};

int VersaoUsuario(orm::Database& db) {
    return Coluna(db, QStringLiteral("PRAGMA user_version")).value(0).toInt();
}

} // namespace

TEST(VDesk_Servidor_Inicio, BancoNovoEDepoisUmReinicioQueNaoMexeNoQueJaExiste) {
    QTemporaryDir raiz;
    ServidorTeste s(raiz.path(), QStringLiteral("a"));
    s.gravaIniPadrao();
    ASSERT_TRUE(s.inicia()) << s.log().toStdString();

    // A conta Admin do serviço tem a senha de SenhaAdmin; o padrão não entra.
    EXPECT_TRUE(s.cliente()->connect());
    auto padrao = s.cliente(QStringLiteral("draklim"));
    EXPECT_FALSE(padrao->connect());
    EXPECT_TRUE(padrao->lastErrorText().contains(QStringLiteral("Forbidden")));
    s.mata();

    {
        auto db = s.abreBanco();
        for (const orm::TableDef* t : s.modelo->tables())
            EXPECT_EQ(Coluna(*db,
                             QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' AND name=?"),
                             {t->tableName}),
                      QStringList{t->tableName});
        EXPECT_EQ(Gatilhos(*db),
                  (QStringList{QStringLiteral("TRG_Clientes_BDR"), QStringLiteral("TRG_Tickets_BDR")} +
                   GatilhosAdministrador));
        EXPECT_EQ(VersaoUsuario(*db), 1);
        EXPECT_EQ(
            Coluna(*db, QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type='trigger' AND name "
                                       "LIKE 'CNT%'")),
            QStringList{QStringLiteral("10")});
        EXPECT_EQ(
            Coluna(*db, QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type='trigger' AND name "
                                       "LIKE 'VER%'")),
            QStringList{QStringLiteral("9")});
        for (const TIndice& ind : IndicesDoModelo())
            EXPECT_EQ(Coluna(*db,
                             QStringLiteral("SELECT name FROM sqlite_master WHERE type='index' AND name=?"),
                             {ind.Nome()})
                          .size(),
                      1)
                << ind.Nome().toStdString();
        EXPECT_EQ(Coluna(*db, QStringLiteral("PRAGMA journal_mode")), QStringList{QStringLiteral("wal")});

        auto admin = db->query(QStringLiteral("SELECT Login, Nome, Administrador, Senha FROM Usuarios"));
        ASSERT_TRUE(admin);
        ASSERT_EQ(admin->rowCount(), 1);
        EXPECT_EQ(admin->value(0, 0).toString(), QStringLiteral("ADMIN"));
        EXPECT_EQ(admin->value(0, 1).toString(), QStringLiteral("Administrador"));
        EXPECT_EQ(admin->value(0, 2).toInt(), 1);
        const QByteArray resumo = admin->value(0, 3).toString().toLatin1();
        EXPECT_TRUE(resumo.startsWith("$argon2id$")) << resumo.constData();
        ASSERT_GE(sodium_init(), 0);
        const QByteArray certa = QStringLiteral("Senha Inicial ç").toUtf8();
        EXPECT_EQ(crypto_pwhash_str_verify(resumo.constData(), certa.constData(), certa.size()), 0);
        EXPECT_NE(crypto_pwhash_str_verify(resumo.constData(), "Senha Inicial", 13), 0);

        // Preparação do reinício: gatilhos apagados (a versão continua 1), ADMIN alterado,
        // sessões de clientes gravadas.
        ASSERT_TRUE(db->executeAll(
            QStringLiteral("DROP TRIGGER TRG_Clientes_BDR; DROP TRIGGER TRG_Tickets_BDR;"
                           "UPDATE Usuarios SET Nome='Outro nome', Senha='x';"
                           "INSERT INTO UsuariosLogados (IDUsuario, Computador) VALUES (1, 'PC1');"
                           "INSERT INTO UsuariosLogados (IDUsuario, Computador) VALUES (2, 'PC2');")));
        // A database from before the newest index: the restart adds it.
        ASSERT_TRUE(db->execute(QStringLiteral("DROP INDEX ") + IndicesDoModelo().back().Nome()));
    }

    ASSERT_TRUE(s.inicia()) << s.log().toStdString();
    EXPECT_TRUE(s.cliente()->connect()); // a conta do serviço continua a mesma
    s.mata();
    auto db = s.abreBanco();
    // Os gatilhos de exclusão só nascem com o banco; os do último administrador, a cada início.
    EXPECT_EQ(Gatilhos(*db), GatilhosAdministrador);
    EXPECT_EQ(VersaoUsuario(*db), 1);
    EXPECT_EQ(Coluna(*db, QStringLiteral("SELECT Nome FROM Usuarios")),
              QStringList{QStringLiteral("Outro nome")});
    // A password kept as typed becomes its digest (the log-on of each agent knows only digests).
    const QStringList senhas = Coluna(*db, QStringLiteral("SELECT Senha FROM Usuarios"));
    ASSERT_EQ(senhas.size(), 1);
    EXPECT_TRUE(ConfereSenha(QStringLiteral("x"), senhas[0]));
    EXPECT_EQ(Coluna(*db, QStringLiteral("SELECT count(*) FROM UsuariosLogados")),
              QStringList{QStringLiteral("0")});
    EXPECT_EQ(Coluna(*db, QStringLiteral("SELECT name FROM sqlite_master WHERE type='index' AND name=?"),
                     {IndicesDoModelo().back().Nome()}),
              QStringList{IndicesDoModelo().back().Nome()});
}

TEST(VDesk_Servidor_Inicio, PrimeiroInicioSemIniGravaSenhasAleatoriasSoDoDonoEOBancoNaPastaDeDados) {
    QTemporaryDir raiz;
    ServidorTeste s(raiz.path(), QStringLiteral("a"));
    // Sem cfg_servidor.ini: o servidor o grava com a porta 8080, que pode estar em uso nesta
    // máquina; então o serviço não abre e o processo termina com 1, mas o arquivo, o banco e o
    // ADMIN já foram criados.
    const QString ini = s.pastaDados + QStringLiteral("/cfg_servidor.ini");
    const QString iniMonitor =
        s.xdgDados + QStringLiteral("/Tressel Software/Vexor Desk/VDesk_Monitor/cfg_monitor.ini");
    s.inicia(8080);
    const bool rodou = s.rodando();
    QString senhaServico;
    if (rodou) {
        senhaServico =
            LeValorIni(ini, QStringLiteral("Configuracoes"), QStringLiteral("SenhaAdmin"), QString());
        rest::Client c(*s.modelo, QStringLiteral("127.0.0.1"), 8080);
        c.setCredentials(QStringLiteral("Admin"), senhaServico);
        EXPECT_TRUE(c.connect()) << c.lastErrorText().toStdString();
        rest::Client padrao(*s.modelo, QStringLiteral("127.0.0.1"), 8080);
        padrao.setCredentials(QStringLiteral("Admin"), QStringLiteral("draklim"));
        EXPECT_FALSE(padrao.connect());
        s.mata();
    } else {
        EXPECT_EQ(s.aguardaFim(), 1);
    }

    ASSERT_TRUE(QFileInfo::exists(ini)) << s.log().toStdString();
    EXPECT_EQ(QFileInfo(ini).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther |
                                              QFileDevice::WriteGroup | QFileDevice::WriteOther),
              QFileDevice::Permissions());
    auto valor = [&](const QString& arquivo, const char* chave) {
        return LeValorIni(arquivo, QStringLiteral("Configuracoes"), QString::fromLatin1(chave), QString());
    };
    const QString inicial = valor(ini, "SenhaAdminInicial");
    senhaServico = valor(ini, "SenhaAdmin");
    EXPECT_EQ(inicial.size(), 32);
    EXPECT_EQ(senhaServico.size(), 32);
    EXPECT_NE(inicial, senhaServico);
    EXPECT_EQ(valor(ini, "Porta"), QStringLiteral("8080"));
    EXPECT_EQ(valor(ini, "PathDB"), s.pastaDados + QStringLiteral("/V2.db3"));
    EXPECT_FALSE(QFileInfo::exists(s.pastaPrograma + QStringLiteral("/V2.db3")));
    EXPECT_FALSE(s.log().contains(QStringLiteral("O usuário ADMIN não foi criado")));
    // Nenhuma senha vai para o log.
    EXPECT_FALSE(s.log().contains(inicial));
    EXPECT_FALSE(s.log().contains(senhaServico));

    // O monitor que o servidor abre recebe o endereço, a porta e a senha do serviço.
    ASSERT_TRUE(QFileInfo::exists(iniMonitor));
    EXPECT_EQ(QFileInfo(iniMonitor).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
              QFileDevice::Permissions());
    EXPECT_EQ(valor(iniMonitor, "Servidor"), QStringLiteral("localhost"));
    EXPECT_EQ(valor(iniMonitor, "Porta"), QStringLiteral("8080"));
    EXPECT_EQ(valor(iniMonitor, "SenhaAdmin"), senhaServico);

    {
        orm::Database::Options o;
        o.exclusiveLocking = false;
        orm::Database db(s.pastaDados + QStringLiteral("/V2.db3"), *s.modelo, o);
        db.open();
        auto admin = db.query(QStringLiteral("SELECT Senha FROM Usuarios WHERE Login='ADMIN'"));
        ASSERT_TRUE(admin);
        ASSERT_EQ(admin->rowCount(), 1);
        const QByteArray resumo = admin->value(0, 0).toString().toLatin1();
        ASSERT_GE(sodium_init(), 0);
        const QByteArray certa = inicial.toUtf8();
        EXPECT_EQ(crypto_pwhash_str_verify(resumo.constData(), certa.constData(), certa.size()), 0);
    }

    // O segundo início não mexe no que o primeiro gravou, e outra pasta de dados tem outras senhas.
    const QByteArray antes = LeArquivo(ini);
    s.inicia(8080);
    if (s.rodando())
        s.mata();
    else
        EXPECT_EQ(s.aguardaFim(), 1);
    EXPECT_EQ(LeArquivo(ini), antes);
    ServidorTeste b(raiz.path(), QStringLiteral("b"));
    b.inicia(8080);
    if (b.rodando())
        b.mata();
    else
        b.aguardaFim();
    const QString iniB = b.pastaDados + QStringLiteral("/cfg_servidor.ini");
    ASSERT_TRUE(QFileInfo::exists(iniB));
    EXPECT_NE(valor(iniB, "SenhaAdminInicial"), inicial);
    EXPECT_NE(valor(iniB, "SenhaAdmin"), senhaServico);
}

TEST(VDesk_Servidor_Inicio, IniSemSenhaInicialNaoCriaADMIN) {
    // Um cfg_servidor.ini da instalação sem SenhaAdminInicial fica como está: sem ADMIN.
    QTemporaryDir raiz;
    ServidorTeste s(raiz.path(), QStringLiteral("a"));
    s.gravaIniPadrao(QString());
    ASSERT_TRUE(s.inicia()) << s.log().toStdString();
    s.mata();
    EXPECT_TRUE(s.log().contains(QStringLiteral("O usuário ADMIN não foi criado")));
    auto db = s.abreBanco();
    EXPECT_EQ(Coluna(*db, QStringLiteral("SELECT count(*) FROM Usuarios")), QStringList{QStringLiteral("0")});
    EXPECT_EQ(LeValorIni(s.pastaDados + QStringLiteral("/cfg_servidor.ini"), QStringLiteral("Configuracoes"),
                         QStringLiteral("SenhaAdminInicial"), QString()),
              QString());
}

TEST(VDesk_Servidor_Inicio, FalhasDeInicioEncerramComCodigo1ERegistram) {
    struct Caso {
        const char* nome;
        const char* arquivo; // onde a falha fica registrada, na pasta de dados
        const char* texto;
    };
    const Caso casos[] = {
        {"banco que nao e SQLite", "Logs/Log.txt",
         "Message \"Erro\": Erro ao inicializar o Servidor !! Erro:"},
        {"banco numa pasta que nao existe", "Logs/Log.txt",
         "Message \"Erro\": Erro ao inicializar o Servidor !! Erro:"},
        {"porta ocupada", "vbugreport.txt", "Não foi possível iniciar o servidor HTTP na porta"},
    };
    QTemporaryDir raiz;
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        ServidorTeste s(raiz.path(), QString::fromLatin1(c.nome).replace(u' ', u'_'));
        QTcpServer ocupante;
        QString banco = s.arquivoBanco();
        if (QLatin1String(c.nome) == QLatin1String("banco que nao e SQLite"))
            GravaArquivo(
                banco, QByteArray("isto não é um banco de dados SQLite, só texto qualquer.\n").repeated(40));
        else if (QLatin1String(c.nome) == QLatin1String("banco numa pasta que nao existe"))
            banco = s.xdgDados + QStringLiteral("/nao/existe/V2.db3");
        else
            ASSERT_TRUE(ocupante.listen(QHostAddress::LocalHost, s.porta));
        s.gravaIni(QStringLiteral("[Configuracoes]\nPathDB=%1\nPorta=%2\nSenhaAdminInicial=x\n")
                       .arg(banco)
                       .arg(s.porta));
        s.iniciaProcesso();
        EXPECT_EQ(s.aguardaFim(), 1);
        EXPECT_TRUE(QString::fromUtf8(LeArquivo(s.pastaDados + u'/' + QLatin1String(c.arquivo)))
                        .contains(QString::fromUtf8(c.texto)))
            << LeArquivo(s.pastaDados + u'/' + QLatin1String(c.arquivo)).constData();
    }
}

TEST(VDesk_Servidor_Inicio, InstanciaUnicaPorPastaDeDadosLiberadaPeloSIGKILL) {
    QTemporaryDir raiz;
    ServidorTeste a(raiz.path(), QStringLiteral("a"));
    ServidorTeste outra(raiz.path(), QStringLiteral("outra")); // outra pasta de dados e outra porta
    // b: outro programa e outra porta sobre a pasta de dados de a (o mesmo banco).
    ServidorTeste b(raiz.path(), QStringLiteral("b"));
    b.xdgDados = a.xdgDados;
    b.pastaDados = a.pastaDados;
    a.gravaIniPadrao();
    outra.gravaIniPadrao();
    ASSERT_TRUE(a.inicia());

    // Uma instalação de teste ao lado da de produção, na mesma sessão do usuário.
    ASSERT_TRUE(outra.inicia()) << outra.log().toStdString();
    EXPECT_TRUE(outra.cliente()->connect());
    outra.mata();

    b.iniciaProcesso();
    EXPECT_EQ(b.aguardaFim(), 1);
    EXPECT_TRUE(b.log().contains(QStringLiteral(
        "Message \"Servidor do Vexor Desk\": O Servidor do Vexor Desk já se encontra em execução !!")))
        << b.log().toStdString();
    EXPECT_TRUE(a.rodando());

    // "pmi_" + instância com 1 no tsl.cfg ao lado do programa: várias cópias; com 0, a checagem.
    const QString tsl = b.pastaPrograma + QStringLiteral("/tsl.cfg");
    GravaArquivo(tsl, "pmi_V2Servidor_v10=0\r\n");
    b.iniciaProcesso();
    EXPECT_EQ(b.aguardaFim(), 1);
    QFile::remove(tsl);

    a.mata(); // SIGKILL: o sistema solta a trava
    // Agora b passa da trava (e abre o serviço na porta do ini de a).
    ASSERT_TRUE(b.inicia(a.porta)) << b.log().toStdString();
}
