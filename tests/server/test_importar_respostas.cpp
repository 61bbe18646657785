// The canned-answer import against a private Firebird server holding an older WIN1252 database.
#include "common/ambiente_teste.h"
#include "model/dbRespostasProntas.h"
#include "peers/FirebirdPeer.h"
#include "platform/crypto/SecretBox.h"
#include "platform/ui/scripted_bridge.h"
#include "server/dmDados_Servidor.h"
#include "server/untImportarRespostas.h"

#include <QTreeWidget>

#include <gtest/gtest.h>

namespace {

const QString kSenha = QStringLiteral("legado!1");
const QString kEspeciais = QStringLiteral("€ “ ” – ç");

// The Firebird server lives for the whole suite, while each test gets a freshly written ini, its
// own scripted bridge and its own TDM. A test that changes the server's state therefore has to put
// it back before it ends.
class ImportarRespostas : public AmbienteIsolado {
protected:
    static void SetUpTestSuite() {
        // Groups are linked by id_grupo, so row 1 should come out under 'Cobrança' and rows 2 and
        // 3 under 'Suporte'. Row 1 carries curly quotes, a dash and the euro sign to exercise
        // decoding. The \n in row 3 is a real line break inside the SQL literal.
        const QString script = QStringLiteral(
            "create table respostas_prontas_grupos (id integer not null primary key, descricao "
            "varchar(60));\n"
            "create table respostas_prontas (id integer not null primary key, id_grupo integer, "
            "descricao varchar(100), texto blob sub_type text);\n"
            "insert into respostas_prontas_grupos values (1, 'Cobrança');\n"
            "insert into respostas_prontas_grupos values (2, 'Suporte');\n"
            "insert into respostas_prontas values (1, 1, 'Boleto “vencido”', 'Segue o boleto – R$ 10 € ç');\n"
            "insert into respostas_prontas values (2, 2, 'Senha', 'Troque a senha.');\n"
            "insert into respostas_prontas values (3, 2, 'Acesso', 'Linha 1\nLinha 2');\n");
        firebird_.start(kSenha, QStringLiteral("respostas"), script);
    }
    static void TearDownTestSuite() { firebird_.stop(); }

    void SetUp() override {
        // A failed start is kept in the peer's error and reported here. The fatal assertion skips
        // the test body, so no test runs against a server that did not come up.
        ASSERT_TRUE(firebird_.error.isEmpty()) << firebird_.error.toStdString();
        AmbienteIsolado::SetUp();
        DefineNomePrograma(QStringLiteral("VDesk_Servidor"));
        // Sealing uses a key file under the test's home. The setting is global to the process,
        // which is why TearDown clears it again.
        crypto::setKeyFile(crypto::KeyScope::Machine, home + QStringLiteral("/chaves/maquina.key"));
        ui = std::make_shared<ui::ScriptedBridge>();
        ui::setBridge(ui);
        pastaDados = dados + QStringLiteral("/Tressel Software/Vexor Desk/VDesk_Servidor/");
        QDir().mkpath(pastaDados);
        // The ini, including PathDB, is on disk before the TDM is constructed.
        escreveCfg(kSenha);
        dm = std::make_unique<TDM>();
    }
    void TearDown() override {
        // The TDM goes first, while the environment it was created in still exists.
        dm.reset();
        crypto::setKeyFile(crypto::KeyScope::Machine, QString());
        AmbienteIsolado::TearDown();
    }

    // Writes the whole ini with the password in clear. The four values go through one
    // multi-argument arg() call, which substitutes in a single pass, so a % sequence inside a path
    // or password is not expanded again.
    void escreveCfg(const QString& senha) {
        gravaBytes(pastaDados + QStringLiteral("cfg_servidor.ini"),
                   QStringLiteral("[Configuracoes]\r\nPathDB=%1\r\nPorta=0\r\nImportacaoServidor=%2\r\n"
                                  "ImportacaoBanco=%3\r\nImportacaoUsuario=SYSDBA\r\nImportacaoSenha=%4\r\n")
                       .arg(dados + QStringLiteral("/V2.db3"), firebird_.peer->server(),
                            firebird_.peer->databasePath(QStringLiteral("respostas")), senha)
                       .toUtf8());
    }

    struct Gravada {
        QString Descricao, Grupo, Texto, Caixas;
        bool BaseConhecimento = false;
    };
    // Column 0 of the select supplies the key, and retrieve then loads the full record for it. A
    // null result gives an empty list.
    static QList<Gravada> gravadas() {
        QList<Gravada> lista;
        auto tabela = ModuloDados().Dados().select(TSQLRespostasProntas::Def(), {}, QString(), {});
        for (int l = 0; tabela && l < tabela->rowCount(); ++l) {
            TSQLRespostasProntas r;
            ModuloDados().Dados().retrieve(r, tabela->value(l, 0).toLongLong());
            lista << Gravada{r.Descricao, r.Grupo, r.Texto, r.Caixas, r.BaseConhecimento};
        }
        return lista;
    }

