/*
 * Edits one e-mail being composed: its fields, attachments, draft saving, sending and closing. The
 * widgets hold what the person types and logica_ holds the composition; paraLogica copies the
 * texts there before an operation and daLogica fills the widgets back. Abre has to finish before
 * saving or sending is accepted, and recipients or forwards that arrive earlier wait in pending
 * members. Slow operations run through trabalhos_ and return to a callback, which checks whether
 * the draft still exists where that matters. The flags liberado_, aberta_, enviando_ and
 * saindoPara_ keep program changes and overlapping requests from being taken for user actions.
 */
#include "client/email/untNovoEmail.h"

#include "client/untFaixaAnexos.h"
#include "client/untOcupado.h"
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

TfrmNovoEmail::TfrmNovoEmail(TSessaoCliente& Sessao, QWidget* Dono, TTrabalhos* Trabalhos)
    : QWidget(Dono), logica_(Sessao), trabalhos_(Trabalhos) {
    setObjectName(QStringLiteral("frmNovoEmail"));
    // Without a queue from the caller the form creates its own, with itself as parent, so Qt
    // deletes it together with the form.
    if (!trabalhos_)
        trabalhos_ = new TTrabalhos(Sessao, this);
    montaCampos();
    // Gives the logic a way to pull the current widget texts whenever it needs them, without
    // knowing the widgets.
    logica_.LeCampos = [this] { paraLogica(); };
    Ocupacao = new TPainelOcupado(this);
    // Single shot, and started by a typed character only when it is not already running: the
    // automatic save comes 15 seconds after the first character, not after the last one.
    tmrRascunho.setInterval(15000);
    tmrRascunho.setSingleShot(true);
    connect(&tmrRascunho, &QTimer::timeout, this, [this] { salvaAutomatico(); });
}

TfrmNovoEmail::~TfrmNovoEmail() {
    tmrRascunho.stop();
}

// Returns one widget that holds the label, the field and the optional extra, so hiding the
// returned row (as lciDe and lciAnexos do) hides the label along with the field.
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
    // Without a focus policy, a click on this button does not take the focus from the current
    // field and so does not set off the focus-out check of edtPara.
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
    // The hidden column carries the attachment's folder, which abreAnexo joins with the name in
    // column 0 to find the file.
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
        // The logic is told first, because later refreshes set the read-only state of edtPara
        // again from ParaEditavel.
        logica_.LiberaPara();
        edtPara->setReadOnly(false);
        edtPara->setFocus();
    });
    connect(cbbDe, &QComboBox::currentIndexChanged, this, [this](int i) {
        // Filling the combo in daLogica also changes its index, and clearing it gives -1; neither
        // is a choice made by the person.
        if (!liberado_ || i < 0)
            return;
        // The typed texts go to the logic before the mailbox changes, since the callback then
        // writes logica_.Assunto back over the field.
        paraLogica();
        // O assunto padrão de uma caixa fora da lista viria num trabalho; o da lista vem na hora.
        logica_.MudaCaixaAsync(*trabalhos_, cbbDe->itemData(i).toLongLong(), [this](const TResultado& r) {
            if (MostraResultado(r))
                edtAssunto->setText(logica_.Assunto);
        });
    });
    // textChanged also fires for setText, so avisaTitulo does its own filtering through liberado_.
    connect(edtPara, &QLineEdit::textChanged, this, [this] { avisaTitulo(); });
    connect(edtAssunto, &QLineEdit::textChanged, this, [this] { avisaTitulo(); });
    connect(treeAnexos, &QTreeWidget::itemActivated, this, [this] { abreAnexo(); });
}

QWidget* TfrmNovoEmail::CampoInicial() const {
    // isVisibleTo asks whether the row would show once this form shows, so the answer is right
    // even before the form is on screen.
    return lciDe->isVisibleTo(const_cast<TfrmNovoEmail*>(this)) ? static_cast<QWidget*>(cbbDe)
                                                                : static_cast<QWidget*>(mmoCorpo);
}

// ---------------------------------------------------------------------------------------------
// Campos <-> composição

