#include "client/email/untNovoEmail.h"

#include "common/untAnexos.h"
#include "common/untFuncoesGerais.h"
#include "common/untFuncoesInterface.h"
#include "platform/ui/message_box.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFileInfo>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

using namespace ui;

namespace {
// Largura da coluna das legendas ("Assunto:" cabe com folga).
constexpr int kLarguraLegenda = 70;
// Linhas de anexos visíveis antes da barra de rolagem.
constexpr int kLinhasAnexos = 4;
} // namespace

TfrmNovoEmail::TfrmNovoEmail(TSessaoCliente& Sessao, QWidget* Dono)
    : QWidget(Dono), sessao_(Sessao), logica_(Sessao) {
    setObjectName(QStringLiteral("frmNovoEmail"));
    montaCampos();
    tmrRascunho.setInterval(15000);
    tmrRascunho.setSingleShot(true);
    connect(&tmrRascunho, &QTimer::timeout, this, [this] { salvaAutomatico(); });
}

TfrmNovoEmail::~TfrmNovoEmail() {
    tmrRascunho.stop();
}

QWidget* TfrmNovoEmail::linha(const QString& Caption, QWidget* Campo, QWidget* Extra) {
    auto* w = new QWidget;
    auto* h = new QHBoxLayout(w);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(6);
    auto* lb = new QLabel(Caption);
    lb->setFixedWidth(kLarguraLegenda);
    lb->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lb->setBuddy(Campo);
    // Ao lado de um campo de uma linha a legenda fica na altura do texto; ao lado da lista de
    // anexos, no alto.
    const bool umaLinha = qobject_cast<QLineEdit*>(Campo) || qobject_cast<QComboBox*>(Campo);
    h->addWidget(lb, 0, umaLinha ? Qt::Alignment() : Qt::AlignTop);
    h->addWidget(Campo, 1);
    if (Extra)
        h->addWidget(Extra);
    return w;
}

void TfrmNovoEmail::montaCampos() {
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(6, 6, 6, 6);
    v->setSpacing(4);

    cbbDe = new QComboBox;
    cbbDe->setObjectName(QStringLiteral("cbbDe"));
    lciDe = linha(QStringLiteral("De:"), cbbDe);
    lciDe->setObjectName(QStringLiteral("lciDe"));
    v->addWidget(lciDe);

    edtPara = new QLineEdit;
    edtPara->setObjectName(QStringLiteral("edtPara"));
    edtPara->setReadOnly(true);
    btnAlterarPara = new QToolButton;
    btnAlterarPara->setObjectName(QStringLiteral("btnAlterarPara"));
    btnAlterarPara->setText(QStringLiteral("Alterar"));
    btnAlterarPara->setAutoRaise(true);
    btnAlterarPara->setFocusPolicy(Qt::NoFocus);
    v->addWidget(linha(QStringLiteral("Para:"), edtPara, btnAlterarPara));

    edtCc = new QLineEdit;
    edtCc->setObjectName(QStringLiteral("edtCc"));
    v->addWidget(linha(QStringLiteral("Cc:"), edtCc));
    edtCco = new QLineEdit;
    edtCco->setObjectName(QStringLiteral("edtCco"));
    v->addWidget(linha(QStringLiteral("Cco:"), edtCco));
    edtAssunto = new QLineEdit;
    edtAssunto->setObjectName(QStringLiteral("edtAssunto"));
    v->addWidget(linha(QStringLiteral("Assunto:"), edtAssunto));

    treeAnexos = new QTreeWidget;
    treeAnexos->setObjectName(QStringLiteral("treeAnexos"));
    treeAnexos->setHeaderHidden(true);
    treeAnexos->setRootIsDecorated(false);
    treeAnexos->setColumnCount(2);
    treeAnexos->setColumnHidden(1, true); // grid_Path
    treeAnexos->header()->setStretchLastSection(false);
    treeAnexos->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    treeAnexos->setEditTriggers(QAbstractItemView::NoEditTriggers);
    treeAnexos->setToolTip(QStringLiteral("Enter abre o anexo; Delete tira o anexo da mensagem"));
    lciAnexos = linha(QStringLiteral("Anexos:"), treeAnexos);
    lciAnexos->setObjectName(QStringLiteral("lciAnexos"));
    lciAnexos->hide();
    v->addWidget(lciAnexos);

    mmoCorpo = new QPlainTextEdit;
    mmoCorpo->setObjectName(QStringLiteral("mmoCorpo"));
    mmoCorpo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    mmoCorpo->setTabChangesFocus(false);
    QFont f = mmoCorpo->font();
    f.setPixelSize(13);
    mmoCorpo->setFont(f);
    v->addWidget(mmoCorpo, 1);

    for (QObject* o :
         {static_cast<QObject*>(edtPara), static_cast<QObject*>(edtCc), static_cast<QObject*>(edtCco),
          static_cast<QObject*>(mmoCorpo), static_cast<QObject*>(treeAnexos)})
        o->installEventFilter(this);

    connect(btnAlterarPara, &QToolButton::clicked, this, [this] {
        logica_.LiberaPara();
        edtPara->setReadOnly(false);
        edtPara->setFocus();
    });
    connect(cbbDe, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (!liberado_ || i < 0)
            return;
        paraLogica();
        logica_.MudaCaixa(cbbDe->itemData(i).toLongLong());
        edtAssunto->setText(logica_.Assunto);
    });
    connect(edtPara, &QLineEdit::textChanged, this, [this] { avisaTitulo(); });
    connect(edtAssunto, &QLineEdit::textChanged, this, [this] { avisaTitulo(); });
    connect(treeAnexos, &QTreeWidget::itemActivated, this, [this] { abreAnexo(); });
}

