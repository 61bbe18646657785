/*
 * Downloads the client program and its signature from the server, checks them and puts the new
 * program in the place of the running one. The bytes go from the Base64 answer, through a
 * temporary zip when compression is configured, to the signature and version checks, and only then
 * to a hidden file beside the current program that is renamed over it. A refused step throws a
 * TRecusa, whose unwinding removes temporary files before the log entry, the message and the end
 * of the process. An unexpected standard exception is shown and makes the update return false
 * instead.
 */
#include "client/logic/untAtualizaPeloServidor.h"

#include "client/logic/dmDados_Cliente.h"
#include "client/logic/untSobreLogica.h"
#include "common/untFuncoesGerais.h"
#include "platform/crypto/Signature.h"
#include "platform/ui/scripted_bridge.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>

#include <cerrno>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

namespace {

const QString MsgNaoAchou = QStringLiteral("O Servidor não achou uma versão mais recente !!");
const QString MsgNaoBuscou = QStringLiteral("Não foi possível buscar uma versão mais recente !!");

// Uma recusa: o motivo vai para o log, o agente vê a mensagem da recusa.
struct TRecusa {
    QString Mensagem;
    QString Motivo;
};

QByteArray Entradas(const QString& Nome, bool Comprime) {
    return QByteArrayLiteral("NomeArquivo=") + QUrl::toPercentEncoding(Nome) +
           "&Comprime=" + (Comprime ? "True" : "False") + "&Binario=True";
}

// Um arquivo da pasta do programa do servidor, decodificado. Sem o arquivo (404): nullopt com
// naoAchou; outra falha: nullopt.
std::optional<QByteArray> Baixa(Tdm& Dm, const QString& Nome, bool Comprime, qint64 Maximo, bool* naoAchou) {
    *naoAchou = false;
    const std::optional<QByteArray> corpo =
        Dm.Cliente().callMethod(QStringLiteral("PegaArquivoDoServidor"), Entradas(Nome, Comprime));
    // The error text is read straight after the call it belongs to, before another call can
    // replace it. Only a text starting with 404 means that the file is absent.
    if (!corpo) {
        *naoAchou = Dm.Cliente().lastErrorText().startsWith(QLatin1String("404"));
        return std::nullopt;
    }
    // An empty answer counts as an absent file, just like a 404.
    if (corpo->isEmpty()) {
        *naoAchou = true;
        return std::nullopt;
    }
    // The decoded size is estimated from the text length, so an oversized answer is dropped before
    // decoding. With Maximo 65536, exactly 65536 bytes arrive as 87384 characters, estimated at
    // 65538, and pass; 87388 characters give 65541, above 65539, and are refused. The margin
    // covers padding, so a result may still exceed Maximo by a byte or two.
    if (corpo->size() / 4 * 3 > Maximo + 3)
        return std::nullopt;
    auto bytes = QByteArray::fromBase64Encoding(*corpo, QByteArray::AbortOnBase64DecodingErrors);
    if (!bytes)
        return std::nullopt;
    return std::move(*bytes);
}

// A única entrada de um zip, com o nome esperado e dentro do tamanho; qualquer outra forma é recusa.
QByteArray ExtraiPrograma(const QString& ArquivoZip, const QString& Nome, qint64 Maximo) {
    int erro = 0;
    zip_t* z = zip_open(QFile::encodeName(ArquivoZip).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &erro);
    if (!z)
        throw TRecusa{MsgNaoBuscou, QStringLiteral("o zip baixado não abre")};
    // Closes the archive on every exit below, throws included; zip_discard writes nothing back.
    struct Fecha {
        zip_t* z;
        ~Fecha() { zip_discard(z); }
    } fecha{z};
    if (zip_get_num_entries(z, 0) != 1)
        throw TRecusa{MsgNaoBuscou, QStringLiteral("o zip baixado não tem uma entrada só")};
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(z, 0, ZIP_FL_ENC_GUESS, &st) != 0 || !(st.valid & ZIP_STAT_NAME) ||
        !(st.valid & ZIP_STAT_SIZE))
        throw TRecusa{MsgNaoBuscou, QStringLiteral("a entrada do zip não se lê")};
    if (QString::fromUtf8(st.name) != Nome)
        throw TRecusa{MsgNaoBuscou,
                      QStringLiteral("entrada inesperada no zip: ") + QString::fromUtf8(st.name)};
    // The declared size is checked before it sizes the buffer, so an entry that claims to be huge
    // never causes that allocation.
    if (st.size > quint64(Maximo))
        throw TRecusa{MsgNaoBuscou, QStringLiteral("a entrada do zip passa do tamanho máximo")};
    QByteArray dados(qsizetype(st.size), '\0');
    zip_file_t* f = zip_fopen_index(z, 0, 0);
    if (!f)
        throw TRecusa{MsgNaoBuscou, QStringLiteral("a entrada do zip não se lê")};
    const zip_int64_t lidos = zip_fread(f, dados.data(), st.size);
    char sobra;
    // Asks for one byte past the declared size: 0 means the entry ends there, 1 that it holds more
    // than declared, a negative number that reading failed.
    const zip_int64_t alem = zip_fread(f, &sobra, 1);
    zip_fclose(f);
    if (lidos != zip_int64_t(st.size) || alem != 0)
        throw TRecusa{MsgNaoBuscou, QStringLiteral("a entrada do zip não confere com o seu tamanho")};
    return dados;
}

