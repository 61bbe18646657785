#include "client/logic/untComInt_Cliente.h"

#include "client/logic/untGlobais_Cliente.h"
#include "common/untFuncoesGerais.h"
#include "platform/events/Manager.h"

#include <QPointer>
#include <QThread>

#include <algorithm>

#include <exception>
#include <utility>

QString TComIntCliente::MontaNomeRecurso(const QString& Computador, const QDate& Dia) {
    return Computador + QStringLiteral(" - [") + Dia.toString(QStringLiteral("dd-MM-yyyy")) + u']';
}

TComIntCliente::TComIntCliente(QObject* parent) : QObject(parent), NomeComputador(PegaNomeComputador()) {
    profile_.setText(QStringLiteral("V2Profile"));
    GravaServidor = [](const QString& Host) { GravaConfigCliente(QStringLiteral("Servidor"), Host); };
    connect(&profile_, &events::Profile::managersDiscovered, this, &TComIntCliente::ManagersDescobertos);
    connect(&profile_, &events::Profile::paired, this, &TComIntCliente::FoiPareado);
    connect(&profile_, &events::Profile::pairingFailed, this, [this](const QString& motivo) {
        Q_EMIT Registro(QStringLiteral("Pareamento recusado: ") + motivo);
        Loga(QStringLiteral("Comunicador Interno: pareamento com ") +
             profile_.pairedManager().connectionString() + QStringLiteral(" falhou: ") + motivo);
        pareando_ = PareiaProximo();
        // Nenhuma das respostas que mostravam o relay do servidor provou sê-lo: busca de novo logo
        // (a resposta dele pode ter se perdido), sem esperar o intervalo de reconexão.
        if (!pareando_)
            tmrReconecta_.start(std::min(IntervaloReconectaMs, 2 * tempoDescobertaMs_));
    });
    connect(&profile_, &events::Profile::managerShutdown, this, [this] {
        Q_EMIT Registro(QStringLiteral("Servidor desligado"));
        ChecaConexao();
    });
    connect(&profile_, &events::Profile::resourceReceived, this, &TComIntCliente::RecursoRecebido);
    connect(&tmrCheckConnection_, &QTimer::timeout, this, &TComIntCliente::ChecaConexao);
    connect(&tmrReconecta_, &QTimer::timeout, this, [this] {
        Q_EMIT Registro(QStringLiteral("Reconectando.."));
        ConectaManager();
    });
    connect(&tmrTrataMensagens_, &QTimer::timeout, this, &TComIntCliente::EntregaFila);
}

TComIntCliente::~TComIntCliente() {
    if (canalDoPrograma_)
        DefineCanalEventos({});
    profile_.unpair();
}

void TComIntCliente::Inicia(const QList<events::DiscoveryTarget>& Alvos, bool CanalDoPrograma) {
    if (SobDepurador()) {
        IntervaloChecagemMs = std::min(IntervaloChecagemMs, 10000);
        IntervaloReconectaMs = std::min(IntervaloReconectaMs, 30000);
    }
    try {
        grupo_ = LeProfileGrupo();
    } catch (const std::exception& e) {
        grupo_ = QString(ProfileGrupoPadrao);
        Loga(QStringLiteral("tsl.cfg: ") + QString::fromLocal8Bit(e.what()));
    }
    bool ok = false;
    const int tempo = TslCFG(QStringLiteral("TimeOutT"), QStringLiteral("1500")).trimmed().toInt(&ok);
    tempoDescobertaMs_ = ok && tempo > 0 ? tempo : 1500;
    nomeRecurso_ = MontaNomeRecurso(NomeComputador, QDate::currentDate());
    nomeBase_ = nomeRecurso_;
    equivalente_ = 1;
    if (!SementeIdentidade.isEmpty())
        profile_.setIdentitySeed(SementeIdentidade);
    // O relay que o servidor deu da última vez; o da sessão, depois da entrada, vale mais.
    profile_.setTrustedManager(LeRelayConhecido());
    profile_.subscribe(nomeRecurso_);
    profile_.setDiscoveryTargets(Alvos);
    tmrCheckConnection_.setInterval(IntervaloChecagemMs);
    tmrReconecta_.setInterval(IntervaloReconectaMs);
    tmrTrataMensagens_.start(IntervaloFilaMs);
    canalDoPrograma_ = CanalDoPrograma;
    if (canalDoPrograma_)
        DefineCanalEventos([this](const QString& Dica, const QString& Texto) {
            Manda(Dica, Texto);
            return true;
        });
    ConectaManager();
}

