#include "client/untBase.h"

#include "client/cases/untPesquisaAvancada.h"
#include "client/logic/untBaseLogica.h"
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
    QIcon icone = glifo
                      ? widgets::fontGlyphIcon(QStringLiteral("FontAwesome"), glifo, QColor(0x1F, 0x3A, 0x5F))
                      : QIcon();
    return icone.isNull() ? Estilo->standardIcon(static_cast<QStyle::StandardPixmap>(Icone)) : icone;
}

} // namespace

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
    if (!Evento->spontaneous())
        FormShow();
}

void TfrmBase::FormShow() {
    SetaVisualizando(sessao_, windowTitle());
}

// ---------------------------------------------------------------------------------------------
// TfrmBaseModal

TfrmBaseModal::TfrmBaseModal(QWidget* Dono) : QDialog(Dono) {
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
    LayoutBotoes->addStretch(1);
    layout->addWidget(pnlBaseBottom);
}

QPushButton* TfrmBaseModal::AdicionaBotao(const QString& Texto, const char* Nome, bool AutoPadrao) {
    auto* b = new QPushButton(Texto, pnlBaseBottom);
    b->setObjectName(QString::fromLatin1(Nome));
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
        formatado_ = true;
        FormataComponentes(this);
    }
    FormShow();
}

void TfrmBaseModal::FormShow() {
    SetaLayoutPadrao(pnlBaseFundo);
    if (JanelaPrincipalExiste()) {
        QPalette p = palette();
        p.setColor(QPalette::Window, CorFundoQuadro());
        setPalette(p);
        setAutoFillBackground(true);
    }
}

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
    pnlBaseBottom->hide();
    layout->addWidget(pnlBaseBottom);

    connect(cadastro_, &TCadastro::Carregado, this, [this] { CarregaEditores(); });
    connect(cadastro_, &TCadastro::EstadoMudou, this, [this] { dsPrincipalStateChange(); });
    dsPrincipalStateChange();
}

QAction* TfrmBaseCadastros::montaAcao(const QString& Texto, const QKeySequence& Atalho, int Icone,
                                      void (TfrmBaseCadastros::*Tratador)(), QToolButton** Botao) {
    auto* acao = new QAction(IconeBarra(Icone, style()), Texto, this);
    if (!Atalho.isEmpty()) {
        acao->setShortcut(Atalho);
        acao->setToolTip(QStringLiteral("%1 (%2)").arg(Texto, Atalho.toString(QKeySequence::NativeText)));
    }
    acao->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(acao);
    connect(acao, &QAction::triggered, this, [this, Tratador] { (this->*Tratador)(); });
    auto* botao = new QToolButton(pnlBase_BarraNavegacao);
    botao->setDefaultAction(acao);
    botao->setAutoRaise(true);
    botao->setFixedSize(38, 38);
    botao->setIconSize(QSize(24, 24));
    botao->setFocusPolicy(Qt::NoFocus);
    pnlBase_BarraNavegacao->layout()->addWidget(botao);
    *Botao = botao;
    return acao;
}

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
        // Recusado (sem direito de alterar): o editor volta ao valor da linha.
        if (!cadastro_->SetaValor(l.Campo, v))
            CarregaEditores();
    }
}

void TfrmBaseCadastros::CarregaEditores() {
    const bool antes = cadastro_->Navegando;
    cadastro_->Navegando = true;
    for (const Ligacao& l : std::as_const(ligacoes_)) {
        const QVariant v = cadastro_->Valor(l.Campo);
        if (auto* e = qobject_cast<QLineEdit*>(l.Editor)) {
            const QString texto =
                (l.Campo.compare(QLatin1String("ID"), Qt::CaseInsensitive) == 0 && v.toLongLong() <= 0)
                    ? QString()
                    : v.toString();
            if (e->text() != texto)
                e->setText(texto);
        } else if (auto* t = qobject_cast<QPlainTextEdit*>(l.Editor)) {
            if (t->toPlainText() != v.toString())
                t->setPlainText(v.toString());
        } else if (auto* c = qobject_cast<QCheckBox*>(l.Editor)) {
            c->setChecked(v.toBool());
        } else if (auto* s = qobject_cast<QSpinBox*>(l.Editor)) {
            s->setValue(v.toInt());
        }
    }
    cadastro_->Navegando = antes;
}

