/*
 * Gives screens and dialogs their common frame, style and field check. A dialog starts with an
 * empty body and button bar that its descendant fills; the first show then formats the widgets
 * found, choosing the treatment by exact class, and every show started by the program runs
 * FormShow. Background colours are applied only once the main window exists. The free functions at
 * the end set up and place the small notices, and hold no state.
 */
#include "client/untBase.h"

#include "client/logic/untBaseLogica.h"
#include "client/logic/untTrabalhos.h"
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

// ---------------------------------------------------------------------------------------------
// TfrmBase

TfrmBase::TfrmBase(TSessaoCliente& Sessao, int IDTela, QWidget* Dono)
    : QWidget(Dono), sessao_(Sessao), idTela_(IDTela) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    pnlBaseFundo = new QWidget(this);
    pnlBaseFundo->setObjectName(QStringLiteral("pnlBaseFundo"));
    layout->addWidget(pnlBaseFundo);
}

void TfrmBase::showEvent(QShowEvent* Evento) {
    QWidget::showEvent(Evento);
    // A spontaneous event comes from the window system, such as a restore after minimising, and
    // must not count as opening the screen again.
    if (!Evento->spontaneous())
        FormShow();
}

void TfrmBase::FormShow() {
    // The title is read at show time, so one set by the descendant's constructor is already in
    // place.
    titulo_.Seta(windowTitle());
}

// ---------------------------------------------------------------------------------------------
// TfrmBaseModal

TfrmBaseModal::TfrmBaseModal(QWidget* Dono) : QDialog(Dono) {
    // The flags replace the whole default set: the dialog gets a title, system menu and close
    // button, but no minimise or maximise.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    pnlBaseFundo = new QWidget(this);
    pnlBaseFundo->setObjectName(QStringLiteral("pnlBaseFundo"));
    LayoutControl_Base = new QVBoxLayout(pnlBaseFundo);
    LayoutControl_Base->setContentsMargins(10, 10, 10, 10);
    layout->addWidget(pnlBaseFundo, 1);
    pnlBaseBottom = new QWidget(this);
    pnlBaseBottom->setObjectName(QStringLiteral("pnlBaseBottom"));
    pnlBaseBottom->setFixedHeight(38);
    LayoutBotoes = new QHBoxLayout(pnlBaseBottom);
    LayoutBotoes->setContentsMargins(10, 4, 10, 6);
    // The stretch goes in before any button, so those added later by AdicionaBotao line up at the
    // right in call order.
    LayoutBotoes->addStretch(1);
    layout->addWidget(pnlBaseBottom);
}

QPushButton* TfrmBaseModal::AdicionaBotao(const QString& Texto, const char* Nome, bool AutoPadrao) {
    auto* b = new QPushButton(Texto, pnlBaseBottom);
    b->setObjectName(QString::fromLatin1(Nome));
    // Push buttons in a QDialog are auto-default from the start, so Enter could press one that
    // merely has focus; false prevents that.
    if (!AutoPadrao)
        b->setAutoDefault(false);
    LayoutBotoes->addWidget(b);
    return b;
}

void TfrmBaseModal::showEvent(QShowEvent* Evento) {
    QDialog::showEvent(Evento);
    if (Evento->spontaneous())
        return;
    // Os componentes só existem todos depois da criação do descendente: o estilo vem na primeira vez
    // que a janela aparece.
    if (!formatado_) {
        // Formatting runs once per dialog, so a widget created after the first show has to be
        // formatted by whoever creates it.
        formatado_ = true;
        FormataComponentes(this);
    }
    FormShow();
}

void TfrmBaseModal::FormShow() {
    SetaLayoutPadrao(pnlBaseFundo);
    // A dialog shown during startup, before the main window is created, keeps its default palette.
    if (JanelaPrincipalExiste()) {
        QPalette p = palette();
        p.setColor(QPalette::Window, CorFundoQuadro());
        setPalette(p);
        setAutoFillBackground(true);
    }
}

// ---------------------------------------------------------------------------------------------
// Estilo