void TComIntCliente::ConectaManager() {
    Procura();
    // Com uma sessão aberta, a identidade do relay vem de novo do servidor (pode ter mudado).
    AprendeRelay();
}

void TComIntCliente::Procura() {
    Q_EMIT Registro(QStringLiteral("Procurando Servidor.."));
    tmrReconecta_.stop();
    profile_.unpair();
    isConnected_ = false;
    pareando_ = false;
    esperandoRelay_ = false;
    candidatos_.clear();
    profile_.discoverManagers(tempoDescobertaMs_);
}

void TComIntCliente::ManagersDescobertos(const QList<events::RemoteManager>& Managers) {
    // A resposta à descoberta não prova nada (qualquer um responde, e com o identificador que
    // quiser): só as que mostram o relay dado pelo servidor são tentadas, e o pareamento prova.
    respostas_ = Managers;
    candidatos_.clear();
    const QString relay = profile_.trustedManager();
    for (const events::RemoteManager& manager : Managers) {
        Q_EMIT Registro(manager.name + QStringLiteral(" - ") + manager.connectionString());
        if (!relay.isEmpty() && manager.identifier == relay)
            candidatos_ << manager;
    }
    tmrReconecta_.start(IntervaloReconectaMs);
    if (relay.isEmpty()) {
        esperandoRelay_ = true;
        Q_EMIT Registro(QStringLiteral("Aguardando a identidade do relay do servidor"));
        return;
    }
    if (candidatos_.isEmpty()) {
        // O relay guardado não respondeu: o servidor pode ter outro; pergunta já, sem esperar a
        // próxima busca.
        if (!Managers.isEmpty()) {
            esperandoRelay_ = true;
            AprendeRelay();
        }
        return;
    }
    pareando_ = PareiaProximo();
}

void TComIntCliente::AprendeRelay() {
    if (!PedeRelay)
        return;
    QPointer<TComIntCliente> eu(this);
    PedeRelay([eu](const QString& Relay) {
        if (eu)
            eu->DefineRelay(Relay);
    });
}

void TComIntCliente::DefineRelay(const QString& Relay) {
    if (Relay.isEmpty())
        return;
    const bool mudou = Relay != profile_.trustedManager();
    if (mudou) {
        GravaRelayConhecido(Relay);
        profile_.setTrustedManager(Relay);
        Q_EMIT Registro(QStringLiteral("Relay do servidor: ") + Relay);
        if (profile_.isPaired() || pareando_)
            return Procura(); // o elo (ou o pareamento) é com outro relay
    } else if (!esperandoRelay_) {
        return;
    }
    if (profile_.isPaired() || pareando_ || profile_.isDiscovering())
        return; // a busca em andamento já usa a identidade
    esperandoRelay_ = false;
    candidatos_.clear();
    for (const events::RemoteManager& manager : std::as_const(respostas_))
        if (manager.identifier == Relay)
            candidatos_ << manager;
    // As respostas da última busca, já; sem o relay entre elas e com identidade nova, busca de novo.
    pareando_ = PareiaProximo();
    if (!pareando_ && mudou)
        Procura();
}

bool TComIntCliente::PareiaProximo() {
    if (candidatos_.isEmpty())
        return false;
    profile_.pairManager(candidatos_.takeFirst(), grupo_);
    return true;
}

