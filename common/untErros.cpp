/*
 * Shows an unexpected error in a dialog and acts on the user's choice. InstalaTratamentoErros
 * registers a handler that passes the message and report to MostraErro, which fills a TfrmErros on
 * the application's thread, waits for its result and then continues, closes or restarts the
 * program. When no window can be shown, the error goes only to the log.
 */
#include "common/untErros.h"

#include "common/untFuncoesGerais.h"
#include "platform/ui/crash.h"

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QThread>
#include <QVBoxLayout>

TfrmErros::TfrmErros(QWidget* Dono)
    : QDialog(Dono, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                        Qt::WindowCloseButtonHint) {
    setWindowTitle(QStringLiteral("Erro Inesperado"));
    setObjectName(QStringLiteral("frmErros"));

    img1 = new QLabel(this);
    img1->setObjectName(QStringLiteral("img1"));
    const int lado = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    img1->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxCritical, nullptr, this).pixmap(lado, lado));

    lb1 = new QLabel(QStringLiteral("Ocorreu um erro inesperado no sistema!"), this);
    lb1->setObjectName(QStringLiteral("lb1"));
    QFont destaque = lb1->font();
    destaque.setBold(true);
    lb1->setFont(destaque);

    lbErro = new QLabel(this);
    lbErro->setObjectName(QStringLiteral("lbErro"));
    lbErro->setAlignment(Qt::AlignCenter);
    lbErro->setWordWrap(true);
    // Plain text keeps Qt from reading an error message that contains tags as rich text, so it
    // appears literally.
    lbErro->setTextFormat(Qt::PlainText);

    lb2 = new QLabel(QStringLiteral("Relatório de Erros"), this);
    lb2->setObjectName(QStringLiteral("lb2"));

    mmoRelatorio = new QPlainTextEdit(this);
    mmoRelatorio->setObjectName(QStringLiteral("mmoRelatorio"));
    mmoRelatorio->setReadOnly(true);
    // Lines of the report are not wrapped, so each one keeps its shape in the fixed-width font and
    // is read by scrolling sideways.
    mmoRelatorio->setLineWrapMode(QPlainTextEdit::NoWrap);
    mmoRelatorio->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    mmoRelatorio->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    mmoRelatorio->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));

    btnContinuar = new QPushButton(QStringLiteral("C&ontinuar"), this);
    btnContinuar->setObjectName(QStringLiteral("btnContinuar"));
    btnFechar = new QPushButton(QStringLiteral("&Fechar o programa"), this);
    btnFechar->setObjectName(QStringLiteral("btnFechar"));
    btnReiniciar = new QPushButton(QStringLiteral("&Reiniciar o programa"), this);
    btnReiniciar->setObjectName(QStringLiteral("btnReiniciar"));
    btnCopiarErro = new QPushButton(QStringLiteral("Copiar erro para área de transferência"), this);
    btnCopiarErro->setObjectName(QStringLiteral("btnCopiarErro"));
    btnContinuar->setDefault(true);

    auto* topo = new QHBoxLayout;
    topo->addWidget(img1);
    topo->addWidget(lb1, 1);

    auto* botoes = new QHBoxLayout;
    botoes->addWidget(btnCopiarErro);
    botoes->addStretch(1);
    botoes->addWidget(btnContinuar);
    botoes->addWidget(btnReiniciar);
    botoes->addWidget(btnFechar);

    auto* principal = new QVBoxLayout(this);
    principal->addLayout(topo);
    principal->addWidget(lbErro);
    principal->addWidget(lb2);
    principal->addWidget(mmoRelatorio, 1);
    principal->addLayout(botoes);
    resize(640, 420);

    // Each button ends exec() with its own code, which MostraErro compares afterwards. Copying is
    // the exception: it leaves the dialog open, so the user can still choose.
    connect(btnContinuar, &QPushButton::clicked, this, [this] { done(mrContinuar); });
    connect(btnFechar, &QPushButton::clicked, this, [this] { done(mrFechar); });
    connect(btnReiniciar, &QPushButton::clicked, this, [this] { done(mrReiniciar); });
    connect(btnCopiarErro, &QPushButton::clicked, this, &TfrmErros::CopiarErro);
}

// Flattens the message to one line for the label, which still wraps by width. The "\r\n" pair is
// replaced first so that it becomes one space: "a\r\nb" gives "a b", where replacing the single
// characters first would give two spaces.
void TfrmErros::SetErro(const QString& Valor) {
    QString texto = Valor;
    texto.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    texto.replace(u'\r', u' ');
    texto.replace(u'\n', u' ');
    fErro = texto;
    lbErro->setText(texto);
}

void TfrmErros::SetRelatorioErro(const QString& Valor) {
    fRelatorioErro = Valor;
    mmoRelatorio->setPlainText(Valor);
}

// Centres on the window's own screen, or on the primary one if it has none. The offset is half the
// client area: at 640x420 on a 1920x1040 area the window moves to (640, 310).
void TfrmErros::showEvent(QShowEvent* Evento) {
    QDialog::showEvent(Evento);
    if (QScreen* tela = screen() ? screen() : QGuiApplication::primaryScreen())
        move(tela->availableGeometry().center() - rect().center());
}

// Copies the report box alone; the short message in lbErro is not added.
void TfrmErros::CopiarErro() {
    QGuiApplication::clipboard()->setText(mmoRelatorio->toPlainText());
    Mensagem(QStringLiteral("Relatório copiado para a área de transferência!"), QStringLiteral("Informação"),
             MB_OK | MB_ICONINFORMATION);
}

// ---------------------------------------------------------------------------------------------

void MostraErro(const QString& Erro, const QString& Relatorio) {
    QCoreApplication* app = QCoreApplication::instance();
    // A dialog needs a QApplication that is not being destroyed. The cast also fails when there is
    // no application object at all or only a console one; then just the message is logged, without
    // the report, and the program goes on.
    if (!qobject_cast<QApplication*>(app) || QCoreApplication::closingDown()) {
        Loga(QStringLiteral("Erro inesperado: ") + Erro);
        return;
    }
    // Closing the window by its title bar or with Esc also gives Rejected, which matches neither
    // test below, so it counts as continuing.
    int resultado = QDialog::Rejected;
    // The dialog is created, run and destroyed inside the lambda because widgets may live only on
    // the GUI thread. Capturing by reference works since the calling thread waits until the lambda
    // ends.
    const auto mostra = [&] {
        TfrmErros frm;
        frm.SetErro(Erro);
        frm.SetRelatorioErro(Relatorio);
        resultado = frm.exec();
    };
    // On the GUI thread the lambda is called directly, as a blocking queued call to the same
    // thread would deadlock. Another thread stays blocked until the user answers, which needs the
    // GUI thread to be processing events.
    if (QThread::currentThread() == app->thread())
        mostra();
    else
        QMetaObject::invokeMethod(app, mostra, Qt::BlockingQueuedConnection);

    // Acts only after the dialog is gone, on the thread that reported the error.
    if (resultado == TfrmErros::mrFechar)
        KillApplication(false);
    else if (resultado == TfrmErros::mrReiniciar)
        KillApplication(true, true);
}

// The report path goes to the crash handlers alone; exceptions reach MostraErro with their report
// already as text.
void InstalaTratamentoErros(const QString& ArquivoRelatorio) {
    ui::installCrashHandlers(ArquivoRelatorio);
    ui::setExceptionHandler(
        [](const QString& mensagem, const QString& relatorio) { MostraErro(mensagem, relatorio); });
}