void TfrmNovoEmail::paraLogica() {
    // Attachments are not copied here: they are changed directly in logica_.Anexos, and the tree
    // is just a view of them.
    logica_.Para = edtPara->text();
    logica_.Cc = edtCc->text();
    logica_.Cco = edtCco->text();
    logica_.Assunto = edtAssunto->text();
    logica_.Corpo = mmoCorpo->toPlainText();
}

void TfrmNovoEmail::daLogica() {
    // The previous state is restored at the end instead of forcing true, so a call made while the
    // form is still opening leaves the change handlers switched off.
    const bool liberado = liberado_;
    liberado_ = false;
    cbbDe->clear();
    for (const TCaixaEnvio& c : logica_.CaixasEnvio)
        cbbDe->addItem(c.Descricao, c.ID);
    // findData gives -1 when the sender is not among the mailboxes, which leaves the combo with no
    // selection.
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
    // The tree is rebuilt in the order of logica_.Anexos; teclaAnexos counts on this, since it
    // uses the row as an index into that list.
    treeAnexos->clear();
    for (const TAnexoComposicao& a : logica_.Anexos) {
        auto* item = new QTreeWidgetItem(treeAnexos, {a.Nome, a.Pasta});
        item->setToolTip(0, a.Caminho());
    }
    const int n = int(logica_.Anexos.size());
    lciAnexos->setVisible(n > 0);
    if (n > 0) {
        // The height follows the number of attachments up to kLinhasAnexos, and a row hint that is
        // not positive falls back to 20 pixels. With 20-pixel rows and a 1-pixel frame, two
        // attachments give 20 * 2 + 2 = 42, and six give 20 * 4 + 2 = 82 with scrolling.
        const int altura = treeAnexos->sizeHintForRow(0) > 0 ? treeAnexos->sizeHintForRow(0) : 20;
        treeAnexos->setFixedHeight(altura * std::min(n, kLinhasAnexos) + 2 * treeAnexos->frameWidth());
    }
}

// ---------------------------------------------------------------------------------------------
// Operações

void TfrmNovoEmail::comecaPedido(const QString& Texto) {
    // Requests can overlap, so they are counted: the busy cursor is set by the first one, while
    // the panel takes the text of the latest. Every call needs one terminaPedido in the request's
    // callback.
    if (pedidos_++ == 0)
        setCursor(Qt::BusyCursor);
    Ocupacao->Mostra(Texto);
}

void TfrmNovoEmail::terminaPedido() {
    // With two requests running, the first answer takes the count from 2 to 1 and the panel stays;
    // the second reaches 0 and removes it. The test for a positive count keeps it from going
    // negative.
    if (pedidos_ > 0 && --pedidos_ == 0) {
        unsetCursor();
        Ocupacao->Esconde();
    }
}

void TfrmNovoEmail::habilitaCampos(bool Habilita) {
    for (QWidget* w :
         {static_cast<QWidget*>(cbbDe), static_cast<QWidget*>(edtPara), static_cast<QWidget*>(btnAlterarPara),
          static_cast<QWidget*>(edtCc), static_cast<QWidget*>(edtCco), static_cast<QWidget*>(edtAssunto),
          static_cast<QWidget*>(treeAnexos), static_cast<QWidget*>(mmoCorpo)})
        w->setEnabled(Habilita);
}

void TfrmNovoEmail::Abre(qint64 RespostaParaEmail, qint64 SaindoDaCaixa) {
    // Both flags go down before the request, so that edits are not reported and recipients or
    // forwards arriving meanwhile are queued.
    liberado_ = false;
    aberta_ = false;
    habilitaCampos(false);
    comecaPedido(QStringLiteral("Abrindo o e-mail..."));
    logica_.AbreAsync(*trabalhos_, RespostaParaEmail, SaindoDaCaixa, [this](const TResultado& r) {
        terminaPedido();
        // The fields come back on failure too, but aberta_ stays false, so saving and sending are
        // still refused. Abriu is emitted in both cases and carries the result.
        habilitaCampos(true);
        if (r.Ok())
            mostraAberta();
        Q_EMIT Abriu(r);
    });
}

