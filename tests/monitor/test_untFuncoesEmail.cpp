/*
 * Checks reading of mail headers and Internet dates, extraction of text from HTML, and file moves,
 * copies and in-use marks, mostly through tables of inputs and expected results. Grava and Le
 * write and read the files involved, and Linhas builds expected text with its line breaks.
 * Ambiente changes a process-wide environment variable, so it must stay alive while the code under
 * test runs, and its destructor puts the old value back for the next test. File tests run on
 * ArquivosTest, which gives each test a temporary folder and points XDG_DATA_HOME inside it before
 * the body starts.
 */
#include "monitor/untBogusWebBrowser.h"
#include "monitor/untFuncoesEmail.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "impressao_qt.h"

#include <cstdlib>
#include <ctime>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// VD_FIXTURES_DIR has to be a string literal, because it is joined to "/mail/" by literal
// concatenation. The final slash lets tests append a bare file name.
const QString kFixtures = QStringLiteral(VD_FIXTURES_DIR "/mail/");

// Returns void because the ASSERT macros need it. A failed open leaves only this helper, so the
// calling test goes on after the failure is recorded. The file is closed when f goes out of scope,
// which puts the bytes on disk before the caller reads them.
void Grava(const QString& arquivo, const QByteArray& conteudo) {
    QFile f(arquivo);
    // Truncate lets a test reuse one path for several contents without leftovers from a longer
    // earlier one.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << arquivo.toStdString();
    f.write(conteudo);
}

// A file that can't be opened gives a marker text instead of an empty array, so a comparison tells
// a missing file from an empty one.
QByteArray Le(const QString& arquivo) {
    QFile f(arquivo);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<sem arquivo>");
}

// Troca uma variável de ambiente durante o teste.
class Ambiente {
public:
    // Saves the old value before overwriting it. tzset makes the C library read TZ again, since a
    // change to the variable alone may not reach local time conversions.
    Ambiente(const char* nome, const QByteArray& valor) : FNome(nome) {
        if (const char* v = std::getenv(nome)) {
            FTinha = true;
            // Copied into a std::string because the pointer from getenv may stop being valid after
            // setenv.
            FAnterior = v;
        }
        ::setenv(nome, valor.constData(), 1);
        ::tzset();
    }
    // A variable that did not exist is removed rather than set to empty, since the two states can
    // mean different things to readers of the environment. tzset runs last so that it sees the
    // restored value.
    ~Ambiente() {
        if (FTinha)
            ::setenv(FNome, FAnterior.c_str(), 1);
        else
            ::unsetenv(FNome);
        ::tzset();
    }

private:
    // Only the pointer is kept, so the name must outlive the object; the callers pass string
    // literals.
    const char* FNome;
    // Needed apart from FAnterior, because an empty saved text could also be the real earlier
    // value.
    bool FTinha = false;
    std::string FAnterior;
};

// ---------------------------------------------------------------------------------------------

TEST(ValorCabecalhoTest, Casos) {
    struct Caso {
        const char* nome;
        const char* texto;
        const char* esperado;
    };
    // Unfolding removes the line break but keeps a leading space: "multipart/mixed;" followed by "
    // boundary=..." gives one blank between them, while the tab in the first case disappears. The
    // name must match whole, so neither "Content-Type-Extra" nor "Content-Typ" answers for
    // "Content-Type". A header that is absent and one with no value both give an empty string.
    const Caso casos[] = {
        // Nome em minúsculas na linha; continuação com tabulação, que sai do valor.
        {"Content-Type", "From: a@b\r\ncontent-type: text/plain;\r\n\tcharset=x\r\nSubject: s\r\n",
         "text/plain;charset=x"},
        {"Content-Type", "Content-Type: multipart/mixed;\n boundary=\"abc\"\n\ncorpo",
         "multipart/mixed; boundary=\"abc\""},
        {"Subject", "From: a@b\r\n\r\ncorpo", ""},
        {"Content-Type", "Content-Type-Extra: x\r\nContent-Typ: y", ""},
        // A primeira linha que casa vale, em qualquer parte do texto (cabeçalhos no corpo também).
        {"X-AutoResposta", "From: a\r\n\r\nmensagem devolvida:\r\nX-AutoResposta: 1\r\nX-AutoResposta: 2\r\n",
         "1"},
        // A continuação acaba na primeira linha vazia ou que não começa com espaço.
        {"Subject", "Subject: um\r\n dois\r\n\r\n tres", "um dois"},
        {"Subject", "Subject: um\r\nX: dois\r\n tres", "um"},
        // Palavras codificadas, numa linha ou dobradas em várias.
        {"Subject", "Subject: =?iso-8859-1?Q?Ol=E1?=\r\n", "Olá"},
        {"Subject", "Subject: =?utf-8?Q?Ol=C3?=\r\n =?utf-8?Q?=A1?= mundo\r\n", "Olá mundo"},
        {"Subject", "Subject: Re: =?utf-8?B?T2zDoQ==?=\r\n\t=?utf-8?B?IG11bmRv?=\r\n", "Re: Olá mundo"},
        // Sem espaço depois dos dois-pontos nada do valor se perde.
        {"Date", "Date:Tue, 15 Dec 2026 10:00:00 +0000", "Tue, 15 Dec 2026 10:00:00 +0000"},
        {"Subject", "Subject:", ""},
        {"Subject", "Subject: ", ""},
    };
    for (const Caso& c : casos)
        EXPECT_EQ(ValorCabecalho(QString::fromUtf8(c.nome), QString::fromUtf8(c.texto)),
                  QString::fromUtf8(c.esperado))
            << c.nome << " em " << c.texto;
}

