// As funções exportadas de libtarvo.so e as janelas que elas abrem. Nenhuma exceção sai da
// biblioteca: cada função devolve o seu valor "nada" quando falha.
#include "tarvo/tarvo.h"

#include "tarvo/janelas/untBNM.h"
#include "tarvo/janelas/untPegaProxy.h"
#include "tarvo/untConexaoBD.h"
#include "tarvo/untFuncoes.h"
#include "tarvo/untTarvoComum.h"

#include <QApplication>
#include <QFile>
#include <QMetaObject>
#include <QThread>
#include <QWidget>

#include <cstring>
#include <functional>

// Keeps the exported functions visible to the dynamic linker even when the library is built with
// hidden symbols by default.
#define TARVO_EXPORTA __attribute__((visibility("default")))

namespace {

// Reads a length-prefixed string: byte 0 holds the length and the UTF-8 text starts at byte 1,
// with no terminator. The bytes 3, 'a', 'b', 'c' give "abc"; a null pointer gives an empty string.
QString LeTextoCurto(const unsigned char* texto) {
    if (!texto)
        return {};
    return QString::fromUtf8(reinterpret_cast<const char*>(texto + 1), texto[0]);
}

// Writes the same length-prefixed layout. The function cannot know the buffer's size, so the
// caller must provide up to 256 bytes: one for the length and 255 for the text.
void GravaTextoCurto(unsigned char* destino, const QString& texto) {
    if (!destino)
        return;
    QByteArray bytes = texto.toUtf8();
    if (bytes.size() > 255) {
        // Corta sem partir um caractere UTF-8 ao meio.
        qsizetype n = 255;
        // The byte at n is the first one dropped; if it is a continuation byte, the cut falls
        // inside a character. With a two-byte character at positions 254 and 255, n steps back to
        // 254 and the whole character is left out.
        while (n > 0 && (static_cast<unsigned char>(bytes.at(n)) & 0xC0) == 0x80)
            --n;
        bytes.truncate(n);
    }
    destino[0] = static_cast<unsigned char>(bytes.size());
    std::memcpy(destino + 1, bytes.constData(), static_cast<size_t>(bytes.size()));
}

// Garante uma QApplication (o programa chamador normalmente já tem a sua).
bool TemAplicacao() {
    if (qobject_cast<QApplication*>(QCoreApplication::instance()))
        return true;
    // Qt allows one application object per process, so an existing one without widget support
    // cannot be replaced.
    if (QCoreApplication::instance())
        return false;
    // Static because QApplication keeps referring to argc and argv for as long as it lives.
    static int argc = 1;
    static char nome[] = "tarvo";
    static char* argv[] = {nome, nullptr};
    new QApplication(argc, argv);
    return true;
}

// Roda a função na linha de execução da interface, esperando o fim.
bool NaInterface(const std::function<bool()>& f) {
    if (!TemAplicacao())
        throw tarvo::ErroTarvo(QStringLiteral("O programa não tem interface para mostrar janelas"));
    // Widgets belong to the application's thread. When already on it, the call must be direct: a
    // blocking queued call to one's own thread would deadlock.
    if (QThread::currentThread() == qApp->thread())
        return f();
    bool resultado = false;
    // Capturing by reference works because this thread waits until the lambda has run. The
    // interface thread must be processing events, or the wait does not end.
    QMetaObject::invokeMethod(
        qApp, [&] { resultado = f(); }, Qt::BlockingQueuedConnection);
    return resultado;
}

// QWidget::find knows only windows of this process, so a zero or foreign handle falls back to the
// active window, which may be null. It touches widgets and is therefore called inside NaInterface.
QWidget* Dono(qint64 handle) {
    QWidget* dono = handle ? QWidget::find(static_cast<WId>(handle)) : nullptr;
    return dono ? dono : QApplication::activeWindow();
}

class TJanelasQt : public tarvo::TJanelas {
public:
    bool MostraMensagem(tarvo::TConexaoBancoDados& banco, const QString& pastaTemporaria, int idWeb,
                        qint64 dono) override {
        return NaInterface([&] {
            // Built inside the lambda so that the window is created, run and destroyed on the
            // interface thread. If the message does not open, exec is skipped and nothing appears.
            tarvo::TfrmBNM janela(Dono(dono), banco, pastaTemporaria);
            if (!janela.AbreRegistro(idWeb))
                return false;
            janela.exec();
            return true;
        });
    }
    bool PedeProxy(const QString& pasta, qint64 dono) override {
        return NaInterface([&] {
            tarvo::TfrmPegaProxy janela(Dono(dono), pasta);
            return janela.exec() == QDialog::Accepted;
        });
    }
};

void InstalaJanelas() {
    // The static object lasts until the process ends, which keeps the stored pointer valid;
    // repeated calls install the same one.
    static TJanelasQt janelas;
    tarvo::DefineJanelas(&janelas);
}

// Runs f behind the C boundary, which no exception may cross, and returns nada for any failure,
// including one while installing the windows.
template <class F> auto Protegido(F&& f, decltype(f()) nada) -> decltype(f()) {
    try {
        InstalaJanelas();
        return f();
    } catch (...) {
        return nada;
    }
}

} // namespace

extern "C" {

TARVO_EXPORTA void LogaConexao(const unsigned char* arquivoParametros) {
    // The lambda returns a dummy 0 because Protegido needs a value to pass back.
    Protegido(
        [&] {
            tarvo::LogaConexao(LeTextoCurto(arquivoParametros));
            return 0;
        },
        0);
}

TARVO_EXPORTA int PegaMensagem(const unsigned char* arquivoParametros) {
    return Protegido([&] { return tarvo::PegaMensagem(LeTextoCurto(arquivoParametros)); }, 0);
}

TARVO_EXPORTA bool AbreUltimaBaixada(const unsigned char* arquivoParametros) {
    return Protegido([&] { return tarvo::AbreUltimaBaixada(LeTextoCurto(arquivoParametros)); }, false);
}

TARVO_EXPORTA void PegaBanner(const unsigned char* arquivoParametros, unsigned char* pathBanner) {
    // Set first, so the output is a valid empty string even when the path below is too long to be
    // written.
    GravaTextoCurto(pathBanner, QString());
    const QString caminho =
        Protegido([&] { return tarvo::PegaBanner(LeTextoCurto(arquivoParametros)); }, QString());
    // Um caminho cortado apontaria para outro arquivo: longo demais, não há banner.
    if (caminho.toUtf8().size() <= 255)
        GravaTextoCurto(pathBanner, caminho);
}

TARVO_EXPORTA void VerificaConexao(const unsigned char* pasta, bool teste, unsigned char* resultado) {
    GravaTextoCurto(resultado, QStringLiteral("NOT"));
    // The folder receives its final slash here because the functions underneath expect it already
    // in place.
    const QString resposta =
        Protegido([&] { return tarvo::VerificaConexao(tarvo::ComBarra(LeTextoCurto(pasta)), teste); },
                  QStringLiteral("NOT"));
    GravaTextoCurto(resultado, resposta);
}

} // extern "C"
