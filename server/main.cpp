// VDesk_Servidor: dono do banco do Vexor Desk, que ele publica pelo serviço HTTP. Roda sem janela
// visível, também numa máquina sem tela (QT_QPA_PLATFORM=offscreen).
#include "common/untChecaInstanciaUnica.h"
#include "common/untFuncoesGerais.h"
#include "platform/crypto/SecretBox.h"
#include "platform/ui/bridge.h"
#include "platform/ui/crash.h"
#include "platform/ui/guarded_application.h"
#include "platform/ui/logging_bridge.h"
#include "platform/ui/qt_bridge.h"
#include "platform/ui/window_channel.h"
#include "server/dmDados_Servidor.h"
#include "server/untBackup_Principal.h"
#include "server/untGlobais_Servidor.h"
#include "server/untImportarRespostas.h"
#include "server/untPrincipal_Servidor.h"
#include "server/untRelatorios.h"
#include "server/untRelatorios_Servidor.h"
#include "server/untSqlBuilder_Servidor.h"

#include <QSystemTrayIcon>

#include <cstdio>
#include <cstring>
#include <memory>

#include <sys/resource.h>
#include <sys/stat.h>

int main(int argc, char** argv) {
    // O banco, o log e as pastas do servidor são só do dono, qualquer que seja a umask herdada.
    ::umask(077);
    // Cada conexão do relay e do serviço HTTP é um arquivo aberto: o limite vai ao máximo que o
    // sistema permite (os dois limitam as suas conexões abaixo dele).
    rlimit arquivos{};
    if (::getrlimit(RLIMIT_NOFILE, &arquivos) == 0 && arquivos.rlim_cur < arquivos.rlim_max) {
        arquivos.rlim_cur = arquivos.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &arquivos);
    }
    DefineNomePrograma(QStringLiteral("VDesk_Servidor"));
    // "VDesk_Servidor --mostrar": pede ao servidor que já roda nesta sessão que mostre a sua janela
    // (numa área de trabalho sem bandeja do sistema, o caminho até ela) e termina.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--mostrar") != 0)
            continue;
        QCoreApplication pedido(argc, argv);
        if (ui::WindowChannel::send(TPrincipal_Servidor::TituloJanela, TPrincipal_Servidor::WM_RESTAURAR))
            return 0;
        std::fputs("O Servidor do Vexor Desk não está aberto nesta sessão.\n", stderr);
        return 1;
    }
    // Ninguém responde às mensagens do servidor: vão para o log, com o botão padrão.
    auto registro = std::make_shared<ui::LoggingBridge>([](const QString& Linha) { Loga(Linha); });
    ui::setBridge(registro);
    InstalaRelatorioFalhas_Servidor();

    // Uma instância por pasta de dados (o banco dela): outra instalação, com a sua pasta de dados e
    // a sua porta, roda ao lado.
    VerificaInstanciaUnica(QStringLiteral("V2Servidor_v10"), QStringLiteral("Servidor do Vexor Desk"),
                           PathAppData());

    ui::GuardedApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("VDesk_Servidor"));
    QApplication::setApplicationDisplayName(QStringLiteral("Servidor do Vexor Desk"));
    // Os textos do próprio Qt (botões das mensagens, diálogos de arquivo) em português.
    ui::installQtTranslations(QLocale(QLocale::Portuguese, QLocale::Brazil));
    // Sem janela visível: fechar uma janela nunca encerra o programa.
    QApplication::setQuitOnLastWindowClosed(false);
    // Com tela, as perguntas (o "Fechar" da bandeja) vão a quem está diante dela.
    const QString plataforma = QGuiApplication::platformName();
    if (plataforma != QLatin1String("offscreen") && plataforma != QLatin1String("minimal"))
        ui::setBridge(std::make_shared<ui::QtBridge>(registro));
    InicializaGlobais_Servidor();
    // A chave dos segredos guardados pelo servidor (senha do FTP dos backups), só do dono.
    crypto::setKeyFile(crypto::KeyScope::Machine, PathAppData() + QStringLiteral("machine.key"));

    try {
        // Primeiro início: as configurações, o banco na pasta de dados e as senhas aleatórias.
        CriaConfiguracaoPrimeiroInicio();
        new TDM(); // vive até o fim do processo
    } catch (...) {
        ui::handleCurrentException(QStringLiteral("início do servidor"));
        KillApplication(false);
    }

    // O serviço de relatórios na sua porta (cfg_servidor.ini PortaRelatorios, padrão 15265); vive
    // até o fim do processo. ResetaServidorRelatorios o reinicia.
    TRelatorios_Servidor* relatorios = nullptr;
    {
        TRelatorios_Servidor::Opcoes opcoes;
        opcoes.Porta = PortaRelatoriosConfigurada();
        opcoes.Raiz = DM->ModeloDB().root();
        opcoes.EnderecosContaServico = EnderecosContaServico();
        relatorios = new TRelatorios_Servidor(DM->Dados(), opcoes);
        QString erro;
        if (!relatorios->Inicia(&erro))
            Loga(QStringLiteral("Não foi possível iniciar o serviço de relatórios na porta %1: %2")
                     .arg(opcoes.Porta)
                     .arg(erro));
        DM->Dados().DefineReinicioRelatorios([relatorios] {
            QString erro;
            if (!relatorios->Reinicia(&erro))
                Loga(QStringLiteral("Não foi possível reiniciar o serviço de relatórios: ") + erro);
        });
    }

    // A janela principal (bandeja, comunicador interno com o repasse de eventos, temporizadores),
    // oculta; vive até o fim do processo.
    auto* janela = new TfrmPrincipal_Servidor;
    InstalaBackups(*janela);
    InstalaImportacaoRespostas(*janela);
    InstalaConsoleSQL(*janela, DM->Dados());
    // O gerenciador de relatórios; cada mudança guardada nele remonta a lista do serviço.
    InstalaRelatorios(*janela, DM->Dados(), [relatorios] { relatorios->MontaListaRelatorios(); });
    // Numa tela sem bandeja do sistema, a janela fica à vista (minimizada) em vez de só o ícone.
    if (plataforma != QLatin1String("offscreen") && plataforma != QLatin1String("minimal") &&
        !QSystemTrayIcon::isSystemTrayAvailable())
        janela->IniciaSemBandeja();

    return app.exec();
}
