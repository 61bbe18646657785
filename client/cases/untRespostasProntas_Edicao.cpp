/*
 * Edits one ready-made answer: its name, group, text, allowed boxes, knowledge base mark and
 * attachments. editor_ holds the data and runs the requests, and the widgets are a view of it.
 * abre asks for the data, Abriu leads to mostraAbertura, which fills the widgets, and Salva copies
 * them back and asks for the save, whose end arrives in Salvou. Between request and reply Painel
 * covers the wait and atualizaEstado locks what must not be touched. The attachments are
 * different: adding or removing one changes editor_ at once, and the grid is rebuilt from it.
 */
#include "client/cases/untRespostasProntas_Edicao.h"

#include "client/untOcupado.h"
#include "common/untAnexos.h"
#include "common/untFuncoesGerais.h"
#include "common/untFuncoesInterface.h"
#include "platform/ui/message_box.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

// The order matters: atualizaEstado needs the widgets from montaCampos and montaAnexos, and abre
// needs Painel and the signal connections from ligaTrabalhos. The blank opening therefore comes
// last. EscolheArquivo and AbreArquivo are public and can be replaced after construction, since
// the buttons look them up at each click.
TfrmRespostasProntas_Edicao::TfrmRespostasProntas_Edicao(TSessaoCliente& Sessao, QWidget* Dono)
    : TfrmBaseModal(Dono), sessao_(Sessao), editor_(Sessao) {
    setObjectName(QStringLiteral("frmRespostasProntas_Edicao"));
    setWindowTitle(editor_.Titulo());
    EscolheArquivo = [] { return SelecionaArquivo(QStringLiteral("Todos os Arquivos|*.*")); };
    // Pelo abridor único de anexos: arquivos que executam código são recusados, e o programa
    // associado recebe uma cópia particular.
    AbreArquivo = [](const QString& Caminho) {
        // The path is split into folder and file name, as AnexoDaPasta takes them:
        // "/docs/nota.pdf" gives "/docs" and "nota.pdf". An empty erro means success; an
        // unavailable file is reported with its path and AbreAnexo is not called.
        const QFileInfo info(Caminho);
        TAnexoItem anexo;
        anexo.Nome = info.fileName();
        anexo.Caminho = AnexoDaPasta(info.absolutePath(), info.fileName());
        anexo.Tamanho = info.size();
        const QString erro = anexo.Disponivel() ? AbreAnexo(anexo)
                                                : QStringLiteral("O arquivo não está disponível: ") + Caminho;
        if (!erro.isEmpty())
            Mensagem(erro, QStringLiteral("Atenção"), MB_OK | MB_ICONWARNING);
    };
    montaCampos();
    montaAnexos();
    resize(760, 600);
    ligaTrabalhos();
    abre(0);
}

void TfrmRespostasProntas_Edicao::ligaTrabalhos() {
    // A abertura e a gravação vêm por trabalhos. Enquanto abre, nada se grava (uma leitura pode
    // ser deixada: "Cancelar" fecha); enquanto grava, nada muda e não há como cancelar.
    LigaOcupado(this, editor_.Trabalhos());
    Painel = new TPainelOcupado(this);
    // The fields are filled only after a successful opening and before atualizaEstado decides
    // whether to unlock them. The message comes last, with the panel already gone, and its retry
    // repeats the last ID asked for.
    connect(&editor_, &TEditorResposta::Abriu, this, [this](const TResultado& r) {
        Painel->Esconde();
        if (r.Ok())
            mostraAbertura();
        atualizaEstado();
        MostraResultado(r, [this] { abre(idPedido_); });
    });
    connect(&editor_, &TEditorResposta::Salvou, this, [this](const TResultado& r) {
        Painel->Esconde();
        atualizaEstado();
        if (!MostraResultado(r))
            return; // o editor fica aberto com o que a pessoa digitou
        // By this point the answer itself is saved, so trouble with the attachments is only a
        // warning and the dialog still closes as accepted. Keeping it open would suggest that
        // nothing had been saved.
        if (!editor_.ErroArquivos.isEmpty())
            Mensagem(QStringLiteral("A resposta foi gravada, mas os anexos não puderam ser copiados:\r\n") +
                         editor_.ErroArquivos,
                     QStringLiteral("Atenção"), MB_OK | MB_ICONWARNING);
        accept();
    });
}

