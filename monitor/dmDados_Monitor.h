#pragma once
// The monitor's data module: its settings file, the connection to the server as the service's
// "Admin" account, the installation's settings row and the creation of the event window.
#include "model/dbModelo.h"
#include "model/dbModeloRemoto.h"
#include "platform/rest/Client.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

// cfg_monitor.ini, section "Configuracoes", in the monitor's data folder.
QString LeConfigMonitor(const QString& Chave, const QString& Padrao);
void GravaConfigMonitor(const QString& Chave, const QString& Valor);

class TDM : public QObject, public TModuloDadosRemoto {
    Q_OBJECT
public:
    explicit TDM(QObject* Dono = nullptr);
    ~TDM() override;

    // Framework log, connection, settings row, event window.
    void DataModuleCreate();

    bool ConectaServidor() override;
    void PedeServidor();
    void CarregaConfigGlobal();
    void CriaComunicador();

    QString Servidor;
    QString Porta;
    std::unique_ptr<orm::Model> ModeloDB;

    // What the program plugs in: the host and port dialog (by default TfrmConfigInicial; answers
    // false when cancelled) and the creation of the event window.
    std::function<bool(QString* servidor, QString* porta)> DialogoServidor;
    std::function<void()> CriaJanelaEventos;
    // Longest pause between two attempts when the server cannot be reached and there is no one to
    // ask (seconds).
    double EsperaMaximaSemTela = 60;

private:
    bool TentaConectar();
    std::unique_ptr<rest::Client> cliente_;
};

// The framework log: every message of the platform layers (Qt's message handler), all levels,
// with the thread in each line, in PathAppData + "Logs/VDesk_Monitor.log"; past TamanhoMaximo
// bytes the file becomes ".1" (".1" becomes ".2" ...), keeping 4 rotated files. Encerra puts the
// previous handler back.
void IniciaLogFramework_Monitor(qint64 TamanhoMaximo = 10240 * 1024);
void EncerraLogFramework_Monitor();

// The monitor's one data module (set by the program).
TDM* DM();
void DefineDM(TDM* dm);
