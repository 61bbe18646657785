/*
 * Runs the e-mail screen: folder bar, message list, reading panel, ribbon and composition tabs.
 * Requests for folders and messages go to visao_, whose signals later update the widgets, so
 * methods such as MostraPasta and atualiza only start the work. Focusing a row fills the panel at
 * once and starts two timers for the slower parts. Actions are kept by name in acoes_ and their
 * ribbon buttons in botoes_, and AtualizaBotoes recomputes their state after changes of focus,
 * selection, folder or page. Page 0 is the folder page, and any higher index counts as
 * composition.
 */
#include "client/email/untEmails.h"

#include "client/cases/untDialogosCasos.h"
#include "client/cases/untRespostasProntas.h"
#include "client/email/untEmails_Leitura.h"
#include "client/email/untEmails_Pastas.h"
#include "client/email/untNovoEmail.h"
#include "client/logic/untBaseLogica.h"
#include "client/logic/untNavegacao.h"
#include "client/untFaixaAnexos.h"
#include "client/untOcupado.h"
#include "client/untOrtografia.h"
#include "client/untPesquisa.h"
#include "common/untFuncoesGerais.h"
#include "common/untFuncoesInterface.h"
#include "model/dbAssinaturas.h"
#include "platform/ui/message_box.h"
#include "platform/widgets/ColumnState.h"
#include "platform/widgets/FolderBar.h"
#include "platform/widgets/Glyphs.h"
#include "platform/widgets/Ribbon.h"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSortFilterProxyModel>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QTabWidget>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QWidgetAction>

#include <algorithm>

namespace {

// Os botões que agem sobre as linhas da lista: desabilitados enquanto uma ação espera o servidor.
constexpr const char* BotoesDasLinhas[] = {
    "btnFecharCaso",  "btnApagar",     "btnDesignar",   "btnComentarios", "btnPrioridade",   "btnCategorias",
    "btnEnviarAgora", "btnAcompanhar", "btnMarcarSPAM", "btnApagarSPAM",  "btnLimparLixeira"};

} // namespace

// The order of the calls matters: the ribbon takes its buttons from the actions, the page creates
// the list and the panel that later steps use, and ligaPaginas needs the jobs object that
// montaLeitura creates. AtualizaBotoes runs near the end because it touches actions, pages and
// list together.
TfrmEmails::TfrmEmails(TSessaoCliente& Sessao, QWidget* Dono)
    : TfrmBase(Sessao, IDTelaEmails, Dono), AcoesItem(Sessao), Supervisao(Sessao), SpamLixeira(Sessao),
      visao_(std::make_unique<TVisaoEmails>(Sessao)) {
    setWindowTitle(QStringLiteral("E-mails"));
    QApplication::setOverrideCursor(Qt::WaitCursor);
    auto* layout = new QVBoxLayout(pnlBaseFundo);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    montaAcoes();
    montaRibbon();
    layout->addWidget(Ribbon);
    layout->addWidget(montaPaginaPastas(), 1);
    montaTimers();
    ligaVisao();
    ligaTrabalhos();
    LimpaVisualizacao();
    // Requested only after ligaTrabalhos has connected TelaAberta, so the answer finds its
    // receiver.
    CriaCaixas();
    AjustaRibbon();
    // Colunas: a disposição salva, quando houver.
    Grid->CarregaColunas();
    montaComposicao();
    ligaComposicao();
    ligaPaginas();
    ligaAcoesItem();
    montaAguarde();
    ligaSupervisao();
    AtualizaBotoes();
    QApplication::restoreOverrideCursor();
}

// A página das pastas: a barra de pastas à esquerda, a lista e o painel de leitura à direita.
QWidget* TfrmEmails::montaPaginaPastas() {
    // The tab bar stays hidden while the folder page is alone; AjustaRibbon shows it once a second
    // tab exists.
    pcPrincipal = new QTabWidget(this);
    pcPrincipal->tabBar()->hide();
    auto* pagina = new QSplitter(Qt::Horizontal);
    pagina->setObjectName(QStringLiteral("tabPrincipal"));
    NavBarPastas = new TPainelPastas(visao_->Arvore());
    connect(NavBarPastas, &TPainelPastas::PastaEscolhida, this, [this](int i) { MostraPasta(i); });
    pagina->addWidget(NavBarPastas);
    auto* direita = new QSplitter(Qt::Vertical);
    montaLista();
    direita->addWidget(Grid);
    montaLeitura();
    direita->addWidget(pnl2);
    direita->setStretchFactor(0, 3);
    direita->setStretchFactor(1, 2);
    pagina->addWidget(direita);
    pagina->setStretchFactor(1, 1);
    pagina->setSizes({240, 800});
    // This page must stay the first one added: the rest of the code tells composition from folders
    // by currentIndex() > 0.
    pcPrincipal->addTab(pagina, QStringLiteral("Pastas"));
    return pcPrincipal;
}

