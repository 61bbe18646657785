/*
 * Drives a modal-style editor window over a logic object that holds the report model, its data and
 * the rendering. Edits from the canvas and from the script editor become commands on one undo
 * stack, so undoing in either place walks the same history and the clean mark decides whether
 * closing asks to save. Scripts go from the editor to the model through that stack and come back
 * to the editor whenever the stack index moves. A preview is requested from the logic and returns
 * by signal, either as a page list or as an error text. The build order matters: stack, actions,
 * menu and toolbar come before the tabs, and the canvas before the actions taken from it.
 */
#include "reports/designer/untDesigner.h"

#include "common/untFuncoesGerais.h"
#include "platform/report/Devices.h"
#include "reports/designer/untDesignerCanvas.h"
#include "reports/designer/untDesignerPaleta.h"
#include "reports/designer/untDesignerPropriedades.h"

#include <QAction>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QSettings>
#include <QSplitter>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QUndoCommand>
#include <QUndoStack>
#include <QVBoxLayout>

namespace {

// Resolução da prévia na tela.
constexpr double kDpiPrevia = 96;

// Puts a caption over a widget. The stretch of 1 gives the content all the height the label does
// not need. The returned box has no parent, so the caller must place it in a splitter or layout
// that adopts it.
QWidget* ComTitulo(const QString& Titulo, QWidget* Conteudo) {
    auto* w = new QWidget;
    auto* l = new QVBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(new QLabel(Titulo));
    l->addWidget(Conteudo, 1);
    return w;
}

} // namespace

// Takes ownership of the logic, which must not be null because its name is read at once for the
// title.
TfrmDesigner::TfrmDesigner(std::unique_ptr<TDesignerLogica> Logica, QWidget* parent)
    : QDialog(parent), logica_(std::move(Logica)) {
    setWindowTitle(QStringLiteral("Designer - %1").arg(logica_->NomeRelatorio()));
    setWindowFlag(Qt::WindowMaximizeButtonHint);
    setSizeGripEnabled(true);
    // Created before montaAcoes and montaDesenho: the first connects the undo and redo actions to
    // it, the second hands it to the canvas.
    pilha_ = new QUndoStack(this);
    montaAcoes();

    auto* layout = new QVBoxLayout(this);
    layout->setMenuBar(mnuPrincipal);
    layout->addWidget(tbrPrincipal);
    tabs = new QTabWidget;
    tabs->addTab(montaDesenho(), QStringLiteral("Desenho"));
    // Needs both the "Editar" menu and toolbar from montaAcoes and the canvas from montaDesenho,
    // so it cannot move above either.
    acoesDoCanvas();
    tabs->addTab(montaScripts(), QStringLiteral("Scripts"));
    tabs->addTab(montaPrevia(), QStringLiteral("Prévia"));
    layout->addWidget(tabs, 1);
    // The index follows the addTab order above: 1 is "Scripts". The event list is rebuilt on each
    // visit because bands and components may have changed on the canvas meanwhile.
    connect(tabs, &QTabWidget::currentChanged, this, [this](int i) {
        if (i == 1)
            MontaEventos();
    });
    connect(logica_.get(), &TDesignerLogica::PreviaPronta, this, &TfrmDesigner::previaPronta);
    connect(logica_.get(), &TDesignerLogica::PreviaFalhou, this, &TfrmDesigner::previaFalhou);
    // Um desfazer ou refazer pode ter trocado o script mostrado.
    connect(pilha_, &QUndoStack::indexChanged, this, &TfrmDesigner::carregaScript);
    resize(1100, 720);
    // Runs after resize, so a stored geometry replaces the 1100 x 720 default, and after
    // montaDesenho, which creates the splitter it restores.
    leConfiguracoes();
}

TfrmDesigner::~TfrmDesigner() {
    // O canvas, as propriedades e os comandos da pilha apontam para o modelo da lógica: saem antes
    // dela, e a pilha que se esvazia não chama mais a janela.
    pilha_->disconnect(this);
    // The explicit deletes are needed because logica_, being a member, is destroyed right after
    // this body, while QDialog would destroy its remaining child widgets only later, leaving them
    // with pointers to a dead model.
    delete pilha_;
    delete tabs;
}