// ---------------------------------------------------------------------------------------------

struct CasoData {
    const char* texto;
    const char* esperado; // hora local "yyyy-MM-dd HH:mm:ss", ou "" para data inválida
};

// The count comes as a parameter because the array reaches this function as a plain pointer.
void ConfereDatas(const CasoData* casos, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const QDateTime r = DataInternetParaLocal(QString::fromUtf8(casos[i].texto));
        // An empty expected text stands for an invalid result, so the loop must go on here before
        // the checks that need a valid date.
        if (!*casos[i].esperado) {
            EXPECT_FALSE(r.isValid()) << casos[i].texto << " -> " << r.toString(Qt::ISODate).toStdString();
            continue;
        }
        // A failure here ends the helper and leaves the later cases unchecked, whereas the EXPECT
        // lines let the loop continue.
        ASSERT_TRUE(r.isValid()) << casos[i].texto;
        // Checked separately because the formatted text shows no time specification: a UTC value
        // with the same digits would pass the next comparison.
        EXPECT_EQ(r.timeSpec(), Qt::LocalTime);
        EXPECT_EQ(r.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), QString::fromUtf8(casos[i].esperado))
            << casos[i].texto;
    }
}

// The two-digit cases fix the century border: 79 becomes 2079 and 80 becomes 1980. A missing zone
// counts as UTC and a missing time as midnight, so "15 Dec 2026" is 00:00 UTC, which is 21:00 on
// the 14th here.
TEST(DataInternetParaLocalTest, ComputadorEmUTCMenos3) {
    // POSIX zone strings count hours west of Greenwich as positive, so "BRT3" means UTC-3. The
    // object needs a name: an unnamed temporary would restore TZ at the end of this statement,
    // before the conversions.
    Ambiente tz("TZ", "BRT3");
    // The written offset is subtracted to reach UTC, then the local 3 hours are taken off. With
    // +0530, 10:00 is 04:30 UTC and 01:30 local; with EST (-0500), 10:00 is 15:00 UTC and 12:00
    // local.
    const CasoData casos[] = {
        {"Tue, 15 Dec 2026 10:00:00 +0000", "2026-12-15 07:00:00"},
        {"  tue, 15 dec 2026 10:00:00 +0000  ", "2026-12-15 07:00:00"},
        {"Tue,15 Dec 2026 10:00:00 +0000", "2026-12-15 07:00:00"},
        {"15 Dec 26 10:00:00 +0000", "2026-12-15 07:00:00"},
        {"15 Dec 95 10:00:00 +0000", "1995-12-15 07:00:00"},
        {"15 Dec 79 10:00:00 +0000", "2079-12-15 07:00:00"},
        {"15 Dec 80 10:00:00 +0000", "1980-12-15 07:00:00"},
        {"15 Dec 2026 10:00:00 -0300", "2026-12-15 10:00:00"},
        {"15 Dec 2026 10:00:00 +0530", "2026-12-15 01:30:00"},
        {"15 Dec 2026 23:30:00 -0300", "2026-12-15 23:30:00"},
        {"15 Dec 2026 10:00:00 +0000 (UTC)", "2026-12-15 07:00:00"},
        {"15 Dec 2026 10:00 +0000", "2026-12-15 07:00:00"},
        {"15 Dec 2026 10:00:00", "2026-12-15 07:00:00"},
        {"15 Dec 2026", "2026-12-14 21:00:00"},
        {"15  Dec  2026  10:00:00  +0000", "2026-12-15 07:00:00"},
        // Zonas com nome.
        {"15 Dec 2026 10:00:00 GMT", "2026-12-15 07:00:00"},
        {"15 Dec 2026 10:00:00 UT", "2026-12-15 07:00:00"},
        {"15 Dec 2026 10:00:00 Z", "2026-12-15 07:00:00"},
        {"15 Dec 2026 10:00:00 EST", "2026-12-15 12:00:00"},
        {"15 Dec 2026 10:00:00 edt", "2026-12-15 11:00:00"},
        {"15 Dec 2026 10:00:00 CST", "2026-12-15 13:00:00"},
        {"15 Dec 2026 10:00:00 MDT", "2026-12-15 13:00:00"},
        {"15 Dec 2026 10:00:00 PDT", "2026-12-15 14:00:00"},
        {"15 Dec 2026 10:00:00 PST (Pacific)", "2026-12-15 15:00:00"},
        {"15 Dec 2026 10:00:00 A", "2026-12-15 07:00:00"},   // militar: -0000
        {"15 Dec 2026 10:00:00 BRT", "2026-12-15 07:00:00"}, // desconhecida: 0
        // Com hífens, mês antes do dia, hora antes do ano.
        {"15-Dec-2026 10:00:00 +0000", "2026-12-15 07:00:00"},
        {"Dec 15 2026 10:00:00 +0000", "2026-12-15 07:00:00"},
        {"Tue Dec 15 10:00:00 2026", "2026-12-15 07:00:00"},
        // Dia que não é número conta como 1; ano que falta, 1900.
        {"xx Dec 2026 10:00:00 +0000", "2026-12-01 07:00:00"},
        {"15 Dec 10:00:00", "1900-12-15 07:00:00"},
        // Datas que não dá para ler.
        {"", ""},
        {"lixo", ""},
        {"Tue", ""},
        {"15 Foo 2026 10:00:00 +0000", ""},
        {"31 Feb 2026 10:00:00 +0000", ""},
        {"15 Dec 2026 10:00:00 +ab00", ""},
        {"15 Dec 99999 10:00:00 +0000", ""},
    };
    ConfereDatas(casos, std::size(casos));
}

