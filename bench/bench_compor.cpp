// The compose core (TNovoEmail) through the HTTP service over a temporary database:
// (1) a reply carrying 50 MB of attachments (5 files of 10 MB) opened, attached and sent into the
//     outbox (the files are copied into the item's folder), against one plain copy of the same files
//     to another folder of the same file system. Goal: at most 1.5x.
// (2) opening a reply to a message whose text is 10 MB (the core builds the quoted body) and setting
//     that body into the editor (a QPlainTextEdit on the offscreen platform), against setting the
//     same text into a fresh editor alone. Goal: at most 2x. Measured with the mailbox's
//     "LimpaRespostasDuplas" off (every line quoted) and on (lines already quoted left out).
//   bench_compor [rounds] [attachment MB] [message MB]
#include "base_bench.h"
#include "mede_bench.h"
#include "servico_bench.h"

#include "client/email/logic/untNovoEmailLogica.h"
#include "common/untFuncoesGerais.h"
#include "model/dbCaixas.h"
#include "model/dbClientes.h"
#include "model/dbTickets.h"
#include "platform/orm/DateTime.h"
#include "platform/ui/bridge.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <random>

namespace {

// Every question is answered "Yes" (the send's confirmation); nothing else is asked here.
class PonteSim : public ui::Bridge {
public:
    int message(const QString& text, const QString&, int) override {
        if (text != QStringLiteral("Confirma o envio deste email ?"))
            std::fprintf(stderr, "message: %s\n", qPrintable(text));
        return ui::IDYES;
    }
    void setBusyCursor(bool) override {}
    std::optional<QString> inputBox(const QString&, const QString&, const QString& padrao, bool) override {
        return padrao;
    }
};

// A file of `bytes` pseudo-random bytes (incompressible, as attachments usually are).
bool GravaAleatorio(const QString& caminho, qint64 bytes, unsigned semente) {
    QFile f(caminho);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    std::mt19937_64 g(semente);
    QByteArray bloco(1 << 20, Qt::Uninitialized);
    for (qint64 escritos = 0; escritos < bytes;) {
        auto* p = reinterpret_cast<quint64*>(bloco.data());
        for (qsizetype i = 0; i < bloco.size() / 8; ++i)
            p[i] = g();
        const qint64 n = std::min<qint64>(bloco.size(), bytes - escritos);
        if (f.write(bloco.constData(), n) != n)
            return false;
        escritos += n;
    }
    return f.flush();
}

// A customer's text of about `bytes` bytes: Portuguese lines of varying length, every seventh
// line already quoted ("> ..."), now and then an empty line.
QString TextoGrande(qint64 bytes) {
    static const char* const frases[] = {
        "Bom dia, segue em anexo a planilha com os pedidos do mês de março.",
        "A nota fiscal ainda não chegou; poderiam verificar a situação?",
        "Conforme conversamos por telefone, o equipamento voltou a apresentar o erro.",
        "Obrigado pela atenção.",
        "O técnico esteve aqui ontem à tarde, mas não conseguiu concluir a instalação do módulo de "
        "relatórios.",
        "Att.,",
    };
    QString t;
    t.reserve(bytes + 200);
    qint64 n = 0;
    while (t.size() < bytes) {
        if (n % 7 == 3)
            t += QStringLiteral("> ");
        if (n % 23 != 22)
            t += QString::fromUtf8(frases[n % 6]);
        t += QStringLiteral("\r\n");
        ++n;
    }
    return t;
}

double Razao(double a, double b) {
    return b > 0 ? a / b : 0;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rodadas = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    const int mbAnexos = argc > 2 ? std::max(1, atoi(argv[2])) : 50;
    const int mbTexto = argc > 3 ? std::max(1, atoi(argv[3])) : 10;
    ui::setBridge(std::make_shared<PonteSim>());

    QTemporaryDir tmp;
    // Folder removals through the desktop's trash stay inside the temporary folder.
    qputenv("XDG_DATA_HOME", tmp.filePath(QStringLiteral("dados")).toUtf8());
    const QString raiz = tmp.filePath(QStringLiteral("Arquivos/"));
    QDir().mkpath(raiz);
    DefineProvedorLocalizacaoArquivos([raiz] { return raiz; });

    bench::TBaseBench base(tmp.filePath(QStringLiteral("V2.db3")), bench::ComIndices);
    orm::Database& db = base.Banco;

    TSQLCaixas caixa;
    caixa.Nome = QStringLiteral("Suporte");
    caixa.Grupo = QStringLiteral("Atendimento");
    caixa.Email = QStringLiteral("suporte@vexor.test");
    caixa.SMTP_Ativo = true;
    caixa.ID = db.add(caixa, true, false);
    TSQLUsuarios usuario;
    usuario.Login = QStringLiteral("carla");
    usuario.Nome = QStringLiteral("Carla Dias");
    usuario.Administrador = true;
    usuario.ID = db.add(usuario, true, false);
    TSQLClientes cliente;
    cliente.Nome = QStringLiteral("Maria Souza");
    cliente.ID = db.add(cliente, true, false);
    TSQLClientesEmails email;
    email.ID_Cliente = static_cast<int>(cliente.ID);
    email.Email = QStringLiteral("maria@cliente.test");
    db.add(email, true, false);

    // A received message of the customer in its own ticket, with its body file.
    const auto recebido = [&](const QString& assunto, const QString& corpo) {
        TSQLTickets t;
        t.ID_Caixa = static_cast<int>(caixa.ID);
        t.ID_Cliente = static_cast<int>(cliente.ID);
        t.Protocolo = QStringLiteral("TMP");
        t.ID = db.add(t, true, false);
        t.Protocolo = GeraProtocolo(t.ID, QDate(2026, 12, 1));
        db.update(t);
        TSQLTicketsItem i;
        i.ID_Ticket = static_cast<int>(t.ID);
        i.ID_Caixa = static_cast<int>(caixa.ID);
        i.ID_Cliente = static_cast<int>(cliente.ID);
        i.Cliente = QStringLiteral("Maria Souza <maria@cliente.test>");
        i.Assunto = assunto;
        i.Localizacao = tilEntrada;
        i.SetProtocolo(t.Protocolo);
        i.SetPath_Ano(QStringLiteral("2026"));
        i.SetPath_Mes(QStringLiteral("Dezembro"));
        i.Enviado_EM = orm::toDayCount(QDateTime(QDate(2026, 12, 1), QTime(10, 0)));
        i.ID = db.add(i, true, false);
        StringToFile(MontaDestino(i) + QStringLiteral("email.txt"), corpo);
        return i.ID;
    };
    const qint64 pequeno =
        recebido(QStringLiteral("Pedido 12"), QStringLiteral("Bom dia,\r\nsegue o pedido.\r\n"));
    const qint64 grande = recebido(QStringLiteral("Planilha"), TextoGrande(qint64(mbTexto) << 20));

    // The files to attach, written and read once (both sides start from the page cache).
    const QString origem = tmp.filePath(QStringLiteral("origem/"));
    QDir().mkpath(origem);
    QStringList arquivos;
    const int quantos = std::max(1, mbAnexos / 10);
    const qint64 tamanho = (qint64(mbAnexos) << 20) / quantos;
    for (int i = 0; i < quantos; ++i) {
        const QString a = origem + QStringLiteral("anexo-%1.bin").arg(i + 1);
        if (!GravaAleatorio(a, tamanho, 1000u + i)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(a));
            return 1;
        }
        arquivos << a;
    }

