/*
 * Carries out the library's calls: reads the caller's parameter file, talks to the service, stores
 * or finds messages in the local database and has them shown through the installed TJanelas.
 * LeParametros runs outside the try blocks, so a bad parameter file reaches the caller as an
 * exception, while later failures go to the log in PathBD_BNM. VerificaConexao works from a folder
 * alone and also serves as the connection test inside LeParametros. The window pointer is shared
 * by all calls and must be set through DefineJanelas before a window is needed.
 */
#include "tarvo/untFuncoes.h"

#include "tarvo/untConexaoBD.h"
#include "tarvo/untInformacoes.h"
#include "tarvo/untServicos.h"
#include "tarvo/untTarvoComum.h"
#include "tarvo/untZip.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <atomic>

namespace tarvo {

namespace {

// Atomic, so that installing and reading the pointer may happen on different threads. Nothing here
// deletes the object, so it must outlive every call that uses it.
std::atomic<TJanelas*> janelasAtuais{nullptr};

TJanelas& Janelas() {
    TJanelas* j = janelasAtuais.load();
    if (!j)
        throw ErroTarvo(QStringLiteral("Janelas da biblioteca não disponíveis"));
    return *j;
}

// Lê o arquivo de parâmetros; com o teste de conexão, verifica a conexão com o serviço (o que
// pode abrir o diálogo de proxy) antes de seguir.
TInformacoesSoftware LeParametros(const QString& arquivo, bool testaConexao) {
    // Reading also deletes the file, so it can be done only once per call. A missing file gives a
    // default structure, which the empty PathBD_BNM test below turns into an exception.
    TInformacoesSoftware info = TInformacoesSoftware::Le(arquivo);
    // Sem arquivo (ou sem pasta) não há onde guardar nada nem a quem perguntar.
    if (info.PathBD_BNM.isEmpty())
        throw ErroTarvo(QStringLiteral("Arquivo de parâmetros ausente ou sem PathBD_BNM: %1").arg(arquivo));
    // The answer is dropped on purpose of flow: the test may lead the user to enter proxy data,
    // but a failed connection does not stop the call.
    if (testaConexao)
        VerificaConexao(info.PathBD_BNM, info.Homologacao);
    return info;
}

// The 407 case is recognised only by this phrase in the exception text. If the wording changed,
// proxy errors would go to the log instead of opening the dialog.
bool Eh407(const std::exception& e) {
    return QString::fromUtf8(e.what()).contains(QLatin1String("Proxy Authentication Required (407)"));
}

} // namespace

TJanelas::~TJanelas() = default;

void DefineJanelas(TJanelas* janelas) {
    janelasAtuais.store(janelas);
}

void LogaConexao(const QString& arquivoParametros) {
    // A missing file ends the call quietly here, before LeParametros could throw for it.
    if (!QFile::exists(arquivoParametros))
        return;
    const TInformacoesSoftware info = LeParametros(arquivoParametros, true);
    try {
        TParametrosConexao p;
        p.Software = info.Software;
        p.Solucao = info.Solucao;
        p.CNPJ = info.CNPJ;
        p.Versao = info.Versao;
        p.Telefone = info.Telefone;
        p.UsaNFe = info.UsaNFe;
        p.UsaNFC = info.UsaNFC;
        p.UsaNFS = info.UsaNFS;
        p.UsaCupom = info.UsaCupom;
        p.Maquina = info.Maquina;
        p.Empresa = info.Empresa;
        p.Cidade = info.Cidade;
        p.UF = info.UF;
        p.PathBancoDados = info.PathBDUsuario;
        LogConUServico(info.PathBD_BNM, info.Homologacao, p);
    } catch (const std::exception& e) {
        GravaLog(info.PathBD_BNM, QStringLiteral("LogaConexao"), QString::fromUtf8(e.what()));
    }
}

int PegaMensagem(const QString& arquivoParametros) {
    const TInformacoesSoftware info = LeParametros(arquivoParametros, true);
    // Declared outside the try because the ID is still needed after the message has been stored.
    std::optional<TRetorno> retorno;
    try {
        TParametrosMensagem p;
        p.Software = info.Software;
        p.Solucao = info.Solucao;
        p.UF = info.UF;
        p.Versao = info.Versao;
        p.CNPJ = info.CNPJ;
        p.UsaNFe = info.UsaNFe;
        p.UsaNFCe = info.UsaNFC;
        p.UsaNFS = info.UsaNFS;
        p.UsaCupom = info.UsaCupom;
        p.UltimoRegistro = info.UltimoRegistro;
        retorno = PegaMensagemServico(info.PathBD_BNM, info.Homologacao, p);
        // No message from the service gives 0, the same value as a failure, but without a log
        // entry.
        if (!retorno)
            return 0;
        const QString temporaria = PastaTemporaria(info.PathBD_BNM);
        TConexaoBancoDados banco(info.PathBD_BNM);
        // If storing fails, the handler returns 0 instead of the ID, so the caller is not told of
        // a message that was never kept. A message already stored passes through here without a
        // new row and is still shown.
        banco.GravaRetorno(*retorno, temporaria);
    } catch (const std::exception& e) {
        GravaLog(info.PathBD_BNM, QStringLiteral("PegaMensagem"), QString::fromUtf8(e.what()));
        return 0;
    }
    // A mensagem já está guardada: uma falha ao mostrá-la fica no log, mas o ID volta, para que
    // a próxima consulta peça as mensagens seguintes a ela.
    if (retorno->ID > 0) {
        try {
            // The connection used for storing has already gone out of scope, so the window works
            // on a fresh one.
            TConexaoBancoDados banco(info.PathBD_BNM);
            Janelas().MostraMensagem(banco, PastaTemporaria(info.PathBD_BNM), retorno->ID,
                                     info.HandleAplicacao);
        } catch (const std::exception& e) {
            GravaLog(info.PathBD_BNM, QStringLiteral("PegaMensagem"), QString::fromUtf8(e.what()));
        }
    }
    return retorno->ID;
}

bool AbreUltimaBaixada(const QString& arquivoParametros) {
    const TInformacoesSoftware info = LeParametros(arquivoParametros, true);
    try {
        TConexaoBancoDados banco(info.PathBD_BNM);
        // Takes the non-banner message with the highest IDWeb. With texts 5 and 7 and a banner 8,
        // message 7 is opened.
        auto ultima = banco.Carrega(QStringLiteral("Tipo<>? order by IDWeb desc limit 1"),
                                    {static_cast<int>(tmBanner)});
        if (!ultima)
            return false;
        return Janelas().MostraMensagem(banco, PastaTemporaria(info.PathBD_BNM), (*ultima)->IDWeb,
                                        info.HandleAplicacao);
    } catch (const std::exception& e) {
        GravaLog(info.PathBD_BNM, QStringLiteral("AbreUltimaBaixada"), QString::fromUtf8(e.what()));
        return false;
    }
}

QString PegaBanner(const QString& arquivoParametros) {
    const TInformacoesSoftware info = LeParametros(arquivoParametros, false);
    try {
        TConexaoBancoDados banco(info.PathBD_BNM);
        // Válido até o dia da validade, inclusive.
        const QString hoje = QDate::currentDate().toString(Qt::ISODate);
        // Rotates through the banners by IDWeb: first the next one above BannerAtual, then, if
        // there is none, the lowest. If 3, 7 and 9 pass the filter, BannerAtual 7 gives 9 and
        // BannerAtual 9 gives 3. A lone banner is therefore returned again.
        auto banner =
            banco.Carrega(QStringLiteral("Tipo=? and Validade>=? and IDWeb>? order by IDWeb limit 1"),
                          {static_cast<int>(tmBanner), hoje, info.BannerAtual});
        if (!banner)
            banner = banco.Carrega(QStringLiteral("Tipo=? and Validade>=? order by IDWeb limit 1"),
                                   {static_cast<int>(tmBanner), hoje});
        if (!banner)
            return {};
        const TSQLMensagens& m = **banner;
        const QString temporaria = PastaTemporaria(info.PathBD_BNM);
        const QString zip = temporaria + QStringLiteral("banner.zip");
        if (!banco.PegaBlob(QStringLiteral("Mensagens"), m.ID, zip, QStringLiteral("Arquivo")))
            return {};
        // As pastas de banners anteriores saem antes da nova.
        static const QRegularExpression pastaBanner(QStringLiteral("^a\\d{14}$"));
        for (const QString& nome : QDir(temporaria).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            if (pastaBanner.match(nome).hasMatch())
                QDir(temporaria + nome).removeRecursively();
        const QString pasta = temporaria + QStringLiteral("a") +
                              QDateTime::currentDateTime().toString(QStringLiteral("ddMMyyyyHHmmss")) +
                              QLatin1Char('/');
        const TResultadoExtracao extracao = ExtraiZip(zip, pasta);
        QFile::remove(zip);
        // The first archive entry is taken as the picture. With an empty archive the path stays at
        // the folder itself.
        QString figura = pasta;
        if (!extracao.Entradas.isEmpty())
            figura += CaminhoSeguro(extracao.Entradas.first());
        const QString descricao = temporaria + QStringLiteral("banner.tsl");
        // The description holds one name=value pair per line, so line breaks inside Hint would
        // split it: "a\r\nb" is written as "a b". The replacement works on a copy because m is
        // const.
        if (!GravaLinhas(
                descricao,
                {QStringLiteral("ID=%1").arg(m.IDWeb), QStringLiteral("PathBanner=") + figura,
                 QStringLiteral("Hint=") +
                     QString(m.Hint).replace(QLatin1Char('\n'), QLatin1Char(' ')).remove(QLatin1Char('\r')),
                 QStringLiteral("Intervalo=%1").arg(m.Intervalo)}))
            throw ErroTarvo(QStringLiteral("Não foi possível gravar %1").arg(descricao));
        return descricao;
    } catch (const std::exception& e) {
        GravaLog(info.PathBD_BNM, QStringLiteral("PegaBanner"), QString::fromUtf8(e.what()));
        return {};
    }
}

QString VerificaConexao(const QString& pasta, bool teste) {
    QString resultado = QStringLiteral("NOT");
    try {
        // The cut at 255 characters follows the limit of the exported result, whose length is held
        // in one byte.
        resultado = VerificaConexaoServico(pasta, teste).left(255);
    } catch (const std::exception& e) {
        if (!Eh407(e)) {
            GravaLog(pasta, QStringLiteral("VerificaConexao"), QString::fromUtf8(e.what()));
            return resultado;
        }
        // O proxy pede credenciais: o diálogo grava as novas e a conexão é testada outra vez,
        // até dar certo, falhar de outro modo ou o usuário cancelar.
        try {
            // A handler does not catch exceptions raised inside itself, so this loop has its own
            // try; without it, Janelas() throwing when no windows are installed would escape to
            // the caller. Only another 407 brings the dialog back.
            while (Janelas().PedeProxy(pasta, 0)) {
                try {
                    VerificaConexaoServico(pasta, teste);
                    break;
                } catch (const std::exception& e2) {
                    if (!Eh407(e2)) {
                        GravaLog(pasta, QStringLiteral("VerificaConexao"), QString::fromUtf8(e2.what()));
                        break;
                    }
                }
            }
        } catch (const std::exception& e3) {
            GravaLog(pasta, QStringLiteral("VerificaConexao"), QString::fromUtf8(e3.what()));
        }
    }
    return resultado;
}

} // namespace tarvo
