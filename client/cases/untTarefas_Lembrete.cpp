/*
 * Shows one task as a small frameless red window with two stacked pages: the action buttons and
 * the choice of minutes for postponing. AbreTarefa asks a job for the task, and the window becomes
 * visible only once the task has arrived and filled the labels. Cumprir, Adiar and Cancelar
 * Compromisso first change the state held in lembrete_ and then go through grava, which saves it
 * in another job and closes the window on success. Both jobs run on trabalhos_, and their
 * callbacks carry the flow on.
 */
#include "client/cases/untTarefas_Lembrete.h"

#include "client/logic/untNavegacao.h"
#include "client/untOcupado.h"
#include "common/untFuncoesGerais.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

QPushButton* Botao(const QString& Texto, const QString& Nome, QWidget* Dono) {
    auto* b = new QPushButton(Texto, Dono);
    b->setObjectName(Nome);
    // The white fill is translucent over the red window: alpha 40 of 255 is about 16%, and 90 is
    // about 35% with focus, which is how keyboard focus shows here.
    b->setStyleSheet(QStringLiteral("QPushButton { background-color: rgba(255,255,255,40); color: white; "
                                    "border: 1px solid white; padding: 5px 12px; }"
                                    "QPushButton:focus { background-color: rgba(255,255,255,90); }"));
    return b;
}

} // namespace

TfrmTarefas_Lembrete::TfrmTarefas_Lembrete(TSessaoCliente& Sessao, QWidget* Dono)
    : QWidget(Dono, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), sessao_(Sessao),
      lembrete_(Sessao), fundo_(Sessao.Cores.Vermelho) {
    setObjectName(QStringLiteral("frmTarefas_Lembrete"));
    setWindowTitle(QStringLiteral("Lembrete de tarefa"));
    // close() also destroys the object, so it has to be created with new, and nobody may keep the
    // pointer after closing.
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(460, 150);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, fundo_);
    p.setColor(QPalette::WindowText, Qt::white);
    setPalette(p);

    auto* linha = new QHBoxLayout(this);
    shpCor = new QWidget(this);
    shpCor->setObjectName(QStringLiteral("shpCor"));
    shpCor->setFixedSize(24, 24);
    shpCor->setAutoFillBackground(true);
    auto* colunaCor = new QVBoxLayout;
    colunaCor->addWidget(shpCor);
    // The stretch keeps the 24x24 square at the top instead of centred in the window's height.
    colunaCor->addStretch(1);
    linha->addLayout(colunaCor);
    paginas = new QStackedWidget(this);
    linha->addWidget(paginas, 1);
    trabalhos_ = new TTrabalhos(Sessao, this);
    LigaOcupado(this, *trabalhos_);
    // The order of these two calls fixes the page indexes: buttons at 0, minutes at 1. The
    // btnLembrar handler relies on that 1.
    montaPagina1();
    montaPagina2();
    paginas->setCurrentIndex(0);
}

void TfrmTarefas_Lembrete::montaPagina1() {
    auto* pagina = new QWidget(paginas);
    auto* coluna = new QVBoxLayout(pagina);
    coluna->setContentsMargins(0, 0, 0, 0);
    lbDescricao = new QLabel(pagina);
    lbDescricao->setObjectName(QStringLiteral("lbDescricao"));
    lbDescricao->setWordWrap(true);
    QFont f = lbDescricao->font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() * 1.15);
    lbDescricao->setFont(f);
    lbGrupo = new QLabel(pagina);
    lbGrupo->setObjectName(QStringLiteral("lbGrupo"));
    lbHorario = new QLabel(pagina);
    lbHorario->setObjectName(QStringLiteral("lbHorario"));
    coluna->addWidget(lbDescricao);
    coluna->addWidget(lbGrupo);
    coluna->addWidget(lbHorario);
    coluna->addStretch(1);
    auto* botoes = new QHBoxLayout;
    btnConcluir = Botao(QStringLiteral("Cumprir"), QStringLiteral("btnConcluir"), pagina);
    btnLembrar = Botao(QStringLiteral("Lembre-me em..."), QStringLiteral("btnLembrar"), pagina);
    btnCancelar = Botao(QStringLiteral("Cancelar Compromisso"), QStringLiteral("btnCancelar"), pagina);
    botoes->addWidget(btnConcluir);
    botoes->addWidget(btnLembrar);
    botoes->addWidget(btnCancelar);
    coluna->addLayout(botoes);
    paginas->addWidget(pagina);

    connect(btnConcluir, &QPushButton::clicked, this, [this] {
        if (!lembrete_.Tarefa())
            return;
        lembrete_.MudaParaCumprida();
        grava(true);
    });
    // Only changes page; nothing is written until Adiar. The number is selected so that typing
    // replaces it at once.
    connect(btnLembrar, &QPushButton::clicked, this, [this] {
        paginas->setCurrentIndex(1);
        edtMinutos->setFocus();
        edtMinutos->selectAll();
    });
    connect(btnCancelar, &QPushButton::clicked, this, [this] {
        if (!lembrete_.Tarefa())
            return;
        lembrete_.MudaParaCancelada();
        grava(false);
    });
}

