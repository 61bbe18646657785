/*
 * Edits the per-user and the global settings on two tabs. logica_ holds the values: AbreAsync
 * reads them, Mostra copies them to the controls, and btnSalvarClick copies the controls back and
 * starts the saving. Reading and saving are asynchronous and report through Aberta, GravandoMudou
 * and Salvou. aberta_ becomes true only after a successful read, and until then nothing can be
 * saved. A new setting therefore needs a control, a line in Mostra and a line in btnSalvarClick.
 */
#include "client/cases/untConfiguracoes.h"

#include "client/cases/untAdmEditores.h"
#include "client/logic/untBaseLogica.h"
#include "client/untOcupado.h"
#include "common/untFuncoesInterface.h"
#include "platform/widgets/Skins.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>
#include <QTabWidget>
#include <QVBoxLayout>

TfrmConfiguracoes::TfrmConfiguracoes(TSessaoCliente& Sessao, QWidget* Dono)
    : TfrmBase(Sessao, IDTelaConfiguracoes, Dono), logica_(Sessao) {
    setObjectName(QStringLiteral("frmConfiguracoes"));
    setWindowTitle(QStringLiteral("Configurações"));
    auto* v = new QVBoxLayout(pnlBaseFundo);
    v->setContentsMargins(16, 12, 16, 12);
    auto* titulo = new QLabel(QStringLiteral("Configurações do Sistema"), pnlBaseFundo);
    QFont f = titulo->font();
    // Scales the inherited font instead of fixing a size: a 10-point base gives a 16-point title.
    f.setPointSizeF(f.pointSizeF() * 1.6);
    f.setBold(true);
    titulo->setFont(f);
    v->addWidget(titulo);
    tabs = new QTabWidget(pnlBaseFundo);
    tabs->setObjectName(QStringLiteral("tabs"));
    tabs->addTab(montaUsuario(), QStringLiteral("Por Usuário"));
    tabGlobais = montaGlobais();
    tabs->addTab(tabGlobais, QStringLiteral("Globais"));
    v->addWidget(tabs, 1);
    btnSalvar = new QPushButton(QStringLiteral("&Salvar"), pnlBaseFundo);
    btnSalvar->setObjectName(QStringLiteral("btnSalvar"));
    connect(btnSalvar, &QPushButton::clicked, this, [this] { btnSalvarClick(); });
    auto* baixo = new QHBoxLayout;
    baixo->addStretch(1);
    baixo->addWidget(btnSalvar);
    v->addLayout(baixo);

    // A leitura e a gravação vêm por trabalhos: a janela nunca espera o servidor. Até as linhas
    // chegarem (e enquanto grava) "Salvar" fica parado.
    LigaOcupado(this, logica_.Trabalhos());
    painelOcupado_ = new TPainelOcupado(this);
    // Index 1 is the "Globais" tab, because it was added second; a tab inserted before it would
    // shift this number.
    tabs->setTabVisible(1, logica_.MostraGlobais());
    btnSalvar->setEnabled(false);
    // On failure aberta_ stays false, so "Salvar" remains off and default values can't overwrite
    // the stored ones.
    connect(&logica_, &TConfiguracoesLogica::Aberta, this, [this](const TResultado& r) {
        if (!r.Ok())
            return;
        aberta_ = true;
        // The combo must be filled before Mostra runs, because Mostra selects the mailbox by
        // searching these items. Each item carries the ID as its data, which is what gets saved;
        // the text is only for display. Clearing first avoids duplicates if Aberta comes more than
        // once.
        cbbCaixaAuditoria->clear();
        for (const TItemLista& c : logica_.CaixasPesquisa())
            cbbCaixaAuditoria->addItem(c.Texto, c.ID);
        btnSalvar->setEnabled(true);
        Mostra();
    });
    // The aberta_ test matters at the end of a save: the button only returns if the settings had
    // really been read.
    connect(&logica_, &TConfiguracoesLogica::GravandoMudou, this, [this](bool Gravando) {
        tabs->setEnabled(!Gravando);
        btnSalvar->setEnabled(aberta_ && !Gravando);
        if (Gravando)
            painelOcupado_->Mostra(QStringLiteral("Gravando as configurações..."));
        else
            painelOcupado_->Esconde();
    });
    connect(&logica_, &TConfiguracoesLogica::Salvou, this, [this](const TResultado& r) {
        // Gravadas: a tela mostra as linhas guardadas; na falha, fica com o que foi digitado.
        if (r.Ok())
            Mostra();
    });
    // Shows the values logica_ starts with, so the controls aren't blank during the read. The
    // mailbox combo is still empty here and has nothing to select. AbreAsync comes last, when the
    // handlers for its signals are already connected.
    Mostra();
    logica_.AbreAsync(font().family(), font().pointSize());
}