QWidget* TfrmNovoEmail::CampoInicial() const {
    return lciDe->isVisibleTo(const_cast<TfrmNovoEmail*>(this)) ? static_cast<QWidget*>(cbbDe)
                                                                : static_cast<QWidget*>(mmoCorpo);
}

// ---------------------------------------------------------------------------------------------
// Campos <-> composição

void TfrmNovoEmail::paraLogica() {
    logica_.Para = edtPara->text();
    logica_.Cc = edtCc->text();
    logica_.Cco = edtCco->text();
    logica_.Assunto = edtAssunto->text();
    logica_.Corpo = mmoCorpo->toPlainText();
}

void TfrmNovoEmail::daLogica() {
    const bool liberado = liberado_;
    liberado_ = false;
    cbbDe->clear();
    for (const TCaixaEnvio& c : logica_.CaixasEnvio)
        cbbDe->addItem(c.Descricao, c.ID);
    cbbDe->setCurrentIndex(cbbDe->findData(logica_.De()));
    lciDe->setVisible(logica_.DeVisivel);
    edtPara->setText(logica_.Para);
    edtPara->setModified(false);
    edtPara->setReadOnly(!logica_.ParaEditavel);
    edtCc->setText(logica_.Cc);
    edtCco->setText(logica_.Cco);
    edtAssunto->setText(logica_.Assunto);
    mmoCorpo->setPlainText(logica_.Corpo);
    mostraAnexos();
    liberado_ = liberado;
}

void TfrmNovoEmail::mostraAnexos() {
    treeAnexos->clear();
    for (const TAnexoComposicao& a : logica_.Anexos) {
        auto* item = new QTreeWidgetItem(treeAnexos, {a.Nome, a.Pasta});
        item->setToolTip(0, a.Caminho());
    }
    const int n = int(logica_.Anexos.size());
    lciAnexos->setVisible(n > 0);
    if (n > 0) {
        const int altura = treeAnexos->sizeHintForRow(0) > 0 ? treeAnexos->sizeHintForRow(0) : 20;
        treeAnexos->setFixedHeight(altura * std::min(n, kLinhasAnexos) + 2 * treeAnexos->frameWidth());
    }
}

// ---------------------------------------------------------------------------------------------
// Operações

