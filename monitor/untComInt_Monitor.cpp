#include "monitor/untComInt_Monitor.h"

#include "common/untComInt_Comum.h"
#include "common/untFuncoesGerais.h"
#include "platform/events/Manager.h"

#include <QCloseEvent>
#include <QPlainTextEdit>
#include <QThread>
#include <QVBoxLayout>

#include <exception>
#include <utility>

namespace {
TfrmComInt_Monitor* g_frmComInt = nullptr;
}

TfrmComInt_Monitor* frmComInt_Monitor() {
    return g_frmComInt;
}

void DefineFrmComInt_Monitor(TfrmComInt_Monitor* Janela) {
    g_frmComInt = Janela;
}

// ---------------------------------------------------------------------------------------------
// TComIntMonitor

TComIntMonitor::TComIntMonitor(QObject* parent) : QObject(parent) {
    profile_.setText(QStringLiteral("V2Profile"));
    profile_.subscribe(NomeRecurso);
    connect(&profile_, &events::Profile::managersDiscovered, this, &TComIntMonitor::ManagersDescobertos);
    connect(&profile_, &events::Profile::paired, this, &TComIntMonitor::Pareado);
    connect(&profile_, &events::Profile::pairingFailed, this, [this](const QString& motivo) {
        Q_EMIT Registro(QStringLiteral("Pareamento recusado: ") + motivo);
        Loga(QStringLiteral("Comunicador Interno: pareamento com ") +
             profile_.pairedManager().connectionString() + QStringLiteral(" falhou: ") + motivo);
        pareando_ = PareiaProximo();
    });
    connect(&profile_, &events::Profile::managerShutdown, this, [this] {
        Loga(QStringLiteral("Comunicador Interno: servidor desligado"));
        ChecaConexao();
    });
    connect(&profile_, &events::Profile::resourceReceived, this, &TComIntMonitor::RecursoRecebido);
    connect(&tmCheckConnection_, &QTimer::timeout, this, &TComIntMonitor::ChecaConexao);
    tmReanuncia_.setSingleShot(true);
    connect(&tmReanuncia_, &QTimer::timeout, this, [this] {
        if (profile_.isPaired())
            EnviaMensagemInterna(TipoMensagem::CRIA_PROFILE, NomeRecurso, 0, 0, 0);
    });
}

TComIntMonitor::~TComIntMonitor() {
    DefineCanalEventos({});
}

void TComIntMonitor::Inicia(const QList<events::DiscoveryTarget>& Alvos) {
    try {
        grupo_ = LeProfileGrupo();
    } catch (const std::exception& e) {
        grupo_ = QString(ProfileGrupoPadrao);
        Loga(QStringLiteral("tsl.cfg: ") + QString::fromLocal8Bit(e.what()));
    }
    // O servidor ao lado dá a identidade do relay e a do monitor (só ela tem a fila "MONITOR"):
    // o monitor só pareia com esse relay, desde a primeira vez.
    if (!LeIdentidadesDoServidor()) {
        // Sem o arquivo do servidor (o monitor noutra máquina): a identidade que o monitor guarda
        // e, depois do primeiro pareamento, só o mesmo relay.
        Loga(QStringLiteral("Comunicador Interno: identidades do servidor não encontradas em ") +
             ArquivoEventosMonitor());
        const QByteArray semente = LeIdentidadeEventos();
        if (!semente.isEmpty())
            profile_.setIdentitySeed(semente);
        profile_.setTrustedManager(LeRelayConhecido());
    }
    profile_.setDiscoveryTargets(Alvos);
    DefineCanalEventos([this](const QString& Dica, const QString& Texto) {
        // Pode vir de qualquer thread: a decisão (mandar ou esperar) é tomada na deste objeto, na
        // ordem em que as mensagens chegam a ela.
        if (QThread::currentThread() == thread())
            Manda(Dica, Texto);
        else
            QMetaObject::invokeMethod(
                this, [this, Dica, Texto] { Manda(Dica, Texto); }, Qt::QueuedConnection);
        return true;
    });
    tmCheckConnection_.start(IntervaloChecagemMs);
    profile_.discoverManagers(TempoDescobertaMs);
    isConnected_ = false;
}

void TComIntMonitor::Manda(const QString& Dica, const QString& Texto) {
    if (Dica == TipoMensagem::CRIA_PROFILE) {
        if (profile_.isPaired())
            profile_.sendString(Dica, Texto);
        return;
    }
    if (pendentes_.Vazia() && profile_.isPaired() && profile_.sendString(Dica, Texto))
        return;
    if (pendentes_.Guarda(Dica, Texto))
        Loga(QStringLiteral("Mensagem %1 aguarda o pareamento.").arg(Dica));
}

bool TComIntMonitor::LeIdentidadesDoServidor() {
    const TEventosMonitor eventos = LeEventosMonitor();
    if (eventos.Relay.isEmpty())
        return false;
    provisionado_ = true;
    profile_.setIdentitySeed(eventos.Semente);
    profile_.setTrustedManager(eventos.Relay);
    return true;
}

void TComIntMonitor::ManagersDescobertos(const QList<events::RemoteManager>& Managers) {
    if (profile_.isPaired() || pareando_)
        return;
    // Todos os que responderam são candidatos: a resposta não diz de que grupo é o relay (só o
    // pareamento prova), e o primeiro a responder pode ser um impostor. O relay conhecido vai na
    // frente.
    candidatos_.clear();
    const QString conhecido = profile_.trustedManager();
    for (const events::RemoteManager& manager : Managers) {
        Q_EMIT Registro(manager.name + QStringLiteral(" - ") + manager.connectionString());
        if (!conhecido.isEmpty() && manager.identifier == conhecido)
            candidatos_.prepend(manager);
        else
            candidatos_ << manager;
    }
    pareando_ = PareiaProximo();
}

