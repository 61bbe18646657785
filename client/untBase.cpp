#include "client/untBase.h"

#include "client/cases/untPesquisaAvancada.h"
#include "client/logic/untBaseLogica.h"
#include "common/untFuncoesGerais.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QSpinBox>
#include <QStyle>
#include <QTextEdit>
#include <QToolButton>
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
    if (!Evento->spontaneous())
        FormShow();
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
    auto* acao = new QAction(style()->standardIcon(static_cast<QStyle::StandardPixmap>(Icone)), Texto, this);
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

QLineEdit* TfrmBaseCadastros::CriaEditorID() {
    auto* edt = new QLineEdit(LayoutControlBase);
    edt->setObjectName(QStringLiteral("edtID"));
    edt->setReadOnly(true);
    edt->setFocusPolicy(Qt::NoFocus);
    edt->setToolTip(QStringLiteral("Identificação única do registro"));
    edt->setMaximumWidth(160);
    auto* navega = edt->addAction(style()->standardIcon(QStyle::SP_ArrowRight), QLineEdit::TrailingPosition);
    navega->setToolTip(QStringLiteral("Navegar para um ID"));
    connect(navega, &QAction::triggered, this, [this] { NavegaClick(); });
    Liga(edt, QStringLiteral("ID"));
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
