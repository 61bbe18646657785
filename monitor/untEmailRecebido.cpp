/*
 * Parses the raw bytes of a message with GMime and reads the sender, subject and attachment names
 * from the result. The reading functions accept a null message and return an empty string, so the
 * result of InterpretaEmail can be passed on directly. Text from the message has its control
 * characters replaced before it is returned.
 */
#include "monitor/untEmailRecebido.h"

#include "monitor/untFuncoesEmail.h"

#include <QStringList>

#include <gmime/gmime.h>

#include <mutex>

namespace {

const QString kCRLF = QStringLiteral("\r\n");

void IniciaGMime() {
    // GMime must be initialized before use, and call_once keeps this to one time even when several
    // threads parse their first message together.
    static std::once_flag feito;
    std::call_once(feito, [] { g_mime_init(); });
}

} // namespace

GMimeMessage* InterpretaEmail(const QByteArray& Bruto) {
    IniciaGMime();
    // Uma mensagem de 0 bytes é uma mensagem sem cabeçalho nem corpo (o GMime não a aceita).
    static const QByteArray vazia("\r\n");
    const QByteArray& texto = Bruto.isEmpty() ? vazia : Bruto;
    GMimeStream* stream =
        g_mime_stream_mem_new_with_buffer(texto.constData(), static_cast<size_t>(texto.size()));
    GMimeParser* parser = g_mime_parser_new_with_stream(stream);
    GMimeMessage* mensagem = g_mime_parser_construct_message(parser, nullptr);
    // Only the local references are released; the message has its own, which goes to the caller.
    g_object_unref(parser);
    g_object_unref(stream);
    return mensagem;
}

QString EnderecoDoRemetente(GMimeMessage* Email) {
    if (!Email)
        return QString();
    // The list belongs to the message and must not be released here.
    InternetAddressList* lista = g_mime_message_get_from(Email);
    if (!lista)
        return QString();
    for (int i = 0; i < internet_address_list_length(lista); ++i) {
        InternetAddress* endereco = internet_address_list_get_address(lista, i);
        // Address groups have no address of their own, so they are skipped.
        if (INTERNET_ADDRESS_IS_MAILBOX(endereco))
            return ControlesParaBrancos(QString::fromUtf8(internet_address_mailbox_get_addr(
                                            INTERNET_ADDRESS_MAILBOX(endereco))))
                .trimmed();
    }
    return QString();
}

QString AssuntoDoEmail(GMimeMessage* Email) {
    if (!Email)
        return QString();
    const char* assunto = g_mime_message_get_subject(Email);
    return assunto ? ControlesParaBrancos(QString::fromUtf8(assunto)) : QString();
}

QString NomesDosAnexos(GMimeMessage* Email) {
    if (!Email)
        return QString();
    QStringList nomes;
    GMimePartIter* iter = g_mime_part_iter_new(reinterpret_cast<GMimeObject*>(Email));
    // The do/while reads a part before advancing, so the iterator must already be valid.
    if (g_mime_part_iter_is_valid(iter)) {
        do {
            GMimeObject* parte = g_mime_part_iter_get_current(iter);
            if (GMIME_IS_PART(parte) && g_mime_part_is_attachment(GMIME_PART(parte))) {
                const char* nome = g_mime_part_get_filename(GMIME_PART(parte));
                // An attachment without a file name adds no line, so the names may be fewer than
                // the attachments.
                if (nome)
                    nomes << SemControlesDeDirecao(ControlesParaBrancos(QString::fromUtf8(nome)));
            }
        } while (g_mime_part_iter_next(iter));
    }
    g_mime_part_iter_free(iter);
    return nomes.join(kCRLF);
}
