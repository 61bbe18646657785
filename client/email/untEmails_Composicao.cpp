/*
 * Runs the composition tabs of the e-mail screen: opening a tab to answer, write or forward,
 * inserting ready text into it, and sending or closing it. Page 0 of pcPrincipal is not a
 * composition tab, so the code works on the active page when its index is above 0. LigaComposicao
 * creates the object that connects the ribbon actions to these operations. Opening and closing a
 * tab both keep abas_ in step with the pages and recount the drafts and outbox folders. Send and
 * close go through a short timer, while the other actions run at once.
 */
#include "client/email/untEmails_Composicao.h"

#include "client/cases/untPesquisa.h"
#include "client/cases/untRespostasProntas.h"
#include "client/email/untEmails.h"
#include "client/email/untEmails_Supervisao.h"
#include "client/email/untNovoEmail.h"
#include "client/logic/untBaseLogica.h"
#include "client/untOrtografia.h"
#include "common/untFuncoesGerais.h"
#include "model/dbAssinaturas.h"
#include "platform/ui/message_box.h"
#include "platform/widgets/Glyphs.h"
#include "platform/widgets/Ribbon.h"

#include <QAction>
#include <QListWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>

using namespace ui;

namespace {
// One property name with two uses: on a composition form it holds the id of the item being
// answered (0 for a new e-mail), on btnInserirMaisUsada the chosen gallery row.
const char* const kTag = "Tag";
} // namespace

// A única ligação da tela com as abas de composição (chamada no fim da criação da tela).
void TfrmEmails::LigaComposicao() {
    // The object becomes a child of the screen, which therefore deletes it and lets
    // ComposicaoEmails find it by name.
    auto* c = new TComposicaoEmails(*this, sessao_);
    // A faixa segue a página: "Resposta" numa aba de composição, "Pastas" na primeira.
    connect(pcPrincipal, &QTabWidget::currentChanged, this, [this] {
        // Read before AjustaRibbon, which may switch the ribbon to another tab; someone using the
        // ready answers is put back there afterwards.
        const bool prontas = Ribbon->currentTab() == tabRespostasProntas;
        AjustaRibbon();
        if (prontas)
            Ribbon->setCurrentTab(tabRespostasProntas);
        AtualizaBotoes();
    });
    // "Ortografia": o corretor da janela principal no corpo da aba ativa; sem corretor, o botão
    // não aparece.
    const bool comCorretor = VerificadorOrtografico() != nullptr;
    acoes_[QStringLiteral("btnOrtografia")]->setVisible(comCorretor);
    connect(acoes_[QStringLiteral("btnOrtografia")], &QAction::triggered, c, [c] {
        if (TfrmNovoEmail* f = c->Email())
            VerificaOrtografia(f->mmoCorpo);
    });
    // GalleryItem is created without a parent, and this loop gives it its place in the "Mais
    // usadas" group. The "Editar" group is hidden as a whole when there is no spell checker.
    for (widgets::RibbonGroup* g : Ribbon->findChildren<widgets::RibbonGroup*>()) {
        if (g->caption() == QLatin1String("Editar") && !comCorretor)
            g->hide();
        if (g->caption() == QLatin1String("Mais usadas"))
            g->addWidget(c->GalleryItem);
    }
    c->CarregaMaisUsadas();
    AtualizaBotoes();
}

// Returns null until LigaComposicao has run, so callers must test the result.
TComposicaoEmails* ComposicaoEmails(TfrmEmails& Tela) {
    return Tela.findChild<TComposicaoEmails*>(QStringLiteral("ComposicaoEmails"), Qt::FindDirectChildrenOnly);
}

// Opens a blank e-mail and fills in the recipient only when an address was given. Returns null if
// the composition object does not exist or the tab could not be opened.
TfrmNovoEmail* NovoEmailPara(TfrmEmails& Tela, const QString& Endereco) {
    TComposicaoEmails* c = ComposicaoEmails(Tela);
    TfrmNovoEmail* f = c ? c->AbreAbaEmail(0, -1) : nullptr;
    if (f && !Endereco.isEmpty())
        f->SetaPara(Endereco);
    return f;
}