QWidget* TfrmConfiguracoes::montaUsuario() {
    auto* w = new QWidget(tabs);
    auto* v = new QVBoxLayout(w);
    auto* aparencia = new QGroupBox(QStringLiteral("Aparência"), w);
    auto* fa = new QFormLayout(aparencia);
    fa->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
    cbbEfeito = new QComboBox(aparencia);
    cbbEfeito->setObjectName(QStringLiteral("cbbEfeito"));
    // The position in this list is the stored value: Mostra casts EfeitoTela to an index and
    // btnSalvarClick casts it back, so "Rolar" is 1. The order must match TEfeitoTela, and sorting
    // or inserting items would change the meaning of saved settings.
    cbbEfeito->addItems({QStringLiteral("Desvanecer"), QStringLiteral("Rolar"),
                         QStringLiteral("Desvanecer Segmentado"), QStringLiteral("Desvanecer Aleatório")});
    fa->addRow(QStringLiteral("Efeito de Transição das Telas"), cbbEfeito);
    edtDuracao = new QSpinBox(aparencia);
    edtDuracao->setObjectName(QStringLiteral("edtDuracao"));
    // A spin box clamps what it is given: a stored 1500 would show as 1000, and the next save
    // would write 1000.
    edtDuracao->setRange(0, 1000);
    edtDuracao->setMinimumWidth(120);
    fa->addRow(QStringLiteral("Duração Efeito"), edtDuracao);
    cbbSkin = new QComboBox(aparencia);
    cbbSkin->setObjectName(QStringLiteral("cbbSkin"));
    cbbSkin->setMinimumWidth(240);
    QStringList skins = widgets::skinNames();
    // Sorting is harmless here, unlike in the effect list, because the skin is found and saved by
    // its name.
    skins.sort();
    cbbSkin->addItems(skins);
    fa->addRow(QStringLiteral("Skin"), cbbSkin);
    v->addWidget(aparencia);
    auto* tarefas = new QGroupBox(QStringLiteral("Tarefas"), w);
    auto* vt = new QVBoxLayout(tarefas);
    cboxAposLembrete = new QCheckBox(
        QStringLiteral("Depois de concluir a tarefa (pela tela de lembrete) visualizá-la no cadastro."),
        tarefas);
    cboxAposLembrete->setObjectName(QStringLiteral("cboxAposLembrete"));
    vt->addWidget(cboxAposLembrete);
    v->addWidget(tarefas);
    v->addStretch(1);
    return w;
}

