// KillApplication com reinício, numa cópia do próprio executável de testes: a primeira cópia
// deixa um descritor herdável aberto e pede o reinício; a cópia reiniciada relata o que recebeu
// (argumentos, TemParametro, descritores, sessão, pasta atual) e sai antes de main.
#include "common/untFuncoesGerais.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// Tests a restart by running the test executable as a child process. Environment variables tell
// that copy which folder and mode to use, and the initializer of g_sonda acts on them before main.
// The first copy records a descriptor number and calls KillApplication; the restarted one writes a
// report of what it received and exits. executaCopia starts the first copy, waits for the report
// and parses it into a Relato for the tests to compare.
constexpr const char* kPasta = "VD_TESTE_REINICIO_PASTA";
constexpr const char* kModo = "VD_TESTE_REINICIO_MODO";

// Writes under a provisional name and then renames, so a process polling for the final name finds
// either no file or the complete content. The inner scope closes the stream first, which flushes
// the data before the rename.
void gravaAtomico(const std::string& caminho, const std::string& conteudo) {
    const std::string provisorio = caminho + ".parcial";
    {
        std::ofstream saida(provisorio, std::ios::binary);
        saida << conteudo;
    }
    ::rename(provisorio.c_str(), caminho.c_str());
}

std::string relatoDaCopia() {
    std::string relato;
    {
        // The kernel separates the arguments here with NUL bytes, so splitting on NUL keeps an
        // argument with blanks, such as "dois termos", in one piece.
        std::ifstream linha("/proc/self/cmdline", std::ios::binary);
        std::string argumento;
        while (std::getline(linha, argumento, '\0'))
            relato += "arg=" + argumento + "\n";
    }
    if (DIR* fds = ::opendir("/proc/self/fd")) {
        while (dirent* e = ::readdir(fds)) {
            // Leaves out "." and ".." as well as the descriptor opendir itself uses, which would
            // otherwise show up as an inherited one.
            if (e->d_name[0] != '.' && std::atoi(e->d_name) != ::dirfd(fds))
                relato += std::string("fd=") + e->d_name + "\n";
        }
        ::closedir(fds);
    }
    relato += "servico=" + std::to_string(TemParametro("servico")) + "\n";
    // A process whose session id equals its own pid leads that session, so "1" means the restart
    // detached it from the session of the first copy.
    relato += "sessao_propria=" + std::to_string(::getsid(0) == ::getpid()) + "\n";
    char atual[4096] = {};
    if (::getcwd(atual, sizeof atual))
        relato += std::string("cwd=") + atual + "\n";
    return relato;
}

// Roda antes de main quando o executável é uma das cópias deste teste.
[[maybe_unused]] const bool g_sonda = [] {
    // The variable is set only for the child copies, so a normal test run returns here and goes on
    // to main. The restarted copy gets past this point because it receives the same environment.
    const char* pasta = std::getenv(kPasta);
    if (!pasta)
        return false;
    const std::string primeira = std::string(pasta) + "/primeira";
    // The marker file chooses the role: absent in the first copy, present in the restarted one.
    if (::access(primeira.c_str(), F_OK) != 0) {
        // Opened without O_CLOEXEC, so the descriptor would survive an exec unless the restart
        // closes it.
        const int herdavel = ::open((std::string(pasta) + "/trava").c_str(), O_CREAT | O_RDWR, 0600);
        // Must come before KillApplication: without the marker the restarted copy would take this
        // branch too and ask for another restart.
        gravaAtomico(primeira, std::to_string(herdavel));
        const char* modo = std::getenv(kModo);
        KillApplication(true, modo && std::string(modo) == "caminho");
    }
    gravaAtomico(std::string(pasta) + "/reiniciada", relatoDaCopia());
    ::_exit(0);
}();

// The report of the restarted copy in parsed form. If the report cannot be opened, the lists stay
// empty and the flags false, so the comparisons in the tests fail.
struct Relato {
    QStringList argumentos;
    QStringList descritores;
    bool sessaoPropria = false;
    bool servico = false;
    QString pastaAtual;
};

