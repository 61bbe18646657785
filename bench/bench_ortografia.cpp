// Corretor ortográfico: conferir de novo um corpo de 5.000 linhas no editor (o sublinhado inteiro
// refeito, como depois de uma palavra acrescentada) contra o Hunspell sozinho sobre as mesmas
// palavras (meta: no máximo 1,5 vez); a primeira conferência (sem nada guardado) também aparece.
// E a carga do dicionário completo: quanto Inicia segura quem chama (a primeira janela não espera)
// e quantas voltas do laço de eventos correm enquanto o dicionário carrega.
//
//   QT_QPA_PLATFORM=offscreen build/bench/bench_ortografia [linhas]
#include "client/logic/untDicionarioCompleto.h"
#include "platform/spell/Checker.h"
#include "platform/spell/Highlighter.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QRandomGenerator>
#include <QTimer>

#include <hunspell.hxx>

#include <cstdio>

namespace {

// Two measurements run in sequence: the dictionary load, timed while the event loop keeps turning,
// and then the re-check of a generated text, set against a plain Hunspell loop. main gets the
// dictionary from TCarregarDicionario, gives it to a Checker, and the Highlighter on the editor's
// document uses that Checker. Corpo draws the text from this table, where some words are misspelt
// and "pelo" stands twice, so it is drawn twice as often. The order matters: the dictionary must
// be ready before the Checker takes it, and the first highlight must precede the repeated ones.
// The exit code reports the ratio.
const char* const kPalavras[] = {"o",
                                 "a",
                                 "de",
                                 "que",
                                 "cliente",
                                 "impressora",
                                 "não",
                                 "imprime",
                                 "as",
                                 "páginas",
                                 "depois",
                                 "da",
                                 "atualização",
                                 "sistema",
                                 "obrigado",
                                 "pelo",
                                 "retorno",
                                 "segue",
                                 "em",
                                 "anexo",
                                 "relatório",
                                 "solicitado",
                                 "pedimos",
                                 "desculpas",
                                 "pelo",
                                 "transtorno",
                                 "ações",
                                 "corações",
                                 "você",
                                 "está",
                                 "fácil",
                                 "análise",
                                 "configuração",
                                 "conexão",
                                 "servidor",
                                 "senha",
                                 "usuário",
                                 "atenciosamente",
                                 "equipe",
                                 "suporte",
                                 "técnico",
                                 "problema",
                                 "resolvido",
                                 "chamado",
                                 "aberto",
                                 "prazo",
                                 "entrega",
                                 "nota",
                                 "fiscal",
                                 "boleto",
                                 "pagamento",
                                 "vencimento",
                                 "impresora",
                                 "conecsão",
                                 "atenciozamente",
                                 "sistemma",
                                 "Vexorr",
                                 "protocolo",
                                 "ab12cd",
                                 "contato@vexor.test"};

// The fixed seed 42 yields the same text on each run for the same Linhas, so timings of different
// runs can be compared.
QString Corpo(int Linhas) {
    QRandomGenerator r(42);
    QStringList linhas;
    // Taken from the array itself, so words can be added to the table freely; bounded(n) then
    // yields 0 to n-1.
    const int n = int(sizeof kPalavras / sizeof *kPalavras);
    for (int l = 0; l < Linhas; ++l) {
        QStringList palavras;
        // bounded(8) gives 0 to 7, hence 8 to 15 words per line, about 57,500 words for 5,000
        // lines.
        const int k = 8 + int(r.bounded(8));
        for (int i = 0; i < k; ++i)
            palavras << QString::fromUtf8(kPalavras[r.bounded(n)]);
        // The plus binds tighter than the stream operator, so the full stop joins the last word
        // before the line is appended.
        linhas << palavras.join(QLatin1Char(' ')) + QLatin1Char('.');
    }
    return linhas.join(QLatin1Char('\n'));
}

// Mean time of one call in milliseconds: three calls taking 600,000,000 ns together give 600 / 3 =
// 200. There is no warm-up call, so the cost of a cold first call is part of the mean.
template <class F> double Ms(F&& f, int rodadas) {
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < rodadas; ++i)
        f();
    return double(t.nsecsElapsed()) / 1e6 / rodadas;
}

} // namespace