// Built even when the tab stays hidden, since Mostra and btnSalvarClick use these controls without
// checking for them.
QWidget* TfrmConfiguracoes::montaGlobais() {
    auto* w = new QWidget(tabs);
    auto* v = new QVBoxLayout(w);
    auto* linha = new QHBoxLayout;
    edtTamanhoAnexo = new QSpinBox(w);
    edtTamanhoAnexo->setObjectName(QStringLiteral("edtTamanhoAnexo"));
    edtTamanhoAnexo->setRange(0, 10000000);
    linha->addWidget(ComLegenda(QStringLiteral("Tam. máx anexos na saída (kb)"), edtTamanhoAnexo, w));
    cboxLixeira = new QCheckBox(QStringLiteral("Usar a Lixeira do Windows?"), w);
    cboxLixeira->setObjectName(QStringLiteral("cboxLixeira"));
    linha->addWidget(cboxLixeira, 0, Qt::AlignBottom);
    linha->addStretch(1);
    v->addLayout(linha);
    edtLocalizacaoArquivos = new QLineEdit(w);
    edtLocalizacaoArquivos->setObjectName(QStringLiteral("edtLocalizacaoArquivos"));
    // Puts the folder button inside the line edit, at its right end in a left-to-right layout;
    // typing a path by hand still works.
    auto* pasta = edtLocalizacaoArquivos->addAction(style()->standardIcon(QStyle::SP_DirOpenIcon),
                                                    QLineEdit::TrailingPosition);
    pasta->setToolTip(QStringLiteral("Escolher a pasta"));
    connect(pasta, &QAction::triggered, this, [this] { edtLocalizacaoArquivosPropertiesButtonClick(); });
    v->addWidget(ComLegenda(QStringLiteral("Localização dos Arquivos de E-mail"), edtLocalizacaoArquivos, w));
    auto* linha2 = new QHBoxLayout;
    edtAvisoRejeitados = new QSpinBox(w);
    edtAvisoRejeitados->setObjectName(QStringLiteral("edtAvisoRejeitados"));
    // The limit is one day: 24 x 60 = 1440 minutes.
    edtAvisoRejeitados->setRange(0, 1440);
    // The suffix is display only; value() still returns the bare number.
    edtAvisoRejeitados->setSuffix(QStringLiteral(" (minutos)"));
    linha2->addWidget(ComLegenda(QStringLiteral("Aviso de E-mails Rejeitados"), edtAvisoRejeitados, w));
    cboxFiltraDelivery = new QCheckBox(QStringLiteral("Filtra erro de envio (DeliveryError)"), w);
    cboxFiltraDelivery->setObjectName(QStringLiteral("cboxFiltraDelivery"));
    linha2->addWidget(cboxFiltraDelivery, 0, Qt::AlignBottom);
    linha2->addStretch(1);
    v->addLayout(linha2);
    auto* pesquisa = new QGroupBox(QStringLiteral("Opções da Pesquisa de Satisfação"), w);
    auto* fp = new QVBoxLayout(pesquisa);
    mmoTextoAuditoria = new QPlainTextEdit(pesquisa);
    mmoTextoAuditoria->setObjectName(QStringLiteral("mmoTextoAuditoria"));
    mmoTextoAuditoria->setTabChangesFocus(true);
    fp->addWidget(ComLegenda(QStringLiteral("Texto da Pesquisa de Satisfação"), mmoTextoAuditoria, pesquisa),
                  1);
    cbbCaixaAuditoria = new QComboBox(pesquisa);
    cbbCaixaAuditoria->setObjectName(QStringLiteral("cbbCaixaAuditoria"));
    fp->addWidget(ComLegenda(QStringLiteral("Caixa usada para a Pesquisa"), cbbCaixaAuditoria, pesquisa));
    edtAssuntoAuditoria = new QLineEdit(pesquisa);
    edtAssuntoAuditoria->setObjectName(QStringLiteral("edtAssuntoAuditoria"));
    fp->addWidget(ComLegenda(QStringLiteral("Campo \"Assunto\" do E-mail"), edtAssuntoAuditoria, pesquisa));
    fp->addWidget(new QLabel(QStringLiteral("*Tags válidas: </atendente></caixa></data>"), pesquisa));
    v->addWidget(pesquisa, 1);
    return w;
}