    bench::TServicoBench servico(db, *base.Modelo);
    if (!servico.Inicia(usuario.ID, true))
        return 1;
    TSessaoCliente& sessao = servico.Sessao;
    sessao.UsuarioAtivo = TSQLUsuarios::CriaEPopula(usuario.ID);
    sessao.ConfigGlobal.TamanhoMaximoParaAnexoSaida = 20 * 1024; // KB: each 10 MB file passes

    // 1. The reply with attachments, sent; against the plain copy. Rounds alternate the two; the
    //    sent item's folder and the copies are removed between rounds (untimed).
    double msEnvio = 0, msCopia = 0, msAbreResposta = 0, msEnviaEmail = 0;
    int enviados = 0;
    bool falhou = false;
    for (int r = 0; r <= rodadas && !falhou; ++r) {
        const QString destino = tmp.filePath(QStringLiteral("copia%1/").arg(r));
        QDir().mkpath(destino);
        QElapsedTimer t;
        t.start();
        for (const QString& a : arquivos)
            if (!QFile::copy(a, destino + QFileInfo(a).fileName()))
                falhou = true;
        const double copia = double(t.nsecsElapsed()) / 1e6;

        TNovoEmail e(sessao);
        t.restart();
        bool ok = e.SetaEmail(pequeno, 0);
        const double abre = double(t.nsecsElapsed()) / 1e6;
        for (const QString& a : arquivos)
            ok = ok && e.AdicionaAnexo(a);
        const qint64 idEnviado = ok ? e.Rascunho()->ID : 0;
        const double anexa = double(t.nsecsElapsed()) / 1e6;
        ok = ok && e.EnviaEmail(false);
        const double envio = double(t.nsecsElapsed()) / 1e6;
        if (!ok) {
            std::fprintf(stderr, "the reply was not sent\n");
            return 1;
        }
        if (r == 0) {
            // Check once that the outbox item holds the files.
            TSQLTicketsItem i;
            servico.Cliente().retrieve(i, idEnviado);
            const QString pasta = PastaDoItem(i);
            qint64 soma = 0;
            for (const QString& a : arquivos)
                soma += QFileInfo(pasta + QFileInfo(a).fileName()).size();
            if (i.Localizacao != tilSaida || soma != qint64(quantos) * tamanho) {
                std::fprintf(stderr, "the outbox item lacks its files (%lld bytes)\n", soma);
                return 1;
            }
        } else {
            msCopia += copia;
            msEnvio += envio;
            msAbreResposta += abre;
            msEnviaEmail += envio - anexa;
            ++enviados;
        }
        TSQLTicketsItem i;
        servico.Cliente().retrieve(i, idEnviado);
        QDir(PastaDoItem(i)).removeRecursively();
        QDir(destino).removeRecursively();
    }
    if (falhou) {
        std::fprintf(stderr, "plain copy failed\n");
        return 1;
    }
    msCopia /= enviados;
    msEnvio /= enviados;
    std::printf("reply with %d attachments (%d MB) opened, attached and sent into the outbox: %8.1f ms\n",
                quantos, mbAnexos, msEnvio);
    std::printf("  of which SetaEmail %.1f ms, EnviaEmail (files copied, rows written) %.1f ms\n",
                msAbreResposta / enviados, msEnviaEmail / enviados);
    std::printf("plain copy of the same files (QFile::copy):                            %8.1f ms\n", msCopia);
    const double r1 = Razao(msEnvio, msCopia);
    std::printf("ratio: %.2fx (goal: at most 1.5x): %s\n", r1, r1 <= 1.5 ? "met" : "NOT met");

