// Vazão do texto de e-mail do monitor: HtmlParaTexto sobre um corpo HTML de 1 MB e os decodificadores
// (Base64, quoted-printable, uuencode, palavras codificadas de cabeçalho), ao lado dos
// decodificadores do GMime sobre a mesma entrada, como referência. Imprime MB/s (1 MB = 10^6
// bytes de entrada) e se as duas saídas conferem.
//
//   build/bench/bench_texto_email
#include "monitor/untDecode.h"
#include "monitor/untFuncoesEmail.h"

#include <QCoreApplication>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gmime/gmime.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>

namespace {

// Times each text decoder on input built in memory and prints one table row per decoder. Every
// section of main follows the same path: build the input, convert it to the type each decoder
// takes, compare outputs where there is a reference, then let MBps time the lambdas and Linha
// print the row. Inputs come from fixed texts or a fixed seed, so runs are comparable. Every timed
// task returns a size that MBps adds to this volatile total, which keeps the optimiser from
// dropping work whose result is otherwise unused.
volatile qsizetype gSumidouro = 0;

// Repete a tarefa até somar ao menos meio segundo (e três rodadas); MB/s sobre `bytes` por rodada.
double MBps(qsizetype bytes, const std::function<qsizetype()>& tarefa) {
    using relogio = std::chrono::steady_clock;
    // This round runs before the clock starts, so first-use costs such as cold caches and lazy
    // initialisation stay out of the rate.
    gSumidouro = gSumidouro + tarefa(); // aquecimento
    int rodadas = 0;
    const auto inicio = relogio::now();
    std::chrono::duration<double> decorrido{};
    do {
        gSumidouro = gSumidouro + tarefa();
        ++rodadas;
        decorrido = relogio::now() - inicio;
    } while (rodadas < 3 || decorrido.count() < 0.5);
    // 1,000,000 bytes over 60 rounds in 0.51 s gives about 117.6 MB/s.
    return double(bytes) * rodadas / decorrido.count() / 1e6;
}

// A gmime rate of 0 means there is no reference decoder for the row, and a dash is printed in its
// column.
void Linha(const char* entrada, qsizetype bytes, double nosso, double gmime, const char* confere) {
    if (gmime > 0)
        std::printf("%-34s %8.2f MB %12.1f %12.1f %10s\n", entrada, bytes / 1e6, nosso, gmime, confere);
    else
        std::printf("%-34s %8.2f MB %12.1f %12s %10s\n", entrada, bytes / 1e6, nosso, "-", confere);
}

QByteArray BytesAleatorios(qsizetype n) {
    // The buffer may start uninitialised because the loop writes every position. The fixed seed
    // yields the same bytes on every run.
    QByteArray r(n, Qt::Uninitialized);
    QRandomGenerator gerador(20261215);
    for (qsizetype i = 0; i < n; ++i)
        r[i] = char(gerador.bounded(256));
    return r;
}

// Base64 em linhas de 76 caracteres com CR LF, como no corpo de uma mensagem.
QByteArray Base64EmLinhas(const QByteArray& dados) {
    // toBase64 returns one unbroken string, which the loop cuts up. 76 is a multiple of four, so
    // no four-character group straddles a line: 750,000 bytes become 1,000,000 characters in
    // 13,158 lines, the last one holding 68.
    const QByteArray b = dados.toBase64();
    QByteArray r;
    for (qsizetype i = 0; i < b.size(); i += 76)
        r += b.mid(i, 76) + "\r\n";
    return r;
}

// Encodes byte by byte while tracking the width of the current output line. Each piece, a literal
// character or a three-character escape, is appended whole, so a soft break never splits an
// escape.
QByteArray QuotedPrintable(const QByteArray& dados) {
    QByteArray r;
    int coluna = 0;
    for (char c : dados) {
        const uchar u = uchar(c);
        QByteArray pedaco;
        // A newline in the data becomes a hard CR LF break, so decoding yields CR LF where the
        // data had a bare LF. The comparison in main allows for this.
        if (c == '\n') {
            r += "\r\n";
            coluna = 0;
            continue;
        }
        // The equals sign is escaped as well, because it introduces escapes and soft breaks. Byte
        // 0xE3 becomes =E3, and a tab becomes =09 thanks to the padding.
        if ((u >= 33 && u <= 126 && u != '=') || u == ' ')
            pedaco = QByteArray(1, c);
        else
            pedaco = "=" + QByteArray::number(u, 16).toUpper().rightJustified(2, '0');
        // The limit is 75 because the soft break adds its own equals sign, making 76 at most. At
        // column 73 an escape would reach 76, so the break comes first.
        if (coluna + pedaco.size() > 75) {
            r += "=\r\n";
            coluna = 0;
        }
        r += pedaco;
        coluna += int(pedaco.size());
    }
    return r;
}

// Maps a value from 0 to 63 to a printable character. Zero becomes a backtick instead of a space,
// so no line contains or ends in blanks; 45 becomes M.
char CaractereUU(unsigned v) {
    return v == 0 ? '`' : char(v + 32);
}

// Each line is a length character, four characters per group of three bytes, and a newline. A full
// line of 45 bytes takes 62 characters: M, 60 of data and the newline.
QByteArray UUEmLinhas(const QByteArray& dados) {
    QByteArray r;
    for (qsizetype i = 0; i < dados.size(); i += 45) {
        const QByteArray parte = dados.mid(i, 45);
        r += CaractereUU(unsigned(parte.size()));
        for (qsizetype j = 0; j < parte.size(); j += 3) {
            // Packs three bytes into 24 bits, with zeros for bytes past the end; the length
            // character tells the decoder how many are real. The bytes of "Cat" split into 16, 54,
            // 5 and 52, written as 0V%T.
            const unsigned v = (uchar(parte[j]) << 16) |
                               ((j + 1 < parte.size() ? uchar(parte[j + 1]) : 0) << 8) |
                               (j + 2 < parte.size() ? uchar(parte[j + 2]) : 0);
            for (int k = 3; k >= 0; --k)
                r += CaractereUU((v >> (6 * k)) & 63);
        }
        r += '\n';
    }
    return r;
}

// The literal itself is UTF-8. It becomes Latin-1 only where it is used, through QString, so every
// character added here must exist in Latin-1.
const char* const kTextoLatin1 =
    "Prezado cliente, confirmamos o recebimento da sua solicitação de número 4521. A equipe de "
    "atendimento analisará o pedido e retornará em até dois dias úteis. Atenção: não responda "
    "acima desta linha; informações adicionais podem ser enviadas pelo portal.\n";

// Builds a page of at least minimo bytes by repeating whole table rows, so it overshoots by less
// than one row plus the closing tags. The head carries a style and a script whose contents include
// < and > characters that are not tags.
QByteArray CorpoHtml(qsizetype minimo) {
    QByteArray r =
        "<html><head><meta charset=\"utf-8\"><title>Novidades</title>\n"
        "<style type=\"text/css\">\n  body { margin: 0; }\n  td > a { color: #0066cc; }\n</style>\n"
        "<script>function f(a, b) { return a < b && b > 0; }</script>\n"
        "</head><body>\n<table width=\"100%\" cellpadding=\"0\" cellspacing=\"0\" border=\"0\">\n";
    // The row mixes named and numeric entities, an escaped ampersand inside a link and a comment
    // that itself contains an entity.
    const QByteArray linha =
        "  <tr><td class=\"produto\" style=\"font-family:Arial,sans-serif;font-size:13px\">Caf&eacute; "
        "especial mo&iacute;do na hora &ndash; pacote de 500&nbsp;g</td>\n"
        "  <td align=\"right\">R$&nbsp;29,90</td><td><a href=\"https://loja.exemplo.com/p?id=7&amp;utm=news\""
        " title=\"Ver produto\">Comprar</a></td></tr>\n"
        "  <tr><td colspan=\"3\"><p>Voc&ecirc; recebeu este e-mail porque se cadastrou em nosso site. "
        "&copy; 2026 Exemplo &#183; <!-- rodap&eacute; -->D&uacute;vidas? Responda esta "
        "mensagem.</p></td></tr>\n";
    while (r.size() < minimo)
        r += linha;
    r += "</table></body></html>\n";
    return r;
}

// Cycles through the five models until their UTF-8 size reaches minimoBytes. total is an output:
// it is reset here and ends as the exact byte count used for the rate.
QStringList Assuntos(qsizetype minimoBytes, qsizetype& total) {
    // The models cover Q and B encoding, two charsets, two encoded words separated by a folded
    // line, and a plain subject with nothing to decode.
    const char* const modelos[] = {
        "Re: =?utf-8?Q?Confirma=C3=A7=C3=A3o_do_pedido?= 4521",
        "=?ISO-8859-1?Q?Solicita=E7=E3o_de_or=E7amento_-_Jo=E3o?=",
        "=?UTF-8?B?QXRlbsOnw6NvOiBwZWRpZG8gZW0gYW7DoWxpc2U=?=",
        "Fwd: =?utf-8?B?w5NsZW8gZGUg?=\r\n =?utf-8?B?b2xpdmEgZXh0cmE=?= (lote 12)",
        "Assunto simples sem codifica\xC3\xA7\xC3\xA3o",
    };
    QStringList r;
    total = 0;
    for (int i = 0; total < minimoBytes; ++i) {
        const QString s = QString::fromUtf8(modelos[i % 5]);
        total += s.toUtf8().size();
        r << s;
    }
    return r;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Must come before any other GMime call, including the creation of the options just below.
    g_mime_init();
    std::unique_ptr<GMimeParserOptions, decltype(&g_mime_parser_options_free)> opcoes(
        g_mime_parser_options_new(), g_mime_parser_options_free);

    std::printf("%-34s %11s %12s %12s %10s\n", "input", "size", "ours MB/s", "GMime MB/s", "same out");

    // HtmlParaTexto sobre um arquivo de 1 MB (leitura do arquivo incluída).
    {
        // The directory and its file are deleted when this object leaves scope, so it has to
        // outlive the measurement, which reads the file again on every round.
        QTemporaryDir pasta;
        const QString arquivo = pasta.filePath(QStringLiteral("email.html"));
        const QByteArray html = CorpoHtml(1000000);
        QFile f(arquivo);
        if (!f.open(QIODevice::WriteOnly) || f.write(html) != html.size())
            return 1;
        // Closing flushes Qt's write buffer; otherwise HtmlParaTexto could read a truncated page.
        f.close();
        const double nosso = MBps(html.size(), [&] { return HtmlParaTexto(arquivo).size(); });
        Linha("HtmlParaTexto (HTML body)", html.size(), nosso, 0, "-");
    }

    // Base64.
    {
        const QByteArray dados = BytesAleatorios(750000);
        const QByteArray entrada = Base64EmLinhas(dados);
        // The monitor's decoder takes a QString, so the conversion is done once here and stays out
        // of the timed code.
        const QString texto = QString::fromLatin1(entrada);
        // Decoded Base64 is shorter than its input, so a buffer of the input's size is enough.
        QByteArray saidaGmime(entrada.size(), Qt::Uninitialized);
        // The decoder state is local and starts at zero, so each round decodes the whole body from
        // the beginning, independently of the previous one.
        auto gmime = [&] {
            int estado = 0;
            guint32 salvo = 0;
            return qsizetype(g_mime_encoding_base64_decode_step(
                reinterpret_cast<const uchar*>(entrada.constData()), size_t(entrada.size()),
                reinterpret_cast<uchar*>(saidaGmime.data()), &estado, &salvo));
        };
        const QByteArray nossaSaida = DecodificaBase64(texto);
        // Has to run before the comparison: it fills saidaGmime and returns how many of its bytes
        // are valid.
        const qsizetype n = gmime();
        // Both outputs are checked against the original bytes, so two decoders sharing the same
        // mistake would still print NO.
        const bool confere = nossaSaida == dados && saidaGmime.left(n) == dados;
        Linha("DecodificaBase64 (76-col lines)", entrada.size(),
              MBps(entrada.size(), [&] { return DecodificaBase64(texto).size(); }),
              MBps(entrada.size(), gmime), confere ? "yes" : "NO");
    }

    // Quoted-printable de texto em Latin-1.
    {
        QByteArray dados;
        while (dados.size() < 700000)
            dados += QString::fromUtf8(kTextoLatin1).toLatin1();
        const QByteArray entrada = QuotedPrintable(dados);
        const QString texto = QString::fromLatin1(entrada);
        QByteArray saidaGmime(entrada.size(), Qt::Uninitialized);
        auto gmime = [&] {
            int estado = 0;
            guint32 salvo = 0;
            return qsizetype(g_mime_encoding_quoted_decode_step(
                reinterpret_cast<const uchar*>(entrada.constData()), size_t(entrada.size()),
                reinterpret_cast<uchar*>(saidaGmime.data()), &estado, &salvo));
        };
        const QByteArray nossaSaida = DecodificaQuotedPrintable(texto).toLatin1();
        const qsizetype n = gmime();
        // Works on a copy because replace changes the array in place. The encoder wrote every LF
        // as CR LF, so that is what both decoders should return.
        const QByteArray esperado = QByteArray(dados).replace("\n", "\r\n");
        const bool confere = nossaSaida == esperado && saidaGmime.left(n) == esperado;
        Linha("DecodificaQuotedPrintable", entrada.size(),
              MBps(entrada.size(), [&] { return DecodificaQuotedPrintable(texto).size(); }),
              MBps(entrada.size(), gmime), confere ? "yes" : "NO");
    }

    // Uuencode, linha a linha.
    {
        const QByteArray dados = BytesAleatorios(720000);
        const QByteArray entrada = UUEmLinhas(dados);
        const QString texto = QString::fromLatin1(entrada);
        // DecodificaLinhaUU handles one line at a time, so the text is sliced at each newline,
        // without copying, and the pieces are joined. UUEmLinhas ends every line with a newline,
        // so nothing is left after the last one.
        auto nosso = [&] {
            QByteArray r;
            r.reserve(dados.size());
            const QStringView v(texto);
            qsizetype inicio = 0;
            for (qsizetype fim; (fim = v.indexOf(u'\n', inicio)) >= 0; inicio = fim + 1)
                r += DecodificaLinhaUU(v.mid(inicio, fim - inicio));
            return r;
        };
        QByteArray saidaGmime(entrada.size(), Qt::Uninitialized);
        auto gmime = [&] {
            // The input has no "begin" header line, so the decoder starts in the state it would
            // have after reading one and takes the first line as data.
            int estado = GMIME_UUDECODE_STATE_BEGIN;
            guint32 salvo = 0;
            return qsizetype(g_mime_encoding_uudecode_step(
                reinterpret_cast<const uchar*>(entrada.constData()), size_t(entrada.size()),
                reinterpret_cast<uchar*>(saidaGmime.data()), &estado, &salvo));
        };
        const qsizetype n = gmime();
        const bool confere = nosso() == dados && saidaGmime.left(n) == dados;
        Linha("DecodificaLinhaUU (45-byte lines)", entrada.size(),
              MBps(entrada.size(), [&] { return nosso().size(); }), MBps(entrada.size(), gmime),
              confere ? "yes" : "NO");
    }

    // Palavras codificadas em assuntos.
    {
        qsizetype total = 0;
        const QStringList assuntos = Assuntos(1000000, total);
        // Both forms of each subject are prepared in advance, so neither timed loop pays for the
        // conversion.
        QList<QByteArray> assuntosUtf8;
        for (const QString& s : assuntos)
            assuntosUtf8 << s.toUtf8();
        bool confere = true;
        // The list repeats the five models in order, so its first five entries cover every
        // distinct subject.
        for (int i = 0; i < 5 && i < assuntos.size(); ++i) {
            char* g = g_mime_utils_header_decode_text(opcoes.get(), assuntosUtf8[i].constData());
            // O GMime mantém o espaço de dobra ("\r\n ") entre uma palavra e o texto seguinte como está.
            const QString referencia = QString::fromUtf8(g).simplified();
            g_free(g);
            // simplified() on both sides collapses runs of whitespace, so only differences in the
            // text itself count.
            if (DecodificaPalavra(assuntos[i]).simplified() != referencia) {
                confere = false;
                std::printf("  differs: %s\n", assuntosUtf8[i].constData());
            }
        }
        auto nosso = [&] {
            qsizetype n = 0;
            for (const QString& s : assuntos)
                n += DecodificaPalavra(s).size();
            return n;
        };
        // GMime returns a newly allocated string each time, so its release is part of the measured
        // cost. This sum counts bytes and the one above UTF-16 units, which is harmless as both
        // only feed the sink.
        auto gmime = [&] {
            qsizetype n = 0;
            for (const QByteArray& s : assuntosUtf8) {
                char* g = g_mime_utils_header_decode_text(opcoes.get(), s.constData());
                n += qsizetype(strlen(g));
                g_free(g);
            }
            return n;
        };
        Linha("DecodificaPalavra (subjects)", total, MBps(total, nosso), MBps(total, gmime),
              confere ? "yes" : "NO");
    }

    g_mime_shutdown();
    return 0;
}