// A cada montagem das pastas e a cada legenda nova (os contadores chegam depois), a barra fica larga o
// bastante para os nomes das caixas (até um terço da tela); só uma legenda mais longa que as já
// medidas a alarga de novo, então a pessoa ainda pode estreitá-la.
void TfrmEmails::ajustaLarguraPastas() {
    // Works only while the bar is a direct child of the splitter; with any other parent the cast
    // gives null and nothing is resized.
    auto* pagina = qobject_cast<QSplitter*>(NavBarPastas->parentWidget());
    if (!pagina || pagina->count() < 2)
        return;
    QList<int> larguras = pagina->sizes();
    const int total = larguras[0] + larguras[1];
    // Example: a window 1200 wide, panes of 240 and 800 and a bar that hints 300. The total is
    // 1040, the limit is 1200 / 3 = 400, so 300 is wanted; the panes become 300 and 740. A hint of
    // 500 would be cut to 400.
    const int quer = std::min(NavBarPastas->sizeHint().width(), std::max(width(), total) / 3);
    // A total of 0 means the panes have no size yet. Leaving before the measure is stored lets a
    // later call try again.
    if (total <= 0 || quer <= larguraPastasMedida_)
        return;
    // Stored even when the bar is already wide enough, so that the same captions do not widen it
    // again after the user narrows it.
    larguraPastasMedida_ = quer;
    if (larguras[0] >= quer)
        return;
    larguras[1] = std::max(0, total - quer);
    larguras[0] = quer;
    pagina->setSizes(larguras);
}

void TfrmEmails::montaTimers() {
    // Both timers fire once and are restarted by focoMudou, so running quickly through the list
    // neither marks the rows passed over as read nor loads their comments and attachments.
    tmrLido.setInterval(1000);
    tmrLido.setSingleShot(true);
    tmrMaisInfoItem.setInterval(200);
    tmrMaisInfoItem.setSingleShot(true);
    connect(&tmrLido, &QTimer::timeout, this, [this] {
        // The row is looked up when the timer fires, not when it was started; without a focused
        // row, or with one already read or deleted, nothing is sent.
        const int l = LinhaFocada();
        if (l >= 0 && !visao_->Modelo().Linha(l).Lido && !visao_->Modelo().Linha(l).Apagado)
            visao_->MarcaLidoItem(visao_->Modelo().Linha(l).ID, true);
    });
    connect(&tmrMaisInfoItem, &QTimer::timeout, this, [this] { mostraMaisInfo(); });
}

// A lógica avisa: a legenda de uma pasta, uma linha marcada, os contadores.
void TfrmEmails::ligaVisao() {
    visao_->PastaMudou = [this](int i) {
        NavBarPastas->AtualizaPasta(i);
        ajustaLarguraPastas();
    };
    visao_->LinhaFlagada = [this](int l) {
        // The button states are computed from the focused row, so a change in another row does not
        // call for a refresh.
        if (l == LinhaFocada())
            AtualizaBotoes();
    };
    connect(visao_.get(), &TVisaoEmails::ContadoresMudaram, this, [this] {
        NavBarPastas->AtualizaGrupos();
        ajustaLarguraPastas();
    });
}

// A faixa segue a página: "Resposta" numa aba de composição, "Pastas" na primeira.
void TfrmEmails::ligaPaginas() {
    connect(pcPrincipal, &QTabWidget::currentChanged, this, [this] {
        // AjustaRibbon always selects the folder or the reply tab. Whether the ready answers were
        // showing is therefore noted first, and that tab is selected again afterwards; without
        // this, changing pages would throw the user out of it.
        const bool prontas = Ribbon->currentTab() == tabRespostasProntas;
        AjustaRibbon();
        if (prontas)
            Ribbon->setCurrentTab(tabRespostasProntas);
        AtualizaBotoes();
    });
    // "Ortografia": o corretor da janela principal no corpo da aba ativa; sem corretor, o botão e o
    // seu grupo não aparecem.
    const bool comCorretor = VerificadorOrtografico() != nullptr;
    acoes_[QStringLiteral("btnOrtografia")]->setVisible(comCorretor);
    connect(acoes_[QStringLiteral("btnOrtografia")], &QAction::triggered, this, [this] {
        if (TfrmNovoEmail* f = Email())
            VerificaOrtografia(f->mmoCorpo);
    });
    if (!comCorretor)
        grupoEditar_->hide();
    grupoMaisUsadas_->addWidget(GalleryItem);
    // The gallery and the tabs each have their own jobs object, which lets each carry its own
    // failure text in Oque.
    trabalhosMaisUsadas_ = new TTrabalhos(sessao_, this);
    trabalhosAbas_ = new TTrabalhos(sessao_, this);
    trabalhosAbas_->Oque = QStringLiteral("Não foi possível concluir a operação do e-mail");
    trabalhosMaisUsadas_->Oque = QStringLiteral("Não foi possível ler as respostas mais usadas");
    // Uses the jobs object created in montaLeitura, so the reading panel has to be built before
    // this runs.
    faixa_ = new TFaixaEmail(sessao_, *trabalhosPaineis_, *trabalhosMaisUsadas_, this);
    connect(faixa_, &TFaixaEmail::FavoritasLidas, this, &TfrmEmails::favoritasLidas);
    connect(faixa_, &TFaixaEmail::MaisUsadasLidas, this,
            [this](const QList<TRespostaMaisUsada>& Lista) { mostraMaisUsadas(Lista); });
    CarregaMaisUsadas();
}

