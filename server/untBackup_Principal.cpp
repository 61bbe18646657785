/*
 * Connects backups to the server's main window by filling in its callbacks: opening the schedule
 * and restore dialogs, creating a full backup on request, suggesting a starting folder and
 * checking the schedule. The schedule check stops tmrBackup on entry and starts it again on the
 * way out, or when Terminou arrives if it launched a backup. The end of the last checked interval
 * is shared between the check and that end signal, and lives on the heap because both outlast
 * InstalaBackups.
 */
#include "server/untBackup_Principal.h"

#include "common/untFuncoesGerais.h"
#include "server/untBackup.h"
#include "server/untBackup_Agendar.h"
#include "server/untBackup_Restaurar.h"
#include "server/untPrincipal_Servidor.h"

#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>

#include <memory>

// Both callers run this before Inicia, so the first signals already have a receiver. The receivers
// are the window and its bar, so signals emitted in the backup's thread are delivered in the
// window's thread.
void LigaAndamento(TBackup& Backup, TfrmPrincipal_Servidor& Janela) {
    QObject::connect(&Backup, &TBackup::Feedback, &Janela, &TfrmPrincipal_Servidor::MostraAndamentoBackup);
    QProgressBar* barra = Janela.pbBkp;
    QObject::connect(&Backup, &TBackup::PB_SetaMax, barra, [barra](int Maximo) {
        barra->setRange(0, Maximo);
        barra->setValue(0);
    });
    QObject::connect(&Backup, &TBackup::PB_Atualiza, barra, &QProgressBar::setValue);
    // A range of 0 to 0 makes Qt draw a busy bar with no percentage. An empty text ends the
    // collection and puts the range back to 0 to 100 with the text hidden.
    QObject::connect(&Backup, &TBackup::Coleta, barra, [barra](const QString& Texto) {
        // Durante a coleta a barra dá lugar à contagem dos arquivos vistos.
        barra->setRange(0, Texto.isEmpty() ? 100 : 0);
        barra->setFormat(Texto);
        barra->setTextVisible(!Texto.isEmpty());
    });
}