bool TComIntMonitor::PareiaProximo() {
    if (candidatos_.isEmpty())
        return false;
    const events::RemoteManager manager = candidatos_.takeFirst();
    Q_EMIT Registro(QStringLiteral("Pairando com ") + manager.connectionString());
    profile_.pairManager(manager, grupo_);
    return true;
}

void TComIntMonitor::Pareado() {
    pareando_ = false;
    candidatos_.clear();
    checagensSemPar_ = 0;
    if (!provisionado_ && profile_.trustedManager().isEmpty()) {
        // O primeiro pareamento: daqui em diante só este relay.
        const QString relay = profile_.pairedManager().identifier;
        GravaRelayConhecido(relay);
        profile_.setTrustedManager(relay);
    }
    const events::RemoteProfile remoto = profile_.remoteProfile();
    Q_EMIT Registro(remoto.text + QStringLiteral(" - ") + remoto.identifier);
    Loga(QStringLiteral("Comunicador Interno: pareado com ") + profile_.pairedManager().connectionString());
    // O anúncio primeiro: ele prende a fila "MONITOR" a este link, e as listas pedidas em seguida
    // chegam a este link também.
    EnviaMensagemInterna(TipoMensagem::CRIA_PROFILE, NomeRecurso, 0, 0, 0);
    // Depois dele, o que esperava o pareamento, na ordem.
    const qsizetype enviadas = pendentes_.Esvazia(
        [this](const QString& Dica, const QString& Texto) { return profile_.sendString(Dica, Texto); });
    if (enviadas > 0)
        Loga(QStringLiteral("Comunicador Interno: %1 mensagem(ns) que esperavam o pareamento enviada(s).")
                 .arg(enviadas));
    ChecaConexao();
    if (std::exchange(jaPareou_, true))
        Q_EMIT Reconectado();
}

void TComIntMonitor::ChecaConexao() {
    if (!profile_.isPaired()) {
        isConnected_ = false;
        if (!pareando_ && !profile_.isDiscovering() && ++checagensSemPar_ >= ChecagensEntreDescobertas) {
            checagensSemPar_ = 0;
            // O servidor pode ter trocado de identidade ao reiniciar.
            if (provisionado_)
                LeIdentidadesDoServidor();
            profile_.discoverManagers(TempoDescobertaMs);
        }
        return;
    }
    if (!isConnected_) {
        profile_.runRemoteAction(AcaoGetList);
        isConnected_ = true;
    }
}

void TComIntMonitor::RecursoRecebido(const QString& Recurso, const QString& Valor) {
    if (Recurso != NomeRecurso || Valor == QLatin1String("NONE"))
        return;
    if (Valor == TipoMensagem::NOME_RECUSADO) {
        // Outro programa tem o nome (ou a reserva dele): nada chega a este monitor até ele sair.
        const QString linha = QStringLiteral("Comunicador Interno: anúncio de \"") + NomeRecurso +
                              QStringLiteral("\" recusado pelo servidor; nova tentativa em %1 s")
                                  .arg(IntervaloReanuncioMs / 1000);
        Loga(linha);
        Q_EMIT Registro(linha);
        tmReanuncia_.start(IntervaloReanuncioMs);
        return;
    }
    for (const QString& texto : SeparaListaMensagens(Valor)) {
        Q_EMIT Registro(LinhaRegistro(texto));
        if (!RemetenteEsperado(texto))
            continue;
        Q_EMIT MensagemRecebida(texto);
    }
}

bool TComIntMonitor::RemetenteEsperado(const QString& Texto) {
    TMensagem mensagem;
    mensagem.FromString(Texto);
    // Só estas mudam o que o monitor faz; vêm de um cliente (ou do servidor).
    if (mensagem.Tipo != TipoMensagem::ATUALIZA_CAIXA && mensagem.Tipo != TipoMensagem::ENVIAR_EMAILS_AGORA)
        return true;
    const TOrigemMensagem origem = OrigemMensagem(mensagem, profile_.pairedManager().identifier);
    if (origem == TOrigemMensagem::Cliente || origem == TOrigemMensagem::Servidor)
        return true;
    const QString linha =
        QStringLiteral("Comunicador Interno: %1 ignorada; remetente inesperado \"%2\" (%3)")
            .arg(mensagem.Tipo.left(40), mensagem.Remetente.left(80), mensagem.IDRemetente.left(60));
    Loga(linha);
    Q_EMIT Registro(linha);
    return false;
}

// ---------------------------------------------------------------------------------------------
// TfrmComInt_Monitor

TfrmComInt_Monitor::TfrmComInt_Monitor(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint) {
    setWindowTitle(QStringLiteral("Comunicador Interno"));
    resize(560, 360);
    mmo1 = new QPlainTextEdit(this);
    mmo1->setReadOnly(true);
    mmo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    mmo1->setMaximumBlockCount(10000); // o monitor fica no ar por meses
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(mmo1);

    comInt_ = new TComIntMonitor(this);
    connect(comInt_, &TComIntMonitor::Registro, mmo1, &QPlainTextEdit::appendPlainText);
}

void TfrmComInt_Monitor::closeEvent(QCloseEvent* event) {
    hide();
    event->ignore();
}
