#include "monitor/untFuncoesEmail.h"

#include "common/untFuncoesGerais.h"
#include "monitor/HTMLPars.h"
#include "monitor/untBogusWebBrowser.h"
#include "monitor/untDecode.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QSet>
#include <QTcpSocket>
#include <QThread>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString JuntaLinhas(const QStringList& linhas) {
    QString r;
    qsizetype total = 0;
    for (const QString& l : linhas)
        total += l.size() + 2;
    r.reserve(total);
    for (const QString& l : linhas) {
        r += l;
        r += u"\r\n";
    }
    return r;
}

// ---------------------------------------------------------------------------------------------
// Datas

bool EhBrancoData(QChar c) {
    return c == u' ' || c == u'\t';
}

// Lê os tokens de uma data a partir de uma posição.
class TLeitorData {
public:
    explicit TLeitorData(QStringView texto) : FTexto(texto) {}

    // Próximo token até o separador (pulando os brancos antes dele).
    QStringView Proximo(QChar separador) {
        while (FPos < FTexto.size() && EhBrancoData(FTexto[FPos]))
            ++FPos;
        const qsizetype inicio = FPos;
        while (FPos < FTexto.size() && FTexto[FPos] != separador &&
               !(separador == u' ' && EhBrancoData(FTexto[FPos])))
            ++FPos;
        const QStringView token = FTexto.mid(inicio, FPos - inicio);
        if (FPos < FTexto.size())
            ++FPos; // o separador
        return token;
    }

    QStringView Resto() const { return FTexto.mid(FPos).trimmed(); }

private:
    QStringView FTexto;
    qsizetype FPos = 0;
};

// Número de até nove dígitos; -1 quando o texto não é número.
qint64 Numero(QStringView s) {
    if (s.isEmpty() || s.size() > 9)
        return -1;
    qint64 v = 0;
    for (QChar c : s) {
        if (c < u'0' || c > u'9')
            return -1;
        v = v * 10 + (c.unicode() - u'0');
    }
    return v;
}

