/*
 * Writes and parses the text messages of the event channel, and keeps on disk the identities that
 * channel uses. TMensagem writes its fields as name="value" pairs that ParamByNameAsString reads
 * back, and CarimbaMensagem puts the sender's data in front. EnviaMensagemInterna builds a message
 * and passes it to the function registered by DefineCanalEventos, which is shared under a mutex.
 * TFilaPareamento holds messages in arrival order, without duplicates, until a send function
 * accepts them.
 */
#include "common/untComInt_Comum.h"

#include "common/untFuncoesGerais.h"
#include "platform/events/Manager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QMutexLocker>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>

#include <exception>

namespace {

constexpr QChar kSeparadorLista(0x00A7); // "§"
constexpr QChar kAspas(u'"');

// Covers the space and all control characters below it, such as tab and line breaks, but not the
// no-break space.
bool ehBranco(QChar c) {
    return c.unicode() <= u' ';
}

char16_t minusculaAscii(char16_t c) {
    return c >= u'A' && c <= u'Z' ? char16_t(c + (u'a' - u'A')) : c;
}

// Only A to Z are folded, so the result does not depend on the locale; accented letters must match
// exactly.
bool mesmoNomeAscii(QStringView a, QStringView b) {
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (minusculaAscii(a[i].unicode()) != minusculaAscii(b[i].unicode()))
            return false;
    }
    return true;
}

// The result is a view into the given text and is valid only while that text lives. A text made
// only of blanks gives an empty view.
QStringView apara(QStringView texto) {
    qsizetype inicio = 0;
    qsizetype fim = texto.size();
    while (inicio < fim && ehBranco(texto[inicio]))
        ++inicio;
    while (fim > inicio && ehBranco(texto[fim - 1]))
        --fim;
    return texto.sliced(inicio, fim - inicio);
}

// Lê um valor entre aspas que começa logo depois da aspa de abertura. Devolve a posição depois
// da aspa de fechamento (ou o fim do texto).
qsizetype leValorEscapado(const QString& texto, qsizetype pos, QString* valor) {
    while (pos < texto.size()) {
        const QChar c = texto[pos];
        // The character after a backslash is taken literally, so an escaped quote does not end the
        // value. A lone backslash at the end of the text is dropped. With a null valor the value
        // is only skipped.
        if (c == u'\\') {
            if (pos + 1 >= texto.size())
                return texto.size();
            if (valor)
                *valor += texto[pos + 1];
            pos += 2;
        } else if (c == kAspas) {
            return pos + 1;
        } else {
            if (valor)
                *valor += c;
            ++pos;
        }
    }
    return pos;
}

struct Canal {
    QMutex trava;
    TCanalEventos envia;
};

// Created on first use, so it does not depend on the initialization order of globals in other
// units.
Canal& canal() {
    static Canal instancia;
    return instancia;
}

} // namespace

QString EscapeQuotes(const QString& Texto) {
    QString resultado = Texto;
    // Backslashes go first; in the reverse order, those added for the quotes would be doubled too.
    // The text a"b\c becomes a\"b\\c.
    resultado.replace(QStringLiteral("\\"), QStringLiteral("\\\\"));
    resultado.replace(QStringLiteral("\""), QStringLiteral("\\\""));
    return resultado;
}

// The three sender fields are left out, although FromString reads them: they enter the text
// through CarimbaMensagem.
QString TMensagem::ToString() const {
    const auto par = [](const char* nome, const QString& valor) {
        return QLatin1String(nome) + QStringLiteral("=\"") + EscapeQuotes(valor) + QStringLiteral("\";");
    };
    return par("Tipo", Tipo) + par("Valor", Valor) + par("Caixa", Caixa) +
           par("IDUsuario_Criou", IDUsuario_Criou) + par("IDUsuario_Destino", IDUsuario_Destino) +
           par("Criado_Em", Criado_Em);
}