TEST(DataInternetParaLocalTest, DeslocamentoLocalEmVigorNaData) {
    // The string carries its own daylight saving rule: UTC+1, and UTC+2 from the last Sunday of
    // March to the last Sunday of October. No zone database is needed for it.
    Ambiente tz("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
    // The offset must be the one for the date being converted, not for the day the test runs:
    // 12:00 UTC is 13:00 in January and 14:00 in July. With -0400, 12:00 is 16:00 UTC and so 18:00
    // in July.
    const CasoData casos[] = {
        {"Thu, 15 Jan 2026 12:00:00 +0000", "2026-01-15 13:00:00"},
        {"Wed, 15 Jul 2026 12:00:00 +0000", "2026-07-15 14:00:00"},
        {"Wed, 15 Jul 2026 12:00:00 -0400", "2026-07-15 18:00:00"},
    };
    ConfereDatas(casos, std::size(casos));
}

// ---------------------------------------------------------------------------------------------

TEST(PareceUTF8Test, Casos) {
    // fromLatin1 turns each byte into the character with the same number, which gives UTF-8 text
    // as it looks when read one byte at a time.
    auto bytes = [](const char* b) { return QString::fromLatin1(b); };
    EXPECT_TRUE(PareceUTF8(bytes("S\xC3\xA3o Jo\xC3\xA3o"))); // pares "Ã£"
    EXPECT_FALSE(PareceUTF8(bytes("a\xA3 b\xAA")));           // só bytes altos depois de letras ASCII
    EXPECT_FALSE(PareceUTF8(bytes("Texto simples")));
    EXPECT_FALSE(PareceUTF8(bytes("caf\xE9"))); // sem par algum
    EXPECT_FALSE(PareceUTF8(QString()));
    EXPECT_TRUE(PareceUTF8(bytes("\xC3\xA3 a\xA3"))); // empate vale UTF-8
    // One pair against two high bytes after ASCII letters: the pair is outnumbered, unlike in the
    // tie above.
    EXPECT_FALSE(PareceUTF8(bytes("\xC3\xA3 a\xA3 b\xA3")));
    // O par formado entre dois blocos de 128 bytes não é examinado.
    QString divisa = QString(127, u'x') + QChar(0xC3) + QChar(0xA3);
    // After 127 letters, 0xC3 is at index 127 and 0xA3 at 128, so the block border falls between
    // them.
    EXPECT_FALSE(PareceUTF8(divisa));
    // One more letter moves the pair to indexes 128 and 129, both in the second block, where it is
    // found.
    divisa.prepend(u'x');
    EXPECT_TRUE(PareceUTF8(divisa));
}

TEST(PulaCabecalhoTest, Casos) {
    struct Caso {
        const char* texto;
        const char* esperado;
    };
    // Line breaks come out as CRLF even when the input uses a lone LF, and a last line without a
    // break gains one. Only empty input gives empty output.
    const Caso casos[] = {
        {"A: 1\r\nB: 2\r\n\r\ncorpo 1\r\ncorpo 2\r\n", "corpo 1\r\ncorpo 2\r\n"},
        {"A: 1\nB: 2\n\ncorpo\n\nmais\n", "corpo\r\n\r\nmais\r\n"}, // só a primeira linha vazia separa
        {"a\r\nb\r\nc", "c\r\n"},                                   // sem linha vazia: só a última
        {"A: 1\r\n\r\n", "\r\n"},                                   // nunca tira a última linha
        {"uma", "uma\r\n"},
        {"", ""},
    };
    for (const Caso& c : casos)
        EXPECT_EQ(PulaCabecalho(QString::fromUtf8(c.texto)), QString::fromUtf8(c.esperado)) << c.texto;
}

// ---------------------------------------------------------------------------------------------

QString Linhas(std::initializer_list<const char*> linhas) {
    QString r;
    // The last line gets its CRLF too, and an empty item yields a blank line.
    for (const char* l : linhas)
        r += QString::fromUtf8(l) + QStringLiteral("\r\n");
    return r;
}

// A Word-made reply: each paragraph is a line, the "empty" paragraphs (a no-break space) are the blank
// lines, and the bold labels of the quoted header flow into their lines.
TEST(HtmlParaTextoTest, RespostaDeClienteDeEmail) {
    EXPECT_EQ(HtmlParaTexto(kFixtures + QStringLiteral("resposta_cliente_email.html")),
              Linhas({"Bom dia,", "", "O pedido nº 4521 chegou com a tampa quebrada. Segue a foto em anexo.",
                      "", "Atenciosamente,", "", "João da Silva", "", "Compras &#8211; Padaria Pão & Cia", "",
                      "De: Suporte <suporte@exemplo.com.br>",
                      "Enviada em: terça-feira, 15 de dezembro de 2026 10:00",
                      "Assunto: RE: Pedido 4521 {1A0000123}"}));
}

// Table rows are lines, their cells one after the other; a link flows inside its sentence.
TEST(HtmlParaTextoTest, NewsletterComTabelas) {
    EXPECT_EQ(
        HtmlParaTexto(kFixtures + QStringLiteral("newsletter_tabelas.html")),
        Linhas(
            {"Novidades de dezembro", "", "Novidades de dezembro", "", "Café especial R$ 29,90",
             "Chá verde R$ 12,50", "", "Ver todas as ofertas",
             "Você recebeu este e-mail porque se cadastrou em nosso site. © 2026 Exemplo · Descadastrar"}));
}

TEST(HtmlParaTextoTest, CorpoComScriptEEstilo) {
    // The ">" in "2 > 1" has to survive as text instead of being taken for the end of a tag.
    EXPECT_EQ(HtmlParaTexto(kFixtures + QStringLiteral("script_e_estilo.html")),
              Linhas({"Prezados,", "", "O chamado foi aberto e 2 > 1.", "", "Obrigado."}));
}

TEST(HtmlParaTextoTest, LinhasEmBranco) {
    QTemporaryDir pasta;
    const QString arquivo = pasta.filePath(QStringLiteral("email.html"));
    // Brancas antes do primeiro texto saem; depois de um texto, no máximo duas seguidas.
    Grava(arquivo, "<p> </p><p>&nbsp;</p><p>a</p><p>&nbsp;</p><p>&nbsp;</p><p>&nbsp;</p><p>&nbsp;</p>"
                   "<p>  b  </p>");
    // A no-break space counts as blank. Of the four blank paragraphs between the texts two remain,
    // and the spaces around "b" are trimmed.
    EXPECT_EQ(HtmlParaTexto(arquivo), Linhas({"a", "", "", "b"}));
}

// Inline elements flow within their line; blocks break it (the reading pane shows this text).
TEST(HtmlParaTextoTest, ElementosDeLinhaSeguemEBlocosQuebram) {
    struct Caso {
        const char* nome;
        const char* html;
        QStringList linhas;
    };
    // List items follow each other without a blank line, though the list as a whole is set off by
    // one on either side. In the pre case the line breaks are kept, but the two spaces in "linha
    // b" still shrink to one.
    const Caso casos[] = {
        {"negrito e span no meio da frase",
         "<p>Recebi a <b>fatura de mar&ccedil;o</b> com valor <span style=\"color:red\">R$ 1.234,56</span>, "
         "mas o vencimento est&aacute; errado.</p>",
         {"Recebi a fatura de março com valor R$ 1.234,56, mas o vencimento está errado."}},
        {"link, itálico e fonte",
         "<div>Veja <a href=\"https://exemplo.com\">o boleto</a> e <i>me</i> <font "
         "color=red>avise</font>.</div>",
         {"Veja o boleto e me avise."}},
        {"quebras do código viram um espaço", "<p>uma\n  frase <b>\n longa</b>\n</p>", {"uma frase longa"}},
        {"br quebra; dois br dão uma linha em branco",
         "Linha 1<br>Linha 2<br/><br />Linha 4",
         {"Linha 1", "Linha 2", "", "Linha 4"}},
        {"div por linha, como os programas de e-mail escrevem",
         "<div>Olá,</div><div><br></div><div>Segue a <b>nota</b>.</div><div>Abraço</div>",
         {"Olá,", "", "Segue a nota.", "Abraço"}},
        {"parágrafos separados por uma linha em branco",
         "<p>Primeiro.</p>\n<p>Segundo.</p><h2>Título</h2><p>Terceiro.</p>",
         {"Primeiro.", "", "Segundo.", "", "Título", "", "Terceiro."}},
        {"itens de lista",
         "<p>Pedidos:</p><ul><li>Um <b>item</b></li><li>Outro</li></ul><p>Fim</p>",
         {"Pedidos:", "", "Um item", "Outro", "", "Fim"}},
        {"pre guarda as suas linhas",
         "<pre>linha a\nlinha  b\n</pre><p>depois</p>",
         {"linha a", "linha b", "", "depois"}},
    };
    QTemporaryDir pasta;
    const QString arquivo = pasta.filePath(QStringLiteral("email.html"));
    for (const Caso& c : casos) {
        // One path serves the whole table, so each case replaces the document of the previous one.
        Grava(arquivo, QByteArray(c.html));
        QString esperado;
        // The table lists lines without their endings; the CRLF is added here, after the last line
        // as well.
        for (const QString& l : c.linhas)
            esperado += l + QStringLiteral("\r\n");
        EXPECT_EQ(HtmlParaTexto(arquivo), esperado) << c.nome;
    }
}

TEST(HtmlParaTextoTest, SemTextoUsaONavegadorOculto) {
    QTemporaryDir pasta;
    const QString arquivo = pasta.filePath(QStringLiteral("email.html"));
    // Um comentário malformado engole o documento no tokenizador; o navegador oculto lê o texto.
    Grava(arquivo, "<html><body><!-x>Texto <b>visivel</b></body></html>");
    // Text from this fallback has no CRLF at its end, unlike the results in the tests above.
    EXPECT_EQ(HtmlParaTexto(arquivo), "Texto visivel");
    // Só uma imagem: nenhum texto, e a imagem não vira caractere.
    Grava(arquivo, "<html><body><img src=\"logo.png\"></body></html>");
    EXPECT_EQ(HtmlParaTexto(arquivo), "");
    // A file that does not exist gives an empty string and no exception.
    EXPECT_EQ(HtmlParaTexto(pasta.filePath(QStringLiteral("nao_existe.html"))), "");
}

TEST(TfrmBogusWebBrowserTest, NaoCarregaRecursos) {
    QTemporaryDir pasta;
    // A real image is written beside the page, so an attempt to load it could succeed. With a
    // missing file, the checks at the end would pass for the wrong reason.
    const QString imagem = pasta.filePath(QStringLiteral("foto.png"));
    const QString arquivo = pasta.filePath(QStringLiteral("email.html"));
    Grava(imagem,
          QByteArray::fromBase64("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGA"
                                 "WjR9awAAAABJRU5ErkJggg=="));
    // The image is named both by a relative reference and by an absolute file URL, since the two
    // can be resolved in different ways.
    Grava(arquivo, "<p>Oi</p><img src=\"foto.png\"><img src=\"" + QUrl::fromLocalFile(imagem).toEncoded() +
                       "\"><link rel=stylesheet href=\"x.css\"><script>document.write('nao')</script>");
    TfrmBogusWebBrowser navegador;
    // Set before Navega so that the later check proves the call cleared it.
    navegador.bAguardaWB = true;
    // Gives the relative "foto.png" a folder in which to be found. The final slash matters:
    // without it, URL resolution would replace the last folder name instead of adding to it.
    navegador.wb1.setBaseUrl(QUrl::fromLocalFile(pasta.path() + u'/'));
    navegador.Navega(arquivo);
    EXPECT_FALSE(navegador.bAguardaWB);
    // Neither the script's text nor its output appears here, so "nao" must not reach the result.
    EXPECT_EQ(navegador.sHtmToTXT, "Oi");
    // An invalid variant means the document holds no data for that image.
    EXPECT_FALSE(
        navegador.wb1.resource(QTextDocument::ImageResource, QUrl(QStringLiteral("foto.png"))).isValid());
    EXPECT_FALSE(navegador.wb1.resource(QTextDocument::ImageResource, QUrl::fromLocalFile(imagem)).isValid());
}

// ---------------------------------------------------------------------------------------------

class ArquivosTest : public ::testing::Test {
protected:
    // Runs before each test body. The folder is checked first because the environment value is
    // built from its path.
    void SetUp() override {
        ASSERT_TRUE(FPasta.isValid());
        // A lixeira fica dentro da pasta do teste.
        FXdg = std::make_unique<Ambiente>("XDG_DATA_HOME",
                                          QFile::encodeName(FPasta.filePath(QStringLiteral("dados"))));
        QDir().mkpath(FPasta.filePath(QStringLiteral("dados")));
    }
    // Builds a path inside the test's folder and creates nothing.
    QString Caminho(const QString& nome) const { return FPasta.filePath(nome); }

    // Declared before FXdg so that it is destroyed after it: the variable gets its old value back
    // before the folder it points into is deleted.
    QTemporaryDir FPasta;
    // Held by pointer because it can only be built in SetUp, once the folder is known to be valid.
    std::unique_ptr<Ambiente> FXdg;
};

TEST_F(ArquivosTest, MoveArquivoNaMesmaPasta) {
    Grava(Caminho("a.eml"), "conteudo");
    // The last argument says whether an existing destination may be replaced; false is enough here
    // because b.eml does not exist.
    MoveArquivo(Caminho("a.eml"), Caminho("b.eml"), false);
    EXPECT_FALSE(QFile::exists(Caminho("a.eml")));
    EXPECT_EQ(Le(Caminho("b.eml")), "conteudo");
}

TEST_F(ArquivosTest, MoveArquivoSemOrigemNaoFazNada) {
    // A missing source is not an error, even when replacing is allowed.
    EXPECT_NO_THROW(MoveArquivo(Caminho("nao_existe.eml"), Caminho("b.eml"), true));
    EXPECT_FALSE(QFile::exists(Caminho("b.eml")));
}

TEST_F(ArquivosTest, MoveArquivoComDestinoExistente) {
    Grava(Caminho("a.eml"), "novo");
    Grava(Caminho("b.eml"), "antigo");
    // A refused move must leave both files as they were, which the next two checks confirm.
    EXPECT_THROW(MoveArquivo(Caminho("a.eml"), Caminho("b.eml"), false), std::runtime_error);
    EXPECT_EQ(Le(Caminho("a.eml")), "novo");
    EXPECT_EQ(Le(Caminho("b.eml")), "antigo");

    MoveArquivo(Caminho("a.eml"), Caminho("b.eml"), true);
    EXPECT_FALSE(QFile::exists(Caminho("a.eml")));
    EXPECT_EQ(Le(Caminho("b.eml")), "novo");
}

TEST_F(ArquivosTest, MoveArquivoParaPastaInexistenteLancaErro) {
    Grava(Caminho("a.eml"), "x");
    // The missing destination folder is not created. The move fails even with replacing allowed,
    // and the source keeps its content.
    EXPECT_THROW(MoveArquivo(Caminho("a.eml"), Caminho("sem_pasta/a.eml"), true), std::runtime_error);
    EXPECT_EQ(Le(Caminho("a.eml")), "x");
}

TEST_F(ArquivosTest, MoveArquivoParaOMesmoArquivo) {
    Grava(Caminho("a.eml"), "x");
    // The two paths differ as text but name one file. Deleting the destination first would destroy
    // the only copy.
    MoveArquivo(Caminho("a.eml"), Caminho("./a.eml"), true);
    EXPECT_EQ(Le(Caminho("a.eml")), "x");
    // Outro nome do mesmo arquivo (link físico): só a origem sai.
    ASSERT_EQ(::link(QFile::encodeName(Caminho("a.eml")).constData(),
                     QFile::encodeName(Caminho("b.eml")).constData()),
              0);
    // POSIX rename does nothing and reports success when both names are links to the same file, so
    // a bare rename would leave a.eml behind.
    MoveArquivo(Caminho("a.eml"), Caminho("b.eml"), true);
    EXPECT_FALSE(QFile::exists(Caminho("a.eml")));
    EXPECT_EQ(Le(Caminho("b.eml")), "x");
}

TEST_F(ArquivosTest, MoveArquivoEntreSistemasDeArquivos) {
    // Precisa de uma pasta em outro sistema de arquivos (/dev/shm é tmpfs).
    QTemporaryDir outra(QStringLiteral("/dev/shm/vd_move_XXXXXX"));
    // Device numbers tell whether the two folders are on different file systems. If they match, a
    // plain rename would do and the copying path would not be exercised, so the test is skipped.
    struct stat a, b;
    if (!outra.isValid() || ::stat(QFile::encodeName(FPasta.path()).constData(), &a) != 0 ||
        ::stat(QFile::encodeName(outra.path()).constData(), &b) != 0 || a.st_dev == b.st_dev)
        GTEST_SKIP() << "sem um segundo sistema de arquivos";

    // 3 * 65536 + 17 is 196625 bytes, not a multiple of 64 KiB, so a copy made in blocks of that
    // size ends with a partial one. The different first and last bytes expose a lost beginning or
    // end.
    QByteArray grande(3 * 65536 + 17, 'x');
    grande[0] = 'a';
    grande[grande.size() - 1] = 'z';
    Grava(Caminho("a.eml"), grande);
    ::chmod(QFile::encodeName(Caminho("a.eml")).constData(), 0640);
    const QString destino = outra.filePath(QStringLiteral("a.eml"));
    MoveArquivo(Caminho("a.eml"), destino, false);
    EXPECT_FALSE(QFile::exists(Caminho("a.eml")));
    EXPECT_EQ(Le(destino), grande);
    struct stat sd;
    ASSERT_EQ(::stat(QFile::encodeName(destino).constData(), &sd), 0);
    // The mask drops the file type bits. The mode was set explicitly on the source because the one
    // given at creation depends on the umask.
    EXPECT_EQ(sd.st_mode & 0777, 0640u);
    // Nenhum temporário fica para trás.
    EXPECT_EQ(QDir(outra.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);

    // Sem substituir, um destino existente não é tocado e a origem fica.
    Grava(Caminho("b.eml"), "novo");
    // The rule against replacing holds across file systems too, where it can't rest on the rename
    // call.
    EXPECT_THROW(MoveArquivo(Caminho("b.eml"), destino, false), std::runtime_error);
    EXPECT_EQ(Le(Caminho("b.eml")), "novo");
    EXPECT_EQ(Le(destino), grande);
    // Substituindo, o destino recebe o novo conteúdo.
    MoveArquivo(Caminho("b.eml"), destino, true);
    EXPECT_FALSE(QFile::exists(Caminho("b.eml")));
    EXPECT_EQ(Le(destino), "novo");
    // Still one entry, hidden names included: the replaced file left no second copy or temporary.
    EXPECT_EQ(QDir(outra.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

TEST_F(ArquivosTest, ApagaArquivosPastaTiraOsArquivosEDeixaAsSubpastas) {
    QDir().mkpath(Caminho("entrada/sub"));
    Grava(Caminho("entrada/a.eml"), "a");
    Grava(Caminho("entrada/b"), "b");
    Grava(Caminho("entrada/.oculto"), "c");
    Grava(Caminho("entrada/sub/d.eml"), "d");
    ApagaArquivosPasta(Caminho("entrada"));
    // Hidden is part of the filter because entryList otherwise skips names starting with a dot,
    // and a surviving ".oculto" would go unnoticed.
    EXPECT_TRUE(QDir(Caminho("entrada")).entryList(QDir::Files | QDir::Hidden).isEmpty());
    EXPECT_TRUE(QFile::exists(Caminho("entrada/sub/d.eml")));
    // A folder that does not exist is accepted without an exception.
    EXPECT_NO_THROW(ApagaArquivosPasta(Caminho("nao_existe")));
}

TEST_F(ArquivosTest, ArquivoEmUsoRespondeOQueOProgramaProcessa) {
    const QString arquivo = Caminho("a.eml");
    EXPECT_FALSE(ArquivoEmUso(arquivo)); // não existe
    Grava(arquivo, "x");
    EXPECT_FALSE(ArquivoEmUso(arquivo));
    EXPECT_FALSE(ArquivoEmUso(FPasta.path())); // pasta não é arquivo

    // The mark belongs to the program's own register. Merely existing on disk did not make the
    // file count as in use above.
    RegistraArquivoEmUso(arquivo);
    EXPECT_TRUE(ArquivoEmUso(arquivo));
    EXPECT_TRUE(
        ArquivoEmUso(FPasta.path() + QStringLiteral("/./a.eml"))); // o mesmo caminho escrito de outro modo
    EXPECT_FALSE(ArquivoEmUso(Caminho("b.eml")));
    {
        // Brings the count for this path to 2. The release below lowers it to 1, so the file is
        // still in use, and the end of the scope takes it to 0.
        TArquivoEmUso outro(arquivo); // registros se somam
        LiberaArquivoEmUso(arquivo);
        EXPECT_TRUE(ArquivoEmUso(arquivo));
    }
    EXPECT_FALSE(ArquivoEmUso(arquivo));
    // The count must stop at 0. If it went to -1, the next registration would only bring it back
    // to 0 and the following check would fail.
    LiberaArquivoEmUso(arquivo); // liberar demais não estraga a contagem
    RegistraArquivoEmUso(arquivo);
    EXPECT_TRUE(ArquivoEmUso(arquivo));
    LiberaArquivoEmUso(arquivo);
    EXPECT_FALSE(ArquivoEmUso(arquivo));
}

} // namespace

// Copies kept under names of their own: the minute's name first, then "_2", "_3"... where any
// file of the set already exists; nothing is ever written over.
TEST_F(ArquivosTest, GravaCopiasComNomeUnicoNuncaSobrepoe) {
    const QString pasta = Caminho(QStringLiteral("Arquivo"));
    const QList<QPair<QString, QByteArray>> copias{{QStringLiteral(".eml"), "eml"},
                                                   {QStringLiteral(".txt"), "txt"}};
    // The folder does not exist yet and is created by the call. The result is the common path
    // without an extension, to which each copy's own suffix is added.
    EXPECT_EQ(GravaCopiasComNomeUnico(pasta, QStringLiteral("202612151000"), copias),
              pasta + QStringLiteral("/202612151000"));
    ASSERT_TRUE(QDir().mkpath(pasta));
    // A lone .txt occupies the "_2" name of the next minute, with no .eml beside it.
    Grava(pasta + QStringLiteral("/202612151001_2.txt"), "de antes");
    for (const char* esperado : {"202612151000_2", "202612151000_3"})
        EXPECT_EQ(GravaCopiasComNomeUnico(pasta, QStringLiteral("202612151000"), copias),
                  pasta + QLatin1Char('/') + QLatin1String(esperado));
    EXPECT_EQ(GravaCopiasComNomeUnico(pasta, QStringLiteral("202612151001"), copias),
              pasta + QStringLiteral("/202612151001"));
    // "_2" is passed over for the whole set because one of its files exists, so the copies never
    // end up under different numbers.
    EXPECT_EQ(GravaCopiasComNomeUnico(pasta, QStringLiteral("202612151001"), copias),
              pasta + QStringLiteral("/202612151001_3"));
    EXPECT_EQ(Le(pasta + QStringLiteral("/202612151001_2.txt")), QByteArray("de antes"));
    EXPECT_FALSE(QFile::exists(pasta + QStringLiteral("/202612151001_2.eml")));
    EXPECT_EQ(Le(pasta + QStringLiteral("/202612151000_3.eml")), QByteArray("eml"));
    // Five calls wrote two files each: three sets for minute 1000 and two for 1001. The file
    // placed beforehand makes 11.
    EXPECT_EQ(QDir(pasta).entryList(QDir::Files).size(), 11);
}

TEST(ControlesTest, CabecalhosENomes) {
    // Each control becomes one space, so CR LF gives two and the text keeps its length. 0x85 lies
    // above ASCII but is a control too, while "é" stays.
    EXPECT_EQ(ControlesParaBrancos(QStringLiteral("a\r\nb\tc") + QChar(0x01) + QLatin1Char('d') +
                                   QChar(0x85) + QStringLiteral("é")),
              QStringLiteral("a  b c d é"));
    // Direction marks are removed, not replaced by spaces. U+202E makes what follows display right
    // to left, so this name would appear to end in "pdf" although it really ends in ".exe".
    EXPECT_EQ(SemControlesDeDirecao(QStringLiteral("fatura") + QChar(0x202E) + QStringLiteral("fdp.exe")),
              QStringLiteral("faturafdp.exe"));
    // Covers isolates (U+2066, U+2069) and single marks (U+200F, U+061C) at the start, middle and
    // end, with an accented letter that must remain.
    EXPECT_EQ(SemControlesDeDirecao(QChar(0x2066) + QStringLiteral("a") + QChar(0x200F) + QChar(0x061C) +
                                    QStringLiteral("ç") + QChar(0x2069)),
              QStringLiteral("aç"));
}