// "Versao=..." e "Assinatura=..." do arquivo de assinatura.
QString Valor(const QByteArray& Texto, const char* Chave) {
    // With the = in the prefix, a longer key that begins the same does not match. The first
    // matching line wins and a missing key gives an empty string.
    const QByteArray prefixo = QByteArray(Chave) + '=';
    for (const QByteArray& linha : Texto.split('\n')) {
        const QByteArray l = linha.trimmed();
        if (l.startsWith(prefixo))
            return QString::fromUtf8(l.mid(prefixo.size()));
    }
    return QString();
}

// write may accept only part of the data, so the loop goes on from what was already taken. An
// interrupted call is repeated; a return of 0 counts as failure, which keeps the loop from
// spinning forever.
bool GravaTudo(int fd, const QByteArray& Dados) {
    qsizetype feito = 0;
    while (feito < Dados.size()) {
        const ssize_t n = ::write(fd, Dados.constData() + feito, size_t(Dados.size() - feito));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        feito += n;
    }
    return true;
}

// O programa novo ao lado do atual, inteiro no disco antes de ocupar o nome do atual.
class TProgramaNovo {
public:
    explicit TProgramaNovo(const QString& Alvo) : alvo_(Alvo) {
        const QFileInfo info(Alvo);
        pasta_ = info.absolutePath();
        // Sobras de uma tentativa interrompida saem antes.
        const QString filtro = QStringLiteral(".") + info.fileName() + QStringLiteral(".novo-*");
        for (const QString& velho :
             QDir(pasta_).entryList({filtro}, QDir::Files | QDir::Hidden | QDir::System))
            QFile::remove(pasta_ + u'/' + velho);
        // The temporary file must be in the program's own folder: rename replaces a file in one
        // step only within the same file system. mkostemp fills in the XXXXXX inside this buffer,
        // so the path is copied to caminho_ afterwards.
        QByteArray modelo = QFile::encodeName(pasta_ + QStringLiteral("/.") + info.fileName() +
                                              QStringLiteral(".novo-XXXXXX"));
        fd_ = ::mkostemp(modelo.data(), O_CLOEXEC);
        if (fd_ >= 0)
            caminho_ = modelo;
    }
    // Removes the new file unless Troca has already given it the program's name; a refusal between
    // creation and swap therefore leaves nothing behind.
    ~TProgramaNovo() {
        if (fd_ >= 0)
            ::close(fd_);
        if (!caminho_.isEmpty())
            ::unlink(caminho_.constData());
    }
    // Meaningful only before Grava, which closes the descriptor and sets it to -1.
    bool Criado() const { return fd_ >= 0; }

    // Grava, dá ao arquivo as permissões do atual e o leva ao disco.
    bool Grava(const QByteArray& Dados) {
        struct stat st {};
        // mkostemp creates the file for its owner only, without execute permission, so the mode
        // has to be set. Without a readable current program it is 0755; owner read and execute are
        // added in either case, so 0644 becomes 0744.
        const mode_t modo =
            ::stat(QFile::encodeName(alvo_).constData(), &st) == 0 ? (st.st_mode & 07777) : 0755;
        const bool ok =
            GravaTudo(fd_, Dados) && ::fchmod(fd_, modo | S_IRUSR | S_IXUSR) == 0 && ::fsync(fd_) == 0;
        ::close(fd_);
        // Keeps the destructor from closing the same descriptor number again.
        fd_ = -1;
        return ok;
    }

