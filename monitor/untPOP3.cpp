/*
 * Builds the POP3 window of one mailbox and ties its widgets to the session object it creates as
 * its child. The buttons start a download, a Tandem import or the import of a chosen file, while
 * log lines, status text and the enabled state of btn1 come back through the session's signals.
 * SetIDCaixa has to run before a download, because Conecta returns early when no mailbox is
 * loaded.
 */
#include "monitor/untPOP3.h"

#include "common/untFuncoesGerais.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

TfrmPOP3::TfrmPOP3(QWidget* Dono) : QWidget(Dono) {
    Sessao = new TSessaoPOP3(this);

    pgc = new QTabWidget(this);
    mmoLog = new QPlainTextEdit;
    mmoLog->setReadOnly(true);
    mmoEmail = new QPlainTextEdit;
    mmoEmail->setReadOnly(true);
    pgc->addTab(mmoLog, QStringLiteral("Fluxo de Trabalho"));
    pgc->addTab(mmoEmail, QStringLiteral("Info Adicional"));

    lbInfo = new QLabel;
    btn1 = new QPushButton(QStringLiteral("Baixar"));
    btn2 = new QPushButton(QStringLiteral("Tandem"));
    btn3 = new QPushButton(QStringLiteral("Importar"));
    // btn2 and btn3 appear only when their setting is exactly "1"; any other text keeps them
    // hidden.
    btn2->setVisible(TslCFG(QStringLiteral("Btn2.Visible"), QStringLiteral("0")) == QLatin1String("1"));
    btn3->setVisible(TslCFG(QStringLiteral("Btn3.Visible"), QStringLiteral("0")) == QLatin1String("1"));

    auto* botoes = new QHBoxLayout;
    botoes->addWidget(lbInfo, 1);
    botoes->addWidget(btn1);
    botoes->addWidget(btn2);
    botoes->addWidget(btn3);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pgc, 1);
    layout->addLayout(botoes);

    connect(btn1, &QPushButton::clicked, this, [this] { Sessao->Conecta(); });
    connect(btn2, &QPushButton::clicked, this, [this] {
        const QString pasta = TslCFG(QStringLiteral("PastaTandem"), QString());
        // The import folder is built from this setting, so an empty one stops here with a message.
        if (pasta.isEmpty()) {
            Mensagem(QStringLiteral("A pasta do Tandem (PastaTandem no tsl.cfg) não está configurada."),
                     QStringLiteral("Erro"), MB_OK | MB_ICONERROR);
            return;
        }
        Sessao->ImportaTandem(AddSlash(pasta) + QStringLiteral("dataN/W000005/"));
    });
    connect(btn3, &QPushButton::clicked, this, &TfrmPOP3::ImportacaoManual);
    connect(Sessao, &TSessaoPOP3::LogLimpo, mmoLog, &QPlainTextEdit::clear);
    connect(Sessao, &TSessaoPOP3::LinhaLog, mmoLog, &QPlainTextEdit::appendPlainText);
    connect(Sessao, &TSessaoPOP3::Info, lbInfo, &QLabel::setText);
    connect(Sessao, &TSessaoPOP3::BaixarHabilitado, btn1, &QPushButton::setEnabled);
}

TfrmPOP3::~TfrmPOP3() = default;

void TfrmPOP3::SetIDCaixa(qint64 ID) {
    Sessao->SetIDCaixa(ID);
    const TSQLCaixas& caixa = Sessao->Caixa();
    setWindowTitle(QStringLiteral("[POP3]  ") + caixa.Nome + QStringLiteral(" (") + caixa.Email +
                   QLatin1Char(')'));
    // The session puts this title in front of the errors it records, so it must follow each change
    // of mailbox.
    Sessao->Titulo = windowTitle();
}

void TfrmPOP3::ImportacaoManual() {
    const QString arquivo = QFileDialog::getOpenFileName(this, QString(), LocalizacaoArquivosAtual());
    // Cancelling the dialog gives an empty name, and then nothing is imported.
    if (!arquivo.isEmpty())
        Sessao->ImportaArquivo(arquivo);
}