void TfrmBaseCadastros::dsPrincipalStateChange() {
    const bool editando = cadastro_->EmEdicao();
    btnSalva->setVisible(editando);
    btnCancela->setVisible(editando);
    Salva->setEnabled(editando);
    Cancela->setEnabled(editando);
    for (QToolButton* b : {btnPrimeiro, btnAnterior, btnProximo, btnUltimo, btnInsere, btnApaga, btnPesquisa})
        b->setVisible(!editando);
    for (QAction* a : {Primeiro, Anterior, Proximo, Ultimo, Insere, Apaga, FazPesquisaAvancada})
        a->setEnabled(!editando);
}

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
    for (const Ligacao& l : std::as_const(ligacoes_))
        if (foco && (l.Editor == foco || l.Editor->isAncestorOf(foco)))
            campo = l.Campo;
    const QString id =
        AbrePesquisaAvancada(sessao_, cadastro_->NomeTabela(), campo, QStringLiteral("ID"), this);
    if (QString::compare(id, QStringLiteral("0")) > 0)
        cadastro_->NavegaPara(id);
}

void TfrmBaseCadastros::showEvent(QShowEvent* Evento) {
    QWidget::showEvent(Evento);
    if (Evento->spontaneous())
        return;
    if (!formatado_) {
        formatado_ = true;
        FormataComponentes(this);
    }
    SetaLayoutPadrao(LayoutControlBase);
    if (!focusWidget())
        FocaPrimeiroEditor();
    SetaVisualizando(sessao_, windowTitle());
}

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
        return QIcon();
    }
    QIcon icone = widgets::fontGlyphIcon(QStringLiteral("FontAwesome"), caractere, cor);
    if (icone.isNull())
        icone = QApplication::style()->standardIcon(padrao);
    return icone;
}

bool JanelaPrincipalExiste() {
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
    LayoutControl->setAutoFillBackground(true);
}

void SetaTreeList(QTreeView* Arvore, bool LarguraAutomatica, bool Editavel) {
    if (!Arvore)
        return;
    Arvore->setEditTriggers(Editavel ? QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                                           QAbstractItemView::SelectedClicked
                                     : QAbstractItemView::NoEditTriggers);
    Arvore->setSelectionBehavior(Editavel ? QAbstractItemView::SelectItems : QAbstractItemView::SelectRows);
    Arvore->setTextElideMode(Qt::ElideRight);
    Arvore->setRootIsDecorated(false);
    QHeaderView* cabecalho = Arvore->header();
    cabecalho->setStretchLastSection(LarguraAutomatica);
    cabecalho->setSectionResizeMode(LarguraAutomatica ? QHeaderView::Stretch : QHeaderView::Interactive);
}

void SetaGlyph(QWidget* Editor, int Tipo, int Indice) {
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
    const QMetaObject* classe = w->metaObject();
    // Rótulos, caixas de marcar e botões de opção já são transparentes no Qt: um fundo pintado de
    // propósito (uma amostra de cor) fica como está.
    if (classe == &QLabel::staticMetaObject || classe == &QCheckBox::staticMetaObject ||
        classe == &QRadioButton::staticMetaObject)
        return;
    if (classe == &widgets::ButtonEdit::staticMetaObject) {
        auto* b = static_cast<widgets::ButtonEdit*>(w);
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
    for (QWidget* w : Dono->findChildren<QWidget*>())
        FormataComponente(w, Dono);
}

// ---------------------------------------------------------------------------------------------
// ValidaCampo

bool ValidaCampo(QWidget* Editor, const QString& NomeCampo) {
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
    if (!Editor->isEnabled() || Editor->isHidden())
        return true;
    if (temValor)
        return true;
    Mensagem(QStringLiteral("Você deve preencher o campo %1!").arg(NomeCampo), QStringLiteral("Erro"),
             MB_OK | MB_ICONERROR);
    Editor->setFocus();
    return false;
}

void PreparaAviso(QWidget& Aviso, const QString& Nome, const QString& Titulo, const QColor& Fundo) {
    Aviso.setObjectName(Nome);
    Aviso.setWindowTitle(Titulo);
    Aviso.setAttribute(Qt::WA_DeleteOnClose);
    Aviso.setFixedSize(495, 135);
    Aviso.setAutoFillBackground(true);
    QPalette p = Aviso.palette();
    p.setColor(QPalette::Window, Fundo);
    p.setColor(QPalette::Base, Fundo);
    for (QPalette::ColorRole papel : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(papel, Qt::white);
    Aviso.setPalette(p);
}

void PoeAvisoNoCanto(QWidget& Aviso) {
    if (const QScreen* tela = Aviso.screen() ? Aviso.screen() : QGuiApplication::primaryScreen()) {
        const QRect area = tela->availableGeometry();
        Aviso.move(area.x() + area.width() - Aviso.width(),
                   area.y() + Aviso.style()->pixelMetric(QStyle::PM_TitleBarHeight));
    }
}