int main(int argc, char** argv) {
    // QApplication picks its platform plugin when constructed, so the variable must be set before
    // it. A value given by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // atoi yields 0 for text that is not a number, which max raises to 1 line.
    const int linhas = argc > 1 ? std::max(1, atoi(argv[1])) : 5000;

    // Carga do dicionário completo ao lado do laço de eventos.
    QElapsedTimer relogio;
    // One clock serves both readings, so the time until ready includes the time spent inside
    // Inicia.
    relogio.start();
    TDicionarioCompleto& d = TCarregarDicionario::Inicia();
    const double inicia = double(relogio.nsecsElapsed()) / 1e6;
    int voltas = 0;
    QTimer tique;
    // The tick is delivered on this thread by processEvents, so a plain int is enough, and ticks
    // missed while the loop is held up show as a lower count.
    QObject::connect(&tique, &QTimer::timeout, [&voltas] { ++voltas; });
    tique.start(10);
    // The only way out is the status dcsPronto; Dicionario() is not touched before that.
    while (d.Status() != dcsPronto)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    const double pronto = double(relogio.nsecsElapsed()) / 1e6;
    tique.stop();
    std::printf("carga: Inicia devolve em %.3f ms; dicionário pronto em %.0f ms; %d voltas de 10 ms do laço "
                "de eventos durante a carga\n",
                inicia, pronto, voltas);

    const QString corpo = Corpo(linhas);

    // Hunspell sozinho sobre as mesmas palavras (as que o verificador confere).
    spell::Checker c;
    c.setDictionary(d.Dicionario());
    // Words are cut by the Checker's own splitter and filtered by its minimum length, so both
    // sides judge the same set. Cutting and converting to UTF-8 happen here, outside the timing,
    // which leaves only spell() in the Hunspell figure.
    std::vector<std::string> palavras;
    for (const QString& linha : corpo.split(QLatin1Char('\n')))
        for (const spell::WordSpan& s : spell::Checker::words(linha))
            if (s.length >= c.minimumLength())
                palavras.push_back(linha.mid(s.start, s.length).toStdString());
    Hunspell h("/usr/share/hunspell/pt_BR.aff", "/usr/share/hunspell/pt_BR.dic");
    // Writing the result to a volatile keeps the optimiser from dropping the timed loop.
    volatile int erradas = 0;
    const double soHunspell = Ms(
        [&] {
            // Restarts on each pass, so erradas ends as the count of one pass, not the sum of
            // three.
            int n = 0;
            for (const std::string& p : palavras)
                n += h.spell(p) ? 0 : 1;
            erradas = n;
        },
        3);

    // O editor com o sublinhado: a primeira conferência e as seguintes.
    QPlainTextEdit editor;
    // The text goes in before the highlighter exists, so loading it does no spell checking ahead
    // of the first timing.
    editor.setPlainText(corpo);
    auto* realce = new spell::Highlighter(&c, editor.document());
    // A single round, because only one pass can start with nothing kept; averaging more would mix
    // in the faster ones.
    const double primeira = Ms([&] { realce->rehighlight(); }, 1);
    const double denovo = Ms([&] { realce->rehighlight(); }, 3);
    // Only the repeated pass enters the goal: 90 ms against 80 ms gives 1.125, which passes. The
    // first pass is just printed.
    const double razao = denovo / soHunspell;
    std::printf("%d linhas, %zu palavras conferidas (%d erradas)\n", linhas, palavras.size(), int(erradas));
    std::printf(
        "Hunspell sozinho: %.1f ms; editor, primeira conferência: %.1f ms; editor, de novo: %.1f ms\n",
        soHunspell, primeira, denovo);
    std::printf("de novo / Hunspell = %.2f (meta <= 1.5): %s\n", razao,
                razao <= 1.5 ? "ok" : "ACIMA DA META");
    // The exit code lets a script tell a met goal (0) from a missed one (1).
    return razao <= 1.5 ? 0 : 1;
}