// Each field is looked up by name, so their order in the text does not matter. A field that is
// absent keeps its current value, and the "0" passed as default is discarded.
void TMensagem::FromString(const QString& Texto) {
    if (Texto.isEmpty())
        return;
    const std::pair<const char*, QString*> campos[] = {
        {"Tipo", &Tipo},
        {"Valor", &Valor},
        {"Caixa", &Caixa},
        {"IDUsuario_Criou", &IDUsuario_Criou},
        {"IDUsuario_Destino", &IDUsuario_Destino},
        {"Criado_Em", &Criado_Em},
        {"Remetente", &Remetente},
        {"IDRemetente", &IDRemetente},
        {"UsuarioRemetente", &UsuarioRemetente},
    };
    for (const auto& [nome, campo] : campos) {
        bool achou = false;
        QString valor;
        ParamByNameAsString(Texto, QLatin1String(nome), achou, valor, QStringLiteral("0"));
        if (achou)
            *campo = valor;
    }
}

// The stamp must come before Texto: ParamByNameAsString stops at the first match, so these values
// prevail over fields of the same name that Texto already carries.
QString CarimbaMensagem(const QString& Texto, const QString& Nome, const QString& Identidade,
                        qint64 Usuario) {
    return QStringLiteral("Remetente=\"") + EscapeQuotes(Nome) + QStringLiteral("\";IDRemetente=\"") +
           EscapeQuotes(Identidade) + QStringLiteral("\";UsuarioRemetente=\"") + QString::number(Usuario) +
           QStringLiteral("\";") + Texto;
}

// Removes the suffix " - [dd-dd-dddd]" and an optional number: "SALA - [00-00-0000] 2" gives
// "SALA". A name without that suffix gives an empty string.
QString ComputadorDoNomeCliente(const QString& Nome) {
    static const QRegularExpression padrao(QStringLiteral("^(.+) - \\[\\d{2}-\\d{2}-\\d{4}\\](?: \\d+)?$"));
    const QRegularExpressionMatch achou = padrao.match(Nome);
    return achou.hasMatch() ? achou.captured(1) : QString();
}

// The order of the tests matters. A message with no sender identity is unknown whatever its name
// says, and the relay is recognized by identity before any name is considered. A client needs both
// the name format and a positive user number; toLongLong gives 0 for text that is not a number.
TOrigemMensagem OrigemMensagem(const TMensagem& Mensagem, const QString& IdentidadeRelay) {
    if (Mensagem.IDRemetente.isEmpty() || Mensagem.IDRemetente == QLatin1String("0"))
        return TOrigemMensagem::Desconhecida;
    if (!IdentidadeRelay.isEmpty() && Mensagem.IDRemetente == IdentidadeRelay)
        return TOrigemMensagem::Servidor;
    if (Mensagem.Remetente == QLatin1String("MONITOR"))
        return TOrigemMensagem::Monitor;
    if (!ComputadorDoNomeCliente(Mensagem.Remetente).isEmpty() && Mensagem.UsuarioRemetente.toLongLong() > 0)
        return TOrigemMensagem::Cliente;
    return TOrigemMensagem::Desconhecida;
}

// The scan goes field by field from the start and the first match wins. Valor receives Padrao only
// when no field has the name.
void ParamByNameAsString(const QString& Texto, const QString& Nome, bool& Achou, QString& Valor,
                         const QString& Padrao) {
    Achou = false;
    qsizetype pos = 0;
    while (pos < Texto.size()) {
        const qsizetype igual = Texto.indexOf(u'=', pos);
        if (igual < 0)
            break;
        const QStringView nome = apara(QStringView(Texto).sliced(pos, igual - pos));
        qsizetype depois = igual + 1;
        const bool entreAspas = depois < Texto.size() && Texto[depois] == kAspas;
        if (mesmoNomeAscii(nome, Nome)) {
            Achou = true;
            if (entreAspas) {
                QString valor;
                leValorEscapado(Texto, depois + 1, &valor);
                Valor = valor;
            } else {
                // An unquoted value runs to the next semicolon or to the end of the text, and is
                // taken without undoing escapes.
                const qsizetype pontoEVirgula = Texto.indexOf(u';', depois);
                Valor = Texto.mid(depois, pontoEVirgula < 0 ? -1 : pontoEVirgula - depois);
            }
            return;
        }
        // A quoted value of another field is skipped whole, so separators inside it are not
        // mistaken for fields. In Tipo="x;Valor=9";Valor="1", looking up Valor gives 1.
        if (entreAspas)
            depois = leValorEscapado(Texto, depois + 1, nullptr);
        const qsizetype pontoEVirgula = Texto.indexOf(u';', depois);
        pos = pontoEVirgula < 0 ? Texto.size() : pontoEVirgula + 1;
    }
    Valor = Padrao;
}