void TfrmNovoEmail::mostraAberta() {
    // Has to come before the pending items below, or SetaPara and EncaminharEmail would just queue
    // them again.
    aberta_ = true;
    daLogica();
    QTextCursor c(mmoCorpo->document()->findBlockByNumber(logica_.LinhaCursor));
    c.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, logica_.ColunaCursor);
    mmoCorpo->setTextCursor(c);
    // Released only after the fields are filled, yet before the pending recipient is applied, so
    // that SetaPara updates the tab title.
    liberado_ = true;
    if (!paraPendente_.isEmpty()) {
        SetaPara(paraPendente_);
        paraPendente_.clear();
    }
    // The list is taken out and emptied first, so the loop walks a local copy while each forward
    // starts its own request.
    const QList<qint64> encaminhar = std::exchange(encaminharPendentes_, {});
    for (const qint64 id : encaminhar)
        EncaminharEmail(id);
}

bool TfrmNovoEmail::SalvaRascunho(bool Salva, bool Valida) {
    // A true return means that the save was started, not that it succeeded; success is announced
    // by RascunhoSalvo.
    if (!aberta_ || enviando_)
        return false;
    paraLogica();
    const bool pedido = logica_.SalvaRascunhoAsync(*trabalhos_, Salva, Valida, [this](const TResultado& r) {
        terminaPedido();
        if (!logica_.Rascunho())
            return; // enviado ou fechado enquanto isso
        mostraAnexos();
        if (MostraResultado(r))
            Q_EMIT RascunhoSalvo(false);
    });
    if (!pedido)
        return false;
    // The logic may have changed the subject while preparing the request. Equal text is not
    // written again because setText would move the cursor to the end.
    if (edtAssunto->text() != logica_.Assunto)
        edtAssunto->setText(logica_.Assunto);
    // Counted only after the logic accepts the request, so a refusal needs no terminaPedido. This
    // depends on the callback running later and not inside the call.
    comecaPedido(QStringLiteral("Salvando o rascunho..."));
    return true;
}

void TfrmNovoEmail::salvaAutomatico() {
    tmrRascunho.stop();
    // An earlier automatic save still running blocks a new one; the timer is started again by the
    // next typed character.
    if (enviando_ || salvandoAuto_ || !aberta_ || !logica_.Rascunho())
        return;
    paraLogica();
    // Keeps whether a request really started; a refusal leaves the flag false and the next attempt
    // free. No busy panel is shown for this save.
    salvandoAuto_ = logica_.SalvaAutomaticoAsync(*trabalhos_, [this](const TResultado& r) {
        salvandoAuto_ = false;
        if (!logica_.Rascunho())
            return;
        mostraAnexos();
        // O salvamento automático não interrompe a pessoa: a falha fica no registro e a próxima
        // tecla tenta de novo.
        if (!r.Ok()) {
            Loga(r.Erro());
            return;
        }
        Q_EMIT RascunhoSalvo(true);
    });
}

bool TfrmNovoEmail::EnviaEmail(bool FecharCaso) {
    if (enviando_ || !aberta_ || !logica_.Rascunho())
        return false;
    // Raised before anything else: it holds back saves and a second send, and also the check in
    // eventFilter when disabling the fields takes the focus out of edtPara.
    enviando_ = true;
    // Remembered so that a refused or failed send resumes the automatic save, with a full new
    // interval, if one was waiting.
    const bool tinhaTimer = tmrRascunho.isActive();
    tmrRascunho.stop();
    paraLogica();
    const bool pedido =
        logica_.EnviaEmailAsync(*trabalhos_, FecharCaso, [this, tinhaTimer](const TResultado& r) {
            terminaPedido();
            habilitaCampos(true);
            if (!r.Ok()) {
                // O texto fica na aba; a mensagem diz o motivo.
                enviando_ = false;
                mostraAnexos();
                if (tinhaTimer)
                    tmrRascunho.start();
                MostraResultado(r);
                return;
            }
            // Depois de enviar, a aba não guarda mais nada (enviando_ fica: outro envio não sai).
            Q_EMIT Enviado();
        });
    // Refused on the spot: the logic may have altered the recipient or unlocked it for editing, so
    // both are shown again before the form is released for another try.
    if (!pedido) {
        if (edtPara->text() != logica_.Para)
            edtPara->setText(logica_.Para);
        edtPara->setReadOnly(!logica_.ParaEditavel);
        if (tinhaTimer)
            tmrRascunho.start();
        enviando_ = false;
        return false;
    }
    comecaPedido(QStringLiteral("Enviando o e-mail..."));
    habilitaCampos(false);
    return true;
}

