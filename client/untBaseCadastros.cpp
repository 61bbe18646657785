/*
 * Builds the registration window around one TCadastro: a toolbar of actions, a form of editors and
 * a normally hidden bottom strip. Data moves in two directions: Carregado makes CarregaEditores
 * copy the row's fields into the linked editors, and an edit by the person goes through
 * EditorMudou into SetaValor. The Navegando flag separates the two, so that filling the editors is
 * not mistaken for typing. Each EstadoMudou makes dsPrincipalStateChange choose which actions are
 * visible and enabled. With UsaTrabalhos the same state also reflects reads and writes still in
 * progress, and a waiting panel is shown over them.
 */
#include "client/untBaseCadastros.h"

#include "client/logic/untBaseLogica.h"
#include "client/untOcupado.h"
#include "client/untPesquisaAvancada.h"
#include "common/untFuncoesGerais.h"
#include "platform/widgets/ButtonEdit.h"
#include "platform/widgets/Glyphs.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTimeEdit>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QShowEvent>
#include <QSpinBox>
#include <QStyle>
#include <QTextEdit>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <stdexcept>

namespace {

// Os glifos da barra de navegação (fonte de ícones); sem a fonte, o ícone padrão do estilo.
QIcon IconeBarra(int Icone, QStyle* Estilo) {
    char32_t glifo = 0;
    switch (Icone) {
    case QStyle::SP_DialogSaveButton:
        glifo = 0xf0c7; // disquete
        break;
    case QStyle::SP_DialogCancelButton:
        glifo = 0xf0e2; // desfazer
        break;
    case QStyle::SP_MediaSkipBackward:
        glifo = 0xf049;
        break;
    case QStyle::SP_MediaSeekBackward:
        glifo = 0xf04a;
        break;
    case QStyle::SP_MediaSeekForward:
        glifo = 0xf04e;
        break;
    case QStyle::SP_MediaSkipForward:
        glifo = 0xf050;
        break;
    case QStyle::SP_FileIcon:
        glifo = 0xf067; // mais
        break;
    case QStyle::SP_TrashIcon:
        glifo = 0xf1f8; // lixeira
        break;
    case QStyle::SP_FileDialogContentsView:
        glifo = 0xf002; // lupa
        break;
    default:
        break;
    }
    // An icon without a case above keeps glifo at zero and yields a null QIcon, so both an
    // unmapped icon and a missing font end in the style's standard icon.
    QIcon icone = glifo
                      ? widgets::fontGlyphIcon(QStringLiteral("FontAwesome"), glifo, QColor(0x1F, 0x3A, 0x5F))
                      : QIcon();
    return icone.isNull() ? Estilo->standardIcon(static_cast<QStyle::StandardPixmap>(Icone)) : icone;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TfrmBaseCadastros

TfrmBaseCadastros::TfrmBaseCadastros(TSessaoCliente& Sessao, int IDTela, QWidget* Dono)
    : QWidget(Dono), sessao_(Sessao) {
    cadastro_ = new TCadastro(Sessao, IDTela, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    montaBarra();
    layout->addWidget(pnlBase_BarraNavegacao);
    montaCampos();
    layout->addWidget(LayoutControlBase, 1);
    pnlBaseBottom = new QWidget(this);
    pnlBaseBottom->setObjectName(QStringLiteral("pnlBaseBottom"));
    auto* baixo = new QHBoxLayout(pnlBaseBottom);
    baixo->addStretch(1);
    btnBaseFechar = new QToolButton(pnlBaseBottom);
    btnBaseFechar->setText(QStringLiteral("&Fechar"));
    baixo->addWidget(btnBaseFechar);
    connect(btnBaseFechar, &QToolButton::clicked, this, &QWidget::close);
    // The strip starts hidden; a screen that wants the close button has to show this panel itself.
    pnlBaseBottom->hide();
    layout->addWidget(pnlBaseBottom);

    // Connected only after the bar and the form exist, because both handlers dereference the
    // buttons, the actions and LayoutControlBase. The lambdas call virtual methods, so once
    // construction is over a descendant's override is the one that runs.
    connect(cadastro_, &TCadastro::Carregado, this, [this] { CarregaEditores(); });
    connect(cadastro_, &TCadastro::EstadoMudou, this, [this] { dsPrincipalStateChange(); });
    // Sets the initial state of the bar. Inside the constructor this virtual call reaches only the
    // version of this class, even when a descendant overrides it.
    dsPrincipalStateChange();
}

// Creates an action and its button together and returns the button through Botao. Tratador is a
// pointer to a virtual method, so calling it through this reaches a descendant's override. The
// button follows the action's icon, tooltip and enabled state, which is why dsPrincipalStateChange
// enables actions but hides buttons. pnlBase_BarraNavegacao and its layout must already exist.
QAction* TfrmBaseCadastros::montaAcao(const QString& Texto, const QKeySequence& Atalho, int Icone,
                                      void (TfrmBaseCadastros::*Tratador)(), QToolButton** Botao) {
    auto* acao = new QAction(IconeBarra(Icone, style()), Texto, this);
    // "Gravar" with Ctrl+S gets a tooltip like "Gravar (Ctrl+S)"; the advanced search passes an
    // empty sequence and keeps its plain text as tooltip.
    if (!Atalho.isEmpty()) {
        acao->setShortcut(Atalho);
        acao->setToolTip(QStringLiteral("%1 (%2)").arg(Texto, Atalho.toString(QKeySequence::NativeText)));
    }
    // The shortcut answers only while the focus is in this window or one of its children, so
    // several registrations open in the same main window do not dispute Ctrl+S. It depends on the
    // addAction below, which ties the action to this widget and also puts it in the list
    // eventFilter walks.
    acao->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(acao);
    connect(acao, &QAction::triggered, this, [this, Tratador] { (this->*Tratador)(); });
    auto* botao = new QToolButton(pnlBase_BarraNavegacao);
    botao->setDefaultAction(acao);
    botao->setAutoRaise(true);
    botao->setFixedSize(38, 38);
    botao->setIconSize(QSize(24, 24));
    // A click on the bar leaves the focus in the editor; the advanced search relies on this to
    // know which field to start from.
    botao->setFocusPolicy(Qt::NoFocus);
    pnlBase_BarraNavegacao->layout()->addWidget(botao);
    *Botao = botao;
    return acao;
}

// The order of the montaAcao calls is the order of the buttons from left to right. The layout has
// to be set on the panel first, since montaAcao adds each button to it.
void TfrmBaseCadastros::montaBarra() {
    pnlBase_BarraNavegacao = new QWidget(this);
    pnlBase_BarraNavegacao->setObjectName(QStringLiteral("pnlBase_BarraNavegacao"));
    pnlBase_BarraNavegacao->setFixedHeight(50);
    auto* barra = new QHBoxLayout(pnlBase_BarraNavegacao);
    barra->setContentsMargins(8, 6, 8, 6);
    barra->setSpacing(2);
    using K = QKeySequence;
    using C = TfrmBaseCadastros;
    // Gravar e cancelar ficam no lugar de "primeiro" e "anterior" enquanto a linha está em edição.
    Salva = montaAcao(QStringLiteral("Gravar"), K(Qt::CTRL | Qt::Key_S), QStyle::SP_DialogSaveButton,
                      &C::SalvaExecute, &btnSalva);
    Cancela = montaAcao(QStringLiteral("Cancelar"), K(Qt::CTRL | Qt::Key_Backspace),
                        QStyle::SP_DialogCancelButton, &C::CancelaExecute, &btnCancela);
    Primeiro = montaAcao(QStringLiteral("Primeiro"), K(Qt::CTRL | Qt::Key_Home), QStyle::SP_MediaSkipBackward,
                         &C::PrimeiroExecute, &btnPrimeiro);
    Anterior = montaAcao(QStringLiteral("Anterior"), K(Qt::CTRL | Qt::Key_Left), QStyle::SP_MediaSeekBackward,
                         &C::AnteriorExecute, &btnAnterior);
    Proximo = montaAcao(QStringLiteral("Próximo"), K(Qt::CTRL | Qt::Key_Right), QStyle::SP_MediaSeekForward,
                        &C::ProximoExecute, &btnProximo);
    Ultimo = montaAcao(QStringLiteral("Último"), K(Qt::CTRL | Qt::Key_End), QStyle::SP_MediaSkipForward,
                       &C::UltimoExecute, &btnUltimo);
    Insere = montaAcao(QStringLiteral("Incluir"), K(Qt::CTRL | Qt::Key_Insert), QStyle::SP_FileIcon,
                       &C::InsereExecute, &btnInsere);
    Apaga = montaAcao(QStringLiteral("Apagar"), K(Qt::CTRL | Qt::Key_Delete), QStyle::SP_TrashIcon,
                      &C::ApagaExecute, &btnApaga);
    FazPesquisaAvancada =
        montaAcao(QStringLiteral("Pesquisa avançada"), K(), QStyle::SP_FileDialogContentsView,
                  &C::FazPesquisaAvancadaExecute, &btnPesquisa);
    barra->addStretch(1);
}

void TfrmBaseCadastros::montaCampos() {
    LayoutControlBase = new QWidget(this);
    LayoutControlBase->setObjectName(QStringLiteral("LayoutControlBase"));
    LayoutCampos = new QFormLayout(LayoutControlBase);
    LayoutCampos->setContentsMargins(16, 12, 16, 12);
    LayoutCampos->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
}

void TfrmBaseCadastros::SetaTabela(const QString& NomeTabela) {
    cadastro_->SetaTabela(NomeTabela);
}

// Meant to be called once per window: another call would create a second panel and connect the
// handlers again. Without this call painelOcupado_ stays null and mostraEspera is never reached.
void TfrmBaseCadastros::UsaTrabalhos(TTrabalhos& Trabalhos, int AtrasoPainelMs) {
    cadastro_->UsaTrabalhos(&Trabalhos);
    LigaOcupado(this, Trabalhos);
    painelOcupado_ = new TPainelOcupado(this, AtrasoPainelMs);
    connect(cadastro_, &TCadastro::GravandoMudou, this, [this](bool Gravando) {
        // Os editores ficam parados durante a gravação; o foco volta ao editor em que estava.
        QWidget* foco = QApplication::focusWidget();
        // The focus is noted before the state change below disables the form, because a disabled
        // editor loses it. A focus outside this window is stored as null, so nothing is restored
        // later; the QPointer also becomes null if the editor is destroyed during the wait.
        if (Gravando)
            focoGravando_ = foco && isAncestorOf(foco) ? foco : nullptr;
        // When the write ends this call enables the form again, so it has to come before the
        // isEnabled test that decides whether the focus can go back.
        dsPrincipalStateChange();
        mostraEspera();
        // Só quando a pessoa não levou o foco para outra janela enquanto esperava.
        QWidget* agora = QApplication::focusWidget();
        if (!Gravando && focoGravando_ && focoGravando_->isEnabled() &&
            (!agora || agora == this || isAncestorOf(agora)))
            focoGravando_->setFocus();
    });
    connect(cadastro_, &TCadastro::LendoMudou, this, [this] { mostraEspera(); });
}

// Looks at the current state instead of the signal's argument: if a read ends while a write is
// still pending, the panel keeps the write's message. Writing comes first and offers no cancel;
// only the read receives a cancel callback.
void TfrmBaseCadastros::mostraEspera() {
    if (cadastro_->Gravando())
        painelOcupado_->Mostra(QStringLiteral("Gravando o registro..."));
    else if (cadastro_->Lendo())
        painelOcupado_->Mostra(QStringLiteral("Lendo o registro..."),
                               [this] { cadastro_->CancelaLeitura(); });
    else
        painelOcupado_->Esconde();
}

// The property must be set before FormataComponente, which reads it to choose the style. Linking
// to "ID" makes the editor follow the current row, while EditorMudou skips that field, so nothing
// typed or set here is written to the row.
widgets::ButtonEdit* TfrmBaseCadastros::CriaEditorID() {
    auto* edt = new widgets::ButtonEdit(LayoutControlBase);
    edt->setObjectName(QStringLiteral("edtID"));
    edt->setMaximumWidth(160);
    edt->addButton(GlyphPadrao(tgNavega), QStringLiteral("Navegar para um ID"));
    // O botão chama NavegaClick: FormataComponente faz dele o editor do ID.
    edt->setProperty("NavegaClick", true);
    connect(edt, &widgets::ButtonEdit::buttonClicked, this, [this] { NavegaClick(); });
    FormataComponente(edt, this);
    Liga(edt, QStringLiteral("ID"));
    return edt;
}

// The editor comes back without a field: the caller still has to pass it to Liga if it should show
// and change one. An empty Pesquisa makes the button do nothing.
widgets::ButtonEdit* TfrmBaseCadastros::CriaEditorPesquisa(const QString& Nome,
                                                           std::function<void()> Pesquisa) {
    auto* edt = new widgets::ButtonEdit(LayoutControlBase);
    edt->setObjectName(Nome);
    edt->addButton(GlyphPadrao(tgPesquisa), QStringLiteral("Pesquisar (Alt+Baixo)"));
    connect(edt, &widgets::ButtonEdit::buttonClicked, this, [Pesquisa](int) {
        if (Pesquisa)
            Pesquisa();
    });
    FormataComponente(edt, this);
    return edt;
}

// The order of the calls matters, since FocaPrimeiroEditor takes the first suitable link.
// QLineEdit uses textEdited, which fires only for the person's edits; the signals of the other
// three classes also fire when code sets the value, hence the Navegando test in EditorMudou. An
// editor of another class is kept in the list for focus and search, but its value is neither
// loaded nor stored.
void TfrmBaseCadastros::Liga(QWidget* Editor, const QString& Campo) {
    ligacoes_.append({Editor, Campo});
    Editor->installEventFilter(this);
    if (auto* e = qobject_cast<QLineEdit*>(Editor))
        connect(e, &QLineEdit::textEdited, this, [this, Editor] { EditorMudou(Editor); });
    else if (auto* t = qobject_cast<QPlainTextEdit*>(Editor))
        connect(t, &QPlainTextEdit::textChanged, this, [this, Editor] { EditorMudou(Editor); });
    else if (auto* c = qobject_cast<QCheckBox*>(Editor))
        connect(c, &QCheckBox::toggled, this, [this, Editor] { EditorMudou(Editor); });
    else if (auto* s = qobject_cast<QSpinBox*>(Editor))
        connect(s, &QSpinBox::valueChanged, this, [this, Editor] { EditorMudou(Editor); });
}

// Carries one editor's value to each field linked to it, except the ID. While CarregaEditores
// runs, Navegando is true and the change is ignored; otherwise setPlainText, setChecked or
// setValue would send the loaded value back to the row.
void TfrmBaseCadastros::EditorMudou(QWidget* Editor) {
    if (cadastro_->Navegando)
        return;
    for (const Ligacao& l : std::as_const(ligacoes_)) {
        if (l.Editor != Editor || l.Campo.compare(QLatin1String("ID"), Qt::CaseInsensitive) == 0)
            continue;
        QVariant v;
        if (auto* e = qobject_cast<QLineEdit*>(Editor))
            v = e->text();
        else if (auto* t = qobject_cast<QPlainTextEdit*>(Editor))
            v = t->toPlainText();
        else if (auto* c = qobject_cast<QCheckBox*>(Editor))
            v = c->isChecked();
        else if (auto* s = qobject_cast<QSpinBox*>(Editor))
            v = s->value();
        // Recusado (sem direito de alterar): o editor volta ao valor da linha. Sem linha, o valor
        // começou um registro novo: os editores mostram esse registro com o que foi digitado.
        const bool semLinha = !cadastro_->TemLinha();
        if (!cadastro_->SetaValor(l.Campo, v) || semLinha)
            CarregaEditores();
    }
}

// The previous value of Navegando is saved and put back at the end, not simply cleared, so a call
// made while the flag was already set does not switch it off too early for the outer one.
void TfrmBaseCadastros::CarregaEditores() {
    const bool antes = cadastro_->Navegando;
    cadastro_->Navegando = true;
    for (const Ligacao& l : std::as_const(ligacoes_)) {
        const QVariant v = cadastro_->Valor(l.Campo);
        if (auto* e = qobject_cast<QLineEdit*>(l.Editor)) {
            // An ID of zero or less appears as an empty editor: 0 gives "", 15 gives "15". Other
            // fields show their text as it is.
            const QString texto =
                (l.Campo.compare(QLatin1String("ID"), Qt::CaseInsensitive) == 0 && v.toLongLong() <= 0)
                    ? QString()
                    : v.toString();
            // Equal text is not set again, because setText moves the cursor to the end and drops
            // the undo history. This matters when EditorMudou reloads everything in the middle of
            // typing.
            if (e->text() != texto)
                e->setText(texto);
        } else if (auto* t = qobject_cast<QPlainTextEdit*>(l.Editor)) {
            if (t->toPlainText() != v.toString())
                t->setPlainText(v.toString());
        } else if (auto* c = qobject_cast<QCheckBox*>(l.Editor)) {
            c->setChecked(v.toBool());
        } else if (auto* s = qobject_cast<QSpinBox*>(l.Editor)) {
            // The spin box limits the value to its own range, so the screen can differ from the
            // field; since Navegando is set, the limited number is not written back.
            s->setValue(v.toInt());
        }
    }
    cadastro_->Navegando = antes;
}

// Visibility depends only on editing, enabling also on a pending write. While an edited row is
// being written, Gravar and Cancelar stay visible but disabled; during a deletion outside editing
// the navigation buttons do. Hiding a button would not stop its shortcut, so the actions are
// disabled too.
void TfrmBaseCadastros::dsPrincipalStateChange() {
    const bool editando = cadastro_->EmEdicao();
    // Uma gravação ou exclusão pedida ainda não voltou: nada muda a linha até lá.
    const bool gravando = cadastro_->Gravando();
    btnSalva->setVisible(editando);
    btnCancela->setVisible(editando);
    Salva->setEnabled(editando && !gravando);
    Cancela->setEnabled(editando && !gravando);
    for (QToolButton* b : {btnPrimeiro, btnAnterior, btnProximo, btnUltimo, btnInsere, btnApaga, btnPesquisa})
        b->setVisible(!editando);
    for (QAction* a : {Primeiro, Anterior, Proximo, Ultimo, Insere, Apaga, FazPesquisaAvancada})
        a->setEnabled(!editando && !gravando);
    LayoutControlBase->setEnabled(!gravando);
}

// The focus moves only when Insere reports success; a refused insertion leaves the person where
// they were.
void TfrmBaseCadastros::InsereExecute() {
    if (cadastro_->Insere())
        FocaPrimeiroEditor();
}

void TfrmBaseCadastros::FocaPrimeiroEditor() {
    for (const Ligacao& l : std::as_const(ligacoes_))
        if (l.Campo.compare(QLatin1String("ID"), Qt::CaseInsensitive) != 0 && l.Editor->isEnabled()) {
            l.Editor->setFocus();
            return;
        }
}

void TfrmBaseCadastros::FazPesquisaAvancadaExecute() {
    // Começa no campo do editor que tem o foco; a linha escolhida devolve o ID.
    QString campo;
    QWidget* foco = QApplication::focusWidget();
    // The focus can be on an inner control of a composite editor, so ancestors count as well.
    // Without a match campo stays empty and the search opens with no starting field.
    for (const Ligacao& l : std::as_const(ligacoes_))
        if (foco && (l.Editor == foco || l.Editor->isAncestorOf(foco)))
            campo = l.Campo;
    const QString id =
        AbrePesquisaAvancada(sessao_, cadastro_->NomeTabela(), campo, QStringLiteral("ID"), this);
    // This compares text, not numbers: "15" sorts after "0" and navigates, while "0" or an empty
    // answer leaves the current row alone.
    if (QString::compare(id, QStringLiteral("0")) > 0)
        cadastro_->NavegaPara(id);
}

void TfrmBaseCadastros::showEvent(QShowEvent* Evento) {
    QWidget::showEvent(Evento);
    // A spontaneous event comes from the window system, as when a minimized window is restored,
    // and needs no new preparation.
    if (Evento->spontaneous())
        return;
    // Done on the first showing and not in the constructor, because descendants create their
    // editors after this class's constructor has finished. The layout colour below is set at each
    // showing, as it depends on the main window being open.
    if (!formatado_) {
        formatado_ = true;
        FormataComponentes(this);
    }
    SetaLayoutPadrao(LayoutControlBase);
    // focusWidget remembers the last child that was given the focus, so a window shown again keeps
    // its place and only one without any goes to the first editor.
    if (!focusWidget())
        FocaPrimeiroEditor();
    titulo_.Seta(windowTitle());
}

// Qt sends ShortcutOverride before trying shortcuts, and an editor that accepts it keeps the key.
// Returning true with the event ignored stops the editor from seeing it, so the bar's action
// fires. Disabled actions are skipped: outside editing Ctrl+Left goes to the previous row, while
// during editing it still moves the cursor by a word.
bool TfrmBaseCadastros::eventFilter(QObject* Objeto, QEvent* Evento) {
    if (Evento->type() == QEvent::ShortcutOverride) {
        auto* tecla = static_cast<QKeyEvent*>(Evento);
        const QKeySequence seq(tecla->keyCombination());
        for (QAction* a : actions())
            if (a->isEnabled() && !a->shortcut().isEmpty() && a->shortcut() == seq) {
                // Não aceito: a tecla vai ao atalho da barra.
                Evento->ignore();
                return true;
            }
    }
    return QWidget::eventFilter(Objeto, Evento);
}