TComposicaoEmails::TComposicaoEmails(TfrmEmails& Tela, TSessaoCliente& Sessao)
    : QObject(&Tela), tela_(Tela), sessao_(Sessao) {
    setObjectName(QStringLiteral("ComposicaoEmails"));
    // Single shot: another click within the 200 ms restarts the count, so two quick clicks end in
    // one action, the last one asked for.
    tmrAcaoDelayed.setInterval(200);
    tmrAcaoDelayed.setSingleShot(true);
    connect(&tmrAcaoDelayed, &QTimer::timeout, this, [this] { tmrAcaoDelayedTimer(); });

    GalleryItem = new QListWidget;
    GalleryItem->setObjectName(QStringLiteral("GalleryItem"));
    GalleryItem->setFlow(QListView::LeftToRight);
    GalleryItem->setWrapping(true);
    GalleryItem->setMinimumWidth(360);
    GalleryItem->setSpacing(2);
    GalleryItem->setToolTip(QStringLiteral("Escolha a resposta e clique em \"Inserir Mais Usada\""));
    liga();
}

void TComposicaoEmails::liga() {
    auto acao = [this](const char* Nome) { return tela_.Acao(QString::fromLatin1(Nome)); };
    connect(acao("btnResponder"), &QAction::triggered, this, [this] { btnResponderClick(); });
    connect(acao("btnNovoEmail"), &QAction::triggered, this, [this] { btnNovoEmailClick(); });
    connect(acao("btnEncaminhar"), &QAction::triggered, this, [this] { btnEncaminharClick(); });
    connect(acao("btnEnviarEmail"), &QAction::triggered, this, [this] { AgendaAcao(TAcaoAdiada::Enviar); });
    connect(acao("btnRespondeSemFechar"), &QAction::triggered, this,
            [this] { AgendaAcao(TAcaoAdiada::EnviarSemFechar); });
    connect(acao("btnFechar"), &QAction::triggered, this, [this] { AgendaAcao(TAcaoAdiada::Fechar); });
    connect(acao("btnSalvarRascunho"), &QAction::triggered, this, [this] {
        if (TfrmNovoEmail* f = Email())
            f->SalvaRascunho(true, true);
    });
    connect(acao("btn1"), &QAction::triggered, this, [this] {
        if (TfrmNovoEmail* f = Email())
            f->AdicionaAnexo();
    });
    connect(acao("btnInsereAssinatura"), &QAction::triggered, this, [this] { btnInsereAssinaturaClick(); });
    connect(acao("btnConsultar"), &QAction::triggered, this, [this] { btnConsultarClick(); });
    connect(acao("btnTudo"), &QAction::triggered, this, [this] { AbreRespostasProntas(sessao_, &tela_); });
    connect(acao("btnInserirMaisUsada"), &QAction::triggered, this, [this] { btnInserirMaisUsadaClick(); });
    // -1 means that no answer is chosen; btnInserirMaisUsadaClick then does nothing.
    acao("btnInserirMaisUsada")->setProperty(kTag, -1);
    connect(GalleryItem, &QListWidget::currentRowChanged, this, [this](int Linha) {
        tela_.Acao(QStringLiteral("btnInserirMaisUsada"))->setProperty(kTag, Linha);
    });
}

// Null on the first page, with no page at all (index -1), or when the active page is not a
// TfrmNovoEmail. The button handlers depend on this test.
TfrmNovoEmail* TComposicaoEmails::Email() const {
    const int i = tela_.pcPrincipal->currentIndex();
    return i > 0 ? qobject_cast<TfrmNovoEmail*>(tela_.pcPrincipal->widget(i)) : nullptr;
}

qint64 TComposicaoEmails::PegaIDCaixaAtual(bool TiraEntrada) const {
    TVisaoEmails& v = tela_.Visao();
    if (!v.Arvore().Valido(v.PastaAtual()))
        return 0;
    // The :: is needed to reach the free function, which the method of the same name hides here.
    return ::PegaIDCaixaAtual(v.Arvore().Pasta(v.PastaAtual()).IDCaixa, TiraEntrada);
}

bool TComposicaoEmails::editadoPelaAuditoria() const {
    return ::EmailEditadoPelaAuditoria(tela_);
}