void TComIntCliente::FoiPareado() {
    candidatos_.clear();
    pareando_ = false;
    const events::RemoteManager manager = profile_.pairedManager();
    if (manager.identifier != profile_.trustedManager())
        return Procura(); // o servidor deu outro relay durante o pareamento
    const events::RemoteProfile remoto = profile_.remoteProfile();
    Q_EMIT Registro(remoto.text + QStringLiteral(" - ") + remoto.identifier);
    // O manager provou conhecer a chave do grupo: o endereço dele é o do servidor.
    const QString host = manager.connectionString().section(u'$', 0, 0);
    if (GravaServidor && !host.isEmpty())
        GravaServidor(host);
    tmrCheckConnection_.start();
    // Ligado só quando o relay confirmar o anúncio (o PONG do primeiro PING): até lá uma mensagem
    // de outro programa ainda não acharia a fila deste.
    isConnected_ = false;
    pediuListas_ = false;
    // O anúncio primeiro: liga a fila deste recurso a este elo antes de pedir as listas e do PING.
    MandaCriaProfile();
    ChecaConexao();
    // Um elo novo não tem vínculo: com o agente já logado, vincula de novo; o que esperava o elo
    // (como o aviso à outra sessão do agente) sai logo depois do vínculo, ou já, sem vínculo a pedir.
    if ((IDUsuario && IDUsuario() > 0) || vincula_)
        VinculaSessao();
    else
        EsvaziaPendentes();
    if (std::exchange(jaPareou_, true) && Ressincroniza)
        Ressincroniza();
}

void TComIntCliente::MandaCriaProfile() {
    Envia(TMensagem{QString(TipoMensagem::CRIA_PROFILE), nomeRecurso_, QStringLiteral("0"),
                    QString::number(IDUsuario ? IDUsuario() : 0), QStringLiteral("0"),
                    FormataCriadoEm(QDateTime::currentDateTime())});
}

void TComIntCliente::NomeRecusado() {
    // Outro programa tem o nome deste computador no dia (ou a reserva dele). Como os eventos vão a
    // todos os programas, um nome equivalente recebe o mesmo; o PING seguinte confirma o anúncio.
    const QString recusado = nomeRecurso_;
    nomeRecurso_ = nomeBase_ + u' ' + QString::number(++equivalente_);
    Loga(QStringLiteral("Comunicador Interno: o nome \"") + recusado +
         QStringLiteral("\" é de outro programa; anunciando \"") + nomeRecurso_ + u'"');
    Q_EMIT Registro(QStringLiteral("Nome recusado: ") + recusado);
    profile_.unsubscribe(recusado);
    profile_.subscribe(nomeRecurso_);
    isConnected_ = false;
    MandaCriaProfile();
    ChecaConexao();
}

void TComIntCliente::ChecaConexao() {
    if (!profile_.isPaired()) {
        isConnected_ = false;
        return;
    }
    if (!pediuListas_) {
        profile_.runRemoteAction(AcaoGetList);
        pediuListas_ = true;
    }
    // O relay só responde PONG ao dono do nome: o primeiro PONG confirma o anúncio.
    Envia(TMensagem{QString(TipoMensagem::PING), nomeRecurso_, QStringLiteral("0"), QStringLiteral("0"),
                    QStringLiteral("0"), FormataCriadoEm(QDateTime::currentDateTime())});
}

bool TComIntCliente::Envia(const TMensagem& Mensagem) {
    // O anúncio e o PING são deste elo: o próximo manda os seus.
    if (Mensagem.Tipo == TipoMensagem::CRIA_PROFILE || Mensagem.Tipo == TipoMensagem::PING)
        return profile_.sendString(Mensagem.Tipo, Mensagem.ToString());
    Manda(Mensagem.Tipo, Mensagem.ToString());
    return true;
}

void TComIntCliente::Manda(const QString& Dica, const QString& Texto) {
    // Pode vir de qualquer thread: a decisão (mandar ou esperar) é tomada na deste objeto, na ordem
    // em que as mensagens chegam a ela.
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(
            this, [this, Dica, Texto] { Manda(Dica, Texto); }, Qt::QueuedConnection);
        return;
    }
    // O relay só leva em conta o que este elo manda como do usuário depois do vínculo: o que sai
    // enquanto o bilhete está no servidor espera por ele, e o que sai sem elo, pelo próximo.
    if (pendentes_.Vazia() && vinculosPendentes_ == 0 && profile_.isPaired() &&
        profile_.sendString(Dica, Texto))
        return;
    if (pendentes_.Guarda(Dica, Texto) && !profile_.isPaired())
        Loga(QStringLiteral("Mensagem %1 aguarda o pareamento.").arg(Dica));
}