    // 2. Opening a reply to the 10 MB message and setting its body into the editor, against setting
    //    the same text into the editor alone. Each round uses a fresh editor, shown offscreen.
    bool todasOk = r1 <= 1.5;
    for (const bool limpa : {false, true}) {
        TSQLCaixas cx;
        servico.Cliente().retrieve(cx, caixa.ID);
        cx.LimpaRespostasDuplas = limpa;
        servico.Cliente().update(cx);
        QString corpo;
        double msAbre = 0, msCore = 0, msEditor = 0;
        for (int r = 0; r <= rodadas; ++r) {
            {
                QPlainTextEdit editor;
                editor.resize(900, 700);
                editor.show();
                TNovoEmail e(sessao);
                QElapsedTimer t;
                t.start();
                if (!e.SetaEmail(grande, 0)) {
                    std::fprintf(stderr, "the reply did not open\n");
                    return 1;
                }
                const double core = double(t.nsecsElapsed()) / 1e6;
                editor.setPlainText(e.Corpo);
                const double abre = double(t.nsecsElapsed()) / 1e6;
                corpo = e.Corpo;
                e.Fecha(false);
                if (r > 0) {
                    msAbre += abre;
                    msCore += core;
                }
            }
            {
                QPlainTextEdit editor;
                editor.resize(900, 700);
                editor.show();
                QElapsedTimer t;
                t.start();
                editor.setPlainText(corpo);
                if (r > 0)
                    msEditor += double(t.nsecsElapsed()) / 1e6;
            }
        }
        msAbre /= rodadas;
        msCore /= rodadas;
        msEditor /= rodadas;
        const double r2 = Razao(msAbre, msEditor);
        todasOk = todasOk && r2 <= 2;
        std::printf("reply to a %d MB message (LimpaRespostasDuplas %s; body %.1f M characters):\n", mbTexto,
                    limpa ? "on" : "off", corpo.size() / 1e6);
        std::printf("  opened (SetaEmail %.1f ms) and set into the editor:  %8.1f ms\n", msCore, msAbre);
        std::printf("  the same text set into the editor alone:             %8.1f ms\n", msEditor);
        std::printf("  ratio: %.2fx (goal: at most 2x): %s\n", r2, r2 <= 2 ? "met" : "NOT met");
    }
    std::printf("goals: %s\n", todasOk ? "met" : "NOT met");
    DefineProvedorLocalizacaoArquivos(nullptr);
    return 0;
}