// idPedido_ remembers the request so that a failed opening can be repeated. The panel's action is
// reject, so the user can give up while the data is still on its way; the panel shown by Salva has
// no such action.
void TfrmRespostasProntas_Edicao::abre(qint64 ID) {
    idPedido_ = ID;
    atualizaEstado();
    Painel->Mostra(QStringLiteral("Lendo a resposta..."), [this] { reject(); });
    editor_.AbreAsync(ID);
}

void TfrmRespostasProntas_Edicao::atualizaEstado() {
    // Open but busy does not count as ready, so another request running in editor_ keeps the
    // fields locked too. Cancelar depends only on the save: it works during an opening and is off
    // while saving.
    const bool aberto = editor_.Aberto() && !editor_.Trabalhos().Ocupado();
    const bool gravando = editor_.Gravando();
    btnSalvar->setEnabled(aberto && !gravando);
    btnCancelar->setEnabled(!gravando);
    // The casts give the list a single element type, without which the loop would not compile.
    // btnAbrirArquivo is left out because it follows the current attachment, not the state of the
    // requests.
    for (QWidget* w : {static_cast<QWidget*>(edtDescricao), static_cast<QWidget*>(cbbGrupo),
                       static_cast<QWidget*>(mmoTexto), static_cast<QWidget*>(cbbCaixas),
                       static_cast<QWidget*>(cboxBase), static_cast<QWidget*>(GridAnexos),
                       static_cast<QWidget*>(btnIncluiAnexo), static_cast<QWidget*>(btnRemoveAnexo)})
        w->setEnabled(aberto && !gravando);
}

// The Cancelar button, Esc and the window's close button all arrive here, because QDialog::reject
// is virtual. Ignoring them during a save keeps the editor alive until Salvou comes.
void TfrmRespostasProntas_Edicao::reject() {
    // Uma gravação pedida não é cancelada pela metade: Esc espera o fim dela.
    if (editor_.Gravando())
        return;
    TfrmBaseModal::reject();
}

void TfrmRespostasProntas_Edicao::montaCampos() {
    auto* form = new QFormLayout;
    edtDescricao = new QLineEdit(this);
    edtDescricao->setObjectName(QStringLiteral("edtDescricao"));
    form->addRow(QStringLiteral("Nome"), edtDescricao);
    cbbGrupo = new QComboBox(this);
    cbbGrupo->setObjectName(QStringLiteral("cbbGrupo"));
    // Editable, so the user can pick an existing group or type a new one; Salva reads the text,
    // not the index.
    cbbGrupo->setEditable(true);
    cbbGrupo->setCurrentText(QString());
    form->addRow(QStringLiteral("Grupo"), cbbGrupo);
    mmoTexto = new QPlainTextEdit(this);
    mmoTexto->setObjectName(QStringLiteral("mmoTexto"));
    form->addRow(QStringLiteral("Texto"), mmoTexto);
    cbbCaixas = new QListWidget(this);
    cbbCaixas->setObjectName(QStringLiteral("cbbCaixas"));
    cbbCaixas->setMaximumHeight(90);
    cbbCaixas->setToolTip(QStringLiteral("Nenhuma selecionada"));
    form->addRow(QStringLiteral("Disponível para as Caixas"), cbbCaixas);
    cboxBase = new QCheckBox(QStringLiteral("É Base de Conhecimento?"), this);
    cboxBase->setObjectName(QStringLiteral("cboxBase"));
    form->addRow(QString(), cboxBase);
    LayoutControl_Base->addLayout(form, 1);
}

