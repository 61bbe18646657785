#pragma once
// untComInt_Monitor: a parte do monitor na troca de eventos. Acha o relay do servidor e pareia
// respondendo ProfileGrupo, com as identidades que o servidor ao lado provisiona na pasta dele
// (LeEventosMonitor: a do relay, o único com que pareia, e a do monitor, a única a que o relay dá o
// nome "MONITOR"); sem esse arquivo, com a identidade que o monitor guarda (LeIdentidadeEventos),
// tentando cada relay que respondeu até um parear (depois do primeiro pareamento, só o relay
// conhecido: LeRelayConhecido); anuncia o monitor com "CRIA_PROFILE" "MONITOR" e passa à janela principal, na
// ordem da fila, cada mensagem que o relay publica no recurso "MONITOR". O que o monitor manda sem
// estar pareado (ao iniciar, antes do primeiro pareamento, ou depois de o relay cair) espera, na
// ordem, e sai logo depois do anúncio do próximo pareamento (TFilaPareamento). A janela "Comunicador Interno"
// mostra o registro disso; fica oculta a não ser que o tsl.cfg MostraTelaComunicador seja "1" ou Ctrl+Alt+F12
// a mostre, e fechar só a esconde.
#include "common/untComInt_Comum.h"
#include "platform/events/Profile.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QWidget>

class QPlainTextEdit;

class TComIntMonitor : public QObject {
    Q_OBJECT
public:
    static inline const QString NomeRecurso = QStringLiteral("MONITOR");
    static inline const QString AcaoGetList = QStringLiteral("acGetList");

    explicit TComIntMonitor(QObject* parent = nullptr);
    ~TComIntMonitor() override;

    // Criação: o grupo do ProfileGrupo, a identidade guardada, a checagem do link a cada
    // IntervaloChecagemMs e a primeira descoberta; as mensagens do programa
    // (EnviaMensagemInterna, de qualquer thread) saem por este perfil, ou esperam o pareamento.
    void Inicia(const QList<events::DiscoveryTarget>& Alvos);

    // A checagem do link: sem par, não está conectado; pareado, a primeira checagem pede ao relay
    // as listas publicadas. Sem par e parado, a cada ChecagensEntreDescobertas checagens procura
    // o relay de novo.
    void ChecaConexao();
    bool isConnected() const { return isConnected_; }
    events::Profile& V2Profile() { return profile_; }
    // Quantas mensagens esperam o pareamento.
    qsizetype Esperando() const { return pendentes_.Tamanho(); }
    QString Grupo() const { return grupo_; }

    int IntervaloChecagemMs = 2000;
    // Depois de um anúncio recusado, quanto espera para anunciar de novo.
    int IntervaloReanuncioMs = 30000;
    int TempoDescobertaMs = 1500;
    int ChecagensEntreDescobertas = 5;

Q_SIGNALS:
    // Uma linha do registro da janela.
    void Registro(const QString& Linha);
    // O texto de uma mensagem publicada para o monitor.
    void MensagemRecebida(const QString& Texto);
    // Pareou de novo depois de ter caído: o que chegou enquanto estava fora se perdeu, e quem
    // mostra o estado o lê de novo.
    void Reconectado();

private:
    void ManagersDescobertos(const QList<events::RemoteManager>& Managers);
    // Pareia com o próximo candidato da descoberta; false quando não há mais.
    bool PareiaProximo();
    void Pareado();
    void RecursoRecebido(const QString& Recurso, const QString& Valor);
    // "ATUALIZA_CAIXA" e "ENVIAR_EMAILS_AGORA" só valem vindas de um cliente ou do servidor (pelo
    // carimbo do relay); as outras vão para o Loga e não chegam à janela principal.
    bool RemetenteEsperado(const QString& Texto);
    // O canal do programa, na thread deste objeto: pareado e sem nada esperando, vai já; senão
    // espera o pareamento. "CRIA_PROFILE" não espera: cada pareamento anuncia o monitor de novo.
    void Manda(const QString& Dica, const QString& Texto);
    // Lê do arquivo do servidor a identidade do relay e a do monitor; false sem ele.
    bool LeIdentidadesDoServidor();

    events::Profile profile_;
    QTimer tmCheckConnection_;
    QTimer tmReanuncia_;
    QString grupo_;
    QList<events::RemoteManager> candidatos_;
    TFilaPareamento pendentes_;
    bool isConnected_ = false;
    bool pareando_ = false;
    int checagensSemPar_ = 0;
    bool jaPareou_ = false;
    bool provisionado_ = false; // as identidades vieram do servidor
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

// A janela de eventos do monitor (criada pelo data module; nenhuma até lá).
TfrmComInt_Monitor* frmComInt_Monitor();
void DefineFrmComInt_Monitor(TfrmComInt_Monitor* Janela);