QString FormataCriadoEm(const QDateTime& Momento) {
    return Momento.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
}

QString JuntaListaMensagens(const QStringList& Textos) {
    QString resultado;
    for (qsizetype i = 0; i < Textos.size(); ++i) {
        const QString& texto = Textos[i];
        if (i > 0)
            resultado += kSeparadorLista;
        // An empty item needs quotes to be visible, and blanks need them because
        // SeparaListaMensagens also ends an unquoted item at a blank. The items a, "b c" and an
        // empty one are joined as a§"b c"§"".
        const bool precisaAspas = texto.isEmpty() || std::any_of(texto.cbegin(), texto.cend(), [](QChar c) {
                                      return c == kAspas || c == kSeparadorLista || ehBranco(c);
                                  });
        if (!precisaAspas) {
            resultado += texto;
            continue;
        }
        QString dobrado = texto;
        // In this format a quote is escaped by doubling it, not with a backslash as in
        // EscapeQuotes.
        dobrado.replace(QStringLiteral("\""), QStringLiteral("\"\""));
        resultado += kAspas + dobrado + kAspas;
    }
    return resultado;
}

// Reverses JuntaListaMensagens. An empty text gives an empty list, while a list with one empty
// item is written as "" and comes back as one item.
QStringList SeparaListaMensagens(const QString& Texto) {
    QStringList itens;
    const qsizetype tamanho = Texto.size();
    qsizetype pos = 0;
    const auto pulaBrancos = [&] {
        while (pos < tamanho && ehBranco(Texto[pos]))
            ++pos;
    };
    pulaBrancos();
    while (pos < tamanho) {
        QString item;
        if (Texto[pos] == kAspas) {
            ++pos;
            // Two quotes in a row stand for one and a single quote closes the item. If the closing
            // quote is missing, the item takes the rest of the text.
            while (pos < tamanho) {
                if (Texto[pos] != kAspas) {
                    item += Texto[pos++];
                } else if (pos + 1 < tamanho && Texto[pos + 1] == kAspas) {
                    item += kAspas;
                    pos += 2;
                } else {
                    ++pos;
                    break;
                }
            }
        } else {
            const qsizetype inicio = pos;
            // When the position is already on a separator, this yields an empty item, so a§§b
            // gives three items.
            while (pos < tamanho && !ehBranco(Texto[pos]) && Texto[pos] != kSeparadorLista)
                ++pos;
            item = Texto.mid(inicio, pos - inicio);
        }
        itens << item;
        pulaBrancos();
        if (pos < tamanho && Texto[pos] == kSeparadorLista) {
            // The loop ends with the text, so the empty item after a final separator has to be
            // added here: a§ gives a and an empty item.
            if (pos + 1 == tamanho)
                itens << QString();
            ++pos;
            pulaBrancos();
        }
    }
    return itens;
}

QString LeProfileGrupo() {
    return TslCFG(QStringLiteral("ProfileGrupo"), ProfileGrupoPadrao);
}

QString LeSenhaManagerMonitor() {
    return TslCFG(QStringLiteral("SenhaManagerMonitor"), QStringLiteral("908172"));
}

QString LeSenhaManagerCliente() {
    return TslCFG(QStringLiteral("SenhaManagerCliente"), QStringLiteral("96837"));
}

// Returns the stored seed, or creates and stores a new one when the file is missing or does not
// decode to exactly 32 bytes. An empty result means failure.
QByteArray LeIdentidadeEventos() {
    constexpr int tamanho = 32;
    try {
        const QString pasta = PathAppData();
        const QString arquivo = pasta + QStringLiteral("IdentidadeEventos");
        QFile existente(arquivo);
        if (existente.open(QIODevice::ReadOnly)) {
            // 32 bytes take 44 characters in base64, so the 256-byte read limit leaves ample room
            // for the line end.
            const QByteArray semente = QByteArray::fromBase64(existente.read(256).trimmed());
            if (semente.size() == tamanho)
                return semente;
        }
        QByteArray semente(tamanho, Qt::Uninitialized);
        QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(semente.data()), tamanho / 4);
        QDir().mkpath(pasta);
        QSaveFile novo(arquivo);
        // Permissions are restricted before the seed is written, and commit() puts the file in
        // place only when complete. If saving fails the seed is not returned, since the next start
        // would generate a different one.
        if (!novo.open(QIODevice::WriteOnly) ||
            !novo.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
            novo.write(semente.toBase64() + '\n') < 0 || !novo.commit()) {
            Loga(QStringLiteral("Identidade dos eventos não gravada em ") + arquivo);
            return {};
        }
        return semente;
    } catch (const std::exception& e) {
        Loga(QStringLiteral("Identidade dos eventos: ") + QString::fromLocal8Bit(e.what()));
        return {};
    }
}