QIcon GlyphPadrao(int Tipo) {
    // Os glifos da fonte de ícones; sem ela, os ícones padrão do estilo.
    const QColor cor(0x1F, 0x3A, 0x5F);
    char32_t caractere = 0;
    QStyle::StandardPixmap padrao = QStyle::SP_FileDialogContentsView;
    switch (Tipo) {
    case tgPesquisa:
        caractere = 0xf002; // lupa
        break;
    case tgNavega:
        caractere = 0xf0a9; // seta
        padrao = QStyle::SP_ArrowRight;
        break;
    case tgCalendario:
        caractere = 0xf073; // calendário
        padrao = QStyle::SP_FileDialogDetailedView;
        break;
    default:
        // An unknown type yields a null icon, with no fallback to the style.
        return QIcon();
    }
    QIcon icone = widgets::fontGlyphIcon(QStringLiteral("FontAwesome"), caractere, cor);
    if (icone.isNull())
        icone = QApplication::style()->standardIcon(padrao);
    return icone;
}

bool JanelaPrincipalExiste() {
    // The main window is recognised by its object name, even while hidden; changing that name
    // would turn off the colouring that depends on this test.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("frmPrincipal_Cliente"))
            return true;
    return false;
}

void SetaLayoutPadrao(QWidget* LayoutControl) {
    if (!LayoutControl || !JanelaPrincipalExiste())
        return;
    QPalette p = LayoutControl->palette();
    p.setColor(QPalette::Window, CorFundoQuadro());
    LayoutControl->setPalette(p);
    // Without auto-fill a plain child widget does not paint its Window colour, and the parent
    // would show through.
    LayoutControl->setAutoFillBackground(true);
}

void SetaTreeList(QTreeView* Arvore, bool LarguraAutomatica, bool Editavel) {
    if (!Arvore)
        return;
    Arvore->setEditTriggers(Editavel ? QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                                           QAbstractItemView::SelectedClicked
                                     : QAbstractItemView::NoEditTriggers);
    // Editing works on single cells, so cells are selected; a read-only list selects whole rows.
    Arvore->setSelectionBehavior(Editavel ? QAbstractItemView::SelectItems : QAbstractItemView::SelectRows);
    Arvore->setTextElideMode(Qt::ElideRight);
    Arvore->setRootIsDecorated(false);
    QHeaderView* cabecalho = Arvore->header();
    cabecalho->setStretchLastSection(LarguraAutomatica);
    // Stretch shares the width among all columns and stops the user from resizing them;
    // Interactive lets them be dragged.
    cabecalho->setSectionResizeMode(LarguraAutomatica ? QHeaderView::Stretch : QHeaderView::Interactive);
}

void SetaGlyph(QWidget* Editor, int Tipo, int Indice) {
    // Indice matters only for a ButtonEdit. The casts accept subclasses too, so a QDateEdit is
    // handled by the QDateTimeEdit branch.
    if (auto* b = qobject_cast<widgets::ButtonEdit*>(Editor)) {
        b->setButtonGlyph(Indice, GlyphPadrao(Tipo));
        b->setClickKey(QKeySequence(Qt::ALT | Qt::Key_Down));
        return;
    }
    if (auto* d = qobject_cast<QDateTimeEdit*>(Editor)) {
        // O botão do editor de data abre o calendário (Alt+Baixo também).
        d->setCalendarPopup(true);
        return;
    }
    if (auto* n = qobject_cast<QDoubleSpinBox*>(Editor))
        n->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
}

void FormataComponente(QObject* Componente, QWidget* Dono) {
    auto* w = qobject_cast<QWidget*>(Componente);
    if (!w)
        return;
    // The comparison is by exact class, unlike qobject_cast: a subclass of these editors is left
    // untouched and must set its own style.
    const QMetaObject* classe = w->metaObject();
    // Rótulos, caixas de marcar e botões de opção já são transparentes no Qt: um fundo pintado de
    // propósito (uma amostra de cor) fica como está.
    if (classe == &QLabel::staticMetaObject || classe == &QCheckBox::staticMetaObject ||
        classe == &QRadioButton::staticMetaObject)
        return;
    if (classe == &widgets::ButtonEdit::staticMetaObject) {
        auto* b = static_cast<widgets::ButtonEdit*>(w);
        // A missing NavegaClick property reads as false, giving the search glyph. The navigation
        // form is read-only and skipped by Tab, but its button can still be clicked.
        if (b->property("NavegaClick").toBool() && Dono && b->window() == Dono->window()) {
            b->setReadOnly(true);
            b->setFocusPolicy(Qt::NoFocus);
            b->setToolTip(QStringLiteral("Identificação única do registro"));
            SetaGlyph(b, tgNavega, 0);
        } else {
            SetaGlyph(b, tgPesquisa, 0);
        }
        return;
    }
    if (classe == &QDateEdit::staticMetaObject || classe == &QDateTimeEdit::staticMetaObject) {
        SetaGlyph(w, tgCalendario, 0);
        return;
    }
    if (classe == &QComboBox::staticMetaObject) {
        // Caixa de imagens: texto à esquerda (o padrão de uma caixa não editável).
        if (auto* c = static_cast<QComboBox*>(w); c->isEditable() && c->lineEdit())
            c->lineEdit()->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    }
}

