#pragma once
// The monitor's side of what it shares with the server on one machine: the tray icon (whoever
// takes "TRAYVEXORDESK" first shows its icon; the other shows it when the first really closes),
// the window messages WM_USER+1 to +6 and the rules for closing the main window. GUI-free: the
// main window shows, hides and draws what the signals say.
#include <QObject>
#include <QString>

#include <functional>

namespace ui {
class WindowChannel;
}

// A lock named for the user's session, held while the object lives (the kernel frees it on any
// end of the process). Whoever takes it first "created" it.
class TTravaNomeada {
public:
    explicit TTravaNomeada(const QString& Nome);
    ~TTravaNomeada();
    TTravaNomeada(const TTravaNomeada&) = delete;
    TTravaNomeada& operator=(const TTravaNomeada&) = delete;

    bool CriadaAgora() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

class TBandejaMonitor : public QObject {
    Q_OBJECT
public:
    // Window messages between the server and the monitor.
    static constexpr int WM_RESTAURAR = 1025;    // show the window
    static constexpr int WM_BAIXAR_TUDO = 1026;  // "Baixar Tudo"
    static constexpr int WM_ENVIAR_TUDO = 1027;  // "Enviar Tudo"
    static constexpr int WM_FECHAR = 1028;       // "&Fechar" (asks)
    static constexpr int WM_MOSTRA_TRAY = 1029;  // the sender really closes: show the tray icon
    static constexpr int WM_AVISO_OCULTO = 1030; // the sender is hidden and shows no icon

    static inline const QString TituloJanela = QStringLiteral("Monitor do Vexor HelpDesk");
    static inline const QString TituloJanelaServidor = QStringLiteral("Servidor do Vexor Desk");
    static inline const QString NomeTravaBandeja = QStringLiteral("TRAYVEXORDESK");

    // Sends one code to the window with that caption; false when it is not there.
    using Envio = std::function<bool(const QString& Titulo, int Codigo)>;

    explicit TBandejaMonitor(QObject* parent = nullptr);
    ~TBandejaMonitor() override;

    // Start of the main window: the tray icon shows when this program took the tray lock first;
    // the window starts listening under its caption and tells the server it is hidden.
    void Inicia(bool CriouTravaBandeja);
    bool Escutando() const;

    bool BandejaVisivel() const { return bandejaVisivel_; }
    // Whether the server's window is there (the tray menu offers "Servidor" only then).
    bool ServidorAberto() const;
    // Sends a message to the server's window; dropped when it is not there.
    void EnviaMensagemServidorJanela(int Msg);

    // A message received from the server.
    void RecebeMensagem(int Codigo);
    // "&Fechar": asks; Yes hands the tray icon to the server and ends the process.
    void Fechar();
    // The close box (or Alt+F4): the window hides, with a balloon when the icon is visible,
    // otherwise the server is told to show its own.
    void FechaJanela();

    Envio EnviaMensagem;

Q_SIGNALS:
    void MostraJanela();
    void EscondeJanela();
    void BandejaMudou(bool Visivel);
    void Balao(const QString& Titulo, const QString& Texto);
    void BaixarTudo();
    void EnviarTudo();

private:
    void MostraBandeja(bool Visivel);

    bool bandejaVisivel_ = false;
    ui::WindowChannel* canal_ = nullptr;
};