void TComIntCliente::EsvaziaPendentes() {
    if (!profile_.isPaired() || vinculosPendentes_ > 0)
        return;
    const qsizetype enviadas = pendentes_.Esvazia(
        [this](const QString& Dica, const QString& Texto) { return profile_.sendString(Dica, Texto); });
    if (enviadas > 0)
        Loga(QStringLiteral("Comunicador Interno: %1 mensagem(ns) que esperavam o pareamento enviada(s).")
                 .arg(enviadas));
}

void TComIntCliente::VinculaSessao(const QList<TMensagem>& Depois) {
    vincula_ = true;
    // Depois vai na ordem em que foi pedida: atrás do que já esperava, antes do que vier.
    for (const TMensagem& m : Depois) {
        if (pendentes_.Guarda(m.Tipo, m.ToString()) && !profile_.isPaired())
            Loga(QStringLiteral("Mensagem %1 aguarda o pareamento.").arg(m.Tipo));
    }
    if (!PedeBilhete)
        return EsvaziaPendentes();
    QPointer<TComIntCliente> eu(this);
    ++vinculosPendentes_;
    PedeBilhete([eu](const QString& Bilhete) {
        if (!eu)
            return;
        --eu->vinculosPendentes_;
        // Sem elo (o relay só é conhecido depois da entrada, ou o elo caiu): o próximo pareamento
        // pede outro bilhete, e o que espera sai depois dele.
        if (!eu->profile_.isPaired())
            return;
        if (Bilhete.isEmpty())
            Loga(QStringLiteral("Comunicador Interno: sem bilhete de sessão; o elo segue sem vínculo"));
        else
            eu->profile_.sendString(DicaVinculaSessao, Bilhete);
        eu->EsvaziaPendentes();
    });
}

void TComIntCliente::RecursoRecebido(const QString& Recurso, const QString& Valor) {
    if (Recurso != nomeRecurso_)
        return;
    if (Valor == TipoMensagem::NOME_RECUSADO)
        return NomeRecusado();
    // O recurso deste nome só chega a este elo depois que o relay tratou o anúncio dele.
    if (profile_.isPaired())
        isConnected_ = true;
    // Algo chegou: os dois relógios contam o intervalo inteiro de novo.
    tmrCheckConnection_.start();
    tmrReconecta_.start(IntervaloReconectaMs);
    tmrTrataMensagens_.stop();
    try {
        for (const QString& item : SeparaListaMensagens(Valor)) {
            if (!TrataMensagem)
                continue; // sem janela principal ainda
            Q_EMIT Registro(LinhaRegistro(item));
            if (RemetenteEsperado(item))
                mensagens_.enqueue(item);
        }
    } catch (const std::exception& e) {
        Loga(QStringLiteral("Comunicador Interno: ") + QString::fromUtf8(e.what()));
    }
    tmrTrataMensagens_.start(IntervaloFilaMs);
}

bool TComIntCliente::RemetenteEsperado(const QString& Texto) {
    TMensagem m;
    m.FromString(Texto);
    if (m.Tipo != TipoMensagem::DESLOGA_USUARIO)
        return true;
    // A derrubada de uma sessão vem do servidor ou do cliente do computador que ela nomeia.
    const TOrigemMensagem origem = OrigemMensagem(m, profile_.pairedManager().identifier);
    if (origem == TOrigemMensagem::Servidor ||
        (origem == TOrigemMensagem::Cliente && ComputadorDoNomeCliente(m.Remetente) == m.Valor))
        return true;
    Loga(QStringLiteral("Comunicador Interno: %1 ignorada; remetente inesperado \"%2\" (%3)")
             .arg(m.Tipo, m.Remetente.left(80), m.IDRemetente.left(60)));
    return false;
}

void TComIntCliente::EntregaFila() {
    while (!mensagens_.isEmpty()) {
        const QString texto = mensagens_.dequeue();
        if (TrataMensagem)
            TrataMensagem(texto);
    }
}
