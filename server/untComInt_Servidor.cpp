#include "server/untComInt_Servidor.h"

#include "common/untComInt_Comum.h"
#include "common/untFuncoesGerais.h"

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

#include <exception>

namespace {

// Um texto vindo de outro programa numa linha do Loga: sem quebras nem controles, e curto.
QString ParaLog(const QString& Texto) {
    QString linha = Texto.left(200);
    for (QChar& c : linha) {
        if (c.unicode() < 32 || c.unicode() == 127)
            c = u'?';
    }
    return linha;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TRelayEventos

TRelayEventos::TRelayEventos(const QString& Grupo, QObject* parent) : QObject(parent) {
    manager_.setName(QStringLiteral("V2Manager"));
    manager_.setText(Grupo);
    manager_.setPassword(Grupo);
    manager_.setProfileText(QStringLiteral("V2Profile"));
    manager_.addAction(AcaoGetList);
    manager_.addResource(RecursoMensagens);
    IdentidadeDe = [this](events::PeerId Peer) { return manager_.peerInfo(Peer).identifier; };
    connect(&manager_, &events::Manager::stringReceived, this, &TRelayEventos::RecebeTexto);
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
    connect(&manager_, &events::Manager::peerUnpaired, this, [this](events::PeerId Peer) {
        descricoes_.remove(Peer);
        for (FilaPrograma& fila : filas_) {
            if (fila.dono == Peer && !fila.foraDesde.isValid())
                fila.foraDesde.start();
        }
    });
    connect(&manager_, &events::Manager::actionRequested, this, [this](events::PeerId, const QString& acao) {
        if (acao == AcaoGetList)
            CriaListaMensagens();
    });
}

bool TRelayEventos::Inicia(const events::Manager::Options& Opcoes, QString* Erro) {
    return manager_.start(Opcoes, Erro);
}

void TRelayEventos::RecebeTexto(events::PeerId De, const QString& Dica, const QString& Texto) {
    if (Dica == TipoMensagem::CRIA_PROFILE) {
        Q_EMIT Registro(Texto, false);
        Anuncia(De, Texto);
        return; // um anúncio não publica nada
    }
    if (Dica == TipoMensagem::PING) {
        Q_EMIT Registro(Texto, true);
        TMensagem mensagem;
        mensagem.FromString(Texto);
        const auto fila = filas_.find(mensagem.Valor);
        if (fila != filas_.end() && fila->dono == De)
            fila->textos << QString(TipoMensagem::PONG);
    } else {
        Q_EMIT Registro(Texto, false);
        // Cada programa recebe a mensagem com o nome e a identidade de quem a mandou, conferidos
        // aqui; é por eles que decide se age.
        const QString carimbada =
            CarimbaMensagem(Texto, NomeDe(De), IdentidadeDe ? IdentidadeDe(De) : QString());
        for (FilaPrograma& fila : filas_)
            fila.textos << carimbada;
    }
    CriaListaMensagens();
}

QString TRelayEventos::NomeDe(events::PeerId Peer) const {
    for (const QString& nome : ordemFilas_) {
        if (filas_.value(nome).dono == Peer)
            return nome;
    }
    return {};
}

void TRelayEventos::ConexaoCaiu(events::PeerId Peer, const QString& Motivo) {
    const QString descricao = descricoes_.value(Peer, QString::number(Peer));
    Loga(QStringLiteral("Comunicador Interno: conexão com ") + descricao + QStringLiteral(" encerrada: ") +
         Motivo);
    Q_EMIT Registro(QStringLiteral("Conexão encerrada: ") + descricao + QStringLiteral(" - ") + Motivo,
                    false);
}

void TRelayEventos::Anuncia(events::PeerId De, const QString& Texto) {
    TMensagem mensagem;
    mensagem.FromString(Texto);
    const QString nome = mensagem.Valor;
    const QString identidade = IdentidadeDe ? IdentidadeDe(De) : QString();
    if (nome.isEmpty() || identidade.isEmpty())
        return;
    const auto fila = filas_.find(nome);
    if (fila != filas_.end()) {
        // A fila e o recurso ficam como estão; passam à conexão nova do mesmo programa, e a outro
        // programa só depois de o dono ficar fora pelo tempo da reserva.
        if (fila->identidade != identidade) {
            const bool donoPareado = manager_.isPaired(fila->dono);
            if (!donoPareado && !fila->foraDesde.isValid())
                fila->foraDesde.start();
            if (donoPareado || fila->foraDesde.elapsed() < TempoReservaNomeMs) {
                Q_EMIT Registro(QStringLiteral("Nome em uso por outra conexão: ") + nome, false);
                Loga(QStringLiteral("Comunicador Interno: anúncio de \"") + ParaLog(nome) +
                     QStringLiteral("\" recusado; o nome é de outro programa (") +
                     descricoes_.value(De, QString::number(De)) + u')');
                AvisaRecusa(De, nome);
                return;
            }
            if (!CabeMaisUmNome(De, nome))
                return;
            fila->identidade = identidade;
            GravaReservas();
        } else if (fila->dono != De && !CabeMaisUmNome(De, nome)) {
            return;
        }
        fila->dono = De;
        fila->foraDesde.invalidate();
        if (!manager_.hasResource(nome))
            manager_.addResource(nome, De);
        manager_.setResourceOwner(nome, De);
        return;
    }
    if (manager_.hasResource(nome))
        return; // "Mensagens" não é nome de programa
    if (!CabeMaisUmNome(De, nome))
        return;
    filas_.insert(nome, FilaPrograma{QStringList(), De, identidade, QElapsedTimer()});
    ordemFilas_ << nome;
    manager_.addResource(nome, De);
    GravaReservas();
}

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

void TRelayEventos::AvisaRecusa(events::PeerId De, const QString& Nome) {
    manager_.sendResourceTo(De, Nome, QString(TipoMensagem::NOME_RECUSADO));
}

void TRelayEventos::CarregaReservas() {
    if (ArquivoReservas.isEmpty())
        return;
    QFile arquivo(ArquivoReservas);
    if (!arquivo.open(QIODevice::ReadOnly))
        return;
    const QJsonArray reservas = QJsonDocument::fromJson(arquivo.readAll()).array();
    for (const QJsonValue& valor : reservas) {
        const QString nome = valor[QLatin1String("nome")].toString();
        const QString identidade = valor[QLatin1String("identidade")].toString();
        if (nome.isEmpty() || identidade.isEmpty() || filas_.contains(nome) || manager_.hasResource(nome))
            continue;
        // O dono ainda não voltou: a reserva conta a partir de agora, e o recurso não vai a
        // ninguém até ele anunciar de novo.
        FilaPrograma fila{QStringList(), SemDono, identidade, QElapsedTimer()};
        fila.foraDesde.start();
        filas_.insert(nome, fila);
        ordemFilas_ << nome;
        manager_.addResource(nome, SemDono);
    }
}

void TRelayEventos::GravaReservas() const {
    if (ArquivoReservas.isEmpty())
        return;
    QJsonArray reservas;
    for (const QString& nome : ordemFilas_)
        reservas.append(QJsonObject{{"nome", nome}, {"identidade", filas_.value(nome).identidade}});
    QSaveFile arquivo(ArquivoReservas);
    if (!arquivo.open(QIODevice::WriteOnly) ||
        !arquivo.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        arquivo.write(QJsonDocument(reservas).toJson(QJsonDocument::Compact)) < 0 || !arquivo.commit())
        Loga(QStringLiteral("Comunicador Interno: reservas de nome não gravadas em ") + ArquivoReservas);
}

void TRelayEventos::CriaListaMensagens() {
    // Filas com os mesmos textos (o caso comum: um evento para todos) publicam uma só lista, sem
    // uma cópia por nome.
    QHash<QList<quintptr>, QString> listas;
    QList<QStringList> vivos; // os textos ficam vivos até o fim: os endereços não se repetem
    for (const QString& nome : manager_.resourceNames()) {
        QStringList textos;
        const auto fila = filas_.find(nome);
        if (fila != filas_.end())
            textos.swap(fila->textos);
        QList<quintptr> chave;
        chave.reserve(textos.size());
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
    try {
        grupo = LeProfileGrupo();
    } catch (const std::exception& e) {
        erro = QString::fromLocal8Bit(e.what());
    }
    relay_ = new TRelayEventos(grupo, this);
    connect(relay_, &TRelayEventos::Registro, this, [this](const QString& linha, bool ping) {
        // As mensagens dos programas são curtas; um texto enorme mostrado inteiro prenderia a
        // thread principal (e com ela o relay) só para diagramar a linha.
        constexpr qsizetype maximo = 2000;
        if (!ping || chkMostraTodas->isChecked())
            mmo1->appendPlainText(linha.size() > maximo ? linha.left(maximo) + QStringLiteral(" [...]")
                                                        : linha);
    });
    connect(btn1, &QPushButton::clicked, relay_, &TRelayEventos::EnfileiraMensagensTeste);
    connect(btn2, &QPushButton::clicked, this, &TfrmComInt_Servidor::MostraNomes);

    // A mesma identidade a cada início: os programas guardam a do relay no primeiro pareamento e
    // só pareiam com ela depois.
    const QByteArray semente = LeIdentidadeEventos();
    if (!semente.isEmpty())
        relay_->V2Manager().setIdentitySeed(semente);
    try {
        const QString pasta = PathAppData();
        QDir().mkpath(pasta);
        relay_->ArquivoReservas = pasta + QStringLiteral("ReservasEventos.json");
        relay_->CarregaReservas();
    } catch (const std::exception& e) {
        Loga(QStringLiteral("Comunicador Interno: reservas de nome: ") + QString::fromLocal8Bit(e.what()));
    }
    if (erro.isEmpty())
        relay_->Inicia(Opcoes, &erro);
    if (!erro.isEmpty()) {
        const QString linha = QStringLiteral("Comunicador Interno não iniciado: ") + erro;
        Loga(linha);
        mmo1->appendPlainText(linha);
    }
}

void TfrmComInt_Servidor::MostraNomes() {
    mmo2->setPlainText(relay_->V2Manager().resourceNames().join(u'\n'));
    mmo3->setPlainText(relay_->NomesFilas().join(u'\n'));
}

void TfrmComInt_Servidor::closeEvent(QCloseEvent* event) {
    hide();
    event->ignore();
}

bool TfrmComInt_Servidor::eventFilter(QObject* objeto, QEvent* evento) {
    if (objeto == mmo1->viewport() && evento->type() == QEvent::MouseButtonDblClick) {
        mmo1->clear();
        return true;
    }
    return QWidget::eventFilter(objeto, evento);
}