void TfrmNovoEmail::Fecha(bool GuardarRascunho) {
    tmrRascunho.stop();
    // With nothing opened or no draft left there is nothing to save or discard, so the closing is
    // announced at once.
    if (!aberta_ || !logica_.Rascunho()) {
        Q_EMIT Fechada();
        return;
    }
    paraLogica();
    logica_.FechaAsync(*trabalhos_, GuardarRascunho, [this](const TResultado& r) {
        terminaPedido();
        // On failure Fechada is not emitted, so whoever waits for that signal keeps the form and
        // its text.
        if (MostraResultado(r))
            Q_EMIT Fechada();
    });
    comecaPedido(GuardarRascunho ? QStringLiteral("Salvando o rascunho...")
                                 : QStringLiteral("Fechando o e-mail..."));
}

void TfrmNovoEmail::EncaminharEmail(qint64 IDEmail) {
    if (!aberta_) {
        // Several forwards can wait here, and mostraAberta starts them in order of arrival.
        encaminharPendentes_ << IDEmail;
        return;
    }
    comecaPedido(QStringLiteral("Lendo o e-mail encaminhado..."));
    logica_.EncaminharEmailAsync(*trabalhos_, IDEmail, [this](const TResultado& r) {
        terminaPedido();
        if (!MostraResultado(r) || !logica_.Rascunho())
            return;
        // Replaces the whole body with the composition's text; setPlainText also resets the undo
        // history and puts the cursor at the start.
        mmoCorpo->setPlainText(logica_.Corpo);
        mostraAnexos();
    });
}

void TfrmNovoEmail::IncluiTexto(const QString& Texto) {
    QTextCursor c = mmoCorpo->textCursor();
    // Dropping the selection first makes the text go in at the cursor instead of replacing what
    // was selected.
    c.clearSelection();
    c.insertText(Texto);
    mmoCorpo->setTextCursor(c);
    mmoCorpo->setFocus();
}

void TfrmNovoEmail::AdicionaAnexo() {
    // The focused widget is noted before the file dialog opens. If the focus is outside this form,
    // the body receives it afterwards.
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
    if (!aberta_) {
        // One slot, unlike the list of forwards: before the form opens, a later recipient replaces
        // an earlier one.
        paraPendente_ = Para;
        return;
    }
    edtPara->setText(Para);
    // setText clears the modified mark, so it is set by hand; without it saiDoPara would skip
    // checking this address when the focus leaves.
    edtPara->setModified(true);
    paraLogica();
}

void TfrmNovoEmail::avisaTitulo() {
    // Replies do not announce title changes. For the rest just the recipient and subject are
    // copied, which avoids converting the whole body at each keystroke.
    if (!liberado_ || logica_.EhResposta())
        return;
    logica_.Para = edtPara->text();
    logica_.Assunto = edtAssunto->text();
    Q_EMIT TituloMudou(logica_.TituloAba());
}

// ---------------------------------------------------------------------------------------------
// Teclas

void TfrmNovoEmail::saiDoPara() {
    // Runs the check when the address was edited or was sent back before. voltaPara_ covers the
    // second case: setText clears the modified mark, and an untouched bad address would otherwise
    // pass on the next exit. saindoPara_ blocks a second check while a lookup is pending.
    if (saindoPara_ || !(edtPara->isModified() || voltaPara_) || !logica_.Rascunho())
        return;
    voltaPara_ = false;
    logica_.Para = edtPara->text();
    using TSaida = TNovoEmail::TSaidaPara;
    // A saída decide na hora, ou depois da consulta do dono do endereço (num trabalho).
    const auto aplica = [this](TSaida Saida) {
        saindoPara_ = false;
        if (Saida == TSaida::Ignorada)
            return;
        if (edtPara->text() != logica_.Para)
            edtPara->setText(logica_.Para);
        if (Saida == TSaida::Sai) {
            edtPara->setModified(false);
            edtPara->setReadOnly(!logica_.ParaEditavel);
        } else {
            voltaPara_ = true;
            edtPara->setFocus();
        }
    };
    // Consulta means that aplica will be called later with the final decision; the other values
    // are decided now and handled below.
    const TSaida saida = logica_.SaiDoParaAsync(*trabalhos_, aplica);
    if (saida == TSaida::Consulta) {
        saindoPara_ = true;
    } else if (saida == TSaida::Fica) {
        voltaPara_ = true;
        // This runs inside the focus-out event, while the focus is still moving to another widget,
        // so taking it back waits for the next turn of the event loop. With edtPara as context,
        // the call is dropped if the field is destroyed first.
        QTimer::singleShot(0, edtPara, [this] { edtPara->setFocus(); });
    } else {
        aplica(saida);
    }
}