// Copies logica_ to the controls and overwrites whatever was typed, so it runs only at the start,
// after a successful read and after a successful save. A skin that isn't installed makes findText
// return -1, which leaves the combo with no selection; btnSalvarClick relies on that to keep the
// stored name.
void TfrmConfiguracoes::Mostra() {
    const TSQLConfigUsuario& u = logica_.Usuario;
    cbbEfeito->setCurrentIndex(int(u.EfeitoTela));
    edtDuracao->setValue(u.DuracaoEfeito);
    // Sem skin guardado, a janela principal usa "Office2013White".
    cbbSkin->setCurrentIndex(
        cbbSkin->findText(u.Skin.isEmpty() ? QStringLiteral("Office2013White") : u.Skin));
    cboxAposLembrete->setChecked(u.AposLembreteAbrirTarefa);
    const TSQLConfigGlobal& g = logica_.Global;
    edtTamanhoAnexo->setValue(g.TamanhoMaximoParaAnexoSaida);
    cboxLixeira->setChecked(g.UsaLixeiraDoWindows);
    edtLocalizacaoArquivos->setText(g.LocalizacaoArquivos);
    edtAvisoRejeitados->setValue(g.TimerAvisoEmailsRejeitados);
    cboxFiltraDelivery->setChecked(g.FiltraEmailsErroDelivery);
    mmoTextoAuditoria->setPlainText(g.TextoAuditoria);
    // The mailbox is looked up by its ID. If the ID is not in the list, findData returns -1 and
    // the combo shows no selection.
    cbbCaixaAuditoria->setCurrentIndex(cbbCaixaAuditoria->findData(qint64(g.CaixaAuditoria)));
    edtAssuntoAuditoria->setText(g.AssuntoAuditoria);
}

// Uses the same job queue as the settings, so the request also counts as work for whoever watches
// logica_.Trabalhos().
void TfrmConfiguracoes::FormShow() {
    // O título da tela na linha de sessão, sem a tela esperar por ele.
    PedeTituloSessao(logica_.Trabalhos(), sessao_, windowTitle());
}

// Returns false when the settings were not read yet, otherwise what SalvaAsync returns. The
// outcome of the saving itself comes later through Salvou, so true here doesn't mean that the data
// is stored.
bool TfrmConfiguracoes::btnSalvarClick() {
    if (!aberta_)
        return false;
    // u and g are references, so the assignments below change logica_ at once, before the server
    // has accepted anything.
    TSQLConfigUsuario& u = logica_.Usuario;
    // With no selection the index is -1, and max turns it into 0, the first effect.
    u.EfeitoTela = TEfeitoTela(std::max(0, cbbEfeito->currentIndex()));
    u.DuracaoEfeito = edtDuracao->value();
    // Only a real selection replaces the stored name. If the saved skin is missing on this
    // machine, the combo is at -1 and the name survives the save.
    if (cbbSkin->currentIndex() >= 0)
        u.Skin = cbbSkin->currentText();
    u.AposLembreteAbrirTarefa = cboxAposLembrete->isChecked();
    TSQLConfigGlobal& g = logica_.Global;
    g.TamanhoMaximoParaAnexoSaida = edtTamanhoAnexo->value();
    g.UsaLixeiraDoWindows = cboxLixeira->isChecked();
    g.LocalizacaoArquivos = edtLocalizacaoArquivos->text();
    g.TimerAvisoEmailsRejeitados = edtAvisoRejeitados->value();
    g.FiltraEmailsErroDelivery = cboxFiltraDelivery->isChecked();
    g.TextoAuditoria = mmoTextoAuditoria->toPlainText();
    // Same rule as for the skin: a mailbox that is not in the list keeps its stored ID instead of
    // becoming 0, which toInt would give for the empty data.
    if (cbbCaixaAuditoria->currentIndex() >= 0)
        g.CaixaAuditoria = cbbCaixaAuditoria->currentData().toInt();
    g.AssuntoAuditoria = edtAssuntoAuditoria->text();
    return logica_.SalvaAsync();
}

// EscolhePasta, when set, replaces the folder dialog. An empty answer keeps the current path. Only
// the editor changes here; the path reaches logica_ when "Salvar" is clicked.
void TfrmConfiguracoes::edtLocalizacaoArquivosPropertiesButtonClick() {
    const QString pasta = EscolhePasta ? EscolhePasta() : AbrePasta();
    if (!pasta.isEmpty())
        edtLocalizacaoArquivos->setText(pasta);
}