// Registers the action under its object name, the key used by the ribbon, the shortcuts and
// AtualizaBotoes. Many places use acoes_[name] without a null check, so a name changed in the
// table must be changed there too.
QAction* TfrmEmails::acao(const char* Nome, const QString& Texto) {
    auto* a = new QAction(Texto, this);
    a->setObjectName(QString::fromLatin1(Nome));
    acoes_.insert(a->objectName(), a);
    return a;
}

void TfrmEmails::montaAcoes() {
    const QString fa = QStringLiteral("FontAwesome");
    struct Def {
        const char* nome;
        const char* texto;
        char32_t glifo;
    };
    // A glyph of 0 means the action gets no icon. The names are keys for lookups; the texts are
    // only the initial captions, since AtualizaBotoes can replace them.
    static const Def defs[] = {
        {"btnAtualizar", "Atualizar [F5]", 0xf021},
        {"btnResponder", "Responder [Ctrl + R]", 0xf112},
        {"btnFecharCaso", "Fechar Caso [Ctrl + Alt + C]", 0xf00c},
        {"btnApagar", "Apagar [Ctrl + Del]", 0xf1f8},
        {"btnEncaminhar", "Encaminhar", 0xf064},
        {"btnDesignar", "Designar [Alt + D]", 0xf007},
        {"btnComentarios", "Comentários", 0xf075},
        {"btnCategorias", "Categorias", 0xf02c},
        {"btnPrioridade", "Definir Prioridade", 0xf024},
        {"btnHistorico", "Histórico", 0xf1da},
        {"btnLimparLixeira", "Limpar Lixeira", 0xf014},
        {"btnMarcarSPAM", "Marcar como SPAM [Ctrl + Shift + Del]", 0xf05e},
        {"btnApagarSPAM", "Apagar SPAMs", 0xf014},
        {"btn2", "Clientes", 0xf0c0},
        {"btnAbrirCliente", "Abrir Cliente", 0},
        {"btnMesclarClientes", "Mesclar Clientes", 0},
        {"btnAcompanhar", "Acompanhar Cliente", 0},
        {"btnAbrirTickets", "Abrir Tickets", 0xf145},
        {"btnNovoEmail", "Novo E-mail [Ctrl + N]", 0xf003},
        {"btnEnviarEmail", "Enviar [Ctrl + Enter]", 0xf1d8},
        {"btnRespondeSemFechar", "Enviar Sem Fechar Caso", 0xf1d9},
        {"btnSalvarRascunho", "Salvar Rascunho [Ctrl + S]", 0xf0c7},
        {"btn1", "Adiciona Anexo", 0xf0c6},
        {"btnInsereAssinatura", "Insere Assinatura", 0xf040},
        {"btnOrtografia", "Ortografia", 0xf0f6},
        {"btnFechar", "Fechar [Ctrl + F4]", 0xf00d},
        {"btnConsultar", "Respostas [Alt + P]", 0xf02d},
        {"btnTudo", "Tudo [Alt + B]", 0xf0ac},
        {"btnInserirMaisUsada", "Inserir Mais Usada", 0xf0a4},
        {"btnFavoritos_Add", "Adicionar", 0xf005},
        {"btnFavoritos_Del", "Apagar", 0xf006},
        {"btnEnviarAgora", "Enviar Agora", 0},
    };
    for (const Def& d : defs) {
        QAction* a = acao(d.nome, QString::fromUtf8(d.texto));
        if (d.glifo)
            a->setIcon(widgets::fontGlyphIcon(fa, d.glifo, QColor(0x2b, 0x57, 0x9a)));
    }
    // Prioridade e Clientes: menus.
    auto* prioridade = new QMenu(this);
    for (const char* p : {"Normal", "Urgente", "Crítico"})
        prioridade->addAction(QString::fromUtf8(p));
    // QAction does not take ownership of a menu, so the menus are created with the form as parent
    // and live as long as it does.
    acoes_[QStringLiteral("btnPrioridade")]->setMenu(prioridade);
    auto* clientes = new QMenu(this);
    clientes->addAction(acoes_[QStringLiteral("btnAbrirCliente")]);
    clientes->addAction(acoes_[QStringLiteral("btnMesclarClientes")]);
    clientes->addAction(acoes_[QStringLiteral("btnAcompanhar")]);
    acoes_[QStringLiteral("btn2")]->setMenu(clientes);

    // Os atalhos vêm da mesma tabela que a janela consulta; uma ação desabilitada não dispara.
    for (const TAtalho& t : AtalhosEmails()) {
        // A shortcut whose name has no action here is skipped.
        QAction* a = acoes_.value(t.Botao);
        if (!a)
            continue;
        // Return and the keypad Enter are different keys in Qt, so a shortcut on Return is
        // registered for both: Ctrl+Return also gets Ctrl+Enter.
        QList<QKeySequence> teclas{QKeySequence(t.Modificadores | Qt::Key(t.Tecla))};
        if (t.Tecla == Qt::Key_Return)
            teclas << QKeySequence(t.Modificadores | Qt::Key_Enter);
        // Adds the key with Shift, with Ctrl and with Alt, one modifier at a time; combinations
        // such as Ctrl+Shift are not added.
        if (t.QualquerModificador)
            for (auto m : {Qt::ShiftModifier, Qt::ControlModifier, Qt::AltModifier})
                teclas << QKeySequence(m | Qt::Key(t.Tecla));
        a->setShortcuts(teclas);
        // With this context the shortcut works while the focus is in the form or a child of it,
        // but only because addAction attaches the action to the form.
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        addAction(a);
    }

    connect(acoes_[QStringLiteral("btnAtualizar")], &QAction::triggered, this, [this] { atualiza(); });
    connect(acoes_[QStringLiteral("btnHistorico")], &QAction::triggered, this, [this] { mostraHistorico(); });
    connect(acoes_[QStringLiteral("btnFavoritos_Add")], &QAction::triggered, this, [this] {
        const int p = visao_->PastaAtual();
        // No valid folder is open until the first one has been chosen, so there may be no box to
        // add.
        if (!visao_->Arvore().Valido(p))
            return;
        carregaFavoritas(visao_->Arvore().Pasta(p).IDCaixa, 0);
    });
    connect(acoes_[QStringLiteral("btnFavoritos_Del")], &QAction::triggered, this, [this] {
        // Any answer other than Yes leaves the favourites as they are.
        if (Mensagem(QStringLiteral("Confirma a exclusão desta caixa dos favoritos?"),
                     QStringLiteral("Confirme"), MB_YESNO | MB_ICONQUESTION) != IDYES)
            return;
        carregaFavoritas(0, favoritoClicado_);
    });
}