bool TfrmNovoEmail::colaEnderecos(QLineEdit* Campo) {
    QClipboard* area = QApplication::clipboard();
    const QMimeData* dados = area->mimeData();
    if (dados && dados->hasText() && !Campo->isReadOnly()) {
        // The pasted text replaces the whole field, after TextoColado has treated it. It must be
        // read before area->clear(), which ends the life of the data behind dados; once cleared, a
        // second paste finds no text and changes nothing.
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
    // The strings are copied here so that the background step uses no widget and does not depend
    // on the tree, which may be rebuilt meanwhile.
    const QString pasta = item->text(1);
    const QString nome = item->text(0);
    // A procura do arquivo e a cópia particular rodam fora da thread da janela.
    RodaCopia(
        this,
        [pasta, nome] {
            // The background step returns a single string, so path and size travel joined by a
            // line break: a 2048-byte file comes back as its path, a break and 2048, and the
            // sections 0 and 1 below split them. An empty string means not found.
            const QString caminho = AnexoDaPasta(pasta, nome);
            return caminho.isEmpty()
                       ? caminho
                       : caminho + QLatin1Char('\n') + QString::number(QFileInfo(caminho).size());
        },
        [this, nome](const QString& Achado) {
            if (Achado.isEmpty()) {
                Mensagem(QStringLiteral("O arquivo não foi encontrado: ") + nome, QStringLiteral("Atenção"),
                         MB_OK | MB_ICONWARNING);
                return;
            }
            TAnexoItem a;
            a.Nome = nome;
            a.Caminho = Achado.section(QLatin1Char('\n'), 0, 0);
            a.Tamanho = Achado.section(QLatin1Char('\n'), 1, 1).toLongLong();
            AbreAnexoSemEsperar(this, a);
        });
}

void TfrmNovoEmail::teclaAnexos(QKeyEvent* Tecla) {
    const int i = treeAnexos->currentIndex().row();
    if (Tecla->key() != Qt::Key_Delete || i < 0 || i >= logica_.Anexos.size())
        return;
    if (Mensagem(QStringLiteral("Deseja apagar o anexo selecionado?"), QStringLiteral("Confirme"),
                 MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    // Takes the entry out of the composition; the tree is then redrawn so that its rows match the
    // list again.
    logica_.Anexos.removeAt(i);
    mostraAnexos();
}

// Handles the keys and focus changes of the fields registered in montaCampos. Returning true ends
// the event there; what is not handled goes on to the widget.
bool TfrmNovoEmail::eventFilter(QObject* Objeto, QEvent* Evento) {
    const QEvent::Type t = Evento->type();
    if (t == QEvent::ShortcutOverride && Objeto == mmoCorpo) {
        // Ctrl+Enter fica para o atalho de "Enviar" da tela.
        auto* k = static_cast<QKeyEvent*>(Evento);
        if ((k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) &&
            (k->modifiers() & Qt::ControlModifier)) {
            // Ignoring the override lets Qt deliver the key as a shortcut, and returning true
            // keeps the editor from claiming it first.
            Evento->ignore();
            return true;
        }
    }
    if (t == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(Evento);
        // Catches the paste key before the address fields see it, so the text goes through
        // colaEnderecos.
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
        // Sending is also excluded, because habilitaCampos(false) takes the focus away without the
        // person leaving the field.
        if (Objeto == edtPara && motivo != Qt::ActiveWindowFocusReason && motivo != Qt::PopupFocusReason &&
            !enviando_)
            saiDoPara();
        else if (Objeto == treeAnexos)
            treeAnexos->clearSelection();
    }
    return QWidget::eventFilter(Objeto, Evento);
}