    // Troca o atual pelo novo num passo só e leva a pasta ao disco.
    bool Troca() {
        if (::rename(caminho_.constData(), QFile::encodeName(alvo_).constData()) != 0)
            return false;
        // The temporary name no longer exists; clearing it tells the destructor that there is
        // nothing to remove.
        caminho_.clear();
        // Syncing the folder makes the rename itself durable. A failure here is ignored because
        // the swap has already happened.
        const int dir = ::open(QFile::encodeName(pasta_).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            ::fsync(dir);
            ::close(dir);
        }
        return true;
    }

private:
    QString alvo_;
    QString pasta_;
    QByteArray caminho_;
    int fd_ = -1;
};

// _exit runs no destructors, so whatever has to be cleaned up must be gone before this is called.
[[noreturn]] void Termina(bool Reinicia) {
    KillApplication(Reinicia, true);
    ::_exit(1); // uma ponte de testes lança antes daqui
}

} // namespace

QString ArquivoAtualizacaoCliente() {
    return QStringLiteral("VDesk_Cliente.exe");
}

QString ArquivoAssinaturaAtualizacao() {
    return QStringLiteral("VDesk_Cliente.exe.sig");
}

QString ArquivoChavePublicaAtualizacao() {
    return QStringLiteral("VDesk_Cliente.pub");
}

TOpcoesAtualizacao OpcoesAtualizacaoPadrao() {
    TOpcoesAtualizacao o;
    o.Programa = QCoreApplication::applicationFilePath();
    o.VersaoAtual = BuildPrograma().section(QLatin1Char(' '), 0, 0);
    o.ChavePublica = PathExe() + ArquivoChavePublicaAtualizacao();
    return o;
}

// Must match byte for byte what was signed, including the lowercase hexadecimal digest and the
// final line break. Since the version is part of the text, editing the Versao line of the
// signature file breaks the signature.
QByteArray TextoAssinadoAtualizacao(const QString& Versao, const QByteArray& Programa) {
    return QByteArrayLiteral("VDesk-atualizacao-1\nArquivo=") + ArquivoAtualizacaoCliente().toUtf8() +
           "\nVersao=" + Versao.toUtf8() +
           "\nSHA512=" + QCryptographicHash::hash(Programa, QCryptographicHash::Sha512).toHex() + '\n';
}

std::optional<QByteArray> ProgramaDoZip(const QString& ArquivoZip, qint64 Maximo, QString* Motivo) {
    try {
        return ExtraiPrograma(ArquivoZip, ArquivoAtualizacaoCliente(), Maximo);
    } catch (const TRecusa& r) {
        // Motivo may be null when the caller does not want the reason.
        if (Motivo)
            *Motivo = r.Motivo;
        return std::nullopt;
    }
}

std::optional<int> ComparaVersoes(const QString& A, const QString& B) {
    const QStringList a = A.split(QLatin1Char('.'));
    const QStringList b = B.split(QLatin1Char('.'));
    for (qsizetype i = 0; i < std::max(a.size(), b.size()); ++i) {
        bool okA = true, okB = true;
        const qulonglong na = i < a.size() ? a[i].toULongLong(&okA) : 0;
        const qulonglong nb = i < b.size() ? b[i].toULongLong(&okB) : 0;
        if (!okA || !okB)
            return std::nullopt;
        if (na != nb)
            return na < nb ? -1 : 1;
    }
    return 0;
}