void TfrmDesigner::montaAcoes() {
    actSalvar = new QAction(QStringLiteral("&Salvar"), this);
    actSalvar->setShortcut(QKeySequence::Save);
    // Desfazer e refazer com o texto fixo; o que cada um faz aparece na dica.
    actDesfazer = new QAction(QStringLiteral("&Desfazer"), this);
    actDesfazer->setShortcut(QKeySequence::Undo);
    // canUndoChanged fires only when the state changes, so the action must start in the state of
    // an empty stack. The same holds for redo below.
    actDesfazer->setEnabled(false);
    connect(actDesfazer, &QAction::triggered, pilha_, &QUndoStack::undo);
    connect(pilha_, &QUndoStack::canUndoChanged, actDesfazer, &QAction::setEnabled);
    connect(pilha_, &QUndoStack::undoTextChanged, actDesfazer,
            [this](const QString& t) { actDesfazer->setToolTip(QStringLiteral("Desfazer: ") + t); });
    actRefazer = new QAction(QStringLiteral("&Refazer"), this);
    actRefazer->setShortcut(QKeySequence::Redo);
    actRefazer->setEnabled(false);
    connect(actRefazer, &QAction::triggered, pilha_, &QUndoStack::redo);
    connect(pilha_, &QUndoStack::canRedoChanged, actRefazer, &QAction::setEnabled);
    connect(pilha_, &QUndoStack::redoTextChanged, actRefazer,
            [this](const QString& t) { actRefazer->setToolTip(QStringLiteral("Refazer: ") + t); });
    actPrevia = new QAction(QStringLiteral("&Prévia"), this);
    actPrevia->setShortcut(Qt::Key_F9);
    actFechar = new QAction(QStringLiteral("&Fechar"), this);
    connect(actSalvar, &QAction::triggered, this, &TfrmDesigner::Salvar);
    connect(actPrevia, &QAction::triggered, this, &TfrmDesigner::Previa);
    // reject ends in done, so this action passes through the same question about unsaved changes
    // as the other ways of closing the dialog.
    connect(actFechar, &QAction::triggered, this, &QDialog::reject);
    // Adding the actions to the window itself ties their shortcuts to it, whatever menu or toolbar
    // also shows them.
    for (QAction* a : {actSalvar, actDesfazer, actRefazer, actPrevia, actFechar})
        addAction(a);

    mnuPrincipal = new QMenuBar(this);
    QMenu* arquivo = mnuPrincipal->addMenu(QStringLiteral("&Arquivo"));
    arquivo->addAction(actSalvar);
    arquivo->addAction(actPrevia);
    arquivo->addSeparator();
    arquivo->addAction(actFechar);
    QMenu* editar = mnuPrincipal->addMenu(QStringLiteral("&Editar"));
    editar->addAction(actDesfazer);
    editar->addAction(actRefazer);

    tbrPrincipal = new QToolBar(this);
    tbrPrincipal->setToolButtonStyle(Qt::ToolButtonTextOnly);
    for (QAction* a : {actSalvar, actDesfazer, actRefazer, actPrevia})
        tbrPrincipal->addAction(a);
}

