#pragma once
// O módulo de dados do monitor: o arquivo de configurações, a conexão ao servidor com a conta
// "Admin" do serviço, a linha de configurações da instalação e a criação da janela de eventos.
#include "model/dbModelo.h"
#include "model/dbModeloRemoto.h"
#include "platform/rest/Client.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

// cfg_monitor.ini, seção "Configuracoes", na pasta de dados do monitor.
QString LeConfigMonitor(const QString& Chave, const QString& Padrao);
void GravaConfigMonitor(const QString& Chave, const QString& Valor);

class TDM : public QObject, public TModuloDadosRemoto {
    Q_OBJECT
public:
    explicit TDM(QObject* Dono = nullptr);
    ~TDM() override;

    // Log da plataforma, conexão, linha de configurações, janela de eventos.
    void DataModuleCreate();

    bool ConectaServidor() override;
    void PedeServidor();
    void CarregaConfigGlobal();
    void CriaComunicador();

    QString Servidor;
    QString Porta;
    std::unique_ptr<orm::Model> ModeloDB;

    // O que o programa instala: o diálogo de computador e porta (por padrão TfrmConfigInicial;
    // responde false quando cancelado) e a criação da janela de eventos.
    std::function<bool(QString* servidor, QString* porta)> DialogoServidor;
    std::function<void()> CriaJanelaEventos;
    // A maior pausa entre duas tentativas quando o servidor não responde e não há a quem perguntar
    // (segundos).
    double EsperaMaximaSemTela = 60;

    // A conexão das gravações de grupos de mensagens recebidas (TArmazenaEmail::ModuloGrupos): o
    // mesmo servidor e a mesma conta numa sessão do servidor só dela; nula até a primeira conexão.
    IModuloDados* ModuloGrupos();

private:
    bool TentaConectar();
    std::unique_ptr<rest::Client> cliente_;
    std::unique_ptr<rest::Client> clienteGrupos_;
    std::unique_ptr<TModuloDadosRemoto> moduloGrupos_;
    QString destinoGrupos_; // servidor, porta e senha de clienteGrupos_
};

// O log da plataforma: toda mensagem das camadas da plataforma (o tratador de mensagens do Qt),
// todos os níveis, com a thread em cada linha, em PathAppData + "Logs/VDesk_Monitor.log"; passando
// de TamanhoMaximo bytes o arquivo vira ".1" (".1" vira ".2" ...), guardando 4 arquivos rodados
// (ui::installQtMessageLog, do casco de programa). Encerra devolve o tratador anterior.
void IniciaLogFramework_Monitor(qint64 TamanhoMaximo = 10240 * 1024);
void EncerraLogFramework_Monitor();

// O único módulo de dados do monitor (definido pelo programa).
TDM* DM();
void DefineDM(TDM* dm);