void TfrmEmails::montaRibbon() {
    Ribbon = new widgets::Ribbon(this);
    Ribbon->setObjectName(QStringLiteral("Ribbon"));
    // Os botões da faixa ficam guardados pelo nome da ação (AtualizaBotoes os esconde com ela).
    auto grande = [this](widgets::RibbonGroup* g, const char* n) {
        // The action must already exist, which is why montaAcoes runs before the ribbon is built.
        const QString nome = QString::fromLatin1(n);
        botoes_.insert(nome, g->addLarge(acoes_.value(nome)));
    };
    auto pequeno = [this](widgets::RibbonGroup* g, const char* n) {
        const QString nome = QString::fromLatin1(n);
        botoes_.insert(nome, g->addSmall(acoes_.value(nome)));
    };
    tabPastas = Ribbon->addTab(QStringLiteral("Pastas"));
    tabResposta = Ribbon->addTab(QStringLiteral("Resposta"));
    tabRespostasProntas = Ribbon->addTab(QStringLiteral("Respostas Prontas / Base de Conhecimento"));
    tabFavoritos = Ribbon->addTab(QStringLiteral("Caixas Favoritas"));

    widgets::RibbonGroup* g = Ribbon->addGroup(tabPastas, QStringLiteral("E-mail"));
    grande(g, "btnAtualizar");
    g->addSeparator();
    grande(g, "btnResponder");
    pequeno(g, "btnFecharCaso");
    pequeno(g, "btnApagar");
    pequeno(g, "btnEncaminhar");
    g->addSeparator();
    pequeno(g, "btnDesignar");
    pequeno(g, "btnComentarios");
    pequeno(g, "btnCategorias");
    pequeno(g, "btnPrioridade");
    g->addSeparator();
    pequeno(g, "btnHistorico");
    pequeno(g, "btnLimparLixeira");
    g = Ribbon->addGroup(tabPastas, QStringLiteral("SPAM"));
    pequeno(g, "btnMarcarSPAM");
    pequeno(g, "btnApagarSPAM");
    g = Ribbon->addGroup(tabPastas, QStringLiteral("Outras Opções"));
    pequeno(g, "btn2");
    pequeno(g, "btnAbrirTickets");
    pequeno(g, "btnNovoEmail");

    g = Ribbon->addGroup(tabResposta, QStringLiteral("Mensagem"));
    grande(g, "btnEnviarEmail");
    pequeno(g, "btnRespondeSemFechar");
    pequeno(g, "btnSalvarRascunho");
    pequeno(g, "btn1");
    grande(Ribbon->addGroup(tabResposta, QStringLiteral("Assinaturas")), "btnInsereAssinatura");
    // This group and the one for the most used answers are kept in members because ligaPaginas
    // returns to them: it hides this one when there is no spell checker and puts the gallery into
    // the other.
    grupoEditar_ = Ribbon->addGroup(tabResposta, QStringLiteral("Editar"));
    grande(grupoEditar_, "btnOrtografia");
    grande(Ribbon->addGroup(tabResposta, QStringLiteral("Tela")), "btnFechar");

    g = Ribbon->addGroup(tabRespostasProntas, QStringLiteral("Respostas / Base"));
    grande(g, "btnConsultar");
    grande(g, "btnTudo");
    grupoMaisUsadas_ = Ribbon->addGroup(tabRespostasProntas, QStringLiteral("Mais usadas"));
    grande(grupoMaisUsadas_, "btnInserirMaisUsada");

    g = Ribbon->addGroup(tabFavoritos, QStringLiteral("Favoritas"));
    rgiFavoritos = new QListWidget;
    rgiFavoritos->setObjectName(QStringLiteral("rgiFavoritos"));
    rgiFavoritos->setFlow(QListView::LeftToRight);
    rgiFavoritos->setWrapping(true);
    rgiFavoritos->setMinimumWidth(420);
    rgiFavoritos->setSpacing(2);
    g->addWidget(rgiFavoritos);
    g = Ribbon->addGroup(tabFavoritos, QStringLiteral("Gerenciar"));
    grande(g, "btnFavoritos_Add");
    grande(g, "btnFavoritos_Del");
    // One click both opens the folder of the box and makes it the target of the delete button,
    // whose caption then names it. The stored ID stays valid until mostraFavoritas rebuilds the
    // list.
    connect(rgiFavoritos, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        QAction* del = acoes_[QStringLiteral("btnFavoritos_Del")];
        favoritoClicado_ = item->data(Qt::UserRole).toInt();
        del->setText(QStringLiteral("Apagar \"") + item->text() + u'"');
        del->setEnabled(true);
        // A favourite may have no folder in the tree; the index is then negative and the current
        // folder stays open, but the favourite can still be deleted.
        const int indice = visao_->Arvore().PegaIndexPeloIDCaixa(favoritoClicado_);
        if (indice >= 0)
            MostraPasta(indice);
    });
}