// Builds the three-pane tab and keeps a pointer to each replaceable area. paleta_ and
// propriedades_ point to the titled boxes, so swapping one also swaps its caption, while canvas_
// is the bare canvas.
QWidget* TfrmDesigner::montaDesenho() {
    tvDados = new QTreeView;
    tvDados->setHeaderHidden(true);
    tvDados->setModel(logica_->ArvoreDados());
    tvDados->setDragEnabled(true);
    tvDados->setDragDropMode(QAbstractItemView::DragOnly);
    tvDados->setSelectionMode(QAbstractItemView::SingleSelection);
    tvDados->expandAll();

    cnvDesenho = new TDesignerCanvas(logica_->Modelo(), pilha_);
    palComponentes = new TDesignerPaleta;
    // The palette only announces the chosen component; the canvas then waits for the next click to
    // know where to insert it.
    connect(palComponentes, &TDesignerPaleta::componenteEscolhido, cnvDesenho,
            &TDesignerCanvas::insereNoProximoClique);
    prpPropriedades = new TDesignerPropriedades(cnvDesenho);
    connect(cnvDesenho, &TDesignerCanvas::alteracaoRecusada, this,
            [](const QString& Motivo) { Mensagem(Motivo, QStringLiteral("Aviso"), MB_ICONEXCLAMATION); });

    auto* esquerda = new QSplitter(Qt::Vertical);
    esquerda->addWidget(ComTitulo(QStringLiteral("Dados"), tvDados));
    paleta_ = ComTitulo(QStringLiteral("Componentes"), palComponentes);
    esquerda->addWidget(paleta_);

    divisao_ = new QSplitter(Qt::Horizontal);
    divisao_->addWidget(esquerda);
    canvas_ = cnvDesenho;
    divisao_->addWidget(canvas_);
    propriedades_ = ComTitulo(QStringLiteral("Propriedades"), prpPropriedades);
    divisao_->addWidget(propriedades_);
    // Only the middle pane has stretch, so widening the window gives the extra space to the canvas
    // and leaves the side panes at their width.
    divisao_->setStretchFactor(0, 0);
    divisao_->setStretchFactor(1, 1);
    divisao_->setStretchFactor(2, 0);
    divisao_->setSizes({240, 640, 240});
    return divisao_;
}

// Shares one alignment menu between the "Editar" menu and the toolbar button, so both show the
// same canvas actions.
void TfrmDesigner::acoesDoCanvas() {
    // Os alinhamentos num menu "Alinhar" (no "Editar" e num botão da barra), apagar ao lado.
    auto* alinhar = new QMenu(QStringLiteral("A&linhar"), this);
    alinhar->addActions(cnvDesenho->acoesDeAlinhamento());
    // The menu is found by its exact text, ampersand included. If the title changes in montaAcoes
    // it must change here too, or the entries are silently left out.
    for (QAction* a : mnuPrincipal->actions())
        if (a->menu() && a->text() == QStringLiteral("&Editar")) {
            a->menu()->addSeparator();
            a->menu()->addMenu(alinhar);
            a->menu()->addAction(cnvDesenho->acaoApagar());
        }
    btnAlinhar = new QToolButton;
    btnAlinhar->setText(QStringLiteral("Alinhar"));
    btnAlinhar->setToolTip(QStringLiteral("Alinhar os componentes selecionados ao primeiro escolhido"));
    btnAlinhar->setMenu(alinhar);
    btnAlinhar->setPopupMode(QToolButton::InstantPopup);
    tbrPrincipal->addSeparator();
    tbrPrincipal->addWidget(btnAlinhar);
    tbrPrincipal->addAction(cnvDesenho->acaoApagar());
}

QWidget* TfrmDesigner::montaScripts() {
    lstEventos = new QListWidget;
    connect(lstEventos, &QListWidget::currentRowChanged, this, &TfrmDesigner::EscolheEvento);
    edtScript = new QPlainTextEdit;
    QFont fixa(QStringLiteral("DejaVu Sans Mono"));
    fixa.setStyleHint(QFont::Monospace);
    edtScript->setFont(fixa);
    // Stays disabled until carregaScript finds a valid event, so no text can be typed that belongs
    // to no script.
    edtScript->setEnabled(false);
    connect(edtScript, &QPlainTextEdit::textChanged, this, &TfrmDesigner::scriptMudou);
    lstFuncoes = new QListWidget;
    lstFuncoes->addItems(DeclaracoesFuncoes());
    lstFuncoes->setToolTip(QStringLiteral("Duplo clique insere a chamada no script"));
    connect(lstFuncoes, &QListWidget::itemDoubleClicked, this,
            [this](QListWidgetItem* i) { InsereFuncao(lstFuncoes->row(i)); });

    auto* direita = new QSplitter(Qt::Vertical);
    direita->addWidget(ComTitulo(QStringLiteral("Script do evento"), edtScript));
    direita->addWidget(ComTitulo(QStringLiteral("Funções de relatório"), lstFuncoes));
    direita->setSizes({420, 200});
    auto* s = new QSplitter(Qt::Horizontal);
    s->addWidget(ComTitulo(QStringLiteral("Eventos"), lstEventos));
    s->addWidget(direita);
    s->setSizes({260, 800});
    return s;
}