    // Static because SetUpTestSuite runs before any fixture object exists.
    static peers::FirebirdSuitePeer firebird_;
    std::shared_ptr<ui::ScriptedBridge> ui;
    std::unique_ptr<TDM> dm;
    QString pastaDados;
};

peers::FirebirdSuitePeer ImportarRespostas::firebird_;

TEST_F(ImportarRespostas, ListaAsLinhasDecodificadasEImportaAsMarcadas) {
    // The constructor itself connects and loads the rows, so an empty message list here means that
    // it reported no error.
    TfrmImportarRespostas janela;
    ASSERT_TRUE(ui->messages().empty()) << ui->messages().front().text.toStdString();
    const auto linhas = janela.Respostas();
    ASSERT_EQ(linhas.size(), 3);
    EXPECT_EQ(linhas[0].Nome, QStringLiteral("Boleto “vencido”"));
    EXPECT_EQ(linhas[0].Grupo, QStringLiteral("Cobrança"));
    EXPECT_EQ(linhas[0].Texto, QStringLiteral("Segue o boleto – R$ 10 € ç"));
    for (const auto& l : linhas)
        EXPECT_FALSE(l.Importar);
    // The password written in the clear is sealed in place.
    const QString guardada =
        LeValorIni(pastaDados + QStringLiteral("cfg_servidor.ini"), QStringLiteral("Configuracoes"),
                   QStringLiteral("ImportacaoSenha"), QString());
    EXPECT_TRUE(crypto::isSealed(guardada));

    for (int i = 0; i < 3; ++i)
        janela.MarcaLinha(i, true);
    // Replies are queued before the click because both messages appear during it: IDYES answers
    // the confirmation, then the default button closes "Finalizado".
    ui->answerMessage(IDYES);
    ui->answerMessage(ui::ScriptedBridge::DefaultButton);
    janela.btnImportarClick();
    ASSERT_EQ(ui->messages().size(), 2u);
    EXPECT_EQ(ui->messages()[0].text, QStringLiteral("Confirma a importação das respostas selecionadas?"));
    EXPECT_EQ(ui->messages()[1].text, QStringLiteral("Finalizado"));
    const auto novas = gravadas();
    ASSERT_EQ(novas.size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(novas[i].Descricao, linhas[i].Nome);
        EXPECT_EQ(novas[i].Grupo, linhas[i].Grupo);
        EXPECT_EQ(novas[i].Texto, linhas[i].Texto);
        EXPECT_FALSE(novas[i].BaseConhecimento);
        EXPECT_TRUE(novas[i].Caixas.isEmpty());
    }

    // The sealed password opens the database the next time.
    TfrmImportarRespostas deNovo;
    // Three rows again also shows that importing neither removes rows from the source nor hides
    // them from the list.
    EXPECT_EQ(deNovo.Respostas().size(), 3);
}

// Messages accumulate across both clicks: the refused one adds only the confirmation, the accepted
// one adds the confirmation and "Finalizado". That makes three, with the last at index 2.
TEST_F(ImportarRespostas, NadaMarcadoSoMostraFinalizadoENaoRespondidoNaoImporta) {
    TfrmImportarRespostas janela;
    ui->answerMessage(IDNO);
    janela.MarcaLinha(1, true);
    janela.btnImportarClick();
    EXPECT_TRUE(gravadas().isEmpty());
    janela.MarcaLinha(1, false);
    ui->answerMessage(IDYES);
    ui->answerMessage(ui::ScriptedBridge::DefaultButton);
    janela.btnImportarClick();
    ASSERT_EQ(ui->messages().size(), 3u);
    EXPECT_EQ(ui->messages()[2].text, QStringLiteral("Finalizado"));
    EXPECT_TRUE(gravadas().isEmpty());
}

TEST_F(ImportarRespostas, SenhaErradaOuServidorParadoMostraOErroESemLinhas) {
    escreveCfg(QStringLiteral("errada"));
    // Queued before the window is created, since the error is shown from its constructor.
    ui->answerMessage(ui::ScriptedBridge::DefaultButton);
    {
        TfrmImportarRespostas janela;
        EXPECT_EQ(janela.Grid->topLevelItemCount(), 0);
        ASSERT_EQ(ui->messages().size(), 1u);
        EXPECT_TRUE(
            ui->messages()[0].text.startsWith(QStringLiteral("Erro ao abrir o banco de respostas prontas")));
        // The server's own explanation must reach the user, but the password that was tried must
        // not.
        EXPECT_TRUE(ui->messages()[0].text.contains(QStringLiteral("password"), Qt::CaseInsensitive));
        EXPECT_FALSE(ui->messages()[0].text.contains(QStringLiteral("errada")));
    }
    // With the right password back in place, the stopped server is the only reason left for the
    // second failure.
    escreveCfg(kSenha);
    firebird_.peer->stop();
    ui->answerMessage(ui::ScriptedBridge::DefaultButton);
    {
        TfrmImportarRespostas janela;
        EXPECT_EQ(janela.Grid->topLevelItemCount(), 0);
        // The count includes the message from the first window, so the new one is at index 1.
        ASSERT_EQ(ui->messages().size(), 2u);
        EXPECT_TRUE(
            ui->messages()[1].text.startsWith(QStringLiteral("Erro ao abrir o banco de respostas prontas")));
    }
    QString erro;
    // The server is shared by the suite, so it has to be running again for any test that follows.
    ASSERT_TRUE(firebird_.peer->restart(&erro)) << erro.toStdString();
}

TEST_F(ImportarRespostas, ConfiguracaoAusenteEhDita) {
    // Replaces the ini from SetUp with one that has no import keys. The reader is called directly,
    // without a window, so the error comes back through the parameter and no reply is queued.
    gravaBytes(pastaDados + QStringLiteral("cfg_servidor.ini"), QByteArray("[Configuracoes]\r\nPorta=0\r\n"));
    QString erro;
    EXPECT_FALSE(LeConexaoImportacao(&erro));
    EXPECT_TRUE(erro.contains(QStringLiteral("ImportacaoBanco"))) << erro.toStdString();
}

} // namespace