bool AtualizaPeloServidor(Tdm& Dm, const TOpcoesAtualizacao& Opcoes) {
    try {
        // The inner try turns refusals into a message and an exit; the outer one also covers
        // exceptions thrown by its handler, such as the one Termina may raise.
        try {
            const bool comprime =
                TslCFG(QStringLiteral("ComprimeUpg"), QStringLiteral("0")) != QLatin1String("0");
            bool naoAchou = false;
            const std::optional<QByteArray> baixado =
                Baixa(Dm, ArquivoAtualizacaoCliente(), comprime, Opcoes.TamanhoMaximo, &naoAchou);
            if (!baixado) {
                if (naoAchou)
                    throw TRecusa{MsgNaoAchou, QStringLiteral("o servidor não tem o programa")};
                throw TRecusa{MsgNaoBuscou,
                              QStringLiteral("o programa não veio: ") + Dm.Cliente().lastErrorText()};
            }
            // The signature is requested uncompressed, with a limit of 64 KiB. Its absence is
            // reported as a failed fetch, not as "no newer version".
            const std::optional<QByteArray> assinatura =
                Baixa(Dm, ArquivoAssinaturaAtualizacao(), false, 64 * 1024, &naoAchou);
            if (!assinatura)
                throw TRecusa{MsgNaoBuscou, QStringLiteral("a assinatura do programa não veio")};

            QByteArray programa;
            if (comprime) {
                // O zip fica numa pasta só do dono, apagada ao fim.
                QTemporaryDir trabalho(TempDir() + QStringLiteral("tmpVCS-XXXXXX"));
                if (!trabalho.isValid())
                    throw TRecusa{MsgNaoBuscou, QStringLiteral("sem pasta de trabalho")};
                QFile::setPermissions(trabalho.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                           QFileDevice::ExeOwner);
                const QString zip = trabalho.filePath(QStringLiteral("atualizacao.zip"));
                QFile f(zip);
                if (!f.open(QIODevice::WriteOnly) || f.write(*baixado) != baixado->size())
                    throw TRecusa{MsgNaoBuscou, QStringLiteral("o zip não foi gravado")};
                // Closing flushes the buffered bytes, so that libzip, which opens the file by its
                // path, finds all of them.
                f.close();
                QString motivo;
                const std::optional<QByteArray> extraido = ProgramaDoZip(zip, Opcoes.TamanhoMaximo, &motivo);
                if (!extraido)
                    throw TRecusa{MsgNaoBuscou, motivo};
                programa = *extraido;
            } else {
                programa = *baixado;
            }
            // Exact size check, needed because the estimate in Baixa lets a small excess through.
            if (programa.isEmpty() || programa.size() > Opcoes.TamanhoMaximo)
                throw TRecusa{MsgNaoBuscou, QStringLiteral("o programa baixado está vazio ou grande demais")};

            // Nada roda nem é gravado antes da assinatura conferir.
            const QString versao = Valor(*assinatura, "Versao");
            const auto sinal = QByteArray::fromBase64Encoding(Valor(*assinatura, "Assinatura").toLatin1(),
                                                              QByteArray::AbortOnBase64DecodingErrors);
            const std::optional<QByteArray> chave = crypto::readPublicKeyFile(Opcoes.ChavePublica);
            if (!chave)
                throw TRecusa{MsgNaoBuscou, QStringLiteral("sem a chave pública ") + Opcoes.ChavePublica};
            if (!sinal || !crypto::verifyDetached(TextoAssinadoAtualizacao(versao, programa), *sinal, *chave))
                throw TRecusa{MsgNaoBuscou, QStringLiteral("a assinatura do programa não confere")};
            // The version is compared only after the signature has confirmed it. An equal version
            // is refused too, as is one that cannot be compared.
            const std::optional<int> ordem = ComparaVersoes(versao, Opcoes.VersaoAtual);
            if (!ordem || *ordem <= 0)
                throw TRecusa{
                    MsgNaoBuscou,
                    QStringLiteral("a versão %1 não é mais nova que a %2").arg(versao, Opcoes.VersaoAtual)};

            TProgramaNovo novo(Opcoes.Programa);
            if (!novo.Criado())
                throw TRecusa{MsgNaoBuscou, QStringLiteral("sem permissão de gravar na pasta do programa")};
            if (!novo.Grava(programa))
                throw TRecusa{MsgNaoBuscou, QStringLiteral("o programa novo não foi gravado")};
            // Shown once the new program is complete on disk, so a failed write never announces an
            // update; only the rename remains.
            Mensagem(
                QStringLiteral("Uma versão mais recente foi encontrada!! O Vexor Desk será reiniciado para "
                               "efetuar a atualização. Esta operação poderá demorar alguns minutos.."),
                QStringLiteral("Aviso"), MB_OK | MB_ICONINFORMATION);
            if (!novo.Troca())
                throw TRecusa{MsgNaoBuscou, QStringLiteral("o programa não foi trocado")};
            Loga(QStringLiteral("Atualização: versão %1 instalada").arg(versao));
            Termina(true);
        } catch (const TRecusa& r) {
            Loga(QStringLiteral("Atualização recusada: ") + r.Motivo);
            Mensagem(r.Mensagem, QStringLiteral("Erro"), MB_OK | MB_ICONERROR);
            // The throw has already destroyed TProgramaNovo and the work folder, so ending the
            // process here leaves no leftovers.
            Termina(false);
        }
    } catch (const ui::TerminateRequested&) {
        // Passed on so that the general handler below does not show a requested termination as an
        // error.
        throw;
    } catch (const std::exception& e) {
        Mensagem(QString::fromUtf8(e.what()), QStringLiteral("Erro"), MB_OK | MB_ICONERROR);
    }
    return false;
}