bool TfrmNovoEmail::SetaEmail(qint64 RespostaParaEmail, qint64 SaindoDaCaixa) {
    liberado_ = false;
    const bool ok = logica_.SetaEmail(RespostaParaEmail, SaindoDaCaixa);
    if (!ok)
        return false;
    daLogica();
    QTextCursor c(mmoCorpo->document()->findBlockByNumber(logica_.LinhaCursor));
    c.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, logica_.ColunaCursor);
    mmoCorpo->setTextCursor(c);
    liberado_ = true;
    return true;
}

bool TfrmNovoEmail::SalvaRascunho(bool Salva, bool Valida) {
    paraLogica();
    const bool ok = logica_.SalvaRascunho(Salva, Valida);
    if (ok) {
        mostraAnexos();
        if (edtAssunto->text() != logica_.Assunto)
            edtAssunto->setText(logica_.Assunto);
        Q_EMIT RascunhoSalvo(false);
    }
    return ok;
}

void TfrmNovoEmail::salvaAutomatico() {
    tmrRascunho.stop();
    if (enviando_ || !logica_.Rascunho())
        return;
    paraLogica();
    if (logica_.SalvaAutomatico()) {
        mostraAnexos();
        Q_EMIT RascunhoSalvo(true);
    }
}

bool TfrmNovoEmail::EnviaEmail(bool FecharCaso) {
    if (enviando_ || !logica_.Rascunho())
        return false;
    enviando_ = true;
    const bool tinhaTimer = tmrRascunho.isActive();
    tmrRascunho.stop();
    paraLogica();
    const bool ok = logica_.EnviaEmail(FecharCaso);
    if (!ok && logica_.Rascunho()) {
        // O destinatário pode ter mudado na conferência.
        if (edtPara->text() != logica_.Para)
            edtPara->setText(logica_.Para);
        edtPara->setReadOnly(!logica_.ParaEditavel);
        if (tinhaTimer)
            tmrRascunho.start();
    }
    enviando_ = false;
    return ok;
}

void TfrmNovoEmail::Fecha(bool GuardarRascunho) {
    tmrRascunho.stop();
    paraLogica();
    logica_.Fecha(GuardarRascunho);
}

void TfrmNovoEmail::EncaminharEmail(qint64 IDEmail) {
    paraLogica();
    logica_.EncaminharEmail(IDEmail);
    mmoCorpo->setPlainText(logica_.Corpo);
    mostraAnexos();
}

void TfrmNovoEmail::IncluiTexto(const QString& Texto) {
    QTextCursor c = mmoCorpo->textCursor();
    c.clearSelection();
    c.insertText(Texto);
    mmoCorpo->setTextCursor(c);
    mmoCorpo->setFocus();
}

void TfrmNovoEmail::AdicionaAnexo() {
    QWidget* foco = QApplication::focusWidget();
    if (!foco || !isAncestorOf(foco))
        foco = mmoCorpo;
    AdicionaArquivo(SelecionaArquivo(QStringLiteral("*.*")));
    // O foco volta para onde estava (o diálogo de arquivo nem sempre o devolve), para que os
    // atalhos da tela continuem valendo.
    activateWindow();
    foco->setFocus();
}

bool TfrmNovoEmail::AdicionaArquivo(const QString& Arquivo) {
    if (Arquivo.isEmpty())
        return false;
    const bool ok = logica_.AdicionaAnexo(Arquivo);
    if (ok)
        mostraAnexos();
    return ok;
}

void TfrmNovoEmail::AdicionaListaAnexos(const QStringList& Arquivos) {
    logica_.AdicionaListaAnexos(Arquivos);
    mostraAnexos();
}

void TfrmNovoEmail::SetaPara(const QString& Para) {
    edtPara->setText(Para);
    edtPara->setModified(true);
    paraLogica();
}

void TfrmNovoEmail::avisaTitulo() {
    if (!liberado_ || logica_.EhResposta())
        return;
    logica_.Para = edtPara->text();
    logica_.Assunto = edtAssunto->text();
    Q_EMIT TituloMudou(logica_.TituloAba());
}

// ---------------------------------------------------------------------------------------------
// Teclas