// The interval starts at the moment of installation, so the first check looks only from then on,
// not at earlier hours of the day.
void InstalaBackups(TfrmPrincipal_Servidor& Janela, std::function<QDateTime()> Relogio) {
    TfrmPrincipal_Servidor* janela = &Janela;
    if (!Relogio)
        Relogio = [] { return QDateTime::currentDateTime(); };
    // O fim do intervalo já verificado da agenda: cada verificação olha de lá até agora.
    auto verificadoAte = std::make_shared<QDateTime>(Relogio());

    Janela.AgendaBackup = [janela] {
        TfrmBackup_Agendar janelaAgenda(janela);
        janelaAgenda.exec();
    };
    Janela.RestauraBackup = [janela] {
        TfrmBackup_Restaurar janelaRestauracao(janela);
        janelaRestauracao.exec();
    };
    Janela.CriaBackupCompleto = [janela](const QString& Pasta) {
        if (TBackup::EmAndamento()) {
            Mensagem(QStringLiteral("Há um backup em andamento. Aguarde o fim dele para criar outro."),
                     QStringLiteral("Informação"), MB_ICONINFORMATION);
            return;
        }
        auto* backup = new TBackup;
        backup->PathDestino = Pasta;
        backup->Completo = true;
        backup->PathArquivos = LocalizacaoArquivosAtual();
        LigaAndamento(*backup, *janela);
        // O backup pedido aqui diz quando terminou e onde ficou.
        // (Terminou vem da thread do backup, que logo depois se apaga: a pasta é lida ali mesmo.)
        QPointer<TfrmPrincipal_Servidor> alvo(janela);
        // The direct connection runs the function inside the emitting thread, while the backup
        // object still exists; a queued call could find it already deleted.
        QObject::connect(
            backup, &TBackup::Terminou, backup,
            [alvo, backup](bool Sucesso, const QString&) {
                if (!Sucesso)
                    return;
                const QString texto = QStringLiteral("Backup completo criado em ") +
                                      QDir::toNativeSeparators(QDir::cleanPath(backup->PathDestino));
                // Moves the window update and the message to the application's main thread. Only
                // the finished text and the guarded pointer are carried over, so neither the end
                // of the backup nor a window destroyed in the meantime leaves a dangling access.
                QMetaObject::invokeMethod(qApp, [alvo, texto] {
                    if (!alvo)
                        return;
                    alvo->MostraAndamentoBackup(texto);
                    Mensagem(texto, QStringLiteral("Informação"), MB_ICONINFORMATION);
                });
            },
            Qt::DirectConnection);
        backup->Inicia();
    };
    // "Criar Backup Completo" abre a escolha da pasta na pasta dos backups agendados (a primeira
    // da agenda), ou na pasta de dados do servidor; nunca na do programa.
    Janela.PastaInicialBackup = [] {
        const auto agenda = Backup_PegaDados();
        // The first row whose folder exists wins; with an empty folder, a missing one and an
        // existing one, the third is returned. A null table skips the loop.
        for (int i = 0; agenda && i < agenda->rowCount(); ++i) {
            const QString pasta = agenda->value(i, caPasta).toString();
            if (!pasta.isEmpty() && QDir(pasta).exists())
                return pasta;
        }
        return PathAppData();
    };
    // The mark moves to the current time before anything can return, so consecutive checks cover
    // adjoining intervals: one from 10:00:20 to 10:01:20 is followed by one starting at 10:01:20.
    Janela.Principal().VerificaAgendaBackup = [janela, verificadoAte, Relogio] {
        QTimer& timer = janela->Principal().tmrBackup;
        timer.stop();
        const QDateTime agora = Relogio();
        const QDateTime desde = *verificadoAte;
        *verificadoAte = agora;
        const auto agenda = Backup_PegaDados();
        const int linha = Backup_PrimeiroVencido(*agenda, desde, agora);
        // A due backup that meets another one running is logged and dropped, not postponed,
        // because the mark has already passed its time.
        if (linha < 0 || TBackup::EmAndamento()) {
            if (linha >= 0)
                Loga(QStringLiteral("Backup agendado não iniciado: outro backup está em andamento."));
            timer.start();
            return;
        }
        QString erro;
        const std::optional<QString> senha =
            Backup_AbreSenha(agenda->value(linha, caFTP_Senha).toString(), &erro);
        // An unreadable FTP password cancels the whole backup, the local copy included. The timer
        // is started here because no Terminou will come to do it.
        if (!senha) {
            Loga(QStringLiteral("Backup agendado não iniciado: a senha do FTP não pôde ser lida: ") + erro);
            janela->MostraAndamentoBackup(
                QStringLiteral("Falha no backup: a senha do FTP não pôde ser lida"));
            timer.start();
            return;
        }
        auto* backup = new TBackup;
        backup->PathDestino = agenda->value(linha, caPasta).toString();
        backup->Completo = agenda->value(linha, caCompleto).toBool();
        backup->PathArquivos = LocalizacaoArquivosAtual();
        backup->FTP_Endereco = agenda->value(linha, caFTP_Endereco).toString();
        backup->FTP_Porta = agenda->value(linha, caFTP_Porta).toInt();
        backup->FTP_Usuario = agenda->value(linha, caFTP_Usuario).toString();
        backup->FTP_Senha = *senha;
        backup->FTP_Pasta = agenda->value(linha, caFTP_Pasta).toString();
        backup->FTP_TLS = agenda->value(linha, caFTP_TLS).toBool();
        backup->FTP_ArquivoCA = Backup_ArquivoCAFTP();
        LigaAndamento(*backup, *janela);
        // O fim do backup religa a verificação; os horários que caíram durante ele não rodam.
        QObject::connect(backup, &TBackup::Terminou, &timer, [&timer, verificadoAte, Relogio] {
            *verificadoAte = Relogio();
            // The timer is the context object of this connection, so the call runs in the timer's
            // own thread, as QTimer requires. The result is ignored, so a failed backup also
            // resumes the checks.
            timer.start();
        });
        // Comes after the connections; a Terminou emitted before them would be lost and the timer
        // would stay stopped.
        backup->Inicia();
    };
}