// Built without PathAppData, from the user's generic data folder and a fixed suffix.
QString ArquivoEventosMonitor() {
    return AddSlash(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)) +
           QStringLiteral("Tressel Software/Vexor Desk/VDesk_Servidor/EventosMonitor");
}

TEventosMonitor LeEventosMonitor() {
    QFile arquivo(ArquivoEventosMonitor());
    if (!arquivo.open(QIODevice::ReadOnly))
        return {};
    const QJsonObject objeto = QJsonDocument::fromJson(arquivo.read(4096)).object();
    TEventosMonitor eventos{
        objeto.value(QLatin1String("relay")).toString(),
        QByteArray::fromBase64(objeto.value(QLatin1String("monitor")).toString().toLatin1())};
    // Invalid JSON leads here as well, through empty fields. The pair is all or nothing: callers
    // get both the relay and a seed of the right size, or an empty structure.
    if (eventos.Relay.isEmpty() || eventos.Semente.size() != events::kIdentitySeedBytes)
        return {};
    return eventos;
}

bool GravaEventosMonitor(const TEventosMonitor& Eventos) {
    const QString caminho = ArquivoEventosMonitor();
    QDir().mkpath(QFileInfo(caminho).absolutePath());
    // QSaveFile writes to a temporary file, so a failure before commit() leaves the previous file
    // as it was.
    QSaveFile arquivo(caminho);
    if (arquivo.open(QIODevice::WriteOnly) &&
        arquivo.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) &&
        arquivo.write(QJsonDocument(QJsonObject{{"relay", Eventos.Relay},
                                                {"monitor", QString::fromLatin1(Eventos.Semente.toBase64())}})
                          .toJson(QJsonDocument::Compact)) >= 0 &&
        arquivo.commit())
        return true;
    Loga(QStringLiteral("Identidades dos eventos do monitor não gravadas em ") + caminho);
    return false;
}

// An empty result covers a missing file, an empty one and a caught exception alike.
QString LeRelayConhecido() {
    try {
        QFile arquivo(PathAppData() + QStringLiteral("RelayEventos"));
        if (!arquivo.open(QIODevice::ReadOnly))
            return {};
        return QString::fromLatin1(arquivo.read(256).trimmed());
    } catch (const std::exception& e) {
        Loga(QStringLiteral("Relay conhecido: ") + QString::fromLocal8Bit(e.what()));
        return {};
    }
}

bool GravaRelayConhecido(const QString& Identidade) {
    try {
        const QString pasta = PathAppData();
        QDir().mkpath(pasta);
        QSaveFile arquivo(pasta + QStringLiteral("RelayEventos"));
        if (arquivo.open(QIODevice::WriteOnly) &&
            arquivo.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) &&
            arquivo.write(Identidade.toLatin1() + '\n') >= 0 && arquivo.commit())
            return true;
        Loga(QStringLiteral("Identidade do relay não gravada em ") + arquivo.fileName());
    } catch (const std::exception& e) {
        Loga(QStringLiteral("Relay conhecido: ") + QString::fromLocal8Bit(e.what()));
    }
    return false;
}

// A cut line ends up 6 characters longer than MaxLinhaRegistro because of the added mark.
QString LinhaRegistro(const QString& Texto) {
    return Texto.size() > MaxLinhaRegistro ? Texto.left(MaxLinhaRegistro) + QStringLiteral(" [...]") : Texto;
}

void DefineCanalEventos(TCanalEventos Canal) {
    QMutexLocker trava(&canal().trava);
    canal().envia = std::move(Canal);
}

