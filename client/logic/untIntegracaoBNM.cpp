/*
 * Runs one function of a shared library per thread object, handing it parameters through a text
 * file and keeping what it returns. ExecutaIntegracaoBNM builds the object, has SetaValores write
 * the file and starts the thread; run then calls Executa and turns exceptions into log lines.
 * Inside Executa a process-wide lock covers loading, the call and unloading, so threads started
 * together queue there. The ID of a new message goes to tvk_ultimobaixado.ini, which Linhas reads
 * back into later parameter files. SetaValores must come before the start, and GetBanner only
 * after the thread has ended.
 */
#include "client/logic/untIntegracaoBNM.h"

#include "client/logic/untSobreLogica.h"
#include "common/untFuncoesGerais.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTemporaryFile>

#include <cstring>
#include <dlfcn.h>
#include <mutex>
#include <stdexcept>

namespace {

// Guards caminhoDefinido, which worker threads read through TBiblioteca while another thread may
// be setting it.
std::mutex travaCaminho;
QString caminhoDefinido;

// Uma chamada à biblioteca por vez: ela guarda as mensagens, o log e os banners na mesma pasta.
std::mutex travaBiblioteca;
// Separate from travaBiblioteca because Executa calls Log while holding that one, and a std::mutex
// cannot be locked twice by the same thread.
std::mutex travaLog;
// Counts calls from just before their thread starts until run ends, including those still waiting
// for travaBiblioteca.
std::atomic<int> emAndamento{0};

constexpr auto SoDono = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// O texto curto da biblioteca: um byte de tamanho e até 255 bytes.
struct TTextoCurto {
    unsigned char b[256] = {};
    bool Cabe = true;
    TTextoCurto() = default;
    explicit TTextoCurto(const QString& Texto) {
        const QByteArray u = QFile::encodeName(Texto);
        // A longer text is cut to 255 bytes to stay inside the buffer, and Cabe records the cut so
        // that Executa can refuse a truncated path. A 40-byte path gives b[0] = 40 and its text in
        // b[1] to b[40].
        Cabe = u.size() <= 255;
        const auto n = std::min<qsizetype>(u.size(), 255);
        b[0] = static_cast<unsigned char>(n);
        std::memcpy(b + 1, u.constData(), static_cast<size_t>(n));
    }
    QString Texto() const {
        // The length byte alone decides where the text ends, so an untouched buffer reads as an
        // empty string.
        return QFile::decodeName(QByteArray(reinterpret_cast<const char*>(b + 1), b[0]));
    }
};

QString ComBarra(const QString& Pasta) {
    return Pasta.endsWith(QLatin1Char('/')) ? Pasta : Pasta + QLatin1Char('/');
}

// Pasta must already end in a slash, since file names are appended to it directly; both callers
// pass it through ComBarra.
QByteArray Linhas(int ASoftware, const QString& ASolucao, const QString& ACNPJ, const QString& AVersao,
                  const QString& ATelefone, bool AUsaNFe, bool AUsaNFC, bool AUsaNFS, bool AUsaCupomFiscal,
                  const QString& AMaquina, const QString& AEmpresa, const QString& ACidade,
                  const QString& AUF, const QString& APathBDUsuario, const QString& Pasta,
                  qint64 AHandleAplicacao, int ABannerAtual) {
    auto b = [](bool v) { return v ? QStringLiteral("1") : QStringLiteral("0"); };
    QStringList linhas{
        QStringLiteral("Software=") + QString::number(ASoftware),
        QStringLiteral("Solucao=") + ASolucao,
        QStringLiteral("CNPJ=") + ACNPJ,
        QStringLiteral("Versao=") + AVersao,
        QStringLiteral("Telefone=") + ATelefone,
        QStringLiteral("UsaNFe=") + b(AUsaNFe),
        QStringLiteral("UsaNFC=") + b(AUsaNFC),
        QStringLiteral("UsaNFS=") + b(AUsaNFS),
        QStringLiteral("UsaCupom=") + b(AUsaCupomFiscal),
        QStringLiteral("Maquina=") + AMaquina,
        QStringLiteral("Empresa=") + AEmpresa,
        QStringLiteral("Cidade=") + ACidade,
        QStringLiteral("UF=") + AUF,
        QStringLiteral("PathBDUsuario=") + APathBDUsuario,
        QStringLiteral("PathBD_BNM=") + Pasta,
        QStringLiteral("HandleAplicacao=") + QString::number(AHandleAplicacao),
        QStringLiteral("BannerAtual=") + QString::number(ABannerAtual),
    };
    QFile ultimo(Pasta + QStringLiteral("tvk_ultimobaixado.ini"));
    // If the file can't be opened the line is left out altogether. After message 57 was recorded,
    // the parameters end with "UltimoRegistro=57".
    if (ultimo.open(QIODevice::ReadOnly))
        linhas << QStringLiteral("UltimoRegistro=") + QString::fromUtf8(ultimo.readAll()).trimmed();
    return (linhas.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8();
}

// A biblioteca não existe: não há como seguir.
[[noreturn]] void CriaExceptionParaDLL() {
    Mensagem(QStringLiteral("($EXDLL-116) DLL tarvo.dll não encontrada!\r\n\r\nO software será fechado!"),
             QStringLiteral("Erro"), MB_OK | MB_ICONERROR);
    // The false result of a missing library can also arise on a worker thread, through
    // TBiblioteca's constructor, so this function has to end the whole process and not just its
    // caller.
    KillApplication(false);
    ::_exit(1); // uma ponte de testes lança antes daqui
}

// A biblioteca, carregada só pelo caminho completo (com uma barra o carregador não procura em
// LD_LIBRARY_PATH nem nas pastas do sistema). Ela cria objetos do Qt (janelas, tipos registrados):
// o código fica na memória depois de liberada, para que nada aponte para código que saiu.
class TBiblioteca {
public:
    TBiblioteca() {
        const QString caminho = CaminhoBibliotecaTarvo();
        // A path that is not absolute is never given to dlopen; lib_ stays null and the process
        // ends as if the library were missing. RTLD_NOW resolves the function symbols here, so an
        // unresolved one fails the load and not a later call.
        if (QFileInfo(caminho).isAbsolute())
            lib_ = dlopen(QFile::encodeName(caminho).constData(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        if (!lib_)
            CriaExceptionParaDLL();
    }
    ~TBiblioteca() { dlclose(lib_); }
    TBiblioteca(const TBiblioteca&) = delete;
    TBiblioteca& operator=(const TBiblioteca&) = delete;
    // Gives null when the library does not export Nome, so the result must be tested before it is
    // called. The pointer is valid only while this object holds the library, and F must match the
    // exported signature because nothing checks it.
    template <class F> F Funcao(const char* Nome) const { return reinterpret_cast<F>(dlsym(lib_, Nome)); }

private:
    void* lib_ = nullptr;
};

} // namespace

// ---------------------------------------------------------------------------------------------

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
    // The path is made absolute because TBiblioteca loads no other kind. An empty Caminho brings
    // back the default beside the program.
    caminhoDefinido = Caminho.isEmpty() ? QString() : QFileInfo(Caminho).absoluteFilePath();
}

QByteArray ParametrosBNM(const QString& Pasta, qint64 HandleAplicacao) {
    // O cliente não emite notas fiscais nem guarda dados de empresa: os campos vão vazios ou "0".
    return Linhas(2, QStringLiteral("Vexor Desk"), QString(), VersaoInstalacao(), QString(), false, false,
                  false, false, PegaNomeComputador(), QString(), QString(), QString(), QString(),
                  ComBarra(Pasta), HandleAplicacao, 0);
}

int IntegracoesEmAndamento() {
    return emAndamento.load();
}

// ---------------------------------------------------------------------------------------------
// TIntegracaoBNM

TIntegracaoBNM::TIntegracaoBNM(TFuncaoBNM AExecutarFuncao, QObject* Dono)
    : QThread(Dono), funcao_(AExecutarFuncao), iniciouEm_(QDateTime::currentDateTime()) {}

TIntegracaoBNM::~TIntegracaoBNM() {
    // Does nothing harmful if the library has already deleted the file, because the result of the
    // removal is not used.
    if (!pathArquivo_.isEmpty())
        QFile::remove(pathArquivo_);
}

bool TIntegracaoBNM::SetaValores(int ASoftware, const QString& ASolucao, const QString& ACNPJ,
                                 const QString& AVersao, const QString& ATelefone, bool AUsaNFe, bool AUsaNFC,
                                 bool AUsaNFS, bool AUsaCupomFiscal, const QString& AMaquina,
                                 const QString& AEmpresa, const QString& ACidade, const QString& AUF,
                                 const QString& APathBDUsuario, const QString& APathBD_BNM,
                                 qint64 AHandleAplicacao, int ABannerAtual) {
    pasta_ = ComBarra(APathBD_BNM);
    if (!pathArquivo_.isEmpty())
        QFile::remove(pathArquivo_);
    // Cleared before anything can fail, so an unsuccessful call leaves no stale path behind and
    // Executa stops on the empty value.
    pathArquivo_.clear();
    // Um arquivo por chamada: duas chamadas ao mesmo tempo nunca gravam nem apagam o arquivo da
    // outra. QTemporaryFile o cria novo, só para o dono.
    QTemporaryFile f(pasta_ + QStringLiteral("arquivo-XXXXXX.tsl"));
    // The file has to outlive this local object, since the library reads it later from the worker
    // thread. From here on, deletion is up to the failure branch below or to the destructor.
    f.setAutoRemove(false);
    if (!f.open())
        return false;
    const QByteArray texto =
        Linhas(ASoftware, ASolucao, ACNPJ, AVersao, ATelefone, AUsaNFe, AUsaNFC, AUsaNFS, AUsaCupomFiscal,
               AMaquina, AEmpresa, ACidade, AUF, APathBDUsuario, pasta_, AHandleAplicacao, ABannerAtual);
    // Both a short write and a failed flush count as failure, so a partly written parameter file
    // is deleted and its path is never published in pathArquivo_.
    const bool gravou = f.write(texto) == texto.size() && f.flush();
    f.close();
    if (!gravou) {
        QFile::remove(f.fileName());
        return false;
    }
    pathArquivo_ = f.fileName();
    return true;
}

QString TIntegracaoBNM::PathUltimoBaixado() const {
    return pasta_ + QStringLiteral("tvk_ultimobaixado.ini");
}

void TIntegracaoBNM::Log(const QString& Texto) const {
    std::scoped_lock trava(travaLog);
    QFile f(pasta_ + QStringLiteral("integracao.log"));
    // A log that can't be opened loses the line silently, which keeps logging from adding a second
    // failure to the one being reported.
    if (!f.open(QIODevice::Append, SoDono))
        return;
    f.setPermissions(SoDono); // um log de uma versão anterior também fica só do dono
    f.write((QDateTime::currentDateTime().toString(QStringLiteral("dd/MM/yyyy hh:mm:ss")) +
             QStringLiteral(" > ") + Texto + QStringLiteral("\r\n"))
                .toUtf8());
}

const TBannerBNM* TIntegracaoBNM::GetBanner() {
    // A banner already read is returned again without touching the file. A failed open below is
    // not remembered, so a later call tries again. The object keeps ownership of the returned
    // pointer.
    if (banner_ || pathBanner_.isEmpty())
        return banner_.get();
    QFile f(pathBanner_);
    if (!f.open(QIODevice::ReadOnly))
        return nullptr;
    QHash<QString, QString> valores;
    for (const QString& linha :
         QString::fromUtf8(f.readAll()).split(QRegularExpression(QStringLiteral("\r?\n")))) {
        const qsizetype igual = linha.indexOf(QLatin1Char('='));
        // Only the first "=" separates name from value, so "Hint=a=b" gives the value "a=b". Lines
        // with no "=" or with nothing before it are skipped, and a repeated name keeps its last
        // value.
        if (igual > 0)
            valores.insert(linha.left(igual).trimmed(), linha.mid(igual + 1));
    }
    banner_ = std::make_unique<TBannerBNM>();
    // A missing or non-numeric ID or Intervalo becomes 0, because toInt returns 0 when it can't
    // convert.
    banner_->ID = valores.value(QStringLiteral("ID")).toInt();
    banner_->PathArquivo = valores.value(QStringLiteral("PathBanner"));
    banner_->Hint = valores.value(QStringLiteral("Hint"));
    banner_->Intervalo = valores.value(QStringLiteral("Intervalo")).toInt();
    return banner_.get();
}

void TIntegracaoBNM::run() {
    // No exception may leave run, as it would end the whole process; each one becomes a log line
    // carrying the function's number.
    try {
        Executa();
    } catch (const std::exception& e) {
        Log(QStringLiteral("(%1): %2").arg(int(funcao_)).arg(QString::fromUtf8(e.what())));
    } catch (...) {
        Log(QStringLiteral("(%1): erro desconhecido").arg(int(funcao_)));
    }
    // Runs on success and on error alike. QThread emits finished after run returns, so a slot
    // reached by that signal already sees Processando false.
    processando_ = false;
    --emAndamento;
}

void TIntegracaoBNM::Executa() {
    // Declared first and therefore released last: the library is closed before the next waiting
    // thread can enter.
    std::scoped_lock trava(travaBiblioteca);
    // This is where a failed SetaValores shows up, since ExecutaIntegracaoBNM starts the thread
    // without looking at its result.
    if (pathArquivo_.isEmpty())
        throw std::runtime_error("o arquivo de parâmetros não foi gravado");
    const TTextoCurto parametro(pathArquivo_);
    if (!parametro.Cabe)
        throw std::runtime_error("o caminho do arquivo de parâmetros passa de 255 bytes");
    const TBiblioteca biblioteca;
    // Cada função: sem a exportação, nada acontece e o resultado é 0 / falso.
    auto funcao = [&]<class F>(const char* Nome, F*) {
        auto f = biblioteca.Funcao<F*>(Nome);
        if (!f)
            Log(QStringLiteral("(%1): a biblioteca não tem a função %2")
                    .arg(int(funcao_))
                    .arg(QLatin1String(Nome)));
        return f;
    };
    switch (funcao_) {
    case TFuncaoBNM::fnPegarMensagem: {
        // ChamaPegaMensagem: a biblioteca consulta o serviço aqui e mostra a sua janela na linha
        // da interface.
        int id = 0;
        if (auto f = funcao("PegaMensagem", static_cast<int (*)(const unsigned char*)>(nullptr)))
            id = f(parametro.b);
        // Stored before the ID is written to disk, so Resultado keeps the new message's ID even if
        // the write below throws.
        resultado_ = id;
        if (id > 0) {
            // QSaveFile replaces the old file only on commit, so a failed write leaves the
            // previous ID in place.
            QSaveFile ultimo(PathUltimoBaixado());
            if (!ultimo.open(QIODevice::WriteOnly) || ultimo.write(QByteArray::number(id)) < 0 ||
                !ultimo.commit())
                throw std::runtime_error("não foi possível gravar tvk_ultimobaixado.ini");
        }
        break;
    }
    case TFuncaoBNM::fnLogarConexao:
        if (auto f = funcao("LogaConexao", static_cast<void (*)(const unsigned char*)>(nullptr)))
            f(parametro.b);
        break;
    case TFuncaoBNM::fnAbrirUltima: {
        // ChamaAbreUltima.
        bool mostrou = false;
        if (auto f = funcao("AbreUltimaBaixada", static_cast<bool (*)(const unsigned char*)>(nullptr)))
            mostrou = f(parametro.b);
        resultado_ = mostrou ? 1 : 0;
        if (!mostrou)
            Mensagem(QStringLiteral("Nenhuma mensagem para visualizar!"), QStringLiteral("Informação"),
                     MB_OK | MB_ICONINFORMATION);
        break;
    }
    case TFuncaoBNM::fnCarregarBanner: {
        // The buffer starts zeroed, so if the function is missing or writes nothing, the path
        // comes out empty and GetBanner returns null.
        TTextoCurto saida;
        if (auto f =
                funcao("PegaBanner", static_cast<void (*)(const unsigned char*, unsigned char*)>(nullptr)))
            f(parametro.b, saida.b);
        pathBanner_ = saida.Texto();
        break;
    }
    }
}

// ---------------------------------------------------------------------------------------------

TIntegracaoBNM* ExecutaIntegracaoBNM(TFuncaoBNM Funcao, qint64 HandleAplicacao) {
    const QString pasta = PastaBNM();
    // Checked on the caller's thread before any object or parameter file is created.
    if (!QFileInfo::exists(CaminhoBibliotecaTarvo()))
        CriaExceptionParaDLL();
    auto* t = new TIntegracaoBNM(Funcao);
    t->SetaValores(2, QStringLiteral("Vexor Desk"), QString(), VersaoInstalacao(), QString(), false, false,
                   false, false, PegaNomeComputador(), QString(), QString(), QString(), QString(), pasta,
                   HandleAplicacao, 0);
    // Connected before start, so that even a very short run can't finish unnoticed and leave the
    // object behind.
    if (Funcao != TFuncaoBNM::fnCarregarBanner)
        QObject::connect(t, &QThread::finished, t, &QObject::deleteLater);
    // Incremented before start because run decrements it; the other order could let a fast thread
    // take the count to -1.
    ++emAndamento;
    t->start();
    return t;
}