void TfrmEmails::montaLista() {
    // Created without a parent; the splitter takes ownership when montaPaginaPastas adds it.
    Grid = new TListaEmails(visao_->Modelo());
    connect(Grid, &TListaEmails::FocoMudou, this, [this] { focoMudou(); });
    connect(Grid, &TListaEmails::SelecaoMudou, this, [this] { AtualizaBotoes(); });
    // O ícone de leitura inverte a leitura daquela linha; o de SPAM a marca ou desmarca.
    connect(Grid, &TListaEmails::LidoClicado, this, [this](int l) {
        const TLinhaEmail& linha = visao_->Modelo().Linha(l);
        if (!linha.Apagado) {
            visao_->MarcaLidoItem(linha.ID, !linha.Lido);
            // Without this, a message switched to unread within a second of being focused would be
            // marked read again when the timer fires.
            tmrLido.stop();
        }
    });
    connect(Grid, &TListaEmails::SpamClicado, this, [this](int l) { MarcaSPAMLinha(l); });
    connect(Grid, &TListaEmails::MenuPedido, this, [this](const QPoint& Onde) { MenuEmailFocado(Onde); });
}

void TfrmEmails::montaLeitura() {
    // Os comentários do painel e as favoritas da faixa chegam por trabalhos.
    trabalhosPaineis_ = new TTrabalhos(sessao_, this);
    pnl2 = new TPainelLeitura(sessao_, *trabalhosPaineis_, this);
    // F2 e F3 valem na tela toda.
    addAction(pnl2->actAuditRejeitar);
    addAction(pnl2->actAuditAceitar);
    // Goes through the ribbon's own action, so the panel and the button share one handler and the
    // panel's request does nothing while the action is disabled.
    connect(pnl2, &TPainelLeitura::AbrirComentarios, this, [this] {
        if (QAction* a = Acao(QStringLiteral("btnComentarios")))
            a->trigger();
    });
    connect(
        &pnl2->Leitura(), &TLeituraEmail::HistoricoLido, this,
        [this](qint64 IDTicket, const TResultadoDe<QStringList>& r) { mostraMenuHistorico(IDTicket, r); });
}

void TfrmEmails::FormShow() {
    TfrmBase::FormShow();
    // Called without IDs, this only reads the list and neither adds nor removes a favourite.
    carregaFavoritas();
}