// Recounts one folder and tells the screen only when ContaPasta returns true. An invalid index is
// ignored, so callers can pass a folder that does not exist in the tree.
void TComposicaoEmails::reconta(int Indice) {
    TVisaoEmails& v = tela_.Visao();
    if (!v.Arvore().Valido(Indice) || !v.Arvore().ContaPasta(Indice))
        return;
    if (v.PastaMudou)
        v.PastaMudou(Indice);
    Q_EMIT v.ContadoresMudaram();
}

// ---------------------------------------------------------------------------------------------
// Abrir e fechar abas

TfrmNovoEmail* TComposicaoEmails::AbreAbaEmail(qint64 RespostaParaEmail, int Linha) {
    // RespostaParaEmail is 0 for a new e-mail; Linha is the list row being answered, or -1 for
    // none. Returns null when the e-mail could not be loaded, and in that case no tab was added
    // and abas_ is unchanged.
    TVisaoEmails& v = tela_.Visao();
    const bool temLinha = Linha >= 0 && Linha < v.Modelo().rowCount();
    const int origem = v.PastaAtual();
    auto* f = new TfrmNovoEmail(sessao_);
    f->setProperty(kTag, RespostaParaEmail);
    f->Logica().EmailEditadoPelaAuditoria = [this] { return editadoPelaAuditoria(); };
    // The folder is captured now because the user may be in another one when the e-mail is sent.
    // Without a row, -1 goes instead and enviou leaves the list alone.
    f->Logica().AoEnviar = [this, origem, temLinha](qint64 ID, bool FecharCaso) {
        enviou(temLinha ? origem : -1, ID, FecharCaso);
    };
    bool ok;
    {
        TAmpulheta ampulheta;
        ok = f->SetaEmail(RespostaParaEmail, PegaIDCaixaAtual(true));
    }
    if (!ok) {
        // Deleted directly, since the form is not yet in any tab and has no parent.
        delete f;
        Mensagem(QStringLiteral("Não foi possível abrir o e-mail para edição!"), QStringLiteral("Erro"),
                 MB_OK | MB_ICONERROR);
        return nullptr;
    }
    const QString titulo =
        temLinha ? TituloAbaResposta(v.Modelo().Linha(Linha).Assunto, v.Modelo().Linha(Linha).Cliente)
                 : QStringLiteral("Novo Email");
    QTabWidget* pc = tela_.pcPrincipal;
    pc->addTab(f, titulo);
    // abas_ has no entry for page 0, so page i matches entry i - 1: the first composition tab is
    // page 1 and entry 0. Adding here and removing in FechaAbaEmail must stay paired.
    abas_.Adiciona(RespostaParaEmail);
    connect(f, &TfrmNovoEmail::TituloMudou, this, [pc, f](const QString& Titulo) {
        // The position is looked up at each title change, because closing an earlier tab shifts
        // the later ones.
        const int i = pc->indexOf(f);
        if (i > 0)
            pc->setTabText(i, Titulo);
    });
    pc->setCurrentIndex(pc->count() - 1);
    f->CampoInicial()->setFocus();
    // O rascunho novo (ou o item da caixa de saída que voltou a ser rascunho) nos contadores.
    reconta(v.Arvore().RascunhoIndex);
    reconta(v.Arvore().SaidaIndex);
    return f;
}

// Closes the active composition tab without asking or saving; that is settled beforehand in
// tmrAcaoDelayedTimer. Page 0 is never closed.
void TComposicaoEmails::FechaAbaEmail() {
    QTabWidget* pc = tela_.pcPrincipal;
    const int i = pc->currentIndex();
    if (i <= 0)
        return;
    auto* f = qobject_cast<TfrmNovoEmail*>(pc->widget(i));
    // Done before removeTab, which changes the current page and so fires currentChanged; by then
    // abas_ already matches the pages.
    abas_.Remove(i - 1);
    pc->removeTab(i);
    if (f) {
        f->Logica().LimpaVariaveis();
        // removeTab does not delete the page. Deleting later lets any call still running on the
        // form finish first.
        f->deleteLater();
    }
    TVisaoEmails& v = tela_.Visao();
    reconta(v.Arvore().RascunhoIndex);
    reconta(v.Arvore().SaidaIndex);
}

