// The attachment strip shared by the e-mail view and the tickets screen: one label per attachment
// (the unavailable one greyed), and "Salvar Anexo", which never replaces a file already in the
// chosen folder unless the person says so.
#include "client/untFaixaAnexos.h"

#include "common/untFuncoesGerais.h"
#include "platform/ui/bridge.h"
#include "platform/ui/scripted_bridge.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QString Le(const QString& Caminho) {
    QFile f(Caminho);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

void Grava(const QString& Caminho, const QByteArray& Texto) {
    QFile f(Caminho);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(Texto);
}

class FaixaAnexosTeste : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(raiz.isValid());
        item = raiz.filePath(QStringLiteral("item"));
        destino = raiz.filePath(QStringLiteral("destino"));
        QDir().mkpath(item);
        QDir().mkpath(destino);
        Grava(item + QStringLiteral("/relatorio.txt"), "novo");
        anexos = ListaAnexos(item, QStringLiteral("relatorio.txt\r\n../fora.txt"));
        ponte = std::make_shared<ui::ScriptedBridge>();
        ui::setBridge(ponte);
        faixa.PedePasta = [this] { return destino; };
    }
    void TearDown() override { ui::setBridge(nullptr); }

    QTemporaryDir raiz;
    QString item, destino;
    QList<TAnexoItem> anexos;
    std::shared_ptr<ui::ScriptedBridge> ponte;
    TFaixaAnexos faixa;
};

TEST_F(FaixaAnexosTeste, ShowsOneLabelPerAttachmentAndClearsAway) {
    faixa.Mostra(anexos);
    EXPECT_FALSE(faixa.isHidden());
    const QList<QLabel*> rotulos = faixa.findChildren<QLabel*>();
    ASSERT_EQ(rotulos.size(), 2);
    EXPECT_TRUE(rotulos[0]->text().startsWith(QStringLiteral(" relatorio.txt (")));
    EXPECT_TRUE(rotulos[0]->isEnabled());
    EXPECT_EQ(rotulos[1]->text(), QStringLiteral(" ../fora.txt (indisponível)"));
    EXPECT_FALSE(rotulos[1]->isEnabled());
    faixa.Limpa();
    EXPECT_TRUE(faixa.isHidden());
    EXPECT_TRUE(faixa.Anexos().isEmpty());
    faixa.Mostra({});
    EXPECT_TRUE(faixa.isHidden());
}

// "Salvar Anexo" with a file of the same name in the folder: asked first, replaced only on "Sim".
TEST_F(FaixaAnexosTeste, SaveAsksBeforeReplacingAFileOfTheSameName) {
    struct Caso {
        const char* nome;
        bool existe;
        int resposta;
        const char* esperado;
        size_t perguntas;
    } casos[] = {
        {"new file: copied without a question", false, 0, "novo", 0},
        {"existing, answered No: kept", true, IDNO, "antigo", 1},
        {"existing, answered Yes: replaced", true, IDYES, "novo", 1},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        const QString alvo = destino + QStringLiteral("/relatorio.txt");
        QFile::remove(alvo);
        if (c.existe)
            Grava(alvo, "antigo");
        ponte = std::make_shared<ui::ScriptedBridge>();
        ui::setBridge(ponte);
        if (c.perguntas)
            ponte->answerMessage(c.resposta);
        faixa.SalvaAnexo(anexos[0]);
        ASSERT_TRUE(faixa.Espera());
        EXPECT_EQ(Le(alvo), QString::fromLatin1(c.esperado));
        const auto mensagens = ponte->messages();
        ASSERT_EQ(mensagens.size(), c.perguntas);
        if (c.perguntas)
            EXPECT_EQ(mensagens[0].text,
                      QStringLiteral("O arquivo %1 já existe. Deseja substituí-lo?").arg(alvo));
    }
}

TEST_F(FaixaAnexosTeste, NoFolderChosenOrUnavailableAttachmentDoesNothing) {
    faixa.PedePasta = [] { return QString(); };
    faixa.SalvaAnexo(anexos[0]);
    faixa.PedePasta = [this] { return destino; };
    faixa.SalvaAnexo(anexos[1]);
    ASSERT_TRUE(faixa.Espera());
    EXPECT_TRUE(QDir(destino).entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(ponte->messages().empty());
}

// "Salvar Todos" keeps what is there (a name already taken gets " (2)") and says which ones
// could not be saved.
TEST_F(FaixaAnexosTeste, SaveAllKeepsExistingFilesAndNamesTheUnavailable) {
    Grava(destino + QStringLiteral("/relatorio.txt"), "antigo");
    faixa.Mostra(anexos);
    ponte->answerMessage(IDOK);
    faixa.SalvaTodos();
    // The copies run off the window's thread: nothing is there until they come back.
    ASSERT_TRUE(faixa.Espera());
    EXPECT_EQ(Le(destino + QStringLiteral("/relatorio.txt")), QStringLiteral("antigo"));
    EXPECT_EQ(Le(destino + QStringLiteral("/relatorio (2).txt")), QStringLiteral("novo"));
    const auto mensagens = ponte->messages();
    ASSERT_EQ(mensagens.size(), 1u);
    EXPECT_EQ(mensagens[0].text, QStringLiteral("O anexo \"../fora.txt\" não está disponível."));
}

} // namespace
