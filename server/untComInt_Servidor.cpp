/*
 * Runs the event relay between the programs and the window that shows its log. Texts arrive
 * through the manager's signals into RecebeTexto, which announces a name, links a session, answers
 * a ping or stamps the text into the queues; CriaListaMensagens then empties the queues into the
 * manager's resources. Absent owners keep their names for a while through reservations, held in
 * memory and written to a file by a background thread. The session tickets and the published relay
 * identity are shared with the service handlers, so each sits behind its own mutex. The window
 * sets identity, monitor and reservations before it starts the relay.
 */
#include "server/untComInt_Servidor.h"

#include "common/untComInt_Comum.h"
#include "common/untFuncoesGerais.h"
#include "platform/orm/Database.h"
#include "platform/rest/Server.h"
#include "server/untSessaoUsuario.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QTabWidget>
#include <QVBoxLayout>

#include <QDeadlineTimer>
#include <QMutex>
#include <QRandomGenerator>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>

namespace {

// Grava numa thread só, uma gravação por vez, na ordem.
QThreadPool& PoolGravacao() {
    // Built on first use and not deleted, so no static destructor waits on it at exit; waiting for
    // a pending write is the job of TerminaGravacao.
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(1);
        return p;
    }();
    return *pool;
}

// Um texto vindo de outro programa numa linha do Loga: sem quebras nem controles, e curto.
QString ParaLog(const QString& Texto) {
    // Cutting first bounds the loop to 200 characters whatever the sender wrote. Each control
    // character becomes one question mark, so a tab or a line break cannot split or shift the log
    // line.
    QString linha = Texto.left(200);
    for (QChar& c : linha) {
        if (c.unicode() < 32 || c.unicode() == 127)
            c = u'?';
    }
    return linha;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// BilhetesEventos

namespace BilhetesEventos {

namespace {
// A ticket carries only the user and its deadline; the random text is the key of the hash, so
// knowing the text is what proves the right to redeem it.
struct Bilhete {
    qint64 usuario = 0;
    QDeadlineTimer validade;
};
QMutex& Trava() {
    static QMutex trava;
    return trava;
}
// Returns the shared hash without locking. The caller must already hold Trava and keep it for as
// long as it uses the reference or an iterator.
QHash<QString, Bilhete>& Bilhetes() {
    static QHash<QString, Bilhete> bilhetes;
    return bilhetes;
}
} // namespace

// Makes the ticket from 32 system random bytes, filled as 8 words of 4 bytes; unpadded URL-safe
// Base64 turns them into 43 characters that travel as plain text. The random part runs outside the
// lock, which is held only for the hash.
QString Emite(qint64 IDUsuario) {
    QByteArray bytes(32, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
    const QString bilhete =
        QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    QMutexLocker trava(&Trava());
    auto& bilhetes = Bilhetes();
    // Each new ticket sweeps out the expired ones, so tickets that nobody redeems do not pile up.
    // The loop continues from the iterator erase returns, since the erased one is no longer valid.
    for (auto it = bilhetes.begin(); it != bilhetes.end();)
        it = it->validade.hasExpired() ? bilhetes.erase(it) : std::next(it);
    bilhetes.insert(bilhete, Bilhete{IDUsuario, QDeadlineTimer(TempoBilheteMs)});
    return bilhete;
}

// Lookup and removal happen under one lock, so two redemptions of the same text cannot both
// succeed. The entry goes even when it has expired, and the caller then gets 0, as for an unknown
// ticket.
qint64 Resgata(const QString& Bilhete) {
    QMutexLocker trava(&Trava());
    const auto it = Bilhetes().constFind(Bilhete);
    if (it == Bilhetes().cend())
        return 0;
    const qint64 usuario = it->validade.hasExpired() ? 0 : it->usuario;
    Bilhetes().erase(it);
    return usuario;
}

} // namespace BilhetesEventos

namespace IdentidadeRelay {
namespace {
QMutex& Trava() {
    static QMutex trava;
    return trava;
}
// Like the ticket hash, this is reached only with the lock held; Publicada returns a copy, so its
// caller may use the text after the lock is released.
QString& Identidade() {
    static QString identidade;
    return identidade;
}
} // namespace

void Publica(const QString& Identidade_) {
    QMutexLocker trava(&Trava());
    Identidade() = Identidade_;
}

QString Publicada() {
    QMutexLocker trava(&Trava());
    return Identidade();
}
} // namespace IdentidadeRelay

void RegistraBilheteEventos(rest::Server& Servidor, orm::Database& Banco) {
    Servidor.registerMethod(QStringLiteral("RelayEventos"), [](const rest::Request&) {
        // Read again on each request, not at registration, so the service can be registered before
        // the window publishes the identity and answers 503 until then.
        const QString relay = IdentidadeRelay::Publicada();
        if (relay.isEmpty())
            return rest::Response::error(503, QStringLiteral("O relay de eventos não está no ar."));
        return rest::Response::json(
            QJsonDocument(QJsonObject{{QStringLiteral("result"), relay}}).toJson(QJsonDocument::Compact));
    });
    // The handler keeps this pointer and uses it on every later call, so the database must outlive
    // the server's registered methods.
    orm::Database* banco = &Banco;
    Servidor.registerMethod(QStringLiteral("BilheteEventos"), [banco](const rest::Request& r) {
        // Só a sessão do próprio usuário: a conta do serviço não vincula um elo como ninguém.
        const qint64 usuario = IDUsuarioDaSessao(*banco, r);
        if (usuario <= 0)
            return rest::Response::error(409, QStringLiteral("A sessão não é de um usuário."));
        const QString bilhete = BilhetesEventos::Emite(usuario);
        return rest::Response::json(
            QJsonDocument(QJsonObject{{QStringLiteral("result"), bilhete}}).toJson(QJsonDocument::Compact));
    });
}

// ---------------------------------------------------------------------------------------------
// TRelayEventos

TRelayEventos::TRelayEventos(const QString& Grupo, QObject* parent) : QObject(parent) {
    manager_.setName(QStringLiteral("V2Manager"));
    manager_.setText(Grupo);
    manager_.setPassword(Grupo);
    manager_.setProfileText(QStringLiteral("V2Profile"));
    manager_.addAction(AcaoGetList);
    manager_.addResource(RecursoMensagens);
    // The default asks the manager for the identity proved in pairing. RecebeTexto, NomeDe and
    // Anuncia go through this function and treat a missing one as an empty identity.
    IdentidadeDe = [this](events::PeerId Peer) { return manager_.peerInfo(Peer).identifier; };
    connect(&manager_, &events::Manager::stringReceived, this, &TRelayEventos::RecebeTexto);
    // The description is stored at pairing so that later log lines need no peer information.
    // Readers fall back to the peer number when there is no entry.
    connect(&manager_, &events::Manager::peerPaired, this, [this](events::PeerId Peer) {
        const events::PeerInfo info = manager_.peerInfo(Peer);
        descricoes_.insert(Peer, info.address.toString() + QStringLiteral(" (") + ParaLog(info.text) + u')');
    });
    connect(&manager_, &events::Manager::peerDropped, this, &TRelayEventos::ConexaoCaiu);
    connect(&manager_, &events::Manager::pairingRefused, this,
            [](const QHostAddress& endereco, const QString& motivo) {
                Loga(QStringLiteral("Comunicador Interno: pareamento de ") + endereco.toString() +
                     QStringLiteral(" recusado: ") + motivo);
            });
    // Everything tied to the connection ends here, the user link included: a program that
    // reconnects needs a new ticket. Its names stay, either passed to another connection of the
    // same identity or marked absent.
    connect(&manager_, &events::Manager::peerUnpaired, this, [this](events::PeerId Peer) {
        descricoes_.remove(Peer);
        usuarios_.remove(Peer);
        bool mudou = false;
        for (FilaPrograma& fila : filas_) {
            if (fila.dono != Peer)
                continue;
            // Outra cópia do mesmo programa continua: o nome fica com ela.
            const events::PeerId outra = ConexaoDaIdentidade(fila.identidade, Peer);
            if (outra) {
                // No write is scheduled for this hand-over, because the file stores the identity
                // and not the connection.
                fila.dono = outra;
            } else if (!fila.foraDesde.isValid()) {
                // The clock starts only if it is not already running; a second start would
                // lengthen the reservation. vistoEm is the wall-clock twin of this moment, because
                // an elapsed timer means nothing after a restart.
                fila.foraDesde.start();
                fila.vistoEm = QDateTime::currentMSecsSinceEpoch();
                mudou = true;
            }
        }
        if (mudou)
            GravaReservas();
    });
    connect(&manager_, &events::Manager::discoveryUnavailable, this, [this](const QString& motivo) {
        const QString linha =
            QStringLiteral("Comunicador Interno: descoberta sem a porta ") +
            QString::number(manager_.options().discoveryPort) + QStringLiteral(" (") + motivo +
            QStringLiteral("); nova tentativa a cada %1 s").arg(manager_.options().discoveryRetryMs / 1000.0);
        Loga(linha);
        Q_EMIT Registro(linha, false);
    });
    connect(&manager_, &events::Manager::discoveryBound, this, [this](quint16 porta) {
        const QString linha =
            QStringLiteral("Comunicador Interno: descoberta atendendo na porta ") + QString::number(porta);
        Loga(linha);
        Q_EMIT Registro(linha, false);
    });
    // A single-shot timer at 0 ms fires once the current events are handled, so ten names changed
    // in one turn still cost one write.
    tmGrava_ = new QTimer(this);
    tmGrava_->setSingleShot(true);
    tmGrava_->setInterval(0); // as mudanças de uma volta do laço vão numa gravação só
    connect(tmGrava_, &QTimer::timeout, this, &TRelayEventos::GravaReservasAgora);
    tmExpira_ = new QTimer(this);
    tmExpira_->setInterval(60 * 1000);
    connect(tmExpira_, &QTimer::timeout, this, &TRelayEventos::ExpiraNomes);
    connect(&manager_, &events::Manager::actionRequested, this, [this](events::PeerId, const QString& acao) {
        if (acao == AcaoGetList)
            CriaListaMensagens();
    });
}

// The expiry timer starts before the manager, so reservations loaded from the file run out even
// when the manager fails to start.
bool TRelayEventos::Inicia(const events::Manager::Options& Opcoes, QString* Erro) {
    tmExpira_->start();
    return manager_.start(Opcoes, Erro);
}

// Finds a paired connection by its proved identity, 0 when there is none. Exceto leaves out a
// connection that is just being unpaired, so it is not chosen as its own successor whether or not
// the manager still lists it.
events::PeerId TRelayEventos::ConexaoDaIdentidade(const QString& Identidade, events::PeerId Exceto) const {
    if (Identidade.isEmpty())
        return 0;
    for (const events::PeerId peer : manager_.pairedPeers()) {
        if (peer != Exceto && manager_.peerInfo(peer).identifier == Identidade)
            return peer;
    }
    return 0;
}

// Dispatches by hint, not by the type inside the text. An announcement or a session link returns
// without publishing; a ping or an accepted message falls through to the publication at the end.
void TRelayEventos::RecebeTexto(events::PeerId De, const QString& Dica, const QString& Texto) {
    if (Dica == TipoMensagem::CRIA_PROFILE) {
        Q_EMIT Registro(Texto, false);
        Anuncia(De, Texto);
        return; // um anúncio não publica nada
    }
    // This branch emits nothing with the received text, so the ticket itself does not show up in
    // the window's log.
    if (Dica == DicaVinculaSessao) {
        VinculaSessao(De, Texto);
        return;
    }
    const QString identidade = IdentidadeDe ? IdentidadeDe(De) : QString();
    if (Dica == TipoMensagem::PING) {
        Q_EMIT Registro(Texto, true);
        TMensagem mensagem;
        mensagem.FromString(Texto);
        // The pong goes to the queue named in the message, and only if the sender has the identity
        // that holds that name. A ping for another program's name or an unknown one gets no
        // answer, yet still triggers a publication.
        const auto fila = filas_.find(mensagem.Valor);
        if (fila != filas_.end() && !identidade.isEmpty() && fila->identidade == identidade)
            fila->textos << QString(TipoMensagem::PONG);
    } else {
        Q_EMIT Registro(Texto, false);
        if (Dica == TipoMensagem::DESLOGA_USUARIO) {
            // Derrubar a sessão de U: só o próprio U, de uma conexão vinculada à sessão dele. Uma
            // conexão sem vínculo só passa com DeslogaSoDeVinculados falso (os testes do núcleo).
            TMensagem mensagem;
            mensagem.FromString(Texto);
            // Text that is not a number converts to 0, and 0 or less is refused in either mode.
            // With DeslogaSoDeVinculados on, a connection linked to user 7 passes for destination
            // 7 and is refused for 8, and an unlinked one is refused for both.
            const qint64 usuario = mensagem.IDUsuario_Destino.toLongLong();
            const qint64 vinculado = UsuarioDe(De);
            if (usuario <= 0 || (vinculado != 0 && vinculado != usuario) ||
                (vinculado == 0 && DeslogaSoDeVinculados)) {
                const QString linha =
                    QStringLiteral("Comunicador Interno: DESLOGA_USUARIO do usuário %1 recusada; a conexão (")
                        .arg(usuario) +
                    descricoes_.value(De, QString::number(De)) + QStringLiteral(") não é de uma sessão dele");
                Loga(linha);
                Q_EMIT Registro(linha, false);
                return;
            }
        }
        // Cada programa recebe a mensagem com o nome e a identidade de quem a mandou, conferidos
        // aqui; é por eles que decide se age. Só os programas presentes: a fila de quem está fora
        // não guarda nada.
        const QString carimbada = CarimbaMensagem(Texto, NomeDe(De), identidade, UsuarioDe(De));
        for (FilaPrograma& fila : filas_) {
            if (!fila.foraDesde.isValid())
                fila.textos << carimbada;
        }
    }
    CriaListaMensagens();
}

// Walks ordemFilas_ and not the hash, since a hash has no stable order; an identity with several
// names is therefore always stamped with the earliest one in the list.
QString TRelayEventos::NomeDe(events::PeerId Peer) const {
    const QString identidade = IdentidadeDe ? IdentidadeDe(Peer) : QString();
    if (identidade.isEmpty())
        return {};
    for (const QString& nome : ordemFilas_) {
        if (filas_.value(nome).identidade == identidade)
            return nome;
    }
    return {};
}

// Redeeming uses the ticket up whatever happens next. An invalid ticket leaves an existing link as
// it was, while a valid one replaces it, so a connection has one user at a time.
void TRelayEventos::VinculaSessao(events::PeerId De, const QString& Bilhete) {
    const qint64 usuario = BilhetesEventos::Resgata(Bilhete.trimmed());
    const QString descricao = descricoes_.value(De, QString::number(De));
    if (usuario <= 0) {
        Loga(QStringLiteral("Comunicador Interno: bilhete de sessão inválido de ") + descricao);
        return;
    }
    usuarios_.insert(De, usuario);
    Q_EMIT Registro(QStringLiteral("Conexão vinculada ao usuário %1: ").arg(usuario) + descricao, false);
}

// Only reports the reason. The queues, the description and the user link are handled by the
// peerUnpaired slot.
void TRelayEventos::ConexaoCaiu(events::PeerId Peer, const QString& Motivo) {
    const QString descricao = descricoes_.value(Peer, QString::number(Peer));
    Loga(QStringLiteral("Comunicador Interno: conexão com ") + descricao + QStringLiteral(" encerrada: ") +
         Motivo);
    Q_EMIT Registro(QStringLiteral("Conexão encerrada: ") + descricao + QStringLiteral(" - ") + Motivo,
                    false);
}

// Ends in one of four ways: ignored without a name or identity, refused with a notice, the
// existing queue taken over, or a new queue and resource created. Names are held by identity; the
// connection in dono only says who serves the name now.
void TRelayEventos::Anuncia(events::PeerId De, const QString& Texto) {
    TMensagem mensagem;
    mensagem.FromString(Texto);
    const QString nome = mensagem.Valor;
    const QString identidade = IdentidadeDe ? IdentidadeDe(De) : QString();
    if (nome.isEmpty() || identidade.isEmpty())
        return;
    // Os nomes dos programas do próprio servidor: "MONITOR" só para o monitor que ele provisiona,
    // o do servidor para ninguém.
    if (nome == NomeServidor ||
        (nome == NomeMonitor && !IdentidadeMonitor.isEmpty() && identidade != IdentidadeMonitor)) {
        Q_EMIT Registro(QStringLiteral("Nome reservado ao servidor: ") + nome, false);
        Loga(QStringLiteral("Comunicador Interno: anúncio de \"") + ParaLog(nome) +
             QStringLiteral("\" recusado; o nome é de um programa do servidor (") +
             descricoes_.value(De, QString::number(De)) + u')');
        AvisaRecusa(De, nome);
        return;
    }
    const auto fila = filas_.find(nome);
    if (fila != filas_.end()) {
        // A fila e o recurso ficam como estão; passam à conexão nova do mesmo programa, e a outro
        // programa só depois de o dono ficar fora pelo tempo da reserva.
        if (fila->identidade != identidade) {
            // Asks the manager for the holder's real state instead of trusting dono, which may
            // still hold the number of a connection that is gone.
            const bool donoPareado = ConexaoDaIdentidade(fila->identidade) != 0;
            // If the holder is gone but no absence was recorded, the count starts now. This
            // announcement is then refused, as the time outside is close to 0, and a later one can
            // succeed after the full reservation.
            if (!donoPareado && !fila->foraDesde.isValid())
                fila->foraDesde.start();
            // With the default of 1800000 ms, a holder 29 minutes away still blocks the name and
            // one 30 minutes away does not. A paired holder blocks it however long the time.
            if (donoPareado || ForaHaMs(*fila) < TempoReservaNomeMs) {
                Q_EMIT Registro(QStringLiteral("Nome em uso por outra conexão: ") + nome, false);
                Loga(QStringLiteral("Comunicador Interno: anúncio de \"") + ParaLog(nome) +
                     QStringLiteral("\" recusado; o nome é de outro programa (") +
                     descricoes_.value(De, QString::number(De)) + u')');
                AvisaRecusa(De, nome);
                return;
            }
            // Checked before the queue is touched, so a refusal for too many names leaves the old
            // holder's reservation intact.
            if (!CabeMaisUmNome(De, nome))
                return;
            fila->identidade = identidade;
            fila->textos.clear(); // o que era do outro programa não passa a este
        } else if (fila->dono != De && !CabeMaisUmNome(De, nome)) {
            return;
        }
        fila->dono = De;
        fila->foraDesde.invalidate();
        // Must be cleared with foraDesde. If 600000 ms from before a restart stayed here, the next
        // absence would expire after 20 minutes instead of 30.
        fila->foraAntesMs = 0;
        fila->vistoEm = QDateTime::currentMSecsSinceEpoch();
        if (!manager_.hasResource(nome))
            manager_.addResource(nome, De);
        manager_.setResourceOwner(nome, De);
        // Dono and identity are set on the resource along with the queue, so that both sides agree
        // on who holds the name.
        manager_.setResourceOwnerIdentity(nome, identidade);
        GravaReservas();
        return;
    }
    if (manager_.hasResource(nome))
        return; // "Mensagens" não é nome de programa
    if (!CabeMaisUmNome(De, nome))
        return;
    // The order follows the fields of FilaPrograma: no texts, the connection, its identity, an
    // invalid timer meaning present, and seen now. foraAntesMs keeps its default of 0.
    filas_.insert(nome, FilaPrograma{QStringList(), De, identidade, QElapsedTimer(),
                                     QDateTime::currentMSecsSinceEpoch()});
    ordemFilas_ << nome;
    manager_.addResource(nome, De);
    manager_.setResourceOwnerIdentity(nome, identidade);
    GravaReservas();
}

// The queue, its place in the order and the resource must go together, or a name would stay half
// alive. It does not schedule a write; the caller does that once for the whole batch.
void TRelayEventos::RetiraNome(const QString& Nome) {
    filas_.remove(Nome);
    ordemFilas_.removeOne(Nome);
    manager_.removeResource(Nome);
}

// Collects the expired names first, because removing from the hash during the walk would
// invalidate the iterator. A name whose holder's identity is paired again is kept, even if it has
// not been announced yet.
void TRelayEventos::ExpiraNomes() {
    QStringList vencidos;
    for (auto it = filas_.cbegin(); it != filas_.cend(); ++it) {
        if (it->foraDesde.isValid() && ForaHaMs(*it) >= TempoReservaNomeMs &&
            !ConexaoDaIdentidade(it->identidade))
            vencidos << it.key();
    }
    for (const QString& nome : std::as_const(vencidos))
        RetiraNome(nome);
    if (!vencidos.isEmpty()) {
        Q_EMIT Registro(QStringLiteral("Nomes expirados: %1").arg(vencidos.size()), false);
        GravaReservas();
    }
}

// Counts the other names served by this connection, leaving out the one asked for. With 3 others
// the new one is the fourth and fits; with 4 it is refused, logged and reported to the sender
// here, so callers just return.
bool TRelayEventos::CabeMaisUmNome(events::PeerId De, const QString& Nome) {
    qsizetype nomes = 0;
    for (auto it = filas_.cbegin(); it != filas_.cend(); ++it) {
        if (it->dono == De && it.key() != Nome)
            ++nomes;
    }
    if (nomes < MaxNomesPorConexao)
        return true;
    Q_EMIT Registro(QStringLiteral("Nomes demais numa conexão: ") + Nome, false);
    Loga(QStringLiteral("Comunicador Interno: anúncio de \"") + ParaLog(Nome) +
         QStringLiteral("\" recusado; a conexão já tem %1 nomes (").arg(nomes) +
         descricoes_.value(De, QString::number(De)) + u')');
    AvisaRecusa(De, Nome);
    return false;
}

// Goes to the refused connection alone, under the name it asked for; the queue of the real holder
// is not touched.
void TRelayEventos::AvisaRecusa(events::PeerId De, const QString& Nome) {
    manager_.sendResourceTo(De, Nome, QString(TipoMensagem::NOME_RECUSADO));
}

// Call it after ArquivoReservas is set and before Inicia, so that a program arriving early cannot
// take a reserved name. No path configured or no file yet means there is nothing to load.
void TRelayEventos::CarregaReservas() {
    if (ArquivoReservas.isEmpty())
        return;
    QFile arquivo(ArquivoReservas);
    if (!arquivo.exists())
        return;
    QJsonParseError erro{};
    QJsonDocument documento;
    if (arquivo.open(QIODevice::ReadOnly))
        documento = QJsonDocument::fromJson(arquivo.readAll(), &erro);
    arquivo.close();
    if (!arquivo.isOpen() && (erro.error != QJsonParseError::NoError || !documento.isArray())) {
        // Cortado ou estragado: fica de lado para quem quiser ver, e as reservas começam do zero.
        const QString deLado = ArquivoReservas + QStringLiteral(".ilegivel");
        // QFile::rename does not overwrite, so an earlier set-aside file is removed first; only
        // the latest one is kept.
        QFile::remove(deLado);
        const bool movido = QFile::rename(ArquivoReservas, deLado);
        const QString linha = QStringLiteral("Comunicador Interno: arquivo de reservas de nome ilegível (") +
                              (erro.error != QJsonParseError::NoError ? erro.errorString()
                                                                      : QStringLiteral("não é uma lista")) +
                              (movido ? QStringLiteral("); posto de lado em ") + deLado
                                      : QStringLiteral("); não foi possível pô-lo de lado"));
        Loga(linha);
        Q_EMIT Registro(linha, false);
        return;
    }
    const qint64 agora = QDateTime::currentMSecsSinceEpoch();
    for (const QJsonValue& valor : documento.array()) {
        const QString nome = valor[QLatin1String("nome")].toString();
        const QString identidade = valor[QLatin1String("identidade")].toString();
        // An entry without a time counts as seen now and gets the full reservation. Milliseconds
        // since the epoch fit exactly in a JSON double.
        const qint64 visto = qint64(valor[QLatin1String("visto")].toDouble(double(agora)));
        // Incomplete entries are skipped, a repeated name keeps its first entry, and names of the
        // server's own programs or existing resources are not reserved from the file.
        if (nome.isEmpty() || identidade.isEmpty() || filas_.contains(nome) || manager_.hasResource(nome) ||
            nome == NomeServidor || nome == NomeMonitor)
            continue;
        // O dono ainda não voltou: a reserva conta de quando ele foi visto, e o recurso não vai a
        // ninguém até ele anunciar de novo.
        const qint64 fora = qBound<qint64>(0, agora - visto, TempoReservaNomeMs);
        if (fora >= TempoReservaNomeMs)
            continue;
        // The earlier absence goes into foraAntesMs and the timer counts on from here; ForaHaMs
        // adds the two. vistoEm keeps the stored time, so a restart does not renew the
        // reservation.
        FilaPrograma fila{QStringList(), SemDono, identidade, QElapsedTimer(), visto, fora};
        fila.foraDesde.start();
        filas_.insert(nome, fila);
        ordemFilas_ << nome;
        manager_.addResource(nome, SemDono);
        manager_.setResourceOwnerIdentity(nome, identidade);
    }
}

// An active timer is left alone: the content is built only when it fires, so this change is
// already covered.
void TRelayEventos::GravaReservas() {
    if (!ArquivoReservas.isEmpty() && !tmGrava_->isActive())
        tmGrava_->start();
}

void TRelayEventos::GravaReservasAgora() {
    tmGrava_->stop();
    if (ArquivoReservas.isEmpty())
        return;
    if (gravacao_.isRunning()) {
        // Uma de cada vez: as mudanças de enquanto isso vão juntas na próxima.
        tmGrava_->start(20);
        return;
    }
    tmGrava_->setInterval(0);
    const qint64 agora = QDateTime::currentMSecsSinceEpoch();
    QJsonArray reservas;
    for (const QString& nome : std::as_const(ordemFilas_)) {
        const FilaPrograma& fila = filas_[nome];
        // A present owner is written as seen now and an absent one with the moment it left, so
        // after a crash the file still gives a present owner time from the last write.
        reservas.append(QJsonObject{{"nome", nome},
                                    {"identidade", fila.identidade},
                                    {"visto", double(fila.foraDesde.isValid() ? fila.vistoEm : agora)}});
    }
    // O arquivo inteiro de uma vez (QSaveFile: o novo só toma o lugar do velho quando completo),
    // fora da thread do relay.
    const QByteArray conteudo = QJsonDocument(reservas).toJson(QJsonDocument::Compact);
    const QString caminho = ArquivoReservas;
    // The task works on its own copies of the content and path, so it does not touch the relay's
    // state from the other thread.
    gravacao_ = QtConcurrent::run(&PoolGravacao(), [conteudo, caminho] {
        QSaveFile arquivo(caminho);
        // The steps stop at the first failure, and a QSaveFile that is not committed leaves the
        // old file in place. The permissions are restricted before any content is written.
        if (!arquivo.open(QIODevice::WriteOnly) ||
            !arquivo.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
            arquivo.write(conteudo) < 0 || !arquivo.commit())
            Loga(QStringLiteral("Comunicador Interno: reservas de nome não gravadas em ") + caminho);
    });
}

// The running write must end first, otherwise GravaReservasAgora would only postpone itself again.
// The last wait covers the write just started, or one that was running with nothing scheduled.
void TRelayEventos::TerminaGravacao() {
    if (tmGrava_->isActive()) {
        gravacao_.waitForFinished();
        GravaReservasAgora();
    }
    gravacao_.waitForFinished();
}

// Runs while the members still exist, so changes from the last turn reach the file before the
// timer and queues are gone.
TRelayEventos::~TRelayEventos() {
    TerminaGravacao();
}

// Swaps the texts out of each present queue, joins them and sets the resource once, so a queue is
// left empty after its texts are taken. Resources without a queue count as having no texts.
void TRelayEventos::CriaListaMensagens() {
    // Filas com os mesmos textos (o caso comum: um evento para todos) publicam uma só lista, sem
    // uma cópia por nome.
    QHash<QList<quintptr>, QString> listas;
    QList<QStringList> vivos; // os textos ficam vivos até o fim: os endereços não se repetem
    for (const QString& nome : manager_.resourceNames()) {
        QStringList textos;
        const auto fila = filas_.find(nome);
        if (fila != filas_.end()) {
            if (fila->foraDesde.isValid())
                continue; // fora: nada para publicar, nada a registrar
            textos.swap(fila->textos);
        }
        QList<quintptr> chave;
        chave.reserve(textos.size());
        // The key is made of buffer addresses, not contents: implicitly shared strings have the
        // same address, so comparing is cheap. Equal texts in separate buffers only cost one more
        // join. Reading through as_const avoids a detach, which would change the address.
        for (const QString& texto : std::as_const(textos))
            chave << quintptr(texto.constData());
        auto pronta = listas.find(chave);
        if (pronta == listas.end())
            pronta = listas.insert(chave, JuntaListaMensagens(textos));
        const QString lista = *pronta;
        vivos << textos;
        if (!lista.isEmpty()) {
            manager_.setResourceValue(nome, lista);
            Q_EMIT Registro(QStringLiteral("Mandou para:") + nome, false);
        } else {
            Q_EMIT Registro(QStringLiteral("Sem mensagems para: ") + nome, false);
        }
    }
}

void TRelayEventos::EnfileiraMensagensTeste() {
    const QString agora = FormataCriadoEm(QDateTime::currentDateTime());
    const auto exemplo = [&](const QString& tipo, const QString& valor) {
        TMensagem mensagem{tipo, valor, QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0"), agora};
        return mensagem.ToString();
    };
    const QStringList exemplos{exemplo(TipoMensagem::ENVIOU_EMAIL_SAIDA, QStringLiteral("0")),
                               exemplo(QStringLiteral("TESTE"), QStringLiteral("Teste 1")),
                               exemplo(QStringLiteral("TESTE"), QStringLiteral("Teste 2")),
                               exemplo(QStringLiteral("TESTE"), QStringLiteral("Teste 3"))};
    // Stamped once, before the loop over the queues, so the copies share their buffers and the
    // joined list can be reused.
    QStringList carimbados;
    for (const QString& exemplo : exemplos)
        carimbados << CarimbaMensagem(exemplo, NomeServidor, manager_.identifier());
    for (FilaPrograma& fila : filas_)
        fila.textos << carimbados;
    CriaListaMensagens();
}

// ---------------------------------------------------------------------------------------------
// TfrmComInt_Servidor

TfrmComInt_Servidor::TfrmComInt_Servidor(const events::Manager::Options& Opcoes, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint) {
    setWindowTitle(QStringLiteral("Comunicador Interno"));
    resize(640, 420);

    paginas_ = new QTabWidget(this);
    auto* pagina1 = new QWidget;
    mmo1 = new QPlainTextEdit;
    mmo1->setReadOnly(true);
    mmo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    mmo1->setMaximumBlockCount(10000); // o servidor fica no ar por meses
    // Mouse events of a text edit arrive at its viewport, so the filter for the double click has
    // to be installed there and not on the widget itself.
    mmo1->viewport()->installEventFilter(this);
    chkMostraTodas = new QCheckBox(QStringLiteral("Mostra todas"));
    btn1 = new QPushButton;
    btn2 = new QPushButton;
    auto* barra = new QHBoxLayout;
    barra->addWidget(chkMostraTodas);
    barra->addStretch();
    barra->addWidget(btn1);
    barra->addWidget(btn2);
    auto* layout1 = new QVBoxLayout(pagina1);
    layout1->addWidget(mmo1);
    layout1->addLayout(barra);

    auto* pagina2 = new QWidget;
    mmo2 = new QPlainTextEdit;
    mmo3 = new QPlainTextEdit;
    for (QPlainTextEdit* memo : {mmo2, mmo3}) {
        memo->setReadOnly(true);
        memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    }
    auto* layout2 = new QHBoxLayout(pagina2);
    layout2->addWidget(mmo2);
    layout2->addWidget(mmo3);

    paginas_->addTab(pagina1, QStringLiteral("Mensagens"));
    paginas_->addTab(pagina2, QStringLiteral("Recursos"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(paginas_);

    QString grupo;
    QString erro;
    // A failure to read the group is kept in erro. The relay object is still created, since the
    // window and Relay() depend on it, but it is not started.
    try {
        grupo = LeProfileGrupo();
    } catch (const std::exception& e) {
        erro = QString::fromLocal8Bit(e.what());
    }
    relay_ = new TRelayEventos(grupo, this);
    tmRegistro_ = new QTimer(this);
    // Single-shot, started by the first pending line, so the window has no timer running while
    // nothing happens.
    tmRegistro_->setSingleShot(true);
    tmRegistro_->setInterval(100);
    connect(tmRegistro_, &QTimer::timeout, this, &TfrmComInt_Servidor::DescarregaRegistro);
    connect(relay_, &TRelayEventos::Registro, this, [this](const QString& linha, bool ping) {
        if (!ping || chkMostraTodas->isChecked())
            Registra(linha);
    });
    connect(btn1, &QPushButton::clicked, relay_, &TRelayEventos::EnfileiraMensagensTeste);
    connect(btn2, &QPushButton::clicked, this, &TfrmComInt_Servidor::MostraNomes);

    // A mesma identidade a cada início: os programas guardam a do relay no primeiro pareamento e
    // só pareiam com ela depois.
    const QByteArray semente = LeIdentidadeEventos();
    // The seed has to be set before the identifier is published just below and before the relay
    // starts, as both depend on the identity.
    if (!semente.isEmpty())
        relay_->V2Manager().setIdentitySeed(semente);
    // Os clientes noutra máquina a pedem ao serviço, na sessão do agente.
    IdentidadeRelay::Publica(relay_->V2Manager().identifier());
    // Os clientes se vinculam à sessão do agente: só um elo vinculado a U derruba a sessão de U.
    relay_->DeslogaSoDeVinculados = true;
    // O monitor roda ao lado: recebe daqui a identidade do relay e a sua própria, e só ela tem o
    // nome "MONITOR".
    try {
        TEventosMonitor monitor = LeEventosMonitor();
        if (monitor.Semente.size() != events::kIdentitySeedBytes)
            monitor.Semente = events::newIdentitySeed();
        if (monitor.Relay != relay_->V2Manager().identifier()) {
            monitor.Relay = relay_->V2Manager().identifier();
            GravaEventosMonitor(monitor);
        }
        relay_->IdentidadeMonitor = events::identityFromSeed(monitor.Semente).identifier;
    } catch (const std::exception& e) {
        Loga(QStringLiteral("Comunicador Interno: identidade do monitor: ") +
             QString::fromLocal8Bit(e.what()));
    }
    try {
        const QString pasta = PathAppData();
        QDir().mkpath(pasta);
        // Plain concatenation, so PathAppData must end with a separator. If the folder lookup
        // throws before this point, the path stays empty and the reservations live in memory only.
        relay_->ArquivoReservas = pasta + QStringLiteral("ReservasEventos.json");
        relay_->CarregaReservas();
    } catch (const std::exception& e) {
        Loga(QStringLiteral("Comunicador Interno: reservas de nome: ") + QString::fromLocal8Bit(e.what()));
    }
    // Last step on purpose: identity, session rule, monitor and reservations must be in place
    // before the first program can connect. An earlier group error skips the start and is reported
    // by the same block below.
    if (erro.isEmpty())
        relay_->Inicia(Opcoes, &erro);
    if (!erro.isEmpty()) {
        const QString linha = QStringLiteral("Comunicador Interno não iniciado: ") + erro;
        Loga(linha);
        Registra(linha);
        // Shows the failure at once instead of waiting for the timer, which later fires on an
        // empty list and does nothing.
        DescarregaRegistro();
    }
}

void TfrmComInt_Servidor::Registra(const QString& Linha) {
    // As mensagens dos programas são curtas; um texto enorme mostrado inteiro prenderia a
    // thread principal (e com ela o relay) só para diagramar a linha.
    linhasPendentes_ << LinhaRegistro(Linha);
    // The window keeps at most maximumBlockCount lines, so older pending ones would be dropped
    // anyway: with 10001 waiting and a limit of 10000, the oldest goes.
    if (linhasPendentes_.size() > mmo1->maximumBlockCount())
        linhasPendentes_.remove(0, linhasPendentes_.size() - mmo1->maximumBlockCount());
    // An active timer is not restarted; under a steady flow of lines a restart each time would
    // keep putting off the display.
    if (!tmRegistro_->isActive())
        tmRegistro_->start();
}

void TfrmComInt_Servidor::DescarregaRegistro() {
    if (linhasPendentes_.isEmpty())
        return;
    mmo1->appendPlainText(linhasPendentes_.join(u'\n'));
    linhasPendentes_.clear();
}

// A snapshot taken on the click, resources on the left and queues on the right. A resource without
// a queue, such as the fixed one for messages, appears only on the left.
void TfrmComInt_Servidor::MostraNomes() {
    mmo2->setPlainText(relay_->V2Manager().resourceNames().join(u'\n'));
    mmo3->setPlainText(relay_->NomesFilas().join(u'\n'));
}

void TfrmComInt_Servidor::closeEvent(QCloseEvent* event) {
    hide();
    // Ignoring the event keeps the window object alive, and with it the relay, which is its child.
    event->ignore();
}

bool TfrmComInt_Servidor::eventFilter(QObject* objeto, QEvent* evento) {
    if (objeto == mmo1->viewport() && evento->type() == QEvent::MouseButtonDblClick) {
        // Clears only what is shown; lines still pending appear at the next flush. Returning true
        // consumes the double click, so the text edit does not also select a word.
        mmo1->clear();
        return true;
    }
    return QWidget::eventFilter(objeto, evento);
}