Relato executaCopia(const QTemporaryDir& pasta, const QString& modo, const QStringList& argumentos,
                    QString& herdavel) {
    QProcess copia;
    QProcessEnvironment ambiente = QProcessEnvironment::systemEnvironment();
    ambiente.insert(kPasta, pasta.path());
    ambiente.insert(kModo, modo);
    copia.setProcessEnvironment(ambiente);
    copia.setWorkingDirectory(pasta.path());
    copia.start(QCoreApplication::applicationFilePath(), argumentos);
    Relato relato;
    // This waits for the first copy only, which has to end with code 1 after asking for the
    // restart.
    EXPECT_TRUE(copia.waitForFinished(60000));
    EXPECT_EQ(copia.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(copia.exitCode(), 1);

    const QString reiniciada = pasta.filePath("reiniciada");
    // The restarted copy is not the process QProcess started, so its end is detected by the
    // appearance of its report.
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFile::exists(reiniciada); }, 60000));
    QFile primeira(pasta.filePath("primeira"));
    if (primeira.open(QIODevice::ReadOnly))
        herdavel = QString::fromUtf8(primeira.readAll());
    QFile arquivo(reiniciada);
    if (!arquivo.open(QIODevice::ReadOnly))
        return relato;
    for (const QString& linha : QString::fromUtf8(arquivo.readAll()).split('\n', Qt::SkipEmptyParts)) {
        // Takes everything after the first "=", so "arg=--gtest_filter=Nenhum" yields
        // "--gtest_filter=Nenhum".
        const QString valor = linha.section('=', 1);
        if (linha.startsWith("arg="))
            relato.argumentos << valor;
        else if (linha.startsWith("fd="))
            relato.descritores << valor;
        else if (linha.startsWith("sessao_propria="))
            relato.sessaoPropria = valor == "1";
        else if (linha.startsWith("servico="))
            relato.servico = valor == "1";
        else if (linha.startsWith("cwd="))
            relato.pastaAtual = valor;
    }
    return relato;
}

TEST(KillApplication, ReiniciaComOsMesmosArgumentosNumaSessaoPropriaSemDescritoresHerdados) {
    QTemporaryDir pasta;
    ASSERT_TRUE(pasta.isValid());
    const QStringList argumentos = {"--gtest_filter=Nenhum", "-Servico", "dois termos"};
    QString herdavel;
    const Relato relato = executaCopia(pasta, "completo", argumentos, herdavel);

    EXPECT_EQ(relato.argumentos, QStringList{QCoreApplication::applicationFilePath()} + argumentos);
    ASSERT_FALSE(herdavel.isEmpty());
    // Above 2 means that the open succeeded and did not land on a standard stream, which the next
    // checks depend on.
    EXPECT_GT(herdavel.toInt(), 2);
    EXPECT_FALSE(relato.descritores.contains(herdavel)) << relato.descritores.join(',').toStdString();
    for (const QString& fd : relato.descritores)
        EXPECT_LE(fd.toInt(), 2) << "descritor herdado: " << fd.toStdString();
    EXPECT_TRUE(relato.sessaoPropria);
    EXPECT_TRUE(relato.servico); // TemParametro("servico") com "-Servico" na linha de comando
    // getcwd reports a path with links resolved, so the expected path is made canonical as well.
    EXPECT_EQ(relato.pastaAtual, QDir(pasta.path()).canonicalPath());
}

TEST(KillApplication, SomenteCaminhoDoProgramaReiniciaSemArgumentos) {
    QTemporaryDir pasta;
    ASSERT_TRUE(pasta.isValid());
    QString herdavel;
    const Relato relato = executaCopia(pasta, "caminho", {"--gtest_filter=Nenhum", "-Servico"}, herdavel);
    // Only the program path is left, as argument zero; "-Servico" is gone and TemParametro no
    // longer finds it.
    EXPECT_EQ(relato.argumentos, QStringList{QCoreApplication::applicationFilePath()});
    EXPECT_FALSE(relato.servico);
}

} // namespace