void TfrmEmails::ligaTrabalhos() {
    // O servidor responde por sinal: a janela segue atendendo enquanto espera.
    LigaOcupado(this, visao_->Trabalhos());
    connect(visao_.get(), &TVisaoEmails::TelaAberta, this, [this](const TResultado& r) {
        if (r.Ok()) {
            // The bar is built from the new tree before anything else, because a pending visit to
            // the outbox may open a folder at once.
            NavBarPastas->Monta();
            ajustaLarguraPastas();
            LimpaVisualizacao();
            AtualizaBotoes();
            // The exchange clears the flag as it reads it, so a pending visit happens once. After
            // a failure the flag stays set, and a retry that succeeds still goes to the outbox.
            if (std::exchange(saidaPendente_, false))
                VaiPraCaixaDeSaida();
        }
        MostraResultado(r, [this] { CriaCaixas(); });
    });
    connect(visao_.get(), &TVisaoEmails::PastaAberta, this, [this](int Indice, const TResultado& r) {
        if (!r.Ok()) {
            // A lista que estava na tela fica; o link volta para a pasta dela.
            NavBarPastas->setCurrentLink(visao_->PastaAtual());
            MostraResultado(r, [this, Indice] { MostraPasta(Indice); });
            return;
        }
        NavBarPastas->setCurrentLink(Indice);
        // The visible columns depend on the type of the folder, so they are chosen again each time
        // one opens.
        Grid->MostraColunas(visao_->Arvore().Pasta(Indice).Tipo());
        AtualizaBotoes();
    });
    connect(visao_.get(), &TVisaoEmails::Atualizado, this, [this](int Linha, const TResultado& r) {
        if (r.Ok()) {
            NavBarPastas->AtualizaPastas();
            ajustaLarguraPastas();
            // Must come before FocaLinha: it resets idFocado_, and without that focoMudou would
            // take the same message for one already shown and leave the panel empty.
            LimpaVisualizacao();
            if (Linha >= 0)
                FocaLinha(Linha);
            AtualizaBotoes();
        }
        MostraResultado(r, [this] { atualiza(); });
    });
    connect(visao_.get(), &TVisaoEmails::LidoMarcado, this, [this](qint64, const TResultado& r) {
        // Unlike the other failures here, this one is reported without offering a repeat.
        if (!r.Ok())
            MostraResultado(r);
    });
}

// Only sends the request; the folders are put on screen by the TelaAberta handler, which also
// passes this method on as the retry.
void TfrmEmails::CriaCaixas() {
    visao_->AbreTela();
}

void TfrmEmails::MostraPasta(int Indice) {
    LimpaVisualizacao();
    if (Indice == visao_->PastaAtual()) {
        // O painel ficou vazio: a lista também fica sem linha focada, e o clique na mesma linha
        // volta a mostrá-la.
        Grid->selectionModel()->clear();
        AtualizaBotoes();
        return;
    }
    // The link moves at once, before the answer; if opening fails, the PastaAberta handler moves
    // it back.
    NavBarPastas->setCurrentLink(Indice);
    visao_->AbrePasta(Indice);
}

void TfrmEmails::atualiza() {
    // Sends the ID of the message on display, since row numbers can change with a refresh. The
    // answer brings a row to focus, or a negative number for none.
    visao_->AtualizaTudo(idFocado_);
}

void TfrmEmails::TrataMensagemInterna(const QString& Valor) {
    // Override cursors are stacked, so each one set needs its own restore.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    visao_->TrataMensagemInterna(Valor);
    QApplication::restoreOverrideCursor();
    Grid->viewport()->update();
}

TTipoPasta TfrmEmails::TipoPastaAtual() const {
    const int p = visao_->PastaAtual();
    // With no valid folder open, the type falls back to Caixa.
    return visao_->Arvore().Valido(p) ? visao_->Arvore().Pasta(p).Tipo() : TTipoPasta::Caixa;
}

TfrmNovoEmail* TfrmEmails::NovoEmailPara(const QString& Endereco) {
    TfrmNovoEmail* f = AbreAbaEmail(0, -1);
    // AbreAbaEmail can return null, which is passed on, so callers must check the result.
    if (f && !Endereco.isEmpty())
        f->SetaPara(Endereco);
    return f;
}

void TfrmEmails::VaiPraCaixaDeSaida() {
    if (visao_->Arvore().Quantas() == 0) {
        // An empty tree means the folders have not arrived; the TelaAberta handler calls this
        // method again when they do.
        saidaPendente_ = true; // a árvore ainda está chegando
        return;
    }
    const int saida = visao_->Arvore().SaidaIndex;
    // A negative index means there is no outbox. If it is already open nothing happens, because
    // MostraPasta would empty the reading panel.
    if (saida >= 0 && saida != visao_->PastaAtual())
        MostraPasta(saida);
}

