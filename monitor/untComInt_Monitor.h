#pragma once
// untComInt_Monitor: the monitor's part in the event exchange. It finds the server's relay
// (manager text = ProfileGrupo), pairs with it answering ProfileGrupo, announces the monitor with
// "CRIA_PROFILE" "MONITOR" and hands every message the relay publishes in the resource "MONITOR"
// to the main window, in queue order. The window "Comunicador Interno" shows the log of it; it is
// hidden unless tsl.cfg MostraTelaComunicador is "1" or Ctrl+Alt+F12 shows it, and closing it
// only hides it.
#include "platform/events/Profile.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QWidget>

class QPlainTextEdit;

// Where discovery looks for the relay: tsl.cfg EnderecoDescobertaEventos (default: the broadcast
// address) and PortaDescobertaEventos (default: the transport's discovery port).
QList<events::DiscoveryTarget> AlvosDescobertaEventos();

class TComIntMonitor : public QObject {
    Q_OBJECT
public:
    static inline const QString NomeRecurso = QStringLiteral("MONITOR");
    static inline const QString AcaoGetList = QStringLiteral("acGetList");

    explicit TComIntMonitor(QObject* parent = nullptr);
    ~TComIntMonitor() override;

    // Creation: the group from ProfileGrupo, the link check every IntervaloChecagemMs and the first
    // discovery; the program's messages (EnviaMensagemInterna) go out through this profile.
    void Inicia(const QList<events::DiscoveryTarget>& Alvos);

    // The link check: unpaired means not connected; once paired, the first check asks the relay
    // for the published lists. While unpaired and idle, every ChecagensEntreDescobertas-th check
    // looks for the relay again.
    void ChecaConexao();
    bool isConnected() const { return isConnected_; }
    events::Profile& V2Profile() { return profile_; }
    QString Grupo() const { return grupo_; }

    int IntervaloChecagemMs = 2000;
    int TempoDescobertaMs = 1500;
    int ChecagensEntreDescobertas = 5;

Q_SIGNALS:
    // A line for the window's log.
    void Registro(const QString& Linha);
    // One message text published for the monitor.
    void MensagemRecebida(const QString& Texto);

private:
    void ManagersDescobertos(const QList<events::RemoteManager>& Managers);
    void Pareado();
    void RecursoRecebido(const QString& Recurso, const QString& Valor);

    events::Profile profile_;
    QTimer tmCheckConnection_;
    QString grupo_;
    bool isConnected_ = false;
    bool pareando_ = false;
    int checagensSemPar_ = 0;
};

class TfrmComInt_Monitor : public QWidget {
    Q_OBJECT
public:
    explicit TfrmComInt_Monitor(QWidget* parent = nullptr);

    TComIntMonitor& ComInt() { return *comInt_; }

    QPlainTextEdit* mmo1 = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    TComIntMonitor* comInt_ = nullptr;
};

// The monitor's event window (made by the data module; none until then).
TfrmComInt_Monitor* frmComInt_Monitor();
void DefineFrmComInt_Monitor(TfrmComInt_Monitor* Janela);
