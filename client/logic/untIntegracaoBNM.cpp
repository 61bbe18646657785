#include "client/logic/untIntegracaoBNM.h"

#include "client/logic/untSobreLogica.h"
#include "common/untFuncoesGerais.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cstring>
#include <dlfcn.h>
#include <mutex>

namespace {

std::mutex travaCaminho;
QString caminhoDefinido;

using TFnArquivo = bool (*)(const unsigned char*);

// O texto curto da biblioteca: um byte de tamanho e até 255 bytes.
struct TTextoCurto {
    unsigned char b[256] = {};
    bool Cabe = true;
    explicit TTextoCurto(const QString& Texto) {
        const QByteArray u = QFile::encodeName(Texto);
        Cabe = u.size() <= 255;
        const auto n = std::min<qsizetype>(u.size(), 255);
        b[0] = static_cast<unsigned char>(n);
        std::memcpy(b + 1, u.constData(), static_cast<size_t>(n));
    }
};

void LogaIntegracao(const QString& Pasta, const QString& Texto) {
    QFile f(Pasta + QStringLiteral("integracao.log"));
    if (f.open(QIODevice::Append))
        f.write((QDateTime::currentDateTime().toString(QStringLiteral("dd/MM/yyyy hh:mm:ss")) +
                 QStringLiteral(" > ") + Texto + QStringLiteral("\r\n"))
                    .toUtf8());
}

// A biblioteca não existe: não há como seguir.
[[noreturn]] void CriaExceptionParaDLL() {
    Mensagem(QStringLiteral("($EXDLL-116) DLL tarvo.dll não encontrada!\r\n\r\nO software será fechado!"),
             QStringLiteral("Erro"), MB_OK | MB_ICONERROR);
    KillApplication(false);
}

} // namespace

QString PastaBNM() {
    const QString pasta = PathAppData() + QStringLiteral("BNM/");
    QDir().mkpath(pasta);
    return pasta;
}

QString CaminhoBibliotecaTarvo() {
    std::scoped_lock trava(travaCaminho);
    return caminhoDefinido.isEmpty() ? PathExe() + QStringLiteral("libtarvo.so") : caminhoDefinido;
}

void DefineCaminhoBibliotecaTarvo(const QString& Caminho) {
    std::scoped_lock trava(travaCaminho);
    caminhoDefinido = Caminho;
}

QByteArray ParametrosBNM(const QString& Pasta, qint64 HandleAplicacao) {
    QString pasta = Pasta;
    if (!pasta.endsWith(QLatin1Char('/')))
        pasta += QLatin1Char('/');
    // O cliente não emite notas fiscais nem guarda dados de empresa: os campos vão vazios ou "0".
    QStringList linhas{
        QStringLiteral("Software=2"),
        QStringLiteral("Solucao=Vexor Desk"),
        QStringLiteral("CNPJ="),
        QStringLiteral("Versao=") + VersaoInstalacao(),
        QStringLiteral("Telefone="),
        QStringLiteral("UsaNFe=0"),
        QStringLiteral("UsaNFC=0"),
        QStringLiteral("UsaNFS=0"),
        QStringLiteral("UsaCupom=0"),
        QStringLiteral("Maquina=") + PegaNomeComputador(),
        QStringLiteral("Empresa="),
        QStringLiteral("Cidade="),
        QStringLiteral("UF="),
        QStringLiteral("PathBDUsuario="),
        QStringLiteral("PathBD_BNM=") + pasta,
        QStringLiteral("HandleAplicacao=") + QString::number(HandleAplicacao),
        QStringLiteral("BannerAtual=0"),
    };
    QFile ultimo(pasta + QStringLiteral("tvk_ultimobaixado.ini"));
    if (ultimo.open(QIODevice::ReadOnly))
        linhas << QStringLiteral("UltimoRegistro=") + QString::fromUtf8(ultimo.readAll()).trimmed();
    return (linhas.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8();
}

QString GravaParametrosBNM(const QString& Pasta, qint64 HandleAplicacao) {
    QString pasta = Pasta;
    if (!pasta.endsWith(QLatin1Char('/')))
        pasta += QLatin1Char('/');
    const QString arquivo = pasta + QStringLiteral("arquivo.tsl");
    QSaveFile f(arquivo);
    if (!f.open(QIODevice::WriteOnly) || f.write(ParametrosBNM(pasta, HandleAplicacao)) < 0 || !f.commit())
        return QString();
    return arquivo;
}

bool ExecutaIntegracaoBNM(TFuncaoBNM Funcao, qint64 HandleAplicacao) {
    const QString pasta = PastaBNM();
    const QString biblioteca = CaminhoBibliotecaTarvo();
    if (!QFileInfo::exists(biblioteca))
        CriaExceptionParaDLL();
    PoeCursor(true);
    bool mostrou = false;
    const QString arquivo = GravaParametrosBNM(pasta, HandleAplicacao);
    const TTextoCurto parametro(arquivo);
    if (arquivo.isEmpty() || !parametro.Cabe) {
        LogaIntegracao(pasta, QStringLiteral("(%1): arquivo de parâmetros não gravado").arg(int(Funcao)));
    } else if (void* lib =
                   dlopen(QFile::encodeName(biblioteca).constData(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE)) {
        // A biblioteca cria objetos do Qt (janelas, tipos registrados): descarregá-la deixaria
        // referências ao código que saiu da memória. Fica carregada; as chamadas seguintes a reusam.
        if (auto f = reinterpret_cast<TFnArquivo>(dlsym(lib, "AbreUltimaBaixada")))
            mostrou = f(parametro.b);
        dlclose(lib);
    } else {
        LogaIntegracao(pasta, QStringLiteral("(%1): %2").arg(int(Funcao)).arg(QString::fromUtf8(dlerror())));
    }
    // A biblioteca apaga o arquivo depois de lê-lo; um que sobrou (falha antes da leitura) também sai.
    if (!arquivo.isEmpty())
        QFile::remove(arquivo);
    PoeCursor(false);
    if (!mostrou)
        Mensagem(QStringLiteral("Nenhuma mensagem para visualizar!"), QStringLiteral("Informação"),
                 MB_OK | MB_ICONINFORMATION);
    return mostrou;
}