QWidget* TfrmDesigner::montaPrevia() {
    auto* w = new QWidget;
    auto* l = new QVBoxLayout(w);
    auto* nav = new QHBoxLayout;
    // Takes the member pointer by reference, so each call both creates the button and fills the
    // field. Buttons start disabled because there are no pages yet; MostraPagina enables them.
    auto botao = [&nav](QToolButton*& b, const QString& texto, const QString& dica) {
        b = new QToolButton;
        b->setText(texto);
        b->setToolTip(dica);
        b->setEnabled(false);
        nav->addWidget(b);
    };
    botao(btnPrimeira, QStringLiteral("|<"), QStringLiteral("Primeira página"));
    botao(btnAnterior, QStringLiteral("<"), QStringLiteral("Página anterior"));
    lbPagina = new QLabel;
    lbPagina->setMinimumWidth(160);
    lbPagina->setAlignment(Qt::AlignCenter);
    nav->addWidget(lbPagina);
    botao(btnProxima, QStringLiteral(">"), QStringLiteral("Próxima página"));
    botao(btnUltima, QStringLiteral(">|"), QStringLiteral("Última página"));
    nav->addStretch();
    l->addLayout(nav);
    connect(btnPrimeira, &QToolButton::clicked, this, [this] { MostraPagina(0); });
    // Previous and next may ask for a page outside the range; MostraPagina clamps it.
    connect(btnAnterior, &QToolButton::clicked, this, [this] { MostraPagina(pagina_ - 1); });
    connect(btnProxima, &QToolButton::clicked, this, [this] { MostraPagina(pagina_ + 1); });
    connect(btnUltima, &QToolButton::clicked, this, [this] { MostraPagina(Paginas() - 1); });

    auto* rolagem = new QScrollArea;
    rolagem->setAlignment(Qt::AlignHCenter);
    rolagem->setBackgroundRole(QPalette::Dark);
    imgPagina = new QLabel;
    rolagem->setWidget(imgPagina);
    // The label keeps its own size inside the scroll area, which is why every change of its pixmap
    // is followed by adjustSize.
    rolagem->setWidgetResizable(false);
    l->addWidget(rolagem, 1);
    return w;
}

// Replaces one area in place and updates the caller's pointer through the reference. The splitter
// is found from the current widget because the palette sits in the inner vertical one and the
// other two areas in the horizontal one. A null or identical widget changes nothing.
void TfrmDesigner::trocaArea(QWidget*& Atual, QWidget* Nova) {
    if (!Nova || Nova == Atual)
        return;
    auto* pai = qobject_cast<QSplitter*>(Atual->parentWidget());
    const int i = pai ? pai->indexOf(Atual) : -1;
    // Without a parent splitter there is no slot to fill, so Nova is not adopted and stays with
    // the caller.
    if (i < 0)
        return;
    QWidget* velha = pai->replaceWidget(i, Nova);
    // replaceWidget hands the old widget back without a parent, so nobody else would delete it.
    // Deletion waits for the event loop, in case the old widget is still on the call stack.
    if (velha)
        velha->deleteLater();
    Atual = Nova;
}

void TfrmDesigner::DefineCanvas(QWidget* Canvas) {
    trocaArea(canvas_, Canvas);
}

void TfrmDesigner::DefinePaleta(QWidget* Paleta) {
    trocaArea(paleta_, Paleta);
}

void TfrmDesigner::DefinePropriedades(QWidget* Propriedades) {
    trocaArea(propriedades_, Propriedades);
}

// ---------------------------------------------------------------------------------------------
// Scripts