void TfrmRespostasProntas_Edicao::montaAnexos() {
    auto* rotulo = new QLabel(QStringLiteral("Anexos"), this);
    LayoutControl_Base->addWidget(rotulo);
    auto* linha = new QHBoxLayout;
    GridAnexos = new QTreeWidget(this);
    GridAnexos->setObjectName(QStringLiteral("GridAnexos"));
    GridAnexos->setColumnCount(2);
    GridAnexos->setHeaderLabels({QStringLiteral("Nome"), QStringLiteral("Caminho")});
    // The hidden column carries the full path. The remove and view buttons read it back with
    // text(1), so it must stay filled even though nobody sees it.
    GridAnexos->setColumnHidden(1, true);
    GridAnexos->setRootIsDecorated(false);
    GridAnexos->setMaximumHeight(120);
    rotulo->setBuddy(GridAnexos);
    linha->addWidget(GridAnexos, 1);
    auto* botoes = new QVBoxLayout;
    btnIncluiAnexo = new QToolButton(this);
    btnIncluiAnexo->setObjectName(QStringLiteral("btnIncluiAnexo"));
    btnIncluiAnexo->setIcon(style()->standardIcon(QStyle::SP_FileDialogNewFolder));
    btnIncluiAnexo->setToolTip(QStringLiteral("Incluir anexo"));
    btnRemoveAnexo = new QToolButton(this);
    btnRemoveAnexo->setObjectName(QStringLiteral("btnRemoveAnexo"));
    btnRemoveAnexo->setIcon(style()->standardIcon(QStyle::SP_TrashIcon));
    btnRemoveAnexo->setToolTip(QStringLiteral("Remover anexo"));
    btnAbrirArquivo = new QPushButton(QStringLiteral("Visualizar Anexo"), this);
    btnAbrirArquivo->setObjectName(QStringLiteral("btnAbrirArquivo"));
    btnAbrirArquivo->setEnabled(false);
    botoes->addWidget(btnIncluiAnexo);
    botoes->addWidget(btnRemoveAnexo);
    botoes->addWidget(btnAbrirArquivo);
    botoes->addStretch(1);
    linha->addLayout(botoes);
    LayoutControl_Base->addLayout(linha);
    lbTotalAnexos = new QLabel(QStringLiteral("Tamanho Anexos: 0 Kb"), this);
    lbTotalAnexos->setObjectName(QStringLiteral("lbTotalAnexos"));
    LayoutControl_Base->addWidget(lbTotalAnexos);

    btnSalvar = AdicionaBotao(QStringLiteral("&Salvar"), "btnSalvar", false);
    btnCancelar = AdicionaBotao(QStringLiteral("Cancelar"), "btnCancelar", false);

    connect(GridAnexos, &QTreeWidget::currentItemChanged, this,
            [this] { btnAbrirArquivo->setEnabled(GridAnexos->currentItem() != nullptr); });
    connect(btnIncluiAnexo, &QToolButton::clicked, this, [this] {
        // Calling an empty std::function throws, hence the test. An empty path means that no file
        // was chosen, and nothing changes.
        const QString arquivo = EscolheArquivo ? EscolheArquivo() : QString();
        if (!arquivo.isEmpty()) {
            IncluiAnexoLista(arquivo);
            CalculaTamanhoAnexos();
        }
    });
    connect(btnRemoveAnexo, &QToolButton::clicked, this, [this] {
        if (auto* item = GridAnexos->currentItem()) {
            // The path is what identifies the attachment to editor_. mostraAnexos then clears the
            // grid, which deletes item, so item must not be used after that call.
            editor_.RemoveAnexo(item->text(1));
            mostraAnexos();
            CalculaTamanhoAnexos();
        }
    });
    connect(btnAbrirArquivo, &QPushButton::clicked, this, [this] {
        if (auto* item = GridAnexos->currentItem(); item && AbreArquivo) {
            PoeCursor(true);
            AbreArquivo(item->text(1));
            PoeCursor(false);
        }
    });
    connect(btnSalvar, &QPushButton::clicked, this, [this] { Salva(); });
    connect(btnCancelar, &QPushButton::clicked, this, &QDialog::reject);
}