void TfrmTarefas_Lembrete::montaPagina2() {
    auto* pagina = new QWidget(paginas);
    auto* coluna = new QVBoxLayout(pagina);
    coluna->setContentsMargins(0, 0, 0, 0);
    coluna->addStretch(1);
    coluna->addWidget(new QLabel(QStringLiteral("Lembre-me novamente em:"), pagina));
    auto* linha = new QHBoxLayout;
    edtMinutos = new QSpinBox(pagina);
    edtMinutos->setObjectName(QStringLiteral("edtMinutos"));
    edtMinutos->setRange(0, 99999);
    edtMinutos->setValue(5);
    edtMinutos->setMinimumWidth(90);
    QPalette p = edtMinutos->palette();
    p.setColor(QPalette::Base, fundo_);
    p.setColor(QPalette::Text, Qt::white);
    edtMinutos->setPalette(p);
    // Lets eventFilter see Enter before the spin box does.
    edtMinutos->installEventFilter(this);
    linha->addWidget(edtMinutos);
    linha->addWidget(new QLabel(QStringLiteral("minutos"), pagina));
    linha->addStretch(1);
    btnOk = Botao(QStringLiteral("Adiar"), QStringLiteral("btnOk"), pagina);
    linha->addWidget(btnOk);
    coluna->addLayout(linha);
    coluna->addStretch(1);
    paginas->addWidget(pagina);
    connect(btnOk, &QPushButton::clicked, this, &TfrmTarefas_Lembrete::Adia);
}

// Reached from btnOk and from Enter in edtMinutos; does nothing while no task is loaded.
void TfrmTarefas_Lembrete::Adia() {
    if (!lembrete_.Tarefa())
        return;
    // O texto digitado (um campo vazio adia 5 minutos).
    lembrete_.MudaParaAdiada(edtMinutos->text());
    grava(false);
}

void TfrmTarefas_Lembrete::grava(bool Cumprida) {
    // Enter in edtMinutos does not pass through btnOk, so disabled buttons alone would not stop a
    // second save; this check does.
    if (trabalhos_->Ocupado())
        return;
    // Os campos do lembrete num trabalho; o lembrete fecha quando a gravação volta (numa falha, fica
    // aberto com a mensagem). Depois de "Cumprir", quando o editor deve abrir, a navegação o abre
    // sobre a janela principal.
    const qint64 id = lembrete_.IDTarefa();
    // All four are locked, on both pages, until the callback unlocks them. Unlocking happens
    // before the result is examined, so a failed save can be tried again.
    for (QPushButton* b : {btnConcluir, btnLembrar, btnCancelar, btnOk})
        b->setEnabled(false);
    lembrete_.PedeGravacao(*trabalhos_, Cumprida, [this, id](TResultadoDe<bool> r) {
        for (QPushButton* b : {btnConcluir, btnLembrar, btnCancelar, btnOk})
            b->setEnabled(true);
        if (!MostraResultado(r))
            return;
        // Everything needed after close() is taken beforehand, because closing schedules this
        // window for deletion.
        TSessaoCliente& sessao = sessao_;
        const bool abre = r.Valor();
        close();
        if (abre)
            sessao.Navega().AbreTarefa(id);
    });
}

// Returning true consumes the key, so the spin box does not handle it as well. Key_Return is the
// main key and Key_Enter the keypad one; other events follow the normal path.
bool TfrmTarefas_Lembrete::eventFilter(QObject* Objeto, QEvent* Evento) {
    if (Objeto == edtMinutos && Evento->type() == QEvent::KeyPress) {
        const int tecla = static_cast<QKeyEvent*>(Evento)->key();
        if (tecla == Qt::Key_Return || tecla == Qt::Key_Enter) {
            Adia();
            return true;
        }
    }
    return QWidget::eventFilter(Objeto, Evento);
}

void TfrmTarefas_Lembrete::AbreTarefa(qint64 ID) {
    TLembreteTarefa::PedeTarefa(*trabalhos_, sessao_, ID,
                                [this](TResultadoDe<std::shared_ptr<TSQLTarefas>> r) {
                                    if (!r.Ok() || !r.Valor()) {
                                        // A read error is logged; a task that no longer exists
                                        // arrives as a null pointer and ends silently.
                                        if (!r.Ok())
                                            Loga(r.Erro());
                                        // Deletion is deferred because this callback was started
                                        // through trabalhos_, a child of this window; deleting
                                        // directly would destroy it in the middle of its own call.
                                        deleteLater();
                                        return;
                                    }
                                    // The task must be in lembrete_ before mostraTarefa, which
                                    // takes its texts and colour from there.
                                    lembrete_.DefineTarefa(std::move(r.Valor()));
                                    mostraTarefa();
                                    show();
                                });
}

// The new palette colour is visible because the constructor turned on autoFillBackground for
// shpCor.
void TfrmTarefas_Lembrete::mostraTarefa() {
    lbDescricao->setText(lembrete_.Descricao());
    lbGrupo->setText(lembrete_.Grupo());
    lbHorario->setText(lembrete_.Horario());
    QPalette p = shpCor->palette();
    p.setColor(QPalette::Window, lembrete_.Cor(fundo_));
    shpCor->setPalette(p);
}

// Places the window in the bottom right corner of the area left free by the taskbar. With an area
// of 1920x1040 at (0,0) and the fixed 460x150 size, it moves to (1460, 890). Adding area.x() and
// area.y() keeps this right on a second monitor.
void TfrmTarefas_Lembrete::showEvent(QShowEvent* Evento) {
    QWidget::showEvent(Evento);
    if (QScreen* tela = screen() ? screen() : QGuiApplication::primaryScreen()) {
        const QRect area = tela->availableGeometry();
        move(area.x() + area.width() - width(), area.y() + area.height() - height());
    }
}
