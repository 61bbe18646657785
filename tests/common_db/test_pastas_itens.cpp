// Pastas dos itens no armazenamento de arquivos: nome, raiz, itens que não podem ser colocados
// (com a linha no log de erros, que o modelo grava por AddLog), valores que tentariam sair da
// raiz, e várias threads criando a mesma pasta.
#include "conexao_teste.h"

#include "model/dbLogs.h"
#include "model/dbTickets.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <latch>
#include <thread>
#include <vector>

namespace {

class PastasItensTest : public ConexaoTest {
protected:
    void SetUp() override {
        ConexaoTest::SetUp();
        ASSERT_TRUE(armazenamento.isValid());
        raiz = QDir(armazenamento.path()).filePath(QStringLiteral("raiz"));
        QDir().mkpath(raiz);
        DefineProvedorLocalizacaoArquivos([this] { return raiz; });
    }
    void TearDown() override {
        DefineProvedorLocalizacaoArquivos({});
        for (const QString& pasta : criadasNoPrograma)
            QDir(pasta).removeRecursively();
        ConexaoTest::TearDown();
    }

    static std::unique_ptr<TSQLTicketsItem> Item(qint64 id, TTicketItemOrigem origem,
                                                 TTicketItemDefinicao definicao,
                                                 const QString& ano = QStringLiteral("2025"),
                                                 const QString& mes = QStringLiteral("Janeiro"),
                                                 const QString& protocolo = QStringLiteral("{1900.0001}")) {
        auto item = std::make_unique<TSQLTicketsItem>();
        item->ID = id;
        item->Criado_Por = origem;
        item->Definicao = definicao;
        item->SetPath_Ano(ano);
        item->SetPath_Mes(mes);
        item->SetProtocolo(protocolo);
        return item;
    }

    QStringList TextosDoLog() {
        QStringList textos;
        auto logs = TSQLLogs::CriaEPopula(QString());
        while (logs->fillOne())
            textos << logs->Texto;
        return textos;
    }

    // Pastas criadas sob a pasta do programa, apagadas no fim do teste.
    QString NoPrograma(const QString& pasta) {
        criadasNoPrograma << pasta;
        return pasta;
    }

