// untPrincipal_Servidor: a janela principal do servidor, "Servidor do Vexor Desk". Fica oculta e é
// alcançada pelo ícone da bandeja; cria a janela do relay de eventos, roda a verificação da agenda
// de cópias de segurança, abre o monitor uma vez e troca com a janela do monitor as mensagens de
// janela WM_USER+1 a +6. O que ela faz fica em TPrincipal_Servidor, sem interface gráfica, sobre
// o casco de programa comum (platform/ui/program_shell.h: bandeja, mensagens de janela).
#pragma once

#include "platform/events/Manager.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>

class QAction;
class QGroupBox;
class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
class QSystemTrayIcon;
class TfrmComInt_Servidor;

namespace ui {
class ProgramShell;
class TrayIcon;
} // namespace ui

// Opções do relay de eventos: porta UDP da descoberta em tsl.cfg PortaDescobertaEventos (padrão: a
// do transporte).
events::Manager::Options OpcoesEventosServidor();

class TPrincipal_Servidor : public QObject {
    Q_OBJECT
public:
    // Mensagens de janela entre o servidor e o monitor.
    static constexpr int WM_RESTAURAR = 1025;
    static constexpr int WM_BAIXAR_TUDO = 1026;
    static constexpr int WM_ENVIAR_TUDO = 1027;
    static constexpr int WM_FECHAR = 1028;
    static constexpr int WM_MOSTRA_TRAY = 1029;
    static constexpr int WM_AVISO_OCULTO = 1030;

    static inline const QString TituloJanela = QStringLiteral("Servidor do Vexor Desk");
    static inline const QString TituloJanelaMonitor = QStringLiteral("Monitor do Vexor HelpDesk");
    static inline const QString NomeTravaBandeja = QStringLiteral("TRAYVEXORDESK");

    // Manda um código à janela com esse título; false quando ela não está lá.
    using Envio = std::function<bool(const QString& Titulo, int Codigo)>;

    explicit TPrincipal_Servidor(QObject* parent = nullptr);
    ~TPrincipal_Servidor() override;

    // Criação da janela: toma a trava da bandeja (o ícone do servidor aparece de qualquer forma),
    // passa a escutar as mensagens pelo título, liga tmrBackup, mostra o balão uma vez e liga
    // tmrAbreMonitor (tsl.cfg EsperaAbreMonitor segundos, padrão 60).
    void Inicia();
    bool Escutando() const;
    bool CriouTravaBandeja() const;

    bool BandejaVisivel() const;
    // O casco do programa: a bandeja e as mensagens de janela (o ícone da janela o segue).
    ui::ProgramShell& Casco() { return *casco_; }
    // A janela do monitor está lá (o submenu "Monitor" só aparece então).
    bool MonitorAberto() const;
    // Manda a mensagem à janela do monitor; descartada quando ela não está lá.
    void EnviaMsgTray(int Msg);

    void RecebeMensagem(int Codigo);
    // "Servidor" > "Fechar": pergunta; Sim entrega o ícone ao monitor e encerra o processo.
    void Fechar();
    // Fechar a janela (o X ou Alt+F4): ela se esconde.
    void FechaJanela();

    // tmrAbreMonitor: uma vez; inicia ProgramaMonitor quando tsl.cfg NaoAbreMonitorAutomaticamente
    // é "0" (o padrão) e o programa existe.
    void tmrAbreMonitorTimer();
    // tmrBackup (e o duplo clique em lbBackup_Feedback): a verificação da agenda.
    void tmrBackupTimer();

    // Itens sem caixa (ID_Caixa 0) recebem a caixa do ticket de mesmo protocolo.
    static void Verificar();

    QTimer tmrBackup;
    QTimer tmrAbreMonitor;
    Envio EnviaMensagem;
    // O monitor ao lado do servidor: PathExe + "VDesk_Monitor".
    QString ProgramaMonitor;
    // Inicia um programa; por padrão ExecutaPrograma sem parâmetros.
    std::function<void(const QString& Programa)> IniciaPrograma;
    // A verificação da agenda de cópias (ela mesma desliga e religa tmrBackup).
    std::function<void()> VerificaAgendaBackup;

Q_SIGNALS:
    void MostraJanela();
    void EscondeJanela();
    void BandejaMudou(bool Visivel);
    void Balao(const QString& Titulo, const QString& Texto);

private:
    ui::ProgramShell* casco_ = nullptr;
};

class TfrmPrincipal_Servidor : public QWidget {
    Q_OBJECT
public:
    explicit TfrmPrincipal_Servidor(const events::Manager::Options& OpcoesEventos = OpcoesEventosServidor(),
                                    QWidget* parent = nullptr);
    ~TfrmPrincipal_Servidor() override;

    TPrincipal_Servidor& Principal() { return *principal_; }
    TfrmComInt_Servidor* ComunicadorInterno() const { return frmComInt_; }
    void Restaurar();
    // Numa área de trabalho sem bandeja do sistema ninguém clicaria no ícone: a janela aparece
    // minimizada e fechá-la só a minimiza (o main chama quando
    // QSystemTrayIcon::isSystemTrayAvailable() diz que não há bandeja).
    void IniciaSemBandeja();
    bool SemBandeja() const { return semBandeja_; }
    // O andamento do backup em lbBackup_Feedback: a janela mantém a largura e cresce na altura
    // quando o texto (um caminho longo) quebra em mais linhas.
    void MostraAndamentoBackup(const QString& Texto);

    // Ferramentas que outras partes do servidor instalam; um botão sem a sua fica desligado.
    std::function<void()> AbreConsoleSQL;
    std::function<void()> AbreRelatorios;
    std::function<void()> AgendaBackup;
    std::function<void(const QString& Pasta)> CriaBackupCompleto;
    // Onde a escolha da pasta de "Criar Backup Completo" começa.
    std::function<QString()> PastaInicialBackup;
    std::function<void()> RestauraBackup;
    std::function<void()> ImportaRespostasProntas;

    QLabel* lbTitulo = nullptr;
    QLabel* lbHorario = nullptr;
    QGroupBox* grpFerramentas = nullptr;
    QPushButton* btn1 = nullptr; // "SQL Builder"
    QPushButton* btnRelatorios = nullptr;
    QGroupBox* grpBackup = nullptr;
    QPushButton* btnAgendamentoBackup = nullptr;
    QPushButton* btnBackup_CriarAgora = nullptr;
    QPushButton* btnRestaurarBackup = nullptr;
    QLabel* lbBackup_Feedback = nullptr;
    QProgressBar* pbBkp = nullptr;
    QPushButton* btn2 = nullptr;        // oculto: derruba as sessões do serviço HTTP
    QPushButton* btn3 = nullptr;        // oculto: "Verificar"
    QPushButton* btnimportar = nullptr; // oculto: "Importar Respostas Prontas"
    QSystemTrayIcon* TrayIcon = nullptr;
    QMenu* pmnPrincipal = nullptr;
    QMenu* mnuMonitor = nullptr;
    QMenu* mnuServidor = nullptr;
    QAction* mnuRestaurar2 = nullptr;
    QAction* mnuFechar2 = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* Objeto, QEvent* Evento) override;

private:
    TPrincipal_Servidor* principal_ = nullptr;
    ui::TrayIcon* bandeja_ = nullptr;
    TfrmComInt_Servidor* frmComInt_ = nullptr;
    bool semBandeja_ = false;
    int alturaBase_ = 0; // a altura do desenho, com uma linha de andamento
};
