#pragma once
// O que o monitor divide com o servidor na mesma máquina: o ícone da bandeja (quem toma
// "TRAYVEXORDESK" primeiro mostra o seu; o outro o mostra quando o primeiro fecha de verdade), as
// mensagens de janela WM_USER+1 a +6 e as regras de fechar a janela principal. Sem interface
// gráfica, sobre o casco de programa comum (platform/ui/program_shell.h): a janela principal
// mostra, esconde e desenha o que os sinais dizem, e o ícone segue o casco.
#include "platform/ui/program_shell.h"

#include <QObject>
#include <QString>

#include <functional>

// Uma trava com nome na sessão do usuário, mantida enquanto o objeto vive (o sistema a solta em
// qualquer fim do processo). Quem a toma primeiro a "criou".
class TTravaNomeada : public ui::NamedLock {
public:
    using ui::NamedLock::NamedLock;
    bool CriadaAgora() const { return held(); }
};

class TBandejaMonitor : public QObject {
    Q_OBJECT
public:
    // Mensagens de janela entre o servidor e o monitor.
    static constexpr int WM_RESTAURAR = 1025;    // mostra a janela
    static constexpr int WM_BAIXAR_TUDO = 1026;  // "Baixar Tudo"
    static constexpr int WM_ENVIAR_TUDO = 1027;  // "Enviar Tudo"
    static constexpr int WM_FECHAR = 1028;       // "&Fechar" (pergunta)
    static constexpr int WM_MOSTRA_TRAY = 1029;  // quem manda fecha de verdade: mostre o ícone
    static constexpr int WM_AVISO_OCULTO = 1030; // quem manda está oculto e sem ícone

    static inline const QString TituloJanela = QStringLiteral("Monitor do Vexor HelpDesk");
    static inline const QString TituloJanelaServidor = QStringLiteral("Servidor do Vexor Desk");
    static inline const QString NomeTravaBandeja = QStringLiteral("TRAYVEXORDESK");

    // Manda um código à janela com esse título; false quando ela não está lá.
    using Envio = std::function<bool(const QString& Titulo, int Codigo)>;

    explicit TBandejaMonitor(QObject* parent = nullptr);
    ~TBandejaMonitor() override;

    // Início da janela principal: o ícone aparece quando este programa tomou a trava da bandeja
    // primeiro; a janela passa a escutar pelo seu título e avisa o servidor que está oculta.
    void Inicia(bool CriouTravaBandeja);
    bool Escutando() const;

    bool BandejaVisivel() const;
    // A janela do servidor está lá (o menu da bandeja só oferece "Servidor" então).
    bool ServidorAberto() const;
    // Manda a mensagem à janela do servidor; descartada quando ela não está lá.
    void EnviaMensagemServidorJanela(int Msg);

    // Uma mensagem recebida do servidor.
    void RecebeMensagem(int Codigo);
    // "&Fechar": pergunta; Sim entrega o ícone ao servidor e encerra o processo.
    void Fechar();
    // O X da janela (ou Alt+F4): a janela se esconde, com um balão quando o ícone está visível;
    // sem ele, o servidor é avisado para mostrar o seu.
    void FechaJanela();

    // O casco do programa: a bandeja e as mensagens de janela.
    ui::ProgramShell& Casco() { return *casco_; }

    Envio EnviaMensagem;

Q_SIGNALS:
    void MostraJanela();
    void EscondeJanela();
    void BandejaMudou(bool Visivel);
    void Balao(const QString& Titulo, const QString& Texto);
    void BaixarTudo();
    void EnviarTudo();

private:
    ui::ProgramShell* casco_ = nullptr;
};