    QTemporaryDir armazenamento;
    QString raiz;
    QStringList criadasNoPrograma;
};

TEST_P(PastasItensTest, NomeDaPastaPorOrigemTipoEID) {
    struct Caso {
        qint64 id;
        TTicketItemOrigem origem;
        TTicketItemDefinicao definicao;
        const char* nome;
    };
    const Caso casos[] = {
        {7, tioInterno, tidRascunho, "SMTP.EMAIL.000007"},
        {7, tioInterno, tidAuditoria, "SMTP.AUDIT.000007"},
        {7, tioInterno, tidAutoResposta, "SMTP.AUTO.000007"},
        {7, tioExterno, tidSPAM, "POP3.EMAIL.000007"},
        {7, tioExterno, tidNormal, "POP3.EMAIL.000007"},
        {7, tioInterno, tidNormal, "SMTP.EMAIL.000007"},
        {123, tioExterno, tidNormal, "POP3.EMAIL.000123"},
        {1234567, tioExterno, tidNormal, "POP3.EMAIL.1234567"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        const QString pasta = MontaDestino(*Item(c.id, c.origem, c.definicao));
        EXPECT_EQ(pasta, raiz + "/2025/Janeiro/1900.0001/" + c.nome + "/");
        EXPECT_TRUE(QFileInfo(pasta).isDir());
        EXPECT_FALSE(EhPastaDeErros(pasta));
    }
    EXPECT_TRUE(TextosDoLog().isEmpty());

    // Raiz com barra no fim e o protocolo provisório de antes da etiqueta.
    raiz += u'/';
    EXPECT_EQ(MontaDestino(*Item(8, tioExterno, tidNormal, "2025", "Março", "TMP_1234567")),
              raiz + "2025/Março/MP_123456/POP3.EMAIL.000008/");
}

TEST_P(PastasItensTest, SemLocalizacaoConfiguradaAPastaDoPrograma) {
    DefineProvedorLocalizacaoArquivos({});
    const QString pasta = MontaDestino(*Item(7, tioInterno, tidRascunho));
    NoPrograma(PathExe() + "Arquivo/2025"); // só este teste usa a pasta do programa fora de Erros
    EXPECT_EQ(pasta, PathExe() + "Arquivo/2025/Janeiro/1900.0001/SMTP.EMAIL.000007/");
    EXPECT_TRUE(QFileInfo(pasta).isDir());
}

TEST_P(PastasItensTest, ItemSemLugarGanhaPastaPropriaEmErrosEUmaLinhaDeLog) {
    const QString pasta = MontaDestino(*Item(900001, tioInterno, tidNormal, "2025", QString()));
    NoPrograma(pasta);
    EXPECT_EQ(pasta, PathExe() + "Arquivo/Erros/SMTP.EMAIL.900001/");
    EXPECT_TRUE(QFileInfo(pasta).isDir());
    EXPECT_TRUE(EhPastaDeErros(pasta));
    EXPECT_EQ(TextosDoLog(), QStringList{"Erro ao montar path completo\r\n\r\nPath_Ano:2025\r\nPath_Mes:\r\n"
                                         "Protocolo:{1900.0001}"});

    // Outro item sem lugar não divide a pasta; um item ainda sem ID ganha uma pasta nova a cada vez.
    const QString outra = NoPrograma(MontaDestino(*Item(900002, tioExterno, tidNormal, QString())));
    EXPECT_NE(outra, pasta);
    const QString semId1 = NoPrograma(MontaDestino(*Item(0, tioExterno, tidNormal, QString())));
    const QString semId2 = NoPrograma(MontaDestino(*Item(0, tioExterno, tidNormal, QString())));
    EXPECT_NE(semId1, semId2);
    EXPECT_TRUE(EhPastaDeErros(semId1));
    EXPECT_EQ(TextosDoLog().size(), 4);
    // Protocolo de dois caracteres: sem parte do meio.
    NoPrograma(MontaDestino(*Item(900003, tioExterno, tidNormal, "2025", "Maio", "{}")));
    EXPECT_EQ(TextosDoLog().size(), 5);

    EXPECT_FALSE(EhPastaDeErros(raiz));
    EXPECT_FALSE(EhPastaDeErros(QString()));
    EXPECT_TRUE(EhPastaDeErros(PathExe() + "Arquivo/Erros"));
    EXPECT_FALSE(EhPastaDeErros(PathExe() + "Arquivo/ErrosOutros"));
}

TEST_P(PastasItensTest, ValoresQueSairiamDaRaizSaoRecusados) {
    const QString fora = QDir(armazenamento.path()).filePath(QStringLiteral("fora"));
    QDir().mkpath(fora);
    struct Caso {
        const char* ano;
        const char* mes;
        QString protocolo;
    };
    const Caso casos[] = {
        {"..", "..", "{fora.x}"},
        {"2025", "../../fora", "{1900.0001}"},
        {"2025", "a/b", "{1900.0001}"},
        {"2025", "a\\b", "{1900.0001}"},
        {"2025", "Maio", "{../../fora}"},
        {"2025", "Maio", "{..}"},
        {"2025", ".", "{1900.0001}"},
        {"/tmp", "Maio", "{1900.0001}"},
        {"2025", "Maio", QStringLiteral("{19") + QChar(0) + QStringLiteral("00}")},
    };
    qint64 id = 910000;
    for (const Caso& c : casos) {
        SCOPED_TRACE(testing::Message() << c.ano << " / " << c.mes << " / " << c.protocolo.toStdString());
        const QString pasta =
            NoPrograma(MontaDestino(*Item(++id, tioExterno, tidNormal, c.ano, c.mes, c.protocolo)));
        EXPECT_TRUE(EhPastaDeErros(pasta)) << pasta.toStdString();
    }
    EXPECT_EQ(TextosDoLog().size(), static_cast<qsizetype>(std::size(casos)));
    EXPECT_TRUE(QDir(fora).isEmpty());
    EXPECT_EQ(QDir(armazenamento.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              (QStringList{"fora", "raiz"}));

    // Um link dentro do armazenamento também não é seguido.
    ASSERT_TRUE(QFile::link(fora, QDir(raiz).filePath(QStringLiteral("2026"))));
    const QString pasta = NoPrograma(MontaDestino(*Item(++id, tioExterno, tidNormal, "2026")));
    EXPECT_TRUE(EhPastaDeErros(pasta));
    EXPECT_TRUE(QDir(fora).isEmpty());
}

TEST_P(PastasItensTest, DuasThreadsCriandoAMesmaPasta) {
    constexpr int kThreads = 8;
    std::latch largada(kThreads);
    std::vector<QString> pastas(kThreads);
    std::vector<std::string> erros(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            auto item = Item(55, tioExterno, tidNormal, "2025", "Junho", "{1900.00AB}");
            largada.arrive_and_wait();
            try {
                pastas[i] = MontaDestino(*item);
            } catch (const std::exception& e) {
                erros[i] = e.what();
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    for (int i = 0; i < kThreads; ++i) {
        EXPECT_EQ(erros[i], "");
        EXPECT_EQ(pastas[i], raiz + "/2025/Junho/1900.00AB/POP3.EMAIL.000055/");
    }
    EXPECT_TRUE(TextosDoLog().isEmpty());
}

TEST_P(PastasItensTest, CorpoEmailDaPastaDoItem) {
    auto item = Item(31, tioExterno, tidNormal);
    EXPECT_EQ(item->CorpoEmail(), "");
    EXPECT_TRUE(QDir(raiz + "/2025/Janeiro/1900.0001/POP3.EMAIL.000031").isEmpty()); // a pasta fica, vazia

    QFile corpo(MontaDestino(*item) + "email.txt");
    ASSERT_TRUE(corpo.open(QIODevice::WriteOnly));
    corpo.write("Bom dia,\nsegue o pedido.");
    corpo.close();
    EXPECT_EQ(item->CorpoEmail(), "Bom dia,\r\nsegue o pedido.\r\n");
}

TEST_P(PastasItensTest, PastaQueNaoPodeSerCriadaLevantaErro) {
    QFile arquivo(QDir(raiz).filePath(QStringLiteral("bloqueio")));
    ASSERT_TRUE(arquivo.open(QIODevice::WriteOnly));
    arquivo.close();
    raiz = QDir(raiz).filePath(QStringLiteral("bloqueio/sub"));
    EXPECT_THROW(MontaDestino(*Item(1, tioExterno, tidNormal)), std::runtime_error);
}

TEST_P(PastasItensTest, PastaDoItemParaLeituraNaoCriaNemSegueLinks) {
    auto item = Item(41, tioInterno, tidNormal);
    const QString esperada = raiz + "/2025/Janeiro/1900.0001/SMTP.EMAIL.000041/";
    EXPECT_EQ(PastaDoItem(*item), "");
    EXPECT_FALSE(QFileInfo::exists(raiz + "/2025")); // nada criado numa leitura
    EXPECT_EQ(MontaDestino(*item), esperada);
    EXPECT_EQ(PastaDoItem(*item), esperada);

    // Um nível que virou link para fora da raiz não é seguido.
    QTemporaryDir fora;
    ASSERT_TRUE(QDir().mkpath(fora.path() + "/SMTP.EMAIL.000042"));
    ASSERT_TRUE(QFile::link(fora.path(), raiz + "/2025/Janeiro/1900.0002"));
    EXPECT_EQ(PastaDoItem(*Item(42, tioInterno, tidNormal, "2025", "Janeiro", "{1900.0002}")), "");

    // Um item sem lugar é lido da sua pasta em Erros, se ela existe; valores que sairiam da raiz
    // nunca chegam ao disco.
    auto semLugar = Item(43, tioExterno, tidNormal, "..", "Janeiro");
    EXPECT_EQ(PastaDoItem(*semLugar), "");
    const QString emErros = NoPrograma(MontaDestino(*semLugar));
    EXPECT_EQ(PastaDoItem(*semLugar), emErros);
    EXPECT_EQ(PastaDoItem(*Item(0, tioExterno, tidNormal, "", "")), "");
    EXPECT_TRUE(TextosDoLog().size() == 1); // só a montagem registrou; a leitura não
}

// A linha de log passa por AddLog, testada pelas duas conexões com as demais funções de registro.
INSTANTIATE_TEST_SUITE_P(Conexoes, PastasItensTest, ::testing::Values(Conexao::EmProcesso), NomeConexao);

} // namespace