// Takes the answered row off the list only if the case is closed and its folder is still shown.
// Answered from folder 4 and sent with folder 7 on screen, nothing is removed.
void TComposicaoEmails::enviou(int PastaOrigem, qint64 IDRespondido, bool FecharCaso) {
    TVisaoEmails& v = tela_.Visao();
    // O item respondido sai da lista quando a pasta de origem ainda está na tela.
    if (FecharCaso && IDRespondido > 0 && PastaOrigem >= 0 && v.PastaAtual() == PastaOrigem) {
        const int l = v.Modelo().LinhaDoID(IDRespondido);
        if (l >= 0)
            v.RemoveLinha(l);
    }
}

// ---------------------------------------------------------------------------------------------
// Botões da faixa

void TComposicaoEmails::btnResponderClick() {
    const int l = tela_.LinhaFocada();
    if (l < 0)
        return;
    TVisaoEmails& v = tela_.Visao();
    // A copy, because the steps below can change the list. From here on the row is found again by
    // its id, not by l.
    const TLinhaEmail linha = v.Modelo().Linha(l);
    // Uma aba que já responde o item fica ativa.
    const int aba = abas_.AbaDoItem(linha.ID);
    if (aba >= 0) {
        // The entry in abas_ is one less than the page, so entry 0 activates page 1.
        tela_.pcPrincipal->setCurrentIndex(aba + 1);
        return;
    }
    const qint64 eu = sessao_.IDUsuario();
    const bool auditoria = editadoPelaAuditoria();
    // An item of another attendant must be taken over before it is answered, except in an audit
    // edit. If the takeover is refused, no tab opens.
    if (linha.IDAtendente != eu && !auditoria) {
        if (!AssumeEmailParaResponder(sessao_, linha.ID, QString::number(linha.IDAtendente), auditoria))
            return;
        // Assumido (a gravação pode ter falhado: então a linha e os contadores ficam como estavam).
        TEscopoSessao escopo(sessao_);
        auto item = TSQLTicketsItem::CriaEPopula(linha.ID);
        // Comparing the id as well discards a read that did not bring this item.
        if (item->ID == linha.ID && item->ID_Atendente == eu) {
            const int l2 = v.Modelo().LinhaDoID(linha.ID);
            if (l2 >= 0) {
                v.Modelo().Linha(l2).IDAtendente = int(eu);
                v.Modelo().Linha(l2).NomeAtendente =
                    sessao_.UsuarioAtivo ? sessao_.UsuarioAtivo->Nome : QString();
                v.Modelo().LinhaMudou(l2);
            }
            const int atual = v.PastaAtual();
            reconta(atual);
            reconta(v.Arvore().Gemea(atual));
        }
    }
    // If the row has left the list, l3 is -1: the tab still answers the item, but is titled "Novo
    // Email" and sending removes no row.
    const int l3 = v.Modelo().LinhaDoID(linha.ID);
    AbreAbaEmail(linha.ID, l3);
}

void TComposicaoEmails::btnNovoEmailClick() {
    AbreAbaEmail(0, -1);
}

void TComposicaoEmails::btnEncaminharClick() {
    const int l = tela_.LinhaFocada();
    if (l < 0)
        return;
    const qint64 id = tela_.Visao().Modelo().Linha(l).ID;
    // Opened as a new e-mail with id 0, so forwarding does not count as answering: btnResponder on
    // the same item will not find this tab.
    if (TfrmNovoEmail* f = AbreAbaEmail(0, -1)) {
        TAmpulheta ampulheta;
        f->EncaminharEmail(id);
    }
}

void TComposicaoEmails::btnInsereAssinaturaClick() {
    TfrmNovoEmail* f = Email();
    if (!f)
        return;
    const QString texto = AbrePesquisa(sessao_, TSQLAssinaturas::Def().tableName, QStringLiteral("descricao"),
                                       QStringLiteral("Texto"), QString(), QString(), &tela_);
    if (!texto.isEmpty())
        f->IncluiTexto(texto);
}