// Failures are only logged: the result is 0 on every path and says nothing about delivery.
int EnviaMensagemInterna(const QString& Tipo, const QString& Valor, qint64 Caixa, qint64 IDUsuario_Criou,
                         qint64 IDUsuario_Destino) {
    try {
        TMensagem mensagem;
        mensagem.Tipo = Tipo;
        mensagem.Valor = Valor;
        mensagem.Caixa = QString::number(Caixa);
        mensagem.IDUsuario_Criou = QString::number(IDUsuario_Criou);
        mensagem.IDUsuario_Destino = QString::number(IDUsuario_Destino);
        mensagem.Criado_Em = FormataCriadoEm(QDateTime::currentDateTime());
        TCanalEventos envia;
        {
            // The function is copied under the lock and called after releasing it, so a slow send
            // does not hold up DefineCanalEventos, and the sender can call it without deadlock.
            QMutexLocker trava(&canal().trava);
            envia = canal().envia;
        }
        if (!envia || !envia(Tipo, mensagem.ToString()))
            Loga(QStringLiteral("Mensagem %1 descartada: nenhum servidor pareado.").arg(Tipo));
    } catch (const std::exception& e) {
        Loga(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        Loga(QStringLiteral("EnviaMensagemInterna: erro desconhecido ao enviar %1.").arg(Tipo));
    }
    return 0;
}

// Starts from broadcast and the default port, and each setting replaces its part only when valid:
// a bad address does not prevent a valid port from being used. An exception keeps whatever was set
// so far.
QList<events::DiscoveryTarget> AlvosDescobertaEventos() {
    events::DiscoveryTarget alvo{QHostAddress(QHostAddress::Broadcast), events::kDefaultDiscoveryPort};
    try {
        const QString endereco = TslCFG(QStringLiteral("EnderecoDescobertaEventos"), QString());
        if (!endereco.isEmpty() && !QHostAddress(endereco).isNull())
            alvo.address = QHostAddress(endereco);
        bool ok = false;
        const int porta = TslCFG(QStringLiteral("PortaDescobertaEventos"), QString()).toInt(&ok);
        if (ok && porta > 0 && porta < 65536)
            alvo.port = quint16(porta);
    } catch (const std::exception& e) {
        Loga(QStringLiteral("tsl.cfg: ") + QString::fromLocal8Bit(e.what()));
    }
    return {alvo};
}

namespace {

// A mensagem sem Criado_Em: duas iguais a não ser pelo momento são a mesma para quem recebe.
QString ChaveEspera(const QString& Dica, const QString& Texto) {
    // Rebuilding the text through TMensagem also evens out field order, and drops the sender
    // fields that ToString does not write.
    TMensagem mensagem;
    mensagem.FromString(Texto);
    mensagem.Criado_Em.clear();
    return Dica + u'\n' + mensagem.ToString();
}

} // namespace

// Returns false when an equal message already waits; that one keeps its place and its original
// time.
bool TFilaPareamento::Guarda(const QString& Dica, const QString& Texto) {
    QString chave = ChaveEspera(Dica, Texto);
    if (chaves_.contains(chave))
        return false;
    // When full, the oldest message gives way to the new one, and its key leaves the set with it
    // so that an equal message can be queued again. The limit must be at least 1, because
    // takeFirst needs an item.
    if (itens_.size() >= limite_) {
        const TItem antiga = itens_.takeFirst();
        chaves_.remove(antiga.Chave);
        Loga(QStringLiteral("Mensagem %1 descartada: %2 mensagens já esperavam o pareamento.")
                 .arg(antiga.Dica)
                 .arg(limite_));
    }
    // The key must be inserted before the next line moves it into the item.
    chaves_.insert(chave);
    itens_.append(TItem{Dica, Texto, std::move(chave)});
    return true;
}

// Sends from the oldest on and stops at the first refusal, which preserves the order. A message
// leaves the queue only after Envia accepts it: with three waiting and the third refused, the
// result is 2 and one remains.
qsizetype
TFilaPareamento::Esvazia(const std::function<bool(const QString& Dica, const QString& Texto)>& Envia) {
    qsizetype enviadas = 0;
    while (!itens_.isEmpty()) {
        const TItem primeira = itens_.first();
        if (!Envia(primeira.Dica, primeira.Texto))
            break;
        chaves_.remove(primeira.Chave);
        itens_.removeFirst();
        ++enviadas;
    }
    return enviadas;
}
