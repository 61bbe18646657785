/*
 * Shows one SMTP session: its running log on one tab, and the body and attachments of the current
 * e-mail on the other. The sending is left to Sessao, whose signals fill the read-only editors,
 * while the button asks it to connect. SetIDCaixa chooses the mailbox and names the window after
 * it.
 */
#include "monitor/untSMTP.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QVBoxLayout>

TfrmSMTP::TfrmSMTP(QWidget* Dono) : QWidget(Dono) {
    Sessao = new TSessaoSMTP(this);

    pgc = new QTabWidget(this);
    mmo1 = new QPlainTextEdit;
    mmo1->setReadOnly(true);
    // Once the limit is reached, Qt drops the oldest lines, so a long session can't grow the log
    // without bound.
    mmo1->setMaximumBlockCount(TSessaoSMTP::MaxLinhasLog);
    mmoEmail = new QPlainTextEdit;
    mmoEmail->setReadOnly(true);
    mmoAnexos = new QPlainTextEdit;
    mmoAnexos->setReadOnly(true);
    auto* atual = new QSplitter(Qt::Vertical);
    atual->addWidget(mmoEmail);
    atual->addWidget(mmoAnexos);
    // Index 0 is the body; the attachments keep factor 0, so extra height goes to the body.
    atual->setStretchFactor(0, 4);
    pgc->addTab(mmo1, QStringLiteral("Fluxo de Trabalho"));
    pgc->addTab(atual, QStringLiteral("Email Atual"));

    btnEnviar = new QPushButton(QStringLiteral("Enviar"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pgc, 1);
    layout->addWidget(btnEnviar, 0, Qt::AlignRight);

    connect(btnEnviar, &QPushButton::clicked, this, [this] { Sessao->Conecta(0); });
    connect(Sessao, &TSessaoSMTP::LinhaLog, mmo1, &QPlainTextEdit::appendPlainText);
    connect(Sessao, &TSessaoSMTP::EmailAtual, this, [this](const QString& Corpo, const QString& Anexos) {
        mmoEmail->setPlainText(Corpo);
        mmoAnexos->setPlainText(Anexos);
    });
}

TfrmSMTP::~TfrmSMTP() = default;

// The ID is set before Caixa() is read, so the title describes the new mailbox. One named Suporte
// gives "[SMTP]  Suporte (", its Email and ")". The session receives a copy of that title, so
// changing the window title elsewhere doesn't update it.
void TfrmSMTP::SetIDCaixa(qint64 ID) {
    Sessao->SetIDCaixa(ID);
    const TSQLCaixas& caixa = Sessao->Caixa();
    setWindowTitle(QStringLiteral("[SMTP]  ") + caixa.Nome + QStringLiteral(" (") + caixa.Email +
                   QLatin1Char(')'));
    Sessao->Titulo = windowTitle();
}