int Mes(QStringView token) {
    static const char* const kMeses[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                         "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
    if (token.size() != 3)
        return 0;
    for (int i = 0; i < 12; ++i)
        if (token.compare(QLatin1String(kMeses[i]), Qt::CaseInsensitive) == 0)
            return i + 1;
    return 0;
}

bool EhDiaDaSemana(QStringView s) {
    static const char* const kDias[] = {"SUN", "MON", "TUE", "WED", "THU", "FRI", "SAT"};
    for (const char* d : kDias)
        if (s.compare(QLatin1String(d), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// Deslocamento (em segundos) das zonas com nome das RFC 822 / 2822. As zonas militares de uma
// letra valem 0 (a RFC 2822 manda tratá-las como "-0000", pois a RFC 822 trocou os sinais).
bool DeslocamentoZonaComNome(QStringView zona, int& segundos) {
    struct Zona {
        const char* nome;
        int horas;
    };
    static constexpr Zona kZonas[] = {{"UT", 0},   {"GMT", 0},  {"Z", 0},    {"EST", -5},
                                      {"EDT", -4}, {"CST", -6}, {"CDT", -5}, {"MST", -7},
                                      {"MDT", -6}, {"PST", -8}, {"PDT", -7}};
    for (const Zona& z : kZonas)
        if (zona.compare(QLatin1String(z.nome), Qt::CaseInsensitive) == 0) {
            segundos = z.horas * 3600;
            return true;
        }
    return false;
}

// ---------------------------------------------------------------------------------------------
// Arquivos em uso

QMutex& TravaEmUso() {
    static QMutex trava;
    return trava;
}

QHash<QString, int>& ArquivosEmUso() {
    static QHash<QString, int> arquivos;
    return arquivos;
}

QString ChaveArquivo(const QString& arquivo) {
    return QDir::cleanPath(QFileInfo(arquivo).absoluteFilePath());
}

// ---------------------------------------------------------------------------------------------
// Mover arquivos

[[noreturn]] void FalhaMover(const QString& origem, const QString& destino, int erro) {
    const QString msg = QStringLiteral("Não foi possível mover o arquivo \"%1\" para \"%2\": %3")
                            .arg(origem, destino, QString::fromLocal8Bit(std::strerror(erro)));
    throw std::runtime_error(msg.toStdString());
}

bool Existe(const QByteArray& caminho) {
    struct stat st;
    return ::lstat(caminho.constData(), &st) == 0;
}

// A entrada de pasta do caminho: a pasta sem links + o nome.
QString EntradaDePasta(const QString& caminho) {
    const QFileInfo info(caminho);
    return QFileInfo(info.absolutePath()).canonicalFilePath() + u'/' + info.fileName();
}

void SincronizaPasta(const QByteArray& arquivo) {
    const QByteArray pasta = QFile::encodeName(QFileInfo(QFile::decodeName(arquivo)).absolutePath());
    const int fd = ::open(pasta.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Copia o arquivo comum `o` para um temporário na pasta do destino, grava-o em disco e o põe no
// lugar do destino; só então a origem é removida. Devolve 0 ou o errno da falha (a origem fica).
int MoveEntreVolumes(const QByteArray& o, const QByteArray& d, bool substitui) {
    struct stat st;
    if (::lstat(o.constData(), &st) != 0)
        return errno;
    if (!S_ISREG(st.st_mode))
        return EXDEV;
    const int fo = ::open(o.constData(), O_RDONLY | O_CLOEXEC);
    if (fo < 0)
        return errno;
    const QFileInfo infoDestino(QFile::decodeName(d));
    QByteArray modelo = QFile::encodeName(infoDestino.absolutePath() + QStringLiteral("/.") +
                                          infoDestino.fileName() + QStringLiteral(".XXXXXX"));
    const int ft = ::mkostemp(modelo.data(), O_CLOEXEC);
    if (ft < 0) {
        const int e = errno;
        ::close(fo);
        return e;
    }
    int erro = 0;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t lidos = ::read(fo, buffer, sizeof buffer);
        if (lidos < 0) {
            if (errno == EINTR)
                continue;
            erro = errno;
            break;
        }
        if (lidos == 0)
            break;
        for (ssize_t feito = 0; feito < lidos;) {
            const ssize_t gravados = ::write(ft, buffer + feito, size_t(lidos - feito));
            if (gravados < 0) {
                if (errno == EINTR)
                    continue;
                erro = errno;
                break;
            }
            feito += gravados;
        }
        if (erro)
            break;
    }
    ::close(fo);
    if (!erro) {
        ::fchmod(ft, st.st_mode & 07777);
        const struct timespec tempos[2] = {st.st_atim, st.st_mtim};
        ::futimens(ft, tempos);
        if (::fsync(ft) != 0)
            erro = errno;
    }
    if (::close(ft) != 0 && !erro)
        erro = errno;
    if (!erro) {
        // Sem substituir, link() falha se o destino já existe: nada é sobrescrito.
        if (substitui ? ::rename(modelo.constData(), d.constData()) != 0
                      : ::link(modelo.constData(), d.constData()) != 0)
            erro = errno;
    }
    if (!substitui || erro)
        ::unlink(modelo.constData());
    if (erro)
        return erro;
    SincronizaPasta(d);
    if (::unlink(o.constData()) != 0) {
        // A origem não sai: desfaz a cópia para não deixar o arquivo em dois lugares.
        erro = errno;
        ::unlink(d.constData());
        return erro;
    }
    SincronizaPasta(o);
    return 0;
}

// Tags que começam ou terminam um bloco (a linha quebra); as de parágrafo deixam ainda uma linha em
// branco entre o bloco e o texto seguinte, como a margem que o navegador mostra. As demais
// (B, SPAN, A, FONT, EM...) ficam no fluxo da linha; TD e TH separam as células com um espaço.
const QSet<QString>& TagsDeParagrafo() {
    static const QSet<QString> t{"P",  "H1", "H2", "H3",    "H4",  "H5", "H6",      "BLOCKQUOTE",
                                 "UL", "OL", "DL", "TABLE", "PRE", "HR", "ADDRESS", "FIGURE"};
    return t;
}

const QSet<QString>& TagsDeLinha() {
    static const QSet<QString> t{"DIV",   "LI",         "TR",      "DT",      "DD",      "CENTER", "FORM",
                                 "TITLE", "HEADER",     "FOOTER",  "SECTION", "ARTICLE", "ASIDE",  "NAV",
                                 "MAIN",  "FIGCAPTION", "CAPTION", "BODY",    "HTML",    "HEAD"};
    return t;
}

// Só espaços, tabulações e quebras do código-fonte (um espaço inseparável é conteúdo).
bool SoBrancosDoCodigo(const QString& Texto) {
    for (QChar c : Texto)
        if (c != u' ' && c != u'\t' && c != u'\r' && c != u'\n' && c != u'\f')
            return false;
    return true;
}

// Monta as linhas do texto como o navegador as mostra: os trechos de texto e os elementos de linha
// seguem na mesma linha; um bloco quebra a linha; BR quebra sempre (dois seguidos dão uma linha em
// branco); dentro de PRE cada quebra do texto é uma linha. Brancos entre trechos viram um só; uma
// linha só de espaços inseparáveis (o parágrafo "vazio" dos editores) é uma linha em branco.
QStringList LinhasDoHtml(const std::vector<std::unique_ptr<THTMLToken>>& Tokens) {
    QStringList linhas;
    QString linha;
    bool temConteudo = false; // a linha tem algo além de brancos de formatação do código
    bool margem = false;      // um parágrafo acabou: o próximo texto vem depois de uma linha em branco
    int pre = 0;

    auto acrescenta = [&](const QString& t) {
        if (t.isEmpty())
            return;
        if (linha.isEmpty() || linha.endsWith(u' '))
            linha += QStringView(t).mid(t.startsWith(u' ') ? 1 : 0);
        else
            linha += t;
    };
    auto poe = [&](const QString& l) {
        if (l.trimmed().isEmpty()) {
            linhas.append(QString());
            margem = false;
            return;
        }
        if (margem && !linhas.isEmpty() && !linhas.constLast().isEmpty())
            linhas.append(QString());
        margem = false;
        linhas.append(l);
    };
    auto quebra = [&](bool Sempre) {
        while (linha.endsWith(u' '))
            linha.chop(1);
        if (temConteudo || Sempre)
            poe(linha);
        linha.clear();
        temConteudo = false;
    };

    for (const auto& token : Tokens) {
        if (const auto* texto = dynamic_cast<const THTMLText*>(token.get())) {
            if (pre > 0) {
                // Dentro de PRE as quebras do texto são linhas (cada pedaço limpo como um trecho).
                const QStringList pedacos = texto->Raw.split(u'\n');
                for (qsizetype i = 0; i < pedacos.size(); ++i) {
                    if (i > 0)
                        quebra(true);
                    THTMLText t;
                    t.setLine(QString(pedacos[i]).remove(u'\r'));
                    acrescenta(t.Line());
                    temConteudo = temConteudo || !t.Line().isEmpty();
                }
                continue;
            }
            const QString& t = texto->Line();
            if (t.isEmpty())
                continue;
            if (SoBrancosDoCodigo(texto->Raw)) {
                // Só brancos do código: separam palavras, nunca fazem linha.
                if (!linha.isEmpty())
                    acrescenta(QStringLiteral(" "));
                continue;
            }
            acrescenta(t);
            temConteudo = true;
            continue;
        }
        const auto* tag = dynamic_cast<const THTMLTag*>(token.get());
        if (!tag)
            continue;
        QString nome = tag->Name();
        const bool fecha = nome.startsWith(u'/');
        if (fecha)
            nome.remove(0, 1);
        while (nome.endsWith(u'/'))
            nome.chop(1);
        if (nome == QLatin1String("BR")) {
            quebra(true);
        } else if (nome == QLatin1String("TD") || nome == QLatin1String("TH")) {
            if (!linha.isEmpty())
                acrescenta(QStringLiteral(" "));
        } else if (TagsDeParagrafo().contains(nome)) {
            quebra(false);
            margem = !linhas.isEmpty();
            if (nome == QLatin1String("PRE"))
                pre = fecha ? qMax(0, pre - 1) : pre + 1;
        } else if (TagsDeLinha().contains(nome)) {
            quebra(false);
        }
    }
    quebra(false);
    // As regras das linhas em branco: nenhuma antes do primeiro texto, no máximo duas seguidas.
    QStringList r;
    int brancas = 0;
    for (const QString& l : linhas) {
        if (!l.isEmpty()) {
            r.append(l);
            brancas = 0;
        } else if (!r.isEmpty() && brancas < 2) {
            r.append(QString());
            ++brancas;
        }
    }
    return r;
}

} // namespace

// -------------------------------------------------------------------------------------------------

QString ValorCabecalho(const QString& Nome, const QString& Texto) {
    const QStringList linhas = SeparaLinhas(Texto);
    const QString prefixo = Nome + u':';
    for (qsizetype i = 0; i < linhas.size(); ++i) {
        if (!linhas[i].startsWith(prefixo, Qt::CaseInsensitive))
            continue;
        QString valor = linhas[i].mid(prefixo.size());
        // O espaço que costuma seguir os dois-pontos não faz parte do valor.
        if (!valor.isEmpty() && (valor[0] == u' ' || valor[0] == u'\t'))
            valor.remove(0, 1);
        for (qsizetype j = i + 1; j < linhas.size(); ++j) {
            const QString& l = linhas[j];
            if (l.isEmpty() || (l[0] != u' ' && l[0] != u'\t'))
                break;
            valor += l;
        }
        // O valor desdobrado é decodificado uma vez só, inteiro.
        valor = DecodificaPalavra(valor);
        valor.remove(u'\t');
        return valor;
    }
    return {};
}

QStringList IdsDeMensagem(const QString& Valor) {
    QStringList ids;
    qsizetype i = 0;
    while ((i = Valor.indexOf(u'<', i)) >= 0) {
        const qsizetype fim = Valor.indexOf(u'>', i + 1);
        if (fim < 0)
            break;
        const QString id = Valor.mid(i, fim - i + 1);
        bool ok = id.size() > 2 && id.size() <= 250 && id.indexOf(u'<', 1) < 0;
        for (const QChar c : id)
            ok = ok && c.unicode() > 0x20 && c.unicode() < 0x7f;
        if (ok)
            ids << id;
        i = ok ? fim + 1 : i + 1;
    }
    return ids;
}

QString ReferenciasDaResposta(const QString& MessageID, const QString& Referencias) {
    QStringList ids = IdsDeMensagem(Referencias);
    const QStringList proprio = IdsDeMensagem(MessageID);
    if (!proprio.isEmpty())
        ids << proprio.first();
    if (ids.size() > MaxReferencias)
        ids = ids.mid(ids.size() - MaxReferencias);
    return ids.join(u' ');
}

QDateTime DataInternetParaLocal(const QString& Texto) {
    QStringView s = QStringView(Texto).trimmed();

    // 1. Dia da semana: sai até a vírgula que o segue (ou até o primeiro espaço) e os brancos depois.
    if (s.size() >= 3 && EhDiaDaSemana(s.left(3))) {
        const qsizetype branco = s.indexOf(u' ');
        const qsizetype virgula = s.indexOf(u',');
        qsizetype corte;
        if (virgula >= 0 && (branco < 0 || virgula < branco))
            corte = virgula + 1;
        else if (branco >= 0)
            corte = branco + 1;
        else
            return {};
        s = s.mid(corte).trimmed();
    }

    // 2. Separador de dia e mês.
    const qsizetype hifen = s.indexOf(u'-');
    const qsizetype branco = s.indexOf(u' ');
    const QChar separador = hifen >= 1 && (branco < 0 || hifen < branco) ? QChar(u'-') : QChar(u' ');

    // 3. Dia e mês, em qualquer das duas ordens.
    TLeitorData leitor(s);
    QStringView tokenDia, tokenMes;
    const QStringView primeiro = leitor.Proximo(separador);
    if (Mes(primeiro) > 0) {
        tokenMes = primeiro;
        tokenDia = leitor.Proximo(separador);
    } else {
        tokenDia = primeiro;
        tokenMes = leitor.Proximo(separador);
    }
    const int mes = Mes(tokenMes);
    if (mes == 0)
        return {};
    qint64 dia = Numero(tokenDia);
    if (dia < 0)
        dia = 1;

    // 4. Ano; sem número no lugar dele, o ano está no fim e a hora vem antes.
    QStringView token = leitor.Proximo(u' ');
    QStringView resto = leitor.Resto();
    qint64 ano = Numero(token);
    if (ano < 0) {
        ano = Numero(resto);
        if (ano < 0)
            ano = 1900;
        resto = token;
    }
    if (ano < 80)
        ano += 2000;
    else if (ano < 100)
        ano += 1900;

    // 5. Hora.
    qint64 segundosDoDia = 0;
    if (resto.contains(u':')) {
        TLeitorData leitorHora(resto);
        const QStringView hora = leitorHora.Proximo(u' ');
        const auto partes = hora.split(u':');
        const qint64 fatores[3] = {3600, 60, 1};
        for (qsizetype k = 0; k < partes.size() && k < 3; ++k)
            segundosDoDia += std::max<qint64>(Numero(partes[k]), 0) * fatores[k];
        resto = leitorHora.Resto();
    }

    // 6. Zona do remetente.
    int deslocamento = 0;
    const QStringView zona = resto.trimmed();
    if (zona.size() > 4 && (zona[0] == u'+' || zona[0] == u'-')) {
        const qint64 hh = Numero(zona.mid(1, 2));
        const qint64 mm = Numero(zona.mid(3, 2));
        if (hh < 0 || mm < 0)
            return {};
        deslocamento = int(hh * 3600 + mm * 60) * (zona[0] == u'-' ? -1 : 1);
    } else {
        const qsizetype fimNome = zona.indexOf(u' ');
        DeslocamentoZonaComNome(fimNome < 0 ? zona : zona.left(fimNome), deslocamento);
    }

    // 7. Para UTC e daí para a hora local em vigor naquela data.
    const QDate data(int(ano), mes, int(std::min<qint64>(dia, 99)));
    if (ano > 9999 || !data.isValid())
        return {};
    const QDateTime utc = QDateTime(data, QTime(0, 0), Qt::UTC).addSecs(segundosDoDia - deslocamento);
    if (!utc.isValid())
        return {};
    return utc.toLocalTime();
}

bool PareceUTF8(const QString& Texto) {
    const qsizetype n = Texto.size();
    const QChar* t = Texto.constData();
    auto byte = [](QChar c) -> unsigned { return c.unicode() < 256 ? c.unicode() : unsigned('?'); };
    qint64 paresUtf8 = 0, pares8Bits = 0;
    for (qsizetype bloco = 0; bloco < n; bloco += 128) {
        const qsizetype fim = std::min(n, bloco + 128);
        for (qsizetype i = bloco; i + 1 < fim; ++i) {
            const unsigned b2 = byte(t[i + 1]);
            if (b2 < 128 || b2 > 191)
                continue;
            const unsigned b1 = byte(t[i]);
            if (b1 >= 192)
                ++paresUtf8;
            else if (b1 < 128)
                ++pares8Bits;
        }
    }
    return paresUtf8 + pares8Bits > 0 && paresUtf8 >= pares8Bits;
}

QString PulaCabecalho(const QString& Texto) {
    const QStringList linhas = SeparaLinhas(Texto);
    qsizetype inicio = 0;
    while (linhas.size() - inicio > 1) {
        const bool vazia = linhas[inicio].isEmpty();
        ++inicio;
        if (vazia)
            break;
    }
    return JuntaLinhas(linhas.mid(inicio));
}

QString HtmlParaTexto(const QString& Arquivo) {
    THTMLParser parser;
    parser.Lines = FileToStringList(Arquivo);
    parser.Execute();

    QStringList linhas;
    if (parser.parsed.empty())
        linhas.append(QString());
    else
        linhas = LinhasDoHtml(parser.parsed);
    if (!linhas.isEmpty())
        return JuntaLinhas(linhas);

    // Nenhum texto: o navegador oculto renderiza o arquivo. Aguarda o fim da carga por até
    // 2000 ms, atendendo os eventos da thread. O QTextDocument renderiza de forma síncrona, então
    // ao voltar de Navega o documento já está completo e o laço não chega a rodar; o limite fica
    // como garantia de que nunca se espera mais que isso.
    TfrmBogusWebBrowser navegador;
    navegador.sHtmToTXT.clear();
    navegador.bAguardaWB = true;
    navegador.Navega(Arquivo);
    QElapsedTimer relogio;
    relogio.start();
    while (navegador.bAguardaWB && relogio.elapsed() < 2000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(10);
    }
    return navegador.sHtmToTXT;
}

void MoveArquivo(const QString& Origem, const QString& Destino, bool Substitui) {
    const QByteArray o = QFile::encodeName(Origem);
    const QByteArray d = QFile::encodeName(Destino);
    struct stat so;
    if (::lstat(o.constData(), &so) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return; // origem inexistente: nada a fazer
        FalhaMover(Origem, Destino, errno);
    }
    struct stat sd;
    if (::lstat(d.constData(), &sd) == 0) {
        if (sd.st_dev == so.st_dev && sd.st_ino == so.st_ino) {
            // O mesmo arquivo. Sendo a mesma entrada de pasta, não há o que mover; sendo outro
            // nome (link físico), o destino já tem o conteúdo e só a origem sai.
            if (EntradaDePasta(Origem) == EntradaDePasta(Destino))
                return;
            if (::unlink(o.constData()) != 0)
                FalhaMover(Origem, Destino, errno);
            return;
        }
        if (!Substitui)
            FalhaMover(Origem, Destino, EEXIST);
        ApagaArquivo(Destino);
    }

    int r;
    if (Substitui) {
        r = ::rename(o.constData(), d.constData());
    } else {
        r = ::renameat2(AT_FDCWD, o.constData(), AT_FDCWD, d.constData(), RENAME_NOREPLACE);
        if (r != 0 && (errno == EINVAL || errno == ENOSYS)) {
            // Sistema de arquivos sem RENAME_NOREPLACE.
            if (Existe(d))
                FalhaMover(Origem, Destino, EEXIST);
            r = ::rename(o.constData(), d.constData());
        }
    }
    if (r == 0)
        return;
    const int erro = errno;
    if (erro != EXDEV)
        FalhaMover(Origem, Destino, erro);
    const int erroCopia = MoveEntreVolumes(o, d, Substitui);
    if (erroCopia != 0)
        FalhaMover(Origem, Destino, erroCopia);
}

void ApagaArquivosPasta(const QString& Pasta) {
    const QFileInfoList arquivos =
        QDir(Pasta).entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& f : arquivos)
        if (!f.isDir())
            ApagaArquivo(f.absoluteFilePath());
}

namespace {

// Algum processo tem o arquivo aberto: um dos descritores em /proc/<pid>/fd aponta para ele (mesmo
// dispositivo e inode). Só se veem os processos cujos descritores este usuário pode ler.
bool AbertoPorAlgumProcesso(const QString& Arquivo) {
    struct stat alvo;
    if (::stat(QFile::encodeName(Arquivo).constData(), &alvo) != 0)
        return false;
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return false;
    bool aberto = false;
    while (!aberto) {
        const dirent* processo = ::readdir(proc);
        if (!processo)
            break;
        if (!std::isdigit(static_cast<unsigned char>(processo->d_name[0])))
            continue;
        char pasta[300];
        std::snprintf(pasta, sizeof pasta, "/proc/%s/fd", processo->d_name);
        DIR* fds = ::opendir(pasta);
        if (!fds)
            continue; // processo de outro usuário, ou que acabou
        while (const dirent* fd = ::readdir(fds)) {
            if (fd->d_name[0] == '.')
                continue;
            struct stat st;
            if (::fstatat(::dirfd(fds), fd->d_name, &st, 0) == 0 && st.st_dev == alvo.st_dev &&
                st.st_ino == alvo.st_ino) {
                aberto = true;
                break;
            }
        }
        ::closedir(fds);
    }
    ::closedir(proc);
    return aberto;
}

} // namespace

bool ArquivoEmUso(const QString& Arquivo) {
    QFileInfo info(Arquivo);
    if (!info.exists() || info.isDir())
        return false;
    {
        QMutexLocker trava(&TravaEmUso());
        if (ArquivosEmUso().contains(ChaveArquivo(Arquivo)))
            return true;
    }
    if (AbertoPorAlgumProcesso(Arquivo))
        return true;
    QFile f(Arquivo);
    if (!f.open(QIODevice::ReadWrite))
        return true;
    f.close();
    return false;
}

void RegistraArquivoEmUso(const QString& Arquivo) {
    QMutexLocker trava(&TravaEmUso());
    ++ArquivosEmUso()[ChaveArquivo(Arquivo)];
}

void LiberaArquivoEmUso(const QString& Arquivo) {
    QMutexLocker trava(&TravaEmUso());
    auto& arquivos = ArquivosEmUso();
    const auto it = arquivos.find(ChaveArquivo(Arquivo));
    if (it != arquivos.end() && --it.value() <= 0)
        arquivos.erase(it);
}

bool TemInternet(const QString& Host, quint16 Porta, int EsperaMs) {
    if (Host.trimmed().isEmpty() || Porta == 0)
        return false;
    QTcpSocket sonda;
    sonda.connectToHost(Host.trimmed(), Porta);
    const bool atendeu = sonda.waitForConnected(EsperaMs);
    sonda.abort();
    return atendeu;
}

QString ArquivoCAEmail(const QString& DaSessao) {
    if (!DaSessao.isEmpty())
        return DaSessao;
    return TslCFG(QStringLiteral("ArquivoCAEmail"), QString()).trimmed();
}

QString ControlesParaBrancos(const QString& Texto) {
    QString saida = Texto;
    for (QChar& c : saida)
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char(' ');
    return saida;
}

QString SemControlesDeDirecao(const QString& Texto) {
    QString saida;
    saida.reserve(Texto.size());
    for (QChar c : Texto) {
        const char16_t u = c.unicode();
        if (u == 0x061C || u == 0x200E || u == 0x200F || (u >= 0x202A && u <= 0x202E) ||
            (u >= 0x2066 && u <= 0x2069))
            continue;
        saida += c;
    }
    return saida;
}

QString GravaCopiasComNomeUnico(const QString& Pasta, const QString& Nome,
                                const QList<QPair<QString, QByteArray>>& Arquivos) {
    if (!QDir().mkpath(Pasta))
        throw std::runtime_error(
            QStringLiteral("Não foi possível criar a pasta %1").arg(Pasta).toStdString());
    const QString pasta = QDir::cleanPath(Pasta) + QLatin1Char('/');
    for (int n = 1; n <= 100000; ++n) {
        const QString base = pasta + (n == 1 ? Nome : Nome + QLatin1Char('_') + QString::number(n));
        QStringList gravados;
        bool ocupado = false;
        for (const auto& [extensao, bytes] : Arquivos) {
            const QString arquivo = base + extensao;
            QFile f(arquivo);
            if (QFileInfo(arquivo).isSymLink() || !f.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
                if (QFileInfo::exists(arquivo) || QFileInfo(arquivo).isSymLink()) {
                    ocupado = true;
                    break;
                }
                for (const QString& g : std::as_const(gravados))
                    QFile::remove(g);
                throw std::runtime_error(QStringLiteral("Não foi possível gravar o arquivo %1: %2")
                                             .arg(arquivo, f.errorString())
                                             .toStdString());
            }
            gravados << arquivo;
            if (f.write(bytes) != bytes.size() || !f.flush()) {
                const QString erro = f.errorString();
                f.close();
                for (const QString& g : std::as_const(gravados))
                    QFile::remove(g);
                throw std::runtime_error(QStringLiteral("Não foi possível gravar o arquivo %1: %2")
                                             .arg(arquivo, erro)
                                             .toStdString());
            }
        }
        if (!ocupado)
            return base;
        for (const QString& g : std::as_const(gravados))
            QFile::remove(g);
    }
    throw std::runtime_error(
        QStringLiteral("Não há nome livre para %1 na pasta %2").arg(Nome, Pasta).toStdString());
}