// Rebuilds the grid from editor_, which is the source of the list; a row added straight to the
// grid would vanish here. Clearing also loses the current row, so the view button is worked out
// again.
void TfrmRespostasProntas_Edicao::mostraAnexos() {
    GridAnexos->clear();
    for (const auto& a : editor_.Anexos())
        new QTreeWidgetItem(GridAnexos, {a.Nome, a.Caminho});
    btnAbrirArquivo->setEnabled(GridAnexos->currentItem() != nullptr);
}

// Comes after the blank opening asked for by the constructor. From here on idPedido_ holds this
// ID, and a retry asks for it.
void TfrmRespostasProntas_Edicao::AbreCadastro(qint64 ID) {
    abre(ID);
}

// Can run more than once for the same dialog, after the blank opening, AbreCadastro or a retry, so
// both lists are emptied before they are filled.
void TfrmRespostasProntas_Edicao::mostraAbertura() {
    setWindowTitle(editor_.Titulo());
    cbbGrupo->clear();
    cbbGrupo->addItems(editor_.Grupos());
    // Adding entries to an empty combo box selects the first one. Without this line a new answer
    // would silently start out in the first group.
    cbbGrupo->setCurrentText(QString());
    cbbCaixas->clear();
    for (const auto& c : std::as_const(editor_.Caixas)) {
        // Rows are added in the order of editor_.Caixas and nothing sorts them. Salva depends on
        // this, since it matches row i with Caixas[i].
        auto* item = new QListWidgetItem(c.Descricao, cbbCaixas);
        item->setData(Qt::UserRole, c.ID);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(c.Marcada ? Qt::Checked : Qt::Unchecked);
    }
    // A new answer ends here: its groups and boxes are loaded, and there are no stored values to
    // show.
    if (editor_.IDResposta() == 0)
        return;
    edtDescricao->setText(editor_.Descricao);
    cbbGrupo->setCurrentText(editor_.Grupo);
    mmoTexto->setPlainText(editor_.Texto);
    cboxBase->setChecked(editor_.BaseConhecimento);
    mostraAnexos();
    CalculaTamanhoAnexos();
}

// Does not refresh the total size; the caller follows it with CalculaTamanhoAnexos, as the add
// button does.
void TfrmRespostasProntas_Edicao::IncluiAnexoLista(const QString& Caminho) {
    editor_.IncluiAnexo(Caminho);
    mostraAnexos();
}

void TfrmRespostasProntas_Edicao::CalculaTamanhoAnexos() {
    lbTotalAnexos->setText(editor_.TextoTamanho());
}

// True means that the save was requested, not that it worked; the outcome arrives in Salvou. The
// button's state doubles as the test that the opening has come back, which also covers calls that
// do not come from a click.
bool TfrmRespostasProntas_Edicao::Salva() {
    if (editor_.Gravando() || !btnSalvar->isEnabled())
        return false;
    // The checks run in the order of the form and stop at the first field that fails, so the user
    // gets one complaint at a time. Nothing has been copied into editor_ yet.
    if (!ValidaCampo(edtDescricao, QStringLiteral("Descrição")) ||
        !ValidaCampo(cbbGrupo, QStringLiteral("Grupo")) || !ValidaCampo(mmoTexto, QStringLiteral("Texto")))
        return false;
    editor_.Descricao = edtDescricao->text();
    editor_.Grupo = cbbGrupo->currentText();
    editor_.Texto = mmoTexto->toPlainText();
    editor_.BaseConhecimento = cboxBase->isChecked();
    // Both limits are tested, so a list and a data set of different lengths cannot be read past
    // the end.
    for (int i = 0; i < cbbCaixas->count() && i < editor_.Caixas.size(); ++i)
        editor_.Caixas[i].Marcada = cbbCaixas->item(i)->checkState() == Qt::Checked;
    if (!editor_.SalvaAsync())
        return false;
    atualizaEstado();
    Painel->Mostra(QStringLiteral("Gravando a resposta..."));
    return true;
}