void FormataComponentes(QWidget* Dono) {
    if (!Dono)
        return;
    // The search is recursive, so widgets nested in panels and tabs are reached as well.
    for (QWidget* w : Dono->findChildren<QWidget*>())
        FormataComponente(w, Dono);
}

// ---------------------------------------------------------------------------------------------
// ValidaCampo

bool ValidaCampo(QWidget* Editor, const QString& NomeCampo) {
    // Blanks count as a value in a line edit but not in a text area. Numbers must be above zero,
    // and a fixed combo needs an index of 0 or more. A date of 30/12/1899 is empty, 31/12/1899 is
    // filled. A null or unsupported editor throws here, before Editor is dereferenced below.
    bool temValor = false;
    if (auto* e = qobject_cast<QLineEdit*>(Editor))
        temValor = !e->text().isEmpty();
    else if (auto* c = qobject_cast<QComboBox*>(Editor))
        temValor = c->isEditable() ? !c->currentText().isEmpty() : c->currentIndex() >= 0;
    else if (auto* d = qobject_cast<QDoubleSpinBox*>(Editor))
        temValor = d->value() > 0;
    else if (auto* s = qobject_cast<QSpinBox*>(Editor))
        temValor = s->value() > 0;
    else if (auto* dt = qobject_cast<QDateTimeEdit*>(Editor))
        temValor = dt->dateTime().isValid() && dt->date() > QDate(1899, 12, 30);
    else if (auto* p = qobject_cast<QPlainTextEdit*>(Editor))
        temValor = !p->toPlainText().trimmed().isEmpty();
    else if (auto* t = qobject_cast<QTextEdit*>(Editor))
        temValor = !t->toPlainText().trimmed().isEmpty();
    else
        throw std::logic_error(
            QStringLiteral("VALIDACAMPO$01 ClassType \"%1\" não definida!!")
                .arg(QString::fromLatin1(Editor ? Editor->metaObject()->className() : "nil"))
                .toStdString());
    // A field the person cannot fill passes. isHidden() is true only for a widget hidden itself,
    // so a field on a tab that is not current is still checked.
    if (!Editor->isEnabled() || Editor->isHidden())
        return true;
    if (temValor)
        return true;
    Mensagem(QStringLiteral("Você deve preencher o campo %1!").arg(NomeCampo), QStringLiteral("Erro"),
             MB_OK | MB_ICONERROR);
    // Focus moves after the message closes, so the person lands on the field to fill.
    Editor->setFocus();
    return false;
}

void PreparaAviso(QWidget& Aviso, const QString& Nome, const QString& Titulo, const QColor& Fundo) {
    Aviso.setObjectName(Nome);
    Aviso.setWindowTitle(Titulo);
    // The notice is deleted when closed, so it must be created with new, never on the stack.
    Aviso.setAttribute(Qt::WA_DeleteOnClose);
    Aviso.setFixedSize(495, 135);
    Aviso.setAutoFillBackground(true);
    QPalette p = Aviso.palette();
    p.setColor(QPalette::Window, Fundo);
    // Base takes the same colour as Window so that text areas blend into the notice; child widgets
    // inherit this palette.
    p.setColor(QPalette::Base, Fundo);
    for (QPalette::ColorRole papel : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(papel, Qt::white);
    Aviso.setPalette(p);
}

void PoeAvisoNoCanto(QWidget& Aviso) {
    if (const QScreen* tela = Aviso.screen() ? Aviso.screen() : QGuiApplication::primaryScreen()) {
        const QRect area = tela->availableGeometry();
        // The width must be final by now. With a work area starting at x 1920, 1920 wide, and a
        // notice of 495, x is 1920 + 1920 - 495 = 3345; y is one title bar height below the top.
        Aviso.move(area.x() + area.width() - Aviso.width(),
                   area.y() + Aviso.style()->pixelMetric(QStyle::PM_TitleBarHeight));
    }
}