bool TfrmEmails::EmailEditadoPelaAuditoria() const {
    // The test for a non-negative index keeps "no folder open" from matching "no outbox" when both
    // are negative.
    const bool saida = visao_->PastaAtual() >= 0 && visao_->PastaAtual() == visao_->Arvore().SaidaIndex;
    return Supervisao.EmailEditadoPelaAuditoria(saida);
}

// Applies the states worked out by EstadoBotoes first and then narrows or replaces some of them,
// so the later blocks win: a button enabled by the loop is disabled again while an action on the
// rows is waiting for the server.
void TfrmEmails::AtualizaBotoes() {
    const int sel = Grid->QuantasSelecionadas();
    for (const auto& [nome, estado] : EstadoBotoes(visao_->Contexto(LinhaFocada(), sel))) {
        QAction* a = acoes_.value(nome);
        if (!a)
            continue;
        a->setEnabled(estado.Habilitado);
        a->setVisible(estado.Visivel);
        a->setText(estado.Caption);
        // O botão da faixa some com a ação.
        if (QToolButton* b = botoes_.value(nome))
            b->setVisible(estado.Visivel);
    }
    const bool tudo = sessao_.AcessaTela(11);
    acoes_[QStringLiteral("btnTudo")]->setEnabled(tudo);
    // Needs both access to the screen and an open composition tab, unlike btnTudo, which needs
    // only the access.
    acoes_[QStringLiteral("btnConsultar")]->setEnabled(tudo && pcPrincipal->currentIndex() > 0);
    acoes_[QStringLiteral("btnCategorias")]->setVisible(sessao_.AcessaTela(13));
    if (QToolButton* b = botoes_.value(QStringLiteral("btnCategorias")))
        b->setVisible(sessao_.AcessaTela(13));
    // Valido is checked first because Pasta is then called with that index; folders whose IDCaixa
    // is not positive cannot become favourites.
    acoes_[QStringLiteral("btnFavoritos_Add")]->setEnabled(
        visao_->Arvore().Valido(visao_->PastaAtual()) &&
        visao_->Arvore().Pasta(visao_->PastaAtual()).IDCaixa > 0);
    // Only disables: the button is enabled by a click on a favourite, and a refresh must not undo
    // that.
    if (!favoritoClicado_)
        acoes_[QStringLiteral("btnFavoritos_Del")]->setEnabled(false);
    // Uma ação sobre as linhas esperando o servidor: nenhuma outra age sobre elas até ela voltar.
    if (AcoesItem.Ocupado() || SpamLixeira.Ocupado() || Supervisao.Ocupado())
        for (const char* n : BotoesDasLinhas)
            if (QAction* a = acoes_.value(QString::fromLatin1(n)))
                a->setEnabled(false);
    // These act on the message being written, so they are disabled on the folder page.
    for (const char* n : {"btnEnviarEmail", "btnRespondeSemFechar", "btnSalvarRascunho", "btn1",
                          "btnInsereAssinatura", "btnOrtografia", "btnFechar", "btnInserirMaisUsada"})
        acoes_[QString::fromLatin1(n)]->setEnabled(pcPrincipal->currentIndex() > 0);
}

void TfrmEmails::AjustaRibbon() {
    const bool composicao = pcPrincipal->currentIndex() > 0;
    pcPrincipal->tabBar()->setVisible(pcPrincipal->count() > 1);
    Ribbon->setTabVisible(tabPastas, !composicao);
    Ribbon->setTabVisible(tabResposta, composicao);
    // Always forces the selection, even if another tab was showing; a caller that wants to keep a
    // different tab must select it again.
    Ribbon->setCurrentTab(composicao ? tabResposta : tabPastas);
}

void TfrmEmails::LimpaVisualizacao() {
    // A timer left running could mark a message as read, or load its details, after the panel was
    // emptied.
    tmrLido.stop();
    tmrMaisInfoItem.stop();
    pnl2->Limpa();
    // O painel ficou vazio: a próxima linha focada, mesmo a de antes, volta a ser mostrada.
    idFocado_ = 0;
}

void TfrmEmails::focoMudou() {
    AtualizaBotoes();
    tmrLido.stop();
    const int l = LinhaFocada();
    // Messages are compared by ID rather than by row, since a row can come to hold another
    // message; 0 stands for no focus.
    const qint64 id = l >= 0 ? visao_->Modelo().Linha(l).ID : 0;
    if (id == idFocado_)
        return;
    LimpaVisualizacao();
    // Must follow LimpaVisualizacao, which sets idFocado_ to 0. In the opposite order the message
    // on display would not be remembered, and the next focus signal for it would load it again.
    idFocado_ = id;
    if (l < 0)
        return;
    pnl2->Mostra(visao_->Modelo().Linha(l));
    // If the focus stays, comments and attachments are loaded after 200 ms and the message is
    // marked read after 1000 ms.
    tmrLido.start();
    tmrMaisInfoItem.start();
}