void TfrmDesigner::MontaEventos() {
    // The selection is remembered by value, not by row: if "Detalhe.beforePrint" was row 3 and a
    // new band pushes it to row 4, row 4 gets selected. With no previous event, or one that is
    // gone, row 0 is used.
    const TEventoScript anterior =
        evento_ >= 0 && evento_ < int(eventos_.size()) ? eventos_[size_t(evento_)] : TEventoScript();
    const report::Layout desenho = logica_->Layout();
    eventos_ = EventosScript(desenho);
    int escolhido = 0;
    // clear would otherwise report a changed row and call EscolheEvento halfway through the
    // rebuild.
    QSignalBlocker b(lstEventos);
    lstEventos->clear();
    for (size_t i = 0; i < eventos_.size(); ++i) {
        auto* item = new QListWidgetItem(eventos_[i].Texto(), lstEventos);
        // Os eventos com script ficam em negrito.
        if (!LeScript(desenho, eventos_[i]).trimmed().isEmpty()) {
            QFont f = item->font();
            f.setBold(true);
            item->setFont(f);
        }
        if (eventos_[i] == anterior)
            escolhido = int(i);
    }
    b.unblock();
    // Forgetting the old index forces a reload: the same row number may now mean another event,
    // and EscolheEvento returns early when the index is equal.
    evento_ = -1;
    lstEventos->setCurrentRow(escolhido);
    // Covers the case where the row was already current and no signal came. If the signal did
    // arrive, evento_ already matches and this call does nothing.
    EscolheEvento(escolhido);
}

// Serves both the list signal and direct calls. A direct call first moves the list selection,
// whose signal re-enters here with the rows equal, so list and editor stay on the same event.
void TfrmDesigner::EscolheEvento(int Indice) {
    if (Indice == evento_)
        return;
    if (lstEventos->currentRow() != Indice) {
        lstEventos->setCurrentRow(Indice); // volta aqui pelo sinal
        return;
    }
    evento_ = Indice >= 0 && Indice < int(eventos_.size()) ? Indice : -1;
    carregaScript();
}

// Shows the model's script for the current event. It also runs after each undo stack change,
// including those caused by typing.
void TfrmDesigner::carregaScript() {
    const bool valido = evento_ >= 0 && evento_ < int(eventos_.size());
    const QString texto = valido ? logica_->Script(eventos_[size_t(evento_)]) : QString();
    edtScript->setEnabled(valido);
    // While typing, the pushed command has already put this same text in the model. Returning here
    // keeps the cursor where it is, since setPlainText would send it back to the start.
    if (edtScript->toPlainText() == texto)
        return;
    // setPlainText fires textChanged; the flag stops scriptMudou from recording this load as a
    // user edit.
    carregando_ = true;
    edtScript->setPlainText(texto);
    carregando_ = false;
}

// Turns each edit into an undo command. push runs the command, which writes the model, and the
// index change then calls carregaScript, which finds equal text and stops there.
void TfrmDesigner::scriptMudou() {
    if (carregando_ || evento_ < 0 || evento_ >= int(eventos_.size()))
        return;
    // No command comes back when the text equals the model's or the target no longer exists.
    // Otherwise the stack takes ownership of it.
    if (QUndoCommand* c = logica_->ComandoScript(eventos_[size_t(evento_)], edtScript->toPlainText()))
        pilha_->push(c);
    if (QListWidgetItem* item = lstEventos->item(evento_)) {
        QFont f = item->font();
        // Same rule as in MontaEventos: a script holding only spaces or line breaks does not count
        // as a script.
        f.setBold(!edtScript->toPlainText().trimmed().isEmpty());
        item->setFont(f);
    }
}

void TfrmDesigner::InsereFuncao(int Linha) {
    // The enabled check matters because insertPlainText works from code even on a disabled editor.
    if (Linha < 0 || Linha >= lstFuncoes->count() || !edtScript->isEnabled())
        return;
    // Replaces any selected text and fires textChanged, so the insertion reaches the model and the
    // undo stack through scriptMudou, as typing does.
    edtScript->insertPlainText(ChamadaDaDeclaracao(lstFuncoes->item(Linha)->text()));
    edtScript->setFocus();
}

// ---------------------------------------------------------------------------------------------
// Prévia

int TfrmDesigner::Paginas() const {
    return paginas_ ? paginas_->pageCount() : 0;
}

void TfrmDesigner::Previa() {
    // 2 is the position of "Prévia" in the constructor's addTab order.
    tabs->setCurrentIndex(2);
    // Disabled until previaPronta or previaFalhou answers. This and the waiting text are set
    // before the request, so the answer always writes last.
    actPrevia->setEnabled(false);
    lbPagina->setText(QStringLiteral("Gerando a prévia..."));
    logica_->Previa();
}

void TfrmDesigner::previaPronta(std::shared_ptr<const report::PageList> Paginas) {
    actPrevia->setEnabled(true);
    paginas_ = std::move(Paginas);
    pagina_ = -1;
    MostraPagina(0);
}