void TfrmNovoEmail::saiDoPara() {
    if (saindoPara_ || !(edtPara->isModified() || voltaPara_) || !logica_.Rascunho())
        return;
    saindoPara_ = true;
    voltaPara_ = false;
    logica_.Para = edtPara->text();
    const bool ok = logica_.SaiDoPara();
    if (edtPara->text() != logica_.Para)
        edtPara->setText(logica_.Para);
    if (ok) {
        edtPara->setModified(false);
        edtPara->setReadOnly(!logica_.ParaEditavel);
    } else {
        voltaPara_ = true;
        QTimer::singleShot(0, edtPara, [this] { edtPara->setFocus(); });
    }
    saindoPara_ = false;
}

bool TfrmNovoEmail::colaEnderecos(QLineEdit* Campo) {
    QClipboard* area = QApplication::clipboard();
    const QMimeData* dados = area->mimeData();
    if (dados && dados->hasText() && !Campo->isReadOnly()) {
        Campo->setText(TNovoEmail::TextoColado(dados->text()));
        Campo->setModified(true);
        area->clear();
    }
    return true; // a tecla nunca cola por conta própria
}

void TfrmNovoEmail::abreAnexo() {
    QTreeWidgetItem* item = treeAnexos->currentItem();
    if (!item)
        return;
    const QString pasta = item->text(1);
    TAnexoItem a;
    a.Nome = item->text(0);
    a.Caminho = AnexoDaPasta(pasta, a.Nome);
    a.Tamanho = a.Caminho.isEmpty() ? 0 : QFileInfo(a.Caminho).size();
    const QString erro =
        a.Disponivel() ? AbreAnexo(a) : QStringLiteral("O arquivo não foi encontrado: ") + a.Nome;
    if (!erro.isEmpty())
        Mensagem(erro, QStringLiteral("Atenção"), MB_OK | MB_ICONWARNING);
}

void TfrmNovoEmail::teclaAnexos(QKeyEvent* Tecla) {
    const int i = treeAnexos->currentIndex().row();
    if (Tecla->key() != Qt::Key_Delete || i < 0 || i >= logica_.Anexos.size())
        return;
    if (Mensagem(QStringLiteral("Deseja apagar o anexo selecionado?"), QStringLiteral("Confirme"),
                 MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    logica_.Anexos.removeAt(i);
    mostraAnexos();
}

bool TfrmNovoEmail::eventFilter(QObject* Objeto, QEvent* Evento) {
    const QEvent::Type t = Evento->type();
    if (t == QEvent::ShortcutOverride && Objeto == mmoCorpo) {
        // Ctrl+Enter fica para o atalho de "Enviar" da tela.
        auto* k = static_cast<QKeyEvent*>(Evento);
        if ((k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) &&
            (k->modifiers() & Qt::ControlModifier)) {
            Evento->ignore();
            return true;
        }
    }
    if (t == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(Evento);
        if ((Objeto == edtPara || Objeto == edtCc || Objeto == edtCco) && k->matches(QKeySequence::Paste))
            return colaEnderecos(static_cast<QLineEdit*>(Objeto));
        if (Objeto == mmoCorpo) {
            const bool enter = k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter;
            if (enter && (k->modifiers() & Qt::ControlModifier))
                return true; // Ctrl+Enter é "Enviar" na tela, nunca uma quebra de linha
            // Um caractere digitado liga o salvamento automático; ligado, ele não recomeça.
            if (!k->text().isEmpty() && !(k->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) &&
                !tmrRascunho.isActive())
                tmrRascunho.start();
        }
        if (Objeto == treeAnexos && k->key() == Qt::Key_Delete) {
            teclaAnexos(k);
            return true;
        }
    } else if (t == QEvent::FocusOut) {
        // Outra janela que se abre (uma mensagem, um menu) não é saída do campo.
        const Qt::FocusReason motivo = static_cast<QFocusEvent*>(Evento)->reason();
        if (Objeto == edtPara && motivo != Qt::ActiveWindowFocusReason && motivo != Qt::PopupFocusReason &&
            !enviando_)
            saiDoPara();
        else if (Objeto == treeAnexos)
            treeAnexos->clearSelection();
    }
    return QWidget::eventFilter(Objeto, Evento);
}