void TfrmEmails::mostraMaisInfo() {
    const int l = LinhaFocada();
    if (l < 0)
        return;
    // The comments arrive later through the jobs object, while the row is looked up now, when the
    // timer fires.
    pnl2->CarregaComentarios(visao_->Modelo().Linha(l).ID);
    pnl2->MostraAnexos();
}

void TfrmEmails::mostraHistorico() {
    const int l = LinhaFocada();
    if (l < 0)
        return;
    // O histórico chega num trabalho; o menu abre quando ele volta (HistoricoLido).
    pnl2->Leitura().LeHistorico(visao_->Modelo().Linha(l).IDTicket);
}

void TfrmEmails::mostraMenuHistorico(qint64 IDTicket, const TResultadoDe<QStringList>& Resultado) {
    // Só o ticket ainda em foco: a pessoa pode ter ido a outra linha enquanto isso.
    const int l = LinhaFocada();
    // Compares tickets and not rows, so the menu still opens if the focus went to another message
    // of the same ticket.
    if (l < 0 || visao_->Modelo().Linha(l).IDTicket != IDTicket)
        return;
    // After a failure no menu opens, and the retry reads the history of whichever row is focused
    // by then.
    if (!MostraResultado(Resultado, [this] { mostraHistorico(); }))
        return;
    const QStringList& linhas = Resultado.Valor();
    QMenu menu;
    auto* painel = new QWidget;
    auto* v = new QVBoxLayout(painel);
    v->setContentsMargins(0, 0, 0, 0);
    auto* titulo = new QLabel(QStringLiteral("Histórico"));
    titulo->setStyleSheet(
        QStringLiteral("color: white; background: #2b579a; padding: 3px; font-weight: bold"));
    v->addWidget(titulo);
    auto* lista = new QListWidget;
    lista->addItems(linhas);
    int largura = 200;
    for (const QString& t : linhas)
        largura = std::max(largura, int(lista->fontMetrics().horizontalAdvance(t) * 1.1 + 0.5));
    // Each text counts with 10% added, rounded, and the widest wins. A widest text of 180 px gives
    // 198, which leaves the starting 200, and the list takes 300; one of 400 px gives 440. The
    // height is the rows plus 12: five rows of 18 px make 102.
    lista->setFixedSize(largura < 201 ? 300 : largura, int(linhas.size()) * lista->sizeHintForRow(0) + 12);
    v->addWidget(lista);
    auto* w = new QWidgetAction(&menu);
    // The action takes ownership of the panel and belongs to the menu, so everything is deleted
    // when the local menu goes out of scope after exec returns.
    w->setDefaultWidget(painel);
    menu.addAction(w);
    QToolButton* botao = botoes_.value(QStringLiteral("btnHistorico"));
    // Opens just below the ribbon button, or at the mouse pointer if there is no such button.
    menu.exec(botao ? botao->mapToGlobal(QPoint(0, botao->height())) : QCursor::pos());
}

void TfrmEmails::carregaFavoritas(int Adiciona, int Apaga) {
    // Adding, removing and plain reading share this request. The add button passes a box ID and 0,
    // the delete button 0 and a box ID; the answer comes back in favoritasLidas.
    faixa_->CarregaFavoritas(Adiciona, Apaga);
}

void TfrmEmails::favoritasLidas(int Adiciona, int Apaga, const TResultadoDe<TFavoritasLidas>& r) {
    // Uma falha deixa a lista como estava.
    if (!r.Ok()) {
        // The retry carries the same IDs, so a failed addition or removal is attempted again and
        // not just the reading.
        MostraResultado(r, [this, Adiciona, Apaga] { carregaFavoritas(Adiciona, Apaga); });
        return;
    }
    // A box that is already a favourite only brings up a notice; the list received is still shown.
    if (r.Valor().JaExiste)
        Mensagem(QStringLiteral("A caixa selecionada já consta nas favoritas!"), QStringLiteral("Informação"),
                 MB_OK | MB_ICONINFORMATION);
    mostraFavoritas(r.Valor().Lista);
}

void TfrmEmails::mostraFavoritas(const QList<TFavorita>& Lista) {
    // Deletes the old items; the new ones enter the list by being constructed with it as parent.
    rgiFavoritos->clear();
    for (const TFavorita& f : Lista) {
        auto* item = new QListWidgetItem(
            widgets::fontGlyphIcon(QStringLiteral("FontAwesome"), 0xf005, QColor(0xe0, 0xa0, 0x00)),
            f.Caption, rgiFavoritos);
        // The click handler reads the box ID back from this role, so both places must use the same
        // one.
        item->setData(Qt::UserRole, f.IDCaixa);
    }
    // The rebuilt list has no clicked item. Forgetting the old ID and disabling the button keeps a
    // deletion from hitting a favourite chosen before the reload.
    favoritoClicado_ = 0;
    QAction* del = acoes_[QStringLiteral("btnFavoritos_Del")];
    del->setText(QStringLiteral("Apagar"));
    del->setEnabled(false);
}