// Shows the error in the page label and drops the previous pages, so an old preview cannot be
// browsed as if it were current. MostraPagina is not used because it would overwrite the message
// with "Nenhuma página".
void TfrmDesigner::previaFalhou(const QString& Mensagem) {
    actPrevia->setEnabled(true);
    paginas_.reset();
    pagina_ = -1;
    imgPagina->clear();
    imgPagina->adjustSize();
    lbPagina->setText(Mensagem);
    for (QToolButton* b : {btnPrimeira, btnAnterior, btnProxima, btnUltima})
        b->setEnabled(false);
}

// Accepts any number and keeps pagina_ zero-based, or -1 when there are no pages. The image is
// rendered again on each call.
void TfrmDesigner::MostraPagina(int Pagina) {
    const int total = Paginas();
    if (total == 0) {
        pagina_ = -1;
        imgPagina->clear();
        imgPagina->adjustSize();
        lbPagina->setText(QStringLiteral("Nenhuma página"));
    } else {
        // With 3 pages, a request for 5 gives index 2 and the text "Página 3 de 3", and -1 gives
        // index 0. The zero-page case must be handled first, since clamp needs its upper limit not
        // to be below the lower one.
        pagina_ = std::clamp(Pagina, 0, total - 1);
        imgPagina->setPixmap(QPixmap::fromImage(report::pageImage(*paginas_, pagina_, kDpiPrevia)));
        imgPagina->adjustSize();
        lbPagina->setText(QStringLiteral("Página %1 de %2").arg(pagina_ + 1).arg(total));
    }
    // An index of -1 disables all four buttons, and so does a single page, which is both first and
    // last.
    btnPrimeira->setEnabled(pagina_ > 0);
    btnAnterior->setEnabled(pagina_ > 0);
    btnProxima->setEnabled(pagina_ >= 0 && pagina_ < total - 1);
    btnUltima->setEnabled(pagina_ >= 0 && pagina_ < total - 1);
}

// ---------------------------------------------------------------------------------------------
// Salvar e fechar

bool TfrmDesigner::Salvar() {
    const QString erro = logica_->Salva();
    if (!erro.isEmpty()) {
        Mensagem(erro, QStringLiteral("Erro"), MB_ICONERROR);
        return false;
    }
    // Marked only after success, so a failed save leaves the changes pending and closing still
    // asks.
    pilha_->setClean();
    return true;
}

// Undoing back to the saved point makes the stack clean again, so no question is asked then. Any
// answer but yes closes without saving.
bool TfrmDesigner::podeFechar() {
    if (pilha_->isClean())
        return true;
    if (Mensagem(QStringLiteral("Deseja salvar as alterações neste relatório?"), QStringLiteral("Aviso"),
                 MB_YESNO | MB_ICONQUESTION) != IDYES)
        return true;
    // Um desenho que não foi salvo não se perde: a janela fica aberta.
    return Salvar();
}

// accept and reject both end here, so refusing to go on keeps the dialog open whichever way it was
// closed. Settings are written only when it really closes.
void TfrmDesigner::done(int r) {
    if (!podeFechar())
        return;
    gravaConfiguracoes();
    QDialog::done(r);
}

// On a first run the values are empty and the sizes set while building remain. The keys must match
// those in gravaConfiguracoes.
void TfrmDesigner::leConfiguracoes() {
    QSettings s(TDesignerLogica::ArquivoConfiguracoes(), QSettings::IniFormat);
    const QByteArray geometria = s.value(QStringLiteral("Designer/Geometria")).toByteArray();
    if (!geometria.isEmpty())
        restoreGeometry(geometria);
    const QByteArray divisao = s.value(QStringLiteral("Designer/Divisao")).toByteArray();
    if (!divisao.isEmpty())
        divisao_->restoreState(divisao);
}

void TfrmDesigner::gravaConfiguracoes() {
    QSettings s(TDesignerLogica::ArquivoConfiguracoes(), QSettings::IniFormat);
    s.setValue(QStringLiteral("Designer/Geometria"), saveGeometry());
    s.setValue(QStringLiteral("Designer/Divisao"), divisao_->saveState());
}