void TComposicaoEmails::btnConsultarClick() {
    QAction* a = tela_.Acao(QStringLiteral("btnConsultar"));
    TfrmNovoEmail* f = Email();
    if (!f || !a->isEnabled())
        return;
    const std::optional<TRespostaEscolhida> r = PegaRespostaPronta(sessao_, &tela_);
    if (!r)
        return;
    f->IncluiTexto(r->Texto);
    f->AdicionaListaAnexos(r->Arquivos);
    CarregaMaisUsadas();
}

// Reloads the gallery and keeps the choice by id, since the order may change. An answer chosen in
// row 2 that comes back in row 0 leaves the property at 0; if it is gone, the property becomes -1.
void TComposicaoEmails::CarregaMaisUsadas() {
    QAction* inserir = tela_.Acao(QStringLiteral("btnInserirMaisUsada"));
    const int tag = inserir->property(kTag).toInt();
    const qint64 escolhida = tag >= 0 && tag < maisUsadas_.size() ? maisUsadas_[tag].ID : 0;
    maisUsadas_ = ::CarregaMaisUsadas(sessao_);
    // With signals on, clear() and setCurrentRow would write to the button's property through
    // currentRowChanged. Blocked, the property is set by hand at the end.
    const QSignalBlocker bloqueio(GalleryItem);
    GalleryItem->clear();
    int nova = -1;
    for (int i = 0; i < maisUsadas_.size(); ++i) {
        auto* item = new QListWidgetItem(
            widgets::fontGlyphIcon(QStringLiteral("FontAwesome"), 0xf0a4, QColor(0x2b, 0x57, 0x9a)),
            maisUsadas_[i].Nome, GalleryItem);
        item->setData(Qt::UserRole, maisUsadas_[i].ID);
        item->setToolTip(
            QStringLiteral("Usada %1 %2")
                .arg(maisUsadas_[i].Qtde)
                .arg(maisUsadas_[i].Qtde == 1 ? QStringLiteral("vez") : QStringLiteral("vezes")));
        if (maisUsadas_[i].ID == escolhida)
            nova = i;
    }
    // A resposta escolhida continua escolhida, ainda que tenha mudado de lugar.
    GalleryItem->setCurrentRow(nova);
    inserir->setProperty(kTag, nova);
}

void TComposicaoEmails::btnInserirMaisUsadaClick() {
    const int tag = tela_.Acao(QStringLiteral("btnInserirMaisUsada"))->property(kTag).toInt();
    TfrmNovoEmail* f = Email();
    if (tag < 0 || tag >= GalleryItem->count() || tag >= maisUsadas_.size() || !f)
        return;
    TAmpulheta ampulheta;
    // A copy, because CarregaMaisUsadas below replaces maisUsadas_. The use is recorded before
    // that reload so that the new count can show.
    const TRespostaMaisUsada r = maisUsadas_[tag];
    f->IncluiTexto(r.Texto);
    f->AdicionaListaAnexos(ArquivosMaisUsada(sessao_, r.ID));
    RegistraUsoResposta(sessao_, r.ID);
    CarregaMaisUsadas();
}

// ---------------------------------------------------------------------------------------------
// Ações adiadas

void TComposicaoEmails::AgendaAcao(TAcaoAdiada Acao) {
    acao_ = Acao;
    tmrAcaoDelayed.start();
}

void TComposicaoEmails::tmrAcaoDelayedTimer() {
    tmrAcaoDelayed.stop();
    // The tab is the one active when the timer fires, not the one active at the click.
    TfrmNovoEmail* f = Email();
    if (!f)
        return;
    if (acao_ == TAcaoAdiada::Fechar) {
        const int r = Mensagem(QStringLiteral("Deseja SALVAR o rascunho deste email?"),
                               QStringLiteral("Atenção"), MB_YESNOCANCEL | MB_ICONQUESTION);
        // Leaves before LimpaVisualizacao too, so cancelling changes nothing on the screen.
        if (r != IDYES && r != IDNO)
            return; // Cancelar: a aba continua aberta
        {
            TAmpulheta ampulheta;
            f->Fecha(r == IDYES);
        }
        // When EnviaEmail returns false, the tab stays open with its text.
        FechaAbaEmail();
    } else if (f->EnviaEmail(acao_ == TAcaoAdiada::Enviar)) {
        FechaAbaEmail();
    }
    tela_.LimpaVisualizacao();
}
