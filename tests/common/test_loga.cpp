// Loga: caminho, formato da linha, acréscimo sem reescrever, escritores concorrentes e falhas
// que nunca escapam.
#include "ambiente_teste.h"

#include <QRegularExpression>
#include <QSet>

#include <thread>
#include <vector>

namespace {

// Runs Loga against real files in an isolated data folder with a frozen clock, so complete log
// contents can be compared byte for byte. The cases cover the default and a named file, old
// content that must survive, several threads writing at once, and a folder that cannot be created,
// where failure shows up only as a Qt warning.
class Loga_ : public AmbienteIsolado {
protected:
    void SetUp() override {
        AmbienteIsolado::SetUp();
        // Gives the prefix "[05-03 14:07]": day before month, with the 59 seconds cut off rather
        // than rounded up to 14:08.
        AjustesTeste::DefineRelogio([] { return QDateTime(QDate(2024, 3, 5), QTime(14, 7, 59)); });
    }
    QString logs() const { return dados + "/Tressel Software/Vexor Desk/VDesk_Teste/Logs/"; }
};

TEST_F(Loga_, AcrescentaALinhaComDataEHoraNoLogPadrao) {
    EXPECT_EQ(PathAppData(), dados + "/Tressel Software/Vexor Desk/VDesk_Teste/");
    Loga("abc");
    // An empty file name selects the same default file as leaving the argument out.
    Loga("def", "");
    EXPECT_EQ(leBytes(logs() + "Log.txt"), QByteArray("[05-03 14:07] abc\r\n[05-03 14:07] def\r\n"));
}

TEST_F(Loga_, OutroArquivoTextoDeVariasLinhasEConteudoAnteriorIntacto) {
    // Conteúdo antigo em Windows-1252: fica byte a byte como estava.
    const QByteArray antigo("[01-01 00:00] a\xE7\xE3o\r\n");
    gravaBytes(logs() + "Erros.txt", antigo);
    Loga("linha 1\r\nlinha 2 ç", "Erros.txt");
    // New text is appended as UTF-8, so ç becomes C3 A7 although the older line holds it as the
    // single byte E7. The line break inside the text gets no prefix of its own.
    EXPECT_EQ(leBytes(logs() + "Erros.txt"), antigo + "[05-03 14:07] linha 1\r\nlinha 2 \xC3\xA7\r\n");
    EXPECT_FALSE(QFile::exists(logs() + "Log.txt"));
}

TEST_F(Loga_, EscritoresConcorrentesNaoPerdemNemMisturamLinhas) {
    constexpr int kThreads = 8;
    constexpr int kLinhas = 250;
    const QString enchimento(300, u'x');
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop changes it while earlier threads are still
        // running.
        threads.emplace_back([&, t] {
            for (int n = 0; n < kLinhas; ++n)
                Loga(QStringLiteral("t%1-n%2-%3").arg(t).arg(n).arg(enchimento));
        });
    }
    for (std::thread& thread : threads)
        thread.join();

    const QString texto = QString::fromUtf8(leBytes(logs() + "Log.txt"));
    ASSERT_TRUE(texto.endsWith("\r\n"));
    // The final line break is removed first; otherwise the split would add an empty item and the
    // count would be 2001 instead of 2000.
    const QStringList linhas = texto.left(texto.size() - 2).split("\r\n");
    ASSERT_EQ(linhas.size(), kThreads * kLinhas);
    // Anchored at both ends with exactly 300 x, so a line cut short or mixed with another one
    // fails to match.
    const QRegularExpression forma("^\\[05-03 14:07\\] t(\\d+)-n(\\d+)-x{300}$");
    QSet<QString> vistas;
    for (const QString& linha : linhas) {
        const QRegularExpressionMatch m = forma.match(linha);
        ASSERT_TRUE(m.hasMatch()) << linha.left(80).toStdString();
        vistas.insert(m.captured(1) + "/" + m.captured(2));
    }
    // The set holds thread and line number pairs. With 2000 lines and 2000 distinct pairs, no line
    // was lost or written twice.
    EXPECT_EQ(vistas.size(), kThreads * kLinhas);
}

// A Qt message handler is a plain function pointer and cannot capture, so it reaches the test's
// list through this global, which is null outside the test.
QStringList* g_avisos = nullptr;
void capturaAviso(QtMsgType, const QMessageLogContext&, const QString& texto) {
    if (g_avisos)
        g_avisos->append(texto);
}

TEST_F(Loga_, FalhaAoGravarViraAvisoENuncaExcecao) {
    // "Logs" existe como arquivo: a pasta não pode ser criada.
    gravaBytes(dados + "/Tressel Software/Vexor Desk/VDesk_Teste/Logs", "não sou pasta");
    QStringList avisos;
    g_avisos = &avisos;
    const QtMessageHandler anterior = qInstallMessageHandler(capturaAviso);
    EXPECT_NO_THROW(Loga("senha=segredo"));
    // The earlier handler goes back before the pointer is cleared and the local list is destroyed,
    // so no later warning is written to a dead list.
    qInstallMessageHandler(anterior);
    g_avisos = nullptr;

    ASSERT_FALSE(avisos.isEmpty());
    // The warning may tell of the failure but must not repeat the text that was to be logged.
    for (const QString& aviso : avisos)
        EXPECT_FALSE(aviso.contains("segredo")) << aviso.toStdString();
}

} // namespace
